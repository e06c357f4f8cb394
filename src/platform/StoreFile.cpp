#include "StoreFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "SafeFile.h"
#include "Text.h"

namespace platform::store {
namespace {

constexpr size_t kMaxValueBytes = Registry::MaxValueBytes;

// Key 0 is the root. Rows keep their first id when rewritten, so "ORDER BY id" lists names in the
// order they were first written. Key ids are never reused (AUTOINCREMENT): an object that still
// holds a deleted key's id must not reach a key made later by someone else.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold));";

// The rule of Tree::IsKey, for the file's own statements.
#define MUSDEX_KEY_ROW                                                          \
  "(typeof(k.id) = 'integer' AND k.id > 0 AND k.fold = musdex_key_fold(k.name)" \
  " AND (SELECT count(*) FROM keys d WHERE d.id = k.id) = 1"                    \
  " AND (SELECT count(*) FROM keys e WHERE e.parent = k.parent AND e.fold = k.fold) = 1)"
#define MUSDEX_SUBTREE                                                                              \
  "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id" \
  " WHERE " MUSDEX_KEY_ROW ")"
constexpr const char* kSubtreeValuesDelete =
    MUSDEX_SUBTREE " DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
constexpr const char* kSubtreeKeysDelete =
    MUSDEX_SUBTREE " DELETE FROM keys WHERE id IN (SELECT id FROM sub)";

void KeyFoldFunction(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) != SQLITE_TEXT) return sqlite3_result_null(context);
  const int bytes = sqlite3_value_bytes(args[0]);
  if (bytes < 0 || static_cast<size_t>(bytes) > kMaxValueBytes) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const std::string fold = CaseFold(std::string(text ? text : "", static_cast<size_t>(bytes)));
  sqlite3_result_text(context, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
}

bool IsBusy(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

struct Failed {
  int rc;
  int sys;  // the system's errno behind it, where there was one
};

Why WhyOfFailure(int rc, int sys) {
  if (IsBusy(rc)) return Why::InUse;
  if (DiskFull(sys) || (rc & 0xFF) == SQLITE_FULL) return Why::DiskFull;
  if (sys == EROFS || sys == EACCES || sys == EPERM) return Why::CannotWrite;
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return Why::CannotWrite;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Why::Damaged;
    default:
      return Why::WriteFailed;
  }
}

// A write that fails on its own, whatever the others do: it is dropped and the save goes on.
bool FailsAlone(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return true;
    default:
      return false;
  }
}

using Objects = std::vector<std::array<std::string, 3>>;

// Whether a schema is the one this program makes (as every version made it): the two tables with
// exactly our columns and constraints, their own indexes, the id counter and SQLite's statistics,
// and nothing else. Any trigger, view, other table or changed column makes a store another
// program's.
bool IsOurSchema(const Objects& objects) {
  const auto squeeze = [](const std::string& sql) {
    std::string out;
    for (const char c : sql)
      if (!std::isspace(static_cast<unsigned char>(c)))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Constants, not statics made at first use: a save at exit may run after those are destroyed.
  static constexpr std::string_view keysNow =
      "createtablekeys(idintegerprimarykeyautoincrement,parentintegernotnull,nametextnotnull,foldtextnotnull,"
      "unique(parent,fold))";
  static constexpr std::string_view keysBefore =
      "createtablekeys(idintegerprimarykey,parentintegernotnull,nametextnotnull,foldtextnotnull,"
      "unique(parent,fold))";
  static constexpr std::string_view vals =
      "createtablevals(idintegerprimarykey,keyintegernotnull,nametextnotnull,foldtextnotnull,"
      "typeintegernotnull,datablob,unique(key,fold))";
  bool keys = false, values = false;
  for (const auto& [type, name, sql] : objects) {
    if (type == "table" && name == "keys" && (squeeze(sql) == keysNow || squeeze(sql) == keysBefore))
      keys = true;
    else if (type == "table" && name == "vals" && squeeze(sql) == vals)
      values = true;
    else if (!(type == "table" && (name == "sqlite_sequence" || name.rfind("sqlite_stat", 0) == 0)) &&
             !(type == "index" && sql.empty() &&
               (name == "sqlite_autoindex_keys_1" || name == "sqlite_autoindex_vals_1")))
      return false;
  }
  return keys == values;  // both, or a store not made yet
}

bool Has(const Objects& objects, const char* name) {
  return std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return o[1] == name; });
}

// One connection to a file, for one read or one save.
class Conn {
 public:
  Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { Close(); }

  bool Open(const std::string& path, int flags) {
    rc_ = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc_ == SQLITE_OK) {
      sqlite3_extended_result_codes(db_, 1);
      rc_ = sqlite3_create_function(db_, "musdex_key_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    KeyFoldFunction, nullptr, nullptr);
    }
    if (rc_ == SQLITE_OK) return true;
    sys_ = db_ ? sqlite3_system_errno(db_) : 0;
    Close();
    return false;
  }
  int Rc() const { return rc_; }
  int Sys() const { return sys_; }
  sqlite3* Db() const { return db_; }

  void Close() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void Wait(int ms) { sqlite3_busy_timeout(db_, ms); }

