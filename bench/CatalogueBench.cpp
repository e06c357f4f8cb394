// Catalogue of a million tracks: save, load and regrouping in every mode, the memory a record
// costs beyond its texts, and, in the same run, the floor (the same bytes written and read raw)
// and SQLite reading the same rows from one table.
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RecordCorpus.h"
#include "Timing.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "platform/SafeFile.h"

namespace {

using bench::Median;
using bench::Seconds;

// Bytes the heap holds, in every arena and in blocks malloc maps on its own: a large block lands in
// one or the other as malloc's mapping threshold moves, so counting only the arenas jumps between runs.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t TextBytes(const DBManager& db) {
  size_t n = 0;
  for (const DBRecord* r : db.Records)
    n += r->FullPath.size() + r->PathLabel.size() + r->Directory.size() + r->FileName.size() +
         r->LengthText.size() + r->Artist.size() + r->Title.size() + r->Album.size() + r->Genre.size() +
         r->Comment.size() + r->Category.size();
  return n;
}

void AddCategories(Prefs& settings) {
  int id = 1;
  for (const char* top : {"Favourites", "Party", "Work", "Archive"}) {
    CategoryNode* c = Prefs::NewCategory();
    c->Name = top;
    c->ID = id++;
    AddTail(&settings.Categories, c);
    for (const char* sub : {"Old", "New"}) {
      CategoryNode* s = Prefs::NewCategory();
      s->Name = sub;
      s->ID = id++;
      AddTail(&c->Children, s);
    }
  }
}

void RawWrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
    if (n <= 0) break;
    done += size_t(n);
  }
  ::fsync(fd);
  ::close(fd);
}

// Reads the file as the catalogue's Load must: into fresh memory of the file's size, straight from
// the file a few MiB at a time, with no copy in between, so that neither is charged a copy or a
// first touch of memory that the other is spared.
void RawRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const size_t size = size_t(st.st_size);
  const std::unique_ptr<char[]> bytes(new char[size]);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::read(fd, bytes.get() + done, std::min<size_t>(size - done, size_t(4) << 20));
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

// What the runs of a contender cost the process beyond wall time, on all its threads: page faults
// and CPU seconds. On a busy machine these move far less than wall time does.
class Costs {
 public:
  std::function<void()> Counting(std::function<void()> work) {
    return [this, work] {
      struct rusage before, after;
      ::getrusage(RUSAGE_SELF, &before);
      work();
      ::getrusage(RUSAGE_SELF, &after);
      faults_.push_back(double(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt));
      cpu_.push_back(Cpu(after) - Cpu(before));
    };
  }
  double Faults() const { return Median(faults_); }
  double CpuSeconds() const { return Median(cpu_); }

