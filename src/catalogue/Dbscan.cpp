// Directory scan and adding single files.
//
// The walk, the records' place in the catalogue, the progress and the cancel stay on the calling
// thread, in the order the walk meets the entries. Reading the files (size, time, MPEG data and
// tags) goes to a few threads: the walk hands each entry out as a job, a bounded number ahead, and
// takes the jobs back in its own order, reading itself what no thread has begun when the job it
// needs is not ready. A scan on several threads thus gives the catalogue, the progress and the
// cancel point of a scan on one, and takes no longer.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <filesystem>
#include <list>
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

ScanReadHook& ReadHook() {
  static ScanReadHook hook;
  return hook;
}

ScanTakeHook& TakeHook() {
  static ScanTakeHook hook;
  return hook;
}

unsigned& ThreadSetting() {
  static unsigned threads = 0;
  return threads;
}

// Threads that read files at most; more gain nothing on a disk and crowd the machine.
constexpr unsigned kMostReadThreads = 8;
// Entries handed out ahead of the one the walk takes back, per reading thread; and how far the walk
// goes on while a thread the machine has stopped holds the oldest, reading the new entries itself.
constexpr size_t kAheadPerThread = 32;
constexpr size_t kMostAheadPerThread = 512;
// Entries handed to the reading threads at once.
constexpr size_t kHandedAtOnce = 16;