  [[noreturn]] void Fail(int rc) const { throw Failed{rc, sqlite3_system_errno(db_)}; }

  void Exec(const char* sql) const {
    if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) Fail(rc);
  }

  class Stmt {
   public:
    Stmt(const Conn& conn, const char* sql) : conn_(conn), stmt_(conn.Prepare(sql)) {}
    ~Stmt() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    Stmt& Bind(int i, int64_t v) {
      Check(sqlite3_bind_int64(stmt_, i, v));
      return *this;
    }
    Stmt& Bind(int i, const std::string& v) {
      Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
      return *this;
    }
    Stmt& BindBlob(int i, const std::string& v) {
      // A zero-length blob must still be a blob, not NULL.
      Check(sqlite3_bind_blob64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT));
      return *this;
    }
    Stmt& BindValue(int i, const Found& v) {
      if (v.type == RegDataType::rdInteger) return Bind(i, v.integer);
      if (v.type == RegDataType::rdString) return Bind(i, v.bytes);
      return BindBlob(i, v.bytes);
    }
    bool Step() {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      conn_.Fail(rc);
    }
    int Type(int col) const { return sqlite3_column_type(stmt_, col); }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    // Text in UTF-8 whatever the database's encoding; bytes as they are.
    std::string Text(int col) const {
      const void* p = Type(col) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col)
                                               : static_cast<const void*>(sqlite3_column_text(stmt_, col));
      const int n = sqlite3_column_bytes(stmt_, col);
      return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

   private:
    void Check(int rc) {
      if (rc != SQLITE_OK) conn_.Fail(rc);
    }
    const Conn& conn_;
    sqlite3_stmt* stmt_;
  };

  Objects SchemaObjects() const {
    Objects objects;
    Stmt s(*this, "SELECT type, name, sql FROM sqlite_master");
    while (s.Step()) objects.push_back({s.Text(0), s.Text(1), s.Text(2)});
    return objects;
  }

 private:
  sqlite3_stmt* Prepare(const char* sql) const {
    if (!db_) throw Failed{SQLITE_MISUSE, 0};
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr); rc != SQLITE_OK) Fail(rc);
    statements_.emplace(sql, stmt);
    return stmt;
  }

  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
  int sys_ = 0;
  mutable std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// ---------------------------------------------------------------- reading

// What a read loads at most of one name, fold or value: SQLite refuses longer ones before loading
// them (a row holding one is then read column by column). The bound of a value is far below.
constexpr int kLongestLoaded = 1 << 20;
// Another program's store may be a view computing rows without end: it is read within these.
constexpr size_t kMostForeignRows = 100000;
constexpr size_t kMostForeignBytes = 16 << 20;
constexpr auto kForeignReadTime = std::chrono::seconds(5);

// The columns of one of our tables as another program's table or view has them: NULL for one it
// lacks. Empty when there is no such table.
std::string Columns(const Conn& c, const char* table, std::initializer_list<const char*> wanted) {
  std::vector<std::string> have;
  {
    Conn::Stmt s(c, table == std::string("keys")
                        ? "SELECT lower(name) FROM pragma_table_info('keys', 'main')"
                        : "SELECT lower(name) FROM pragma_table_info('vals', 'main')");
    while (s.Step()) have.push_back(s.Text(0));
  }
  if (have.empty()) return {};
  std::string list;
  for (const char* column : wanted) {
    if (!list.empty()) list += ", ";
    list += std::find(have.begin(), have.end(), column) != have.end() ? std::string("\"") + column + "\""
                                                                      : "NULL";
  }
  return list;
}

// Whether a table's rows can be found again by their row id, so that a read can go on after a row
// it had to take column by column: a table with row ids (not a view, not WITHOUT ROWID).
bool HasRowIds(const Conn& c, const Objects& objects, const char* table) {
  const bool isTable = std::any_of(objects.begin(), objects.end(),
                                   [&](const auto& o) { return o[0] == "table" && o[1] == table; });
  if (!isTable) return false;
  sqlite3_stmt* stmt = nullptr;
  const bool ok = sqlite3_prepare_v2(c.Db(), (std::string("SELECT rowid FROM main.") + table).c_str(), -1,
                                     &stmt, nullptr) == SQLITE_OK;
  sqlite3_finalize(stmt);
  return ok;
}

