// The program started as a person starts it (WinMain, with every form it makes, its message loop
// and its close), on a settings store in each state a disk or another program leaves it in: the
// main window comes up and the program lives, the person hears at most once, in the program's own
// words and while a window of the program is there, another program's file is left byte for byte,
// and the close ends the program with status 0 and no further box.
//
// Each start runs in a process of its own (one application a process), through the program's own
// start (what main() runs), with every signal at the disposition a shell gives it; its answers come
// from a prompter installed once its message loop runs, and it reports what it showed in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HiveLock.h"
#include "StoreShapes.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

// Answers as a person who wants nothing but to look: No to the welcome and the save questions, OK
// to a message. Notes each prompt with whether the main window was there to own it.
class Person : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override {
    const bool owned = MainWin && MainWin->isVisible();
    std::string text = prompt.text;
    std::replace(text.begin(), text.end(), '\n', ' ');  // one line each in the report
    shown.push_back((owned ? "owned: " : "alone: ") + text);
    switch (prompt.buttons) {
      case platform::Buttons::Ok:
        return platform::mrOk;
      default:
        return platform::mrNo;
    }
  }
  std::vector<std::string> shown;
};

Person* g_person = nullptr;
std::function<void()> g_whileUp;
bool g_wasUp = false;

// Once the start has asked its welcome question (after anything it had to tell), the person does
// what the run is for and closes the main window.
void WatchTheStart() {
  auto* watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, [watch] {
    const bool welcomed =
        std::any_of(g_person->shown.begin(), g_person->shown.end(),
                    [](const std::string& s) { return s.find("Welcome") != std::string::npos; });
    if (!MainWin || !welcomed) return;
    watch->stop();
    g_wasUp = MainWin->isVisible();
    if (g_whileUp) g_whileUp();
    g_person->shown.push_back("-- closing");
    MainWin->close();
  });
  watch->start(10);
}

struct Started {
  bool ended = false;  // the program's start returned 0 and the process ended normally
  std::string how;     // how the process ended, where it did not end so
  bool wasUp = false;
  std::vector<std::string> shown;  // what the person was shown, "-- closing" where the close began
};

// Starts the program on the hive in a process of its own; whileUp runs in it once the window is up.
// A file-size limit, where given, is set (as `ulimit -f` sets it) before the program starts.
Started StartTheProgram(const std::string& hive, const std::function<void()>& whileUp = {},
                        rlim_t fileSizeLimit = RLIM_INFINITY) {
  const std::string report = testenv::MakeTempDir("report") + "/shown.txt";
  Started run;
  const std::optional<int> status = testenv::StatusOfChild(
      [&] {
        // As a shell starts a program: the file-size signal kills unless the program says otherwise.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (fileSizeLimit != RLIM_INFINITY) {
          rlimit limit{};
          getrlimit(RLIMIT_FSIZE, &limit);
          limit.rlim_cur = fileSizeLimit;
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        }
        setenv("MUSDEX_REGISTRY", hive.c_str(), 1);
        // The update check, should it come so far, finds no server: nothing leaves the machine.
        setenv("http_proxy", "http://127.0.0.1:1", 1);
        Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
        static Person person;
        g_person = &person;
        g_whileUp = whileUp;
        // Once the application runs its loop: the program installed its own prompter by then.
        qAddPreRoutine([] {
          QTimer::singleShot(0, [] {
            platform::SetPrompter(g_person);
            WatchTheStart();
          });
        });
        static char name[] = "musdex", nosplash[] = "-nosplash";
        char* argv[] = {name, nosplash, nullptr};
        const int result = MusdexMain(2, argv);
        std::ofstream out(report);
        out << (g_wasUp ? "up" : "down") << "\n";
        for (const std::string& s : person.shown) out << s << "\n";
        return result == 0 && out.good();
      },
      std::chrono::milliseconds(120000));
  run.ended = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  if (!status)
    run.how = "did not end in time";
  else if (WIFSIGNALED(*status))
    run.how = std::string("killed by ") + strsignal(WTERMSIG(*status)) + " (status " +
              std::to_string(128 + WTERMSIG(*status)) + ")";
  else if (!run.ended)
    run.how = "ended with status " + std::to_string(WEXITSTATUS(*status));
  std::ifstream in(report);
  std::string line;
  if (std::getline(in, line)) run.wasUp = line == "up";
  while (std::getline(in, line))
    if (!line.empty()) run.shown.push_back(line);
  return run;
}

