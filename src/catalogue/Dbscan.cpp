// Directory scan and adding single files.
//
// The walk, the records' place in the catalogue, the progress and the cancel stay on the calling
// thread, in the order the walk meets the entries. Reading the files (size, time, MPEG data and
// tags) goes to a few threads: the walk hands each entry out as a job, a bounded number ahead, and
// takes the jobs back in its own order. A scan on several threads thus gives the catalogue, the
// progress and the cancel point of a scan on one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

unsigned& ThreadSetting() {
  static unsigned threads = 0;
  return threads;
}

// Threads that read files at most; more gain nothing on a disk and crowd the machine.
constexpr unsigned kMostReadThreads = 8;
// Entries handed out ahead of the one the walk takes back, per reading thread.
constexpr size_t kAheadPerThread = 32;
// Entries handed to the reading threads at once.
constexpr size_t kHandedAtOnce = 16;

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

// Opens a file for its time and tags; not blocking, so that a pipe cannot stall the scan.
int OpenForReading(int dirFd, const std::string& name, const std::string& fullPath) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  return dirFd >= 0 ? ::openat(dirFd, name.c_str(), flags) : ::open(fullPath.c_str(), flags);
}

// The file time and, when asked, the tags of a record whose path, size and drive type are set,
// through the file opened as fd (-1: it could not be opened). A tag reader's exception is passed on.
void ReadFileData(DBRecord& record, int fd, bool readTags, const ScanTagReader& reader) {
  struct stat st;
  const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
  // The time of a file that cannot be opened stays unknown.
  if (opened) record.FileTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (!readTags) return;
  const std::string path(record.FullPath.view());
  if (reader)
    reader(path, record);
  else if (opened && S_ISREG(st.st_mode))
    ReadTagsOfOpenFile(fd, static_cast<uint64_t>(st.st_size), path, record);
  else
    ReadTags(path, record);
}

void ShowTagException(const std::string& fileName) {
  platform::ShowMessage("Musdex", "Exception thrown while extracting info from " + fileName);
}

// A directory being walked: the files' jobs name them relative to it.
struct WalkedDir {
  int fd = -1;
  platform::RefString path;
  size_t jobs = 0;      // jobs not yet taken back
  bool listed = false;  // the walk has left it
  ~WalkedDir() {
    if (fd >= 0) ::close(fd);
  }
};

// One entry of a directory, in the walk's order. A file is read by a reading thread; any other
// entry only marks the place where the progress is looked at.
struct Job {
  WalkedDir* dir = nullptr;  // null: not a file
  std::string name;
  bool statKnown = false;  // the walk had to stat it already (a link, or a file system without types)
  struct stat st {};
  // What the reading found:
  bool counted = false;              // a file that is not empty
  std::unique_ptr<DBRecord> record;  // a file that matches the pattern
  bool threw = false;                // the tag reader threw
  std::atomic<bool> done{false};
};

// What every job of one scan shares; read-only while the scan runs.
struct ScanShared {
  std::string pattern;
  bool readTags = false;
  int driveType = -1;
  ScanTagReader reader;
};

void ReadJob(Job& job, const ScanShared& scan) {
  const int dirFd = job.dir->fd;
  // The name is lower-cased inside the match: a file named in capitals matches too.
  if (!MatchStr(job.name, scan.pattern)) {
    // Not to be added: only whether it counts. One the walk looked at already is not empty.
    job.counted = job.statKnown || (::fstatat(dirFd, job.name.c_str(), &job.st, 0) == 0 &&
                                    !S_ISDIR(job.st.st_mode) && job.st.st_size != 0);
    return;
  }
  Fd fd(OpenForReading(dirFd, job.name, {}));
  if (!job.statKnown) {
    // A plain file: its own descriptor tells its size, unless it cannot be opened.
    const bool known = (fd.get() >= 0 && ::fstat(fd.get(), &job.st) == 0) ||
                       ::fstatat(dirFd, job.name.c_str(), &job.st, 0) == 0;
    if (!known || S_ISDIR(job.st.st_mode) || job.st.st_size == 0) return;
  }
  job.counted = true;
  auto record = std::make_unique<DBRecord>();
  record->FileSize = SaturatedSize(static_cast<uint64_t>(job.st.st_size));
  record->DriveType = scan.driveType;
  record->FileName = job.name;
  record->FullPath = AddPart(job.dir->path.view(), job.name);
  try {
    ReadFileData(*record, fd.get(), scan.readTags, scan.reader);
  } catch (...) {
    job.threw = true;
  }
  if (scan.readTags) record->LengthText = SharedLengthText(record->Length);
  job.record = std::move(record);
}

