#include "Registry.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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

// What this process found of each hive; kept for the run, since a hive found in use or foreign
// must not be written later in the run with what was read before (defaults over stored values).
struct HiveState {
  StoreAccess access = StoreAccess::Usable;
  bool probed = false;  // a write lock was had once
  bool told = false;
};

std::mutex g_hivesMutex;

std::map<std::string, HiveState>& Hives() {
  static auto* hives = new std::map<std::string, HiveState>;
  return *hives;
}

HiveState HiveStateOf(const std::string& path) {
  const std::lock_guard lock(g_hivesMutex);
  const auto it = Hives().find(path);
  return it == Hives().end() ? HiveState{} : it->second;
}

// Access only narrows: usable, then read-only, then in use.
void NarrowAccess(const std::string& path, StoreAccess access) {
  const std::lock_guard lock(g_hivesMutex);
  StoreAccess& now = Hives()[path].access;
  if (static_cast<int>(access) > static_cast<int>(now)) now = access;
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

}  // namespace

struct Registry::Impl {
  sqlite3* db = nullptr;
  std::string path;
  std::unordered_map<std::string, sqlite3_stmt*> statements;

  ~Impl() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  bool readOnly = false;

  // A lock held longer than we wait makes the hive in use for the rest of the run.
  void NoteBusy(int rc) const {
    if ((rc & 0xFF) == SQLITE_BUSY) NarrowAccess(path, StoreAccess::InUse);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    if (db) NoteBusy(sqlite3_extended_errcode(db));
    throw RegistryError("Registry \"" + path + "\": " + what + ": " +
                        (db ? sqlite3_errmsg(db) : "cannot open"));
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
      NoteBusy(rc);
      const std::string msg = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw RegistryError("Registry \"" + path + "\": " + msg);
    }
  }

  void Open(int flags) {
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) Fail("cannot open");
    sqlite3_busy_timeout(db, Registry::InUseWaitMs);
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_create_function(db, "musdex_key_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                KeyFoldFunction, nullptr, nullptr) != SQLITE_OK)
      Fail("cannot set up");
  }

  void ReopenReadOnly() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    sqlite3_close_v2(db);
    db = nullptr;
    Open(SQLITE_OPEN_READONLY);
    readOnly = true;
  }

  void RefuseWhenReadOnly(const std::string& what) const {
    if (readOnly) throw RegistryError("Registry \"" + path + "\" is read-only: " + what);
  }

  // True when every table of ours that is there has the constraints the program relies on: key ids
  // of their own (the rowid) and one row per name under a key, for keys and values.
  bool HasOurConstraints() const;

  // Exec for statements to which SQLite may answer busy without calling the busy handler (a change
  // of journal mode needs the database to itself a moment): waits for the other connections as
  // the busy handler would.
  void ExecWaiting(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Registry::InUseWaitMs);
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 20)) {
      const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      const int primary = rc & 0xFF;
      if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() >= deadline) {
        Exec(sql);  // once more, reporting the failure
        return;
      }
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
    // True for a row, false when done; throws on an error.
    bool Step() {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      impl_.Fail("query failed");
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
      if (rc != SQLITE_OK) impl_.Fail("bind failed");
    }
    const Impl& impl_;
    sqlite3_stmt* stmt_;
  };

  sqlite3_stmt* Prepare(const char* sql) const {
    auto& cache = const_cast<Impl*>(this)->statements;
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail("cannot prepare");
    cache.emplace(sql, stmt);
    return stmt;
  }

  // A write transaction; rolled back unless committed. IMMEDIATE takes the write lock up front so
  // that two writers wait for each other instead of failing on a lock upgrade.
  class Tx {
   public:
    explicit Tx(Impl& impl) : impl_(impl) { impl_.Exec("BEGIN IMMEDIATE"); }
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

  // The key of a name under a parent; kMissing, or kNoKey for a row of that name that is no key.
  int64_t Child(int64_t parent, const std::string& name) const {
    Stmt s(*this, "SELECT k.id, " MUSDEX_KEY_ROW " FROM keys k WHERE k.parent = ? AND k.fold = ? LIMIT 1");
    s.Bind(1, parent).Bind(2, CaseFold(name));
    if (!s.Step()) return kMissing;
    return s.Int(1) == 1 ? s.Int(0) : kNoKey;
  }

  bool KeyAlive(int64_t id) const {
    if (id == 0) return true;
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

  // A read that sees one state of the hive across its statements.
  class ReadTx {
   public:
    explicit ReadTx(const Impl& impl)
        : db_(impl.db),
          began_(sqlite3_get_autocommit(db_) &&
                 sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
    ~ReadTx() {
      if (began_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

   private:
    sqlite3* db_;
    bool began_;
  };

  // The stored size of a value's text or bytes, learnt without reading them.
  std::optional<size_t> StoredBytes(int64_t rowid) const {
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(db, "main", "vals", "data", rowid, 0, &blob);
    std::optional<size_t> bytes;
    if (rc == SQLITE_OK) bytes = static_cast<size_t>(sqlite3_blob_bytes(blob));
    sqlite3_blob_close(blob);
    NoteBusy(rc);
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

  // Inserts or rewrites a value; a rewritten value keeps its place in the order.
  template <typename BindData>
  void Put(int64_t key, const std::string& name, RegDataType type, BindData bind) {
    RefuseWhenReadOnly("'" + name + "' is not written");
    Tx tx(*this);
    // The key may have been deleted since it was opened, by this object or another.
    if (!KeyAlive(key)) throw RegistryError("Failed to set data for '" + name + "'");
    Stmt s(*this,
           "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
           " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, key).Bind(2, name).Bind(3, CaseFold(name)).Bind(4, static_cast<int64_t>(type));
    bind(s);
    s.Step();
    tx.Commit();
  }
};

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

bool Registry::Impl::HasOurConstraints() const {
  // A unique index (or constraint) over exactly these columns, in this order.
  constexpr const char* kUnique =
      "SELECT count(*) FROM pragma_index_list(?1) il WHERE il.\"unique\" AND"
      " (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(il.name) ORDER BY seqno)) = "
      "?2";
  const auto holds = [&](const char* sql, const char* table, const char* columns) {
    Stmt s(*this, sql);
    s.Bind(1, std::string(table));
    if (columns) s.Bind(2, std::string(columns));
    return s.Step() && s.Int(0) > 0;
  };
  const auto exists = [&](const char* table) {
    return holds("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", table, nullptr);
  };
  if (exists("keys") &&
      (!holds("SELECT count(*) = 1 AND sum(name = 'id' AND pk = 1 AND upper(type) = 'INTEGER') = 1"
              " FROM pragma_table_info(?1) WHERE pk > 0",
              "keys", nullptr) ||
       !holds(kUnique, "keys", "parent,fold")))
    return false;
  return !exists("vals") || holds(kUnique, "vals", "key,fold");
}

Registry::Registry(const std::string& hivePath) : impl_(new Impl) {
  impl_->path = hivePath;
  currentId_ = 0;
  try {
    const HiveState known = HiveStateOf(hivePath);
    if (known.access == StoreAccess::InUse)
      throw RegistryError("Registry \"" + hivePath + "\": in use by another program");
    if (known.access == StoreAccess::ReadOnly) {
      impl_->Open(SQLITE_OPEN_READONLY);
      impl_->readOnly = true;
      return;
    }
    const std::filesystem::path folder = std::filesystem::path(hivePath).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    impl_->Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Reading the schema first tells a damaged file, and another program's tables, apart before
    // anything is written to it.
    int tables = 0;
    {
      Impl::Stmt s(*impl_,
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
      if (s.Step()) tables = static_cast<int>(s.Int(0));
    }
    if (tables > 0 && !impl_->HasOurConstraints()) {
      NarrowAccess(hivePath, StoreAccess::ReadOnly);
      impl_->ReopenReadOnly();
      return;
    }
    impl_->ExecWaiting("PRAGMA journal_mode=WAL");
    impl_->Exec("PRAGMA synchronous=NORMAL");
    if (tables != 2) {
      Impl::Tx tx(*impl_);
      impl_->Exec(kSchema);
      tx.Commit();
    } else if (!known.probed) {
      // Once a run, before anything is read for use: a hive that another program keeps to itself
      // is found now, at the start, rather than when the settings are written at the end.
      Impl::Tx probe(*impl_);
    }
    const std::lock_guard lock(g_hivesMutex);
    Hives()[hivePath].probed = true;
  } catch (...) {
    delete impl_;
    throw;
  }
}

StoreAccess Registry::Access(const std::string& hivePath) {
  return HiveStateOf(hivePath).access;
}

void Registry::ForgetHive(const std::string& hivePath) {
  const std::lock_guard lock(g_hivesMutex);
  Hives().erase(hivePath);
}

bool Registry::TellOnceIfNotSaved(const std::string& hivePath) {
  StoreAccess access;
  {
    const std::lock_guard lock(g_hivesMutex);
    HiveState& state = Hives()[hivePath];
    if (state.told || state.access == StoreAccess::Usable) return false;
    state.told = true;
    access = state.access;
  }
  const std::string text =
      access == StoreAccess::InUse
          ? "The settings are in use by another program; changes made now will not be saved."
          : "The settings store \"" + hivePath +
                "\" was not made by Musdex. The settings are read from it, but changes made now will not be "
                "saved there.";
  ShowMessage("Musdex", text, Buttons::Ok, Icon::Warning);
  return true;
}

Registry::~Registry() {
  delete impl_;
}

bool Registry::OpenKey(const std::string& key, bool create) {
  const bool absolute = !key.empty() && key.front() == '\\';
  const std::vector<std::string> parts = SplitKey(key);
  int64_t id = absolute ? 0 : currentId_;
  if (!impl_->KeyAlive(id)) return false;
  if (!create || impl_->readOnly) {
    id = impl_->Resolve(id, parts);
    if (id < 0) return false;
  } else {
    Impl::Tx tx(*impl_);
    if (!impl_->KeyAlive(id)) return false;
    for (const auto& p : parts) {
      int64_t child = impl_->Child(id, p);
      if (child == kNoKey) return false;  // rolled back: nothing is made beside a row that is no key
      if (child < 0) {
        impl_->MakeKey(id, p);
        // Found as any key is: a table of another program may give the row no id of its own.
        child = impl_->Child(id, p);
        if (child < 0) return false;
      }
      id = child;
    }
    tx.Commit();
  }
  std::vector<std::string> full = absolute ? std::vector<std::string>() : SplitKey(current_);
  full.insert(full.end(), parts.begin(), parts.end());
  current_ = JoinKey(full);
  currentId_ = id;
  return true;
}

void Registry::CloseKey() {
  current_.clear();
  currentId_ = 0;
}

std::string Registry::ReadString(const std::string& name) const {
  Impl::Found found = impl_->Value(currentId_, name, true);
  return found.type == RegDataType::rdString ? std::move(found.bytes) : std::string();
}

int32_t Registry::ReadInteger(const std::string& name) const {
  const Impl::Found found = impl_->Value(currentId_, name, true);
  if (found.type != RegDataType::rdInteger) throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(found.integer);
}

bool Registry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::vector<uint8_t> Registry::ReadBinary(const std::string& name) const {
  const Impl::Found found = impl_->Value(currentId_, name, true);
  if (found.type != RegDataType::rdBinary) throw RegistryError("Invalid data type for '" + name + "'");
  return std::vector<uint8_t>(found.bytes.begin(), found.bytes.end());
}

void Registry::WriteString(const std::string& name, const std::string& value) {
  impl_->Put(currentId_, name, RegDataType::rdString, [&](Impl::Stmt& s) { s.Bind(5, value); });
}

void Registry::WriteInteger(const std::string& name, int32_t value) {
  impl_->Put(currentId_, name, RegDataType::rdInteger, [&](Impl::Stmt& s) { s.Bind(5, int64_t{value}); });
}

void Registry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void Registry::WriteBinary(const std::string& name, const void* data, size_t size) {
  impl_->Put(currentId_, name, RegDataType::rdBinary, [&](Impl::Stmt& s) { s.BindBlob(5, data, size); });
}

bool Registry::ValueExists(const std::string& name) const {
  return GetDataType(name) != RegDataType::rdUnknown;
}

RegDataType Registry::GetDataType(const std::string& name) const {
  return impl_->Value(currentId_, name, false).type;
}

bool Registry::DeleteValue(const std::string& name) {
  if (impl_->readOnly) return false;
  Impl::Stmt s(*impl_, "DELETE FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, currentId_).Bind(2, CaseFold(name));
  s.Step();
  return sqlite3_changes(impl_->db) > 0;
}

// Names beyond the bound are damaged and left out, as are rows that are no keys.
std::vector<std::string> Registry::GetValueNames() const {
  std::vector<std::string> names;
  Impl::Stmt s(*impl_, "SELECT name FROM vals WHERE key = ? ORDER BY rowid");
  s.Bind(1, currentId_);
  while (s.Step())
    if (static_cast<size_t>(s.Bytes(0)) <= kMaxValueBytes) names.push_back(s.Text(0));
  return names;
}

std::vector<std::string> Registry::GetKeyNames() const {
  std::vector<std::string> names;
  Impl::Stmt s(*impl_, "SELECT k.name FROM keys k WHERE k.parent = ? AND " MUSDEX_KEY_ROW " ORDER BY k.id");
  s.Bind(1, currentId_);
  while (s.Step()) names.push_back(s.Text(0));
  return names;
}

bool Registry::HasSubKeys() const {
  Impl::Stmt s(*impl_, "SELECT 1 FROM keys k WHERE k.parent = ? AND " MUSDEX_KEY_ROW " LIMIT 1");
  s.Bind(1, currentId_);
  return s.Step();
}

bool Registry::KeyExists(const std::string& key) const {
  const bool absolute = !key.empty() && key.front() == '\\';
  const int64_t start = absolute ? 0 : currentId_;
  if (!impl_->KeyAlive(start)) return false;
  return impl_->Resolve(start, SplitKey(key)) >= 0;
}

bool Registry::DeleteKey(const std::string& key) {
  const bool absolute = !key.empty() && key.front() == '\\';
  const std::vector<std::string> parts = SplitKey(key);
  if (parts.empty() || impl_->readOnly) return false;  // the root itself stays
  Impl::Tx tx(*impl_);
  const int64_t start = absolute ? 0 : currentId_;
  if (!impl_->KeyAlive(start)) return false;
  const int64_t id = impl_->Resolve(start, parts);
  if (id < 0) return false;
  // The walk ends on a loop in a damaged hive: UNION visits each key once, and the root is no key's
  // child, so that a loop through it never takes the rest of the hive with the key.
  {
    Impl::Stmt s(*impl_, kSubtreeValuesDelete);
    s.Bind(1, id);
    s.Step();
  }
  {
    Impl::Stmt s(*impl_, kSubtreeKeysDelete);
    s.Bind(1, id);
    s.Step();
  }
  tx.Commit();
  return true;
}

}  // namespace platform
