// Loads arbitrary bytes as a catalogue, checks the records against reading the file plainly one
// record at a time, and groups the result in every mode. The same bytes are then loaded as a
// person's file is, from disk and in runs on several threads (runs of a few records, so that small
// inputs take that way), replacing a catalogue and appended to one: each must give the same records.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "platform/Prompts.h"

namespace {

bool Same(const DBRecord& a, const DBRecord& b) {
  return a.PathLabel == b.PathLabel && a.Directory == b.Directory && a.FileName == b.FileName &&
         a.FileSize == b.FileSize && a.Year == b.Year && a.Length == b.Length &&
         a.LengthText == b.LengthText && a.Artist == b.Artist && a.Title == b.Title && a.Album == b.Album &&
         a.Genre == b.Genre && a.Comment == b.Comment && a.Category == b.Category &&
         a.DriveType == b.DriveType && a.Bitrate == b.Bitrate && a.Track == b.Track &&
         a.FileTime == b.FileTime;
}

// The records of a loaded catalogue are the file's complete records in order, read without any
// sharing, each with its full path, no marks, and the first record of each path in the index; the
// load is whole exactly when every stated record was read and nothing follows them.
void CheckAgainstPlainReading(const DBManager& db, std::string_view bytes, LoadStatus status) {
  platform::ByteSource in(bytes);
  in.Take(sizeof CatalogueMagic);
  const uint32_t version = in.ReadU32();
  const uint32_t recordSize = version == 0 ? in.ReadU32() : 0;
  const uint32_t count = in.ReadU32();
  if (in.Failed() || version > CatalogueVersion) {
    if (db.GetCount() != 0 || status == LoadStatus::Loaded) __builtin_trap();
    return;
  }
  uint32_t read = 0;
  for (uint32_t i = 0; i < count; ++i, ++read) {
    DBRecord plain;
    bool ok;
    if (version == 0) {
      if (recordSize == 0) break;
      ok = plain.ReadOld(in, std::min<size_t>(recordSize, OldRecordSize));
      if (ok && recordSize > OldRecordSize) ok = in.Skip(recordSize - OldRecordSize);
    } else {
      ok = plain.Read(in, static_cast<int>(version));
    }
    if (!ok) break;
    const DBRecord* loaded = db.GetRecord(static_cast<int>(read));
    if (!loaded || !Same(*loaded, plain) || loaded->Flags != 0 ||
        loaded->FullPath != AddPart(plain.Directory, plain.FileName))
      __builtin_trap();
    const DBRecord* indexed = db.FindPath(loaded->FullPath);
    if (!indexed || indexed->FullPath != loaded->FullPath) __builtin_trap();
    if (indexed != loaded &&
        std::find(db.Records.begin(), db.Records.begin() + read, indexed) == db.Records.begin() + read)
      __builtin_trap();
  }
  if (static_cast<uint32_t>(db.GetCount()) != read || db.PathIndex->Count() > read) __builtin_trap();
  if ((status == LoadStatus::Loaded) != (read == count && in.Remaining() == 0)) __builtin_trap();
}

// Answers every message quietly: a newer version's notice is expected.
class QuietPrompter : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override { return platform::DefaultAnswerOf(prompt); }
};

const std::string& CatalogueFile() {
  static const std::string path = FuzzFolder("load") + "/input.sdx";
  return path;
}

// The records of b from place `from` on are those of a, in order, and each path finds the first
// record of its own path.
void CheckSameRecords(const DBManager& a, const DBManager& b, size_t from) {
  if (b.Records.size() != from + a.Records.size()) __builtin_trap();
  for (size_t i = 0; i < a.Records.size(); ++i) {
    const DBRecord* x = a.Records[i];
    const DBRecord* y = b.Records[from + i];
    if (!Same(*x, *y) || x->FullPath != y->FullPath || y->Flags != 0) __builtin_trap();
    const DBRecord* indexed = b.FindPath(y->FullPath);
    if (!indexed || indexed->FullPath != y->FullPath) __builtin_trap();
    const auto end = b.Records.begin() + static_cast<std::ptrdiff_t>(from + i);
    if (indexed != y && std::find(b.Records.begin(), end, indexed) == end) __builtin_trap();
  }
}

// Loading the file from disk in runs of two records, on several threads from four records on.
void CheckFileLoads(const DBManager& fromMemory, LoadStatus status, std::string_view bytes) {
  const std::string& path = CatalogueFile();
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) __builtin_trap();
  }
  const ParallelLoadSizes old = SetParallelLoadSizes({2, 4});
  {
    DBManager whole;
    if (whole.Load(path, false) != status) __builtin_trap();
    CheckSameRecords(fromMemory, whole, 0);
    // Appended behind records already there, which stay as they were.
    DBManager appended;
    auto first = std::make_unique<DBRecord>();
    first->Directory = "/music";
    first->FileName = "kept.mp3";
    first->FullPath = "/music/kept.mp3";
    DBRecord* kept = appended.AppendRecord(std::move(first));
    appended.IndexRecord(kept);
    const LoadStatus appendStatus = appended.Load(path, true);
    // A file that is no catalogue of a version read here changes nothing.
    if (appendStatus != status || appended.Records.empty() || appended.Records.front() != kept ||
        appended.FindPath("/music/kept.mp3") != kept)
      __builtin_trap();
    CheckSameRecords(fromMemory, appended, 1);
  }
  SetParallelLoadSizes(old);
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietPrompter quiet;
  static bool once = [] {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    platform::SetPrompter(&quiet);
    return true;
  }();
  (void)once;
  DBManager db;
  Prefs settings(&db);
  db.Settings = &settings;
  CategoryNode* rock = Prefs::NewCategory();
  rock->Name = "Rock";
  rock->ID = 1;
  AddTail(&settings.Categories, rock);
  CategoryNode* metal = Prefs::NewCategory();
  metal->Name = "Metal";
  metal->ID = 2;
  AddTail(&rock->Children, metal);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LoadStatus status = db.LoadBytes(bytes, false);
  if (status != LoadStatus::NotCatalogue) CheckAgainstPlainReading(db, bytes, status);
  CheckFileLoads(db, status, bytes);
  db.UpdateStats();
  for (int mode = gmAlbum; mode <= gmPath; ++mode) {
    db.Regroup(mode);
    if (DBRecord* last = db.GetRecord(db.GetCount() - 1)) {
      last->Album = last->Album + "x";
      db.UnlinkTrackRef(last);
      db.Regroup(mode, last);
    }
  }
  if (DBRecord* first = db.GetRecord(0)) {
    db.UnlinkTrackRef(first);
    db.RemoveRecord(first);
  }
  db.Regroup(gmPath);
  return 0;
}