// A few threads that read the jobs handed to them, in the order handed.
class ReadPool {
 public:
  ReadPool(unsigned threads, const ScanShared& scan) : scan_(scan) {
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (...) {
      // fewer threads, or none: the walk reads what they do not
    }
  }
  ~ReadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

  // Hands the jobs to the threads, and empties the list; with no threads, reads them here and now.
  // Handing them over a few at a time, and waking a thread only when one sleeps, spares the
  // switches between threads that would cost more than reading a file.
  void Submit(std::vector<Job*>& jobs) {
    if (threads_.empty()) {
      for (Job* job : jobs) Read(*job);
    } else if (!jobs.empty()) {
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), jobs.begin(), jobs.end());
        wake = sleeping_ > 0;
      }
      if (wake) wake_.notify_one();
    }
    jobs.clear();
  }

  // Waits until the job has been read.
  static void Wait(Job& job) {
    for (int spin = 0; spin < 64; ++spin)
      if (job.done.load(std::memory_order_acquire)) return;
    job.done.wait(false, std::memory_order_acquire);
  }

 private:
  void Read(Job& job) {
    ReadJob(job, scan_);
    job.done.store(true, std::memory_order_release);
    job.done.notify_one();
  }

  void Serve() {
    std::vector<Job*> mine;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!stop_ && queue_.empty()) {
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
      }
      if (stop_) return;
      // A fair share of what waits, so that the others find work too; one more sleeping thread is
      // woken while some is left.
      const size_t take = std::clamp<size_t>(queue_.size() / threads_.size(), 1, kHandedAtOnce / 2);
      mine.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
      const bool more = !queue_.empty() && sleeping_ > 0;
      lock.unlock();
      if (more) wake_.notify_one();
      for (Job* job : mine) Read(*job);
      lock.lock();
    }
  }

  const ScanShared& scan_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  unsigned sleeping_ = 0;  // threads waiting for work
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

struct Walk {
  Walk(DBManager& d, const ScanShared& s, const std::string& label) : db(d), scan(s), pathLabel(label) {}

  DBManager& db;
  const ScanShared& scan;
  platform::RefString pathLabel;
  // Directories already entered: a symbolic link or bind mount that leads back into the tree is
  // not walked again.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::list<WalkedDir> dirs;                // open directories with jobs out
  std::deque<std::unique_ptr<Job>> jobs;    // handed out, in the walk's order
  std::vector<std::unique_ptr<Job>> spare;  // taken back, for reuse
  std::vector<Job*> unsent;                 // files not yet handed to the reading threads
  size_t ahead = 1;
  ReadPool* pool = nullptr;

  void Check() {
    if (db.ScanCount % 10 != 0) return;
    if (!db.ScanWin) return;
    db.ScanWin->SetFileCount(std::to_string(db.ScanCount));
    db.ScanWin->ProcessMessages();
    db.StopScan = db.ScanWin->Cancelled();
  }

  std::unique_ptr<Job> NewJob() {
    if (spare.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(spare.back());
    spare.pop_back();
    job->dir = nullptr;
    job->statKnown = false;
    job->counted = false;
    job->record.reset();
    job->threw = false;
    job->done.store(false, std::memory_order_relaxed);
    return job;
  }

  void Hand(std::unique_ptr<Job> job) {
    Job* j = job.get();
    jobs.push_back(std::move(job));
    if (j->dir) {
      ++j->dir->jobs;
      unsent.push_back(j);
      if (unsent.size() >= std::min(ahead, kHandedAtOnce)) pool->Submit(unsent);
    } else {
      j->done.store(true, std::memory_order_relaxed);
    }
    while (jobs.size() >= ahead) TakeBack();
  }

  // The oldest job: its record joins the catalogue, it counts, and the progress is looked at, as
  // though the walk had read it itself just now. Behind a cancel nothing is taken any more.
  void TakeBack() {
    if (!unsent.empty()) pool->Submit(unsent);
    std::unique_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    ReadPool::Wait(*job);
    if (!db.StopScan) {
      if (job->counted) {
        if (job->record && !db.FindPath(job->record->FullPath)) {
          DBRecord* record = db.AppendRecord(std::move(job->record));
          if (record) {
            record->Directory = job->dir->path;
            record->PathLabel = pathLabel;
            db.IndexRecord(record);
          }
        }
        if (job->threw) ShowTagException(job->name);
        ++db.ScanCount;
      }
      Check();
    }
    if (job->dir && --job->dir->jobs == 0 && job->dir->listed) CloseDir(job->dir);
    job->record.reset();
    spare.push_back(std::move(job));
  }

  void Finish() {
    while (!jobs.empty()) TakeBack();
  }

  void CloseDir(WalkedDir* dir) {
    dirs.remove_if([dir](const WalkedDir& d) { return &d == dir; });
  }

  // Walks the open directory `dirFd` whose path is `path`; takes ownership of the descriptor.
  void Directory(int dirFd, const std::string& path) {
    const int listFd = ::dup(dirFd);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
      if (listFd >= 0) ::close(listFd);
      ::close(dirFd);
      return;
    }
    dirs.emplace_back();
    WalkedDir* dir = &dirs.back();
    dir->fd = dirFd;
    dir->path = path;
    struct Closer {
      Walk& walk;
      DIR* list;
      WalkedDir* dir;
      ~Closer() {
        ::closedir(list);
        dir->listed = true;
        if (dir->jobs == 0) walk.CloseDir(dir);
      }
    } closer{*this, list, dir};
    while (!db.StopScan) {
      errno = 0;
      const dirent* entry = ::readdir(list);
      if (!entry) break;
      Entry(dir, entry);
    }
  }

