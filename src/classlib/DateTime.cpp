/*
 * Converts between calendar values and TDateTime, a floating day count whose whole part counts
 * days from day 0 (30 December 1899) and whose fraction is the time of day, going through Qt's
 * Julian day numbers. Locale format settings are built once from QLocale, with Qt's format letters
 * rewritten into the letters FormatDateTime reads. FormatDateTime decodes the value and walks the
 * format, where c, t and ddddd expand into the stored formats recursively. The clock behind Now
 * can be replaced, under a mutex.
 */
#include "classlib/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cctype>
#include <cmath>
#include <mutex>

#include "classlib/Exceptions.h"

namespace classlib {
namespace {

// Julian day of day 0 (30 December 1899).
constexpr int64_t kDayZero = 2415019;
// Day numbers of 1 January 0001 and 31 December 9999.
constexpr double kMinDay = -693593.0;
constexpr double kMaxDay = 2958465.0;

// Both statics are function-local, so they are built on first use whatever the order of static
// initialisation.
std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}
std::function<TDateTime()>& ClockSlot() {
  static std::function<TDateTime()> clock;
  return clock;
}

// A Qt date or time format turned into the library's letters; `dateSep` stands for the date
// separator ("/" in the result).
std::string ConvertQtFormat(const QString& qt, QChar dateSep) {
  std::string out;
  for (qsizetype i = 0; i < qt.size(); ++i) {
    const QChar c = qt[i];
    // Quoted Qt text is re-quoted with double quotes; i ends on the closing quote so the loop's
    // ++i steps past it, and an unclosed quote runs to the end.
    if (c == '\'') {  // quoted text, '' for a quote
      qsizetype j = i + 1;
      std::string lit;
      while (j < qt.size() && qt[j] != '\'') lit += QString(qt[j++]).toStdString();
      if (!lit.empty()) out += "\"" + lit + "\"";
      i = j;
      continue;
    }
    // Qt's M (month), m (minute) and H become m, n and h; with dateSep '.', "dd.MM.yyyy HH:mm"
    // becomes "dd/mm/yyyy hh:nn".
    if (c == 'M') {
      out += 'm';
    } else if (c == 'm') {
      out += 'n';
    } else if (c == 'H') {
      out += 'h';
    } else if (c == 'A' || c == 'a') {
      // "AP", "ap", "A", "a": the designator of the twelve-hour clock
      out += "ampm";
      // Skips the P of "AP" so the pair yields one "ampm".
      if (i + 1 < qt.size() && (qt[i + 1] == 'P' || qt[i + 1] == 'p')) ++i;
    } else if (c == 't') {
      // the time zone has no library letter
      while (!out.empty() && out.back() == ' ') out.pop_back();
    } else if (c == dateSep && !dateSep.isLetterOrNumber()) {
      out += '/';
    } else if (c == 'd' || c == 'y' || c == 'h' || c == 's' || c == 'z') {
      out += c.toLatin1();
    } else if (c.isLetter()) {
      out += "\"" + QString(c).toStdString() + "\"";
    } else {
      out += QString(c).toStdString();
    }
  }
  return out;
}

// "dd.MM.yyyy" gives '.', "HH:mm" gives ':'; a format with no separator gives '/'.
QChar FirstSeparator(const QString& format) {
  for (QChar c : format)
    if (!c.isLetterOrNumber() && c != ' ' && c != '\'') return c;
  return QChar('/');
}

QDate ToQDate(TDateTime value) {
  // trunc goes toward zero, so the fraction of a negative value never moves it to the previous
  // day.
  return QDate::fromJulianDay(kDayZero + static_cast<int64_t>(std::trunc(value)));
}

bool InRange(TDateTime value) {
  // The bound is kMaxDay + 1 so any time on 31 December 9999 passes; NaN and infinities fail
  // before trunc.
  return std::isfinite(value) && value >= kMinDay && value < kMaxDay + 1.0;
}

}  // namespace

