/*
 * Checks the library's number-to-text and text-to-number conversions and the library's message
 * templates, one test per area. Most tests run inside a SeparatorScope, which sets the decimal
 * separator and, when given, the thousands separator until the scope ends. The expected strings
 * fix the rounding, the point where exponent form begins, the leading-sign and whitespace rules,
 * and the exact EConvertError messages.
 */
#include <gtest/gtest.h>

#include "classlib/Exceptions.h"
#include "classlib/NumText.h"

using namespace classlib;

namespace {

// One formatting call and its expected text: precision counts significant digits and digits counts
// places after the separator or in the exponent, depending on the format.
struct FloatCase {
  double value;
  TFloatFormat format;
  int precision, digits;
  const char* text;
};

TEST(ClasslibNumText, FloatFormatsWithCommaSeparator) {
  // Here ',' is the decimal separator and '.' the thousands separator, so "1.234.567,89" means
  // 1234567.89.
  SeparatorScope seps(',', '.');
  // ffGeneral with precision 15 keeps 0.0001 in plain form but switches to exponent form at 1E-5,
  // and at 1E15, which needs 16 digits. ffFixed rounds ties to even, so 2.5 gives 2 and 3.5 gives
  // 4. In ffExponent, 1234.5 with precision 4 keeps 1234 and has a two-digit signed exponent,
  // while digits 0 gives "E-4". -0.001 rounded to two places loses its sign.
  const FloatCase cases[] = {
      {0, TFloatFormat::ffGeneral, 15, 0, "0"},
      {64, TFloatFormat::ffGeneral, 15, 0, "64"},
      {1.5, TFloatFormat::ffGeneral, 15, 0, "1,5"},
      {-2.25, TFloatFormat::ffGeneral, 15, 0, "-2,25"},
      {0.1, TFloatFormat::ffGeneral, 15, 0, "0,1"},
      {0.0001, TFloatFormat::ffGeneral, 15, 0, "0,0001"},
      {0.00001, TFloatFormat::ffGeneral, 15, 0, "1E-5"},
      {1.5e-7, TFloatFormat::ffGeneral, 15, 0, "1,5E-7"},
      {123456789012345.0, TFloatFormat::ffGeneral, 15, 0, "123456789012345"},
      {1e15, TFloatFormat::ffGeneral, 15, 0, "1E15"},
      {1.0 / 3, TFloatFormat::ffGeneral, 15, 0, "0,333333333333333"},
      {2.0 / 3, TFloatFormat::ffGeneral, 15, 0, "0,666666666666667"},
      {3.5, TFloatFormat::ffFixed, 15, 0, "4"},
      {2.5, TFloatFormat::ffFixed, 15, 0, "2"},       // ties to even
      {0.125, TFloatFormat::ffFixed, 15, 2, "0,12"},  // exact tie
      {0.375, TFloatFormat::ffFixed, 15, 2, "0,38"},
      {1.005, TFloatFormat::ffFixed, 15, 2, "1,00"},  // 1.00499999... in binary
      {12.3, TFloatFormat::ffFixed, 15, 3, "12,300"},
      {-0.001, TFloatFormat::ffFixed, 15, 2, "0,00"},
      {1234567.891, TFloatFormat::ffNumber, 15, 2, "1.234.567,89"},
      {4294967296.0, TFloatFormat::ffNumber, 20, 0, "4.294.967.296"},
      {999, TFloatFormat::ffNumber, 20, 0, "999"},
      {1234.5, TFloatFormat::ffExponent, 4, 2, "1,234E+03"},  // exact tie,
      {0.00012, TFloatFormat::ffExponent, 3, 0, "1,20E-4"},
  };
  // The streamed value names the failing case in the test output.
  for (const FloatCase& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.value;
  EXPECT_EQ(FloatToStr(64.25), "64,25");
}

TEST(ClasslibNumText, PropertyStorageWritesPointWhateverTheLocale) {
  SeparatorScope outer(',', '.');
  {
    // The nested scope sets only the decimal separator, and leaving it must bring back the outer
    // ','.
    SeparatorScope inner('.');
    EXPECT_EQ(FloatToStr(0.5), "0.5");
  }
  EXPECT_EQ(FloatToStr(0.5), "0,5");
}

TEST(ClasslibNumText, IntegerTexts) {
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // -1 comes out as 16 hex digits, so the value is formatted as 64 bits. The width is only a
  // minimum, since 0x1A2B with width 2 still gives all four digits.
  EXPECT_EQ(IntToHex(-1, 8), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x1A2B, 2), "1A2B");

  // Leading blanks and a '+' sign are accepted, and both "$" and "0x" mark hex. "$FFFFFFFF" wraps
  // to -1, while "$1FFFFFFFF" is rejected.
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0},
      {"42", 42},
      {"  -17", -17},
      {"+5", 5},
      {"$FF", 255},
      {"$ff", 255},
      {"0x10", 16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (auto [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;

  // Trailing blanks are rejected, unlike leading ones. Values just outside the 32-bit range fail
  // instead of wrapping.
  const char* bad[] = {"", " ", "12a", "1 ", "2147483648", "-2147483649", "$", "$1FFFFFFFF", "1.5", "--1"};
  for (const char* text : bad) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  // A '-' before '$' negates the hex value, and $8000000000000000 negated is exactly INT64_MIN.
  EXPECT_EQ(StrToInt64("-$8000000000000000"), INT64_MIN);
  EXPECT_EQ(StrToInt64("-$1"), -1);
}

TEST(ClasslibNumText, ReadingFloatsUsesTheSeparatorInUse) {
  SeparatorScope seps(',', '.');
  EXPECT_DOUBLE_EQ(StrToFloat(" 1,5 "), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("-2,5E3"), -2500);
  EXPECT_DOUBLE_EQ(StrToFloat("64"), 64);
  // "1.5" fails because '.' is the thousands separator here, and "1.000,5" shows that thousands
  // separators are not read back either.
  for (const char* text : {"1.5", "", "E5", "1,5E", "1,2,3", "1.000,5"}) {
    try {
      StrToFloat(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(ClasslibNumText, RoundTripThroughGeneralFormat) {
  // With '.' as the separator, the general format keeps enough digits to read each value back as
  // the same double.
  SeparatorScope seps('.');
  for (double v : {0.1, 3.14159, 1e-10, 123.456e20, -7.0})
    EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

TEST(ClasslibExceptions, ClassLibraryTexts) {
  try {
    ListIndexError(12);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (12)");
  }
  EXPECT_THROW(Abort(), EAbort);
  // FormatText puts the argument into the template's placeholder.
  EXPECT_EQ(FormatText(texts::SResNotFound, std::string("KIT_HANDCUR")), "Resource KIT_HANDCUR not found");
  struct Case {
    const char* templ;
    const char* arg;
    const char* text;
  };
  // The date template wraps its argument in doubled quotes. The last case shows that a "%d"
  // argument is inserted literally and not expanded again.
  for (const Case& c : {Case{texts::SInvalidDate, "31/02", "''31/02'' is not a valid date"},
                        Case{texts::SInvalidInteger, "x1", "'x1' is not a valid integer value"},
                        Case{texts::SInvalidFloat, "1,5", "'1,5' is not a valid floating point value"},
                        Case{texts::SDuplicateName, "Cancel", "A component named Cancel already exists"},
                        Case{texts::SInvalidInteger, "%d", "'%d' is not a valid integer value"}})
    EXPECT_EQ(FormatText(c.templ, std::string(c.arg)), c.text) << c.templ;
}

}  // namespace
