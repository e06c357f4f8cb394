// Tag reading per file: ReadTags over a corpus of tagged MPEG files (ID3v2.3 in several text
// encodings, MPEG frames, ID3v1), against the floor of the same run: open, read the first 4 KiB
// and the last 128 bytes, close. Prints files/s of both and their ratio.
//
// Usage: bench_tags [--files=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TaggedCorpus.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus;

void BM_ReadTags(benchmark::State& state) {
  size_t i = 0, withTitle = 0;
  for (auto _ : state) {
    DBRecord r;
    ReadTags(corpus[i], r);
    withTitle += !r.Title.empty();
    benchmark::DoNotOptimize(r.Title.data());
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  if (withTitle != static_cast<size_t>(state.iterations())) state.SkipWithError("a file read without title");
}

// MPEG data and ID3v1 only: what ReadTags costs without id3lib.
void BM_ReadTagsWithoutId3lib(benchmark::State& state) {
  UnloadId3Lib();
  size_t i = 0;
  for (auto _ : state) {
    DBRecord r;
    ReadTags(corpus[i], r);
    benchmark::DoNotOptimize(r.Title.data());
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  LoadTagLibraries();
}

void BM_SyscallFloor(benchmark::State& state) {
  std::vector<char> head(4096), tail(128);
  size_t i = 0;
  for (auto _ : state) {
    const int fd = ::open(corpus[i].c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
    benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), st.st_size - 128));
    ::close(fd);
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SyscallFloor);
BENCHMARK(BM_ReadTags);
BENCHMARK(BM_ReadTagsWithoutId3lib);

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 2000);
  benchmark::Initialize(&argc, argv);

  const std::string dir = bench::MakeTempRoot("bench_tags");
  if (dir.empty()) return 1;
  corpus = bench::WriteTaggedCorpus(dir, files, 0);
  if (corpus.empty()) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  LoadTagLibraries();
  if (!Id3LibLoaded()) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");

  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  UnloadTagLibraries();
  fs::remove_all(dir);

  const double floor = reporter.rates["BM_SyscallFloor"];
  const double read = reporter.rates["BM_ReadTags"];
  const double mpegOnly = reporter.rates["BM_ReadTagsWithoutId3lib"];
  std::printf("\ncorpus: %d tagged MPEG files\n", files);
  std::printf("syscall floor:            %10.0f files/s\n", floor);
  std::printf("ReadTags:                 %10.0f files/s  (floor / ReadTags = %.2f)\n", read,
              read > 0 ? floor / read : 0.0);
  std::printf("ReadTags without id3lib:  %10.0f files/s  (floor / this = %.2f)\n", mpegOnly,
              mpegOnly > 0 ? floor / mpegOnly : 0.0);
  return 0;
}
