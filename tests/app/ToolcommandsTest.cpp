// The tool commands of the main window, driven headlessly through the real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CategoryFixture.h"
#include "Encoded.h"
#include "MainStart.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "app/Prefswnd.h"
#include "catalogue/Dbmanager.h"
#include "forms/GroupTreeModel.h"
#include "forms/TrackListModel.h"
#include "platform/Registry.h"
#include "tools/Findwin.h"
#include "tools/Id3tools.h"
#include "tools/Searchwin.h"
#include "tools/Selectionwin.h"
#include "tools/Tagtext.h"
#include "updater/Qorupdate.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// Fixture that starts the real main window over a fresh temporary folder holding three copies of
// one tagged MP3 under artist-title-album file names, then scans them in with the label "Disc", so
// that each test begins with a three-track catalogue.
class ToolCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale is fixed before any window exists, so texts the windows format come out the same
    // on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    // Updates are switched off under the registry key the options test later opens to check that
    // its settings were saved.
    QUPD_EnableUpdate(&p, false);
    // Three tracks: two of one album, one of another.
    for (const char* name :
         {"Abba - Waterloo - Gold.mp3", "Abba - Fernando - Gold.mp3", "Queen - Mustapha - Jazz.mp3"})
      fs::copy_file(encoded::TaggedMp3(), dir + "/" + name);
    win.reset(new TMainWin({QStringLiteral("musdex"), QStringLiteral("-nosplash")}));
    win->FinishCreate();
    win->FormCreate(win.get());
    // The selection window is made after the main window it refers to, published through the
    // global SelectionWin and registered as a busy window, so that commands filling the selection
    // reach this instance.
    selection.reset(new TSelectionWin(nullptr, win.get()));
    selection->FinishCreate();
    SelectionWin = selection.get();
    win->AddBusyWindow(selection.get());
    // The start settles on the empty catalogue before the scan fills it.
    teststart::ShowSettled(*win);
    // The scan runs only after the start has settled, so each test sees exactly the three scanned
    // tracks.
    win->ScanDirectory(dir, "Disc", true);
  }
  void TearDown() override {
    // The global is cleared first so it never points at a freed window, and the selection goes
    // before the main window it was built with.
    SelectionWin = nullptr;
    selection.reset();
    win.reset();
  }
  // File names of the records in the selection window, in its order.
  std::vector<std::string> Selected() const {
    std::vector<std::string> out;
    for (const DBRecord* r : selection->Records()) out.push_back(r->FileName.str());
    return out;
  }

  // Display texts of the tree's top-level rows, column 0 only.
  std::vector<std::string> TopGroups() const {
    std::vector<std::string> out;
    for (int r = 0; r < win->TreeModel->rowCount(); ++r)
      out.push_back(
          win->TreeModel->data(win->TreeModel->index(r, 0), Qt::DisplayRole).toString().toStdString());
    return out;
  }
  // Horizontal header texts of the track list, one per column.
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    for (int c = 0; c < win->ListModel->columnCount(); ++c)
      out.push_back(win->ListModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    return out;
  }
  // Runs the menu command and returns the first visible tag tools window among the top-level
  // widgets, or nullptr when none is visible.
  TID3ToolsWin* OpenTagTools() {
    win->RunCommandOf(win->ID3Tagtools1, win.get());
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* tools = dynamic_cast<TID3ToolsWin*>(w); tools && tools->isVisible()) return tools;
    return nullptr;
  }

  testcat::NoPlayerLookup noPlayer;
  std::string dir = testenv::MakeTempDir("cmds");
  // Tests queue answers for modal forms on it by form name, each answer a callback that works the
  // form.
  testui::ScriptedUi ui;
  FormPtr<TMainWin> win;
  FormPtr<TSelectionWin> selection;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(ToolCommands, OptionsChangeTheColumnsAndKeepTheShownGroup) {
  ASSERT_TRUE(win->Settings411->isEnabled());
  EXPECT_EQ(TopGroups(), (Names{"(Unknown)"}));  // lame wrote no album
  // Selecting the only group and clicking it lists all three tracks, so the list can be checked
  // again after the columns change.
  win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(0));
  win->TreeClick(win->Tree);
  ASSERT_EQ(win->ListModel->rowCount(), 3);
  // Column 5 is one the new two-column layout will not have.
  win->SortColumn = 5;  // the last of the default columns
  ui.modals.Expect("PrefsWin", [](TCustomForm& form) {
    auto& prefs = dynamic_cast<TPrefsWin&>(form);
    // All columns removed, then File (row 0 of the available ones) added back: Marked stays ahead
    // of the chosen columns.
    prefs.RemAll->click();
    prefs.AvailCol->setCurrentRow(0);  // File
    prefs.AddOne->click();
    prefs.Ok->click();
    return mrNone;
  });
  win->RunCommandOf(win->Settings411, win.get());
  EXPECT_EQ(Headers(), (Names{"Marked", "File"}));
  EXPECT_EQ(win->SortColumn, 1);             // beyond the new columns: back to the first
  EXPECT_EQ(win->ListModel->rowCount(), 3);  // the same group, listed again
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Settings", false));  // saved

  // Removing everything and then cancelling leaves the two columns as they were.
  ui.modals.Expect("PrefsWin", [](TCustomForm& form) {
    dynamic_cast<TPrefsWin&>(form).RemAll->click();
    dynamic_cast<TPrefsWin&>(form).Cancel->click();
    return mrNone;
  });
  win->RunCommandOf(win->Settings411, win.get());
  EXPECT_EQ(Headers(), (Names{"Marked", "File"}));
}

