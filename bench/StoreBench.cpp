// A settings store of another program's shape (no indexes, no constraints) with 20,000 categories
// under one key: the first open (which reads it once), listing the keys, and loading the settings
// as the start does. Each figure is well under a second when the work grows as n log n.
//
// Usage: bench_store [keys]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Timing.h"
#include "catalogue/Prefs.h"
#include "platform/Registry.h"

int main(int argc, char** argv) {
  const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("bench_store_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string hive = dir + "/registry.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(hive.c_str(), &db);
  const std::string sql =
      "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data);"
      " INSERT INTO keys VALUES(1, 0, 'Software', 'software'), (2, 1, 'VodAvireved', 'vodavireved'),"
      " (3, 2, 'Musdex', 'musdex'), (4, 3, 'Categories', 'categories');"
      " INSERT INTO vals VALUES(4, 'Count', 'count', 2, " +
      std::to_string(keys) +
      ");"
      " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(keys - 1) +
      ") INSERT INTO keys SELECT 100 + i, 4, 'Category' || i, 'category' || i FROM n;"
      " INSERT INTO vals SELECT id, 'Name', 'name', 1, 'Name ' || id FROM keys WHERE id >= 100;"
      " INSERT INTO vals SELECT id, 'ID', 'id', 2, id FROM keys WHERE id >= 100;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_close(db);
  setenv("MUSDEX_REGISTRY", hive.c_str(), 1);
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });

  size_t listed = 0;
  const double open = bench::Seconds([&] { platform::Registry reg(hive); });
  const double list = bench::Seconds([&] {
    platform::Registry reg(hive);
    if (reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories", false)) listed = reg.GetKeyNames().size();
  });
  const double load = bench::Seconds([] {
    Prefs settings(nullptr);
    settings.Load();
  });
  std::printf("store of another program's shape, %ld keys under one key\n", keys);
  std::printf("  first open (read once):   %.3f s\n", open);
  std::printf("  listing the keys (%zu):   %.3f s\n", listed, list);
  std::printf("  loading the settings:     %.3f s\n", load);
  std::filesystem::remove_all(dir);
  return 0;
}
