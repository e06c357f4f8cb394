// The main window driven headlessly: start-up, the file commands, drops, export, grouping, the
// list's sorting and the close question, with scripted prompts and dialogs.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MainStart.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/Main.h"
#include "app/Misc.h"
#include "app/Splash.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "catalogue/ScanProgress.h"
#include "classlib/NumText.h"
#include "classlib/StdCtrls.h"
#include "forms/GroupTreeModel.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/Tagtext.h"
#include "tracks/Dbrecord.h"

using classlib::DialogKind;
namespace fs = std::filesystem;

namespace {

struct Track {
  Track(std::string artist, std::string album, std::string title, std::string genre = "Rock",
        std::string label = "CD", uint32_t size = 1000, uint32_t length = 60)
      : artist(std::move(artist)),
        album(std::move(album)),
        title(std::move(title)),
        genre(std::move(genre)),
        label(std::move(label)),
        size(size),
        length(length) {}
  std::string artist, album, title, genre, label;
  uint32_t size, length;
};

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Writes a catalogue of the tracks; each track's folder is /music/<artist>/<album>.
void WriteCatalogue(const std::string& path, const std::vector<Track>& tracks) {
  DBManager db;
  for (const Track& t : tracks) {
    auto r = std::make_unique<DBRecord>();
    r->Artist = t.artist;
    r->Album = t.album;
    r->Title = t.title;
    r->Genre = t.genre;
    r->PathLabel = t.label;
    r->FileSize = t.size;
    r->Length = t.length;
    r->LengthText = LengthTextOf(t.length);
    r->Directory = "/music/" + t.artist + "/" + t.album;
    r->FileName = t.title + ".mp3";
    r->FullPath = r->Directory.str() + "/" + r->FileName.str();
    db.AppendRecord(std::move(r));
  }
  ASSERT_TRUE(db.Save(path));
}

int CountRecords(const std::string& path) {
  DBManager db;
  EXPECT_EQ(db.Load(path, false), LoadStatus::Loaded);
  return db.GetCount();
}

const std::vector<Track> kThree = {
    {"Abba", "Gold", "Waterloo"}, {"Abba", "Arrival", "Fernando"}, {"Queen", "Jazz", "Mustapha"}};

std::vector<std::string> Column(const TMainWin& w, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < w.ListModel->rowCount(); ++r)
    out.push_back(w.ListModel->data(w.ListModel->index(r, column), Qt::DisplayRole).toString().toStdString());
  return out;
}

std::vector<std::string> TopGroups(const TMainWin& w) {
  std::vector<std::string> out;
  for (int r = 0; r < w.TreeModel->rowCount(); ++r)
    out.push_back(w.TreeModel->data(w.TreeModel->index(r, 0), Qt::DisplayRole).toString().toStdString());
  return out;
}

class MainWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    // No update check reaches out from a test.
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
    dir = testenv::MakeTempDir("main");
  }
  void TearDown() override {
    win.reset();
    Prefs::SetClassesRootLookup({});
  }

  TMainWin& Start(QStringList args = {QStringLiteral("musdex")}) {
    if (!args.contains(QStringLiteral("-nosplash"), Qt::CaseInsensitive) && splash_ == false)
      args.push_back(QStringLiteral("-nosplash"));
    win.reset(new TMainWin(args));
    win->FinishCreate();
    win->FormCreate(win.get());
    // Showing starts the start timer, which may fire at the first event pass: what it uses is
    // set up before.
    if (beforeShow_) beforeShow_(*win);
    // The welcome question of an empty catalogue reaches the test's script only where it asks for it.
    teststart::ShowSettled(*win, welcome_ ? teststart::Welcome::Scripted : teststart::Welcome::Declined);
    return *win;
  }
  // Ends the window through its destroy protocol, which writes the registry values.
  void Finish() { win.reset(); }

  void ListFirstGroup() {
    win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(0));
    win->TreeClick(win->Tree);
  }

  static void WriteValue(const std::string& key, const std::string& name, int value) {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, value);
  }
  static void WriteText(const std::string& key, const std::string& name, const std::string& value) {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
  }

  std::string dir;
  bool splash_ = false;   // tests start without the splash unless they look at it
  bool welcome_ = false;  // nor see the welcome question
  std::function<void(TMainWin&)> beforeShow_;
  testui::ScriptedUi ui;
  classlib::FormPtr<TMainWin> win;
};

const std::string kMainKey = "\\Software\\VodAvireved\\Musdex";
const std::string kFormKey = "\\Software\\VodAvireved\\Musdex\\Forms\\MainWin";

