#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "platform/ByteStream.h"
#include "platform/FileTime.h"
#include "platform/Prompts.h"

// Allocation failure on demand: when armed with n, the n-th allocation from then on (on any
// thread) fails once, as when memory runs out in the middle of a load.
namespace {
std::atomic<long> allocationsUntilFailure{0};

bool AllocationFails() {
  return allocationsUntilFailure.load(std::memory_order_relaxed) > 0 &&
         allocationsUntilFailure.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* Allocate(size_t size) {
  if (AllocationFails()) return nullptr;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

// The fields a catalogue file stores for one record.
struct Fields {
  std::string label, dir, file, artist, album, title, genre, comment, category;
  uint32_t size = 0;
  int32_t year = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  int32_t drive = 0;
  uint16_t bitrate = 0;
  uint16_t track = 0;
  uint64_t time = 0;
};

Fields Sample(int i) {
  Fields f;
  f.label = "CD " + std::to_string(i);
  f.dir = "/media/cdrom/Disc " + std::to_string(i);
  f.file = std::to_string(i) + " - Grüße.mp3";
  f.artist = "Artist " + std::to_string(i);
  f.album = "Album " + std::to_string(i);
  f.title = "Title " + std::to_string(i);
  f.genre = "Rock";
  f.comment = "comment " + std::to_string(i);
  f.category = std::to_string(i);
  f.size = 4000000u + i;
  f.year = 1990 + i;
  f.length = 3725 + i;
  f.flags = 3;
  f.drive = 5;
  f.bitrate = i % 2 ? 0xFFFF : 192;
  f.track = static_cast<uint16_t>(i + 1);
  f.time = 0x01D5A1B2C3D4E5F6ULL + i;
  return f;
}

void U16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void U32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void LongStr(std::string& out, const std::string& s) {
  U32(out, static_cast<uint32_t>(s.size() + 1));
  out += s;
  out += '\0';
}
void ShortStr(std::string& out, const std::string& s) {
  U16(out, static_cast<uint16_t>(s.size()));
  out += s;
}
std::string Slot() {
  platform::StringSink sink;
  FPutString("", sink);
  return sink.Data();
}
void Fixed(std::string& block, size_t offset, size_t width, const std::string& s) {
  std::memcpy(&block[offset], s.data(), std::min(width, s.size()));
}
void Put32(std::string& block, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) block[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// One record in the byte layout of a format version.
std::string Record(int version, const Fields& f, size_t oldSize = 1028) {
  std::string out;
  if (version == 0) {
    std::string block(std::max<size_t>(oldSize, 1028), '\0');
    Fixed(block, 0, 32, f.label);
    Fixed(block, 32, 260, f.dir);
    Fixed(block, 292, 260, f.file);
    Put32(block, 552, f.size);
    Put32(block, 556, static_cast<uint32_t>(f.year));
    Put32(block, 560, f.length);
    Fixed(block, 564, 6, "62:05");
    Fixed(block, 570, 32, f.artist);
    Fixed(block, 602, 60, f.title);
    Fixed(block, 662, 32, f.album);
    Fixed(block, 694, 32, f.genre);
    Fixed(block, 726, 256, f.comment);
    Fixed(block, 982, 32, f.category);
    Put32(block, 1016, f.flags);
    Put32(block, 1020, static_cast<uint32_t>(f.drive));
    block[1024] = char(f.bitrate & 0xFF);
    block[1025] = char(f.bitrate >> 8);
    block.resize(oldSize);
    return block;
  }
  auto str = [&](const std::string& s) { version >= 3 ? LongStr(out, s) : ShortStr(out, s); };
  str(f.label);
  str(f.dir);
  str(f.file);
  if (version >= 3)
    out += Slot();
  else
    ShortStr(out, "whatever it holds");
  str(f.artist);
  str(f.album);
  str(f.title);
  str(f.genre);
  str(f.comment);
  str(f.category);
  U32(out, f.size);
  U32(out, static_cast<uint32_t>(f.year));
  U32(out, f.length);
  U32(out, f.flags);
  U32(out, static_cast<uint32_t>(f.drive));
  U16(out, f.bitrate);
  if (version >= 2) U16(out, f.track);
  if (version >= 4) {
    U32(out, static_cast<uint32_t>(f.time));
    U32(out, static_cast<uint32_t>(f.time >> 32));
  }
  return out;
}

std::string Header(uint32_t version, uint32_t count, uint32_t recordSize = 1028) {
  std::string out = "RURUDIRE";
  U32(out, version);
  if (version == 0) U32(out, recordSize);
  U32(out, count);
  return out;
}

std::string Catalogue(int version, int count, size_t oldSize = 1028) {
  std::string out = Header(version, count, static_cast<uint32_t>(oldSize));
  for (int i = 0; i < count; ++i) out += Record(version, Sample(i), oldSize);
  return out;
}

std::unique_ptr<DBRecord> MakeRecord(const Fields& f) {
  auto r = std::make_unique<DBRecord>();
  r->PathLabel = f.label;
  r->Directory = f.dir;
  r->FileName = f.file;
  r->FullPath = AddPart(f.dir, f.file);
  r->Artist = f.artist;
  r->Album = f.album;
  r->Title = f.title;
  r->Genre = f.genre;
  r->Comment = f.comment;
  r->Category = f.category;
  r->FileSize = f.size;
  r->Year = f.year;
  r->Length = f.length;
  r->LengthText = LengthTextOf(f.length);
  r->Flags = f.flags;
  r->DriveType = f.drive;
  r->Bitrate = f.bitrate;
  r->Track = f.track;
  r->FileTime = f.time;
  return r;
}

void Fill(DBManager& db, int count) {
  for (int i = 0; i < count; ++i) db.IndexRecord(db.AppendRecord(MakeRecord(Sample(i))));
}

std::string TempFile(const std::string& name) {
  return testenv::MakeTempDir("db") + "/" + name;
}

TEST(DBManager, EmptyCatalogueIsSixteenBytes) {
  DBManager db;
  const std::string path = TempFile("empty.sdx");
  ASSERT_TRUE(db.Save(path));
  EXPECT_EQ(testenv::ReadFile(path), Header(4, 0));
  Fill(db, 2);
  EXPECT_EQ(db.Load(path, false), LoadStatus::Loaded);
  EXPECT_EQ(db.GetCount(), 0);
  EXPECT_EQ(db.GetRecord(0), nullptr);
}

TEST(DBManager, SaveWritesTheVersion4LayoutAndLoadKeepsEveryField) {
  DBManager db;
  Fill(db, 3);
  db.Records[1]->Album = "";  // an empty string is 01 00 00 00 00
  const std::string path = TempFile("three.sdx");
  ASSERT_TRUE(db.Save(path));
  std::string expected = Header(4, 3);
  for (int i = 0; i < 3; ++i) {
    Fields f = Sample(i);
    if (i == 1) f.album = "";
    expected += Record(4, f);
  }
  EXPECT_EQ(testenv::ReadFile(path), expected);

  DBManager loaded;
  ASSERT_EQ(loaded.Load(path, false), LoadStatus::Loaded);
  ASSERT_EQ(loaded.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const DBRecord& a = *db.Records[i];
    const DBRecord& b = *loaded.GetRecord(i);
    EXPECT_EQ(b.FullPath, a.Directory + "/" + a.FileName);
    EXPECT_EQ(b.PathLabel, a.PathLabel);
    EXPECT_EQ(b.Directory, a.Directory);
    EXPECT_EQ(b.FileName, a.FileName);
    EXPECT_EQ(b.Artist, a.Artist);
    EXPECT_EQ(b.Album, a.Album);
    EXPECT_EQ(b.Title, a.Title);
    EXPECT_EQ(b.Genre, a.Genre);
    EXPECT_EQ(b.Comment, a.Comment);
    EXPECT_EQ(b.Category, a.Category);
    EXPECT_EQ(b.FileSize, a.FileSize);
    EXPECT_EQ(b.Year, a.Year);
    EXPECT_EQ(b.Length, a.Length);
    EXPECT_EQ(b.LengthText, a.LengthText);
    EXPECT_EQ(b.Flags, 0u);  // marks never survive a load
    EXPECT_EQ(b.DriveType, a.DriveType);
    EXPECT_EQ(b.Bitrate, a.Bitrate);
    EXPECT_EQ(b.Track, a.Track);
    EXPECT_EQ(b.FileTime, a.FileTime);
    EXPECT_EQ(loaded.FindPath(b.FullPath), &b);
  }
  EXPECT_EQ(loaded.GetRecord(3), nullptr);
  EXPECT_EQ(loaded.GetRecord(-1), nullptr);
}

// Every format version, laid out byte by byte.
struct VersionCase {
  int version;
  size_t oldSize;
};

class LoadVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(LoadVersion, ReadsEachField) {
  const auto [version, oldSize] = GetParam();
  const std::string bytes = Catalogue(version, 3, oldSize);
  DBManager db;
  ASSERT_EQ(db.LoadBytes(bytes, false), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const Fields f = Sample(i);
    const DBRecord& r = *db.GetRecord(i);
    EXPECT_EQ(r.PathLabel, f.label);
    EXPECT_EQ(r.Directory, f.dir);
    EXPECT_EQ(r.FileName, f.file);
    EXPECT_EQ(r.FullPath, f.dir + "/" + f.file);
    EXPECT_EQ(r.Artist, f.artist);
    EXPECT_EQ(r.Album, f.album);
    EXPECT_EQ(r.Title, f.title);
    EXPECT_EQ(r.Genre, f.genre);
    EXPECT_EQ(r.Comment, f.comment);
    EXPECT_EQ(r.Category, f.category);
    EXPECT_EQ(r.FileSize, f.size);
    EXPECT_EQ(r.Year, f.year);
    EXPECT_EQ(r.Length, f.length);
    EXPECT_EQ(r.Flags, 0u);
    EXPECT_EQ(r.DriveType, f.drive);
    EXPECT_EQ(r.Bitrate, f.bitrate);
    EXPECT_EQ(r.Track, version >= 2 ? f.track : NoTrack);
    EXPECT_EQ(r.FileTime, version >= 4 ? f.time : 0u);
    EXPECT_EQ(r.LengthText, version == 0 ? "62:05" : LengthTextOf(f.length));
    EXPECT_EQ(db.FindPath(r.FullPath), &r);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, LoadVersion,
                         testing::Values(VersionCase{0, 1028}, VersionCase{0, 1040}, VersionCase{1, 0},
                                         VersionCase{2, 0}, VersionCase{3, 0}, VersionCase{4, 0}),
                         [](const testing::TestParamInfo<VersionCase>& i) {
                           return "Version" + std::to_string(i.param.version) +
                                  (i.param.oldSize ? "Block" + std::to_string(i.param.oldSize) : "");
                         });

TEST(DBManager, Version0BlockShorterThanTheRecord) {
  // A stated size of 600 holds the texts up to the file name and the numbers before the artist.
  DBManager db;
  ASSERT_EQ(db.LoadBytes(Catalogue(0, 2, 600), false), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), 2);
  EXPECT_EQ(db.GetRecord(1)->FileName, Sample(1).file);
  EXPECT_EQ(db.GetRecord(1)->Length, Sample(1).length);
  EXPECT_EQ(db.GetRecord(1)->Title, "");
  EXPECT_EQ(db.LoadBytes(Header(0, 5, 0), false), LoadStatus::Damaged);
  EXPECT_EQ(db.GetCount(), 0);
  EXPECT_EQ(db.LoadBytes(Header(0, 0, 0), false), LoadStatus::Loaded);
}

TEST(DBManager, AppendingTheSameFileTwice) {
  const std::string path = TempFile("twice.sdx");
  testenv::WriteFile(path, Catalogue(4, 2));
  DBManager db;
  ASSERT_EQ(db.Load(path, true), LoadStatus::Loaded);
  ASSERT_EQ(db.Load(path, true), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), 4);
  DBRecord* first = db.GetRecord(0);
  DBRecord* copy = db.GetRecord(2);
  EXPECT_EQ(first->FullPath, copy->FullPath);
  EXPECT_EQ(db.FindPath(first->FullPath), first);
  // Taking the copy out of the index leaves the first record indexed.
  db.UnindexRecord(copy);
  EXPECT_EQ(db.FindPath(first->FullPath), first);
  db.RemoveRecord(copy);
  EXPECT_EQ(db.GetCount(), 3);
  EXPECT_EQ(db.FindPath(first->FullPath), first);
  db.RemoveRecord(first);
  EXPECT_EQ(db.FindPath(Sample(0).dir + "/" + Sample(0).file), nullptr);
  // Loading without appending replaces everything.
  ASSERT_EQ(db.Load(path, false), LoadStatus::Loaded);
  EXPECT_EQ(db.GetCount(), 2);
}

TEST(DBManager, PathIndexComparesPathsExactly) {
  DBManager db;
  Fields upper = Sample(1), lower = Sample(1);
  upper.file = "A.mp3";
  lower.file = "a.mp3";
  DBRecord* a = db.AppendRecord(MakeRecord(upper));
  DBRecord* b = db.AppendRecord(MakeRecord(lower));
  db.IndexRecord(a);
  db.IndexRecord(b);
  EXPECT_EQ(db.FindPath(a->FullPath), a);
  EXPECT_EQ(db.FindPath(b->FullPath), b);
}

TEST(DBManager, NewerVersionShowsMessageAndChangesNothing) {
  platform::ScriptedPrompter prompter;
  prompter.Expect("created with a newer version of Musdex", platform::mrOk);
  const std::string path = TempFile("v5.sdx");
  testenv::WriteFile(path, Header(5, 0) + Record(4, Sample(9)));
  DBManager db;
  Fill(db, 2);
  EXPECT_EQ(db.Load(path, false), LoadStatus::NewerVersion);
  EXPECT_EQ(db.GetCount(), 2);
  EXPECT_EQ(prompter.Shown().size(), 1u);
  EXPECT_EQ(prompter.Unexpected(), 0u);
  EXPECT_EQ(prompter.Pending(), 0u);
}

TEST(DBManager, FilesThatAreNoCatalogue) {
  DBManager db;
  Fill(db, 2);
  const std::string dir = testenv::MakeTempDir("nocat");
  EXPECT_EQ(db.Load(dir + "/missing.sdx", false), LoadStatus::Missing);
  EXPECT_EQ(db.Load(dir, false), LoadStatus::Unreadable);  // a folder cannot be read as a file
  testenv::WriteFile(dir + "/text.sdx", "RURUDIRX\x04\0\0\0\0\0\0\0");
  EXPECT_EQ(db.Load(dir + "/text.sdx", false), LoadStatus::NotCatalogue);
  testenv::WriteFile(dir + "/short.sdx", "RURU");
  EXPECT_EQ(db.Load(dir + "/short.sdx", false), LoadStatus::NotCatalogue);
  testenv::WriteFile(dir + "/header.sdx", "RURUDIRE\x04\0");
  EXPECT_EQ(db.Load(dir + "/header.sdx", false), LoadStatus::Damaged);
  EXPECT_EQ(db.GetCount(), 2);  // nothing changed by any of them
}

// A file cut anywhere keeps the records that are whole and says it is damaged.
TEST(DBManager, TruncatedFilesKeepTheCompleteRecords) {
  for (int version : {0, 1, 2, 3, 4}) {
    const std::string full = Catalogue(version, 3);
    const size_t header = Header(version, 3).size();
    const size_t recordSize = Record(version, Sample(0)).size();
    for (size_t cut = header; cut < full.size(); ++cut) {
      DBManager db;
      const LoadStatus status = db.LoadBytes(std::string_view(full).substr(0, cut), false);
      ASSERT_EQ(status, LoadStatus::Damaged) << "version " << version << " cut " << cut;
      // Sample records of one version differ in size by a few bytes at most: count whole ones.
      size_t whole = 0, pos = header;
      for (int i = 0; i < 3; ++i) {
        pos += Record(version, Sample(i)).size();
        if (pos <= cut) ++whole;
      }
      ASSERT_EQ(static_cast<size_t>(db.GetCount()), whole) << "version " << version << " cut " << cut;
      (void)recordSize;
    }
  }
}

// Bytes behind the records the header states (a count too low, or anything else) make the load
// damaged, so that the catalogue is not saved over them unasked; the stated records are kept.
TEST(DBManager, BytesBehindTheStatedRecordsAreDamage) {
  for (int version : {0, 1, 2, 3, 4}) {
    const std::string records = Catalogue(version, 3).substr(Header(version, 3).size());
    const struct Case {
      const char* what;
      std::string bytes;
      int kept;
    } cases[] = {
        {"a count one too low", Header(version, 2) + records, 2},
        {"a count of none", Header(version, 0) + records, 0},
        {"a stray byte", Header(version, 3) + records + "x", 3},
    };
    for (const Case& c : cases) {
      DBManager db;
      EXPECT_EQ(db.LoadBytes(c.bytes, false), LoadStatus::Damaged) << c.what << ", version " << version;
      EXPECT_EQ(db.GetCount(), c.kept) << c.what << ", version " << version;
    }
  }
}

TEST(DBManager, ImpossibleCountsAndLengthsAreDamage) {
  DBManager db;
  // A count of four billion with two records behind it.
  std::string bytes = Header(4, 0xFFFFFFFFu) + Record(4, Sample(0)) + Record(4, Sample(1));
  EXPECT_EQ(db.LoadBytes(bytes, false), LoadStatus::Damaged);
  EXPECT_EQ(db.GetCount(), 2);
  // A string that claims four gigabytes.
  bytes = Header(4, 1);
  U32(bytes, 0xFFFFFFF0u);
  bytes += "abc";
  EXPECT_EQ(db.LoadBytes(bytes, false), LoadStatus::Damaged);
  EXPECT_EQ(db.GetCount(), 0);
}

TEST(DBManager, FailedSaveKeepsTheOldFile) {
  const std::string dir = testenv::MakeTempDir("save");
  const std::string path = dir + "/keep.sdx";
  const std::string old = Catalogue(4, 2);
  testenv::WriteFile(path, old);
  DBManager db;
  Fill(db, 200);
  // A file-size limit makes the writes fail part way through.
  testenv::FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.Active());
  std::string error;
  EXPECT_FALSE(db.Save(path, &error));
  EXPECT_EQ(error, path + ": the disk is full");
  EXPECT_EQ(testenv::ReadFile(path), old);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind
  EXPECT_FALSE(db.Save(dir + "/no/such/folder/x.sdx"));
}

TEST(DBManager, StatsAndRemoval) {
  DBManager db;
  Fill(db, 3);
  db.Records[2]->Length = 0xFFFFFFFFu;
  db.UpdateStats();
  EXPECT_EQ(db.RecordCount, 3);
  EXPECT_EQ(db.TotalSeconds, Sample(0).length + Sample(1).length - 1);  // wraps around
  EXPECT_EQ(db.TotalBytes, uint64_t(Sample(0).size) + Sample(1).size + Sample(2).size);
  DBRecord* middle = db.GetRecord(1);
  const std::string path = middle->FullPath.str();
  db.RemoveRecord(middle);
  EXPECT_EQ(db.GetCount(), 2);
  EXPECT_EQ(db.FindPath(path), nullptr);
  EXPECT_EQ(db.GetRecord(1)->Artist, Sample(2).artist);
  db.Clear();
  EXPECT_EQ(db.GetCount(), 0);
  EXPECT_EQ(db.PathIndex->Count(), 0u);
}

TEST(DBManager, RemovesManyRecordsInOnePass) {
  DBManager db;
  Fill(db, 6);
  db.Regroup(gmArtist);
  std::vector<DBRecord*> all(db.Records);
  const std::string gone = all[1]->FullPath.str();
  DBRecord stranger;
  // Repeats and records of no catalogue are left alone; the order of the rest stays.
  EXPECT_EQ(db.RemoveRecords({all[1], all[4], all[1], &stranger, nullptr}), 2u);
  ASSERT_EQ(db.GetCount(), 4);
  EXPECT_EQ(db.Records, (std::vector<DBRecord*>{all[0], all[2], all[3], all[5]}));
  EXPECT_EQ(db.FindPath(gone), nullptr);
  EXPECT_EQ(db.PathIndex->Count(), 4u);
  // No group of the tree still holds a reference to a freed record.
  size_t refs = 0;
  std::function<void(const ListHead&)> walk = [&](const ListHead& list) {
    for (ListNode* n = list.Head; n->Next; n = n->Next) {
      for (ListNode* t = AsGroup(n)->Tracks.Head; t->Next; t = t->Next) {
        EXPECT_NE(std::find(db.Records.begin(), db.Records.end(), AsTrackRef(t)->Record), db.Records.end());
        ++refs;
      }
      walk(AsGroup(n)->Children);
    }
  };
  walk(db.Groups);
  EXPECT_EQ(refs, 4u);
  EXPECT_EQ(db.RemoveRecords({}), 0u);
}

TEST(DBManager, RenameBracketedByIndexCalls) {
  DBManager db;
  Fill(db, 2);
  DBRecord* r = db.GetRecord(0);
  const std::string old = r->FullPath.str();
  db.UnindexRecord(r);
  r->FileName = "renamed.mp3";
  r->FullPath = AddPart(r->Directory, r->FileName);
  db.IndexRecord(r);
  EXPECT_EQ(db.FindPath(old), nullptr);
  EXPECT_EQ(db.FindPath(r->FullPath), r);
}

// Tracks of one album keep their common texts once; a short text met again further on (genre,
// category) is shared too, and the path index refers to each record's own path text.
TEST(DBManager, LoadSharesTheTextsNeighbouringRecordsHaveInCommon) {
  std::vector<Fields> tracks;
  for (int i = 0; i < 3; ++i) {
    Fields f = Sample(1);
    f.label = "Caf\xE9";  // Windows-1252, shared after its conversion
    f.file = std::to_string(i) + ".mp3";
    f.title = "Title " + std::to_string(i);
    tracks.push_back(f);
  }
  Fields other = Sample(2);
  other.category = Sample(1).category;
  tracks.push_back(other);
  std::string bytes = Header(4, static_cast<uint32_t>(tracks.size()));
  for (const Fields& f : tracks) bytes += Record(4, f);

  DBManager db;
  ASSERT_EQ(db.LoadBytes(bytes, false), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), 4);
  const DBRecord* first = db.GetRecord(0);
  EXPECT_EQ(first->PathLabel, "Café");
  for (int i = 1; i < 3; ++i) {
    const DBRecord* r = db.GetRecord(i);
    for (auto field : {&DBRecord::PathLabel, &DBRecord::Directory, &DBRecord::Artist, &DBRecord::Album,
                       &DBRecord::Genre, &DBRecord::Comment, &DBRecord::Category, &DBRecord::LengthText})
      EXPECT_TRUE((r->*field).SameBlock(first->*field)) << i << " " << (r->*field);
    EXPECT_EQ(r->Title, tracks[i].title);
    EXPECT_EQ(r->FullPath, tracks[i].dir + "/" + tracks[i].file);
  }
  const DBRecord* last = db.GetRecord(3);
  EXPECT_TRUE(last->Genre.SameBlock(first->Genre));
  EXPECT_TRUE(last->Category.SameBlock(first->Category));
  EXPECT_EQ(last->Artist, other.artist);
  EXPECT_EQ(last->Comment, other.comment);
  for (const DBRecord* r : db.Records) {
    const QorStrHashNode* node = db.PathIndex->Find(r->FullPath);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Key, r->FullPath.c_str());
    EXPECT_EQ(node->Data, r);
  }
}