TFormatSettings FormatSettingsOf(const QLocale& locale) {
  TFormatSettings s;
  s.Locale = locale;
  const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
  const QChar sep = FirstSeparator(shortDate);
  // toLatin1 gives 0 for a character outside Latin-1, so '/' stands in.
  s.DateSeparator = sep.toLatin1() ? sep.toLatin1() : '/';
  s.ShortDateFormat = ConvertQtFormat(shortDate, sep);
  // The long and time formats get a null separator, so their separators are copied as they are
  // rather than turned into '/'.
  s.LongDateFormat = ConvertQtFormat(locale.dateFormat(QLocale::LongFormat), QChar());
  s.ShortTimeFormat = ConvertQtFormat(locale.timeFormat(QLocale::ShortFormat), QChar());
  s.LongTimeFormat = ConvertQtFormat(locale.timeFormat(QLocale::LongFormat), QChar());
  const QChar timeSep = FirstSeparator(locale.timeFormat(QLocale::ShortFormat));
  s.TimeSeparator = timeSep.toLatin1() ? timeSep.toLatin1() : ':';
  s.TimeAMString = locale.amText().toStdString();
  s.TimePMString = locale.pmText().toStdString();
  for (int m = 1; m <= 12; ++m) {
    s.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat).toStdString();
    s.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat).toStdString();
  }
  for (int d = 0; d < 7; ++d) {
    // d runs Sunday 0 to Saturday 6, matching DayOfWeek() - 1 in AppendFormat.
    const int qtDay = d == 0 ? 7 : d;  // Qt counts Monday 1 .. Sunday 7
    s.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat).toStdString();
    s.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat).toStdString();
  }
  const auto lang = locale.language();
  s.FarEast = lang == QLocale::Chinese || lang == QLocale::Japanese || lang == QLocale::Korean;
  return s;
}

TFormatSettings& FormatSettings() {
  // Built from the system locale on first use; LoadFormatSettings replaces the whole object.
  static TFormatSettings settings = FormatSettingsOf(QLocale::system());
  return settings;
}

void LoadFormatSettings(const QLocale& locale) {
  FormatSettings() = FormatSettingsOf(locale);
}

void SetClock(std::function<TDateTime()> clock) {
  std::lock_guard lock(ClockMutex());
  ClockSlot() = std::move(clock);
}

TDateTime Now() {
  {
    std::lock_guard lock(ClockMutex());
    // An installed clock replaces the system time and is called with the lock held.
    if (ClockSlot()) return ClockSlot()();
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QTime t = now.time();
  // Noon on 1 January 1900 is Julian day 2415021, so 2 days plus 43200000 / 86400000 gives 2.5.
  return static_cast<double>(now.date().toJulianDay() - kDayZero) + t.msecsSinceStartOfDay() / 86400000.0;
}

TDateTime Date() {
  return std::trunc(Now());
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // Checking against the first of the month rejects 31 April and 29 February of a common year
  // before QDate is built.
  if (day > QDate(year, month, 1).daysInMonth()) return false;
  date = static_cast<double>(QDate(year, month, day).toJulianDay() - kDayZero);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // 18:00 gives 64800000 / 86400000 = 0.75.
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t = 0;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

bool TryDecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  // Zeroed first, so a failed decode leaves 0/0/0; DecodeDate ignores the result and passes those
  // zeros on.
  year = month = day = 0;
  if (!InRange(date)) return false;
  const QDate d = ToQDate(date);
  if (!d.isValid() || d.year() < 1 || d.year() > 9999) return false;
  year = static_cast<uint16_t>(d.year());
  month = static_cast<uint16_t>(d.month());
  day = static_cast<uint16_t>(d.day());
  return true;
}

void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  TryDecodeDate(date, year, month, day);
}

void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  hour = min = sec = msec = 0;
  if (!std::isfinite(time)) return;
  // fabs counts the fraction forward from midnight for negative values too: -1.25 gives 0.25,
  // 06:00.
  double frac = std::fabs(time - std::trunc(time));
  auto ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  // A fraction just below 1 rounds to 86400000, which would read 24:00; it is held at
  // 23:59:59.999.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(TDateTime date) {
  // Day 0 was a Saturday.
  const auto days = static_cast<int64_t>(std::trunc(date));
  // Gives 1 for Sunday through 7 for Saturday: day 0 gives (-1 % 7 + 7) % 7 = 6, so 7; day -1
  // gives 6, a Friday.
  return static_cast<int>(((days - 1) % 7 + 7) % 7) + 1;
}

