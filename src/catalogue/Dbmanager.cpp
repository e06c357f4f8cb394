#include "catalogue/Dbmanager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>
#include <utility>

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

// Records are read in runs of this many, several runs at once on a large catalogue.
constexpr size_t kRecordsPerRun = 4096;
constexpr size_t kParallelFrom = 4 * kRecordsPerRun;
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

LoadStatus DBManager::Load(const std::string& path, bool append) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!exists)
    return ec && ec != std::errc::no_such_file_or_directory ? LoadStatus::Unreadable : LoadStatus::Missing;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return LoadStatus::Unreadable;
  const LoadStatus status = LoadBytes(bytes, append);
  if (status == LoadStatus::NewerVersion)
    platform::ShowMessage("Musdex", LocaleText(NewerVersionTextId,
                                               "This database has been created with a newer version of "
                                               "Musdex.\nPlease upgrade to be able to read it."));
  return status;
}

LoadStatus DBManager::LoadBytes(std::string_view bytes, bool append) {
  platform::ByteSource in(bytes);
  const std::string_view magic = in.Take(sizeof CatalogueMagic);
  if (in.Failed() || magic != std::string_view(CatalogueMagic, sizeof CatalogueMagic))
    return LoadStatus::NotCatalogue;
  const uint32_t version = in.ReadU32();
  if (in.Failed()) return LoadStatus::Damaged;
  if (version > CatalogueVersion) return LoadStatus::NewerVersion;
  const uint32_t recordSize = version == 0 ? in.ReadU32() : 0;
  const uint32_t count = in.ReadU32();
  if (in.Failed()) return LoadStatus::Damaged;

  if (!append) Clear();
  // A record of version 0 takes its stated size; one that takes no bytes at all could make a few
  // bytes of file into billions of records.
  if (version == 0 && recordSize == 0 && count > 0) return LoadStatus::Damaged;
  const size_t minBytes = version == 0 ? std::max<size_t>(recordSize, 1) : MinRecordBytes(version);
  const size_t room = std::min<size_t>(count, in.Remaining() / minBytes);
  try {
    Records.reserve(Records.size() + room);
    PathIndex->Reserve(PathIndex->Count() + room);
  } catch (const std::bad_alloc&) {
    // carry on; the vector grows as records come
  }

  if (version >= 1 && room >= kParallelFrom) {
    LoadStatus status;
    if (LoadRuns(bytes.substr(in.Position()), version, count, status)) return status;
  }

  // Records join the path index a few places behind the reading, so the index's memory for each
  // path is already on its way when the path is added; the path's hash is made once, when it is
  // fetched.
  constexpr size_t kIndexLag = 16;
  uint64_t lagHashes[kIndexLag];
  const size_t firstNew = Records.size();
  size_t indexed = firstNew;
  auto indexUpTo = [&](size_t end) {
    for (; indexed < end; ++indexed) {
      DBRecord* r = Records[indexed];
      PathIndex->AddShared(r->FullPath, r, lagHashes[(indexed - firstNew) % kIndexLag]);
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
      const uint64_t hash = PathIndex->PrefetchHash(record->FullPath);
      previous = AppendRecord(std::move(record));
      if (!previous) {
        status = LoadStatus::Damaged;
        break;
      }
      // The record kIndexLag places back joins the index first: its hash's place is this one's.
      if (Records.size() - firstNew > kIndexLag) indexUpTo(Records.size() - kIndexLag);
      lagHashes[(Records.size() - 1 - firstNew) % kIndexLag] = hash;
    }
  } catch (...) {
    indexUpTo(Records.size());
    throw;
  }
  indexUpTo(Records.size());
  // Bytes behind the stated records are records the header does not count; a save would drop them.
  if (status == LoadStatus::Loaded && in.Remaining() > 0) status = LoadStatus::Damaged;
  return status;
}

