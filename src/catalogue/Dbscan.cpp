// Directory scan and adding single files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>

#include "catalogue/Dbmanager.h"
#include "catalogue/Dbscan.h"
#include "platform/Drives.h"
#include "platform/FileTime.h"
#include "platform/Prompts.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

ScanTagReader& TagReader() {
  static ScanTagReader reader;
  return reader;
}

bool ReadTagsOf(const std::string& path, DBRecord& record) {
  return TagReader() ? TagReader()(path, record) : ReadTags(path, record);
}

// The record keeps 32 bits of size; larger files say so instead of wrapping to a small number.
uint32_t SaturatedSize(uint64_t size) {
  return size >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

std::string AbsoluteDirectory(const std::string& directory) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(directory, ec);
  if (ec) p = directory;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Adds one file. dirFd >= 0 names the file relative to its open directory, so that a path longer
// than the system's path limit is still read for its time.
DBRecord* AddFileAt(DBManager& db, const std::string& directory, const std::string& fileName,
                    const std::string& pathLabel, bool readTags, uint32_t fileSize, int driveType,
                    int dirFd) {
  const std::string fullPath = AddPart(directory, fileName);
  if (db.FindPath(fullPath)) return nullptr;
  // Files of one folder come one after another: the folder and label texts are shared with the
  // record before when they are the same.
  const DBRecord* previous = db.Records.empty() ? nullptr : db.Records.back();
  DBRecord* record = db.AppendRecord(std::make_unique<DBRecord>());
  if (!record) return nullptr;
  record->FileSize = fileSize != 0 ? fileSize : SaturatedSize(GetFileSize(fullPath));
  record->DriveType = driveType != -1 ? driveType : platform::DriveTypeOf(directory);
  if (previous && previous->Directory == directory)
    record->Directory = previous->Directory;
  else
    record->Directory = directory;
  record->FileName = fileName;
  if (previous && previous->PathLabel == pathLabel)
    record->PathLabel = previous->PathLabel;
  else
    record->PathLabel = pathLabel;
  record->FullPath = fullPath;
  // The time of a file that cannot be opened stays unknown.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  Fd fd(dirFd >= 0 ? ::openat(dirFd, fileName.c_str(), flags) : ::open(fullPath.c_str(), flags));
  struct stat st;
  if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0)
    record->FileTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  db.IndexRecord(record);
  if (readTags) {
    try {
      ReadTagsOf(fullPath, *record);
    } catch (...) {
      platform::ShowMessage("Musdex", "Exception thrown while extracting info from " + fileName);
    }
    record->LengthText = SharedLengthText(record->Length);
  }
  return record;
}

struct Walk {
  DBManager& db;
  const std::string& pattern;
  const std::string& pathLabel;
  bool readTags;
  int driveType;
  // Directories already entered: a symbolic link or bind mount that leads back into the tree is
  // not walked again.
  std::set<std::pair<dev_t, ino_t>> visited;

  void Check() {
    if (db.ScanCount % 10 != 0) return;
    if (!db.ScanWin) return;
    db.ScanWin->SetFileCount(std::to_string(db.ScanCount));
    db.ScanWin->ProcessMessages();
    db.StopScan = db.ScanWin->Cancelled();
  }

  // Walks the open directory `dirFd` whose path is `path`; takes ownership of the descriptor.
  void Directory(int dirFd, const std::string& path) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
      ::close(dirFd);
      return;
    }
    struct Closer {
      DIR* d;
      ~Closer() { ::closedir(d); }
    } closer{dir};
    const int fd = ::dirfd(dir);
    while (!db.StopScan) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) break;
      const std::string name = entry->d_name;
      Entry(fd, path, name);
      Check();
    }
  }

  void Entry(int dirFd, const std::string& path, const std::string& name) {
    if (name == "." || name == "..") return;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) return;  // vanished or a dangling link
    if (S_ISDIR(st.st_mode)) {
      if (!visited.insert({st.st_dev, st.st_ino}).second) return;
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) return;  // cannot be entered: skipped without a message
      Directory(sub, AddPart(path, name));
      return;
    }
    if (st.st_size == 0) return;
    if (MatchStr(name, pattern))
      AddFileAt(db, path, name, pathLabel, readTags, SaturatedSize(static_cast<uint64_t>(st.st_size)),
                driveType, dirFd);
    ++db.ScanCount;
  }
};

}  // namespace

ScanTagReader SetScanTagReader(ScanTagReader reader) {
  ScanTagReader previous = std::move(TagReader());
  TagReader() = std::move(reader);
  return previous;
}

void DBManager::BeginScan() {
  StopScan = false;
  ScanCount = 0;
  ScanWin = MakeScanProgress();
}

void DBManager::EndScan() {
  if (!ScanWin) return;
  ScanWin->Close();
  ScanWin.reset();
}

void DBManager::ScanDirectory(const std::string& directory, const std::string& pattern,
                              const std::string& pathLabel, bool readTags, int driveType) {
  const std::string root = AbsoluteDirectory(directory);
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  if (driveType == -1) driveType = platform::DriveTypeOf(root);
  Walk walk{*this, pattern, pathLabel, readTags, driveType, {}};
  walk.visited.insert({st.st_dev, st.st_ino});
  TagLibraryScope tags;
  walk.Directory(fd, root);
}

DBRecord* DBManager::AddFile(const std::string& directory, const std::string& fileName,
                             const std::string& pathLabel, bool readTags, uint32_t fileSize, int driveType) {
  return AddFileAt(*this, AbsoluteDirectory(directory), fileName, pathLabel, readTags, fileSize, driveType,
                   -1);
}
