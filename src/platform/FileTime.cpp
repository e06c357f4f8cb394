/*
 * Converts between Unix time and the 100-ns file time. Values out of range are clamped to 0 or to
 * the largest file time. File times become local calendar parts through localtime_r, and locale
 * texts through Qt. FileTimeOfPath passes stat's modification time to FileTimeFromUnix.
 */
#include "FileTime.h"

#include <sys/stat.h>

#include <QDate>
#include <QLocale>
#include <QTime>
#include <ctime>
#include <limits>

namespace platform {
namespace {
constexpr int64_t kTicksPerSecond = 10000000;
// 116444736000000000 / 10000000 = 11644473600 seconds.
constexpr int64_t kEpochSeconds = static_cast<int64_t>(kFileTimeUnixEpoch / kTicksPerSecond);  // 1601..1970
}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // Carry whole seconds out of the nanoseconds so that the sum below stays in range.
  int64_t carry = nanoseconds / 1000000000;
  nanoseconds %= 1000000000;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --carry;
  }
  // Far beyond either end of the file-time range; checked before adding so nothing overflows.
  if (seconds < -kEpochSeconds - carry) return 0;  // before 1601: not representable
  if (seconds > std::numeric_limits<int64_t>::max() - kEpochSeconds - carry)
    return std::numeric_limits<uint64_t>::max();
  seconds += carry;
  const uint64_t sinceEpoch1601 = static_cast<uint64_t>(seconds + kEpochSeconds);
  // Room is left for up to 9999999 fraction ticks, so the final addition cannot wrap.
  if (sinceEpoch1601 > (std::numeric_limits<uint64_t>::max() - 9999999) / kTicksPerSecond)
    return std::numeric_limits<uint64_t>::max();
  return sinceEpoch1601 * kTicksPerSecond + static_cast<uint64_t>(nanoseconds / 100);
}

int64_t UnixSecondsFromFileTime(uint64_t fileTime) {
  // Truncating division drops the sub-second part, so file time 0 gives -11644473600.
  return static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochSeconds;
}

std::optional<uint64_t> FileTimeOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

SystemTime FileTimeToLocalSystemTime(uint64_t fileTime) {
  SystemTime out;
  const time_t secs = static_cast<time_t>(UnixSecondsFromFileTime(fileTime));
  struct tm tm {};
  if (!localtime_r(&secs, &tm)) return out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.dayOfWeek = tm.tm_wday;  // 0 = Sunday
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  // A millisecond is 10000 ticks: a remainder of 2345678 ticks gives 234 ms.
  out.milliseconds = static_cast<int>((fileTime % kTicksPerSecond) / 10000);
  return out;
}

std::string LocaleDateText(const SystemTime& t) {
  const QDate date(t.year, t.month, t.day);
  // The zero parts left by a failed conversion make an invalid date, which gives an empty text.
  if (!date.isValid()) return {};
  return QLocale().toString(date, QLocale::ShortFormat).toStdString();
}

std::string LocaleTimeText(const SystemTime& t) {
  const QTime time(t.hour, t.minute, t.second);
  if (!time.isValid()) return {};
  return QLocale().toString(time, QLocale::ShortFormat).toStdString();
}

}  // namespace platform
