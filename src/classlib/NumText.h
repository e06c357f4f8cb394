#pragma once
// Numbers as the class library writes and reads them: locale-independent digits, the locale's
// decimal and thousands separators put in afterwards, ties rounded to even.
#include <cstdint>
#include <string>
#include <string_view>

namespace classlib {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// The separators in use; taken from the system locale on first use. Tests and property storage set
// them (the latter through SeparatorScope for "." while it writes).
char DecimalSeparator();
char ThousandSeparator();
void SetDecimalSeparator(char c);
void SetThousandSeparator(char c);

class SeparatorScope {
 public:
  explicit SeparatorScope(char decimal, char thousands = ',');
  ~SeparatorScope();
  SeparatorScope(const SeparatorScope&) = delete;
  SeparatorScope& operator=(const SeparatorScope&) = delete;

 private:
  char decimal_, thousands_;
};

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits (no "$").
std::string IntToHex(int64_t value, int digits);
// Decimal, or hexadecimal after "$" or "0x"; leading blanks and a sign allowed; 32-bit range.
// Raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
bool TryStrToInt(std::string_view text, int32_t& value);

// FloatToStrF(value, ffGeneral, 15, 0).
std::string FloatToStr(double value);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// Blanks around, the decimal separator in use, an optional exponent. Raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);

}  // namespace classlib
