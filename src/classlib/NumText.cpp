#include "classlib/NumText.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "classlib/Exceptions.h"

namespace classlib {

namespace {

struct Separators {
  bool loaded = false;
  char decimal = '.';
  char thousands = ',';
};

Separators& Seps() {
  static Separators s;
  if (!s.loaded) {
    s.loaded = true;
    // The class library keeps one byte per separator; a separator outside ASCII falls back.
    const QLocale locale = QLocale::system();
    const QString d = locale.decimalPoint();
    const QString g = locale.groupSeparator();
    if (d.size() == 1 && d[0].unicode() < 0x80) s.decimal = static_cast<char>(d[0].unicode());
    if (g.size() == 1 && g[0].unicode() < 0x80) s.thousands = static_cast<char>(g[0].unicode());
  }
  return s;
}

// A number as significant digits and a decimal exponent: value = 0.D x 10^E. Zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

void TrimZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') {
    ++lead;
    --d.exponent;
  }
  d.digits.erase(0, lead);
  if (d.digits.empty()) d.exponent = 0;
}

// Rounded to `precision` significant digits; to_chars rounds exact ties to even.
Decimal Significant(double value, int precision) {
  Decimal d;
  d.negative = std::signbit(value);
  value = std::fabs(value);
  if (value == 0) return d;
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  d.exponent = std::stoi(text.substr(e + 1)) + 1;
  TrimZeros(d);
  return d;
}

// Rounded to `decimals` places after the point.
Decimal Places(double value, int decimals) {
  Decimal d;
  d.negative = std::signbit(value);
  value = std::fabs(value);
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, res.ptr);
  const size_t dot = text.find('.');
  const std::string intPart = text.substr(0, dot);
  d.digits = intPart + (dot == std::string::npos ? "" : text.substr(dot + 1));
  d.exponent = static_cast<int>(intPart.size());
  TrimZeros(d);
  return d;
}

std::string ExponentText(const Decimal& d, int mantissaDigits, bool forceSign, int minExpDigits) {
  std::string out;
  std::string digits = d.digits.empty() ? "0" : d.digits;
  if (mantissaDigits > 0 && static_cast<int>(digits.size()) < mantissaDigits)
    digits.append(mantissaDigits - digits.size(), '0');
  out += digits[0];
  if (digits.size() > 1) {
    out += DecimalSeparator();
    out += digits.substr(1);
  }
  const int exp = d.digits.empty() ? 0 : d.exponent - 1;
  out += 'E';
  if (exp < 0)
    out += '-';
  else if (forceSign)
    out += '+';
  std::string e = std::to_string(std::abs(exp));
  if (static_cast<int>(e.size()) < minExpDigits) e.insert(0, minExpDigits - e.size(), '0');
  return out + e;
}

// Fixed notation with at least `minDecimals` places; thousands separators when asked.
std::string FixedText(const Decimal& d, int minDecimals, bool thousands) {
  std::string intPart, frac;
  if (d.digits.empty() || d.exponent <= 0) {
    intPart = "0";
    if (!d.digits.empty()) frac = std::string(-d.exponent, '0') + d.digits;
  } else if (static_cast<int>(d.digits.size()) <= d.exponent) {
    intPart = d.digits + std::string(d.exponent - d.digits.size(), '0');
  } else {
    intPart = d.digits.substr(0, d.exponent);
    frac = d.digits.substr(d.exponent);
  }
  if (static_cast<int>(frac.size()) < minDecimals) frac.append(minDecimals - frac.size(), '0');
  if (thousands) {
    std::string grouped;
    const int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 3 == 0) grouped += ThousandSeparator();
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  return frac.empty() ? intPart : intPart + DecimalSeparator() + frac;
}

