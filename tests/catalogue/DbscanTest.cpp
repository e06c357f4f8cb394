// The directory scan reading files on several threads: the catalogue, the count, the messages and
// the place a cancel stops at are those of a scan that reads every file on its own thread.
#include "catalogue/Dbscan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/ScanProgress.h"
#include "platform/Prompts.h"
#include "tracks/Dbrecord.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Frame(const char* id, const std::string& payload) {
  return std::string(id, 4) + Be32(static_cast<uint32_t>(payload.size())) + std::string(2, '\0') + payload;
}

std::string Latin1(const std::string& text) {
  return std::string(1, '\0') + text;
}

std::string Utf16(const std::string& ascii) {
  std::string s("\x01\xFF\xFE", 3);
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

std::string Id3v23(const std::string& frames) {
  const auto n = static_cast<uint32_t>(frames.size());
  return std::string("ID3\x03\0\0", 6) +
         std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)} +
         frames;
}

std::string Id3v1(const std::string& title, int track) {
  std::string b(128, '\0');
  b.replace(0, 3, "TAG");
  b.replace(3, title.size(), title);
  b[126] = char(track);
  b[127] = 17;
  return b;
}

struct Sources {
  std::vector<std::string> streams;  // lame's CBR and VBR audio, without tags
  std::string wma;                   // a tagged WMA file
};

const Sources& Encoded() {
  static Sources src;
  if (src.streams.empty()) {
    const std::string dir = testenv::MakeTempDir("sources");
    const std::string wav = dir + "/tone.wav";
    EXPECT_EQ(
        testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 44100 " + Quote(wav)),
        0);
    for (const char* options : {"-b 128", "-V 5"}) {
      const std::string mp3 = dir + "/stream.mp3";
      EXPECT_EQ(testenv::Run(std::string("lame --quiet ") + options + " " + Quote(wav) + " " + Quote(mp3)),
                0);
      src.streams.push_back(testenv::ReadFile(mp3));
    }
    src.wma = dir + "/tone.wma";
    EXPECT_EQ(testenv::Run("ffmpeg -nostdin -loglevel error -y -i " + Quote(wav) +
                           " -c:a wmav2 -b:a 32k -metadata title='Wma Title' " + Quote(src.wma)),
              0);
  }
  return src;
}

// A tree of tagged MPEG files in nested folders, with WMA files, empty files, other files, a
// link to a file, a link leading back up and a pipe among them.
void MakeTree(const std::string& root, int files) {
  const Sources& src = Encoded();
  for (int i = 0; i < files; ++i) {
    std::string dir = root + "/disc" + std::to_string(i / 40);
    if (i % 7 == 3) dir += "/extra " + std::to_string(i % 3);
    fs::create_directories(dir);
    const std::string title = "Title " + std::to_string(i);
    std::string front, back;
    switch (i % 4) {
      case 0:
        front = Id3v23(Frame("TIT2", Latin1(title)) + Frame("TPE1", Latin1("Artist")) +
                       Frame("TRCK", Latin1(std::to_string(i % 12 + 1)))) +
                std::string(64, '\0');
        back = Id3v1("v1 " + title, i % 12 + 1);
        break;
      case 1:
        front = Id3v23(Frame("TSSE", Latin1("LAME")) + Frame("TIT2", Utf16(title)) +
                       Frame("TALB", Utf16("Album")));
        break;
      case 2:
        back = Id3v1(title, i % 12 + 1);
        break;
      default:
        break;  // no tag at all
    }
    const std::string name = "Track " + std::to_string(i) + (i % 11 == 0 ? ".MP3" : ".mp3");
    testenv::WriteFile(dir + "/" + name,
                       front + src.streams[static_cast<size_t>(i) % src.streams.size()] + back);
    if (i % 9 == 0) testenv::WriteFile(dir + "/empty " + std::to_string(i) + ".mp3", "");
    if (i % 13 == 0) testenv::WriteFile(dir + "/notes " + std::to_string(i) + ".txt", "not music");
    if (i % 50 == 0) fs::copy_file(src.wma, dir + "/tone " + std::to_string(i) + ".wma");
  }
  fs::create_symlink(root + "/disc0/Track 1.mp3", root + "/disc1/link.mp3");
  fs::create_directory_symlink("..", root + "/disc2/loop");
  ASSERT_EQ(::mkfifo((root + "/disc0/pipe.mp3").c_str(), 0644), 0);
}

