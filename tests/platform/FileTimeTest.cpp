/*
 * Checks conversions between Unix time and file time, counted in 100-nanosecond ticks where Unix
 * time zero maps to kFileTimeUnixEpoch. It covers exact round trips and saturation at both ends.
 * It also covers reading a file's modification time, and splitting into local calendar fields
 * under a set time zone. Short date and time texts are checked in the default Qt locale.
 */
#include "platform/FileTime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocale>
#include <cstdlib>
#include <ctime>

#include "TestEnv.h"

using namespace platform;

TEST(FileTime, UnixConversions) {
  struct Case {
    int64_t seconds, nanoseconds;
    uint64_t fileTime;
  } cases[] = {
      {0, 0, kFileTimeUnixEpoch},
      {1, 500, kFileTimeUnixEpoch + 10000005},
      {1700000000, 123456789, 133444736001234567ULL},
      {-11644473600, 0, 0},  // 1601-01-01
      {-1, 0, kFileTimeUnixEpoch - 10000000},
      {0, -100, kFileTimeUnixEpoch - 1},  // nanoseconds below zero borrow from the seconds
  };
  // One second is 10,000,000 ticks and 500 ns is 5 ticks, giving the +10000005 case; seconds read
  // back are floored, so 0 s with -100 ns comes back as -1.
  for (const auto& c : cases) {
    EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds), c.fileTime) << c.seconds;
    EXPECT_EQ(UnixSecondsFromFileTime(c.fileTime), c.seconds - (c.nanoseconds < 0 ? 1 : 0)) << c.seconds;
  }
  EXPECT_EQ(FileTimeFromUnix(-11644473601), 0u);       // before 1601 has no file time
  EXPECT_EQ(FileTimeFromUnix(INT64_MAX), UINT64_MAX);  // far future: the largest, no wrap-around
  EXPECT_EQ(FileTimeFromUnix(2000000000000), UINT64_MAX);
  // Nanoseconds that carry whole seconds past either end saturate instead of overflowing.
  EXPECT_EQ(FileTimeFromUnix(INT64_MAX, 1500000000), UINT64_MAX);
  EXPECT_EQ(FileTimeFromUnix(INT64_MAX, INT64_MAX), UINT64_MAX);
  EXPECT_EQ(FileTimeFromUnix(INT64_MIN, -1500000000), 0u);
  EXPECT_EQ(FileTimeFromUnix(INT64_MIN, INT64_MIN), 0u);
}

TEST(FileTime, OfPath) {
  const std::string file = testenv::MakeTempDir() + "/f";
  testenv::WriteFile(file, "x");
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // utimensat takes access time then modification time, so matching the second entry shows
  // FileTimeOfPath reports the modification time, cut to 100 ns.
  EXPECT_EQ(FileTimeOfPath(file), FileTimeFromUnix(1234567890, 987654321));
  EXPECT_EQ(FileTimeOfPath(file + ".missing"), std::nullopt);
}

TEST(FileTime, LocalCalendarSplit) {
  testenv::ScopedEnv tz("TZ", "Europe/Berlin");
  // 2021-07-04 10:20:30.456 UTC is 12:20:30 summer time in Berlin, a Sunday.
  const SystemTime t = FileTimeToLocalSystemTime(FileTimeFromUnix(1625394030, 456000000));
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 7);
  EXPECT_EQ(t.day, 4);
  // Day of week counts from Sunday as 0.
  EXPECT_EQ(t.dayOfWeek, 0);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(t.second, 30);
  EXPECT_EQ(t.milliseconds, 456);
}

TEST(FileTime, LocaleTexts) {
  SystemTime t;
  t.year = 2021, t.month = 7, t.day = 4, t.hour = 15, t.minute = 5, t.second = 9;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The two locales differ in field order, separators and clock style; only 3:05 is required of
  // the US time, which leaves its 12-hour suffix open.
  EXPECT_EQ(LocaleDateText(t), "04.07.21");
  EXPECT_EQ(LocaleTimeText(t), "15:05");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(LocaleDateText(t), "7/4/21");
  EXPECT_NE(LocaleTimeText(t).find("3:05"), std::string::npos);
  SystemTime bad;  // all zero: no date
  EXPECT_EQ(LocaleDateText(bad), "");
}
