#pragma once
// The 64-bit file time the catalogue stores: 100-ns units since 1601-01-01 UTC, 0 = unknown.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct SystemTime {
  int year = 0, month = 0, dayOfWeek = 0, day = 0;
  int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 as a file time

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
// Seconds since 1970 (may be negative), nanoseconds lost below 100 ns.
int64_t UnixSecondsFromFileTime(uint64_t fileTime);
// Last-write time of a file; nullopt when it cannot be read.
std::optional<uint64_t> FileTimeOfPath(const std::string& path);
// The file time in the local time zone, split into its calendar parts.
SystemTime FileTimeToLocalSystemTime(uint64_t fileTime);
// The locale's short date and time texts.
std::string LocaleDateText(const SystemTime& t);
std::string LocaleTimeText(const SystemTime& t);

}  // namespace platform
