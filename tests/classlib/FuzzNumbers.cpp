// Number texts as settings, property storage and edits read them: any text as a 32-bit and a 64-bit
// integer and as a float, checked against a plain reading of the same text; and every value read
// writes and reads back as itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/Exceptions.h"
#include "classlib/NumText.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Decimal only, with leading blanks and a sign, in 64 bits: the reading the integer readers must
// agree with; nullopt-like false when the text is no such number or does not fit.
bool PlainDecimal(std::string_view s, __int128& value) {
  size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > (static_cast<__int128>(1) << 70)) return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool hex = text.find_first_of("$xX") != std::string_view::npos;
  __int128 plain = 0;
  const bool decimal = !hex && PlainDecimal(text, plain);

  int32_t v32 = 0;
  const bool ok32 = classlib::TryStrToInt(text, v32);
  if (!hex && ok32 != (decimal && plain >= INT32_MIN && plain <= INT32_MAX)) __builtin_trap();
  if (ok32 && !hex && v32 != plain) __builtin_trap();
  if (ok32 && (classlib::StrToInt(classlib::IntToStr(v32)) != v32 ||
               classlib::StrToInt("$" + classlib::IntToHex(static_cast<uint32_t>(v32), 8)) != v32))
    __builtin_trap();
  if (classlib::StrToIntDef(text, 77) != (ok32 ? v32 : 77)) __builtin_trap();
  try {
    if (classlib::StrToInt(text) != v32 || !ok32) __builtin_trap();
  } catch (const classlib::EConvertError&) {
    if (ok32) __builtin_trap();
  }

  try {
    const int64_t v64 = classlib::StrToInt64(text);
    if (!hex && (!decimal || v64 != plain)) __builtin_trap();
    if (ok32 && v64 != v32 && !hex) __builtin_trap();
    if (classlib::StrToInt64(classlib::IntToStr(v64)) != v64 ||
        classlib::StrToInt64("$" + classlib::IntToHex(v64, 16)) != v64)
      __builtin_trap();
  } catch (const classlib::EConvertError&) {
    if (!hex && decimal && plain >= INT64_MIN && plain <= INT64_MAX) __builtin_trap();
  }

  double f = 0;
  if (classlib::TryStrToFloat(text, f)) {
    if (std::isnan(f)) return 0;
    // Fifteen significant digits read back as the same text.
    const std::string shown = classlib::FloatToStr(f);
    double back = 0;
    if (!std::isinf(f) && (!classlib::TryStrToFloat(shown, back) || classlib::FloatToStr(back) != shown))
      __builtin_trap();
  }
  return 0;
}
