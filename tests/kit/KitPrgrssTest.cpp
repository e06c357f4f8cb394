/*
 * Checks the table that maps a control class to the names of its maximum, minimum and value
 * properties, through which the SetProgress functions drive any QObject by Qt's property system. A
 * built-in entry covers the kit's progress bar and its descendants. Property names are matched
 * without case. A later registration takes precedence over an earlier one, and unregistering a
 * class also removes what it served for descendants.
 */
#include <gtest/gtest.h>

#include "classlib/StdCtrls.h"
#include "kit/spare/KitPrgrss.h"

using namespace kit;

namespace {

// Adds nothing, so any support it gets must come from the entry for its base class.
class DerivedBar : public classlib::TProgressBar {
  Q_OBJECT
};

// A control of its own with differently named properties, one of them floating.
class Gauge : public QObject {
  Q_OBJECT
  Q_PROPERTY(int MaxValue MEMBER max)
  Q_PROPERTY(int MinValue MEMBER min)
  Q_PROPERTY(double Progress MEMBER progress)
  Q_PROPERTY(QString Label MEMBER label)
 public:
  int max = 0, min = 0;
  double progress = 0;
  QString label;
};

TEST(KitPrgrss, BuiltInBarAndDescendants) {
  DerivedBar bar;
  EXPECT_TRUE(SupportsProgressControl(&bar));
  EXPECT_TRUE(SetProgressMax(&bar, 1000));
  EXPECT_TRUE(SetProgressMin(&bar, 0));
  EXPECT_TRUE(SetProgressValue(&bar, 250));
  EXPECT_EQ(bar.maximum(), 1000);
  EXPECT_EQ(bar.value(), 250);
  EXPECT_FALSE(SetProgressValue(nullptr, 1));
  EXPECT_FALSE(SupportsProgressControl(nullptr));

  UnRegisterProgressControl(&classlib::TProgressBar::staticMetaObject);
  EXPECT_FALSE(SupportsProgressControl(&bar));
  EXPECT_FALSE(SetProgressValue(&bar, 1));
  // Freeing the table makes the next lookup rebuild it, restoring the built-in entry removed
  // above.
  FreeProgressList();
  EXPECT_TRUE(SupportsProgressControl(&bar));  // made again with its built-in entry
}

TEST(KitPrgrss, RegisteredClassesAndLaterEntriesWin) {
  Gauge gauge;
  EXPECT_FALSE(SupportsProgressControl(&gauge));
  EXPECT_FALSE(SetProgressValue(&gauge, 5));
  RegisterProgressControl(&Gauge::staticMetaObject, "Missing", "Nothing", "Label");
  EXPECT_TRUE(SupportsProgressControl(&gauge));
  // "Missing" is not a property of Gauge, so setting the maximum fails.
  EXPECT_FALSE(SetProgressMax(&gauge, 5));    // no such property
  // Label holds a string, so a number cannot be written to it.
  EXPECT_FALSE(SetProgressValue(&gauge, 5));  // not a number
  // "maxvalue" still reaches MaxValue because names are matched without case; this later entry
  // replaces the first one for Gauge.
  RegisterProgressControl(&Gauge::staticMetaObject, "maxvalue", "MinValue", "Progress");
  EXPECT_TRUE(SetProgressMax(&gauge, 50));
  EXPECT_TRUE(SetProgressMin(&gauge, -3));
  EXPECT_TRUE(SetProgressValue(&gauge, 7));
  EXPECT_EQ(gauge.max, 50);
  EXPECT_EQ(gauge.min, -3);
  // The integer 7 reaches the floating Progress property as 7.0.
  EXPECT_EQ(gauge.progress, 7.0);
  // Everything registered for QObject serves its descendants, and is removed with it.
  RegisterProgressControl(&QObject::staticMetaObject, std::string(80, 'x'), "y", "z");
  // The newer QObject entry now answers for Gauge, and its 80-character property name matches
  // nothing.
  EXPECT_FALSE(SetProgressMax(&gauge, 1));
  UnRegisterProgressControl(&QObject::staticMetaObject);
  EXPECT_FALSE(SupportsProgressControl(&gauge));
  classlib::TProgressBar bar;
  EXPECT_FALSE(SupportsProgressControl(&bar));
}

}  // namespace

#include "KitPrgrssTest.moc"
