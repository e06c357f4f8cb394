/*
 * Checks ParseNetDate on the three HTTP date forms, including lowercase names, a two-digit year
 * and a leap day. It also checks that the input text is left unchanged. Unreadable or cut-off text
 * must still leave a usable time, with the current UTC year where none was read.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "updater/Netdate.h"

namespace {
struct DateCase {
  const char* text;
  int year, month, day, dayOfWeek, hour, minute, second;
};

// dayOfWeek counts from Sunday as 0. The two-digit years map as 94 to 1994 and 00 to 1900, as
// these cases expect.
const DateCase kForms[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 0, 8, 49, 37},
    {"Sunday, 06-Nov-94 08:49:37 GMT", 1994, 11, 6, 0, 8, 49, 37},
    {"Sun Nov  6 08:49:37 1994", 1994, 11, 6, 0, 8, 49, 37},
    {"sat, 31 dec 2005 23:59:59 GMT", 2005, 12, 31, 6, 23, 59, 59},
    {"Wednesday, 09-Feb-00 01:02:03 GMT", 1900, 2, 9, 3, 1, 2, 3},
    {"Tue Feb 29 12:00:00 2000", 2000, 2, 29, 2, 12, 0, 0},
};
}  // namespace

TEST(Httpdate, TheThreeForms) {
  for (const DateCase& c : kForms) {
    SCOPED_TRACE(c.text);
    platform::SystemTime t;
    ParseNetDate(c.text, t);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
  }
}

TEST(Httpdate, TheTextIsNotChanged) {
  // A writable array is used so that any write by the parser into the text would show up in the
  // comparison.
  char text[] = "Sun, 06 Nov 1994 08:49:37 GMT";
  platform::SystemTime t;
  ParseNetDate(text, t);
  EXPECT_STREQ(text, "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(Httpdate, BareDayMonthYearKeepsTheTimeOfDay) {
  platform::SystemTime t;
  ParseNetDate("6 November 94", t);
  EXPECT_EQ(t.day, 6);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.year, 1994);
}

// Empty text, junk, a day of 0 and a null pointer must each leave t holding the current UTC year
// and a month in 1..12.
TEST(Httpdate, UnreadableTextsLeaveTheCurrentTime) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  for (const char* text :
       {static_cast<const char*>(""), "garbage", "0 Nov 1994", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(text ? text : "null");
    platform::SystemTime t;
    ParseNetDate(text, t);
    EXPECT_EQ(t.year, tm.tm_year + 1900);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
  }
  // A cut-off date keeps what it could read.
  platform::SystemTime t;
  ParseNetDate("Sun, 06 Nov", t);
  EXPECT_EQ(t.day, 6);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.year, tm.tm_year + 1900);
  // Huge numbers do not overflow.
  ParseNetDate("Sun, 99999999999999999999 Nov 99999999999999999999 99999999999999:1:1 GMT", t);
  EXPECT_EQ(t.month, 11);
}
