#include "catalogue/Dbmanager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "platform/ByteStream.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

namespace {

// The fewest bytes a record of versions 1 to 4 can take (every string empty), so that room is never
// made for more records than the rest of the file could hold.
size_t MinRecordBytes(uint32_t version) {
  switch (version) {
    case 1:
      return 42;
    case 2:
      return 44;
    case 3:
      return 64;
    default:
      return 72;
  }
}

void SortGroupList(ListHead* list) {
  SortList(list, CompareGroupNames);
}

// AddPart of the two, made straight into one shared text; a part that is the whole result is shared
// rather than copied.
platform::RefString JoinPath(const platform::RefString& directory, const platform::RefString& fileName) {
  const std::string_view dir = directory.view(), file = fileName.view();
  if (file.empty()) return directory;
  if (dir.empty() || file.front() == '/') return fileName;
  const bool slash = dir.back() != '/';
  return platform::RefString::Build(dir.size() + slash + file.size(), [&](char* p) {
    std::memcpy(p, dir.data(), dir.size());
    p += dir.size();
    if (slash) *p++ = '/';
    std::memcpy(p, file.data(), file.size());
  });
}

// Short texts that recur all over a catalogue (category numbers, genres, labels, comments) are
// shared through a small table while loading; the rest share with the record before when equal.
class ShortTextTable {
 public:
  void Share(DBRecord& r, const DBRecord* previous) {
    if (!previous || !r.Category.SameBlock(previous->Category)) Share(r.Category);
    if (!previous || !r.Genre.SameBlock(previous->Genre)) Share(r.Genre);
    if (!previous || !r.PathLabel.SameBlock(previous->PathLabel)) Share(r.PathLabel);
    if (!previous || !r.Comment.SameBlock(previous->Comment)) Share(r.Comment);
  }

 private:
  void Share(platform::RefString& text) {
    const std::string_view v = text.view();
    if (v.empty() || v.size() > 16) return;
    platform::RefString& slot = texts_[std::hash<std::string_view>()(v) % std::size(texts_)];
    if (slot == v)
      text = slot;
    else
      slot = text;
  }

  platform::RefString texts_[64];
};

// One record of the stream as Load keeps it: read (sharing texts with previous, the record read just
// before), its full path made, its marks cleared. Null when it is damaged or short (the source has
// then failed) or cannot be allocated.
std::unique_ptr<DBRecord> ReadLoadedRecord(platform::ByteSource& in, uint32_t version, uint32_t recordSize,
                                           const DBRecord* previous, ShortTextTable& shortTexts) {
  std::unique_ptr<DBRecord> record(new (std::nothrow) DBRecord);
  if (!record) return nullptr;
  bool ok;
  if (version == 0) {
    ok = record->ReadOld(in, std::min<size_t>(recordSize, OldRecordSize));
    if (ok && recordSize > OldRecordSize) ok = in.Skip(recordSize - OldRecordSize);
  } else {
    ok = record->Read(in, static_cast<int>(version), previous);
  }
  if (!ok || in.Failed()) return nullptr;
  shortTexts.Share(*record, previous);
  record->FullPath = JoinPath(record->Directory, record->FileName);
  record->Flags = 0;
  record->Ref = nullptr;
  return record;
}

// Records are read in runs, several runs at once on a large catalogue.
ParallelLoadSizes g_parallelLoad;
constexpr unsigned kMostLoadThreads = 4;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records, index and totals

TrackRef* NewTrackRef(DBRecord* record) {
  auto* ref = new (std::nothrow) TrackRef;
  if (ref) ref->Record = record;
  return ref;
}

void FreeTrackRef(TrackRef* ref) {
  delete ref;
}

DBManager::DBManager() : PathIndex(new QorStrHash(PathIndexBuckets, true)) {
  NewList(&Groups);
}

DBManager::~DBManager() {
  Clear();
  delete PathIndex;
}

void DBManager::Clear() {
  FreeGroups(&Groups);
  // The index first: it holds the records' path texts, so each text is then freed by its record.
  PathIndex->Clear();
  while (!Records.empty()) {
    delete Records.back();
    Records.pop_back();
  }
  Records.shrink_to_fit();
}

DBRecord* DBManager::GetRecord(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= Records.size()) return nullptr;
  return Records[static_cast<size_t>(index)];
}

