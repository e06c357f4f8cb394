/*
 * Drives TSelectionWin through a FakeHost that stands in for the main window, a ScriptedUi that
 * supplies folder choices and prompt answers, and real files in temporary folders. Records are
 * appended to the host's catalogue and marked into the window. Tests then read back the window's
 * record order, the rows its model shows after the event loop runs, the sort indicator, and what
 * the host was asked to do. Copy-to-folder, play and export write real files, and column widths go
 * through the registry wrapper between window lifetimes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "forms/TrackListModel.h"
#include "platform/Registry.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"
#include "tools/Selectionwin.h"
#include "tracks/Dbrecord.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// The main window as the selection window sees it; records what it is asked.
class FakeHost : public SelectionHost {
 public:
  // Stubs the classes-root lookup to answer nothing before Prefs is made, then fixes three list
  // columns, one export column and the two player templates that the track-command test compares
  // against.
  FakeHost() {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    settings = std::make_unique<Prefs>(&db);
    settings->Columns = {};
    settings->Columns[0] = ciFile;
    settings->Columns[1] = ciSize;
    settings->Columns[2] = ciPathLabel;
    settings->ColumnCount = 3;
    settings->ExportColumns[0] = ciFile;
    settings->ExportColumnCount = 1;
    settings->PlayerPlay = "player --play \"%s\"";
    settings->PlayerEnqueue = "player --add %s";
  }
  // Clears the stub so later tests do not inherit it.
  ~FakeHost() override { Prefs::SetClassesRootLookup({}); }

  Prefs* SelectionSettings() override { return settings.get(); }
  ExportManager* SelectionExporter() override { return &exporter; }
  // Goes up on and down off. Each test ends expecting 0, so every busy state the window sets must
  // be cleared, including when an export fails.
  void SetBusy(bool on) override { busy += on ? 1 : -1; }
  void UpdateStatus() override { ++statusUpdates; }
  // Applies the configured columns, each 70 pixels wide; the stored-widths test relies on that 70
  // for a column with no stored width.
  void SetupColumns(QTreeView* view) override {
    auto* model = static_cast<TrackListModel*>(view->model());
    std::vector<ColumnId> ids;
    std::vector<QString> captions;
    for (int i = 0; i < settings->ColumnCount; ++i) {
      ids.push_back(settings->Columns[i]);
      captions.push_back(QString::fromStdString(Prefs::GetColumnName(settings->Columns[i])));
    }
    model->SetColumns(false, {}, ids, captions);
    for (int c = 0; c < model->columnCount(); ++c) view->header()->resizeSection(c, 70);
  }
  void ExportClick(QObject* sender) override { exportItems.push_back(sender); }
  void EnableMarkedMenu(bool on) override { markedMenu = on; }
  void UncheckAll() override { ++uncheckAll; }
  void UncheckRecord(DBRecord* record) override { unchecked.push_back(record); }
  // Notes each medium label in call order and answers by whether the file exists, so a deleted
  // file reads as a missing medium.
  Availability CheckAvailable(DBRecord* record) override {
    asked.push_back(std::string(record->PathLabel.view()));
    return fs::exists(std::string(record->FullPath.view())) ? Availability::Available : Availability::Missing;
  }
  bool EditRecord(DBRecord* record, TrackRef*, int) override {
    edited.push_back(record);
    return true;
  }
  void RenameRecord(DBRecord* record) override { renamed.push_back(record); }
  void CopyRecordToFolder(DBRecord* record) override { copied.push_back(record); }
  Availability RescanRecord(DBRecord* record) override {
    rescanned.push_back(record);
    return Availability::Available;
  }
  // Records the template and path without expanding them, so the test sees exactly what the window
  // passes.
  void RunCommand(const std::string& commandTemplate, const std::string& path) override {
    commands.emplace_back(commandTemplate, path);
  }

  DBManager db;
  std::unique_ptr<Prefs> settings;
  ExportManager exporter;
  int busy = 0, statusUpdates = 0, uncheckAll = 0;
  bool markedMenu = false;
  std::vector<QObject*> exportItems;
  std::vector<DBRecord*> unchecked, edited, renamed, copied, rescanned;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::string>> commands;
};

class SelectionTest : public ::testing::Test {
 protected:
  // The window is built on this test's host.
  SelectionTest() : win(new TSelectionWin(nullptr, &host)) {}

  // Appends a record without indexing it, splitting the path at its last slash into folder and
  // file name. The record is neither marked nor shown until Mark is called.
  DBRecord* Track(const std::string& path, uint32_t size = 0, const std::string& label = "CD") {
    auto record = std::make_unique<DBRecord>();
    record->FullPath = path;
    const size_t slash = path.rfind('/');
    record->Directory = path.substr(0, slash);
    record->FileName = path.substr(slash + 1);
    record->FileSize = size;
    record->PathLabel = label;
    return host.db.AppendRecord(std::move(record));
  }
  // Sets the marked flag before handing the record to the window.
  DBRecord* Mark(DBRecord* record) {
    record->Flags |= MarkedFlag;
    win->AddRecord(record);
    return record;
  }
  // The window's own record order, independent of what the view has painted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const DBRecord* r : win->Records()) names.emplace_back(r->FileName.view());
    return names;
  }
  // The rows as the list shows them, once the event loop has had its turn.
  std::vector<std::string> Rows() {
    QApplication::processEvents();
    std::vector<std::string> rows;
    for (int i = 0; i < win->List->model()->rowCount(); ++i) {
      rows.push_back(win->List->model()->index(i, 0).data().toString().toStdString());
    }
    return rows;
  }
  // Lets pending model updates reach the view so the row exists, then makes the row current and
  // selected.
  void Select(int row) {
    QApplication::processEvents();
    win->List->selectionModel()->setCurrentIndex(
        win->List->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Members are built in declaration order, so ui and host exist before win uses the host, and win
  // is destroyed first.
  testui::ScriptedUi ui;
  FakeHost host;
  FormPtr<TSelectionWin> win;
};

// Checks the captions, the three configured columns, and that both button panels sit centred in
// their parents.
TEST_F(SelectionTest, FormTextsAndLayout) {
  for (int i = 0; i < 4; ++i) Mark(Track("/music/track " + std::to_string(i) + ".mp3", 1000u * (i + 1)));
  win->Show();
  QApplication::processEvents();
  EXPECT_EQ(win->Caption(), "Selection - Musdex");
  EXPECT_EQ(win->Remove->text(), "&Remove");
  EXPECT_EQ(win->Clear->text(), "&Clear");
  EXPECT_EQ(win->Play->text(), "&Play");
  EXPECT_EQ(win->Selection1->title(), "&Selection");
  EXPECT_EQ(win->CopySelectionToFolder->text(), "Copy to &folder...");
  EXPECT_EQ(win->CSV1->text(), "&CSV...");
  EXPECT_EQ(win->List->model()->columnCount(), 3);
  EXPECT_EQ(win->List->model()->headerData(1, Qt::Horizontal).toString(), "Size");
  // The button panels stay centred.
  const int right = win->PanelButtonsRight->y() * 2 + win->PanelButtonsRight->height();
  EXPECT_LE(std::abs(right - win->PanelRight->height()), 1);
  const int bottom = win->PanelButtonsBottom->x() * 2 + win->PanelButtonsBottom->width();
  EXPECT_LE(std::abs(bottom - win->PanelBottom->width()), 1);
  Select(1);
  testshot::Save(win.get(), "selection");
  win->Close();
  EXPECT_FALSE(win->Visible());  // closing only hides it
  // The records survive the hide.
  EXPECT_EQ(win->Count(), 4);
}

// Rows marked while the window is hidden: once it shows, every cell is whole.
TEST_F(SelectionTest, ColumnsFitTheirContentsWhenRowsArrive) {
  // Forty short rows and then one long one: each section must end up wider than the widest text in
  // its column, measured with the list's own font.
  ASSERT_TRUE(host.settings->ColumnAutoResize);
  for (int i = 0; i < 40; ++i) Mark(Track("/music/t" + std::to_string(i) + ".mp3", 1000u, "CD"));
  Mark(Track("/music/It's a rather long title of a track - and its artist (live).mp3", 123456789u,
             "The path label of a medium"));
  QApplication::processEvents();
  win->Show();
  QApplication::processEvents();
  QAbstractItemModel* model = win->List->model();
  for (int c = 0; c < model->columnCount(); ++c) {
    int widest = 0;
    for (int r = 0; r < model->rowCount(); ++r)
      widest =
          std::max(widest, win->List->fontMetrics().horizontalAdvance(model->index(r, c).data().toString()));
    EXPECT_GT(win->List->header()->sectionSize(c), widest) << c;
  }
  testshot::Save(win.get(), "selection-columns");
}

// Wide columns: choosing a row scrolls it into view from top to bottom only.
TEST_F(SelectionTest, ClickingARowKeepsTheColumnsInView) {
  // Auto-resize is off so the 400-pixel sections stay; three of them in a 500-pixel-wide window
  // force a horizontal scroll bar.
  host.settings->ColumnAutoResize = false;
  for (int i = 0; i < 40; ++i) Mark(Track("/music/t" + std::to_string(i) + ".mp3", 1000u));
  win->RefreshList();
  for (int c = 0; c < 3; ++c) win->List->header()->resizeSection(c, 400);
  win->resize(500, 300);
  win->Show();
  QApplication::processEvents();
  QScrollBar* across = win->List->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  QWidget* viewport = win->List->viewport();
  // A point near the viewport's right edge at the middle of row 3, which with the view scrolled
  // fully left falls in the second column.
  const QPoint at(viewport->width() - 10,
                  win->List->visualRect(win->List->model()->index(3, 1)).center().y());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(viewport->mapToGlobal(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
  // The click makes row 3 current.
  EXPECT_EQ(win->List->currentIndex().row(), 3);
  // What the view does with the clicked cell once the double-click time has passed.
  win->List->scrollTo(win->List->indexAt(at));
  // Scrolling to the clicked cell must not move sideways, so the horizontal bar stays at 0.
  EXPECT_EQ(across->value(), 0);
  // Moving a row keeps it in view, the columns where they were.
  win->MoveUpClick(win->MoveDown);
  EXPECT_EQ(across->value(), 0);
}

// The window holds each record once: adding b again neither duplicates nor reorders it, and
// removing it twice does no harm. The host's marked menu stays enabled while any record remains.
TEST_F(SelectionTest, AddAndRemoveKeepOneEntryPerRecordInOrder) {
  DBRecord* a = Mark(Track("/m/a.mp3"));
  DBRecord* b = Mark(Track("/m/b.mp3"));
  DBRecord* c = Mark(Track("/m/c.mp3"));
  win->AddRecord(b);  // already there: stays where it is
  EXPECT_TRUE(host.markedMenu);
  EXPECT_EQ(win->Count(), 3);
  EXPECT_EQ(win->GetRecord(1), b);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  win->RemoveRecord(b);
  win->RemoveRecord(b);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  EXPECT_TRUE(host.markedMenu);
  win->RemoveRecord(a);
  win->RemoveRecord(c);
  EXPECT_FALSE(host.markedMenu);
  EXPECT_EQ(win->GetRecord(0), nullptr);
}

// grab paints the window before the event loop runs again, so the paint must work from the list as
// it stands right after RemoveRecord, without the freed record.
TEST_F(SelectionTest, ARemovedRecordMayBeFreedAtOnce) {
  for (int i = 0; i < 5; ++i) Mark(Track("/m/" + std::to_string(i) + ".mp3"));
  win->Show();
  Select(2);
  QApplication::processEvents();
  // Taken out and freed before the event loop runs again: the list must not paint it.
  DBRecord* gone = win->GetRecord(2);
  win->RemoveRecord(gone);
  host.db.Records.erase(std::find(host.db.Records.begin(), host.db.Records.end(), gone));
  delete gone;
  win->grab();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0.mp3", "1.mp3", "3.mp3", "4.mp3"}));
}

// Twenty thousand additions, then removal of every even index. The survivors keep their order,
// with records[1] first and records[19999] last, and the model ends with exactly their count.
TEST_F(SelectionTest, ManyMarksAndUnmarksRebuildTheRowsOnce) {
  std::vector<DBRecord*> records;
  for (int i = 0; i < 20000; ++i) records.push_back(Mark(Track("/m/" + std::to_string(i) + ".mp3")));
  EXPECT_EQ(win->Count(), 20000);
  for (int i = 0; i < 20000; i += 2) win->RemoveRecord(records[i]);
  EXPECT_EQ(win->Count(), 10000);
  EXPECT_EQ(win->GetRecord(0), records[1]);
  EXPECT_EQ(win->GetRecord(9999), records[19999]);
  EXPECT_EQ(win->List->model()->rowCount(), 10000);
}

// Sizes are 50, 9000 and 1234567: sorted as text "1,234,567" would come first, but by value it
// comes last. Clicking the sorted column flips the direction, while clicking another column keeps
// it.
TEST_F(SelectionTest, SortingByColumnsAndDirections) {
  Mark(Track("/m/b.mp3", 9000));
  Mark(Track("/m/c.mp3", 1234567));
  Mark(Track("/m/a.mp3", 50));
  Rows();
  win->ListColumnClick(1);  // Size, ascending: by value, not by the text "1,234,567"
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(Rows(), Names());
  win->ListColumnClick(1);  // again: descending
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
  win->ListColumnClick(0);  // another column keeps the direction
  EXPECT_TRUE(win->SortDescending);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
  win->ListColumnClick(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(Rows(), Names());
}

// The arrow says the rows are in its column's order: it goes as soon as they may not be, and a
// click on its column then sorts again in the same direction instead of turning it round.
TEST_F(SelectionTest, TheSortArrowGoesWhenTheRowsLeaveItsOrder) {
  // Each case starts from d, a, c and e sorted ascending on column 0, makes one change, and checks
  // whether the arrow remains. Moves, additions, a refilled list and new columns clear it;
  // removals, choosing a row and moves that do nothing keep it.
  const struct {
    const char* change;
    std::function<void()> make;
    bool arrowStays;
  } cases[] = {
      {"a row moved up",
       [&] {
         Select(2);
         win->MoveUp->click();
       },
       false},
      {"a row moved down",
       [&] {
         Select(0);
         win->MoveDown->click();
       },
       false},
      {"the last row moved down: nothing moves",
       [&] {
         Select(3);
         win->MoveDown->click();
       },
       true},
      {"the first row moved up: nothing moves",
       [&] {
         Select(0);
         win->MoveUp->click();
       },
       true},
      {"a track marked", [&] { Mark(Track("/m/b.mp3", 20)); }, false},
      {"a new list, as a search or the duplicate finder fills it",
       [&] {
         const std::vector<DBRecord*> records = win->Records();
         win->ClearClick(win->Clear);
         for (DBRecord* r : records) Mark(r);
       },
       false},
      {"new columns from the options", [&] { win->RefreshList(); }, false},
      {"a track taken out",
       [&] {
         Select(1);
         win->Remove->click();
       },
       true},
      {"a track unmarked in the main window", [&] { win->RemoveRecord(win->GetRecord(0)); }, true},
      {"a row chosen", [&] { Select(2); }, true},
  };
  win->Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from an empty list, since the previous case left its own rows.
    win->ClearClick(win->Clear);
    for (const char* n : {"d", "a", "c", "e"}) Mark(Track(std::string("/m/") + n + ".mp3", 10));
    win->ListColumnClick(0);
    // A click flips the direction, so a second click reaches ascending whatever direction earlier
    // cases left behind.
    if (win->SortDescending) win->ListColumnClick(0);
    ASSERT_EQ(Names(), (std::vector<std::string>{"a.mp3", "c.mp3", "d.mp3", "e.mp3"}));
    QHeaderView* header = win->List->header();
    ASSERT_TRUE(header->isSortIndicatorShown());
    ASSERT_EQ(header->sortIndicatorSection(), 0);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    if (std::string(c.change) == "a row moved up") testshot::Save(win.get(), "selection-sorted");
    c.make();
    Rows();
    EXPECT_EQ(header->isSortIndicatorShown(), c.arrowStays);
    if (std::string(c.change) == "a row moved up") testshot::Save(win.get(), "selection-moved");
    // The same column once more: a kept arrow turns round, a gone one sorts ascending again.
    win->ListColumnClick(0);
    std::vector<std::string> sorted = Names();
    std::vector<std::string> expected = sorted;
    std::sort(expected.begin(), expected.end());
    // Descending if the arrow stayed, because the click turned it round.
    if (c.arrowStays) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), c.arrowStays ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

// Trace with a, b and c and row 0 chosen: up does nothing, down swaps a and b, and two more downs
// move a to the end and then stop. Up then swaps it back past c, and the selection follows the
// moved row each time.
TEST_F(SelectionTest, MovingRows) {
  for (const char* n : {"a", "b", "c"}) Mark(Track(std::string("/m/") + n + ".mp3"));
  // The row of the first selected row, or −1 from an empty index when nothing is selected.
  const auto selected = [&] { return win->List->selectionModel()->selectedRows().value(0).row(); };
  Select(0);
  win->MoveUp->click();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  win->MoveDown->click();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3"}));
  EXPECT_EQ(selected(), 1);
  win->MoveDown->click();
  win->MoveDown->click();  // the last row stays last
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp3", "c.mp3", "a.mp3"}));
  EXPECT_EQ(selected(), 2);
  win->MoveUp->click();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3"}));
  EXPECT_EQ(Rows(), Names());
  EXPECT_EQ(selected(), 1);
}

// Remove with nothing selected is ignored. Remove unmarks one record and reports it to the host on
// its own; Clear unmarks all of them and calls UncheckAll once instead of once per record.
TEST_F(SelectionTest, RemoveAndClearUnmarkAndTellTheMainWindow) {
  DBRecord* a = Mark(Track("/m/a.mp3"));
  DBRecord* b = Mark(Track("/m/b.mp3"));
  DBRecord* c = Mark(Track("/m/c.mp3"));
  win->Remove->click();  // nothing selected
  EXPECT_EQ(win->Count(), 3);
  Select(1);
  win->Remove->click();
  EXPECT_EQ(b->Flags & MarkedFlag, 0u);
  EXPECT_EQ(host.unchecked, std::vector<DBRecord*>{b});
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  EXPECT_TRUE(host.markedMenu);
  win->Clear->click();
  EXPECT_EQ(win->Count(), 0);
  EXPECT_EQ(a->Flags & MarkedFlag, 0u);
  EXPECT_EQ(c->Flags & MarkedFlag, 0u);
  EXPECT_EQ(host.uncheckAll, 1);
  EXPECT_FALSE(host.markedMenu);
  EXPECT_TRUE(Rows().empty());
}

// The playlist goes in the program's own subfolder of XDG_RUNTIME_DIR, which the test points at a
// fresh folder so the path is known. Playing an empty selection writes and opens nothing. With two
// tracks, the playlist holding both paths, one with a space, is handed to the shell opener.
TEST_F(SelectionTest, PlayWritesThePlaylistInTheRuntimeFolder) {
  const std::string runtime = testenv::MakeTempDir("run");
  // Held in an optional so it can be replaced later in the test.
  std::optional<testenv::ScopedEnv> runtimeDir(std::in_place, "XDG_RUNTIME_DIR", runtime);
  platform::RecordingShellOpener opener;
  const std::string playlist = runtime + "/Musdex/TempPlayList.m3u";
  EXPECT_EQ(TSelectionWin::TempPlayListPath(), playlist);
  win->Play->click();  // empty selection: nothing written, nothing played
  EXPECT_FALSE(fs::exists(playlist));
  EXPECT_TRUE(opener.Opened().empty());

  Mark(Track("/music/b b.mp3"));
  Mark(Track("/music/a.mp3"));
  win->Play861->trigger();
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{playlist});
  const std::string text = testenv::ReadFile(playlist);
  EXPECT_NE(text.find("/music/a.mp3"), std::string::npos);
  EXPECT_NE(text.find("/music/b b.mp3"), std::string::npos);
  EXPECT_EQ(host.busy, 0);

  // emplace first destroys the held ScopedEnv, restoring the variable, and then builds one with no
  // value. Even without the variable, the path still ends in the program's subfolder.
  runtimeDir.emplace("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(fs::path(TSelectionWin::TempPlayListPath()).parent_path().filename(), "Musdex");
}

// Export menu items only forward their sender to the host and carry the export type in their data.
// ExportTo writes directly and returns false when the folder does not exist.
TEST_F(SelectionTest, ExportMenuGoesThroughTheMainWindowAndExportToWrites) {
  Mark(Track("/music/a.mp3"));
  win->HTML1111->trigger();
  ASSERT_EQ(host.exportItems.size(), 1u);
  EXPECT_EQ(host.exportItems[0], win->HTML1111);
  EXPECT_EQ(win->HTML1111->data().toInt(), etHTML);
  const std::string dir = testenv::MakeTempDir("x");
  EXPECT_TRUE(win->ExportTo(dir + "/list.txt", etText));
  EXPECT_NE(testenv::ReadFile(dir + "/list.txt").find("a.mp3"), std::string::npos);
  EXPECT_FALSE(win->ExportTo(dir + "/no/such/folder/list.txt", etText));
  EXPECT_EQ(host.busy, 0);
}

// Six marked tracks across four media, one of them already in the target. Availability is asked in
// label order, A before B even though B was marked first. So A's song.mp3 is copied, and B's file
// of the same name is refused as already copied instead of overwriting it. The record with a
// climbing stored name is turned away without a question, so Disc A is asked twice, not three
// times.
TEST_F(SelectionTest, CopyToFolderGoesMediumByMediumAndNeverOverwritesItsOwnCopies) {
  const std::string media = testenv::MakeTempDir("media"), target = testenv::MakeTempDir("target");
  for (const char* dir : {"/b", "/a", "/a2"}) fs::create_directories(media + dir);
  testenv::WriteFile(media + "/b/song.mp3", "from B");
  testenv::WriteFile(media + "/a/song.mp3", "from A");
  testenv::WriteFile(media + "/a/other.mp3", "other");
  testenv::WriteFile(target + "/kept.mp3", "own");
  testenv::WriteFile(target + "/other.mp3", "older copy");
  Mark(Track(media + "/b/song.mp3", 0, "Disc B"));
  Mark(Track(media + "/a/song.mp3", 0, "Disc A"));
  Mark(Track(media + "/a/other.mp3", 0, "Disc A"));
  DBRecord* sneaky = Mark(Track(media + "/a/other.mp3", 0, "Disc A"));
  sneaky->FileName = "../../escape.mp3";           // a damaged catalogue's name: never copied
  Mark(Track(target + "/kept.mp3", 0, "Disc C"));  // already in the target folder
  Mark(Track(media + "/gone.mp3", 0, "Disc D"));   // the medium is not there

  // The scripted dialog answers the folder question with target, and the prompts are expected in
  // this order.
  ui.dialogs.ExpectPath(DialogKind::Folder, target);
  // Only the older file is asked about: neither the track's own file nor a name copied once.
  ui.prompts.Expect("The folder " + target +
                        " already holds a file named other.mp3 that differs from the copy.\nReplace it?\nNo "
                        "copies only the other "
                        "files.",
                    platform::mrYes);
  ui.prompts.Expect("not copied", platform::mrOk);
  win->CopySelectionToFolder->trigger();

  EXPECT_EQ(host.asked, (std::vector<std::string>{"Disc A", "Disc A", "Disc B", "Disc C", "Disc D"}));
  EXPECT_EQ(testenv::ReadFile(target + "/song.mp3"), "from A");
  EXPECT_EQ(testenv::ReadFile(target + "/other.mp3"), "other");  // the older file is replaced, as answered
  EXPECT_FALSE(fs::exists(target + "/escape.mp3"));
  EXPECT_FALSE(fs::exists(fs::path(target).parent_path().parent_path() / "escape.mp3"));
  EXPECT_EQ(testenv::ReadFile(target + "/kept.mp3"), "own");
  // Exactly the question and the closing report, with Yes and No buttons on the question.
  ASSERT_EQ(ui.prompts.Shown().size(), 2u);
  EXPECT_EQ(ui.prompts.Shown()[0].buttons, platform::Buttons::YesNo);
  const std::string& report = ui.prompts.Shown()[1].text;
  EXPECT_NE(report.find("already copied from " + media + "/a/song.mp3"), std::string::npos) << report;
  EXPECT_NE(report.find("onto itself"), std::string::npos) << report;
  EXPECT_NE(
      report.find(media + "/a/other.mp3: its stored file name \"../../escape.mp3\" is not a plain name"),
      std::string::npos)
      << report;
  EXPECT_EQ(host.busy, 0);
}

// However many tracks stay behind and however long their names, the report names each whole: the
// first few in the message, every one in its details, one a line.
TEST_F(SelectionTest, CopyToFolderNamesEveryTrackNotCopiedWhole) {
  // Fourteen tracks whose stored names each start with "../" and run over 140 letters. None is
  // copied, and the report must stay within kMaxMessageChars while still naming every one.
  const std::string media = testenv::MakeTempDir("media"), target = testenv::MakeTempDir("target");
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) {
    const std::string name = "../" + std::to_string(i) + std::string(140, 'n') + ".mp3";
    testenv::WriteFile(media + "/" + std::to_string(i) + ".mp3", "new");
    Mark(Track(media + "/" + std::to_string(i) + ".mp3"))->FileName = name;  // a damaged catalogue's name
    names.push_back(name);
  }
  ui.dialogs.ExpectPath(DialogKind::Folder, target);
  ui.prompts.Expect("These tracks were not copied:", platform::mrOk);
  win->CopySelectionToFolder->trigger();
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  const platform::Prompt& report = ui.prompts.Shown()[0];
  EXPECT_LE(platform::CharCount(report.text), platform::kMaxMessageChars);
  // Splits on newlines without a trailing empty piece. When find returns npos, npos − start is
  // huge, so substr takes the rest, and the loop then stops.
  auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, (end = text.find('\n', start)) - start));
    return lines;
  };
  const std::vector<std::string> lines = split(report.detail), shown = split(report.text);
  ASSERT_EQ(lines.size(), names.size()) << report.detail;
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(lines[i], media + "/" + std::to_string(i) + ".mp3: its stored file name \"" + names[i] +
                            "\" is not a plain name");
  // The message: its heading, the first few whole, how many more.
  ASSERT_GE(shown.size(), 3u) << report.text;
  // The lines between the heading and the closing count are the tracks named in full.
  const size_t named = shown.size() - 2;
  EXPECT_LE(named, platform::kListedEntries);
  EXPECT_EQ(shown.front(), "These tracks were not copied:");
  for (size_t i = 0; i < named; ++i) EXPECT_EQ(shown[1 + i], lines[i]);
  EXPECT_EQ(shown.back(),
            "(and " + std::to_string(names.size() - named) + " more; the details name every one)");
  EXPECT_EQ(host.busy, 0);
}

namespace {

// Inode number, or 0 if stat fails; an unchanged inode shows the file was not replaced by a new
// copy.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Eight tracks onto a folder that holds seven files of their names: one of them the same bytes
// already, the others different. One question for the six that would be replaced; Yes replaces
// them, No copies only the eighth. The folder's own other file is never touched.
TEST_F(SelectionTest, CopyToFolderAsksOnceBeforeReplacingFiles) {
  // Runs once per answer. n3 already holds the same bytes and is not asked about, n8 has no
  // counterpart, and the other six differ, so the single question lists five and counts one more.
  // Yes replaces all six, No keeps their old bytes, and n8 is copied either way.
  for (const platform::Answer answer : {platform::mrYes, platform::mrNo}) {
    const std::string media = testenv::MakeTempDir("media"), target = testenv::MakeTempDir("target");
    win->ClearClick(win->Clear);
    for (int i = 1; i <= 8; ++i) {
      const std::string name = "n" + std::to_string(i) + ".mp3";
      testenv::WriteFile(media + "/" + name, "new " + std::to_string(i));
      if (i <= 7) testenv::WriteFile(target + "/" + name, i == 3 ? "new 3" : "old " + std::to_string(i));
      Mark(Track(media + "/" + name));
    }
    testenv::WriteFile(target + "/mine.txt", "a person's own file");
    const ino_t same = InodeOf(target + "/n3.mp3");
    ui.dialogs.ExpectPath(DialogKind::Folder, target);
    ui.prompts.Expect(
        "The folder " + target +
            " already holds 6 files that differ from the copies of the same names:\nn1.mp3\nn2.mp3\n"
            "n4.mp3\nn5.mp3\nn6.mp3\n(and 1 more; the details name every one)\nReplace them?\nNo copies only "
            "the other "
            "files.",
        answer);
    win->CopySelectionToFolder->trigger();
    EXPECT_EQ(ui.prompts.Pending(), 0u) << answer;
    EXPECT_EQ(ui.prompts.Unexpected(), 0u) << answer;  // nothing failed: no report
    for (int i : {1, 2, 4, 5, 6, 7})
      EXPECT_EQ(testenv::ReadFile(target + "/n" + std::to_string(i) + ".mp3"),
                (answer == platform::mrYes ? "new " : "old ") + std::to_string(i))
          << answer;
    EXPECT_EQ(testenv::ReadFile(target + "/n8.mp3"), "new 8") << answer;
    EXPECT_EQ(InodeOf(target + "/n3.mp3"), same) << answer;  // already there: not copied again
    EXPECT_EQ(testenv::ReadFile(target + "/mine.txt"), "a person's own file");
    // Eight track files plus mine.txt: no temporary or extra copies are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 9) << answer;
  }
  EXPECT_EQ(host.busy, 0);
}

// The question as a person sees it: the program's own message box.
TEST_F(SelectionTest, CopyToFolderQuestionIsReadable) {
  const std::string media = testenv::MakeTempDir("media"), target = testenv::MakeTempDir("target");
  for (const char* name : {"Abba - Waterloo.mp3", "Abba - Fernando.mp3"}) {
    testenv::WriteFile(media + "/" + name, "new");
    testenv::WriteFile(target + "/" + name, "old");
    Mark(Track(media + "/" + name));
  }
  testenv::WriteFile(media + "/free.mp3", "new");
  Mark(Track(media + "/free.mp3"));
  // Real message boxes replace the scripted prompter for this run, and SetPrompter restores the
  // scripted one afterwards.
  InstallQtPrompter();
  QString text, title;
  int buttons = 0;
  // A zero-delay timer fires inside the modal box's own event loop, where it reads the text, title
  // and buttons and answers No.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    testshot::Save(box, "selection-copy-question");
    // Without the break opportunities a name too long for a line gets (a long TMPDIR makes one).
    text = box->text().remove(QChar(0x200B));
    title = box->windowTitle();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::No)->click();
  });
  ui.dialogs.ExpectPath(DialogKind::Folder, target);
  win->CopySelectionToFolder->trigger();
  platform::SetPrompter(&ui.prompts);
  EXPECT_EQ(title, "Musdex");
  // Only Yes and No.
  EXPECT_EQ(buttons, 2);
  EXPECT_EQ(text.toStdString(), "The folder " + target +
                                    " already holds 2 files that differ from the copies of the same names:\n"
                                    "Abba - Waterloo.mp3\nAbba - Fernando.mp3\nReplace them?\nNo copies only "
                                    "the other files.");
  // No keeps the old bytes, but the file with no counterpart is still copied.
  EXPECT_EQ(testenv::ReadFile(target + "/Abba - Waterloo.mp3"), "old");
  EXPECT_EQ(testenv::ReadFile(target + "/free.mp3"), "new");
}

// Cancelling the folder choice stops before any availability question is asked.
TEST_F(SelectionTest, CopyToFolderCancelledCopiesNothing) {
  Mark(Track("/m/a.mp3"));
  ui.dialogs.ExpectCancel(DialogKind::Folder);
  win->CopySelectionToFolder->trigger();
  EXPECT_TRUE(host.asked.empty());
}

// Every track command acts on the current row only and does nothing without one. The player
// commands pass the configured templates together with the row's path.
TEST_F(SelectionTest, TrackCommandsActOnTheSelectedRow) {
  DBRecord* a = Mark(Track("/m/a b.mp3"));
  DBRecord* b = Mark(Track("/m/b.mp3"));
  win->Properties681->trigger();  // no row selected: nothing
  win->PlayinWinAmp911->trigger();
  EXPECT_TRUE(host.edited.empty());
  EXPECT_TRUE(host.commands.empty());
  Select(0);
  win->Properties681->trigger();
  win->Rename1041->trigger();
  win->Copytofolder1051->trigger();
  win->PlayinWinAmp911->trigger();
  win->EnqueueinWinAmp921->trigger();
  EXPECT_EQ(host.edited, std::vector<DBRecord*>{a});
  EXPECT_EQ(host.renamed, std::vector<DBRecord*>{a});
  EXPECT_EQ(host.copied, std::vector<DBRecord*>{a});
  using Command = std::pair<std::string, std::string>;
  EXPECT_EQ(host.commands, (std::vector<Command>{{"player --play \"%s\"", "/m/a b.mp3"},
                                                 {"player --add %s", "/m/a b.mp3"}}));

  // One action rescans the selected row, the other every listed record; the test expects two
  // status updates in all, not one per rescanned record.
  win->RescanID3tag1141->trigger();
  EXPECT_EQ(host.rescanned, std::vector<DBRecord*>{a});
  host.rescanned.clear();
  win->RescanID3Menu->trigger();
  EXPECT_EQ(host.rescanned, (std::vector<DBRecord*>{a, b}));
  EXPECT_EQ(host.statusUpdates, 2);
}

// Widths are read from the registry when the window is made and written back when it is freed.
// Reading stops at the first missing index, so Size2 after the missing Size1 is ignored and column
// 2 keeps the host's 70; the width changed by hand is stored on Free.
TEST(SelectionColumns, StoredWidthsAreReadAppliedAndWritten) {
  testui::ScriptedUi ui;
  FakeHost host;
  host.settings->ColumnAutoResize = false;
  {
    platform::Registry reg;
    // A clean key on each run, so values from earlier runs cannot leak in.
    reg.DeleteKey("Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns");
    ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns", true));
    reg.WriteInteger("Size0", 123);
    reg.WriteInteger("Size2", 77);  // after a gap: not read
  }
  auto* win = new TSelectionWin(nullptr, &host);
  EXPECT_EQ(win->ColumnWidths[0], 123);
  EXPECT_EQ(win->ColumnWidths[2], 0);
  EXPECT_EQ(win->List->header()->sectionSize(0), 123);
  EXPECT_EQ(win->List->header()->sectionSize(2), 70);
  win->List->header()->resizeSection(1, 99);
  Free(win);
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns", false));
  EXPECT_EQ(reg.ReadInteger("Size0"), 123);
  EXPECT_EQ(reg.ReadInteger("Size1"), 99);
  EXPECT_EQ(reg.ReadInteger("Size2"), 70);
}

// A stored width out of a column's range is damaged: it ends the reading like a missing one.
TEST(SelectionColumns, StoredWidthsOutOfRangeEndTheReading) {
  // Widths are int16 and must lie in the range 0 to INT16_MAX; a value of −7, 70000 or INT32_MIN
  // stops the reading where it stands. The 77000 in Size2 always ends it, so the last case keeps 0
  // and INT16_MAX and leaves column 2 at 0.
  const struct {
    int32_t first, second;
    std::array<int16_t, 3> widths;
  } cases[] = {
      {123, -7, {123, 0, 0}},
      {70000, 50, {0, 0, 0}},
      {INT32_MIN, 50, {0, 0, 0}},
      {0, INT16_MAX, {0, INT16_MAX, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    testui::ScriptedUi ui;
    FakeHost host;
    {
      platform::Registry reg;
      reg.DeleteKey("Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns");
      ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns", true));
      reg.WriteInteger("Size0", c.first);
      reg.WriteInteger("Size1", c.second);
      reg.WriteInteger("Size2", 77000);
    }
    auto* win = new TSelectionWin(nullptr, &host);
    EXPECT_EQ((std::array<int16_t, 3>{win->ColumnWidths[0], win->ColumnWidths[1], win->ColumnWidths[2]}),
              c.widths);
    Free(win);
  }
  // Removes the form's whole key so no stored widths remain for other tests.
  platform::Registry().DeleteKey("\\Software\\VodAvireved\\Musdex\\Forms\\SelectionWin");
}

}  // namespace
