#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "HiveLock.h"
#include "StoreShapes.h"
#include "TestEnv.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

using namespace platform;

namespace {

// A connection of the test's own, as another program would have one: it waits for the registry's
// short transactions instead of failing on them.
sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << (db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  return db;
}

void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = OpenRaw(path);
  if (!db) return;
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// The first column of the first row of a query with one text parameter and one integer, or -1.
int64_t QueryInt(const std::string& hive, const char* sql, const std::string& text = {}, int64_t number = 0) {
  sqlite3* db = OpenRaw(hive);
  if (!db) return -1;
  int64_t result = -1;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    if (sqlite3_bind_parameter_count(stmt) >= 1)
      sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(stmt) >= 2) sqlite3_bind_int64(stmt, 2, number);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
      result = sqlite3_column_int64(stmt, 0);
    else if (rc != SQLITE_DONE)
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

int64_t KeyId(const std::string& hive, const std::string& fold, int64_t parent) {
  return QueryInt(hive, "SELECT id FROM keys WHERE fold = ? AND parent = ?", fold, parent);
}

int64_t CountRows(const std::string& hive, const char* table) {
  return QueryInt(hive, (std::string("SELECT count(*) FROM ") + table).c_str());
}

// Puts the ids of the program's keys in for ":m" (Musdex), ":cat" (its Categories) and ":sub"
// (Categories\Category0).
std::string WithIds(const std::string& hive, std::string sql) {
  const int64_t software = KeyId(hive, "software", 0);
  const int64_t program = KeyId(hive, "musdex", KeyId(hive, "vodavireved", software));
  const int64_t categories = KeyId(hive, "categories", program);
  const int64_t category0 = KeyId(hive, "category0", categories);
  for (const auto& [name, id] :
       {std::pair<std::string, int64_t>{":cat", categories}, {":sub", category0}, {":m", program}})
    for (size_t at; (at = sql.find(name)) != std::string::npos;)
      sql.replace(at, name.size(), std::to_string(id));
  return sql;
}

}  // namespace

TEST(Registry, ValueSemantics) {
  Registry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\VodAvireved\\Musdex", false));
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\VodAvireved\\Musdex");
  reg.WriteString("Pattern", "*.mp3;*.wma");
  reg.WriteInteger("GroupBy", 3);
  reg.WriteBool("ReadID3", true);
  const uint8_t blob[] = {0, 1, 2, 255};
  reg.WriteBinary("Placement", blob, sizeof blob);
  reg.WriteBinary("Empty", nullptr, 0);

  struct Case {
    std::string name;
    RegDataType type;
    std::string asString;
    bool integerThrows;
  } cases[] = {
      {"pattern", RegDataType::rdString, "*.mp3;*.wma", true},  // names ignore case
      {"GROUPBY", RegDataType::rdInteger, "", false},          {"ReadID3", RegDataType::rdInteger, "", false},
      {"Placement", RegDataType::rdBinary, "", true},          {"Missing", RegDataType::rdUnknown, "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg.GetDataType(c.name), c.type) << c.name;
    EXPECT_EQ(reg.ValueExists(c.name), c.type != RegDataType::rdUnknown) << c.name;
    EXPECT_EQ(reg.ReadString(c.name), c.asString) << c.name;
    if (c.integerThrows) {
      EXPECT_THROW(reg.ReadInteger(c.name), RegistryError) << c.name;
      EXPECT_THROW(reg.ReadBool(c.name), RegistryError) << c.name;
    } else {
      EXPECT_NO_THROW(reg.ReadInteger(c.name)) << c.name;
    }
  }
  EXPECT_EQ(reg.ReadInteger("GroupBy"), 3);
  EXPECT_TRUE(reg.ReadBool("ReadID3"));
  EXPECT_EQ(reg.ReadBinary("Placement"), std::vector<uint8_t>(blob, blob + 4));
  EXPECT_EQ(reg.ReadBinary("Empty"), std::vector<uint8_t>());
  EXPECT_THROW(reg.ReadBinary("Pattern"), RegistryError);

  // A rewrite may change the type; it keeps the first name and the first place in the order.
  reg.WriteInteger("PATTERN", -7);
  EXPECT_EQ(reg.ReadInteger("Pattern"), -7);
  EXPECT_EQ(reg.ReadString("Pattern"), "");
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"Pattern", "GroupBy", "ReadID3", "Placement", "Empty"}));
  EXPECT_TRUE(reg.DeleteValue("readid3"));
  EXPECT_FALSE(reg.DeleteValue("ReadID3"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Pattern", "GroupBy", "Placement", "Empty"}));

  // Unicode names fold too.
  reg.WriteString("\xC3\x84rger", "x");  // Ärger
  EXPECT_EQ(reg.ReadString("\xC3\xA4RGER"), "x");

  // Another object on the same hive sees it all.
  Registry other;
  ASSERT_TRUE(other.OpenKey("\\software\\vodavireved\\MUSDEX", false));
  EXPECT_EQ(other.ReadInteger("GroupBy"), 3);

  // And so does the next run, which reads the file anew.
  EXPECT_FALSE(Registry::SaveBeforeClose());
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Registry next;
    return next.OpenKey("\\Software\\VodAvireved\\Musdex", false) && next.ReadInteger("Pattern") == -7 &&
           next.ReadInteger("GroupBy") == 3 && !next.ValueExists("ReadID3") &&
           next.ReadBinary("Placement") == std::vector<uint8_t>{0, 1, 2, 255} &&
           next.ReadBinary("Empty").empty() && next.ReadString("\xC3\xA4RGER") == "x" &&
           next.GetValueNames() ==
               std::vector<std::string>{"Pattern", "GroupBy", "Placement", "Empty", "\xC3\x84rger"};
  }));
}

