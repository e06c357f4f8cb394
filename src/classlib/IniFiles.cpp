/*
 * Gives a common INI-style interface two back ends: a text file and a registry key. The shared
 * helpers are built only on the virtual reads and writes. TIniFile rereads the whole file on every
 * call and rewrites it through SafeFileWriter on every change, matching sections and keys without
 * regard to case. Repeated sections are treated as one: reads scan every copy, writes change the
 * first copy, and EraseSection removes them all. TRegIniFile maps sections to subkeys of the key
 * it opened, entering and leaving each subkey around a single action.
 */
#include "classlib/IniFiles.h"

#include <QStandardPaths>
#include <algorithm>
#include <filesystem>

#include "classlib/Exceptions.h"
#include "classlib/NumText.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

namespace classlib {

// ---------------------------------------------------------------- shared

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool fallback) {
  // Booleans are stored as integers, and any non-zero value is true. For example, "2" reads as
  // true, and unparsable text gives the fallback through ReadInteger.
  return ReadInteger(section, ident, fallback ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  // The value is written as text even in the registry; TRegIniFile::ReadInteger accepts string
  // values.
  WriteString(section, ident, value ? "1" : "0");
}

std::vector<std::string> TCustomIniFile::ReadSectionValues(const std::string& section) {
  std::vector<std::string> lines;
  for (const std::string& key : ReadSection(section))
    lines.push_back(key + "=" + ReadString(section, key, ""));
  return lines;
}

bool TCustomIniFile::SectionExists(const std::string& section) {
  // A section header with no entries counts as missing here, because ReadSection lists keys only.
  return !ReadSection(section).empty();
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
  const std::vector<std::string> keys = ReadSection(section);
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return platform::EqualNoCase(k, ident); });
}

// ---------------------------------------------------------------- INI file

namespace {

// Blanks, tabs and stray carriage returns around a name or value.
std::string Trim(std::string_view s) {
  // For example, "  a b\r" becomes "a b".
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// A section header gives its name; anything else gives false.
bool SectionOf(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  // "[]" passes with an empty name. The name is trimmed, and anything after ']' is ignored, so "[
  // Main ] x" gives "Main".
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(std::string_view(t).substr(1, close - 1));
  return true;
}

// A "key=value" line gives both; comments and lines without "=" give false.
bool EntryOf(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(t).substr(0, eq));
  value = Trim(std::string_view(t).substr(eq + 1));
  return !key.empty();
}

bool HasBreak(std::string_view s) {
  // The three-character view makes the NUL byte part of the search set.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// These rules keep a written entry readable by SectionOf and EntryOf. The section may not hold ']'
// or a break, and the trimmed key must be non-empty, contain no '=', and not start with '[' or
// ';'.
void CheckNames(const std::string& section, const std::string& ident, const std::string& file) {
  const std::string key = Trim(ident);
  if (HasBreak(section) || section.find(']') != std::string::npos || HasBreak(ident) || key.empty() ||
      key.find('=') != std::string::npos || key.front() == '[' || key.front() == ';')
    throw Exception("Invalid INI file entry [" + section + "] " + ident + " in " + file);
}

// [first, end) line range of every section with the name.
struct Range {
  // header is the index of the section line, first is its first entry line, and end is exclusive.
  size_t header, first, end;
};

// Each match runs up to the next header of any name, or to the end of the file. For example, the
// lines [A], x=1, [B], [A] give {0,1,2} and {3,4,4}.
std::vector<Range> SectionRanges(const std::vector<std::string>& lines, const std::string& section) {
  std::vector<Range> ranges;
  const std::string wanted = Trim(section);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!SectionOf(lines[i], name) || !platform::EqualNoCase(name, wanted)) continue;
    size_t end = i + 1;
    std::string other;
    while (end < lines.size() && !SectionOf(lines[end], other)) ++end;
    ranges.push_back({i, i + 1, end});
    // Jumping to end - 1 lets the next iteration start at the following header.
    i = end - 1;
  }
  return ranges;
}

std::string SettingsFolder() {
  std::string base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  if (base.empty()) base = ".";
  return base + "/Musdex";
}

}  // namespace

