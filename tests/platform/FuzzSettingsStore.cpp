// A settings store built from the input, then every read of the program's settings on it: the
// preferences and categories (loaded, saved and loaded back), the main window's stored values, the
// forms' placement and stored properties, the update check's values and the tag tools' histories.
// A settings save touches nothing outside the program's key, and what it saved loads back the same.
//
// The input is lines:
//   F                        the tables without their keys and constraints (another program's hive)
//   K <id> <parent> <name>   a key row; "<name>|<fold>" gives the row a fold of its own; a non-numeric id
//                            is stored as text
//   V <key> <type> <name>=<data>  a value row; data "i:<number>", "s:<text>", "x:<hex>", "n" (null),
//                            or "r:<count>:<text>" (the text repeated, up to 300000 bytes)
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "FuzzFolder.h"
#include "app/Main.h"
#include "app/Pathwin.h"
#include "catalogue/Prefs.h"
#include "forms/QorTForm.h"
#include "kit/Placemnt.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/Findwin.h"
#include "tools/Tagtext.h"
#include "updater/Updater.h"

namespace {

const std::string& HivePath() {
  static const std::string path = FuzzFolder("settings_store") + "/registry.sqlite";
  return path;
}

void RemoveHive() {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(HivePath() + suffix, ec);
  platform::Registry::ForgetHive(HivePath());
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The next blank-separated word of a line.
std::string_view Word(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  if (!line.empty()) line.remove_prefix(1);
  return word;
}

void BindId(sqlite3_stmt* stmt, int column, std::string_view word) {
  const std::string text(word);
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (!text.empty() && end && *end == '\0')
    sqlite3_bind_int64(stmt, column, number);
  else
    sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindData(sqlite3_stmt* stmt, int column, std::string_view data) {
  if (data.starts_with("i:")) {
    BindId(stmt, column, data.substr(2));
  } else if (data.starts_with("s:")) {
    sqlite3_bind_text(stmt, column, data.data() + 2, static_cast<int>(data.size() - 2), SQLITE_TRANSIENT);
  } else if (data.starts_with("x:")) {
    std::string bytes;
    for (size_t i = 2; i + 1 < data.size(); i += 2)
      bytes += static_cast<char>(std::strtol(std::string(data.substr(i, 2)).c_str(), nullptr, 16));
    sqlite3_bind_blob(stmt, column, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else if (data.starts_with("r:")) {
    data.remove_prefix(2);
    const size_t count = std::strtoul(std::string(Word(data)).c_str(), nullptr, 10);
    std::string text;
    while (!data.empty() && text.size() + data.size() <= 300000 && count > 0 &&
           text.size() / data.size() < count)
      text += data;
    sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, column);
  }
}

// The layout's own statements never fail; the rows of an input may (a text id in an integer key).
void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();
}

// Lays the input out as rows of the hive's two tables.
void BuildHive(std::string_view input) {
  RemoveHive();
  sqlite3* db = nullptr;
  if (sqlite3_open(HivePath().c_str(), &db) != SQLITE_OK) __builtin_trap();
  Exec(db, "BEGIN");
  // Our tables, as the program makes them.
  Exec(db,
       "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
       " fold TEXT NOT NULL, UNIQUE(parent, fold));"
       " CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT "
       "NULL,"
       " type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold));");
  sqlite3_stmt* key = nullptr;
  sqlite3_stmt* value = nullptr;
  auto prepare = [&] {
    sqlite3_finalize(key);
    sqlite3_finalize(value);
    if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?, ?, ?, ?)", -1,
                           &key, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT OR IGNORE INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)",
                           -1, &value, nullptr) != SQLITE_OK)
      __builtin_trap();
  };
  prepare();
  for (std::string_view line : Lines(input)) {
    const std::string_view what = Word(line);
    if (what == "F") {
      Exec(db,
           "DROP TABLE keys; DROP TABLE vals; CREATE TABLE keys(id, parent, name, fold);"
           " CREATE TABLE vals(id INTEGER PRIMARY KEY, key, name, fold, type, data);");
      prepare();
    } else if (what == "K") {
      BindId(key, 1, Word(line));
      BindId(key, 2, Word(line));
      const size_t bar = line.find('|');
      const std::string name(line.substr(0, bar));
      const std::string fold =
          bar == std::string_view::npos ? platform::CaseFold(name) : std::string(line.substr(bar + 1));
      sqlite3_bind_text(key, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(key, 4, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
      sqlite3_step(key);
      sqlite3_reset(key);
    } else if (what == "V") {
      BindId(value, 1, Word(line));
      BindId(value, 4, Word(line));
      const size_t eq = std::min(line.find('='), line.size());
      const std::string name(line.substr(0, eq));
      const std::string fold = platform::CaseFold(name);
      sqlite3_bind_text(value, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(value, 3, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
      BindData(value, 5, eq < line.size() ? line.substr(eq + 1) : std::string_view());
      sqlite3_step(value);
      sqlite3_reset(value);
    }
  }
  sqlite3_finalize(key);
  sqlite3_finalize(value);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  platform::Registry::ForgetHive(HivePath());  // read as a run starting on it reads it
}

using Row = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

std::string Column(sqlite3_stmt* stmt, int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  return std::to_string(sqlite3_column_type(stmt, column)) + ":" +
         (p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string());
}

// Every row outside the program's key (or with everything, every row): key rows not in its subtree,
// and their values. The subtree is taken wider than the registry takes it (keys are rows with a
// positive integer id), from every such row that may stand for the program's key, so the check never
// blames a row the save may touch.
std::vector<Row> RowsOutsideTheProgram(bool everything = false) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(HivePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) __builtin_trap();
  const char* sql =
      "WITH RECURSIVE sub(id) AS (SELECT m.id FROM keys s JOIN keys v ON v.parent = s.id JOIN keys m ON "
      "m.parent ="
      " v.id WHERE s.parent = 0 AND s.fold = 'software' AND v.fold = 'vodavireved' AND m.fold = 'musdex' AND"
      " typeof(s.id) = 'integer' AND s.id > 0 AND typeof(v.id) = 'integer' AND v.id > 0 AND"
      " typeof(m.id) = 'integer' AND m.id > 0"
      " UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id WHERE typeof(k.id) = 'integer' AND k.id "
      "> 0)"
      " SELECT 'k', id, parent, name, fold, '' FROM keys WHERE ?1 OR id NOT IN (SELECT id FROM sub)"
      " UNION ALL SELECT 'v', key, name, fold, type, data FROM vals WHERE ?1 OR key NOT IN (SELECT id FROM "
      "sub)";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) __builtin_trap();
  sqlite3_bind_int(stmt, 1, everything);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    rows.emplace_back(Column(stmt, 0), Column(stmt, 1), Column(stmt, 2), Column(stmt, 3), Column(stmt, 4),
                      Column(stmt, 5));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool OurSchema() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(HivePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* stmt = nullptr;
  bool ours = false;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'keys'", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    ours = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).find("UNIQUE") !=
           std::string_view::npos;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ours;
}

std::string Describe(const ListHead* list, int depth = 0) {
  std::string out;
  if (!list || !list->Head || depth > 300) return out;
  for (const ListNode* n = list->Head; n->Next; n = n->Next) {
    const CategoryNode* c = AsCategory(n);
    if (platform::CharCount(c->Name) > CategoryNameMax) __builtin_trap();
    out += "(" + c->Name + "#" + std::to_string(c->ID) + Describe(&c->Children, depth + 1) + ")";
  }
  return out;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool TextsBounded(const Prefs& p) {
  for (const std::string* s : {&p.Pattern, &p.PlayerPlay, &p.PlayerEnqueue, &p.ListFont.Name})
    if (s->size() > platform::Registry::MaxValueBytes) return false;
  return p.ColumnCount >= 0 && p.ColumnCount <= MaxColumns && p.ExportColumnCount >= 0 &&
         p.ExportColumnCount <= MaxColumns && p.DoubleClickAction >= daProperties &&
         p.DoubleClickAction <= daEnqueue && p.LastCategoryID >= 1 && p.ListFont.Pitch >= 0 &&
         p.ListFont.Pitch <= 2;
}

void PreferencesAndCategories() {
  const std::vector<Row> outside = RowsOutsideTheProgram();
  const std::vector<Row> before = RowsOutsideTheProgram(true);
  Prefs p(nullptr);
  p.Load();
  Check(TextsBounded(p));
  const std::string tree = Describe(&p.Categories);
  for (int32_t id : {1, 2, 3, 5, 8}) (void)p.GetCategoryPath(id);
  p.Save();
  // A settings save touches nothing outside the program's key, whatever rows the store holds; it
  // may only make the keys on the way to it. Rows below the program's key that are no keys stay
  // where they were, though their key may go. Tables that are not ours are not written at all.
  const std::vector<Row> all = RowsOutsideTheProgram(true);
  if (!OurSchema()) Check(all == before);
  Check(std::includes(all.begin(), all.end(), outside.begin(), outside.end()));
  const std::vector<Row> after = RowsOutsideTheProgram();
  std::vector<Row> made;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
  for (const Row& row : made)
    Check(std::get<0>(row) == "3:k" &&
          (std::get<4>(row) == "3:software" || std::get<4>(row) == "3:vodavireved"));

  // What was saved loads back, where the store let it be saved.
  if (!OurSchema()) return;
  platform::Registry reg;
  Prefs q(nullptr);
  q.Load();
  Check(TextsBounded(q));
  if (reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Settings"))
    Check(q.Pattern == p.Pattern && q.PlayerPlay == p.PlayerPlay && q.PlayerEnqueue == p.PlayerEnqueue &&
          q.DoubleClickAction == p.DoubleClickAction && q.ColumnAutoResize == p.ColumnAutoResize);
  if (reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Settings\\Columns"))
    Check(q.ColumnCount == p.ColumnCount &&
          std::equal(q.Columns.begin(), q.Columns.begin() + q.ColumnCount, p.Columns.begin()));
  if (reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Categories")) Check(Describe(&q.Categories) == tree);
  q.AssignCategoryIDs();
  (void)q.NewCategoryID();
}

void MainWindowValues(int columns) {
  const MainStoredValues v = ReadMainStoredValues(columns);
  Check(!v.SplitterLeft || (*v.SplitterLeft >= 0 && *v.SplitterLeft <= 32767));
  Check(v.ColumnWidths.size() <= static_cast<size_t>(std::clamp(columns, 0, MaxColumns)));
  for (int16_t w : v.ColumnWidths) Check(w >= 0);
  Check(!v.GroupBy || (*v.GroupBy >= gmAlbum && *v.GroupBy <= gmPath));
  Check(v.FileName.size() < PATH_MAX && v.FileName.find('\0') == std::string::npos);
  (void)LoadReadID3();
}

void UpdateCheckValues() {
  UpdateParams params{};
  params.RegistryKey = "Software\\VodAvireved\\Musdex";
  const std::string key = AutoUpdateKeyPath(&params);
  (void)ReadUpdateEnabled(key);
  (void)ReadIgnoredOffer(key);
  (void)ReadLastMOTD(key);
  Check(ReadProxySettings("update.example").size() <= platform::Registry::MaxValueBytes + 7);
}

void TagToolHistories() {
  for (const char* key : {SearchHistoryKey, ReplaceHistoryKey}) {
    const std::vector<std::string> items = LoadHistory(key);
    Check(items.size() <= HistoryLimit);
    for (const auto& item : items) Check(item.size() <= platform::Registry::MaxValueBytes);
  }
}

// The two dialogs with stored properties, and the form component's placement of each.
void FormValues() {
  static TFindDupesWin* dupes = new TFindDupesWin(nullptr);
  static TFindLongNamesWin* longNames = new TFindLongNamesWin(nullptr);
  for (classlib::TForm* form :
       {static_cast<classlib::TForm*>(dupes), static_cast<classlib::TForm*>(longNames)}) {
    QorTForm* placement = form == dupes ? dupes->QorTForm1 : longNames->QorTForm1;
    kit::TFormStorage* storage = form == dupes ? dupes->FormStorage1 : longNames->FormStorage1;
    placement->LoadFormSettings(placement->KeyBase());
    try {
      storage->RestoreFormPlacement();
    } catch (const std::exception&) {
      // a value of another type is reported, as on the form's show
    }
  }
}

// Ends the run when an input takes far longer than any should (a walk that never ends on a loop of
// repeated ids): the replay fails within seconds, naming the input, not at the test's time limit.
class Watchdog {
 public:
  Watchdog(std::string_view input, std::chrono::seconds limit)
      : head_(input.substr(0, 200)), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "fuzz_settings_store: an input ran longer than %lld s:\n%s\n",
                       static_cast<long long>(limit.count()), head_.c_str());
          std::abort();
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string head_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// Fontconfig loses a block of its configuration when Qt first loads the fonts; LeakSanitizer is told
// to let it be (ours are still reported).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_settings_store";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("MUSDEX_REGISTRY", HivePath().c_str(), 1);
    // The player is never looked up on the desktop.
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    return new QApplication(argc, argv);
  }();
  (void)app;

  const Watchdog watchdog(std::string_view(reinterpret_cast<const char*>(data), size),
                          std::chrono::seconds(20));
  BuildHive(std::string_view(reinterpret_cast<const char*>(data), size));
  PreferencesAndCategories();
  Prefs settings(nullptr);
  settings.Load();
  MainWindowValues(settings.ColumnCount);
  UpdateCheckValues();
  TagToolHistories();
  FormValues();
  return 0;
}