TEST(Registry, KeysTreeAndRecursiveDelete) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Musdex", true));
  Registry maker;
  for (const char* k : {"Forms\\TMainWin", "Categories\\1\\2", "Forms\\TPropWin", "AutoUpdate"})
    ASSERT_TRUE(maker.OpenKey(std::string("\\Software\\Musdex\\") + k, true)) << k;
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Forms", "Categories", "AutoUpdate"}));
  // Relative paths start at the open key, absolute ones at the root.
  EXPECT_TRUE(reg.KeyExists("forms\\tmainwin"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Musdex\\Categories\\1\\2"));
  EXPECT_FALSE(reg.KeyExists("\\Forms"));
  ASSERT_TRUE(reg.OpenKey("Categories", false));  // relative: Software\Musdex\Categories
  EXPECT_EQ(reg.CurrentPath(), "Software\\Musdex\\Categories");
  reg.WriteString("Name", "Rock");
  ASSERT_TRUE(reg.OpenKey("1\\2", false));
  reg.WriteInteger("Number", 2);
  EXPECT_FALSE(reg.HasSubKeys());

  ASSERT_TRUE(reg.OpenKey("\\Software\\Musdex", false));
  EXPECT_TRUE(reg.DeleteKey("Categories"));
  EXPECT_FALSE(reg.DeleteKey("Categories"));
  EXPECT_FALSE(reg.KeyExists("Categories\\1"));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Forms", "AutoUpdate"}));
  EXPECT_FALSE(reg.DeleteKey("\\"));  // the root stays
  // A re-created key starts empty: nothing of the deleted subtree comes back.
  ASSERT_TRUE(reg.OpenKey("Categories\\1\\2", true));
  EXPECT_TRUE(reg.GetValueNames().empty());
  EXPECT_THROW(reg.ReadInteger("Number"), RegistryError);

  // Writing into a key that another object deleted is dropped instead of leaving orphans.
  EXPECT_TRUE(Registry().DeleteKey("\\Software\\Musdex\\Categories"));
  EXPECT_NO_THROW(reg.WriteString("x", "y"));
  EXPECT_EQ(reg.ReadString("x"), "");
  EXPECT_FALSE(reg.OpenKey("Sub", true));
  EXPECT_FALSE(Registry().KeyExists("\\Software\\Musdex\\Categories"));
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Software"}));

  // The file, read anew by the next run, holds the same.
  EXPECT_FALSE(Registry::SaveBeforeClose());
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Registry next;
    return next.OpenKey("\\Software\\Musdex", false) &&
           next.GetKeyNames() == std::vector<std::string>{"Forms", "AutoUpdate"} &&
           next.KeyExists("Forms\\TMainWin") && next.KeyExists("Forms\\TPropWin") &&
           !next.KeyExists("Categories");
  }));
}

TEST(Registry, HivePath) {
  const std::string dir = testenv::MakeTempDir();
  {
    testenv::ScopedEnv hive("MUSDEX_REGISTRY", dir + "/a/b/hive.sqlite");
    EXPECT_EQ(Registry::DefaultHivePath(), dir + "/a/b/hive.sqlite");
    {
      Registry reg;  // makes the missing folders
      EXPECT_TRUE(reg.OpenKey("K", true));
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/a/b/hive.sqlite"));
  }
  testenv::ScopedEnv noHive("MUSDEX_REGISTRY", std::nullopt);
  {
    testenv::ScopedEnv config("XDG_CONFIG_HOME", dir + "/config");
    EXPECT_EQ(Registry::DefaultHivePath(), dir + "/config/Musdex/registry.sqlite");
  }
  testenv::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  testenv::ScopedEnv home("HOME", dir + "/home");
  EXPECT_EQ(Registry::DefaultHivePath(), dir + "/home/.config/Musdex/registry.sqlite");
}

// Whatever the file at the hive's path is, opening it never fails: a file that is no database, a
// folder, a device or a path where no file can be made reads as an empty hive, nothing is written
// there, the file is left as it was, and the person is told once, in the program's words.
TEST(Registry, AHiveThatCannotBeReadGivesTheDefaultsAndIsKept) {
  for (const auto& c : testenv::UnreadableStores()) {
    SCOPED_TRACE(c.what);
    const std::string dir = testenv::MakeTempDir("hive");
    const std::string hive = c.make(dir);
    std::error_code ec;
    const bool file = std::filesystem::is_regular_file(hive, ec) && !std::filesystem::is_symlink(hive, ec);
    const std::string before = file ? testenv::ReadFile(hive) : std::string();
    std::optional<Registry> reg;
    ASSERT_NO_THROW(reg.emplace(hive));
    EXPECT_EQ(Registry::Access(hive), StoreAccess::Unreadable);
    EXPECT_FALSE(reg->OpenKey("\\Software\\VodAvireved\\Musdex", true));
    EXPECT_NO_THROW(reg->WriteString("Pattern", "*.ogg"));
    EXPECT_EQ(reg->ReadString("Pattern"), "");
    EXPECT_THROW(reg->ReadInteger("GroupBy"), RegistryError);
    EXPECT_TRUE(reg->GetKeyNames().empty());
    EXPECT_FALSE(reg->DeleteKey("\\Software"));
    EXPECT_FALSE(Registry::SavesPending(hive));
    if (file) {
      EXPECT_TRUE(testenv::ReadFile(hive) == before) << "the file changed";
    }
    for (const char* side : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(std::filesystem::exists(hive + side, ec)) << side;
    ScriptedPrompter prompter;
    prompter.Expect(c.told, mrOk);
    EXPECT_TRUE(Registry::TellOnceIfNotSaved(hive));
    EXPECT_FALSE(Registry::TellOnceIfNotSaved(hive));
    EXPECT_FALSE(Registry::SaveBeforeClose(hive));
    ASSERT_EQ(prompter.Shown().size(), 1u);
    EXPECT_NE(prompter.Shown()[0].text.find(hive), std::string::npos);
    EXPECT_EQ(prompter.Shown()[0].text.find("SQL"), std::string::npos);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Mismatches(), std::vector<std::string>());
  }
}

namespace {
void WriteMany(const std::string& tag, int count) {
  Registry reg;
  for (int i = 0; i < count; ++i) {
    // Each writer opens the shared key anew, as the program's windows do.
    if (!reg.OpenKey("\\Software\\Shared", true)) throw RegistryError("open failed");
    reg.WriteInteger(tag + std::to_string(i), i);
    if (!reg.OpenKey("\\Software\\" + tag, true)) throw RegistryError("open failed");
    reg.WriteString("Last", std::to_string(i));
  }
}
}  // namespace

TEST(Registry, SeveralThreadsWrite) {
  constexpr int kThreads = 4, kCount = 100;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &errors] {
      try {
        WriteMany("T" + std::to_string(t) + "_", kCount);
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", false));
  EXPECT_EQ(reg.GetValueNames().size(), size_t{kThreads * kCount});
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(reg.ReadInteger("T" + std::to_string(t) + "_99"), 99);
  // The file, read anew by the next run, holds every write.
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Registry next;
    if (!next.OpenKey("\\Software\\Shared", false) ||
        next.GetValueNames().size() != size_t{kThreads * kCount})
      return false;
    for (int t = 0; t < kThreads; ++t)
      if (next.ReadInteger("T" + std::to_string(t) + "_99") != 99) return false;
    return next.OpenKey("\\Software\\T3_", false) && next.ReadString("Last") == "99";
  }));
}

