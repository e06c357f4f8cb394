// Tag reading per file: ReadTags over the tagged corpus (lame's streams with ID3v2.3, ID3v2.4 and
// ID3v1 tags in every text encoding), against two references on the same files in the same run:
// the syscall floor (open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef
// reading tag and audio properties. Prints files/s of each, their ratios, and how many files gave
// the title their tags hold.
//
// Usage: bench_tags [--files=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TaggedCorpus.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::vector<bench::CorpusFile> corpus;

void BM_SyscallFloor(benchmark::State& state) {
  std::vector<char> head(4096), tail(128);
  size_t i = 0;
  for (auto _ : state) {
    const int fd = ::open(corpus[i].path.c_str(), O_RDONLY | O_CLOEXEC);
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

void BM_TagLibFileRef(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    TagLib::FileRef ref(corpus[i].path.c_str(), true, TagLib::AudioProperties::Fast);
    if (ref.tag()) benchmark::DoNotOptimize(ref.tag()->title().size());
    if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadTags(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    DBRecord r;
    ReadTags(corpus[i].path, r);
    benchmark::DoNotOptimize(r.Title.data());
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// MPEG data and ID3v1 only: what ReadTags costs without id3lib.
void BM_ReadTagsWithoutId3lib(benchmark::State& state) {
  UnloadId3Lib();
  size_t i = 0;
  for (auto _ : state) {
    DBRecord r;
    ReadTags(corpus[i].path, r);
    benchmark::DoNotOptimize(r.Title.data());
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  LoadTagLibraries();
}

BENCHMARK(BM_SyscallFloor);
BENCHMARK(BM_TagLibFileRef);
BENCHMARK(BM_ReadTags);
BENCHMARK(BM_ReadTagsWithoutId3lib);

// Files whose title ReadTags gives as their tags hold it, by kind; the kinds that fall short.
void CheckTitles(size_t& right, std::map<std::string, int>& wrongKinds) {
  right = 0;
  for (const bench::CorpusFile& file : corpus) {
    DBRecord r;
    ReadTags(file.path, r);
    if (r.Title == file.title)
      ++right;
    else
      ++wrongKinds[file.kind.substr(file.kind.find(", ") + 2)];
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::TakeFilesOption(argc, argv, 2000);
  benchmark::Initialize(&argc, argv);

  const std::string dir = bench::MakeTempRoot("bench_tags");
  if (dir.empty()) return 1;
  const std::vector<std::string> streams = bench::MakeLameStreams(dir);
  corpus = bench::WriteTaggedCorpus(dir, streams, files, 0);
  if (corpus.empty()) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  LoadTagLibraries();
  if (!Id3LibLoaded()) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");
  size_t right = 0;
  std::map<std::string, int> wrongKinds;
  CheckTitles(right, wrongKinds);

  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  UnloadTagLibraries();
  fs::remove_all(dir);

  const double floor = reporter.rates["BM_SyscallFloor"];
  const double taglib = reporter.rates["BM_TagLibFileRef"];
  const double read = reporter.rates["BM_ReadTags"];
  const double mpegOnly = reporter.rates["BM_ReadTagsWithoutId3lib"];
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\ncorpus: %d MPEG files, %zu lame streams x %d tag kinds\n", files, streams.size(),
              bench::TagKindCount());
  std::printf("titles read as tagged: %zu of %d\n", right, files);
  for (const auto& [kind, n] : wrongKinds) std::printf("  not read: %4d  %s\n", n, kind.c_str());
  std::printf("syscall floor:            %10.0f files/s\n", floor);
  std::printf("TagLib FileRef:           %10.0f files/s  (floor / TagLib = %.2f)\n", taglib,
              ratio(floor, taglib));
  std::printf(
      "ReadTags:                 %10.0f files/s  (floor / ReadTags = %.2f, ReadTags / TagLib = %.2f)\n", read,
      ratio(floor, read), ratio(read, taglib));
  std::printf("ReadTags without id3lib:  %10.0f files/s  (floor / this = %.2f)\n", mpegOnly,
              ratio(floor, mpegOnly));
  return 0;
}
