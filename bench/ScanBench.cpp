// The directory scan with tags read (DBManager::ScanDirectory) over two corpora, a hundred files a
// folder: the tagged corpus (lame's streams with ID3v2.3, ID3v2.4 and ID3v1 tags in every text
// encoding) and the cover corpus (the same streams with cover art of 100 KB to 1 MB in ID3v2.3 and
// v2.4 tags, as taggers write them). Each is measured against two references on the same files in
// the same run: the one-thread syscall floor (stat,
// open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef reading tag and
// audio properties of every file. The scan reads on several threads, so every rate is taken from
// wall time: the median of repeated runs, the runs of all benchmarks interleaved. The CPU time of
// all the process's threads is printed beside it.
//
// Usage: bench_scan [--files=N] [--cover-files=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TaggedCorpus.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Dbscan.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  const char* name;  // the suffix of its benchmarks' names
  std::string root;
  std::vector<bench::CorpusFile> files;
  size_t titledByScan = 0;
};

Corpus corpora[] = {{"plain", {}, {}}, {"covers", {}, {}}};

void SyscallFloor(benchmark::State& state, const Corpus& corpus) {
  std::vector<char> head(4096), tail(128);
  for (auto _ : state) {
    for (const bench::CorpusFile& file : corpus.files) {
      struct stat st;
      if (::stat(file.path.c_str(), &st) != 0) {
        state.SkipWithError("stat failed");
        return;
      }
      const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        state.SkipWithError("open failed");
        return;
      }
      benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
      benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), st.st_size - 128));
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.files.size()));
}

void TagLibFileRef(benchmark::State& state, const Corpus& corpus) {
  size_t titled = 0;
  for (auto _ : state) {
    for (const bench::CorpusFile& file : corpus.files) {
      TagLib::FileRef ref(file.path.c_str(), true, TagLib::AudioProperties::Fast);
      if (!ref.isNull() && ref.tag()) titled += !ref.tag()->title().isEmpty();
      if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.files.size()));
  if (titled != state.iterations() * corpus.files.size()) state.SkipWithError("a file read without title");
}

void Scan(benchmark::State& state, Corpus& corpus, bool readTags) {
  for (auto _ : state) {
    DBManager db;
    db.BeginScan();
    db.ScanDirectory(corpus.root, "*.mp3;*.wma", "Bench", readTags, -1);
    db.EndScan();
    if (db.GetCount() != static_cast<int>(corpus.files.size())) {
      state.SkipWithError("the scan missed files");
      return;
    }
    if (readTags) {
      corpus.titledByScan = 0;
      for (const DBRecord* r : db.Records) corpus.titledByScan += !r->Title.empty();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.files.size()));
}

void ScanDirectory(benchmark::State& state, Corpus& corpus) {
  Scan(state, corpus, true);
}
// Every file read on the scanning thread itself.
void ScanDirectoryOneThread(benchmark::State& state, Corpus& corpus) {
  const unsigned before = SetScanThreads(1);
  Scan(state, corpus, true);
  SetScanThreads(before);
}
// The walk and the records alone: what the scan adds to the tag reading. Without tags the scan
// reads on its own thread.
void ScanDirectoryNoTags(benchmark::State& state, Corpus& corpus) {
  Scan(state, corpus, false);
}

// Wall time for the rates, the CPU time of every thread beside it.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

using Measure = void (*)(benchmark::State&, Corpus&);
const std::pair<const char*, Measure> kMeasures[] = {
    {"BM_SyscallFloor", [](benchmark::State& s, Corpus& c) { SyscallFloor(s, c); }},
    {"BM_TagLibFileRef", [](benchmark::State& s, Corpus& c) { TagLibFileRef(s, c); }},
    {"BM_ScanDirectory", ScanDirectory},
    {"BM_ScanDirectoryOneThread", ScanDirectoryOneThread},
    {"BM_ScanDirectoryNoTags", ScanDirectoryNoTags},
};