TEST(Registry, TwoProcessesWrite) {
  constexpr int kCount = 100;
  ASSERT_TRUE(Registry().OpenKey("Software", true));  // the hive exists before the writers start
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int rc = 0;
      try {
        WriteMany("P" + std::to_string(p) + "_", kCount);
      } catch (...) {
        rc = 1;
      }
      _exit(rc);  // skip the parent's exit handlers (they remove the test folder)
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Registry::ForgetHive(Registry::DefaultHivePath());  // read anew, as the next run reads it
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", false));
  EXPECT_EQ(reg.GetValueNames().size(), size_t{2 * kCount});
  ASSERT_TRUE(reg.OpenKey("\\Software\\P1_", false));
  EXPECT_EQ(reg.ReadString("Last"), "99");
}

// A key deleted by one object and a new key made by another must not let the first object's
// stale key handle write into the new key.
TEST(Registry, DeletedKeyIsNeverReusedForANewKey) {
  Registry a, b;
  ASSERT_TRUE(a.OpenKey("\\Software\\Old", true));
  ASSERT_TRUE(b.DeleteKey("\\Software\\Old"));
  ASSERT_TRUE(b.OpenKey("\\Software\\New", true));
  EXPECT_NO_THROW(a.WriteString("Stale", "x"));
  EXPECT_FALSE(b.ValueExists("Stale"));
  EXPECT_EQ(a.ReadString("Stale"), "");
  EXPECT_FALSE(Registry::SaveBeforeClose());
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Registry next;
    return next.OpenKey("\\Software\\New", false) && next.GetValueNames().empty() &&
           !next.KeyExists("\\Software\\Old");
  }));
}

// A save that finds another program writing waits for it instead of failing, and keeps what that
// program wrote; the store keeps its journal mode.
TEST(Registry, ASaveWaitsForAWriterAndKeepsWhatItWrote) {
  const std::string path = testenv::MakeTempDir() + "/hive.sqlite";
  sqlite3* db = OpenRaw(path);
  ASSERT_NE(db, nullptr);
  // Our tables, in rollback-journal mode (as a store another program held at our start stays).
  ASSERT_EQ(
      sqlite3_exec(db,
                   (std::string(testenv::kOurTables) +
                    "BEGIN IMMEDIATE; INSERT INTO keys(parent, name, fold) VALUES(0, 'Theirs', 'theirs');")
                       .c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The writer commits once the save waits for it; its own busy timeout lets it wait in turn for
  // the moments the save reads. The save waits far longer than any machine takes to get there.
  Registry::SetInUseWaitForTests(600000);
  sqlite3_busy_timeout(db, 600000);
  const pid_t opener = testenv::ThreadId();
  int committed = -1;
  std::thread writer([&] {
    testenv::WaitUntilBlocked(opener, std::chrono::milliseconds(60000));
    committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_NO_THROW({
    Registry reg(path);
    EXPECT_TRUE(reg.OpenKey("\\Software\\X", true));
  });
  writer.join();
  Registry::SetInUseWaitForTests(0);
  EXPECT_EQ(committed, SQLITE_OK) << sqlite3_errmsg(db);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  EXPECT_EQ(Registry::Access(path), StoreAccess::Usable);
  EXPECT_EQ(QueryInt(path, "SELECT journal_mode = 'delete' FROM pragma_journal_mode"), 1);
  Registry::ForgetHive(path);
  EXPECT_EQ(Registry(path).GetKeyNames(), (std::vector<std::string>{"Theirs", "Software"}));
}

// Several processes opening a hive that does not exist yet all succeed (the first-open set-up
// races with itself).
TEST(Registry, ProcessesCreateTheHiveTogether) {
  constexpr int kProcesses = 6, kRounds = 5;
  const std::string dir = testenv::MakeTempDir();
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir + "/hive" + std::to_string(round) + ".sqlite";
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int rc = 0;
        try {
          Registry reg(path);
          if (!reg.OpenKey("\\Software\\P" + std::to_string(p), true)) rc = 2;
          reg.WriteInteger("Value", p);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "process %d: %s\n", p, e.what());
          rc = 1;
        }
        _exit(rc);
      }
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
    }
    Registry reg(path);
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    EXPECT_EQ(reg.GetKeyNames().size(), size_t{kProcesses});
  }
}

