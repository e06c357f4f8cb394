// Language files: any bytes as a language file found in the user's data folder, and texts of any
// bytes, escaped as a language file escapes them, read back as they were (as UTF-8).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "FuzzFolder.h"
#include "forms/QorLocale.h"
#include "platform/Text.h"

namespace {

// A data folder of our own, with the language file where InitLocale looks first.
const std::string& LanguageFile() {
  static const std::string path = [] {
    const std::string& folder = FuzzFolder("language");
    std::filesystem::create_directories(folder + "/Musdex");
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::setenv("LC_ALL", "fz_FZ.UTF-8", 1);
    return folder + "/Musdex/Fuzz_fz_FZ.lng";
  }();
  return path;
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(LanguageFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (!InitLocale("Fuzz_")) __builtin_trap();
  const std::unordered_map<int, std::string> table = qorlocale::ParseLanguageFile(bytes);
  for (const auto& [number, text] : table) {
    if (number < 0 || number > 999999999 || text.empty() || !platform::IsValidUtf8(text)) __builtin_trap();
    if (GetLocaleStr(number, "default") != text) __builtin_trap();
  }
  if (table.find(7) == table.end() && GetLocaleStr(7, "default") != "default") __builtin_trap();
  CleanupLocale();

  // The input as one text (a CR at its end would be taken for the line's), under the number 42.
  std::string text(bytes);
  while (!text.empty() && text.back() == '\r') text.pop_back();
  const auto one = qorlocale::ParseLanguageFile("# comment\n\n 42\t=" + Escaped(text) + "\r\n43=\n");
  const auto found = one.find(42);
  if (one.count(43) != 0) __builtin_trap();
  if (text.empty() ? found != one.end()
                   : found == one.end() || found->second != platform::CatalogueTextToUtf8(text))
    __builtin_trap();
  return 0;
}
