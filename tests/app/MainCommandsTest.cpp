// The main window's marking, removal, track, player and web commands, driven headlessly with
// scripted prompts, dialogs and modal runs, a recording launcher and opener, and real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Encoded.h"
#include "MainStart.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/Askmedia.h"
#include "app/Askremove.h"
#include "app/Main.h"
#include "app/Misc.h"
#include "app/Prefswnd.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "forms/GroupTreeModel.h"
#include "forms/TrackListModel.h"
#include "platform/Drives.h"
#include "platform/FileTime.h"
#include "platform/ProcessLauncher.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/SaveChooser.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"
#include "tools/Catwin.h"
#include "tools/Id3tools.h"
#include "tools/Masspropwin.h"
#include "tools/Pathlabelwin.h"
#include "tools/Propwin.h"
#include "tools/Selectionwin.h"
#include "tracks/Dbrecord.h"

using classlib::DialogKind;
using classlib::TCustomForm;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// ---------------------------------------------------------------- rules without widgets

TEST(MainCommandRules, UrlEncodeTable) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"AC/DC & Friends", "AC%2FDC%20%26%20Friends"},
      {"Beyonc\xc3\xa9", "Beyonc%C3%A9"},  // UTF-8 bytes one by one
      {"\xe9", "%E9"},
      {"a\tb\x7f"
       "c\x01",
       "a%09b%7Fc%01"},
      {";/?:@&=+ \"#%<>", "%3B%2F%3F%3A%40%26%3D%2B%20%22%23%25%3C%3E"},
      {".-_*'(),!$~[]{}|\\^`", ".-_*'(),!$~[]{}|\\^`"},
      {"100% Pure", "100%25%20Pure"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(MainCommandRules, WebTargets) {
  EXPECT_EQ(StoreSearchUrl(wsUs, "AC/DC & Friends"),
            "https://www.amazon.com/exec/obidos/external-search?tag=musdex-20&Go=Go&mode=music&keyword="
            "AC%2FDC%20%26%20Friends");
  EXPECT_NE(StoreSearchUrl(wsGermany, "x").find("&Go=Go&index=music&keyword=x"), std::string::npos);
  EXPECT_NE(StoreSearchUrl(wsFrance, "x").find("&Go=Go&mode=music-fr&keyword=x"), std::string::npos);
  EXPECT_EQ(StoreSearchUrl(7, "x"), "");
  EXPECT_EQ(CddbSearchUrl("Blue Moon", sfArtist), "https://www.cddb.com/xm/search?q=Blue%20Moon&f=artist");
  EXPECT_EQ(CddbSearchUrl("x", sfTitle).substr(CddbSearchUrl("x", sfTitle).size() - 8), "&f=track");
  EXPECT_EQ(CddbSearchUrl("x", sfAlbum).substr(CddbSearchUrl("x", sfAlbum).size() - 7), "&f=disc");
  EXPECT_EQ(CddbSearchUrl("x", 3), "");
  EXPECT_EQ(StoreHomeUrl(wsUs),
            "https://www.amazon.com/exec/obidos/redirect?tag=musdex-20&path=subst/home/music.html");
  EXPECT_EQ(StoreHomeUrl(wsUk),
            "https://www.amazon.co.uk/exec/obidos/redirect-home?tag=musdex-21&site=music");
  EXPECT_NE(StoreHomeUrl(wsGermany).find("/exec/obidos/redirect-home?tag="), std::string::npos);
  EXPECT_NE(StoreHomeUrl(wsFrance).find("/exec/obidos/redirect-home?site=musique&tag="), std::string::npos);
  EXPECT_EQ(GiftPageUrl(), "https://musdex.example/software/giftware.html");
}

TEST(MainCommandRules, FileNameChecks) {
  for (const char* bad : {"", ".", "..", "a/b.mp3", "/etc/passwd", "../x.mp3"})
    EXPECT_NE(CheckNewFileName(bad), "") << bad;
  for (const char* good : {"x.mp3", "..x", "a b 'c' \"d\".mp3", "\xc3\xa9t\xc3\xa9.mp3"})
    EXPECT_EQ(CheckNewFileName(good), "") << good;
  EXPECT_EQ(PlainFileName("../../x.mp3"), "x.mp3");
  EXPECT_EQ(PlainFileName("/abs/y.mp3"), "y.mp3");
  EXPECT_EQ(PlainFileName(".."), "");
}

// ---------------------------------------------------------------- the main window

struct Song {
  std::string folder;  // under the music folder; the record's Directory
  std::string file;    // the record's FileName, as the catalogue stores it
  std::string artist, album, title;
  int drive = platform::dtFixed;
  std::string label = "HD";
  bool onDisk = true;
};

class FakeMounts : public platform::MountSource {
 public:
  explicit FakeMounts(std::vector<platform::MountEntry> m) : mounts_(std::move(m)) {}
  std::vector<platform::MountEntry> Mounts() const override { return mounts_; }

 private:
  std::vector<platform::MountEntry> mounts_;
};

using AnswerButton = QPushButton* TAskRemoveWin::*;
const AnswerButton kYes = &TAskRemoveWin::Yes, kYesAll = &TAskRemoveWin::YesAll, kNo = &TAskRemoveWin::No,
                   kCancel = &TAskRemoveWin::Cancel;

// Files are removed through this remover for the scope: the system refuses as it would.
class InstalledRemover {
 public:
  explicit InstalledRemover(platform::RemoveFileFn remove)
      : previous_(platform::SetRemoveFile(std::move(remove))) {}
  ~InstalledRemover() { platform::SetRemoveFile(std::move(previous_)); }
  InstalledRemover(const InstalledRemover&) = delete;
  InstalledRemover& operator=(const InstalledRemover&) = delete;

 private:
  platform::RemoveFileFn previous_;
};

class MainCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
    // Short whatever TMPDIR is: some rows need paths of exactly 145 characters.
    dir = testenv::MakeShortDir();
    music = dir + "/music";
  }
  void TearDown() override {
    selection.reset();
    win.reset();
    Prefs::SetClassesRootLookup({});
    if (mountsInstalled) platform::SetMountSource(previousMounts);
    EXPECT_EQ(ui.prompts.Unexpected(), 0u);
  }

  std::string Put(const std::string& path, const std::string& bytes = "audio bytes") {
    fs::create_directories(fs::path(path).parent_path());
    testenv::WriteFile(path, bytes);
    return path;
  }
  // The record's file becomes real MPEG audio, so that its tags can be written.
  static void PutMpeg(const DBRecord* r) {
    fs::copy_file(encoded::TaggedMp3(), r->FullPath.str(), fs::copy_options::overwrite_existing);
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  TMainWin& Start(const std::vector<Song>& songs, int groupBy = gmAlbum) {
    DBManager db;
    for (const Song& s : songs) {
      auto r = std::make_unique<DBRecord>();
      r->Artist = s.artist;
      r->Album = s.album;
      r->Title = s.title;
      r->PathLabel = s.label;
      r->DriveType = s.drive;
      r->FileSize = 1000;
      r->Length = 60;
      r->LengthText = LengthTextOf(60);
      // An empty folder stays empty, as a hostile catalogue may store it.
      r->Directory = s.folder.empty() || s.folder[0] == '/' || s.folder.find("://") != std::string::npos
                         ? s.folder
                         : music + "/" + s.folder;
      r->FileName = s.file;
      if (s.onDisk) Put(AddPart(r->Directory.view(), s.file));
      db.AppendRecord(std::move(r));
    }
    const std::string file = dir + "/songs.sdx";
    EXPECT_TRUE(db.Save(file));
    platform::Registry reg;
    EXPECT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex", true));
    reg.WriteInteger("GroupBy", groupBy);
    win.reset(
        new TMainWin({QStringLiteral("musdex"), QString::fromStdString(file), QStringLiteral("-nosplash")}));
    win->FinishCreate();
    win->FormCreate(win.get());
    selection.reset(new TSelectionWin(nullptr, win.get()));
    selection->FinishCreate();
    SelectionWin = selection.get();
    win->AddBusyWindow(selection.get());
    teststart::ShowSettled(*win);
    return *win;
  }

  // The shortest path SongsOfPathLength can give that many files: the music folder lies under TMPDIR,
  // however long its path is.
  size_t ShortestPath(size_t files) const {
    const std::string last = std::to_string(files - 1);
    return (music + "/Mix" + last + "/f" + last + "_.mp3").size();
  }
  // Songs whose paths have this length, in folders where a name alone would be too long; `entries`
  // gets how the message names each with the reason.
  std::vector<Song> SongsOfPathLength(size_t files, size_t length, const std::string& why,
                                      std::vector<std::string>& entries) {
    std::vector<Song> songs;
    if (length < ShortestPath(files)) {
      ADD_FAILURE() << "no path of " << length << " characters under " << music << ": " << ShortestPath(files)
                    << " at least";
      return songs;
    }
    for (size_t i = 0; i < files; ++i) {
      std::string folder = "Mix" + std::to_string(i);
      const std::string start = "f" + std::to_string(i) + "_";
      while ((music + "/" + folder + "/").size() + start.size() + 4 + 200 < length)
        folder += "/" + std::string(200, 'd');
      const size_t fill = length - (music + "/" + folder + "/").size() - start.size() - 4;
      const std::string name = start + std::string(fill, 'n') + ".mp3";
      songs.push_back({folder, name, "A" + std::to_string(100 + i), "Mix", "T" + std::to_string(i)});
      const std::string path = music + "/" + folder + "/" + name;
      EXPECT_EQ(path.size(), length);
      entries.push_back("\"" + path + "\": " + why + ".");
    }
    return songs;
  }

  // Lists the group at that place of the tree.
  void ListGroup(int position) {
    win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(position));
    win->TreeClick(win->Tree);
  }
  int GroupPosition(const std::string& name) {
    for (int p = 0; p < win->TreeModel->NodeCount(); ++p)
      if (win->TreeModel->IndexAtPosition(p).data().toString().toStdString() == name) return p;
    ADD_FAILURE() << "no group " << name;
    return 0;
  }
  void Select(std::initializer_list<int> rows) { Select(std::vector<int>(rows)); }
  void Select(const std::vector<int>& rows) {
    QItemSelection selection;
    for (int r : rows) selection.select(win->ListModel->index(r, 0), win->ListModel->index(r, 1));
    win->List->selectionModel()->select(selection,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  DBRecord* Row(int r) const { return win->ListModel->RecordAt(r); }
  std::vector<std::string> RowTitles() const {
    std::vector<std::string> out;
    for (const DBRecord* r : win->ListModel->Rows()) out.push_back(r->Title.str());
    return out;
  }
  std::vector<std::string> TopGroups() const {
    std::vector<std::string> out;
    for (int r = 0; r < win->TreeModel->rowCount(); ++r)
      out.push_back(win->TreeModel->index(r, 0).data().toString().toStdString());
    return out;
  }
  Qt::CheckState Box(int row) const {
    return static_cast<Qt::CheckState>(win->ListModel->index(row, 0).data(Qt::CheckStateRole).toInt());
  }
  DBRecord* Find(const std::string& title) const {
    for (DBRecord* r : win->DB->Records)
      if (r->Title.view() == title) return r;
    return nullptr;
  }
  void Run(QAction* item) { win->RunCommandOf(item, item); }
  // Answers the next removal questions in turn, keeping their texts.
  void Answer(std::initializer_list<AnswerButton> buttons) {
    for (AnswerButton b : buttons)
      ui.modals.Expect("AskRemoveWin", [this, b](TCustomForm& form) {
        auto& ask = static_cast<TAskRemoveWin&>(form);
        questions.push_back(ask.Msg->text().toStdString());
        testshot::Save(form.Widget(), "main-askremove");
        busyDuringQuestion.push_back(!win->isEnabled());
        (ask.*b)->click();
        return classlib::mrNone;
      });
  }
  void InstallMounts(std::vector<platform::MountEntry> mounts) {
    auto old = platform::SetMountSource(std::make_shared<FakeMounts>(std::move(mounts)));
    if (!mountsInstalled) previousMounts = old;
    mountsInstalled = true;
  }
  bool MarkedCommandsEnabled() const {
    return win->MarkedClear->isEnabled() && win->SelectionShow->isEnabled() && win->Play->isEnabled() &&
           win->MarkedRemove->isEnabled() && win->PhysicallyDelete->isEnabled() &&
           win->MarkedCategory->isEnabled() && win->MarkedExport->menuAction()->isEnabled();
  }
  bool MarkedCommandsDisabled() const {
    return !win->MarkedClear->isEnabled() && !win->SelectionShow->isEnabled() && !win->Play->isEnabled() &&
           !win->MarkedRemove->isEnabled() && !win->PhysicallyDelete->isEnabled() &&
           !win->MarkedCategory->isEnabled() && !win->MarkedExport->menuAction()->isEnabled();
  }

  std::string dir, music;
  testui::ScriptedUi ui;
  classlib::FormPtr<TMainWin> win;
  classlib::FormPtr<TSelectionWin> selection;
  std::vector<std::string> questions;
  std::vector<bool> busyDuringQuestion;
  std::shared_ptr<const platform::MountSource> previousMounts;
  bool mountsInstalled = false;
};

const std::vector<Song> kThree = {{"Abba/Gold", "Waterloo.mp3", "Abba", "Gold", "Waterloo"},
                                  {"Abba/Gold", "Fernando.mp3", "Abba", "Gold", "Fernando"},
                                  {"Queen/Jazz", "Mustapha.mp3", "Queen", "Jazz", "Mustapha"}};

// Five tracks of one album, listed in this order (by artist).
std::vector<Song> FiveOfOneAlbum() {
  std::vector<Song> songs;
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    songs.push_back({"Various/Mix", "t" + n + ".mp3", "A" + n, "Mix", "T" + n});
  }
  return songs;
}