TEST_F(MainWinTest, StartsWithDefaultsWhenNothingIsStored) {
  TMainWin& w = Start();
  EXPECT_EQ(w.windowTitle(), "Musdex");
  EXPECT_TRUE(w.ToolBar->isVisible());
  EXPECT_TRUE(w.statusBar()->isVisible());
  EXPECT_EQ(w.PanelLeft->width(), 145);
  EXPECT_EQ(w.GroupBy, gmAlbum);
  EXPECT_TRUE(w.Albums121->isChecked());
  EXPECT_TRUE(w.AutoUpdate->isChecked());
  EXPECT_FALSE(w.UpdateMenu->isEnabled());
  EXPECT_TRUE(w.FileName.empty());
  // Menus are localised on the first show; the tabs take the grouping items' captions.
  EXPECT_EQ(w.File1->title(), "&File");
  ASSERT_EQ(w.TabGroupBy->count(), 6);
  EXPECT_EQ(w.TabGroupBy->tabText(1), "Artists");
  EXPECT_EQ(w.TabGroupBy->tabText(4), "Path labels");
  EXPECT_EQ(w.StatusPanels[3]->text(), "0 files in database");
  EXPECT_EQ(w.StatusPanels[0]->text(), "");
  // An empty catalogue: nothing to search or select.
  EXPECT_FALSE(w.Search->isEnabled());
  EXPECT_FALSE(w.SelectAllMenu->isEnabled());
  // Commands whose windows are not there are offered disabled; the file commands and the options work.
  EXPECT_TRUE(w.New->isEnabled());
  EXPECT_TRUE(w.SaveAs->isEnabled());
  EXPECT_TRUE(w.WinAmpplaylist632->isEnabled());
  // Nothing is marked: the selection's export is off.
  EXPECT_FALSE(w.MarkedExport->menuAction()->isEnabled());
  EXPECT_TRUE(w.Settings411->isEnabled());
  EXPECT_FALSE(w.Printpreview1701->isVisible());
  EXPECT_EQ(w.New->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  // The Marked column, then the five display columns of the default settings.
  ASSERT_EQ(w.ListModel->columnCount(), 6);
  EXPECT_EQ(w.ListModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Marked");
  EXPECT_EQ(w.ListModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Artist");
  EXPECT_FALSE(w.List->isEnabled());
}

TEST_F(MainWinTest, StartsFromStoredValues) {
  const std::string file = dir + "/Stored.sdx";
  WriteCatalogue(file, kThree);
  WriteValue(kFormKey, "SplitterLeft", 200);
  WriteValue(kFormKey, "ViewToolbar", 0);
  WriteValue(kFormKey, "ViewStatusBar", 0);
  WriteValue(kFormKey, "ToolbarStyle", 3);
  for (int i = 0; i < 3; ++i) WriteValue(kFormKey + "\\Columns", "Size" + std::to_string(i), 50 + 10 * i);
  WriteValue(kMainKey + "\\Settings", "ColumnAutoResize", 0);
  WriteValue(kMainKey, "GroupBy", gmArtist);
  WriteValue(kMainKey, "AutoUpdate", 0);
  WriteText(kMainKey, "FileName", file);
  TMainWin& w = Start();
  EXPECT_FALSE(w.ToolBar->isVisible());
  EXPECT_FALSE(w.statusBar()->isVisible());
  EXPECT_EQ(w.PanelLeft->width(), 200);
  EXPECT_EQ(w.GroupBy, gmArtist);
  EXPECT_TRUE(w.Artist1->isChecked());
  EXPECT_EQ(w.TabGroupBy->currentIndex(), gmArtist);
  EXPECT_FALSE(w.AutoUpdate->isChecked());
  EXPECT_TRUE(w.UpdateMenu->isEnabled());
  // Three stored widths for five columns: the rest keep 80.
  std::vector<int> widths;
  for (int c = 1; c < 6; ++c) widths.push_back(w.List->header()->sectionSize(c));
  EXPECT_EQ(widths, (std::vector<int>{50, 60, 70, 80, 80}));
  EXPECT_EQ(w.FileName, file);
  EXPECT_EQ(TopGroups(w), (std::vector<std::string>{"Abba", "Queen"}));
  // The first group is listed once the window shows: the artist's albums' tracks, sorted by artist.
  EXPECT_EQ(w.ListModel->rowCount(), 2);
  EXPECT_TRUE(w.List->isEnabled());
  EXPECT_EQ(w.StatusPanels[3]->text(), "3 files in database");

  w.ToolbarMenu->trigger();
  EXPECT_TRUE(w.ToolBar->isVisible());
  Finish();
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(kFormKey, false));
  EXPECT_EQ(reg.ReadInteger("ToolbarStyle"), 3);
  EXPECT_EQ(reg.ReadInteger("ViewToolbar"), 1);
  EXPECT_EQ(reg.ReadInteger("ViewStatusBar"), 0);
  EXPECT_EQ(reg.ReadInteger("SplitterLeft"), 200);
  ASSERT_TRUE(reg.OpenKey(kFormKey + "\\Columns", false));
  EXPECT_EQ(reg.ReadInteger("Size4"), 80);
  ASSERT_TRUE(reg.OpenKey(kMainKey, false));
  EXPECT_EQ(reg.ReadInteger("GroupBy"), gmArtist);
  EXPECT_EQ(reg.ReadInteger("AutoUpdate"), 0);
  EXPECT_EQ(reg.ReadString("FileName"), file);
}

TEST_F(MainWinTest, StoredGroupingOutsideTheModesMeansAlbums) {
  WriteValue(kMainKey, "GroupBy", 9);
  TMainWin& w = Start();
  EXPECT_EQ(w.GroupBy, gmAlbum);
  EXPECT_TRUE(w.Albums121->isChecked());
  EXPECT_EQ(w.TabGroupBy->currentIndex(), 0);
}

TEST_F(MainWinTest, CatalogueOnTheCommandLineInAnyCase) {
  const std::string stored = dir + "/Stored.sdx", named = dir + "/NAMED.SDX";
  WriteCatalogue(stored, kThree);
  WriteCatalogue(named, {kThree[0]});
  WriteText(kMainKey, "FileName", stored);
  {
    TMainWin& w = Start({"musdex", QString::fromStdString(named), "-NoSplash"});
    EXPECT_EQ(w.FileName, named);
    EXPECT_EQ(w.DB->GetCount(), 1);
    Finish();
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kMainKey, false));
    EXPECT_EQ(reg.ReadString("FileName"), named);
  }
  // An argument that names no catalogue leaves the stored one in force.
  TMainWin& w = Start({"musdex", QString::fromStdString(dir + "/list.m3u")});
  EXPECT_EQ(w.FileName, named);
}

TEST_F(MainWinTest, CloseQuestionKeepsTheWindowWhenTheSaveFails) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  EXPECT_TRUE(w.CloseQuery());  // nothing changed: no question
  w.Saved = false;
  w.FileName = dir + "/gone/Songs.sdx";  // a folder that does not exist: the save fails
  ui.prompts.Expect("Would you like to save the changes to Songs.sdx?", platform::mrYes);
  ui.prompts.Expect("could not be saved", platform::mrOk);
  EXPECT_FALSE(w.CloseQuery());
  EXPECT_FALSE(w.Saved);
  w.UpdateStatus();
  EXPECT_EQ(w.StatusPanels[0]->text(), "Modified");
  ui.prompts.Expect("Would you like to save", platform::mrCancel);
  EXPECT_FALSE(w.CloseQuery());
  ui.prompts.Expect("Would you like to save", platform::mrNo);
  EXPECT_TRUE(w.CloseQuery());
  ASSERT_GE(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown()[0].caption, "Warning - Musdex");
  EXPECT_EQ(ui.prompts.Shown()[0].buttons, platform::Buttons::YesNoCancel);

  // Untitled: Yes opens Save As; cancelling it keeps the window.
  w.FileName.clear();
  ui.prompts.Expect("Would you like to save the changes to the untitled catalogue?", platform::mrYes);
  ui.dialogs.ExpectCancel(DialogKind::SaveFile);
  EXPECT_FALSE(w.CloseQuery());
  // Yes with a save that works closes.
  ui.prompts.Expect("Would you like to save", platform::mrYes);
  ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/Saved.sdx");
  EXPECT_TRUE(w.CloseQuery());
  EXPECT_EQ(CountRecords(dir + "/Saved.sdx"), 3);
  EXPECT_EQ(w.FileName, dir + "/Saved.sdx");
}