 private:
  static double Cpu(const struct rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  std::vector<double> faults_, cpu_;
};

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void SqliteFill(const std::string& path, const DBManager& source) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(
      sqlite3_exec(db,
                   "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                   "CREATE TABLE tracks(label TEXT, dir TEXT, file TEXT, artist TEXT, album TEXT, title TEXT,"
                   " genre TEXT, comment TEXT, category TEXT, size INTEGER, year INTEGER, length INTEGER,"
                   " flags INTEGER, drive INTEGER, bitrate INTEGER, track INTEGER, ftime INTEGER);"
                   "BEGIN;",
                   nullptr, nullptr, nullptr),
      db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO tracks VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st,
                           nullptr),
        db);
  for (const DBRecord* r : source.Records) {
    const std::string_view texts[] = {r->PathLabel, r->Directory, r->FileName, r->Artist,  r->Album,
                                      r->Title,     r->Genre,     r->Comment,  r->Category};
    int i = 1;
    for (std::string_view t : texts) sqlite3_bind_text(st, i++, t.data(), int(t.size()), SQLITE_STATIC);
    for (int64_t v : {int64_t(r->FileSize), int64_t(r->Year), int64_t(r->Length), int64_t(r->Flags),
                      int64_t(r->DriveType), int64_t(r->Bitrate), int64_t(r->Track), int64_t(r->FileTime)})
      sqlite3_bind_int64(st, i++, v);
    Check(sqlite3_step(st), db);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// Reads every row into records, as a catalogue kept in SQLite would have to.
void SqliteRead(const std::string& path, std::vector<std::unique_ptr<DBRecord>>& records) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM tracks", -1, &st, nullptr), db);
  auto text = [&](int col) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                       size_t(sqlite3_column_bytes(st, col)));
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto r = std::make_unique<DBRecord>();
    r->PathLabel = text(0);
    r->Directory = text(1);
    r->FileName = text(2);
    r->Artist = text(3);
    r->Album = text(4);
    r->Title = text(5);
    r->Genre = text(6);
    r->Comment = text(7);
    r->Category = text(8);
    r->FileSize = uint32_t(sqlite3_column_int64(st, 9));
    r->Year = int32_t(sqlite3_column_int64(st, 10));
    r->Length = uint32_t(sqlite3_column_int64(st, 11));
    r->Flags = 0;
    r->DriveType = int32_t(sqlite3_column_int64(st, 13));
    r->Bitrate = uint16_t(sqlite3_column_int64(st, 14));
    r->Track = uint16_t(sqlite3_column_int64(st, 15));
    r->FileTime = uint64_t(sqlite3_column_int64(st, 16));
    r->LengthText = SharedLengthText(r->Length);
    r->FullPath = AddPart(r->Directory, r->FileName);
    records.push_back(std::move(r));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

const char* Goal(bool met) {
  return met ? "met" : "MISSED";
}

const char* ModeName(int mode) {
  static const char* names[] = {"gmAlbum", "gmArtist", "gmGenre", "gmCategory", "gmPathLabel", "gmPath"};
  return names[mode];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  // A folder of its own under the temporary folder, removed at the end, unless one is named.
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
    std::filesystem::create_directories(dir);
  } else {
    dir = (std::filesystem::temp_directory_path() / "musdex-bench.XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
      std::perror("mkdtemp");
      return 1;
    }
  }
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } cleanup{argc > 2 ? std::string() : dir};
  const std::string sdx = dir + "/catalogue.sdx", raw = dir + "/raw.bin", sql = dir + "/catalogue.sqlite";
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });

  std::printf("catalogue of %zu records\n", count);
  bench::PrintMachineLoad();
  std::printf("\n");
  auto db = std::make_unique<DBManager>();
  Prefs settings(db.get());
  db->Settings = &settings;
  AddCategories(settings);

  const size_t heapBefore = HeapInUse();
  bench::BuildCatalogue(*db, count);
  const size_t heapRecordsOnly = HeapInUse() - heapBefore;
  for (DBRecord* r : db->Records) db->IndexRecord(r);
  const size_t heapRecords = HeapInUse() - heapBefore;
  const size_t heapIndex = heapRecords - heapRecordsOnly;
  const size_t texts = TextBytes(*db);

  // "load" as third argument: only load, again and again (for a profiler).
  if (argc > 3 && std::string(argv[3]) == "load") {
    db->Save(sdx);
    for (int i = 0; i < 5; ++i) {
      malloc_trim(0);
      DBManager again;
      std::printf("load %.3f s\n", Seconds([&] { again.Load(sdx, false); }));
    }
    return 0;
  }
  // Each run starts on a trimmed heap, so that freeing what the run before made is charged to none.
  const auto trim = [] { malloc_trim(0); };

  // Save against writing the same bytes raw.
  db->Save(sdx);
  std::string bytes;
  platform::ReadWholeFile(sdx, bytes);
  const bench::Interleaved writes({{trim, [&] { RawWrite(raw, bytes); }, nullptr},  //
                                   {trim, [&] { db->Save(sdx); }, nullptr}});
  const double rawWrite = writes.Median(0), save = writes.Median(1);

  // Load into a fresh catalogue each time, measuring the heap it takes, against reading the file raw
  // and against SQLite reading the same rows.
  SqliteFill(sql, *db);
  std::unique_ptr<DBManager> loaded;
  size_t heapLoaded = 0;
  bool same = true;
  std::vector<std::unique_ptr<DBRecord>> rows;
  size_t rowCount = 0;
  Costs rawCosts, loadCosts;
  const bench::Interleaved reads({{trim, rawCosts.Counting([&] { RawRead(raw); }), nullptr},
                                  {trim, loadCosts.Counting([&] {
                                     const size_t before = HeapInUse();
                                     loaded = std::make_unique<DBManager>();
                                     loaded->Load(sdx, false);
                                     heapLoaded = HeapInUse() - before;
                                   }),
                                   [&] {
                                     same = same && loaded->GetCount() == db->GetCount();
                                     loaded.reset();
                                   }},
                                  {trim, [&] { SqliteRead(sql, rows); },
                                   [&] {
                                     rowCount = rows.size();
                                     rows.clear();
                                   }}});
  const double rawRead = reads.Median(0), load = reads.Median(1), sqlite = reads.Median(2);
  const double saveRatio = writes.Ratio(1, 0), loadRatio = reads.Ratio(1, 0), overSqlite = reads.Ratio(1, 2);

  std::printf(
      "times are wall time, the median of %zu runs taken in turn with what they are compared with;\n"
      "a ratio is the median of the ratios within a turn\n",
      reads.Rounds());
  std::printf("%-34s %10s %10s\n", "operation", "seconds", "ratio");
  std::printf("%-34s %10.3f %10s\n", "raw write of the file (fsync)", rawWrite, "1.00");
  std::printf("%-34s %10.3f %10.2f  (goal <= 3 x raw write: %s)\n", "Save", save, saveRatio,
              Goal(saveRatio <= 3));
  std::printf("%-34s %10.3f %10s\n", "raw read of the file", rawRead, "1.00");
  std::printf("%-34s %10.3f %10.2f  (goal <= 3 x raw read: %s)\n", "Load", load, loadRatio,
              Goal(loadRatio <= 3));
  std::printf("%-34s %10.0f %10.0f  (median page faults; CPU seconds %.3f and %.3f)\n", "  raw read, Load",
              rawCosts.Faults(), loadCosts.Faults(), rawCosts.CpuSeconds(), loadCosts.CpuSeconds());
  std::printf("%-34s %10.3f %10.2f  (Load / SQLite; goal < 1: %s)\n", "SQLite full read into records", sqlite,
              overSqlite, Goal(overSqlite < 1));
  std::printf("%-34s %10.3f %10.2f  (Save / SQLite read)\n", "", save, save / sqlite);
  std::printf("file %zu bytes, %.1f bytes a record; loaded %s, SQLite rows %zu\n\n", bytes.size(),
              double(bytes.size()) / count, same ? "all records" : "A DIFFERENT COUNT", rowCount);

  std::printf("%-34s %10s %10s %12s\n", "full regroup", "seconds", "groups", "tree bytes/rec");
  for (int mode = gmAlbum; mode <= gmPath; ++mode) {
    size_t heapTree = 0;
    const double t = Median(
        3, [&] { db->FreeGroups(&db->Groups); },
        [&] {
          const size_t before = HeapInUse();
          db->Regroup(mode);
          heapTree = HeapInUse() - before;
        });
    size_t groups = 0;
    std::vector<ListHead*> pending{&db->Groups};
    while (!pending.empty()) {
      ListHead* list = pending.back();
      pending.pop_back();
      for (ListNode* n = list->Head; n->Next; n = n->Next, ++groups) pending.push_back(&AsGroup(n)->Children);
    }
    std::printf("%-34s %10.3f %10zu %12.1f  %s\n", ModeName(mode), t, groups, double(heapTree) / count,
                t < 1.0 ? "(goal < 1 s: met)" : "(goal < 1 s: MISSED)");
  }
  db->FreeGroups(&db->Groups);

  std::printf("\nmemory of the records and the path index: %.1f bytes a record, of which texts %.1f\n",
              double(heapRecords) / count, double(texts) / count);
  std::printf(
      "  records alone %.1f bytes a record; path index %.1f bytes a record (sharing the record's path)\n",
      double(heapRecordsOnly) / count, double(heapIndex) / count);
  std::printf("overhead beyond the texts: %.1f bytes a record built, %.1f loaded (goal < 250)\n",
              double(heapRecords - texts) / count, double(heapLoaded - texts) / count);
  std::printf("sizeof(DBRecord) %zu, sizeof(TrackRef) %zu, sizeof(GroupNode) %zu, path index entry %zu\n",
              sizeof(DBRecord), sizeof(TrackRef), sizeof(GroupNode), sizeof(QorStrHashNode));
  std::filesystem::remove(sdx);
  std::filesystem::remove(raw);
  std::filesystem::remove(sql);
  return 0;
}