// What the run told of its settings: every prompt but the welcome and save questions.
std::vector<std::string> Told(const Started& run) {
  std::vector<std::string> told;
  for (const std::string& s : run.shown)
    if (s.find("Welcome") == std::string::npos && s.find("save the changes") == std::string::npos &&
        s != "-- closing")
      told.push_back(s);
  return told;
}

// Where the close began in what was shown.
size_t ClosingAt(const Started& run) {
  return static_cast<size_t>(std::find(run.shown.begin(), run.shown.end(), "-- closing") - run.shown.begin());
}

void ExecSql(const std::string& hive, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hive.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A value as another program reads it ("" when there is none).
std::string Stored(const std::string& hive, const std::string& name) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE name = ?", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// The first column of the first row a query gives, as another program reads it; -1 for none.
int64_t Count(const std::string& hive, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  if (sqlite3_open(hive.c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return n;
}

void StoredByAnEarlierRun(const std::string& hive) {
  ASSERT_TRUE(testenv::StoredByAnEarlierRun(hive, gmGenre));
}

// Nothing of SQLite's own words reaches the person.
void InTheProgramsWords(const std::vector<std::string>& told) {
  for (const std::string& t : told)
    for (const char* theirs : {"SQL", "database is locked", "constraint", "not a database", "disk I/O",
                               "unable to open", "prepare", "no such"})
      EXPECT_EQ(t.find(theirs), std::string::npos) << t;
}

// MPEG audio without a tag: frames of MPEG-1 Layer III at 128 kbit/s and 44.1 kHz, silent.
std::string MpegAudio(int frames) {
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x64");
  std::string bytes;
  for (int i = 0; i < frames; ++i) bytes += frame;
  return bytes;
}

}  // namespace

TEST(StoreStart, EveryStateOfTheStoreLetsTheProgramRunAndEnd) {
  struct Row {
    std::string what;
    std::function<std::string(const std::string& dir)> make;  // gives the hive's path
    const char* told;                                         // part of the one message, "" for none
    bool toldAtTheClose;   // told when the window closes, not when it comes up
    bool keptByteForByte;  // another program's file, or one that is no store
    // Done to the store once the main window is up, after which the person changes the pattern in
    // the options and hides the tool bar; and what the store holds once the program has ended.
    std::function<void(const std::string& hive)> midRun = {};
    std::function<void(const std::string& hive)> after = {};
    std::optional<std::string> tmpdir = {};  // the temporary folder of the run, where the row sets one
    bool underAFileSizeLimit = false;        // started with a file-size limit below the store's size
  };
  const auto ours = [](const std::string& dir) {
    StoredByAnEarlierRun(dir + "/registry.sqlite");
    return dir + "/registry.sqlite";
  };
  std::vector<Row> rows;
  rows.push_back({"our store", ours, "", false, false});
  for (const auto& lock : testenv::kHiveLocks)
    rows.push_back({std::string("held by ") + lock.what, ours,
                    lock.readable ? "could not be saved" : "in use by another program", lock.readable,
                    false});
  for (const auto& bad : testenv::UnreadableStores())
    rows.push_back({bad.what, bad.make, bad.told, false, true});
  rows.push_back({"a hot journal left by a killed writer",
                  [&](const std::string& dir) {
                    const std::string hive = ours(dir);
                    testenv::LeaveAHotJournal(hive);
                    EXPECT_TRUE(std::filesystem::exists(hive + "-journal")) << "no journal was left";
                    return hive;
                  },
                  "", false, false, nullptr,
                  [](const std::string& hive) {
                    // The last committed values, the journal rolled back.
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                    EXPECT_FALSE(std::filesystem::exists(hive + "-journal"));
                  }});
  // A store of ours left by a killed writer, read with no temporary folder: it is read where it lies
  // (through a link, where the link leads), as SQLite recovers it; the window's values are the last
  // committed, and the close writes them back.
  const std::string noTemp = testenv::MakeTempDir("tmp") + "/missing";
  rows.push_back({"a hot journal reached through a link, with no temporary folder",
                  [&](const std::string& dir) {
                    std::filesystem::create_directories(dir + "/real");
                    StoredByAnEarlierRun(dir + "/real/store.sqlite");
                    testenv::LeaveAHotJournal(dir + "/real/store.sqlite");
                    EXPECT_TRUE(std::filesystem::exists(dir + "/real/store.sqlite-journal"))
                        << "no journal was left";
                    std::filesystem::create_symlink("real/store.sqlite", dir + "/registry.sqlite");
                    return dir + "/registry.sqlite";
                  },
                  "", false, false, nullptr,
                  [](const std::string& hive) {
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                    EXPECT_TRUE(std::filesystem::is_symlink(hive));
                    for (const std::string& file :
                         {hive, std::filesystem::path(hive).parent_path().string() + "/real/store.sqlite"})
                      for (const char* side : {"-journal", "-wal", "-shm"})
                        EXPECT_FALSE(std::filesystem::exists(file + side)) << file << side;
                  },
                  noTemp});
  rows.push_back(
      {"a write-ahead log without its -shm, with no temporary folder",
       [&](const std::string& dir) {
         const std::string hive = ours(dir);
         ExecSql(hive, "PRAGMA journal_mode=WAL");
         // A writer killed after it committed: the grouping is in the log alone.
         const pid_t writer = fork();
         if (writer == 0) {
           sqlite3* db = nullptr;
           sqlite3_open(hive.c_str(), &db);
           sqlite3_exec(db,
                        ("PRAGMA wal_autocheckpoint=0; UPDATE vals SET data = " + std::to_string(gmArtist) +
                         " WHERE name = 'GroupBy'")
                            .c_str(),
                        nullptr, nullptr, nullptr);
           kill(getpid(), SIGKILL);
         }
         int status = 0;
         if (writer > 0) waitpid(writer, &status, 0);
         std::filesystem::remove(hive + "-shm");
         EXPECT_TRUE(std::filesystem::exists(hive + "-wal")) << "no log was left";
         return hive;
       },
       "", false, false, nullptr,
       [](const std::string& hive) { EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmArtist)); },
       noTemp});
  // An empty file moved over the store while the program runs: met as a deleted store, it takes
  // the whole of the run's settings.
  rows.push_back({"an empty file moved over it while it runs", ours, "", false, false,
                  [](const std::string& hive) {
                    testenv::WriteFile(hive + ".empty", "");
                    std::filesystem::rename(hive + ".empty", hive);
                  },
                  [](const std::string& hive) {
                    EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
                    EXPECT_EQ(Stored(hive, "ViewToolbar"), "0");
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                    // What only the earlier run wrote, which this one never writes again.
                    EXPECT_EQ(Stored(hive, "Enabled"), "0");
                  }});
  // Another program's database put at the path while the program runs: it is left byte for byte,
  // nothing of ours lands beside it, and its program still reads and writes its rows.
  const auto theirs = std::make_shared<std::string>();
  rows.push_back({"replaced by another program's database while it runs",
                  [&, theirs](const std::string& dir) {
                    ExecSql(dir + "/theirs.sqlite", testenv::kTheirDatabase);
                    *theirs = testenv::ReadFile(dir + "/theirs.sqlite");
                    return ours(dir);
                  },
                  "was replaced by a file that Musdex did not make", true, false,
                  [](const std::string& hive) {
                    std::filesystem::rename(std::filesystem::path(hive).parent_path() / "theirs.sqlite",
                                            hive);
                  },
                  [theirs](const std::string& hive) {
                    EXPECT_TRUE(testenv::ReadFile(hive) == *theirs) << "their file changed";
                    for (const char* side : {"-journal", "-wal", "-shm"})
                      EXPECT_FALSE(std::filesystem::exists(hive + side)) << side;
                    ExecSql(hive, "INSERT INTO songs VALUES('three')");
                    EXPECT_EQ(Count(hive, "SELECT count(*) FROM songs"), 3);
                    EXPECT_EQ(Count(hive, "SELECT v FROM prefs WHERE k = 'volume'"), 7);
                  }});
  // A copy of the store put back (a restore from a backup): it keeps what it holds and takes the
  // changes made since.
  rows.push_back({"replaced by a restored store of ours while it runs",
                  [&](const std::string& dir) {
                    const std::string hive = ours(dir);
                    std::filesystem::copy_file(hive, dir + "/backup.sqlite");
                    ExecSql(dir + "/backup.sqlite",
                            "INSERT INTO keys(parent, name, fold) VALUES(0, 'Restored', 'restored');"
                            " INSERT INTO vals(key, name, fold, type, data)"
                            " SELECT id, 'Kept', 'kept', 1, 'yes' FROM keys WHERE fold = 'restored'");
                    return hive;
                  },
                  "", false, false,
                  [](const std::string& hive) {
                    std::filesystem::rename(std::filesystem::path(hive).parent_path() / "backup.sqlite",
                                            hive);
                  },
                  [](const std::string& hive) {
                    EXPECT_EQ(Stored(hive, "Kept"), "yes");
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                    EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
                    EXPECT_EQ(Stored(hive, "ViewToolbar"), "0");
                  }});
  rows.push_back({"deleted while it runs", ours, "", false, false,
                  [](const std::string& hive) { std::filesystem::remove(hive); },
                  [](const std::string& hive) {
                    // Made anew with the whole of the run's settings.
                    EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
                    EXPECT_EQ(Stored(hive, "ViewToolbar"), "0");
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                  }});
  // A disk of its own, small, filled once the program runs: the close cannot save and says why.
  std::string disk = testenv::MakeTempDir("disk");
  if (geteuid() != 0) {
    std::printf("[ SKIPPED  ] the full disk: a small file system of its own needs root to mount\n");
    disk.clear();
  } else if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    std::printf("[ SKIPPED  ] the full disk: cannot mount a small file system here: %s\n",
                std::strerror(errno));
    disk.clear();
  }
  // Unmounted however the test ends.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
      disk.empty() ? nullptr : &disk, [](const std::string* d) { umount2(d->c_str(), MNT_DETACH); });
  if (!disk.empty())
    rows.push_back({"a disk that fills before the close",
                    [&, disk](const std::string&) { return ours(disk); }, "the disk is full", true, false,
                    [](const std::string& hive) {
                      const int fd = open((std::filesystem::path(hive).parent_path() / "filler").c_str(),
                                          O_WRONLY | O_CREAT, 0600);
                      const std::string block(4096, 'x');
                      while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
                      }
                      if (fd >= 0) close(fd);
                    },
                    nullptr});
  // Started with a file-size limit below the store's size (ulimit -f): no write of the store can
  // pass it. The program lives on, the close says why, and the store keeps what it held (no half
  // save, no journal left).
  rows.push_back({"a file-size limit below the store's size",
                  ours,
                  "the disk is full",
                  true,
                  false,
                  [](const std::string&) {},
                  [](const std::string& hive) {
                    EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
                    EXPECT_NE(Stored(hive, "Pattern"), "*.ogg");
                    for (const char* side : {"-journal", "-wal"})
                      EXPECT_FALSE(std::filesystem::exists(hive + side)) << side;
                    sqlite3* db = nullptr;
                    ASSERT_EQ(sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
                    sqlite3_stmt* stmt = nullptr;
                    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr),
                              SQLITE_OK);
                    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
                    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
                    sqlite3_finalize(stmt);
                    sqlite3_close(db);
                  },
                  {},
                  true});
  for (const auto& foreign : testenv::ForeignStores())
    rows.push_back({foreign.what,
                    [sql = foreign.sql](const std::string& dir) {
                      ExecSql(dir + "/registry.sqlite", sql);
                      return dir + "/registry.sqlite";
                    },
                    "will not be saved there", false, true});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string hive = row.make(testenv::MakeTempDir("store"));
    std::optional<testenv::HiveLock> holder;
    for (const auto& lock : testenv::kHiveLocks)
      if (row.what == std::string("held by ") + lock.what) {
        holder.emplace(hive, lock.hold);
        ASSERT_TRUE(holder->Held());
      }
    std::error_code ec;
    const bool file = std::filesystem::is_regular_file(hive, ec);
    const std::string before = file ? testenv::ReadFile(hive) : std::string();

    std::optional<testenv::ScopedEnv> tmpdir;
    if (row.tmpdir) tmpdir.emplace("TMPDIR", *row.tmpdir);
    rlim_t limit = RLIM_INFINITY;
    if (row.underAFileSizeLimit) {
      // A page below the store's end: every save of the store writes past it.
      limit = 4096;
      ASSERT_GT(std::filesystem::file_size(hive), 2 * limit);
    }
    const Started run = row.midRun ? StartTheProgram(
                                         hive,
                                         [&] {
                                           row.midRun(hive);
                                           // The options window's OK, and the tool bar hidden.
                                           MainWin->Settings->Pattern = "*.ogg";
                                           MainWin->Settings->Save();
                                           MainWin->ToolbarMenu->trigger();
                                         },
                                         limit)
                                   : StartTheProgram(hive, {}, limit);
    EXPECT_TRUE(run.ended) << "the program did not end with status 0: " << run.how;
    EXPECT_TRUE(run.wasUp) << "the main window was not up";
    const std::vector<std::string> told = Told(run);
    EXPECT_EQ(told.size(), *row.told ? 1u : 0u) << ::testing::PrintToString(run.shown);
    InTheProgramsWords(told);
    for (const std::string& t : told) {
      EXPECT_NE(t.find(row.told), std::string::npos) << t;
      EXPECT_EQ(t.rfind("owned: ", 0), 0u) << "told with no window of the program there: " << t;
      if (row.toldAtTheClose || *row.told == 0) continue;
      EXPECT_LT(std::find(run.shown.begin(), run.shown.end(), t) - run.shown.begin(),
                static_cast<std::ptrdiff_t>(ClosingAt(run)))
          << "told only at the close: " << t;
    }
    if (row.toldAtTheClose && !told.empty()) {
      EXPECT_GT(std::find(run.shown.begin(), run.shown.end(), told.front()) - run.shown.begin(),
                static_cast<std::ptrdiff_t>(ClosingAt(run)));
    }
    // Nothing is shown once the close is under way but what the close itself tells.
    EXPECT_LE(run.shown.size() - ClosingAt(run), row.toldAtTheClose ? 2u : 1u)
        << ::testing::PrintToString(run.shown);
    if (row.keptByteForByte && file) {
      EXPECT_TRUE(testenv::ReadFile(hive) == before) << "the file changed";
    }
    if (holder) {
      EXPECT_TRUE(holder->Release());
    }
    if (row.after) row.after(hive);
  }
}

