/*
 * Tests the spin edit and its diagonal spin button by sending synthesized mouse, key and focus
 * events straight through QApplication::sendEvent, then checking the text, the value, the
 * callbacks and the rendered pixels. Mouse and Type build raw Qt events, Char turns a character
 * into its upper-case key code, and Counts hooks the edit's OnChange, OnTopClick and OnBottomClick
 * callbacks to count them. The cases cover hit testing of the two triangular halves, bitmap
 * drawing compared as character art, auto-repeat timing, clamping to bounds on focus loss,
 * integer, hex and float formatting and key filtering, Enter and Escape reaching the form's
 * buttons, and the switch to a standard up-down control.
 */
#include "WindowShot.h"
#include "kit/KitSpin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "classlib/NumText.h"

using kit::TKitSpinButton;
using kit::TKitSpinEdit;

namespace {

// Follows Qt's convention for the held-buttons mask: a release reports no button held, while a
// press or a move reports the given button, so a move looks like a drag with the left button.
void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// True when the edit took the key (an invalid one is swallowed with a beep).
bool Type(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &e);
  // A QKeyEvent is constructed accepted, so false here means the edit's key handling ignored the
  // event.
  return e.isAccepted();
}

// Qt's Key_A to Key_Z equal the upper-case ASCII codes, so 'x' is sent as key 'X' while the event
// text keeps the typed "x".
void Char(TKitSpinEdit& edit, char c) {
  Type(&edit, QChar(c).toUpper().unicode(), QString(QChar(c)));
}

// The lambdas capture this, so a Counts must outlive any callback the watched edit fires.
struct Counts {
  int change = 0, top = 0, bottom = 0;
  void Watch(TKitSpinEdit& e) {
    e.OnChange = [this](QObject*) { ++change; };
    // The cast proves the sender passed to OnTopClick is the edit itself, even when the click
    // started on its spin button.
    e.OnTopClick = [this](QObject* s) {
      EXPECT_TRUE(dynamic_cast<TKitSpinEdit*>(s));
      ++top;
    };
    e.OnBottomClick = [this](QObject*) { ++bottom; };
  }
};

}  // namespace