// A name with no '/' is placed in the settings folder; a name containing '/' is used as given.
TIniFile::TIniFile(const std::string& fileName)
    : fileName_(fileName.find('/') == std::string::npos ? SettingsFolder() + "/" + fileName : fileName) {}

std::vector<std::string> TIniFile::Load(bool* crlf) const {
  std::string text;
  std::vector<std::string> lines;
  if (crlf) *crlf = false;
  // An unreadable or missing file gives no lines, so reads return their fallbacks and a write
  // starts an empty file.
  if (!platform::ReadWholeFile(fileName_, text, nullptr, size_t(64) << 20)) return lines;
  // A file written with CR LF line ends keeps them.
  const size_t firstEnd = text.find('\n');
  // Only the first line end decides the line-end style for the whole file when it is saved.
  if (crlf && firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r') *crlf = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline is still taken, and a trailing newline adds no empty line. For
    // example, "a\nb\n" gives ["a", "b"].
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void TIniFile::Save(const std::vector<std::string>& lines, bool crlf) const {
  const std::string failure = "Unable to write to " + fileName_;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(fileName_).parent_path();
  // The error code is ignored here; a missing folder surfaces when the writer fails to open.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  platform::SafeFileWriter out(fileName_);
  if (!out.IsOpen()) throw Exception(failure);
  // Every line, including the last, gets a terminator.
  for (const std::string& line : lines) out.WriteBytes(line + (crlf ? "\r\n" : "\n"));
  if (out.Failed() || !out.Commit()) throw Exception(failure);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& fallback) {
  const std::vector<std::string> lines = Load();
  // The first matching key across all copies of the section wins.
  const std::string wanted = Trim(ident);
  for (const Range& r : SectionRanges(lines, section)) {
    for (size_t i = r.first; i < r.end; ++i) {
      std::string key, value;
      if (!EntryOf(lines[i], key, value) || !platform::EqualNoCase(key, wanted)) continue;
      // One pair of outer quotes is the file's quoting, not part of the value.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return fallback;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  CheckNames(section, ident, fileName_);
  // A line break in the value would split the entry across lines, so it is rejected before the
  // file is touched.
  if (HasBreak(value)) throw Exception("Invalid INI file value for " + ident + " in " + fileName_);
  bool crlf = false;
  std::vector<std::string> lines = Load(&crlf);
  const std::string key = Trim(ident);
  const std::string entry = key + "=" + value;
  const std::vector<Range> ranges = SectionRanges(lines, section);
  if (ranges.empty()) {
    // A new section is separated by a blank line unless the file already ends with one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + Trim(section) + "]");
    lines.push_back(entry);
  } else {
    bool done = false;
    for (const Range& r : ranges)
      for (size_t i = r.first; i < r.end && !done; ++i) {
        std::string k, v;
        // When a key appears more than once, only its first occurrence is overwritten; the others
        // stay.
        if (EntryOf(lines[i], k, v) && platform::EqualNoCase(k, key)) {
          lines[i] = entry;
          done = true;
        }
      }
    if (!done) {
      // After the section's last non-blank line.
      const Range& r = ranges.front();
      size_t at = r.end;
      while (at > r.first && Trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }
  Save(lines, crlf);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t fallback) {
  std::string text = ReadString(section, ident, "");
  // A "0x" prefix is rewritten to "$" before StrToIntDef, so "0x1F" is parsed as "$1F". A bare
  // "0x" is left unchanged.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  return StrToIntDef(text, fallback);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

std::vector<std::string> TIniFile::ReadSections() {
  std::vector<std::string> names;
  for (const std::string& line : Load()) {
    std::string name;
    if (!SectionOf(line, name)) continue;
    // A repeated header is listed once, with the spelling it has first.
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return platform::EqualNoCase(n, name); }))
      names.push_back(name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) {
  const std::vector<std::string> lines = Load();
  std::vector<std::string> keys;
  for (const Range& r : SectionRanges(lines, section))
    for (size_t i = r.first; i < r.end; ++i) {
      std::string key, value;
      if (EntryOf(lines[i], key, value) && std::none_of(keys.begin(), keys.end(), [&](const std::string& k) {
            return platform::EqualNoCase(k, key);
          }))
        keys.push_back(key);
    }
  return keys;
}

void TIniFile::EraseSection(const std::string& section) {
  bool crlf = false;
  std::vector<std::string> lines = Load(&crlf);
  const std::vector<Range> ranges = SectionRanges(lines, section);
  if (ranges.empty()) return;
  // Erasing runs from the last range backwards so earlier indices stay valid. Each erase removes
  // the header and every line up to the next header.
  for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                lines.begin() + static_cast<std::ptrdiff_t>(r->end));
  Save(lines, crlf);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  bool crlf = false;
  std::vector<std::string> lines = Load(&crlf);
  const std::string wanted = Trim(ident);
  const std::vector<Range> ranges = SectionRanges(lines, section);
  for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
    for (size_t i = r->end; i-- > r->first;) {
      std::string key, value;
      if (EntryOf(lines[i], key, value) && platform::EqualNoCase(key, wanted)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        Save(lines, crlf);
        return;
      }
    }
}

// ---------------------------------------------------------------- registry INI

TRegIniFile::TRegIniFile(const std::string& keyPath) : registry_(std::make_unique<platform::Registry>()) {
  // open_ records whether the starting key could be opened or created; every method checks it
  // before touching the registry.
  open_ = registry_->OpenKey(keyPath, true);
}

TRegIniFile::~TRegIniFile() = default;

bool TRegIniFile::OpenKey(const std::string& key, bool create) {
  // A failed open leaves open_ and the current key as they were.
  if (!registry_->OpenKey(key, create)) return false;
  open_ = true;
  return true;
}

std::string TRegIniFile::CurrentPath() const {
  return registry_->CurrentPath();
}

template <class F>
bool TRegIniFile::InSection(const std::string& section, bool create, F&& action) {
  if (!open_) return false;
  if (section.empty()) {
    action();
    return true;
  }
  const std::string home = "\\" + registry_->CurrentPath();
  if (!registry_->OpenKey(section, create)) return false;
  struct Back {
    platform::Registry& reg;
    const std::string& home;
    ~Back() { reg.OpenKey(home, false); }
  } back{*registry_, home};
  action();
  return true;
}

namespace {
[[noreturn]] void InvalidType(const std::string& ident) {
  throw ERegistryException(FormatText(texts::SInvalidRegType, ident));
}
}  // namespace

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& fallback) {
  std::string result = fallback;
  InSection(section, false, [&] {
    if (!registry_->ValueExists(ident)) return;
    // A value of another type raises ERegistryException instead of giving the fallback.
    if (registry_->GetDataType(ident) != platform::RegDataType::rdString) InvalidType(ident);
    result = registry_->ReadString(ident);
  });
  return result;
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  InSection(section, true, [&] { registry_->WriteString(ident, value); });
}

int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t fallback) {
  int32_t result = fallback;
  InSection(section, false, [&] {
    if (!registry_->ValueExists(ident)) return;
    // String values are parsed, and unparsable text gives the fallback. Integer values are read
    // directly, and any other type throws.
    switch (registry_->GetDataType(ident)) {
      case platform::RegDataType::rdString:
        result = StrToIntDef(registry_->ReadString(ident), fallback);
        break;
      case platform::RegDataType::rdInteger:
        result = registry_->ReadInteger(ident);
        break;
      default:
        InvalidType(ident);
    }
  });
  return result;
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  // Integers are stored as strings, which ReadInteger parses back.
  WriteString(section, ident, IntToStr(value));
}

std::vector<std::string> TRegIniFile::ReadSections() {
  if (!open_) return {};
  // Sections are the subkey names of the current key.
  return registry_->GetKeyNames();
}

std::vector<std::string> TRegIniFile::ReadSection(const std::string& section) {
  std::vector<std::string> names;
  InSection(section, false, [&] { names = registry_->GetValueNames(); });
  return names;
}

void TRegIniFile::EraseSection(const std::string& section) {
  // An empty section would mean the current key itself, so it is ignored rather than deleted.
  if (open_ && !section.empty()) registry_->DeleteKey(section);
}

void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  // A missing section skips the action, so nothing is deleted.
  InSection(section, false, [&] { registry_->DeleteValue(ident); });
}

}  // namespace classlib
