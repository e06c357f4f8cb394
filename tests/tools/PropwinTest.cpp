/*
 * Drives the single-track properties dialog TPropWin and the several-track TMassPropWin through
 * scripted runs, then checks both the DBRecord fields and the tags read back from the files.
 * PropertiesTest links a DBManager and Prefs, adds categories Rock (1) holding Punk (3), and
 * copies a tagged MP3 into a temporary folder for each record. Each dialog's script is queued on
 * ui.modals and runs once ShowModal starts. Expected prompts are queued on ui.prompts before the
 * click that shows them, and several tests end by requiring none to stay pending.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CategoryFixture.h"
#include "Encoded.h"
#include "ScriptedUi.h"
#include "StoredCatalogue.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "WmaFixture.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "platform/FileTime.h"
#include "tools/Catwin.h"
#include "tools/Masspropwin.h"
#include "tools/Propwin.h"
#include "tracks/Tagbinding.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// Fixture shared by both suites. Members are built in declaration order, so noPlayer, ui and db
// exist before the constructor body runs, and root is a fresh temporary folder for each test.
class PropertiesTest : public ::testing::Test {
 protected:
  PropertiesTest() {
    // Prefs and the DBManager refer to each other, so both links are set before any dialog reads
    // the settings.
    settings = std::make_unique<Prefs>(&db);
    db.Settings = settings.get();
    settings->DB = &db;
    // Records name a category by its number as text ("1", "3"), and the dialogs show it as the
    // node's path, such as Rock/Punk for 3.
    CategoryNode* rock = testcat::Add(&settings->Categories, "Rock", 1);
    testcat::Add(&rock->Children, "Punk", 3);
  }

  // A record of a copy of the encoded track (or of a missing file).
  DBRecord* Add(const std::string& name, bool withFile = true) {
    auto r = std::make_unique<DBRecord>();
    r->Directory = root;
    r->FileName = name;
    r->FullPath = root + "/" + name;
    // With withFile false the record points at whatever file a test puts there later, or at none.
    // overwrite_existing lets a name be reused.
    if (withFile)
      fs::copy_file(encoded::TaggedMp3(), r->FullPath.str(), fs::copy_options::overwrite_existing);
    // The record is handed to the db and indexed by path. Some tests unindex it afterwards so that
    // its own path does not count as held by another record.
    DBRecord* record = db.AppendRecord(std::move(r));
    db.IndexRecord(record);
    return record;
  }
  // Reads the tags afresh into a blank record, so the result shows what the file holds rather than
  // what the tested record says. The TagLibraryScope lasts for the read.
  static DBRecord TagsOf(const DBRecord& r) {
    DBRecord fresh;
    TagLibraryScope tags;
    ReadTags(r.FullPath.view(), fresh);
    return fresh;
  }
  // Runs the properties dialog of the record with a script; its modal result.
  int Edit(DBRecord* r, const std::function<void(TPropWin&)>& script) {
    // FinishCreate runs before the script is queued and before ShowModal. The script returns
    // mrNone, so the dialog's own buttons decide the value ShowModal returns.
    FormPtr<TPropWin> win(new TPropWin(nullptr, settings.get(), r));
    win->FinishCreate();
    ui.modals.Expect("PropWin", [&](TCustomForm&) {
      script(*win);
      return mrNone;
    });
    return win->ShowModal();
  }

  testcat::NoPlayerLookup noPlayer;
  testui::ScriptedUi ui;
  DBManager db;
  std::unique_ptr<Prefs> settings;
  std::string root = testenv::MakeTempDir("props");
};

}  // namespace

TEST_F(PropertiesTest, OpensWithTheRecordsFields) {
  DBRecord* r = Add("a.mp3");
  r->Artist = "Artist";
  // The lower-case genre still selects the list entry spelled Hard Rock.
  r->Genre = "hard rock";  // any case
  // Year 0 and Track NoTrack both show as empty fields.
  r->Year = 0;
  r->Track = NoTrack;
  r->Category = "3";
  r->PathLabel = "CD 1";
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   EXPECT_EQ(win.Caption(), "Properties - Musdex");
                   EXPECT_EQ(win.File->text().toStdString(), r->FullPath.str());
                   EXPECT_EQ(win.PathName->text(), "CD 1");
                   EXPECT_EQ(win.Artist->text(), "Artist");
                   EXPECT_EQ(win.Genre->currentText(), "Hard Rock");
                   EXPECT_EQ(win.Genre->count(), 148);
                   EXPECT_EQ(win.Year->text(), "");
                   EXPECT_EQ(win.Track->text(), "");
                   // Category "3" is shown as the path of its node under Rock.
                   EXPECT_EQ(win.Category->text(), "Rock/Punk");
                   EXPECT_EQ(win.ReadID3->text(), "Read &ID3 tag");
                   testshot::Save(&win, "propwin");
                   win.Cancel->click();
                 }),
            mrCancel);
  // After Cancel the record keeps the artist it had.
  EXPECT_EQ(r->Artist, "Artist");
}

TEST_F(PropertiesTest, OkConvertsTheFields) {
  // Years 1999 and 2000 are kept, while 999, 3001, "" and "abc" all store 0. An empty or
  // non-numeric track stores NoTrack, "0" stores 0, and "65535" fits the uint16_t field but
  // "70000" does not and stores NoTrack.
  struct Case {
    const char* year;
    const char* track;
    int32_t storedYear;
    uint16_t storedTrack;
  } cases[] = {
      {"1999", "7", 1999, 7}, {"999", "", 0, NoTrack},          {"3001", "x", 0, NoTrack},
      {"", "0", 0, 0},        {"2000", "70000", 2000, NoTrack}, {"abc", "65535", 0, 65535},
  };
  // No file: what the fields give, not what a tag could hold of it.
  DBRecord* r = Add("a.mp3", false);
  // The same record is edited in every round, so each case must overwrite what the previous one
  // stored.
  for (const Case& c : cases) {
    EXPECT_EQ(Edit(r,
                   [&](TPropWin& win) {
                     win.Year->setText(c.year);
                     win.Track->setText(c.track);
                     win.Title->setText("Song");
                     win.Ok->click();
                   }),
              mrOk);
    EXPECT_EQ(r->Year, c.storedYear) << c.year;
    EXPECT_EQ(r->Track, c.storedTrack) << c.track;
  }
}

TEST_F(PropertiesTest, OkStoresFieldsAndWritesTheTags) {
  DBRecord* r = Add("a.mp3");
  // A genre missing from the list leaves the combo with no selection, and OK then stores an empty
  // genre.
  r->Genre = "No such genre";
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   EXPECT_EQ(win.Genre->currentIndex(), -1);
                   win.Artist->setText("New Artist");
                   win.Title->setText("New Title");
                   win.Comment->setPlainText("A comment");
                   win.Year->setText("2004");
                   win.PathName->setText("Label");
                   win.Ok->click();
                 }),
            mrOk);
  // With no category chosen, OK stores "0".
  EXPECT_EQ(r->Genre, "");
  EXPECT_EQ(r->Category, "0");
  EXPECT_EQ(r->PathLabel, "Label");
  // These values are read from the file, so they prove the tag was written and not only the record
  // changed.
  const DBRecord tags = TagsOf(*r);
  EXPECT_EQ(tags.Artist, "New Artist");
  EXPECT_EQ(tags.Title, "New Title");
  EXPECT_EQ(tags.Comment, "A comment");
  EXPECT_EQ(tags.Year, 2004);
}

TEST_F(PropertiesTest, EmptyFieldsChangeTheRecordButWriteNoTag) {
  DBRecord* r = Add("a.mp3");
  r->Artist = "Someone";
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.Artist->clear();
                   win.Year->clear();
                   win.Ok->click();
                 }),
            mrOk);
  // The cleared artist empties the record, but the file keeps its old artist because empty fields
  // are not written to the tag.
  EXPECT_EQ(r->Artist, "");
  EXPECT_EQ(TagsOf(*r).Artist, "Old Artist");
}

TEST_F(PropertiesTest, ReadAndRemoveTheFilesTag) {
  DBRecord* r = Add("a.mp3");
  r->Year = 1980;
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   EXPECT_EQ(win.Year->text(), "1980");
                   // Reading the tag fills the fields from the file: the copied track holds Old
                   // Artist and year 1999.
                   win.ReadID3->click();
                   EXPECT_EQ(win.Artist->text(), "Old Artist");
                   EXPECT_EQ(win.Year->text(), "1999");
                   // Removing the tag changes the file at once, but it does not change the fields.
                   win.RemoveID3->click();
                   EXPECT_EQ(win.Artist->text(), "Old Artist");  // the fields stay
                   win.Year->setText("1980");
                   win.ReadID3->click();  // a tag without year keeps the field
                   // Reading the file again, now without a tag, empties the artist.
                   EXPECT_EQ(win.Artist->text(), "");
                   EXPECT_EQ(win.Year->text(), "1980");
                   win.Cancel->click();
                 }),
            mrCancel);
  // The record's artist was empty before the dialog and stays so after Cancel.
  EXPECT_EQ(r->Artist, "");  // the record waits for OK
}

TEST_F(PropertiesTest, CategoryOnlyThroughTheChooser) {
  DBRecord* r = Add("a.mp3");
  r->Category = "1";
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   // Typing and clearing do not change the category text; only the CatWin chooser
                   // opened by DoClick does.
                   win.Category->setText("typed");
                   EXPECT_EQ(win.Category->text(), "Rock");
                   win.Category->clear();
                   EXPECT_EQ(win.Category->text(), "Rock");
                   // A cancelled chooser leaves the shown category as it was.
                   ui.modals.Expect("CatWin", [](TCustomForm&) { return mrCancel; });
                   win.Category->DoClick();
                   EXPECT_EQ(win.Category->text(), "Rock");
                   // Searches the chooser's tree recursively for Punk, selects it and accepts, so
                   // OK then stores Punk's number 3.
                   ui.modals.Expect("CatWin", [](TCustomForm& form) {
                     auto& chooser = dynamic_cast<TCatWin&>(form);
                     chooser.Tree->setCurrentItem(
                         chooser.Tree->findItems("Punk", Qt::MatchExactly | Qt::MatchRecursive).value(0));
                     return mrOk;
                   });
                   win.Category->DoClick();
                   EXPECT_EQ(win.Category->text(), "Rock/Punk");
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(r->Category, "3");
}

TEST_F(PropertiesTest, AnotherRecordsPathIsRefused) {
  DBRecord* a = Add("a.mp3");
  DBRecord* b = Add("b.mp3");
  // Unindexing a keeps its own path from counting as held by another record, while b stays
  // indexed.
  db.UnindexRecord(a);  // as the main window does while the dialog is open
  // Answers the prompt shown by the first OK, where File names b's path. The dialog then stays
  // open with mrNone.
  ui.prompts.Expect("already", platform::mrOk);
  EXPECT_EQ(Edit(a,
                 [&](TPropWin& win) {
                   win.File->setText(QString::fromStdString(b->FullPath.str()));
                   win.Ok->click();
                   EXPECT_EQ(win.ModalResult(), mrNone);  // still open
                   // A path no record holds is accepted, and OK splits it into Directory and
                   // FileName. No file is moved or renamed on disk.
                   win.File->setText(QString::fromStdString(root + "/moved.mp3"));
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(a->FullPath, root + "/moved.mp3");
  EXPECT_EQ(a->Directory, root);
  EXPECT_EQ(a->FileName, "moved.mp3");
  EXPECT_TRUE(fs::exists(root + "/a.mp3"));  // the file is not touched
}

// ---------------------------------------------------------------- several tracks

namespace {

// Adds helpers for the several-track dialog to the single-track fixture.
class MassTest : public PropertiesTest {
 protected:
  // Records are added in the given order, and GetRecord indexes them from 0, so GetRecord(1) is
  // the second record and an index past the end gives nullptr.
  FormPtr<TMassPropWin> Make(std::initializer_list<DBRecord*> records) {
    FormPtr<TMassPropWin> win(new TMassPropWin(nullptr, settings.get()));
    win->FinishCreate();
    for (DBRecord* r : records) win->AddRecord(r);
    return win;
  }
  // Unlike Edit, Run takes a window made beforehand, so a test can check its ticks both before and
  // during the modal run.
  int Run(TMassPropWin& win, const std::function<void()>& script) {
    ui.modals.Expect("MassPropWin", [&](TCustomForm&) {
      script();
      return mrNone;
    });
    return win.ShowModal();
  }
  DBRecord* Track(const char* name, const char* artist, const char* title, const char* album,
                  const char* comment = "", const char* genre = "", const char* category = "0") {
    DBRecord* r = Add(name);
    r->Artist = artist;
    r->Title = title;
    r->Album = album;
    r->Comment = comment;
    r->Genre = genre;
    r->Category = category;
    return r;
  }
};

}  // namespace

TEST_F(MassTest, CommonValuesStartTicked) {
  DBRecord* a = Track("1.mp3", "Band", "One", "Album", "", "Rock");
  DBRecord* b = Track("2.mp3", "Band", "Two", "Album", "note", "Rock");
  // Artist, album, year and genre are shared, so they start ticked. Titles and tracks differ, so
  // they start unticked, and the title field is disabled and empty.
  a->Year = b->Year = 1990;
  a->Track = 1;
  b->Track = 2;
  auto win = Make({a, b});
  EXPECT_EQ(win->GetRecord(1), b);
  EXPECT_EQ(win->GetRecord(2), nullptr);
  Run(*win, [&] {
    EXPECT_TRUE(win->DoArtist->isChecked());
    EXPECT_EQ(win->Artist->text(), "Band");
    EXPECT_TRUE(win->DoAlbum->isChecked());
    EXPECT_TRUE(win->DoYear->isChecked());
    EXPECT_EQ(win->Year->text(), "1990");
    EXPECT_TRUE(win->DoGenre->isChecked());
    EXPECT_EQ(win->Genre->currentText(), "Rock");
    EXPECT_FALSE(win->DoTitle->isChecked());
    EXPECT_FALSE(win->Title->isEnabled());
    EXPECT_EQ(win->Title->text(), "");
    EXPECT_FALSE(win->DoTrack->isChecked());
    EXPECT_FALSE(win->DoComment->isChecked());   // one of two has none
    EXPECT_FALSE(win->DoCategory->isChecked());  // the first says "0"
    testshot::Save(win.get(), "masspropwin");
    win->Cancel->click();
  });
}

TEST_F(MassTest, SingleTrackKeepsNumbersTicked) {
  DBRecord* a = Track("1.mp3", "Band", "", "");
  auto win = Make({a});
  // With one record the year and track start ticked even though both are empty, whereas the empty
  // title and genre do not.
  EXPECT_TRUE(win->DoArtist->isChecked());
  EXPECT_FALSE(win->DoTitle->isChecked());
  EXPECT_FALSE(win->DoGenre->isChecked());
  EXPECT_TRUE(win->DoYear->isChecked());
  EXPECT_EQ(win->Year->text(), "");
  EXPECT_TRUE(win->DoTrack->isChecked());
  EXPECT_EQ(win->Track->text(), "");
}

TEST_F(MassTest, OkWritesTickedFieldsToEveryTrack) {
  DBRecord* a = Track("1.mp3", "Band", "One", "Album", "", "", "1");
  DBRecord* b = Track("2.mp3", "Other", "Two", "Album", "", "", "1");
  auto win = Make({a, b});
  EXPECT_EQ(Run(*win,
                [&] {
                  EXPECT_EQ(win->Category->text(), "Rock");
                  // The artists differ (Band and Other), so DoArtist starts unticked, and the
                  // click ticks it before the shared value is typed.
                  win->DoArtist->click();
                  win->Artist->setText("Both");
                  win->DoYear->click();
                  win->Year->setText("999");
                  win->DoGenre->click();  // ticked, nothing selected: no genre written
                  win->Ok->click();
                }),
            mrOk);
  // Each ticked field reaches both records and their files. Year 999 stores 0, as in the
  // single-track conversion, and the unticked category and titles stay as they were.
  for (DBRecord* r : {a, b}) {
    EXPECT_EQ(r->Artist, "Both");
    EXPECT_EQ(r->Year, 0);
    EXPECT_EQ(r->Genre, "");
    EXPECT_EQ(r->Category, "1");
    EXPECT_EQ(TagsOf(*r).Artist, "Both");
  }
  EXPECT_EQ(a->Title, "One");
  EXPECT_EQ(b->Title, "Two");
  // The test requires SameBlock to hold between the two records' Artist values after the shared
  // write.
  EXPECT_TRUE(a->Artist.SameBlock(b->Artist));
}

TEST_F(MassTest, UnsharedCategoryWritesNothing) {
  DBRecord* a = Track("1.mp3", "A", "", "", "", "", "1");
  DBRecord* b = Track("2.mp3", "B", "", "", "", "", "3");
  auto win = Make({a, b});
  Run(*win, [&] {
    EXPECT_FALSE(win->DoCategory->isChecked());
    // Ticking the category of records with different categories enables the field, but with
    // nothing chosen OK writes no category to either record.
    win->DoCategory->click();
    EXPECT_TRUE(win->Category->isEnabled());
    win->Ok->click();
  });
  EXPECT_EQ(a->Category, "1");
  EXPECT_EQ(b->Category, "3");
}

TEST_F(MassTest, FirstCategoryZeroThenChosen) {
  DBRecord* a = Track("1.mp3", "A", "", "");
  DBRecord* b = Track("2.mp3", "B", "", "");
  auto win = Make({a, b});
  // The first record's category is "0", so there is no common category and CommonCategory is -1.
  EXPECT_EQ(win->CommonCategory, -1);
  Run(*win, [&] {
    win->DoCategory->click();
    ui.modals.Expect("CatWin", [](TCustomForm& form) {
      auto& chooser = dynamic_cast<TCatWin&>(form);
      chooser.Tree->setCurrentItem(
          chooser.Tree->findItems("Rock", Qt::MatchExactly | Qt::MatchRecursive).value(0));
      return mrOk;
    });
    // Calls the handler directly with a null sender to open the chooser. Choosing Rock then writes
    // its number "1" to both records.
    win->CategoryButtonClick(nullptr);
    EXPECT_EQ(win->Category->text(), "Rock");
    win->Ok->click();
  });
  EXPECT_EQ(a->Category, "1");
  EXPECT_EQ(b->Category, "1");
}

TEST_F(MassTest, RemoveTagUnticksEverything) {
  DBRecord* a = Track("1.mp3", "A", "T", "L");
  DBRecord* gone = Track("2.mp3", "A", "T", "L");
  // Deleting the second file makes the removal also cover a record whose file is missing.
  fs::remove(gone->FullPath.str());
  auto win = Make({a, gone});
  EXPECT_TRUE(win->DoArtist->isChecked());
  // The removal works without ShowModal. It unticks every box and disables the edit controls,
  // strips the tag from the file that exists, and leaves that record's artist unchanged.
  win->RemoveID3->click();
  for (QCheckBox* box : {win->DoPathLabel, win->DoArtist, win->DoTitle, win->DoAlbum, win->DoTrack,
                         win->DoYear, win->DoGenre, win->DoComment, win->DoCategory})
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  for (QWidget* control : {static_cast<QWidget*>(win->PathName), static_cast<QWidget*>(win->Artist),
                           static_cast<QWidget*>(win->Genre), static_cast<QWidget*>(win->Comment),
                           static_cast<QWidget*>(win->Category)})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_EQ(TagsOf(*a).Artist, "");
  EXPECT_EQ(a->Artist, "A");
}

TEST_F(PropertiesTest, BrowsedNameWithABlankIsStoredWithoutQuotes) {
  DBRecord* a = Add("a.mp3");
  DBRecord* spaced = Add("with blank.mp3");
  // spaced is dropped from the catalogue, so its file lies outside it, and a is unindexed so its
  // own path is no clash.
  db.UnindexRecord(spaced);
  db.RemoveRecord(spaced);  // a file outside the catalogue
  db.UnindexRecord(a);
  EXPECT_EQ(Edit(a,
                 [&](TPropWin& win) {
                   // The open-file dialog returns a path containing a blank, and the File field
                   // then shows it wrapped in double quotes.
                   ui.dialogs.ExpectPath(DialogKind::OpenFile, root + "/with blank.mp3");
                   win.File->DoClick();
                   EXPECT_EQ(win.File->text().toStdString(), "\"" + root + "/with blank.mp3\"");
                   win.ReadID3->click();  // the quoted name still names the file
                   EXPECT_EQ(win.Artist->text(), "Old Artist");
                   win.Ok->click();
                 }),
            mrOk);
  // OK stores the path without the quotes.
  EXPECT_EQ(a->FullPath, root + "/with blank.mp3");
  EXPECT_EQ(a->FileName, "with blank.mp3");
}

// ---------------------------------------------------------------- what the file is, and its size

namespace {

// A copy of the encoded track outside the catalogue's folder, and a record of a shared catalogue
// whose stored name reaches it.
struct Untrusted {
  // Full path of the copy in root/victim, outside the folder the stored record lives in.
  std::string victim;
  // Content of that copy before the test, for comparing afterwards.
  std::string bytes;
  DBRecord* record = nullptr;
};

Untrusted LoadUntrusted(DBManager& db, const std::string& root) {
  Untrusted u;
  fs::create_directories(root + "/music");
  fs::create_directories(root + "/victim");
  u.victim = root + "/victim/v.mp3";
  fs::copy_file(encoded::TaggedMp3(), u.victim, fs::copy_options::overwrite_existing);
  u.bytes = testenv::ReadFile(u.victim);
  // The stored name "../victim/v.mp3" is relative to root/music and leads out of it to the copy.
  // The record's title is Old Title.
  u.record = storedcat::Load(db, {{root + "/music", "../victim/v.mp3", "Old Artist", "Old Title"}}).front();
  return u;
}

}  // namespace

TEST_F(PropertiesTest, UntrustedStoredPathTakesNoTagWriteOrRemoval) {
  const Untrusted u = LoadUntrusted(db, root);
  DBRecord* r = u.record;
  // One prompt for the tag removal and one for OK's tag write; both refuse the write because of
  // the stored file name.
  ui.prompts.Expect("were not changed: its stored file name", platform::mrOk);
  ui.prompts.Expect("were not changed: its stored file name", platform::mrOk);
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.RemoveID3->click();
                   win.Title->setText("Overwritten");
                   win.Ok->click();
                 }),
            mrOk);
  // The file reached through the stored name is unchanged byte for byte.
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);
  EXPECT_EQ(r->Title, "Old Title");  // the file kept its tags, and the record says so
  // The stored name is kept exactly as it was loaded.
  EXPECT_EQ(r->FileName, "../victim/v.mp3");
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}

TEST_F(PropertiesTest, AWmaUnderAnMpegNameKeepsItsBytes) {
  // As a rename from tags with the default pattern once left it.
  const std::string path = root + "/Artist - Title.mp3";
  // Builds a WMA file and gives it an .mp3 name, so its contents and its name disagree.
  wmafixture::MakeWma(root + "/w1.wma", {{"title", "Title"}, {"artist", "Artist"}});
  fs::rename(root + "/w1.wma", path);
  const std::string bytes = testenv::ReadFile(path);
  DBRecord* r = Add("Artist - Title.mp3", false);
  // Both the removal and OK's write are refused with an ASF/WMA prompt, which is why two prompts
  // are queued.
  ui.prompts.Expect("ASF/WMA", platform::mrOk);
  ui.prompts.Expect("ASF/WMA", platform::mrOk);
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.Title->setText("New Title");
                   win.RemoveID3->click();
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(testenv::ReadFile(path), bytes);
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}

TEST_F(PropertiesTest, RecordTakesTheFilesSizeAfterRemovingAndWritingTags) {
  DBRecord* r = Add("a.mp3");
  const uint64_t tagged = fs::file_size(r->FullPath.str());
  r->FileSize = 1;
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.RemoveID3->click();
                   // Removing the tag updates FileSize at once. The copied track carries a
                   // 128-byte ID3v1 tag, and the removal drops it.
                   EXPECT_EQ(r->FileSize, tagged - 128);
                   win.Title->setText("New Title");
                   win.Ok->click();
                 }),
            mrOk);
  // Writing the title adds the tag back, so the size returns to the original, and FileTime takes
  // what FileTimeOfPath reports for the file.
  EXPECT_EQ(r->FileSize, tagged);
  EXPECT_EQ(r->FileTime, platform::FileTimeOfPath(r->FullPath.str()).value_or(0));
  EXPECT_NE(r->FileTime, 0u);

  // Pointed at another file, with no tag field to write, the record takes that file's size and
  // time: nothing else would.
  const std::string other = root + "/other.mp3";
  testenv::WriteFile(other, "not much");
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.File->setText(QString::fromStdString(other));
                   win.Title->clear();
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(r->Title, "");
  // 8 is the length of "not much", and the file is left unwritten because no tag field was set.
  EXPECT_EQ(r->FileSize, 8u);
  EXPECT_EQ(r->FileTime, platform::FileTimeOfPath(other).value_or(0));
  EXPECT_EQ(testenv::ReadFile(other), "not much");
}

TEST_F(MassTest, SizesFollowAndUntrustedStoredPathsAreListed) {
  DBRecord* a = Track("1.mp3", "Band", "One", "Album");
  DBRecord* b = Track("2.mp3", "Band", "Two", "Album");
  const Untrusted u = LoadUntrusted(db, root);
  u.record->Album = "Album";
  for (DBRecord* r : {a, b}) r->FileSize = 1;
  auto win = Make({a, u.record, b});
  // Removal lists the one record whose stored name leads outside its folder, with its full path
  // and the reason.
  ui.prompts.Expect("1 file kept its tags:\n" + u.record->FullPath.str() + ": its stored file name",
                    platform::mrOk);
  win->RemoveID3->click();
  // The ordinary records take their files' new sizes, 128 bytes below the encoded track.
  for (DBRecord* r : {a, b}) EXPECT_EQ(r->FileSize, fs::file_size(r->FullPath.str()));
  EXPECT_EQ(a->FileSize, fs::file_size(encoded::TaggedMp3()) - 128);
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);

  // The OK that writes the album lists the same record again.
  ui.prompts.Expect("1 file kept its tags", platform::mrOk);
  EXPECT_EQ(Run(*win,
                [&] {
                  win->DoAlbum->click();
                  win->Album->setText("New Album");
                  win->Ok->click();
                }),
            mrOk);
  // The album write puts the 128-byte tag back, so the size returns to the encoded track's.
  for (DBRecord* r : {a, b}) {
    EXPECT_EQ(r->FileSize, fs::file_size(encoded::TaggedMp3()));
    EXPECT_EQ(TagsOf(*r).Album, "New Album");
  }
  // The listed record keeps its album because its file was not written.
  EXPECT_EQ(u.record->Album, "Album");  // its file was not written
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}

// ---------------------------------------------------------------- writes that fail, and text ID3v1 cannot
// hold

namespace {

// Files whose tags cannot be written, each made from the encoded track or plain bytes.
struct Unwritable {
  // Label used in traces and failure messages.
  const char* what;
  // File name under root, whose extension the write goes by.
  const char* name;
  bool mpeg;  // a copy of the encoded track, else a few bytes of text
};
// Three ways a tag write fails: MPEG bytes under a .wma name, plain text under a .mp3 name, and
// MPEG under a name of a type without tags.
const Unwritable kUnwritable[] = {
    {"MPEG named .wma", "m.wma", true},
    {"text named .mp3", "t.mp3", false},
    {"MPEG of a type without tags", "m.ogg", true},
};

// The reason a warning gives after "were not changed: " or ": " in a list; "" when there is none.
std::string ReasonIn(const std::string& text, const std::string& after) {
  // Takes the rest of the line after the marker and trims trailing dots and blanks. For example,
  // "a: not MPEG. \nmore" with marker "a: " gives "not MPEG".
  const size_t at = text.find(after);
  if (at == std::string::npos) return {};
  std::string reason = text.substr(at + after.size());
  reason = reason.substr(0, reason.find('\n'));
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

}  // namespace

TEST_F(PropertiesTest, AFailedWriteSaysWhyAndTheRecordKeepsWhatTheFileHolds) {
  for (const Unwritable& u : kUnwritable) {
    SCOPED_TRACE(u.what);
    DBRecord* r = Add(u.name, u.mpeg);
    // Add did not copy a track here, so the file is created holding only these bytes.
    if (!u.mpeg) testenv::WriteFile(r->FullPath.str(), "no audio here");
    r->Artist = "Old Artist";
    r->Year = 1999;
    const std::string bytes = testenv::ReadFile(r->FullPath.str());
    // One warning per failed write. The expected text is a prefix naming the path, and the reason
    // after it is checked once the dialog closes.
    ui.prompts.Expect("The tags of " + r->FullPath.str() + " were not changed: ", platform::mrOk);
    EXPECT_EQ(Edit(r,
                   [&](TPropWin& win) {
                     win.Artist->setText("New Artist");
                     win.Year->setText("2004");
                     win.PathName->setText("Label");
                     win.Ok->click();
                   }),
              mrOk);
    ASSERT_EQ(ui.prompts.Pending(), 0u);
    // A non-empty reason must follow the prefix in the last warning shown.
    EXPECT_NE(ReasonIn(ui.prompts.Shown().back().text, "were not changed: "), "");
    EXPECT_EQ(ui.prompts.Shown().back().icon, platform::Icon::Warning);
    EXPECT_EQ(testenv::ReadFile(r->FullPath.str()), bytes);
    // The record keeps its old artist and year because the file still holds them.
    EXPECT_EQ(r->Artist, "Old Artist");
    EXPECT_EQ(r->Year, 1999);
    EXPECT_EQ(r->PathLabel, "Label");  // not a tag: taken as typed
  }
}

TEST_F(MassTest, FailedWritesAreListedOnceAndTheirRecordsKeepWhatTheFilesHold) {
  std::vector<DBRecord*> records;
  std::vector<std::string> bytes;
  for (const Unwritable& u : kUnwritable) {
    DBRecord* r = Track(u.name, "Old Artist", "T", "Album");
    if (!u.mpeg) testenv::WriteFile(r->FullPath.str(), "no audio here");
    records.push_back(r);
    bytes.push_back(testenv::ReadFile(r->FullPath.str()));
  }
  DBRecord* good = Track("good.mp3", "Old Artist", "T", "Album");
  // The writable file sits between failures, so the single list must still name every failure
  // while that file is written.
  auto win = Make({records[0], records[1], good, records[2]});
  ui.prompts.Expect("3 files kept their tags:", platform::mrOk);
  EXPECT_EQ(Run(*win,
                [&] {
                  // Every record shares Old Artist, so DoArtist starts ticked and typing alone is
                  // enough.
                  win->Artist->setText("New Artist");
                  win->Ok->click();
                }),
            mrOk);
  ASSERT_EQ(ui.prompts.Pending(), 0u);
  const std::string& text = ui.prompts.Shown().back().text;
  for (size_t i = 0; i < records.size(); ++i) {
    // Each failed path is followed in the list by its own reason.
    EXPECT_NE(ReasonIn(text, records[i]->FullPath.str() + ": "), "") << text;
    EXPECT_EQ(records[i]->Artist, "Old Artist") << kUnwritable[i].what;
    EXPECT_EQ(testenv::ReadFile(records[i]->FullPath.str()), bytes[i]) << kUnwritable[i].what;
  }
  EXPECT_EQ(good->Artist, "New Artist");
  EXPECT_EQ(TagsOf(*good).Artist, "New Artist");
}

// ID3v1 keeps Latin-1 text of at most 30 bytes and tracks up to 255: after OK the record holds what
// the tag holds, and the person is told which fields changed. A WMA file keeps what was typed.
TEST_F(PropertiesTest, TextTheTagCannotHoldIsShownAsTheTagHoldsIt) {
  // Some characters here fall outside Latin-1 and come back from the tag as '?'.
  const std::string artist = "Dvo\u0159\u00e1k \u2013 Symfonie \u010d. 9";
  // Longer than 30 characters, so the tag keeps only the first 30.
  const std::string title = "A title that runs past thirty-one characters";
  wmafixture::MakeWma(root + "/w.wma", {{"title", "T"}});
  const struct {
    const char* name;
    bool fitted;
  } cases[] = {{"a.mp3", true}, {"w.wma", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBRecord* r = Add(c.name, c.fitted);
    if (c.fitted)
      ui.prompts.Expect(
          "These fields were changed to what the ID3v1 tag can hold (Latin-1 text of at most 30 characters, "
          "tracks 1 to 255): Title, Artist, Track.",
          platform::mrOk);
    EXPECT_EQ(Edit(r,
                   [&](TPropWin& win) {
                     win.Artist->setText(QString::fromStdString(artist));
                     win.Title->setText(QString::fromStdString(title));
                     win.Album->setText("Album");
                     // 300 is past the tracks 1 to 255 the tag holds, so the tag drops it and the
                     // record gets NoTrack.
                     win.Track->setText("300");
                     win.Ok->click();
                   }),
              mrOk);
    EXPECT_EQ(ui.prompts.Pending(), 0u);
    const DBRecord tags = TagsOf(*r);
    EXPECT_EQ(r->Artist, tags.Artist);
    EXPECT_EQ(r->Title, tags.Title);
    // The album fits, so it is not among the fields the prompt lists.
    EXPECT_EQ(r->Album, "Album");
    EXPECT_EQ(r->Track, tags.Track);
    if (c.fitted) {
      EXPECT_EQ(r->Artist, "Dvo?\u00e1k ? Symfonie ?. 9");
      EXPECT_EQ(r->Title, title.substr(0, 30));
      EXPECT_EQ(r->Track, NoTrack);
      ASSERT_FALSE(ui.prompts.Shown().empty());
      EXPECT_EQ(ui.prompts.Shown().back().icon, platform::Icon::Information);
    } else {
      EXPECT_EQ(r->Artist, artist);
      EXPECT_EQ(r->Title, title);
      EXPECT_EQ(r->Track, 300);
    }
  }
}

TEST_F(MassTest, TextTheTagCannotHoldIsToldOnceForAllTracks) {
  DBRecord* a = Track("1.mp3", "A", "One", "Album");
  DBRecord* b = Track("2.mp3", "B", "Two", "Album");
  auto win = Make({a, b});
  ui.prompts.Expect(
      "These fields were changed to what the ID3v1 tag can hold (Latin-1 text of at most 30 characters, "
      "tracks 1 to 255): Album.",
      platform::mrOk);
  EXPECT_EQ(Run(*win,
                [&] {
                  win->Album->setText(QString::fromStdString("\u00c9t\u00e9 \u2192 Hiver"));
                  win->Ok->click();
                }),
            mrOk);
  EXPECT_EQ(ui.prompts.Pending(), 0u);
  for (DBRecord* r : {a, b}) {
    // A single prompt covers both records, and each record holds what its tag holds.
    EXPECT_EQ(r->Album, "\u00c9t\u00e9 ? Hiver");
    EXPECT_EQ(TagsOf(*r).Album, r->Album);
  }
  EXPECT_EQ(a->Title, "One");
}

TEST_F(PropertiesTest, RemoveTagSaysWhetherACatalogueFileChanged) {
  DBRecord* own = Add("own.mp3");
  DBRecord* other = Add("other.mp3");
  const std::string outside = root + "/outside.mp3";
  fs::copy_file(encoded::TaggedMp3(), outside);
  // own is unindexed as if its dialog were open, while other stays in the catalogue.
  db.UnindexRecord(own);
  other->FileSize = 1;
  const struct {
    std::string path;  // "" for the record's own file
    bool changed;
    DBRecord* sized;  // the record that takes the file's new size
  } cases[] = {{"", true, own}, {other->FullPath.str(), true, other}, {outside, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts true, so the outside case shows that the dialog itself reports false.
    bool changed = true;
    EXPECT_EQ(Edit(own,
                   [&](TPropWin& win) {
                     if (!c.path.empty()) win.File->setText(QString::fromStdString(c.path));
                     win.RemoveID3->click();
                     changed = win.FilesChanged;
                     win.Cancel->click();
                   }),
              mrCancel);
    EXPECT_EQ(changed, c.changed);
    if (c.sized) {
      EXPECT_EQ(c.sized->FileSize, fs::file_size(c.sized->FullPath.str()));
    }
  }
  // The tag removed from other's file stays removed after Cancel.
  EXPECT_EQ(TagsOf(*other).Artist, "");
  // Pointing File elsewhere and then cancelling leaves own's path as it was.
  EXPECT_EQ(own->FullPath, root + "/own.mp3");
}