// The line between the halves runs from the bottom-left to the top-right corner, and points on it
// count as upper. For 30x20, (15,10) lies on it and is upper, while (15,11) is one pixel below and
// is lower. (0,20) is on the line and so is upper, and (29,1) is lower. A zero width is decided by
// y alone.
TEST(KitSpin, DiagonalHitTest) {
  struct {
    int w, h, x, y;
    bool lower;
  } cases[] = {
      {30, 20, 15, 10, false}, {30, 20, 15, 11, true}, {30, 20, 0, 20, false}, {30, 20, 29, 1, true},
      {30, 20, 1, 1, false},   {0, 20, 0, 10, false},  {0, 20, 0, 21, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKitSpinButton::InLowerHalf(c.w, c.h, c.x, c.y), c.lower)
        << c.w << "x" << c.h << " " << c.x << "," << c.y;
}

// Renders the three press states of a 10x8 button and maps each pixel to a character. '?' marks
// any colour outside the four palette roles, so a stray colour shows up plainly in the failed
// comparison.
TEST(KitSpin, ButtonPixels) {
  QPalette pal;
  pal.setColor(QPalette::Button, QColor(192, 192, 192));  // face
  pal.setColor(QPalette::Shadow, QColor(0, 0, 0));        // window frame
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));    // shadow
  pal.setColor(QPalette::Light, QColor(255, 255, 255));   // highlight
  pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  const std::map<QRgb, char> chars = {{classlib::ToQColor(classlib::clBtnFace, pal).rgb(), '.'},
                                      {classlib::ToQColor(classlib::clWindowFrame, pal).rgb(), '#'},
                                      {classlib::ToQColor(classlib::clBtnShadow, pal).rgb(), 's'},
                                      {classlib::ToQColor(classlib::clBtnHighlight, pal).rgb(), 'h'}};
  ASSERT_EQ(chars.size(), 4u) << "the palette's four colours must differ";
  auto art = [&](const QImage& img) {
    std::string out;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const auto it = chars.find(img.pixel(x, y));
        out += it == chars.end() ? '?' : it->second;
      }
      out += '\n';
    }
    return out;
  };
  // A 1x1 glyph filled with the face colour blends into the face, so the art shows only the frame
  // and the bevels.
  const QImage noGlyph(1, 1, QImage::Format_RGB32);
  QImage face = noGlyph;
  face.fill(classlib::ToQColor(classlib::clBtnFace, pal).rgb());
  // Unpressed, both triangles look raised: highlight on their top-left edges and shadow on their
  // bottom-right, split by a diagonal of '#' and 's'.
  EXPECT_EQ(art(TKitSpinButton::DrawBitmap(10, 8, TKitSpinButton::sbNotDown, face, face, pal)),
            "##########\n"
            "#hhhhhss##\n"
            "#h...s#hh#\n"
            "#h..s#h.s#\n"
            "#hss#h..s#\n"
            "#s.hh...s#\n"
            "##hssssss#\n"
            "##########\n");
  // With the top half pressed, the upper triangle's top-left edge turns to shadow and its
  // highlight is gone, while the lower triangle keeps its raised look.
  EXPECT_EQ(art(TKitSpinButton::DrawBitmap(10, 8, TKitSpinButton::sbTopDown, face, face, pal)),
            "##########\n"
            "#ssssss###\n"
            "#s....#hh#\n"
            "#s...#h.s#\n"
            "#s...h..s#\n"
            "#..hh...s#\n"
            "##hssssss#\n"
            "##########\n");
  // With the bottom half pressed, the lower triangle's shadow and highlight swap, and the upper
  // half matches the unpressed art.
  EXPECT_EQ(art(TKitSpinButton::DrawBitmap(10, 8, TKitSpinButton::sbBottomDown, face, face, pal)),
            "##########\n"
            "#hhhhhss##\n"
            "#h...s#ss#\n"
            "#h..s#sss#\n"
            "#hss#ss.h#\n"
            "#s.sss..h#\n"
            "##sshhhhh#\n"
            "##########\n");
}

TEST(KitSpin, ArrowsSitInTheirHalves) {
  const QPalette pal;
  const QRgb black = qRgb(0, 0, 0);
  const QImage up = TKitSpinButton::DefaultUpGlyph(), down = TKitSpinButton::DefaultDownGlyph();
  // 20 x 20: the up arrow's cell starts at (3, 3), one further when pressed; the down arrow's at
  // (11, 11) in every state. Their top rows are "..##..".
  const QImage normal = TKitSpinButton::DrawBitmap(20, 20, TKitSpinButton::sbNotDown, up, down, pal);
  const QImage pressed = TKitSpinButton::DrawBitmap(20, 20, TKitSpinButton::sbTopDown, up, down, pal);
  // Column 5 is the cell's left edge at 3 plus the two '.' before the first ink in the glyph's top
  // row.
  EXPECT_EQ(normal.pixel(5, 3), black);
  EXPECT_NE(normal.pixel(4, 3), black);
  // Pressed, the same ink moves one pixel right and one down, to (6, 4).
  EXPECT_EQ(pressed.pixel(6, 4), black);
  EXPECT_NE(pressed.pixel(5, 3), black);
  EXPECT_EQ(normal.pixel(13, 11), black);
  EXPECT_EQ(pressed.pixel(13, 11), black);
  EXPECT_EQ(normal.pixel(11, 14), black);  // the down arrow's widest row
  // A zero width yields a null image instead of a drawing.
  EXPECT_TRUE(TKitSpinButton::DrawBitmap(0, 5, TKitSpinButton::sbNotDown, up, down, pal).isNull());
}

