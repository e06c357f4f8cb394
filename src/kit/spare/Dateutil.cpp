/*
 * Calendar arithmetic on the class library's date values, reading a date from text, and the fixed
 * formats and masks used by the date edit. Reading runs from StrToDateFmt, StrToDateDef or
 * StrToDateFmtDef into TextToDate, then ParseDateByMask, which pulls each field from the character
 * positions the format gives it and falls back to ParseDateBySeparators, then TryEncodeDate.
 * "Today" comes from classlib::Date or Now. Two-digit years depend on the shared CenturyOffset.
 * FourDigitYear is set once at static initialisation and again whenever DateutilStartup is called.
 */
#include "kit/spare/Dateutil.h"

#include <QDate>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "classlib/Exceptions.h"

namespace kit {

using classlib::FormatSettings;

namespace {

// The test ignores case, so "dd/MM/yyyy" counts as a four-digit year and "d/M/yy" does not.
bool ComputeFourDigitYear() {
  std::string f = FormatSettings().ShortDateFormat;
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f.find("YYYY") != std::string::npos;
}

struct YMD {
  uint16_t y = 0, m = 0, d = 0;
};
YMD Decode(TDateTime date) {
  YMD r;
  classlib::DecodeDate(date, r.y, r.m, r.d);
  return r;
}

// Truncation goes toward zero, so the fraction keeps the value's sign: -1.25 gives -0.25.
double Frac(double v) {
  return v - std::trunc(v);
}

}  // namespace

// This reads FormatSettings during static initialisation, so it reflects the settings at load time
// until DateutilStartup runs.
bool FourDigitYear = ComputeFourDigitYear();

void DateutilStartup() {
  FourDigitYear = ComputeFourDigitYear();
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// An out-of-range month gives 0, which makes IsValidYMD reject every day of it.
int DaysPerMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Only December rolls over: today's month 12 gives January 1 of the next year.
TDateTime FirstDayOfNextMonth() {
  YMD t = Decode(classlib::Date());
  int y = t.y, m = t.m + 1;
  if (m > 12) {
    m = 1;
    ++y;
  }
  return classlib::EncodeDate(y, m, 1);
}

TDateTime FirstDayOfPrevMonth() {
  YMD t = Decode(classlib::Date());
  int y = t.y, m = t.m - 1;
  if (m < 1) {
    m = 12;
    --y;
  }
  return classlib::EncodeDate(y, m, 1);
}

// The day before the first of this month, so a current date in March of 2024 gives February 29.
TDateTime LastDayOfPrevMonth() {
  YMD t = Decode(classlib::Date());
  return classlib::EncodeDate(t.y, t.m, 1) - 1;
}

uint16_t ExtractDay(TDateTime date) {
  return Decode(date).d;
}
uint16_t ExtractMonth(TDateTime date) {
  return Decode(date).m;
}
uint16_t ExtractYear(TDateTime date) {
  return Decode(date).y;
}

// Months split into whole years (months / 12) and a remainder (months % 12), which is negative for
// negative input, so one borrow or carry fixes the month. Example: February 2024 with months = -15
// gives m = 2 - 3 = -1, then 11, and y = 2024 - 1 - 1 = 2022.
TDateTime IncDate(TDateTime date, int days, int months, int years) {
  YMD t = Decode(date);
  int64_t m = t.m + months % 12;
  int64_t y = static_cast<int64_t>(t.y) + years + months / 12;
  if (m <= 0) {
    m += 12;
    --y;
  } else if (m > 12) {
    m -= 12;
    ++y;
  }
  // The year is checked before encoding, so an out-of-range result throws instead of wrapping.
  if (y < 1 || y > 9999) throw classlib::EConvertError("Invalid argument to date encode");
  // The day is clamped to the target month: January 31 plus one month in 2024 becomes February 29.
  const int d = std::min<int>(t.d, DaysPerMonth(static_cast<int>(y), static_cast<int>(m)));
  // Days are added after clamping, and the time of day is carried over from the input.
  return classlib::EncodeDate(static_cast<int>(y), static_cast<int>(m), d) + days + Frac(date);
}

// Plain addition: the time is kept and the year range is not checked.
TDateTime IncDay(TDateTime date, int n) {
  return date + n;
}
TDateTime IncMonth(TDateTime date, int n) {
  return IncDate(date, 0, n, 0);
}
TDateTime IncYear(TDateTime date, int n) {
  return IncDate(date, 0, 0, n);
}

void DateDiff(TDateTime date1, TDateTime date2, uint16_t& days, uint16_t& months, uint16_t& years) {
  // Swapping the dates makes the order irrelevant and the parts never negative.
  if (date1 > date2) std::swap(date1, date2);
  const YMD a = Decode(date1), b = Decode(date2);
  int y = b.y - a.y, m = 0, d = 0;
  if (b.m < a.m) {
    m += 12;
    --y;
  }
  m += b.m - a.m;
  // A day borrow takes the length of the earlier date's month. Example: May 20, 2023 to May 10,
  // 2024 gives y = 1 and m = 0, then d = 31 + 10 - 20 = 21, with y = 0 and m = 11.
  if (b.d < a.d) {
    d += DaysPerMonth(a.y, a.m);
    if (m == 0) {
      --y;
      m = 11;
    } else {
      --m;
    }
  }
  d += b.d - a.d;
  days = static_cast<uint16_t>(d);
  months = static_cast<uint16_t>(m);
  years = static_cast<uint16_t>(y);
}

double MonthsBetween(TDateTime date1, TDateTime date2) {
  uint16_t d, m, y;
  DateDiff(date1, date2, d, m, y);
  double r = y * 12.0 + m;
  // Leftover days add a quarter-month step: 0 or 1 day adds nothing, 2 to 6 add 0.25, 7 to 14 add
  // 0.5, 15 to 20 add 0.75, and 21 or more add 1. So 1 month and 10 days gives 1.5.
  if (d >= 2 && d <= 6)
    r += 0.25;
  else if (d >= 7 && d <= 14)
    r += 0.5;
  else if (d >= 15 && d <= 20)
    r += 0.75;
  else if (d >= 21)
    r += 1.0;
  return r;
}

bool IsValidYMD(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysPerMonth(year, month);
}

bool ValidDate(TDateTime date) {
  uint16_t y, m, d;
  // The date must both decode and fall within years 1 to 9999 with a real day of its month.
  return classlib::TryDecodeDate(date, y, m, d) && IsValidYMD(y, m, d);
}

int DaysInPeriod(TDateTime date1, TDateTime date2) {
  if (!ValidDate(date1) || !ValidDate(date2)) return 0;
  // Inclusive and order-free, with times dropped: the same day gives 1, and an invalid date on
  // either side gives 0.
  return static_cast<int>(std::fabs(std::trunc(date2) - std::trunc(date1))) + 1;
}

int DaysBetween(TDateTime date1, TDateTime date2) {
  // Inclusive but signed: date2 one day before date1 gives 0, and the result is capped at the int
  // maximum.
  const double r = std::trunc(date2) - std::trunc(date1) + 1;
  return r < 0 ? 0 : static_cast<int>(std::min(r, 2147483647.0));
}

TDateTime IncTime(TDateTime time, int hours, int minutes, int seconds, int mseconds) {
  // 64-bit sums: large counts never overflow.
  const int64_t ms = static_cast<int64_t>(hours % 24) * 3600000 + static_cast<int64_t>(minutes) * 60000 +
                     static_cast<int64_t>(seconds) * 1000 + mseconds;
  // Whole days (hours / 24) are added separately from the remaining milliseconds. A negative
  // result gets one day added, so a time of 0 shifted by -1 hour becomes 23/24.
  double r = time + hours / 24 + static_cast<double>(ms) / 86400000.0;
  if (r < 0) r += 1;
  return r;
}

TDateTime IncHour(TDateTime time, int n) {
  return IncTime(time, n, 0, 0, 0);
}
TDateTime IncMinute(TDateTime time, int n) {
  return IncTime(time, 0, n, 0, 0);
}
TDateTime IncSecond(TDateTime time, int n) {
  return IncTime(time, 0, 0, n, 0);
}
TDateTime IncMSec(TDateTime time, int n) {
  return IncTime(time, 0, 0, 0, n);
}

TDateTime CutTime(TDateTime date) {
  return std::trunc(date);
}

uint16_t CurrentYear() {
  return Decode(classlib::Now()).y;
}

// The first D, E, Y or M letter in the format decides the order, with case ignored: "yyyy-MM-dd"
// gives doYMD, "MM/dd" gives doMDY, and a format with none of these letters gives doDMY.
TDateOrder GetDateOrder(const std::string& format) {
  for (char c : format) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'D':
        return TDateOrder::doDMY;
      case 'E':
      case 'Y':
        return TDateOrder::doYMD;
      case 'M':
        return TDateOrder::doMDY;
      default:
        break;
    }
  }
  return TDateOrder::doDMY;
}