DBRecord* DBManager::AppendRecord(std::unique_ptr<DBRecord> record) {
  if (!record) return nullptr;
  try {
    Records.push_back(record.get());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return record.release();
}

bool DBManager::TakeScannedFileState(DBRecord& known, const DBRecord& scanned) {
  const uint64_t time = scanned.FileTime != 0 ? scanned.FileTime : known.FileTime;
  if (known.FileSize == scanned.FileSize && known.FileTime == time) return false;
  known.FileSize = scanned.FileSize;
  known.FileTime = time;
  return true;
}

DBRecord* DBManager::FindPath(std::string_view fullPath) const {
  return static_cast<DBRecord*>(PathIndex->Get(fullPath));
}

void DBManager::IndexRecord(DBRecord* record) {
  // The index keeps a reference to the record's path text rather than a copy of its own.
  if (record) PathIndex->AddShared(record->FullPath, record);
}

void DBManager::UnindexRecord(DBRecord* record) {
  // After an appending load two records can share a path; only the one indexed leaves the index.
  if (record) PathIndex->RemoveIf(record->FullPath, record);
}

void DBManager::RemoveRecord(DBRecord* record) {
  if (!record) return;
  UnindexRecord(record);
  auto it = std::find(Records.rbegin(), Records.rend(), record);
  if (it == Records.rend()) return;  // not ours: never free it
  Records.erase(std::next(it).base());
  delete record;
}

size_t DBManager::RemoveRecords(const std::vector<DBRecord*>& records) {
  if (records.empty()) return 0;
  const std::unordered_set<const DBRecord*> doomed(records.begin(), records.end());
  size_t removed = 0;
  auto kept = Records.begin();
  for (DBRecord* record : Records) {
    if (!doomed.count(record)) {
      *kept++ = record;
      continue;
    }
    UnindexRecord(record);
    UnlinkTrackRef(record);
    delete record;
    ++removed;
  }
  Records.erase(kept, Records.end());
  return removed;
}

void DBManager::UpdateStats() {
  RecordCount = 0;
  TotalSeconds = 0;
  TotalBytes = 0;
  for (const DBRecord* r : Records) {
    ++RecordCount;
    TotalSeconds += r->Length;
    TotalBytes += r->FileSize;
  }
}

// ---------------------------------------------------------------------------------------------
// Catalogue file

bool DBManager::Save(const std::string& path, std::string* error) {
  platform::SafeFileWriter out(path);
  auto fail = [&] {
    if (error) *error = out.ErrorText().empty() ? "write error" : out.ErrorText();
    return false;
  };
  if (!out.IsOpen()) return fail();
  out.Write(CatalogueMagic, sizeof CatalogueMagic);
  out.WriteU32(CatalogueVersion);
  out.WriteU32(static_cast<uint32_t>(Records.size()));
  for (const DBRecord* r : Records)
    if (!r->Write(out)) break;
  if (out.Failed()) {
    out.Abandon();
    return fail();
  }
  return out.Commit() || fail();
}

namespace {

// The bytes of a catalogue as loading reaches them: all at once from memory, or from a file read a
// few MiB at a time into one buffer that never moves, so that records are read on other threads
// while the rest of the file comes in.
class CatalogueBytes {
 public:
  explicit CatalogueBytes(std::string_view bytes) : view_(bytes), expected_(bytes.size()), ended_(true) {}
  CatalogueBytes() = default;
  ~CatalogueBytes() {
    if (fd_ >= 0) ::close(fd_);
    if (buffer_) ::munmap(buffer_, capacity_);
  }
  CatalogueBytes(const CatalogueBytes&) = delete;
  CatalogueBytes& operator=(const CatalogueBytes&) = delete;

  // Opens a regular file for reading; false when it cannot be opened or read.
  bool Open(const std::string& path) {
    // Non-blocking, so that a named pipe cannot hang the load; a device would never end.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    expected_ = static_cast<size_t>(st.st_size);
    // Room for a file that grew since: it is read to its end, not to the size it had.
    capacity_ = expected_ + kSlack;
    void* p = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    buffer_ = static_cast<char*>(p);
    // Small pages, even where large ones are the default: a large page needs 2 MiB free in one
    // piece, which on a virtual machine that hands free memory back to its host the host must supply
    // afresh, and then the reading stalled for several times as long, on every third load or so.
    // Small pages come from memory freed just before and cost the same every time.
    ::madvise(p, capacity_, MADV_NOHUGEPAGE);
    return true;
  }

  std::string_view Available() const { return view_; }
  size_t Expected() const { return expected_; }
  bool Ended() const { return ended_; }
  bool Failed() const { return failed_; }
  // The file outgrew the buffer: it holds more than there is room for.
  bool Full() const { return full_; }

  // Reads the next bytes; false at the end, on a failure, or when the buffer is full.
  bool More() {
    if (ended_ || failed_ || full_) return false;
    const size_t have = view_.size();
    if (have == capacity_) {
      full_ = true;
      return false;
    }
    const size_t want = std::min(kChunk, capacity_ - have);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_ + have, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    view_ = std::string_view(buffer_, have + static_cast<size_t>(n));
    return true;
  }

  // Everything left, read into memory of its own.
  bool ReadRest(std::string& out) {
    out.assign(view_);
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      out.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  static constexpr size_t kChunk = size_t(4) << 20;
  static constexpr size_t kSlack = size_t(64) << 10;

  int fd_ = -1;
  char* buffer_ = nullptr;  // mapped memory of capacity_ bytes
  size_t capacity_ = 0;
  std::string_view view_;
  size_t expected_ = 0;
  bool ended_ = false, failed_ = false, full_ = false;
};

// A run of records read on one of the loading threads.
struct LoadRun {
  size_t offset = 0;  // of its first record, in the catalogue's bytes
  size_t end = 0;     // behind its last record
  size_t count = 0;
  std::vector<DBRecord*> records;  // read, in order; owned until they join the catalogue
  std::vector<uint64_t> hashes;    // of their full paths
  bool failed = false;             // a record could not be read: the load ends there
  std::exception_ptr error;        // what was thrown there, if anything
  std::atomic<bool> done{false};
};

// Runs of records handed to a few threads as the walk finds them; the walk's thread reads what
// is left when it has walked them all.
class LoadRuns {
 public:
  // data: the catalogue's bytes, which do not move while the runs are read.
  LoadRuns(const char* data, uint32_t version, const QorStrHash& index)
      : data_(data), version_(version), index_(index) {}
  ~LoadRuns() {
    Close();
    for (std::thread& t : threads_) t.join();
    for (LoadRun& run : runs_)
      for (DBRecord* r : run.records) delete r;
  }
  LoadRuns(const LoadRuns&) = delete;
  LoadRuns& operator=(const LoadRuns&) = delete;

  void Start(unsigned threads) {
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    } catch (...) {
      // fewer threads, or none: the walk's thread reads what they do not
    }
  }

  // A new run whose records start at offset; it is handed out by Hand.
  LoadRun& Add(size_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.emplace_back().offset = offset;
    return runs_.back();
  }
  // The runs added so far, but the one the walk is still counting, are ready to be read.
  void Hand(bool all) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handed_ = runs_.size() - (all || runs_.empty() ? 0 : 1);
    }
    wake_.notify_all();
  }
  // No more runs come; this thread reads those that wait, then every run is read.
  void Finish() {
    Close();
    while (LoadRun* run = Take(false)) Read(*run);
    for (LoadRun& run : runs_) run.done.wait(false, std::memory_order_acquire);
  }

  std::deque<LoadRun>& Runs() { return runs_; }

  // No more runs come; the ones added are handed out.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handed_ = runs_.size();
      closed_ = true;
    }
    wake_.notify_all();
  }

  // The run of that number once it has been read; null when no such run comes.
  LoadRun* WaitRun(size_t k) {
    LoadRun* run;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || k < handed_; });
      if (k >= handed_) return nullptr;
      run = &runs_[k];
    }
    run->done.wait(false, std::memory_order_acquire);
    return run;
  }

 private:
  LoadRun* Take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) wake_.wait(lock, [this] { return closed_ || next_ < handed_; });
    return next_ < handed_ ? &runs_[next_++] : nullptr;
  }

  void Serve() {
    while (LoadRun* run = Take(true)) Read(*run);
  }

  void Read(LoadRun& run) {
    platform::ByteSource in(std::string_view(data_ + run.offset, run.end - run.offset));
    ShortTextTable shortTexts;
    const DBRecord* previous = nullptr;
    try {
      run.records.reserve(run.count);
      run.hashes.reserve(run.count);
      for (size_t i = 0; i < run.count; ++i) {
        std::unique_ptr<DBRecord> record = ReadLoadedRecord(in, version_, 0, previous, shortTexts);
        if (!record) {
          run.failed = true;
          break;
        }
        run.hashes.push_back(index_.FullHash(record->FullPath));
        previous = record.get();
        run.records.push_back(record.release());
      }
    } catch (...) {
      run.failed = true;
      run.error = std::current_exception();
    }
    run.done.store(true, std::memory_order_release);
    run.done.notify_all();
  }

  const char* const data_;
  const uint32_t version_;
  const QorStrHash& index_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<LoadRun> runs_;
  size_t handed_ = 0, next_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