// The rows of one table, each given to row(stmt, long) in the order read; `long` has bit i set for a
// column i (after the row id, when there is one) that is beyond kLongestLoaded and was not loaded
// (it reads as NULL). Without row ids a row holding such a column ends the read (SQLITE_TOOBIG).
template <typename Row>
void ReadTable(const Conn& c, const char* table, const std::string& columns,
               const std::vector<std::string>& names, bool rowIds, Row row) {
  const std::string from = std::string(" FROM main.") + table;
  if (!rowIds) {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(c.Db(), ("SELECT " + columns + from).c_str(), -1, &stmt, nullptr);
        rc != SQLITE_OK)
      c.Fail(rc);
    int rc;
    try {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt, 0, 0u);
    } catch (...) {
      sqlite3_finalize(stmt);
      throw;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) c.Fail(rc);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  if (const int rc = sqlite3_prepare_v2(
          c.Db(), ("SELECT rowid, " + columns + from + " WHERE rowid > ? ORDER BY rowid").c_str(), -1, &stmt,
          nullptr);
      rc != SQLITE_OK)
    c.Fail(rc);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
  int64_t last = INT64_MIN;
  for (;;) {
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, last);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      last = sqlite3_column_int64(stmt, 0);
      row(stmt, 1, 0u);
    }
    if (rc == SQLITE_DONE) return;
    if ((rc & 0xFF) != SQLITE_TOOBIG) c.Fail(rc);
    // The next row holds a column too long to load: its sizes are asked without loading it, and
    // it is read without those columns.
    sqlite3_reset(stmt);
    {
      Conn::Stmt next(c, table == std::string("keys")
                             ? "SELECT rowid FROM main.keys WHERE rowid > ? ORDER BY rowid LIMIT 1"
                             : "SELECT rowid FROM main.vals WHERE rowid > ? ORDER BY rowid LIMIT 1");
      next.Bind(1, last);
      if (!next.Step()) c.Fail(rc);
      last = next.Int(0);
    }
    unsigned tooLong = 0;
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
      sqlite3_blob* blob = nullptr;
      // Fails for a column that holds no text or bytes: those are short.
      if (names[i] != "NULL" &&
          sqlite3_blob_open(c.Db(), "main", table, names[i].c_str(), last, 0, &blob) == SQLITE_OK) {
        if (sqlite3_blob_bytes(blob) > kLongestLoaded) tooLong |= 1u << i;
        sqlite3_blob_close(blob);
      }
      list += (i ? ", " : "") + ((tooLong & (1u << i)) ? std::string("NULL") : "\"" + names[i] + "\"");
    }
    sqlite3_stmt* one = nullptr;
    if (const int prc = sqlite3_prepare_v2(c.Db(), ("SELECT " + list + from + " WHERE rowid = ?").c_str(), -1,
                                           &one, nullptr);
        prc != SQLITE_OK)
      c.Fail(prc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> ownedOne(one, sqlite3_finalize);
    sqlite3_bind_int64(one, 1, last);
    const int orc = sqlite3_step(one);
    if (orc == SQLITE_ROW)
      row(one, 0, tooLong);
    else if (orc != SQLITE_DONE)
      c.Fail(orc);
  }
}

// The names of the columns in a list made by Columns ("NULL" for one a table lacks).
std::vector<std::string> ColumnNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(", ", start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    names.push_back(name);
    start = end + 2;
  }
  return names;
}

