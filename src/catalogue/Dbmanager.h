#pragma once
// The open catalogue: every track record in catalogue order, the index of the records by full
// path, the group tree of the current grouping mode, the state of a running scan, the status-bar
// totals, and the catalogue file (".sdx").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Columns.h"
#include "catalogue/Qorstrhash.h"
#include "catalogue/ScanProgress.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"

class Prefs;

// Catalogue file: "RURUDIRE", uint32 version, (version 0: uint32 record size), uint32 count, records.
inline constexpr char CatalogueMagic[8] = {'R', 'U', 'R', 'U', 'D', 'I', 'R', 'E'};
inline constexpr uint32_t CatalogueVersion = 4;  // the version Save writes; Load reads 0..4

// Expected sizes of the indexes.
inline constexpr uint32_t PathIndexBuckets = 1021;
inline constexpr uint32_t GroupIndexBuckets = 571;
inline constexpr uint32_t ChildIndexBuckets = 127;
// Longest group name, in characters.
inline constexpr size_t GroupNameMax = 255;

// Locale numbers of the catalogue's texts.
inline constexpr int UnknownTextId = 33;        // "Unknown"
inline constexpr int NewerVersionTextId = 180;  // the newer-version message

// A record's place in a group (or in the selection). The catalogue's tree owns the TrackRefs it
// makes; each record's Ref points at its own one.
struct TrackRef : ListNode {
  DBRecord* Record = nullptr;  // not owned
};

// One group of the tree; listed in its parent's Children (or DBManager::Groups).
struct GroupNode : ListNode {
  ListHead Children;                 // the groups of the next level
  ListHead Tracks;                   // TrackRefs of the records in this group
  std::string Name;                  // at most GroupNameMax characters
  QorStrHash* ChildIndex = nullptr;  // child names -> GroupNode*; null on the last level
};

inline GroupNode* AsGroup(ListNode* node) {
  return static_cast<GroupNode*>(node);
}
inline TrackRef* AsTrackRef(ListNode* node) {
  return static_cast<TrackRef*>(node);
}

// A TrackRef for the record, not in any list; null when it cannot be allocated.
TrackRef* NewTrackRef(DBRecord* record);
// Frees a TrackRef that is already out of its list.
void FreeTrackRef(TrackRef* ref);

// SortList comparator of two GroupNode pointers: their names byte by byte as unsigned values
// (<0, 0, >0), so case matters.
int CompareGroupNames(const void* a, const void* b);

// What Load found. Missing and Unreadable tell a file that is not there from one that cannot be
// read; Damaged means the file ended or broke inside the records, and the complete ones were kept.
enum class LoadStatus { Loaded, Missing, Unreadable, NotCatalogue, NewerVersion, Damaged };

// How a large catalogue is loaded on several threads: in runs of recordsPerRun records, once it holds
// parallelFrom records or more. Fuzzing and tests lower both so that small files go that way.
struct ParallelLoadSizes {
  size_t recordsPerRun = 4096;
  size_t parallelFrom = 4 * 4096;
};
// For every later load (never while one runs); returns the sizes set before.
ParallelLoadSizes SetParallelLoadSizes(ParallelLoadSizes sizes);

class DBManager {
 public:
  DBManager();
  ~DBManager();
  DBManager(const DBManager&) = delete;
  DBManager& operator=(const DBManager&) = delete;

  std::vector<DBRecord*> Records;         // catalogue order; owned
  ListHead Groups;                        // top level of the group tree
  QorStrHash* GroupIndex = nullptr;       // top-level names; null until the first full regrouping
  QorStrHash* PathIndex = nullptr;        // FullPath -> DBRecord*, compared exactly
  bool StopScan = false;                  // a running scan has been asked to stop
  int32_t ScanCount = 0;                  // non-empty files looked at by the running scan
  std::unique_ptr<ScanProgress> ScanWin;  // progress window of the running scan
  Prefs* Settings = nullptr;              // not owned; set by the main window
  int32_t RecordCount = 0;                // at the last UpdateStats
  uint32_t TotalSeconds = 0;              // wraps around
  uint64_t TotalBytes = 0;