// Gives up at the check that shows `at` files.
class CancelAt : public ScanProgress {
 public:
  explicit CancelAt(std::string at) : at_(std::move(at)) {}
  void SetFileCount(const std::string& text) override { shown_ = text; }
  bool Cancelled() const override { return !at_.empty() && shown_ == at_; }
  void ProcessMessages() override {}
  void Close() override {}

 private:
  std::string at_, shown_;
};

struct ScanResult {
  std::string catalogue;  // the saved catalogue's bytes
  int count = 0;
  int32_t scanCount = 0;
  std::vector<std::string> messages;
};

// What a scan left: the saved catalogue's bytes and its counts.
ScanResult ResultOf(DBManager& db) {
  ScanResult result;
  const std::string path = testenv::MakeTempDir("saved") + "/scan.sdx";
  EXPECT_TRUE(db.Save(path));
  result.catalogue = testenv::ReadFile(path);
  result.count = db.GetCount();
  result.scanCount = db.ScanCount;
  return result;
}

ScanResult Scan(const std::string& root, unsigned threads, const std::string& cancelAt = "") {
  const unsigned before = SetScanThreads(threads);
  SetScanProgressFactory([cancelAt] { return std::make_unique<CancelAt>(cancelAt); });
  platform::ScriptedPrompter prompter;
  DBManager db;
  db.BeginScan();
  db.ScanDirectory(root, "*.mp3;*.wma", "Label", true, -1);
  db.EndScan();
  SetScanProgressFactory(nullptr);
  SetScanThreads(before);
  ScanResult result = ResultOf(db);
  for (const platform::Prompt& p : prompter.Shown()) result.messages.push_back(p.text);
  return result;
}

// A scan that hangs ends the test program with a message instead of waiting for the test
// runner's limit.
class Watchdog {
 public:
  explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(60))
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "Hangs: %s\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// A progress window whose label throws when it is to show `at`.
class ThrowAt : public ScanProgress {
 public:
  explicit ThrowAt(std::string at) : at_(std::move(at)) {}
  void SetFileCount(const std::string& text) override {
    if (text == at_) throw std::runtime_error("label");
  }
  bool Cancelled() const override { return false; }
  void ProcessMessages() override {}
  void Close() override {}

 private:
  std::string at_;
};

// Small files in a few folders; their bytes do not matter to a test's own tag reader.
std::string SmallTree(int files) {
  const std::string root = testenv::MakeTempDir("small");
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i % 4);
    fs::create_directories(dir);
    testenv::WriteFile(dir + "/f" + std::to_string(i) + ".mp3", "file " + std::to_string(i));
  }
  return root;
}

// The scan as Scan() makes it, where it may throw: whether it threw `Thrown` too.
template <typename Thrown>
ScanResult ScanThrowing(const std::string& root, unsigned threads, bool& threw) {
  const unsigned before = SetScanThreads(threads);
  platform::ScriptedPrompter prompter;
  DBManager db;
  db.BeginScan();
  threw = false;
  try {
    db.ScanDirectory(root, "*.mp3;*.wma", "Label", true, -1);
  } catch (const Thrown&) {
    threw = true;
  }
  db.EndScan();
  SetScanThreads(before);
  return ResultOf(db);
}

const std::string& Tree() {
  static std::string root;
  if (root.empty()) {
    root = testenv::MakeTempDir("tree");
    MakeTree(root, 400);
  }
  return root;
}

TEST(Scan, ManyThreadsGiveTheCatalogueOfOne) {
  const ScanResult one = Scan(Tree(), 1);
  EXPECT_EQ(one.count, 400 + 8 + 1);           // the files, the WMA files and the link
  EXPECT_EQ(one.scanCount, 400 + 8 + 1 + 31);  // and the other files that are not empty
  for (const unsigned threads : {2u, 3u, 8u, 8u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ScanResult many = Scan(Tree(), threads);
    EXPECT_EQ(many.count, one.count);
    EXPECT_EQ(many.scanCount, one.scanCount);
    EXPECT_EQ(many.catalogue.size(), one.catalogue.size());
    EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
  }

  // The tags were read on those threads: the scanning thread reads nothing until another thread
  // has read a file.
  const std::thread::id scanning = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable read;
  size_t readElsewhere = 0;
  bool gaveUp = false;
  SetScanReadHook([&](const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() != scanning) {
      ++readElsewhere;
      read.notify_all();
    } else if (!gaveUp && !read.wait_for(lock, std::chrono::seconds(20), [&] { return readElsewhere > 0; })) {
      gaveUp = true;
    }
  });
  DBManager db;
  SetScanThreads(8);
  db.BeginScan();
  db.ScanDirectory(Tree(), "*.mp3;*.wma", "Label", true, -1);
  db.EndScan();
  SetScanThreads(0);
  SetScanReadHook(nullptr);
  EXPECT_FALSE(gaveUp) << "no reading thread read a file";
  EXPECT_GT(readElsewhere, 0u);
  size_t titled = 0;
  for (const DBRecord* r : db.Records) titled += !r->Title.empty();
  EXPECT_EQ(titled, 300u + 8u + 1u);  // all but the files without any tag
  const DBRecord* utf16 = db.FindPath(Tree() + "/disc0/Track 1.mp3");
  ASSERT_NE(utf16, nullptr);
  EXPECT_EQ(utf16->Title, "Title 1");
  EXPECT_EQ(utf16->Album, "Album");
  EXPECT_NE(utf16->FileTime, 0u);
  EXPECT_GT(utf16->Length, 0u);
}