namespace {

std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

bool StartsNoCase(const std::string& text, size_t pos, const char* word) {
  // Only the text is lowered, so word must be given in lower case.
  for (size_t i = 0; word[i]; ++i) {
    if (pos + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  }
  return true;
}

// Whether the format holds a twelve-hour designator from pos on.
bool HasAmPm(const std::string& f, size_t pos) {
  // Looks only from pos on, so a designator before the hour field leaves that hour in 24-hour
  // form.
  for (size_t i = pos; i < f.size(); ++i)
    if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")) return true;
  return false;
}

void AppendFormat(std::string& out, const std::string& f, TDateTime value, int depth) {
  const TFormatSettings& fs = FormatSettings();
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  bool lastWasHour = false;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t n = 1;
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == lc) ++n;
    if (c == '"' || c == '\'') {
      size_t j = f.find(c, i + 1);
      if (j == std::string::npos) j = f.size();
      out.append(f, i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    if (StartsNoCase(f, i, "am/pm")) {
      // The case of the first letter picks the case of the output.
      if (std::isupper(static_cast<unsigned char>(c)))
        out += h < 12 ? "AM" : "PM";
      else
        out += h < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    if (StartsNoCase(f, i, "a/p")) {
      out += std::isupper(static_cast<unsigned char>(c)) ? (h < 12 ? "A" : "P") : (h < 12 ? "a" : "p");
      i += 3;
      continue;
    }
    if (StartsNoCase(f, i, "ampm")) {
      out += h < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    switch (lc) {
      case 'c':
        // Stops after two nested levels, so a stored format that holds c, t or ddddd cannot
        // recurse without end.
        if (depth < 2) {
          AppendFormat(out, fs.ShortDateFormat, value, depth + 1);
          // The time follows only when the value has a fraction, so midnight prints the date
          // alone.
          if (value - std::trunc(value) != 0) {
            out += ' ';
            AppendFormat(out, fs.LongTimeFormat, value, depth + 1);
          }
        }
        i += 1;
        continue;
      case 'd':
        if (n == 1)
          out += std::to_string(d);
        else if (n == 2)
          out += Pad(d, 2);
        else if (n == 3)
          out += fs.ShortDayNames[DayOfWeek(value) - 1];
        else if (n == 4)
          out += fs.LongDayNames[DayOfWeek(value) - 1];
        else if (n == 5 && depth < 2)
          AppendFormat(out, fs.ShortDateFormat, value, depth + 1);
        else if (depth < 2) {
          QDate qd;
          // y is 0 only when the decode failed, and then an invalid QDate is formatted.
          if (y) qd = QDate(y, mo, d);
          out += fs.Locale.toString(qd, QLocale::LongFormat).toStdString();
        }
        i += n > 6 ? 6 : n;
        lastWasHour = false;
        continue;
      case 'm':
        // One or two m right after an hour field print minutes; separators, literals, z and t
        // leave lastWasHour set, so "h:m" works.
        if (lastWasHour && n <= 2) {
          out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
        } else if (n == 1) {
          out += std::to_string(mo);
        } else if (n == 2) {
          out += Pad(mo, 2);
        } else if (mo >= 1) {
          out += n == 3 ? fs.ShortMonthNames[mo - 1] : fs.LongMonthNames[mo - 1];
        }
        i += n > 4 ? 4 : n;
        lastWasHour = false;
        continue;
      case 'y':
        // Two or fewer give the last two digits (2024 gives "24"); more give four and use up the
        // whole run.
        out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        i += n;
        lastWasHour = false;
        continue;
      case 'h': {
        int hour = h;
        // With a designator later in the format, 0 shows as 12 and 13 as 1.
        if (HasAmPm(f, i)) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += n == 1 ? std::to_string(hour) : Pad(hour, 2);
        i += n > 2 ? 2 : n;
        lastWasHour = true;
        continue;
      }
      case 'n':
        out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
        i += n > 2 ? 2 : n;
        lastWasHour = false;
        continue;
      case 's':
        out += n == 1 ? std::to_string(s) : Pad(s, 2);
        i += n > 2 ? 2 : n;
        lastWasHour = false;
        continue;
      case 'z':
        // One or two z print the milliseconds unpadded; three pad them to three digits.
        out += n < 3 ? std::to_string(ms) : Pad(ms, 3);
        i += n >= 3 ? 3 : n;
        continue;
      case 't':
        if (depth < 2) AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, depth + 1);
        i += n > 2 ? 2 : n;
        continue;
      case '/':
        out += fs.DateSeparator;
        i += 1;
        continue;
      case ':':
        out += fs.TimeSeparator;
        i += 1;
        continue;
      default:
        out += c;
        i += 1;
        continue;
    }
  }
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value) {
  uint16_t y, m, d;
  // Values outside years 1 to 9999 give an empty text; an empty format means "c".
  if (!TryDecodeDate(value, y, m, d)) return std::string();
  std::string out;
  AppendFormat(out, format.empty() ? std::string("c") : format, value, 0);
  return out;
}

}  // namespace classlib