// A damaged hive whose key table holds a loop: deleting a key on it ends, and takes nothing but the
// key's own subtree. In a table of another program (ids not unique) nothing is deleted at all.
TEST(Registry, DeletingAKeyEndsOnALoopInTheKeyTable) {
  const struct {
    const char* what;
    const char* plant;  // SQL; ":cat" is the id of the categories key, ":sub" that of its subkey
    bool readOnly;
  } loops[] = {
      // A row for the root whose parent is the categories key: the root's own keys lie below it.
      {"through the root", "INSERT INTO keys(id, parent, name, fold) VALUES(0, :cat, 'Loop', 'loop')", false},
      // Another program's key table without unique ids: a second row of the categories key's id
      // below its own subkey.
      {"through a repeated id",
       "CREATE TABLE k2(id INTEGER, parent INTEGER, name TEXT, fold TEXT); INSERT INTO k2 SELECT * FROM keys;"
       " DROP TABLE keys; ALTER TABLE k2 RENAME TO keys;"
       " INSERT INTO keys VALUES(:cat, :sub, 'Again', 'again')",
       true},
  };
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    {
      Registry reg(hive);
      ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", true));
      reg.WriteString("Pattern", "*.mp3");
      ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories\\Category0", true));
      reg.WriteString("Name", "Rock");
    }
    ExecSql(hive, WithIds(hive, loop.plant));
    const int64_t keys = CountRows(hive, "keys"), values = CountRows(hive, "vals");

    EXPECT_TRUE(testenv::FinishesInChild(
        [&] {
          return Registry(hive).DeleteKey("\\Software\\VodAvireved\\Musdex\\Categories") != loop.readOnly;
        },
        std::chrono::milliseconds(20000)));
    Registry::ForgetHive(hive);
    Registry reg(hive);
    // Deleted, or (its id held twice) no key at all.
    EXPECT_FALSE(reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Categories"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", false));
    EXPECT_EQ(reg.ReadString("Pattern"), "*.mp3");
    if (loop.readOnly) {
      EXPECT_EQ(Registry::Access(hive), StoreAccess::ReadOnly);
      EXPECT_NO_THROW(reg.WriteString("Pattern", "*.wma"));
      EXPECT_EQ(reg.ReadString("Pattern"), "*.mp3");
      EXPECT_EQ(CountRows(hive, "keys"), keys);
      EXPECT_EQ(CountRows(hive, "vals"), values);
      continue;
    }
    reg.WriteString("Pattern", "*.wma");
    EXPECT_EQ(reg.ReadString("Pattern"), "*.wma");
    // The categories are written anew, as saving the settings does after deleting them.
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories\\Category0", true));
    reg.WriteString("Name", "Jazz");
    EXPECT_EQ(reg.ReadString("Name"), "Jazz");
  }
}

namespace {

// What fn tells, run in a child (a walk that may never end); "(did not finish)" when it hung or threw.
std::string TellsInChild(const std::function<std::string()>& fn) {
  const std::string out = testenv::MakeTempDir("told") + "/told.txt";
  if (!testenv::FinishesInChild(
          [&] {
            testenv::WriteFile(out, fn());
            return true;
          },
          std::chrono::milliseconds(20000)))
    return "(did not finish)";
  return testenv::ReadFile(out);
}

}  // namespace

// Every shape of a damaged key table is listed, looked up, made and deleted by one rule, so the
// four agree: rows that are no keys (the root's id 0, a negative id, a fold that is not the name's,
// two rows of one name, an id another row holds too) are neither listed, resolved, made beside nor
// deleted; keys among loops and self-parented rows are deleted with exactly their own subtree.
TEST(Registry, ListingLookupCreateAndDeleteAgreeOnDamagedRows) {
  const struct {
    const char* what;
    const char* plant;  // ":m" is the id of the program's key
    bool isKey;
    bool made;             // a key of the name is made beside the row
    int64_t rowsOfTheKey;  // rows a delete takes (the key and its subkeys)
  } cases[] = {
      {"id 0", "INSERT INTO keys(id, parent, name, fold) VALUES(0, :m, 'Categories', 'categories')", false,
       false, 0},
      {"negative id", "INSERT INTO keys(id, parent, name, fold) VALUES(-5, :m, 'Categories', 'categories')",
       false, false, 0},
      {"the fold of another name",
       "INSERT INTO keys(id, parent, name, fold) VALUES(900, :m, 'Other', 'categories')", false, false, 0},
      // Listed as "Categories" once, found by no lookup: a second one was made beside it.
      {"a fold that is not the name's",
       "INSERT INTO keys(id, parent, name, fold) VALUES(900, :m, 'Categories', 'cats')", false, true, 0},
      {"two rows of one name differing in case",
       "CREATE TABLE k2(id INTEGER, parent INTEGER, name TEXT, fold TEXT); INSERT INTO k2 SELECT * FROM keys;"
       " DROP TABLE keys; ALTER TABLE k2 RENAME TO keys;"
       " INSERT INTO keys VALUES(900, :m, 'Categories', 'categories'), (901, :m, 'CATEGORIES', 'categories')",
       false, false, 0},
      {"an id that another program's key holds too",
       "CREATE TABLE k2(id INTEGER, parent INTEGER, name TEXT, fold TEXT); INSERT INTO k2 SELECT * FROM keys;"
       " DROP TABLE keys; ALTER TABLE k2 RENAME TO keys;"
       " INSERT INTO keys VALUES(900, :m, 'Categories', 'categories'), (900, 1, 'Shared', 'shared')",
       false, false, 0},
      {"a key among loops and a row that is its own parent",
       "INSERT INTO keys(id, parent, name, fold) VALUES(900, :m, 'Categories', 'categories'),"
       " (901, 900, 'Category0', 'category0'), (902, 902, 'Self', 'self'), (903, 904, 'A', 'a'),"
       " (904, 903, 'B', 'b'), (905, 901, 'Back', 'back'), (0, 905, 'Root', 'root'),"
       " (906, 901, 'Theirs', 'other'); INSERT INTO vals(key, name, fold, type, data)"
       " VALUES(906, 'Keep', 'keep', 1, 'theirs')",
       true, true, 3},
  };
  const std::string program = "\\Software\\VodAvireved\\Musdex";
  const std::string categories = program + "\\Categories";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    {
      Registry reg(hive);
      ASSERT_TRUE(reg.OpenKey("\\Software\\Other\\Data", true));
      reg.WriteString("Keep", "yes");
      ASSERT_TRUE(reg.OpenKey(program + "\\Settings", true));
      reg.WriteString("Pattern", "*.ogg");
    }
    ExecSql(hive, WithIds(hive, c.plant));
    const int64_t keys = CountRows(hive, "keys"), values = CountRows(hive, "vals");

    // Each step tells what it found: listed (how many "Categories" the program's key lists, and
    // whether it says it has subkeys), found, opened, made, deleted.
    const std::string told = TellsInChild([&] {
      const auto state = [&] {
        Registry reg(hive);
        if (!reg.OpenKey(program, false)) return std::string("no program key");
        const std::vector<std::string> names = reg.GetKeyNames();
        const auto listed = std::count_if(names.begin(), names.end(),
                                          [](const std::string& n) { return EqualNoCase(n, "Categories"); });
        return "listed " + std::to_string(listed) +
               (reg.HasSubKeys() == !names.empty() ? "" : " (subkeys?)") + " found " +
               std::to_string(reg.KeyExists(categories)) + " opened " +
               std::to_string(Registry(hive).OpenKey(categories, false));
      };
      std::string steps = state();
      const bool made = Registry(hive).OpenKey(categories + "\\Category0", true);
      steps += " | made " + std::to_string(made) + ", " + state();
      const bool deleted = Registry(hive).DeleteKey(categories);
      steps += " | deleted " + std::to_string(deleted) + ", " + state();
      return steps;
    });
    const auto state = [](bool key) {
      const std::string b = key ? "1" : "0";
      return "listed " + b + " found " + b + " opened " + b;
    };
    EXPECT_EQ(told, state(c.isKey) + " | made " + (c.made ? "1" : "0") + ", " + state(c.made) +
                        " | deleted " + (c.made ? "1" : "0") + ", " + state(false));
    EXPECT_EQ(CountRows(hive, "keys"), keys - c.rowsOfTheKey);
    EXPECT_EQ(CountRows(hive, "vals"), values);
    Registry reg(hive);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Other\\Data", false));
    EXPECT_EQ(reg.ReadString("Keep"), "yes");
    ASSERT_TRUE(reg.OpenKey(program + "\\Settings", false));
    EXPECT_EQ(reg.ReadString("Pattern"), "*.ogg");
    // The root's keys are those written, whatever rows the table holds.
    reg.CloseKey();
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Software"});
  }
}