// Reads every row of the tables into the tree, in one read transaction.
void ReadRows(const Conn& c, const Objects& objects, bool ours, Tree& tree) {
  if (ours && !Has(objects, "keys")) return;  // not made yet
  std::string keys = "\"id\", \"parent\", \"name\", \"fold\"";
  std::string vals = "\"key\", \"name\", \"fold\", \"type\", \"data\"";
  if (!ours) {
    // Another program's tables, perhaps without any index, as views, with triggers: read once, row
    // by row, in the order they come.
    keys = Columns(c, "keys", {"id", "parent", "name", "fold"});
    vals = Columns(c, "vals", {"key", "name", "fold", "type", "data"});
  }
  // The rows are taken first and indexed after, all at once: the indexes are made the size they
  // need, not grown row by row.
  std::vector<Tree::KeyRow> keyRows;
  std::vector<Tree::ValRow> valRows;
  if (ours) {
    Conn::Stmt s(c, "SELECT (SELECT count(*) FROM main.keys), (SELECT count(*) FROM main.vals)");
    if (s.Step()) {
      keyRows.reserve(static_cast<size_t>(std::max<int64_t>(s.Int(0), 0)));
      valRows.reserve(static_cast<size_t>(std::max<int64_t>(s.Int(1), 0)));
    }
  }
  size_t bytes = 0;
  // Another program's rows count against what is read of them at most.
  const auto count = [&](size_t rows, size_t more) {
    bytes += more;
    if (!ours && (rows >= kMostForeignRows || bytes > kMostForeignBytes)) throw Failed{SQLITE_TOOBIG, 0};
  };
  const auto text = [](sqlite3_stmt* stmt, int col) {
    const void* p = sqlite3_column_type(stmt, col) == SQLITE_BLOB
                        ? sqlite3_column_blob(stmt, col)
                        : static_cast<const void*>(sqlite3_column_text(stmt, col));
    const int n = sqlite3_column_bytes(stmt, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  };
  const auto within = [](sqlite3_stmt* stmt, int col, size_t bound) {
    return sqlite3_column_type(stmt, col) == SQLITE_TEXT && sqlite3_column_bytes(stmt, col) >= 0 &&
           static_cast<size_t>(sqlite3_column_bytes(stmt, col)) <= bound;
  };
  // A fold may be longer than its name (some letters fold to several).
  constexpr size_t kFoldBound = 4 * kMaxValueBytes;
  if (!keys.empty())
    ReadTable(c, "keys", keys, ColumnNames(keys), HasRowIds(c, objects, "keys"),
              [&](sqlite3_stmt* stmt, int at, unsigned tooLong) {
                Tree::KeyRow row;
                row.hasId = sqlite3_column_type(stmt, at) == SQLITE_INTEGER;
                row.id = sqlite3_column_int64(stmt, at);
                row.hasParent = sqlite3_column_type(stmt, at + 1) == SQLITE_INTEGER;
                row.parent = sqlite3_column_int64(stmt, at + 1);
                if (!(tooLong & 4u) && within(stmt, at + 2, kMaxValueBytes)) {
                  row.hasName = true;
                  row.name = text(stmt, at + 2);
                }
                if (!(tooLong & 8u) && within(stmt, at + 3, kFoldBound)) {
                  row.hasFold = true;
                  row.fold = text(stmt, at + 3);
                }
                count(keyRows.size() + 1, row.name.size() + row.fold.size());
                keyRows.push_back(std::move(row));
              });
  if (!vals.empty())
    ReadTable(c, "vals", vals, ColumnNames(vals), HasRowIds(c, objects, "vals"),
              [&](sqlite3_stmt* stmt, int at, unsigned tooLong) {
                Tree::ValRow row;
                row.hasKey = sqlite3_column_type(stmt, at) == SQLITE_INTEGER;
                row.key = sqlite3_column_int64(stmt, at);
                if (!(tooLong & 2u) && within(stmt, at + 1, kMaxValueBytes)) {
                  row.hasName = true;
                  row.name = text(stmt, at + 1);
                }
                if (!(tooLong & 4u) && within(stmt, at + 2, kFoldBound)) {
                  row.hasFold = true;
                  row.fold = text(stmt, at + 2);
                }
                Found value;
                if (sqlite3_column_type(stmt, at + 3) == SQLITE_INTEGER && !(tooLong & 16u)) {
                  const int64_t type = sqlite3_column_int64(stmt, at + 3);
                  const int data = sqlite3_column_type(stmt, at + 4);
                  if (type == static_cast<int>(RegDataType::rdString) ||
                      type == static_cast<int>(RegDataType::rdBinary)) {
                    if ((data != SQLITE_TEXT && data != SQLITE_BLOB) ||
                        static_cast<size_t>(sqlite3_column_bytes(stmt, at + 4)) <= kMaxValueBytes) {
                      value.type = static_cast<RegDataType>(type);
                      value.bytes = data == SQLITE_NULL ? std::string() : text(stmt, at + 4);
                    }
                  } else if (type == static_cast<int>(RegDataType::rdInteger) && data == SQLITE_INTEGER) {
                    value.type = RegDataType::rdInteger;
                    value.integer = sqlite3_column_int64(stmt, at + 4);
                  }
                }
                row.value = Checked(std::move(value));
                count(valRows.size() + 1, row.name.size() + row.fold.size() + row.value.bytes.size());
                valRows.push_back(std::move(row));
              });
  tree.AddRows(std::move(keyRows), std::move(valRows));
  if (Has(objects, "sqlite_sequence")) {
    Conn::Stmt s(c, "SELECT seq FROM sqlite_sequence WHERE name = 'keys'");
    if (s.Step() && s.Type(0) == SQLITE_INTEGER) tree.SetCounter(s.Int(0));
  }
}

// Ends a read of another program's store that computes for too long.
int PastDeadline(void* deadline) {
  return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline)
             ? 1
             : 0;
}

// Reads a file through SQLite: its tables whole, in one read transaction. SQLite's code, or OK.
// With peek, only the schema is read.
int ReadVia(const std::string& file, int flags, int waitMs, Objects& objects, bool& ours, Tree& tree,
            int& sys, bool peek = false) {
  Conn c;
  if (!c.Open(file, flags)) {
    sys = c.Sys();
    return c.Rc();
  }
  sqlite3_limit(c.Db(), SQLITE_LIMIT_LENGTH, kLongestLoaded);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    c.Wait(static_cast<int>(std::max<int64_t>(left.count(), 0)));
    try {
      c.Exec("BEGIN");
      objects = c.SchemaObjects();
      ours = IsOurSchema(objects);
      tree = Tree();
      if (!peek) {
        auto until = std::chrono::steady_clock::now() + kForeignReadTime;
        if (!ours) sqlite3_progress_handler(c.Db(), 1000, PastDeadline, &until);
        ReadRows(c, objects, ours, tree);
        sqlite3_progress_handler(c.Db(), 0, nullptr, nullptr);
      }
      c.Exec("COMMIT");
      return SQLITE_OK;
    } catch (const Failed& f) {
      sqlite3_progress_handler(c.Db(), 0, nullptr, nullptr);
      sqlite3_exec(c.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
      tree = Tree();
      // A change of journal mode by another program answers busy without the busy handler.
      if (IsBusy(f.rc) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      sys = f.sys;
      return f.rc;
    } catch (...) {
      // Out of memory, or the like: the store's interface never throws.
      sqlite3_progress_handler(c.Db(), 0, nullptr, nullptr);
      sqlite3_exec(c.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
      tree = Tree();
      return SQLITE_NOMEM;
    }
  }
}

// A file beside the store as SQLite names it, looked at without following a link.
struct Side {
  enum Kind { Absent, File, Other } kind = Absent;
  off_t size = 0;
};
Side LookAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {errno == ENOENT ? Side::Absent : Side::Other, 0};
  return {S_ISREG(st.st_mode) ? Side::File : Side::Other, st.st_size};
}
constexpr const char* kSides[] = {"-journal", "-wal", "-shm"};

// The store read as the main file alone, as it lies, with no side file looked at or made.
std::string Alone(const std::string& real) {
  std::string uri = "file:";
  for (const char ch : real) {
    if (ch == '%' || ch == '?' || ch == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(ch));
      uri += hex;
    } else {
      uri += ch;
    }
  }
  return uri + "?immutable=1";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Copies a file as SQLite opens one: no link followed, a plain file only (no wait on a FIFO), and
// never more read than it held when opened. A side file that is not there is no loss.
bool CopyFile(const std::string& from, const std::string& to, bool side, int& sys) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) {
    sys = errno;
    return side && errno == ENOENT;
  }
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys = EINVAL;
    close(in);
    return false;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  if (!ok) sys = errno;
  std::vector<char> buffer(1 << 16);
  for (off_t left = st.st_size; ok && left > 0;) {
    const ssize_t n = read(in, buffer.data(), static_cast<size_t>(std::min<off_t>(left, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sys = n < 0 ? errno : 0;
      break;  // shorter than it was: what there is
    }
    left -= n;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        sys = w < 0 ? errno : ENOSPC;
        ok = false;
      }
      done += w > 0 ? w : 0;
    }
  }
  close(in);
  if (out >= 0 && close(out) != 0 && ok) {
    sys = errno;
    ok = false;
  }
  return ok;
}