std::optional<std::string> Special(double value) {
  if (std::isnan(value)) return std::string("NAN");
  if (std::isinf(value)) return std::string(value < 0 ? "-INF" : "INF");
  return std::nullopt;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool ParseInt(std::string_view text, int64_t& out, int64_t min, int64_t max, uint64_t hexMax) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto res = std::from_chars(first, last, magnitude, base);
  if (res.ec != std::errc() || res.ptr != last) return false;
  if (base == 16) {
    // Hexadecimal fills the bits: "$FFFFFFFF" is -1 as a 32-bit value.
    if (magnitude > hexMax) return false;
    int64_t v = hexMax == 0xFFFFFFFFull ? static_cast<int32_t>(static_cast<uint32_t>(magnitude))
                                        : static_cast<int64_t>(magnitude);
    // Negated as the bits wrap: "-$8000000000000000" is the smallest 64-bit value, not an overflow.
    out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
    return true;
  }
  if (negative) {
    if (magnitude > static_cast<uint64_t>(-(min + 1)) + 1) return false;
    out = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
  } else {
    if (magnitude > static_cast<uint64_t>(max)) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace

char DecimalSeparator() {
  return Seps().decimal;
}
char ThousandSeparator() {
  return Seps().thousands;
}
void SetDecimalSeparator(char c) {
  Seps().decimal = c;
}
void SetThousandSeparator(char c) {
  Seps().thousands = c;
}

SeparatorScope::SeparatorScope(char decimal, char thousands)
    : decimal_(DecimalSeparator()), thousands_(ThousandSeparator()) {
  SetDecimalSeparator(decimal);
  SetThousandSeparator(thousands);
}

SeparatorScope::~SeparatorScope() {
  SetDecimalSeparator(decimal_);
  SetThousandSeparator(thousands_);
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

std::string IntToHex(int64_t value, int digits) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(value), 16);
  std::string text(buf, res.ptr);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c; });
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInt(text, v, INT32_MIN, INT32_MAX, 0xFFFFFFFFull)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError(FormatText(texts::SInvalidInteger, std::string(text)));
  return v;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v = 0;
  if (!ParseInt(text, v, INT64_MIN, INT64_MAX, UINT64_MAX))
    throw EConvertError(FormatText(texts::SInvalidInteger, std::string(text)));
  return v;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : fallback;
}

std::string FloatToStr(double value) {
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  if (auto s = Special(value)) return *s;
  precision = std::clamp(precision, 1, 18);
  std::string body;
  bool negative = false;
  switch (format) {
    case TFloatFormat::ffGeneral: {
      const Decimal d = Significant(value, precision);
      negative = d.negative && !d.digits.empty();
      if (d.exponent > precision || d.exponent < -3)
        body = ExponentText(d, 0, false, std::clamp(digits, 0, 4));
      else
        body = FixedText(d, 0, false);
      break;
    }
    case TFloatFormat::ffExponent: {
      const Decimal d = Significant(value, precision);
      negative = d.negative && !d.digits.empty();
      body = ExponentText(d, precision, true, std::clamp(digits, 0, 4));
      break;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
      digits = std::clamp(digits, 0, 18);
      const bool grouped = format == TFloatFormat::ffNumber;
      Decimal d = Significant(value, precision);
      if (d.exponent > precision) {
        body = ExponentText(d, 0, false, 0);
      } else {
        // One rounding only: at the significant digits or at the places, whichever cuts first.
        if (precision - d.exponent > digits) d = Places(value, digits);
        body = FixedText(d, digits, grouped);
      }
      negative = d.negative && !d.digits.empty();
      break;
    }
  }
  return negative ? "-" + body : body;
}

bool TryStrToFloat(std::string_view text, double& value) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string s;
  size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) s += text[i++];
  bool digitSeen = false, pointSeen = false;
  for (; i < e; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      s += c;
      digitSeen = true;
    } else if (c == DecimalSeparator() && !pointSeen) {
      s += '.';
      pointSeen = true;
    } else {
      break;
    }
  }
  if (!digitSeen) return false;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    s += 'e';
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) s += text[i++];
    bool expDigit = false;
    for (; i < e && text[i] >= '0' && text[i] <= '9'; ++i) {
      s += text[i];
      expDigit = true;
    }
    if (!expDigit) return false;
  }
  if (i != e) return false;
  const char* first = s.data();
  if (*first == '+') ++first;
  double v = 0;
  auto res = std::from_chars(first, s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view text) {
  double v = 0;
  if (!TryStrToFloat(text, v)) throw EConvertError(FormatText(texts::SInvalidFloat, std::string(text)));
  return v;
}

}  // namespace classlib
