/*
 * Finds the largest or smallest value in an array of integers, floats, date-times or variants, and
 * orders two variants. Every array routine runs one linear scan, Pick, which keeps the first
 * element and replaces it only when a later one is strictly better by that routine's comparison.
 * Variants are ordered by VarCompare. It puts nulls first and collates two texts. Otherwise it
 * turns each side into a long double through NumberOf and compares the difference.
 */
#include "kit/Maxmin.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <utility>

#include "classlib/Exceptions.h"
#include "classlib/NumText.h"

namespace kit {

namespace {

// An empty span goes to ListIndexError with index 0 before values[0] is read.
template <class T, class Better>
T Pick(std::span<const T> values, Better better) {
  if (values.empty()) classlib::ListIndexError(0);
  T result = values[0];
  for (size_t i = 1; i < values.size(); ++i)
    if (better(values[i], result)) result = values[i];
  return result;
}

bool IsNull(const QVariant& v) {
  // An invalid variant and a valid one that holds a null both count as null.
  return !v.isValid() || v.isNull();
}

bool IsText(const QVariant& v) {
  // QByteArray and QChar count as text, so they are collated as strings and never read as numbers.
  const int id = v.metaType().id();
  return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

// Numbers, Booleans and dates are compared by their value; a date as its day count.
bool NumberOf(const QVariant& v, long double& out) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      // The class library's True is -1.
      out = v.toBool() ? -1 : 0;
      return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
      out = static_cast<long double>(v.toLongLong());
      return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      out = static_cast<long double>(v.toULongLong());
      return true;
    case QMetaType::Float:
    case QMetaType::Double:
      out = v.toDouble();
      return true;
    case QMetaType::QDate:
      // Counts days from the 30 December 1899 base: 31 December 1899 gives 1, and 1 January 1900
      // gives 2.
      out = static_cast<long double>(QDate(1899, 12, 30).daysTo(v.toDate()));
      return true;
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      // The base takes t's own time zone, so the offset cancels out. Noon on 1 January 1900 gives
      // 2.5 days.
      const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), t.timeZone());
      out = static_cast<long double>(base.msecsTo(t)) / 86400000.0L;
      return true;
    }
    default:
      return false;
  }
}

int Sign(long double d) {
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

}  // namespace

void SwapInt(int32_t& a, int32_t& b) {
  std::swap(a, b);
}
void SwapLong(int32_t& a, int32_t& b) {
  std::swap(a, b);
}

int32_t MaxInteger(std::span<const int32_t> values) {
  return Pick(values, [](int32_t a, int32_t b) { return a > b; });
}
int32_t MinInteger(std::span<const int32_t> values) {
  return Pick(values, [](int32_t a, int32_t b) { return a < b; });
}
long double MaxFloat(std::span<const long double> values) {
  return Pick(values, [](long double a, long double b) { return a > b; });
}
long double MinFloat(std::span<const long double> values) {
  return Pick(values, [](long double a, long double b) { return a < b; });
}
TDateTime MaxDateTime(std::span<const TDateTime> values) {
  return Pick(values, [](TDateTime a, TDateTime b) { return a > b; });
}
TDateTime MinDateTime(std::span<const TDateTime> values) {
  return Pick(values, [](TDateTime a, TDateTime b) { return a < b; });
}
QVariant MaxOf(std::span<const QVariant> values) {
  return Pick(values, [](const QVariant& a, const QVariant& b) { return VarCompare(a, b) > 0; });
}
QVariant MinOf(std::span<const QVariant> values) {
  return Pick(values, [](const QVariant& a, const QVariant& b) { return VarCompare(a, b) < 0; });
}

int VarCompare(const QVariant& a, const QVariant& b) {
  const bool nullA = IsNull(a), nullB = IsNull(b);
  // Nulls sort first and equal each other: null against 5 gives -1, and two nulls give 0.
  if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
  if (IsText(a) && IsText(b)) {
    QCollator collator;
    const int c = collator.compare(a.toString(), b.toString());
    // The collator's result is folded to -1, 0 or 1. Two texts never go through numbers, so "10"
    // and "9" are ordered as strings.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  long double x = 0, y = 0;
  const bool numA = NumberOf(a, x), numB = NumberOf(b, y);
  if (numA && numB) return Sign(x - y);
  // A number against a text reads the text with StrToFloat: 9 against "10" gives Sign(9 - 10) =
  // -1. Any other mix, such as a date against a list variant, reaches the throw.
  if (numA && IsText(b)) return Sign(x - classlib::StrToFloat(b.toString().toStdString()));
  if (numB && IsText(a)) return Sign(classlib::StrToFloat(a.toString().toStdString()) - y);
  throw EVariantError("Invalid variant operation");
}

}  // namespace kit
