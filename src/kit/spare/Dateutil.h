#pragma once
// Calendar arithmetic on the class library's date value, reading dates from text in a given
// format, and the fixed edit formats and masks of the date edit. "Today" comes from the class
// library's clock (classlib::SetClock), the date settings from classlib::FormatSettings().
#include <QMetaType>
#include <cstdint>
#include <string>

#include "classlib/DateTime.h"
#include "kit/FileUtil.h"  // the kit's TDateTime and NullDate

namespace kit {

class DateutilEnums {
  Q_GADGET
 public:
  enum TDateOrder { doMDY, doDMY, doYMD };
  Q_ENUM(TDateOrder)
  enum TDayOfWeekName { Sun, Mon, Tue, Wed, Thu, Fri, Sat };
  Q_ENUM(TDayOfWeekName)
};
using TDateOrder = DateutilEnums::TDateOrder;
using TDayOfWeekName = DateutilEnums::TDayOfWeekName;
// One bit per day, bit 0 = Sun.
using TDaysOfWeek = unsigned;
constexpr TDaysOfWeek DayBit(TDayOfWeekName day) {
  return 1u << static_cast<unsigned>(day);
}

// Two-digit years fall in the hundred years starting this many years before the current one;
// 0 switches the shift off.
inline uint8_t CenturyOffset = 60;
// True when the system's short date format holds "YYYY"; set at start-up (DateutilStartup).
extern bool FourDigitYear;
// Sets FourDigitYear from the current settings (after a settings change, or a test's locale).
void DateutilStartup();

bool IsLeapYear(int year);
int DaysPerMonth(int year, int month);
TDateTime FirstDayOfNextMonth();
TDateTime FirstDayOfPrevMonth();
TDateTime LastDayOfPrevMonth();
uint16_t ExtractDay(TDateTime date);
uint16_t ExtractMonth(TDateTime date);
uint16_t ExtractYear(TDateTime date);
// Raises EConvertError when the resulting year is outside 1..9999.
TDateTime IncDate(TDateTime date, int days, int months, int years);
TDateTime IncDay(TDateTime date, int n);
TDateTime IncMonth(TDateTime date, int n);
TDateTime IncYear(TDateTime date, int n);
void DateDiff(TDateTime date1, TDateTime date2, uint16_t& days, uint16_t& months, uint16_t& years);
double MonthsBetween(TDateTime date1, TDateTime date2);
bool ValidDate(TDateTime date);
bool IsValidYMD(int year, int month, int day);
int DaysInPeriod(TDateTime date1, TDateTime date2);
int DaysBetween(TDateTime date1, TDateTime date2);
TDateTime IncTime(TDateTime time, int hours, int minutes, int seconds, int mseconds);
TDateTime IncHour(TDateTime time, int n);
TDateTime IncMinute(TDateTime time, int n);
TDateTime IncSecond(TDateTime time, int n);
TDateTime IncMSec(TDateTime time, int n);
TDateTime CutTime(TDateTime date);
uint16_t CurrentYear();
TDateOrder GetDateOrder(const std::string& format);
// 1..12 for the first month whose long name starts with the first `length` characters of the
// text (ignoring case); 0 for none.
int MonthFromName(const std::string& text, int length);
int ExpandTwoDigitYear(int year);
// Raises EConvertError "''%s'' is not a valid date".
TDateTime StrToDateFmt(const std::string& format, const std::string& text);
TDateTime StrToDateDef(const std::string& text, TDateTime def);
TDateTime StrToDateFmtDef(const std::string& format, const std::string& text, TDateTime def);
// The reader behind them: false when the text is no date of the format.
bool TextToDate(const std::string& format, const std::string& text, TDateTime& date);
std::string DefDateFormat(bool fourDigitYear);
std::string DefDateMask(char blanksChar, bool fourDigitYear);
std::string FormatLongDate(TDateTime date);
std::string FormatLongDateTime(TDateTime date);

}  // namespace kit
