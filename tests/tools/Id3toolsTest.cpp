/*
 * Drives the tag tools window over real files. The fixture copies one encoded tagged MP3 into a
 * temporary folder for each record and indexes the record. A test then picks a scope and a page
 * and clicks Go through Perform. Afterwards it checks the records, the tags reread from the files,
 * and the change batches the fake host received. Pages 0, 1 and 2 rename files, fill tags and
 * modify tags. Search and replace histories persist through StoreHistory and LoadHistory. The
 * host's available callback decides, record by record, whether a medium is present, missing or
 * whose question was cancelled.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Encoded.h"
#include "FakeHost.h"
#include "ScriptedUi.h"
#include "StoredCatalogue.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "WmaFixture.h"
#include "platform/Drives.h"
#include "tools/Id3tools.h"
#include "tools/Tagtext.h"
#include "tracks/Tagbinding.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

class ToolsWinTest : public ::testing::Test {
 protected:
  // Fixes the default locale before the window is built, so every run sees the same locale.
  ToolsWinTest() : win(new TID3ToolsWin(nullptr)) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    host.db = &db;
    win->Host = &host;
    win->FinishCreate();
  }

  // A record of a copy of the encoded file at dir/name.
  DBRecord* AddFile(const std::string& dir, const std::string& name, const char* label = "") {
    // create_directories builds nested folders such as "The Band - The Album" or "rename/1" in one
    // call. The copy overwrites, so adding a file at a path used before replaces it with fresh
    // tags.
    const std::string folder = root + "/" + dir;
    fs::create_directories(folder);
    fs::copy_file(encoded::TaggedMp3(), folder + "/" + name, fs::copy_options::overwrite_existing);
    auto record = std::make_unique<DBRecord>();
    record->Directory = folder;
    record->FileName = name;
    record->FullPath = folder + "/" + name;
    record->PathLabel = label;
    // Every record starts on a fixed drive. FillTagsFromNamesWritesTheFiles switches one record to
    // a CD-ROM drive so that it is skipped.
    record->DriveType = platform::dtFixed;
    DBRecord* r = db.AppendRecord(std::move(record));
    // Indexing lets db.FindPath find the record by its full path, which RenameIntoPatternFolders
    // checks after a move.
    db.IndexRecord(r);
    return r;
  }

  // Reads the file's tags into a blank record, so a check sees what the file holds rather than the
  // catalogue entry. The copied file carries "Old Artist".
  static DBRecord TagsOf(const std::string& path) {
    DBRecord fresh;
    TagLibraryScope tags;
    ReadTags(path, fresh);
    return fresh;
  }

  // Show comes first because a new showing resets the scope, the page and the fill order, as
  // FormAndItsSwitches shows. The scope and page are set after it, and busy must be back at 0 once
  // Go returns.
  void Perform(int page, int scope = 3) {
    win->Show();
    win->ApplyOn->setCurrentIndex(scope);
    win->Pages->setCurrentIndex(page);
    win->Go->click();
    EXPECT_EQ(host.busy, 0);
  }

  testui::ScriptedUi ui;
  DBManager db;
  FakeHost host;
  std::string root = testenv::MakeTempDir("tagtools");
  FormPtr<TID3ToolsWin> win;
};

}  // namespace

TEST_F(ToolsWinTest, FormAndItsSwitches) {
  win->Show();
  EXPECT_EQ(win->Caption(), "ID3 Tag tools - Musdex");
  EXPECT_EQ(win->ApplyOn->count(), 4);
  EXPECT_EQ(win->ApplyOn->itemText(3), "all the database");
  EXPECT_EQ(win->Pages->tabText(0), "Rename files");
  EXPECT_EQ(win->Pages->tabText(1), "Fill tag");
  EXPECT_EQ(win->Pages->tabText(2), "Modify tag");
  EXPECT_EQ(win->FillOrder->itemText(1), "Title, album, artist");
  EXPECT_EQ(win->RenFilename->text(), "%a - %t.mp3");
  EXPECT_EQ(win->Go->text(), "&Perform the operation");
  testshot::Save(win.get(), "id3tools-rename");
  win->Pages->setCurrentIndex(1);
  testshot::Save(win.get(), "id3tools-fill");
  win->Pages->setCurrentIndex(2);
  testshot::Save(win.get(), "id3tools-modify");

  // The folder field is enabled only when the source-folder option is picked. Its browse button
  // then asks for a folder and fills in the chosen one.
  EXPECT_FALSE(win->RenDir->isEnabled());
  win->RenSourceDir->click();
  EXPECT_TRUE(win->RenDir->isEnabled());
  ui.dialogs.ExpectPath(DialogKind::Folder, root);  // the browse button
  win->RenDir->DoClick();
  EXPECT_EQ(win->RenDir->text().toStdString(), root);
  EXPECT_FALSE(win->FillDirOrder->isEnabled());
  win->FillScanDir->click();
  EXPECT_TRUE(win->FillDirOrder->isEnabled());
  EXPECT_FALSE(win->ModSearch->isEnabled());
  win->ModReplace->click();
  EXPECT_TRUE(win->ModSearch->isEnabled());
  EXPECT_TRUE(win->ModReplaceWith->isEnabled());
  // Removing the tag disables every text-fixing box but leaves the remove box enabled. A second
  // click turns removal off and enables the boxes again.
  win->ModRemoveTag->click();
  for (QCheckBox* box :
       {win->ModSpace, win->ModDot, win->ModUnderscore, win->ModTrim, win->ModReplace, win->ModCapitalize})
    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
  EXPECT_TRUE(win->ModRemoveTag->isEnabled());
  win->ModRemoveTag->click();
  EXPECT_TRUE(win->ModCapitalize->isEnabled());

  // Every showing starts from the first choices, and the caption is suffixed once.
  win->ApplyOn->setCurrentIndex(2);
  win->FillOrder->setCurrentIndex(4);
  win->Hide();
  win->Show();
  EXPECT_EQ(win->ApplyOn->currentIndex(), 0);
  EXPECT_EQ(win->Pages->currentIndex(), 0);
  EXPECT_EQ(win->FillOrder->currentIndex(), 0);
  EXPECT_EQ(win->Caption(), "ID3 Tag tools - Musdex");
}

// Showing the window loads the stored histories but leaves the edit text empty. Showing it again
// after Close does not add the entries twice, and Close stores them back unchanged.
TEST_F(ToolsWinTest, HistoriesSurviveShowCloseShow) {
  StoreHistory(SearchHistoryKey, {"feat.", "ft"});
  StoreHistory(ReplaceHistoryKey, {"featuring"});
  win->Show();
  ASSERT_EQ(win->ModSearch->count(), 2);
  EXPECT_EQ(win->ModSearch->itemText(0), "feat.");
  EXPECT_EQ(win->ModSearch->currentText(), "");
  win->Close();
  win->Show();
  EXPECT_EQ(win->ModSearch->count(), 2);
  EXPECT_EQ(win->ModReplaceWith->count(), 1);
  win->Close();
  EXPECT_EQ(LoadHistory(SearchHistoryKey), (std::vector<std::string>{"feat.", "ft"}));
}

TEST_F(ToolsWinTest, RenameFromTagsMovesAndTellsWhatFailed) {
  DBRecord* a = AddFile("d", "1.mp3", "B");
  a->Artist = "AC/DC";
  a->Title = "Thunder";
  DBRecord* b = AddFile("d", "2.mp3", "A");
  b->Artist = "Taken";
  b->Title = "Song";
  testenv::WriteFile(root + "/d/Taken - Song.mp3", "precious");
  // b's target name already exists, so b is not renamed and the existing file keeps its bytes. The
  // prompt counts that one failure.
  ui.prompts.Expect("1 track was not renamed", platform::mrOk);
  Perform(0);
  // The "/" in "AC/DC" becomes "-", so the artist cannot turn into a folder.
  EXPECT_EQ(a->FullPath, root + "/d/AC-DC - Thunder.mp3");
  EXPECT_TRUE(fs::exists(a->FullPath.str()));
  EXPECT_EQ(testenv::ReadFile(root + "/d/Taken - Song.mp3"), "precious");
  ASSERT_EQ(host.changes.size(), 1u);
  // Only the renamed record is reported, in a single batch, and the window's working list is empty
  // after the run.
  EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{a});
  EXPECT_EQ(win->Records.size(), 0u);
}

TEST_F(ToolsWinTest, RenameIntoPatternFolders) {
  DBRecord* a = AddFile("in", "1.mp3");
  a->Artist = "Band";
  a->Title = "Song";
  win->Show();
  win->RenSourceDir->click();
  win->RenDir->setText(QString::fromStdString(root + "/out/%a/%b"));
  win->RenFilename->setText("%t.mp3");
  win->ApplyOn->setCurrentIndex(3);
  win->Go->click();
  // %a and %b expand to the artist and the album in the folder pattern. The empty album becomes
  // "Unknown", and the missing folders are created.
  EXPECT_EQ(a->FullPath, root + "/out/Band/Unknown/Song.mp3");
  EXPECT_TRUE(fs::exists(a->FullPath.str()));
  EXPECT_EQ(db.FindPath(a->FullPath), a);

  // A pattern that leaves its folder is refused with one message, and nothing moves.
  win->RenDir->setText(QString::fromStdString(root + "/out/%a/../../.."));
  ui.prompts.Expect("No file was renamed", platform::mrOk);
  win->Go->click();
  EXPECT_EQ(a->FullPath, root + "/out/Band/Unknown/Song.mp3");
}

TEST_F(ToolsWinTest, ScopesAreSortedByPathLabel) {
  DBRecord* a = AddFile("d", "a.mp3", "Zulu");
  DBRecord* b = AddFile("d", "b.mp3", "alpha");
  DBRecord* c = AddFile("d", "c.mp3", "Mike");
  host.list = {a, b};
  host.highlighted = {c, a};
  host.selection = {a, c, b};
  // Each scope is sorted by path label ignoring case: "alpha" (b), then "Mike" (c), then "Zulu"
  // (a). The scopes are the list, the highlighted records, the selection and the whole database.
  // The selection {a, c, b} therefore becomes {b, c, a}.
  const std::vector<std::vector<DBRecord*>> expected = {{b, a}, {c, a}, {b, c, a}, {b, c, a}};
  win->Show();
  for (int scope = 0; scope < 4; ++scope) {
    win->ApplyOn->setCurrentIndex(scope);
    win->CollectScope();
    EXPECT_EQ(win->Records, expected[scope]) << scope;
  }
}

TEST_F(ToolsWinTest, FillTagsFromNamesWritesTheFiles) {
  DBRecord* a = AddFile("The Band - The Album", "Artist - Title - Album.mp3");
  DBRecord* cd = AddFile("cd", "Other - Name.mp3");
  cd->DriveType = platform::dtCdrom;
  DBRecord* gone = AddFile("d", "Gone - Away.mp3");
  fs::remove(gone->FullPath.str());
  DBRecord* away = AddFile("d", "Far - Away.mp3");
  // Three records must be skipped, each for its own reason. cd is on a CD-ROM drive, gone has no
  // file, and the host reports away as missing.
  host.available = [&](DBRecord& r) { return &r != away ? Availability::Available : Availability::Missing; };
  win->Show();
  // With this order, "Artist - Title - Album.mp3" splits at " - " into artist, title and album.
  win->FillOrder->setCurrentIndex(foArtistTitleAlbum);
  Perform(1);
  EXPECT_EQ(a->Artist, "Artist");
  EXPECT_EQ(a->Title, "Title");
  EXPECT_EQ(a->Album, "Album");
  const DBRecord tags = TagsOf(a->FullPath.str());
  EXPECT_EQ(tags.Artist, "Artist");
  EXPECT_EQ(tags.Title, "Title");
  EXPECT_EQ(tags.Album, "Album");
  for (DBRecord* skipped : {cd, gone, away}) EXPECT_EQ(skipped->Artist, "") << skipped->FileName;
  // The skipped CD track's file still holds its original tag.
  EXPECT_EQ(TagsOf(cd->FullPath.str()).Artist, "Old Artist");
  ASSERT_EQ(host.changes.size(), 1u);
  EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{a});

  // The folder's name wins over the file's.
  win->FillScanDir->click();
  Perform(1);
  EXPECT_EQ(a->Artist, "The Band");
  EXPECT_EQ(a->Album, "The Album");
  EXPECT_EQ(TagsOf(a->FullPath.str()).Album, "The Album");
}

TEST_F(ToolsWinTest, ModifyFixesTextsAndRemembersTheReplace) {
  DBRecord* a = AddFile("d", "1.mp3");
  a->Artist = "the_band%20feat. someone";
  a->Title = " loud  song ";
  a->Comment = "keep";
  std::vector<std::string> history;
  for (int i = 0; i < 20; ++i) history.push_back("old" + std::to_string(i));
  StoreHistory(SearchHistoryKey, history);
  win->Show();
  win->ModUnderscore->click();
  win->ModReplace->click();
  win->ModSearch->setEditText("FEAT.");
  win->ModReplaceWith->setEditText("with");
  Perform(2);
  // Underscores and "%20" become spaces, "FEAT." replaces "feat." regardless of case, and each
  // word gets a capital letter.
  EXPECT_EQ(a->Artist, "The Band With Someone");
  // The outer spaces go, but the double space inside stays.
  EXPECT_EQ(a->Title, "Loud  Song");
  EXPECT_EQ(TagsOf(a->FullPath.str()).Artist, "The Band With Someone");
  ASSERT_EQ(win->ModSearch->count(), 20);
  EXPECT_EQ(win->ModSearch->itemText(0), "FEAT.");
  // The search history keeps at most 20 entries, newest first. Adding "FEAT." in front of old0 to
  // old19 pushes old19 off the end.
  EXPECT_EQ(win->ModSearch->itemText(19), "old18");  // the oldest went
  EXPECT_EQ(win->ModSearch->currentText(), "FEAT.");
  EXPECT_EQ(win->ModReplaceWith->itemText(0), "with");
  Perform(2);  // the same texts again: not added twice
  EXPECT_EQ(win->ModSearch->count(), 20);
  EXPECT_EQ(win->ModReplaceWith->count(), 1);
  win->Close();
  EXPECT_EQ(LoadHistory(SearchHistoryKey).front(), "FEAT.");

  // An empty search replaces nothing and is not remembered.
  win->Show();
  win->ModSearch->setEditText("");
  win->ModReplace->setChecked(true);
  // setChecked does not emit clicked, so the handler that enables the search fields is called by
  // hand.
  win->ModReplaceClick(win->ModReplace);
  Perform(2);
  EXPECT_EQ(win->ModSearch->count(), 20);
  EXPECT_EQ(win->ModSearch->itemText(0), "FEAT.");
}

TEST_F(ToolsWinTest, RemoveTagLeavesTheRecordAsItWas) {
  DBRecord* a = AddFile("d", "1.mp3");
  a->Artist = "Catalogue Artist";
  win->Show();
  win->ModRemoveTag->click();
  Perform(2);
  // The file loses its tag while the catalogue artist stays. Only FileSize follows the file.
  EXPECT_EQ(TagsOf(a->FullPath.str()).Artist, "");
  EXPECT_EQ(a->Artist, "Catalogue Artist");
  // Only the size changed, and the host shows it.
  EXPECT_EQ(a->FileSize, fs::file_size(a->FullPath.str()));
  ASSERT_EQ(host.changes.size(), 1u);
  EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{a});
}

TEST_F(ToolsWinTest, EmptyScopeDoesNothing) {
  AddFile("d", "1.mp3");
  // Scope 0 is the host's list, which is empty here. No change is reported, yet the busy hook is
  // still called twice.
  Perform(1, 0);  // the list shows nothing
  EXPECT_TRUE(host.changes.empty());
  EXPECT_EQ(host.busyCalls, 2);
}

TEST_F(ToolsWinTest, TagWalksListWhatTheyLeaveAloneAndKeepSizes) {
  // Two stored records are set up to be refused. One stored name "../victim/v.mp3" points outside
  // its folder, and w.mp3 holds WMA data under an MPEG name. Every walk must leave both files byte
  // for byte as they were.
  fs::create_directories(root + "/music");
  fs::create_directories(root + "/victim");
  const std::string victim = root + "/victim/v.mp3";
  fs::copy_file(encoded::TaggedMp3(), victim);
  const std::string victimBytes = testenv::ReadFile(victim);
  wmafixture::MakeWma(root + "/music/w.wma", {{"title", "Title"}});
  fs::rename(root + "/music/w.wma", root + "/music/w.mp3");
  const std::string wmaBytes = testenv::ReadFile(root + "/music/w.mp3");
  const std::vector<DBRecord*> loaded =
      storedcat::Load(db, {{root + "/music", "../victim/v.mp3", "Artist", "Title"},
                           {root + "/music", "w.mp3", "Artist", "Title"}});
  for (DBRecord* r : loaded) r->Artist = "artist_with_underscores";
  DBRecord* own = AddFile("music", "Band - Song.mp3");
  own->Artist = "artist_with_underscores";

  const struct {
    const char* what;
    int page;
    bool remove;
  } walks[] = {{"fill", 1, false}, {"modify", 2, false}, {"remove", 2, true}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.what);
    // Zeroing own's size and time before each walk shows that the walk refreshes them from the
    // rewritten file.
    own->FileSize = 0;
    own->FileTime = 0;
    win->Show();
    win->ModRemoveTag->setChecked(walk.remove);
    win->ModUnderscore->setChecked(true);
    // The expected prompt is queued before the walk. Pending() returning 0 afterwards shows that
    // the walk used it.
    ui.prompts.Expect("2 tracks were left as they were:\n" + loaded[0]->FullPath.str() +
                          ": its stored file name \"../victim/v.mp3\" is not a plain name\n" +
                          loaded[1]->FullPath.str() + ": its file holds ASF/WMA data",
                      platform::mrOk);
    host.changes.clear();
    Perform(walk.page);
    EXPECT_EQ(ui.prompts.Pending(), 0u);
    EXPECT_EQ(testenv::ReadFile(victim), victimBytes);
    EXPECT_EQ(testenv::ReadFile(root + "/music/w.mp3"), wmaBytes);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{own});
    // The records left alone keep their fields; the track written takes its file's size and time.
    for (DBRecord* r : loaded) EXPECT_EQ(r->Artist, "artist_with_underscores");
    EXPECT_EQ(own->FileSize, fs::file_size(own->FullPath.str()));
    EXPECT_NE(own->FileTime, 0u);
  }
}

// A write that fails is listed with its reason, and its record keeps what the file holds; text the
// ID3v1 tag cannot hold is shown as the tag holds it, and said once for the run.
TEST_F(ToolsWinTest, FillSaysWhyAWriteFailedAndWhatTheTagCouldNotHold) {
  // Writing tags to this file fails. The test checks only that the reason is not empty, and both
  // the file and its record stay as they were.
  DBRecord* misnamed = AddFile("d", "Band - Song.wma");  // MPEG audio under a WMA name
  misnamed->Artist = "Catalogue Artist";
  const std::string bytes = testenv::ReadFile(misnamed->FullPath.str());
  // "ř" has no Latin-1 form, so it becomes "?" in the record and in the tag. The run's message
  // ends with a single note that names Artist.
  DBRecord* latin = AddFile("d", "Dvo\u0159\u00e1k - Largo.mp3");
  win->Show();
  win->FillOrder->setCurrentIndex(foArtistTitleAlbum);
  ui.prompts.Expect("1 track was left as it was:\n" + misnamed->FullPath.str() + ": ", platform::mrOk);
  Perform(1);
  ASSERT_EQ(ui.prompts.Pending(), 0u);
  const std::string& text = ui.prompts.Shown().back().text;
  const std::string note =
      "\n\nThese fields were changed to what the ID3v1 tag can hold (Latin-1 text of at most 30 characters, "
      "tracks 1 to 255): Artist.";
  ASSERT_GT(text.size(), note.size());
  EXPECT_EQ(text.substr(text.size() - note.size()), note);
  const std::string reason =
      text.substr(text.find(misnamed->FullPath.str() + ": ") + misnamed->FullPath.size() + 2);
  EXPECT_NE(reason.substr(0, reason.find('\n')), "");
  EXPECT_EQ(testenv::ReadFile(misnamed->FullPath.str()), bytes);
  EXPECT_EQ(misnamed->Artist, "Catalogue Artist");
  EXPECT_EQ(misnamed->Title, "");
  EXPECT_EQ(latin->Artist, "Dvo?\u00e1k");
  EXPECT_EQ(latin->Title, "Largo");
  EXPECT_EQ(TagsOf(latin->FullPath.str()).Artist, latin->Artist);
  ASSERT_EQ(host.changes.size(), 1u);
  EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{latin});
}

// Cancel in the medium question ends the walk: the tracks before stay done, the one asked for
// and those after are not touched, and nothing is said about them.
TEST_F(ToolsWinTest, ACancelledMediumQuestionEndsEveryWalk) {
  const struct {
    const char* what;
    int page;
    bool remove;
  } walks[] = {{"rename", 0, false}, {"fill", 1, false}, {"modify", 2, false}, {"remove", 2, true}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.what);
    // Records are unindexed before Clear, so the path index does not keep records from an earlier
    // walk.
    for (DBRecord* r : db.Records) db.UnindexRecord(r);
    db.Clear();
    // Scope order is path-label order: the first track, the one on the missing medium, the last.
    DBRecord* first = AddFile(std::string(walk.what) + "/1", "x.mp3", "A");
    DBRecord* away = AddFile(std::string(walk.what) + "/2", "x.mp3", "B");
    DBRecord* last = AddFile(std::string(walk.what) + "/3", "x.mp3", "C");
    for (DBRecord* r : db.Records) r->Artist = "artist_one";
    std::vector<DBRecord*> asked;
    // Logs every record the walk asks about. Cancelled for away must stop the walk, so last is
    // never asked about.
    host.available = [&](DBRecord& r) {
      asked.push_back(&r);
      return &r == away ? Availability::Cancelled : Availability::Available;
    };
    host.changes.clear();
    win->Show();
    win->ModRemoveTag->setChecked(walk.remove);
    win->ModUnderscore->setChecked(true);
    Perform(walk.page);
    // The first track is processed and reported alone. away and last keep their names, fields and
    // file tags.
    EXPECT_EQ(asked, (std::vector<DBRecord*>{first, away}));
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], std::vector<DBRecord*>{first});
    for (DBRecord* untouched : {away, last}) {
      EXPECT_EQ(untouched->FileName, "x.mp3");
      EXPECT_EQ(untouched->Artist, "artist_one");
      EXPECT_EQ(TagsOf(untouched->FullPath.str()).Artist, "Old Artist");
    }
  }
  // The callback refers to the loop's locals, which no longer exist, so it is cleared before the
  // test ends.
  host.available = {};
}
