#pragma once
// The settings store's file: what a file at the store's path is, read whole into a Tree, and the
// saves that write this run's changes into it. Each read and each save opens the file anew and
// lets it go again: no connection is kept while the run goes on, so that a file replaced, deleted
// or restored under the path is met as it is at the next save.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StoreTree.h"

namespace platform::store {

// Why the settings of this run are not saved, in the program's words.
enum class Why {
  None,
  InUse,         // another program keeps the file to itself
  NotADatabase,  // no store at all, or a damaged one
  NotAFile,      // a folder, a device, a link to nothing
  CannotMake,    // no file, and none can be made there
  CannotRead,    // the person may not read it, or it cannot be read now
  NotOurs,       // another program's store
  Replaced,      // the path names another program's file now
  CannotWrite,   // the person may not write the file, its folder or its file system
  DiskFull,
  Damaged,  // the file went bad while the run used it
  WriteFailed,
};

// A write of this run, named by its key's path from the root.
struct Op {
  enum Kind { MakeKey, Put, DeleteValue, DeleteKey } kind = Put;
  std::vector<std::string> key;
  std::string name;  // Put, DeleteValue
  Found value;       // Put: as written, not checked (a value beyond the bound is still stored)
};

// Makes a write of the run on a tree read anew.
void ApplyToTree(Tree& tree, const Op& op);

// Which file a path names now; none when there is no file.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
bool IdOf(const std::string& path, FileId& id);

// What a file at the store's path is, read whole.
struct ReadStore {
  enum Kind { Missing, Ours, NotOurs, Unreadable, InUse } kind = Missing;
  Why why = Why::None;
  Tree tree;
  FileId id;
  bool writable = false;  // ours, and the person may write the file, its folder and file system
};
// A store that another program holds is waited for waitMs at most. A hot journal or a write-ahead
// log that SQLite cannot read from where the file lies (no -shm beside it, a folder the person may
// not write) is read from a private copy, as SQLite recovers it; a store of ours that the person may
// write is then recovered in place.
ReadStore Read(const std::string& path, int waitMs);

enum class Saved {
  Yes,
  Busy,      // another program holds the file: what waits is kept
  Failed,    // why says why; what waits is kept
  Replaced,  // the path names another file than the one read: to be read again
  NotOurs,   // another program changed the tables meanwhile: nothing written
};
// Writes what waits into the file read (id), in one transaction; a write that fails on its own is
// dropped alone. A file emptied meanwhile gets the whole tree. The ops made are taken off.
Saved Write(const std::string& path, const FileId& id, const Tree& tree, std::vector<Op>& ops, int waitMs,
            Why& why);
// Makes the store anew where there is no file, with the whole tree and what waits; sets id.
Saved Make(const std::string& path, const Tree& tree, std::vector<Op>& ops, FileId& id, int waitMs, Why& why);

}  // namespace platform::store
