#pragma once
// Larger and smaller of two integers, swaps, and the extremes of an array. Among equal values the
// first one wins, which matters for variants that compare equal but differ.
#include <QVariant>
#include <cstdint>
#include <span>

#include "classlib/Exceptions.h"

namespace kit {

// Days since 30 December 1899, the fraction the time of day.
using TDateTime = double;

// Values of variants that cannot be compared or converted.
class EVariantError : public classlib::Exception {
  using Exception::Exception;
};

inline int32_t Max(int32_t a, int32_t b) {
  return a > b ? a : b;
}
inline int32_t Min(int32_t a, int32_t b) {
  return a < b ? a : b;
}
void SwapInt(int32_t& a, int32_t& b);
void SwapLong(int32_t& a, int32_t& b);

// The array routines raise EListError for an empty array.
int32_t MaxInteger(std::span<const int32_t> values);
int32_t MinInteger(std::span<const int32_t> values);
long double MaxFloat(std::span<const long double> values);
long double MinFloat(std::span<const long double> values);
TDateTime MaxDateTime(std::span<const TDateTime> values);
TDateTime MinDateTime(std::span<const TDateTime> values);
QVariant MaxOf(std::span<const QVariant> values);
QVariant MinOf(std::span<const QVariant> values);

// The variant comparison the two routines above use: numbers by value whatever their type, texts
// by the locale's collation, a text against a number as the number it reads as, null below
// everything. <0, 0 or >0; raises EVariantError for values that cannot be compared.
int VarCompare(const QVariant& a, const QVariant& b);

}  // namespace kit
