// The directory scan with tags read (DBManager::ScanDirectory) over a corpus of tagged MPEG files,
// against two references in the same run: the syscall floor (stat, open, read the first 4 KiB and
// the last 128 bytes, close) and TagLib's FileRef reading tag and audio properties of every file.
// Prints files/s of each and the ratios.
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
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::string root;
std::vector<std::string> corpus;

void BM_SyscallFloor(benchmark::State& state) {
  std::vector<char> head(4096), tail(128);
  for (auto _ : state) {
    for (const std::string& path : corpus) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) {
        state.SkipWithError("stat failed");
        return;
      }
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    for (const std::string& path : corpus) {
      TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
      if (!ref.isNull() && ref.tag()) titled += !ref.tag()->title().isEmpty();
      if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
  if (titled != state.iterations() * corpus.size()) state.SkipWithError("a file read without title");
}

void Scan(benchmark::State& state, bool readTags) {
  for (auto _ : state) {
    DBManager db;
    db.BeginScan();
    db.ScanDirectory(root, "*.mp3;*.wma", "Bench", readTags, -1);
    db.EndScan();
    if (db.GetCount() != static_cast<int>(corpus.size()) || db.Records.back()->Title.empty() == readTags) {
      state.SkipWithError("the scan missed files or tags");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}

void BM_ScanDirectory(benchmark::State& state) {
  Scan(state, true);
}
// The walk and the records alone: what the scan adds to the tag reading.
void BM_ScanDirectoryNoTags(benchmark::State& state) {
  Scan(state, false);
}

BENCHMARK(BM_SyscallFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibFileRef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectoryNoTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 3000);
  benchmark::Initialize(&argc, argv);

  root = bench::MakeTempRoot("bench_scan");
  if (root.empty()) return 1;
  corpus = bench::WriteTaggedCorpus(root, files, 100);  // a hundred files a folder, as albums lie on a disc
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
  const double walk = reporter.rates["BM_ScanDirectoryNoTags"];
  std::printf("\ncorpus: %d tagged MPEG files in %d folders\n", files, (files + 99) / 100);
  std::printf("syscall floor:     %10.0f files/s\n", floor);
  std::printf("TagLib FileRef:    %10.0f files/s  (floor / TagLib = %.2f)\n", taglib,
              taglib > 0 ? floor / taglib : 0.0);
  std::printf("ScanDirectory:     %10.0f files/s  (floor / scan = %.2f, TagLib / scan = %.2f)\n", scan,
              scan > 0 ? floor / scan : 0.0, scan > 0 ? taglib / scan : 0.0);
  std::printf("ScanDirectory without tags: %10.0f files/s  (floor / this = %.2f)\n", walk,
              walk > 0 ? floor / walk : 0.0);
  return 0;
}
