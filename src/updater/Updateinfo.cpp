#include "updater/Updateinfo.h"

#include <cstddef>
#include <limits>

#include "platform/Text.h"

void UpdateEvents::Signal(int event) {
  if (event < 0 || event > 3) return;
  std::lock_guard lock(mutex_);
  signalled_ |= 1u << event;
  changed_.notify_all();
}

int UpdateEvents::Wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait(lock, stop, [&] { return signalled_ != 0; })) return -1;
  for (int i = 0; i < 4; ++i) {
    if (signalled_ & (1u << i)) {
      signalled_ &= ~(1u << i);
      return i;
    }
  }
  return -1;
}

bool IsNotIgnored(const IgnoredOffer& ignored, uint32_t version, uint32_t build) {
  if (!ignored.known) return true;
  if (ignored.Version != version) return ignored.Version < version;
  return ignored.Build < build;
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits from pos on, after leading blanks; stops at the first non-digit and saturates at
// limit instead of wrapping. No digits gives 0 (digits reports whether any were read).
uint32_t ReadNumber(std::string_view s, size_t& pos, uint32_t limit, bool* digits = nullptr) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  uint64_t value = 0;
  bool any = false;
  while (pos < s.size() && IsDigit(s[pos])) {
    any = true;
    value = value * 10 + static_cast<unsigned>(s[pos] - '0');
    if (value > limit) value = limit;
    ++pos;
  }
  if (digits) *digits = any;
  return static_cast<uint32_t>(value);
}

int32_t ReadInt(std::string_view s, size_t pos) {
  return static_cast<int32_t>(ReadNumber(s, pos, std::numeric_limits<int32_t>::max()));
}

// ReadInt's number, false when it lies beyond a signed 32-bit number.
bool ReadIntInRange(std::string_view s, size_t pos, int32_t& number) {
  constexpr uint32_t kBeyond = static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) + 1;
  const uint32_t value = ReadNumber(s, pos, kBeyond);
  if (value == kBeyond) return false;
  number = static_cast<int32_t>(value);
  return true;
}

// A keyword with a value: recognised by its first letters and a minimum length of two characters
// more; the value starts one character after the keyword, whatever that character is.
bool KeywordValue(std::string_view line, std::string_view keyword, std::string_view& value) {
  if (line.size() < keyword.size() + 2 || line.substr(0, keyword.size()) != keyword) return false;
  value = line.substr(keyword.size() + 1);
  return true;
}

std::string OfferText(std::string_view raw) {
  return platform::CutChars(platform::CatalogueTextToUtf8(raw), kMaxOfferText);
}

// Decimal digits from pos on, after leading blanks: the number's low 16 bits.
uint32_t ReadLow16(std::string_view s, size_t& pos, bool& digits) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  uint32_t value = 0;
  digits = false;
  for (; pos < s.size() && IsDigit(s[pos]); ++pos) {
    digits = true;
    value = (value * 10 + static_cast<unsigned>(s[pos] - '0')) & 0xFFFF;
  }
  return value;
}

void ReadVersion(std::string_view value, UpdateInfo& info) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    bool digits = false;
    parts[i] = ReadLow16(value, pos, digits);  // each part fills a 16-bit field
    if (!digits || pos >= value.size() || value[pos] != '.') break;
    ++pos;
  }
  info.Version = parts[0] << 16 | parts[1];
  info.Build = parts[2] << 16 | parts[3];
}

enum class State { Outside, Update, Motd, ChangeLog };

}  // namespace

bool ParseUpdateFile(std::string_view body, UpdateInfo& info, uint32_t ownVersion, uint32_t ownBuild,
                     int32_t lastMotd, const IgnoredOffer& ignored) {
  // The text ends at the first NUL byte: a line ended by one would begin the next line with it.
  if (size_t nul = body.find('\0'); nul != std::string_view::npos) body = body.substr(0, nul);
  State state = State::Outside;
  bool motdTaken = false;  // the MOTD block being read has a number that counts
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    pos = end;
    if (pos < body.size()) {
      if (body[pos] == '\r' && pos + 1 < body.size() && body[pos + 1] == '\n') ++pos;
      ++pos;
    }

    std::string_view value;
    switch (state) {
      case State::Outside:
        if (line == "UPDATE") {
          state = State::Update;
        } else if (KeywordValue(line, "MOTD", value)) {
          // A number out of range would stand above every later message and hide them all: such a
          // block is ignored, number and lines.
          int32_t number = 0;
          motdTaken = ReadIntInRange(value, 0, number);
          if (motdTaken) info.Motd = number;
          state = State::Motd;
        }
        break;
      case State::Update:
        if (line == "ENDUPDATE") {
          state = State::Outside;
        } else if (KeywordValue(line, "VERSION", value)) {
          ReadVersion(value, info);
          const bool newer =
              info.Version > ownVersion || (info.Version == ownVersion && info.Build > ownBuild);
          info.Available = newer && IsNotIgnored(ignored, info.Version, info.Build);
        } else if (KeywordValue(line, "URL", value)) {
          // Sent as the bytes the file holds; only texts shown to the person are converted.
          info.Url = std::string(value.substr(0, kMaxOfferText));
        } else if (KeywordValue(line, "NOTE", value)) {
          info.Note = OfferText(value);
        } else if (KeywordValue(line, "SIZE", value)) {
          info.Size = ReadInt(value, 0);
        } else if (line == "CHANGELOG") {
          if (info.Available) state = State::ChangeLog;
        }
        break;
      case State::Motd:
        if (line == "ENDMOTD") {
          state = State::Outside;
        } else if (motdTaken && info.Motd > lastMotd) {
          info.Lines.push_back(platform::CatalogueTextToUtf8(line));
        }
        break;
      case State::ChangeLog:
        if (line == "ENDCHANGELOG")
          state = State::Update;
        else
          info.Lines.push_back(platform::CatalogueTextToUtf8(line));
        break;
    }
  }
  return !info.Lines.empty() || info.Available;
}
