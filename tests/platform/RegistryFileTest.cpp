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
[[maybe_unused]] std::string StoredAt(const std::string& hive, const std::string& key,
                                      const std::string& name) {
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