// The untitled close question and the missing documentation speak the language file's words,
// and English without one.
TEST_F(MainWinTest, TheUntitledSaveQuestionAndTheMissingDocumentationAreTranslated) {
  testenv::KeepEnv keep{"LC_ALL", "LC_MESSAGES", "LANG"};
  const std::string languages = std::string(std::getenv("XDG_DATA_HOME")) + "/Musdex";
  fs::create_directories(languages);
  const std::string file = languages + "/Musdex_xx.lng";
  testenv::WriteFile(file,
                     "127=Achtung\n194=Die unbenannte Sammlung sichern?\n195=Das Handbuch \"%s\" fehlt.\n");
  const struct {
    bool translated;
    const char* question;
    const char* missing;
  } cases[] = {
      {true, "Die unbenannte Sammlung sichern?", "Das Handbuch \"/nowhere/guide.txt\" fehlt."},
      {false, "Would you like to save the changes to the untitled catalogue?",
       "The documentation \"/nowhere/guide.txt\" is not there."},
  };
  TMainWin& w = Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translated ? "language file" : "English");
    setenv("LC_ALL", c.translated ? "xx" : "C", 1);
    EXPECT_EQ(InitLocale("Musdex_"), c.translated);
    w.Saved = false;
    w.FileName.clear();
    ui.prompts.Expect(c.question, platform::mrCancel);
    EXPECT_FALSE(w.CloseQuery());
    ASSERT_FALSE(ui.prompts.Shown().empty());
    EXPECT_EQ(ui.prompts.Shown().back().text, c.question);
    EXPECT_EQ(ui.prompts.Shown().back().caption, c.translated ? "Achtung - Musdex" : "Warning - Musdex");
    EXPECT_EQ(MissingDocumentationText("/nowhere/guide.txt"), c.missing);
  }
  CleanupLocale();
  fs::remove(file);
  w.Saved = true;
}

TEST_F(MainWinTest, OpenAppendSaveAndNew) {
  const std::string a = dir + "/A.sdx", b = dir + "/B.sdx";
  WriteCatalogue(a, kThree);
  WriteCatalogue(b, {{"Zappa", "Hot Rats", "Peaches"}, {"Abba", "Gold", "SOS"}});
  TMainWin& w = Start();
  ui.dialogs.ExpectPath(DialogKind::OpenFile, a);
  w.Open->trigger();
  EXPECT_EQ(ui.dialogs.Requests().back().filter, "Musdex|*.sdx");
  EXPECT_EQ(ui.dialogs.Requests().back().defaultExt, "sdx");
  EXPECT_EQ(w.DB->GetCount(), 3);
  EXPECT_EQ(w.FileName, a);
  EXPECT_TRUE(w.Saved);
  EXPECT_FALSE(w.ShownNode.isValid());
  EXPECT_EQ(w.ListModel->rowCount(), 0);

  ui.dialogs.ExpectPath(DialogKind::OpenFile, b);
  w.Append->trigger();
  EXPECT_EQ(w.DB->GetCount(), 5);
  EXPECT_EQ(w.FileName, a);
  EXPECT_FALSE(w.Saved);
  EXPECT_EQ(w.StatusPanels[0]->text(), "Modified");
  EXPECT_EQ(TopGroups(w), (std::vector<std::string>{"Arrival", "Gold", "Hot Rats", "Jazz"}));

  // Open with unsaved changes asks first; Cancel keeps everything.
  ui.prompts.Expect("Would you like to save the changes to A.sdx?", platform::mrCancel);
  w.Open->trigger();
  EXPECT_EQ(w.DB->GetCount(), 5);

  w.Save->trigger();
  EXPECT_TRUE(w.Saved);
  EXPECT_EQ(CountRecords(a), 5);
  EXPECT_EQ(w.StatusPanels[0]->text(), "");

  w.New->trigger();  // saved: no question
  EXPECT_EQ(w.DB->GetCount(), 0);
  EXPECT_TRUE(w.FileName.empty());
  EXPECT_EQ(w.TreeModel->rowCount(), 0);
  EXPECT_EQ(w.StatusPanels[3]->text(), "0 files in database");
}

TEST_F(MainWinTest, SaveAsAsksBeforeReplacingAFile) {
  const std::string a = dir + "/A.sdx", existing = dir + "/Existing.sdx";
  WriteCatalogue(a, kThree);
  WriteCatalogue(existing, {kThree[0]});
  TMainWin& w = Start();
  ui.dialogs.ExpectPath(DialogKind::OpenFile, a);
  w.Append->trigger();  // untitled and modified
  ASSERT_TRUE(w.FileName.empty());
  ui.dialogs.ExpectPath(DialogKind::SaveFile, existing);
  ui.prompts.Expect("The selected fle already exists.\nOverwrite?", platform::mrNo);
  w.Save->trigger();
  EXPECT_EQ(ui.prompts.Shown().back().caption, "Warning");  // the one caption without the suffix
  EXPECT_EQ(ui.prompts.Shown().back().buttons, platform::Buttons::YesNo);
  EXPECT_TRUE(w.FileName.empty());
  EXPECT_FALSE(w.Saved);
  EXPECT_EQ(CountRecords(existing), 1);

  ui.dialogs.ExpectPath(DialogKind::SaveFile, existing);
  ui.prompts.Expect("Overwrite?", platform::mrYes);
  w.SaveAs->trigger();
  EXPECT_EQ(w.FileName, existing);
  EXPECT_TRUE(w.Saved);
  EXPECT_EQ(CountRecords(existing), 3);

  // A Save As that fails says why and keeps the old name.
  ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/gone/New.sdx");
  ui.prompts.Expect("could not be saved", platform::mrOk);
  w.SaveAs->trigger();
  EXPECT_EQ(w.FileName, existing);
  EXPECT_FALSE(w.Saved);
}

