// The tool windows' work on a large catalogue: finding duplicates on artist and title and a search
// on one text field over a million records; and renaming files from their tags against the same
// number of bare renames in the same run (the floor: one renameat2 per file, names made in advance).
//
// Usage: bench_tools [records] [files to rename] [folder]
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordCorpus.h"
#include "Timing.h"
#include "catalogue/Dbmanager.h"
#include "platform/SafeFile.h"
#include "qorsupport/Qorsupport.h"
#include "tools/Dupes.h"
#include "tools/Renamer.h"
#include "tools/Searchcriteria.h"

namespace {

namespace fs = std::filesystem;
using bench::Median;
using bench::Seconds;

// count empty files named "<i>.mp3" in a fresh folder, each a record tagged from the corpus.
struct RenameSet {
  std::string folder;
  std::unique_ptr<DBManager> db;

  RenameSet(const std::string& root, const DBManager& tags, size_t count)
      : db(std::make_unique<DBManager>()) {
    folder = root;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = std::to_string(i) + ".mp3";
      const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      auto r = std::make_unique<DBRecord>(*tags.Records[i]);
      r->Directory = folder;
      r->FileName = name;
      r->FullPath = AddPart(folder, name);
      r->Flags = 0;
      r->Ref = nullptr;
      db->IndexRecord(db->AppendRecord(std::move(r)));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  // A folder of its own under the temporary folder unless one is named; removed at the end.
  std::string dir = argc > 3 ? argv[3] : (fs::temp_directory_path() / "musdex-bench-tools.XXXXXX").string();
  if (argc <= 3 && !::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  DBManager db;
  bench::BuildCatalogue(db, count);
  std::printf("catalogue of %zu records; times are wall time, the median of 3 runs\n\n", count);

  size_t dupes = 0;
  const double findDupes = Median(3, nullptr, [&] { dupes = FindDuplicates(db, dfArtist | dfTitle).size(); });
  std::printf("find duplicates (artist + title)   %7.3f s  %zu marked  (target < 1.5 s)\n", findDupes, dupes);
  const double findAll = Median(3, nullptr, [&] { dupes = FindDuplicates(db, ~0u).size(); });
  std::printf("find duplicates (every field)      %7.3f s  %zu marked\n", findAll, dupes);

  size_t hits = 0;
  SearchCriteria byArtist;
  byArtist.Artist = "river";
  const double search = Median(3, nullptr, [&] { hits = SearchRecords(db, byArtist).size(); });
  std::printf("search artist \"river\"              %7.3f s  %zu found  (target < 1 s)\n", search, hits);
  SearchCriteria byTitle;
  byTitle.Title = "lo?e*night;ghost";
  const double wild = Median(3, nullptr, [&] { hits = SearchRecords(db, byTitle).size(); });
  std::printf("search title \"lo?e*night;ghost\"    %7.3f s  %zu found\n", wild, hits);
  SearchCriteria byPath;
  byPath.File = "blue";
  const double path = Median(3, nullptr, [&] { hits = SearchRecords(db, byPath).size(); });
  std::printf("search file \"blue\" (whole path)    %7.3f s  %zu found\n\n", path, hits);

  // Renames: the tools' run against the bare system call, on fresh sets of the same files, taken in
  // turn.
  const size_t n = std::min(files, db.Records.size());
  std::unique_ptr<RenameSet> set;
  std::vector<std::string> from, to;
  size_t bareDone = 0;
  RenameRequest request;
  request.NamePattern = "%k %a - %t (%y).mp3";
  RenameRequest moving = request;
  moving.SameDirectory = false;
  moving.DirPattern = dir + "/moved/%g/%a/%b";
  RenameResult result, movedResult;
  const bench::Interleaved renames({
      {[&] {
         set = std::make_unique<RenameSet>(dir + "/bare", db, n);
         from.clear();
         to.clear();
         for (DBRecord* r : set->db->Records) {
           from.push_back(r->FullPath.str());
           to.push_back(AddPart(set->folder, "renamed " + r->FileName.str()));
         }
       },
       [&] {
         bareDone = 0;
         for (size_t i = 0; i < n; ++i)
           bareDone += ::renameat2(AT_FDCWD, from[i].c_str(), AT_FDCWD, to[i].c_str(), RENAME_NOREPLACE) == 0;
       },
       nullptr},
      {[&] { set = std::make_unique<RenameSet>(dir + "/tags", db, n); },
       [&] { result = RenameFiles(*set->db, set->db->Records, request, {}); }, nullptr},
      {[&] {
         set = std::make_unique<RenameSet>(dir + "/tags", db, n);
         fs::remove_all(dir + "/moved");
       },
       [&] { movedResult = RenameFiles(*set->db, set->db->Records, moving, {}); }, nullptr},
  });
  const double tagged = renames.Ratio(1, 0);
  std::printf(
      "renames: wall time, the median of %zu runs taken in turn; a ratio is the median of the ratios\n"
      "within a turn\n",
      renames.Rounds());
  std::printf("%zu bare renames                   %7.3f s  %zu renamed\n", n, renames.Median(0), bareDone);
  std::printf(
      "%zu renames from tags              %7.3f s  %zu renamed, %zu not  (%.2fx bare, target <= 3x: %s)\n", n,
      renames.Median(1), result.Renamed, result.NotRenamed.size(), tagged, tagged <= 3 ? "met" : "MISSED");
  std::printf("%zu moves into made folders        %7.3f s  %zu renamed  (%.2fx bare)\n", n, renames.Median(2),
              movedResult.Renamed, renames.Ratio(2, 0));
  fs::remove_all(dir);
  return 0;
}