// The index keeps the path text it was given, so a path changed without the bracketing calls
// leaves a stale entry but never a dangling one.
TEST(DBManager, PathIndexHoldsItsKeysWhateverTheRecordDoes) {
  DBManager db;
  Fill(db, 2);
  DBRecord* r = db.GetRecord(0);
  const std::string old = r->FullPath.str();
  r->FullPath = "/elsewhere/x.mp3";
  EXPECT_EQ(db.FindPath(old), r);
  EXPECT_EQ(db.FindPath("/elsewhere/x.mp3"), nullptr);
  db.Clear();
  EXPECT_EQ(db.FindPath(old), nullptr);
  EXPECT_EQ(db.PathIndex->Count(), 0u);
}

// The walk that finds where records begin agrees with reading them: the whole record and nothing
// more, and no record at all in any shorter piece.
TEST(DBManager, StoredRecordSizeAgreesWithReading) {
  for (int version = 1; version <= 4; ++version) {
    const std::string record = Record(version, Sample(3));
    EXPECT_EQ(StoredRecordSize(record + "next record", version), record.size()) << version;
    for (size_t n = 0; n < record.size(); ++n)
      ASSERT_EQ(StoredRecordSize(record.substr(0, n), version), 0u) << version << " " << n;
  }
  EXPECT_EQ(StoredRecordSize(Record(4, Sample(3)), 5), 0u);
}

