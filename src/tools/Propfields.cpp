/*
 * Converts property-field text to stored numbers and back, all through IntegerOf's strict
 * whole-text parse.
 */
#include "tools/Propfields.h"

#include <charconv>

#include "tracks/Dbrecord.h"

std::optional<int64_t> IntegerOf(std::string_view text) {
  // ASCII blanks (space, and tab through carriage return) are trimmed at both ends.
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Only '+' is stripped here; from_chars takes '-' itself, so "+-5" still parses as -5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Anything outside the 32-bit range, such as "3000000000", gives nothing.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

int32_t YearFromText(std::string_view text) {
  const auto value = IntegerOf(text);
  // Example: "1999" gives 1999, while "999" and "abc" give 0.
  return value && *value >= 1000 && *value <= 3000 ? static_cast<int32_t>(*value) : 0;
}

uint16_t TrackFromText(std::string_view text) {
  const auto value = IntegerOf(text);
  return value && *value >= 0 && *value <= 0xFFFF ? static_cast<uint16_t>(*value) : NoTrack;
}

std::string TrackText(uint16_t track) {
  return track == NoTrack ? std::string() : std::to_string(track);
}

int32_t CategoryNumber(std::string_view text) {
  return static_cast<int32_t>(IntegerOf(text).value_or(0));
}
