/*
 * Checks the kit's list boxes and check list box from the outside. It covers how they measure
 * width, report errors and item rectangles, and sort while keeping per-item states. It also covers
 * how they paint selections and check pictures, how they answer clicks and keys, and how check
 * states survive the value stream, form properties, ini files and the registry. Each test builds
 * its own widget on a palette fixed by the fixture. Helpers show a widget and flush events before
 * geometry is read, and they deliver synthetic events with sendEvent, so each effect can be
 * checked right after the call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "PixelArt.h"
#include "ShownErrors.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "classlib/Exceptions.h"
#include "classlib/IniFiles.h"
#include "kit/spare/KitLists.h"

using namespace kit;
using namespace pixelart;

namespace {

class KitLists : public ::testing::Test {
 protected:
  // Fixing the palette before every test lets colours grabbed from the screen be compared with
  // fixed constants.
  void SetUp() override { UseFixedPalette(); }
};

// Text widths measured twice may round apart by a pixel.
void ExpectWidth(int actual, const QFontMetrics& fm, const QString& text) {
  // The measured text is streamed into the failure message so a mismatch names the string
  // involved.
  EXPECT_NEAR(actual, fm.horizontalAdvance(text), 1) << text.toStdString();
}

// Compares colours per channel with a tolerance of 4 and ignores alpha; 0x3399FF and 0x3697FC are
// near (differences 3, 2, 3), while 0x3399FF and 0x3399F0 are not (15).
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 &&
         std::abs(qBlue(a) - qBlue(b)) <= 4;
}

// Item rectangles and scroll ranges are only valid after the widget is shown and its pending
// layout has run. The second processEvents handles work queued by doItemsLayout; for widgets that
// are not item views the cast yields null and only the show and flush happen.
void Settle(QWidget& w) {
  w.show();
  QApplication::processEvents();
  if (auto* view = qobject_cast<QAbstractItemView*>(&w)) view->doItemsLayout();
  QApplication::processEvents();
}

// Item views take mouse input on their viewport, so both events go there; the position is in
// viewport coordinates and the global point is mapped from it. The release reports no buttons
// held, as after a real release.
void Click(TKitCustomListBox& box, QPoint viewportPos) {
  const QPointF local(viewportPos);
  const QPointF global(box.viewport()->mapToGlobal(viewportPos));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box.viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(box.viewport(), &release);
}

// Only a press is sent, carrying the typed text; the tests expect the list to act on the press
// alone.
void Key(QWidget& w, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&w, &press);
}

// Width tracking counts one extra 'x' beyond the text, so "abc" is compared with the advance of
// "abcx".
TEST_F(KitLists, TextListBoxTracksItsWidestItem) {
  TTextListBox box;
  Settle(box);
  const QFontMetrics fm(box.font());
  box.Items().Add("abc");
  ExpectWidth(box.WidestItem(), fm, "abcx");
  // The horizontal extent follows the widest item, so the scroll range matches the longest text.
  EXPECT_EQ(box.HorizontalExtent(), box.WidestItem());
  box.Items().Add("a much longer line of text");
  box.Items().Add("mid");
  ExpectWidth(box.WidestItem(), fm, "a much longer line of textx");
  Settle(box);
  // Scrolling to the far right first makes it observable that removing the widest item resets the
  // scroll position to 0.
  box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->maximum());
  box.Items().Delete(1);  // the widest goes: recomputed, and back at the left edge
  ExpectWidth(box.WidestItem(), fm, "abcx");
  EXPECT_EQ(box.horizontalScrollBar()->value(), 0);
  box.Items().Delete(1);  // a narrower one: nothing changes
  ExpectWidth(box.WidestItem(), fm, "abcx");
  box.Items().Clear();
  EXPECT_EQ(box.WidestItem(), 0);
  EXPECT_EQ(box.HorizontalExtent(), 0);

  // Tabs expand to TabWidth quarters of the width of "0".
  box.SetTabWidth(16);
  // A tab width of 16 quarters is 4 times the advance of "0".
  EXPECT_EQ(box.TabStopPixels(), 4 * fm.horizontalAdvance('0'));
  // A negative tab width is stored as 0.
  box.SetTabWidth(-3);
  EXPECT_EQ(box.TabWidth(), 0);
}

TEST_F(KitLists, AutoScrollIsEffectiveOnlyWithoutColumns) {
  TKitCustomListBox box;
  box.Items().Add("abc");
  // Without auto scroll no width is tracked, so WidestItem stays 0 after adding text.
  EXPECT_EQ(box.WidestItem(), 0);
  box.SetAutoScroll(true);
  EXPECT_GT(box.WidestItem(), 0);
  box.SetColumns(2);
  box.SetAutoScroll(false);  // equal to the effective value: the stored flag stays on
  EXPECT_TRUE(box.AutoScroll());
  // An owner-drawn width comes from the event when both events are assigned.
  box.SetColumns(0);
  box.SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  box.SetOnDrawItem([](QWidget*, int, TRect, TOwnerDrawState) {});
  box.SetOnGetItemWidth([](QWidget*, int index, int& width) { width = 100 + index; });
  // The single item has index 0, so the event reports 100 + 0 = 100.
  EXPECT_EQ(box.WidestItem(), 100);
}

// Uses three owner-drawn rows of height 10, occupying y 0–10, 10–20 and 20–30, to check
// out-of-range errors and position mapping.
TEST_F(KitLists, IndexErrorsAndPositions) {
  TKitCustomListBox box;
  box.SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  box.SetItemHeight(10);
  for (int i = 0; i < 3; ++i) box.Items().AddObject(QString("item %1").arg(i), 100 + i);
  Settle(box);
  try {
    (void)box.Items().Strings(5);
    // Reached only if Strings(5) returned normally instead of throwing.
    FAIL();
  } catch (const classlib::EStringListError& e) {
    // The message carries the offending index in parentheses.
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW((void)box.Items().Objects(-1), classlib::EStringListError);
  // With three items the valid indices are 0 to 2, so 3 is out of range for reading the selection.
  EXPECT_THROW((void)box.GetSelected(3), classlib::EStringListError);
  box.SetMultiSelect(true);
  EXPECT_THROW(box.SetSelected(3, true), classlib::EStringListError);
  box.SetMultiSelect(false);
  box.SetSelected(7, false);  // single selection: no error for an index that is not selected

  // Item 2 spans y 20–30; ItemRect(3) is the slot just past the last item, starting at 30 with the
  // same height; two past the end gives an empty rectangle.
  const TRect last = box.ItemRect(2);
  EXPECT_EQ(HeightOf(last), 10);
  const TRect below = box.ItemRect(3);
  EXPECT_EQ(below.Top, last.Bottom);
  EXPECT_EQ(HeightOf(below), 10);
  EXPECT_TRUE(box.ItemRect(4).IsEmpty());
  // y 15 falls in 10–20, item 1.
  EXPECT_EQ(box.ItemAtPos(QPoint(5, 15), true), 1);
  // y 45 lies past every row; with the flag false the result is the item count 3, with it true it
  // is -1.
  EXPECT_EQ(box.ItemAtPos(QPoint(5, 45), false), 3);
  EXPECT_EQ(box.ItemAtPos(QPoint(5, 45), true), -1);
  // A point left of the viewport maps to no item even when the flag is false.
  EXPECT_EQ(box.ItemAtPos(QPoint(-1, 5), false), -1);
  EXPECT_EQ(box.Items().Objects(2), 102);
}

// Eight items in a 40-pixel-high box make the list scroll, so the top index is a real position to
// preserve. Sorting compares without case, which puts "Alpha" before "bravo".
TEST_F(KitLists, SortingInPlaceKeepsIndexNumbersAndCarriesStates) {
  TKitCheckListBox box;
  box.resize(120, 40);
  const char* texts[] = {"delta", "Alpha", "echo", "charlie", "bravo", "foxtrot", "golf", "hotel"};
  for (int i = 0; i < 8; ++i) box.Items().AddObject(texts[i], 10 + i);
  box.SetState(0, TCheckBoxState::cbChecked);  // delta
  box.SetState(3, TCheckBoxState::cbGrayed);   // charlie
  box.SetItemEnabled(4, false);                // bravo
  Settle(box);
  box.SetTopIndex(2);
  box.SetItemIndex(3);
  const int top = box.GetTopIndex();
  box.SetSorted(true);
  EXPECT_EQ(box.Items().Texts(),
            QStringList({"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"}));
  // "Alpha" was added second, so its object is 10 + 1 = 11.
  EXPECT_EQ(box.Items().Objects(0), 11);
  EXPECT_EQ(box.GetState(3), TCheckBoxState::cbChecked);  // delta's state followed it
  EXPECT_EQ(box.GetState(2), TCheckBoxState::cbGrayed);
  EXPECT_FALSE(box.GetItemEnabled(1));
  // The selected index stays 3 even though the item there is now "delta" instead of "charlie".
  EXPECT_EQ(box.GetItemIndex(), 3);
  EXPECT_EQ(box.GetTopIndex(), top);
  // Sorted lists take new items to their place.
  EXPECT_EQ(box.Items().Add("Bz"), 2);
}

TEST_F(KitLists, GraySelectionWhileUnfocused) {
  TKitCustomListBox box;
  box.resize(80, 40);
  box.Items().Add("one");
  box.Items().Add("two");
  box.SetItemIndex(0);
  box.SetGraySelection(true);
  Settle(box);
  // OR-ing in 0xFF000000 makes every pixel opaque, so comparisons ignore alpha.
  auto backAt = [&](QPoint p) { return box.viewport()->grab().toImage().pixel(p) | 0xFF000000u; };
  const QRect r = box.visualItemRect(box.item(0));
  // The probe sits three quarters across the row, right of the short text, so it reads background
  // rather than glyph pixels.
  const QPoint probe(r.left() + r.width() * 3 / 4, r.center().y());
  box.clearFocus();
  QApplication::processEvents();
  // Without focus and with gray selection on, the selected row is painted in the face colour.
  EXPECT_EQ(backAt(probe), kFace);
  box.setFocus();
  box.activateWindow();
  QApplication::processEvents();
  // Focus may not be granted in the test environment, so the focused colour is checked only when
  // it was obtained.
  if (box.hasFocus()) {
    EXPECT_TRUE(Near(backAt(probe), QApplication::palette().color(QPalette::Highlight).rgb()));
  }
  box.SetGraySelection(false);
  box.clearFocus();
  QApplication::processEvents();
  // With gray selection off, the highlight colour is used even without focus.
  EXPECT_TRUE(Near(backAt(probe), QApplication::palette().color(QPalette::Highlight).rgb()));
}

TEST_F(KitLists, RadioListsKeepExactlyOneChecked) {
  TKitCheckListBox box;
  box.SetCheckKind(TCheckKind::ckRadioButtons);
  for (const char* t : {"a", "b", "c", "d", "e"}) box.Items().Add(t);
  box.Loaded();
  // Loaded checks the first item when a radio list has none checked.
  EXPECT_EQ(box.GetCheckedIndex(), 0);
  std::vector<int> changes;
  box.OnStateChange = [&](QObject*, int index) { changes.push_back(index); };
  box.SetChecked(3, true);
  EXPECT_EQ(box.GetCheckedIndex(), 3);
  EXPECT_FALSE(box.GetChecked(0));
  // Only the newly checked index is announced, not the unchecking of item 0.
  EXPECT_EQ(changes, std::vector<int>({3}));
  box.SetChecked(3, false);  // refused
  EXPECT_TRUE(box.GetChecked(3));

  int clicks = 0;
  box.OnClickCheck = [&](QObject*) { ++clicks; };
  // Toggling an already checked radio item leaves it checked but still fires OnClickCheck once.
  box.ToggleClickCheck(3);
  EXPECT_TRUE(box.GetChecked(3));
  EXPECT_EQ(clicks, 1);
  box.SetAllowGrayed(true);
  // Grayed states are not allowed under radio buttons, so the setter leaves the flag off.
  EXPECT_FALSE(box.AllowGrayed());
  // A stored grayed state reads unchecked under radio buttons.
  box.SetCheckKind(TCheckKind::ckCheckBoxes);
  box.SetState(1, TCheckBoxState::cbGrayed);
  box.SetCheckKind(TCheckKind::ckRadioButtons);
  EXPECT_EQ(box.GetState(1), TCheckBoxState::cbUnchecked);
  EXPECT_THROW(box.GetState(9), classlib::EStringListError);
}

// Uses three items with grayed allowed and the third disabled. Clicks near the left edge hit the
// check area, and clicks past GetCheckWidth only select.
TEST_F(KitLists, ClicksKeysAndTheCheckArea) {
  TKitCheckListBox box;
  box.resize(140, 80);
  for (const char* t : {"one", "two", "three"}) box.Items().Add(t);
  box.SetAllowGrayed(true);
  box.SetItemEnabled(2, false);
  Settle(box);
  int clicks = 0;
  box.OnClickCheck = [&](QObject*) { ++clicks; };
  const QRect r0 = box.visualItemRect(box.item(0));
  const QPoint check(r0.left() + 5, r0.center().y());
  std::vector<TCheckBoxState> seen;
  for (int i = 0; i < 3; ++i) {
    Click(box, check);
    seen.push_back(box.GetState(0));
  }
  // With grayed allowed, each click advances the state from unchecked to grayed, then checked,
  // then unchecked again.
  EXPECT_EQ(seen, std::vector<TCheckBoxState>(
                      {TCheckBoxState::cbGrayed, TCheckBoxState::cbChecked, TCheckBoxState::cbUnchecked}));
  EXPECT_EQ(clicks, 3);

  const QRect r1 = box.visualItemRect(box.item(1));
  // A click beyond the check area moves the current item but leaves its state alone.
  Click(box, QPoint(r1.left() + box.GetCheckWidth() + 10, r1.center().y()));
  EXPECT_EQ(box.GetItemIndex(), 1);
  EXPECT_EQ(box.GetState(1), TCheckBoxState::cbUnchecked);
  // Space toggles the current item (index 1), from unchecked to grayed.
  Key(box, Qt::Key_Space, " ");
  EXPECT_EQ(box.GetState(1), TCheckBoxState::cbGrayed);

  const QRect r2 = box.visualItemRect(box.item(2));
  Click(box, QPoint(r2.left() + 5, r2.center().y()));  // disabled: nothing
  EXPECT_EQ(box.GetState(2), TCheckBoxState::cbUnchecked);
  clicks = 0;
  // '+' sets every enabled item to checked, including the grayed item 1; the disabled item 2 stays
  // unchecked.
  Key(box, Qt::Key_Plus, "+");
  EXPECT_EQ(box.GetState(0), TCheckBoxState::cbChecked);
  EXPECT_EQ(box.GetState(1), TCheckBoxState::cbChecked);
  EXPECT_EQ(box.GetState(2), TCheckBoxState::cbUnchecked);
  Key(box, Qt::Key_Minus, "-");
  EXPECT_EQ(box.GetState(0), TCheckBoxState::cbUnchecked);
  // The two key presses fired OnClickCheck twice, once per key rather than once per item changed.
  EXPECT_EQ(clicks, 2);
}

TEST_F(KitLists, CheckPicturesComeFromTheStrip) {
  const TBitmap* strip = CheckBitmap();
  // 96 by 39 pixels holds 6 columns by 3 rows of 16 by 13 cells.
  ASSERT_EQ(strip->Width(), 96);
  ASSERT_EQ(strip->Height(), 39);
  // Only the colour bits are compared; the alpha byte is masked off.
  EXPECT_EQ(strip->TransparentColor() & 0xFFFFFF, 0xFF00FF);
  // Enabled unchecked and checked boxes differ; so do enabled and disabled.
  auto cell = [&](int index) { return strip->Image().copy((index % 6) * 16, (index / 6) * 13, 16, 13); };
  EXPECT_NE(cell(0), cell(1));
  EXPECT_NE(cell(1), cell(4));
  EXPECT_NE(cell(6), cell(7));

  TKitCheckListBox box;
  box.resize(140, 60);
  box.Items().Add("checked");
  box.Items().Add("plain");
  box.SetChecked(0, true);
  box.SetColor(classlib::clWhite);
  Settle(box);
  box.clearFocus();
  QApplication::processEvents();
  const QImage shot = box.viewport()->grab().toImage();
  testshot::Save(&box, "spare-checklist");
  const QRect r = box.visualItemRect(box.item(0));
  // The picture is centred in the check area and the row; with a check width of 20 it would start
  // 2 pixels in.
  const int x = r.left() + (box.GetCheckWidth() - 16) / 2, y = r.top() + (r.height() - 13) / 2;
  for (int py = 0; py < 13; ++py)
    for (int px = 0; px < 16; ++px) {
      // Cell 1, at x 16 to 31 of the first row, is the picture this test expects for the checked,
      // enabled item.
      const QRgb want = strip->Image().pixel(16 + px, py) | 0xFF000000u;
      const QRgb got = shot.pixel(x + px, y + py) | 0xFF000000u;
      // Transparent pixels of the strip must show the white background set through SetColor.
      ASSERT_EQ(got, want == 0xFFFF00FFu ? 0xFFFFFFFFu : want) << px << "," << py;
    }
}

// Values written between list markers are read back in the same order and types. EndOfList reports
// the closing marker before it is consumed, and AtEnd confirms nothing trails it.
TEST_F(KitLists, ValueStreamReadsWhatItWritesAndNothingMore) {
  TValueWriter w;
  w.WriteListBegin();
  w.WriteInteger(5);
  w.WriteInteger(-300);
  w.WriteInteger(100000);
  w.WriteBoolean(true);
  w.WriteString("häm");
  w.WriteString(std::string(300, 'x'));
  w.WriteListEnd();
  TValueReader r(w.Bytes());
  r.ReadListBegin();
  EXPECT_EQ(r.ReadInteger(), 5);
  EXPECT_EQ(r.ReadInteger(), -300);
  EXPECT_EQ(r.ReadInteger(), 100000);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadString(), "häm");
  EXPECT_EQ(r.ReadString().size(), 300u);
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  EXPECT_TRUE(r.AtEnd());

  // Short, mistyped and overlong values fail cleanly.
  for (std::string bad : {std::string("\x06\x05"
                                      "ab",
                                      4),
                          std::string("\x0C\xFF\xFF\xFF\x7F"
                                      "a",
                                      6),
                          std::string("\x03\x01", 2), std::string("\x09", 1)}) {
    TValueReader br(bad);
    // Each malformed input must raise EReadError within at most two string reads; an exception
    // from either read satisfies the check.
    EXPECT_THROW(
        {
          (void)br.ReadString();
          (void)br.ReadString();
        },
        classlib::EReadError);
  }
}

TEST_F(KitLists, FormStreamOfTheCheckListBox) {
  TKitCheckListBox box;
  box.Items().Add("one");
  box.Items().Add("two");
  box.Items().Add("three");
  box.SetState(1, TCheckBoxState::cbGrayed);
  box.SetItemEnabled(2, false);
  auto props = box.WriteProperties();
  // A box with items writes exactly two properties, the version first and the strings second.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].Name, "InternalVersion");
  EXPECT_EQ(props[1].Name, "Strings");

  TKitCheckListBox copy;
  int changes = 0;
  copy.OnStateChange = [&](QObject*, int) { ++changes; };
  copy.ReadProperties(props);
  // Reading the stored version property sets StreamVersion to 202.
  EXPECT_EQ(copy.StreamVersion, 202);
  EXPECT_EQ(copy.Items().Texts(), box.Items().Texts());
  EXPECT_EQ(copy.GetState(1), TCheckBoxState::cbGrayed);
  EXPECT_FALSE(copy.GetItemEnabled(2));
  EXPECT_EQ(changes, 0);  // nothing is announced while reading

  // With an equal ancestor only the differences are written; an empty list is not written.
  EXPECT_TRUE(copy.WriteProperties(&box).empty());
  copy.Items().SetStrings(0, "ONE");
  // A change of text alone writes nothing against the ancestor; only the state change that follows
  // produces a property.
  EXPECT_TRUE(copy.WriteProperties(&box).empty());
  copy.SetState(0, TCheckBoxState::cbChecked);
  EXPECT_EQ(copy.WriteProperties(&box).size(), 1u);
  TKitCheckListBox empty;
  // With no items one property is still written.
  EXPECT_EQ(empty.WriteProperties().size(), 1u);

  // The old layout: text, checked, enabled; a state that follows overrides for versions above 0.
  TValueWriter old;
  old.WriteListBegin();
  old.WriteString("a");
  old.WriteBoolean(true);
  old.WriteBoolean(false);
  old.WriteString("b");
  old.WriteBoolean(false);
  old.WriteBoolean(true);
  old.WriteListEnd();
  TKitCheckListBox legacy;
  // Without a version property the strings are read in the old layout: "a" is checked and
  // disabled, "b" unchecked and enabled.
  legacy.ReadProperties({{"Strings", old.Bytes()}});
  EXPECT_EQ(legacy.GetState(0), TCheckBoxState::cbChecked);
  EXPECT_FALSE(legacy.GetItemEnabled(0));
  EXPECT_TRUE(legacy.GetItemEnabled(1));

  // A state beyond the three reads unchecked.
  TValueWriter odd;
  odd.WriteListBegin();
  odd.WriteString("x");
  odd.WriteInteger(7);
  odd.WriteBoolean(true);
  odd.WriteListEnd();
  TValueWriter version;
  version.WriteInteger(202);
  TKitCheckListBox strange;
  strange.ReadProperties({{"InternalVersion", version.Bytes()}, {"Strings", odd.Bytes()}});
  EXPECT_EQ(strange.GetState(0), TCheckBoxState::cbUnchecked);
  // A cut stream fails and leaves the box usable.
  TKitCheckListBox cut;
  EXPECT_THROW(
      cut.ReadProperties({{"InternalVersion", version.Bytes()}, {"Strings", odd.Bytes().substr(0, 4)}}),
      classlib::EReadError);
  // The reading flag is cleared again after the exception, and the count of 0 shows no partly read
  // item was kept.
  EXPECT_FALSE(cut.Reading());
  EXPECT_EQ(cut.Items().Count(), 0);
}

}  // namespace

namespace {

TEST_F(KitLists, StatesStoredInIniFilesAndTheRegistry) {
  // States are written under a section named after the box's object name, as Count plus one ItemN
  // entry holding each state's number.
  const std::string file = testenv::MakeTempDir("ini") + "/states.ini";
  TKitCheckListBox box;
  box.setObjectName("Options");
  for (const char* t : {"a", "b", "c"}) box.Items().Add(t);
  box.SetState(1, TCheckBoxState::cbChecked);
  box.SetState(2, TCheckBoxState::cbGrayed);
  {
    // The inner scope ends the TIniFile's lifetime before the file is read back as text.
    classlib::TIniFile ini(file);
    ini.WriteString("Options", "Stale", "gone after saving");
    box.SaveStates(ini);
  }
  const std::string text = testenv::ReadFile(file);
  EXPECT_NE(text.find("Count=3"), std::string::npos);
  EXPECT_NE(text.find("Item1=1"), std::string::npos);
  EXPECT_NE(text.find("Item2=2"), std::string::npos);
  // Saving clears the section first, so an entry the box does not write disappears.
  EXPECT_EQ(text.find("Stale"), std::string::npos);

  TKitCheckListBox two;
  two.setObjectName("Options");
  two.Items().Add("x");
  two.Items().Add("y");
  classlib::TIniFile ini(file);
  // Restoring reads no further than the box's own item count.
  two.RestoreStates(ini);  // "Count" 3 but two items: only those
  EXPECT_EQ(two.GetState(1), TCheckBoxState::cbChecked);

  // Stored values outside the three states read unchecked; a radio list stops at its first check.
  ini.WriteInteger("Options", "Item0", 9);
  ini.WriteInteger("Options", "Item1", 1);
  ini.WriteInteger("Options", "Item2", 1);
  TKitCheckListBox radio;
  radio.setObjectName("Options");
  radio.SetCheckKind(TCheckKind::ckRadioButtons);
  for (const char* t : {"a", "b", "c"}) radio.Items().Add(t);
  std::vector<int> changed;
  radio.OnStateChange = [&](QObject*, int index) { changed.push_back(index); };
  radio.RestoreStates(ini);
  // Item0's 9 reads as unchecked, and only the first stored check (Item1) is applied, so Item2
  // stays unchecked and just index 1 is announced.
  EXPECT_EQ(radio.GetCheckedIndex(), 1);
  EXPECT_EQ(changed, std::vector<int>({1}));

  classlib::TRegIniFile reg("Software\\VodAvireved\\Musdex\\Test");
  // The same states make a round trip through the registry-backed ini class.
  box.SaveStatesReg(reg);
  TKitCheckListBox fromReg;
  fromReg.setObjectName("Options");
  for (const char* t : {"a", "b", "c"}) fromReg.Items().Add(t);
  fromReg.RestoreStatesReg(reg);
  EXPECT_EQ(fromReg.GetState(2), TCheckBoxState::cbGrayed);
}

}  // namespace