TEST(Scan, CancelStopsAtTheSamePlaceOnAnyNumberOfThreads) {
  const ScanResult one = Scan(Tree(), 1, "150");
  EXPECT_EQ(one.scanCount, 150);
  EXPECT_LT(one.count, 150);
  for (const unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ScanResult many = Scan(Tree(), threads, "150");
    EXPECT_EQ(many.scanCount, one.scanCount);
    EXPECT_EQ(many.count, one.count);
    EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
  }
}

TEST(Scan, TagReaderExceptionsAreShownInTheWalksOrder) {
  SetScanTagReader([](const std::string& path, DBRecord& r) {
    r.Title = "partial";
    if (path.find("7.mp3") != std::string::npos) throw std::runtime_error("broken");
    r.Title = "read";
    return true;
  });
  const ScanResult one = Scan(Tree(), 1);
  const ScanResult many = Scan(Tree(), 8);
  SetScanTagReader(nullptr);
  EXPECT_EQ(one.messages.size(), 37u);  // "Track 77.MP3" and the like are not among them
  EXPECT_EQ(many.messages, one.messages);
  EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
}

// Reading threads the machine gives no time to: here every read on another thread waits until the
// scanning thread has read a file itself. The scanning thread reads what the others have not
// begun, and the catalogue is the one of one thread.
TEST(Scan, TheScanningThreadReadsWhatStalledThreadsHaveNotBegun) {
  const std::thread::id scanning = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable readHere;
  bool released = false, gaveUp = false;
  size_t readOnScanningThread = 0;
  const ScanTagReader before = SetScanTagReader([&](const std::string& path, DBRecord& r) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() == scanning) {
      ++readOnScanningThread;
      released = true;
      readHere.notify_all();
    } else if (!readHere.wait_for(lock, std::chrono::seconds(60), [&] { return released; })) {
      // A scan that only waits for its threads would stall here; the rest runs free.
      gaveUp = released = true;
      readHere.notify_all();
    }
    r.Title = fs::path(path).filename().string();
    return true;
  });
  const ScanResult many = Scan(Tree(), 4);
  EXPECT_FALSE(gaveUp) << "the scanning thread waited for stalled threads";
  EXPECT_GT(readOnScanningThread, 0u);
  const ScanResult one = Scan(Tree(), 1);
  SetScanTagReader(before);
  EXPECT_EQ(many.count, one.count);
  EXPECT_EQ(many.scanCount, one.scanCount);
  EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
}

// The label throws at a check while the reading threads lag far behind the walk: the walk has
// taken back, and read itself, jobs that the threads have yet to take from their ring. None of
// them may be freed while a thread can still reach it (AddressSanitizer and ThreadSanitizer tell).
TEST(Scan, AnExceptionFromTheProgressLeavesTheReadingThreadsNoFreedJob) {
  const std::string root = SmallTree(130);
  const std::thread::id scanning = std::this_thread::get_id();
  const ScanTagReader before = SetScanTagReader([&](const std::string& path, DBRecord& r) {
    if (std::this_thread::get_id() != scanning) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    r.Title = fs::path(path).filename().string();
    return true;
  });
  Watchdog watchdog("a scan whose progress threw");
  for (int round = 0; round < 5; ++round) {
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
      for (const char* at : {"10", "20", "100"}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, thrown at " + at);
        SetScanProgressFactory([at] { return std::make_unique<ThrowAt>(at); });
        const unsigned threadsBefore = SetScanThreads(threads);
        DBManager db;
        db.BeginScan();
        EXPECT_THROW(db.ScanDirectory(root, "*.mp3", "Label", true, -1), std::runtime_error);
        db.EndScan();
        SetScanThreads(threadsBefore);
        SetScanProgressFactory(nullptr);
        EXPECT_EQ(db.ScanCount, std::stoi(at));
        EXPECT_EQ(db.GetCount(), std::stoi(at));
      }
    }
  }
  SetScanTagReader(before);
}

