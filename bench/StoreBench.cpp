// The program's start on a settings store of ours holding 20,000 keys (4,096 categories with their
// names and numbers, the rest other programs' keys) against the start on an empty store of ours
// (its tables without rows, read the same way), in the same run (Release, offscreen): the main window made,
// its settings read, shown. The store is read once a run, so each start reads a fresh copy of it. Also the
// start on a store of another program's shape (no indexes, no constraints) of the same size.
//
// Usage: bench_store [keys]
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Timing.h"
#include "app/Main.h"
#include "catalogue/Prefs.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "updater/Qorupdate.h"

namespace {

// Answers No to the welcome question and OK to anything else.
class NoToEverything : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override {
    return prompt.buttons == platform::Buttons::Ok ? platform::mrOk : platform::mrNo;
  }
};

bool Make(const std::string& path, bool ours, long keys) {
  const long categories = std::min(keys, 4096L);
  const std::string schema =
      ours ? "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT "
             "NULL,"
             " fold TEXT NOT NULL, UNIQUE(parent, fold)); CREATE TABLE vals(id INTEGER PRIMARY KEY, key "
             "INTEGER NOT"
             " NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, UNIQUE(key, "
             "fold));"
           : "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data);";
  const std::string sql =
      keys == 0 ? schema
                : schema +
                      " BEGIN; INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
                      " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex'), (4, 3, "
                      "'Categories', 'categories'),"
                      " (5, 1, 'Other', 'other');"
                      " INSERT INTO vals(key, name, fold, type, data) VALUES(4, 'Count', 'count', 2, " +
                      std::to_string(categories) +
                      ");"
                      " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(categories - 1) +
                      ") INSERT INTO keys(id, parent, name, fold) SELECT 100 + i, 4, 'Category' || i, "
                      "'category' || i FROM n;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'Name', 'name', 1, 'Name ' "
                      "|| id FROM keys "
                      "WHERE"
                      " id >= 100;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'ID', 'id', 2, id - 99 FROM "
                      "keys WHERE id "
                      ">= 100;"
                      " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(keys - categories - 6) +
                      ") INSERT INTO keys(id, parent, name, fold) SELECT 100000 + i, 5, 'Key' || i, 'key' || "
                      "i FROM n;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'Value', 'value', 1, 'text "
                      "' || id FROM keys"
                      " WHERE id >= 100000; COMMIT;";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string dir =
      std::filesystem::temp_directory_path() / ("bench_store_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ours = dir + "/ours.sqlite", theirs = dir + "/theirs.sqlite",
                    empty = dir + "/empty.sqlite";
  if (!Make(ours, true, keys) || !Make(theirs, false, keys) || !Make(empty, true, 0)) return 1;
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  int qargc = 1;
  char name[] = "bench_store";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  NoToEverything person;
  platform::SetPrompter(&person);

  int copies = 0;
  std::unique_ptr<TMainWin> win;
  size_t categories = 0;
  // A start as a run makes it, on a copy of the store that no run has read yet.
  const auto on = [&](const std::string& store) {
    return [&, store] {
      win.reset();
      const std::string hive = dir + "/run" + std::to_string(++copies) + ".sqlite";
      if (!store.empty()) std::filesystem::copy_file(store, hive);
      setenv("MUSDEX_REGISTRY", hive.c_str(), 1);
    };
  };
  const auto start = [&] {
    win.reset(new TMainWin({QStringLiteral("musdex"), QStringLiteral("-nosplash")}));
    QUPD_CleanUp(&win->UpdateBlock);  // no update check goes out
    win->FinishCreate();
    win->FormCreate(win.get());
    win->Show();
    QApplication::processEvents();
  };
  const auto count = [&] {
    categories = 0;
    for (const ListNode* n = win->Settings->Categories.Head; n && n->Next; n = n->Next) ++categories;
  };
  bench::PrintMachineLoad();
  // The empty store is a store of ours without rows: read the same way as the full one. A start
  // without any file reads nothing and is shown beside them.
  const bench::Interleaved starts({
      {on(empty), start, nullptr},
      {on(ours), start, count},
      {on(theirs), start, nullptr},
      {on(""), start, nullptr},
  });
  win.reset();
  std::printf(
      "start of the program (the main window made, its settings read, shown), wall time, the median of\n"
      "%zu runs taken in turn; ratios the median of the ratios within a turn\n",
      starts.Rounds());
  std::printf("  empty store of ours (its tables, no rows):     %.3f s\n", starts.Median(0));
  std::printf("  store of ours, %ld keys (%zu categories):   %.3f s   ratio to empty %.2f (goal at most 2)\n",
              keys, categories, starts.Median(1), starts.Ratio(1, 0));
  std::printf("  store of another program's shape, %ld keys:  %.3f s   ratio to empty %.2f\n", keys,
              starts.Median(2), starts.Ratio(2, 0));
  std::printf("  no store file at all:                          %.3f s   the store of ours to it %.2f\n",
              starts.Median(3), starts.Ratio(1, 3));
  std::filesystem::remove_all(dir);
  return 0;
}