TEST_F(MainWinTest, CataloguesThatDidNotLoadNeverBecomeTheFileName) {
  const std::string good = dir + "/Good.sdx", damaged = dir + "/Damaged.sdx", text = dir + "/notes.sdx";
  WriteCatalogue(good, kThree);
  std::string bytes = testenv::ReadFile(good);
  testenv::WriteFile(damaged, bytes.substr(0, bytes.size() - 5));
  testenv::WriteFile(text, "just some notes\n");
  // At start-up the damaged file is reported; what loaded is shown under no name.
  WriteText(kMainKey, "FileName", damaged);
  ui.prompts.Expect("is damaged", platform::mrOk);
  TMainWin& w = Start();
  EXPECT_TRUE(w.FileName.empty());
  EXPECT_EQ(w.DB->GetCount(), 2);
  // Save asks for a name instead of overwriting the damaged file.
  ui.dialogs.ExpectCancel(DialogKind::SaveFile);
  w.Save->trigger();
  EXPECT_EQ(testenv::ReadFile(damaged), bytes.substr(0, bytes.size() - 5));

  ui.prompts.Expect("is not a Musdex catalogue", platform::mrOk);
  EXPECT_FALSE(w.OpenCatalogue(text));
  EXPECT_TRUE(w.FileName.empty());
  EXPECT_EQ(testenv::ReadFile(text), "just some notes\n");

  // A missing file is a new catalogue of that name.
  EXPECT_TRUE(w.OpenCatalogue(dir + "/New.sdx"));
  EXPECT_EQ(w.FileName, dir + "/New.sdx");
  EXPECT_EQ(w.DB->GetCount(), 0);
  EXPECT_TRUE(w.OpenCatalogue(good));
  EXPECT_EQ(w.FileName, good);
}

// Three lame-made MPEG files with their own titles, a text file and a file without extension.
std::vector<std::string> MakeDropFiles(const std::string& dir) {
  const std::string wav = dir + "/tone.wav";
  EXPECT_EQ(
      testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 22050 " + Quote(wav)),
      0);
  std::vector<std::string> paths;
  for (const char* title : {"Drop One", "Drop Two", "Drop Three"}) {
    const std::string mp3 = dir + "/" + title + ".mp3";
    EXPECT_EQ(testenv::Run("lame --quiet -b 64 --tt " + Quote(title) + " --ta 'Dropper' --tl 'Dropped' " +
                           Quote(wav) + " " + Quote(mp3)),
              0);
    paths.push_back(mp3);
  }
  testenv::WriteFile(dir + "/readme.txt", "text");
  testenv::WriteFile(dir + "/README", "text");
  paths.push_back(dir + "/readme.txt");
  paths.push_back(dir + "/README");
  return paths;
}

TEST_F(MainWinTest, DroppedMusicFilesAreAddedOnce) {
  const std::vector<std::string> paths = MakeDropFiles(dir);
  TMainWin& w = Start();
  w.DropFiles(paths);
  EXPECT_EQ(w.DB->GetCount(), 3);
  EXPECT_FALSE(w.Saved);
  EXPECT_EQ(TopGroups(w), (std::vector<std::string>{"Dropped"}));
  std::vector<std::string> titles;
  for (const DBRecord* r : w.DB->Records) {
    titles.push_back(r->Title.str());
    EXPECT_EQ(r->PathLabel.str(), "");
    EXPECT_EQ(r->Artist.str(), "Dropper");
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Drop One", "Drop Two", "Drop Three"}));
  // The shown group lists the new tracks.
  EXPECT_EQ(w.ListModel->rowCount(), 3);
  // The same files again add nothing and change nothing.
  w.Saved = true;
  w.DropFiles(paths);
  EXPECT_EQ(w.DB->GetCount(), 3);
  EXPECT_TRUE(w.Saved);
}

TEST_F(MainWinTest, DroppedCatalogueAsksBeforeReplacingTheOpenOne) {
  std::vector<std::string> music = MakeDropFiles(dir);
  const std::string other = dir + "/Other.sdx";
  WriteCatalogue(other, kThree);
  TMainWin& w = Start();
  w.DropFiles({music[0]});
  ASSERT_FALSE(w.Saved);
  // Cancel: the open catalogue stays, and the files after the catalogue still join it.
  ui.prompts.Expect("Would you like to save", platform::mrCancel);
  w.DropFiles({other, music[1]});
  EXPECT_EQ(w.DB->GetCount(), 2);
  EXPECT_TRUE(w.FileName.empty());
  // No: the dropped catalogue replaces it, and the later files go into the new one.
  ui.prompts.Expect("Would you like to save", platform::mrNo);
  w.DropFiles({music[2], other, music[0]});
  EXPECT_EQ(w.FileName, other);
  EXPECT_EQ(w.DB->GetCount(), 4);
  EXPECT_FALSE(w.Saved);
}

// A drop as a file manager makes it: the drop is answered at once, the files join after it.
TEST_F(MainWinTest, DropEventsOnTheWindow) {
  std::vector<std::string> music = MakeDropFiles(dir);
  const std::string other = dir + "/Other.sdx";
  WriteCatalogue(other, kThree);
  TMainWin& w = Start();
  auto drop = [&](const std::vector<std::string>& paths, Qt::DropActions offered) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    const QPointF at(w.width() / 2, w.height() / 2);
    QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&w, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);  // whatever keys are held
    return w.DB->GetCount();
  };
  // Nothing happens inside the drop event itself.
  EXPECT_EQ(drop({music[0], music[1], music[2], music[3], music[4]}, Qt::CopyAction | Qt::MoveAction), 0);
  EXPECT_TRUE(testenv::PumpUntil([&] { return w.DB->GetCount() == 3; }));
  EXPECT_FALSE(w.Saved);
  // A catalogue amid files: the question first, then the later files join the new catalogue.
  ui.prompts.Expect("Would you like to save", platform::mrNo);
  drop({other, music[0]}, Qt::MoveAction | Qt::CopyAction | Qt::LinkAction);
  EXPECT_TRUE(testenv::PumpUntil([&] { return w.FileName == other && w.DB->GetCount() == 4; }));
}

TEST_F(MainWinTest, SplashUnlessAskedNotTo) {
  {
    TMainWin& w = Start({"musdex", "-NOSPLASH"});
    EXPECT_TRUE(w.findChildren<TSplashWin*>().isEmpty());
    Finish();
  }
  splash_ = true;
  // Looked at before any event pass: its own timer, or the start's welcome question, may close it at
  // the first.
  int splashes = 0;
  bool goesByItself = false;
  beforeShow_ = [&](TMainWin& w) {
    const QList<TSplashWin*> shown = w.findChildren<TSplashWin*>();
    splashes = shown.size();
    goesByItself = splashes == 1 && shown[0]->isVisible() && shown[0]->Timer->isActive();
  };
  Start();
  EXPECT_EQ(splashes, 1);
  EXPECT_TRUE(goesByItself);  // once the catalogue is shown
}