// A catalogue large enough to be read in runs on several threads loads as one read record by
// record does: every record in order and indexed, the first path's record kept on appending, and
// the first damaged record ending the load with the complete ones before it.
TEST(DBManager, LargeCatalogueReadInRuns) {
  constexpr int kCount = 20000;
  std::string bytes = Header(4, kCount);
  std::vector<size_t> offsets;
  for (int i = 0; i < kCount; ++i) {
    Fields f = Sample(i % 7);
    f.file = std::to_string(i) + ".mp3";
    f.title = "Title " + std::to_string(i);
    f.size = static_cast<uint32_t>(i);
    offsets.push_back(bytes.size());
    bytes += Record(4, f);
  }

  DBManager db;
  ASSERT_EQ(db.LoadBytes(bytes, false), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), kCount);
  for (int i = 0; i < kCount; ++i) {
    const DBRecord* r = db.GetRecord(i);
    ASSERT_EQ(r->FileSize, uint32_t(i));
    ASSERT_EQ(r->Title, "Title " + std::to_string(i));
    ASSERT_EQ(r->Artist, Sample(i % 7).artist);
    ASSERT_EQ(r->FullPath, Sample(i % 7).dir + "/" + std::to_string(i) + ".mp3");
    ASSERT_EQ(r->Flags, 0u);
    ASSERT_EQ(db.FindPath(r->FullPath), r);
  }
  EXPECT_EQ(db.PathIndex->Count(), size_t(kCount));

  ASSERT_EQ(db.LoadBytes(bytes, true), LoadStatus::Loaded);
  ASSERT_EQ(db.GetCount(), 2 * kCount);
  EXPECT_EQ(db.FindPath(db.GetRecord(kCount + 5)->FullPath), db.GetRecord(5));
  EXPECT_EQ(db.PathIndex->Count(), size_t(kCount));

  struct Damage {
    const char* what;
    std::string bytes;
    int kept;
  };
  std::string badLength = bytes;
  Put32(badLength, offsets[9000], 0xFFFFFFF0u);  // the label's length of record 9000
  const Damage cases[] = {
      {"cut inside record 15000", bytes.substr(0, offsets[15000] + 10), 15000},
      {"impossible length in record 9000", badLength, 9000},
      {"a count 1000 too low", Header(4, kCount - 1000) + bytes.substr(Header(4, kCount).size()),
       kCount - 1000},
  };
  for (const Damage& d : cases) {
    DBManager damaged;
    ASSERT_EQ(damaged.LoadBytes(d.bytes, false), LoadStatus::Damaged) << d.what;
    ASSERT_EQ(damaged.GetCount(), d.kept) << d.what;
    EXPECT_EQ(damaged.PathIndex->Count(), size_t(d.kept)) << d.what;
    EXPECT_EQ(damaged.GetRecord(d.kept - 1)->FileSize, uint32_t(d.kept - 1)) << d.what;
  }
}

