#include "updater/Netdate.h"

#include <strings.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/Text.h"

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// strtok over a private copy, one separator set per call.
class Tokens {
 public:
  explicit Tokens(const char* text) : text_(text) {}
  const char* Next(const char* separators) {
    size_t start = text_.find_first_not_of(separators, pos_);
    if (start == std::string::npos) {
      pos_ = text_.size();
      return nullptr;
    }
    size_t end = text_.find_first_of(separators, start);
    if (end == std::string::npos) end = text_.size();
    token_ = text_.substr(start, end - start);
    pos_ = end < text_.size() ? end + 1 : end;
    return token_.c_str();
  }

 private:
  std::string text_;
  std::string token_;
  size_t pos_ = 0;
};

// Like atol, but clamped to int instead of overflowing.
int Number(const char* text) {
  return platform::DecimalValue(text);
}

int Year(const char* text, bool add1900) {
  int year = Number(text);
  if (add1900 && year < 1900 && year > INT_MIN + 1900) year += 1900;
  return year;
}

// Index of the name among `names`, comparing the whole token or only its first three letters.
// Day and month names are ASCII by protocol: ASCII's case rules here.
int Lookup(const char* token, const char* const* names, int count, bool firstThree) {
  for (int i = 0; i < count; ++i) {
    bool same = firstThree ? strncasecmp(token, names[i], 3) == 0 && std::strlen(token) >= 3
                           : strcasecmp(token, names[i]) == 0;
    if (same) return i;
  }
  return -1;
}

platform::SystemTime NowUtc() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  platform::SystemTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.dayOfWeek = tm.tm_wday;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.milliseconds = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

}  // namespace

void ParseNetDate(const char* text, platform::SystemTime& out) {
  out = NowUtc();
  if (!text) text = "";
  Tokens tokens(text);
  const char* t;
  int i;
  if (std::strchr(text, ',')) {
    // RFC 1123 "Sun, 06 Nov 1994 08:49:37 GMT" and RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT".
    if (!(t = tokens.Next(", "))) return;
    if ((i = Lookup(t, kDays, 7, true)) >= 0) out.dayOfWeek = i;
    if (!(t = tokens.Next(" -"))) return;
    out.day = Number(t);
    if (!(t = tokens.Next(" -"))) return;
    if ((i = Lookup(t, kMonths, 12, false)) >= 0) out.month = i + 1;
    if (!(t = tokens.Next(" "))) return;
    out.year = Year(t, true);
    if (!(t = tokens.Next(":"))) return;
    out.hour = Number(t);
    if (!(t = tokens.Next(":"))) return;
    out.minute = Number(t);
    if (!(t = tokens.Next(" "))) return;
    out.second = Number(t);
  } else if (std::strchr(text, ':')) {
    // asctime "Sun Nov  6 08:49:37 1994".
    if (!(t = tokens.Next(" "))) return;
    if ((i = Lookup(t, kDays, 7, false)) >= 0) out.dayOfWeek = i;
    if (!(t = tokens.Next(" "))) return;
    if ((i = Lookup(t, kMonths, 12, false)) >= 0) out.month = i + 1;
    if (!(t = tokens.Next(" "))) return;
    out.day = Number(t);
    if (!(t = tokens.Next(":"))) return;
    out.hour = Number(t);
    if (!(t = tokens.Next(":"))) return;
    out.minute = Number(t);
    if (!(t = tokens.Next(" "))) return;
    out.second = Number(t);
    if (!(t = tokens.Next(" "))) return;
    out.year = Year(t, false);
  } else {
    // A bare "6 Nov 1994": day, month, year; the time of day stays the current one.
    int day = Number(text);
    if (day == 0) return;
    out.day = day;
    if (!tokens.Next(" ")) return;
    if (!(t = tokens.Next(" "))) return;
    if ((i = Lookup(t, kMonths, 12, true)) >= 0) out.month = i + 1;
    if (!(t = tokens.Next(" "))) return;
    out.year = Year(t, true);
  }
}