// Values beyond what the program stores are damaged and read as missing: texts and bytes beyond the
// bound, integers that are none or beyond 32 bits, types we do not know.
TEST(Registry, DamagedValuesReadAsMissing) {
  const size_t bound = Registry::MaxValueBytes;
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Values", true));
    reg.WriteString("Long", std::string(20 << 20, 'x'));
    reg.WriteString("AtTheBound", std::string(bound, 'y'));
    reg.WriteString("OverTheBound", std::string(bound + 1, 'z'));
    const std::vector<uint8_t> bytes(bound + 1, 7);
    reg.WriteBinary("LongBytes", bytes.data(), bytes.size());
    reg.WriteBinary("Bytes", bytes.data(), bound);
    reg.WriteInteger("Wide", 1);
    reg.WriteInteger("Text", 2);
    reg.WriteInteger("Unknown", 3);
    reg.WriteInteger("Lowest", INT32_MIN);
    reg.WriteString(std::string(bound + 1, 'n'), "long name");
  }
  ExecSql(Registry::DefaultHivePath(),
          "UPDATE vals SET data = 4294967296 WHERE fold = 'wide';"
          "UPDATE vals SET data = '12' WHERE fold = 'text';"
          "UPDATE vals SET type = 7 WHERE fold = 'unknown';");
  Registry::ForgetHive(Registry::DefaultHivePath());
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Values", false));
  // The 20 MiB value is refused without being loaded: SQLite's own count of the memory it had at
  // its peak stays far below the value's size.
  if (sqlite3_memory_used() > 0) {
    sqlite3_memory_highwater(1);
    const int64_t base = sqlite3_memory_used();
    EXPECT_EQ(reg.ReadString("Long"), "");
    EXPECT_FALSE(reg.ValueExists("Long"));
    EXPECT_THROW(reg.ReadBinary("LongBytes"), RegistryError);
    EXPECT_LT(sqlite3_memory_highwater(0) - base, int64_t{4} << 20);
  }
  const struct {
    const char* name;
    RegDataType type;
  } cases[] = {
      {"Long", RegDataType::rdUnknown},         {"AtTheBound", RegDataType::rdString},
      {"OverTheBound", RegDataType::rdUnknown}, {"LongBytes", RegDataType::rdUnknown},
      {"Bytes", RegDataType::rdBinary},         {"Wide", RegDataType::rdUnknown},
      {"Text", RegDataType::rdUnknown},         {"Unknown", RegDataType::rdUnknown},
      {"Lowest", RegDataType::rdInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reg.GetDataType(c.name), c.type);
    EXPECT_EQ(reg.ValueExists(c.name), c.type != RegDataType::rdUnknown);
    EXPECT_EQ(reg.ReadString(c.name).size(), c.type == RegDataType::rdString ? bound : 0u);
    if (c.type == RegDataType::rdBinary)
      EXPECT_EQ(reg.ReadBinary(c.name).size(), bound);
    else
      EXPECT_THROW(reg.ReadBinary(c.name), RegistryError);
    if (c.type == RegDataType::rdInteger)
      EXPECT_EQ(reg.ReadInteger(c.name), INT32_MIN);
    else
      EXPECT_THROW(reg.ReadInteger(c.name), RegistryError);
  }
  // A name beyond the bound is left out of the list.
  const std::vector<std::string> names = reg.GetValueNames();
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(names.front(), "Long");
  reg.CloseKey();
  Registry().DeleteKey("\\Software");
}