// Where a job stands. Only the walk moves a job from idle to queued (once its fields are set) and
// from done back to idle; whoever claims it, a reading thread or the walk, moves it from queued to
// reading and on to done.
enum JobState : uint32_t { kIdle, kQueued, kReading, kDone };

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
  std::exception_ptr failed;         // reading failed otherwise (memory ran out, say)
  std::atomic<uint32_t> state{kIdle};

  // Whoever wins the job reads it; the others leave it alone.
  bool Claim() {
    uint32_t queued = kQueued;
    return state.compare_exchange_strong(queued, kReading, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  bool Done() const { return state.load(std::memory_order_acquire) == kDone; }
  void SetDone() {
    state.store(kDone, std::memory_order_release);
    state.notify_one();
  }
};

// What every job of one scan shares; read-only while the scan runs.
struct ScanShared {
  std::string pattern;
  bool readTags = false;
  int driveType = -1;
  ScanTagReader reader;
  ScanReadHook hook;
  ScanTakeHook take;
};

void ReadJob(Job& job, const ScanShared& scan) {
  if (scan.hook) scan.hook(job.name);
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

// A few threads that read the jobs handed to them, oldest first. The walk hands jobs out through a
// ring without a lock, so that it never waits for a reading thread that holds one; a thread
// claims one job at a time, just before reading it, so that the walk can read any job no thread
// has begun: a thread the machine gives no time to holds up one job at most.
class ReadPool {
 public:
  // Room for `ahead` jobs handed out and not yet taken back.
  ReadPool(unsigned threads, size_t ahead, const ScanShared& scan) : scan_(scan) {
    size_t room = 1;
    while (room < ahead + kHandedAtOnce) room *= 2;
    ring_ = std::vector<std::atomic<Job*>>(room);
    mask_ = static_cast<uint32_t>(room - 1);
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (...) {
      // fewer threads, or none: the walk reads what they do not
    }
  }
  ~ReadPool() {
    stop_.store(true);
    stop_.notify_all();
    bell_.fetch_add(1);
    bell_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

  // A new job. Every job stays until the pool is gone: a ring slot, or a thread that has just taken
  // one, may still name a job that the walk has long taken back, and the claim on it must find it.
  Job* NewJob() {
    made_.push_back(std::make_unique<Job>());
    return made_.back().get();
  }

  // Hands the queued jobs to the threads, and empties the list; with no threads, reads them here
  // and now. Handing them over a few at a time, and waking a thread only when one sleeps, spares the
  // switches between threads that would cost more than reading a file. Called by the walk only.
  void Submit(std::vector<Job*>& jobs) {
    if (threads_.empty()) {
      for (Job* job : jobs)
        if (job->Claim()) Read(*job);
    } else if (!jobs.empty()) {
      uint32_t end = handed_.load(std::memory_order_relaxed);
      for (Job* job : jobs) ring_[end++ & mask_].store(job, std::memory_order_relaxed);
      handed_.store(end);
      bell_.fetch_add(1);
      if (sleeping_.load() > 0) bell_.notify_one();
    }
    jobs.clear();
  }

  // Reads a job claimed by the caller; it is done even when the reading fails. What the reading
  // throws goes with the job to the walk, which meets it where a scan on one thread would.
  void Read(Job& job) {
    try {
      ReadJob(job, scan_);
    } catch (...) {
      job.failed = std::current_exception();
    }
    job.SetDone();
  }

  // Waits until a job claimed by another thread has been read.
  static void Wait(Job& job) {
    for (int spin = 0; spin < 64; ++spin)
      if (job.Done()) return;
    for (uint32_t now = job.state.load(std::memory_order_acquire); now != kDone;
         now = job.state.load(std::memory_order_acquire))
      job.state.wait(now, std::memory_order_acquire);
  }

 private:
  void Serve() {
    for (;;) {
      const uint32_t bell = bell_.load();
      if (stop_.load()) return;
      if (Take()) continue;
      // Nothing to take: a short look for more before sleeping, as the walk hands jobs out in
      // bursts.
      bool more = false;
      for (int spin = 0; spin < 256 && !more; ++spin)
        more = taken_.load(std::memory_order_relaxed) != handed_.load(std::memory_order_relaxed);
      if (more) continue;
      sleeping_.fetch_add(1);
      if (taken_.load() == handed_.load() && !stop_.load()) bell_.wait(bell);
      sleeping_.fetch_sub(1);
    }
  }

  // Takes the next job handed out and reads it, unless the walk has read it already; false when
  // none is left. A ring slot the walk has filled anew meanwhile names a later job, or one not yet
  // handed out, which the claim tells.
  bool Take() {
    uint32_t next = taken_.load(std::memory_order_acquire);
    do {
      if (next == handed_.load(std::memory_order_acquire)) return false;
    } while (!taken_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel));
    Job* job = ring_[next & mask_].load(std::memory_order_acquire);
    // Another sleeping thread is woken while work is left, so that the others find work too.
    if (handed_.load(std::memory_order_relaxed) - next > 1 && sleeping_.load(std::memory_order_relaxed) > 0)
      bell_.notify_one();
    if (scan_.take) scan_.take(stop_);
    if (job->Claim()) Read(*job);
    return true;
  }

  const ScanShared& scan_;
  std::vector<std::atomic<Job*>> ring_;
  uint32_t mask_ = 0;
  std::atomic<uint32_t> handed_{0};    // jobs handed out so far, the ring's end
  std::atomic<uint32_t> taken_{0};     // jobs the threads have taken so far
  std::atomic<uint32_t> bell_{0};      // rung when jobs are handed out or the threads stop
  std::atomic<uint32_t> sleeping_{0};  // threads waiting for the bell
  std::atomic<bool> stop_{false};
  // Destroyed after the destructor has joined the threads.
  std::vector<std::unique_ptr<Job>> made_;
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
  std::list<WalkedDir> dirs;  // open directories with jobs out
  std::deque<Job*> jobs;      // handed out, in the walk's order
  std::vector<Job*> spare;    // taken back, for reuse; the pool owns them all
  std::vector<Job*> unsent;   // files not yet handed to the reading threads
  size_t ahead = 1;           // jobs out before the oldest is taken back when ready
  size_t mostAhead = 1;       // jobs out before the walk waits for the oldest
  size_t begun = 1;           // jobs[1, begun) are being read or have been
  ReadPool* pool = nullptr;

  void Check() {
    if (db.ScanCount % 10 != 0) return;
    if (!db.ScanWin) return;
    db.ScanWin->SetFileCount(std::to_string(db.ScanCount));
    db.ScanWin->ProcessMessages();
    db.StopScan = db.ScanWin->Cancelled();
  }

  Job* NewJob() {
    if (spare.empty()) return pool->NewJob();
    Job* job = spare.back();
    spare.pop_back();
    job->dir = nullptr;
    job->statKnown = false;
    job->counted = false;
    job->record.reset();
    job->threw = false;
    job->failed = nullptr;
    job->state.store(kIdle, std::memory_order_relaxed);
    return job;
  }

  void Hand(Job* j) {
    jobs.push_back(j);
    if (j->dir) {
      ++j->dir->jobs;
      j->state.store(kQueued, std::memory_order_release);
      unsent.push_back(j);
      if (unsent.size() >= std::min(ahead, kHandedAtOnce)) pool->Submit(unsent);
    } else {
      j->state.store(kDone, std::memory_order_relaxed);
    }
    while (jobs.size() >= ahead && TakeBack(jobs.size() >= mostAhead)) {
    }
  }

  // The oldest job: its record joins the catalogue, it counts, and the progress is looked at, as
  // though the walk had read it itself just now. Behind a cancel nothing is taken any more. False
  // when the oldest job is not ready and the walk need not wait for it.
  bool TakeBack(bool wait) {
    if (!Await(*jobs.front(), wait)) return false;
    Job* job = jobs.front();
    jobs.pop_front();
    if (begun > 1) --begun;
    if (!db.StopScan) {
      if (job->failed) std::rethrow_exception(std::exchange(job->failed, nullptr));
      if (job->counted) {
        if (DBRecord* known = job->record ? db.FindPath(job->record->FullPath) : nullptr) {
          DBManager::TakeScannedFileState(*known, *job->record);
        } else if (job->record) {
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
    spare.push_back(job);
    return true;
  }

  // Until the oldest job is read; false when a thread is reading it and the walk need not wait,
  // for walking on hands out more in the meantime. The oldest job, when no thread has begun it, the
  // walk reads itself; and when it can walk no further, the next ones no thread has begun: so a
  // thread the machine gives no time to holds the scan up no more than a busy machine holds up a
  // scan on one thread. Behind a cancel a job not yet begun is dropped instead.
  bool Await(Job& oldest, bool wait) {
    while (!oldest.Done()) {
      if (oldest.Claim()) {
        ReadOrDrop(oldest);
        return true;
      }
      if (!wait) return false;
      Job* next = nullptr;
      begun = std::max<size_t>(begun, 1);
      for (; begun < jobs.size() && !next; ++begun)
        if (jobs[begun]->state.load(std::memory_order_relaxed) == kQueued && jobs[begun]->Claim())
          next = jobs[begun];
      if (!next) {
        ReadPool::Wait(oldest);
        return true;
      }
      ReadOrDrop(*next);
    }
    return true;
  }

  void ReadOrDrop(Job& job) {
    if (db.StopScan)
      job.SetDone();
    else
      pool->Read(job);
  }

  void Finish() {
    // Behind a cancel what is left is dropped, not read.
    if (db.StopScan)
      unsent.clear();
    else
      pool->Submit(unsent);
    while (!jobs.empty()) TakeBack(true);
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
    Job* job = NewJob();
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
    Hand(job);
  }
};

}  // namespace

ScanTagReader SetScanTagReader(ScanTagReader reader) {
  ScanTagReader previous = std::move(TagReader());
  TagReader() = std::move(reader);
  return previous;
}

ScanReadHook SetScanReadHook(ScanReadHook hook) {
  ScanReadHook previous = std::move(ReadHook());
  ReadHook() = std::move(hook);
  return previous;
}

ScanTakeHook SetScanTakeHook(ScanTakeHook hook) {
  ScanTakeHook previous = std::move(TakeHook());
  TakeHook() = std::move(hook);
  return previous;
}

unsigned SetScanThreads(unsigned threads) {
  return std::exchange(ThreadSetting(), threads);
}

unsigned ScanThreads() {
  if (ThreadSetting() != 0) return ThreadSetting();
  // The processors this process may run on, which may be fewer than the machine has; the walk
  // keeps one of its own.
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&allowed));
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
  scan.hook = ReadHook();
  scan.take = TakeHook();
  Walk walk(*this, scan, pathLabel);
  walk.visited.insert({st.st_dev, st.st_ino});
  TagLibraryScope tags;
  // One thread reads on its own, entry by entry; more read ahead of the walk. Without tags a file
  // costs an open and a stat, less than handing it to another thread and taking it back.
  const unsigned threads = readTags ? ScanThreads() : 1;
  // After the walk, so that its threads and the jobs they may name are gone before its folders.
  ReadPool pool(threads > 1 ? threads : 0, threads * kMostAheadPerThread, scan);
  walk.pool = &pool;
  walk.ahead = pool.Threads() == 0 ? 1 : pool.Threads() * kAheadPerThread;
  walk.mostAhead = pool.Threads() == 0 ? 1 : pool.Threads() * kMostAheadPerThread;
  // Whatever ends the walk, no job is left with a reading thread once the pool is gone.
  struct Drain {
    Walk& walk;
    ~Drain() {
      // Not read now: what the walk did not take back is not wanted.
      walk.unsent.clear();
      for (const auto& job : walk.jobs)
        if (job->Claim())
          job->SetDone();
        else
          ReadPool::Wait(*job);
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