bool DBManager::LoadRuns(std::string_view body, uint32_t version, uint32_t count, LoadStatus& status) {
  // Where each run of records begins, found by walking the lengths alone; the walk stops at the
  // first incomplete record, as reading does.
  struct Run {
    size_t offset = 0;
    size_t first = 0;  // number of the run's first record in this load
    size_t count = 0;
    size_t failedAt = SIZE_MAX;  // the first record that could not be read, if any
    std::exception_ptr error;    // what was thrown there, if anything
  };
  std::vector<Run> runs;
  std::vector<uint64_t> hashes;
  const size_t firstNew = Records.size();
  size_t complete = 0;
  size_t pos = 0;  // behind the last complete record
  try {
    for (; complete < count; ++complete) {
      // The walk waits on each length it reads: fetch the bytes a few records ahead meanwhile.
      if (pos + 2048 + 192 < body.size())
        for (size_t ahead = 2048; ahead < 2048 + 256; ahead += 64)
          __builtin_prefetch(body.data() + pos + ahead);
      const size_t n = StoredRecordSize(body.substr(pos), static_cast<int>(version));
      if (n == 0) break;
      if (complete % kRecordsPerRun == 0) {
        runs.emplace_back();
        runs.back().offset = pos;
        runs.back().first = complete;
      }
      ++runs.back().count;
      pos += n;
    }
    hashes.resize(complete);
    Records.resize(firstNew + complete, nullptr);
  } catch (const std::bad_alloc&) {
    Records.resize(firstNew);
    return false;  // read them one by one instead
  }

  std::atomic<size_t> nextRun{0};
  auto readRun = [&](Run& run) {
    platform::ByteSource in(body.substr(run.offset));
    ShortTextTable shortTexts;
    const DBRecord* previous = nullptr;
    size_t i = run.first;
    try {
      for (; i < run.first + run.count; ++i) {
        std::unique_ptr<DBRecord> record = ReadLoadedRecord(in, version, 0, previous, shortTexts);
        if (!record) {
          run.failedAt = i;
          break;
        }
        hashes[i] = PathIndex->FullHash(record->FullPath);
        previous = record.get();
        Records[firstNew + i] = record.release();
      }
    } catch (...) {
      run.failedAt = i;
      run.error = std::current_exception();
    }
  };
  auto readRuns = [&] {
    for (size_t r; (r = nextRun.fetch_add(1)) < runs.size();) readRun(runs[r]);
  };

  // This thread and a few helpers read the runs; then this one indexes them. (Indexing while
  // they read was found slower: the index then waits on the other cores' fresh writes.)
  std::vector<std::thread> helpers;
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t wanted = std::min<size_t>(std::min(cores, kMostLoadThreads), runs.size());
  try {
    helpers.reserve(wanted);
    while (helpers.size() + 1 < wanted) helpers.emplace_back(readRuns);
  } catch (...) {
    // fewer helpers, or none: this thread reads what they do not
  }
  readRuns();
  for (std::thread& t : helpers) t.join();

  size_t kept = complete;
  std::exception_ptr error;
  constexpr size_t kIndexAhead = 16;
  for (const Run& run : runs) {
    const size_t end = run.failedAt != SIZE_MAX ? run.failedAt : run.first + run.count;
    for (size_t i = run.first; i < end; ++i) {
      // Ahead of each entry: the record, then its path text (whose count the entry raises) and
      // the entry's place in the table.
      if (i + 2 * kIndexAhead < end) __builtin_prefetch(Records[firstNew + i + 2 * kIndexAhead]);
      if (i + kIndexAhead < end) {
        PathIndex->PrefetchFullHash(hashes[i + kIndexAhead]);
        __builtin_prefetch(Records[firstNew + i + kIndexAhead]->FullPath.c_str(), 1);
      }
      DBRecord* r = Records[firstNew + i];
      PathIndex->AddShared(r->FullPath, r, hashes[i]);
    }
    if (run.failedAt != SIZE_MAX) {
      kept = run.failedAt;
      error = run.error;
      break;
    }
  }

  // The first record that failed ends the load, as it does when reading one by one.
  for (size_t i = firstNew + kept; i < Records.size(); ++i) delete Records[i];
  Records.resize(firstNew + kept);
  if (error) std::rethrow_exception(error);
  status = kept < count || pos < body.size() ? LoadStatus::Damaged : LoadStatus::Loaded;
  return true;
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
