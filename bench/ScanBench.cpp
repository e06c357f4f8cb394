// The directory scan with tags read (DBManager::ScanDirectory) over two corpora, a hundred files a
// folder: the tagged corpus (lame's streams with ID3v2.3, ID3v2.4 and ID3v1 tags in every text
// encoding) and the cover corpus (the same streams with cover art of 100 KB to 1 MB in ID3v2.3 and
// v2.4 tags, as taggers write them). Each is measured against two references on the same files in
// the same run: the one-thread syscall floor (stat, open, read the first 4 KiB and the last 128
// bytes, close) and TagLib's FileRef reading tag and audio properties of every file. The scan reads
// on several threads, so every rate is taken from wall time. Everything measured runs in turn, round
// after round, so that a machine busy for a while slows each alike: a figure is the median of its
// runs, a ratio the median of the ratios within a round. The CPU time of all the process's threads
// is printed beside the wall time. A goal is judged only from the rounds that can tell, by the cores
// the machine left each run (bench::Verdict); on a busy machine it may be left unjudged.
//
// Usage: bench_scan [--files=N] [--cover-files=N] [--rounds=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TaggedCorpus.h"
#include "Timing.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Dbscan.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  const char* name;  // told where a run fails
  std::string root;
  std::vector<bench::CorpusFile> files;
  size_t titledByScan = 0;
};

Corpus corpora[] = {{"plain", {}, {}}, {"covers", {}, {}}};

// One pass over the corpus; false when a file could not be read.
bool SyscallFloor(const Corpus& corpus) {
  std::vector<char> head(4096), tail(128);
  for (const bench::CorpusFile& file : corpus.files) {
    struct stat st;
    if (::stat(file.path.c_str(), &st) != 0) return false;
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
    benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), st.st_size - 128));
    ::close(fd);
  }
  return true;
}

// False when a file was read without its title.
bool TagLibFileRef(const Corpus& corpus) {
  size_t titled = 0;
  for (const bench::CorpusFile& file : corpus.files) {
    TagLib::FileRef ref(file.path.c_str(), true, TagLib::AudioProperties::Fast);
    if (!ref.isNull() && ref.tag()) titled += !ref.tag()->title().isEmpty();
    if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
  }
  return titled == corpus.files.size();
}

// False when the scan missed files.
bool Scan(Corpus& corpus, bool readTags) {
  DBManager db;
  db.BeginScan();
  db.ScanDirectory(corpus.root, "*.mp3;*.wma", "Bench", readTags, -1);
  db.EndScan();
  if (db.GetCount() != static_cast<int>(corpus.files.size())) return false;
  if (readTags) {
    corpus.titledByScan = 0;
    for (const DBRecord* r : db.Records) corpus.titledByScan += !r->Title.empty();
  }
  return true;
}