// Values and keys left in a damaged hive under an id that no key has are not taken over by a key
// made later.
TEST(Registry, ANewKeyTakesOverNoLeftRows) {
  const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
  { ASSERT_TRUE(Registry(hive).OpenKey("\\Software\\Other", true)); }
  ExecSql(hive,
          "INSERT INTO vals(key, name, fold, type, data) SELECT seq + 1, 'Left', 'left', 1, 'over' FROM "
          "sqlite_sequence WHERE name = 'keys';"
          "INSERT INTO keys(id, parent, name, fold) SELECT seq + 7, seq + 2, 'Child', 'child' FROM "
          "sqlite_sequence "
          "WHERE name = 'keys';");
  for (const char* key : {"\\Software\\New", "\\Software\\Newer"}) {
    Registry reg(hive);
    ASSERT_TRUE(reg.OpenKey(key, true)) << key;
    EXPECT_TRUE(reg.GetValueNames().empty()) << key;
    EXPECT_TRUE(reg.GetKeyNames().empty()) << key;
    reg.WriteString("Own", key);
  }
  Registry reg(hive);
  ASSERT_TRUE(reg.OpenKey("\\Software\\New", false));
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Own"});
  EXPECT_EQ(CountRows(hive, "vals"), 3);
  // The file, read anew: each new key holds its own value alone.
  for (const char* key : {"new", "newer"})
    EXPECT_EQ(
        QueryInt(hive, "SELECT count(*) FROM vals WHERE key = (SELECT id FROM keys WHERE fold = ?)", key), 1)
        << key;
}

// Tables that lack the constraints the program relies on (another program's, or made by hand) are
// read as far as they can be and never changed: the file stays byte for byte as it was, and the
// person is told once. Our own tables, also as older versions made them, are used as ever.
TEST(Registry, TablesWithoutOurConstraintsAreOnlyRead) {
  const std::string ours =
      "vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
      " type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold))";
  const std::string ourKeys =
      "keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
      " UNIQUE(parent, fold))";
  const struct {
    const char* what;
    std::string schema;
    bool readOnly;
  } cases[] = {
      {"our tables as older versions made them", "CREATE TABLE " + ourKeys + "; CREATE TABLE " + ours, false},
      {"our tables with SQLite's statistics of them", std::string(testenv::kOurTables) + " ANALYZE", false},
      {"keys without their own ids",
       "CREATE TABLE keys(id INTEGER, parent INTEGER, name TEXT, fold TEXT, UNIQUE(parent, fold));"
       " CREATE TABLE " +
           ours,
       true},
      {"keys whose ids are no row ids",
       "CREATE TABLE keys(id INT PRIMARY KEY, parent INTEGER, name TEXT, fold TEXT, UNIQUE(parent, fold));"
       " CREATE TABLE " +
           ours,
       true},
      {"keys without one row per name",
       "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, fold TEXT); CREATE TABLE " +
           ours,
       true},
      {"values without one row per name",
       "CREATE TABLE " + ourKeys + "; CREATE TABLE vals(id INTEGER PRIMARY KEY, key, name, fold, type, data)",
       true},
      {"another program's tables",
       "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    ExecSql(hive,
            c.schema +
                "; INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
                " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex'), (4, 3, 'Settings', "
                "'settings'),"
                " (5, 1, 'Other', 'other');"
                " INSERT INTO vals(key, name, fold, type, data) VALUES(4, 'Pattern', 'pattern', 1, '*.ogg'),"
                " (4, 'DoubleClickAction', 'doubleclickaction', 2, 1), (5, 'Keep', 'keep', 1, 'yes')");
    const std::string before = testenv::ReadFile(hive);
    {
      Registry reg(hive);
      EXPECT_EQ(Registry::Access(hive), c.readOnly ? StoreAccess::ReadOnly : StoreAccess::Usable);
      ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", true));
      EXPECT_EQ(reg.ReadString("Pattern"), "*.ogg");
      EXPECT_EQ(reg.ReadInteger("DoubleClickAction"), 1);
      EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Pattern", "DoubleClickAction"}));
      ASSERT_TRUE(reg.OpenKey("\\Software", false));
      EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"VodAvireved", "Other"}));
      if (c.readOnly) {
        ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", false));
        EXPECT_NO_THROW(reg.WriteString("Pattern", "*.mp3"));
        EXPECT_EQ(reg.ReadString("Pattern"), "*.ogg");
        EXPECT_FALSE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories", true));
        EXPECT_FALSE(reg.DeleteKey("\\Software\\Other"));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Other", false));
        EXPECT_FALSE(reg.DeleteValue("Keep"));
        EXPECT_EQ(reg.ReadString("Keep"), "yes");
      } else {
        ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories", true));
        reg.WriteString("Name", "Rock");
        EXPECT_EQ(reg.ReadString("Name"), "Rock");
      }
    }
    if (!c.readOnly) {
      EXPECT_EQ(QueryInt(hive, "SELECT count(*) FROM vals WHERE name = 'Name' AND data = 'Rock'"), 1);
    }
    ScriptedPrompter prompter;
    if (c.readOnly) {
      EXPECT_TRUE(testenv::ReadFile(hive) == before) << "the file changed";
      prompter.Expect("will not be saved there", mrOk);
    }
    EXPECT_EQ(Registry::TellOnceIfNotSaved(hive), c.readOnly);
    EXPECT_FALSE(Registry::TellOnceIfNotSaved(hive));
    EXPECT_EQ(prompter.Shown().size(), c.readOnly ? 1u : 0u);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Mismatches(), std::vector<std::string>());
    for (const Prompt& shown : prompter.Shown()) EXPECT_NE(shown.text.find(hive), std::string::npos);
  }
}

