/*
 * Drives the date edit control under a fixed clock of 10 May 2026 at noon and a chosen locale. The
 * tests cover its mask and format, validation, keyboard steps, defaults, remasking on a locale
 * change, and choosing a day through the popup calendar or a scripted dialog. The fixture sets the
 * clock and locale before each test and restores the real clock and system locale afterwards. Each
 * format change is followed by DateutilStartup.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "PixelArt.h"
#include "ShownErrors.h"
#include "WindowShot.h"
#include "classlib/DateTime.h"
#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "kit/spare/DateEdit.h"

using namespace kit;
using classlib::EncodeDate;

namespace {

class DateEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    pixelart::UseFixedPalette();
    classlib::SetClock([] { return EncodeDate(2026, 5, 10) + 0.5; });
    UseLocale("en_GB");
  }
  void TearDown() override {
    classlib::SetClock(nullptr);
    classlib::LoadFormatSettings(QLocale::system());
    DateutilStartup();
  }
  static void UseLocale(const char* name) {
    classlib::LoadFormatSettings(QLocale(QString::fromLatin1(name)));
    DateutilStartup();
  }
};

// Sends one key press straight to the widget, without a release.
void Key(QWidget& w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(&w, &press);
}

TEST_F(DateEdit, MaskFormatAndValidation) {
  TDateEdit edit;
  // Under en_GB the mask follows the day, month, four-digit year order, and an empty edit reads as
  // NullDate.
  EXPECT_EQ(edit.DateMaskText(), "!99/99/9999;1; ");
  EXPECT_EQ(edit.GetDateFormat(), "DD/MM/YYYY");
  EXPECT_EQ(edit.EditMask(), "00/00/0000");  // Qt leaves out the default blank
  EXPECT_EQ(edit.GetDate(), NullDate);
  edit.SetText("31/12/2001");
  EXPECT_EQ(edit.GetDate(), EncodeDate(2001, 12, 31));
  EXPECT_NO_THROW(edit.CheckValidDate());
  EXPECT_EQ(edit.text(), "31/12/2001");
  // 31 February fits the mask but is no date, so CheckValidDate throws EConvertError while GetDate
  // quietly returns NullDate.
  edit.SetText("31/02/2001");
  try {
    edit.CheckValidDate();
    FAIL();
  } catch (const classlib::EConvertError& e) {
    EXPECT_STREQ(e.what(), "''31/02/2001'' is not a valid date");
  }
  EXPECT_EQ(edit.text(), "31/02/2001");  // the text stays as typed
  EXPECT_EQ(edit.GetDate(), NullDate);   // reading never fails

  // Leaving with CheckOnExit shows the error.
  ShownErrors shown;
  // With CheckOnExit on, losing focus runs the same check and the error is shown rather than
  // thrown; ShownErrors collects it here.
  edit.SetCheckOnExit(true);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&edit, &out);
  EXPECT_EQ(shown.texts, std::vector<std::string>({"''31/02/2001'' is not a valid date"}));

  // Two year digits: the date already there is written again.
  edit.SetText("31/12/2001");
  edit.SetYearDigits(TYearDigits::dyTwo);
  EXPECT_EQ(edit.GetDateFormat(), "DD/MM/YY");
  EXPECT_EQ(edit.DateMaskText(), "!99/99/99;1; ");
  EXPECT_EQ(edit.text(), "31/12/01");
  EXPECT_EQ(edit.GetDate(), EncodeDate(2001, 12, 31));
  // A tab is refused as the blanks character and the blank stays, while an underscore is taken and
  // ends the mask text.
  edit.SetBlanksChar('\t');
  EXPECT_EQ(edit.BlanksChar(), ' ');
  edit.SetBlanksChar('_');
  EXPECT_EQ(edit.DateMaskText(), "!99/99/99;1;_");
}

// Keypad plus and minus move the date by one day, across year ends too; on an empty edit plus
// starts from today, giving 11 May. T puts today in and selects the whole text.
TEST_F(DateEdit, KeysStepAndJumpToToday) {
  TDateEdit edit;
  Key(edit, Qt::Key_Plus, Qt::KeypadModifier, "+");
  EXPECT_EQ(edit.GetDate(), EncodeDate(2026, 5, 11));  // empty: tomorrow
  edit.SetDate(EncodeDate(2001, 12, 31));
  Key(edit, Qt::Key_Plus, Qt::KeypadModifier, "+");
  EXPECT_EQ(edit.text(), "01/01/2002");
  Key(edit, Qt::Key_Minus, Qt::KeypadModifier, "-");
  EXPECT_EQ(edit.text(), "31/12/2001");
  Key(edit, Qt::Key_Plus, Qt::NoModifier, "+");  // the main keyboard's plus is swallowed
  EXPECT_EQ(edit.text(), "31/12/2001");
  Key(edit, Qt::Key_T, Qt::NoModifier, "t");
  EXPECT_EQ(edit.text(), "10/05/2026");
  EXPECT_EQ(edit.selectedText(), "10/05/2026");
}

TEST_F(DateEdit, DefaultsAndHints) {
  TDateEdit edit;
  EXPECT_EQ(edit.GetDate(), NullDate);
  edit.SetDefaultToday(true);
  EXPECT_EQ(edit.GetDate(), EncodeDate(2026, 5, 10));
  // 1e9 lies outside the valid years, so with DefaultToday set the edit shows today instead.
  edit.SetDate(1e9);  // outside the years: the default
  EXPECT_EQ(edit.text(), "10/05/2026");
  edit.SetCalendarHints({"a", "b", "c", "d", "e", "f"});
  // Only four of the six hints are kept, and the first one goes to the popup's first button.
  EXPECT_EQ(edit.CalendarHints(), QStringList({"a", "b", "c", "d"}));
  auto* popup = dynamic_cast<TPopupCalendar*>(edit.Popup);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Buttons[0]->Hint(), "a");
  EXPECT_FALSE(edit.IsCustomTitle());
  edit.SetDialogTitle("Birthday");
  EXPECT_TRUE(edit.IsCustomTitle());
}

TEST_F(DateEdit, LocaleChangeRemasksAndKeepsTheDate) {
  QWidget form;
  auto* edit = new TDateEdit(&form);
  edit->SetDate(EncodeDate(2001, 12, 31));
  UseLocale("de_DE");  // day-month-year with dots and two year digits
  // DateFormatChanged remasks the edit and rewrites the date it holds in the new format, so the
  // value stays 31 December 2001.
  DateFormatChanged();
  EXPECT_EQ(edit->EditMask(), "00.00.00");
  EXPECT_EQ(edit->text(), "31.12.01");
  EXPECT_EQ(edit->GetDate(), EncodeDate(2001, 12, 31));
  UseLocale("en_US");
  DateFormatChanged();
  EXPECT_EQ(edit->GetDateFormat(), "MM/DD/YY");
  EXPECT_EQ(edit->text(), "12/31/01");
  EXPECT_EQ(edit->GetDate(), EncodeDate(2001, 12, 31));
}

TEST_F(DateEdit, PopupPutsTheChosenDayIntoTheText) {
  QWidget form;
  form.resize(200, 60);
  auto* edit = new TDateEdit(&form);
  edit->setGeometry(10, 10, 120, 22);
  edit->SetDate(EncodeDate(2001, 12, 31));
  form.show();
  QApplication::processEvents();
  testshot::Save(&form, "spare-dateedit");
  // DoClick opens the popup on the edit's date; PageUp sent to the edit is passed to the popup,
  // which moves back one month.
  edit->DoClick();
  ASSERT_TRUE(edit->GetPopupVisible());
  auto* popup = dynamic_cast<TPopupCalendar*>(edit->Popup);
  EXPECT_EQ(popup->Calendar->CalendarDate(), EncodeDate(2001, 12, 31));
  Key(*edit, Qt::Key_PageUp, Qt::NoModifier, {});  // goes to the popup
  EXPECT_EQ(popup->TitleLabel->text(), "November, 2001");
  TLocCalendar* cal = popup->Calendar;
  const QPoint p = cal->CellRect(2, 2).center();  // Nov 2001 starts on a Thursday: (2, 2) is the 7th
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(cal->mapToGlobal(p)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // A press and release on the cell picks the 7th, closes the popup and writes the day in the
  // en_GB format.
  QApplication::sendEvent(cal, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(cal->mapToGlobal(p)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(cal, &release);
  EXPECT_FALSE(edit->GetPopupVisible());
  EXPECT_EQ(edit->text(), "07/11/2001");
}

TEST_F(DateEdit, DialogStyleAsksAndMayBeRefused) {
  // The runner answers each expected SelectDateDlg: pressRight checks the dialog starts on the
  // edit's date, moves on one month and confirms, which gives 31 January 2002.
  classlib::ScriptedModalRunner runner([](const std::string& what) { ADD_FAILURE() << what; });
  TDateEdit edit;
  // The dialog style has no popup; switching back to the popup style creates one again.
  edit.SetCalendarStyle(TCalendarStyle::csDialog);
  EXPECT_EQ(edit.Popup, nullptr);
  edit.SetDate(EncodeDate(2001, 12, 31));
  auto pressRight = [](classlib::TCustomForm& form) {
    auto& dlg = dynamic_cast<TSelectDateDlg&>(form);
    EXPECT_EQ(dlg.ChosenDate(), EncodeDate(2001, 12, 31));
    dlg.Calendar->NextMonth();
    return classlib::mrOk;
  };
  runner.Expect("SelectDateDlg", pressRight);
  edit.DoClick();
  EXPECT_EQ(edit.text(), "31/01/2002");
  edit.SetDate(EncodeDate(2001, 12, 31));
  // OnAcceptDate setting action to false refuses the confirmed date, so the text stays 31/12/2001.
  edit.OnAcceptDate = [](QObject*, TDateTime&, bool& action) { action = false; };
  runner.Expect("SelectDateDlg", pressRight);
  edit.DoClick();
  EXPECT_EQ(edit.text(), "31/12/2001");
  edit.SetCalendarStyle(TCalendarStyle::csPopup);
  EXPECT_NE(edit.Popup, nullptr);
}

}  // namespace
