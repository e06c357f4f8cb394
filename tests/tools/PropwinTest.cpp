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

class PropertiesTest : public ::testing::Test {
 protected:
  PropertiesTest() {
    settings = std::make_unique<Prefs>(&db);
    db.Settings = settings.get();
    settings->DB = &db;
    CategoryNode* rock = testcat::Add(&settings->Categories, "Rock", 1);
    testcat::Add(&rock->Children, "Punk", 3);
  }

  // A record of a copy of the encoded track (or of a missing file).
  DBRecord* Add(const std::string& name, bool withFile = true) {
    auto r = std::make_unique<DBRecord>();
    r->Directory = root;
    r->FileName = name;
    r->FullPath = root + "/" + name;
    if (withFile)
      fs::copy_file(encoded::TaggedMp3(), r->FullPath.str(), fs::copy_options::overwrite_existing);
    DBRecord* record = db.AppendRecord(std::move(r));
    db.IndexRecord(record);
    return record;
  }
  static DBRecord TagsOf(const DBRecord& r) {
    DBRecord fresh;
    TagLibraryScope tags;
    ReadTags(r.FullPath.view(), fresh);
    return fresh;
  }
  // Runs the properties dialog of the record with a script; its modal result.
  int Edit(DBRecord* r, const std::function<void(TPropWin&)>& script) {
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
  r->Genre = "hard rock";  // any case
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
                   EXPECT_EQ(win.Category->text(), "Rock/Punk");
                   EXPECT_EQ(win.ReadID3->text(), "Read &ID3 tag");
                   testshot::Save(&win, "propwin");
                   win.Cancel->click();
                 }),
            mrCancel);
  EXPECT_EQ(r->Artist, "Artist");
}

TEST_F(PropertiesTest, OkConvertsTheFields) {
  struct Case {
    const char* year;
    const char* track;
    int32_t storedYear;
    uint16_t storedTrack;
  } cases[] = {
      {"1999", "7", 1999, 7}, {"999", "", 0, NoTrack},          {"3001", "x", 0, NoTrack},
      {"", "0", 0, 0},        {"2000", "70000", 2000, NoTrack}, {"abc", "65535", 0, 65535},
  };
  DBRecord* r = Add("a.mp3");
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
  EXPECT_EQ(r->Genre, "");
  EXPECT_EQ(r->Category, "0");
  EXPECT_EQ(r->PathLabel, "Label");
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
  EXPECT_EQ(r->Artist, "");
  EXPECT_EQ(TagsOf(*r).Artist, "Old Artist");
}

TEST_F(PropertiesTest, ReadAndRemoveTheFilesTag) {
  DBRecord* r = Add("a.mp3");
  r->Year = 1980;
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   EXPECT_EQ(win.Year->text(), "1980");
                   win.ReadID3->click();
                   EXPECT_EQ(win.Artist->text(), "Old Artist");
                   EXPECT_EQ(win.Year->text(), "1999");
                   win.RemoveID3->click();
                   EXPECT_EQ(win.Artist->text(), "Old Artist");  // the fields stay
                   win.Year->setText("1980");
                   win.ReadID3->click();  // a tag without year keeps the field
                   EXPECT_EQ(win.Artist->text(), "");
                   EXPECT_EQ(win.Year->text(), "1980");
                   win.Cancel->click();
                 }),
            mrCancel);
  EXPECT_EQ(r->Artist, "");  // the record waits for OK
}