// A reading thread that has taken a file from its queue and is held before it claims it, until the
// scan takes its threads down: the scanning thread reads that file itself and ends the scan, and
// the file's job is still there when the thread claims it at last (AddressSanitizer tells).
TEST(Scan, AJobOutlivesTheReadingThreadsThatMayStillNameIt) {
  const std::string root = SmallTree(40);
  const std::thread::id scanning = std::this_thread::get_id();
  std::atomic<bool> held{false}, stoppedWhileHeld{false};
  // The scanning thread reads nothing until a reading thread is held.
  const ScanTagReader before = SetScanTagReader([&](const std::string& path, DBRecord& r) {
    if (std::this_thread::get_id() == scanning) held.wait(false);
    r.Title = fs::path(path).filename().string();
    return true;
  });
  for (const unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<int> takes{0};
    held = false;
    stoppedWhileHeld = false;
    SetScanTakeHook([&](const std::atomic<bool>& stopping) {
      if (takes.fetch_add(1) != 0) return;  // the first file taken only
      held = true;
      held.notify_all();
      stopping.wait(false);
      stoppedWhileHeld = true;
    });
    ScanResult many;
    {
      Watchdog watchdog("a scan with a reading thread held before its claim", std::chrono::seconds(30));
      many = Scan(root, threads);
    }
    SetScanTakeHook(nullptr);
    EXPECT_TRUE(stoppedWhileHeld.load());
    EXPECT_EQ(many.count, 40);
    EXPECT_TRUE(many.catalogue == Scan(root, 1).catalogue) << "the catalogues differ";
  }
  SetScanTagReader(before);
}

// Reading threads far slower than the walk's short look before it sleeps: the walk sleeps until
// they are done, and wakes when they are. The scanning thread reads nothing until another thread
// has begun a file, so that the walk comes to wait for it.
TEST(Scan, TheWalkWakesWhenASlowReaderIsDone) {
  const std::string root = SmallTree(60);
  const std::thread::id scanning = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable begun;
  int readElsewhere = 0;
  bool gaveUp = false;
  const ScanTagReader before = SetScanTagReader([&](const std::string& path, DBRecord& r) {
    if (std::this_thread::get_id() != scanning) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++readElsewhere;
      }
      begun.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      if (!gaveUp && !begun.wait_for(lock, std::chrono::seconds(20), [&] { return readElsewhere > 0; }))
        gaveUp = true;
    }
    r.Title = fs::path(path).filename().string();
    return true;
  });
  ScanResult many;
  {
    Watchdog watchdog("the walk waiting for a slow reading thread", std::chrono::seconds(30));
    many = Scan(root, 4);
  }
  EXPECT_FALSE(gaveUp) << "no reading thread read a file";
  const ScanResult one = Scan(root, 1);
  SetScanTagReader(before);
  EXPECT_EQ(many.count, 60);
  EXPECT_EQ(many.scanCount, one.scanCount);
  EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
}

// Reading that fails outside the tag reader on a reading thread (memory running out, say) ends the
// scan on the scanning thread, at the file where a scan on one thread ends, and not the program.
TEST(Scan, AFailureOnAReadingThreadReachesTheScanningThread) {
  const std::thread::id scanning = std::this_thread::get_id();
  std::atomic<bool> failedElsewhere{false};
  SetScanReadHook([&](const std::string& name) {
    if (name != "Track 201.mp3") return;
    if (std::this_thread::get_id() != scanning) failedElsewhere = true;
    throw std::bad_alloc();
  });
  bool threw = false;
  const ScanResult one = ScanThrowing<std::bad_alloc>(Tree(), 1, threw);
  EXPECT_TRUE(threw);
  EXPECT_GT(one.count, 0);
  EXPECT_LT(one.count, 400 + 8 + 1);
  // The file may now and then be read by the scanning thread itself; it is, rarely twice.
  for (int attempt = 0; attempt < 5 && !failedElsewhere; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const ScanResult many = ScanThrowing<std::bad_alloc>(Tree(), 8, threw);
    EXPECT_TRUE(threw);
    EXPECT_EQ(many.count, one.count);
    EXPECT_EQ(many.scanCount, one.scanCount);
    EXPECT_TRUE(many.catalogue == one.catalogue) << "the catalogues differ";
  }
  SetScanReadHook(nullptr);
  EXPECT_TRUE(failedElsewhere.load());
}

