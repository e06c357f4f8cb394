/*
 * Tests two chooser dialogs: the category tree window, which answers a category number, and the
 * path-label window with the functions that list and rename the path labels stored on catalogue
 * records. Each fixture holds a ScriptedUi. A test registers a handler for a form name with
 * ui.modals.Expect before calling the code that shows that form modally. The handler then either
 * returns a modal result or clicks a button itself. The category fixture builds the tree Rock (1)
 * with Punk (3), and Jazz (2) with Bebop (4), which holds Hard bop (5).
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <memory>
#include <optional>

#include "ScriptedUi.h"
#include "WindowShot.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "tools/Catwin.h"
#include "tools/Pathlabelwin.h"
#include "tracks/Dbrecord.h"

using namespace classlib;

namespace {

// ---------------------------------------------------------------- category chooser

class CatWinTest : public ::testing::Test {
 protected:
  // The classes-root lookup is set to answer no value before the Prefs is built, and the
  // destructor clears it, so the hook lasts for one test only.
  CatWinTest() {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    settings = std::make_unique<Prefs>(&db);
    CategoryNode* rock = Add(&settings->Categories, "Rock", 1);
    Add(&rock->Children, "Punk", 3);
    CategoryNode* jazz = Add(&settings->Categories, "Jazz", 2);
    // Add returns the new node, so the nested call puts Hard bop (5) a third level down, under
    // Bebop (4).
    Add(&Add(&jazz->Children, "Bebop", 4)->Children, "Hard bop", 5);
  }
  ~CatWinTest() override { Prefs::SetClassesRootLookup({}); }
  // Creates a node through Prefs::NewCategory, names and numbers it, appends it to the given list
  // and returns it so children can be hung under it.
  static CategoryNode* Add(ListHead* list, const std::string& name, int32_t id) {
    CategoryNode* c = Prefs::NewCategory();
    c->Name = name;
    c->ID = id;
    AddTail(list, c);
    return c;
  }
  // Gives an empty QString when no item is current, so a test can tell which node the window
  // opened on without a null check.
  static QString Chosen(const TCatWin& win) {
    return win.Tree->currentItem() ? win.Tree->currentItem()->text(0) : QString();
  }

  testui::ScriptedUi ui;
  DBManager db;
  std::unique_ptr<Prefs> settings;
};

TEST_F(CatWinTest, OpensOnTheCurrentCategoryWithEveryLevelExpanded) {
  // Opening on 5 must select Hard bop, three levels below the root.
  FormPtr<TCatWin> win(new TCatWin(nullptr, 5, settings.get()));
  ASSERT_EQ(win->Tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = win->Tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Categories");
  // The root item carries no category, so CategoryOf answers nullptr for it.
  EXPECT_EQ(TCatWin::CategoryOf(root), nullptr);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "Rock");
  EXPECT_EQ(root->child(0)->child(0)->text(0), "Punk");
  EXPECT_EQ(root->child(1)->text(0), "Jazz");
  EXPECT_EQ(Chosen(*win), "Hard bop");
  // Leaves are exempt because they have nothing to expand; on failure the item's text is printed.
  for (QTreeWidgetItemIterator it(win->Tree); *it; ++it) {
    EXPECT_TRUE((*it)->childCount() == 0 || (*it)->isExpanded()) << (*it)->text(0).toStdString();
  }
  // The handler runs when Choose shows the window. Returning mrOk without touching the tree keeps
  // the opening selection, so Choose answers 5.
  ui.modals.Expect("CatWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "Choose a category - Musdex");
    EXPECT_EQ(win->Ok->text(), "OK");
    EXPECT_EQ(win->Cancel->text(), "Cancel");
    testshot::Save(form.Widget(), "catwin");
    return mrOk;
  });
  EXPECT_EQ(win->Choose(), 5);
}

struct ChooseCase {
  int current;
  const char* pick;  // item text to click, nullptr: leave as opened, "": the root
  int result;        // the modal result the user gives
  int expected;
};

// Traces: {3, "Jazz", mrCancel, 0} opens on Punk and picks Jazz (2), but Cancel gives 0; {0,
// "Bebop", mrOk, 4} shows that a pick works even when nothing was selected on opening.
TEST_F(CatWinTest, ChooseAnswersTheNumberOnlyForACategoryAndOk) {
  const ChooseCase cases[] = {
      {3, nullptr, mrOk, 3}, {3, "Jazz", mrOk, 2},   {3, "Jazz", mrCancel, 0}, {3, "", mrOk, 0},
      {0, nullptr, mrOk, 0}, {99, nullptr, mrOk, 0}, {0, "Bebop", mrOk, 4},
  };
  for (const auto& c : cases) {
    FormPtr<TCatWin> win(new TCatWin(nullptr, c.current, settings.get()));
    // Numbers 0 and 99 match no node, so the tree opens with no current item.
    if (c.current == 0 || c.current == 99) {
      EXPECT_EQ(win->Tree->currentItem(), nullptr);
    }
    ui.modals.Expect("CatWin", [&](TCustomForm&) {
      if (c.pick) {
        const auto found = win->Tree->findItems(c.pick, Qt::MatchExactly | Qt::MatchRecursive);
        // An empty pick selects the root, which carries no category and so answers 0. value(0)
        // yields nullptr if the text was not found.
        win->Tree->setCurrentItem(*c.pick ? found.value(0) : win->Tree->topLevelItem(0));
      }
      (c.result == mrOk ? win->Ok : win->Cancel)->click();
      return mrNone;
    });
    EXPECT_EQ(win->Choose(), c.expected) << c.current << " " << (c.pick ? c.pick : "-");
  }
}

// A Prefs without categories still gets the root item, with no children under it.
TEST_F(CatWinTest, WithoutCategoriesOnlyTheRootIsThere) {
  Prefs empty(&db);
  FormPtr<TCatWin> win(new TCatWin(nullptr, 1, &empty));
  ASSERT_EQ(win->Tree->topLevelItemCount(), 1);
  EXPECT_EQ(win->Tree->topLevelItem(0)->childCount(), 0);
}

// ---------------------------------------------------------------- path labels

class PathLabelTest : public ::testing::Test {
 protected:
  // Appends a record with only its path label set, and returns the catalogue's pointer to it.
  DBRecord* Add(const std::string& label) {
    auto record = std::make_unique<DBRecord>();
    record->PathLabel = label;
    return db.AppendRecord(std::move(record));
  }
  // Copies the path labels out of the records' views, in record order.
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (const DBRecord* r : db.Records) out.emplace_back(r->PathLabel.view());
    return out;
  }

  testui::ScriptedUi ui;
  DBManager db;
};

// Labels are compared without case and the first spelling seen is kept, in first-seen order. For
// example "cd1" and the second "CD1" drop out after "CD1", and "HOLIDAY" drops out after
// "Holiday". Of the two escaped labels only the first is expected. The empty label counts as a
// label.
TEST_F(PathLabelTest, DistinctLabelsAsFirstSpeltEmptyIncluded) {
  for (const char* label :
       {"CD1", "cd1", "", "Holiday", "CD1", "HOLIDAY", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}) {
    Add(label);
  }
  EXPECT_EQ(CollectPathLabels(db), (std::vector<std::string>{"CD1", "", "Holiday", "\xC3\xA9t\xC3\xA9"}));
}

// The old label is compared with its case, so "cd1" is left alone. The return value counts the
// records changed.
TEST_F(PathLabelTest, RelabelsOnlyTheExactSpelling) {
  for (const char* label : {"CD1", "cd1", "CD1", "CD2"}) Add(label);
  EXPECT_EQ(RelabelPath(db, "CD1", "Disc one"), 2);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"Disc one", "cd1", "Disc one", "CD2"}));
  // Both renamed records point at the same character data, so the new label is held once for both.
  EXPECT_EQ(db.Records[0]->PathLabel.view().data(), db.Records[2]->PathLabel.view().data());
  // Renaming to the empty string counts like any other rename. A label that no record carries
  // answers 0.
  EXPECT_EQ(RelabelPath(db, "CD2", ""), 1);
  EXPECT_EQ(RelabelPath(db, "missing", "x"), 0);
}

// The offered labels are sorted without case, and the later "Alpha" is dropped as a case variant
// of "alpha". Index 2 is therefore "Zeta", so record 0 becomes "Beta" and ModifyPathLabel answers
// true.
TEST_F(PathLabelTest, CommandAsksAndRelabelsOnOk) {
  for (const char* label : {"Zeta", "alpha", "Beta", "Alpha"}) Add(label);
  ui.modals.Expect("PathLabelWin", [&](TCustomForm& form) {
    auto& win = static_cast<TPathLabelWin&>(form);
    EXPECT_EQ(form.Caption(), "Path label - Musdex");
    EXPECT_EQ(win.Label1->text(), "&Old label");
    EXPECT_EQ(win.Label2->text(), "&New label");
    EXPECT_EQ(form.Widget()->size(), QSize(297, 88));
    QStringList items;
    for (int i = 0; i < win.Labels->count(); ++i) items << win.Labels->itemText(i);
    EXPECT_EQ(items, (QStringList{"alpha", "Beta", "Zeta"}));
    EXPECT_EQ(win.Labels->currentIndex(), 0);
    // Focus starts on the label box.
    EXPECT_EQ(form.Widget()->focusWidget(), win.Labels);
    testshot::Save(form.Widget(), "pathlabelwin");
    win.Labels->setCurrentIndex(2);
    win.NewLabel->setText("Beta");  // merges two media under one label
    win.Ok->click();
    return mrNone;
  });
  EXPECT_TRUE(ModifyPathLabel(nullptr, db));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"Beta", "alpha", "Beta", "Alpha"}));
}

// On mrCancel the typed label is not applied, and ModifyPathLabel answers false.
TEST_F(PathLabelTest, CancelChangesNothing) {
  Add("CD1");
  ui.modals.Expect("PathLabelWin", [&](TCustomForm& form) {
    static_cast<TPathLabelWin&>(form).NewLabel->setText("other");
    return mrCancel;
  });
  EXPECT_FALSE(ModifyPathLabel(nullptr, db));
  EXPECT_EQ(Labels(), std::vector<std::string>{"CD1"});
}

// With no records the box is empty, and even OK answers false since there is no label to rename.
TEST_F(PathLabelTest, EmptyCatalogueOffersNothingToRename) {
  ui.modals.Expect("PathLabelWin", [&](TCustomForm& form) {
    EXPECT_EQ(static_cast<TPathLabelWin&>(form).Labels->count(), 0);
    return mrOk;
  });
  EXPECT_FALSE(ModifyPathLabel(nullptr, db));
}

}  // namespace