// Takes the runs in order as they are read, on a thread of its own, and gathers their records
// into a list and a path index of their own, up to the first record that failed: a load that
// replaces the catalogue builds its index while the file is still coming in, and the catalogue
// changes only once the whole file was read.
class RunIndexer {
 public:
  RunIndexer(LoadRuns& runs, size_t expected) : runs_(runs), index_(new QorStrHash(PathIndexBuckets, true)) {
    records_.reserve(expected);
    index_->Reserve(expected);
    thread_ = std::thread([this] { Gather(); });
  }
  ~RunIndexer() {
    // Left early: no more runs come, and the ones that do are not gathered.
    stop_ = true;
    runs_.Close();
    Join();
    index_.reset();  // it holds the records' path texts: each is then freed by its record
    for (DBRecord* r : records_) delete r;
  }
  RunIndexer(const RunIndexer&) = delete;
  RunIndexer& operator=(const RunIndexer&) = delete;

  // Waits for the last run; the runs must have been closed (LoadRuns::Finish).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Gives the catalogue the records gathered and their index; what stopped the gathering, if an
  // exception did, is thrown then.
  void Hand(DBManager& db, bool& failed) {
    db.Clear();
    db.Records.swap(records_);
    delete db.PathIndex;
    db.PathIndex = index_.release();
    failed = failed_;
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Gather() {
    constexpr size_t kIndexAhead = 16;
    try {
      for (size_t k = 0;; ++k) {
        LoadRun* run = runs_.WaitRun(k);
        if (!run || stop_) break;
        std::vector<DBRecord*>& records = run->records;
        const size_t end = records.size();
        for (size_t i = 0; i < end; ++i) {
          // Ahead of each entry: the record, then its path text (whose count the entry raises) and
          // the entry's place in the table.
          if (i + 2 * kIndexAhead < end) __builtin_prefetch(records[i + 2 * kIndexAhead]);
          if (i + kIndexAhead < end) {
            index_->PrefetchFullHash(run->hashes[i + kIndexAhead]);
            __builtin_prefetch(records[i + kIndexAhead]->FullPath.c_str(), 1);
          }
          DBRecord* r = records[i];
          records_.push_back(r);  // throws only where making room failed
          records[i] = nullptr;
          try {
            index_->AddShared(r->FullPath, r, run->hashes[i]);
          } catch (...) {
            records_.pop_back();  // no record without its entry
            records[i] = r;
            throw;
          }
        }
        if (run->failed) {
          failed_ = true;
          error_ = run->error;
          break;
        }
      }
    } catch (...) {
      failed_ = true;
      error_ = std::current_exception();
    }
  }

  LoadRuns& runs_;
  std::unique_ptr<QorStrHash> index_;
  std::vector<DBRecord*> records_;  // owned until handed over
  bool failed_ = false;
  std::exception_ptr error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool LoadCatalogueInRuns(DBManager& db, CatalogueBytes& bytes, size_t start, uint32_t version, uint32_t count,
                         bool append, LoadStatus& status);

LoadStatus LoadCatalogue(DBManager& db, CatalogueBytes& bytes, bool append) {
  // The header: at most 20 bytes.
  while (bytes.Available().size() < 20 && bytes.More()) {
  }
  if (bytes.Failed()) return LoadStatus::Unreadable;
  platform::ByteSource header(bytes.Available());
  const std::string_view magic = header.Take(sizeof CatalogueMagic);
  if (header.Failed() || magic != std::string_view(CatalogueMagic, sizeof CatalogueMagic))
    return LoadStatus::NotCatalogue;
  const uint32_t version = header.ReadU32();
  if (header.Failed()) return LoadStatus::Damaged;
  if (version > CatalogueVersion) return LoadStatus::NewerVersion;
  const uint32_t recordSize = version == 0 ? header.ReadU32() : 0;
  const uint32_t count = header.ReadU32();
  if (header.Failed()) return LoadStatus::Damaged;
  const size_t start = header.Position();

  // A large catalogue is read in runs on several threads while the file comes in.
  if (version >= 1 && bytes.Expected() > start &&
      std::min<size_t>(count, (bytes.Expected() - start) / MinRecordBytes(version)) >=
          g_parallelLoad.parallelFrom) {
    LoadStatus status;
    if (LoadCatalogueInRuns(db, bytes, start, version, count, append, status)) return status;
  }

  // Otherwise, or when memory is short for that, one record after the other.
  while (bytes.More()) {
  }
  if (bytes.Failed()) return LoadStatus::Unreadable;
  std::string grown;
  if (bytes.Full()) {
    if (!bytes.ReadRest(grown)) return LoadStatus::Unreadable;
    CatalogueBytes all(grown);
    return LoadCatalogue(db, all, append);
  }
  platform::ByteSource in(bytes.Available());
  in.Skip(start);

  if (!append) db.Clear();
  // A record of version 0 takes its stated size; one that takes no bytes at all could make a few
  // bytes of file into billions of records.
  if (version == 0 && recordSize == 0 && count > 0) return LoadStatus::Damaged;
  const size_t minBytes = version == 0 ? std::max<size_t>(recordSize, 1) : MinRecordBytes(version);
  const size_t room = std::min<size_t>(count, in.Remaining() / minBytes);
  try {
    db.Records.reserve(db.Records.size() + room);
    db.PathIndex->Reserve(db.PathIndex->Count() + room);
  } catch (const std::bad_alloc&) {
    // carry on; the vector grows as records come
  }
  // Records join the path index a few places behind the reading, so the index's memory for each
  // path is already on its way when the path is added; the path's hash is made once, when it is
  // fetched.
  constexpr size_t kIndexLag = 16;
  uint64_t lagHashes[kIndexLag];
  const size_t firstNew = db.Records.size();
  size_t indexed = firstNew;
  auto indexUpTo = [&](size_t end) {
    for (; indexed < end; ++indexed) {
      DBRecord* r = db.Records[indexed];
      db.PathIndex->AddShared(r->FullPath, r, lagHashes[(indexed - firstNew) % kIndexLag]);
    }
  };
  ShortTextTable shortTexts;
  LoadStatus status = LoadStatus::Loaded;
  // Neighbouring records mostly share their folder, artist, album and more: each text equal to the
  // one before shares its bytes.
  const DBRecord* previous = nullptr;
  // Running out of memory inside a record's texts ends the load with the exception; the records
  // read before it stay, so the ones still lagging join the index first.
  try {
    for (uint32_t i = 0; i < count; ++i) {
      std::unique_ptr<DBRecord> record = ReadLoadedRecord(in, version, recordSize, previous, shortTexts);
      // The first incomplete record ends the load; the complete ones before it stay.
      if (!record) {
        status = LoadStatus::Damaged;
        break;
      }
      const uint64_t hash = db.PathIndex->PrefetchHash(record->FullPath);
      previous = db.AppendRecord(std::move(record));
      if (!previous) {
        status = LoadStatus::Damaged;
        break;
      }
      // The record kIndexLag places back joins the index first: its hash's place is this one's.
      if (db.Records.size() - firstNew > kIndexLag) indexUpTo(db.Records.size() - kIndexLag);
      lagHashes[(db.Records.size() - 1 - firstNew) % kIndexLag] = hash;
    }
  } catch (...) {
    indexUpTo(db.Records.size());
    throw;
  }
  indexUpTo(db.Records.size());
  // Bytes behind the stated records are records the header does not count; a save would drop them.
  if (status == LoadStatus::Loaded && in.Remaining() > 0) status = LoadStatus::Damaged;
  return status;
}

bool LoadCatalogueInRuns(DBManager& db, CatalogueBytes& bytes, size_t start, uint32_t version, uint32_t count,
                         bool append, LoadStatus& status) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t recordsPerRun = std::max<size_t>(1, g_parallelLoad.recordsPerRun);
  size_t complete = 0;  // records walked
  size_t pos = start;   // behind the last of them
  std::string grown;
  {
    // Runs are read on the helpers while this thread reads the file and walks the records' lengths
    // to find where each run begins; the walk stops at the first incomplete record, as reading does.
    LoadRuns runs(bytes.Available().data(), version, *db.PathIndex);
    std::optional<RunIndexer> indexer;
    try {
      if (!append) {
        try {
          indexer.emplace(runs,
                          std::min<size_t>(count, (bytes.Expected() - start) / MinRecordBytes(version)));
        } catch (const std::bad_alloc&) {
          // the records join the catalogue's own index once they are all read
        }
      }
      // As many helpers as leave this thread and the indexing one a core of their own.
      const unsigned busy = indexer ? 2 : 1;
      runs.Start(std::min(cores > busy ? cores - busy : 0, kMostLoadThreads));
      LoadRun* run = nullptr;
      std::string_view body = bytes.Available();
      while (complete < count) {
        // The walk waits on each length it reads: fetch the bytes a few records ahead meanwhile.
        if (pos + 2048 + 192 < body.size())
          for (size_t ahead = 2048; ahead < 2048 + 256; ahead += 64)
            __builtin_prefetch(body.data() + pos + ahead);
        const size_t n = StoredRecordSize(body.substr(pos), static_cast<int>(version));
        if (n == 0) {
          // Cut off where the bytes read so far end: read on.
          if (!bytes.More()) break;
          body = bytes.Available();
          continue;
        }
        if (complete % recordsPerRun == 0) {
          run = &runs.Add(pos);
          runs.Hand(false);  // the runs before it are whole
        }
        ++run->count;
        pos += n;
        run->end = pos;
        ++complete;
      }
      runs.Hand(true);
      while (bytes.More()) {
      }
      runs.Finish();
      if (indexer) indexer->Join();
    } catch (const std::bad_alloc&) {
      runs.Finish();
      return false;  // read them one by one instead (what was read is freed with the runs)
    }
    if (bytes.Failed()) {
      status = LoadStatus::Unreadable;
      return true;
    }
    if (!bytes.Full() && indexer) {
      bool failed = false;
      indexer->Hand(db, failed);
      // Bytes behind the stated records are records the header does not count; a save would drop them.
      status = failed || complete < count || pos < bytes.Available().size() ? LoadStatus::Damaged
                                                                            : LoadStatus::Loaded;
      return true;
    }
    if (!bytes.Full()) {
      if (!append) db.Clear();
      try {
        db.Records.reserve(db.Records.size() + complete);
        db.PathIndex->Reserve(db.PathIndex->Count() + complete);
      } catch (const std::bad_alloc&) {
        // carry on; the vector grows as records come
      }
      // The records join the catalogue and its index in order, up to the first that failed.
      std::exception_ptr error;
      bool failed = false;
      constexpr size_t kIndexAhead = 16;
      for (LoadRun& run : runs.Runs()) {
        std::vector<DBRecord*>& records = run.records;
        const size_t end = records.size();
        for (size_t i = 0; i < end; ++i) {
          // Ahead of each entry: the record, then its path text (whose count the entry raises) and
          // the entry's place in the table.
          if (i + 2 * kIndexAhead < end) __builtin_prefetch(records[i + 2 * kIndexAhead]);
          if (i + kIndexAhead < end) {
            db.PathIndex->PrefetchFullHash(run.hashes[i + kIndexAhead]);
            __builtin_prefetch(records[i + kIndexAhead]->FullPath.c_str(), 1);
          }
          DBRecord* r = records[i];
          db.Records.push_back(r);  // throws only where making room above failed
          records[i] = nullptr;
          db.PathIndex->AddShared(r->FullPath, r, run.hashes[i]);
        }
        if (run.failed) {
          failed = true;
          error = run.error;
          break;
        }
      }
      if (error) std::rethrow_exception(error);
      // Bytes behind the stated records are records the header does not count; a save would drop them.
      status = failed || complete < count || pos < bytes.Available().size() ? LoadStatus::Damaged
                                                                            : LoadStatus::Loaded;
      return true;
    }
    // The file grew beyond its buffer while it was read: what was read goes, and the whole file is
    // read again into memory of its own.
    if (!bytes.ReadRest(grown)) {
      status = LoadStatus::Unreadable;
      return true;
    }
  }
  CatalogueBytes all(grown);
  status = LoadCatalogue(db, all, append);
  return true;
}

}  // namespace

