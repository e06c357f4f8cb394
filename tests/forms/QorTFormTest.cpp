/*
 * Tests the QorTForm component. On the first show of its owning form it translates texts that
 * carry an escape character and a number through the locale table, and it restores the form's
 * placement from a registry key made from a key base and the form's name. It writes the placement
 * back when the form is destroyed. SetUp loads a made-up language file with LC_ALL set to xx, and
 * TearDown drops the table. The tests cover the translation rules per control kind, which stored
 * values are read and in what order, how windows are fitted onto the screen, and how normal,
 * minimised and maximised states are stored through ShowCmd.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/StdCtrls.h"
#include "forms/QorLocale.h"
#include "forms/QorTForm.h"
#include "platform/Registry.h"

using namespace classlib;

// gtest finds this PrintTo for QRect, so failed comparisons print "x,y WxH" instead of raw bytes.
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// The key FormKey is expected to give for a form named TestWin with the default key base; tests
// write and read it directly to prepare or check placement.
const char* kKey = "Software\\VodAvireved\\Musdex\\Forms\\TestWin";

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The form's Left, Top, Width and Height count the window frame; the stored values are the client
// rectangle of the window's normal state, which is known before a window manager frames it.
QRect Outer(TCustomForm& f) {
  return QRect(f.Left(), f.Top(), f.Width(), f.Height());
}
QSize Frame(TCustomForm& f) {
  // The frame is the outer size minus the client widget's size; the tests use it to predict the
  // client width after SetWidth.
  return QSize(f.Width(), f.Height()) - f.Widget()->size();
}
QRect Client(TCustomForm& f) {
  return f.Widget()->geometry();
}
// The rectangle stored under an open form key.
QRect StoredBounds(platform::Registry& reg) {
  return QRect(reg.ReadInteger("Left"), reg.ReadInteger("Top"), reg.ReadInteger("Width"),
               reg.ReadInteger("Height"));
}

// A kit control that only gets its hint translated.
class TKitThing : public QPushButton {
  Q_OBJECT
  Q_CLASSINFO("HintOnly", "true")
 public:
  using QPushButton::QPushButton;
};

// A form named TestWin with a translatable caption and a designed client rectangle of 40,50
// 300x200. Its own OnShow and OnDestroy write to log, so tests can see when they ran relative to
// the component's placement and writing.
class TTestWin : public TForm {
 public:
  explicit TTestWin(TBorderStyle style = TBorderStyle::bsSizeable,
                    const QString& keyBase = "VodAvireved\\Musdex") {
    SetName("TestWin");
    // Number 19 is Verzeichnissuche in the test language file.
    SetCaption(U("Test window§19"));
    setGeometry(40, 50, 300, 200);
    SetBorderStyle(style);
    // The suffix is added only when it is absent, so a second show does not double it.
    OnShow = [this](QObject*) {
      log.push_back("own show at " + std::to_string(geometry().x()));
      if (!Caption().contains(" - Musdex")) SetCaption(Caption() + " - Musdex");
      // As a form that sizes itself to its (localised) texts when it shows.
      if (growTo.isValid()) SetClientSize(growTo.width(), growTo.height());
    };
    // Records whether the key already exists when this handler runs, which shows whether the
    // component wrote the placement before handing over.
    OnDestroy = [this](QObject*) {
      platform::Registry reg;
      log.push_back(std::string("own destroy, key ") + (reg.KeyExists(kKey) ? "written" : "absent"));
    };
    // The component is created after the form's handlers are set. As the logs show, the form's
    // OnShow runs after the component's placement, and its OnDestroy runs after the key is
    // written.
    QorTForm1 = new QorTForm(this);
    QorTForm1->SetName("QorTForm1");
    QorTForm1->SetKeyBase(keyBase);
  }
  QorTForm* QorTForm1;
  std::vector<std::string> log;
  // A valid size makes OnShow set the client size, like a form that grows to fit its texts; an
  // empty QSize turns this off.
  QSize growTo;
};

void WriteLanguageFile() {
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/Musdex";
  testenv::Run("mkdir -p '" + dir + "'");
  testenv::WriteFile(
      dir + "/Musdex_xx.lng",
      "7=Seven\n19=Verzeichnissuche\n22=Okay\n23=Abbrechen\n30=Tipp\n31=Eins\n32=Zwei\n33=Spalte\n"
      "34=Seite\n35=Gruppe\n36=Datei\n37=Menue\n");
  setenv("LC_ALL", "xx", 1);
  // ASSERT_TRUE inside a void helper only returns from this helper; the test goes on but is marked
  // as failed.
  ASSERT_TRUE(InitLocale("Musdex_", 0));
}

class QorTFormTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteLanguageFile(); }
  // Dropping the table after each test keeps translations from leaking into later tests.
  void TearDown() override { CleanupLocale(); }
  testenv::KeepEnv keep{"LC_ALL"};
  testui::ScriptedUi ui;
};

TEST_F(QorTFormTest, TranslateStringTable) {
  FormPtr<TTestWin> form(new TTestWin);
  // The escape and the digits after it are read after leading blanks and an optional sign, and the
  // digits end at the first non-digit. A doubled escape is a literal one, and an escape at the
  // very end stays. When the number is in the table, the translation replaces the whole text.
  // Otherwise the text before the escape is kept, with doubled escapes reduced, as in
  // "Letters§abc" giving "Letters" and a number too large giving "Huge".
  const std::pair<const char*, const char*> cases[] = {
      {"Directory scan§19", "Verzeichnissuche"},
      {"OK§22", "Okay"},
      {"No escape", "No escape"},
      {"", ""},
      {"Ends§", "Ends§"},
      {"Two at the end§§", "Two at the end§"},
      {"a§§b", "a§b"},
      {"a§§b§7", "Seven"},
      {"a§§b§99", "a§b"},  // no translation: the default, with the pair reduced
      {"Blank§ 7", "Seven"},
      {"Signed§+7", "Seven"},
      {"Letters§abc", "Letters"},
      {"Number then text§7xyz", "Seven"},
      {"Huge§99999999999999999999", "Huge"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(form->QorTForm1->TranslateString(U(in)), U(out)) << in;
  // With '#' as the escape, § is plain text and no longer starts a number.
  form->QorTForm1->SetEscapeChar('#');
  EXPECT_EQ(form->QorTForm1->TranslateString(U("Hash#7")), U("Seven"));
  EXPECT_EQ(form->QorTForm1->TranslateString(U("Para§7")), U("Para§7"));
  form->QorTForm1->SetEscapeChar(0x80);  // the euro sign in the Windows Latin-1 code page
  // The escape is given as a single byte, yet it matches the euro sign in a UTF-16 QString.
  EXPECT_EQ(form->QorTForm1->TranslateString(U("Euro€7")), U("Seven"));
}

TEST_F(QorTFormTest, LocalisesEveryKindOfComponentOnFirstShowOnly) {
  FormPtr<TTestWin> form(new TTestWin);
  QWidget* w = form->Widget();
  // Sets the object name and returns the same pointer, so a control is made, named and kept in one
  // line.
  auto named = [](auto* o, const char* name) {
    o->setObjectName(name);
    return o;
  };
  auto* label = named(new QLabel(U("Label§31"), w), "Label1");
  label->setToolTip(U("Hint§30"));
  auto* panel = named(new TPanel(w), "Panel1");
  panel->SetCaption(U("Panel§32"));
  auto* button = named(new QPushButton(U("OK§22"), w), "Ok");
  auto* check = named(new QCheckBox(U("Check§31"), w), "Check1");
  auto* radio = named(new QRadioButton(U("Radio§32"), w), "Radio1");
  auto* speed = named(new QToolButton(w), "Speed1");
  speed->setText(U("Speed§31"));
  auto* group = named(new QGroupBox(U("Group§35"), w), "Group1");
  auto* menu = named(new QMenu(U("File§36"), w), "File1");
  menu->setToolTip(U("Menu hint§30"));
  auto* item = named(new QAction(U("Open§37"), w), "Open1");
  item->setToolTip(U("Item hint§30"));
  menu->addAction(item);
  auto* tabs = named(new QTabWidget(w), "Pages");
  auto* sheet = named(new QWidget, "Sheet1");
  tabs->addTab(sheet, U("Page§34"));
  sheet->setToolTip(U("Sheet hint§30"));
  auto* combo = named(new QComboBox(w), "Combo1");
  combo->addItems({U("One§31"), U("Two§32"), U("plain")});
  auto* list = named(new QListWidget(w), "List1");
  list->addItems({U("One§31"), U("Two§32")});
  auto* view = named(new TListView(w), "View1");
  view->setColumnCount(2);
  view->setHeaderLabels({U("Column§33"), U("File§36")});
  auto* row = new QTreeWidgetItem(view, QStringList{U("One§31"), U("Two§32")});
  auto* edit = named(new QLineEdit(U("Text§31"), w), "Edit1");
  edit->setToolTip(U("Hint§30"));
  auto* tree = named(new QTreeWidget(w), "Tree1");
  auto* node = new QTreeWidgetItem(tree, QStringList{U("Node§31")});
  auto* kit = named(new TKitThing(U("Kit§31"), w), "Kit1");
  kit->setToolTip(U("Hint§30"));

  // The first Show translates captions, titles, item texts, tab texts, header labels and most
  // hints. Menu and action hints, list-view sub-items, line-edit text, tree nodes and the text of
  // a HintOnly class stay as they are.
  form->Show();
  // The caption is translated before the form's own OnShow adds the suffix, so the suffix follows
  // the translated text.
  EXPECT_EQ(form->Caption(), U("Verzeichnissuche - Musdex"));
  EXPECT_EQ(label->text(), U("Eins"));
  EXPECT_EQ(label->toolTip(), U("Tipp"));
  EXPECT_EQ(panel->Caption(), U("Zwei"));
  EXPECT_EQ(button->text(), U("Okay"));
  EXPECT_EQ(check->text(), U("Eins"));
  EXPECT_EQ(radio->text(), U("Zwei"));
  EXPECT_EQ(speed->text(), U("Eins"));
  EXPECT_EQ(group->title(), U("Gruppe"));
  EXPECT_EQ(menu->title(), U("Datei"));
  EXPECT_EQ(menu->toolTip(), U("Menu hint§30"));  // menu items have no hint to translate
  EXPECT_EQ(item->text(), U("Menue"));
  EXPECT_EQ(item->toolTip(), U("Item hint§30"));
  EXPECT_EQ(tabs->tabText(0), U("Seite"));
  EXPECT_EQ(sheet->toolTip(), U("Tipp"));
  EXPECT_EQ(combo->itemText(0), U("Eins"));
  EXPECT_EQ(combo->itemText(1), U("Zwei"));
  EXPECT_EQ(combo->itemText(2), U("plain"));
  EXPECT_EQ(list->item(0)->text(), U("Eins"));
  EXPECT_EQ(list->item(1)->text(), U("Zwei"));
  EXPECT_EQ(row->text(0), U("Eins"));
  EXPECT_EQ(row->text(1), U("Two§32"));  // sub-items stay
  EXPECT_EQ(view->headerItem()->text(0), U("Spalte"));
  EXPECT_EQ(view->headerItem()->text(1), U("Datei"));
  EXPECT_EQ(edit->text(), U("Text§31"));
  EXPECT_EQ(edit->toolTip(), U("Tipp"));
  EXPECT_EQ(node->text(0), U("Node§31"));
  // TKitThing declares the HintOnly class info, so its text is left alone and only its tooltip is
  // translated.
  EXPECT_EQ(kit->text(), U("Kit§31"));
  EXPECT_EQ(kit->toolTip(), U("Tipp"));

  // Shown again: nothing is translated twice and the suffix is not doubled.
  label->setText(U("Again§31"));
  // Shown a second time, nothing is translated, so a text set with an escape after the first show
  // stays as it was set.
  form->Hide();
  form->Show();
  EXPECT_EQ(label->text(), U("Again§31"));
  EXPECT_EQ(form->Caption(), U("Verzeichnissuche - Musdex"));
}

TEST_F(QorTFormTest, NoKeyKeepsDesignedPlacementAndDestroyWritesIt) {
  auto* form = new TTestWin;
  // No key exists, so Show keeps the designed client rectangle.
  form->Show();
  EXPECT_EQ(form->QorTForm1->FormKey(), kKey);
  EXPECT_EQ(Client(*form), QRect(40, 50, 300, 200));
  const QSize frame = Frame(*form);
  // SetWidth counts the frame, so a width of 320 leaves 320 minus the frame width for the client.
  form->SetWidth(320);
  EXPECT_EQ(form->Widget()->width(), 320 - frame.width());
  // This client rectangle is what the destroy is expected to store.
  form->Widget()->setGeometry(70, 60, 310, 210);
  auto log = &form->log;
  std::vector<std::string> seen;
  // Wraps the form's OnDestroy so the log is copied when it runs, because the form and its log are
  // gone after Free.
  form->OnDestroy = [&, inner = std::move(form->OnDestroy)](QObject* s) {
    inner(s);
    seen = *log;
  };
  Free(form);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "own show at 40");  // the form's handler ran after placement
  EXPECT_EQ(seen[1], "own destroy, key written");
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_EQ(reg.ReadInteger("Left"), 70);
  EXPECT_EQ(reg.ReadInteger("Top"), 60);
  EXPECT_EQ(reg.ReadInteger("Width"), 310);
  EXPECT_EQ(reg.ReadInteger("Height"), 210);
  // ShowCmd 1 stands for the normal state; maximised rows in the table test store 3.
  EXPECT_EQ(reg.ReadInteger("ShowCmd"), 1);
}

// A kept window minimised and then hidden (closed through the window manager) comes back in the
// normal state where it was last left in it, and that place is stored; also when Qt's idea of its
// place changed while it was iconified (a dialog centred anew, a window manager that shows an
// iconified window where it was without telling).
TEST_F(QorTFormTest, AWindowHiddenWhileMinimisedComesBackAndIsStoredWhereItWasLeft) {
  auto* form = new TTestWin;
  form->Show();
  const QRect left(120, 130, 300, 200), elsewhere(307, 202, 300, 200);
  // The rectangle before minimising is the normal place the component must remember.
  form->Widget()->setGeometry(left);
  form->Widget()->setWindowState(Qt::WindowMinimized);
  // Moving while minimised stands for Qt reporting a new place for the iconified window; it must
  // not replace the remembered normal place.
  form->Widget()->setGeometry(elsewhere);
  form->Hide();
  EXPECT_EQ(form->NormalBounds(), left);
  // Showing again brings the window back in the normal state at the remembered place, not at the
  // place set while it was minimised.
  form->Show();
  EXPECT_FALSE(form->Widget()->isMinimized());
  EXPECT_EQ(Client(*form), left);
  // The same sequence again, but this time the window is freed while hidden, so the stored
  // rectangle must come from the remembered normal place.
  form->Widget()->setWindowState(Qt::WindowMinimized);
  form->Widget()->setGeometry(elsewhere);
  form->Hide();
  Free(form);
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_EQ(StoredBounds(reg), left);
  EXPECT_EQ(reg.ReadInteger("ShowCmd"), 1);
}

// A window minimised from the normal state, which Qt then reports at the window manager's icon
// place, is stored at its last normal rectangle: closed through the window manager first, or left
// minimised until the program ends.
TEST_F(QorTFormTest, AWindowMinimisedFromNormalIsStoredAtItsLastNormalRectangle) {
  const QRect left(120, 130, 300, 200), icon(-32000, -32000, 300, 200);
  // Both endings are run: hidden before Free, and freed while still minimised. Each round deletes
  // the key first, so neither reads the other's stored values.
  for (const bool closedFirst : {true, false}) {
    SCOPED_TRACE(closedFirst ? "closed while minimised" : "minimised at the end");
    {
      platform::Registry reg;
      reg.DeleteKey(kKey);
    }
    auto* form = new TTestWin;
    form->Show();
    form->Widget()->setGeometry(left);
    form->Widget()->setWindowState(Qt::WindowMinimized);
    form->Widget()->setGeometry(icon);
    ASSERT_EQ(Client(*form), icon) << "the platform keeps no window at the icon place";
    // NormalBounds ignores the rectangle set while minimised and keeps the one from before.
    EXPECT_EQ(form->NormalBounds(), left);
    if (closedFirst) form->Hide();
    Free(form);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(StoredBounds(reg), left);
  }
}

// A form that grows as it shows (to fit its texts, say) is fitted onto the screen at the size it
// shows with, at every show: restored from a place stored near an edge, and shown again after it
// was left near one.
TEST_F(QorTFormTest, AFormThatGrowsWhenShownIsFittedAtItsFinalSize) {
  // The stored places are taken from the available area, so they sit near its edges whatever the
  // screen size.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    const char* what;
    TBorderStyle style;
    QPoint stored;  // Left and Top
    QSize grown;
  } rows[] = {
      {"a dialog stored near the right edge, wider when shown", TBorderStyle::bsDialog,
       QPoint(area.right() - 320, area.top() + 40), QSize(500, 200)},
      {"a dialog stored near the bottom, taller when shown", TBorderStyle::bsDialog,
       QPoint(area.left() + 40, area.bottom() - 230), QSize(300, 400)},
      {"a sizeable window stored at the bottom right, larger when shown", TBorderStyle::bsSizeable,
       QPoint(area.right() - 320, area.bottom() - 230), QSize(450, 350)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      platform::Registry reg;
      reg.DeleteKey(kKey);
      ASSERT_TRUE(reg.OpenKey(kKey, true));
      reg.WriteInteger("Width", 300);
      reg.WriteInteger("Height", 200);
      reg.WriteInteger("Left", row.stored.x());
      reg.WriteInteger("Top", row.stored.y());
    }
    FormPtr<TTestWin> form(new TTestWin(row.style));
    form->growTo = row.grown;
    // Show restores the stored place near an edge, and then the form's OnShow grows the client.
    // The check expects the grown form to lie wholly on the screen, so fitting must happen after
    // the form's own handler.
    form->Show();
    // Lets queued events from the show run before the size and place are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Widget()->size(), row.grown);
    EXPECT_TRUE(area.contains(Outer(*form))) << testing::PrintToString(Outer(*form));
    // Left near the same edges at its first size, grown again as it shows again.
    form->Hide();
    // With growth off, the form goes back to its first size and is moved near the edge again. A
    // larger growth is then set, so the second show must fit the form again instead of reusing the
    // first fit.
    form->growTo = QSize();
    form->SetClientSize(300, 200);
    form->Widget()->move(row.stored);
    form->growTo = row.grown + QSize(40, 30);
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Widget()->size(), row.grown + QSize(40, 30));
    EXPECT_TRUE(area.contains(Outer(*form))) << "shown again at " << testing::PrintToString(Outer(*form));
  }
}

TEST_F(QorTFormTest, StoredPlacementIsRestoredBeforeTheFormsOwnShow) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Width", 250);
    reg.WriteInteger("Height", 150);
    reg.WriteInteger("Left", 11);
    reg.WriteInteger("Top", 12);
  }
  FormPtr<TTestWin> form(new TTestWin);
  form->Show();
  // OnShow already saw the stored Left of 11, so the placement is restored before the form's own
  // handler runs.
  EXPECT_EQ(form->log.at(0), "own show at 11");
  EXPECT_EQ(Client(*form), QRect(11, 12, 250, 150));
}

TEST_F(QorTFormTest, ReadingStopsAtTheFirstMissingValue) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Width", 260);
    reg.WriteInteger("Left", 5);  // never reached: Height is missing
    reg.WriteString("Top", "7");
  }
  FormPtr<TTestWin> form(new TTestWin);
  form->Show();
  // Width is read first and applied. Height is missing, so reading stops there: Left and Top are
  // never read, and the designed 40, 50 and height 200 stay.
  EXPECT_EQ(Client(*form), QRect(40, 50, 260, 200));
}

TEST_F(QorTFormTest, FixedBorderStoresAndRestoresOnlyThePosition) {
  for (TBorderStyle style : {TBorderStyle::bsDialog, TBorderStyle::bsSingle}) {
    {
      platform::Registry reg;
      ASSERT_TRUE(reg.OpenKey(kKey, true));
      reg.WriteInteger("Width", 999);
      reg.WriteInteger("Height", 999);
      reg.WriteInteger("Left", 21);
      reg.WriteInteger("Top", 22);
    }
    auto* form = new TTestWin(style);
    form->Show();
    // With a fixed border the stored 999 by 999 is ignored; only Left and Top are applied to the
    // designed 300 by 200.
    EXPECT_EQ(Client(*form), QRect(21, 22, 300, 200));
    form->Widget()->move(form->Widget()->pos() + QPoint(10, 0));
    Free(form);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // The form was moved 10 to the right from 21, so 31 is written back.
    EXPECT_EQ(reg.ReadInteger("Left"), 31);
    EXPECT_EQ(reg.ReadInteger("Width"), 999);  // not rewritten
    // No ShowCmd is written for a fixed-border form.
    EXPECT_FALSE(reg.ValueExists("ShowCmd"));
  }
}

TEST_F(QorTFormTest, PositionOffEveryScreenIsPulledBack) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Width", 300);
    reg.WriteInteger("Height", 200);
    reg.WriteInteger("Left", 5000);
    reg.WriteInteger("Top", -4000);
  }
  FormPtr<TTestWin> form(new TTestWin);
  // The stored 5000,-4000 is off every screen, so the form is pulled back until its whole outer
  // rectangle, frame included, lies in the available area.
  form->Show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect r = Outer(*form);
  EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " in " << area.width() << "x" << area.height();
}

// Stored values through the component's own reading and writing: what is stored is what comes
// back, start after start; values that cannot be a window are ignored; a window is fitted onto
// the available screen with its frame.
TEST_F(QorTFormTest, StoredPlacementTable) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect designed(40, 50, 300, 200);
  FormPtr<TTestWin> probe(new TTestWin);
  probe->Show();
  // A probe form measures this platform's frame margins, so the expected rectangles for fitted
  // rows can be computed.
  const QRect outer = probe->Widget()->frameGeometry(), inner = probe->Widget()->geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  // The probe is destroyed before the rows, and each row deletes the key first, so whatever the
  // probe stored plays no part.
  probe.reset();
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, int>> values;  // in the order written
    QRect restored;                                   // client rectangle of the normal state
    bool maximized;
  } rows[] = {
      {"plain",
       {{"Width", 320}, {"Height", 240}, {"Left", 60}, {"Top", 70}, {"ShowCmd", 1}},
       QRect(60, 70, 320, 240),
       false},
      {"stored before the state was kept",
       {{"Width", 320}, {"Height", 240}, {"Left", 60}, {"Top", 70}},
       QRect(60, 70, 320, 240),
       false},
      {"maximised quit",
       {{"Width", 320}, {"Height", 240}, {"Left", 60}, {"Top", 70}, {"ShowCmd", 3}},
       QRect(60, 70, 320, 240),
       true},
      {"off screen", {{"Width", 300}, {"Height", 200}, {"Left", 100000}, {"Top", 100000}}, designed, false},
      {"off screen to the top left",
       {{"Width", 300}, {"Height", 200}, {"Left", -5000}, {"Top", -4000}},
       designed,
       false},
      {"maximised off screen",
       {{"Width", 300}, {"Height", 200}, {"Left", 5000}, {"Top", 5000}, {"ShowCmd", 3}},
       QRect(area.right() + 1 - frame.right() - 300, area.bottom() + 1 - frame.bottom() - 200, 300, 200),
       true},
      {"maximised off screen to the top left",
       {{"Width", 300}, {"Height", 200}, {"Left", -5000}, {"Top", -4000}, {"ShowCmd", 3}},
       QRect(area.left() + frame.left(), area.top() + frame.top(), 300, 200),
       true},
      {"overflowing",
       {{"Width", 2000000000}, {"Height", 100}, {"Left", 2000000000}, {"Top", 0}, {"ShowCmd", 3}},
       designed,
       false},
      {"overflowing to the left",
       {{"Width", 2000000000}, {"Height", 100}, {"Left", -2000000000}, {"Top", 0}},
       designed,
       false},
      {"zero width", {{"Width", 0}, {"Height", 200}, {"Left", 60}, {"Top", 70}}, designed, false},
      {"negative height", {{"Width", 300}, {"Height", -200}, {"Left", 60}, {"Top", 70}}, designed, false},
      {"larger than the screen",
       {{"Width", 20000}, {"Height", 15000}, {"Left", 0}, {"Top", 0}},
       area.marginsRemoved(frame),
       false},
      {"title bar above the screen",
       {{"Width", 300}, {"Height", 200}, {"Left", 100}, {"Top", area.top() - 10}},
       QRect(100, area.top() + frame.top(), 300, 200),
       false},
      {"partly past the right edge",
       {{"Width", 300}, {"Height", 200}, {"Left", area.right() - 100}, {"Top", 70}},
       QRect(area.right() + 1 - frame.right() - 300, 70, 300, 200),
       false},
  };
  // Off-screen rows in the normal state fall back to the designed rectangle, while maximised ones
  // keep their size and are pulled into the corner with the frame inside. For an area of 0,0
  // 1920x1040 and a right frame of 1, "maximised off screen" gets x = 1919 + 1 - 1 - 300 = 1619.
  // Sizes that overflow, are zero or are negative are ignored. Sizes larger than the area are cut
  // to the area minus the frame.
  for (const Row& row : rows) {
    {
      platform::Registry reg;
      reg.DeleteKey(kKey);
      ASSERT_TRUE(reg.OpenKey(kKey, true));
      for (const auto& [name, value] : row.values) reg.WriteInteger(name, value);
    }
    // Three starts: the first restores the row, the others what the one before stored.
    for (int start = 1; start <= 3; ++start) {
      auto* form = new TTestWin;
      form->Show();
      // normalGeometry is compared rather than geometry, so maximised rows are checked against
      // their restored normal rectangle.
      EXPECT_EQ(form->Widget()->normalGeometry(), row.restored) << row.what << ", start " << start;
      EXPECT_EQ(form->Widget()->isMaximized(), row.maximized) << row.what << ", start " << start;
      Free(form);
      platform::Registry reg;
      ASSERT_TRUE(reg.OpenKey(kKey, false));
      EXPECT_EQ(StoredBounds(reg), row.restored) << row.what << ", start " << start;
      // A row stored without ShowCmd is written back with 1 after its first start.
      EXPECT_EQ(reg.ReadInteger("ShowCmd"), row.maximized ? 3 : 1) << row.what;
    }
  }
}

TEST_F(QorTFormTest, EmptyKeyBaseNeitherReadsNorWritesButTranslates) {
  // An empty key base gives an empty FormKey, so placement is neither read nor written, but the
  // texts are still translated on show.
  auto* form = new TTestWin(TBorderStyle::bsSizeable, "");
  form->Show();
  EXPECT_TRUE(form->QorTForm1->FormKey().empty());
  EXPECT_EQ(form->Caption(), U("Verzeichnissuche - Musdex"));
  Free(form);
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists(kKey));
}

TEST_F(QorTFormTest, EscapeCharZeroKeepsTextsButPlacementWorks) {
  auto* form = new TTestWin;
  // An escape of 0 turns translation off, while placement still reads and writes the key.
  form->QorTForm1->SetEscapeChar(0);
  form->Show();
  EXPECT_EQ(form->Caption(), U("Test window§19 - Musdex"));
  Free(form);
  platform::Registry reg;
  EXPECT_TRUE(reg.KeyExists(kKey));
}

TEST_F(QorTFormTest, NeverShownFormWritesNothing) {
  // A form freed without ever being shown writes no key, so it cannot overwrite a stored placement
  // with its designed one.
  Free(new TTestWin);
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists(kKey));
}

TEST_F(QorTFormTest, ComponentOnANonFormOwnerDoesNothingAndGivesHandlersBack) {
  QObject owner;
  auto* c = new QorTForm(&owner);
  // The owner is a plain QObject, so there is no owner form, and loading settings and localising
  // have nothing to act on.
  EXPECT_EQ(c->OwnerForm(), nullptr);
  c->LoadFormSettings("VodAvireved\\Musdex");  // nothing to place or translate, and no crash
  c->Localise();
  EXPECT_TRUE(c->FormKey().empty());
  auto* form = new TTestWin;
  int calls = 0;
  form->OnShow = [&](QObject*) { ++calls; };
  // A second component takes over the counting OnShow, and deleting it must give that handler
  // back; one call after Show shows it was restored and is not run twice.
  auto* second = new QorTForm(form);
  delete second;  // the form's handler is back
  form->Show();
  EXPECT_EQ(calls, 1);
  Free(form);
}

}  // namespace

#include "QorTFormTest.moc"
