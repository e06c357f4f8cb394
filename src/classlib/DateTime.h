#pragma once
// The class library's date and time value (days since 30 December 1899, the fraction the time of
// day), its encoding and decoding, the system's date settings read from the locale, an injectable
// clock, and FormatDateTime with the library's format letters.
#include <QLocale>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace classlib {

using TDateTime = double;

// The system's date and time settings in the class library's terms: formats use "/" for the date
// separator and the library's letters (d, m, y, h, n, s, z, t, ampm).
struct TFormatSettings {
  std::string ShortDateFormat = "M/d/yyyy";
  char DateSeparator = '/';
  std::string LongDateFormat;
  std::string ShortTimeFormat = "h:nn ampm";
  std::string LongTimeFormat = "h:nn:ss ampm";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
  bool FarEast = false;  // a system locale of the east-Asian kind
  QLocale Locale;        // formats the long date
};

// The settings, read from QLocale::system() on first use.
TFormatSettings& FormatSettings();
// Reads the settings of another locale (a system settings change; tests).
void LoadFormatSettings(const QLocale& locale);
// The settings a locale gives, without installing them.
TFormatSettings FormatSettingsOf(const QLocale& locale);

// The clock: local time as a TDateTime. Tests install a fixed one; null restores the system's.
void SetClock(std::function<TDateTime()> clock);
TDateTime Now();
TDateTime Date();  // today, without the time

// Years 1..9999. The Try forms answer false instead of raising EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// False (all parts 0) for a value outside years 1..9999 or not a number.
bool TryDecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime date);

// The library's format letters, case-insensitive: c, d, dd, ddd, dddd, ddddd, dddddd, m, mm, mmm,
// mmmm (minutes right after an hour), yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p,
// ampm, "/", ":", and quoted literals. Empty for a value that does not decode.
std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace classlib