// --- cover art ---------------------------------------------------------------------------

// Files as lame and ffmpeg tag them with cover art (ID3v2.3 and v2.4, one picture or two, an
// ID3v1 tag behind some), each beside its twin made by the same command without the pictures, and
// what the command was told to write.
struct CoverFile {
  std::string name;
  std::string title, artist, album, comment;
  int year = 0, track = 0;
};

struct CoverCorpus {
  std::string covers, plain;  // folders of the files with pictures and of their twins
  std::vector<CoverFile> files;
};

const CoverCorpus& Covers() {
  static CoverCorpus corpus;
  if (!corpus.files.empty()) return corpus;
  const std::string dir = testenv::MakeTempDir("covers");
  corpus.covers = dir + "/covers";
  corpus.plain = dir + "/plain";
  fs::create_directories(corpus.covers);
  fs::create_directories(corpus.plain);
  const std::string ff = "ffmpeg -nostdin -loglevel error -y ";
  const std::string wav = dir + "/tone.wav", front = dir + "/front.jpg", back = dir + "/back.png";
  EXPECT_EQ(testenv::Run(ff + "-f lavfi -i sine=d=2 -ac 2 -ar 44100 " + Quote(wav)), 0);
  // Pictures of noise, which compress badly: about 700 KB and 100 KB.
  EXPECT_EQ(
      testenv::Run(ff + "-f lavfi -i 'nullsrc=s=1000x1000,geq=random(1)*255:128:128' -frames:v 1 -q:v 2 " +
                   Quote(front)),
      0);
  EXPECT_EQ(
      testenv::Run(ff + "-f lavfi -i 'nullsrc=s=300x300,geq=random(1)*255:random(2)*255:128' -frames:v 1 " +
                   Quote(back)),
      0);
  EXPECT_GT(fs::file_size(front), 400000u);
  const std::string cbr = dir + "/cbr.mp3", vbr = dir + "/vbr.mp3";
  EXPECT_EQ(testenv::Run("lame --quiet -b 128 " + Quote(wav) + " " + Quote(cbr)), 0);
  EXPECT_EQ(testenv::Run("lame --quiet -V 5 " + Quote(wav) + " " + Quote(vbr)), 0);

  struct Kind {
    const char* name;
    bool lame;           // tagged by lame while encoding (ID3v2.3), else by ffmpeg
    int version;         // of ffmpeg's tag
    bool back;           // a second picture
    bool v1;             // an ID3v1 tag too
    const char* source;  // ffmpeg: "cbr" or "vbr"
  };
  const Kind kinds[] = {
      {"lame v2.3 front cover", true, 3, false, false, ""},
      {"ffmpeg v2.4 front and back cover", false, 4, true, false, "cbr"},
      {"ffmpeg v2.3 front cover and v1", false, 3, false, true, "vbr"},
      {"ffmpeg v2.4 front cover and v1", false, 4, false, true, "vbr"},
      {"ffmpeg v2.3 front and back cover", false, 3, true, false, "cbr"},
  };
  int n = 0;
  for (const Kind& kind : kinds) {
    CoverFile file;
    file.name = std::string(kind.name) + ".mp3";
    file.title = "T\u00EFtle " + std::to_string(n);
    file.artist = "Artist " + std::to_string(n);
    file.album = "Album";
    file.year = 1990 + n;
    file.track = n + 1;
    const std::string track = std::to_string(file.track) + "/12";
    for (const bool pictures : {true, false}) {
      const std::string out = (pictures ? corpus.covers : corpus.plain) + "/" + file.name;
      std::string cmd;
      if (kind.lame) {
        file.comment = "Comment " + std::to_string(n);
        cmd = "lame --quiet -b 128 --id3v2-only --tt " + Quote(file.title) + " --ta " + Quote(file.artist) +
              " --tl " + Quote(file.album) + " --ty " + std::to_string(file.year) + " --tn " + track +
              " --tc " + Quote(file.comment) + (pictures ? " --ti " + Quote(front) : "") + " " + Quote(wav) +
              " " + Quote(out);
      } else {
        // ffmpeg puts its comment into a TXXX frame, which is not read.
        cmd = ff + "-i " + Quote(std::string(kind.source) == "cbr" ? cbr : vbr);
        if (pictures) cmd += " -i " + Quote(front) + (kind.back ? " -i " + Quote(back) : "");
        cmd += " -map 0:a";
        if (pictures)
          cmd += std::string(" -map 1") + (kind.back ? " -map 2" : "") + " -disposition:v attached_pic";
        cmd += " -c copy -id3v2_version " + std::to_string(kind.version) + " -write_id3v1 " +
               (kind.v1 ? "1" : "0") + " -metadata title=" + Quote(file.title) +
               " -metadata artist=" + Quote(file.artist) + " -metadata album=" + Quote(file.album) +
               " -metadata date=" + std::to_string(file.year) + " -metadata track=" + track +
               " -metadata comment=" + Quote("Ffmpeg comment") + " " + Quote(out);
      }
      EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
    }
    EXPECT_GT(fs::file_size(corpus.covers + "/" + file.name),
              fs::file_size(corpus.plain + "/" + file.name) + 400000)
        << kind.name;
    corpus.files.push_back(file);
    ++n;
  }
  // Enough files for every reading thread; the copies differ by name only.
  for (const CoverFile& file : std::vector<CoverFile>(corpus.files)) {
    for (int copy = 1; copy < 8; ++copy) {
      CoverFile twin = file;
      twin.name = std::to_string(copy) + " " + file.name;
      for (const std::string& folder : {corpus.covers, corpus.plain})
        fs::copy_file(folder + "/" + file.name, folder + "/" + twin.name);
      corpus.files.push_back(twin);
    }
  }
  return corpus;
}