// A hive another program holds when the run begins. One it keeps to itself (an exclusive lock) is
// waited for a few seconds at most, once: it is then in use for the rest of the run, neither read
// nor written even once the other program lets go, so that the defaults never overwrite what is
// stored; the person is told once. One it writes, or reads in rollback-journal mode, is read as last
// committed; our writes wait, and are made by the first save after the other program lets go.
TEST(Registry, AHiveHeldByAnotherProgramWhenTheRunBegins) {
  for (const auto& lock : testenv::kHiveLocks) {
    SCOPED_TRACE(lock.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    // Stored by another run of the program: this process has not met the hive yet.
    ASSERT_TRUE(testenv::FinishesInChild([&] {
      Registry reg(hive);
      if (!reg.OpenKey("\\Software\\VodAvireved\\Musdex", true)) return false;
      reg.WriteInteger("GroupBy", 3);
      return true;
    }));
    testenv::HiveLock holder(hive, lock.hold);
    ASSERT_TRUE(holder.Held());
    std::optional<Registry> reg;
    ASSERT_NO_THROW(reg.emplace(hive));
    EXPECT_EQ(Registry::Access(hive), lock.readable ? StoreAccess::Usable : StoreAccess::InUse);
    EXPECT_EQ(reg->OpenKey("\\Software\\VodAvireved\\Musdex", false), lock.readable);
    if (lock.readable) {
      EXPECT_EQ(reg->ReadInteger("GroupBy"), 3);
    }
    // A write while it is held waits, and reads back as written.
    EXPECT_EQ(reg->OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", true), lock.readable);
    EXPECT_NO_THROW(reg->WriteString("Pattern", "*.ogg"));
    EXPECT_NO_THROW(reg->WriteInteger("GroupBy", 4));
    EXPECT_EQ(reg->ReadString("Pattern"), lock.readable ? "*.ogg" : "");
    reg.reset();  // the last object saves: the store is held
    EXPECT_EQ(Registry::SavesPending(hive), lock.readable);
    ASSERT_TRUE(holder.Release());
    {
      Registry later(hive);
      ASSERT_TRUE(later.OpenKey("\\Software\\VodAvireved\\Musdex", lock.readable) || !lock.readable);
      EXPECT_NO_THROW(later.WriteInteger("GroupBy", 5));
    }
    EXPECT_FALSE(Registry::SavesPending(hive));
    EXPECT_EQ(
        QueryInt(hive,
                 "SELECT data FROM vals WHERE fold = 'groupby' AND name = 'GroupBy' ORDER BY id LIMIT 1"),
        lock.readable ? 5 : 3);
    EXPECT_EQ(QueryInt(hive, "SELECT count(*) FROM vals WHERE data = '*.ogg'"), lock.readable ? 1 : 0);
    ScriptedPrompter prompter;
    if (!lock.readable)
      prompter.Expect(
          "The settings file \"" + hive +
              "\" is in use by another program. Musdex starts with the default settings; changes made "
              "now will not be saved.",
          mrOk);
    EXPECT_EQ(Registry::TellOnceIfNotSaved(hive), !lock.readable);
    EXPECT_FALSE(Registry::TellOnceIfNotSaved(hive));
    EXPECT_FALSE(Registry::SaveBeforeClose(hive));
    EXPECT_EQ(prompter.Shown().size(), lock.readable ? 0u : 1u);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Mismatches(), std::vector<std::string>());
  }
}

// A lock another program takes while we run, and keeps past the close: what waits is tried once
// more at the close, and the person is told then, once, in the program's words: which file, why,
// what is lost. A lock let go before the close, or a moment after the close began (after a save
// that found it held), loses nothing: the close waits for it. (While we have the store open in
// write-ahead mode, another program can only write beside us: no exclusive lock, no change of mode.)
TEST(Registry, ALockTakenWhileWeRunIsToldAtTheCloseWhenItIsStillHeld) {
  const auto& lock = testenv::kHiveLocks[0];
  enum LetGo { Before, AMomentAfter, Never };
  for (const LetGo letGo : {Before, AMomentAfter, Never}) {
    const bool keptPastTheClose = letGo == Never;
    SCOPED_TRACE(std::string(lock.what) + (letGo == Before         ? ", let go before the close"
                                           : letGo == AMomentAfter ? ", let go a moment after the close began"
                                                                   : ", kept past the close"));
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    ASSERT_TRUE(testenv::FinishesInChild([&] {
      Registry reg(hive);
      return reg.OpenKey("\\Software\\VodAvireved\\Musdex", true);
    }));
    {
      Registry first(hive);
      ASSERT_TRUE(first.OpenKey("\\Software\\VodAvireved\\Musdex", false));
      first.WriteInteger("GroupBy", 1);
    }
    EXPECT_FALSE(Registry::SavesPending(hive));
    std::optional<Registry> reg(std::in_place, hive);
    ASSERT_TRUE(reg->OpenKey("\\Software\\VodAvireved\\Musdex", false));
    std::optional<testenv::HiveLock> holder(std::in_place, hive, lock.hold);
    ASSERT_TRUE(holder->Held());
    reg->WriteInteger("GroupBy", 2);
    ASSERT_TRUE(reg->OpenKey("Settings", true));
    reg->WriteString("Pattern", "*.ogg");
    EXPECT_TRUE(Registry::SavesPending(hive));
    EXPECT_EQ(reg->ReadString("Pattern"), "*.ogg");
    std::thread releaser;
    if (letGo == AMomentAfter) {
      // A save while it is held fails: the saves after it only try, but the close's.
      Registry::SetInUseWaitForTests(1);
      reg.reset();
      EXPECT_TRUE(Registry::SavesPending(hive));
      // The close waits far longer than any machine takes to let go.
      Registry::SetInUseWaitForTests(600000);
      const pid_t closer = testenv::ThreadId();
      releaser = std::thread([&holder, closer] {
        testenv::WaitUntilBlocked(closer, std::chrono::milliseconds(60000));
        holder->Release();
      });
    }
    if (letGo == Before) {
      ASSERT_TRUE(holder->Release());
    }
    ScriptedPrompter prompter;
    if (keptPastTheClose) prompter.Expect("The settings could not be saved in \"" + hive + "\"", mrOk);
    EXPECT_EQ(Registry::SaveBeforeClose(hive), keptPastTheClose);
    EXPECT_FALSE(Registry::SaveBeforeClose(hive));
    if (releaser.joinable()) releaser.join();
    Registry::SetInUseWaitForTests(0);
    EXPECT_EQ(prompter.Shown().size(), keptPastTheClose ? 1u : 0u);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Mismatches(), std::vector<std::string>());
    for (const Prompt& shown : prompter.Shown()) {
      EXPECT_NE(shown.text.find("another program is using the file"), std::string::npos) << shown.text;
      EXPECT_EQ(shown.text.find("database"), std::string::npos) << shown.text;
      EXPECT_EQ(shown.text.find("lock"), std::string::npos) << shown.text;
    }
    holder.reset();
    EXPECT_EQ(QueryInt(hive, "SELECT data FROM vals WHERE name = 'GroupBy'"), keptPastTheClose ? 1 : 2);
    EXPECT_EQ(QueryInt(hive, "SELECT count(*) FROM vals WHERE data = '*.ogg'"), keptPastTheClose ? 0 : 1);
  }
}

