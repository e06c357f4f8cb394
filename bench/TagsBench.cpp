// Tag reading per file: ReadTags over the tagged corpus (lame's streams with ID3v2.3, ID3v2.4 and
// ID3v1 tags in every text encoding), against two references on the same files in the same run:
// the syscall floor (open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef
// reading tag and audio properties. Prints files/s of each from wall time (the median of repeated
// runs, the runs of all benchmarks interleaved) with the CPU time beside, their ratios, and how
// many files gave the title their tags hold.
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

// Wall time for the rates, the CPU time of every thread beside it.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(BM_SyscallFloor)->Apply(Timed);
BENCHMARK(BM_TagLibFileRef)->Apply(Timed);
BENCHMARK(BM_ReadTags)->Apply(Timed);
BENCHMARK(BM_ReadTagsWithoutId3lib)->Apply(Timed);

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
  std::vector<char*> args = bench::WithRunFlags(argc, argv, 9);
  benchmark::Initialize(&argc, args.data());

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

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  UnloadTagLibraries();
  fs::remove_all(dir);

  const auto floor = reporter.Of("BM_SyscallFloor");
  const auto taglib = reporter.Of("BM_TagLibFileRef");
  const auto read = reporter.Of("BM_ReadTags");
  const auto mpegOnly = reporter.Of("BM_ReadTagsWithoutId3lib");
  const auto rate = [](const bench::MedianReporter::Times& t) { return t.wall > 0 ? 1 / t.wall : 0.0; };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const auto line = [&](const char* name, const bench::MedianReporter::Times& t) {
    std::printf("%-24s %10.0f files/s  %7.1f us wall  %7.1f us CPU time a file\n", name, rate(t),
                t.wall * 1e6, t.cpu * 1e6);
  };
  std::printf("\ncorpus: %d MPEG files, %zu lame streams x %d tag kinds\n", files, streams.size(),
              bench::TagKindCount());
  std::printf("titles read as tagged: %zu of %d\n", right, files);
  for (const auto& [kind, n] : wrongKinds) std::printf("  not read: %4d  %s\n", n, kind.c_str());
  std::printf("rates from wall time, the median of %zu runs\n\n", read.runs);
  line("syscall floor", floor);
  line("TagLib FileRef", taglib);
  line("ReadTags", read);
  line("ReadTags without id3lib", mpegOnly);
  std::printf(
      "\nfloor / TagLib %.2f;  floor / ReadTags %.2f;  ReadTags / TagLib %.2f;  floor / without id3lib "
      "%.2f\n",
      ratio(rate(floor), rate(taglib)), ratio(rate(floor), rate(read)), ratio(rate(read), rate(taglib)),
      ratio(rate(floor), rate(mpegOnly)));
  return 0;
}
