#pragma once
// Settings stores in the states a disk and other programs leave them in, made as fixtures: files
// that are no store at all, and stores whose tables are not ours. Shared by the store's own tests
// and the program's start.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"

namespace testenv {

// Our tables as the program makes them.
#define MUSDEX_OUR_KEYS                                                                                  \
  "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL," \
  " fold TEXT NOT NULL, UNIQUE(parent, fold));"
#define MUSDEX_OUR_VALS                                                                                     \
  "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL," \
  " type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold));"
inline constexpr const char* kOurTables = MUSDEX_OUR_KEYS MUSDEX_OUR_VALS;

// A file at a hive's path that is no store: made in a folder, it gives the hive's path.
struct UnreadableStore {
  const char* what;
  std::function<std::string(const std::string& dir)> make;
  const char* told;  // what the person is told, in part
};

inline std::vector<UnreadableStore> UnreadableStores() {
  std::string junk;
  for (int i = 0; i < 512; ++i) junk += "not a database, just bytes ";
  return {
      {"random bytes",
       [](const std::string& dir) {
         std::string bytes;
         for (int i = 0; i < 8192; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
         WriteFile(dir + "/registry.sqlite", bytes);
         return dir + "/registry.sqlite";
       },
       "cannot be read"},
      {"an SQLite header and junk",
       [junk](const std::string& dir) {
         WriteFile(dir + "/registry.sqlite", std::string("SQLite format 3", 16) + junk);
         return dir + "/registry.sqlite";
       },
       "cannot be read"},
      {"a folder at its path",
       [](const std::string& dir) {
         std::filesystem::create_directories(dir + "/registry.sqlite/inside");
         return dir + "/registry.sqlite";
       },
       "is no file"},
      {"a link to /dev/zero",
       [](const std::string& dir) {
         std::filesystem::create_symlink("/dev/zero", dir + "/registry.sqlite");
         return dir + "/registry.sqlite";
       },
       "is no file"},
      {"a path below a file",
       [](const std::string& dir) {
         WriteFile(dir + "/file", "x");
         return dir + "/file/Musdex/registry.sqlite";
       },
       "cannot be made"},
  };
}

// A store whose tables are not ours in ways a look at the constraints alone does not see, holding
// the program's pattern "*.ogg" (under Software\VodAvireved\Musdex\Settings), a category "Rock"
// (Categories\Category0) and another program's key Software\Other with its value.
struct ForeignStore {
  const char* what;
  std::string sql;      // makes it, rows and all
  const char* pattern;  // what is read of the program's pattern: "" where nothing of ours is there
};

inline std::vector<ForeignStore> ForeignStores() {
  const std::string rows =
      "INSERT INTO %k(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
      " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex'), (4, 3, 'Settings', 'settings'),"
      " (5, 1, 'Other', 'other'), (6, 3, 'Categories', 'categories'), (7, 6, 'Category0', 'category0');"
      " INSERT INTO %v(key, name, fold, type, data%x) VALUES(4, 'Pattern', 'pattern', 1, '*.ogg'%y),"
      " (5, 'Keep', 'keep', 1, 'yes'%y), (7, 'Name', 'name', 1, 'Rock'%y);";
  const std::string ourKeys = MUSDEX_OUR_KEYS, ourVals = MUSDEX_OUR_VALS;
  const struct {
    const char* what;
    std::string schema;
    const char* keysTable;
    const char* valsTable;
    bool extraColumn;
    const char* pattern;
  } shapes[] = {
      {"another program's table beside ours",
       std::string(kOurTables) + "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('one'), ('two');",
       "keys", "vals", false, "*.ogg"},
      {"tables without row ids",
       "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT "
       "NULL,"
       " UNIQUE(parent, fold)) WITHOUT ROWID; CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL,"
       " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, PRIMARY KEY(key, fold)) WITHOUT ROWID;",
       "keys", "vals", false, "*.ogg"},
      {"a column our writes do not fill",
       ourKeys + "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold "
                 "TEXT NOT "
                 "NULL, type INTEGER NOT NULL, data BLOB, owner TEXT NOT NULL, UNIQUE(key, fold));",
       "keys", "vals", true, "*.ogg"},
      {"vals as a view",
       ourKeys + "CREATE TABLE theirvals(key, name, fold, type, data); CREATE VIEW vals AS SELECT * FROM "
                 "theirvals;",
       "keys", "theirvals", false, "*.ogg"},
      {"triggers on our tables",
       std::string(kOurTables) + "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('one'), ('two');"
                                 " CREATE TRIGGER emptied AFTER INSERT ON vals BEGIN DELETE FROM songs; END;"
                                 " CREATE TRIGGER gone AFTER DELETE ON keys BEGIN DELETE FROM songs; END;",
       "keys", "vals", false, "*.ogg"},
      {"a view named keys",
       "CREATE TABLE theirkeys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, fold TEXT);"
       " CREATE VIEW keys AS SELECT * FROM theirkeys;" +
           ourVals,
       "theirkeys", "vals", false, "*.ogg"},
      {"another program's database",
       "CREATE TABLE songs(title TEXT); CREATE TABLE prefs(k TEXT PRIMARY KEY, v); CREATE TABLE %k(id, "
       "parent, "
       "name, fold); CREATE TABLE %v(key, name, fold, type, data); CREATE INDEX by_title ON songs(title);"
       " INSERT INTO songs VALUES('one'); INSERT INTO prefs VALUES('volume', 7);",
       "their_keys", "their_vals", false, ""},
  };
  std::vector<ForeignStore> stores;
  for (const auto& s : shapes) {
    std::string sql = s.schema + rows;
    for (const auto& [mark, with] :
         std::initializer_list<std::pair<std::string, std::string>>{{"%k", s.keysTable},
                                                                    {"%v", s.valsTable},
                                                                    {"%x", s.extraColumn ? ", owner" : ""},
                                                                    {"%y", s.extraColumn ? ", 'them'" : ""}})
      for (size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, mark.size(), with);
    stores.push_back({s.what, sql, s.pattern});
  }
  return stores;
}

// A writer of another program killed in the middle of a transaction that spilled into the file:
// a hot journal is left beside it, and the changed values are in the file itself (the rows that
// push them out of the writer's cache go into the other table, so that their page is not touched
// again).
inline void LeaveAHotJournal(const std::string& hive) {
  const pid_t writer = fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(hive.c_str(), &db);
    sqlite3_exec(
        db,
        "PRAGMA cache_size=1; BEGIN; UPDATE vals SET data = '*.mp3';"
        " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO keys(parent, name, fold) SELECT -1, 'x' || i || hex(randomblob(1500)), 'x' || i"
        " FROM n;",
        nullptr, nullptr, nullptr);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  if (writer > 0) waitpid(writer, &status, 0);
}

// Another program's database, in write-ahead mode, with rows of its own.
inline const char* kTheirDatabase =
    "PRAGMA journal_mode=WAL; CREATE TABLE songs(title TEXT); CREATE TABLE prefs(k TEXT PRIMARY KEY, v);"
    " INSERT INTO songs VALUES('one'), ('two'); INSERT INTO prefs VALUES('volume', 7);";

}  // namespace testenv
