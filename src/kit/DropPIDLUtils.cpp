/*
 * Parses what a drop delivers. It splits a text/uri-list block into URIs placed after an empty
 * parent slot. It turns a file URI into a local path only when the URI names this host. It splits
 * the 8-bit and UTF-16 name maps into UTF-8 texts.
 */
#include "kit/DropPIDLUtils.h"

#include <QString>
#include <QSysInfo>
#include <string_view>

#include "platform/Text.h"

namespace kit {

namespace {

std::string_view Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; false on a malformed escape or a NUL, encoded or not (a path holding one
// would name another file).
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\0') return false;
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // An escape needs two characters after the '%', so "%4" at the end of the text, or "%G1",
    // fails the whole decode. Example: "a%20b" gives "a b".
    if (i + 2 >= in.size()) return false;
    const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return false;
    out += c;
    i += 2;
  }
  return true;
}

bool IsLocalHost(std::string_view host) {
  if (host.empty() || platform::EqualNoCase(host, "localhost")) return true;
  const std::string own = QSysInfo::machineHostName().toStdString();
  return !own.empty() && platform::EqualNoCase(host, own);
}

}  // namespace

bool ReadShellIDListArray(const QByteArray& uriList, std::vector<std::string>& lists) {
  const std::string_view text(uriList.constData(), static_cast<size_t>(uriList.size()));
  const size_t before = lists.size();
  // The parent slot is pushed before any line is read, so a block with no URI adds one entry only
  // and the result is false.
  lists.emplace_back();  // the parent
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    lists.emplace_back(line);
  }
  return lists.size() - before > 1;
}

std::string PathFromIDList(const std::string& uri) {
  std::string_view rest(uri);
  constexpr std::string_view scheme = "file:";
  // Only the file scheme, in any case, names a local path.
  if (rest.size() < scheme.size() || !platform::EqualNoCase(rest.substr(0, scheme.size()), scheme)) return {};
  rest.remove_prefix(scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    if (!IsLocalHost(rest.substr(0, slash))) return {};
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return {};
  // A query or fragment is no part of a file's path ('?' and '#' in names arrive escaped).
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string path;
  if (!PercentDecode(rest, path)) return {};
  return path;
}

std::vector<std::string> ReadNameMap(const QByteArray& data) {
  std::vector<std::string> names;
  const std::string_view bytes(data.constData(), static_cast<size_t>(data.size()));
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    // Reading stops at the empty text that ends the map, or at a text with no NUL after it.
    if (end == std::string_view::npos || end == start) break;
    names.push_back(platform::CatalogueTextToUtf8(bytes.substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

std::vector<std::string> ReadNameMapW(const QByteArray& data) {
  std::vector<std::string> names;
  // The length is rounded down to even, so a stray last byte is ignored and every step reads a
  // whole UTF-16 unit.
  const std::string_view bytes(data.constData(), static_cast<size_t>(data.size()) & ~size_t{1});
  size_t start = 0;
  while (start < bytes.size()) {
    // The end is searched in steps of two from the text's start, so a zero byte pair that
    // straddles two units is not taken as the terminator.
    size_t end = start;
    while (end < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0')) end += 2;
    if (end >= bytes.size() || end == start) break;
    names.push_back(platform::Utf16LeBytesToUtf8(bytes.substr(start, end - start)));
    start = end + 2;
  }
  return names;
}

}  // namespace kit