TEST_F(PropertiesTest, CategoryOnlyThroughTheChooser) {
  DBRecord* r = Add("a.mp3");
  r->Category = "1";
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.Category->setText("typed");
                   EXPECT_EQ(win.Category->text(), "Rock");
                   win.Category->clear();
                   EXPECT_EQ(win.Category->text(), "Rock");
                   ui.modals.Expect("CatWin", [](TCustomForm&) { return mrCancel; });
                   win.Category->DoClick();
                   EXPECT_EQ(win.Category->text(), "Rock");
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
  db.UnindexRecord(a);  // as the main window does while the dialog is open
  ui.prompts.Expect("already", platform::mrOk);
  EXPECT_EQ(Edit(a,
                 [&](TPropWin& win) {
                   win.File->setText(QString::fromStdString(b->FullPath.str()));
                   win.Ok->click();
                   EXPECT_EQ(win.ModalResult(), mrNone);  // still open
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

class MassTest : public PropertiesTest {
 protected:
  FormPtr<TMassPropWin> Make(std::initializer_list<DBRecord*> records) {
    FormPtr<TMassPropWin> win(new TMassPropWin(nullptr, settings.get()));
    win->FinishCreate();
    for (DBRecord* r : records) win->AddRecord(r);
    return win;
  }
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
                  win->DoArtist->click();
                  win->Artist->setText("Both");
                  win->DoYear->click();
                  win->Year->setText("999");
                  win->DoGenre->click();  // ticked, nothing selected: no genre written
                  win->Ok->click();
                }),
            mrOk);
  for (DBRecord* r : {a, b}) {
    EXPECT_EQ(r->Artist, "Both");
    EXPECT_EQ(r->Year, 0);
    EXPECT_EQ(r->Genre, "");
    EXPECT_EQ(r->Category, "1");
    EXPECT_EQ(TagsOf(*r).Artist, "Both");
  }
  EXPECT_EQ(a->Title, "One");
  EXPECT_EQ(b->Title, "Two");
  EXPECT_TRUE(a->Artist.SameBlock(b->Artist));
}

TEST_F(MassTest, UnsharedCategoryWritesNothing) {
  DBRecord* a = Track("1.mp3", "A", "", "", "", "", "1");
  DBRecord* b = Track("2.mp3", "B", "", "", "", "", "3");
  auto win = Make({a, b});
  Run(*win, [&] {
    EXPECT_FALSE(win->DoCategory->isChecked());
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
  EXPECT_EQ(win->CommonCategory, -1);
  Run(*win, [&] {
    win->DoCategory->click();
    ui.modals.Expect("CatWin", [](TCustomForm& form) {
      auto& chooser = dynamic_cast<TCatWin&>(form);
      chooser.Tree->setCurrentItem(
          chooser.Tree->findItems("Rock", Qt::MatchExactly | Qt::MatchRecursive).value(0));
      return mrOk;
    });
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
  fs::remove(gone->FullPath.str());
  auto win = Make({a, gone});
  EXPECT_TRUE(win->DoArtist->isChecked());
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
  db.UnindexRecord(spaced);
  db.RemoveRecord(spaced);  // a file outside the catalogue
  db.UnindexRecord(a);
  EXPECT_EQ(Edit(a,
                 [&](TPropWin& win) {
                   ui.dialogs.ExpectPath(DialogKind::OpenFile, root + "/with blank.mp3");
                   win.File->DoClick();
                   EXPECT_EQ(win.File->text().toStdString(), "\"" + root + "/with blank.mp3\"");
                   win.ReadID3->click();  // the quoted name still names the file
                   EXPECT_EQ(win.Artist->text(), "Old Artist");
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(a->FullPath, root + "/with blank.mp3");
  EXPECT_EQ(a->FileName, "with blank.mp3");
}

// ---------------------------------------------------------------- what the file is, and its size

namespace {

// A copy of the encoded track outside the catalogue's folder, and a record of a shared catalogue
// whose stored name reaches it.
struct Untrusted {
  std::string victim;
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
  u.record = storedcat::Load(db, {{root + "/music", "../victim/v.mp3", "Old Artist", "Old Title"}}).front();
  return u;
}

}  // namespace

TEST_F(PropertiesTest, UntrustedStoredPathTakesNoTagWriteOrRemoval) {
  const Untrusted u = LoadUntrusted(db, root);
  DBRecord* r = u.record;
  ui.prompts.Expect("were not changed: its stored file name", platform::mrOk);
  ui.prompts.Expect("were not changed: its stored file name", platform::mrOk);
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.RemoveID3->click();
                   win.Title->setText("Overwritten");
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);
  EXPECT_EQ(r->Title, "Overwritten");  // the catalogue keeps what was typed
  EXPECT_EQ(r->FileName, "../victim/v.mp3");
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}

TEST_F(PropertiesTest, AWmaUnderAnMpegNameKeepsItsBytes) {
  // As a rename from tags with the default pattern once left it.
  const std::string path = root + "/Artist - Title.mp3";
  wmafixture::MakeWma(root + "/w1.wma", {{"title", "Title"}, {"artist", "Artist"}});
  fs::rename(root + "/w1.wma", path);
  const std::string bytes = testenv::ReadFile(path);
  DBRecord* r = Add("Artist - Title.mp3", false);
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
                   EXPECT_EQ(r->FileSize, tagged - 128);
                   win.Title->setText("New Title");
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(r->FileSize, tagged);
  EXPECT_EQ(r->FileTime, platform::FileTimeOfPath(r->FullPath.str()).value_or(0));
  EXPECT_NE(r->FileTime, 0u);

  // Pointed at another file, the record takes that file's size.
  const std::string other = root + "/other.mp3";
  testenv::WriteFile(other, "not much");
  ui.prompts.Expect("were not changed: its file is not MPEG audio", platform::mrOk);
  EXPECT_EQ(Edit(r,
                 [&](TPropWin& win) {
                   win.File->setText(QString::fromStdString(other));
                   win.Ok->click();
                 }),
            mrOk);
  EXPECT_EQ(r->FileSize, 8u);
}

TEST_F(MassTest, SizesFollowAndUntrustedStoredPathsAreListed) {
  DBRecord* a = Track("1.mp3", "Band", "One", "Album");
  DBRecord* b = Track("2.mp3", "Band", "Two", "Album");
  const Untrusted u = LoadUntrusted(db, root);
  u.record->Album = "Album";
  for (DBRecord* r : {a, b}) r->FileSize = 1;
  auto win = Make({a, u.record, b});
  ui.prompts.Expect("1 file kept its tags:\n" + u.record->FullPath.str() + ": its stored file name",
                    platform::mrOk);
  win->RemoveID3->click();
  for (DBRecord* r : {a, b}) EXPECT_EQ(r->FileSize, fs::file_size(r->FullPath.str()));
  EXPECT_EQ(a->FileSize, fs::file_size(encoded::TaggedMp3()) - 128);
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);

  ui.prompts.Expect("1 file kept its tags", platform::mrOk);
  EXPECT_EQ(Run(*win,
                [&] {
                  win->DoAlbum->click();
                  win->Album->setText("New Album");
                  win->Ok->click();
                }),
            mrOk);
  for (DBRecord* r : {a, b}) {
    EXPECT_EQ(r->FileSize, fs::file_size(encoded::TaggedMp3()));
    EXPECT_EQ(TagsOf(*r).Album, "New Album");
  }
  EXPECT_EQ(u.record->Album, "New Album");
  EXPECT_EQ(testenv::ReadFile(u.victim), u.bytes);
  EXPECT_EQ(ui.prompts.Pending(), 0u);
}