TEST_F(MainWinTest, ExportsTheWholeCatalogue) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  const std::string m3u = dir + "/all.m3u";
  ui.dialogs.ExpectPath(DialogKind::SaveFile, m3u);
  w.WinAmpplaylist632->trigger();
  EXPECT_EQ(ui.dialogs.Requests().back().filter, "WinAmp playlist|*.m3u");
  EXPECT_EQ(ui.dialogs.Requests().back().defaultExt, "m3u");
  EXPECT_EQ(ui.dialogs.Requests().back().initial, "");
  const std::string written = testenv::ReadFile(m3u);
  for (const Track& t : kThree) EXPECT_NE(written.find(t.title + ".mp3"), std::string::npos) << written;
  EXPECT_TRUE(w.Saved);  // exporting changes nothing
  ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/all.csv");
  w.CVS1->trigger();
  EXPECT_EQ(ui.dialogs.Requests().back().filter, "CSV files|*.csv");
  EXPECT_TRUE(fs::exists(dir + "/all.csv"));
  // A file that cannot be written is reported.
  ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/gone/all.html");
  ui.prompts.Expect("could not be written", platform::mrOk);
  w.HTML1112->trigger();
}

TEST_F(MainWinTest, EveryGroupingModeFromMenuAndTabs) {
  const std::string file = dir + "/Songs.sdx";
  std::vector<Track> tracks = kThree;
  tracks[0].genre = "Pop";
  tracks[2].label = "Disc 2";
  WriteCatalogue(file, tracks);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  const struct {
    QAction* item;
    std::vector<std::string> top;
  } cases[] = {
      {w.Artist1, {"Abba", "Queen"}}, {w.Genre161, {"Pop", "Rock"}},
      {w.Categories111, {"Unknown"}}, {w.Paths131, {"CD", "Disc 2"}},
      {w.Paths132, {"music"}},        {w.Albums121, {"Arrival", "Gold", "Jazz"}},
  };
  for (const auto& c : cases) {
    ListFirstGroup();
    c.item->trigger();
    EXPECT_EQ(TopGroups(w), c.top) << c.item->objectName().toStdString();
    EXPECT_EQ(w.GroupBy, TMainWin::TagOf(c.item));
    EXPECT_TRUE(c.item->isChecked());
    EXPECT_EQ(w.TabGroupBy->currentIndex(), w.GroupBy);
    EXPECT_FALSE(w.ShownNode.isValid());
    EXPECT_EQ(w.ListModel->rowCount(), 0);
  }
  w.TabGroupBy->setCurrentIndex(gmGenre);
  EXPECT_EQ(w.GroupBy, gmGenre);
  EXPECT_TRUE(w.Genre161->isChecked());
  EXPECT_EQ(TopGroups(w), (std::vector<std::string>{"Pop", "Rock"}));
  // Grouping by paths nests the folders; a top-level group lists the tracks beneath it.
  w.Paths132->trigger();
  ListFirstGroup();
  EXPECT_EQ(w.ListModel->rowCount(), 3);
}

TEST_F(MainWinTest, HeaderClicksSortTheList) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, {{"b", "X", "two", "Rock", "CD", 9000},
                        {"A", "X", "Three", "Rock", "CD", 1234567},
                        {"c", "X", "one", "Rock", "CD", 100}});
  WriteValue(kMainKey + "\\Settings\\Columns", "Count", 3);
  WriteValue(kMainKey + "\\Settings\\Columns", "Column0", ciArtist);
  WriteValue(kMainKey + "\\Settings\\Columns", "Column1", ciTitle);
  WriteValue(kMainKey + "\\Settings\\Columns", "Column2", ciSize);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  ASSERT_EQ(w.ListModel->rowCount(), 3);
  EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"A", "b", "c"}));  // by artist at first
  w.List->selectionModel()->select(w.ListModel->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w.ListColumnClick(2);
  EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"one", "Three", "two"}));
  w.ListColumnClick(2);
  EXPECT_TRUE(w.SortDescending);
  EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"two", "Three", "one"}));
  w.ListColumnClick(1);  // another column keeps the direction
  EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"c", "b", "A"}));
  w.ListColumnClick(3);
  EXPECT_EQ(Column(w, 3), (std::vector<std::string>{"1,234,567", "9,000", "100"}));
  // The selected record stays selected through the sorting.
  const std::vector<int> selected = w.SelectedRows();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(w.RecordAt(selected[0])->Artist.str(), "A");
  EXPECT_EQ(w.List->header()->sortIndicatorSection(), 3);
}

TEST_F(MainWinTest, StatusBarTotals) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file,
                 {{"a", "x", "t1", "Rock", "CD", 1000, 3600}, {"a", "x", "t2", "Rock", "CD", 536, 125}});
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  EXPECT_EQ(w.StatusPanels[1]->text(), "1.5 Kb");
  EXPECT_EQ(w.StatusPanels[2]->text(), "1:02:05 total track length");
  EXPECT_EQ(w.StatusPanels[3]->text(), "2 files in database");
  EXPECT_TRUE(w.Search->isEnabled() || !w.CommandBound(w.Search));
}

TEST_F(MainWinTest, TreeKeysRefillTheListOnlyForUpAndDown) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  ASSERT_EQ(w.TreeModel->PositionOf(w.ShownNode), 0);
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier), release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(w.Tree, &press);
    QApplication::sendEvent(w.Tree, &release);
  };
  key(Qt::Key_PageDown);
  EXPECT_NE(w.TreeModel->PositionOf(w.Tree->currentIndex()), 0);
  EXPECT_EQ(w.TreeModel->PositionOf(w.ShownNode), 0);
  key(Qt::Key_Up);
  EXPECT_EQ(w.ShownNode, w.Tree->currentIndex());
}