// ---------------------------------------------------------------- marking

TEST_F(MainCommandsTest, MarkingByCheckBoxMenuAndSpaceKeepsSelectionAndBoxesInStep) {
  Start(kThree);
  ListGroup(GroupPosition("Gold"));
  ASSERT_EQ(RowTitles(), (std::vector<std::string>{"Waterloo", "Fernando"}));
  EXPECT_TRUE(MarkedCommandsDisabled());

  // Ticking a box marks the track and adds it to the selection; clearing it takes it out.
  ASSERT_TRUE(win->ListModel->setData(win->ListModel->index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(Row(1)->Flags & MarkedFlag);
  EXPECT_EQ(selection->Records(), std::vector<DBRecord*>{Row(1)});
  EXPECT_TRUE(MarkedCommandsEnabled());
  ASSERT_TRUE(win->ListModel->setData(win->ListModel->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(Row(1)->Flags & MarkedFlag);
  EXPECT_EQ(selection->Count(), 0);
  EXPECT_TRUE(MarkedCommandsDisabled());

  // The menu and the pop-up mark and unmark the selected rows.
  Select({0, 1});
  Run(win->MarkMenu);
  EXPECT_EQ(selection->Records(), (std::vector<DBRecord*>{Row(0), Row(1)}));
  EXPECT_EQ(Box(0), Qt::Checked);
  Select({0});
  Run(win->DeselectPopMenu);
  EXPECT_EQ(selection->Records(), std::vector<DBRecord*>{Row(1)});
  EXPECT_EQ(Box(0), Qt::Unchecked);
  EXPECT_EQ(Box(1), Qt::Checked);

  // The space bar toggles the current row's box, whatever column has the focus.
  win->List->setCurrentIndex(win->ListModel->index(0, 2));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(win->List, &space);
  EXPECT_TRUE(Row(0)->Flags & MarkedFlag);
  EXPECT_EQ(selection->Count(), 2);

  // Taking a track out in the selection window clears its box in the main list.
  QApplication::processEvents();
  selection->List->setCurrentIndex(selection->List->model()->index(0, 0));
  selection->RemoveClick(selection->Remove);
  EXPECT_EQ(Box(1), Qt::Unchecked);
  EXPECT_FALSE(Row(1)->Flags & MarkedFlag);
  testshot::Save(win.get(), "main-marked");
  for (QMenu* menu :
       {win->MarkedMenu, win->ListPopup, win->TreePopup, win->Tools401, win->Help61, win->EditMenu}) {
    menu->adjustSize();
    testshot::Save(menu, "menu-" + menu->objectName().toStdString());
  }
}

TEST_F(MainCommandsTest, AddToSelectionMarksAWholeGroupAndClearEmptiesIt) {
  Start(kThree, gmPath);
  // Grouped by folder: "/", "music" ... the top group holds every track below it.
  const int top = 0;
  win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(top));
  Run(win->Addtoselection1);
  EXPECT_EQ(selection->Count(), 3);
  for (const DBRecord* r : win->DB->Records) EXPECT_TRUE(r->Flags & MarkedFlag);
  // The group is listed again at once, its boxes ticked.
  ASSERT_GT(win->ListModel->rowCount(), 0);
  for (int r = 0; r < win->ListModel->rowCount(); ++r) EXPECT_EQ(Box(r), Qt::Checked);
  EXPECT_TRUE(MarkedCommandsEnabled());

  Run(win->MarkedClear);
  EXPECT_EQ(selection->Count(), 0);
  for (const DBRecord* r : win->DB->Records) EXPECT_FALSE(r->Flags & MarkedFlag);
  for (int r = 0; r < win->ListModel->rowCount(); ++r) EXPECT_EQ(Box(r), Qt::Unchecked);
  EXPECT_TRUE(MarkedCommandsDisabled());
}

TEST_F(MainCommandsTest, SelectAllSelectsEveryRow) {
  Start(FiveOfOneAlbum());
  ListGroup(0);
  Run(win->SelectAllMenu);
  EXPECT_EQ(win->SelectedRows().size(), 5u);
  EXPECT_TRUE(win->PropertiesButton->isEnabled() || !win->CommandBound(win->PropertiesButton));
  EXPECT_TRUE(win->RemoveSelected->isEnabled());
}

// ---------------------------------------------------------------- removal

TEST_F(MainCommandsTest, RemoveFromDatabaseAsksForEachSelectedRow) {
  const std::vector<Song> songs = FiveOfOneAlbum();
  Start(songs);
  ListGroup(0);
  win->MarkRecord(Row(3));
  win->List->selectAll();
  Answer({kYes, kNo, kYesAll});
  Run(win->RemoveSelected);
  EXPECT_EQ(questions, (std::vector<std::string>{"Do you really want to remove the track 't1.mp3'?",
                                                 "Do you really want to remove the track 't2.mp3'?",
                                                 "Do you really want to remove the track 't3.mp3'?"}));
  EXPECT_EQ(RowTitles(), std::vector<std::string>{"T2"});
  EXPECT_EQ(win->DB->GetCount(), 1);
  // The marked track left the selection with the catalogue; no file was touched.
  EXPECT_EQ(selection->Count(), 0);
  EXPECT_TRUE(MarkedCommandsDisabled());
  for (const Song& s : songs) EXPECT_TRUE(Exists(music + "/" + s.folder + "/" + s.file));
  EXPECT_EQ(win->DB->FindPath(music + "/Various/Mix/t1.mp3"), nullptr);
  EXPECT_FALSE(win->Saved);
  EXPECT_EQ(win->StatusPanels[0]->text(), "Modified");
  EXPECT_EQ(win->StatusPanels[3]->text(), "1 files in database");
  // The row answered No stays selected; the removal question was not asked in the busy state.
  EXPECT_EQ(win->SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(busyDuringQuestion, (std::vector<bool>{false, false, false}));
}

TEST_F(MainCommandsTest, CancelStopsTheRemovalAndNoRemovesNothing) {
  Start(FiveOfOneAlbum());
  ListGroup(0);
  win->List->selectAll();
  Answer({kNo, kNo, kNo, kNo, kNo});
  Run(win->RemoveSelected);
  EXPECT_EQ(win->DB->GetCount(), 5);
  EXPECT_TRUE(win->Saved);

  Answer({kYes, kCancel});
  Run(win->RemoveSelected);
  EXPECT_EQ(RowTitles(), (std::vector<std::string>{"T2", "T3", "T4", "T5"}));
  EXPECT_FALSE(win->Saved);
  EXPECT_EQ(win->StatusPanels[3]->text(), "4 files in database");
}

TEST_F(MainCommandsTest, DeleteKeyAndToolButtonNeverDeleteFiles) {
  Start(FiveOfOneAlbum());
  ListGroup(0);
  Select({0});
  Answer({kYesAll});
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(win->List, &del);
  Select({0});
  Answer({kYes});
  Run(win->DeleteButton);
  EXPECT_EQ(RowTitles(), (std::vector<std::string>{"T3", "T4", "T5"}));
  EXPECT_TRUE(Exists(music + "/Various/Mix/t1.mp3"));
  EXPECT_TRUE(Exists(music + "/Various/Mix/t2.mp3"));
}

TEST_F(MainCommandsTest, PhysicalDeleteOnlyDeletesTheRecordsOwnFilesAndNeverOnADisc) {
  const std::string outside = Put(music + "/outside.mp3");
  const std::string victim = Put(dir + "/victim.mp3");
  std::vector<Song> songs = {
      {"Mix", "hd.mp3", "A1", "Mix", "Fixed"},
      {"Mix", "disc.mp3", "A2", "Mix", "Disc", platform::dtCdrom, "DISC"},
      // A catalogue may name a file elsewhere: such a path is never deleted.
      {"Mix", "../outside.mp3", "A3", "Mix", "Outside", platform::dtFixed, "HD", false},
      {"Mix", victim, "A4", "Mix", "Absolute", platform::dtFixed, "HD", false},
      {"Mix/sub", "..", "A5", "Mix", "Dots"},
  };
  songs[4].onDisk = false;
  fs::create_directories(music + "/Mix/sub");
  Start(songs);
  ListGroup(0);
  ASSERT_EQ(win->ListModel->rowCount(), 5);
  win->List->selectAll();
  Answer({kYesAll});
  // The refused paths are named; the disc's file was never to be deleted, the folder is no file.
  ui.prompts.Expect("2 files were not deleted, though their tracks were removed from the catalogue:\n\"" +
                        music +
                        "/Mix/../outside.mp3\": its stored file name \"../outside.mp3\" is not a plain "
                        "name.\n\"" +
                        victim + "\": its stored file name \"" + victim + "\" is not a plain name.",
                    platform::mrOk);
  Run(win->DeleteSelected);
  EXPECT_EQ(questions, std::vector<std::string>{"Do you really want to delete the file 'hd.mp3'?"});
  EXPECT_EQ(ui.prompts.Pending(), 0u);
  EXPECT_EQ(ui.prompts.Mismatches(), std::vector<std::string>{});
  EXPECT_EQ(win->DB->GetCount(), 0);
  EXPECT_FALSE(Exists(music + "/Mix/hd.mp3"));
  EXPECT_TRUE(Exists(music + "/Mix/disc.mp3"));
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(Exists(victim));
  EXPECT_TRUE(fs::is_directory(music + "/Mix"));
  EXPECT_FALSE(win->List->isEnabled());
}

// A file the system will not delete (even for root) stays, and says so: every such file named once,
// with the system's reason, in one message after the command; the tracks leave the catalogue anyway.
TEST_F(MainCommandsTest, PhysicalDeleteNamesEveryFileThatStays) {
  // /proc refuses every unlink; its refusal, learnt here, is the reason to be shown.
  const std::string procFile = "/proc/version";
  ASSERT_NE(::unlink(procFile.c_str()), 0);
  const std::string procWhy = std::strerror(errno);
  // A read-only mount and an immutable file cannot be made without privileges: the remover refuses
  // as they would.
  const std::string readOnly = music + "/Mix/ro.mp3", immutable = music + "/Mix/immutable.mp3";
  const InstalledRemover remover([&](const std::string& path) {
    if (path == readOnly) return EROFS;
    if (path == immutable) return EPERM;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  });

  const struct {
    const char* command;
    QAction* TMainWin::*item;
    bool marked;
  } commands[] = {{"Edit/Physically delete", &TMainWin::DeleteSelected, false},
                  {"Marked/Physically delete", &TMainWin::PhysicallyDelete, true}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const std::string target = Put(music + "/Mix/target.mp3");
    fs::remove(music + "/Mix/link.mp3");
    fs::create_symlink(target, music + "/Mix/link.mp3");
    Start({{"Mix", "gone.mp3", "A1", "Mix", "Gone"},
           {"Mix", "ro.mp3", "A2", "Mix", "ReadOnly"},
           {"Mix", "link.mp3", "A3", "Mix", "Link", platform::dtFixed, "HD", false},
           {"Mix", "disc.mp3", "A4", "Mix", "Disc", platform::dtCdrom, "DISC"},
           {"/proc", "version", "A5", "Mix", "Proc", platform::dtFixed, "HD", false},
           {"Mix", "immutable.mp3", "A6", "Mix", "Immutable"},
           // A catalogue may hold one path twice: it is named once.
           {"Mix", "ro.mp3", "A7", "Mix", "ReadOnly again"}});
    ListGroup(0);
    ASSERT_EQ(win->ListModel->rowCount(), 7);
    if (c.marked)
      for (DBRecord* r : win->DB->Records) win->MarkRecord(r);
    else
      win->List->selectAll();
    Answer({kYesAll});
    // Catalogue order for Marked, list order (by artist) for Edit: the same here.
    const std::string expected =
        "4 files were not deleted, though their tracks were removed from the catalogue:\n\"" + readOnly +
        "\": " + std::strerror(EROFS) + ".\n\"" + music +
        "/Mix/link.mp3\": it is a symbolic link, not the file itself.\n\"" + procFile + "\": " + procWhy +
        ".\n\"" + immutable + "\": " + std::strerror(EPERM) + ".";
    ui.prompts.Expect("", platform::mrOk);
    const size_t shownBefore = ui.prompts.Shown().size();
    Run(win.get()->*c.item);
    ASSERT_EQ(ui.prompts.Shown().size(), shownBefore + 1);
    EXPECT_EQ(ui.prompts.Shown().back().text, expected);
    EXPECT_EQ(ui.prompts.Shown().back().icon, platform::Icon::Warning);
    {
      // How a person sees it.
      QMessageBox box;
      box.setText(QString::fromStdString(ui.prompts.Shown().back().text));
      box.setIcon(QMessageBox::Warning);
      box.show();
      testshot::Save(&box, "physically-delete-undeleted");
    }
    EXPECT_EQ(win->DB->GetCount(), 0);
    EXPECT_FALSE(Exists(music + "/Mix/gone.mp3"));
    for (const std::string& stays :
         {readOnly, immutable, music + "/Mix/link.mp3", target, music + "/Mix/disc.mp3"})
      EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_TRUE(Exists(procFile));
  }
}

// A file that goes while the command runs, between the check and the delete, is what was wanted:
// it is not named as one that stays.
TEST_F(MainCommandsTest, PhysicalDeleteOfAFileThatWentMeanwhileTellsNothing) {
  const InstalledRemover remover([](const std::string& path) {
    // Another program was quicker.
    ::unlink(path.c_str());
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  });
  // And one that was gone before the command looked.
  Start({{"Mix", "a.mp3", "A1", "Mix", "A"},
         {"Mix", "b.mp3", "A2", "Mix", "B"},
         {"Mix", "c.mp3", "A3", "Mix", "C", platform::dtFixed, "HD", false}});
  ListGroup(0);
  win->List->selectAll();
  Answer({kYesAll});
  Run(win->DeleteSelected);
  EXPECT_TRUE(ui.prompts.Shown().empty());
  EXPECT_EQ(win->DB->GetCount(), 0);
  EXPECT_FALSE(Exists(music + "/Mix/a.mp3"));
  EXPECT_FALSE(Exists(music + "/Mix/b.mp3"));
}

// However many files stay and however long their paths, each is named whole with its reason or not
// at all: the message names the first few that fit whole, then counts those it leaves out; where
// not even the first fits, it says how many there are. Its details name every one, one a line.
TEST_F(MainCommandsTest, PhysicalDeleteNamesEveryFileThatStaysWhole) {
  if (ShortestPath(14) > 145)
    GTEST_SKIP() << "paths of 145 characters cannot be made under the temporary folder " << music;
  const InstalledRemover remover([](const std::string&) { return EPERM; });
  const std::string why = std::strerror(EPERM);
  constexpr size_t kShortest = 0;  // as short as the temporary folder lets them be: far from the room
  const struct {
    size_t files, pathLength, named;
  } cases[] = {{1, 145, 1},  {5, 145, 5},   {6, kShortest, 5}, {14, 145, 5}, {14, 176, 4},
               {14, 800, 1}, {14, 1500, 0}, {3, 800, 1},       {2, 1500, 0}, {1, 1500, 0}};
  for (const auto& c : cases) {
    const size_t length = c.pathLength == kShortest ? ShortestPath(c.files) : c.pathLength;
    SCOPED_TRACE(std::to_string(c.files) + " files of " + std::to_string(length));
    std::vector<std::string> entries;
    const std::vector<Song> songs = SongsOfPathLength(c.files, length, why, entries);
    ASSERT_EQ(songs.size(), c.files);
    Start(songs);
    ListGroup(0);
    win->List->selectAll();
    Answer({kYesAll});
    ui.prompts.Expect("", platform::mrOk);
    const size_t shownBefore = ui.prompts.Shown().size();
    Run(win->DeleteSelected);
    ASSERT_EQ(ui.prompts.Shown().size(), shownBefore + 1);
    const platform::Prompt& shown = ui.prompts.Shown().back();
    EXPECT_EQ(win->DB->GetCount(), 0);
    EXPECT_EQ(shown.icon, platform::Icon::Warning);
    std::string text = std::to_string(c.files) + (c.files == 1 ? " file was" : " files were") +
                       " not deleted, though " + (c.files == 1 ? "its track was" : "their tracks were") +
                       " removed from the catalogue:";
    for (size_t i = 0; i < c.named; ++i) text += "\n" + entries[i];
    std::string detail;
    for (const std::string& e : entries) detail += (detail.empty() ? "" : "\n") + e;
    if (c.named == c.files) {
      EXPECT_EQ(shown.detail, "");
    } else {
      text += c.named > 0
                  ? "\n(and " + std::to_string(c.files - c.named) + " more; the details name every one)"
              : c.files > 1 ? "\n(the details name all " + std::to_string(c.files) + ")"
                            : std::string("\n(the details name it)");
      EXPECT_EQ(shown.detail, detail);
    }
    EXPECT_EQ(shown.text, text);
    EXPECT_LE(platform::CharCount(shown.text), platform::kMaxMessageChars);
  }
}

// A file name with a line break in it is named on one line: it would read as two entries.
TEST_F(MainCommandsTest, PhysicalDeleteNamesAFileWithALineBreakOnOneLine) {
  const InstalledRemover remover([](const std::string&) { return EPERM; });
  Start({{"Mix", "two\nlines.mp3", "A1", "Mix", "Two"}, {"Mix", "cr\rhere.mp3", "A2", "Mix", "Cr"}});
  ListGroup(0);
  win->List->selectAll();
  Answer({kYesAll});
  ui.prompts.Expect("", platform::mrOk);
  Run(win->DeleteSelected);
  ASSERT_FALSE(ui.prompts.Shown().empty());
  const std::string why = std::strerror(EPERM);
  EXPECT_EQ(ui.prompts.Shown().back().text,
            "2 files were not deleted, though their tracks were removed from the catalogue:\n\"" + music +
                "/Mix/two lines.mp3\": " + why + ".\n\"" + music + "/Mix/cr here.mp3\": " + why + ".");
}

// The files that stay are there in the box, every one, in a detail area that scrolls; the message
// above names the first that fit whole, or says how many there are.
TEST_F(MainCommandsTest, PhysicalDeleteShowsEveryFileThatStaysInTheBox) {
  if (ShortestPath(14) > 145)
    GTEST_SKIP() << "paths of 145 characters cannot be made under the temporary folder " << music;
  const InstalledRemover remover([](const std::string&) { return EPERM; });
  const struct {
    size_t pathLength, named;
    std::string closing, shot;
  } cases[] = {{145, 5, "(and 9 more; the details name every one)", "physically-delete-details"},
               {176, 4, "(and 10 more; the details name every one)", "physically-delete-details-176"},
               {1500, 0, "(the details name all 14)", "physically-delete-details-1500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathLength);
    std::vector<std::string> entries;
    Start(SongsOfPathLength(14, c.pathLength, std::strerror(EPERM), entries));
    ListGroup(0);
    win->List->selectAll();
    Answer({kYesAll});
    testui::MessageBoxLook look(c.shot);
    Run(win->DeleteSelected);
    std::string all, named;
    for (const std::string& e : entries) all += (all.empty() ? "" : "\n") + e;
    for (size_t i = 0; i < c.named; ++i) named += "\n" + entries[i];
    ASSERT_TRUE(look.seen);
    EXPECT_EQ(look.detail, all);
    EXPECT_NE(look.text.find(":" + named + "\n" + c.closing), std::string::npos) << look.text;
    EXPECT_TRUE(look.scrolls);
    EXPECT_EQ(win->DB->GetCount(), 0);
  }
}

// A long file name shows whole in the question, wrapped inside the box.
TEST_F(MainCommandsTest, TheDeleteQuestionShowsTheWholeFileName) {
  const std::string name =
      "A_very_long_file_name_with_no_blanks_-_Artist_-_Album_-_01_-_The_Title_of_the_Track_"
      "(Remastered_Deluxe_Edition_2011)_[320kbps]_and_still_more.mp3";
  Start({{"Mix", name, "A1", "Mix", "Long"}, {"Mix", "short.mp3", "A2", "Mix", "Short"}});
  ListGroup(0);
  win->List->selectAll();
  std::vector<std::string> shown;
  std::vector<bool> whole;
  for (int i = 0; i < 2; ++i)
    ui.modals.Expect("AskRemoveWin", [&](TCustomForm& form) {
      auto& ask = static_cast<TAskRemoveWin&>(form);
      QString text = ask.Msg->text();
      // Wrapped where the label may break: the text a person reads is the question itself.
      shown.push_back(text.remove(QChar(0x200B)).toStdString());
      const QRect needed = ask.Msg->fontMetrics().boundingRect(
          QRect(0, 0, ask.Msg->width(), 10000), Qt::AlignCenter | Qt::TextWordWrap, ask.Msg->text());
      whole.push_back(needed.width() <= ask.Msg->width() && needed.height() <= ask.Msg->height() &&
                      ask.Msg->geometry().bottom() < ask.Yes->geometry().top() &&
                      ask.Yes->geometry().bottom() < form.Widget()->height());
      testshot::Save(form.Widget(), "main-askremove-" + std::to_string(shown.size()));
      ask.No->click();
      return classlib::mrNone;
    });
  Run(win->DeleteSelected);
  EXPECT_EQ(shown, (std::vector<std::string>{"Do you really want to delete the file '" + name + "'?",
                                             "Do you really want to delete the file 'short.mp3'?"}));
  EXPECT_EQ(whole, (std::vector<bool>{true, true}));
  EXPECT_EQ(win->DB->GetCount(), 2);
}

TEST_F(MainCommandsTest, MarkedRemoveIsBusyAndRefreshesTheTreeWithAutoUpdateOff) {
  Start(kThree);
  win->AutoUpdate->trigger();
  ASSERT_FALSE(win->AutoUpdate->isChecked());
  ListGroup(GroupPosition("Jazz"));
  win->MarkRecord(Find("Mustapha"));
  win->MarkRecord(Find("Waterloo"));
  Answer({kNo, kYesAll});
  Run(win->PhysicallyDelete);
  // Catalogue order: Waterloo first.
  EXPECT_EQ(questions, (std::vector<std::string>{"Do you really want to delete the file 'Waterloo.mp3'?",
                                                 "Do you really want to delete the file 'Mustapha.mp3'?"}));
  EXPECT_EQ(busyDuringQuestion, (std::vector<bool>{true, true}));
  EXPECT_TRUE(win->isEnabled());
  EXPECT_TRUE(selection->isEnabled());
  EXPECT_EQ(TopGroups(), (std::vector<std::string>{"Gold"}));
  EXPECT_EQ(win->DB->GetCount(), 2);
  EXPECT_FALSE(Exists(music + "/Queen/Jazz/Mustapha.mp3"));
  EXPECT_TRUE(Exists(music + "/Abba/Gold/Waterloo.mp3"));
  // Waterloo, answered No, stays marked.
  EXPECT_EQ(selection->Records(), std::vector<DBRecord*>{Find("Waterloo")});
  EXPECT_FALSE(win->Saved);
}

// ---------------------------------------------------------------- the medium

class MainMediumTest : public MainCommandsTest {
 protected:
  // A stick labelled STICK was at /media/me/STICK when scanned; now it is mounted under the test folder.
  void SetUp() override {
    MainCommandsTest::SetUp();
    stick = dir + "/mnt/stick";
    fs::create_directories(stick);
    InstallMounts({{"/", "ext4", "/dev/sda1", false, ""}, {stick, "vfat", "/dev/sdb1", true, "STICK"}});
    song = {"/media/me/STICK/Music", "x.mp3", "Art", "Alb", "X", platform::dtRemovable, "STICK", false};
  }
  std::string stick;
  Song song;
  const std::string oldPath = "/media/me/STICK/Music/x.mp3";
};

TEST_F(MainMediumTest, AMovedMediumIsFollowedAndNoRemovedRecordStaysIndexed) {
  Put(stick + "/Music/x.mp3");
  Start({song});
  ListGroup(0);
  DBRecord* record = Row(0);
  ASSERT_EQ(win->DB->FindPath(oldPath), record);
  // The question finds the file on the other mount and confirms by itself.
  ui.modals.Expect("AskMediaWin", [](TCustomForm&) { return classlib::mrCancel; });
  Select({0});
  Run(win->RescanID3tag1);
  EXPECT_EQ(ui.modals.Pending(), 0u);
  EXPECT_EQ(record->FullPath.str(), stick + "/Music/x.mp3");
  EXPECT_EQ(record->Directory.str(), stick + "/Music");
  EXPECT_EQ(record->FileName.str(), "x.mp3");
  EXPECT_EQ(win->DB->FindPath(stick + "/Music/x.mp3"), record);
  EXPECT_EQ(win->DB->FindPath(oldPath), nullptr);

  Select({0});
  Answer({kYes});
  Run(win->RemoveSelected);
  EXPECT_EQ(win->DB->GetCount(), 0);
  for (const std::string& path : {oldPath, stick + "/Music/x.mp3"}) {
    DBRecord* stale = win->DB->FindPath(path);
    EXPECT_EQ(stale, nullptr) << path;
    // A stale entry would point at the freed record: AddressSanitizer reports this read.
    if (stale) {
      EXPECT_FALSE(stale->FullPath.empty());
    }
  }
}

TEST_F(MainMediumTest, WithoutTheMediumTheQuestionStaysAndCancelEndsTheCommand) {
  Start({song});
  ListGroup(0);
  Select({0});
  std::string preselected;
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    preselected = static_cast<TAskMediaWin&>(form).SelectedMount();
    testshot::Save(form.Widget(), "main-askmedia");
    return classlib::mrCancel;
  });
  // No folder is asked for once the medium question was cancelled.
  Run(win->CopyToFolder);
  EXPECT_EQ(preselected, stick);
  EXPECT_EQ(Row(0)->FullPath.str(), oldPath);
  // OK while the medium is still missing asks again.
  ui.modals.Expect("AskMediaWin", [](TCustomForm&) { return classlib::mrOk; });
  ui.modals.Expect("AskMediaWin", [&](TCustomForm& form) {
    Put(stick + "/Music/x.mp3");  // inserted now
    static_cast<TAskMediaWin&>(form).Ok->click();
    return classlib::mrNone;
  });
  ui.dialogs.ExpectCancel(DialogKind::Folder);
  Run(win->CopyToFolder);
  EXPECT_EQ(Row(0)->FullPath.str(), stick + "/Music/x.mp3");
  EXPECT_FALSE(win->Saved);
}

// After an interrupted rename the stick is in and its folder there, only the file is gone: no
// medium is asked for.
TEST_F(MainMediumTest, AFileGoneFromAMediumThatIsInAsksNothing) {
  fs::create_directories(stick + "/Music");
  Start({{stick + "/Music", "x.mp3", "Art", "Alb", "X", platform::dtRemovable, "STICK", false}});
  ListGroup(0);
  Select({0});
  for (QAction* a : {win->Rename, win->CopyToFolder, win->RescanID3tag1}) Run(a);
  EXPECT_EQ(ui.modals.Shown().size(), 0u);
  EXPECT_EQ(ui.dialogs.Requests().size(), 0u);
  EXPECT_TRUE(win->Saved);
  EXPECT_EQ(Row(0)->FullPath.str(), stick + "/Music/x.mp3");
}

// A folder of the same path on a fixed disk is not the medium: the medium is asked for.
TEST_F(MainMediumTest, AFolderOnAFixedMountStillAsksForTheMedium) {
  const std::string folder = dir + "/Music";
  fs::create_directories(folder);
  ASSERT_EQ(platform::DriveTypeOf(folder), platform::dtFixed);
  Start({{folder, "x.mp3", "Art", "Alb", "X", platform::dtRemovable, "STICK", false}});
  ListGroup(0);
  Select({0});
  ui.modals.Expect("AskMediaWin", [](TCustomForm&) { return classlib::mrCancel; });
  Run(win->CopyToFolder);
  EXPECT_EQ(ui.modals.Pending(), 0u);
  EXPECT_EQ(ui.modals.Shown().size(), 1u);
  EXPECT_EQ(ui.dialogs.Requests().size(), 0u);
  EXPECT_EQ(Row(0)->FullPath.str(), folder + "/x.mp3");
}

TEST_F(MainMediumTest, AMissingFileOnAFixedDriveAsksNothing) {
  Start({{"Gone", "gone.mp3", "A", "B", "Gone", platform::dtFixed, "HD", false}});
  ListGroup(0);
  Select({0});
  for (QAction* a : {win->Rename, win->CopyToFolder, win->RescanID3tag1}) Run(a);
  EXPECT_EQ(ui.modals.Shown().size(), 0u);
  EXPECT_EQ(ui.dialogs.Requests().size(), 0u);
  EXPECT_TRUE(win->Saved);
}

// Cancel in the medium question aborts the whole command, as the question says: asked once, the
// tracks before it stay done, neither the track asked for nor any after it is touched.
TEST_F(MainMediumTest, CancelInTheMediumQuestionEndsEveryCommandOverManyTracks) {
  // Path-label order and catalogue order alike: two tracks on the disk, three on a missing
  // stick, two more on the disk.
  std::vector<Song> songs;
  auto add = [&](const std::string& folder, const std::string& n, int drive, const char* label) {
    songs.push_back({folder, n + ".mp3", n, "Mix", "Title " + n, drive, label, drive == platform::dtFixed});
  };
  for (const char* n : {"a1", "a2"}) add("Here", n, platform::dtFixed, "A");
  for (const char* n : {"m1", "m2", "m3"}) add("/media/me/STICK/Music", n, platform::dtRemovable, "B");
  for (const char* n : {"z1", "z2"}) add("There", n, platform::dtFixed, "C");
  const std::string out = dir + "/out";
  fs::create_directories(out);

  // How each command shows that it did a track; `record` is null once the track left the catalogue.
  using Done = std::function<bool(const Song& song, const DBRecord* record, const std::string& path)>;
  const Done rescanned = [](const Song&, const DBRecord* r, const std::string&) {
    return r && r->Title.view() == "Old Title";
  };
  const Done copied = [&](const Song& song, const DBRecord*, const std::string&) {
    return Exists(out + "/" + song.file);
  };
  const Done deleted = [](const Song&, const DBRecord* r, const std::string& path) {
    return !r && !Exists(path);
  };
  const Done renamed = [](const Song& song, const DBRecord* r, const std::string&) {
    return r && r->FileName.view() != song.file;
  };
  const Done filled = [](const Song& song, const DBRecord* r, const std::string&) {
    return r && r->Title.view() != song.title;
  };
  auto tagTools = [this](int page) {
    win->RunCommandOf(win->ID3Tagtools1, win.get());
    TID3ToolsWin* tools = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = dynamic_cast<TID3ToolsWin*>(w); t && t->isVisible()) tools = t;
    ASSERT_NE(tools, nullptr);
    tools->ApplyOn->setCurrentIndex(3);  // the whole catalogue
    tools->Pages->setCurrentIndex(page);
    tools->Go->click();
  };
  auto markAll = [this] {
    for (DBRecord* r : win->DB->Records) win->MarkRecord(r);
  };
  const struct {
    const char* command;
    std::function<void()> run;
    Done done;
    bool removal = false;  // asks the removal question first, answered Yes to All
  } cases[] = {
      {"List/Rescan ID3 tag",
       [&] {
         win->List->selectAll();
         Run(win->RescanID3tag1);
       },
       rescanned},
      {"Database/Rescan ID3 tags", [&] { Run(win->RescanID3tag1141); }, rescanned},
      {"Selection/Rescan ID3 tag",
       [&] {
         markAll();
         selection->RescanID3tag1141Click(selection->RescanID3Menu);
       },
       rescanned},
      {"Selection/Copy to folder",
       [&] {
         markAll();
         ui.dialogs.ExpectPath(DialogKind::Folder, out);
         selection->CopySelectionToFolderClick(selection->CopySelectionToFolder);
       },
       copied},
      {"Edit/Physically delete",
       [&] {
         win->List->selectAll();
         Run(win->DeleteSelected);
       },
       deleted, true},
      {"Marked/Physically delete",
       [&] {
         markAll();
         Run(win->PhysicallyDelete);
       },
       deleted, true},
      {"Tag tools/Rename files", [&] { tagTools(0); }, renamed},
      {"Tag tools/Fill tag", [&] { tagTools(1); }, filled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    selection.reset();
    win.reset();
    fs::remove_all(out);
    fs::create_directories(out);
    Start(songs);
    ListGroup(0);
    ASSERT_EQ(win->ListModel->rowCount(), 7);
    std::vector<DBRecord*> records = win->DB->Records;
    std::vector<std::string> paths;
    for (DBRecord* r : records) {
      paths.push_back(r->FullPath.str());
      if (r->DriveType == platform::dtFixed)
        fs::copy_file(encoded::TaggedMp3(), paths.back(), fs::copy_options::overwrite_existing);
    }
    const size_t shownBefore = ui.modals.Shown().size();
    int asked = 0;
    // The removal is confirmed for all before the first medium question.
    if (c.removal) Answer({kYesAll});
    ui.modals.Expect("AskMediaWin", [&](TCustomForm&) {
      ++asked;
      return classlib::mrCancel;
    });
    c.run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ui.modals.Pending(), 0u);
    EXPECT_EQ(ui.modals.Unexpected(), 0u);
    size_t medium = 0;
    for (size_t i = shownBefore; i < ui.modals.Shown().size(); ++i)
      medium += ui.modals.Shown()[i] == "AskMediaWin";
    EXPECT_EQ(medium, 1u);
    std::vector<bool> done;
    for (size_t i = 0; i < songs.size(); ++i) {
      const bool inCatalogue =
          std::find(win->DB->Records.begin(), win->DB->Records.end(), records[i]) != win->DB->Records.end();
      done.push_back(c.done(songs[i], inCatalogue ? records[i] : nullptr, paths[i]));
    }
    EXPECT_EQ(done, (std::vector<bool>{true, true, false, false, false, false, false}));
    // The windows are usable again.
    EXPECT_TRUE(win->isEnabled());
    EXPECT_EQ(win->BusyCount, 0);
  }
}

// ---------------------------------------------------------------- rename and copy

TEST_F(MainCommandsTest, RenameIsSafe) {
  Start(kThree);
  ListGroup(GroupPosition("Gold"));
  const std::string folder = music + "/Abba/Gold";
  testenv::WriteFile(folder + "/Fernando.mp3", "fernando");
  const struct {
    const char* typed;
    const char* refused;  // part of the message, or "" when renamed or left alone
  } cases[] = {
      {"", "empty"},
      {"sub/x.mp3", "\"/\""},
      {"../x.mp3", "\"/\""},
      {".", "not a file name"},
      {"..", "not a file name"},
      {"Fernando.mp3", "could not be renamed"},  // never over an existing file
      {"Waterloo.mp3", ""},                      // the same name: nothing to do
      {"Waterloo (live) 'a' \"b\".mp3", ""},
  };
  for (const auto& c : cases) {
    DBRecord* record = Find("Waterloo");
    const std::string before = record->FullPath.str();
    win->List->clearSelection();
    Select({win->ListModel->RowOf(record)});
    classlib::DialogAnswer answer;
    answer.accepted = true;
    answer.text = c.typed;
    ui.dialogs.Expect(DialogKind::InputQuery, answer);
    if (*c.refused) ui.prompts.Expect(c.refused, platform::mrOk);
    Run(win->Rename);
    EXPECT_EQ(ui.prompts.Pending(), 0u) << c.typed;
    const classlib::DialogRequest& asked = ui.dialogs.Requests().back();
    EXPECT_EQ(asked.prompt, "Enter the new name");
    EXPECT_EQ(asked.initial, PlainFileName(before));
    if (*c.refused || std::string(c.typed) == "Waterloo.mp3") {
      EXPECT_EQ(record->FullPath.str(), before) << c.typed;
      EXPECT_TRUE(Exists(before)) << c.typed;
    } else {
      const std::string after = folder + "/" + c.typed;
      EXPECT_EQ(record->FullPath.str(), after);
      EXPECT_EQ(record->FileName.str(), c.typed);
      EXPECT_FALSE(Exists(before));
      EXPECT_TRUE(Exists(after));
      // The path index follows, so a scan of the folder does not add the file again.
      EXPECT_EQ(win->DB->FindPath(after), record);
      EXPECT_EQ(win->DB->FindPath(before), nullptr);
      EXPECT_FALSE(win->Saved);
    }
  }
  EXPECT_EQ(testenv::ReadFile(folder + "/Fernando.mp3"), "fernando");
  // Cancel renames nothing.
  ui.dialogs.ExpectCancel(DialogKind::InputQuery);
  Run(win->Rename);
}

TEST_F(MainCommandsTest, RenameAsksNothingForADisc) {
  Start({{"Disc", "d.mp3", "A", "B", "D", platform::dtCdrom, "DISC"}});
  ListGroup(0);
  Select({0});
  Run(win->Rename);
  EXPECT_EQ(ui.dialogs.Requests().size(), 0u);
}

TEST_F(MainCommandsTest, CopyToFolderIsSafe) {
  Start(kThree);
  ListGroup(GroupPosition("Gold"));
  const std::string source = music + "/Abba/Gold/Waterloo.mp3";
  testenv::WriteFile(source, "waterloo");
  const std::string out = dir + "/out";
  fs::create_directories(out);
  Select({win->ListModel->RowOf(Find("Waterloo"))});

  ui.dialogs.ExpectPath(DialogKind::Folder, out);
  Run(win->CopyToFolder);
  EXPECT_EQ(testenv::ReadFile(out + "/Waterloo.mp3"), "waterloo");
  // The same bytes there already: nothing is asked and nothing copied again.
  struct stat first {};
  ASSERT_EQ(::stat((out + "/Waterloo.mp3").c_str(), &first), 0);
  ui.dialogs.ExpectPath(DialogKind::Folder, out);
  Run(win->CopyToFolder);
  struct stat again {};
  ASSERT_EQ(::stat((out + "/Waterloo.mp3").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  // Another file of that name is replaced only when the person says so, then whole; nothing
  // temporary stays behind.
  for (const platform::Answer answer : {platform::mrNo, platform::mrYes}) {
    testenv::WriteFile(out + "/Waterloo.mp3", "older and longer content");
    ui.dialogs.ExpectPath(DialogKind::Folder, out);
    ui.prompts.Expect("The folder " + out +
                          " already holds a file named Waterloo.mp3 that differs from the copy.\nReplace it?",
                      answer);
    Run(win->CopyToFolder);
    ASSERT_EQ(ui.prompts.Pending(), 0u);
    EXPECT_EQ(ui.prompts.Shown().back().text.find("No copies only"), std::string::npos);
    EXPECT_EQ(ui.prompts.Shown().back().buttons, platform::Buttons::YesNo);
    EXPECT_EQ(testenv::ReadFile(out + "/Waterloo.mp3"),
              answer == platform::mrYes ? "waterloo" : "older and longer content");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  }

  // Onto the file itself: refused, and the file stays whole.
  ui.dialogs.ExpectPath(DialogKind::Folder, music + "/Abba/Gold");
  ui.prompts.Expect("could not be copied", platform::mrOk);
  Run(win->CopyToFolder);
  EXPECT_EQ(testenv::ReadFile(source), "waterloo");
  EXPECT_TRUE(win->Saved);

  ui.dialogs.ExpectCancel(DialogKind::Folder);
  Run(win->CopyToFolder);
}

TEST_F(MainCommandsTest, RenameAndCopyRefuseStoredNamesThatLeaveTheirFolder) {
  const std::string victim = Put(dir + "/victim/id_rsa", "private key");
  Start({{"Abba/Gold", "../../../victim/id_rsa", "Abba", "Gold", "Key", platform::dtFixed, "HD", false}});
  ListGroup(0);
  Select({0});
  const std::string stored = Row(0)->FullPath.str();
  const std::string out = dir + "/out";
  fs::create_directories(out);

  // Refused before a new name or a folder is asked for.
  ui.prompts.Expect(stored + " is not renamed: its stored file name", platform::mrOk);
  Run(win->Rename);
  ui.prompts.Expect(stored + " is not copied: its stored file name", platform::mrOk);
  Run(win->CopyToFolder);
  EXPECT_EQ(ui.dialogs.Requests().size(), 0u);

  win->MarkRecord(Row(0));
  ui.dialogs.ExpectPath(DialogKind::Folder, out);
  ui.prompts.Expect("not copied:\n" + stored + ": its stored file name", platform::mrOk);
  selection->CopySelectionToFolderClick(selection->CopySelectionToFolder);

  EXPECT_EQ(ui.prompts.Pending(), 0u);
  EXPECT_EQ(testenv::ReadFile(victim), "private key");
  EXPECT_EQ(Row(0)->FullPath.str(), stored);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(Exists(music + "/Abba/Gold"));
}

TEST_F(MainCommandsTest, CopySelectionToFolderSkipsASecondFileOfTheSameName) {
  Start({{"CD1", "same.mp3", "A", "X", "One", platform::dtFixed, "CD1"},
         {"CD2", "same.mp3", "B", "Y", "Two", platform::dtFixed, "CD2"}});
  testenv::WriteFile(music + "/CD1/same.mp3", "first");
  testenv::WriteFile(music + "/CD2/same.mp3", "second");
  win->MarkRecord(Find("Two"));
  win->MarkRecord(Find("One"));
  const std::string out = dir + "/out";
  fs::create_directories(out);
  ui.dialogs.ExpectPath(DialogKind::Folder, out);
  ui.prompts.Expect("not copied", platform::mrOk);
  selection->CopySelectionToFolderClick(selection->CopySelectionToFolder);
  // Path-label order: CD1 first; CD2's file of the same name does not overwrite it.
  EXPECT_EQ(testenv::ReadFile(out + "/same.mp3"), "first");
}

// ---------------------------------------------------------------- categories, path labels, tags

TEST_F(MainCommandsTest, CategoryForSelectedOrMarkedRows) {
  Start(FiveOfOneAlbum());
  for (const auto& [name, id] : {std::pair{"Rock", 1}, std::pair{"Jazz", 2}}) {
    CategoryNode* c = Prefs::NewCategory();
    c->Name = name;
    c->ID = id;
    AddTail(&win->Settings->Categories, c);
  }
  ListGroup(0);
  const auto choose = [&](const char* pick) {
    ui.modals.Expect("CatWin", [pick](TCustomForm& form) {
      auto& cat = static_cast<TCatWin&>(form);
      if (pick)
        cat.Tree->setCurrentItem(cat.Tree->findItems(pick, Qt::MatchExactly | Qt::MatchRecursive).value(0));
      (pick ? cat.Ok : cat.Cancel)->click();
      return classlib::mrNone;
    });
  };
  Select({1, 3});
  choose("Jazz");
  Run(win->CategoryMenu);
  EXPECT_EQ(Row(1)->Category.str(), "2");
  EXPECT_EQ(Row(3)->Category.str(), "2");
  EXPECT_EQ(Row(0)->Category.str(), "");
  EXPECT_FALSE(win->Saved);

  choose(nullptr);
  Run(win->CategoryMenu);
  EXPECT_EQ(Row(1)->Category.str(), "2");

  win->MarkRecord(Row(0));
  Select({4});
  choose("Rock");
  Run(win->MarkedCategory);
  EXPECT_EQ(Row(0)->Category.str(), "1");
  EXPECT_EQ(Row(4)->Category.str(), "");
}

TEST_F(MainCommandsTest, RemovingACategoryInOptionsIsAChangeOfTheCatalogue) {
  Start(kThree);
  const std::string file = win->FileName;
  const auto options = [&](const std::function<void(TPrefsWin&)>& script) {
    ui.modals.Expect("PrefsWin", [script](TCustomForm& form) {
      auto& prefs = dynamic_cast<TPrefsWin&>(form);
      script(prefs);
      prefs.Ok->click();
      return classlib::mrNone;
    });
    Run(win->Settings411);
  };
  options([](TPrefsWin& prefs) {
    prefs.Categories->setCurrentItem(prefs.Categories->topLevelItem(0));
    prefs.CatAdd->click();
    prefs.CatName->setText("Favourites");
  });
  ListGroup(GroupPosition("Gold"));
  Select({0});
  DBRecord* track = Row(0);
  ui.modals.Expect("CatWin", [](TCustomForm& form) {
    auto& cat = static_cast<TCatWin&>(form);
    cat.Tree->setCurrentItem(
        cat.Tree->findItems("Favourites", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    cat.Ok->click();
    return classlib::mrNone;
  });
  Run(win->CategoryMenu);
  ASSERT_NE(track->Category.str(), "");
  Run(win->Save);
  ASSERT_TRUE(win->Saved);
  ASSERT_EQ(win->StatusPanels[0]->text(), "");

  options([](TPrefsWin& prefs) {
    prefs.Categories->setCurrentItem(
        prefs.Categories->findItems("Favourites", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    prefs.CatRemClick(prefs.CatRem);
  });
  EXPECT_EQ(track->Category.str(), "");
  EXPECT_FALSE(win->Saved);
  EXPECT_EQ(win->StatusPanels[0]->text(), "Modified");
  EXPECT_FALSE(win->Settings->RecordsChanged);
  // Options without a removal change no record.
  win->Saved = true;
  options([](TPrefsWin&) {});
  EXPECT_TRUE(win->Saved);
  win->Saved = false;

  ui.prompts.Expect("Would you like to save the changes to songs.sdx?", platform::mrYes);
  EXPECT_TRUE(win->CloseQuery());
  DBManager saved;
  ASSERT_EQ(saved.Load(file, false), LoadStatus::Loaded);
  int cleared = 0;
  for (int i = 0; i < saved.GetCount(); ++i)
    if (saved.GetRecord(i)->Title.view() == track->Title.view()) {
      EXPECT_EQ(saved.GetRecord(i)->Category.str(), "");
      ++cleared;
    }
  EXPECT_EQ(cleared, 1);
}

TEST_F(MainCommandsTest, ModifyPathLabelMarksTheCatalogueModified) {
  Start({{"a", "a.mp3", "A", "X", "One", platform::dtFixed, "Disc 1"},
         {"b", "b.mp3", "B", "X", "Two", platform::dtFixed, "disc 1"}});
  ui.modals.Expect("PathLabelWin", [](TCustomForm& form) {
    auto& labels = static_cast<TPathLabelWin&>(form);
    labels.Labels->setCurrentIndex(labels.Labels->findText("Disc 1"));
    labels.NewLabel->setText("Holiday");
    labels.Ok->click();
    return classlib::mrNone;
  });
  Run(win->Modifypathlabel1661);
  EXPECT_EQ(Find("One")->PathLabel.str(), "Holiday");
  EXPECT_EQ(Find("Two")->PathLabel.str(), "disc 1");
  EXPECT_EQ(win->StatusPanels[0]->text(), "Modified");
  EXPECT_TRUE(win->isEnabled());
}

TEST_F(MainCommandsTest, RescanOfTheCatalogueReadsEveryFileAndMarksItModified) {
  Start(kThree);
  ListGroup(GroupPosition("Gold"));
  Run(win->RescanID3tag1141);
  EXPECT_FALSE(win->Saved);
  EXPECT_TRUE(win->isEnabled());
}

// ---------------------------------------------------------------- properties

// How many references of the group tree point at the record.
int RefsTo(const ListHead& groups, const DBRecord* record) {
  int refs = 0;
  for (ListNode* n = groups.Head; n->Next; n = n->Next) {
    for (ListNode* t = AsGroup(n)->Tracks.Head; t->Next; t = t->Next) {
      // Reading every record also shows, under AddressSanitizer, a reference to a freed one.
      if (!AsTrackRef(t)->Record->Title.view().empty() && AsTrackRef(t)->Record == record) ++refs;
    }
    refs += RefsTo(AsGroup(n)->Children, record);
  }
  return refs;
}

TEST_F(MainCommandsTest, PropertiesFromTheSelectionLeaveNoReferenceBehind) {
  Start(kThree);
  win->AutoUpdate->trigger();
  ASSERT_FALSE(win->AutoUpdate->isChecked());
  DBRecord* record = Find("Waterloo");
  PutMpeg(record);
  win->MarkRecord(record);
  QApplication::processEvents();
  selection->List->setCurrentIndex(selection->List->model()->index(0, 0));
  ui.modals.Expect("PropWin", [](TCustomForm& form) {
    auto& props = static_cast<TPropWin&>(form);
    props.Album->setText("Arrival");
    props.Ok->click();
    return classlib::mrNone;
  });
  selection->Properties681Click(selection->Properties681);
  EXPECT_EQ(record->Album.str(), "Arrival");
  // Regrouped once: the old group no longer holds it.
  EXPECT_EQ(RefsTo(win->DB->Groups, record), 1);
  EXPECT_EQ(win->DB->FindPath(record->FullPath.view()), record);
  EXPECT_FALSE(win->Saved);
  win->UnmarkRecord(record);
  win->ListModel->Clear();
  win->DB->RemoveRecords({record});
  EXPECT_EQ(RefsTo(win->DB->Groups, nullptr), 0);
}

TEST_F(MainCommandsTest, PropertiesOfOneOrSeveralRows) {
  Start(FiveOfOneAlbum());
  for (const DBRecord* r : win->DB->Records) PutMpeg(r);
  ListGroup(0);
  Select({1});
  ui.modals.Expect("PropWin", [](TCustomForm& form) {
    static_cast<TPropWin&>(form).Title->setText("Renamed");
    static_cast<TPropWin&>(form).Ok->click();
    return classlib::mrNone;
  });
  Run(win->PropertiesMenu);
  EXPECT_EQ(Find("Renamed"), Row(1));
  EXPECT_TRUE(win->AutoUpdate->isChecked());

  Select({0, 2, 4});
  ui.modals.Expect("MassPropWin", [](TCustomForm& form) {
    auto& props = static_cast<TMassPropWin&>(form);
    EXPECT_EQ(props.RecordCount(), 3);
    props.DoAlbum->setChecked(true);
    props.Album->setText("Best of");
    props.Ok->click();
    return classlib::mrNone;
  });
  Run(win->PropertiesButton);
  // Auto-update shows the new group at once.
  EXPECT_EQ(TopGroups(), (std::vector<std::string>{"Best of", "Mix"}));
  for (const char* title : {"T1", "T3", "T5"}) EXPECT_EQ(Find(title)->Album.str(), "Best of") << title;
  EXPECT_EQ(Find("T4")->Album.str(), "Mix");
  EXPECT_EQ(win->DB->PathIndex->Count(), 5u);

  // Cancel changes nothing and every record stays indexed.
  Select({0});
  ui.modals.Expect("PropWin", [](TCustomForm&) { return classlib::mrCancel; });
  Run(win->PropertiesMenu);
  EXPECT_EQ(win->DB->PathIndex->Count(), 5u);
}

// Remove tag changes the files and their records' sizes at once: the catalogue is modified whatever
// button closes the dialog, for one track or several.
TEST_F(MainCommandsTest, RemoveTagMarksTheCatalogueModifiedWhateverClosesTheDialog) {
  Start(FiveOfOneAlbum());
  const struct {
    const char* what;
    std::vector<int> rows;
    bool closeWindow;  // the window's close instead of Cancel
  } cases[] = {{"one, Cancel", {0}, false},
               {"one, closed", {1}, true},
               {"several, Cancel", {2, 3}, false},
               {"several, closed", {3, 4}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const DBRecord* r : win->DB->Records) PutMpeg(r);
    ListGroup(0);
    win->Saved = true;
    win->UpdateStatus();
    std::vector<DBRecord*> records;
    for (int row : c.rows) records.push_back(Row(row));
    Select(c.rows);
    ui.modals.Expect(c.rows.size() == 1 ? "PropWin" : "MassPropWin", [&](TCustomForm& form) {
      form.Widget()->findChild<QPushButton*>("RemoveID3")->click();
      if (c.closeWindow)
        form.Close();
      else
        form.Widget()->findChild<QPushButton*>("Cancel")->click();
      return classlib::mrNone;
    });
    Run(win->PropertiesMenu);
    EXPECT_EQ(ui.modals.Pending(), 0u);
    EXPECT_FALSE(win->Saved);
    EXPECT_EQ(win->StatusPanels[0]->text(), "Modified");
    for (const DBRecord* r : records) {
      EXPECT_EQ(r->FileSize, fs::file_size(encoded::TaggedMp3()) - 128);
      EXPECT_EQ(r->FileSize, fs::file_size(r->FullPath.str()));
    }
  }
  // Cancel without a change leaves the catalogue as it was.
  win->Saved = true;
  Select({0});
  ui.modals.Expect("PropWin", [](TCustomForm&) { return classlib::mrCancel; });
  Run(win->PropertiesMenu);
  EXPECT_TRUE(win->Saved);
}

// A rescan takes the file's size and time as well as its tags, whichever command asks for it.
TEST_F(MainCommandsTest, RescanRepairsSizeAndTime) {
  Start(kThree);
  const std::function<void()> rescans[] = {
      [&] { Run(win->RescanID3tag1141); },
      [&] {
        ListGroup(GroupPosition("Gold"));
        Run(win->SelectAllMenu);
        Run(win->RescanID3tag1);
      },
      [&] {
        for (DBRecord* r : win->DB->Records) win->MarkRecord(r);
        selection->RescanID3tag1141Click(selection->RescanID3Menu);
      },
  };
  int n = 0;
  for (const auto& rescan : rescans) {
    SCOPED_TRACE(n++);
    std::vector<DBRecord*> changed;
    for (DBRecord* r : win->DB->Records) {
      r->FileSize = 1000;
      r->FileTime = 0;
      if (r->Album.view() == "Gold") changed.push_back(r);
    }
    win->Saved = true;
    rescan();
    for (DBRecord* r : changed) {
      EXPECT_EQ(r->FileSize, fs::file_size(r->FullPath.str())) << r->Title;
      EXPECT_EQ(r->FileTime, platform::FileTimeOfPath(r->FullPath.str()).value_or(1)) << r->Title;
    }
    EXPECT_FALSE(win->Saved);
  }
}

// ---------------------------------------------------------------- selection, play and export

TEST_F(MainCommandsTest, PlayAndExportTheSelection) {
  platform::RecordingShellOpener opener;
  Start(kThree);
  const std::string playlist = TSelectionWin::TempPlayListPath();
  fs::remove(playlist);
  EXPECT_FALSE(win->Play->isEnabled());
  win->PlayClick(win->Play);
  EXPECT_TRUE(opener.Opened().empty());
  EXPECT_FALSE(Exists(playlist));

  win->MarkRecord(Find("Mustapha"));
  win->MarkRecord(Find("Waterloo"));
  // The selection keeps the order of marking until the user changes it.
  EXPECT_EQ(selection->Records(), (std::vector<DBRecord*>{Find("Mustapha"), Find("Waterloo")}));
  QApplication::processEvents();
  selection->List->setCurrentIndex(selection->List->model()->index(1, 0));
  selection->MoveUpClick(selection->MoveUp);
  EXPECT_EQ(selection->Records(), (std::vector<DBRecord*>{Find("Waterloo"), Find("Mustapha")}));
  selection->MoveUpClick(selection->MoveDown);
  selection->MoveUpClick(selection->MoveDown);  // the last stays last
  EXPECT_EQ(selection->Records(), (std::vector<DBRecord*>{Find("Mustapha"), Find("Waterloo")}));

  Run(win->Play);
  ASSERT_EQ(opener.Opened(), std::vector<std::string>{playlist});
  EXPECT_EQ(playlist.find(std::getenv("XDG_RUNTIME_DIR")), 0u);
  const std::string m3u = testenv::ReadFile(playlist);
  EXPECT_NE(m3u.find("Mustapha.mp3"), std::string::npos);
  EXPECT_EQ(m3u.find("Fernando.mp3"), std::string::npos);

  const std::string out = dir + "/marked.m3u";
  ui.dialogs.ExpectPath(DialogKind::SaveFile, out);
  Run(win->WinAmpplaylist631);
  const std::string exported = testenv::ReadFile(out);
  EXPECT_NE(exported.find("Waterloo.mp3"), std::string::npos);
  EXPECT_EQ(exported.find("Fernando.mp3"), std::string::npos);

  Run(win->SelectionShow);
  EXPECT_TRUE(selection->isVisible());
  testshot::Save(selection.get(), "main-selection");
}

// A message of 100,000 characters shows 1023 of them, its start and its end around one ellipsis,
// on every way a command tells it.
TEST_F(MainCommandsTest, LongMessagesAreShownCutOnce) {
  platform::RecordingShellOpener opener;
  const std::string longName = std::string(100000, 'n') + ".mp3";
  Start({{"Mix", longName, "A1", "Mix", "Long", platform::dtFixed, "HD", false},
         {"", "--" + longName, "A2", "Mix", "Bad", platform::dtFixed, "HD", false}});
  const std::string badPath = Find("Bad")->FullPath.str();
  auto cutOnce = [](const std::string& full) {
    return full.substr(0, 511) + "\xe2\x80\xa6" + full.substr(full.size() - 511);
  };
  const std::string badEntry = "\"" + badPath + "\": its stored folder \"\" is not absolute.";
  // A list whose one entry is too long: left to the details, where it stands whole.
  auto leftOut = [&](const std::string& list) {
    return "1 track was left out of " + list + ", as its stored path is not an absolute path of its file:";
  };
  const std::string notWritten = dir + "/gone/" + longName;
  const std::string m3u = dir + "/out.m3u";
  const struct {
    const char* path;
    std::function<void()> run;
    std::string full;  // a list's heading, for a list
    bool list = false;
  } cases[] = {
      {"the save question",
       [&] {
         win->FileName = dir + "/" + longName + ".sdx";
         win->Saved = false;
         ui.prompts.Expect("", platform::mrCancel);
         EXPECT_FALSE(win->QuerySave());
         win->Saved = true;
       },
       "Would you like to save the changes to " + longName + ".sdx?"},
      {"an export that could not be written",
       [&] {
         ui.dialogs.ExpectPath(DialogKind::SaveFile, notWritten);
         ui.prompts.Expect("", platform::mrOk);
         Run(win->HTML1112);
       },
       "\"" + notWritten + "\" could not be written: No such file or directory."},
      {"an export that left a track out",
       [&] {
         ui.dialogs.ExpectPath(DialogKind::SaveFile, m3u);
         ui.prompts.Expect("", platform::mrOk);
         Run(win->WinAmpplaylist632);
       },
       leftOut("\"" + m3u + "\""), true},
      {"the play list",
       [&] {
         win->MarkRecord(Find("Bad"));
         ui.prompts.Expect("", platform::mrOk);
         Run(win->Play);
       },
       leftOut("the play list"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t before = ui.prompts.Shown().size();
    c.run();
    ASSERT_EQ(ui.prompts.Shown().size(), before + 1);
    const platform::Prompt& shown = ui.prompts.Shown().back();
    if (!c.list) {
      EXPECT_EQ(shown.text, cutOnce(c.full));
      EXPECT_EQ(shown.detail, "");
      continue;
    }
    EXPECT_EQ(shown.text, c.full + "\n(the details name it)");
    EXPECT_EQ(shown.detail, badEntry);
  }

  // The removal question, a window of its own.
  ListGroup(0);
  Select({0});
  Answer({kNo});
  Run(win->RemoveSelected);
  ASSERT_EQ(questions.size(), 1u);
  const std::string shown = QString::fromStdString(questions[0]).remove(QChar(0x200B)).toStdString();
  EXPECT_EQ(shown, cutOnce("Do you really want to remove the track '" + longName + "'?"));
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}

TEST_F(MainCommandsTest, PlayListsHoldOnlyAbsolutePathsOfTheirRecords) {
  platform::RecordingShellOpener opener;
  platform::RecordingProcessLauncher launcher;
  Start({{"http://127.0.0.1:18933/track", "a.mp3", "A", "Mix", "Address", platform::dtFixed, "HD", false},
         {"", "#EXTVLCOPT:network-caching=1", "B", "Mix", "Directive", platform::dtFixed, "HD", false},
         {"", "--script=evil.lua", "C", "Mix", "Option", platform::dtFixed, "HD", false},
         {"Mix", "d.mp3\n#EXTVLCOPT:network-caching=1", "D", "Mix", "Broken", platform::dtFixed, "HD", false},
         {"Mix", "good.mp3", "E", "Mix", "Good"}});
  for (const char* title : {"Address", "Directive", "Option", "Broken", "Good"}) win->MarkRecord(Find(title));
  const std::string good = Find("Good")->FullPath.str();
  const std::string entries = "#EXTM3U\n#EXTINF:60,E - Good\n" + good + "\n";
  const std::string why =
      " tracks were left out of %s, as their stored paths are not absolute paths of their files:\n"
      "\"http://127.0.0.1:18933/track/a.mp3\": its stored folder \"http://127.0.0.1:18933/track\" is not "
      "absolute.\n"
      "\"#EXTVLCOPT:network-caching=1\": its stored folder \"\" is not absolute.\n"
      "\"--script=evil.lua\": its stored folder \"\" is not absolute.\n"
      "\"" +
      music + "/Mix/d.mp3 #EXTVLCOPT:network-caching=1\": its stored path holds a line break.";
  const std::string playlist = TSelectionWin::TempPlayListPath();

  // Marked/Play: the good track is played, the others are told once.
  ui.prompts.Expect("were left out", platform::mrOk);
  Run(win->Play);
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown().back().text, "4" + platform::Substitute(why, {"the play list"}));
  EXPECT_EQ(ui.prompts.Shown().back().icon, platform::Icon::Warning);
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{playlist});
  EXPECT_EQ(testenv::ReadFile(playlist), entries);
  {
    // How a person sees it.
    QMessageBox box(win.get());
    box.setWindowTitle(QString::fromStdString(ui.prompts.Shown().back().caption));
    box.setText(QString::fromStdString(ui.prompts.Shown().back().text));
    box.setIcon(QMessageBox::Warning);
    box.show();
    QApplication::processEvents();
    testshot::Save(&box, "play-list-left-out");
  }

  // The marked tracks and the whole catalogue exported as play lists.
  const struct {
    QAction* item;
    const char* file;
  } exports[] = {{win->WinAmpplaylist631, "/marked.m3u"}, {win->WinAmpplaylist632, "/all.m3u"}};
  for (const auto& e : exports) {
    const std::string out = dir + e.file;
    ui.dialogs.ExpectPath(DialogKind::SaveFile, out);
    ui.prompts.Expect("were left out", platform::mrOk);
    const size_t before = ui.prompts.Shown().size();
    Run(e.item);
    ASSERT_EQ(ui.prompts.Shown().size(), before + 1) << e.file;
    EXPECT_EQ(ui.prompts.Shown().back().text, "4" + platform::Substitute(why, {"\"" + out + "\""}));
    EXPECT_EQ(testenv::ReadFile(out), entries) << e.file;
  }

  // Nothing left to play: told, and nothing handed to the opener.
  selection->ClearClick(nullptr);
  win->MarkRecord(Find("Option"));
  ui.prompts.Expect("1 track was left out of the play list", platform::mrOk);
  Run(win->Play);
  EXPECT_EQ(ui.prompts.Shown().back().text,
            "1 track was left out of the play list, as its stored path is not an absolute path of its file:\n"
            "\"--script=evil.lua\": its stored folder \"\" is not absolute.");
  EXPECT_EQ(opener.Opened().size(), 1u);
  EXPECT_EQ(testenv::ReadFile(playlist), "#EXTM3U\n");
  // No player was started on its own either.
  EXPECT_TRUE(launcher.Started().empty());
}

TEST_F(MainCommandsTest, OpeningAnotherCatalogueEmptiesTheSelectionFirst) {
  Start(kThree);
  win->MarkRecord(Find("Mustapha"));
  Run(win->New);
  EXPECT_EQ(selection->Count(), 0);
  EXPECT_TRUE(MarkedCommandsDisabled());
}

// ---------------------------------------------------------------- the player

TEST_F(MainCommandsTest, PlayerCommandsKeepBlanksAndQuotesInProgramAndTrackPaths) {
  const std::vector<Song> songs = {{"My \"Best\" Songs", "it's a track.mp3", "A1", "Mix", "T1"},
                                   {"Mix", "b $(x).mp3", "A2", "Mix", "T2"},
                                   {"Mix", "c.mp3", "A3", "Mix", "T3"},
                                   {"Mix", "d.mp3", "A4", "Mix", "T4"}};
  platform::RecordingProcessLauncher launcher;
  Start(songs);
  win->Settings->PlayerPlay = "\"/opt/My \\\"Good\\\" Player/play\" --now \"%s\"";
  win->Settings->PlayerEnqueue = "/opt/My\\ Player/play --add %s";
  ListGroup(0);
  const std::string first = music + "/My \"Best\" Songs/it's a track.mp3";
  Select({0, 1});
  Run(win->PlayinWinAmp911);
  ASSERT_EQ(launcher.Started().size(), 1u);
  EXPECT_EQ(launcher.Started()[0], (Args{"/opt/My \"Good\" Player/play", "--now", first}));

  // Enqueue starts one process per selected row, in row order.
  win->List->selectAll();
  Run(win->EnqueueinWinAmp921);
  ASSERT_EQ(launcher.Started().size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(launcher.Started()[1 + i], (Args{"/opt/My Player/play", "--add", Row(i)->FullPath.str()}));

  // A double click with the enqueue action enqueues every selected row.
  win->Settings->DoubleClickAction = daEnqueue;
  Select({1, 2});
  win->ListDblClick(win->List);
  ASSERT_EQ(launcher.Started().size(), 7u);
  EXPECT_EQ(launcher.Started()[6][2], Row(2)->FullPath.str());

  // An empty command starts nothing, and says so.
  win->Settings->PlayerPlay.clear();
  ui.prompts.Expect("The command line is empty", platform::mrOk);
  Run(win->PlayinWinAmp911);
  EXPECT_EQ(launcher.Started().size(), 7u);
}

TEST_F(MainCommandsTest, EnqueueAGroupGoesThroughItsTracksThenItsSubgroups) {
  platform::RecordingProcessLauncher launcher;
  Start({{"x/inner", "b.mp3", "B", "X", "Inner"}, {"x", "a.mp3", "A", "X", "Outer"}}, gmPath);
  win->Settings->PlayerEnqueue = "player %s";
  win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(0));
  Run(win->EnqueueWinAmp);
  std::vector<std::string> files;
  for (const Args& a : launcher.Started()) files.push_back(fs::path(a.at(1)).filename());
  EXPECT_EQ(files, (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

TEST_F(MainCommandsTest, ARealPlayerGetsEveryArgumentIntact) {
  const std::string out = dir + "/args.txt";
  const std::string player = dir + "/the player's \"bin\"/play it";
  Put(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + ".tmp\"\nmv \"" +
                  out + ".tmp\" \"" + out + "\"\n");
  ASSERT_EQ(::chmod(player.c_str(), 0755), 0);
  Start({{"Odd `names` & $things", "it's \"quoted\" \xc3\xa9.mp3", "A", "B", "Odd"}});
  win->Settings->PlayerPlay =
      "\"" + std::string(dir) + "/the player's \\\"bin\\\"/play it\" -p --file=\"%s\" %%";
  ListGroup(0);
  Select({0});
  Run(win->PlayinWinAmp911);
  ASSERT_TRUE(testenv::PumpUntil([&] { return Exists(out); }));
  EXPECT_EQ(testenv::ReadFile(out), "-p\n--file=" + Row(0)->FullPath.str() + "\n%\n");
}

// An environment value as a test sets it (PATH for the programs started by name); restored after.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(MainCommandsTest, EveryCommandThatStartsAProgramTellsOnceWhatFailed) {
  platform::RecordingProcessLauncher launcher;
  launcher.answer = false;
  launcher.reason = "No such file or directory";
  Start(FiveOfOneAlbum());
  win->Settings->PlayerPlay = "mpv --play \"%s\"";
  win->Settings->PlayerEnqueue = "mpv --enqueue \"%s\"";
  ListGroup(0);
  win->List->selectAll();
  win->MarkRecord(Row(0));
  win->MarkRecord(Row(1));
  QApplication::processEvents();
  selection->List->setCurrentIndex(selection->List->model()->index(0, 0));
  const auto item = [](QMenu* menu, int field) { return menu->actions().at(field); };
  const std::string player = "\"mpv\" could not be started: No such file or directory";
  const std::string opener = "\"xdg-open\" could not be started: No such file or directory.";
  const struct {
    const char* command;
    std::function<void()> run;
    std::string text;
  } cases[] = {
      {"play", [&] { Run(win->PlayinWinAmp911); }, player + "."},
      // Five tracks, five starts, one message.
      {"enqueue", [&] { Run(win->EnqueueinWinAmp921); }, player + " (5 times)."},
      {"enqueue by double click",
       [&] {
         win->Settings->DoubleClickAction = daEnqueue;
         win->ListDblClick(win->List);
       },
       player + " (5 times)."},
      {"enqueue the group", [&] { Run(win->EnqueueWinAmp); }, player + " (5 times)."},
      {"selection play", [&] { selection->PlayinWinAmp911Click(selection->PlayinWinAmp911); }, player + "."},
      {"selection enqueue", [&] { selection->EnqueueinWinAmp921Click(selection->EnqueueinWinAmp921); },
       player + "."},
      {"marked play", [&] { Run(win->Play); }, opener},
      {"store search", [&] { Run(item(win->SearchAmazonMenu, sfArtist)); }, opener},
      {"store search pop-up", [&] { Run(item(win->SearchAmazonFrancePop, sfTitle)); }, opener},
      {"database search", [&] { Run(item(win->LookupatCDDB1811, sfAlbum)); }, opener},
      {"store page", [&] { Run(win->AmazonUkHome); }, opener},
      {"home page", [&] { Run(win->HomepageMenu); }, opener},
      {"gift page", [&] { Run(win->Sendagifttotheauthor1751); }, opener},
      {"documentation", [&] { Run(win->Documentation1261); }, opener},
  };
  for (const auto& c : cases) {
    const size_t before = ui.prompts.Shown().size();
    ui.prompts.Expect(c.text, platform::mrOk);
    c.run();
    ASSERT_EQ(ui.prompts.Shown().size(), before + 1) << c.command;
    EXPECT_EQ(ui.prompts.Shown().back().text, c.text) << c.command;
    EXPECT_EQ(ui.prompts.Shown().back().icon, platform::Icon::Warning) << c.command;
  }
  // The player got every track to try; nothing was left out.
  EXPECT_EQ(std::count_if(launcher.Started().begin(), launcher.Started().end(),
                          [](const Args& a) { return a.at(1) == "--enqueue"; }),
            16);

  // An opener that fails by itself says what failed in the same way.
  {
    platform::RecordingShellOpener failing;
    failing.answer = false;
    ui.prompts.Expect(failing.failure, platform::mrOk);
    Run(win->AmazonFranceHome);
    ASSERT_EQ(failing.Opened(), std::vector<std::string>{StoreHomeUrl(wsFrance)});
    EXPECT_EQ(ui.prompts.Shown().back().text, failing.failure + ".");
  }

  // A play list that cannot be written is no play either.
  {
    const std::string notAFolder = Put(dir + "/runtime-file");
    EnvGuard runtime("XDG_RUNTIME_DIR", notAFolder);
    ui.prompts.Expect("could not be written", platform::mrOk);
    Run(win->Play);
    EXPECT_EQ(ui.prompts.Shown().back().text,
              "The play list \"" + notAFolder + "/Musdex/TempPlayList.m3u\" could not be written.");
  }

  // Failures found once the programs have ended come together in one message too.
  platform::RecordingProcessLauncher later;
  Run(win->EnqueueinWinAmp921);
  EXPECT_EQ(later.Started().size(), 5u);
  const size_t before = ui.prompts.Shown().size();
  ui.prompts.Expect("failed", platform::mrOk);
  later.FailLater("no application was found (exit status 3)");
  ASSERT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Shown().size() > before; }));
  QApplication::processEvents();
  ASSERT_EQ(ui.prompts.Shown().size(), before + 1);
  EXPECT_EQ(ui.prompts.Shown().back().text,
            "\"mpv\" failed: no application was found (exit status 3) (5 times).");

  // How a person sees it.
  QMessageBox box(win.get());
  box.setWindowTitle(QString::fromStdString(ui.prompts.Shown().back().caption));
  box.setText(QString::fromStdString(ui.prompts.Shown()[1].text));
  box.setIcon(QMessageBox::Warning);
  box.show();
  QApplication::processEvents();
  testshot::Save(&box, "start-failure");
}

TEST_F(MainCommandsTest, MissingOrUnusablePlayersAndBadCommandLinesAreTold) {
  const std::string plain = Put(dir + "/bin/not-a-program", "#!/bin/sh\n");  // not executable
  Start(FiveOfOneAlbum());
  ListGroup(0);
  win->List->selectAll();
  const struct {
    std::string command;
    std::string text;
  } cases[] = {
      {"musdex-no-such-player --add \"%s\"",
       "\"musdex-no-such-player\" could not be started: No such file or directory (5 times)."},
      {dir + "/bin/none \"%s\"",
       "\"" + dir + "/bin/none\" could not be started: No such file or directory (5 times)."},
      {"\"" + plain + "\" %s", "\"" + plain + "\" could not be started: Permission denied (5 times)."},
      {"\"\" %s", "The command line \"\"\" %s\" names no program (5 times)."},
      {"mpv --enqueue", "The command line \"mpv --enqueue\" has no \"%s\" for the file (5 times)."},
      {"  ", "The command line is empty (5 times)."},
  };
  for (const auto& c : cases) {
    win->Settings->PlayerEnqueue = c.command;
    const size_t before = ui.prompts.Shown().size();
    ui.prompts.Expect(c.text, platform::mrOk);
    // Through the system's own launcher.
    Run(win->EnqueueinWinAmp921);
    ASSERT_EQ(ui.prompts.Shown().size(), before + 1) << c.command;
    EXPECT_EQ(ui.prompts.Shown().back().text, c.text) << c.command;
  }
}

TEST_F(MainCommandsTest, TheDesktopsOpenerMissingOrFindingNoApplicationIsTold) {
  const std::string empty = testenv::MakeTempDir("nobin");
  const std::string bin = testenv::MakeTempDir("bin");
  const std::string out = dir + "/opened.txt";
  // An opener that finds nothing to open its target with, as xdg-open on a desktop without one.
  Put(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + ".tmp\"\n/bin/mv \"" + out +
                             ".tmp\" \"" + out + "\"\nexit 3\n");
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
  Start(kThree);
  ListGroup(GroupPosition("Gold"));
  Select({0});
  {
    EnvGuard path("PATH", empty);
    ui.prompts.Expect("xdg-open", platform::mrOk);
    Run(win->HomepageMenu);
    ASSERT_EQ(ui.prompts.Shown().size(), 1u);
    EXPECT_EQ(ui.prompts.Shown().back().text,
              "\"xdg-open\" could not be started: No such file or directory.");
    // The default player command goes through the opener as well.
    win->Settings->PlayerPlay = "xdg-open \"%s\"";
    ui.prompts.Expect("xdg-open", platform::mrOk);
    Run(win->PlayinWinAmp911);
    ASSERT_EQ(ui.prompts.Shown().size(), 2u);
    EXPECT_EQ(ui.prompts.Shown().back().text,
              "\"xdg-open\" could not be started: No such file or directory.");
  }
  EnvGuard path("PATH", bin);
  ui.prompts.Expect("xdg-open", platform::mrOk);
  Run(win->SearchonCDDB->actions().at(sfArtist));
  ASSERT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Shown().size() == 3; }));
  // The message names what could not be opened: the address, the track, the play list.
  EXPECT_EQ(ui.prompts.Shown().back().text, "\"xdg-open\" failed: no application to open \"" +
                                                CddbSearchUrl("Abba", sfArtist) +
                                                "\" was found (exit status 3).");
  EXPECT_EQ(testenv::ReadFile(out), CddbSearchUrl("Abba", sfArtist) + "\n");

  ui.prompts.Expect("xdg-open", platform::mrOk);
  Run(win->PlayinWinAmp911);
  ASSERT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Shown().size() == 4; }));
  EXPECT_EQ(ui.prompts.Shown().back().text, "\"xdg-open\" failed: no application to open \"" +
                                                Row(0)->FullPath.str() + "\" was found (exit status 3).");
  EXPECT_EQ(testenv::ReadFile(out), Row(0)->FullPath.str() + "\n");

  win->MarkRecord(Row(0));
  ui.prompts.Expect("xdg-open", platform::mrOk);
  Run(win->Play);
  ASSERT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Shown().size() == 5; }));
  EXPECT_EQ(ui.prompts.Shown().back().text, "\"xdg-open\" failed: no application to open \"" +
                                                TSelectionWin::TempPlayListPath() +
                                                "\" was found (exit status 3).");
}

