/*
 * Tests TComboEdit, a line edit with a button at its right end. The fixture builds a form holding
 * one named edit and counts its OnButtonClick and OnChange calls. It also provides helpers that
 * activate the form, send key press and release pairs synchronously, and press a speed button
 * through its mouse methods. TextPopup and PopupEdit add a popup that holds a QVariant and sends
 * its close-up to PopupCloseUp. With them the tests check where the popup opens on screen, when
 * its value replaces the text, and when OnChange fires.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QPushButton>
#include <QScreen>

#include "PixelArt.h"
#include "TestEnv.h"
#include "classlib/Forms.h"
#include "kit/ToolEdit.h"

using namespace kit;
using namespace pixelart;

namespace {

// A popup that holds a text value.
class TextPopup : public TPopupWindow {
 public:
  using TPopupWindow::TPopupWindow;
  QVariant GetValue() const override { return value; }
  // Stores the value that the edit hands over on drop-down and counts each call.
  void SetValue(const QVariant& v) override {
    value = v;
    ++setCount;
  }
  QVariant value;
  int setCount = 0;
};

// A combo edit with a popup, as the date edit builds one.
class PopupEdit : public TComboEdit {
 public:
  explicit PopupEdit(QWidget* owner) : TComboEdit(owner) {
    // A 120 x 80 popup whose close-up is routed to the edit's PopupCloseUp. Assigning Popup is
    // what makes a click drop it down.
    popup = new TextPopup(this);
    popup->resize(120, 80);
    popup->OnCloseUp = [this](QObject* sender, bool accept) { PopupCloseUp(sender, accept); };
    Popup = popup;
  }
  ~PopupEdit() override {
    // Clears the hook and the Popup pointer before the base classes and the child popup are
    // destroyed, so nothing reaches back into this edit during teardown.
    popup->OnCloseUp = nullptr;
    Popup = nullptr;
  }
  TextPopup* popup;
};

class ComboEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFixedPalette();
    form = std::make_unique<classlib::TForm>();
    form->setObjectName(QStringLiteral("Picker"));
    form->resize(300, 120);
    edit = new TComboEdit(form.get());
    edit->setObjectName(QStringLiteral("Category"));
    // The edit is 150 x 21 at (10, 10); the geometry checks below derive from these numbers.
    edit->setGeometry(10, 10, 150, 21);
    edit->OnButtonClick = [this](QObject*) { ++buttonClicks; };
    edit->OnChange = [this](QObject*) { ++changes; };
  }
  void TearDown() override { form->DoDestroy(); }
  void ShowActive() {
    form->show();
    form->activateWindow();
    // The key and focus tests need the form to be the active window. The test fails if it never
    // becomes active.
    ASSERT_TRUE(testenv::PumpUntil([&] { return form->isActiveWindow(); }));
  }
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    // sendEvent delivers the event before it returns, so each check can read the effect right
    // after Key.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
  }
  void PressButton(TKitSpeedButton* b) {
    // A left press and release at (2, 2) act as one click without a real mouse.
    b->MouseDown(mbLeft, 0, 2, 2);
    b->MouseUp(mbLeft, 0, 2, 2);
  }
  std::unique_ptr<classlib::TForm> form;
  TComboEdit* edit = nullptr;
  int buttonClicks = 0;
  int changes = 0;
};

TEST_F(ComboEdit, Defaults) {
  ShowActive();
  // The default click key equals ShortCutOf(Qt::Key_Down, Qt::AltModifier), as
  // ShortCutsAndKeyCodes checks.
  EXPECT_EQ(edit->ClickKey(), 32808);
  EXPECT_EQ(edit->ButtonWidth(), 21);
  EXPECT_TRUE(edit->DirectInput());
  EXPECT_TRUE(edit->AutoSelect());
  EXPECT_EQ(edit->GlyphKind(), TGlyphKind::gkCustom);
  EXPECT_EQ(edit->Alignment(), TAlignment::taLeftJustify);
  EXPECT_EQ(edit->PopupAlign, TPopupAlign::epaRight);
  EXPECT_EQ(edit->MaxLength(), 0);
  EXPECT_TRUE(edit->Button->ParentShowHint());
  TComboEdit fresh;
  EXPECT_EQ(fresh.height(), 21);
  // The button stands inside the frame at the right end, the text stops before it.
  EXPECT_EQ(edit->ButtonHost->geometry(), QRect(150 - 21 - 2, 2, 21, 17));
  EXPECT_EQ(edit->textMargins().right(), 23);
  EXPECT_EQ(edit->property("Text").toString(), QString());
  // GlyphKind is registered with the meta-object system, so its value maps back to the name
  // "gkCustom".
  EXPECT_EQ(QString(QMetaEnum::fromType<ToolEditEnums::TGlyphKind>().valueToKey(edit->GlyphKind())),
            QStringLiteral("gkCustom"));
}

TEST_F(ComboEdit, ButtonClickKeyAndReadOnly) {
  ShowActive();
  struct Case {
    bool readOnly, directInput;
    int buttonWidth;
    int clicksByButton, clicksByKey;
  } cases[] = {
      {false, true, 21, 1, 1},  {true, true, 21, 0, 0},
      {false, false, 21, 1, 1}, {false, true, 1, -1, 1},  // the button is hidden, the key still works
      {false, true, 0, -1, 0},                            // no button, no key
  };
  for (const Case& c : cases) {
    edit->SetReadOnly(c.readOnly);
    edit->SetDirectInput(c.directInput);
    edit->SetButtonWidth(c.buttonWidth);
    // The host is shown only when the button is wider than 1 pixel.
    EXPECT_EQ(edit->ButtonHost->isVisible(), c.buttonWidth > 1);
    if (c.clicksByButton >= 0) {
      buttonClicks = 0;
      PressButton(edit->Button);
      EXPECT_EQ(buttonClicks, c.clicksByButton) << "button, case width " << c.buttonWidth;
      buttonClicks = 0;
      edit->DoClick();
      EXPECT_EQ(buttonClicks, c.clicksByButton) << "DoClick, case width " << c.buttonWidth;
    }
    buttonClicks = 0;
    edit->setText(QStringLiteral("abc"));
    Key(edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(buttonClicks, c.clicksByKey) << "key, width " << c.buttonWidth << " read-only " << c.readOnly;
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));  // the key is consumed
  }
}

TEST_F(ComboEdit, DirectInputOffStopsTypingButNotCode) {
  ShowActive();
  edit->setFocus();
  edit->SetDirectInput(false);
  // With direct input off, typed keys do nothing, but SetText still changes the text and raises
  // OnChange once.
  Key(edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_EQ(edit->text(), QString());
  edit->SetText(QStringLiteral("set"));
  EXPECT_EQ(edit->text(), QStringLiteral("set"));
  EXPECT_EQ(changes, 1);
  edit->SetDirectInput(true);
  // Moves the cursor to the end without selecting, so the typed "x" is appended.
  edit->end(false);
  Key(edit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  EXPECT_EQ(edit->text(), QStringLiteral("setx"));
  EXPECT_EQ(changes, 2);
  // Switching to upper case converts the existing text and every later keystroke.
  edit->SetCharCase(TEditCharCase::ecUpperCase);
  EXPECT_EQ(edit->text(), QStringLiteral("SETX"));
  Key(edit, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
  EXPECT_EQ(edit->text(), QStringLiteral("SETXY"));
}

TEST_F(ComboEdit, EnterAndEscapeReachTheForm) {
  auto* ok = new QPushButton(QStringLiteral("OK"), form.get());
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), form.get());
  int okClicks = 0, cancelClicks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
  QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelClicks; });
  // Return and Escape are not consumed by the edit; they pass on to the form's default and cancel
  // buttons.
  form->SetDefaultButton(ok);
  form->SetCancelButton(cancel);
  ShowActive();
  edit->setFocus();
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(okClicks, 1);
  Key(edit, Qt::Key_Escape);
  EXPECT_EQ(cancelClicks, 1);
}

TEST_F(ComboEdit, EllipsisPictures) {
  struct Case {
    int buttonWidth;
    std::string art;
  } cases[] = {
      {16, Rows({"hhhhhhhhhh", "##hh##hh##", "##hh##hh##", "hhhhhhhhhh"})},
      {21, Rows({"hhhhhhhhhhhhhhh", "h##hhh##hhh##hh", "h##hhh##hhh##hh", "hhhhhhhhhhhhhhh"})},
      {8, Rows({"hh", "##", "##", "hh"})},  // too narrow: the dots overlap within the picture's two pixels
  };
  for (const Case& c : cases) {
    TComboEdit e(form.get());
    e.resize(150, 21);
    e.SetButtonWidth(c.buttonWidth);
    e.SetGlyphKind(TGlyphKind::gkEllipsis);
    EXPECT_EQ(Art(e.Glyph().Image(), Legend()), c.art) << c.buttonWidth;
    EXPECT_TRUE(e.Glyph().Monochrome());
    EXPECT_EQ(e.NumGlyphs(), 1);
    e.SetNumGlyphs(3);  // an ellipsis has one picture whatever is asked
    EXPECT_EQ(e.NumGlyphs(), 1);
  }
  edit->SetGlyphKind(TGlyphKind::gkDropDown);
  EXPECT_FALSE(edit->Glyph().Empty());
  TBitmap own;
  own.SetSize(8, 8);
  // Setting a custom picture switches the kind back to gkCustom, and that kind accepts more than
  // one glyph.
  edit->SetGlyph(own);
  EXPECT_EQ(edit->GlyphKind(), TGlyphKind::gkCustom);
  edit->SetNumGlyphs(2);
  EXPECT_EQ(edit->NumGlyphs(), 2);
}

TEST_F(ComboEdit, CategoryPickerButtonFace) {
  edit->SetButtonWidth(16);
  edit->SetGlyphKind(TGlyphKind::gkEllipsis);
  edit->show();
  const QImage face = edit->Button->grab().toImage();
  // The face is the button width by the 17-pixel host height.
  ASSERT_EQ(face.size(), QSize(16, 17));
  // Three 2 x 2 dots centred: the 10 x 4 picture at x 3, y 6 (the top layout's automatic margin).
  EXPECT_EQ(Art(face, QRect(2, 6, 12, 4), Legend()),
            Rows({"............", ".##..##..##.", ".##..##..##.", "............"}));
  // The edit button's own left edge: face, then highlight, beside the bevel.
  EXPECT_EQ(Art(face, QRect(0, 0, 3, 4), Legend()), Rows({".hh", ".h.", ".h.", ".h."}));
  // Disabling the edit disables its button, and the dots are then drawn in the greyed style.
  edit->setEnabled(false);
  EXPECT_FALSE(edit->Button->isEnabled());
  const QImage greyed = edit->Button->grab().toImage();
  EXPECT_EQ(Art(greyed, QRect(2, 6, 12, 4), Legend()),
            Rows({"............", ".ss..ss..ss.", ".ssh.ssh.ss.", "..hh..hh..h."}));
}

TEST_F(ComboEdit, PopupOpensWhereItFitsAndClosesAcceptingOnlyWhenAsked) {
  auto* pe = new PopupEdit(form.get());
  pe->OnChange = [this](QObject*) { ++changes; };
  ShowActive();
  // The screen size gives the limits the popup is clamped to.
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  struct Case {
    QPoint at;
    TPopupAlign align;
    bool above;
    int x;  // expected left, -1: the edit's own left
  } cases[] = {
      {{200, 40}, TPopupAlign::epaRight, false, -2},  // right edges line up
      {{200, 40}, TPopupAlign::epaLeft, false, -1},
      {{200, screen.height() - 40}, TPopupAlign::epaRight, true, -2},
      {{screen.width() - 60, 40}, TPopupAlign::epaLeft, false, -2},  // shifted left to stay on screen
      {{0, 40}, TPopupAlign::epaRight, false, -1},  // not left of the edit when that is off screen
      {{-30, 40}, TPopupAlign::epaLeft, false, 0},  // never left of 0
  };
  for (const Case& c : cases) {
    // Moving the form by (10, 10) less than the target puts the edit's origin at c.at.
    form->move(c.at - QPoint(10, 10));
    pe->setGeometry(10, 10, 60, 21);
    QApplication::processEvents();
    const QPoint origin = pe->mapToGlobal(QPoint(0, 0));
    pe->PopupAlign = c.align;
    pe->setText(QStringLiteral("start"));
    changes = 0;
    pe->DoClick();
    ASSERT_TRUE(pe->GetPopupVisible());
    // The 80-pixel popup opens below the 21-pixel edit unless it would not fit, in which case it
    // opens just above.
    EXPECT_EQ(pe->popup->pos().y(), c.above ? origin.y() - 80 : origin.y() + 21);
    // -2 lines up the right edges: origin.x - (120 - 60). For the case at x -30, the result is
    // then clamped to 0.
    int expectedX = c.x == -1 ? origin.x() : c.x == -2 ? origin.x() - (120 - 60) : c.x;
    expectedX = std::max(0, std::min(expectedX, screen.width() - 120));  // kept on the screen
    EXPECT_EQ(pe->popup->pos().x(), expectedX);
    EXPECT_EQ(pe->popup->value, QVariant(QStringLiteral("start")));
    EXPECT_TRUE(pe->isReadOnly());  // dropped down by the button: no typing meanwhile
    // Closing without accepting restores typing and leaves the text as it was.
    pe->PopupCloseUp(pe, false);
    EXPECT_FALSE(pe->GetPopupVisible());
    EXPECT_FALSE(pe->isReadOnly());
  }

  form->move(50, 50);
  // The button pressed while the popup is down closes it accepting and does not reopen it.
  pe->DoClick();
  pe->popup->value = QStringLiteral("picked");
  // A press while the popup is down closes it accepting: the popup's value becomes the text,
  // OnChange fires once and the edit is marked modified.
  PressButton(pe->Button);
  EXPECT_FALSE(pe->GetPopupVisible());
  EXPECT_FALSE(pe->popup->isVisible());
  EXPECT_EQ(pe->text(), QStringLiteral("picked"));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(pe->isModified());

  // Enter accepts, Escape does not; typing while it is down raises no OnChange.
  pe->setFocus();
  // Escape keeps the earlier text and Return takes the popup's "other", with one OnChange.
  for (auto [key, expected] : {std::pair{Qt::Key_Escape, "picked"}, std::pair{Qt::Key_Return, "other"}}) {
    pe->DoClick();
    pe->popup->value = QStringLiteral("other");
    changes = 0;
    Key(pe, key);
    EXPECT_FALSE(pe->GetPopupVisible());
    EXPECT_EQ(pe->text(), QString::fromLatin1(expected));
    EXPECT_EQ(changes, key == Qt::Key_Return ? 1 : 0);
  }
  pe->SetDirectInput(true);
  pe->PopupAlign = TPopupAlign::epaRight;
  pe->DoClick();
  // Even when the edit is made editable while the popup is down, typing raises no OnChange.
  pe->setReadOnly(false);
  changes = 0;
  pe->end(false);
  Key(pe, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
  EXPECT_EQ(pe->text(), QStringLiteral("otherz"));
  EXPECT_EQ(changes, 0);
  // A click elsewhere closes without taking the value.
  auto* elsewhere = new QLabel(QStringLiteral("x"), form.get());
  elsewhere->setGeometry(200, 60, 40, 20);
  elsewhere->show();
  // A press on another widget closes the popup without taking its value.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), elsewhere->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(elsewhere, &press);
  EXPECT_FALSE(pe->GetPopupVisible());
  EXPECT_EQ(pe->text(), QStringLiteral("otherz"));
  // A read-only edit opens no popup.
  pe->SetReadOnly(true);
  // ButtonClick on a read-only edit opens nothing.
  pe->ButtonClick();
  EXPECT_FALSE(pe->GetPopupVisible());
}

TEST_F(ComboEdit, ShortCutsAndKeyCodes) {
  // ShortCutOf combines the modifier flags with the key code; F3 maps to VK_F1 + 2, and an unknown
  // key gives 0.
  EXPECT_EQ(ShortCutOf(Qt::Key_Down, Qt::AltModifier), 32808);
  EXPECT_EQ(ShortCutOf(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier), scCtrl | scShift | 'A');
  EXPECT_EQ(ShortCutOf(Qt::Key_F3, Qt::NoModifier), VK_F1 + 2);
  EXPECT_EQ(ShortCutOf(Qt::Key_unknown, Qt::AltModifier), 0);
  uint16_t seen = 0;
  // The handler sees Alt+Down as VK_DOWN with ssAlt.
  edit->OnKeyDown = [&](QObject*, uint16_t& key, TShiftState shift) {
    seen = key;
    EXPECT_EQ(shift, ssAlt);
    key = 0;  // a handler that takes the key: the button does not act
  };
  Key(edit, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(seen, VK_DOWN);
  EXPECT_EQ(buttonClicks, 0);
}

}  // namespace
