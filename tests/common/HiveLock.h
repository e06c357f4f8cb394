#pragma once
// Another program holding a registry hive: a child process runs SQL on a connection of its own
// (made after the fork, so that no SQLite state of the test is shared) and keeps what it took
// until Release, or until the test ends (the child then reads the end of its pipe and exits).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestEnv.h"
#include "platform/Registry.h"

namespace testenv {

// The ways another program holds a hive: a write transaction keeps writers out (readers read the
// last committed state beside it), an exclusive lock readers too, and a read transaction on a store
// in rollback-journal mode keeps writers from committing.
struct HiveHold {
  const char* what;
  const char* hold;  // the SQL the holder runs
  bool readable;     // what the hive held before can be read while it is held
};
inline constexpr HiveHold kHiveLocks[] = {
    {"a long write transaction",
     "BEGIN IMMEDIATE; INSERT INTO vals(key, name, fold, type, data) VALUES(0, 'X', 'x', 2, 1)", true},
    {"an exclusive lock", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", false},
    {"a read lock on a store in rollback-journal mode",
     "PRAGMA journal_mode=DELETE; BEGIN; SELECT count(*) FROM vals", true},
};

class HiveLock {
 public:
  HiveLock(const std::string& hive, const std::string& sql) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      char ok = 0;
      if (sqlite3_open(hive.c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 1 : 0;
      }
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c = 0;
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(ok ? 0 : 1);  // what it held goes with the process; the parent's exit handlers are skipped
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~HiveLock() { Release(); }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  // True once the child ran the SQL and holds what it took.
  bool Held() const { return held_; }

  // Lets go; true when the holder ended as it should.
  bool Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// A store of ours as an earlier run of the program left it (this process has not met it): a
// grouping mode stored, and no update check.
inline bool StoredByAnEarlierRun(const std::string& hive, int groupBy) {
  return FinishesInChild([&] {
    platform::Registry reg(hive);
    if (!reg.OpenKey("\\Software\\VodAvireved\\Musdex\\AutoUpdate", true)) return false;
    reg.WriteInteger("Enabled", 0);
    if (!reg.OpenKey("\\Software\\VodAvireved\\Musdex", true)) return false;
    reg.WriteInteger("GroupBy", groupBy);
    return true;
  });
}

}  // namespace testenv