TEST(KitSpin, FinderFieldStepsAndRepeats) {
  TKitSpinEdit edit;
  edit.resize(80, 24);
  edit.SetValue(64);
  EXPECT_DOUBLE_EQ(edit.GetValue(), 64.0);
  EXPECT_EQ(edit.text(), "64");
  Counts counts;
  counts.Watch(edit);
  TKitSpinButton* button = edit.SpinButton();
  ASSERT_NE(button, nullptr);
  button->resize(20, 20);
  // (3,3) is in the upper half, so the press steps at once (64 becomes 65) and starts the repeat
  // timer with a 400 ms first delay.
  Mouse(button, QEvent::MouseButtonPress, {3, 3});
  EXPECT_EQ(edit.text(), "65");
  ASSERT_NE(button->RepeatTimer(), nullptr);
  EXPECT_EQ(button->RepeatTimer()->interval(), 400);
  EXPECT_TRUE(button->RepeatTimer()->isActive());
  // TimerExpired is called directly, so no event loop is needed. Each call steps once, and the
  // first one drops the interval to 100 ms.
  button->TimerExpired();
  EXPECT_EQ(edit.text(), "66");
  EXPECT_EQ(button->RepeatTimer()->interval(), 100);
  button->TimerExpired();
  EXPECT_EQ(edit.text(), "67");
  // Three steps so far, the press and two expiries, and each fired OnChange and OnTopClick once.
  EXPECT_EQ(counts.change, 3);
  EXPECT_EQ(counts.top, 3);
  // Leaving the pressed half stops the repeats; coming back resumes them.
  Mouse(button, QEvent::MouseMove, {40, 40});
  EXPECT_EQ(button->Down(), TKitSpinButton::sbNotDown);
  button->TimerExpired();
  EXPECT_EQ(edit.text(), "67");
  Mouse(button, QEvent::MouseMove, {2, 2});
  EXPECT_EQ(button->Down(), TKitSpinButton::sbTopDown);
  button->TimerExpired();
  EXPECT_EQ(edit.text(), "68");
  Mouse(button, QEvent::MouseButtonRelease, {2, 2});
  EXPECT_EQ(button->Down(), TKitSpinButton::sbNotDown);
  button->TimerExpired();  // the timer fires on, doing nothing
  EXPECT_EQ(edit.text(), "68");
  // (18,18) lies below the diagonal, so this press and release step down once, from 68 to 67, with
  // one OnBottomClick.
  Mouse(button, QEvent::MouseButtonPress, {18, 18});
  Mouse(button, QEvent::MouseButtonRelease, {18, 18});
  EXPECT_EQ(edit.text(), "67");
  EXPECT_EQ(counts.bottom, 1);
  EXPECT_EQ(edit.GetAsInteger(), 67);
}

TEST(KitSpin, RepeatHandlerFailureGoesToTheApplication) {
  TKitSpinButton button;
  button.resize(20, 20);
  int calls = 0;
  testui::ShownExceptions shown;
  // The first call comes from the press and the second from the repeat timer. The exception thrown
  // there must reach the application's error display and stop the timer.
  button.OnTopClick = [&](QObject*) {
    if (++calls == 2) throw std::runtime_error("step failed");
  };
  Mouse(&button, QEvent::MouseButtonPress, {2, 2});
  ASSERT_TRUE(button.RepeatTimer()->isActive());
  // Driven by the event loop, as the timer would be.
  button.RepeatTimer()->start(0);
  EXPECT_TRUE(testenv::PumpUntil([&] { return !shown.messages.empty(); }));
  EXPECT_EQ(shown.messages, std::vector<std::string>{"step failed"});
  EXPECT_FALSE(button.RepeatTimer()->isActive());
}