constexpr char kCopyPrefix[] = "musdex-store-";

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

// Why a private copy could not be made, in the program's words.
std::string NoCopyWhy(const std::string& folder, int sys) {
  const std::string name = "the temporary folder \"" + folder + "\"";
  switch (sys) {
    case ENOENT:
    case ENOTDIR:
      return name + " is missing";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return name + " is full";
    case EACCES:
    case EPERM:
    case EROFS:
      return name + " cannot be written";
    default:
      return name + " cannot take a copy of it";
  }
}

// Reads the store from a private copy of the file and its journal or log, recovered there as
// SQLite recovers them: nothing is made or changed beside the file. The copy's folder names this
// process, so that one left by a process killed meanwhile is removed by the next.
int ReadCopy(const std::string& real, int waitMs, Objects& objects, bool& ours, Tree& tree, int& sys,
             std::string& why) {
  const std::string folder = TempFolder();
  RemoveCopiesOfTheGone(folder);
  std::string pattern = folder + "/" + kCopyPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    sys = errno;
    why = NoCopyWhy(folder, errno);
    return SQLITE_CANTOPEN;
  }
  const std::string copy = pattern + "/store";
  int rc = SQLITE_CANTOPEN;
  int copySys = 0;
  if (CopyFile(real, copy, false, copySys) && CopyFile(real + "-journal", copy + "-journal", true, copySys) &&
      CopyFile(real + "-wal", copy + "-wal", true, copySys))
    rc = ReadVia(copy, SQLITE_OPEN_READWRITE, waitMs, objects, ours, tree, sys);
  else if (DiskFull(copySys))
    why = NoCopyWhy(folder, copySys);
  else
    sys = copySys;
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return rc;
}