// Another program takes the store while the program runs and lets go again: what the person
// changed while it was held and after it let go is in the store when the program has ended, and
// nobody is told anything.
TEST(StoreStart, ALockTakenAndReleasedWhileTheProgramRunsLosesNothing) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  StoredByAnEarlierRun(hive);
  const Started run = StartTheProgram(hive, [&] {
    testenv::HiveLock holder(hive, testenv::kHiveLocks[0].hold);
    if (!holder.Held()) return;
    // The options window's OK, while the store is held.
    MainWin->Settings->Pattern = "*.ogg";
    MainWin->Settings->Save();
    holder.Release();
    // And after it let go: the tool bar hidden.
    MainWin->ToolbarMenu->trigger();
  });
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(run.wasUp);
  EXPECT_TRUE(Told(run).empty()) << ::testing::PrintToString(run.shown);
  EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
  EXPECT_EQ(Stored(hive, "ViewToolbar"), "0");
  EXPECT_EQ(Stored(hive, "GroupBy"), std::to_string(gmGenre));
}

// Started with a file-size limit (ulimit -f) that the person's files are already past: the
// catalogue's save, an export and a tag write each fail, say that the disk is full (the words for
// a full disk, a quota and a file-size limit alike) and leave the file on disk as it was; the
// program lives on and ends as the person closes it.
TEST(StoreStart, AFileSizeLimitFailsEachWriteWithItsReasonAndKillsNothing) {
  const std::string dir = testenv::MakeTempDir("limit");
  const std::string hive = dir + "/registry.sqlite";
  StoredByAnEarlierRun(hive);
  constexpr rlim_t kLimit = 16384;
  const std::string catalogue = dir + "/old.sdx", exported = dir + "/list.txt";
  testenv::WriteFile(catalogue, std::string(kLimit + 1000, 'c'));
  testenv::WriteFile(exported, std::string(kLimit + 1000, 'e'));
  const std::string audio = MpegAudio(100);
  ASSERT_GT(audio.size(), kLimit);
  // A tag write in place that the limit stops part way: the file is put back as it was, not left
  // with half a tag or cut short.
  std::string oldTag = "TAG" + std::string("Old title").append(27, '\0');
  oldTag.resize(128, '\0');
  oldTag[127] = '\xFF';
  const struct {
    std::string name, bytes;
    rlim_t limit;
  } tracks[] = {
      {"track.mp3", audio, kLimit},                // past the limit already: nothing can be written
      {"untagged.mp3", audio, audio.size() + 50},  // the tag appended half
      {"tagged.mp3", audio + oldTag, audio.size() + oldTag.size() - 60},  // the tag over the old, half
  };
  for (const auto& t : tracks) testenv::WriteFile(dir + "/" + t.name, t.bytes);
  const std::string results = dir + "/results.txt";

  const Started run = StartTheProgram(
      hive,
      [&] {
        std::ofstream out(results);
        DBManager db;
        for (int i = 0; i < 500; ++i) {
          auto* r = new DBRecord;
          r->Directory = dir;
          r->FileName = "track" + std::to_string(i) + ".mp3";
          r->FullPath = dir + "/" + r->FileName.str();
          r->Artist = "An artist of some length";
          r->Title = "A title of some length, number " + std::to_string(i);
          db.Records.push_back(r);
        }
        std::string error;
        out << "catalogue: " << (db.Save(catalogue, &error) ? "saved" : error) << "\n";
        out << "export: "
            << (MainWin->Exporter->Export(exported, db.Records, etText) ? "written"
                                                                        : MainWin->Exporter->ErrorText())
            << "\n";
        // Each track with the limit where its row puts it; the start's limit back after.
        for (const auto& t : tracks) {
          rlimit limit{};
          getrlimit(RLIMIT_FSIZE, &limit);
          const rlim_t started = limit.rlim_cur;
          limit.rlim_cur = t.limit;
          setrlimit(RLIMIT_FSIZE, &limit);
          DBRecord tagged;
          tagged.Directory = dir;
          tagged.FileName = t.name;
          tagged.FullPath = dir + "/" + t.name;
          tagged.Title = "Title";
          std::string why;
          out << t.name << ": " << (WriteRecordTags(tagged, &why) ? "written" : why) << "\n";
          limit.rlim_cur = started;
          setrlimit(RLIMIT_FSIZE, &limit);
        }
      },
      kLimit);
  EXPECT_TRUE(run.ended) << "the program did not end with status 0: " << run.how;
  EXPECT_TRUE(run.wasUp);

  std::ifstream in(results);
  std::map<std::string, std::string> told;
  for (std::string line; std::getline(in, line);)
    if (const size_t colon = line.find(": "); colon != std::string::npos)
      told[line.substr(0, colon)] = line.substr(colon + 2);
  const struct {
    const char* write;
    std::string file, before, reason;
  } writes[] = {
      {"catalogue", catalogue, std::string(kLimit + 1000, 'c'), catalogue + ": the disk is full"},
      {"export", exported, std::string(kLimit + 1000, 'e'), "the disk is full"},
  };
  for (const auto& t : tracks) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(told[t.name], "its file cannot be written: the disk is full");
    EXPECT_TRUE(testenv::ReadFile(dir + "/" + t.name) == t.bytes) << "the track changed";
  }
  for (const auto& w : writes) {
    SCOPED_TRACE(w.write);
    EXPECT_EQ(told[w.write], w.reason);
    EXPECT_TRUE(testenv::ReadFile(w.file) == w.before) << "the file on disk changed";
  }
  // Nothing but the files themselves is left in the folder (no temporary file of a failed save).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"list.txt", "old.sdx", "registry.sqlite", "results.txt",
                                             "tagged.mp3", "track.mp3", "untagged.mp3"}));
}
