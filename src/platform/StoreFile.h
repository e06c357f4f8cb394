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
  NoCopy,    // read through a private copy, which the temporary folder cannot take (detail: why)
  SideFile,  // a -journal, -wal or -shm beside the file that is no plain file (detail: its path)
  LinkGone,  // a link whose file is gone, with the folder it was in (detail: where it led)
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

// The file SQLite opens for a path, every link on the way followed: SQLite keeps its -journal,
// -wal and -shm beside it, and its rights are those that count. A link to nothing gives the name
// it leads to.
std::string RealPath(const std::string& path);

// Private copies left in the temporary folder by processes that are gone are removed.
void RemoveCopiesOfTheGone(const std::string& tempFolder);

// What a file at the store's path is, read whole.
struct ReadStore {
  enum Kind { Missing, Ours, NotOurs, Unreadable, InUse } kind = Missing;
  Why why = Why::None;
  std::string detail;  // what the reason names (see Why)
  Tree tree;
  FileId id;
  bool writable = false;  // ours, and the person may write the file, its folder, file system and side files
  bool tables = false;    // ours, with our tables in it (an empty file has none)
};
// A store that another program holds is waited for waitMs at most. A store of ours that the person
// may write is read where it lies, so that SQLite recovers a hot journal or write-ahead log left
// beside it as it always does. One that SQLite could only read by changing it (not ours, or one the
// person may not write) is read from a private copy in the temporary folder, recovered there. A
// side file that is no plain file (a FIFO, a link, a device) is never opened: the file is read
// alone, and not written. Reading is bounded: a name, fold or value beyond the bound is never
// loaded, and another program's store (whose views may compute without end) is read within a few
// seconds and a few tens of MB.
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
            Why& why, std::string& detail);
// Makes the store anew where there is no file, with the whole tree and what waits; sets id. Through
// a link to nothing, the file is made where the link leads, in a folder that is there.
Saved Make(const std::string& path, const Tree& tree, std::vector<Op>& ops, FileId& id, int waitMs, Why& why,
           std::string& detail);

}  // namespace platform::store