// Whether what stopped a read-only connection is one that a connection that may write, or a
// private copy, gets past: a hot journal or a log that needs a writer, a -shm that cannot be made.
bool NeedsAWriter(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// Whether the person may write the store where it lies: the file, its folder (for the journal),
// its file system, and the side files SQLite would write.
bool MayWrite(const std::string& real) {
  const std::string folder = std::filesystem::path(real).parent_path().string();
  if (faccessat(AT_FDCWD, real.c_str(), R_OK | W_OK, AT_EACCESS) != 0 ||
      faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return false;
  // A side file of a writer at work may be gone by the time it is asked after: that is no refusal.
  for (const char* side : kSides)
    if (LookAt(real + side).kind == Side::File &&
        faccessat(AT_FDCWD, (real + side).c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno != ENOENT)
      return false;
  return true;
}

ReadStore ReadOnce(const std::string& path, int waitMs) {
  ReadStore r;
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return r;  // Missing
    r.kind = ReadStore::Unreadable;
    r.why = errno == EACCES ? Why::CannotRead : Why::CannotMake;
    return r;
  }
  const std::string real = RealPath(path);
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) {
    if (errno == ENOENT && S_ISLNK(link.st_mode)) return r;  // a link to nothing: made where it leads
    r.kind = ReadStore::Unreadable;
    r.why = errno == EACCES ? Why::CannotRead : Why::NotAFile;
    return r;
  }
  // A folder or a device (a link to /dev/zero reads as an empty database that swallows every write)
  // is no settings file.
  if (!S_ISREG(st.st_mode)) {
    r.kind = ReadStore::Unreadable;
    r.why = Why::NotAFile;
    return r;
  }
  r.id = {st.st_dev, st.st_ino};
  unsigned char header[100] = {};
  ssize_t got = 0;
  if (const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); fd >= 0) {
    got = read(fd, header, sizeof header);
    close(fd);
  } else {
    r.kind = ReadStore::Unreadable;
    r.why = Why::CannotRead;
    return r;
  }
  const bool walMode = got >= 20 && header[18] == 2 && header[19] == 2;
  Side sides[3];
  std::string odd;  // a side file that is no plain file
  for (int i = 0; i < 3; ++i) {
    sides[i] = LookAt(real + kSides[i]);
    if (sides[i].kind == Side::Other && odd.empty()) odd = real + kSides[i];
  }
  // SQLite makes a -shm for a log only on a connection that may write. Whether a journal is hot
  // (no writer alive behind it) only SQLite can tell: a journal of a writer at work is waited for.
  const bool needsAWriter = walMode && sides[2].kind == Side::Absent;
  const bool mayWrite = MayWrite(real);
  Objects objects;
  bool ours = false;
  int sys = 0;
  std::string noCopy;
  int rc = SQLITE_OK;
  bool inPlace = false;
  if (!odd.empty()) {
    // SQLite would wait on a FIFO for ever, or refuse a link: the file alone is read, and not
    // written.
    rc = ReadVia(Alone(real), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, waitMs, objects, ours, r.tree, sys);
  } else {
    rc = needsAWriter ? SQLITE_CANTOPEN
                      : ReadVia(real, SQLITE_OPEN_READONLY, waitMs, objects, ours, r.tree, sys);
    if (rc != SQLITE_OK && !IsBusy(rc) && NeedsAWriter(rc)) {
      // What the file holds alone tells whose it is. A store of ours that the person may write is
      // read where it lies, by a connection that may write: SQLite recovers it there. Any other is
      // read from a copy.
      Objects alone;
      bool aloneOurs = false;
      Tree none;
      const bool ourFile = ReadVia(Alone(real), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, waitMs, alone,
                                   aloneOurs, none, sys, true) == SQLITE_OK &&
                           aloneOurs;
      if (ourFile && mayWrite) {
        inPlace = true;
        rc = ReadVia(real, SQLITE_OPEN_READWRITE, waitMs, objects, ours, r.tree, sys);
      } else {
        rc = ReadCopy(real, waitMs, objects, ours, r.tree, sys, noCopy);
      }
    }
  }
  if (IsBusy(rc)) {
    r.kind = ReadStore::InUse;
    r.why = Why::InUse;
    return r;
  }
  if (rc != SQLITE_OK) {
    r.tree = Tree();
    r.kind = ReadStore::Unreadable;
    const int primary = rc & 0xFF;
    if (!noCopy.empty()) {
      r.why = Why::NoCopy;
      r.detail = noCopy;
    } else {
      // Damaged, no database, or one that reads without end: all the same to the person.
      r.why = primary == SQLITE_CANTOPEN && (sys == EACCES || sys == EPERM) && !inPlace ? Why::CannotRead
                                                                                        : Why::NotADatabase;
    }
    return r;
  }
  if (!ours) {
    r.kind = ReadStore::NotOurs;
    r.why = Why::NotOurs;
    return r;
  }
  r.kind = ReadStore::Ours;
  r.tables = Has(objects, "keys");
  r.writable = mayWrite && odd.empty();
  if (!odd.empty()) {
    r.why = Why::SideFile;
    r.detail = odd;
  } else if (!r.writable) {
    r.why = Why::CannotWrite;
  }
  return r;
}

// ---------------------------------------------------------------- writing

// The key of a name under a parent in the file; kMissing, or kNoKey for a row that is no key.
int64_t Child(const Conn& c, int64_t parent, const std::string& name) {
  Conn::Stmt s(c, "SELECT k.id, " MUSDEX_KEY_ROW " FROM keys k WHERE k.parent = ? AND k.fold = ? LIMIT 1");
  s.Bind(1, parent).Bind(2, CaseFold(name));
  if (!s.Step()) return kMissing;
  return s.Int(1) == 1 ? s.Int(0) : kNoKey;
}

int64_t Resolve(const Conn& c, const std::vector<std::string>& parts) {
  int64_t id = 0;
  for (const auto& p : parts) {
    id = Child(c, id, p);
    if (id < 0) return kMissing;
  }
  return id;
}