// A large catalogue file is read a few MiB at a time while its records are read on other threads:
// what it loads is what loading its bytes from memory gives, whole, cut short, or while the file
// grows behind the records.
TEST(DBManager, LargeCatalogueFileLoadsAsItsBytesDo) {
  constexpr int kCount = 20000;
  std::string bytes = Header(4, kCount);
  std::vector<size_t> offsets;
  for (int i = 0; i < kCount; ++i) {
    Fields f = Sample(i % 7);
    f.file = std::to_string(i) + ".mp3";
    f.title = "Title " + std::to_string(i) + std::string(static_cast<size_t>(i % 1200), 't');
    f.size = static_cast<uint32_t>(i);
    offsets.push_back(bytes.size());
    bytes += Record(4, f);
  }
  ASSERT_GT(bytes.size(), size_t(12) << 20);  // several reads of the file
  auto saved = [](DBManager& db) {
    const std::string path = TempFile("saved.sdx");
    EXPECT_TRUE(db.Save(path));
    return testenv::ReadFile(path);
  };
  const struct {
    const char* what;
    std::string bytes;
    LoadStatus status;
    int count;
  } cases[] = {
      {"whole", bytes, LoadStatus::Loaded, kCount},
      {"bytes behind the records", bytes + "tail", LoadStatus::Damaged, kCount},
      {"cut inside record 15000", bytes.substr(0, offsets[15000] + 10), LoadStatus::Damaged, 15000},
      {"cut inside the last record", bytes.substr(0, bytes.size() - 3), LoadStatus::Damaged, kCount - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempFile("large.sdx");
    testenv::WriteFile(path, c.bytes);
    DBManager fromFile, fromMemory;
    ASSERT_EQ(fromFile.Load(path, false), c.status);
    ASSERT_EQ(fromMemory.LoadBytes(c.bytes, false), c.status);
    ASSERT_EQ(fromFile.GetCount(), c.count);
    EXPECT_EQ(fromFile.PathIndex->Count(), size_t(c.count));
    EXPECT_TRUE(saved(fromFile) == saved(fromMemory)) << "the loads differ";
    // Appending keeps what was there and indexes the first record of each path.
    ASSERT_EQ(fromFile.Load(path, true), c.status);
    ASSERT_EQ(fromFile.GetCount(), 2 * c.count);
    EXPECT_EQ(fromFile.FindPath(fromFile.GetRecord(c.count + 3)->FullPath), fromFile.GetRecord(3));
  }

  // Bytes written behind the records while the file is read, past any room made for the size it
  // had when it was opened: the records are the same, and the bytes behind them make it damaged.
  const std::string path = TempFile("growing.sdx");
  testenv::WriteFile(path, bytes);
  DBManager reference;
  ASSERT_EQ(reference.LoadBytes(bytes, false), LoadStatus::Loaded);
  std::atomic<bool> started{false};
  std::thread writer([&] {
    FILE* f = std::fopen(path.c_str(), "ab");
    const std::string junk(1 << 20, 'j');
    for (int i = 0; i < 48; ++i) {
      std::fwrite(junk.data(), 1, junk.size(), f);
      std::fflush(f);
      started = true;
    }
    std::fclose(f);
  });
  while (!started) std::this_thread::yield();
  DBManager growing;
  const LoadStatus status = growing.Load(path, false);
  writer.join();
  EXPECT_EQ(status, LoadStatus::Damaged);
  EXPECT_TRUE(saved(growing) == saved(reference)) << "the loads differ";
}

// Memory running out while the records are read, at any point of a small catalogue (read record
// by record) or a large one (read in runs on several threads): no thread ends the program, the
// records kept are the file's first ones in order, and each of them is in the path index.
TEST(DBManager, OutOfMemoryWhileLoadingKeepsTheRecordsReadIndexed) {
  for (const int count : {40, 20000}) {
    std::string bytes = Header(4, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
      Fields f = Sample(i % 7);
      f.file = std::to_string(i) + ".mp3";
      f.size = static_cast<uint32_t>(i);
      bytes += Record(4, f);
    }
    for (const long failAt : {1L, 2L, 7L, 30L, 95L, 400L, 20000L, 70000L}) {
      DBManager db;
      bool threw = false;
      allocationsUntilFailure = failAt;
      try {
        db.LoadBytes(bytes, false);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      allocationsUntilFailure = 0;
      SCOPED_TRACE(std::to_string(count) + " records, allocation " + std::to_string(failAt) +
                   (threw ? " thrown" : ""));
      ASSERT_LE(db.GetCount(), count);
      EXPECT_EQ(db.PathIndex->Count(), size_t(db.GetCount()));
      for (int i = 0; i < db.GetCount(); ++i) {
        const DBRecord* r = db.GetRecord(i);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->FileSize, uint32_t(i));
        ASSERT_EQ(db.FindPath(r->FullPath), r);
      }
    }
  }
}

// Every version the run reader takes, with texts that repeat, change, are empty, hold a zero or
// are Windows-1252, and paths that recur: each record loaded equals the one plain reading gives
// (the sharing of texts changes no value), in order, and the first record of each path is the
// one indexed.
TEST(DBManager, RunsReadEveryVersionAsPlainReadingDoes) {
  constexpr int kCount = 17000;
  const std::string texts[] = {"", "Rock", "Caf\xE9 del Mar", std::string("zero\0after", 10), "Grüße", "x"};
  for (int version = 1; version <= 4; ++version) {
    std::string bytes = Header(static_cast<uint32_t>(version), kCount);
    for (int i = 0; i < kCount; ++i) {
      Fields f = Sample(i / 3);             // runs of three neighbours alike
      f.dir = Sample((i % 16000) / 3).dir;  // some paths twice
      f.file = std::to_string(i % 16000) + ".mp3";
      f.artist = texts[(i / 5) % std::size(texts)];
      f.comment = texts[(i * 7) % std::size(texts)];
      f.genre = texts[i % std::size(texts)];
      f.title = i % 4 ? texts[(i / 2) % std::size(texts)] : "Title " + std::to_string(i);
      f.length = static_cast<uint32_t>(i % 2000);
      f.size = static_cast<uint32_t>(i);
      bytes += Record(version, f);
    }
    DBManager db;
    ASSERT_EQ(db.LoadBytes(bytes, false), LoadStatus::Loaded) << version;
    ASSERT_EQ(db.GetCount(), kCount) << version;
    platform::ByteSource in(std::string_view(bytes).substr(Header(version, kCount).size()));
    for (int i = 0; i < kCount; ++i) {
      DBRecord plain;
      ASSERT_TRUE(plain.Read(in, version));
      const DBRecord* r = db.GetRecord(i);
      for (auto field : {&DBRecord::PathLabel, &DBRecord::Directory, &DBRecord::FileName, &DBRecord::Artist,
                         &DBRecord::Album, &DBRecord::Title, &DBRecord::Genre, &DBRecord::Comment,
                         &DBRecord::Category, &DBRecord::LengthText})
        ASSERT_EQ(r->*field, plain.*field) << version << " " << i;
      ASSERT_EQ(r->FullPath, AddPart(plain.Directory, plain.FileName)) << version << " " << i;
      ASSERT_TRUE(r->FileSize == plain.FileSize && r->Year == plain.Year && r->Length == plain.Length &&
                  r->DriveType == plain.DriveType && r->Bitrate == plain.Bitrate && r->Track == plain.Track &&
                  r->FileTime == plain.FileTime && r->Flags == 0)
          << version << " " << i;
      ASSERT_EQ(db.FindPath(r->FullPath), db.GetRecord(i < 16000 ? i : i - 16000)) << version << " " << i;
    }
    EXPECT_EQ(db.PathIndex->Count(), 16000u) << version;
  }
}

}  // namespace

