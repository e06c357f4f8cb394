// The settings store and the file under its path, as a backup tool, a crash, a second user and a
// full disk change it while a run goes on: what is written lands in the file at the path now, a
// store left by a killed writer reads as last committed, a store the person may not write is
// read-only from the start, and every failure is told once for what it is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HiveLock.h"
#include "StoreShapes.h"
#include "TestEnv.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = "\\Software\\VodAvireved\\Musdex";

bool Exec(const std::string& hive, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(hive.c_str(), &db) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) ADD_FAILURE() << (error ? error : "") << ": " << sql;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return ok;
}

// A value as another program reads it, "-" when there is none, "?" when the file cannot be read.
std::string Stored(const std::string& hive, const std::string& name) {
  sqlite3* db = nullptr;
  std::string value = "?";
  if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE name = ?", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      const int rc = sqlite3_step(stmt);
      value = rc == SQLITE_ROW    ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
              : rc == SQLITE_DONE ? "-"
                                  : "?";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// What a run writes: a value of the program's key, saved when the writer is done.
void Write(const std::string& hive, const std::string& name, const std::string& value) {
  Registry reg(hive);
  ASSERT_TRUE(reg.OpenKey(kProgram, true));
  reg.WriteString(name, value);
}

std::string Read(const std::string& hive, const std::string& name) {
  Registry reg(hive);
  return reg.OpenKey(kProgram, false) ? reg.ReadString(name) : "(no key)";
}

std::vector<std::string> Beside(const std::string& hive) {
  std::vector<std::string> found;
  for (const char* side : {"-journal", "-wal", "-shm"})
    if (fs::exists(hive + side)) found.push_back(side);
  return found;
}

// Collects what is told, from any thread.
class Told : public Prompter {
 public:
  Told() : previous_(SetPrompter(this)) {}
  ~Told() override { SetPrompter(previous_); }
  Answer Ask(const Prompt& prompt) override {
    const std::lock_guard lock(mutex_);
    texts_.push_back(prompt.text);
    return mrOk;
  }
  std::vector<std::string> Texts() const {
    const std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  Prompter* previous_;
};

}  // namespace

// The path replaced or deleted while the run goes on. The file written is the one at the path now:
// a store of ours put back takes the change with what it holds; one deleted is made anew with all
// of the run's settings; another program's database, or our tables changed by another program, are
// left byte for byte, nothing of ours lands beside them, and the close says so once.
TEST(RegistryFile, TheFileWrittenIsTheFileAtThePathNow) {
  const struct {
    const char* what;
    std::function<void(const std::string& hive, const std::string& backup)> change;
    std::string a, b, c;  // what the file holds of A, B and C after the close ("-": none)
    const char* told;     // "" for nothing
  } cases[] = {
      {"a store of ours put back",
       [](const std::string& hive, const std::string& backup) { fs::rename(backup, hive); }, "1", "2", "-",
       ""},
      {"deleted", [](const std::string& hive, const std::string&) { fs::remove(hive); }, "1", "2", "1", ""},
      {"another program's database moved there",
       [](const std::string& hive, const std::string& backup) {
         fs::remove(backup);
         const std::string theirs = hive + ".theirs";
         Exec(theirs, testenv::kTheirDatabase);
         fs::rename(theirs, hive);
       },
       "?", "?", "?", "was replaced by a file that Musdex did not make"},
      {"our tables given a trigger by another program",
       [](const std::string& hive, const std::string&) {
         Exec(hive,
              "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('one');"
              " CREATE TRIGGER emptied AFTER INSERT ON vals BEGIN DELETE FROM songs; END;");
       },
       "1", "1", "1", "was not made by Musdex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
    const std::string backup = hive + ".backup";
    Write(hive, "A", "1");
    Write(hive, "B", "1");
    fs::copy_file(hive, backup);
    Write(hive, "C", "1");
    c.change(hive, backup);
    const bool theirs = std::string(c.what).find("another program's database") != std::string::npos;
    const bool trigger = std::string(c.what).find("trigger") != std::string::npos;
    const std::string before = fs::exists(hive) ? testenv::ReadFile(hive) : std::string();
    Told told;
    Write(hive, "B", "2");
    // What the run holds reads on as the run wrote it.
    EXPECT_EQ(Read(hive, "A"), "1");
    EXPECT_EQ(Read(hive, "B"), "2");
    EXPECT_EQ(Registry::SaveBeforeClose(hive), *c.told != 0);
    ASSERT_EQ(told.Texts().size(), *c.told ? 1u : 0u);
    if (*c.told) {
      EXPECT_NE(told.Texts()[0].find(c.told), std::string::npos) << told.Texts()[0];
      EXPECT_NE(told.Texts()[0].find(hive), std::string::npos) << told.Texts()[0];
    }
    if (theirs || trigger) {
      EXPECT_TRUE(testenv::ReadFile(hive) == before) << "the file changed";
      EXPECT_EQ(Beside(hive), std::vector<std::string>());
    }
    if (theirs) {
      // A read-write open by the other program still finds its rows.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(hive.c_str(), &db), SQLITE_OK);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM songs) * 10 + (SELECT v FROM prefs)", -1,
                                   &stmt, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(stmt, 0), 27);
      sqlite3_finalize(stmt);
      sqlite3_close(db);
      continue;
    }
    EXPECT_EQ(Stored(hive, "A"), c.a);
    EXPECT_EQ(Stored(hive, "B"), c.b);
    EXPECT_EQ(Stored(hive, "C"), c.c);
  }
}

// A writer killed in the middle of a save leaves a hot journal: the next run reads the last
// committed values without a word, and the journal is rolled back in place.
TEST(RegistryFile, AHotJournalLeftByAKilledWriterReadsAsLastCommitted) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  ASSERT_TRUE(testenv::FinishesInChild([&] {
    Registry reg(hive);
    if (!reg.OpenKey(kProgram, true)) return false;
    reg.WriteString("Pattern", "*.ogg");
    return true;
  }));
  testenv::LeaveAHotJournal(hive);
  ASSERT_TRUE(fs::exists(hive + "-journal")) << "no journal was left";
  Told told;
  EXPECT_EQ(Registry::Access(hive), StoreAccess::Usable);
  EXPECT_EQ(Read(hive, "Pattern"), "*.ogg");
  EXPECT_FALSE(Registry::TellOnceIfNotSaved(hive));
  EXPECT_EQ(Beside(hive), std::vector<std::string>());
  EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
  Write(hive, "Pattern", "*.flac");
  EXPECT_FALSE(Registry::SaveBeforeClose(hive));
  EXPECT_EQ(Stored(hive, "Pattern"), "*.flac");
  EXPECT_EQ(told.Texts(), std::vector<std::string>());
}