// Inserts a key row; false when the ids are used up. A damaged store may hold values or keys left
// under an id that no key has: a new key takes a higher id rather than take them over.
bool MakeKey(const Conn& c, bool counted, int64_t parent, const std::string& name) {
  if (counted) {
    Conn::Stmt s(c, "SELECT 1 FROM sqlite_sequence WHERE name = 'keys' AND seq >= 9223372036854775807");
    if (s.Step()) return false;
  }
  {
    Conn::Stmt s(c, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
    s.Bind(1, parent).Bind(2, name).Bind(3, CaseFold(name));
    s.Step();
  }
  const int64_t made = sqlite3_last_insert_rowid(c.Db());
  {
    Conn::Stmt s(
        c,
        "SELECT EXISTS(SELECT 1 FROM vals WHERE key = ?1) OR EXISTS(SELECT 1 FROM keys WHERE parent = ?1)");
    s.Bind(1, made);
    if (!s.Step() || s.Int(0) == 0) return true;
  }
  {
    Conn::Stmt s(c, "DELETE FROM keys WHERE rowid = ?");
    s.Bind(1, made);
    s.Step();
  }
  Conn::Stmt s(
      c,
      "INSERT INTO keys(id, parent, name, fold) SELECT 1 + max(?,"
      " coalesce((SELECT max(id) FROM keys WHERE id BETWEEN 1 AND 9223372036854775806), 0),"
      " coalesce((SELECT max(parent) FROM keys WHERE parent BETWEEN 1 AND 9223372036854775806), 0),"
      " coalesce((SELECT max(key) FROM vals WHERE key BETWEEN 1 AND 9223372036854775806), 0)), ?, ?, ?");
  s.Bind(1, made).Bind(2, parent).Bind(3, name).Bind(4, CaseFold(name));
  s.Step();
  return true;
}

int64_t Make(const Conn& c, bool counted, const std::vector<std::string>& parts) {
  int64_t id = 0;
  for (const auto& p : parts) {
    int64_t child = Child(c, id, p);
    if (child == kNoKey) return kMissing;
    if (child < 0) {
      if (!MakeKey(c, counted, id, p)) return kMissing;
      child = Child(c, id, p);
      if (child < 0) return kMissing;
    }
    id = child;
  }
  return id;
}

void Apply(const Conn& c, bool counted, const Op& op) {
  switch (op.kind) {
    case Op::MakeKey:
      Make(c, counted, op.key);
      return;
    case Op::Put: {
      const int64_t key = Make(c, counted, op.key);
      if (key < 0) return;
      Conn::Stmt s(c,
                   "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                   " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
      s.Bind(1, key).Bind(2, op.name).Bind(3, CaseFold(op.name)).Bind(4, static_cast<int64_t>(op.value.type));
      s.BindValue(5, op.value);
      s.Step();
      return;
    }
    case Op::DeleteValue: {
      const int64_t key = Resolve(c, op.key);
      if (key < 0) return;
      Conn::Stmt s(c, "DELETE FROM vals WHERE key = ? AND fold = ?");
      s.Bind(1, key).Bind(2, CaseFold(op.name));
      s.Step();
      return;
    }
    case Op::DeleteKey: {
      const int64_t id = Resolve(c, op.key);
      if (id <= 0) return;
      // The walk ends on a loop in a damaged store: UNION visits each key once, and the root is no
      // key's child, so that a loop through it never takes the rest of the store with the key.
      {
        Conn::Stmt s(c, kSubtreeValuesDelete);
        s.Bind(1, id);
        s.Step();
      }
      Conn::Stmt s(c, kSubtreeKeysDelete);
      s.Bind(1, id);
      s.Step();
      return;
    }
  }
}

// Our tables with every row of the tree, into a file that has none.
void Dump(const Conn& c, const Tree& tree) {
  c.Exec(kSchema);
  for (const auto& row : tree.KeyRows()) {
    if (row.removed || !row.hasId || !row.hasParent || !row.hasName || !row.hasFold) continue;
    Conn::Stmt s(c, "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?, ?, ?, ?)");
    s.Bind(1, row.id).Bind(2, row.parent).Bind(3, row.name).Bind(4, row.fold);
    s.Step();
  }
  for (const auto& row : tree.ValRows()) {
    const Found& value = row.value.type != RegDataType::rdUnknown ? row.value : row.written;
    // A name read beyond the bound is not known: the row cannot be made again.
    if (row.removed || !row.hasKey || !row.hasFold || (!row.hasName && row.name.empty()) ||
        value.type == RegDataType::rdUnknown)
      continue;
    Conn::Stmt s(c, "INSERT OR IGNORE INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)");
    s.Bind(1, row.key).Bind(2, row.name).Bind(3, row.fold).Bind(4, static_cast<int64_t>(value.type));
    s.BindValue(5, value);
    s.Step();
  }
  // Ids are never handed out twice, also those of keys deleted before.
  {
    Conn::Stmt s(c, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'keys'");
    s.Bind(1, tree.Counter());
    s.Step();
  }
  Conn::Stmt s(c,
               "INSERT INTO sqlite_sequence(name, seq) SELECT 'keys', ?1 WHERE ?1 > 0 AND NOT EXISTS"
               " (SELECT 1 FROM sqlite_sequence WHERE name = 'keys')");
  s.Bind(1, tree.Counter());
  s.Step();
}

Saved Failure(const Failed& f, Why& why) {
  why = WhyOfFailure(f.rc, f.sys);
  return IsBusy(f.rc) ? Saved::Busy : Saved::Failed;
}

}  // namespace

void ApplyToTree(Tree& tree, const Op& op) {
  switch (op.kind) {
    case Op::MakeKey:
      tree.Make(0, op.key);
      return;
    case Op::Put:
      if (const int64_t key = tree.Make(0, op.key); key >= 0) tree.Put(key, op.name, op.value);
      return;
    case Op::DeleteValue:
      if (const int64_t key = tree.Resolve(0, op.key); key >= 0) tree.DeleteValue(key, op.name);
      return;
    case Op::DeleteKey:
      if (const int64_t key = tree.Resolve(0, op.key); key > 0) tree.DeleteKey(key);
      return;
  }
}

bool IdOf(const std::string& path, FileId& id) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

std::string RealPath(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  // The folders on the way, links among them, as the kernel follows them.
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (char* resolved = realpath(folder.c_str(), nullptr)) {
    p = fs::path(resolved) / p.filename();
    std::free(resolved);
  }
  return p.string();
}

void RemoveCopiesOfTheGone(const std::string& tempFolder) {
  DIR* dir = opendir(tempFolder.c_str());
  if (!dir) return;
  std::vector<std::string> gone;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kCopyPrefix, 0) != 0) continue;
    const char* digits = name.c_str() + sizeof kCopyPrefix - 1;
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0 || pid == getpid()) continue;
    struct stat st {};
    // Only this person's, and only of a process that is no more.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) gone.push_back(tempFolder + "/" + name);
  }
  closedir(dir);
  for (const std::string& folder : gone) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

