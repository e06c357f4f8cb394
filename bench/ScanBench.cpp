// The directory scan with tags read (DBManager::ScanDirectory) over the tagged corpus (lame's
// streams with ID3v2.3, ID3v2.4 and ID3v1 tags in every text encoding, a hundred files a folder),
// against two references on the same files in the same run: the one-thread syscall floor (stat,
// open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef reading tag and
// audio properties of every file. Prints files/s of each and the ratios.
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
// The walk and the records alone: what the scan adds to the tag reading.
void BM_ScanDirectoryNoTags(benchmark::State& state) {
  Scan(state, false);
}

BENCHMARK(BM_SyscallFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibFileRef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectoryOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectoryNoTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 3000);
  benchmark::Initialize(&argc, argv);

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

  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(root);

  const double floor = reporter.rates["BM_SyscallFloor"];
  const double taglib = reporter.rates["BM_TagLibFileRef"];
  const double scan = reporter.rates["BM_ScanDirectory"];
  const double oneThread = reporter.rates["BM_ScanDirectoryOneThread"];
  const double walk = reporter.rates["BM_ScanDirectoryNoTags"];
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\ncorpus: %d MPEG files in %d folders, %zu lame streams x %d tag kinds\n", files,
              (files + 99) / 100, streams.size(), bench::TagKindCount());
  std::printf("files the scan gave a title: %zu of %d\n", titledByScan, files);
  std::printf("threads reading files: %u\n", ScanThreads());
  std::printf("syscall floor (one thread):  %10.0f files/s\n", floor);
  std::printf("TagLib FileRef:              %10.0f files/s  (floor / TagLib = %.2f)\n", taglib,
              ratio(floor, taglib));
  std::printf(
      "ScanDirectory:               %10.0f files/s  (scan / TagLib = %.2f, goal >= 2; scan / floor = %.2f, "
      "goal >= 0.5)\n",
      scan, ratio(scan, taglib), ratio(scan, floor));
  std::printf("ScanDirectory on one thread:  %10.0f files/s  (scan / TagLib = %.2f; scan / floor = %.2f)\n",
              oneThread, ratio(oneThread, taglib), ratio(oneThread, floor));
  std::printf("ScanDirectory without tags:  %10.0f files/s  (floor / this = %.2f)\n", walk,
              ratio(floor, walk));
  return 0;
}