// Killing a run at any moment of its saves leaves a store that the next run reads without a word.
TEST(RegistryFile, KillingARunWhileItSavesLeavesAStoreThatReads) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  for (int kill = 0; kill < 30; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      close(progress[0]);
      for (int round = 0;; ++round) {
        {
          Registry reg(hive);
          reg.DeleteKey(kProgram + "\\Categories");
          for (int i = 0; i < 50; ++i) {
            if (!reg.OpenKey(kProgram + "\\Categories\\Category" + std::to_string(i), true)) _exit(1);
            reg.WriteString("Name", "Name " + std::to_string(round));
            reg.WriteInteger("ID", i + 1);
          }
          reg.OpenKey(kProgram, true);
          reg.WriteInteger("Round", round);
        }
        const char tick = 1;
        if (write(progress[1], &tick, 1) != 1) _exit(1);
      }
    }
    close(progress[1]);
    // Killed after a number of saves that grows with each kill, in the midst of the next.
    char tick = 0;
    for (int i = 0; i < 1 + kill % 5; ++i)
      if (read(progress[0], &tick, 1) != 1) break;
    ::kill(run, SIGKILL);
    int status = 0;
    waitpid(run, &status, 0);
    close(progress[0]);
    // The next run.
    ASSERT_TRUE(testenv::FinishesInChild([&] {
      Told told;
      Registry reg(hive);
      if (Registry::Access(hive) != StoreAccess::Usable || Registry::TellOnceIfNotSaved(hive)) return false;
      if (!reg.OpenKey(kProgram, false)) return false;
      const int round = reg.ReadInteger("Round");
      // One save is one transaction: the categories are those of the last round saved.
      if (!reg.OpenKey(kProgram + "\\Categories\\Category49", false)) return false;
      return reg.ReadString("Name") == "Name " + std::to_string(round) && told.Texts().empty();
    }));
  }
}

namespace {

// Runs fn as the unprivileged user 65534 in a child; false when it cannot drop to it.
bool AsAnotherUser(const std::function<bool()>& fn, std::string& report) {
  const std::string out = testenv::MakeTempDir("report") + "/report.txt";
  fs::permissions(fs::path(out).parent_path(), fs::perms::all);
  const bool done = testenv::FinishesInChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      testenv::WriteFile(out, "cannot drop to uid 65534");
      return false;
    }
    return fn();
  });
  std::error_code ec;
  report = fs::exists(out, ec) ? testenv::ReadFile(out) : std::string();
  return done;
}

}  // namespace