TEST_F(MainWinTest, BusyStateEndsWhenACommandFails) {
  TMainWin& w = Start();
  const classlib::TCursor before = classlib::Screen().Cursor();
  w.BindCommand(w.Scandirectory181, [&](QObject*) {
    TMainWin::BusyScope outer(w);
    TMainWin::BusyScope inner(w);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_EQ(classlib::Screen().Cursor(), classlib::crHourGlass);
    throw std::runtime_error("scan failed");
  });
  ui.prompts.Expect("scan failed", platform::mrOk);
  w.Scandirectory181->trigger();
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(w.BusyCount, 0);
  EXPECT_EQ(classlib::Screen().Cursor(), before);
}

// A scan whose progress lets the person close the main window while files are still coming in.
class CloseDuringScan : public ScanProgress {
 public:
  explicit CloseDuringScan(TMainWin& win, bool& stayed) : win_(win), stayed_(stayed) {}
  void SetFileCount(const std::string&) override {}
  bool Cancelled() const override { return false; }
  void ProcessMessages() override {
    if (closed_) return;
    closed_ = true;
    win_.close();
    QApplication::processEvents();
    stayed_ = win_.isVisible();
  }
  void Close() override {}

 private:
  TMainWin& win_;
  bool& stayed_;
  bool closed_ = false;
};

TEST_F(MainWinTest, ClosingWhileBusyIsRefusedAndNothingFoundIsLost) {
  const std::string music = dir + "/music";
  std::filesystem::create_directories(music);
  for (int i = 0; i < 25; ++i) testenv::WriteFile(music + "/t" + std::to_string(i) + ".mp3", "audio bytes");
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  bool stayed = false;
  SetScanProgressFactory([&] { return std::unique_ptr<ScanProgress>(new CloseDuringScan(w, stayed)); });
  w.ScanDirectory(music, "", false);
  SetScanProgressFactory(nullptr);
  // The close came while the scan ran: no question then, the window stayed, the scan went on.
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(ui.prompts.Shown().empty());
  EXPECT_EQ(w.DB->GetCount(), 28);
  EXPECT_FALSE(w.Saved);
  // Any other busy work is kept the same way.
  w.BindCommand(w.Scandirectory181, [&](QObject*) {
    TMainWin::BusyScope busy(w);
    w.close();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
  });
  w.Scandirectory181->trigger();
  EXPECT_TRUE(ui.prompts.Shown().empty());
  // Once the work is over, a close asks as always.
  ui.prompts.Expect("Would you like to save the changes to Songs.sdx?", platform::mrCancel);
  w.close();
  QApplication::processEvents();
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_TRUE(w.isVisible());
  ui.prompts.Expect("Would you like to save the changes to Songs.sdx?", platform::mrYes);
  w.close();
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(CountRecords(file), 28);
}

TEST_F(MainWinTest, WelcomeQuestionOffersTheScanOnlyForAnEmptyCatalogue) {
  welcome_ = true;
  int scans = 0;
  beforeShow_ = [&](TMainWin& w) { w.BindCommand(w.Scandirectory181, [&](QObject*) { ++scans; }); };
  {
    ui.prompts.Expect(teststart::kWelcome, platform::mrYes);
    Start();
    EXPECT_EQ(ui.prompts.Shown().back().caption, "Welcome - Musdex");
    EXPECT_EQ(scans, 1);
    Finish();
  }
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  // The start has settled: its timer fired and asked nothing.
  EXPECT_FALSE(w.StartTimer->isActive());
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(scans, 1);
}

void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)), button,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TEST_F(MainWinTest, CommandsOnHighlightedRowsFollowTheList) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  ASSERT_GT(w.ListModel->rowCount(), 0);
  const std::vector<QAction*> commands = {w.PropertiesMenu, w.CategoryMenu,     w.RemoveSelected,
                                          w.DeleteSelected, w.PropertiesButton, w.DeleteButton};
  const auto enabled = [&] {
    std::vector<std::string> on;
    for (QAction* a : commands)
      if (a->isEnabled()) on.push_back(a->objectName().toStdString());
    return on;
  };
  EXPECT_TRUE(enabled().empty());
  w.List->selectionModel()->select(w.ListModel->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  for (QAction* a : commands) EXPECT_EQ(a->isEnabled(), w.CommandBound(a)) << a->objectName().toStdString();
  // Another grouping empties the list: nothing is highlighted any more.
  w.Artist1->trigger();
  ASSERT_EQ(w.ListModel->rowCount(), 0);
  EXPECT_EQ(enabled(), std::vector<std::string>{});
  // So is another group listed, and Update.
  ListFirstGroup();
  w.List->selectAll();
  w.Tree->setCurrentIndex(w.TreeModel->IndexAtPosition(1));
  w.TreeClick(w.Tree);
  EXPECT_EQ(enabled(), std::vector<std::string>{});
  w.List->selectAll();
  w.UpdateMenuClick(&w);
  EXPECT_EQ(enabled(), std::vector<std::string>{});
  // Edit/Category asks for no category when no track would take it (an unscripted chooser fails).
  w.List->clearSelection();
  w.CategoryMenuClick(w.CategoryMenu);
  EXPECT_EQ(ui.modals.Shown(), std::vector<std::string>{});
}

// A catalogue named at start that cannot be read now stays the stored one until the person takes
// another.
TEST_F(MainWinTest, AStoredCatalogueThatCannotBeReadIsNotForgotten) {
  const std::string away = dir + "/Away.sdx", other = dir + "/Other.sdx";
  fs::create_directories(away);  // a name that cannot be read as a file
  WriteCatalogue(other, kThree);
  const struct {
    const char* what;
    std::function<void(TMainWin&)> act;
    std::string stored;
  } cases[] = {
      {"nothing done", [](TMainWin&) {}, away},
      {"new", [](TMainWin& w) { w.New->trigger(); }, ""},
      {"open", [&](TMainWin& w) { EXPECT_TRUE(w.OpenCatalogue(other)); }, other},
      {"save as",
       [&](TMainWin& w) {
         ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/Saved.sdx");
         w.SaveAs->trigger();
       },
       dir + "/Saved.sdx"},
  };
  for (const auto& c : cases) {
    WriteText(kMainKey, "FileName", away);
    ui.prompts.Expect("cannot be read", platform::mrOk);
    TMainWin& w = Start();
    EXPECT_TRUE(w.FileName.empty()) << c.what;
    c.act(w);
    Finish();
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kMainKey, false));
    EXPECT_EQ(reg.ReadString("FileName"), c.stored) << c.what;
  }
}