// Each case types a text, reads the value, then sends a focus-out and checks the text left behind.
// With min and max both 0 no bound applies, so -5 survives. 42 in [1,10] still reads 42 but
// becomes 10 on exit.
TEST(KitSpin, BoundsAndClamping) {
  struct {
    double min, max;
    const char* typed;
    double read;
    const char* afterExit;
  } cases[] = {
      {0, 0, "-5", -5, "-5"}, {1, 10, "42", 42, "10"}, {1, 10, "0", 0, "1"},
      {1, 10, "7", 7, "7"},   {2, 9, "abc", 2, "abc"},  // letters read as MinValue and stay as typed
      {10, 1, "5", 5, "10"},                            // crossed bounds end on one of them
  };
  {
    TKitSpinEdit edit;
    edit.SetMinValue(-2.7);
    edit.setText("x");
    EXPECT_DOUBLE_EQ(edit.GetValue(), -2);  // MinValue truncated toward zero
  }
  for (const auto& c : cases) {
    QWidget host;
    auto* edit = new TKitSpinEdit(&host);
    auto* other = new QLineEdit(&host);
    host.show();
    edit->SetMinValue(c.min);
    edit->SetMaxValue(c.max);
    edit->setText(c.typed);
    EXPECT_DOUBLE_EQ(edit->GetValue(), c.read) << c.typed;
    edit->setFocus();
    // The FocusOut event is sent directly, so clamping does not depend on the window manager
    // moving focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), c.afterExit) << c.typed;
    (void)other;
  }
  TKitSpinEdit edit;
  edit.SetMinValue(1);
  edit.SetMaxValue(10);
  edit.SetValue(10);
  Counts counts;
  counts.Watch(edit);
  // At the maximum, UpClick still reports the click through OnTopClick, but it leaves the text at
  // 10 and fires no OnChange.
  edit.UpClick(&edit);
  EXPECT_EQ(edit.text(), "10");
  EXPECT_EQ(counts.top, 1);
  EXPECT_EQ(counts.change, 0);
}

TEST(KitSpin, IntegerTextsHoldThirtyTwoBits) {
  TKitSpinEdit edit;
  struct {
    TKitSpinEdit::TValueType type;
    double value;
    const char* text;
  } cases[] = {
      {TKitSpinEdit::vtInt, 1e12, "2147483647"}, {TKitSpinEdit::vtInt, -1e12, "-2147483648"},
      {TKitSpinEdit::vtInt, 2.5, "2"},           {TKitSpinEdit::vtInt, 3.5, "4"},
      {TKitSpinEdit::vtHex, -1, "FFFFFFFF"},     {TKitSpinEdit::vtHex, 1e12, "7FFFFFFF"},
      {TKitSpinEdit::vtHex, 255, "FF"},          {TKitSpinEdit::vtInt, std::nan(""), "0"},
  };
  for (const auto& c : cases) {
    // The type is set before the value because the text is formatted for the current type.
    edit.SetValueType(c.type);
    edit.SetValue(c.value);
    EXPECT_EQ(edit.text(), c.text) << c.value;
  }
  edit.SetValueType(TKitSpinEdit::vtInt);
  edit.setText("99999999999");
  EXPECT_EQ(edit.GetValue(), 0);  // out of range: MinValue
}