// A store the person may not write (the file, its folder, both; in rollback and write-ahead mode,
// also with a hot journal left beside it) is read whole, read-only from the start and told once
// then; nothing is made beside it and the file stays byte for byte. Run as an unprivileged user.
TEST(RegistryFile, AStoreThePersonMayNotWriteIsReadOnlyFromTheStart) {
  const struct {
    const char* what;
    bool wal;
    bool hotJournal;
    fs::perms file, folder;
  } cases[] = {
      {"a read-only file", false, false, fs::perms(0444), fs::perms(0777)},
      {"a read-only folder, rollback journal", false, false, fs::perms(0666), fs::perms(0555)},
      {"a read-only folder, write-ahead log", true, false, fs::perms(0666), fs::perms(0555)},
      {"a read-only folder with a hot journal", false, true, fs::perms(0666), fs::perms(0555)},
      {"both", false, false, fs::perms(0444), fs::perms(0555)},
  };
  if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  // A folder every user may reach.
  char base[] = "/tmp/musdex-readonly-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  fs::permissions(base, fs::perms(0755));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = std::string(base) + "/" + std::to_string(++n);
    fs::create_directories(dir);
    const std::string hive = dir + "/registry.sqlite";
    ASSERT_TRUE(
        Exec(hive, std::string(c.wal ? "PRAGMA journal_mode=WAL;" : "") + testenv::kOurTables +
                       "INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software');"
                       " INSERT INTO vals(key, name, fold, type, data) VALUES(1, 'Pattern', 'pattern', 1,"
                       " '*.ogg');"));
    if (c.hotJournal) {
      testenv::LeaveAHotJournal(hive);
      ASSERT_TRUE(fs::exists(hive + "-journal"));
      fs::permissions(hive + "-journal", fs::perms(0644));
    }
    fs::permissions(hive, c.file);
    fs::permissions(dir, c.folder);
    const std::string bytes = testenv::ReadFile(hive);
    const std::vector<std::string> beside = Beside(hive);
    std::string report;
    const bool ok = AsAnotherUser(
        [&] {
          Told told;
          Registry reg(hive);
          std::string seen;
          if (Registry::Access(hive) != StoreAccess::ReadOnly) seen += "not read-only; ";
          if (!reg.OpenKey("\\Software", false) || reg.ReadString("Pattern") != "*.ogg") seen += "not read; ";
          reg.WriteString("Pattern", "*.mp3");
          if (reg.ReadString("Pattern") != "*.ogg") seen += "a write was taken; ";
          if (!Registry::TellOnceIfNotSaved(hive) || Registry::TellOnceIfNotSaved(hive))
            seen += "not told once; ";
          if (Registry::SaveBeforeClose(hive)) seen += "told at the close; ";
          const std::vector<std::string> texts = told.Texts();
          if (texts.size() != 1 || texts[0].find("cannot be written") == std::string::npos ||
              texts[0].find(hive) == std::string::npos)
            seen += "told: " + (texts.empty() ? std::string("nothing") : texts[0]);
          if (!seen.empty()) testenv::WriteFile(std::string(base) + "/seen", seen);
          return seen.empty();
        },
        report);
    std::error_code ec;
    if (report == "cannot drop to uid 65534") GTEST_SKIP() << report;
    EXPECT_TRUE(ok) << (fs::exists(std::string(base) + "/seen", ec)
                            ? testenv::ReadFile(std::string(base) + "/seen")
                            : std::string());
    fs::remove(std::string(base) + "/seen", ec);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_TRUE(testenv::ReadFile(hive) == bytes) << "the file changed";
    EXPECT_EQ(Beside(hive), beside) << "something was made or taken beside the file";
  }
  fs::remove_all(base);
}

