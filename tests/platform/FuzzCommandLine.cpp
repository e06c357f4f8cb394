// Command templates: any text split into arguments and filled with a path, and arguments of any
// bytes, quoted as the desktop quotes them, split back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProcessLauncher.h"

namespace {

std::string Quoted(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '\\' || c == '`' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The template's arguments take the path whole, wherever "%s" stands; nothing else of the path
  // makes or ends an argument.
  const std::vector<std::string> parts = platform::SplitCommandLine(text);
  const std::string path = "/music/a \"b\" $c `d` \\e %s\n.mp3";
  const std::vector<std::string> filled = platform::CommandArguments(text, path);
  if (filled.size() != parts.size()) __builtin_trap();
  for (size_t i = 0; i < parts.size(); ++i) {
    // Without quotes and backslashes, a blank only ever separates.
    if (text.find_first_of("\"\\") == std::string_view::npos &&
        parts[i].find_first_of(" \t\n") != std::string::npos)
      __builtin_trap();
    if (filled[i] != platform::FillArgument(parts[i], path)) __builtin_trap();
    if (parts[i].find("%") == std::string::npos && filled[i] != parts[i]) __builtin_trap();
    if (Count(filled[i], path) < Count(parts[i], "%s") - Count(parts[i], "%%s")) __builtin_trap();
  }

  // The input's bytes cut into arguments at each NUL, quoted and joined, split back as they were.
  std::vector<std::string> arguments;
  for (size_t start = 0;;) {
    const size_t end = text.find('\0', start);
    arguments.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string line;
  for (const std::string& a : arguments) line += (line.empty() ? "" : " \t") + Quoted(a);
  if (platform::SplitCommandLine(line) != arguments) __builtin_trap();
  if (platform::SplitCommandLine(platform::JoinCommandLine(arguments)) != arguments) __builtin_trap();
  return 0;
}