int MonthFromName(const std::string& text, int length) {
  const QString t = QString::fromStdString(text);
  if (t.isEmpty() || length <= 0) return 0;
  const QString head = t.left(length);
  // The first month in calendar order wins, so "ju" with length 2 matches June before July. A
  // length longer than the text never matches a longer name.
  for (int m = 1; m <= 12; ++m) {
    const QString name = QString::fromStdString(FormatSettings().LongMonthNames[m - 1]);
    if (name.isEmpty()) continue;
    if (QString::compare(name.left(length), head, Qt::CaseInsensitive) == 0) return m;
  }
  return 0;
}

int ExpandTwoDigitYear(int year) {
  // A missing year (negative) stays missing rather than becoming a year of the window.
  if (year >= 100 || year < 0) return year;
  // With CenturyOffset 60 and a current year of 2024, c = 1964 and year += 1900, so 30 becomes
  // 2030 and 70 stays 1970. An offset of 0 puts every two-digit year in the current century.
  const int c = CurrentYear() - CenturyOffset;
  year += c / 100 * 100;
  if (CenturyOffset > 0 && year < c) year += 100;
  return year;
}

namespace {

// The field of `letter` read at the place the format gives it; positions count bytes.
int ExtractFieldByMask(const std::string& format, const std::string& text, char letter, int count, int blank,
                       int def) {
  // l is the shorter of the two lengths. A text longer than the format is no layout match at all
  // and gives def.
  size_t l = format.size();
  if (text.size() < l) l = text.size();
  if (text.size() > format.size()) return def;
  std::string upper = format;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // The format is searched in upper case, so field letters match in either case. count 3 finds a
  // month-name field such as "MMM", and count 1 finds the first letter of the field.
  const size_t j0 = upper.find(std::string(static_cast<size_t>(count), up));
  if (j0 == std::string::npos) return def;
  std::string collected;
  // Only the text positions under the field's letters are read, up to 20 characters. Spaces, the
  // mask's blanks, are skipped, so " 5" reads as 5.
  for (size_t j = j0; j < l && upper[j] == up && collected.size() < 20; ++j)
    if (text[j] != ' ') collected += text[j];
  // A field made only of blanks, or past the end of the text, gives blank, which callers pass as
  // -1 to mean missing.
  if (collected.empty()) return blank;
  if (count > 1) {
    // A name field matches on everything it collected. No matching month gives -1 rather than 0,
    // so ParseDateByMask does not retry it as a number.
    const int m = MonthFromName(collected, static_cast<int>(QString::fromStdString(collected).size()));
    return m == 0 ? -1 : m;
  }
  size_t i = 0;
  bool negative = false;
  if (collected[0] == '+' || collected[0] == '-') {
    negative = collected[0] == '-';
    i = 1;
  }
  if (i >= collected.size()) return -1;
  int64_t v = 0;
  for (; i < collected.size(); ++i) {
    // Any non-digit, or a value above the int maximum, makes the field -1, and IsValidYMD then
    // rejects the date.
    if (!std::isdigit(static_cast<unsigned char>(collected[i]))) return -1;
    v = v * 10 + (collected[i] - '0');
    if (v > 2147483647) return -1;
  }
  return static_cast<int>(negative ? -v : v);
}

void SkipBlanks(const std::string& s, size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

void SkipToDigit(const std::string& s, size_t& pos) {
  // UTF-8 continuation bytes are never digits, so stepping bytes never stops inside a character.
  while (pos < s.size() && !std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
}

// Leading blanks are skipped. pos advances only when at least one digit was read.
bool ReadNumber(const std::string& s, int maxDigits, size_t& pos, int& number) {
  SkipBlanks(s, pos);
  int value = 0, taken = 0;
  size_t p = pos;
  while (p < s.size() && taken < maxDigits && value < 1000 &&
         std::isdigit(static_cast<unsigned char>(s[p]))) {
    value = value * 10 + (s[p] - '0');
    ++taken;
    ++p;
  }
  if (taken == 0) return false;
  number = static_cast<uint16_t>(value);
  pos = p;
  return true;
}

// Blanks before the character are consumed even when the character does not match.
bool ReadChar(const std::string& s, size_t& pos, char c) {
  SkipBlanks(s, pos);
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool StartsNoCase(const std::string& s, size_t pos, const std::string& word) {
  if (word.empty() || pos + word.size() > s.size()) return false;
  return QString::compare(QString::fromStdString(s.substr(pos, word.size())), QString::fromStdString(word),
                          Qt::CaseInsensitive) == 0;
}

bool ParseDateBySeparators(const std::string& text, const std::string& format, int& y, int& m, int& d) {
  const auto& fs = FormatSettings();
  const TDateOrder order = GetDateOrder(format);
  const char sep = fs.DateSeparator;
  y = m = d = 0;
  size_t pos = 0;
  // A short format starting with an era letter ('g') skips any leading era text up to the first
  // digit.
  if (!fs.ShortDateFormat.empty() && (fs.ShortDateFormat[0] == 'g' || fs.ShortDateFormat[0] == 'G'))
    SkipToDigit(text, pos);
  int n1 = 0, n2 = 0, n3 = 0;
  if (!ReadNumber(text, 4, pos, n1) || !ReadChar(text, pos, sep) || !ReadNumber(text, 4, pos, n2))
    return false;
  if (ReadChar(text, pos, sep)) {
    if (!ReadNumber(text, 4, pos, n3)) return false;
    switch (order) {
      case TDateOrder::doMDY:
        m = n1, d = n2, y = n3;
        break;
      case TDateOrder::doDMY:
        d = n1, m = n2, y = n3;
        break;
      case TDateOrder::doYMD:
        y = n1, m = n2, d = n3;
        break;
    }
    y = ExpandTwoDigitYear(y);
  } else {
    y = CurrentYear();
    // A two-part date takes the current year. It reads day then month only for doDMY, so doYMD
    // reads month then day.
    if (order == TDateOrder::doDMY)
      d = n1, m = n2;
    else
      m = n1, d = n2;
  }
  // One trailing separator and trailing blanks are accepted.
  ReadChar(text, pos, sep);
  SkipBlanks(text, pos);
  std::string upperShort = fs.ShortDateFormat;
  for (char& c : upperShort) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Far East settings with a "ddd" short format allow a weekday after the date. It is skipped to
  // the next digit if the short time format starts with a digit, otherwise word by word until an
  // AM or PM marker.
  if (fs.FarEast && upperShort.find("ddd") != std::string::npos) {
    if (!fs.ShortTimeFormat.empty() && std::isdigit(static_cast<unsigned char>(fs.ShortTimeFormat[0]))) {
      SkipToDigit(text, pos);
    } else {
      while (pos < text.size() && !StartsNoCase(text, pos, fs.TimeAMString) &&
             !StartsNoCase(text, pos, fs.TimePMString)) {
        while (pos < text.size() && text[pos] != ' ') ++pos;
        SkipBlanks(text, pos);
      }
    }
  }
  // The whole text must be used up, so trailing garbage rejects the date.
  return IsValidYMD(y, m, d) && pos >= text.size();
}

bool ParseDateByMask(const std::string& format, const std::string& text, int& y, int& m, int& d) {
  // A month-name field is tried first, and a numeric month only when the format has no "MMM"
  // (result 0). A format without a day or year field defaults to day 1 and the current year.
  m = ExtractFieldByMask(format, text, 'm', 3, -1, 0);
  if (m == 0) m = ExtractFieldByMask(format, text, 'm', 1, -1, 0);
  d = ExtractFieldByMask(format, text, 'd', 1, -1, 1);
  y = ExpandTwoDigitYear(ExtractFieldByMask(format, text, 'y', 1, -1, CurrentYear()));
  if (IsValidYMD(y, m, d)) return true;
  // The positional reading fails for shorter input: with "MM/DD/YYYY", the text "1/5/2024" puts
  // "1/" under MM, which gives -1. The separator reader then reads 1, 5 and 2024 in doMDY order.
  return ParseDateBySeparators(text, format, y, m, d);
}

}  // namespace

bool TextToDate(const std::string& format, const std::string& text, TDateTime& date) {
  // An empty text is accepted as NullDate.
  if (text.empty()) {
    date = NullDate;
    return true;
  }
  int y, m, d;
  if (!ParseDateByMask(format, text, y, m, d)) return false;
  return classlib::TryEncodeDate(y, m, d, date);
}

TDateTime StrToDateFmt(const std::string& format, const std::string& text) {
  TDateTime d = 0;
  if (!TextToDate(format, text, d))
    throw classlib::EConvertError(classlib::FormatText(classlib::texts::SInvalidDate, text));
  return d;
}

TDateTime StrToDateDef(const std::string& text, TDateTime def) {
  return StrToDateFmtDef(FormatSettings().ShortDateFormat, text, def);
}

TDateTime StrToDateFmtDef(const std::string& format, const std::string& text, TDateTime def) {
  TDateTime d = 0;
  // On failure the default comes back without its time part, while a successful read is returned
  // as parsed.
  if (!TextToDate(format, text, d)) return std::trunc(def);
  return d;
}

std::string DefDateFormat(bool fourDigitYear) {
  // Only the order follows the locale. The separator is always '/' whatever the locale's
  // DateSeparator.
  switch (GetDateOrder(FormatSettings().ShortDateFormat)) {
    case TDateOrder::doMDY:
      return fourDigitYear ? "MM/DD/YYYY" : "MM/DD/YY";
    case TDateOrder::doYMD:
      return fourDigitYear ? "YYYY/MM/DD" : "YY/MM/DD";
    case TDateOrder::doDMY:
    default:
      return fourDigitYear ? "DD/MM/YYYY" : "DD/MM/YY";
  }
}

std::string DefDateMask(char blanksChar, bool fourDigitYear) {
  const bool ymd = GetDateOrder(FormatSettings().ShortDateFormat) == TDateOrder::doYMD;
  // Two-digit years use one mask for every order, while four-digit years put the year group first
  // only for doYMD. The blanks character is appended at the end.
  std::string mask = !fourDigitYear ? "!99/99/99;1;" : ymd ? "!9999/99/99;1;" : "!99/99/9999;1;";
  return mask + blanksChar;
}

std::string FormatLongDate(TDateTime date) {
  uint16_t y, m, d;
  if (!classlib::TryDecodeDate(date, y, m, d)) return std::string();
  std::string s = FormatSettings().Locale.toString(QDate(y, m, d), QLocale::LongFormat).toStdString();
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

std::string FormatLongDateTime(TDateTime date) {
  // NullDate gives an empty string rather than a formatted date.
  if (date == NullDate) return std::string();
  return FormatLongDate(date) + classlib::FormatDateTime(" tt", date);
}

}  // namespace kit
