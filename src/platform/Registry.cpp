#include "Registry.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unordered_map>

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

constexpr int kBusyTimeoutMs = 30000;

// Deletes the values, then the keys, of a key and every key below it. Only rows with a positive
// integer id are keys: the root and rows that are no keys are never taken with a subtree.
constexpr const char* kSubtreeValuesDelete =
    "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id"
    " WHERE typeof(k.id) = 'integer' AND k.id > 0) DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
constexpr const char* kSubtreeKeysDelete =
    "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id"
    " WHERE typeof(k.id) = 'integer' AND k.id > 0) DELETE FROM keys WHERE id IN (SELECT id FROM sub)";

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

  [[noreturn]] void Fail(const std::string& what) const {
    throw RegistryError("Registry \"" + path + "\": " + what + ": " +
                        (db ? sqlite3_errmsg(db) : "cannot open"));
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string msg = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw RegistryError("Registry \"" + path + "\": " + msg);
    }
  }

  // Exec for statements to which SQLite may answer busy without calling the busy handler (a change
  // of journal mode needs the database to itself a moment): waits for the other connections as
  // the busy handler would.
  void ExecWaiting(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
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
    std::string Text(int col) const {
      const auto* p = sqlite3_column_blob(stmt_, col);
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

  // The key of a name under a parent; kMissing or kNoKey. A damaged hive may hold a row with the
  // root's id 0 (which would lead back to the root and the whole hive), an id that is no positive
  // integer or that another row holds too (a loop, or another program's key taken with this one), a
  // fold that is not its name's, or two rows of one name: none of them is a key.
  int64_t Child(int64_t parent, const std::string& name) const {
    const std::string fold = CaseFold(name);
    Stmt s(*this,
           "SELECT id, name, (SELECT count(*) FROM keys d WHERE d.id = keys.id) FROM keys"
           " WHERE parent = ? AND fold = ? LIMIT 2");
    s.Bind(1, parent).Bind(2, fold);
    if (!s.Step()) return kMissing;
    const bool key = s.Type(0) == SQLITE_INTEGER && s.Int(0) > 0 && s.Int(2) == 1 &&
                     s.Type(1) == SQLITE_TEXT && static_cast<size_t>(s.Bytes(1)) <= kMaxValueBytes &&
                     CaseFold(s.Text(1)) == fold;
    const int64_t id = s.Int(0);
    if (s.Step()) return kNoKey;
    return key ? id : kNoKey;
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

  // The value of a name under a key, checked: its type, or rdUnknown when it is missing or damaged
  // (a type we do not know, an integer that is none or beyond 32 bits, a text or bytes beyond
  // kMaxValueBytes: a hive edited by hand or by another program must not make us lay out or copy
  // megabytes). The statement stays on the row for the caller to take the data.
  RegDataType Value(Stmt& s, int64_t key, const std::string& name) const {
    s.Bind(1, key).Bind(2, CaseFold(name));
    if (!s.Step()) return RegDataType::rdUnknown;
    const int dataType = s.Type(1);
    switch (s.Int(0)) {
      case static_cast<int>(RegDataType::rdString):
        if (dataType != SQLITE_NULL && static_cast<size_t>(s.Bytes(1)) > kMaxValueBytes) break;
        return RegDataType::rdString;
      case static_cast<int>(RegDataType::rdInteger):
        if (dataType != SQLITE_INTEGER || s.Int(1) < INT32_MIN || s.Int(1) > INT32_MAX) break;
        return RegDataType::rdInteger;
      case static_cast<int>(RegDataType::rdBinary):
        if (dataType != SQLITE_NULL && static_cast<size_t>(s.Bytes(1)) > kMaxValueBytes) break;
        return RegDataType::rdBinary;
      default:
        break;
    }
    return RegDataType::rdUnknown;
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

Registry::Registry(const std::string& hivePath) : impl_(new Impl) {
  impl_->path = hivePath;
  currentId_ = 0;
  try {
    const std::filesystem::path folder = std::filesystem::path(hivePath).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    const int rc = sqlite3_open_v2(hivePath.c_str(), &impl_->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) impl_->Fail("cannot open");
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(impl_->db, 1);
    // Reading the schema first tells a damaged file apart before anything is written to it.
    int tables = 0;
    {
      Impl::Stmt s(*impl_,
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
      if (s.Step()) tables = static_cast<int>(s.Int(0));
    }
    impl_->ExecWaiting("PRAGMA journal_mode=WAL");
    impl_->Exec("PRAGMA synchronous=NORMAL");
    if (tables != 2) {
      Impl::Tx tx(*impl_);
      impl_->Exec(kSchema);
      tx.Commit();
    }
  } catch (...) {
    delete impl_;
    throw;
  }
}

Registry::~Registry() {
  delete impl_;
}

bool Registry::OpenKey(const std::string& key, bool create) {
  const bool absolute = !key.empty() && key.front() == '\\';
  const std::vector<std::string> parts = SplitKey(key);
  int64_t id = absolute ? 0 : currentId_;
  if (!impl_->KeyAlive(id)) return false;
  if (!create) {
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
  Impl::Stmt s(*impl_, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  if (impl_->Value(s, currentId_, name) != RegDataType::rdString) return {};
  return s.Text(1);
}

int32_t Registry::ReadInteger(const std::string& name) const {
  Impl::Stmt s(*impl_, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  if (impl_->Value(s, currentId_, name) != RegDataType::rdInteger)
    throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(s.Int(1));
}

bool Registry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::vector<uint8_t> Registry::ReadBinary(const std::string& name) const {
  Impl::Stmt s(*impl_, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  if (impl_->Value(s, currentId_, name) != RegDataType::rdBinary)
    throw RegistryError("Invalid data type for '" + name + "'");
  const std::string bytes = s.Text(1);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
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
  Impl::Stmt s(*impl_, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  return impl_->Value(s, currentId_, name);
}

bool Registry::DeleteValue(const std::string& name) {
  Impl::Stmt s(*impl_, "DELETE FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, currentId_).Bind(2, CaseFold(name));
  s.Step();
  return sqlite3_changes(impl_->db) > 0;
}

// Names beyond the bound are damaged and left out, as are rows that are no keys.
std::vector<std::string> Registry::GetValueNames() const {
  std::vector<std::string> names;
  Impl::Stmt s(*impl_, "SELECT name FROM vals WHERE key = ? ORDER BY id");
  s.Bind(1, currentId_);
  while (s.Step())
    if (static_cast<size_t>(s.Bytes(0)) <= kMaxValueBytes) names.push_back(s.Text(0));
  return names;
}

std::vector<std::string> Registry::GetKeyNames() const {
  std::vector<std::string> names;
  Impl::Stmt s(*impl_,
               "SELECT name FROM keys WHERE parent = ? AND typeof(id) = 'integer' AND id > 0 ORDER BY id");
  s.Bind(1, currentId_);
  while (s.Step())
    if (static_cast<size_t>(s.Bytes(0)) <= kMaxValueBytes) names.push_back(s.Text(0));
  return names;
}

bool Registry::HasSubKeys() const {
  Impl::Stmt s(*impl_, "SELECT 1 FROM keys WHERE parent = ? AND typeof(id) = 'integer' AND id > 0 LIMIT 1");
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
  if (parts.empty()) return false;  // the root itself stays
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
