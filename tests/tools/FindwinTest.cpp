/*
 * Drives the finder dialogs through a scripted modal queue: the search form, the category chooser,
 * the duplicate finder and the long-name finder. Each test first queues an expectation that names
 * a form. Its callback inspects or edits that form and returns the modal result, and only then
 * does the test call the entry point that shows the form. The fixture fills a catalogue and a
 * two-level category tree and wires both into a fake host, whose selection and counters the tests
 * read afterwards. Settings kept in the platform registry carry ticked boxes, limits and window
 * geometry from one opening to the next, so later expectations check what earlier openings left
 * behind.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CategoryFixture.h"
#include "FakeHost.h"
#include "ScriptedUi.h"
#include "WindowShot.h"
#include "catalogue/Prefs.h"
#include "platform/Registry.h"
#include "tools/Catwin.h"
#include "tools/Dupes.h"
#include "tools/Findwin.h"
#include "tools/Searchwin.h"

using namespace classlib;

namespace {

// Each test gets a fresh fixture, so its records, categories and host counters start empty.
class FinderWindows : public ::testing::Test {
 protected:
  // Builds a two-level tree: Rock with ID 1, holding Punk with ID 3. CategoryIsChosenNeverTyped
  // relies on exactly these IDs and on the path "Rock/Punk".
  FinderWindows() {
    settings = std::make_unique<Prefs>(&db);
    CategoryNode* rock = testcat::Add(&settings->Categories, "Rock", 1);
    testcat::Add(&rock->Children, "Punk", 3);
    // The host gets the same catalogue and settings that the tests fill, so the entry points work
    // on the records added through Add.
    host.db = &db;
    host.settings = settings.get();
  }

  // Appends a record whose FullPath is "/m/" plus the file name. Records keep the order they were
  // added in, so db.Records[1] is the second record added.
  DBRecord* Add(const char* file, const char* artist, const char* category = "") {
    auto r = std::make_unique<DBRecord>();
    r->FileName = file;
    r->FullPath = std::string("/m/") + file;
    r->Artist = artist;
    r->Category = category;
    return db.AppendRecord(std::move(r));
  }
  // Reports the host's selection by file name and in selection order, so a comparison against
  // Names checks order as well as membership.
  std::vector<std::string> Selected() const {
    std::vector<std::string> out;
    for (const DBRecord* r : host.selection) out.push_back(r->FileName.str());
    return out;
  }

  // Members are built in declaration order, so the scripted UI exists before the catalogue, the
  // settings and the host, and it is destroyed after them.
  testcat::NoPlayerLookup noPlayer;
  testui::ScriptedUi ui;
  DBManager db;
  std::unique_ptr<Prefs> settings;
  FakeHost host;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(FinderWindows, SearchFormOffersEveryGenreOnce) {
  FormPtr<TSearchWin> win(new TSearchWin(nullptr, settings.get()));
  win->FinishCreate();
  // The expectation is queued before ShowModal, which hands the form to the callback. The mrCancel
  // the callback returns closes the form and is what ShowModal reports.
  ui.modals.Expect("SearchWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "Search - Musdex");
    EXPECT_EQ(win->Genre->currentText(), "*");
    EXPECT_EQ(win->Ok->text(), "Search");
    EXPECT_EQ(win->AddToSelection->text(), "Append results to &selection");
    testshot::Save(form.Widget(), "searchwin");
    return mrCancel;
  });
  EXPECT_EQ(win->ShowModal(), mrCancel);
  ASSERT_EQ(win->Genre->count(), 127);
  EXPECT_EQ(win->Genre->itemText(1), "Acapella");
  EXPECT_EQ(win->Genre->itemText(2), "Acid");
  EXPECT_EQ(win->Genre->findText("Heavy Metal"), -1);  // index 137, beyond the search's genres
  // The loop starts at 2 so that item 0, the "*" entry, stays out of the check. Each later item
  // must not sort before the one above it, ignoring case.
  for (int i = 2; i < win->Genre->count(); ++i)
    EXPECT_LE(win->Genre->itemText(i - 1).compare(win->Genre->itemText(i), Qt::CaseInsensitive), 0);
  EXPECT_EQ(win->Artist->maxLength(), 30);
  EXPECT_EQ(win->Title->maxLength(), 59);
  EXPECT_EQ(win->Year->maxLength(), 4);
}

// Typed text never sets the category. With nothing chosen, typed text is dropped. Once a category
// has been chosen through the chooser, any edit reverts to the chosen path.
TEST_F(FinderWindows, CategoryIsChosenNeverTyped) {
  FormPtr<TSearchWin> win(new TSearchWin(nullptr, settings.get()));
  win->FinishCreate();
  win->Category->setText("typed");  // no category chosen yet: the text goes
  EXPECT_EQ(win->Category->text(), "");
  // Cancelling the chooser leaves CategoryID at 0.
  ui.modals.Expect("CatWin", [](TCustomForm&) { return mrCancel; });
  win->Category->DoClick();
  EXPECT_EQ(win->CategoryID, 0);
  // Choosing Punk in the tree gives ID 3 and a path made of its parent and itself, "Rock/Punk".
  ui.modals.Expect("CatWin", [](TCustomForm& form) {
    auto& chooser = dynamic_cast<TCatWin&>(form);
    chooser.Tree->setCurrentItem(
        chooser.Tree->findItems("Punk", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    return mrOk;
  });
  win->Category->DoClick();
  EXPECT_EQ(win->CategoryID, 3);
  EXPECT_EQ(win->Category->text(), "Rock/Punk");
  EXPECT_TRUE(win->Criteria().CategoryActive);
  win->Category->setText("Rock/Pun");
  EXPECT_EQ(win->Category->text(), "Rock/Punk");
  win->Category->clear();  // clearing drops the criterion
  EXPECT_FALSE(win->Criteria().CategoryActive);
  // Clearing turns the criterion off but keeps the last chosen ID, 3.
  EXPECT_EQ(win->Criteria().CategoryID, 3);
}

// Artist matching ignores case and matches inside the text. "BEATLES" picks "The Beatles" and
// "beatles tribute" but not "Queen".
TEST_F(FinderWindows, SearchMarksMatchesAndShowsTheSelection) {
  Add("1", "The Beatles", "3");
  Add("2", "Queen");
  Add("3", "beatles tribute", "31");
  ui.modals.Expect("SearchWin", [](TCustomForm& form) {
    dynamic_cast<TSearchWin&>(form).Artist->setText("BEATLES");
    return mrOk;
  });
  SearchClick(host);
  EXPECT_EQ(Selected(), (Names{"1", "3"}));
  // One search shows the selection once, leaves the busy state at 0 and sends no selection
  // updates.
  EXPECT_EQ(host.shown, 1);
  EXPECT_EQ(host.busy, 0);
  EXPECT_EQ(host.selectionUpdates, 0);

  // Appending keeps what was selected and adds nothing twice.
  ui.modals.Expect("SearchWin", [](TCustomForm& form) {
    auto& win = dynamic_cast<TSearchWin&>(form);
    // "e" matches all three records. With AddToSelection ticked, 1 and 3 keep their places and
    // only 2 is appended.
    win.Artist->setText("e");
    win.AddToSelection->setChecked(true);
    return mrOk;
  });
  SearchClick(host);
  EXPECT_EQ(Selected(), (Names{"1", "3", "2"}));

  // Cancel changes nothing; an empty result still empties the selection and shows it.
  ui.modals.Expect("SearchWin", [](TCustomForm&) { return mrCancel; });
  SearchClick(host);
  EXPECT_EQ(Selected().size(), 3u);
  ui.modals.Expect("SearchWin", [](TCustomForm& form) {
    dynamic_cast<TSearchWin&>(form).Artist->setText("nobody");
    return mrOk;
  });
  SearchClick(host);
  EXPECT_TRUE(Selected().empty());
  // Three showings so far: the first search, the append and this empty result. The cancelled
  // search showed nothing.
  EXPECT_EQ(host.shown, 3);
}

// With Artist and Length ticked, "ABBA" and "abba" form a group, because artist matching ignores
// case. Queen stands alone.
TEST_F(FinderWindows, DuplicatesByTheTickedFields) {
  Add("1", "ABBA");
  Add("2", "Queen");
  Add("3", "abba");
  // Queen is marked beforehand, and the run clears its MarkedFlag even though Queen is not a
  // duplicate.
  host.MarkRecord(db.Records[1]);
  ui.modals.Expect("FindDupesWin", [](TCustomForm& form) {
    auto& win = dynamic_cast<TFindDupesWin&>(form);
    EXPECT_EQ(form.Caption(), "Find duplicates - Musdex");
    EXPECT_EQ(win.GroupBox1->title(), "Scope");
    EXPECT_FALSE(win.Artist->isChecked());
    win.Artist->setChecked(true);
    win.Length->setChecked(true);
    EXPECT_EQ(win.Fields(), unsigned(dfArtist | dfLength));
    testshot::Save(form.Widget(), "finddupes");
    return mrOk;
  });
  FindDuplicatesClick(host);
  EXPECT_EQ(Selected(), (Names{"3", "1"}));
  EXPECT_EQ(host.shown, 1);
  EXPECT_EQ(host.busy, 0);
  EXPECT_FALSE(db.Records[1]->Flags & MarkedFlag);

  // Cancelling the dialog runs no search and shows nothing, so shown stays at 1.
  ui.modals.Expect("FindDupesWin", [](TCustomForm&) { return mrCancel; });
  FindDuplicatesClick(host);
  EXPECT_EQ(host.shown, 1);
}

// Names of 64 and 65 characters are tested against the default limit of 64. Only the 65-character
// name is selected, so a name must be longer than the limit to be picked.
TEST_F(FinderWindows, LongNamesOverTheLimit) {
  Add(std::string(64, 'a').c_str(), "");
  Add(std::string(65, 'b').c_str(), "");
  ui.modals.Expect("FindLongNamesWin", [](TCustomForm& form) {
    auto& win = dynamic_cast<TFindLongNamesWin&>(form);
    EXPECT_EQ(form.Caption(), "Find long filenames - Musdex");
    EXPECT_EQ(win.Label1->text(), "Minimum length");
    EXPECT_EQ(win.Limit(), 64);
    // Wide enough for its title and its contents.
    EXPECT_GE(form.Widget()->width(), TitleRoom(*form.Widget()));
    for (const QWidget* w : {static_cast<QWidget*>(win.Label1), static_cast<QWidget*>(win.Len),
                             static_cast<QWidget*>(win.Ok), static_cast<QWidget*>(win.Cancel)})
      EXPECT_TRUE(form.Widget()->rect().contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_LE(win.Label1->geometry().right(), win.Len->geometry().left());
    EXPECT_GE(win.Label1->width(), win.Label1->sizeHint().width());
    testshot::Save(form.Widget(), "findlongnames");
    return mrOk;
  });
  FindlongfilenamesClick(host);
  ASSERT_EQ(host.selection.size(), 1u);
  EXPECT_EQ(host.selection[0]->FileName.size(), 65u);

  // The limit chosen last is the next one's start.
  ui.modals.Expect("FindLongNamesWin", [](TCustomForm& form) {
    // Clicking Ok closes the dialog from inside the callback, so the callback returns mrNone. With
    // a limit of 63, both names are over it.
    dynamic_cast<TFindLongNamesWin&>(form).Len->SetValue(63);
    dynamic_cast<TFindLongNamesWin&>(form).Ok->click();
    return mrNone;
  });
  FindlongfilenamesClick(host);
  EXPECT_EQ(host.selection.size(), 2u);
  // The third opening starts from 63, the limit confirmed last. Cancelling it changes nothing.
  ui.modals.Expect("FindLongNamesWin", [](TCustomForm& form) {
    EXPECT_EQ(dynamic_cast<TFindLongNamesWin&>(form).Limit(), 63);
    return mrCancel;
  });
  FindlongfilenamesClick(host);
}

// Confirming through the Ok button, rather than through a returned result, still saves the ticked
// boxes. The next opening starts with Title and Year ticked, and the form's registry key holds
// "True" under Title_Checked.
TEST_F(FinderWindows, TickedBoxesArePresetNextTime) {
  ui.modals.Expect("FindDupesWin", [](TCustomForm& form) {
    auto& win = dynamic_cast<TFindDupesWin&>(form);
    win.Title->setChecked(true);
    win.Year->setChecked(true);
    win.Ok->click();
    return mrNone;
  });
  FindDuplicatesClick(host);
  ui.modals.Expect("FindDupesWin", [](TCustomForm& form) {
    auto& win = dynamic_cast<TFindDupesWin&>(form);
    EXPECT_EQ(win.Fields(), unsigned(dfTitle | dfYear));
    return mrCancel;
  });
  FindDuplicatesClick(host);
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin\\TFindDupesWin", false));
  EXPECT_EQ(reg.ReadString("Title_Checked"), "True");
}

// Google Test finds this overload by argument-dependent lookup, because QRect is in the global
// namespace. A failed rectangle comparison then prints as "x,y widthxheight".
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Opened again and again, moved once in between, a dialog comes back where it was left, at the size
// it was left: the fixed-size search and the sizeable category chooser alike.
TEST_F(FinderWindows, DialogsOpenedAgainKeepTheirPlaceAndSize) {
  // Holds the geometry of each opening, in order. Opening 1 moves or resizes the dialog, and
  // openings 2 to 5 must all equal opening 2.
  std::vector<QRect> search, chooser;
  for (int opening = 1; opening <= 5; ++opening) {
    ui.modals.Expect("SearchWin", [&](TCustomForm& form) {
      search.push_back(form.Widget()->geometry());
      if (opening == 1) form.Widget()->move(form.Widget()->pos() + QPoint(30, 40));
      if (opening == 5) testshot::Save(form.Widget(), "search-reopened");
      return mrCancel;
    });
    SearchClick(host);
  }
  for (size_t i = 2; i < search.size(); ++i) EXPECT_EQ(search[i], search[1]) << "opening " << i + 1;
  EXPECT_EQ(search[1], search[0].translated(30, 40));

  FormPtr<TSearchWin> win(new TSearchWin(nullptr, settings.get()));
  win->FinishCreate();
  for (int opening = 1; opening <= 5; ++opening) {
    ui.modals.Expect("CatWin", [&](TCustomForm& form) {
      chooser.push_back(form.Widget()->geometry());
      // adjusted(10, 20, 50, 60) moves the left edge by 10, the top by 20, the right by 50 and the
      // bottom by 60. A 100x100 rectangle at 0,0 becomes 140x140 at 10,20.
      if (opening == 1) form.Widget()->setGeometry(form.Widget()->geometry().adjusted(10, 20, 50, 60));
      if (opening == 5) testshot::Save(form.Widget(), "category-chooser-reopened");
      return mrCancel;
    });
    // The chooser is opened from the search form's category field, as in
    // CategoryIsChosenNeverTyped.
    win->Category->DoClick();
  }
  for (size_t i = 2; i < chooser.size(); ++i) EXPECT_EQ(chooser[i], chooser[1]) << "opening " << i + 1;
  EXPECT_EQ(chooser[1], chooser[0].adjusted(10, 20, 50, 60));
  // The chooser's saved Left, Top, Width and Height must form the rectangle it was left at.
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\CatWin", false));
  EXPECT_EQ(QRect(reg.ReadInteger("Left"), reg.ReadInteger("Top"), reg.ReadInteger("Width"),
                  reg.ReadInteger("Height")),
            chooser[1]);
}

}  // namespace