TEST_F(ToolCommands, TagToolsFillRegroupsAndRenameMoves) {
  TID3ToolsWin* tools = OpenTagTools();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->Caption(), "ID3 Tag tools - Musdex");
  // Scope index 3 on the fill page with artist-title-album order splits "Abba - Waterloo -
  // Gold.mp3" into album Gold and "Queen - Mustapha - Jazz.mp3" into Jazz.
  tools->ApplyOn->setCurrentIndex(3);
  tools->Pages->setCurrentIndex(1);
  tools->FillOrder->setCurrentIndex(foArtistTitleAlbum);
  tools->Go->click();
  EXPECT_EQ(TopGroups(), (Names{"Gold", "Jazz"}));  // regrouped by the new albums
  // The tag change leaves the catalogue unsaved, no busy count left over, and the tools window
  // usable again.
  EXPECT_FALSE(win->Saved);
  EXPECT_EQ(win->BusyCount, 0);
  EXPECT_TRUE(tools->isEnabled());

  tools->Pages->setCurrentIndex(0);
  // "%t.mp3" builds each name from the title the fill set, e.g. Waterloo.mp3.
  tools->RenFilename->setText("%t.mp3");
  tools->Go->click();
  for (const char* name : {"Waterloo.mp3", "Fernando.mp3", "Mustapha.mp3"})
    EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
  // The path index follows the rename: the new path is found and the old one is gone.
  EXPECT_NE(win->DB->FindPath(dir + "/Waterloo.mp3"), nullptr);
  EXPECT_EQ(win->DB->FindPath(dir + "/Abba - Waterloo - Gold.mp3"), nullptr);

  // The same window comes back.
  EXPECT_EQ(OpenTagTools(), tools);
}

TEST_F(ToolCommands, SearchAndFindersFillTheSelection) {
  ASSERT_TRUE(win->Search->isEnabled());
  // Two of the three file names contain "abba", so the search selects two tracks.
  ui.modals.Expect("SearchWin", [](TCustomForm& form) {
    dynamic_cast<TSearchWin&>(form).File->setText("abba");
    return mrOk;
  });
  win->RunCommandOf(win->SearchButton, win.get());
  EXPECT_EQ(selection->Count(), 2);
  EXPECT_TRUE(selection->isVisible());
  EXPECT_TRUE(win->MarkedClear->isEnabled());
  EXPECT_EQ(win->BusyCount, 0);

  // Every track has the artist lame wrote: all three are duplicates, the earlier marks gone first.
  ui.modals.Expect("FindDupesWin", [](TCustomForm& form) {
    dynamic_cast<TFindDupesWin&>(form).Artist->setChecked(true);
    return mrOk;
  });
  win->RunCommandOf(win->FindDuplicates, win.get());
  EXPECT_EQ(selection->Count(), 3);

  ui.modals.Expect("FindLongNamesWin", [](TCustomForm& form) {
    // Only names longer than 26 count: "Abba - Waterloo - Gold.mp3" is 4+3+8+3+4+4 = 26 characters
    // and stays out, while the Queen name has 27.
    dynamic_cast<TFindLongNamesWin&>(form).Len->SetValue(26);
    return mrOk;
  });
  win->RunCommandOf(win->Findlongfilenames, win.get());
  EXPECT_EQ(Selected(), (Names{"Queen - Mustapha - Jazz.mp3"}));  // 27 characters
  // The marks follow the last finder: only the Queen track carries MarkedFlag.
  for (const DBRecord* r : win->DB->Records)
    EXPECT_EQ((r->Flags & MarkedFlag) != 0, r->FileName == "Queen - Mustapha - Jazz.mp3") << r->FileName;

  // The tag tools take the marked tracks as their scope.
  TID3ToolsWin* tools = OpenTagTools();
  ASSERT_NE(tools, nullptr);
  // Scope index 2 works on the marked tracks only, so just the Queen track is refilled into Jazz
  // and the two Abba tracks stay under (Unknown).
  tools->ApplyOn->setCurrentIndex(2);
  tools->Pages->setCurrentIndex(1);
  tools->FillOrder->setCurrentIndex(foArtistTitleAlbum);
  tools->Go->click();
  EXPECT_EQ(TopGroups(), (Names{"(Unknown)", "Jazz"}));
}