TEST(KitSpin, HexAndFloatKeys) {
  // Fixes the decimal separator to '.' for the scope, so float parsing and the key filter do not
  // depend on the locale.
  classlib::SeparatorScope dot('.');
  TKitSpinEdit edit;
  edit.SetValueType(TKitSpinEdit::vtHex);
  edit.setText("ff");
  EXPECT_DOUBLE_EQ(edit.GetValue(), 255);
  // Hex 0xFF plus an increment of 1 gives 0x100, shown without a prefix.
  edit.UpClick(&edit);
  EXPECT_EQ(edit.text(), "100");
  for (QChar c : {QChar('g'), QChar('.'), QChar(' ')}) EXPECT_FALSE(edit.IsValidChar(c)) << int(c.unicode());
  EXPECT_TRUE(edit.IsValidChar('a'));
  // Carriage return (13) passes the filter, so Enter still reaches the edit.
  EXPECT_TRUE(edit.IsValidChar(QChar(13)));

  edit.SetValueType(TKitSpinEdit::vtFloat);
  edit.SetDecimal(2);
  edit.setText("1.5");
  edit.UpClick(&edit);
  // With two decimals, 1.5 plus 1 is shown as 2.50.
  EXPECT_EQ(edit.text(), "2.50");
  EXPECT_FALSE(edit.IsValidChar('.'));  // a second full stop
  edit.setText("1e5");
  // The text already holds an exponent, so a second 'e' is refused.
  EXPECT_FALSE(edit.IsValidChar('e'));
  edit.setText("15");
  // "15" has neither a full stop nor an exponent, so both '.' and 'E' are accepted, while 'x'
  // never is.
  EXPECT_TRUE(edit.IsValidChar('.'));
  EXPECT_TRUE(edit.IsValidChar('E'));
  EXPECT_FALSE(edit.IsValidChar('x'));

  // Typed keys: a refused one never reaches the text.
  edit.setText("");
  edit.setFocus();
  // '1' is typed, 'x' is refused, the first '.' is taken, the second '.' is refused as a repeat,
  // and '5' is typed, which gives "1.5".
  Char(edit, '1');
  Char(edit, 'x');
  Char(edit, '.');
  Char(edit, '.');
  Char(edit, '5');
  EXPECT_EQ(edit.text(), "1.5");
}

// Keys that edit rather than type: X11 gives Delete the text U+007F and Backspace U+0008.
TEST(KitSpin, EditingKeysPassTheCharacterFilter) {
  TKitSpinEdit edit;
  EXPECT_TRUE(edit.IsValidChar(QChar(0x7f)));
  EXPECT_TRUE(edit.IsValidChar(QChar(8)));
  edit.setText("1234");
  edit.setFocus();
  // With the cursor after '1', Delete removes the '2' and Backspace then removes the '1'.
  edit.setCursorPosition(1);
  EXPECT_TRUE(Type(&edit, Qt::Key_Delete, QString(QChar(0x7f))));
  EXPECT_EQ(edit.text(), "134");
  EXPECT_TRUE(Type(&edit, Qt::Key_Backspace, QString(QChar(8))));
  EXPECT_EQ(edit.text(), "34");
  // A field that takes no typing takes no editing key either.
  edit.SetEditorEnabled(false);
  EXPECT_FALSE(edit.IsValidChar(QChar(0x7f)));
}

TEST(KitSpin, ChangingTheTypeRereadsTheText) {
  TKitSpinEdit edit;
  // Switching to hex re-reads the existing text "10" as hexadecimal, giving 16 without changing
  // the text. The increment of 2.5 becomes 2 for the integer type.
  edit.setText("10");
  edit.SetIncrement(2.5);
  edit.SetValueType(TKitSpinEdit::vtHex);
  EXPECT_DOUBLE_EQ(edit.GetValue(), 16);
  EXPECT_EQ(edit.text(), "10");
  EXPECT_DOUBLE_EQ(edit.Increment(), 2);
  // 0.4 survives while the type is float and is only reduced on the return to vtInt.
  edit.SetIncrement(0.4);
  edit.SetValueType(TKitSpinEdit::vtFloat);
  edit.SetValueType(TKitSpinEdit::vtInt);
  EXPECT_DOUBLE_EQ(edit.Increment(), 1);  // an increment that rounds to 0 becomes 1
}

