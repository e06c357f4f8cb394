#include "Registry.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Prompts.h"
#include "Text.h"

namespace platform {
namespace {

constexpr size_t kMaxValueBytes = Registry::MaxValueBytes;

// Key 0 is the hive's root. Rows keep their first id when rewritten, so "ORDER BY id" lists names
// in the order they were first written. Key ids are never reused (AUTOINCREMENT): an object that
// still holds a deleted key's id must not reach a key made later by someone else.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold));";

// The one rule by which a row "k" of the key table is a key, for lookups, listings, creates and
// deletes alike. A damaged hive may hold a row with the root's id 0 (which would lead back to the
// root and the whole hive), an id that is no positive integer or that another row holds too (a
// loop, or another program's key taken with this one), a fold that is not its name's, a name
// beyond the bound, or two rows of one name: none of them is a key.
#define MUSDEX_KEY_ROW                                                          \
  "(typeof(k.id) = 'integer' AND k.id > 0 AND k.fold = musdex_key_fold(k.name)" \
  " AND (SELECT count(*) FROM keys d WHERE d.id = k.id) = 1"                    \
  " AND (SELECT count(*) FROM keys e WHERE e.parent = k.parent AND e.fold = k.fold) = 1)"

// Deletes the values, then the keys, of a key and every key below it; the walk passes through
// keys only, so the root and rows that are no keys are never taken with a subtree.
#define MUSDEX_SUBTREE                                                                              \
  "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id" \
  " WHERE " MUSDEX_KEY_ROW ")"
constexpr const char* kSubtreeValuesDelete =
    MUSDEX_SUBTREE " DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
constexpr const char* kSubtreeKeysDelete =
    MUSDEX_SUBTREE " DELETE FROM keys WHERE id IN (SELECT id FROM sub)";

// The fold of a key row's name for the rule: none for what is no text or is beyond the bound.
void KeyFoldFunction(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) != SQLITE_TEXT) return sqlite3_result_null(context);
  const int bytes = sqlite3_value_bytes(args[0]);
  if (bytes < 0 || static_cast<size_t>(bytes) > kMaxValueBytes) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const std::string fold = CaseFold(std::string(text ? text : "", static_cast<size_t>(bytes)));
  sqlite3_result_text(context, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
}

// What Child finds besides a key's id.
constexpr int64_t kMissing = -1;  // no row of that name
constexpr int64_t kNoKey = -2;    // a row of that name that is no key: never resolved, made or deleted

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinKey(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// A store another program keeps to itself (or writes in rollback mode) answers busy.
bool IsBusy(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Why the settings of this run are not saved, in the program's words.
enum class Why {
  None,
  InUse,
  NotADatabase,
  NotAFile,
  CannotMake,
  NotOurs,
  CannotWrite,
  DiskFull,
  WriteFailed
};

Why WhyOfWriteFailure(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Why::InUse;
    case SQLITE_FULL:
      return Why::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return Why::CannotWrite;
    default:
      return Why::WriteFailed;
  }
}

// Whether a schema is the one this program makes (as every version made it): the two tables with
// exactly our columns and constraints, their own indexes, the id counter and SQLite's statistics,
// and nothing else. Any trigger, view, other table or changed column makes a store another
// program's.
bool IsOurSchema(const std::vector<std::array<std::string, 3>>& objects) {
  const auto squeeze = [](const std::string& sql) {
    std::string out;
    for (const char c : sql)
      if (!std::isspace(static_cast<unsigned char>(c)))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  static const std::string keysNow =
      "createtablekeys(idintegerprimarykeyautoincrement,parentintegernotnull,nametextnotnull,foldtextnotnull,"
      "unique(parent,fold))";
  static const std::string keysBefore =
      "createtablekeys(idintegerprimarykey,parentintegernotnull,nametextnotnull,foldtextnotnull,"
      "unique(parent,fold))";
  static const std::string vals =
      "createtablevals(idintegerprimarykey,keyintegernotnull,nametextnotnull,foldtextnotnull,"
      "typeintegernotnull,"
      "datablob,unique(key,fold))";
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

// A write of this run: made in the order written, in one transaction with the writes waiting
// before it. A key is named by its id while the object that wrote knew it (a key deleted since then
// takes no writes), else by its path, made when missing.
struct Op {
  enum Kind { MakeKey, Put, DeleteValue, DeleteKey } kind;
  explicit Op(Kind k) : kind(k) {}
  int64_t start = kMissing;        // the key the op starts from; kMissing: by startPath
  std::string startPath;           // its path from the root
  std::vector<std::string> parts;  // MakeKey, DeleteKey: the keys below the start
  std::string name;                // Put, DeleteValue
  RegDataType type = RegDataType::rdUnknown;
  int64_t integer = 0;
  std::string bytes;

  // The key it changes, folded, from the root.
  std::vector<std::string> Target() const {
    std::vector<std::string> all = SplitKey(startPath);
    all.insert(all.end(), parts.begin(), parts.end());
    for (auto& p : all) p = CaseFold(p);
    return all;
  }
};

// A key an object has open without an id: it waits, with the writes under it, to be made.
constexpr int64_t kPathOnly = -3;

}  // namespace

struct Registry::Impl {
  std::recursive_mutex mutex;
  std::string path;
  pid_t pid = 0;
  sqlite3* db = nullptr;
  // Where the tables are read: "main" (the file), or "temp" (the private copy of a store that is
  // not ours).
  const char* schema = "main";
  StoreAccess access = StoreAccess::Usable;
  Why why = Why::None;         // why this run's settings are not saved
  int64_t schemaVersion = -1;  // of our file, to see another program change its tables
  bool readBusy = false;       // the last read found the store held: the next ones do not wait
  bool writeBusy = false;      // the last save failed: the next ones (but the one at close) do not wait
  bool told = false;
  std::vector<Op> pending;
  std::vector<bool> results;  // of the ops of the last save that was made
  std::unordered_map<std::string, sqlite3_stmt*> statements;

  ~Impl() { Close(); }

  void Close() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    schema = "main";
  }

  bool Usable() const { return access == StoreAccess::Usable && db; }

  void Narrow(StoreAccess to, Why reason) {
    if (static_cast<int>(to) <= static_cast<int>(access)) return;
    access = to;
    why = reason;
    pending.clear();
  }

  // Internal failures; every public operation ends them.
  struct Failed {
    int rc;
  };

  [[noreturn]] void Fail(int rc) const { throw Failed{rc}; }

  void Wait(int ms) const {
    if (db) sqlite3_busy_timeout(db, ms);
  }

  void Exec(const char* sql) const {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) Fail(rc);
  }

  bool Open(int flags) {
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      Close();
      return false;
    }
    Wait(Registry::InUseWait());
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_create_function(db, "musdex_key_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                KeyFoldFunction, nullptr, nullptr) != SQLITE_OK) {
      Close();
      return false;
    }
    return true;
  }

