/*
 * Checks DBManager's directory scan, run between BeginScan and EndScan, and the progress window it
 * opens. SetUp installs a progress factory that wraps the real window's progress in SpyProgress;
 * the spy records every counter text and can act once the counter reaches 10. TearDown resets the
 * progress factory, tag reader and mount source to null. Encoded makes one real MP3 and one WMA
 * once for the whole run with ffmpeg and lame. The tests copy these files, or write plain bytes,
 * into a temporary tree before scanning it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "app/Scanwin.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Dbscan.h"
#include "catalogue/ScanProgress.h"
#include "platform/Drives.h"

using namespace classlib;
namespace fs = std::filesystem;

namespace {

// Single quotes keep paths with spaces as one shell argument.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// One tagged MPEG file and one WMA file made by the encoders, copied wherever a test needs them.
struct Sources {
  std::string mp3, wma;
};

const Sources& Encoded() {
  // Built by the first test that needs it; an encoder failure is recorded against that test.
  static Sources s = [] {
    Sources out;
    const std::string dir = testenv::MakeTempDir("src");
    const std::string wav = dir + "/tone.wav";
    // A two-second mono sine tone at 44100 Hz, the source for both encoded files.
    EXPECT_EQ(
        testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=2 -ac 1 -ar 44100 " + Quote(wav)),
        0);
    out.mp3 = dir + "/tagged.mp3";
    // Gives the MP3 an ID3v2 tag with title, artist, album, year and track 3, which the scan tests
    // read back.
    EXPECT_EQ(
        testenv::Run("lame --quiet -b 128 --tt 'Scan Title' --ta 'Scan Artist' --tl 'Scan Album' --ty 2001 "
                     "--tn 3 --add-id3v2 " +
                     Quote(wav) + " " + Quote(out.mp3)),
        0);
    out.wma = dir + "/tone.wma";
    EXPECT_EQ(testenv::Run("ffmpeg -nostdin -loglevel error -y -i " + Quote(wav) +
                           " -c:a wmav2 -metadata title='Wma Title' -metadata artist='Wma Artist' " +
                           Quote(out.wma)),
              0);
    return out;
  }();
  return s;
}

void Copy(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// An empty bytes string gives an empty file, which the scan counts nothing for.
void Touch(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  testenv::WriteFile(path, bytes);
}

// Wraps the real window's progress object to watch what the scan does with it.
struct Spy {
  std::vector<std::string> counts;      // every text written to FileCount
  std::vector<std::string> labels;      // what the window's label showed then
  std::function<void(TScanWin&)> at10;  // runs at the check that shows "10"
  bool windowSeen = false;
  std::string firstLabel;  // the counter as the window first showed it
};

class SpyProgress : public ScanProgress {
 public:
  // Reads the window's counter at once, before the scan writes any text.
  SpyProgress(std::unique_ptr<ScanProgress> inner, Spy& spy) : inner_(std::move(inner)), spy_(spy) {
    if (auto* w = Window()) spy_.firstLabel = w->FileCount->text().toStdString();
  }
  void SetFileCount(const std::string& text) override {
    // Forwards first, so the label read next already shows the new text.
    inner_->SetFileCount(text);
    spy_.counts.push_back(text);
    if (auto* w = Window()) spy_.labels.push_back(w->FileCount->text().toStdString());
  }
  bool Cancelled() const override { return inner_->Cancelled(); }
  void ProcessMessages() override {
    TScanWin* w = Window();
    if (w) spy_.windowSeen = spy_.windowSeen || w->Visible();
    // Runs the hook once, at the first check after the counter shows "10", then clears it.
    if (w && spy_.at10 && !spy_.counts.empty() && spy_.counts.back() == "10") {
      spy_.at10(*w);
      spy_.at10 = nullptr;
    }
    // The wrapped processing runs after the hook, so events the hook posts are delivered there.
    inner_->ProcessMessages();
  }
  void Close() override { inner_->Close(); }

 private:
  // Null whenever no form named "ScanWin" is open.
  static TScanWin* Window() { return dynamic_cast<TScanWin*>(Screen().FindForm("ScanWin")); }
  std::unique_ptr<ScanProgress> inner_;
  Spy& spy_;
};

class FakeMounts : public platform::MountSource {
 public:
  explicit FakeMounts(std::string root) : root_(std::move(root)) {}
  std::vector<platform::MountEntry> Mounts() const override {
    // The temporary root is the stick mount, so scanned records are given the removable drive
    // type.
    return {{"/", "ext4", "/dev/sda1", false, ""}, {root_, "vfat", "/dev/sdb1", true, "STICK"}};
  }

 private:
  std::string root_;
};

class DirScan : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScanProgressFactory(
        [this] { return std::unique_ptr<ScanProgress>(new SpyProgress(MakeScanWinProgress(), spy)); });
    root = testenv::MakeTempDir("scan");
  }
  void TearDown() override {
    SetScanProgressFactory(nullptr);
    SetScanTagReader(nullptr);
    platform::SetMountSource(nullptr);
  }

  void RunScan(bool readTags, const std::string& pattern = "*.mp3;*.wma") {
    db.BeginScan();
    db.ScanDirectory(root, pattern, "Label", readTags, -1);
    EXPECT_NE(Screen().FindForm("ScanWin"), nullptr);
    db.EndScan();
    EXPECT_EQ(Screen().FindForm("ScanWin"), nullptr);  // the window goes with the scan
  }

  DBRecord* Find(const std::string& relative) { return db.FindPath(root + "/" + relative); }

  testui::ScriptedUi ui;
  DBManager db;
  Spy spy;
  std::string root;
};

// Seven files match: three songs, LOUD.MP3, the two WMA files and the hidden track. empty.mp3 is
// skipped. notes.txt and cover.jpg are counted but not added, so the count is 9.
TEST_F(DirScan, MixedTreeBecomesRecords) {
  const Sources& src = Encoded();
  for (int i = 1; i <= 3; ++i) Copy(src.mp3, root + "/Album/Song" + std::to_string(i) + ".mp3");
  Copy(src.mp3, root + "/Album/LOUD.MP3");
  Copy(src.wma, root + "/Album/tone.wma");
  Copy(src.mp3, root + "/.hidden/deeper/.secret/track.mp3");
  Touch(root + "/Album/empty.mp3", "");
  Touch(root + "/Album/notes.txt", "not music");
  Touch(root + "/cover.jpg", "jpeg");
  Copy(src.wma, root + "/top.wma");  // files beside subdirectories still get both tag libraries
  // Both links lead back into the tree; no record path may pass through them.
  fs::create_directory_symlink("..", root + "/Album/loop");  // leads back to the root
  fs::create_directory_symlink(root, root + "/.hidden/again");
  platform::SetMountSource(std::make_shared<FakeMounts>(root));

  RunScan(true);

  EXPECT_EQ(db.GetCount(), 7);
  EXPECT_EQ(db.ScanCount, 9);  // non-empty files, matched or not
  EXPECT_EQ(Find("Album/empty.mp3"), nullptr);
  EXPECT_EQ(Find("Album/notes.txt"), nullptr);
  ASSERT_NE(Find("Album/LOUD.MP3"), nullptr);
  DBRecord* song = Find("Album/Song2.mp3");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->Directory, root + "/Album");
  EXPECT_EQ(song->FileName, "Song2.mp3");
  EXPECT_EQ(song->PathLabel, "Label");
  EXPECT_EQ(song->DriveType, platform::dtRemovable);
  EXPECT_EQ(song->FileSize, fs::file_size(src.mp3));
  EXPECT_NE(song->FileTime, 0u);
  EXPECT_EQ(song->Title, "Scan Title");
  EXPECT_EQ(song->Artist, "Scan Artist");
  EXPECT_EQ(song->Track, 3);
  EXPECT_GE(song->Length, 1u);
  // "00:0" fits a length under ten seconds, and the tone lasts two.
  EXPECT_EQ(song->LengthText, "00:0" + std::to_string(song->Length));
  ASSERT_NE(Find(".hidden/deeper/.secret/track.mp3"), nullptr);
  DBRecord* wma = Find("Album/tone.wma");
  ASSERT_NE(wma, nullptr);
  EXPECT_EQ(wma->Title, "Wma Title");
  EXPECT_EQ(wma->Artist, "Wma Artist");
  ASSERT_NE(Find("top.wma"), nullptr);
  EXPECT_EQ(Find("top.wma")->Title, "Wma Title");
  for (DBRecord* r : db.Records) EXPECT_EQ(r->FullPath.view().find("loop"), std::string::npos) << r->FullPath;
  for (DBRecord* r : db.Records)
    EXPECT_EQ(r->FullPath.view().find("again"), std::string::npos) << r->FullPath;
  EXPECT_TRUE(spy.windowSeen);

  // A second scan adds nothing twice but counts again.
  db.BeginScan();
  db.ScanDirectory(root, "*.mp3;*.wma", "Label", true, -1);
  db.EndScan();
  EXPECT_EQ(db.GetCount(), 7);
  EXPECT_EQ(db.ScanCount, 9);
}

TEST_F(DirScan, ReadTagsOffLeavesTagFieldsEmpty) {
  Copy(Encoded().mp3, root + "/a.mp3");
  RunScan(false);
  ASSERT_EQ(db.GetCount(), 1);
  const DBRecord* r = db.Records[0];
  EXPECT_EQ(r->Length, 0u);
  EXPECT_EQ(r->Bitrate, 0);
  EXPECT_EQ(r->Title, "");
  EXPECT_EQ(r->Artist, "");
  // Without tag reading, Track keeps 255 and the other tag fields stay empty or zero.
  EXPECT_EQ(r->Track, 255);
}

TEST_F(DirScan, CounterShowsEveryTenAndAllFilesAreAdded) {
  // 25 one-byte files: the counter shows 10, then 20, and 25 never appears.
  for (int i = 0; i < 25; ++i) Touch(root + "/f" + std::to_string(i) + ".mp3", "x");
  RunScan(false);
  EXPECT_EQ(db.GetCount(), 25);
  EXPECT_EQ(spy.firstLabel, "0");
  std::vector<std::string> shown = spy.counts;
  // Checks before the first file show "0"; entries that count nothing repeat the last number.
  shown.erase(std::remove(shown.begin(), shown.end(), "0"), shown.end());
  // After the zeros are removed, repeats are merged so each shown number is kept once.
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(spy.labels, spy.counts);  // the real label took each text
}

enum class Way { Button, Escape, CloseBox };

class ScanCancel : public DirScan, public ::testing::WithParamInterface<Way> {};

TEST_P(ScanCancel, StopsAtTheNextCheckAndKeepsWhatWasAdded) {
  // 30 files in two directories, so stopping at 10 leaves most unscanned.
  for (int i = 0; i < 25; ++i) Touch(root + "/sub/f" + std::to_string(i) + ".mp3", "x");
  for (int i = 0; i < 5; ++i) Touch(root + "/sub2/g" + std::to_string(i) + ".mp3", "x");
  const Way way = GetParam();
  bool visibleAfter = false;
  spy.at10 = [&](TScanWin& win) {
    switch (way) {
      case Way::Button:
        win.Cancel->click();
        break;
      case Way::Escape: {
        // Delivered by the scan's own message processing.
        QApplication::postEvent(win.Widget(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        break;
      }
      case Way::CloseBox:
        win.Widget()->close();
        break;
    }
    // Set once the hook has run, which proves the cancel was attempted.
    visibleAfter = true;
  };
  RunScan(false);
  EXPECT_TRUE(visibleAfter);
  // The cancel takes effect at the check after the tenth file, and the ten records already added
  // stay.
  EXPECT_EQ(db.ScanCount, 10);
  EXPECT_EQ(db.GetCount(), 10);
  EXPECT_TRUE(db.StopScan);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScanCancel, ::testing::Values(Way::Button, Way::Escape, Way::CloseBox),
                         [](const ::testing::TestParamInfo<Way>& i) {
                           return i.param == Way::Button   ? "Button"
                                  : i.param == Way::Escape ? "Escape"
                                                           : "CloseBox";
                         });

TEST_F(DirScan, TagReaderExceptionIsShownAndTheScanGoesOn) {
  for (const char* name : {"a.mp3", "bad.mp3", "c.mp3"}) Touch(root + "/" + name, "data");
  // A tag reader that sets a title and then throws for bad.mp3 only.
  SetScanTagReader([](const std::string& path, DBRecord& r) {
    if (path.ends_with("bad.mp3")) {
      r.Title = "partial";
      throw std::runtime_error("broken tag");
    }
    r.Title = "ok";
    return true;
  });
  // One prompt naming bad.mp3 is expected, answered with OK.
  ui.prompts.Expect("Exception thrown while extracting info from bad.mp3", platform::mrOk);
  RunScan(true);
  EXPECT_EQ(db.GetCount(), 3);
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown()[0].text, "Exception thrown while extracting info from bad.mp3");
  DBRecord* bad = Find("bad.mp3");
  ASSERT_NE(bad, nullptr);
  // The record is kept with the title set before the throw and a zero length text.
  EXPECT_EQ(bad->Title, "partial");  // kept with what was read
  EXPECT_EQ(bad->LengthText, "00:00");
  EXPECT_EQ(Find("c.mp3")->Title, "ok");
}

TEST_F(DirScan, HugeFilesSaturateTheirSize) {
  for (const auto& [name, size] : std::map<std::string, off_t>{
           {"four.mp3", off_t(4) << 30}, {"five.mp3", off_t(5) << 30}, {"small.mp3", 1000}}) {
    const int fd = ::open((root + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  RunScan(false);
  EXPECT_EQ(Find("four.mp3")->FileSize, 0xFFFFFFFFu);
  EXPECT_EQ(Find("five.mp3")->FileSize, 0xFFFFFFFFu);
  EXPECT_EQ(Find("small.mp3")->FileSize, 1000u);
}

TEST_F(DirScan, PathLongerThanThePathLimitIsAddedIntact) {
  // Each level is created and opened relative to the last, so no call here is handed the whole
  // path.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string expected = root;
  const std::string part(200, 'd');
  // 25 levels of "/" plus 200 characters add 5025 bytes to the root.
  for (int i = 0; i < 25; ++i) {  // about 5000 bytes of path
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    expected += "/" + part;
  }
  const int file = ::openat(fd, "deep.mp3", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "abc", 3), 3);
  ::close(file);
  ::close(fd);
  RunScan(false);
  ASSERT_EQ(db.GetCount(), 1);
  EXPECT_EQ(db.Records[0]->FullPath, expected + "/deep.mp3");
  EXPECT_GT(db.Records[0]->FullPath.size(), 4096u);
  EXPECT_EQ(db.Records[0]->FileSize, 3u);
  EXPECT_NE(db.Records[0]->FileTime, 0u);
}

TEST_F(DirScan, AddFileSkipsAKnownPathAndTakesItsOwnSize) {
  Touch(root + "/one.mp3", "12345");
  // Adds one file directly, outside a directory scan, and sizes it from disk.
  DBRecord* r = db.AddFile(root, "one.mp3", "L", false, 0, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FileSize, 5u);
  EXPECT_EQ(r->FullPath, root + "/one.mp3");
  // The same path a second time is refused with null.
  EXPECT_EQ(db.AddFile(root, "one.mp3", "L", false, 0, -1), nullptr);
  // The index compares exactly: another spelling is another file on this system.
  Touch(root + "/ONE.mp3", "1");
  EXPECT_NE(db.AddFile(root, "ONE.mp3", "L", false, 0, 3), nullptr);
  EXPECT_EQ(db.GetCount(), 2);
}

TEST_F(DirScan, MissingDirectoryIsSkippedSilently) {
  db.BeginScan();
  // A missing directory adds nothing, counts nothing and raises no prompt.
  db.ScanDirectory(root + "/nope", "*.mp3", "", true, -1);
  db.EndScan();
  EXPECT_EQ(db.GetCount(), 0);
  EXPECT_EQ(db.ScanCount, 0);
}

}  // namespace