  void Entry(WalkedDir* dir, const dirent* entry) {
    std::unique_ptr<Job> job = NewJob();
    job->name = entry->d_name;
    const bool plainFile = entry->d_type == DT_REG;
    if (job->name != "." && job->name != ".." && !plainFile) {
      // Only the entry's kind tells whether to walk into it: links and entries of unknown kind
      // are looked at here.
      struct stat& st = job->st;
      if (::fstatat(dir->fd, job->name.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
          if (visited.insert({st.st_dev, st.st_ino}).second) {
            const int sub = ::openat(dir->fd, job->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // One that cannot be entered is skipped without a message.
            if (sub >= 0) Directory(sub, AddPart(dir->path.view(), job->name));
          }
        } else if (st.st_size != 0) {
          job->dir = dir;
          job->statKnown = true;
        }
      }
    } else if (plainFile) {
      job->dir = dir;
    }
    Hand(std::move(job));
  }
};

}  // namespace

ScanTagReader SetScanTagReader(ScanTagReader reader) {
  ScanTagReader previous = std::move(TagReader());
  TagReader() = std::move(reader);
  return previous;
}

unsigned SetScanThreads(unsigned threads) {
  return std::exchange(ThreadSetting(), threads);
}

unsigned ScanThreads() {
  if (ThreadSetting() != 0) return ThreadSetting();
  // The walk keeps a core of its own.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1, 1u, kMostReadThreads);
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
  ScanShared scan;
  scan.pattern = pattern;
  scan.readTags = readTags;
  scan.driveType = driveType == -1 ? platform::DriveTypeOf(root) : driveType;
  scan.reader = TagReader();
  Walk walk(*this, scan, pathLabel);
  walk.visited.insert({st.st_dev, st.st_ino});
  TagLibraryScope tags;
  // One thread reads on its own, entry by entry; more read ahead of the walk.
  const unsigned threads = ScanThreads();
  ReadPool pool(threads > 1 ? threads : 0, scan);
  walk.pool = &pool;
  walk.ahead = pool.Threads() == 0 ? 1 : pool.Threads() * kAheadPerThread;
  // Whatever ends the walk, no job is left with a reading thread once the pool is gone.
  struct Drain {
    Walk& walk;
    ~Drain() {
      walk.pool->Submit(walk.unsent);
      for (const auto& job : walk.jobs) ReadPool::Wait(*job);
    }
  } drain{walk};
  walk.Directory(fd, root);
  walk.Finish();
}

DBRecord* DBManager::AddFile(const std::string& directory, const std::string& fileName,
                             const std::string& pathLabel, bool readTags, uint32_t fileSize, int driveType) {
  const std::string dir = AbsoluteDirectory(directory);
  const std::string fullPath = AddPart(dir, fileName);
  if (FindPath(fullPath)) return nullptr;
  DBRecord* record = AppendRecord(std::make_unique<DBRecord>());
  if (!record) return nullptr;
  record->FileSize = fileSize != 0 ? fileSize : SaturatedSize(GetFileSize(fullPath));
  record->DriveType = driveType != -1 ? driveType : platform::DriveTypeOf(dir);
  record->Directory = dir;
  record->FileName = fileName;
  record->PathLabel = pathLabel;
  record->FullPath = fullPath;
  // In the catalogue before its tags are read: an exception leaves it there with what was read.
  IndexRecord(record);
  Fd fd(OpenForReading(-1, fileName, fullPath));
  try {
    ReadFileData(*record, fd.get(), readTags, TagReader());
  } catch (...) {
    ShowTagException(fileName);
  }
  if (readTags) record->LengthText = SharedLengthText(record->Length);
  return record;
}