  // A statement to which SQLite may answer busy without calling the busy handler (a change of
  // journal mode needs the database to itself a moment): waits as the busy handler would. False
  // when the wait ran out.
  bool ExecWaiting(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Registry::InUseWait());
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 20)) {
      const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return true;
      if (!IsBusy(rc) || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
  }

  // A prepared statement, reset and unbound when the guard goes.
  class Stmt {
   public:
    Stmt(const Impl& impl, const char* sql) : impl_(impl), stmt_(impl.Prepare(sql)) {}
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
    Stmt& BindBlob(int i, const void* data, size_t size) {
      // A zero-length blob must still be a blob, not NULL.
      Check(sqlite3_bind_blob64(stmt_, i, size ? data : "", size, SQLITE_TRANSIENT));
      return *this;
    }
    // True for a row, false when done.
    bool Step() {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      impl_.Fail(rc);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    int Type(int col) const { return sqlite3_column_type(stmt_, col); }
    int Bytes(int col) const { return sqlite3_column_bytes(stmt_, col); }
    // Text in UTF-8 whatever the database's encoding; bytes as they are.
    std::string Text(int col) const {
      const void* p = Type(col) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col)
                                               : static_cast<const void*>(sqlite3_column_text(stmt_, col));
      const int n = sqlite3_column_bytes(stmt_, col);
      return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

   private:
    void Check(int rc) {
      if (rc != SQLITE_OK) impl_.Fail(rc);
    }
    const Impl& impl_;
    sqlite3_stmt* stmt_;
  };

  sqlite3_stmt* Prepare(const char* sql) const {
    if (!db) Fail(SQLITE_MISUSE);
    auto& cache = const_cast<Impl*>(this)->statements;
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); rc != SQLITE_OK) Fail(rc);
    cache.emplace(sql, stmt);
    return stmt;
  }

  // A write transaction; rolled back unless committed. IMMEDIATE takes the write lock up front so
  // that two writers wait for each other instead of failing on a lock upgrade.
  class Tx {
   public:
    explicit Tx(Impl& impl, const char* begin = "BEGIN IMMEDIATE") : impl_(impl) { impl_.Exec(begin); }
    ~Tx() {
      if (!done_) sqlite3_exec(impl_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      impl_.Exec("COMMIT");
      done_ = true;
    }

   private:
    Impl& impl_;
    bool done_ = false;
  };

  // A read that sees one state of the hive across its statements.
  class ReadTx {
   public:
    explicit ReadTx(const Impl& impl)
        : db_(impl.db),
          began_(db_ && sqlite3_get_autocommit(db_) &&
                 sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
    ~ReadTx() {
      if (began_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

   private:
    sqlite3* db_;
    bool began_;
  };

  // ---------------------------------------------------------------- opening, once a run

  int64_t SchemaVersion() const {
    Stmt s(*this, "PRAGMA schema_version");
    return s.Step() ? s.Int(0) : -1;
  }

  std::vector<std::array<std::string, 3>> SchemaObjects() const {
    std::vector<std::array<std::string, 3>> objects;
    Stmt s(*this, "SELECT type, name, sql FROM sqlite_master");
    while (s.Step()) objects.push_back({s.Text(0), s.Text(1), s.Text(2)});
    return objects;
  }

  // Finds what the file is and opens it for the run: ours (read and written), not ours (copied
  // aside and read there, the file never touched), held by another program, or unreadable.
  void Setup() {
    Close();
    access = StoreAccess::Usable;
    why = Why::None;
    pending.clear();
    struct stat link {};
    bool exists = false;
    if (lstat(path.c_str(), &link) == 0) {
      struct stat target {};
      // A folder, a device (a link to /dev/zero reads as an empty database that swallows every
      // write) or a link to nothing is no settings file.
      if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return Narrow(StoreAccess::Unreadable, Why::NotAFile);
      exists = true;
    } else if (errno != ENOENT) {
      return Narrow(StoreAccess::Unreadable, Why::CannotMake);
    } else {
      const std::filesystem::path folder = std::filesystem::path(path).parent_path();
      std::error_code ec;
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        return Narrow(StoreAccess::Unreadable, Why::CannotMake);
    }
    if (exists) {
      // Read first, with a connection that cannot change anything.
      if (!Open(SQLITE_OPEN_READONLY)) return Narrow(StoreAccess::Unreadable, Why::NotADatabase);
      std::vector<std::array<std::string, 3>> objects;
      try {
        const ReadTx tx(*this);
        objects = SchemaObjects();
        // The first page of a file that is no database may pass; its tables cannot.
        for (const char* table : {"keys", "vals"}) {
          for (const auto& o : objects)
            if (o[0] == "table" && o[1] == table) {
              Stmt probe(*this, table == std::string("keys") ? "SELECT 1 FROM keys LIMIT 1"
                                                             : "SELECT 1 FROM vals LIMIT 1");
              probe.Step();
            }
        }
      } catch (const Failed& f) {
        Close();
        return Narrow(IsBusy(f.rc) ? StoreAccess::InUse : StoreAccess::Unreadable,
                      IsBusy(f.rc) ? Why::InUse : Why::NotADatabase);
      }
      if (!IsOurSchema(objects)) return CopyAside(Why::NotOurs);
      for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
      statements.clear();
      sqlite3* reader = db;
      db = nullptr;
      if (!Open(SQLITE_OPEN_READWRITE)) {
        db = reader;
        return CopyAside(Why::CannotWrite);
      }
      sqlite3_close_v2(reader);
      const bool made =
          std::any_of(objects.begin(), objects.end(), [](const auto& o) { return o[1] == "keys"; });
      if (made) return UseOurs();
    } else if (!Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
      return Narrow(StoreAccess::Unreadable, Why::CannotMake);
    }
    // A store not made yet (or an empty file): our tables. Others may make it at the same moment.
    ExecWaiting("PRAGMA journal_mode=WAL");
    try {
      Tx tx(*this);
      const std::vector<std::array<std::string, 3>> objects = SchemaObjects();
      if (objects.empty()) {
        Exec(kSchema);
      } else if (!IsOurSchema(objects)) {
        tx.Commit();
        return Setup();  // made by another program just now: found as any store is
      }
      tx.Commit();
    } catch (const Failed& f) {
      Close();
      return Narrow(IsBusy(f.rc) ? StoreAccess::InUse : StoreAccess::Unreadable,
                    IsBusy(f.rc) ? Why::InUse : Why::CannotMake);
    }
    UseOurs();
  }

  void UseOurs() {
    try {
      // Readers then read while another program writes. A store in rollback mode that another
      // program holds keeps its mode for this run.
      bool wal = false;
      {
        Stmt mode(*this, "PRAGMA journal_mode");
        wal = mode.Step() && EqualNoCase(mode.Text(0), "wal");
      }
      if (!wal) ExecWaiting("PRAGMA journal_mode=WAL");
      sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
      schemaVersion = SchemaVersion();
    } catch (const Failed& f) {
      Close();
      Narrow(IsBusy(f.rc) ? StoreAccess::InUse : StoreAccess::Unreadable,
             IsBusy(f.rc) ? Why::InUse : Why::NotADatabase);
    }
  }

  // Reads the store once into a private temporary database of our shape, indexed, and keeps to
  // that: another program's tables (perhaps without any index, as views, with triggers) are only
  // ever read, once, row by row.
  void CopyAside(Why reason) {
    const auto columns = [&](const char* table, std::initializer_list<const char*> wanted) {
      std::vector<std::string> have;
      try {
        Stmt s(*this, table == std::string("keys")
                          ? "SELECT lower(name) FROM pragma_table_info('keys', 'main')"
                          : "SELECT lower(name) FROM pragma_table_info('vals', 'main')");
        while (s.Step()) have.push_back(s.Text(0));
      } catch (const Failed&) {
      }
      std::string list;
      for (const char* c : wanted) {
        if (!list.empty()) list += ", ";
        const bool there = std::find(have.begin(), have.end(), c) != have.end();
        const std::string column = there ? std::string("\"") + c + "\"" : "NULL";
        // Names beyond the bound are damaged; they are not carried over.
        if (there && (c == std::string("name") || c == std::string("fold")))
          list += "CASE WHEN length(CAST(" + column + " AS BLOB)) <= " + std::to_string(kMaxValueBytes) +
                  " THEN " + column + " END";
        else
          list += column;
      }
      return std::make_pair(!have.empty(), list);
    };
    try {
      Exec(
          "CREATE TEMP TABLE keys(id, parent, name, fold); CREATE TEMP TABLE vals(key, name, fold, type, "
          "data);");
      const ReadTx tx(*this);
      const auto [hasKeys, keyColumns] = columns("keys", {"id", "parent", "name", "fold"});
      const auto [hasVals, valColumns] = columns("vals", {"key", "name", "fold", "type", "data"});
      if (hasKeys) Exec(("INSERT INTO temp.keys SELECT " + keyColumns + " FROM main.keys").c_str());
      if (hasVals) Exec(("INSERT INTO temp.vals SELECT " + valColumns + " FROM main.vals").c_str());
    } catch (const Failed& f) {
      if (IsBusy(f.rc)) {
        Close();
        return Narrow(StoreAccess::InUse, Why::InUse);
      }
      // What could not be read stays out; what was read is kept.
    }
    try {
      Exec(
          "CREATE INDEX temp.keys_id ON keys(id); CREATE INDEX temp.keys_name ON keys(parent, fold);"
          " CREATE INDEX temp.vals_name ON vals(key, fold);");
    } catch (const Failed&) {
      Close();
      return Narrow(StoreAccess::Unreadable, Why::NotADatabase);
    }
    schema = "temp";
    Narrow(StoreAccess::ReadOnly, reason);
  }

  // Another program may change our tables while we run (a trigger, another column): then they are
  // no longer ours, from that moment on.
  void Recheck() {
    if (!Usable()) return;
    Wait(readBusy ? 0 : Registry::InUseWait());
    try {
      const ReadTx tx(*this);
      const int64_t now = SchemaVersion();
      readBusy = false;
      if (now == schemaVersion) return;
      if (IsOurSchema(SchemaObjects())) {
        schemaVersion = now;
        return;
      }
    } catch (const Failed& f) {
      if (IsBusy(f.rc)) readBusy = true;
      Wait(Registry::InUseWait());
      return;  // held: seen by the next save
    }
    Close();
    if (Open(SQLITE_OPEN_READONLY))
      CopyAside(Why::NotOurs);
    else
      Narrow(StoreAccess::Unreadable, Why::NotADatabase);
  }

  // ---------------------------------------------------------------- keys and values

  // The key of a name under a parent; kMissing, or kNoKey for a row of that name that is no key.
  int64_t Child(int64_t parent, const std::string& name) const {
    Stmt s(*this, "SELECT k.id, " MUSDEX_KEY_ROW " FROM keys k WHERE k.parent = ? AND k.fold = ? LIMIT 1");
    s.Bind(1, parent).Bind(2, CaseFold(name));
    if (!s.Step()) return kMissing;
    return s.Int(1) == 1 ? s.Int(0) : kNoKey;
  }

  bool KeyAlive(int64_t id) const {
    if (id == 0) return true;
    if (id < 0) return false;
    Stmt s(*this, "SELECT 1 FROM keys WHERE id = ?");
    s.Bind(1, id);
    return s.Step();
  }

  // Walks the names from start; kMissing when a key on the way is missing or is no key.
  int64_t Resolve(int64_t start, const std::vector<std::string>& parts) const {
    int64_t id = start;
    for (const auto& p : parts) {
      id = Child(id, p);
      if (id < 0) return kMissing;
    }
    return id;
  }

  // The stored size of a value's text or bytes, learnt without reading them.
  std::optional<size_t> StoredBytes(int64_t rowid) const {
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(db, schema, "vals", "data", rowid, 0, &blob);
    std::optional<size_t> bytes;
    if (rc == SQLITE_OK) bytes = static_cast<size_t>(sqlite3_blob_bytes(blob));
    sqlite3_blob_close(blob);
    if (IsBusy(rc)) Fail(rc);
    return bytes;
  }

  struct Found {
    RegDataType type = RegDataType::rdUnknown;
    int64_t integer = 0;
    std::string bytes;
  };

  // The value of a name under a key, checked: rdUnknown when it is missing or damaged (a type we do
  // not know, an integer that is none or beyond 32 bits, a text or bytes beyond kMaxValueBytes: a
  // hive edited by hand or by another program must not make us load, lay out or copy megabytes, so
  // the size is learnt before the data is read). The data is read only when asked for.
  Found Value(int64_t key, const std::string& name, bool withData) const {
    const ReadTx tx(*this);
    int64_t rowid = 0, type = 0;
    std::string dataType;
    {
      Stmt s(*this, "SELECT rowid, type, typeof(data) FROM vals WHERE key = ? AND fold = ?");
      s.Bind(1, key).Bind(2, CaseFold(name));
      if (!s.Step() || s.Type(1) != SQLITE_INTEGER) return {};
      rowid = s.Int(0);
      type = s.Int(1);
      dataType = s.Text(2);
    }
    Found found;
    switch (type) {
      case static_cast<int>(RegDataType::rdString):
      case static_cast<int>(RegDataType::rdBinary):
        if (dataType == "text" || dataType == "blob") {
          const std::optional<size_t> size = StoredBytes(rowid);
          if (!size || *size > kMaxValueBytes) return {};
        }
        found.type = static_cast<RegDataType>(type);
        break;
      case static_cast<int>(RegDataType::rdInteger):
        if (dataType != "integer") return {};
        found.type = RegDataType::rdInteger;
        withData = true;
        break;
      default:
        return {};
    }
    if (!withData || dataType == "null") return found;
    Stmt s(*this, "SELECT data FROM vals WHERE rowid = ?");
    s.Bind(1, rowid);
    if (!s.Step()) return {};
    found.integer = s.Int(0);
    if (found.type == RegDataType::rdInteger) {
      if (s.Type(0) != SQLITE_INTEGER || found.integer < INT32_MIN || found.integer > INT32_MAX) return {};
      return found;
    }
    found.bytes = s.Text(0);
    // Text of another encoding grows on its way to UTF-8.
    if (found.bytes.size() > kMaxValueBytes) return {};
    return found;
  }

  // A value as this run last wrote it, while that write waits to be made.
  std::optional<Found> PendingValue(const std::string& keyPath, const std::string& name) const {
    std::vector<std::string> key = SplitKey(keyPath);
    for (auto& p : key) p = CaseFold(p);
    const std::string fold = CaseFold(name);
    for (auto op = pending.rbegin(); op != pending.rend(); ++op) {
      const std::vector<std::string> target = op->Target();
      switch (op->kind) {
        case Op::Put:
        case Op::DeleteValue:
          if (target == key && CaseFold(op->name) == fold) {
            if (op->kind == Op::DeleteValue) return Found{};
            Found found;
            found.type = op->type;
            found.integer = op->integer;
            found.bytes = op->bytes;
            return found;
          }
          break;
        case Op::DeleteKey:
          if (target.size() <= key.size() && std::equal(target.begin(), target.end(), key.begin()))
            return Found{};
          break;
        case Op::MakeKey:
          break;
      }
    }
    return std::nullopt;
  }

  // Whether a key waits to be made by this run.
  bool PendingKey(const std::string& keyPath) const {
    std::vector<std::string> key = SplitKey(keyPath);
    for (auto& p : key) p = CaseFold(p);
    for (auto op = pending.rbegin(); op != pending.rend(); ++op) {
      const std::vector<std::string> target = op->Target();
      if (op->kind == Op::DeleteKey) {
        if (target.size() <= key.size() && std::equal(target.begin(), target.end(), key.begin()))
          return false;
      } else if (target.size() >= key.size() && std::equal(key.begin(), key.end(), target.begin())) {
        return true;
      }
    }
    return false;
  }

  // Inserts a key row. A damaged hive may hold values or keys left under an id that no key has: a
  // new key takes a higher id rather than take them over.
  void MakeKey(int64_t parent, const std::string& name) {
    {
      Stmt s(*this, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
      s.Bind(1, parent).Bind(2, name).Bind(3, CaseFold(name));
      s.Step();
    }
    const int64_t made = sqlite3_last_insert_rowid(db);
    {
      Stmt s(
          *this,
          "SELECT EXISTS(SELECT 1 FROM vals WHERE key = ?1) OR EXISTS(SELECT 1 FROM keys WHERE parent = ?1)");
      s.Bind(1, made);
      if (!s.Step() || s.Int(0) == 0) return;
    }
    {
      Stmt s(*this, "DELETE FROM keys WHERE rowid = ?");
      s.Bind(1, made);
      s.Step();
    }
    Stmt s(*this,
           "INSERT INTO keys(id, parent, name, fold) SELECT 1 + max(?,"
           " coalesce((SELECT max(id) FROM keys WHERE id BETWEEN 1 AND 9223372036854775806), 0),"
           " coalesce((SELECT max(parent) FROM keys WHERE parent BETWEEN 1 AND 9223372036854775806), 0),"
           " coalesce((SELECT max(key) FROM vals WHERE key BETWEEN 1 AND 9223372036854775806), 0)), ?, ?, ?");
    s.Bind(1, made).Bind(2, parent).Bind(3, name).Bind(4, CaseFold(name));
    s.Step();
  }

  // Walks the names from start, making missing keys; kMissing when a row on the way is no key.
  int64_t Make(int64_t id, const std::vector<std::string>& parts) {
    for (const auto& p : parts) {
      int64_t child = Child(id, p);
      if (child == kNoKey) return kMissing;  // nothing is made beside a row that is no key
      if (child < 0) {
        MakeKey(id, p);
        // Found as any key is.
        child = Child(id, p);
        if (child < 0) return kMissing;
      }
      id = child;
    }
    return id;
  }

  // Makes one write inside the save's transaction; what the operation gives its caller.
  bool Apply(const Op& op) {
    int64_t start = op.start;
    if (start >= 0) {
      if (!KeyAlive(start)) return false;  // deleted since it was opened
    } else {
      start = op.kind == Op::DeleteKey || op.kind == Op::DeleteValue ? Resolve(0, SplitKey(op.startPath))
                                                                     : Make(0, SplitKey(op.startPath));
      if (start < 0) return false;
    }
    switch (op.kind) {
      case Op::MakeKey:
        return Make(start, op.parts) >= 0;
      case Op::Put: {
        Stmt s(*this,
               "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
               " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.Bind(1, start).Bind(2, op.name).Bind(3, CaseFold(op.name)).Bind(4, static_cast<int64_t>(op.type));
        if (op.type == RegDataType::rdInteger)
          s.Bind(5, op.integer);
        else if (op.type == RegDataType::rdString)
          s.Bind(5, op.bytes);
        else
          s.BindBlob(5, op.bytes.data(), op.bytes.size());
        s.Step();
        return true;
      }
      case Op::DeleteValue: {
        Stmt s(*this, "DELETE FROM vals WHERE key = ? AND fold = ?");
        s.Bind(1, start).Bind(2, CaseFold(op.name));
        s.Step();
        return sqlite3_changes(db) > 0;
      }
      case Op::DeleteKey: {
        const int64_t id = Resolve(start, op.parts);
        if (id <= 0) return false;
        // The walk ends on a loop in a damaged hive: UNION visits each key once, and the root is no
        // key's child, so that a loop through it never takes the rest of the hive with the key.
        {
          Stmt s(*this, kSubtreeValuesDelete);
          s.Bind(1, id);
          s.Step();
        }
        Stmt s(*this, kSubtreeKeysDelete);
        s.Bind(1, id);
        s.Step();
        return true;
      }
    }
    return false;
  }

  // Makes every write waiting, in one transaction; false when they still wait (or the store
  // turned out not to be ours, and they were dropped). A patient save waits for another program's
  // lock as long as a read would; after a save that failed, the next impatient ones only try.
  bool Save(bool patient) {
    if (!Usable()) return false;
    if (pending.empty()) return true;
    Wait(patient || !writeBusy ? Registry::InUseWait() : 0);
    try {
      Tx tx(*this);
      if (SchemaVersion() != schemaVersion) {
        tx.Commit();
        Recheck();
        if (!Usable()) return false;
        return Save(patient);
      }
      std::vector<bool> made;
      made.reserve(pending.size());
      for (const Op& op : pending) made.push_back(Apply(op));
      tx.Commit();
      results = std::move(made);
      pending.clear();
      writeBusy = false;
      why = Why::None;
    } catch (const Failed& f) {
      writeBusy = true;
      why = WhyOfWriteFailure(f.rc);
    }
    Wait(Registry::InUseWait());
    return pending.empty();
  }

  // A write of the run: made now with the writes before it, or kept for the next save. Dropped in a
  // store that is not ours. `made` is what the operation gave, when it was made now.
  bool Submit(Op op, bool* made = nullptr) {
    if (!Usable()) return false;
    pending.push_back(std::move(op));
    const size_t at = pending.size() - 1;
    if (!Save(false)) return false;
    if (made) *made = at < results.size() && results[at];
    return true;
  }

  // Whether saves could be made now: the write lock (for a rollback journal, the file to ourselves)
  // is had within the wait.
  bool CanSave() {
    if (!Usable()) return false;
    Wait(Registry::InUseWait());
    try {
      Tx probe(*this, "BEGIN EXCLUSIVE");
      return true;
    } catch (const Failed& f) {
      writeBusy = true;
      why = WhyOfWriteFailure(f.rc);
      return false;
    }
  }

  // Runs a read; a store held longer than the wait reads as empty this time, and the next read only
  // tries, until one gets through.
  template <typename R, typename F>
  R Read(R fallback, F&& read) const {
    if (!db) return fallback;
    auto* self = const_cast<Impl*>(this);
    Wait(readBusy ? 0 : Registry::InUseWait());
    try {
      R result = read();
      self->readBusy = false;
      Wait(Registry::InUseWait());
      return result;
    } catch (const Failed& f) {
      if (IsBusy(f.rc)) self->readBusy = true;
      Wait(Registry::InUseWait());
      return fallback;
    }
  }

  std::string Message() const {
    const std::string file = "\"" + path + "\"";
    switch (why) {
      case Why::InUse:
        return access == StoreAccess::Usable
                   ? "The settings could not be saved in " + file +
                         ": another program is using the file. The options, window places and other "
                         "choices changed in this session are not saved."
                   : "The settings are in use by another program; changes made now will not be saved.";
      case Why::NotOurs:
        return "The settings store " + file +
               " was not made by Musdex. The settings are read from it, but changes made now will not be "
               "saved "
               "there.";
      case Why::CannotWrite:
        if (access == StoreAccess::Usable)
          return "The settings could not be saved in " + file +
                 ": the file cannot be written. The options, window places and other choices changed in this "
                 "session are not saved.";
        return "The settings store " + file +
               " cannot be written. The settings are read from it, but changes made now will not be saved "
               "there.";
      case Why::NotADatabase:
        return "The settings file " + file +
               " cannot be read: it is damaged or is no settings file. Musdex starts with the default "
               "settings "
               "and leaves the file as it is; changes made now will not be saved.";
      case Why::NotAFile:
        return "The settings file " + file +
               " is no file that Musdex can keep settings in. Musdex starts with the default settings; "
               "changes "
               "made now will not be saved.";
      case Why::CannotMake:
        return "The settings file " + file +
               " cannot be made. Musdex starts with the default settings; changes made now will not be "
               "saved.";
      case Why::DiskFull:
        return "The settings could not be saved in " + file +
               ": the disk is full. The options, window places and other choices changed in this session are "
               "not saved.";
      case Why::WriteFailed:
      case Why::None:
        break;
    }
    return "The settings could not be saved in " + file +
           ". The options, window places and other choices changed in this session are not saved.";
  }

  // Tells once a run; true when it told now.
  bool TellOnce() {
    if (told) return false;
    told = true;
    const std::string text = Message();
    ShowMessage("Musdex", text, Buttons::Ok, Icon::Warning);
    return true;
  }
};

namespace {

std::mutex g_storesMutex;

// The stores of the process this one was forked from: never used nor closed here.
void KeepParents(std::shared_ptr<Registry::Impl> store) {
  static auto* kept = new std::vector<std::shared_ptr<Registry::Impl>>;
  kept->push_back(std::move(store));
}

std::map<std::string, std::shared_ptr<Registry::Impl>>& Stores() {
  static auto* stores = new std::map<std::string, std::shared_ptr<Registry::Impl>>;
  return *stores;
}

// The store of a hive for this process, opened on first use. A child process made by fork opens
// its own: a connection must not be shared across a fork.
std::shared_ptr<Registry::Impl> StoreOf(const std::string& path) {
  std::shared_ptr<Registry::Impl> store;
  {
    const std::lock_guard lock(g_storesMutex);
    auto& slot = Stores()[path];
    if (slot && slot->pid != getpid()) {
      KeepParents(std::move(slot));
      slot.reset();
    }
    if (!slot) {
      // The file is left whole at exit: the last connection folds its write-ahead log in.
      static const bool closeAtExit = std::atexit([] {
                                        const std::lock_guard lock(g_storesMutex);
                                        for (auto& [path, store] : Stores()) {
                                          if (!store || store->pid != getpid()) continue;
                                          const std::lock_guard closing(store->mutex);
                                          store->Close();
                                        }
                                      }) == 0;
      (void)closeAtExit;
      slot = std::make_shared<Registry::Impl>();
      slot->path = path;
      slot->pid = getpid();
      const std::lock_guard open(slot->mutex);
      slot->Setup();
    }
    store = slot;
  }
  return store;
}

}  // namespace

namespace {
std::atomic<int> g_inUseWaitMs{0};
}  // namespace

int Registry::InUseWait() {
  const int set = g_inUseWaitMs.load();
  return set > 0 ? set : InUseWaitMs;
}

void Registry::SetInUseWaitForTests(int ms) {
  g_inUseWaitMs.store(ms);
}

std::string Registry::DefaultHivePath() {
  if (const char* env = std::getenv("MUSDEX_REGISTRY"); env && *env) return env;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/Musdex/registry.sqlite";
}

Registry::Registry(const std::string& hivePath) : impl_(StoreOf(hivePath)) {
  const std::lock_guard lock(impl_->mutex);
  impl_->Recheck();
}

Registry::~Registry() = default;

StoreAccess Registry::Access(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  const std::lock_guard lock(store->mutex);
  return store->access;
}

void Registry::ForgetHive(const std::string& hivePath) {
  const std::lock_guard lock(g_storesMutex);
  const auto it = Stores().find(hivePath);
  if (it == Stores().end()) return;
  if (it->second && it->second->pid != getpid()) KeepParents(std::move(it->second));
  Stores().erase(it);
}

bool Registry::TellOnceIfNotSaved(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  {
    const std::lock_guard lock(store->mutex);
    if (store->access == StoreAccess::Usable || store->told) return false;
  }
  // Not under the lock: the message runs an event loop, in which other windows may read.
  return store->TellOnce();
}

bool Registry::SaveBeforeClose(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  {
    const std::lock_guard lock(store->mutex);
    if (store->told) return false;
    if (store->Usable()) {
      store->Recheck();
      if (store->Usable() && store->Save(true) && store->CanSave()) return false;
    }
  }
  return store->TellOnce();
}

bool Registry::SavesPending(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  const std::lock_guard lock(store->mutex);
  return !store->pending.empty();
}

bool Registry::OpenKey(const std::string& key, bool create) {
  const std::lock_guard lock(impl_->mutex);
  const bool absolute = !key.empty() && key.front() == '\\';
  const std::vector<std::string> parts = SplitKey(key);
  std::vector<std::string> full = absolute ? std::vector<std::string>() : SplitKey(current_);
  full.insert(full.end(), parts.begin(), parts.end());
  const std::string path = JoinKey(full);
  const int64_t start = absolute ? 0 : currentId_;
  const auto open = [&](int64_t id) {
    current_ = path;
    currentId_ = id;
    return true;
  };
  // A key opened with create in a store that waits for its saves is made with them.
  if (create && impl_->Usable()) {
    Op op(Op::MakeKey);
    op.start = start >= 0 ? start : kMissing;
    op.startPath = absolute ? std::string() : current_;
    op.parts = parts;
    bool made = false;
    if (!impl_->Submit(std::move(op), &made)) return impl_->Usable() && open(kPathOnly);
    if (!made) return false;
  }
  const int64_t id = impl_->Read(kMissing, [&] {
    const int64_t from = start >= 0 ? start : impl_->Resolve(0, SplitKey(current_));
    return impl_->KeyAlive(from) ? impl_->Resolve(from, parts) : kMissing;
  });
  if (id >= 0) return open(id);
  if (impl_->PendingKey(path)) return open(kPathOnly);
  return false;
}

void Registry::CloseKey() {
  current_.clear();
  currentId_ = 0;
}

namespace {

// The open key's id for a read: a key opened while its making waited is looked up again.
int64_t KeyForRead(const Registry::Impl& impl, int64_t id, const std::string& path) {
  return id == kPathOnly ? impl.Resolve(0, SplitKey(path)) : id;
}

}  // namespace

std::string Registry::ReadString(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  if (const auto waiting = impl_->PendingValue(current_, name))
    return waiting->type == RegDataType::rdString ? waiting->bytes : std::string();
  return impl_->Read(std::string(), [&] {
    const int64_t key = KeyForRead(*impl_, currentId_, current_);
    if (key < 0) return std::string();
    Impl::Found found = impl_->Value(key, name, true);
    return found.type == RegDataType::rdString ? std::move(found.bytes) : std::string();
  });
}

namespace {

Registry::Impl::Found ValueOf(const Registry::Impl& impl, int64_t id, const std::string& path,
                              const std::string& name, bool withData) {
  if (const auto waiting = impl.PendingValue(path, name)) return *waiting;
  return impl.Read(Registry::Impl::Found{}, [&] {
    const int64_t key = KeyForRead(impl, id, path);
    return key < 0 ? Registry::Impl::Found{} : impl.Value(key, name, withData);
  });
}

}  // namespace

int32_t Registry::ReadInteger(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  const Impl::Found found = ValueOf(*impl_, currentId_, current_, name, true);
  if (found.type != RegDataType::rdInteger) throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(found.integer);
}

bool Registry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::vector<uint8_t> Registry::ReadBinary(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  const Impl::Found found = ValueOf(*impl_, currentId_, current_, name, true);
  if (found.type != RegDataType::rdBinary) throw RegistryError("Invalid data type for '" + name + "'");
  return std::vector<uint8_t>(found.bytes.begin(), found.bytes.end());
}

namespace {

Op PutOp(int64_t id, const std::string& path, const std::string& name, RegDataType type) {
  Op op(Op::Put);
  op.start = id >= 0 ? id : kMissing;
  op.startPath = path;
  op.name = name;
  op.type = type;
  return op;
}

}  // namespace

void Registry::WriteString(const std::string& name, const std::string& value) {
  const std::lock_guard lock(impl_->mutex);
  Op op = PutOp(currentId_, current_, name, RegDataType::rdString);
  op.bytes = value;
  impl_->Submit(std::move(op));
}

void Registry::WriteInteger(const std::string& name, int32_t value) {
  const std::lock_guard lock(impl_->mutex);
  Op op = PutOp(currentId_, current_, name, RegDataType::rdInteger);
  op.integer = value;
  impl_->Submit(std::move(op));
}

void Registry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void Registry::WriteBinary(const std::string& name, const void* data, size_t size) {
  const std::lock_guard lock(impl_->mutex);
  Op op = PutOp(currentId_, current_, name, RegDataType::rdBinary);
  if (size) op.bytes.assign(static_cast<const char*>(data), size);
  impl_->Submit(std::move(op));
}

bool Registry::ValueExists(const std::string& name) const {
  return GetDataType(name) != RegDataType::rdUnknown;
}

RegDataType Registry::GetDataType(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  return ValueOf(*impl_, currentId_, current_, name, false).type;
}

bool Registry::DeleteValue(const std::string& name) {
  const std::lock_guard lock(impl_->mutex);
  if (!impl_->Usable()) return false;
  const bool there = ValueOf(*impl_, currentId_, current_, name, false).type != RegDataType::rdUnknown;
  Op op(Op::DeleteValue);
  op.start = currentId_ >= 0 ? currentId_ : kMissing;
  op.startPath = current_;
  op.name = name;
  bool made = false;
  if (impl_->Submit(std::move(op), &made)) return made;
  return there;
}

// Names beyond the bound are damaged and left out, as are rows that are no keys.
std::vector<std::string> Registry::GetValueNames() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->Read(std::vector<std::string>(), [&] {
    std::vector<std::string> names;
    const int64_t key = KeyForRead(*impl_, currentId_, current_);
    if (key < 0) return names;
    Impl::Stmt s(*impl_, "SELECT name FROM vals WHERE key = ? ORDER BY rowid");
    s.Bind(1, key);
    while (s.Step())
      if (static_cast<size_t>(s.Bytes(0)) <= kMaxValueBytes) names.push_back(s.Text(0));
    return names;
  });
}

std::vector<std::string> Registry::GetKeyNames() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->Read(std::vector<std::string>(), [&] {
    std::vector<std::string> names;
    const int64_t key = KeyForRead(*impl_, currentId_, current_);
    if (key < 0) return names;
    Impl::Stmt s(*impl_, "SELECT k.name FROM keys k WHERE k.parent = ? AND " MUSDEX_KEY_ROW " ORDER BY k.id");
    s.Bind(1, key);
    while (s.Step()) names.push_back(s.Text(0));
    return names;
  });
}

bool Registry::HasSubKeys() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->Read(false, [&] {
    const int64_t key = KeyForRead(*impl_, currentId_, current_);
    if (key < 0) return false;
    Impl::Stmt s(*impl_, "SELECT 1 FROM keys k WHERE k.parent = ? AND " MUSDEX_KEY_ROW " LIMIT 1");
    s.Bind(1, key);
    return s.Step();
  });
}

bool Registry::KeyExists(const std::string& key) const {
  const std::lock_guard lock(impl_->mutex);
  const bool absolute = !key.empty() && key.front() == '\\';
  std::vector<std::string> full = absolute ? std::vector<std::string>() : SplitKey(current_);
  const std::vector<std::string> parts = SplitKey(key);
  full.insert(full.end(), parts.begin(), parts.end());
  const bool found = impl_->Read(false, [&] {
    const int64_t start = absolute ? 0 : KeyForRead(*impl_, currentId_, current_);
    if (!impl_->KeyAlive(start)) return false;
    return impl_->Resolve(start, parts) >= 0;
  });
  return found || impl_->PendingKey(JoinKey(full));
}

bool Registry::DeleteKey(const std::string& key) {
  const std::lock_guard lock(impl_->mutex);
  const bool absolute = !key.empty() && key.front() == '\\';
  const std::vector<std::string> parts = SplitKey(key);
  if (parts.empty() || !impl_->Usable()) return false;  // the root itself stays
  const bool there = KeyExists(key);
  Op op(Op::DeleteKey);
  op.start = absolute ? 0 : (currentId_ >= 0 ? currentId_ : kMissing);
  op.startPath = absolute ? std::string() : current_;
  op.parts = parts;
  bool made = false;
  if (impl_->Submit(std::move(op), &made)) return made;
  return there;
}

}  // namespace platform