  // Frees the group tree, every record (last first), and empties the path index.
  void Clear();
  int GetCount() const { return static_cast<int>(Records.size()); }
  // The record at that place, null outside 0..count-1.
  DBRecord* GetRecord(int index) const;
  // Appends a record to Records and takes ownership; it is not indexed. Null when out of memory.
  DBRecord* AppendRecord(std::unique_ptr<DBRecord> record);
  // The record indexed under exactly this path, or null.
  DBRecord* FindPath(std::string_view fullPath) const;
  // Adds the record under its FullPath; a path already present keeps its first record.
  void IndexRecord(DBRecord* record);
  // Removes the record's FullPath from the index, only when the entry is this record's.
  void UnindexRecord(DBRecord* record);
  // Unindexes, takes out of Records and frees the record. Its TrackRef stays in the tree: the
  // caller unlinks it first (UnlinkTrackRef) or regroups before the tree is read again.
  void RemoveRecord(DBRecord* record);
  // Removes many records in one pass over Records (O(n + k), order kept): each is unindexed, its
  // TrackRef unlinked from the tree, taken out and freed. Pointers that are not records of this
  // catalogue, and repeats, are left alone. Returns how many were freed.
  size_t RemoveRecords(const std::vector<DBRecord*>& records);
  void UpdateStats();

  // Writes the catalogue in version 4 through a temporary file; false on any failure, and the old
  // file stays whole. With error given, a failure leaves the reason there.
  bool Save(const std::string& path, std::string* error = nullptr);
  // Reads a catalogue file of version 0..4, replacing the records or appending to them. A newer
  // version shows message 180 and changes nothing. Does not regroup.
  LoadStatus Load(const std::string& path, bool append);
  // The same from bytes in memory (no message is shown for a newer version).
  LoadStatus LoadBytes(std::string_view bytes, bool append);

  // Directory scan and adding single files.
  void BeginScan();
  void ScanDirectory(const std::string& directory, const std::string& pattern, const std::string& pathLabel,
                     bool readTags, int driveType);
  void EndScan();
  DBRecord* AddFile(const std::string& directory, const std::string& fileName, const std::string& pathLabel,
                    bool readTags, uint32_t fileSize, int driveType);
  // A scan met the file of a record it holds already: the record takes the size and time the scan
  // read (a time that could not be read keeps the old one), so that a stale size can be repaired.
  // Its tags stay. True when either changed.
  static bool TakeScannedFileState(DBRecord& known, const DBRecord& scanned);

  // Group tree. Record null: rebuilds the whole tree for the mode (a GroupByMode). Record given:
  // inserts that record into the present tree; the caller takes its old TrackRef out first
  // (UnlinkTrackRef). Without a tree of this mode yet, the whole tree is built instead. The result
  // is the record's new TrackRef (for a full rebuild without a record, the last one made), null
  // when nothing was made or the mode is unknown.
  TrackRef* Regroup(int mode, DBRecord* record = nullptr);
  // An empty group; with childBuckets > 0 it gets a child index. Null when out of memory.
  static GroupNode* NewGroup(uint32_t childBuckets);
  // Frees the groups of the list with their TrackRefs, children and child indexes, then deletes
  // GroupIndex; every record's Ref becomes null.
  void FreeGroups(ListHead* list);
  // The group of that name (case ignored) in the list, created at its tail when missing.
  static GroupNode* FindOrAddGroup(QorStrHash* index, std::string_view name, ListHead* list,
                                   uint32_t childBuckets);
  // Descends one level per part of the text split at any of the delimiters (empty parts vanish;
  // no part at all is the single part Unknown); the result is the last group reached. The lists
  // passed through are appended to passed when given.
  static GroupNode* AddGroupPath(QorStrHash* index, std::string_view text, ListHead* list,
                                 std::string_view delimiters, std::vector<ListHead*>* passed = nullptr);
  // Sorts the list and every list below it.
  static void SortGroups(ListHead* list);
  // Category number text -> category path (const char*, owned by the settings), for every
  // category of the list and beneath it.
  void BuildCategoryIndex(ListHead* list, QorStrHash* index);
  // Takes the record's TrackRef out of its group and frees it; the record's Ref becomes null. The
  // one way to drop a tree reference, so that Ref never points at a freed TrackRef.
  void UnlinkTrackRef(DBRecord* record);

 private:
  static void FreeGroupList(ListHead* list);

  int groupMode_ = -1;  // mode of the present tree
};
