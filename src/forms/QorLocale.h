#pragma once
// Localised texts by number. English texts are the callers' defaults; a language file
// "<prefix><language>.lng" (for example "Musdex_de.lng") may translate them. It is looked for in
// $XDG_DATA_HOME/Musdex/ and then beside the program; each line is "number=text" in UTF-8 (a text
// that is not UTF-8 is read as Windows-1252), with "\n", "\t" and "\\" escapes; blank lines and
// lines starting with "#" or ";" are ignored; an empty text keeps the default.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Chooses the language from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" tries "de_DE", then "de")
// and loads its file; true when one was found. Safe to call again (it reloads).
bool InitLocale(const char* prefix, int reserved = 0);
// The translation of the number, or the default text when there is none. Safe from any thread.
std::string GetLocaleStr(int number, const char* defaultText);
// Drops the translations; later calls give the defaults.
void CleanupLocale();

namespace qorlocale {
// The language codes tried, most specific first, for a locale name such as "pt_BR.UTF-8@euro".
std::vector<std::string> LanguageCandidates(const std::string& localeName);
// Parses a language file's text into the table; lines that do not parse are skipped.
std::unordered_map<int, std::string> ParseLanguageFile(std::string_view text);
}  // namespace qorlocale