namespace {

// What a whole settings save writes and deletes, as the program's close and its options window
// make it: values under several keys, the categories deleted and written anew, the forms' places.
void SaveEverySetting(const std::string& hive) {
  Registry reg(hive);
  const std::string program = "\\Software\\VodAvireved\\Musdex";
  if (reg.OpenKey(program + "\\Settings", true)) {
    reg.WriteString("Pattern", "*.flac");
    reg.WriteInteger("LastCategoryID", 9);
    reg.WriteBool("ColumnAutoResize", false);
  }
  if (reg.OpenKey(program + "\\Settings\\Columns", true)) {
    reg.WriteInteger("Count", 1);
    reg.WriteInteger("Column0", 2);
  }
  reg.DeleteKey(program + "\\Categories");
  if (reg.OpenKey(program + "\\Categories\\Category0", true)) reg.WriteString("Name", "Jazz");
  if (reg.OpenKey(program + "\\Forms\\MainWin", true)) {
    reg.WriteInteger("Left", 10);
    reg.DeleteValue("Top");
  }
  const uint8_t bytes[] = {1, 2, 3};
  if (reg.OpenKey(program, true)) reg.WriteBinary("Placement", bytes, sizeof bytes);
  reg.DeleteKey("\\Software\\Other");
  Registry::SaveBeforeClose(hive);
}

// Triggers, views, and the rows of every table, of a store as another program reads it.
std::string Shape(const std::string& hive) {
  std::string shape =
      "triggers " +
      std::to_string(QueryInt(hive,
                              "SELECT count(*) FROM sqlite_master WHERE "
                              "type = 'trigger'")) +
      ", views " + std::to_string(QueryInt(hive, "SELECT count(*) FROM sqlite_master WHERE type = 'view'"));
  sqlite3* db = OpenRaw(hive);
  if (!db) return shape;
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name",
                         -1, &stmt, nullptr) == SQLITE_OK)
    while (sqlite3_step(stmt) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  for (const std::string& table : tables)
    shape += ", " + table + " " +
             std::to_string(QueryInt(hive, ("SELECT count(*) FROM \"" + table + "\"").c_str()));
  return shape;
}

}  // namespace

// Stores whose tables are not ours in ways the constraint check alone does not see: another
// program's tables beside ours, tables without row ids, a column our writes do not fill, `vals` as
// a view, triggers on our tables, a view named `keys`, another program's database. A whole settings
// save changes none of them: no row, trigger, view, table, journal mode or byte; what the store
// holds of ours is still read.
TEST(Registry, AWholeSettingsSaveLeavesAStoreOfAnotherShapeAsItWas) {
  for (const auto& c : testenv::ForeignStores()) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    ExecSql(hive, c.sql);
    const std::string shape = Shape(hive), file = testenv::ReadFile(hive);
    ASSERT_EQ(QueryInt(hive, "SELECT journal_mode = 'delete' FROM pragma_journal_mode"), 1);

    ScriptedPrompter prompter;
    prompter.Expect("will not be saved there", mrOk);
    {
      Registry reg(hive);
      EXPECT_EQ(Registry::Access(hive), StoreAccess::ReadOnly);
      EXPECT_EQ(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings", false), *c.pattern != 0);
      EXPECT_EQ(reg.ReadString("Pattern"), c.pattern);
      EXPECT_EQ(Registry::TellOnceIfNotSaved(hive), true);
    }
    SaveEverySetting(hive);
    EXPECT_EQ(Shape(hive), shape);
    EXPECT_TRUE(testenv::ReadFile(hive) == file) << "the file changed";
    EXPECT_EQ(QueryInt(hive, "SELECT journal_mode = 'delete' FROM pragma_journal_mode"), 1);
    Registry reg(hive);
    EXPECT_EQ(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories\\Category0", false), *c.pattern != 0);
    EXPECT_EQ(reg.ReadString("Name"), *c.pattern ? "Rock" : "");
    EXPECT_EQ(prompter.Shown().size(), 1u);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Mismatches(), std::vector<std::string>());
  }
}

// Listing and reading the keys of another program's store, which has none of our indexes, reads
// its rows once: what a lookup or a listing costs does not grow with the rows of the whole store.
TEST(Registry, ManyKeysOfAnotherProgramsStoreAreListedAndRead) {
  const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
  ExecSql(hive,
          "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data);"
          " INSERT INTO keys VALUES(1, 0, 'Software', 'software'), (2, 1, 'Many', 'many');"
          " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
          " INSERT INTO keys SELECT 100 + i, 2, 'Key' || i, 'key' || i FROM n;"
          " INSERT INTO vals SELECT id, 'Number', 'number', 2, id FROM keys WHERE id >= 100;"
          " INSERT INTO keys VALUES(50, 2, 'Twice', 'twice'), (51, 2, 'TWICE', 'twice');");
  Registry reg(hive);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Many", false));
  const std::vector<std::string> names = reg.GetKeyNames();
  ASSERT_EQ(names.size(), 20000u);  // the two rows of one name are no keys
  EXPECT_EQ(names.front(), "Key0");
  EXPECT_EQ(names.back(), "Key19999");
  for (int i : {0, 12345, 19999}) {
    ASSERT_TRUE(reg.OpenKey("\\Software\\Many\\Key" + std::to_string(i), false));
    EXPECT_EQ(reg.ReadInteger("Number"), 100 + i);
  }
  EXPECT_FALSE(reg.KeyExists("\\Software\\Many\\Twice"));
}
