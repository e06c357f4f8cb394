// The settings store and the file under its path, as a backup tool, a crash, a second user and a
// full disk change it while a run goes on: what is written lands in the file at the path now, a
// store left by a killed writer reads as last committed, a store the person may not write is
// read-only from the start, and every failure is told once for what it is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

// The program's key, holding the pattern "*.ogg", as rows of our tables.
constexpr const char* kOurPattern =
    "INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
    " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex');"
    " INSERT INTO vals(key, name, fold, type, data) VALUES(3, 'Pattern', 'pattern', 1, '*.ogg');";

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

// A value as the file alone holds it, its journal or log left out (what a reader that ignored them
// would read), "-" when there is none, "?" when it cannot be read.
std::string Alone(const std::string& hive, const std::string& name) {
  return Stored("file:" + hive + "?immutable=1", name);
}

// A value of a key as another program finds it in the file, by walking the key table; "(no key)"
// when the key is not there, "-" when the value is not.
std::string StoredAt(const std::string& hive, const std::string& key, const std::string& name) {
  sqlite3* db = nullptr;
  std::string found = "?";
  if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    int64_t id = 0;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ? AND fold = lower(?)", -1, &stmt, nullptr);
    std::vector<std::string> parts;
    for (size_t at = 0; at < key.size();) {
      const size_t end = std::min(key.find('\\', at), key.size());
      if (end > at) parts.push_back(key.substr(at, end - at));
      at = end + 1;
    }
    for (const std::string& part : parts) {
      sqlite3_reset(stmt);
      sqlite3_bind_int64(stmt, 1, id);
      sqlite3_bind_text(stmt, 2, part.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) != SQLITE_ROW) {
        id = -1;
        break;
      }
      id = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    found = "(no key)";
    if (id >= 0 && sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE key = ? AND fold = lower(?)", -1,
                                      &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(stmt, 1, id);
      sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                  ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                  : "-";
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  return found;
}

// A writer in write-ahead mode killed after it committed: what it committed is in the log alone,
// and the log and its -shm are left beside the file.
void KillAWalWriterAfter(const std::string& hive, const std::string& sql) {
  const pid_t writer = fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(hive.c_str(), &db);
    sqlite3_exec(db, ("PRAGMA wal_autocheckpoint=0; " + sql).c_str(), nullptr, nullptr, nullptr);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  if (writer > 0) waitpid(writer, &status, 0);
}

// What fn says it saw, run in a child (a read that may hang); "(did not finish)" when it hung or
// threw.
std::string SeenInChild(const std::function<std::string()>& fn,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
  const std::string out = testenv::MakeTempDir("seen") + "/seen.txt";
  if (!testenv::FinishesInChild(
          [&] {
            testenv::WriteFile(out, fn());
            return true;
          },
          limit))
    return "(did not finish)";
  return testenv::ReadFile(out);
}

// A folder of its own on a small file system, filled to the last block, for as long as it lives.
class FullFolder {
 public:
  FullFolder() : dir_(testenv::MakeTempDir("full")) {
    if (geteuid() != 0 || mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0) return;
    mounted_ = true;
    const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  ~FullFolder() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;
  // Empty when no small file system could be mounted (that needs root).
  std::string Path() const { return mounted_ ? dir_ : std::string(); }

 private:
  std::string dir_;
  bool mounted_ = false;
};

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
// a store of ours put back takes the change with what it holds; one deleted, or an empty file moved
// over it, is made anew with all of the run's settings (through a link, where the link leads);
// another program's database, or our tables changed by another program, are left byte for byte,
// nothing of ours lands beside them, and the close says so once, in true words.
TEST(RegistryFile, TheFileWrittenIsTheFileAtThePathNow) {
  const auto theirsAt = [](const std::string& file) {
    const std::string theirs = file + ".theirs";
    Exec(theirs, testenv::kTheirDatabase);
    fs::rename(theirs, file);
  };
  const struct {
    const char* what;
    bool link;  // the path is a link to real/registry.sqlite
    std::function<void(const std::string& file, const std::string& backup)> change;  // file: where it lies
    std::string a, b, c;  // what the file holds of A, B and C after the close ("-": none)
    const char* told;     // "" for nothing
    bool theirs;          // another program's database is there: left as it is
  } cases[] = {
      {"a store of ours put back", false,
       [](const std::string& file, const std::string& backup) { fs::rename(backup, file); }, "1", "2", "-",
       "", false},
      {"deleted", false, [](const std::string& file, const std::string&) { fs::remove(file); }, "1", "2", "1",
       "", false},
      {"an empty file moved over it", false,
       [](const std::string& file, const std::string&) {
         testenv::WriteFile(file + ".empty", "");
         fs::rename(file + ".empty", file);
       },
       "1", "2", "1", "", false},
      {"emptied in place", false,
       [](const std::string& file, const std::string&) { fs::resize_file(file, 0); }, "1", "2", "1", "",
       false},
      {"another program's database moved there", false,
       [&](const std::string& file, const std::string& backup) {
         fs::remove(backup);
         theirsAt(file);
       },
       "?", "?", "?", "was replaced by a file that Musdex did not make", true},
      // The same file (its number unchanged), emptied and made another program's database: the run
      // never read it, and is not told it did.
      {"another program's database made in the same file", false,
       [](const std::string& file, const std::string&) {
         fs::resize_file(file, 0);
         Exec(file, testenv::kTheirDatabase);
       },
       "?", "?", "?", "was replaced by a file that Musdex did not make", true},
      {"our tables given a trigger by another program", false,
       [](const std::string& file, const std::string&) {
         Exec(file,
              "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('one');"
              " CREATE TRIGGER emptied AFTER INSERT ON vals BEGIN DELETE FROM songs; END;");
       },
       "1", "1", "1", "was not made by Musdex", false},
      {"the file a link leads to deleted", true,
       [](const std::string& file, const std::string&) { fs::remove(file); }, "1", "2", "1", "", false},
      {"the file a link leads to deleted with its folder", true,
       [](const std::string& file, const std::string&) { fs::remove_all(fs::path(file).parent_path()); }, "?",
       "?", "?", "which is gone with its folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testenv::MakeTempDir("store");
    const std::string file = c.link ? dir + "/real/registry.sqlite" : dir + "/registry.sqlite";
    const std::string hive = dir + "/registry.sqlite";
    if (c.link) {
      fs::create_directories(dir + "/real");
      fs::create_symlink("real/registry.sqlite", hive);
    }
    const std::string backup = file + ".backup";
    Write(hive, "A", "1");
    Write(hive, "B", "1");
    fs::copy_file(file, backup);
    Write(hive, "C", "1");
    c.change(file, backup);
    std::error_code ec;
    const std::string before = fs::exists(file, ec) ? testenv::ReadFile(file) : std::string();
    Told told;
    Write(hive, "B", "2");
    // What the run holds reads on as the run wrote it.
    EXPECT_EQ(Read(hive, "A"), "1");
    EXPECT_EQ(Read(hive, "B"), "2");
    EXPECT_EQ(Registry::SaveBeforeClose(hive), *c.told != 0);
    ASSERT_EQ(told.Texts().size(), *c.told ? 1u : 0u) << ::testing::PrintToString(told.Texts());
    if (*c.told) {
      EXPECT_NE(told.Texts()[0].find(c.told), std::string::npos) << told.Texts()[0];
      EXPECT_NE(told.Texts()[0].find(hive), std::string::npos) << told.Texts()[0];
      if (c.theirs) {
        EXPECT_EQ(told.Texts()[0].find("read from it"), std::string::npos) << told.Texts()[0];
      }
    }
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(hive)) << "the link was replaced";
      EXPECT_EQ(Beside(hive), std::vector<std::string>());
    }
    if (c.theirs || std::string(c.what).find("trigger") != std::string::npos) {
      EXPECT_TRUE(testenv::ReadFile(file) == before) << "the file changed";
      EXPECT_EQ(Beside(file), std::vector<std::string>());
    }
    if (c.theirs) {
      // A read-write open by the other program still finds its rows.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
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
    EXPECT_EQ(Stored(file, "A"), c.a);
    EXPECT_EQ(Stored(file, "B"), c.b);
    EXPECT_EQ(Stored(file, "C"), c.c);
  }
}

// A store left by a writer that was killed: a hot journal (the uncommitted change spilled into the
// file), or a write-ahead log holding what was committed, with or without its -shm; at its path or
// through a link under another name (SQLite keeps the side files beside the file the link leads
// to); with the temporary folder there, missing or full. A store of ours that the person may write
// is read where it lies, as SQLite recovers it, whatever the temporary folder: the last committed
// values, without a word, recovered in place, nothing made beside the link, and what the run
// writes lands. One that is not ours is read from a private copy; where the temporary folder cannot
// take one, the person is told so, and the file stays as it is.
TEST(RegistryFile, AStoreLeftByAKilledWriterReadsAsSQLiteRecoversIt) {
  const struct {
    const char* what;
    bool ours;
    // Leaves the writer's remains beside the file; gives what the file alone holds of the pattern.
    std::function<void(const std::string& file)> kill;
    const char* alone;      // the pattern in the file alone (a reader that ignores the side files)
    const char* committed;  // the pattern as last committed
  } stores[] = {
      {"a hot journal", true, [](const std::string& file) { testenv::LeaveAHotJournal(file); }, "*.mp3",
       "*.ogg"},
      {"a write-ahead log with its -shm", true,
       [](const std::string& file) {
         Exec(file, "PRAGMA journal_mode=WAL");
         KillAWalWriterAfter(file, "UPDATE vals SET data = '*.flac' WHERE name = 'Pattern'");
       },
       "*.ogg", "*.flac"},
      {"a write-ahead log without its -shm", true,
       [](const std::string& file) {
         Exec(file, "PRAGMA journal_mode=WAL");
         KillAWalWriterAfter(file, "UPDATE vals SET data = '*.flac' WHERE name = 'Pattern'");
         fs::remove(file + "-shm");
       },
       "*.ogg", "*.flac"},
      {"another program's store with a hot journal", false,
       [](const std::string& file) {
         Exec(file, "CREATE TABLE songs(title TEXT)");
         testenv::LeaveAHotJournal(file);
       },
       "*.mp3", "*.ogg"},
  };
  FullFolder full;
  const std::string missing = testenv::MakeTempDir("tmp") + "/missing";
  const struct {
    const char* what;
    std::string folder;  // TMPDIR, unset when empty
    const char* told;    // when a copy is needed
  } temps[] = {
      {"the temporary folder there", testenv::MakeTempDir("tmp"), ""},
      {"the temporary folder unset", "", ""},
      {"the temporary folder missing", missing, "is missing"},
      {"the temporary folder full", full.Path(), "is full"},
  };
  if (full.Path().empty())
    std::printf(
        "[ SKIPPED  ] the full temporary folder: a small file system of its own needs root to mount\n");
  for (const auto& store : stores)
    for (const bool link : {false, true})
      for (const auto& temp : temps) {
        if (std::string(temp.what).find("full") != std::string::npos && temp.folder.empty()) continue;
        SCOPED_TRACE(std::string(store.what) + (link ? ", through a link, " : ", at its path, ") + temp.what);
        const std::string dir = testenv::MakeTempDir("store");
        fs::create_directories(dir + "/real");
        const std::string file = link ? dir + "/real/store.sqlite" : dir + "/registry.sqlite";
        const std::string hive = dir + "/registry.sqlite";
        if (link) fs::create_symlink("real/store.sqlite", hive);
        ASSERT_TRUE(Exec(file, std::string(testenv::kOurTables) + kOurPattern));
        store.kill(file);
        // What is tested is there: the file alone holds what the writer left in it.
        ASSERT_EQ(Alone(file, "Pattern"), store.alone) << "the writer's remains are not what the row says";
        if (std::string(store.what).find("hot journal") != std::string::npos) {
          ASSERT_TRUE(fs::exists(file + "-journal")) << "no journal was left";
        }
        const std::string bytes = testenv::ReadFile(file);
        const std::vector<std::string> beside = Beside(file);
        testenv::ScopedEnv tmpdir(
            "TMPDIR", temp.folder.empty() ? std::nullopt : std::optional<std::string>(temp.folder));
        const bool copied = !store.ours;
        const bool told = copied && *temp.told;
        Told person;
        EXPECT_EQ(Registry::Access(hive), !store.ours
                                              ? (told ? StoreAccess::Unreadable : StoreAccess::ReadOnly)
                                              : StoreAccess::Usable);
        EXPECT_EQ(Read(hive, "Pattern"), told ? "(no key)" : store.committed);
        EXPECT_EQ(Registry::TellOnceIfNotSaved(hive), copied);
        if (store.ours) {
          // A hot journal rolled back where it lies.
          EXPECT_FALSE(fs::exists(file + "-journal"));
          Write(hive, "Pattern", "*.wav");
          EXPECT_FALSE(Registry::SaveBeforeClose(hive));
          EXPECT_EQ(Stored(file, "Pattern"), "*.wav");
          EXPECT_EQ(person.Texts(), std::vector<std::string>());
        } else {
          EXPECT_TRUE(testenv::ReadFile(file) == bytes) << "the file changed";
          EXPECT_EQ(Beside(file), beside);
          ASSERT_EQ(person.Texts().size(), 1u);
          const std::string text = person.Texts()[0];
          EXPECT_NE(text.find(hive), std::string::npos) << text;
          if (told) {
            EXPECT_NE(text.find("the temporary folder \"" + temp.folder + "\" " + temp.told),
                      std::string::npos)
                << text;
          } else {
            EXPECT_NE(text.find("was not made by Musdex"), std::string::npos) << text;
          }
          EXPECT_EQ(text.find("you may not read it"), std::string::npos) << text;
        }
        if (link) {
          EXPECT_EQ(Beside(hive), std::vector<std::string>());
        }
        // No private copy is left.
        if (!temp.folder.empty() && fs::is_directory(temp.folder)) {
          for (const auto& entry : fs::directory_iterator(temp.folder)) {
            EXPECT_EQ(entry.path().filename().string().rfind("musdex-store-", 0), std::string::npos)
                << entry.path();
          }
        }
      }
}

// Side files that are no files, as SQLite would meet them beside the file: a -journal that is a
// FIFO (a reader that opened it would wait for ever), a -wal that is a link to /dev/zero (a copy of
// it would fill the disk). The start is bounded: the file is read alone, nothing is opened, copied or
// made beside it, the store is not written, and the person is told why, at once.
TEST(RegistryFile, SideFilesThatAreNoFilesNeitherHangNorFillTheDisk) {
  const struct {
    const char* what;
    bool wal;
    const char* side;
    std::function<void(const std::string& side)> make;
  } cases[] = {
      {"a FIFO as the journal", false, "-journal",
       [](const std::string& side) { ASSERT_EQ(mkfifo(side.c_str(), 0600), 0); }},
      {"a FIFO as the log", true, "-wal",
       [](const std::string& side) { ASSERT_EQ(mkfifo(side.c_str(), 0600), 0); }},
      {"a link to /dev/zero as the log", true, "-wal",
       [](const std::string& side) { fs::create_symlink("/dev/zero", side); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testenv::MakeTempDir("store");
    const std::string hive = dir + "/registry.sqlite";
    ASSERT_TRUE(
        Exec(hive, std::string(c.wal ? "PRAGMA journal_mode=WAL;" : "") + testenv::kOurTables + kOurPattern));
    c.make(hive + c.side);
    const std::string bytes = testenv::ReadFile(hive);
    const std::string temp = testenv::MakeTempDir("tmp");
    testenv::ScopedEnv tmpdir("TMPDIR", temp);
    const std::string seen = SeenInChild(
        [&] {
          Told told;
          std::string s;
          if (Registry::Access(hive) != StoreAccess::ReadOnly) s += "not read-only; ";
          if (Read(hive, "Pattern") != "*.ogg") s += "read: " + Read(hive, "Pattern") + "; ";
          Registry reg(hive);
          if (reg.OpenKey(kProgram + "\\New", true)) s += "a key was made; ";
          if (reg.OpenKey(kProgram, false)) reg.WriteString("Pattern", "*.mp3");
          if (reg.ReadString("Pattern") != "*.ogg") s += "a write was taken; ";
          if (!Registry::TellOnceIfNotSaved(hive)) s += "not told at the start; ";
          Registry::SaveBeforeClose(hive);
          for (const std::string& t : told.Texts()) s += "told: " + t + "; ";
          return s;
        },
        std::chrono::milliseconds(20000));
    EXPECT_EQ(seen, "told: The settings store \"" + hive + "\" cannot be written: \"" + hive + c.side +
                        "\" beside it is no plain file. The settings are read from it, but changes made now "
                        "will not be saved there.; ");
    EXPECT_TRUE(testenv::ReadFile(hive) == bytes) << "the file changed";
    std::error_code ec;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(hive + c.side, ec)) ||
                fs::is_symlink(fs::symlink_status(hive + c.side, ec)));
    EXPECT_TRUE(fs::is_empty(temp)) << "something was copied";
  }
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

// Runs fn in a child as the unprivileged user 65534, with a folder of its own as its TMPDIR (the
// test's own temporary folder may be one it cannot reach); gives what fn saw ("" when all was as
// it should be), what ended it, or that it cannot drop to that user. What it saw comes back
// through a pipe, so that it needs no file it may write.
std::string AsAnotherUser(const std::string& own, const std::function<std::string()>& fn) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string seen;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      seen = "cannot drop to uid 65534";
    } else {
      setenv("TMPDIR", own.c_str(), 1);
      try {
        seen = fn();
      } catch (const std::exception& e) {
        seen = std::string("threw ") + e.what();
      }
    }
    for (size_t done = 0; done < seen.size();) {
      const ssize_t n = write(out[1], seen.data() + done, seen.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);  // the parent's exit handlers are not this child's
  }
  close(out[1]);
  std::string seen;
  bool hung = false;
  for (char buffer[4096];;) {
    pollfd wait{out[0], POLLIN, 0};
    if (poll(&wait, 1, 60000) != 1) {
      hung = true;
      kill(child, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (hung) return "did not finish; saw: " + seen;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ended with status " + std::to_string(status) + "; saw: " + seen;
  return seen;
}

}  // namespace

// A store the person may not write (the file, its folder, both; in rollback and write-ahead mode,
// also with a hot journal left beside it; the folder of the file that a link in the person's own
// folder leads to; a log and -shm of another user's beside it) is read whole, read-only from the
// start and told once then; nothing is made beside it or the link, and the file stays byte for byte.
// Run as an unprivileged user, who gets a folder of its own for what it must copy.
TEST(RegistryFile, AStoreThePersonMayNotWriteIsReadOnlyFromTheStart) {
  const struct {
    const char* what;
    bool wal;
    bool hotJournal;
    fs::perms file, folder;
    bool link;     // the path is a link, in a folder the person may write, to the file
    bool rootLog;  // a log holding the last commit and its -shm, both root's, beside the file
  } cases[] = {
      {"a read-only file", false, false, fs::perms(0444), fs::perms(0777), false, false},
      {"a read-only folder, rollback journal", false, false, fs::perms(0666), fs::perms(0555), false, false},
      {"a read-only folder, write-ahead log", true, false, fs::perms(0666), fs::perms(0555), false, false},
      {"a read-only folder with a hot journal", false, true, fs::perms(0666), fs::perms(0555), false, false},
      {"both", false, false, fs::perms(0444), fs::perms(0555), false, false},
      {"a link to a file in a folder of root's", false, false, fs::perms(0666), fs::perms(0755), true, false},
      {"a write-ahead log and -shm of root's", true, false, fs::perms(0666), fs::perms(0777), false, true},
  };
  if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  // A folder every user may reach, wherever the test's own temporary folder is.
  char base[] = "/tmp/musdex-readonly-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  fs::permissions(base, fs::perms(0755));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = std::string(base) + "/" + std::to_string(++n);
    fs::create_directories(dir);
    const std::string file = dir + "/registry.sqlite";
    std::string hive = file;
    if (c.link) {
      fs::create_directories(dir + "/mine");
      fs::permissions(dir + "/mine", fs::perms(0777));
      hive = dir + "/mine/registry.sqlite";
      fs::create_symlink("../registry.sqlite", hive);
    }
    ASSERT_TRUE(Exec(file, std::string(c.wal ? "PRAGMA journal_mode=WAL;" : "") + testenv::kOurTables +
                               kOurPattern + (c.rootLog ? "UPDATE vals SET data = '*.wav';" : "")));
    if (c.rootLog) {
      KillAWalWriterAfter(file, "UPDATE vals SET data = '*.ogg' WHERE name = 'Pattern'");
      ASSERT_EQ(Beside(file), (std::vector<std::string>{"-wal", "-shm"}));
      ASSERT_EQ(Alone(file, "Pattern"), "*.wav") << "the last commit is not in the log alone";
    }
    if (c.hotJournal) {
      testenv::LeaveAHotJournal(file);
      ASSERT_TRUE(fs::exists(file + "-journal"));
      fs::permissions(file + "-journal", fs::perms(0644));
    }
    fs::permissions(file, c.file);
    fs::permissions(dir, c.folder);
    const std::string own = std::string(base) + "/own-" + std::to_string(n);
    fs::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    const std::string bytes = testenv::ReadFile(file);
    const std::vector<std::string> beside = Beside(file);
    const std::string seen = AsAnotherUser(own, [&] {
      Told told;
      Registry reg(hive);
      std::string s;
      if (Registry::Access(hive) != StoreAccess::ReadOnly) s += "not read-only; ";
      if (!reg.OpenKey(kProgram, false) || reg.ReadString("Pattern") != "*.ogg")
        s += "read: " + reg.ReadString("Pattern") + "; ";
      reg.WriteString("Pattern", "*.mp3");
      if (reg.ReadString("Pattern") != "*.ogg") s += "a write was taken; ";
      if (!Registry::TellOnceIfNotSaved(hive) || Registry::TellOnceIfNotSaved(hive)) s += "not told once; ";
      if (Registry::SaveBeforeClose(hive)) s += "told at the close; ";
      const std::vector<std::string> texts = told.Texts();
      if (texts.size() != 1 || texts[0].find("cannot be written") == std::string::npos ||
          texts[0].find(hive) == std::string::npos)
        s += "told: " + ::testing::PrintToString(texts);
      return s;
    });
    if (seen == "cannot drop to uid 65534") GTEST_SKIP() << seen;
    EXPECT_EQ(seen, "");
    fs::permissions(dir, fs::perms(0755));
    EXPECT_TRUE(testenv::ReadFile(file) == bytes) << "the file changed";
    EXPECT_EQ(Beside(file), beside) << "something was made or taken beside the file";
    if (c.link) {
      EXPECT_EQ(Beside(hive), std::vector<std::string>()) << "something was made beside the link";
    }
    EXPECT_TRUE(fs::is_empty(own)) << "a private copy was left";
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

// A disk that fills before the close, or a file-size limit the file would pass (a quota is told the
// same way): the close's save fails, and the person is told once, with the true reason; what was
// saved before stays. The store's code is called directly here, so the test ignores the file-size
// signal as the program's start does; the program itself under a limit is StoreStartTest's.
TEST(RegistryFile, ADiskThatFillsIsToldOnceForWhatItIs) {
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "a file-size limit" : "a full disk");
    std::string dir = testenv::MakeTempDir("disk");
    if (!limit && geteuid() != 0) {
      std::printf("[ SKIPPED  ] the full disk: a small file system of its own needs root to mount\n");
      continue;
    }
    if (!limit && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
      std::printf("[ SKIPPED  ] the full disk: cannot mount a small file system here: %s\n",
                  std::strerror(errno));
      continue;
    }
    // Unmounted however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        limit ? nullptr : &dir, [](const std::string* d) { umount2(d->c_str(), MNT_DETACH); });
    const std::string hive = dir + "/registry.sqlite";
    Write(hive, "Pattern", "*.ogg");
    ASSERT_EQ(Stored(hive, "Pattern"), "*.ogg");
    std::optional<testenv::FileSizeLimit> sizeLimit;
    if (limit) {
      sizeLimit.emplace(static_cast<rlim_t>(fs::file_size(hive)));
      ASSERT_TRUE(sizeLimit->Active());
    } else {
      // Filled to the last block.
      const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'x');
      while (write(fd, block.data(), block.size()) > 0) {
      }
      close(fd);
    }
    Told told;
    {
      Registry reg(hive);
      ASSERT_TRUE(reg.OpenKey(kProgram + "\\Forms\\MainWin", true));
      for (int i = 0; i < 200; ++i) reg.WriteString("Place" + std::to_string(i), std::string(500, 'p'));
    }
    EXPECT_TRUE(Registry::SavesPending(hive));
    EXPECT_TRUE(Registry::SaveBeforeClose(hive));
    EXPECT_FALSE(Registry::SaveBeforeClose(hive));
    sizeLimit.reset();
    const std::vector<std::string> texts = told.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("the disk is full"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(hive), std::string::npos) << texts[0];
    EXPECT_EQ(Stored(hive, "Pattern"), "*.ogg");
  }
}

// What a run writes lands in the file, read anew by another program, also where the run held it
// already or never held it: a value deleted does not come back; a key deleted by a path relative to
// the open key is that key, not a root key of that name; a list written whole over another run's
// lands whole (the store held [10, 11]; another run saved [12, 13, 10, 11]; this run, which had read
// [10, 11], saves [11, 10]: Count 2, [11, 10]); a key another run made, deleted by this one, is
// gone with what it held; a key made by the run takes over no rows left in the file under an id no
// key has.
TEST(RegistryFile, EveryWriteOfARunLandsInTheFile) {
  const std::string settings = kProgram + "\\Settings";
  const struct {
    const char* what;
    std::function<void(const std::string& hive)> before;  // other runs, before and while this one reads
    std::function<void(const std::string& hive)> run;     // this run
    std::vector<std::array<std::string, 3>> stored;       // key, value, what the file holds
  } cases[] = {
      {"a value deleted",
       [&](const std::string& hive) { Write(hive, "Extra", "yes"); },
       [&](const std::string& hive) {
         Registry reg(hive);
         ASSERT_TRUE(reg.OpenKey(kProgram, false));
         EXPECT_TRUE(reg.DeleteValue("Extra"));
       },
       {{kProgram, "Extra", "-"}}},
      {"a key deleted by a relative path",
       [&](const std::string& hive) {
         Registry reg(hive);
         ASSERT_TRUE(reg.OpenKey("\\Categories", true));
         reg.WriteString("Keep", "root");
         ASSERT_TRUE(reg.OpenKey(kProgram + "\\Categories\\Category0", true));
         reg.WriteString("Name", "Rock");
       },
       [&](const std::string& hive) {
         Registry reg(hive);
         ASSERT_TRUE(reg.OpenKey(kProgram, false));
         EXPECT_TRUE(reg.DeleteKey("Categories"));
       },
       {{"\\Categories", "Keep", "root"}, {kProgram + "\\Categories\\Category0", "Name", "(no key)"}}},
      {"a list written whole over another run's",
       [&](const std::string& hive) {
         const auto list = [&](std::vector<int> ids) {
           Registry reg(hive);
           ASSERT_TRUE(reg.OpenKey(settings + "\\Columns", true));
           reg.WriteInteger("Count", static_cast<int32_t>(ids.size()));
           for (size_t i = 0; i < ids.size(); ++i) reg.WriteInteger("Column" + std::to_string(i), ids[i]);
         };
         ASSERT_TRUE(testenv::FinishesInChild([&] {
           list({10, 11});
           return true;
         }));
         EXPECT_EQ(Registry(hive).KeyExists(settings + "\\Columns"), true);  // read by this run
         ASSERT_TRUE(testenv::FinishesInChild([&] {
           list({12, 13, 10, 11});
           return true;
         }));
       },
       [&](const std::string& hive) {
         Registry reg(hive);
         ASSERT_TRUE(reg.OpenKey(settings + "\\Columns", true));
         reg.WriteInteger("Count", 2);
         reg.WriteInteger("Column0", 11);
         reg.WriteInteger("Column1", 10);
       },
       {{settings + "\\Columns", "Count", "2"},
        {settings + "\\Columns", "Column0", "11"},
        {settings + "\\Columns", "Column1", "10"}}},
      {"a key that another run made deleted",
       [&](const std::string& hive) {
         Write(hive, "Pattern", "*.ogg");  // read by this run: no categories
         ASSERT_TRUE(testenv::FinishesInChild([&] {
           Registry reg(hive);
           if (!reg.OpenKey(kProgram + "\\Categories\\Category1", true)) return false;
           reg.WriteString("Name", "Theirs");
           return true;
         }));
       },
       [&](const std::string& hive) {
         Registry reg(hive);
         EXPECT_FALSE(reg.DeleteKey(kProgram + "\\Categories"));  // this run held none
         ASSERT_TRUE(reg.OpenKey(kProgram + "\\Categories\\Category0", true));
         reg.WriteString("Name", "Ours");
       },
       {{kProgram + "\\Categories\\Category1", "Name", "(no key)"},
        {kProgram + "\\Categories\\Category0", "Name", "Ours"}}},
      {"a key made over rows left under an id no key has",
       [&](const std::string& hive) {
         Write(hive, "Pattern", "*.ogg");
         ASSERT_TRUE(
             Exec(hive,
                  "INSERT INTO vals(key, name, fold, type, data) SELECT seq + 1, 'Name', 'name', 1, 'stale'"
                  " FROM sqlite_sequence WHERE name = 'keys';"));
         Registry::ForgetHive(hive);  // read anew, as the next run reads it
       },
       [&](const std::string& hive) {
         Registry reg(hive);
         ASSERT_TRUE(reg.OpenKey(kProgram + "\\New", true));
         EXPECT_FALSE(reg.ValueExists("Name"));
         reg.WriteString("Left", "10");
       },
       {{kProgram + "\\New", "Name", "-"}, {kProgram + "\\New", "Left", "10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
    c.before(hive);
    c.run(hive);
    EXPECT_FALSE(Registry::SavesPending(hive));
    for (const auto& [key, name, value] : c.stored)
      EXPECT_EQ(StoredAt(hive, key, name), value) << key << " " << name;
  }
}

// A run that ends by exit() while a write waits (Qt ends the program so when its display goes
// away): the write is saved at exit, and the save uses nothing destroyed before it (the
// AddressSanitizer build reports a use after free otherwise). The run is a process of its own: this
// program started again, with only this test.
TEST(RegistryFile, AWriteWaitingAtExitIsSaved) {
  if (const char* hive = std::getenv("MUSDEX_TEST_EXIT_HIVE")) {
    auto* reg = new Registry(hive);  // never destroyed: its write waits
    if (reg->OpenKey(kProgram, true)) reg->WriteString("Pattern", "*.exit");
    std::exit(0);
  }
  const std::string dir = testenv::MakeTempDir("exit");
  const std::string hive = dir + "/registry.sqlite", log = dir + "/run.txt";
  Write(hive, "Pattern", "*.ogg");
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    setenv("MUSDEX_TEST_EXIT_HIVE", hive.c_str(), 1);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execl("/proc/self/exe", "registry_file_test", "--gtest_filter=RegistryFile.AWriteWaitingAtExitIsSaved",
          nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  const std::string said = testenv::ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n" << said;
  EXPECT_EQ(said.find("AddressSanitizer"), std::string::npos) << said;
  EXPECT_EQ(Stored(hive, "Pattern"), "*.exit");
}

// Reading is bounded as a value's data is: keys given as a view without end, a view of names of
// 100 MB, and names and folds of 100 MB in a store of ours are read within a few seconds, without
// loading them, in a process whose address space is limited; the interface does not throw. What
// can be read of a store of ours is read.
TEST(RegistryFile, ReadingIsBoundedWhateverTheStoreHolds) {
  const std::string big = "printf('%.*c', 100000000, 'x')";
  const struct {
    const char* what;
    std::string sql;
    const char* seen;  // access, the pattern, the root's keys, the program key's values
  } cases[] = {
      {"keys as a view without end",
       "CREATE VIEW keys AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r)"
       " SELECT i AS id, 0 AS parent, 'Key' || i AS name, 'key' || i AS fold FROM r;"
       " CREATE TABLE vals(key, name, fold, type, data);",
       "unreadable, , {}, {}"},
      // The name is never made: the view gives no key.
      {"keys as a view of names of 100 MB",
       "CREATE VIEW keys AS SELECT 1 AS id, 0 AS parent, " + big +
           " AS name, 'x' AS fold; CREATE TABLE vals(key, name, fold, type, data);",
       "read-only, , {}, {}"},
      {"names and folds of 100 MB in a store of ours",
       std::string(testenv::kOurTables) + kOurPattern +
           "INSERT INTO keys(id, parent, name, fold) VALUES(10, 0, " + big +
           ", 'big'); INSERT INTO vals(key, name, fold, type, data) VALUES(3, 'Big', " + big +
           ", 1, 'x'), (3, " + big + ", 'long', 1, 'y');",
       "usable, *.ogg, { \"Software\" }, { \"Pattern\", \"Big\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
    ASSERT_TRUE(Exec(hive, c.sql));
    const auto started = std::chrono::steady_clock::now();
    const std::string seen = SeenInChild([&] {
      std::string vm;
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) vm = line.substr(7);
      const rlim_t room = static_cast<rlim_t>(std::stoull(vm)) * 1024 + (rlim_t{128} << 20);
      const rlimit limit{room, room};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit: ") + std::strerror(errno);
      try {
        Registry reg(hive);
        const StoreAccess access = Registry::Access(hive);
        const std::string pattern = reg.OpenKey(kProgram, false) ? reg.ReadString("Pattern") : "";
        const std::vector<std::string> values = reg.GetValueNames();
        reg.CloseKey();
        return std::string(access == StoreAccess::Usable     ? "usable"
                           : access == StoreAccess::ReadOnly ? "read-only"
                                                             : "unreadable") +
               ", " + pattern + ", " + ::testing::PrintToString(reg.GetKeyNames()) + ", " +
               ::testing::PrintToString(values);
      } catch (...) {
        return std::string("threw");
      }
    });
    EXPECT_EQ(seen, c.seen);
    // Bounded generously for a loaded machine: what is unbounded takes minutes or never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  }
}

// A private copy outlives no process: one left in the temporary folder by a process that is gone
// (killed while it read) is removed by the next read that needs one; one of a process still there
// is kept, and the read leaves none of its own.
TEST(RegistryFile, PrivateCopiesOfProcessesThatAreGoneAreRemoved) {
  const std::string temp = testenv::MakeTempDir("tmp");
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string left = temp + "/musdex-store-" + std::to_string(gone) + "-AbCdEf";
  const std::string kept = temp + "/musdex-store-" + std::to_string(getppid()) + "-AbCdEf";
  for (const std::string& copy : {left, kept}) {
    fs::create_directories(copy);
    testenv::WriteFile(copy + "/store", std::string(4096, 's'));
  }
  const std::string hive = testenv::MakeTempDir("store") + "/registry.sqlite";
  ASSERT_TRUE(Exec(hive, std::string(testenv::kOurTables) + kOurPattern + "CREATE TABLE songs(title TEXT);"));
  testenv::LeaveAHotJournal(hive);
  ASSERT_TRUE(fs::exists(hive + "-journal"));
  testenv::ScopedEnv tmpdir("TMPDIR", temp);
  EXPECT_EQ(Registry::Access(hive), StoreAccess::ReadOnly);  // not ours: read from a copy
  EXPECT_EQ(Read(hive, "Pattern"), "*.ogg");
  std::vector<std::string> there;
  for (const auto& entry : fs::directory_iterator(temp)) there.push_back(entry.path().string());
  EXPECT_EQ(there, std::vector<std::string>{kept});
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