TEST_F(MainCommandsTest, EnqueueingAGroupTellsItsRefusalsAndThenTheOpenersOwnFailures) {
  const std::string bin = testenv::MakeTempDir("bin");
  // An opener whose application cannot open the track, as xdg-open says with status 4.
  Put(bin + "/xdg-open", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
  Start({{"", "--script=evil.lua", "Evil", "Mix", "Evil", platform::dtFixed, "HD", false},
         {"Mix", "good.mp3", "Artist", "Mix", "Good"}});
  win->Settings->PlayerEnqueue = "xdg-open \"%s\"";
  EnvGuard path("PATH", bin);
  win->Tree->setCurrentIndex(win->TreeModel->IndexAtPosition(GroupPosition("Mix")));
  ui.prompts.Expect("not an absolute path", platform::mrOk);
  ui.prompts.Expect("exit status 4", platform::mrOk);
  Run(win->EnqueueWinAmp);
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown()[0].text,
            "\"--script=evil.lua\" is not an absolute path; it was not handed to \"xdg-open\".");
  // What the opener found once it had run comes in a message of its own, once.
  ASSERT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Shown().size() == 2; }));
  EXPECT_EQ(ui.prompts.Shown()[1].text, "\"xdg-open\" failed: the application could not open \"" +
                                            Find("Good")->FullPath.str() + "\" (exit status 4).");
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  QApplication::processEvents();
  EXPECT_EQ(ui.prompts.Shown().size(), 2u);
}

