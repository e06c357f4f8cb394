/*
 * Tests the date helpers: calendar arithmetic, differences between dates, time steps, date order
 * and month names, two-digit year expansion, reading text as dates, and the formats and masks a
 * locale gives. SetUp also sets CenturyOffset to 60. UseLocale loads the locale's format settings
 * and then calls DateutilStartup, and TearDown restores the system settings the same way.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "classlib/DateTime.h"
#include "classlib/Exceptions.h"
#include "kit/spare/Dateutil.h"

using namespace kit;
using classlib::EncodeDate;
using classlib::EncodeTime;

namespace {

// A fixed "now" (10 May 2026, noon) and an English day-month-year locale for every case.
class Dateutil : public ::testing::Test {
 protected:
  void SetUp() override {
    classlib::SetClock([] { return EncodeDate(2026, 5, 10) + 0.5; });
    UseLocale("en_GB");
    CenturyOffset = 60;
  }
  void TearDown() override {
    classlib::SetClock(nullptr);
    classlib::LoadFormatSettings(QLocale::system());
    DateutilStartup();
  }
  static void UseLocale(const char* name) {
    classlib::LoadFormatSettings(QLocale(QString::fromLatin1(name)));
    DateutilStartup();
  }
};

TEST_F(Dateutil, CalendarArithmetic) {
  // 1900 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_EQ(DaysPerMonth(2000, 2), 29);
  EXPECT_EQ(DaysPerMonth(2001, 2), 28);
  // A month outside 1 to 12 gives 0 days instead of throwing.
  EXPECT_EQ(DaysPerMonth(2001, 13), 0);

  // IncMonth clamps the day to the target month's length: 31 January 2001 plus one month is 28
  // February, and 31 March 2000 minus one is 29 February of that leap year; 13 months carry into
  // the next year.
  struct Case {
    TDateTime from;
    int months;
    TDateTime expected;
  } months[] = {
      {EncodeDate(2001, 1, 31), 1, EncodeDate(2001, 2, 28)},
      {EncodeDate(2000, 3, 31), -1, EncodeDate(2000, 2, 29)},
      {EncodeDate(2001, 1, 15), 13, EncodeDate(2002, 2, 15)},
      {EncodeDate(2001, 1, 15), -13, EncodeDate(1999, 12, 15)},
      {EncodeDate(2001, 12, 15), 1, EncodeDate(2002, 1, 15)},
  };
  for (const Case& c : months) EXPECT_EQ(IncMonth(c.from, c.months), c.expected) << c.months;
  // The time of day travels along.
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2001, 1, 31) + 0.25, 1), EncodeDate(2001, 2, 28) + 0.25);
  // 29 February plus a year clamps to 28 February; stepping past year 9999 throws EConvertError.
  EXPECT_EQ(IncYear(EncodeDate(2000, 2, 29), 1), EncodeDate(2001, 2, 28));
  EXPECT_THROW(IncYear(EncodeDate(9999, 1, 1), 1), classlib::EConvertError);
  EXPECT_EQ(IncDay(EncodeDate(2001, 12, 31), 1), EncodeDate(2002, 1, 1));

  // These follow from the fixed clock of 10 May 2026.
  EXPECT_EQ(FirstDayOfNextMonth(), EncodeDate(2026, 6, 1));
  EXPECT_EQ(FirstDayOfPrevMonth(), EncodeDate(2026, 4, 1));
  EXPECT_EQ(LastDayOfPrevMonth(), EncodeDate(2026, 4, 30));
  EXPECT_EQ(CurrentYear(), 2026);
  EXPECT_EQ(ExtractDay(EncodeDate(2001, 2, 3)), 3);
  EXPECT_EQ(ExtractMonth(EncodeDate(2001, 2, 3)), 2);
  EXPECT_EQ(ExtractYear(EncodeDate(2001, 2, 3)), 2001);
}

TEST_F(Dateutil, DifferencesInEitherOrder) {
  uint16_t d, m, y;
  for (auto [a, b] : {std::pair{EncodeDate(2001, 1, 31), EncodeDate(2001, 3, 1)},
                      std::pair{EncodeDate(2001, 3, 1), EncodeDate(2001, 1, 31)}}) {
    // DateDiff gives the same result in either order: 31 January to 1 March 2001 is one month and
    // one day.
    DateDiff(a, b, d, m, y);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
  }
  DateDiff(EncodeDate(2000, 12, 31), EncodeDate(2001, 1, 1), d, m, y);
  EXPECT_EQ(std::tuple(y, m, d), std::tuple(0, 0, 1));

  // From 1 January, MonthsBetween counts quarter months: day 2 is still 0, day 3 gives 0.25, day 8
  // 0.5, day 16 0.75 and day 22 a whole month.
  struct Case {
    int day2;
    double months;
  } between[] = {{1, 0}, {2, 0}, {3, 0.25}, {8, 0.5}, {16, 0.75}, {22, 1.0}};
  for (const Case& c : between)
    EXPECT_DOUBLE_EQ(MonthsBetween(EncodeDate(2001, 1, 1), EncodeDate(2001, 1, c.day2)), c.months) << c.day2;

  // DaysBetween counts both ends, so the same day gives 1 and a start after the end gives 0.
  // DaysInPeriod accepts either order, and an end outside the date range gives 0.
  EXPECT_EQ(DaysBetween(EncodeDate(2001, 5, 10), EncodeDate(2001, 5, 10)), 1);
  EXPECT_EQ(DaysBetween(EncodeDate(2001, 5, 11), EncodeDate(2001, 5, 10)), 0);
  EXPECT_EQ(DaysInPeriod(EncodeDate(2001, 5, 1), EncodeDate(2001, 5, 10)), 10);
  EXPECT_EQ(DaysInPeriod(EncodeDate(2001, 5, 10), EncodeDate(2001, 5, 1)), 10);
  EXPECT_EQ(DaysInPeriod(EncodeDate(2001, 5, 10), 1e12), 0);
}

TEST_F(Dateutil, TimesWrapBackIntoTheDay) {
  const TDateTime midnight = EncodeDate(2001, 5, 10);
  // One hour before midnight falls back into the previous day at 23:00, and 49 hours is two days
  // and one hour.
  EXPECT_NEAR(IncHour(midnight, -1), EncodeDate(2001, 5, 9) + 23.0 / 24, 1e-9);
  EXPECT_NEAR(IncHour(0, -1), 23.0 / 24, 1e-9);
  EXPECT_NEAR(IncMinute(midnight, 90), midnight + 1.5 / 24, 1e-9);
  EXPECT_NEAR(IncHour(midnight, 49), midnight + 2 + 1.0 / 24, 1e-9);
  EXPECT_NEAR(IncMSec(midnight, 500), midnight + 500 / 86400000.0, 1e-12);
  // Large counts are added in 64 bits.
  EXPECT_NEAR(IncSecond(midnight, 2000000000), midnight + 2000000000 / 86400.0, 1e-6);
  EXPECT_EQ(CutTime(midnight + 0.75), midnight);
  EXPECT_TRUE(ValidDate(midnight));
  // Values outside the representable years and NaN are no valid dates.
  EXPECT_FALSE(ValidDate(1e9));
  EXPECT_FALSE(ValidDate(std::nan("")));
}

TEST_F(Dateutil, OrderAndMonthNames) {
  // Letter case does not matter; the e format reads as year first, and a format with no date
  // letters falls back to day-month-year.
  EXPECT_EQ(GetDateOrder("dd/mm/yyyy"), TDateOrder::doDMY);
  EXPECT_EQ(GetDateOrder("M/d/yy"), TDateOrder::doMDY);
  EXPECT_EQ(GetDateOrder("yyyy-MM-dd"), TDateOrder::doYMD);
  EXPECT_EQ(GetDateOrder("ee/mm/dd"), TDateOrder::doYMD);
  EXPECT_EQ(GetDateOrder("---"), TDateOrder::doDMY);
  // MonthFromName matches the given number of leading letters without regard to case, so Ju with 2
  // gives June; an empty or unknown name gives 0.
  EXPECT_EQ(MonthFromName("Ju", 2), 6);
  EXPECT_EQ(MonthFromName("dec", 3), 12);
  EXPECT_EQ(MonthFromName("", 3), 0);
  EXPECT_EQ(MonthFromName("xyz", 3), 0);
}

TEST_F(Dateutil, CenturyWindow) {
  // With offset 60 and the clock in 2026 the window starts at 1966: 66 becomes 1966, 65 becomes
  // 2065 and 5 becomes 2005. With offset 0 a two-digit year lands in the current century. Values
  // of 100 or more and negative values pass through unchanged.
  struct Case {
    int offset, year, expected;
  } cases[] = {{60, 70, 1970},   {60, 5, 2005}, {60, 66, 1966}, {60, 65, 2065}, {60, 100, 100},
               {60, 2001, 2001}, {0, 5, 2005},  {0, 99, 2099},  {60, -1, -1}};
  for (const Case& c : cases) {
    // CenturyOffset is a shared uint8_t setting; SetUp puts it back to 60 for the next test.
    CenturyOffset = static_cast<uint8_t>(c.offset);
    EXPECT_EQ(ExpandTwoDigitYear(c.year), c.expected) << c.offset << " " << c.year;
  }
}

TEST_F(Dateutil, ReadingDates) {
  // Among the cases, 1/2 without a year takes the current year, 2026, and 1/2/70 expands 70
  // through the century window to 1970.
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    TDateTime expected;
  } cases[] = {
      {"DD/MM/YYYY", "31/12/2001", true, EncodeDate(2001, 12, 31)},
      {"DD/MM/YYYY", "31/12/01", true, EncodeDate(2001, 12, 31)},  // year digits where the year begins
      {"DD/MM/YYYY", "12/31/2001", false, 0},
      {"DD/MM/YYYY", "31/02/2001", false, 0},
      {"DD/MM/YYYY", "", true, 0},
      {"DD/MM/YYYY", "  /  /    ", false, 0},
      {"DD/MM/YYYY", "1/2", true, EncodeDate(2026, 2, 1)},
      {"DD/MM/YYYY", "1/2/70", true, EncodeDate(1970, 2, 1)},
      {"DD/MM/YYYY", "1/2/20011", false, 0},   // a five-digit year
      {"DD/MM/YYYY", "31/12/    ", false, 0},  // no year is no date
      {"MM/DD/YYYY", "12/31/2001", true, EncodeDate(2001, 12, 31)},
      {"YYYY/MM/DD", "2001/12/31", true, EncodeDate(2001, 12, 31)},
      {"DD-MMM-YYYY", "05-Jun-2001", true, EncodeDate(2001, 6, 5)},
      {"DD/MM/YYYY", "9/9/9999", true, EncodeDate(9999, 9, 9)},
      {"DD/MM/YYYY", "31/12/2001 and more text", false, 0},
  };
  for (const Case& c : cases) {
    // d starts at -1 so a successful case must have written it; an empty text succeeds and gives
    // 0.
    TDateTime d = -1;
    EXPECT_EQ(TextToDate(c.format, c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.expected) << c.text;
    }
  }
  // A blank masked text is no date, so the default comes back with its time cut off: 1 January
  // 2001 at noon gives 1 January 2001.
  EXPECT_EQ(StrToDateFmtDef("DD/MM/YYYY", "  /  /    ", EncodeDate(2001, 1, 1) + 0.5),
            EncodeDate(2001, 1, 1));
  EXPECT_EQ(StrToDateDef("1/2/2003", 0), EncodeDate(2003, 2, 1));
  try {
    StrToDateFmt("DD/MM/YYYY", "31/02/2001");
    FAIL();
  } catch (const classlib::EConvertError& e) {
    EXPECT_STREQ(e.what(), "''31/02/2001'' is not a valid date");
  }
}

// The four-digit format, the two-digit one and the mask follow each locale's date order with / as
// separator. Formatting shows the locale's own separator, and reading that text back gives the
// same date.
TEST_F(Dateutil, FormatsAndMasksFollowTheLocale) {
  struct Case {
    const char* locale;
    bool four;
    const char* format;
    const char* format2;
    const char* mask;
    const char* shown;  // 31 December 2001 in the four-digit format
  } cases[] = {
      {"en_US", false, "MM/DD/YYYY", "MM/DD/YY", "!99/99/9999;1;_", "12/31/2001"},
      {"en_GB", true, "DD/MM/YYYY", "DD/MM/YY", "!99/99/9999;1;_", "31/12/2001"},
      {"de_DE", false, "DD/MM/YYYY", "DD/MM/YY", "!99/99/9999;1;_", "31.12.2001"},
      {"sv_SE", true, "YYYY/MM/DD", "YY/MM/DD", "!9999/99/99;1;_", "2001-12-31"},
  };
  for (const Case& c : cases) {
    UseLocale(c.locale);
    EXPECT_EQ(FourDigitYear, c.four) << c.locale;
    EXPECT_EQ(DefDateFormat(true), c.format) << c.locale;
    EXPECT_EQ(DefDateFormat(false), c.format2) << c.locale;
    EXPECT_EQ(DefDateMask('_', true), c.mask) << c.locale;
    EXPECT_EQ(classlib::FormatDateTime(DefDateFormat(true), EncodeDate(2001, 12, 31)), c.shown) << c.locale;
    // What is written is read back.
    EXPECT_EQ(StrToDateFmt(DefDateFormat(true), c.shown), EncodeDate(2001, 12, 31)) << c.locale;
  }
  EXPECT_EQ(DefDateMask(' ', false), "!99/99/99;1; ");
}

// Text in double quotes is copied as it is, month and day names follow the loaded locale, and
// NullDate formats as an empty text.
TEST_F(Dateutil, LongDates) {
  UseLocale("en_US");
  const TDateTime d = EncodeDate(2001, 12, 31) + EncodeTime(13, 5, 9, 0);
  EXPECT_EQ(FormatLongDate(d), "Monday, December 31, 2001");
  EXPECT_EQ(FormatLongDateTime(d), "Monday, December 31, 2001 1:05:09 PM");
  EXPECT_EQ(FormatLongDateTime(NullDate), "");
  UseLocale("de_DE");
  EXPECT_EQ(FormatLongDate(d), "Montag, 31. Dezember 2001");
  EXPECT_EQ(classlib::FormatDateTime("hh:nn:ss", d), "13:05:09");
  EXPECT_EQ(classlib::FormatDateTime("\"Q\" mmmm yyyy", d), "Q Dezember 2001");
}

}  // namespace
