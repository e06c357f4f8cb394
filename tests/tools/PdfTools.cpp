/*
 * Runs poppler's command-line tools through a shell, either reading what they print from a pipe or
 * taking their exit status from std::system. Each public function builds one command line from
 * Quoted paths and Range page limits, and sends the tool's error output to /dev/null.
 */
#include "PdfTools.h"

#include <cstdio>
#include <memory>

namespace pdftools {

namespace {

// Wraps the text in single quotes for the shell, and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

// A zero or negative page leaves its flag out, so 0,0 gives "" and 2,0 gives " -f 2".
std::string Range(int first, int last) {
  std::string range;
  if (first > 0) range += " -f " + std::to_string(first);
  if (last > 0) range += " -l " + std::to_string(last);
  return range;
}

}  // namespace

int Pages(const std::string& path) {
  const std::string info = Output("pdfinfo " + Quoted(path) + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  // std::stoi skips the blanks after the six characters of "Pages:" and stops at the end of the
  // number.
  return std::stoi(info.substr(at + 6));
}

std::string Text(const std::string& path, int first, int last) {
  return Output("pdftotext -layout" + Range(first, last) + " " + Quoted(path) + " - 2>/dev/null");
}

bool RenderPng(const std::string& path, int page, const std::string& pngBase, int dpi) {
  const std::string command = "pdftoppm -png -singlefile -r " + std::to_string(dpi) + Range(page, page) +
                              " " + Quoted(path) + " " + Quoted(pngBase) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace pdftools