TEST_F(MainCommandsTest, AStoredNameThatIsNotAnAbsolutePathNeverReachesAPlayer) {
  platform::RecordingProcessLauncher launcher;
  Start({{"", "--script=evil.lua", "Evil", "Mix", "Evil", platform::dtFixed, "HD", false},
         {"Mix", "good.mp3", "Artist", "Mix", "Good"}});
  DBRecord* evil = Find("Evil");
  ASSERT_NE(evil, nullptr);
  ASSERT_EQ(evil->FullPath.str(), "--script=evil.lua");
  win->Settings->PlayerEnqueue = "mpv --enqueue \"%s\"";
  ListGroup(GroupPosition("Mix"));
  ASSERT_EQ(RowTitles(), (std::vector<std::string>{"Good", "Evil"}));
  win->MarkRecord(evil);
  QApplication::processEvents();
  selection->List->setCurrentIndex(selection->List->model()->index(0, 0));
  const std::string refused = "\"--script=evil.lua\" is not an absolute path; it was not handed to ";
  const struct {
    const char* command;
    std::string play;  // the play command line
    std::function<void()> run;
    std::string text;
  } cases[] = {
      {"play", "mpv \"%s\"",
       [&] {
         Select({1});
         Run(win->PlayinWinAmp911);
       },
       refused + "\"mpv\"."},
      {"play with the desktop's opener", "xdg-open \"%s\"", [&] { Run(win->PlayinWinAmp911); },
       refused + "\"xdg-open\"."},
      {"enqueue", "",
       [&] {
         win->List->selectAll();
         Run(win->EnqueueinWinAmp921);
       },
       refused + "\"mpv\"."},
      {"enqueue the group", "", [&] { Run(win->EnqueueWinAmp); }, refused + "\"mpv\"."},
      {"selection play", "mpv \"%s\"", [&] { selection->PlayinWinAmp911Click(selection->PlayinWinAmp911); },
       refused + "\"mpv\"."},
  };
  for (const auto& c : cases) {
    if (!c.play.empty()) win->Settings->PlayerPlay = c.play;
    const size_t before = ui.prompts.Shown().size();
    ui.prompts.Expect(c.text, platform::mrOk);
    c.run();
    ASSERT_EQ(ui.prompts.Shown().size(), before + 1) << c.command;
    EXPECT_EQ(ui.prompts.Shown().back().text, c.text) << c.command;
  }
  // Only the good track's own absolute path ever reached the launcher.
  ASSERT_EQ(launcher.Started().size(), 2u);
  for (const Args& a : launcher.Started())
    EXPECT_EQ(a, (Args{"mpv", "--enqueue", Find("Good")->FullPath.str()}));
}

