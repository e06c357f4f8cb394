/*
 * Drives the spare date pickers with synthetic Qt key and mouse events: the TKitCalendar grid, the
 * TPopupCalendar drop-down and the SelectDate dialogs. The fixture pins the palette, freezes the
 * clock on 10 May 2026 and loads en_GB format settings, so "today", the Monday-first week and the
 * day-first text stay fixed. TearDown clears the clock and reloads the system locale. Dialog tests
 * queue callbacks on a ScriptedModalRunner that act on each modal form while it is open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "PixelArt.h"
#include "WindowShot.h"
#include "classlib/DateTime.h"
#include "classlib/Dialogs.h"
#include "kit/spare/PickDate.h"

using namespace kit;
using classlib::EncodeDate;

namespace {

class PickDate : public ::testing::Test {
 protected:
  void SetUp() override {
    pixelart::UseFixedPalette();
    // The + 0.5 sets the time to midday, while the tests compare only against the date 10 May
    // 2026.
    classlib::SetClock([] { return EncodeDate(2026, 5, 10) + 0.5; });
    classlib::LoadFormatSettings(QLocale(QStringLiteral("en_GB")));
  }
  void TearDown() override {
    classlib::SetClock(nullptr);
    classlib::LoadFormatSettings(QLocale::system());
  }
};

// Sends only a press, with no release; text carries the character for keys handled by letter, such
// as "t".
void Key(QWidget& w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(&w, &press);
}

// The position is in widget coordinates and is also mapped to global coordinates, so a handler
// reading either gets the same spot.
void ClickAt(QWidget& w, QPoint p, bool dbl = false) {
  const QPointF local(p), global(w.mapToGlobal(p));
  QMouseEvent press(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, global,
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
}

// Row 0 holds the day names and row 1 the first week, so the 1st sits in the column of its weekday
// counted from Monday and the cells before it are empty.
TEST_F(PickDate, FirstDayOfTheMonthStandsInItsColumn) {
  TKitCalendar cal;
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2026, 5, 10));
  struct Case {
    int y, m;
    int firstColumn;
  } cases[] = {{2026, 3, 6},  // 1 March 2026 is a Sunday: last column with Monday first
               {2026, 6, 0},  // 1 June 2026 is a Monday
               {2026, 5, 4}};
  for (const Case& c : cases) {
    cal.SetCalendarDate(EncodeDate(c.y, c.m, 1));
    EXPECT_EQ(cal.DayCellText(c.firstColumn, 1), "1") << c.m;
    EXPECT_EQ(cal.CurrentCell(), QPoint(c.firstColumn, 1)) << c.m;
    if (c.firstColumn > 0) {
      EXPECT_EQ(cal.DayCellText(c.firstColumn - 1, 1), "") << c.m;
    }
  }
  EXPECT_EQ(cal.DayCellText(0, 0), "Mon");
  EXPECT_TRUE(cal.IsWeekendColumn(6));
  cal.SetStartOfWeek(TDayOfWeekName::Sun);
  EXPECT_EQ(cal.DayCellText(0, 0), "Sun");
  EXPECT_TRUE(cal.IsWeekendColumn(0));
}

// A step that lands on a day the target month lacks clamps to that month's last day, as 31 January
// 2001 plus a month gives 28 February.
TEST_F(PickDate, MonthAndYearSteps) {
  TKitCalendar cal;
  struct Case {
    TDateTime from;
    void (TKitCalendar::*step)();
    TDateTime to;
  } cases[] = {{EncodeDate(2001, 1, 31), &TKitCalendar::NextMonth, EncodeDate(2001, 2, 28)},
               {EncodeDate(2000, 3, 31), &TKitCalendar::PrevMonth, EncodeDate(2000, 2, 29)},
               {EncodeDate(2000, 2, 29), &TKitCalendar::NextYear, EncodeDate(2001, 2, 28)},
               {EncodeDate(2001, 12, 15), &TKitCalendar::NextMonth, EncodeDate(2002, 1, 15)},
               {EncodeDate(2001, 1, 15), &TKitCalendar::PrevYear, EncodeDate(2000, 1, 15)}};
  for (const Case& c : cases) {
    cal.SetCalendarDate(c.from);
    (cal.*c.step)();
    EXPECT_EQ(cal.CalendarDate(), c.to);
  }
  // Month 13 and day 0 leave the date from the last case unchanged.
  cal.SetMonth(13);
  cal.SetDay(0);
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2000, 1, 15));
  EXPECT_EQ(cal.ReadDatePart(7), -1);
}

// Left and Right move one day across month ends and Up and Down move a week; a Down past the
// month's end does nothing, and "t" jumps to the frozen today.
TEST_F(PickDate, KeysMoveTheDay) {
  TKitCalendar cal;
  int changes = 0;
  cal.OnChange = [&](QObject*) { ++changes; };
  cal.SetCalendarDate(EncodeDate(2001, 1, 31));
  Key(cal, Qt::Key_Right);
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2001, 2, 1));
  Key(cal, Qt::Key_Left);
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2001, 1, 31));
  Key(cal, Qt::Key_Up);
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2001, 1, 24));
  Key(cal, Qt::Key_Down);
  Key(cal, Qt::Key_Down);  // no day below the 31st: nothing
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2001, 1, 31));
  Key(cal, Qt::Key_T, Qt::NoModifier, "t");
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2026, 5, 10));
  // Five keys changed the date, so this is only a lower bound on the OnChange calls.
  EXPECT_GE(changes, 5);
}

TEST_F(PickDate, ClicksSelectOnlyDays) {
  TKitCalendar cal;
  // A fixed size makes the CellRect centres used for the clicks stable.
  cal.resize(218, 107);
  cal.SetCalendarDate(EncodeDate(2026, 5, 10));  // May 2026 starts on a Friday (column 4)
  ClickAt(cal, cal.CellRect(0, 1).center());     // empty cell before the 1st
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2026, 5, 10));
  ClickAt(cal, cal.CellRect(5, 1).center());
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2026, 5, 2));
  cal.SetReadOnly(true);
  ClickAt(cal, cal.CellRect(6, 1).center());
  EXPECT_EQ(cal.CalendarDate(), EncodeDate(2026, 5, 2));
}

// Blank or unreadable text resets the value to today. A click on an empty cell leaves the
// drop-down open, and a click on a day closes it once with accept true.
TEST_F(PickDate, DropDownClosesOnADay) {
  QWidget host;
  TPopupCalendar popup(&host);
  EXPECT_EQ(popup.size(), QSize(187, 124));
  popup.SetValue(QVariant(EncodeDate(2001, 12, 31)));
  EXPECT_EQ(popup.TitleLabel->text(), "December, 2001");
  popup.SetValue(QVariant(QStringLiteral("  /  /    ")));
  EXPECT_EQ(popup.GetValue().toDouble(), EncodeDate(2026, 5, 10));
  popup.SetValue(QVariant(QStringLiteral("nonsense")));
  EXPECT_EQ(popup.GetValue().toDouble(), EncodeDate(2026, 5, 10));
  std::vector<bool> closed;
  popup.OnCloseUp = [&](QObject*, bool accept) { closed.push_back(accept); };
  TLocCalendar* cal = popup.Calendar;
  ClickAt(*cal, cal->CellRect(0, 1).center());
  EXPECT_TRUE(closed.empty());
  ClickAt(*cal, cal->CellRect(1, 3).center());
  EXPECT_EQ(closed, std::vector<bool>({true}));
  // With ssCtrl, VK_NEXT moves a whole year, from May 2026 to May 2027.
  uint16_t key = VK_NEXT;
  popup.KeyDown(key, ssCtrl);
  EXPECT_EQ(popup.TitleLabel->text(), "May, 2027");
  popup.show();
  QApplication::processEvents();
  testshot::Save(&popup, "spare-popupcalendar");
}

// Each Expect is used by the next modal "SelectDateDlg", and its callback returns the dialog's
// ModalResult, which SelectDate turns into its bool; Pending() at the end checks that all three
// were used.
TEST_F(PickDate, DialogAnswersThroughTheModalRunner) {
  classlib::ScriptedModalRunner runner([](const std::string& what) { ADD_FAILURE() << what; });
  // Double-clicking a day ends with OK.
  runner.Expect("SelectDateDlg", [](classlib::TCustomForm& form) {
    auto& dlg = dynamic_cast<TSelectDateDlg&>(form);
    EXPECT_EQ(dlg.Caption().toStdString().substr(0, 10), "Pick a day");
    EXPECT_EQ(dlg.ChosenDate(), EncodeDate(2026, 5, 10));  // no date: today
    testshot::Save(&dlg, "spare-datedialog");
    // With May 2026 starting on a Friday, row 3 holds 11 to 17 May, so column 2 is Wednesday the
    // 13th.
    ClickAt(*dlg.Calendar, dlg.Calendar->CellRect(2, 3).center(), true);
    return dlg.ModalResult();
  });
  TDateTime d = NullDate;
  EXPECT_TRUE(
      SelectDate(d, "Pick a day", TDayOfWeekName::Mon, DayBit(TDayOfWeekName::Sun), classlib::clRed, {}));
  EXPECT_EQ(d, EncodeDate(2026, 5, 13));

  // Escape cancels and leaves the date as it was; Page Down steps a month first.
  runner.Expect("SelectDateDlg", [](classlib::TCustomForm& form) {
    auto& dlg = dynamic_cast<TSelectDateDlg&>(form);
    // From 31 January 2001 one month forward, so the title shows February.
    Key(*dlg.Calendar, Qt::Key_PageDown);
    EXPECT_EQ(dlg.TitleLabel->text(), "February, 2001");
    Key(*dlg.Calendar, Qt::Key_Escape);
    return dlg.ModalResult();
  });
  d = EncodeDate(2001, 1, 31);
  EXPECT_FALSE(
      SelectDate(d, "", TDayOfWeekName::Mon, 0, classlib::clRed, {"Back a year", "", "x", "y", "z"}));
  EXPECT_EQ(d, EncodeDate(2001, 1, 31));

  // The text form: unreadable text starts at today and is overwritten on OK.
  runner.Expect("SelectDateDlg", [](classlib::TCustomForm& form) {
    auto& dlg = dynamic_cast<TSelectDateDlg&>(form);
    EXPECT_EQ(dlg.ChosenDate(), EncodeDate(2026, 5, 10));
    Key(*dlg.Calendar, Qt::Key_Return);
    return dlg.ModalResult();
  });
  // The text cannot be read as a date, so the dialog opens on today; Return accepts it, and the
  // text is rewritten in the en_GB short form, day first.
  std::string text = "garbage";
  EXPECT_TRUE(SelectDateStr(text, "", TDayOfWeekName::Mon, 0, classlib::clRed, {}));
  EXPECT_EQ(text, "10/05/2026");
  EXPECT_EQ(runner.Pending(), 0u);
}

}  // namespace
