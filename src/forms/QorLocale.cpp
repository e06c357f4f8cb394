/*
 * Loads translated texts from a language file and answers lookups by number. InitLocale takes
 * candidate language codes from the environment and tries each code in each search folder until a
 * file reads. It parses that file and swaps the table into the shared map under an exclusive lock.
 * GetLocaleStr reads the map under a shared lock, and CleanupLocale empties it. A reload that
 * finds no file installs an empty table, so every lookup then returns its default.
 */
#include "forms/QorLocale.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "platform/SafeFile.h"
#include "platform/Text.h"

namespace {

// 4 << 20 is 4 MiB; it is passed to ReadWholeFile as the size limit for a language file.
constexpr size_t kMaxFileBytes = 4u << 20;

std::shared_mutex g_mutex;
std::unordered_map<int, std::string> g_texts;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string v = Env(var);
    if (!v.empty()) return v;
  }
  return {};
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  std::string dataHome = Env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and
  // ~/.local/share is used instead.
  if (dataHome.empty() || dataHome.front() != '/') dataHome = Env("HOME") + "/.local/share";
  folders.push_back(dataHome + "/Musdex");
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running program; if it cannot be read, the program's
  // folder is not searched.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back(exe.parent_path().string());
  return folders;
}

bool SafeNamePart(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  // Only letters, digits, '_', '-' and '.' are allowed, and never "..", so a name part cannot add
  // a slash or climb out of the folder.
  return s.find("..") == std::string::npos;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash before any other character, or at the end, is kept as it is, so "\q" stays two
    // characters.
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'n' || c == 't' || c == '\\') {
        out += c == 'n' ? '\n' : (c == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

namespace qorlocale {

std::vector<std::string> LanguageCandidates(const std::string& localeName) {
  std::string name = localeName;
  // Cuts off the codeset and modifier: "pt_BR.UTF-8@euro" becomes "pt_BR", which gives the
  // candidates "pt_BR" and then "pt".
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::vector<std::string> out;
  if (SafeNamePart(name)) out.push_back(name);
  const size_t underscore = name.find('_');
  // underscore > 0 skips names such as "_X", whose language part would be empty.
  if (underscore != std::string::npos && underscore > 0) {
    const std::string language = name.substr(0, underscore);
    if (SafeNamePart(language)) out.push_back(language);
  }
  return out;
}

std::unordered_map<int, std::string> ParseLanguageFile(std::string_view text) {
  std::unordered_map<int, std::string> table;
  // A leading UTF-8 byte order mark is dropped so the first line's number still parses.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == '#' || line[i] == ';') continue;
    long number = 0;
    size_t digits = 0;
    // At most nine digits are read, so the number fits an int. A tenth digit stays in place, fails
    // the '=' check, and the line is skipped.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 9) {
      number = number * 10 + (line[i] - '0');
      ++i, ++digits;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (digits == 0 || i == line.size() || line[i] != '=') continue;
    std::string value = platform::CatalogueTextToUtf8(Unescape(line.substr(i + 1)));
    // When a number repeats, the later line replaces the earlier one.
    if (!value.empty()) table[static_cast<int>(number)] = std::move(value);  // empty: keep the default
  }
  return table;
}

}  // namespace qorlocale

bool InitLocale(const char* prefix, int /*reserved*/) {
  std::unordered_map<int, std::string> table;
  bool found = false;
  const std::string pre = prefix ? prefix : "";
  // The prefix and language become part of a file name: nothing that could leave the folder.
  if (pre.empty() || SafeNamePart(pre)) {
    for (const auto& language : qorlocale::LanguageCandidates(LocaleName())) {
      for (const auto& folder : SearchFolders()) {
        std::string text;
        // Each candidate is tried in every folder before the next, less specific one, and the
        // first file that reads wins.
        if (platform::ReadWholeFile(folder + "/" + pre + language + ".lng", text, nullptr, kMaxFileBytes)) {
          table = qorlocale::ParseLanguageFile(text);
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  // The table is built outside the lock, so lookups wait only for the move.
  std::unique_lock lock(g_mutex);
  g_texts = std::move(table);
  return found;
}

std::string GetLocaleStr(int number, const char* defaultText) {
  {
    std::shared_lock lock(g_mutex);
    const auto it = g_texts.find(number);
    // The text is copied into the result while the shared lock is still held, so a concurrent
    // reload cannot change it.
    if (it != g_texts.end()) return it->second;
  }
  return defaultText ? defaultText : "";
}

void CleanupLocale() {
  std::unique_lock lock(g_mutex);
  g_texts.clear();
}