// ---------------------------------------------------------------- web, help and updates

TEST_F(MainCommandsTest, WebSearchesAndPages) {
  platform::RecordingShellOpener opener;
  Start({{"x", "a.mp3", "AC/DC & Friends", "Live \xc3\xa0 Paris", "Hells Bells"}});
  const auto item = [](QMenu* menu, int field) { return menu->actions().at(field); };
  // Without a selected row the searches do nothing and their menus are off.
  ListGroup(0);
  EXPECT_FALSE(win->SearchAmazonMenu->menuAction()->isEnabled());
  win->SearchOnAmazon(item(win->SearchAmazonMenu, sfArtist));
  EXPECT_TRUE(opener.Opened().empty());

  Select({0});
  EXPECT_TRUE(win->SearchAmazonMenu->menuAction()->isEnabled());
  Run(item(win->SearchAmazonMenu, sfArtist));
  Run(item(win->SearchAmazonUkPop, sfAlbum));
  Run(item(win->SearchonCDDB, sfTitle));
  Run(item(win->LookupatCDDB1811, sfAlbum));
  Run(win->AmazonFranceHome);
  Run(win->HomepageMenu);
  Run(win->Sendagifttotheauthor1751);
  ASSERT_EQ(opener.Opened().size(), 7u);
  EXPECT_EQ(opener.Opened()[0], StoreSearchUrl(wsUs, "AC/DC & Friends"));
  EXPECT_EQ(opener.Opened()[0].substr(opener.Opened()[0].size() - 23), "AC%2FDC%20%26%20Friends");
  EXPECT_EQ(opener.Opened()[1], StoreSearchUrl(wsUk, "Live \xc3\xa0 Paris"));
  EXPECT_EQ(opener.Opened()[2], CddbSearchUrl("Hells Bells", sfTitle));
  EXPECT_EQ(opener.Opened()[3], CddbSearchUrl("Live \xc3\xa0 Paris", sfAlbum));
  EXPECT_EQ(opener.Opened()[4], StoreHomeUrl(wsFrance));
  EXPECT_EQ(opener.Opened()[5], "https://musdex.example/");
  EXPECT_EQ(opener.Opened()[6], GiftPageUrl());

  // The documentation beside the program, when it is there.
  Run(win->Documentation1261);
  const std::string doc = testenv::BinDir() + "/" + DocumentationFileName;
  if (Exists(doc)) {
    ASSERT_EQ(opener.Opened().size(), 8u);
    EXPECT_EQ(opener.Opened()[7], doc);
  } else {
    EXPECT_EQ(opener.Opened().size(), 7u);
  }
}