std::string NameOf(const char* measure, const Corpus& corpus) {
  return std::string(measure) + "_" + corpus.name;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 3000);
  const int coverFiles = bench::TakeFilesOption(argc, argv, 1000, "--cover-files=");
  std::vector<char*> args = bench::WithRunFlags(argc, argv, 9);
  benchmark::Initialize(&argc, args.data());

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

  for (Corpus& corpus : corpora)
    for (const auto& [measure, run] : kMeasures)
      benchmark::RegisterBenchmark(NameOf(measure, corpus).c_str(), [run = run,
                                                                     &corpus](benchmark::State& s) {
        run(s, corpus);
      })->Apply(Timed);

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(root);

  struct Figures {
    bench::MedianReporter::Times floor, taglib, scan, oneThread, walk;
    double count = 0;
  };
  const auto figuresOf = [&](const Corpus& c) {
    Figures f;
    f.floor = reporter.Of(NameOf("BM_SyscallFloor", c));
    f.taglib = reporter.Of(NameOf("BM_TagLibFileRef", c));
    f.scan = reporter.Of(NameOf("BM_ScanDirectory", c));
    f.oneThread = reporter.Of(NameOf("BM_ScanDirectoryOneThread", c));
    f.walk = reporter.Of(NameOf("BM_ScanDirectoryNoTags", c));
    f.count = static_cast<double>(c.files.size());
    return f;
  };
  const Figures p = figuresOf(plain), c = figuresOf(covers);
  const auto rate = [](const Figures& f, const bench::MedianReporter::Times& t) {
    return t.wall > 0 ? f.count / t.wall : 0.0;
  };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const auto line = [&](const char* name, auto pick) {
    const bench::MedianReporter::Times& tp = pick(p);
    const bench::MedianReporter::Times& tc = pick(c);
    std::printf("%-28s %9.0f/s %8.1f ms %8.1f ms   %9.0f/s %8.1f ms %8.1f ms\n", name, rate(p, tp),
                tp.wall * 1e3, tp.cpu * 1e3, rate(c, tc), tc.wall * 1e3, tc.cpu * 1e3);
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
      "rates from wall time, the median of %zu runs; CPU time is that of all the process's threads\n\n",
      p.scan.runs);
  std::printf("%-28s %32s   %32s\n", "", "tagged corpus (files/s, wall, CPU)",
              "cover corpus (files/s, wall, CPU)");
  using T = const bench::MedianReporter::Times&;
  line("syscall floor (one thread)", [](const Figures& f) -> T { return f.floor; });
  line("TagLib FileRef", [](const Figures& f) -> T { return f.taglib; });
  line("ScanDirectory", [](const Figures& f) -> T { return f.scan; });
  line("ScanDirectory on one thread", [](const Figures& f) -> T { return f.oneThread; });
  line("ScanDirectory without tags", [](const Figures& f) -> T { return f.walk; });

  const auto goal = [](double value, double least) { return value >= least ? "met" : "MISSED"; };
  using Pick = bench::MedianReporter::Times Figures::*;
  const struct {
    const char* name;
    Pick of, over;
    double leastPlain, leastCovers;  // goals; 0 for none
  } ratios[] = {
      {"scan / TagLib", &Figures::scan, &Figures::taglib, 5, 2},
      {"one-thread scan / TagLib", &Figures::oneThread, &Figures::taglib, 0, 2},
      {"scan / one-thread floor", &Figures::scan, &Figures::floor, 0.5, 0},
      {"scan / scan on one thread", &Figures::scan, &Figures::oneThread, 1, 1},
      {"one-thread scan / floor", &Figures::oneThread, &Figures::floor, 0, 0},
      {"floor / scan without tags", &Figures::floor, &Figures::walk, 0, 0},
  };
  std::printf("\n%-32s %6s  %6s\n", "ratios", "tagged", "covers");
  for (const auto& r : ratios) {
    const double rp = ratio(rate(p, p.*r.of), rate(p, p.*r.over));
    const double rc = ratio(rate(c, c.*r.of), rate(c, c.*r.over));
    std::printf("%-32s %6.2f  %6.2f", r.name, rp, rc);
    if (r.leastPlain > 0 || r.leastCovers > 0) std::printf("   goal");
    if (r.leastPlain > 0) std::printf(" tagged >= %g: %s", r.leastPlain, goal(rp, r.leastPlain));
    if (r.leastCovers > 0)
      std::printf("%s covers >= %g: %s", r.leastPlain > 0 ? ";" : "", r.leastCovers, goal(rc, r.leastCovers));
    std::printf("\n");
  }
  std::printf("(without tags every file is read on the scanning thread)\n");
  return 0;
}