// Stored numbers out of their range keep the defaults; none of them overflows on the way.
TEST_F(MainWinTest, StoredNumbersOutOfRangeKeepTheirDefaults) {
  const struct {
    const char* what;
    int32_t splitter;
    std::vector<int32_t> widths;
    int expectedSplitter;
    std::vector<int> expectedWidths;
  } cases[] = {
      {"lowest", INT32_MIN, {60, INT32_MIN, 70}, 145, {60, 80, 80, 80, 80}},
      {"highest", INT32_MAX, {INT32_MAX, 70}, 145, {80, 80, 80, 80, 80}},
      {"negative", -1, {55, 65, -1, 75}, 145, {55, 65, 80, 80, 80}},
      {"in range", 300, {50, 3000, 40}, 300, {50, 3000, 40, 80, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Registry().DeleteKey("\\Software");
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
    WriteValue(kFormKey, "SplitterLeft", c.splitter);
    for (size_t i = 0; i < c.widths.size(); ++i)
      WriteValue(kFormKey + "\\Columns", "Size" + std::to_string(i), c.widths[i]);
    WriteValue(kMainKey + "\\Settings", "ColumnAutoResize", 0);
    TMainWin& w = Start();
    EXPECT_EQ(w.Splitter1->sizes().front(), c.expectedSplitter);
    std::vector<int> widths;
    for (int col = 1; col < 6; ++col) widths.push_back(w.List->header()->sectionSize(col));
    EXPECT_EQ(widths, c.expectedWidths);
    Finish();
  }
}

// The stored font height may be any 32-bit value.
TEST_F(MainWinTest, ListFontOfAnyStoredHeight) {
  for (const int32_t height : {INT32_MIN, INT32_MIN + 1, -12, 0, 15, INT32_MAX}) {
    ListFontSpec spec;
    spec.Height = height;
    const int64_t pixels = height < 0 ? -int64_t{height} : int64_t{height} * 4 / 5;
    EXPECT_EQ(ListFontOf(spec).pixelSize(), pixels > 0 ? std::min<int64_t>(pixels, 200) : -1) << height;
  }
}

// Every string value of the store 20 MiB long: each is damaged and read as missing, so the start
// keeps its defaults, shows nothing and opens nothing.
TEST_F(MainWinTest, StoredTextsOfTwentyMebibytesAreDropped) {
  WriteText(kMainKey, "FileName", dir + "/Stored.sdx");
  WriteText(kMainKey + "\\Settings", "Pattern", "*.ogg");
  WriteText(kMainKey + "\\Settings", "PlayerPlay", "player \"%s\"");
  WriteText(kMainKey + "\\Settings", "PlayerEnqueue", "player --add \"%s\"");
  WriteText(kMainKey + "\\Settings\\ListFont", "Name", "Liberation Serif");
  WriteValue(kMainKey + "\\Categories", "Count", 1);
  WriteText(kMainKey + "\\Categories\\Category0", "Name", "Rock");
  WriteValue(kMainKey + "\\Categories\\Category0", "ID", 4);
  WriteValue(std::string("\\") + SearchHistoryKey, "Count", 1);
  WriteText(std::string("\\") + SearchHistoryKey, "Text0", "the");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE vals SET data = '/' || hex(zeroblob(10485760)) WHERE type = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 7);
    sqlite3_close(db);
  }
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());  // read as the next run reads it
  TMainWin& w = Start();
  EXPECT_EQ(w.FileName, "");
  EXPECT_EQ(w.Settings->Pattern, "*.mp3;*.wma");
  EXPECT_EQ(w.Settings->PlayerPlay, "xdg-open \"%s\"");
  EXPECT_EQ(w.Settings->ListFont.Name, "MS Sans Serif");
  ASSERT_EQ(CountNodes(&w.Settings->Categories), 1);
  EXPECT_EQ(AsCategory(GetNode(&w.Settings->Categories, 0))->Name, "");
  EXPECT_EQ(AsCategory(GetNode(&w.Settings->Categories, 0))->ID, 4);
  EXPECT_TRUE(LoadHistory(SearchHistoryKey).empty());
  EXPECT_TRUE(ui.prompts.Shown().empty());
}

// A catalogue name near the longest path, stored and not readable: the message about it is cut as
// the other questions are, in the name, so what it says stays; a name longer than a path can be is
// dropped without a message.
TEST_F(MainWinTest, MessagesOnALongStoredCatalogueNameAreCut) {
  std::string away = dir;
  while (away.size() < 3800) away += "/" + std::string(200, 'd');
  away += "/Away.sdx";
  fs::create_directories(away);  // a name that cannot be read as a file
  ASSERT_LT(away.size(), size_t{PATH_MAX});
  WriteText(kMainKey, "FileName", away);
  ui.prompts.Expect("cannot be read", platform::mrOk);
  Start();
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  const std::string text = ui.prompts.Shown()[0].text;
  EXPECT_EQ(platform::CharCount(text), 1023u);
  EXPECT_EQ(text.substr(0, 1 + dir.size()), "\"" + dir);
  EXPECT_TRUE(text.ends_with("\" cannot be read.")) << text;
  Finish();

  WriteText(kMainKey, "FileName", "/" + std::string(PATH_MAX, 'x') + ".sdx");
  TMainWin& w = Start();
  EXPECT_EQ(w.FileName, "");
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
}

// Wide columns: choosing a row scrolls it into view from top to bottom only.
TEST_F(MainWinTest, ClickingARowKeepsTheColumnsInView) {
  const std::string file = dir + "/Songs.sdx";
  std::vector<Track> tracks;
  for (int i = 0; i < 60; ++i) tracks.push_back({"Artist", "Album", "Title " + std::to_string(i)});
  WriteCatalogue(file, tracks);
  WriteValue(kMainKey + "\\Settings", "ColumnAutoResize", 0);
  for (int i = 0; i < 5; ++i) WriteValue(kFormKey + "\\Columns", "Size" + std::to_string(i), 400);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  w.resize(700, 400);
  QApplication::processEvents();
  ASSERT_EQ(w.ListModel->rowCount(), 60);
  QScrollBar* across = w.List->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  // A click in a column cut by the right edge, on a row in view and on one half in view.
  const int x = w.List->viewport()->width() - 10;
  for (int row : {2, 0}) {
    const QModelIndex cell = w.ListModel->index(row, 2);
    Click(w.List->viewport(), QPoint(x, w.List->visualRect(cell).center().y()));
    EXPECT_EQ(w.SelectedRows(), std::vector<int>{row});
    // What the view does with the clicked cell once the double-click time has passed.
    w.List->scrollTo(cell);
    EXPECT_EQ(across->value(), 0) << row;
  }
  // The keys move through the rows the same way.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  for (int i = 0; i < 30; ++i) QApplication::sendEvent(w.List, &down);
  EXPECT_EQ(across->value(), 0);
  EXPECT_GT(w.List->verticalScrollBar()->value(), 0);
  // Where the person scrolled the columns, they stay.
  across->setValue(300);
  Click(w.List->viewport(), QPoint(20, w.List->visualRect(w.List->currentIndex()).center().y()));
  EXPECT_EQ(across->value(), 300);
}