TEST_F(MainCommandsTest, TheUpdateLibraryAsksWhereToSaveThroughTheProgramsDialogs) {
  InstallSaveFileChooser();
  const platform::SaveFileChooser chooser = platform::CurrentSaveFileChooser();
  ASSERT_TRUE(chooser);
  ui.dialogs.ExpectPath(DialogKind::SaveFile, dir + "/musdex-2.0.tar.gz");
  EXPECT_EQ(chooser(dir + "/Downloads/musdex-2.0.tar.gz"), dir + "/musdex-2.0.tar.gz");
  EXPECT_EQ(ui.dialogs.Requests().back().initial, dir + "/Downloads/musdex-2.0.tar.gz");
  ui.dialogs.ExpectCancel(DialogKind::SaveFile);
  EXPECT_EQ(chooser("x"), "");
  platform::SetSaveFileChooser({});
}

TEST_F(MainCommandsTest, AutomaticUpdateControlFollowsItsCheckMark) {
  Start(kThree);
  const bool before = QUPD_IsEnabled(&win->UpdateBlock);
  EXPECT_EQ(win->AutoUpdateMenu->isChecked(), before);
  win->AutoUpdateMenu->trigger();
  EXPECT_EQ(QUPD_IsEnabled(&win->UpdateBlock), !before);
  win->AutoUpdateMenu->trigger();
  EXPECT_EQ(QUPD_IsEnabled(&win->UpdateBlock), before);
}

}  // namespace