// What a record holds of the tags.
std::string TagFields(const DBRecord& r) {
  return r.Title + "|" + r.Artist + "|" + r.Album + "|" + r.Comment + "|" + r.Genre + "|" +
         std::to_string(r.Year) + "|" + std::to_string(r.Track);
}

// Cover art changes nothing that a scan reads: on every number of threads the records of the files
// with pictures hold what their tools were told to write and the length they were made with, as
// those of their twins without pictures do, and every scan gives the catalogue of a scan on one
// thread.
TEST(Scan, CoverArtChangesNothingThatIsRead) {
  const CoverCorpus& corpus = Covers();
  ASSERT_EQ(corpus.files.size(), 40u);
  for (const std::string& folder : {corpus.covers, corpus.plain}) {
    SCOPED_TRACE(folder);
    const ScanResult one = Scan(folder, 1);
    EXPECT_EQ(one.count, 40);
    for (unsigned threads = 2; threads <= 8; ++threads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_TRUE(Scan(folder, threads).catalogue == one.catalogue) << "the catalogues differ";
    }
  }
  for (const unsigned threads : {1u, 4u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const unsigned before = SetScanThreads(threads);
    DBManager covers, plain;
    for (auto [db, folder] : {std::pair{&covers, corpus.covers}, std::pair{&plain, corpus.plain}}) {
      db->BeginScan();
      db->ScanDirectory(folder, "*.mp3", "Label", true, -1);
      db->EndScan();
    }
    SetScanThreads(before);
    for (const CoverFile& file : corpus.files) {
      SCOPED_TRACE(file.name);
      const DBRecord* withPictures = covers.FindPath(corpus.covers + "/" + file.name);
      const DBRecord* without = plain.FindPath(corpus.plain + "/" + file.name);
      ASSERT_NE(withPictures, nullptr);
      ASSERT_NE(without, nullptr);
      EXPECT_EQ(TagFields(*withPictures), TagFields(*without));
      EXPECT_EQ(withPictures->Title, file.title);
      EXPECT_EQ(withPictures->Artist, file.artist);
      EXPECT_EQ(withPictures->Album, file.album);
      EXPECT_EQ(withPictures->Year, file.year);
      EXPECT_EQ(withPictures->Track, file.track);
      if (!file.comment.empty()) {
        EXPECT_EQ(withPictures->Comment, file.comment);
      }
      EXPECT_EQ(withPictures->Bitrate, without->Bitrate);
      // The pictures are no audio: the length is that of the 2 s tone, as without them.
      EXPECT_EQ(withPictures->Length, without->Length);
      EXPECT_EQ(withPictures->Length, 2u);
    }
  }
}

}  // namespace