// A file scanned again keeps its one record, which takes the size and time the file has now (a
// stale size is repaired this way) and keeps its tags.
TEST(DBManager, ASecondScanRepairsSizeAndTime) {
  for (const bool readTags : {false, true}) {
    SCOPED_TRACE(readTags);
    const std::string dir = testenv::MakeTempDir("rescan");
    testenv::WriteFile(dir + "/a.mp3", "first version");
    testenv::WriteFile(dir + "/b.mp3", "other");
    DBManager db;
    db.ScanDirectory(dir, "*.mp3", "Label", readTags, 3);
    ASSERT_EQ(db.GetCount(), 2);
    DBRecord* a = db.FindPath(dir + "/a.mp3");
    ASSERT_NE(a, nullptr);
    a->Title = "Kept";
    testenv::WriteFile(dir + "/a.mp3", "a second, longer version");
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(dir + "/a.mp3", when);
    db.ScanDirectory(dir, "*.mp3", "Label", readTags, 3);
    EXPECT_EQ(db.GetCount(), 2);
    EXPECT_EQ(db.FindPath(dir + "/a.mp3"), a);
    EXPECT_EQ(a->FileSize, 24u);
    EXPECT_EQ(a->FileTime, platform::FileTimeOfPath(dir + "/a.mp3").value_or(0));
    EXPECT_NE(a->FileTime, 0u);
    EXPECT_EQ(a->Title, "Kept");
  }
}

TEST(DBManager, TakeScannedFileStateKeepsAKnownTimeOverAnUnknownOne) {
  DBRecord known, scanned;
  known.FileSize = 10;
  known.FileTime = 5;
  scanned.FileSize = 10;
  scanned.FileTime = 0;  // the file could not be opened
  EXPECT_FALSE(DBManager::TakeScannedFileState(known, scanned));
  EXPECT_EQ(known.FileTime, 5u);
  scanned.FileSize = 12;
  EXPECT_TRUE(DBManager::TakeScannedFileState(known, scanned));
  EXPECT_EQ(known.FileSize, 12u);
  EXPECT_EQ(known.FileTime, 5u);
  scanned.FileTime = 7;
  EXPECT_TRUE(DBManager::TakeScannedFileState(known, scanned));
  EXPECT_EQ(known.FileTime, 7u);
}