// A store whose key ids are used up: a key can no longer be made, and that write alone is dropped;
// a write into a key that exists still lands, and nothing is told.
TEST(RegistryFile, AStoreWhoseIdsAreUsedUpStillTakesWritesIntoItsKeys) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  ASSERT_TRUE(Exec(hive, std::string(testenv::kOurTables) +
                             "INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
                             " (9223372036854775807, 1, 'Last', 'last');"));
  Told told;
  {
    Registry reg(hive);
    EXPECT_FALSE(reg.OpenKey("\\Software\\New", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Last", false));
    reg.WriteString("Kept", "yes");
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    reg.WriteInteger("Count", 2);
  }
  EXPECT_FALSE(Registry::SavesPending(hive));
  EXPECT_EQ(Stored(hive, "Kept"), "yes");
  EXPECT_EQ(Stored(hive, "Count"), "2");
  EXPECT_FALSE(Registry::SaveBeforeClose(hive));
  EXPECT_EQ(told.Texts(), std::vector<std::string>());
}

// A disk that fills before the close: the close's save fails, and the person is told once, with
// the true reason; once there is room again nothing else holds the writes back.
TEST(RegistryFile, ADiskThatFillsIsToldOnceForWhatItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root to mount";
  const std::string dir = testenv::MakeTempDir("disk");
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  const std::string hive = dir + "/registry.sqlite";
  {
    Write(hive, "Pattern", "*.ogg");
    ASSERT_EQ(Stored(hive, "Pattern"), "*.ogg");
    // Filled to the last block.
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    Told told;
    {
      Registry reg(hive);
      ASSERT_TRUE(reg.OpenKey(kProgram + "\\Forms\\MainWin", true));
      for (int i = 0; i < 200; ++i) reg.WriteString("Place" + std::to_string(i), std::string(500, 'p'));
    }
    EXPECT_TRUE(Registry::SavesPending(hive));
    EXPECT_TRUE(Registry::SaveBeforeClose(hive));
    EXPECT_FALSE(Registry::SaveBeforeClose(hive));
    const std::vector<std::string> texts = told.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("the disk is full"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(hive), std::string::npos) << texts[0];
    EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
  }
  EXPECT_EQ(umount2(dir.c_str(), MNT_DETACH), 0);
}

// What the close tells is decided and read under the store's lock, while other threads write: told
// once, whoever asks. (ThreadSanitizer finds no race here, and finds one when the telling reads
// outside the lock.)
TEST(RegistryFile, WhatIsToldIsReadUnderTheStoresLock) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  Write(hive, "Pattern", "*.ogg");
  testenv::HiveLock holder(hive, testenv::kHiveLocks[0].hold);
  ASSERT_TRUE(holder.Held());
  Registry::SetInUseWaitForTests(1);
  Write(hive, "Pattern", "*.mp3");  // waits: the store is held
  ASSERT_TRUE(Registry::SavesPending(hive));
  Told told;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      Registry reg(hive);
      if (reg.OpenKey(kProgram, true)) reg.WriteInteger("Check", i);
    }
  });
  std::vector<std::thread> tellers;
  std::atomic<int> toldNow{0};
  for (int t = 0; t < 2; ++t)
    tellers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        toldNow += Registry::TellOnceIfNotSaved(hive) ? 1 : 0;
        if (i == 25) toldNow += Registry::SaveBeforeClose(hive) ? 1 : 0;
      }
    });
  for (auto& t : tellers) t.join();
  stop = true;
  writer.join();
  Registry::SetInUseWaitForTests(0);
  EXPECT_EQ(toldNow.load(), 1);
  ASSERT_EQ(told.Texts().size(), 1u);
  EXPECT_NE(told.Texts()[0].find("another program is using the file"), std::string::npos) << told.Texts()[0];
}

// A value under a key that another object deleted while the store was held reads as gone, and does
// not come back with the key made anew.
TEST(RegistryFile, AValueUnderAKeyDeletedWhileTheStoreIsHeldIsGone) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  Write(hive, "Pattern", "*.ogg");
  testenv::HiveLock holder(hive, testenv::kHiveLocks[0].hold);
  ASSERT_TRUE(holder.Held());
  Registry::SetInUseWaitForTests(1);
  Registry a(hive);
  ASSERT_TRUE(a.OpenKey(kProgram + "\\Categories\\Category0", true));
  a.WriteString("Name", "Rock");
  EXPECT_TRUE(Registry(hive).DeleteKey(kProgram + "\\Categories"));
  EXPECT_EQ(a.ReadString("Name"), "");
  EXPECT_FALSE(a.ValueExists("Name"));
  Registry b(hive);
  ASSERT_TRUE(b.OpenKey(kProgram + "\\Categories\\Category0", true));
  EXPECT_FALSE(b.ValueExists("Name"));
  a.WriteString("Name", "Jazz");  // into the key deleted: dropped
  EXPECT_FALSE(b.ValueExists("Name"));
  ASSERT_TRUE(holder.Release());
  Registry::SetInUseWaitForTests(0);
  EXPECT_FALSE(Registry::SaveBeforeClose(hive));
  EXPECT_EQ(Stored(hive, "Name"), "-");
}

// A process forked from a run reads the store anew, as it is now, and saves nothing of what its
// parent changed.
TEST(RegistryFile, AForkedChildReadsTheStoreAnew) {
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  Write(hive, "Pattern", "*.ogg");
  Registry held(hive);  // the parent's changes wait while it is there
  ASSERT_TRUE(held.OpenKey(kProgram, false));
  held.WriteString("Theirs", "parent");
  ASSERT_TRUE(Exec(hive, "UPDATE vals SET data = '*.mp3' WHERE name = 'Pattern'"));
  EXPECT_EQ(Read(hive, "Pattern"), "*.ogg");  // read once a run
  EXPECT_TRUE(testenv::FinishesInChild([&] {
    Registry reg(hive);
    if (!reg.OpenKey(kProgram, false) || reg.ReadString("Pattern") != "*.mp3" || reg.ValueExists("Theirs"))
      return false;
    reg.WriteString("Child", "yes");
    return true;
  }));
  EXPECT_EQ(Stored(hive, "Child"), "yes");
  EXPECT_EQ(Stored(hive, "Theirs"), "-");
}
