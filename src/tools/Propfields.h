#pragma once
// What the property windows store from their text fields, without widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The whole text as a decimal integer (blanks around it allowed, an optional sign); nothing when it
// is not one or lies outside the 32-bit range.
std::optional<int64_t> IntegerOf(std::string_view text);

// A year field: 1000 to 3000 is a year, anything else (not a number included) is 0, "none".
int32_t YearFromText(std::string_view text);
// A track field: 0 to 65535 is a track, anything else (an empty field included) is 255, "none".
uint16_t TrackFromText(std::string_view text);
// What a track field shows: "" for none (255), else the number.
std::string TrackText(uint16_t track);
// A record's category text as a number: 0 when it is not one.
int32_t CategoryNumber(std::string_view text);