TEST(KitSpin, EditorDisabledStillSteps) {
  TKitSpinEdit edit;
  // With the editor disabled, typed characters and editing keys are refused, Enter passes, paste
  // leaves the text unchanged, and Up and Down still step.
  edit.SetEditorEnabled(false);
  edit.SetValue(3);
  EXPECT_FALSE(edit.IsValidChar('5'));
  EXPECT_FALSE(edit.IsValidChar(QChar(8)));  // backspace
  EXPECT_TRUE(edit.IsValidChar(QChar(13)));
  edit.setFocus();
  edit.selectAll();
  QApplication::clipboard()->setText("77");
  // Ctrl+V carries the control character 0x16 as its text. The selected "3" must survive the paste
  // attempt.
  Type(&edit, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
  EXPECT_EQ(edit.text(), "3");
  Type(&edit, Qt::Key_Up, QString());
  EXPECT_EQ(edit.text(), "4");
  Type(&edit, Qt::Key_Down, QString());
  Type(&edit, Qt::Key_Down, QString());
  EXPECT_EQ(edit.text(), "2");
  // Turning the arrow keys off stops Up from stepping.
  edit.SetArrowKeys(false);
  Type(&edit, Qt::Key_Up, QString());
  EXPECT_EQ(edit.text(), "2");
  // Editing is enabled again, so the refusal that follows comes from the read-only state alone.
  edit.SetEditorEnabled(true);
  edit.setReadOnly(true);
  edit.UpClick(&edit);  // a read-only field only beeps
  EXPECT_EQ(edit.text(), "2");
}

// Return in the edit must click the form's default button once, and Escape must click its cancel
// button once, neither touching the other.
TEST(KitSpin, EnterAndEscapeReachTheFormsButtons) {
  classlib::FormPtr<classlib::TForm> owner(new classlib::TForm());
  classlib::TForm& form = *owner;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new TKitSpinEdit(&form);
  auto* search = new QPushButton("Search", &form);
  auto* cancel = new QPushButton("Cancel", &form);
  layout->addWidget(edit);
  layout->addWidget(search);
  layout->addWidget(cancel);
  form.SetDefaultButton(search);
  form.SetCancelButton(cancel);
  int searched = 0, cancelled = 0;
  QObject::connect(search, &QPushButton::clicked, [&] { ++searched; });
  QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelled; });
  form.show();
  edit->setFocus();
  Type(edit, Qt::Key_Return, "\r");
  EXPECT_EQ(searched, 1);
  EXPECT_EQ(cancelled, 0);
  Type(edit, Qt::Key_Escape, QString(QChar(27)));
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(searched, 1);
  form.hide();
}

// The edit starts with the diagonal spin button inside its right edge, and the text margin
// reserves at least the button's width. bkStandard swaps in an up-down control of
// StandardButtonWidth, at most 15 pixels, whose buttons step the value by one each click.
TEST(KitSpin, StandardButtonAndLayout) {
  QWidget host;
  auto* edit = new TKitSpinEdit(&host);
  edit->setGeometry(10, 10, 120, 26);
  host.resize(200, 60);
  host.show();
  EXPECT_NE(edit->SpinButton(), nullptr);
  EXPECT_EQ(edit->UpDown(), nullptr);
  EXPECT_LE(edit->SpinButton()->geometry().right(), edit->width());
  EXPECT_GE(edit->textMargins().right(), edit->GetButtonWidth());
  edit->SetButtonKind(TKitSpinEdit::bkStandard);
  ASSERT_NE(edit->UpDown(), nullptr);
  EXPECT_EQ(edit->SpinButton(), nullptr);
  EXPECT_EQ(edit->UpDown()->width(), TKitSpinEdit::StandardButtonWidth());
  EXPECT_LE(TKitSpinEdit::StandardButtonWidth(), 15);
  edit->SetValue(5);
  edit->UpDown()->UpButton()->click();
  EXPECT_EQ(edit->text(), "6");
  edit->UpDown()->DownButton()->click();
  edit->UpDown()->DownButton()->click();
  EXPECT_EQ(edit->text(), "4");
  edit->resize(120, 2);  // below the minimum height
  EXPECT_GE(edit->height(), edit->GetMinHeight());
  // Back to the diagonal kind at its normal size before the host is captured.
  edit->SetButtonKind(TKitSpinEdit::bkDiagonal);
  edit->resize(120, 26);
  testshot::Save(&host, "kit-spinedit");
}
