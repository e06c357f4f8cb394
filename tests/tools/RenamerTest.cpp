/*
 * Exercises RenameFiles and RenameSummary against real files in a temporary folder. Each Fixture
 * builds a DBManager whose records point at files it writes and indexes, so a test can check the
 * disk, the record's path fields and the catalogue's path index after one call. Availability
 * questions come through the callback argument. RenameSeam replaces the first no-replace rename
 * step to imitate moves across file systems or names that ignore case. Tests judge the outcome by
 * Renamed, by NotRenamed with its reasons, by Refused for a request turned down as a whole, and by
 * the summary text.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "StoredCatalogue.h"
#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "platform/Drives.h"
#include "platform/SafeFile.h"
#include "tools/Renamer.h"

namespace fs = std::filesystem;

namespace {

// A catalogue of files made under a private folder.
struct Fixture {
  // Each Fixture gets a fresh catalogue and folder, so cases run in a loop never see each other's
  // files.
  DBManager db;
  std::string root = testenv::MakeTempDir("ren");

  // Writes a file whose content names it, so a moved file can be traced to its source by its
  // bytes. It also indexes the record, so FindPath finds it by FullPath.
  DBRecord* Add(const std::string& dir, const std::string& name, const char* artist, const char* title,
                const char* album = "") {
    fs::create_directories(root + "/" + dir);
    const std::string folder = root + "/" + dir;
    testenv::WriteFile(folder + "/" + name, "bytes of " + name);
    auto record = std::make_unique<DBRecord>();
    record->Directory = folder;
    record->FileName = name;
    record->FullPath = folder + "/" + name;
    record->Artist = artist;
    record->Title = title;
    record->Album = album;
    DBRecord* r = db.AppendRecord(std::move(record));
    db.IndexRecord(r);
    return r;
  }
  // The record pointers in catalogue order, which is the order RenameFiles is handed them.
  std::vector<DBRecord*> All() const { return db.Records; }
};

// Counts files and folders at every depth below dir, excluding dir itself; comparing the count
// before and after a call shows whether anything was created or left behind.
size_t EntryCount(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// Installs a first rename step for one test.
struct RenameSeam {
  // The destructor installs an empty function, which clears the step even when an ASSERT ends the
  // test early.
  explicit RenameSeam(platform::NoReplaceRenameFn fn) { platform::SetNoReplaceRename(std::move(fn)); }
  ~RenameSeam() { platform::SetNoReplaceRename({}); }
};

// Keeps the same contract as the seam functions: 0 on success, otherwise the error number.
// RENAME_NOREPLACE makes the kernel fail with EEXIST instead of overwriting.
int RealRename(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

// The default request renames in place as artist, " - ", title and the file's own extension. The
// slash in the artist becomes a hyphen and the title's trailing dot is kept, which gives the
// double dot checked below.
TEST(Rename, DefaultPatternInPlaceAndIndexFollows) {
  Fixture f;
  DBRecord* a = f.Add("d", "01.mp3", "AC/DC", "Title.");
  DBRecord* b = f.Add("d", "02.mp3", "", "");  // names nothing: keeps its name
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_FALSE(result.Refused);
  EXPECT_EQ(result.Renamed, 1u);
  EXPECT_TRUE(result.NotRenamed.empty());
  const std::string moved = f.root + "/d/AC-DC - Title..mp3";
  EXPECT_EQ(a->FullPath, moved);
  EXPECT_EQ(a->FileName, "AC-DC - Title..mp3");
  EXPECT_EQ(a->Directory, f.root + "/d");
  EXPECT_EQ(testenv::ReadFile(moved), "bytes of 01.mp3");
  EXPECT_FALSE(fs::exists(f.root + "/d/01.mp3"));
  // The index moves with the record: the new path finds it and the old path finds nothing.
  EXPECT_EQ(f.db.FindPath(moved), a);
  EXPECT_EQ(f.db.FindPath(f.root + "/d/01.mp3"), nullptr);
  EXPECT_EQ(b->FullPath, f.root + "/d/02.mp3");
  // Nothing failed, so the summary is empty; a record that names nothing counts as neither renamed
  // nor failed.
  EXPECT_EQ(RenameSummary(result).text, "");
}

// An unrelated file already holds the target name. The no-replace rename must fail, leave both
// files' bytes and the record unchanged, and put the system's "File exists" text into the summary.
TEST(Rename, ExistingTargetIsUntouchedByteForByte) {
  Fixture f;
  DBRecord* a = f.Add("d", "01.mp3", "Artist", "Song");
  testenv::WriteFile(f.root + "/d/Artist - Song.mp3", "precious");
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 0u);
  ASSERT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_EQ(testenv::ReadFile(f.root + "/d/Artist - Song.mp3"), "precious");
  EXPECT_EQ(testenv::ReadFile(f.root + "/d/01.mp3"), "bytes of 01.mp3");
  EXPECT_EQ(a->FullPath, f.root + "/d/01.mp3");
  EXPECT_EQ(f.db.FindPath(a->FullPath), a);
  const std::string summary = RenameSummary(result).text;
  EXPECT_NE(summary.find("1 track was not renamed"), std::string::npos) << summary;
  EXPECT_NE(summary.find("File exists"), std::string::npos) << summary;
}

// Both tracks map to the same name. The first takes it, so the second meets an existing file and
// stays where it is.
TEST(Rename, TwoTracksOneNameSecondIsRefused) {
  Fixture f;
  f.Add("d", "1.mp3", "Same", "Song");
  DBRecord* b = f.Add("d", "2.mp3", "Same", "Song");
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 1u);
  ASSERT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_EQ(b->FullPath, f.root + "/d/2.mp3");
  EXPECT_EQ(testenv::ReadFile(f.root + "/d/2.mp3"), "bytes of 2.mp3");
}

// The ghost is indexed under the target path but has no file, so only the catalogue knows the name
// is taken. RenameFiles must therefore check the index, not just the disk.
TEST(Rename, TargetIndexedForAnotherRecordIsRefused) {
  Fixture f;
  DBRecord* a = f.Add("d", "1.mp3", "Artist", "Song");
  // A record whose file is gone still owns its path in the catalogue.
  auto ghost = std::make_unique<DBRecord>();
  ghost->FullPath = f.root + "/d/Artist - Song.mp3";
  DBRecord* g = f.db.AppendRecord(std::move(ghost));
  f.db.IndexRecord(g);
  const RenameResult result = RenameFiles(f.db, {a}, RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 0u);
  ASSERT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_NE(result.NotRenamed[0].Reason.find("another track"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.root + "/d/1.mp3"));
  // The index still maps the target path to the ghost.
  EXPECT_EQ(f.db.FindPath(f.root + "/d/Artist - Song.mp3"), g);
}

// Pattern folders are created as needed. The artist ".." and the empty album fall back to the
// Unknown text, the artist's slash becomes a hyphen, and both new names start with 255 from %k.
TEST(Rename, MovesUnderThePatternFolder) {
  Fixture f;
  DBRecord* a = f.Add("in", "1.mp3", "AC/DC", "Song", "");
  DBRecord* b = f.Add("in", "2.mp3", "..", "Other", "Album");
  RenameRequest request;
  request.NamePattern = "%k %t.mp3";
  request.SameDirectory = false;
  request.DirPattern = f.root + "/out/%a/%b";
  request.Unknown = "Unbekannt";
  const RenameResult result = RenameFiles(f.db, f.All(), request, {});
  EXPECT_FALSE(result.Refused) << result.Refusal;
  EXPECT_EQ(result.Renamed, 2u);
  EXPECT_EQ(a->FullPath, f.root + "/out/AC-DC/Unbekannt/255 Song.mp3");
  EXPECT_EQ(a->Directory, f.root + "/out/AC-DC/Unbekannt");
  EXPECT_EQ(b->FullPath, f.root + "/out/Unbekannt/Album/255 Other.mp3");
  EXPECT_EQ(testenv::ReadFile(b->FullPath.str()), "bytes of 2.mp3");
  EXPECT_EQ(f.db.FindPath(b->FullPath), b);
}

// Each pattern would place files outside one fixed folder: by climbing with "..", by pointing at
// the parent of out, or by being relative or empty. The whole request is refused before any file
// or folder is touched.
TEST(Rename, PatternsLeadingOutsideAreRefusedBeforeAnythingMoves) {
  struct Case {
    const char* dirPattern;  // after the fixture's root; "" = exactly this text
    bool relative;
  } cases[] = {
      {"/out/%a/../../../escaped", false},
      {"/out/%a/../..", false},  // the parent of "out"
      {"out/%a", true},
      {"", true},
      {"%a", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    DBRecord* first = f.Add("in", "0.mp3", "Fine", "Song");
    f.Add("in", "1.mp3", "Band", "Song");
    RenameRequest request;
    request.SameDirectory = false;
    // Absolute cases are rooted under the fixture; relative ones are used exactly as written.
    request.DirPattern = c.relative ? std::string(c.dirPattern) : f.root + c.dirPattern;
    const size_t before = EntryCount(f.root);
    const RenameResult result = RenameFiles(f.db, f.All(), request, {});
    EXPECT_TRUE(result.Refused) << c.dirPattern;
    EXPECT_EQ(result.Renamed, 0u) << c.dirPattern;
    EXPECT_FALSE(RenameSummary(result).text.empty());
    EXPECT_EQ(EntryCount(f.root), before) << c.dirPattern;  // not even a folder made
    EXPECT_EQ(first->FullPath, f.root + "/in/0.mp3");
  }
}

// Fields are cleaned before they join the path: each slash becomes a hyphen. So "../../.." becomes
// a single folder named "..-..-..", the title becomes a single file name, and both stay under out.
TEST(Rename, FieldsNeverClimbOutOfTheFolder) {
  Fixture f;
  DBRecord* a = f.Add("in", "1.mp3", "../../..", "../etc/passwd");
  RenameRequest request;
  request.NamePattern = "%t";
  request.SameDirectory = false;
  request.DirPattern = f.root + "/out/%a";
  const RenameResult result = RenameFiles(f.db, f.All(), request, {});
  EXPECT_EQ(result.Renamed, 1u);
  EXPECT_EQ(a->FullPath, f.root + "/out/..-..-../..-etc-passwd.mp3");  // the file's own extension kept
  EXPECT_TRUE(fs::exists(a->FullPath.str()));
}

// Each of these titles leaves nothing usable as a name, so the track is listed as not renamed and
// its file stays where it is.
TEST(Rename, EmptyOrDotNamesSkipTheTrack) {
  for (const char* title : {"??", ".", ".."}) {
    Fixture f;
    DBRecord* a = f.Add("d", "keep.mp3", "", title);
    RenameRequest request;
    request.NamePattern = "%t";
    const RenameResult result = RenameFiles(f.db, f.All(), request, {});
    EXPECT_EQ(result.Renamed, 0u) << title;
    EXPECT_EQ(result.NotRenamed.size(), 1u) << title;
    EXPECT_EQ(a->FullPath, f.root + "/d/keep.mp3");
    EXPECT_TRUE(fs::exists(f.root + "/d/keep.mp3"));
  }
}

// Track a sits on a removable drive whose folder is gone; the callback answers Missing for it and
// Available for b. Both are asked, in order, so a missing medium skips one track without ending
// the run.
TEST(Rename, UnavailableMediumSkipsTheTrack) {
  Fixture f;
  DBRecord* a = f.Add("stick", "1.mp3", "Artist", "Song");
  DBRecord* b = f.Add("d", "2.mp3", "Artist", "Other");
  a->DriveType = platform::dtRemovable;
  fs::remove_all(f.root + "/stick");  // the medium is out
  std::vector<DBRecord*> asked;
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, [&](DBRecord& r) {
    asked.push_back(&r);
    return &r == b ? Availability::Available : Availability::Missing;
  });
  EXPECT_EQ(asked, (std::vector<DBRecord*>{a, b}));
  EXPECT_EQ(result.Renamed, 1u);
  EXPECT_EQ(a->FileName, "1.mp3");
  EXPECT_EQ(b->FileName, "Artist - Other.mp3");
  EXPECT_NE(RenameSummary(result).text.find("medium"), std::string::npos);
}

// After an interrupted run the folder is there and only the file is gone: that is said, not that
// a medium is missing.
TEST(Rename, AnUnreachableTrackSaysWhy) {
  // Only a removable or CD drive whose folder is gone is blamed on the medium. If the folder is
  // still there, or the drive is fixed or remote, the reason is that the file itself is missing.
  const struct {
    int drive;
    bool folderThere;
    const char* reason;
  } cases[] = {
      {platform::dtRemovable, false, "its medium is not available"},
      {platform::dtCdrom, false, "its medium is not available"},
      {platform::dtRemovable, true, "its file is missing"},
      {platform::dtCdrom, true, "its file is missing"},
      {platform::dtFixed, true, "its file is missing"},
      {platform::dtFixed, false, "its file is missing"},
      {platform::dtRemote, true, "its file is missing"},
  };
  for (const auto& c : cases) {
    Fixture f;
    DBRecord* r = f.Add("d", "1.mp3", "Artist", "Song");
    r->DriveType = c.drive;
    fs::remove(r->FullPath.str());
    if (!c.folderThere) fs::remove_all(f.root + "/d");
    const RenameResult result =
        RenameFiles(f.db, f.All(), RenameRequest{}, [](DBRecord&) { return Availability::Missing; });
    ASSERT_EQ(result.NotRenamed.size(), 1u);
    EXPECT_EQ(result.NotRenamed[0].Reason, c.reason) << c.drive << " " << c.folderThere;
  }
}

// A Cancelled answer for b ends the run at once: c is never asked about or renamed, and b is not
// listed among the failures.
TEST(Rename, ACancelledMediumQuestionEndsTheRun) {
  Fixture f;
  DBRecord* a = f.Add("d", "1.mp3", "Artist", "Song");
  DBRecord* b = f.Add("d", "2.mp3", "Artist", "Other");
  DBRecord* c = f.Add("d", "3.mp3", "Artist", "Third");
  std::vector<DBRecord*> asked;
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, [&](DBRecord& r) {
    asked.push_back(&r);
    return &r == b ? Availability::Cancelled : Availability::Available;
  });
  EXPECT_EQ(asked, (std::vector<DBRecord*>{a, b}));
  EXPECT_EQ(result.Renamed, 1u);
  EXPECT_EQ(result.Moved, std::vector<DBRecord*>{a});
  EXPECT_EQ(a->FileName, "Artist - Song.mp3");
  EXPECT_EQ(b->FileName, "2.mp3");
  EXPECT_EQ(c->FileName, "3.mp3");
  EXPECT_TRUE(fs::exists(f.root + "/d/3.mp3"));
  // Given up by the person, not failed: nothing to tell.
  EXPECT_EQ(RenameSummary(result).text, "");
}

// "Artist - " plus 300 letters plus ".mp3" is 313 bytes, past the 255-byte name limit of common
// Linux file systems. The track fails with a "too long" reason instead of being shortened, and no
// stray entry appears in d.
TEST(Rename, NameTooLongFailsTheTrackWithoutCutting) {
  Fixture f;
  const std::string longTitle(300, 't');
  DBRecord* a = f.Add("d", "1.mp3", "Artist", longTitle.c_str());
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 0u);
  ASSERT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_NE(result.NotRenamed[0].Reason.find("too long"), std::string::npos) << result.NotRenamed[0].Reason;
  EXPECT_EQ(a->FullPath, f.root + "/d/1.mp3");
  EXPECT_EQ(EntryCount(f.root + "/d"), 1u);
}

// Every first step returns EXDEV, so both tracks fall back to copying. a's copy lands and its
// source is removed. b's target already exists, so no copy of b is kept, and both the existing
// file and b's source stay as they were.
TEST(Rename, AcrossFileSystemsIsAllOrNothing) {
  Fixture f;
  DBRecord* a = f.Add("in", "1.mp3", "Artist", "Song");
  DBRecord* b = f.Add("in", "2.mp3", "Artist", "Taken");
  fs::create_directories(f.root + "/out/Artist");
  testenv::WriteFile(f.root + "/out/Artist/Taken.mp3", "precious");
  int crossings = 0;
  // The first step answers as a rename between two file systems does, so every move copies.
  RenameSeam seam([&](const std::string&, const std::string&) {
    ++crossings;
    return EXDEV;
  });
  RenameRequest request;
  request.NamePattern = "%t.mp3";
  request.SameDirectory = false;
  request.DirPattern = f.root + "/out/%a";
  const RenameResult result = RenameFiles(f.db, f.All(), request, {});
  // One first step per track; the copying fallback does not call the seam again.
  EXPECT_EQ(crossings, 2);
  EXPECT_EQ(result.Renamed, 1u);
  EXPECT_EQ(testenv::ReadFile(a->FullPath.str()), "bytes of 1.mp3");
  EXPECT_FALSE(fs::exists(f.root + "/in/1.mp3"));
  EXPECT_EQ(testenv::ReadFile(f.root + "/out/Artist/Taken.mp3"), "precious");
  EXPECT_EQ(testenv::ReadFile(f.root + "/in/2.mp3"), "bytes of 2.mp3");
  EXPECT_EQ(b->FullPath, f.root + "/in/2.mp3");
  EXPECT_EQ(EntryCount(f.root + "/out"), 3u);  // Artist, Song.mp3, Taken.mp3: no copy left behind
}

// The immutable flag makes unlinking the source fail after the copy succeeded, so RenameFiles must
// delete the copy and keep the record at its source.
TEST(Rename, CopyIsTakenBackWhenTheSourceCannotGo) {
  Fixture f;
  DBRecord* a = f.Add("in", "1.mp3", "Artist", "Song");
  const std::string source = f.root + "/in/1.mp3";
  // An immutable file cannot be unlinked, even by the superuser.
  if (testenv::Run("chattr +i '" + source + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root (CAP_LINUX_IMMUTABLE) on a file system with immutable files (chattr +i)";
  RenameSeam seam([](const std::string&, const std::string&) { return EXDEV; });
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  // The flag is lifted right after the run so the temporary folder can be removed later.
  testenv::Run("chattr -i '" + source + "'");
  EXPECT_EQ(result.Renamed, 0u);
  EXPECT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_EQ(a->FullPath, source);
  EXPECT_EQ(EntryCount(f.root + "/in"), 1u);  // the copy is gone again
  EXPECT_EQ(testenv::ReadFile(source), "bytes of 1.mp3");
}

TEST(Rename, LetterCaseOnlyGoesThroughATemporaryName) {
  Fixture f;
  DBRecord* a = f.Add("d", "artist - song.mp3", "Artist", "Song");
  const std::string lower = f.root + "/d/artist - song.mp3", upper = f.root + "/d/Artist - Song.mp3";
  // A file system that ignores case: the new spelling answers as the file itself (a second link
  // stands in for that), and the entry goes with the file.
  ASSERT_EQ(::link(lower.c_str(), upper.c_str()), 0);
  // Collects the target of each first step: the temporary name, then upper.
  std::vector<std::string> steps;
  RenameSeam seam([&](const std::string& from, const std::string& to) {
    steps.push_back(to);
    // Once lower has moved away, upper no longer exists, just as a file system that ignores case
    // would drop it, so the second no-replace step finds upper free.
    if (from == lower) ::unlink(upper.c_str());
    return RealRename(from, to);
  });
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 1u);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NE(steps[0], upper);  // a temporary name first
  EXPECT_EQ(steps[1], upper);
  EXPECT_EQ(a->FullPath, upper);
  EXPECT_EQ(testenv::ReadFile(upper), "bytes of artist - song.mp3");
  EXPECT_EQ(EntryCount(f.root + "/d"), 1u);
}

// Without the seam, upper is a real separate entry. After lower moves to the temporary name, the
// step onto upper fails with EEXIST, and undoing the temporary step restores lower, upper and the
// record.
TEST(Rename, LetterCaseStepIsUndoneWhenTheNewNameIsAnotherEntry) {
  Fixture f;
  DBRecord* a = f.Add("d", "artist - song.mp3", "Artist", "Song");
  const std::string lower = a->FullPath.str(), upper = f.root + "/d/Artist - Song.mp3";
  ASSERT_EQ(::link(lower.c_str(), upper.c_str()), 0);  // a real second name on this file system
  const RenameResult result = RenameFiles(f.db, f.All(), RenameRequest{}, {});
  EXPECT_EQ(result.Renamed, 0u);
  EXPECT_EQ(result.NotRenamed.size(), 1u);
  EXPECT_TRUE(fs::exists(lower));
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_EQ(EntryCount(f.root + "/d"), 2u);
  EXPECT_EQ(a->FullPath, lower);
}

// Twelve failures: the message names the first five and counts the other seven, while the detail
// lists all twelve, one per line, with no trailing newline.
TEST(Rename, SummaryNamesTheFirstFewAndTheDetailsEveryOne) {
  RenameResult result;
  for (int i = 0; i < 12; ++i) result.NotRenamed.push_back({"/m/" + std::to_string(i), "why"});
  const platform::ListMessage message = RenameSummary(result);
  EXPECT_EQ(message.text,
            "12 tracks were not renamed:\n/m/0: why\n/m/1: why\n/m/2: why\n/m/3: why\n/m/4: why\n"
            "(and 7 more; the details name every one)");
  std::string all;
  // Builds the twelve lines joined by newlines, with neither a leading nor a trailing one.
  for (int i = 0; i < 12; ++i) all += (i ? "\n/m/" : "/m/") + std::to_string(i) + ": why";
  EXPECT_EQ(message.detail, all);
}

namespace {

// Every file under the folder with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  // Folders are left out, so the map changes only if a file's bytes, name or existence changes.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().string()] = testenv::ReadFile(entry.path().string());
  return files;
}

}  // namespace

// storedcat::Load puts records straight into the catalogue with folder and file-name fields that
// climb, are absolute or relative, are empty, or are "..". Whatever the request, each such record
// must be refused with a reason mentioning "stored", its path must stay as loaded, and the files
// under victim must be unchanged. The fixture's own track is renamed as usual.
TEST(Rename, StoredNamesNeverSteerAFileOutOfItsFolder) {
  const struct {
    const char* what;
    const char* namePattern;
    const char* dirPattern;  // after the fixture's root; null: each file stays in its folder
  } requests[] = {
      {"in place from tags", "%a - %t.mp3", nullptr},
      {"in place, the pattern naming nothing of the track", "%t", nullptr},
      {"into pattern folders", "%t", "/music/%a"},
      {"into pattern folders from tags", "%a - %t.mp3", "/music/%a"},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.what);
    Fixture f;
    fs::create_directories(f.root + "/victim");
    fs::create_directories(f.root + "/music/a/b");
    testenv::WriteFile(f.root + "/victim/id_rsa", "private key");
    testenv::WriteFile(f.root + "/victim/secret.txt", "secret");
    DBRecord* own = f.Add("music", "1.mp3", "Artist", "Song");
    const std::vector<DBRecord*> loaded =
        storedcat::Load(f.db, {
                                  {f.root + "/music", "../victim/id_rsa", "Artist", "Key"},
                                  {f.root + "/music/a/b", "../../../victim/secret.txt", "Artist", ""},
                                  {"", f.root + "/victim/id_rsa", "Artist", "Absolute"},
                                  {f.root + "/music/../victim", "secret.txt", "Artist", "Climbing folder"},
                                  {"victim", "secret.txt", "Artist", "Relative folder"},
                                  {f.root + "/music", "", "Artist", "Empty name"},
                                  {f.root + "/music", "..", "Artist", "Dots"},
                              });
    // Snapshot of the outside folder before the run.
    const auto victims = FilesUnder(f.root + "/victim");
    // The paths as loaded, compared with the records after the run.
    std::vector<std::string> paths;
    for (const DBRecord* r : loaded) paths.push_back(r->FullPath.str());

    RenameRequest rename;
    rename.NamePattern = request.namePattern;
    rename.SameDirectory = request.dirPattern == nullptr;
    if (request.dirPattern) rename.DirPattern = f.root + request.dirPattern;
    const RenameResult result = RenameFiles(f.db, f.All(), rename, {});
    EXPECT_FALSE(result.Refused) << result.Refusal;

    EXPECT_EQ(FilesUnder(f.root + "/victim"), victims);
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i]->FullPath, paths[i]);
    ASSERT_EQ(result.NotRenamed.size(), loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_EQ(result.NotRenamed[i].Path, paths[i]);
      EXPECT_NE(result.NotRenamed[i].Reason.find("stored"), std::string::npos) << result.NotRenamed[i].Reason;
    }
    EXPECT_NE(RenameSummary(result).text.find("7 tracks were not renamed"), std::string::npos);
    // The catalogue's own track is renamed as ever; nothing else came into the music folder.
    EXPECT_EQ(result.Renamed, 1u);
    EXPECT_TRUE(fs::exists(own->FullPath.str()));
    // Counts files only, so any folders made for the own track's pattern are allowed.
    EXPECT_EQ(FilesUnder(f.root + "/music").size(), 1u);
  }
}

// The file keeps its own extension whatever the pattern ends in; the pattern's ending is used only
// for its spelling when it names the same type. A file with no extension drops the pattern's
// extension, and the dotted title in the last case is refused with a reason naming the extension.
TEST(Rename, NewNamesKeepTheFilesOwnExtension) {
  const struct {
    const char* source;
    const char* pattern;
    const char* title;
    const char* renamed;  // null: the track is not renamed, and says why
  } cases[] = {
      {"w1.wma", "%a - %t.mp3", "Title", "Artist - Title.wma"},
      {"a.MP3", "%a - %t.mp3", "Title", "Artist - Title.mp3"},  // the same type: the pattern's spelling
      {"a.mp3", "%a - %t", "Title", "Artist - Title.mp3"},
      {"a.mp3", "%a - %t", "Mr. Smith", "Artist - Mr. Smith.mp3"},
      {"a.flac", "%t.%a", "Title", "Title.Artist.flac"},  // no extension named: a placeholder follows
      {"a.ogg", "%t 100%%.mp3", "Title", "Title 100%.ogg"},
      {"a.wma", "%t%.mp3", "Title", "Titlemp3.wma"},  // "%." is a placeholder, not a dot
      {"a.", "%t.mp3", "Title", "Title."},
      {"noextension", "%a - %t.mp3", "Title", "Artist - Title"},
      {"noextension", "%t", "Mr. Smith", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " | " + c.pattern);
    Fixture f;
    DBRecord* r = f.Add("d", c.source, "Artist", c.title);
    RenameRequest request;
    request.NamePattern = c.pattern;
    const RenameResult result = RenameFiles(f.db, f.All(), request, {});
    if (!c.renamed) {
      EXPECT_EQ(result.Renamed, 0u);
      ASSERT_EQ(result.NotRenamed.size(), 1u);
      EXPECT_NE(result.NotRenamed[0].Reason.find("extension"), std::string::npos)
          << result.NotRenamed[0].Reason;
      EXPECT_EQ(r->FileName, c.source);
      EXPECT_TRUE(fs::exists(f.root + "/d/" + c.source));
      continue;
    }
    EXPECT_EQ(result.Renamed, 1u);
    EXPECT_EQ(r->FileName, c.renamed);
    EXPECT_EQ(testenv::ReadFile(f.root + "/d/" + c.renamed), std::string("bytes of ") + c.source);
  }
}
