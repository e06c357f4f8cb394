// Texts the kit reads back from settings and edits: dates in a format (a format of the input's own
// and the date edit's fixed ones), stored line breaks, and command lines split into program and
// parameters. The first byte picks the format; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/DateTime.h"
#include "classlib/Exceptions.h"
#include "kit/Apputils.h"
#include "kit/KitUtils.h"
#include "kit/spare/Dateutil.h"

namespace {

// The date edit's formats and the short date formats of a few locales, which read back what they
// write; and two with month names.
struct DateFormat {
  const char* text;
  bool readsBack;
};
constexpr DateFormat kFormats[] = {{"DD/MM/YYYY", true}, {"MM/DD/YYYY", true},   {"YYYY/MM/DD", true},
                                   {"M/d/yyyy", true},   {"dd.MM.yyyy", true},   {"yyyy-MM-dd", true},
                                   {"DD/MM/YY", false},  {"dd mmm yyyy", false}, {"mmmm d, yyyy", false}};

void Dates(uint8_t pick, const std::string& text) {
  const DateFormat& picked = kFormats[pick % std::size(kFormats)];
  const std::string format = picked.text;
  kit::TDateTime date = 0;
  const bool read = kit::TextToDate(format, text, date);
  try {
    if (kit::StrToDateFmt(format, text) != date || !read) __builtin_trap();
  } catch (const classlib::EConvertError&) {
    if (read) __builtin_trap();
  }
  if (read && !text.empty()) {
    uint16_t y, m, d;
    if (!classlib::TryDecodeDate(date, y, m, d) || !kit::IsValidYMD(y, m, d)) __builtin_trap();
  }
  // The input's own format, on the input and on a date written in it.
  const size_t cut = text.find('|');
  if (cut != std::string::npos) {
    const std::string own = text.substr(0, cut), rest = text.substr(cut + 1);
    kit::TextToDate(own, rest, date);
    kit::StrToDateFmtDef(own, rest, 0);
  }
  // A date written in a fixed four-digit-year format reads back as that date. (Years below 100 are
  // read as two-digit years, "0001" as 2001, as the class library reads them.)
  if (picked.readsBack) {
    const int year = 100 + (static_cast<unsigned char>(text.size() > 0 ? text[0] : 0) * 256 +
                            static_cast<unsigned char>(text.size() > 1 ? text[1] : 0)) %
                               9900;
    const int month = 1 + static_cast<unsigned char>(text.size() > 2 ? text[2] : 0) % 12;
    const int day =
        1 + static_cast<unsigned char>(text.size() > 3 ? text[3] : 0) % kit::DaysPerMonth(year, month);
    const kit::TDateTime written = classlib::EncodeDate(year, month, day);
    const std::string shown = classlib::FormatDateTime(format, written);
    kit::TDateTime back = 0;
    if (!kit::TextToDate(format, shown, back) || back != written) __builtin_trap();
  }
}

void LineBreaks(const std::string& text) {
  std::string stored, back;
  try {
    stored = kit::StrToIniStr(text);
    back = kit::IniStrToStr(text);
  } catch (const classlib::Exception&) {
    return;  // a line too long
  }
  if (stored.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  // A text without NUL, CR or a written "\n" comes back with its line breaks as CR LF.
  if (text.find_first_of(std::string_view("\r\0", 2)) != std::string::npos ||
      text.find("\\n") != std::string::npos)
    return;
  std::string expected;
  for (const char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (kit::IniStrToStr(stored) != expected) __builtin_trap();
}

void CommandLine(const std::string& text) {
  std::string program, parameters;
  kit::SplitCommandLine(text, program, parameters);
  if (program.empty() && !parameters.empty()) __builtin_trap();
  // The program quoted when it holds a blank (any control character separates too) and split
  // again is the same.
  std::string program2, parameters2;
  const bool blank =
      std::any_of(program.begin(), program.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  const std::string quotedProgram = blank ? "\"" + program + "\"" : program;
  kit::SplitCommandLine(quotedProgram + " " + parameters, program2, parameters2);
  if (program.find('"') == std::string::npos && program2 != program) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    classlib::SetClock([] { return classlib::EncodeDate(2026, 5, 10) + 0.5; });
    classlib::LoadFormatSettings(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Dates(data[0], text);
  LineBreaks(text);
  CommandLine(text);
  return 0;
}