// What is measured on each corpus, in the order of a round.
enum Measure : size_t { kFloor, kTagLib, kScan, kOneThread, kWalk, kMeasures };

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 3000);
  const int coverFiles = bench::TakeFilesOption(argc, argv, 1000, "--cover-files=");
  const int rounds = bench::TakeFilesOption(argc, argv, bench::kComparedRounds, "--rounds=");
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s [--files=N] [--cover-files=N] [--rounds=N]\n", argv[0]);
    return 2;
  }

  const std::string root = bench::MakeTempRoot("bench_scan");
  if (root.empty()) return 1;
  const std::vector<std::string> streams = bench::MakeLameStreams(root);
  Corpus& plain = corpora[0];
  Corpus& covers = corpora[1];
  plain.root = root + "/plain";
  covers.root = root + "/covers";
  fs::create_directories(plain.root);
  fs::create_directories(covers.root);
  // A hundred files a folder, as albums lie on a disc.
  plain.files = bench::WriteTaggedCorpus(plain.root, streams, files, 100);
  covers.files = bench::WriteCoverCorpus(covers.root, streams, coverFiles, 100);
  if (plain.files.empty() || covers.files.empty()) {
    std::fprintf(stderr, "cannot write the corpora in %s\n", root.c_str());
    fs::remove_all(root);
    return 1;
  }
  LoadTagLibraries();
  const bool id3 = Id3LibLoaded();
  UnloadTagLibraries();
  if (!id3) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");
  bench::PrintMachineLoad("the rates of the scan on its reading threads against those on one run low");

  // A failure is told once, after the runs.
  std::string failure;
  const auto check = [&failure](bool ok, const char* what, const Corpus& corpus) {
    if (!ok && failure.empty()) failure = std::string(what) + " (" + corpus.name + ")";
  };
  unsigned threadsBefore = 0;
  std::vector<bench::Contender> contenders;
  for (Corpus& corpus : corpora) {
    Corpus* const c = &corpus;
    contenders.push_back(
        {nullptr, [&, c] { check(SyscallFloor(*c), "a file could not be read", *c); }, nullptr});
    contenders.push_back(
        {nullptr, [&, c] { check(TagLibFileRef(*c), "TagLib read a file without title", *c); }, nullptr});
    // The scanning thread and its reading threads.
    contenders.push_back({nullptr, [&, c] { check(Scan(*c, true), "the scan missed files", *c); }, nullptr, 1,
                          ScanThreads() + 1});
    // Every file read on the scanning thread itself.
    contenders.push_back({[&] { threadsBefore = SetScanThreads(1); },
                          [&, c] { check(Scan(*c, true), "the scan on one thread missed files", *c); },
                          [&] { SetScanThreads(threadsBefore); }});
    // The walk and the records alone: what the scan adds to the tag reading. Without tags the scan
    // reads on its own thread.
    contenders.push_back(
        {nullptr, [&, c] { check(Scan(*c, false), "the scan without tags missed files", *c); }, nullptr});
  }
  // A scan of a few milliseconds is over before a busy machine's scheduler has shared its cores
  // out: each run is made to last a fifth of a second. The first run of each, untimed, also warms
  // what it reads.
  for (bench::Contender& c : contenders) {
    if (c.prepare) c.prepare();
    c.repeat = bench::RepeatFor(bench::Seconds(c.work), 0.2);
    if (c.after) c.after();
  }
  const bench::Interleaved runs(contenders, rounds);
  fs::remove_all(root);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }

  const auto index = [](size_t corpus, Measure m) { return corpus * kMeasures + m; };
  const auto line = [&](const char* name, Measure m) {
    std::printf("%-28s", name);
    for (size_t c = 0; c < std::size(corpora); ++c) {
      const double wall = runs.Median(index(c, m)), cpu = runs.CpuMedian(index(c, m));
      std::printf("%s%9.0f/s %8.1f ms %8.1f ms", c ? "   " : " ",
                  wall > 0 ? static_cast<double>(corpora[c].files.size()) / wall : 0.0, wall * 1e3,
                  cpu * 1e3);
    }
    std::printf("\n");
  };
  std::printf("\ntagged corpus: %d MPEG files in %d folders, %zu lame streams x %d tag kinds\n", files,
              (files + 99) / 100, streams.size(), bench::TagKindCount());
  std::printf(
      "cover corpus:  %d MPEG files in %d folders, %zu lame streams x %d kinds of tags with cover art\n",
      coverFiles, (coverFiles + 99) / 100, streams.size(), bench::CoverKindCount());
  std::printf("files the scan gave a title: %zu of %d tagged, %zu of %d with covers\n", plain.titledByScan,
              files, covers.titledByScan, coverFiles);
  std::printf("threads reading files: %u, beside the scanning thread\n", ScanThreads());
  std::printf(
      "rates from wall time, the median of %zu runs taken in turn, each of at least 0.2 s; a ratio is\n"
      "the median of the ratios within a turn; CPU time is that of all the process's threads\n\n",
      runs.Rounds());
  std::printf("%-28s %32s   %32s\n", "", "tagged corpus (files/s, wall, CPU)",
              "cover corpus (files/s, wall, CPU)");
  line("syscall floor (one thread)", kFloor);
  line("TagLib FileRef", kTagLib);
  line("ScanDirectory", kScan);
  line("ScanDirectory on one thread", kOneThread);
  line("ScanDirectory without tags", kWalk);

  static const char* const measured[kMeasures] = {"the floor", "TagLib", "the scan", "the one-thread scan",
                                                  "the scan without tags"};
  const auto goal = [&](Measure of, Measure over, size_t corpus, double least) {
    const bench::Verdict v = runs.JudgeRateAtLeast(index(corpus, of), index(corpus, over), least);
    return v.Say(measured[v.shortest % kMeasures]);
  };
  const struct {
    const char* name;
    Measure of, over;                // rates: of's files/s over over's
    double leastPlain, leastCovers;  // goals; 0 for none
  } ratios[] = {
      {"scan / TagLib", kScan, kTagLib, 5, 2},
      {"one-thread scan / TagLib", kOneThread, kTagLib, 0, 2},
      {"scan / one-thread floor", kScan, kFloor, 0.5, 0},
      {"scan / scan on one thread", kScan, kOneThread, 1, 1},
      {"one-thread scan / floor", kOneThread, kFloor, 0, 0},
      {"floor / scan without tags", kFloor, kWalk, 0, 0},
  };
  std::printf("\n%-32s %6s  %6s\n", "ratios", "tagged", "covers");
  for (const auto& r : ratios) {
    // The same files in the same round: a rate's ratio is the other way round of the times'.
    const double rp = runs.Ratio(index(0, r.over), index(0, r.of));
    const double rc = runs.Ratio(index(1, r.over), index(1, r.of));
    std::printf("%-32s %6.2f  %6.2f", r.name, rp, rc);
    if (r.leastPlain > 0 || r.leastCovers > 0) std::printf("   goal");
    if (r.leastPlain > 0)
      std::printf(" tagged >= %g: %s", r.leastPlain, goal(r.of, r.over, 0, r.leastPlain).c_str());
    if (r.leastCovers > 0)
      std::printf("%s covers >= %g: %s", r.leastPlain > 0 ? ";" : "", r.leastCovers,
                  goal(r.of, r.over, 1, r.leastCovers).c_str());
    std::printf("\n");
  }
  std::printf("(without tags every file is read on the scanning thread)\n");
  return 0;
}