ParallelLoadSizes SetParallelLoadSizes(ParallelLoadSizes sizes) {
  std::swap(g_parallelLoad, sizes);
  return sizes;
}

LoadStatus DBManager::Load(const std::string& path, bool append) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!exists)
    return ec && ec != std::errc::no_such_file_or_directory ? LoadStatus::Unreadable : LoadStatus::Missing;
  CatalogueBytes bytes;
  if (!bytes.Open(path)) return LoadStatus::Unreadable;
  const LoadStatus status = LoadCatalogue(*this, bytes, append);
  if (status == LoadStatus::NewerVersion)
    platform::ShowMessage("Musdex", LocaleText(NewerVersionTextId,
                                               "This database has been created with a newer version of "
                                               "Musdex.\nPlease upgrade to be able to read it."));
  return status;
}

LoadStatus DBManager::LoadBytes(std::string_view bytes, bool append) {
  CatalogueBytes source(bytes);
  return LoadCatalogue(*this, source, append);
}

// ---------------------------------------------------------------------------------------------
// Group tree

int CompareGroupNames(const void* a, const void* b) {
  const GroupNode* ga = *static_cast<const GroupNode* const*>(a);
  const GroupNode* gb = *static_cast<const GroupNode* const*>(b);
  // Byte by byte as unsigned values (strcmp's order): upper-case initials before lower-case ones,
  // "(Unknown)" before every name that begins with a letter or digit.
  const int c = ga->Name.compare(gb->Name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

GroupNode* DBManager::NewGroup(uint32_t childBuckets) {
  auto* group = new (std::nothrow) GroupNode;
  if (!group) return nullptr;
  NewList(&group->Children);
  NewList(&group->Tracks);
  if (childBuckets > 0) {
    group->ChildIndex = new (std::nothrow) QorStrHash(childBuckets);
    if (!group->ChildIndex) {
      delete group;
      return nullptr;
    }
  }
  return group;
}

void DBManager::FreeGroupList(ListHead* list) {
  // Without recursion: a directory of many thousand levels must not exhaust the stack.
  std::vector<ListHead*> pending{list};
  while (!pending.empty()) {
    ListHead* current = pending.back();
    ListNode* node = RemTail(current);
    if (!node) {
      pending.pop_back();
      continue;
    }
    GroupNode* group = AsGroup(node);
    while (ListNode* t = RemTail(&group->Tracks)) FreeTrackRef(AsTrackRef(t));
    if (!IsListEmpty(&group->Children)) {
      // Free the children first; the group itself is freed when its list comes round again.
      AddTail(current, group);
      pending.push_back(&group->Children);
      continue;
    }
    delete group->ChildIndex;
    delete group;
  }
}

void DBManager::FreeGroups(ListHead* list) {
  if (list) FreeGroupList(list);
  delete GroupIndex;
  GroupIndex = nullptr;
  // The TrackRefs are gone; no record may keep pointing at one.
  for (DBRecord* r : Records) r->Ref = nullptr;
}

GroupNode* DBManager::FindOrAddGroup(QorStrHash* index, std::string_view name, ListHead* list,
                                     uint32_t childBuckets) {
  if (!index || !list) return nullptr;
  if (auto* group = static_cast<GroupNode*>(index->Get(name))) return group;
  GroupNode* group = NewGroup(childBuckets);
  if (!group) return nullptr;
  try {
    group->Name = platform::CutChars(name, GroupNameMax);
  } catch (const std::bad_alloc&) {
    delete group->ChildIndex;
    delete group;
    return nullptr;
  }
  if (!index->Add(name, group)) {
    delete group->ChildIndex;
    delete group;
    return nullptr;
  }
  AddTail(list, group);
  return group;
}

GroupNode* DBManager::AddGroupPath(QorStrHash* index, std::string_view text, ListHead* list,
                                   std::string_view delimiters, std::vector<ListHead*>* passed) {
  GroupNode* group = nullptr;
  bool anyPart = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    anyPart = true;
    if (passed) passed->push_back(list);
    group = FindOrAddGroup(index, text.substr(start, end - start), list, ChildIndexBuckets);
    if (!group) return nullptr;
    index = group->ChildIndex;
    list = &group->Children;
    pos = end;
  }
  if (!anyPart) {
    if (passed) passed->push_back(list);
    group = FindOrAddGroup(index, LocaleText(UnknownTextId, "Unknown"), list, ChildIndexBuckets);
  }
  return group;
}

void DBManager::SortGroups(ListHead* list) {
  std::vector<ListHead*> pending{list};
  while (!pending.empty()) {
    ListHead* current = pending.back();
    pending.pop_back();
    SortGroupList(current);
    for (ListNode* n = current->Head; n->Next; n = n->Next)
      if (!IsListEmpty(&AsGroup(n)->Children)) pending.push_back(&AsGroup(n)->Children);
  }
}

void DBManager::BuildCategoryIndex(ListHead* list, QorStrHash* index) {
  if (!list || !index || !Settings) return;
  std::vector<ListNode*> pending;
  for (ListNode* n = list->TailPrev; n != reinterpret_cast<ListNode*>(list); n = n->Prev)
    pending.push_back(n);
  // Each category before its sub-categories, in list order.
  while (!pending.empty()) {
    CategoryNode* c = AsCategory(pending.back());
    pending.pop_back();
    c->IdText = std::to_string(c->ID);
    // Two categories with one number: the first met keeps the entry (and its path stays put).
    if (!index->Find(c->IdText))
      if (const char* path = Settings->GetCategoryPath(c->ID)) index->Add(c->IdText, const_cast<char*>(path));
    for (ListNode* n = c->Children.TailPrev; n != reinterpret_cast<ListNode*>(&c->Children); n = n->Prev)
      pending.push_back(n);
  }
}

void DBManager::UnlinkTrackRef(DBRecord* record) {
  if (!record || !record->Ref) return;
  RemoveNode(record->Ref);
  FreeTrackRef(record->Ref);
  record->Ref = nullptr;
}

namespace {

// Texts of one grouping run, fetched once rather than per record.
struct GroupTexts {
  std::string unknown;
  std::string parenUnknown;
  QorStrHash* categories = nullptr;
};

std::string_view Or(const platform::RefString& value, const std::string& fallback) {
  return value.empty() ? std::string_view(fallback) : value.view();
}

// The directory text of gmPath: a drive path ("C:\...") loses its drive.
std::string_view PathGroupText(const platform::RefString& directory) {
  std::string_view dir = directory.view();
  if (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) dir.remove_prefix(3);
  return dir;
}

bool SortsEveryLevel(int mode) {
  return mode == gmArtist || mode == gmGenre || mode == gmPath;
}

}  // namespace

TrackRef* DBManager::Regroup(int mode, DBRecord* record) {
  DBRecord* wanted = record;
  // Inserting needs a tree of this mode to insert into; without one, build it whole.
  if (record && (!GroupIndex || mode != groupMode_)) record = nullptr;
  if (!record) {
    FreeGroups(&Groups);
    groupMode_ = mode;
    GroupIndex = new (std::nothrow) QorStrHash(GroupIndexBuckets);
    if (!GroupIndex) return nullptr;
  }
  if (mode < gmAlbum || mode > gmPath) return nullptr;

  GroupTexts texts;
  texts.unknown = LocaleText(UnknownTextId, "Unknown");
  texts.parenUnknown = platform::Substitute("(%s)", {texts.unknown});
  std::unique_ptr<QorStrHash> categories;
  if (mode == gmCategory) {
    categories.reset(new (std::nothrow) QorStrHash(ChildIndexBuckets));
    if (categories && Settings) BuildCategoryIndex(&Settings->Categories, categories.get());
  }

  auto place = [&](DBRecord* r, std::vector<ListHead*>* lists) -> TrackRef* {
    GroupNode* g = nullptr;
    auto level = [&](QorStrHash* index, ListHead* list, std::string_view name, uint32_t buckets) {
      if (lists) lists->push_back(list);
      return FindOrAddGroup(index, name, list, buckets);
    };
    switch (mode) {
      case gmAlbum:
        g = level(GroupIndex, &Groups, Or(r->Album, texts.parenUnknown), 0);
        break;
      case gmArtist:
        g = level(GroupIndex, &Groups, Or(r->Artist, texts.parenUnknown), ChildIndexBuckets);
        if (g) g = level(g->ChildIndex, &g->Children, Or(r->Album, texts.parenUnknown), 0);
        break;
      case gmGenre:
        g = level(GroupIndex, &Groups, Or(r->Genre, texts.unknown), ChildIndexBuckets);
        if (g) g = level(g->ChildIndex, &g->Children, Or(r->Artist, texts.unknown), ChildIndexBuckets);
        if (g) g = level(g->ChildIndex, &g->Children, Or(r->Album, texts.unknown), 0);
        break;
      case gmCategory: {
        const char* path = nullptr;
        if (!r->Category.empty() && r->Category != "0" && categories)
          path = static_cast<const char*>(categories->Get(r->Category));
        g = AddGroupPath(GroupIndex, path ? std::string_view(path) : std::string_view(texts.unknown), &Groups,
                         "/", lists);
        break;
      }
      case gmPathLabel:
        g = level(GroupIndex, &Groups, Or(r->PathLabel, texts.unknown), 0);
        break;
      case gmPath: {
        // A directory without any "/" comes from a catalogue written on Windows and is split at
        // backslashes; on Linux a backslash is an ordinary character of a folder name ("AC\DC").
        const std::string_view dir = PathGroupText(r->Directory);
        g = AddGroupPath(GroupIndex, dir, &Groups, dir.find('/') == std::string_view::npos ? "\\" : "/",
                         lists);
        break;
      }
    }
    if (!g) return nullptr;
    TrackRef* ref = NewTrackRef(r);
    if (!ref) return nullptr;
    AddTail(&g->Tracks, ref);
    r->Ref = ref;
    return ref;
  };

  if (!record) {
    TrackRef* last = nullptr;
    for (DBRecord* r : Records)
      if (TrackRef* ref = place(r, nullptr)) last = ref;
    if (SortsEveryLevel(mode))
      SortGroups(&Groups);
    else
      SortGroupList(&Groups);
    return wanted ? wanted->Ref : last;
  }

  // One record into its new group (the caller has taken its old TrackRef out); then the levels it
  // passed are sorted again, the rest of the tree being still in order.
  std::vector<ListHead*> lists;
  TrackRef* ref = place(record, &lists);
  if (ref) {
    if (SortsEveryLevel(mode)) {
      for (ListHead* list : lists) SortGroupList(list);
    } else {
      SortGroupList(&Groups);
    }
  }
  return ref;
}
