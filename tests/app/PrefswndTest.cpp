/*
 * Checks the options window that Prefs::Edit opens by scripting it through ScriptedUi. The fixture
 * builds a Prefs over a DBManager with three display columns, one export column, player commands
 * and the category tree Rock(1) holding Punk(2), then Jazz(3). It also adds one record filed under
 * category 2. Each test hands Edit a script that runs against the shown TPrefsWin and ends with Ok
 * or Cancel; the test then checks Edit's boolean answer and the Prefs fields. InstallPrefsWindow
 * runs in the constructor, and the destructor passes an empty value to Prefs::SetEditor so no
 * editor outlives the test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CategoryFixture.h"
#include "ScriptedUi.h"
#include "WindowShot.h"
#include "app/Prefswnd.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"

using namespace classlib;

namespace {

// Fresh settings, database and category tree for each test, so a test's edits cannot reach the
// next one.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    settings = std::make_unique<Prefs>(&db);
    // Each count is kept equal to the number of entries given in the array just before it.
    settings->Columns = {ciArtist, ciTitle, ciLength};
    settings->ColumnCount = 3;
    settings->ExportColumns = {ciFile};
    settings->ExportColumnCount = 1;
    settings->Pattern = "*.mp3";
    settings->PlayerPlay = "player \"%s\"";
    settings->PlayerEnqueue = "player -q \"%s\"";
    settings->DoubleClickAction = daPlay;
    // IDs 1, 2 and 3 are what Tree prints, for example "Rock(1)[Punk(2)],Jazz(3)".
    rock = testcat::Add(&settings->Categories, "Rock", 1);
    punk = testcat::Add(&rock->Children, "Punk", 2);
    jazz = testcat::Add(&settings->Categories, "Jazz", 3);
    // Matches the highest ID handed out above.
    settings->LastCategoryID = 3;
    auto r = std::make_unique<DBRecord>();
    // The category is stored as Punk's ID in text, so removing Punk must empty it, as
    // CategoriesAddRenameRemoveOnOk checks.
    r->Category = "2";
    punkTrack = db.AppendRecord(std::move(r));
    InstallPrefsWindow();
  }
  ~OptionsTest() override { Prefs::SetEditor({}); }

  // The item texts in row order, for comparing a whole list at once.
  static std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }
  // The category tree as "Name(ID)[children]".
  static std::string Tree(const ListHead* list) {
    std::string out;
    // The walk stops before a node whose Next is null, so that last node ends the list and is
    // never read as a category.
    for (const ListNode* n = list->Head; n && n->Next; n = n->Next) {
      const CategoryNode* c = AsCategory(n);
      if (!out.empty()) out += ",";
      out += c->Name + "(" + std::to_string(c->ID) + ")";
      if (!IsListEmpty(&c->Children)) out += "[" + Tree(&c->Children) + "]";
    }
    return out;
  }
  static QTreeWidgetItem* Find(TPrefsWin& win, const char* text) {
    // value(0) yields null when nothing matches, which lets tests check that a category is gone.
    return win.Categories->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
  }
  // Runs the options through the settings' editor with a script; the editor's answer.
  bool Edit(const std::function<void(TPrefsWin&)>& script) {
    // The script runs once the window is shown modally. Returning mrNone leaves the result to the
    // Ok or Cancel button the script clicks.
    ui.modals.Expect("PrefsWin", [&](TCustomForm& form) {
      script(dynamic_cast<TPrefsWin&>(form));
      return mrNone;
    });
    return settings->Edit();
  }

  testcat::NoPlayerLookup noPlayer;
  testui::ScriptedUi ui;
  DBManager db;
  std::unique_ptr<Prefs> settings;
  CategoryNode *rock, *punk, *jazz;
  DBRecord* punkTrack;
};

using Texts_ = std::vector<std::string>;

}  // namespace

// Cancel makes Edit answer false.
TEST_F(OptionsTest, OpensWithTheSettings) {
  EXPECT_FALSE(Edit([&](TPrefsWin& win) {
    EXPECT_EQ(win.Caption(), "Options - Musdex");
    EXPECT_EQ(Texts(win.ShownCol), (Texts_{"Artist", "Title", "Length"}));
    // 14 columns exist, so 3 shown leave 11 available and 1 exported column leaves 13.
    EXPECT_EQ(win.AvailCol->count(), 11);
    EXPECT_EQ(win.AvailCol->item(0)->text(), "File");
    EXPECT_EQ(Texts(win.ExShownCol), (Texts_{"File"}));
    EXPECT_EQ(win.ExAvailCol->count(), 13);
    EXPECT_EQ(win.Pattern->text(), "*.mp3");
    EXPECT_EQ(win.WinampPlay->text(), "player \"%s\"");
    EXPECT_EQ(win.DCAction->currentIndex(), daPlay);
    EXPECT_EQ(win.DCAction->itemText(2), "enqueue in WinAmp");
    EXPECT_EQ(win.AddAll->text(), ">>");
    // One root item holds the top-level categories, so Rock and Jazz are its two children.
    QTreeWidgetItem* root = win.Categories->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Categories");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->child(0)->text(0), "Punk");
    EXPECT_TRUE(root->child(0)->isExpanded());
    // Nothing is selected yet, so Remove cannot act.
    EXPECT_FALSE(win.CatRem->isEnabled());
    // One shot of each page, switched in turn through Pages.
    testshot::Save(&win, "prefswin-columns");
    win.Pages->setCurrentWidget(win.CategoriesPage);
    testshot::Save(&win, "prefswin-categories");
    win.Pages->setCurrentWidget(win.MiscPage);
    testshot::Save(&win, "prefswin-misc");
    win.Cancel->click();
  }));
}

TEST_F(OptionsTest, ColumnButtonsMoveBetweenTheLists) {
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    // AddOne only moves the selected row.
    win.AddOne->click();  // nothing selected: nothing moves
    EXPECT_EQ(win.ShownCol->count(), 3);
    win.AvailCol->setCurrentRow(1);  // Album
    win.AddOne->click();
    EXPECT_EQ(Texts(win.ShownCol), (Texts_{"Artist", "Title", "Length", "Album"}));
    win.ShownCol->setCurrentRow(0);
    win.RemOne->click();
    // A removed column goes to the end of the available list, not back to its old place.
    EXPECT_EQ(win.AvailCol->item(win.AvailCol->count() - 1)->text(), "Artist");
    win.ExAddAll->click();
    // All 13 available export columns join File, giving 14.
    EXPECT_EQ(win.ExShownCol->count(), 14);
    EXPECT_EQ(win.ExAvailCol->count(), 0);
    win.RemAll->click();  // every display column goes
    EXPECT_EQ(win.ShownCol->count(), 0);
    win.AutoResizeCol->setChecked(false);
    win.Ok->click();
  }));
  EXPECT_EQ(settings->ColumnCount, 0);
  EXPECT_EQ(settings->ExportColumnCount, 14);
  // ExAddAll appends in the available list's order, so Title follows the File that was already
  // there.
  EXPECT_EQ(settings->ExportColumns[0], ciFile);
  EXPECT_EQ(settings->ExportColumns[1], ciTitle);
  EXPECT_FALSE(settings->ColumnAutoResize);
  // Ok answers true and reports the columns as changed.
  EXPECT_TRUE(settings->ColumnsChanged());
}

TEST_F(OptionsTest, DraggingReordersOnlyWithinTheShownList) {
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    bool accept = true;
    // Only drags that start in ShownCol itself are accepted.
    win.ShownColDragOver(win.ShownCol, win.AvailCol, accept);
    EXPECT_FALSE(accept);
    win.ShownColDragOver(win.ShownCol, win.ShownCol, accept);
    EXPECT_TRUE(accept);
    win.ShownCol->setCurrentRow(0);
    // A drop below the last item moves the chosen row to the end: Artist goes from first to last.
    win.ShownColDragDrop(win.ShownCol, win.ShownCol, 5, 1000);  // below the items: to the end
    EXPECT_EQ(Texts(win.ShownCol), (Texts_{"Title", "Length", "Artist"}));
    const QRect second = win.ShownCol->visualItemRect(win.ShownCol->item(1));
    win.ShownCol->setCurrentRow(2);
    // Dropping Artist (row 2) on the second row's centre puts it at row 1, so Title, Artist,
    // Length.
    win.ShownColDragDrop(win.ShownCol, win.ShownCol, second.center().x(), second.center().y());
    EXPECT_EQ(Texts(win.ShownCol), (Texts_{"Title", "Artist", "Length"}));
    win.Ok->click();
  }));
  EXPECT_EQ(settings->Columns[0], ciTitle);
  EXPECT_EQ(settings->Columns[1], ciArtist);
}

TEST_F(OptionsTest, CategoriesAddRenameRemoveOnOk) {
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    win.Categories->setCurrentItem(Find(win, "Jazz"));
    EXPECT_EQ(win.CatName->text(), "Jazz");
    EXPECT_TRUE(win.CatRem->isEnabled());
    // Typing the name renames the tree item at once, and 40 characters are cut to 31.
    win.CatName->setText(QString(40, 'x'));  // cut to 31
    EXPECT_EQ(Find(win, std::string(31, 'x').c_str()) != nullptr, true);
    // The root cannot be removed.
    win.Categories->setCurrentItem(win.Categories->topLevelItem(0));
    EXPECT_FALSE(win.CatRem->isEnabled());
    win.CatAdd->click();
    // The first new category is selected after adding, so the second becomes its child.
    win.CatAdd->click();  // under the first new one, which is selected
    EXPECT_EQ(win.CatName->text(), "---");
    win.Categories->setCurrentItem(Find(win, "Rock"));
    // Removing Rock takes its child Punk along.
    win.CatRemClick(win.CatRem);  // with Punk
    EXPECT_EQ(Find(win, "Punk"), nullptr);
    EXPECT_FALSE(win.CatRem->isEnabled());
    win.Ok->click();
  }));
  // Jazz keeps ID 3 under its new name, while the two new categories are saved as 1 and its child
  // 2.
  EXPECT_EQ(Tree(&settings->Categories), std::string(31, 'x') + "(3),---(1)[---(2)]");
  EXPECT_EQ(punkTrack->Category, "");  // its category is gone
}

// Every change below is made and then dropped, so Edit answers false.
TEST_F(OptionsTest, CancelUndoesEveryCategoryChange) {
  EXPECT_FALSE(Edit([&](TPrefsWin& win) {
    win.Categories->setCurrentItem(Find(win, "Rock"));
    win.CatName->setText("Renamed");
    win.CatAdd->click();
    win.Categories->setCurrentItem(Find(win, "Jazz"));
    win.CatRemClick(win.CatRem);
    win.Pattern->setText("*.ogg");
    win.WinampPlay->setText("other");
    win.DCAction->setCurrentIndex(daEnqueue);
    win.Cancel->click();
  }));
  EXPECT_EQ(Tree(&settings->Categories), "Rock(1)[Punk(2)],Jazz(3)");
  // Cancel also leaves no marks in the nodes' Flags.
  EXPECT_EQ(rock->Flags, 0);
  EXPECT_EQ(jazz->Flags, 0);
  EXPECT_EQ(settings->Pattern, "*.mp3");
  EXPECT_EQ(settings->PlayerPlay, "player \"%s\"");
  EXPECT_EQ(settings->DoubleClickAction, daPlay);
  EXPECT_FALSE(settings->ColumnsChanged());
}

TEST_F(OptionsTest, CategoryAddedThenRemovedIsFreed) {
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    win.CatAdd->click();
    win.CatRemClick(win.CatRem);
    win.Ok->click();
  }));
  // An added and then removed category leaves the tree as it was.
  EXPECT_EQ(Tree(&settings->Categories), "Rock(1)[Punk(2)],Jazz(3)");  // the sanitizer sees no leak
}

TEST_F(OptionsTest, MiscellaneousAndFontOnOk) {
  const ListFontSpec before = settings->ListFont;
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    win.Pattern->setText("*.mp3;*.mp2");
    win.WinampEnqueue->setText("q %s");
    // The answer for the file dialog that WinampPlay's browse button opens.
    ui.dialogs.ExpectPath(DialogKind::OpenFile, "/opt/My Player/play");  // the browse button
    win.WinampPlay->DoClick();
    // The chosen path is wrapped in double quotes, which keeps its space inside one argument.
    EXPECT_EQ(win.WinampPlay->text(), "\"/opt/My Player/play\"");
    win.DCAction->setCurrentIndex(daProperties);
    ui.dialogs.ExpectCancel(DialogKind::Font);
    win.ListFont->click();
    win.Ok->click();
  }));
  EXPECT_EQ(settings->Pattern, "*.mp3;*.mp2");
  EXPECT_EQ(settings->PlayerEnqueue, "q %s");
  EXPECT_EQ(settings->PlayerPlay, "\"/opt/My Player/play\"");
  EXPECT_EQ(settings->DoubleClickAction, daProperties);
  // A cancelled font dialog leaves ListFont untouched, even though Ok is clicked.
  EXPECT_EQ(settings->ListFont, before);  // the font dialog was cancelled

  DialogAnswer font;
  font.accepted = true;
  font.font = QFont("DejaVu Sans Mono");
  // A 15-pixel size is expected back as the negative Height -15.
  font.font.setPixelSize(15);
  font.font.setBold(true);
  EXPECT_TRUE(Edit([&](TPrefsWin& win) {
    ui.dialogs.Expect(DialogKind::Font, font);
    win.ListFont->click();
    win.Ok->click();
  }));
  EXPECT_EQ(settings->ListFont.Name, "DejaVu Sans Mono");
  EXPECT_EQ(settings->ListFont.Height, -15);
  EXPECT_TRUE(settings->ListFont.Bold);
}

// Where Tab goes, page by page, from the page tabs round to them again: the way the page reads,
// left to right and top to bottom.
TEST_F(OptionsTest, TabFollowsTheLayoutOnEveryPage) {
  // A widget Qt made inside another (a tab bar) goes by the name of the one it belongs to.
  const auto nameOf = [](const QWidget* w) {
    // Unnamed widgets and those whose names start with "qt_" are climbed past to the nearest named
    // parent.
    while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
      w = w->parentWidget();
    return w ? w->objectName().toStdString() : std::string("?");
  };
  // Edit's answer is not checked here because the script ends with Cancel.
  Edit([&](TPrefsWin& win) {
    // A chosen category makes Remove usable, so that it takes its turn too.
    win.Categories->setCurrentItem(Find(win, "Jazz"));
    // Otherwise Remove, being disabled, would be left out of the walk.
    ASSERT_TRUE(win.CatRem->isEnabled());
    const struct {
      const char* page;
      QWidget* tab;
      QWidget* subTab;
      Texts_ order;
    } pages[] = {
        {"columns-display",
         win.ColumnsPage,
         win.ColDisplayPage,
         {"Pages", "ColumnPages", "AvailCol", "AddOne", "AddAll", "RemOne", "RemAll", "ShownCol",
          "AutoResizeCol", "Ok", "Cancel"}},
        {"columns-export",
         win.ColumnsPage,
         win.ColExportPage,
         {"Pages", "ColumnPages", "ExAvailCol", "ExAddOne", "ExAddAll", "ExRemOne", "ExRemAll", "ExShownCol",
          "Ok", "Cancel"}},
        {"categories",
         win.CategoriesPage,
         nullptr,
         {"Pages", "Categories", "CatName", "CatAdd", "CatRem", "Ok", "Cancel"}},
        {"misc",
         win.MiscPage,
         nullptr,
         {"Pages", "Pattern", "DCAction", "WinampPlay", "WinampEnqueue", "ListFont", "Ok", "Cancel"}},
    };
    for (const auto& p : pages) {
      SCOPED_TRACE(p.page);
      win.Pages->setCurrentWidget(p.tab);
      if (p.subTab) win.ColumnPages->setCurrentWidget(p.subTab);
      // Lets the page switch settle before focus is placed.
      QApplication::processEvents();
      win.Pages->setFocus(Qt::TabFocusReason);
      const QWidget* start = win.focusWidget();
      ASSERT_NE(start, nullptr);
      Texts_ walked{nameOf(start)};
      // The walk stops once focus comes back to Pages; the cap of 40 presses ends it if focus
      // never returns.
      for (int i = 0; i < 40; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(win.focusWidget(), &tab);
        if (win.focusWidget() == start) break;
        walked.push_back(nameOf(win.focusWidget()));
      }
      EXPECT_EQ(walked, p.order);
      // One shot per page shows the layout the order is compared against.
      testshot::Save(&win, std::string("prefswin-tab-") + p.page);
    }
    win.Cancel->click();
  });
}
