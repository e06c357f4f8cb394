// Tag reading per file: ReadTags over two corpora, the tagged corpus (lame's streams with ID3v2.3,
// ID3v2.4 and ID3v1 tags in every text encoding) and the cover corpus (the same streams with cover
// art of 100 KB to 1 MB in ID3v2.3 and v2.4 tags, as taggers write them), each against two
// references on the same files in the same run:
// the syscall floor (open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef
// reading tag and audio properties. Prints files/s of each from wall time (the median of repeated
// runs, the runs of all benchmarks interleaved) with the CPU time beside, their ratios, and how
// many files gave the title their tags hold.
//
// Usage: bench_tags [--files=N] [--cover-files=N] [Google Benchmark options]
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
#include <utility>
#include <vector>

#include "TaggedCorpus.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  const char* name;  // the suffix of its benchmarks' names
  std::vector<bench::CorpusFile> files;
};

Corpus corpora[] = {{"plain", {}}, {"covers", {}}};

void SyscallFloor(benchmark::State& state, const Corpus& corpus) {
  std::vector<char> head(4096), tail(128);
  size_t i = 0;
  for (auto _ : state) {
    const int fd = ::open(corpus.files[i].path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
    benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), st.st_size - 128));
    ::close(fd);
    if (++i == corpus.files.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void TagLibFileRef(benchmark::State& state, const Corpus& corpus) {
  size_t i = 0;
  for (auto _ : state) {
    TagLib::FileRef ref(corpus.files[i].path.c_str(), true, TagLib::AudioProperties::Fast);
    if (ref.tag()) benchmark::DoNotOptimize(ref.tag()->title().size());
    if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
    if (++i == corpus.files.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void ReadTagsOfEach(benchmark::State& state, const Corpus& corpus) {
  size_t i = 0;
  for (auto _ : state) {
    DBRecord r;
    ReadTags(corpus.files[i].path, r);
    benchmark::DoNotOptimize(r.Title.data());
    if (++i == corpus.files.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// MPEG data and ID3v1 only: what ReadTags costs without id3lib.
void ReadTagsWithoutId3lib(benchmark::State& state, const Corpus& corpus) {
  UnloadId3Lib();
  ReadTagsOfEach(state, corpus);
  LoadTagLibraries();
}

// Wall time for the rates, the CPU time of every thread beside it.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
}

using Measure = void (*)(benchmark::State&, const Corpus&);
const std::pair<const char*, Measure> kMeasures[] = {
    {"BM_SyscallFloor", SyscallFloor},
    {"BM_TagLibFileRef", TagLibFileRef},
    {"BM_ReadTags", ReadTagsOfEach},
    {"BM_ReadTagsWithoutId3lib", ReadTagsWithoutId3lib},
};

std::string NameOf(const char* measure, const Corpus& corpus) {
  return std::string(measure) + "_" + corpus.name;
}

// Files whose title ReadTags gives as their tags hold it, by kind; the kinds that fall short.
void CheckTitles(const Corpus& corpus, size_t& right, std::map<std::string, int>& wrongKinds) {
  right = 0;
  for (const bench::CorpusFile& file : corpus.files) {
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
  const int coverFiles = bench::TakeFilesOption(argc, argv, 1000, "--cover-files=");
  std::vector<char*> args = bench::WithRunFlags(argc, argv, 9);
  benchmark::Initialize(&argc, args.data());

  const std::string dir = bench::MakeTempRoot("bench_tags");
  if (dir.empty()) return 1;
  const std::vector<std::string> streams = bench::MakeLameStreams(dir);
  Corpus& plain = corpora[0];
  Corpus& covers = corpora[1];
  fs::create_directories(dir + "/plain");
  fs::create_directories(dir + "/covers");
  plain.files = bench::WriteTaggedCorpus(dir + "/plain", streams, files, 0);
  covers.files = bench::WriteCoverCorpus(dir + "/covers", streams, coverFiles, 0);
  if (plain.files.empty() || covers.files.empty()) {
    std::fprintf(stderr, "cannot write the corpora in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  LoadTagLibraries();
  if (!Id3LibLoaded()) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");
  size_t right[2] = {0, 0};
  std::map<std::string, int> wrongKinds;
  CheckTitles(plain, right[0], wrongKinds);
  CheckTitles(covers, right[1], wrongKinds);

  for (const Corpus& corpus : corpora)
    for (const auto& [measure, run] : kMeasures)
      benchmark::RegisterBenchmark(NameOf(measure, corpus).c_str(), [run = run,
                                                                     &corpus](benchmark::State& s) {
        run(s, corpus);
      })->Apply(Timed);

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  UnloadTagLibraries();
  fs::remove_all(dir);

  struct Figures {
    bench::MedianReporter::Times floor, taglib, read, mpegOnly;
  };
  const auto figuresOf = [&](const Corpus& c) {
    return Figures{reporter.Of(NameOf("BM_SyscallFloor", c)), reporter.Of(NameOf("BM_TagLibFileRef", c)),
                   reporter.Of(NameOf("BM_ReadTags", c)), reporter.Of(NameOf("BM_ReadTagsWithoutId3lib", c))};
  };
  const Figures p = figuresOf(plain), c = figuresOf(covers);
  const auto rate = [](const bench::MedianReporter::Times& t) { return t.wall > 0 ? 1 / t.wall : 0.0; };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  using T = const bench::MedianReporter::Times&;
  const auto line = [&](const char* name, auto pick) {
    T tp = pick(p);
    T tc = pick(c);
    std::printf("%-24s %9.0f/s %7.1f us %7.1f us   %9.0f/s %7.1f us %7.1f us\n", name, rate(tp),
                tp.wall * 1e6, tp.cpu * 1e6, rate(tc), tc.wall * 1e6, tc.cpu * 1e6);
  };
  std::printf("\ntagged corpus: %d MPEG files, %zu lame streams x %d tag kinds\n", files, streams.size(),
              bench::TagKindCount());
  std::printf("cover corpus:  %d MPEG files, %zu lame streams x %d kinds of tags with cover art\n",
              coverFiles, streams.size(), bench::CoverKindCount());
  std::printf("titles read as tagged: %zu of %d tagged, %zu of %d with covers\n", right[0], files, right[1],
              coverFiles);
  for (const auto& [kind, n] : wrongKinds) std::printf("  not read: %4d  %s\n", n, kind.c_str());
  std::printf("rates from wall time, the median of %zu runs; times a file\n\n", p.read.runs);
  std::printf("%-24s %31s   %31s\n", "", "tagged corpus (files/s, wall, CPU)",
              "cover corpus (files/s, wall, CPU)");
  line("syscall floor", [](const Figures& f) -> T { return f.floor; });
  line("TagLib FileRef", [](const Figures& f) -> T { return f.taglib; });
  line("ReadTags", [](const Figures& f) -> T { return f.read; });
  line("ReadTags without id3lib", [](const Figures& f) -> T { return f.mpegOnly; });

  const auto goal = [](double value, double least) { return value >= least ? "met" : "MISSED"; };
  const double overTagLib[2] = {ratio(rate(p.read), rate(p.taglib)), ratio(rate(c.read), rate(c.taglib))};
  std::printf("\n%-28s %6s  %6s\n", "ratios", "tagged", "covers");
  std::printf("%-28s %6.2f  %6.2f   goal covers >= 2: %s\n", "ReadTags / TagLib", overTagLib[0],
              overTagLib[1], goal(overTagLib[1], 2));
  std::printf("%-28s %6.2f  %6.2f\n", "floor / ReadTags", ratio(rate(p.floor), rate(p.read)),
              ratio(rate(c.floor), rate(c.read)));
  std::printf("%-28s %6.2f  %6.2f\n", "floor / TagLib", ratio(rate(p.floor), rate(p.taglib)),
              ratio(rate(c.floor), rate(c.taglib)));
  std::printf("%-28s %6.2f  %6.2f\n", "floor / without id3lib", ratio(rate(p.floor), rate(p.mpegOnly)),
              ratio(rate(c.floor), rate(c.mpegOnly)));
  return 0;
}
