// The directory scan with tags read (DBManager::ScanDirectory) over the tagged corpus (lame's
// streams with ID3v2.3, ID3v2.4 and ID3v1 tags in every text encoding, a hundred files a folder),
// against two references on the same files in the same run: the one-thread syscall floor (stat,
// open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef reading tag and
// audio properties of every file. The scan reads on several threads, so every rate is taken from
// wall time: the median of repeated runs, the runs of all benchmarks interleaved. The CPU time of
// all the process's threads is printed beside it.
//
// Usage: bench_scan [--files=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TaggedCorpus.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Dbscan.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::string root;
std::vector<bench::CorpusFile> corpus;

void BM_SyscallFloor(benchmark::State& state) {
  std::vector<char> head(4096), tail(128);
  for (auto _ : state) {
    for (const bench::CorpusFile& file : corpus) {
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
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}

void BM_TagLibFileRef(benchmark::State& state) {
  size_t titled = 0;
  for (auto _ : state) {
    for (const bench::CorpusFile& file : corpus) {
      TagLib::FileRef ref(file.path.c_str(), true, TagLib::AudioProperties::Fast);
      if (!ref.isNull() && ref.tag()) titled += !ref.tag()->title().isEmpty();
      if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
  if (titled != state.iterations() * corpus.size()) state.SkipWithError("a file read without title");
}

size_t titledByScan = 0;

void Scan(benchmark::State& state, bool readTags) {
  for (auto _ : state) {
    DBManager db;
    db.BeginScan();
    db.ScanDirectory(root, "*.mp3;*.wma", "Bench", readTags, -1);
    db.EndScan();
    if (db.GetCount() != static_cast<int>(corpus.size())) {
      state.SkipWithError("the scan missed files");
      return;
    }
    if (readTags) {
      titledByScan = 0;
      for (const DBRecord* r : db.Records) titledByScan += !r->Title.empty();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}

void BM_ScanDirectory(benchmark::State& state) {
  Scan(state, true);
}
// Every file read on the scanning thread itself.
void BM_ScanDirectoryOneThread(benchmark::State& state) {
  const unsigned before = SetScanThreads(1);
  Scan(state, true);
  SetScanThreads(before);
}
// The walk and the records alone: what the scan adds to the tag reading. Without tags the scan
// reads on its own thread.
void BM_ScanDirectoryNoTags(benchmark::State& state) {
  Scan(state, false);
}

// Wall time for the rates, the CPU time of every thread beside it.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(BM_SyscallFloor)->Apply(Timed);
BENCHMARK(BM_TagLibFileRef)->Apply(Timed);
BENCHMARK(BM_ScanDirectory)->Apply(Timed);
BENCHMARK(BM_ScanDirectoryOneThread)->Apply(Timed);
BENCHMARK(BM_ScanDirectoryNoTags)->Apply(Timed);

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 3000);
  std::vector<char*> args = bench::WithRunFlags(argc, argv, 9);
  benchmark::Initialize(&argc, args.data());

  root = bench::MakeTempRoot("bench_scan");
  if (root.empty()) return 1;
  const std::vector<std::string> streams = bench::MakeLameStreams(root);
  corpus = bench::WriteTaggedCorpus(root, streams, files,
                                    100);  // a hundred files a folder, as albums lie on a disc
  if (corpus.empty()) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", root.c_str());
    fs::remove_all(root);
    return 1;
  }
  LoadTagLibraries();
  const bool id3 = Id3LibLoaded();
  UnloadTagLibraries();
  if (!id3) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(root);

  const auto floor = reporter.Of("BM_SyscallFloor");
  const auto taglib = reporter.Of("BM_TagLibFileRef");
  const auto scan = reporter.Of("BM_ScanDirectory");
  const auto oneThread = reporter.Of("BM_ScanDirectoryOneThread");
  const auto walk = reporter.Of("BM_ScanDirectoryNoTags");
  const auto rate = [&](const bench::MedianReporter::Times& t) { return t.wall > 0 ? files / t.wall : 0.0; };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const auto line = [&](const char* name, const bench::MedianReporter::Times& t) {
    std::printf("%-28s %10.0f files/s  %8.1f ms wall  %8.1f ms CPU time\n", name, rate(t), t.wall * 1e3,
                t.cpu * 1e3);
  };
  std::printf("\ncorpus: %d MPEG files in %d folders, %zu lame streams x %d tag kinds\n", files,
              (files + 99) / 100, streams.size(), bench::TagKindCount());
  std::printf("files the scan gave a title: %zu of %d\n", titledByScan, files);
  std::printf("threads reading files: %u, beside the scanning thread\n", ScanThreads());
  std::printf(
      "rates from wall time, the median of %zu runs; CPU time is that of all the process's threads\n\n",
      scan.runs);
  line("syscall floor (one thread)", floor);
  line("TagLib FileRef", taglib);
  line("ScanDirectory", scan);
  line("ScanDirectory on one thread", oneThread);
  line("ScanDirectory without tags", walk);
  const auto goal = [](double value, double least) { return value >= least ? "met" : "MISSED"; };
  const double overTagLib = ratio(rate(scan), rate(taglib));
  const double overFloor = ratio(rate(scan), rate(floor));
  const double overOne = ratio(rate(scan), rate(oneThread));
  std::printf("\nscan / TagLib                   %5.2f  (goal >= 2: %s)\n", overTagLib, goal(overTagLib, 2));
  std::printf("scan / one-thread floor         %5.2f  (goal >= 0.5: %s)\n", overFloor, goal(overFloor, 0.5));
  std::printf("scan / scan on one thread       %5.2f  (goal >= 1, never slower: %s)\n", overOne,
              goal(overOne, 1));
  std::printf("one-thread scan / TagLib        %5.2f;  one-thread scan / floor %5.2f\n",
              ratio(rate(oneThread), rate(taglib)), ratio(rate(oneThread), rate(floor)));
  std::printf(
      "floor / scan without tags       %5.2f  (without tags every file is read on the scanning thread)\n",
      ratio(rate(floor), rate(walk)));
  return 0;
}