// A right click selects no node; the pop-up acts on the node under the mouse.
TEST_F(MainWinTest, RightClickInTheTreeKeepsTheSelection) {
  const std::string file = dir + "/Songs.sdx";
  WriteCatalogue(file, kThree);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  w.resize(700, 400);
  QApplication::processEvents();
  ASSERT_EQ(TopGroups(w), (std::vector<std::string>{"Arrival", "Gold", "Jazz"}));
  const QModelIndex first = w.TreeModel->IndexAtPosition(0), jazz = w.TreeModel->IndexAtPosition(2);
  ASSERT_EQ(QModelIndex(w.ShownNode), first);
  const QPoint at = w.Tree->visualRect(jazz).center();
  Click(w.Tree->viewport(), at, Qt::RightButton);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.Tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(w.Tree->viewport(), &menu);
  EXPECT_EQ(w.Tree->currentIndex(), first);
  EXPECT_TRUE(w.Tree->selectionModel()->isSelected(first));
  EXPECT_FALSE(w.Tree->selectionModel()->isSelected(jazz));
  EXPECT_EQ(QModelIndex(w.ShownNode), first);
  ASSERT_TRUE(w.TreePopup->isVisible());
  w.Addtoselection1->trigger();
  w.TreePopup->hide();
  std::vector<std::string> marked;
  for (const DBRecord* r : w.DB->Records)
    if (r->Flags & MarkedFlag) marked.push_back(r->Title.str());
  EXPECT_EQ(marked, std::vector<std::string>{"Mustapha"});
  // The list still shows the selected group.
  EXPECT_EQ(QModelIndex(w.ShownNode), first);
  ASSERT_EQ(w.ListModel->rowCount(), 1);
  EXPECT_EQ(w.RecordAt(0)->Album.str(), "Arrival");
}

// Six grouping tabs in a narrow left panel: they wrap into rows, each tab whole and in sight.
TEST_F(MainWinTest, EveryGroupingTabIsInSight) {
  for (int stored : {0, 200, 100}) {
    if (stored) WriteValue(kFormKey, "SplitterLeft", stored);
    TMainWin& w = Start();
    QApplication::processEvents();
    EXPECT_EQ(w.PanelLeft->width(), stored ? std::max(stored, w.PanelLeft->minimumSizeHint().width()) : 145);
    auto* tabs = qobject_cast<classlib::TTabControl*>(w.TabGroupBy);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 6);
    const std::vector<QRect> rects = tabs->TabRects(tabs->width());
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(tabs->rect().contains(rects[i])) << i;
      QString caption = tabs->tabText(i);
      EXPECT_GE(rects[i].width(), tabs->fontMetrics().horizontalAdvance(caption.remove('&')) + 8) << i;
      EXPECT_GE(rects[i].width(), tabs->TabWidth(i)) << i;
      EXPECT_EQ(tabs->TabAtPoint(rects[i].center()), i);
    }
    EXPECT_GE(w.Tree->geometry().top(), tabs->geometry().bottom());
    // No more rows than the captions need: at the default width three.
    if (!stored) {
      EXPECT_LE(rects.back().bottom() / rects.front().height() + 1, 3);
    }
    testshot::Save(&w, "main-tabs-" + std::to_string(stored));
    // A click on any tab groups by its mode.
    for (int i : {5, 2, 0}) {
      Click(tabs, rects[i].center());
      EXPECT_EQ(w.GroupBy, i);
      EXPECT_EQ(tabs->currentIndex(), i);
    }
    Finish();
  }
}

TEST_F(MainWinTest, LooksRight) {
  const std::string file = dir + "/Songs.sdx";
  std::vector<Track> tracks;
  for (int i = 0; i < 40; ++i)
    tracks.push_back({"Artist " + std::to_string(i % 7), "Album " + std::to_string(i % 5),
                      "Title " + std::to_string(i), "Rock", "CD", uint32_t(3000000 + i * 1000),
                      uint32_t(200 + i)});
  WriteCatalogue(file, tracks);
  TMainWin& w = Start({"musdex", QString::fromStdString(file)});
  w.resize(760, 460);
  QApplication::processEvents();
  w.List->selectionModel()->select(w.ListModel->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QImage shot = w.grab().toImage();
  testshot::Save(&w, "mainwin");
  EXPECT_EQ(shot.size(), w.size());
  // The selected row is painted in the selection colour, its neighbour is not.
  const QPalette palette = w.List->palette();
  const QRgb active = palette.color(QPalette::Active, QPalette::Highlight).rgb();
  const QRgb inactive = palette.color(QPalette::Inactive, QPalette::Highlight).rgb();
  auto selectionShare = [&](int row) {
    QRect cell = w.List->visualRect(w.ListModel->index(row, 0));
    cell.setLeft(0);
    cell.setRight(w.List->viewport()->width() - 1);
    const QRect area(w.List->viewport()->mapTo(&w, cell.topLeft()), cell.size());
    int hits = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x, ++all) {
        const QRgb p = shot.pixel(x, y) | 0xFF000000u;
        hits += p == (active | 0xFF000000u) || p == (inactive | 0xFF000000u);
      }
    return all ? double(hits) / all : 0.0;
  };
  EXPECT_GT(selectionShare(1), 0.5);
  EXPECT_LT(selectionShare(2), 0.05);
  // The database menu shows its commands.
  EXPECT_FALSE(w.Database171->actions().isEmpty());
  const QImage menu = w.Database171->grab().toImage();
  testshot::Save(w.Database171, "mainwin-menu");
  EXPECT_GE(menu.height(), w.Database171->sizeHint().height());
}

}  // namespace