ReadStore Read(const std::string& path, int waitMs) {
  // The file may be replaced while it is read: what was read must be the file the path names.
  ReadStore r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = ReadOnce(path, waitMs);
    if (r.kind != ReadStore::Ours && r.kind != ReadStore::NotOurs) return r;
    FileId now;
    if (IdOf(path, now) && now == r.id) return r;
  }
  return r;
}

namespace {

// A fresh file takes the tree only while it is still empty: one that another program made meanwhile
// is read as any file is.
Saved WriteInto(const std::string& path, const FileId& id, const Tree& tree, std::vector<Op>& ops, int waitMs,
                Why& why, std::string& detail, bool fresh) {
  // Opened as SQLite names it, and never with a side file SQLite would wait on or refuse.
  const std::string real = RealPath(path);
  for (const char* side : kSides)
    if (LookAt(real + side).kind == Side::Other) {
      why = Why::SideFile;
      detail = real + side;
      return Saved::Failed;
    }
  Conn c;
  if (!c.Open(real, SQLITE_OPEN_READWRITE)) {
    if (!Exists(real)) return Saved::Replaced;
    why = WhyOfFailure(c.Rc(), c.Sys());
    return Saved::Failed;
  }
  if (sqlite3_db_readonly(c.Db(), "main") == 1) {
    why = Why::CannotWrite;
    return Saved::Failed;
  }
  c.Wait(waitMs);
  try {
    c.Exec("BEGIN IMMEDIATE");
    // What was opened is the file read, not one put at the path since.
    FileId now;
    if (!IdOf(path, now) || !(now == id)) {
      c.Exec("ROLLBACK");
      return Saved::Replaced;
    }
    const Objects objects = c.SchemaObjects();
    if (fresh && !objects.empty()) {
      c.Exec("ROLLBACK");
      return Saved::Replaced;
    }
    if (!IsOurSchema(objects)) {
      c.Exec("ROLLBACK");
      // Our tables changed by another program (a trigger, another column) are no longer ours. A
      // file without them is another one, whatever its number: emptied and made anew by another
      // program, or put where the file was deleted.
      return Has(objects, "keys") && Has(objects, "vals") ? Saved::NotOurs : Saved::Replaced;
    }
    // A file emptied meanwhile (or not made yet) takes the whole of the run's settings; what waits is
    // made on them once more, so that a value the run holds only as damaged is stored as written.
    if (!Has(objects, "keys")) Dump(c, tree);
    {
      const bool counted = Has(objects, "sqlite_sequence") || !Has(objects, "keys");
      for (const Op& op : ops) {
        c.Exec("SAVEPOINT op");
        try {
          Apply(c, counted, op);
        } catch (const Failed& f) {
          if (!FailsAlone(f.rc)) throw;
          c.Exec("ROLLBACK TO op");
        }
        c.Exec("RELEASE op");
      }
    }
    c.Exec("COMMIT");
  } catch (const Failed& f) {
    sqlite3_exec(c.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return Failure(f, why);
  }
  ops.clear();
  return Saved::Yes;
}

}  // namespace

Saved Write(const std::string& path, const FileId& id, const Tree& tree, std::vector<Op>& ops, int waitMs,
            Why& why, std::string& detail) {
  return WriteInto(path, id, tree, ops, waitMs, why, detail, false);
}

Saved Make(const std::string& path, const Tree& tree, std::vector<Op>& ops, FileId& id, int waitMs, Why& why,
           std::string& detail) {
  // Through a link, the file is made where it leads, as SQLite makes it; but no folder is made there.
  struct stat link {};
  const bool throughALink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  const std::string real = RealPath(path);
  const std::filesystem::path folder = std::filesystem::path(real).parent_path();
  std::error_code ec;
  if (!folder.empty() && !throughALink) std::filesystem::create_directories(folder, ec);
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    why = throughALink ? Why::LinkGone : Why::CannotMake;
    detail = real;
    return Saved::Failed;
  }
  // Made only where there is none: another program may make one at the same moment.
  const int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Saved::Replaced;
    why = DiskFull(errno)                                       ? Why::DiskFull
          : errno == EACCES || errno == EPERM || errno == EROFS ? Why::CannotWrite
                                                                : Why::CannotMake;
    return Saved::Failed;
  }
  struct stat st {};
  fstat(fd, &st);
  close(fd);
  id = {st.st_dev, st.st_ino};
  return WriteInto(path, id, tree, ops, waitMs, why, detail, true);
}

}  // namespace platform::store
