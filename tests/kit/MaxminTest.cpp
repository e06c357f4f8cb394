/*
 * Checks the kit's max/min helpers: pairwise Max and Min up to the int32 extremes, the two integer
 * swaps, array scans over integers, long doubles, date-times and variants, and the errors
 * VarCompare raises for values it cannot order.
 */
#include <gtest/gtest.h>
#include <QDate>
#include <QPoint>

#include "classlib/Exceptions.h"
#include "kit/Maxmin.h"

using namespace kit;

namespace {

TEST(KitMaxmin, PairsAndSwaps) {
  struct Case {
    int32_t a, b, max, min;
  } cases[] = {{3, 3, 3, 3}, {-1, 0, 0, -1}, {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, {7, 2, 7, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(Max(c.a, c.b), c.max);
    EXPECT_EQ(Min(c.a, c.b), c.min);
  }
  int32_t x = 1, y = 2;
  SwapInt(x, y);
  EXPECT_EQ(x, 2);
  SwapLong(x, y);
  EXPECT_EQ(y, 2);
}

// The repeated 12 leaves the maximum unchanged, and an empty span must throw EListError rather
// than return a value.
TEST(KitMaxmin, ArraysPickTheFirstOfEqualValues) {
  const int32_t ints[] = {4, -9, 12, 12, 0};
  EXPECT_EQ(MaxInteger(ints), 12);
  EXPECT_EQ(MinInteger(ints), -9);
  const long double floats[] = {1.5L, -2.25L};
  EXPECT_EQ(MaxFloat(floats), 1.5L);
  EXPECT_EQ(MinFloat(floats), -2.25L);
  // 1 and 2 January 2001.
  const TDateTime days[] = {36892.0, 36893.0};
  EXPECT_EQ(MaxDateTime(days), 36893.0);
  EXPECT_EQ(MinDateTime(days), 36892.0);
  const int32_t one[] = {5};
  EXPECT_EQ(MaxInteger(one), 5);
  EXPECT_EQ(MinInteger(one), 5);
  EXPECT_THROW(MaxInteger(std::span<const int32_t>()), classlib::EListError);

  // The integer 2 and the float 2.0 compare equal: the first one stays.
  const QVariant equal[] = {QVariant(2), QVariant(2.0)};
  EXPECT_EQ(MaxOf(equal).metaType().id(), QMetaType::Int);
  EXPECT_EQ(MinOf(equal).metaType().id(), QMetaType::Int);
  // In this mix the string "10" comes out above the numbers 3 and 2.5.
  const QVariant mixed[] = {QVariant(3), QVariant(QStringLiteral("10")), QVariant(2.5), QVariant()};
  EXPECT_EQ(MaxOf(mixed).toString(), QStringLiteral("10"));
  EXPECT_FALSE(MinOf(mixed).isValid());  // null sorts below everything
  // A QDate and a serial double compare with each other, and the minimum keeps the double's own
  // value.
  const QVariant dates[] = {QVariant(QDate(2001, 1, 2)), QVariant(36892.0)};
  EXPECT_EQ(MinOf(dates).toDouble(), 36892.0);
}

TEST(KitMaxmin, VariantsThatCannotBeCompared) {
  // A string that does not read as a number raises a conversion error, a type with no ordering
  // raises EVariantError, and two strings compare by text.
  EXPECT_THROW(VarCompare(QVariant(1), QVariant(QStringLiteral("x1"))), classlib::EConvertError);
  EXPECT_THROW(VarCompare(QVariant(1), QVariant(QPoint(1, 1))), EVariantError);
  EXPECT_LT(VarCompare(QVariant(QStringLiteral("apple")), QVariant(QStringLiteral("banana"))), 0);
}

}  // namespace
