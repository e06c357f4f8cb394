// Tag reading per file: ReadTags over two corpora, the tagged corpus (lame's streams with ID3v2.3,
// ID3v2.4 and ID3v1 tags in every text encoding) and the cover corpus (the same streams with cover
// art of 100 KB to 1 MB in ID3v2.3 and v2.4 tags, as taggers write them), and a small corpus of
// 320 kbit/s CBR streams, short and long, whose frames are all of the largest size (their length
// comes from the Info frame's count: a walk over their frames would show in their bytes read), each
// against two
// references on the same files in the same run:
// the syscall floor (open, read the first 4 KiB and the last 128 bytes, close) and TagLib's FileRef
// reading tag and audio properties. Prints files/s of each from wall time (the median of repeated
// runs, the runs of all benchmarks interleaved) with the CPU time beside, their ratios, and how
// many files gave the title their tags hold. Wall time swings on a busy machine; the instructions
// each reading takes a file do not: when valgrind is installed, the program counts them by running
// itself once more under callgrind, over the files of each corpus (--counted-files=N: the first N
// by name), and prints their ratios beside those of the wall time.
//
// Usage: bench_tags [--files=N] [--cover-files=N] [--top-files=N] [--counted-files=N]
//                   [Google Benchmark options]
// (--count-instructions=DIR is the counting run's own)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TaggedCorpus.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HAVE_CALLGRIND 1
#else
#define HAVE_CALLGRIND 0
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Corpus {
  const char* name;  // the suffix of its benchmarks' names
  std::vector<bench::CorpusFile> files;
};

Corpus corpora[] = {{"plain", {}}, {"covers", {}}, {"toprate", {}}};

// What each measure does with one file.
void FloorOf(const std::string& path) {
  static std::vector<char> head(4096), tail(128);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0) {
    benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
    benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), st.st_size - 128));
  }
  ::close(fd);
}

void TagLibOf(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (ref.tag()) benchmark::DoNotOptimize(ref.tag()->title().size());
  if (ref.audioProperties()) benchmark::DoNotOptimize(ref.audioProperties()->lengthInSeconds());
}

void ReadTagsOf(const std::string& path) {
  DBRecord r;
  ReadTags(path, r);
  benchmark::DoNotOptimize(r.Title.data());
}

void Each(benchmark::State& state, const Corpus& corpus, void (*of)(const std::string&)) {
  size_t i = 0;
  for (auto _ : state) {
    of(corpus.files[i].path);
    if (++i == corpus.files.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void SyscallFloor(benchmark::State& state, const Corpus& corpus) {
  Each(state, corpus, FloorOf);
}

void TagLibFileRef(benchmark::State& state, const Corpus& corpus) {
  Each(state, corpus, TagLibOf);
}

void ReadTagsOfEach(benchmark::State& state, const Corpus& corpus) {
  Each(state, corpus, ReadTagsOf);
}

// MPEG data and ID3v1 only: what ReadTags costs without id3lib.
void ReadTagsWithoutId3lib(benchmark::State& state, const Corpus& corpus) {
  UnloadId3Lib();
  Each(state, corpus, ReadTagsOf);
  LoadTagLibraries();
}

// Wall time for the rates, the CPU time of every thread beside it.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
}

using Measure = void (*)(benchmark::State&, const Corpus&);
struct MeasureOf {
  const char* name;
  Measure timed;
  void (*of)(const std::string& path);  // one file, as counted
  bool withoutId3lib = false;
};
const MeasureOf kMeasures[] = {
    {"BM_SyscallFloor", SyscallFloor, FloorOf},
    {"BM_TagLibFileRef", TagLibFileRef, TagLibOf},
    {"BM_ReadTags", ReadTagsOfEach, ReadTagsOf},
    {"BM_ReadTagsWithoutId3lib", ReadTagsWithoutId3lib, ReadTagsOf, true},
};

std::string NameOf(const char* measure, const Corpus& corpus) {
  return std::string(measure) + "_" + corpus.name;
}

// Bytes this process has read so far (read and pread alike), as the kernel counts them.
uint64_t BytesReadByProcess() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Bytes ReadTags reads a file of the corpus, over each file once.
double BytesReadAFile(const Corpus& corpus) {
  if (corpus.files.empty()) return 0;
  const uint64_t before = BytesReadByProcess();
  for (const bench::CorpusFile& file : corpus.files) ReadTagsOf(file.path);
  return double(BytesReadByProcess() - before) / double(corpus.files.size());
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

// --- instructions, counted by callgrind ----------------------------------------------------------

// The value of "--name=value" taken out of the arguments; empty when not given.
std::string TakeTextOption(int& argc, char** argv, const char* option) {
  std::string value;
  int kept = 0;
  const size_t n = std::strlen(option);
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], option, n) == 0)
      value = argv[i] + n;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return value;
}

// The first `count` files of each corpus folder, by name: the same files in the parent and in the
// counting child.
std::vector<std::string> FirstFiles(const std::string& folder, int count) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  if (files.size() > size_t(count)) files.resize(size_t(count));
  return files;
}

// The child run under callgrind: each measure reads each counted file once with the collection on
// (after a few files read to load what is loaded once), and dumps its count under its name.
int CountInstructions(const std::string& dir, int count) {
#if HAVE_CALLGRIND
  LoadTagLibraries();
  for (const Corpus& corpus : corpora) {
    const std::vector<std::string> files = FirstFiles(dir + "/" + corpus.name, count);
    for (const MeasureOf& m : kMeasures) {
      if (m.withoutId3lib) UnloadId3Lib();
      for (size_t i = 0; i < files.size() && i < 20; ++i) m.of(files[i]);
      CALLGRIND_ZERO_STATS;
      CALLGRIND_TOGGLE_COLLECT;
      for (const std::string& f : files) m.of(f);
      CALLGRIND_TOGGLE_COLLECT;
      const std::string name = NameOf(m.name, corpus);
      CALLGRIND_DUMP_STATS_AT(name.c_str());
      if (m.withoutId3lib) LoadTagLibraries();
    }
  }
  UnloadTagLibraries();
  return 0;
#else
  (void)dir;
  (void)count;
  return 1;
#endif
}

// Instructions a file of each benchmark, from this program run again under callgrind; empty when
// valgrind cannot run it.
std::map<std::string, double> CountedInstructions(const char* self, const std::string& dir, int count,
                                                  size_t& counted, size_t& coverFiles, size_t& topFiles) {
  std::map<std::string, double> perFile;
  if (!HAVE_CALLGRIND) return perFile;
  const std::string out = dir + "/callgrind";
  fs::create_directories(out);
  std::string outFile = "--callgrind-out-file=" + out + "/counts";
  std::string countArg = "--count-instructions=" + dir;
  std::string filesArg = "--counted-files=" + std::to_string(count);
  std::string tool = "--tool=callgrind", quiet = "-q", atStart = "--collect-atstart=no",
              valgrind = "valgrind";
  std::string program = self;
  std::vector<char*> argv{valgrind.data(), tool.data(),     quiet.data(),    atStart.data(), outFile.data(),
                          program.data(),  countArg.data(), filesArg.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawnp(&pid, "valgrind", nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return perFile;
  counted = FirstFiles(dir + "/plain", count).size();
  coverFiles = FirstFiles(dir + "/covers", count).size();
  topFiles = FirstFiles(dir + "/toprate", count).size();
  // Each dump names its trigger ("desc: Trigger: Client Request: <name>") and its total.
  for (const auto& e : fs::directory_iterator(out)) {
    std::ifstream in(e.path());
    std::string line, name;
    double total = -1;
    while (std::getline(in, line)) {
      constexpr std::string_view kTrigger = "desc: Trigger: Client Request: ";
      if (line.rfind(kTrigger, 0) == 0) name = line.substr(kTrigger.size());
      if (line.rfind("totals: ", 0) == 0) total = std::atof(line.c_str() + 8);
    }
    if (name.empty() || total < 0) continue;
    const auto endsWith = [&](std::string_view suffix) {
      return name.size() > suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    const size_t files = endsWith("_covers") ? coverFiles : endsWith("_toprate") ? topFiles : counted;
    if (files > 0) perFile[name] = total / double(files);
  }
  return perFile;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string countIn = TakeTextOption(argc, argv, "--count-instructions=");
  const int counted = bench::TakeFilesOption(argc, argv, 1 << 30, "--counted-files=");
  if (!countIn.empty()) return CountInstructions(countIn, counted);
  const int files = bench::TakeFilesOption(argc, argv, 2000);
  const int coverFiles = bench::TakeFilesOption(argc, argv, 1000, "--cover-files=");
  const int topFiles = bench::TakeFilesOption(argc, argv, 40, "--top-files=");
  std::vector<char*> args = bench::WithRunFlags(argc, argv, 9);
  benchmark::Initialize(&argc, args.data());

  const std::string dir = bench::MakeTempRoot("bench_tags");
  if (dir.empty()) return 1;
  const std::vector<std::string> streams = bench::MakeLameStreams(dir);
  Corpus& plain = corpora[0];
  Corpus& covers = corpora[1];
  Corpus& top = corpora[2];
  fs::create_directories(dir + "/plain");
  fs::create_directories(dir + "/covers");
  fs::create_directories(dir + "/toprate");
  plain.files = bench::WriteTaggedCorpus(dir + "/plain", streams, files, 0);
  covers.files = bench::WriteCoverCorpus(dir + "/covers", streams, coverFiles, 0);
  top.files = bench::WriteTopRateCorpus(dir + "/toprate", bench::MakeTopRateStreams(dir), topFiles, 0);
  if (plain.files.empty() || covers.files.empty() || top.files.empty()) {
    std::fprintf(stderr, "cannot write the corpora in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  LoadTagLibraries();
  if (!Id3LibLoaded()) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");
  size_t right[3] = {0, 0, 0};
  std::map<std::string, int> wrongKinds;
  CheckTitles(plain, right[0], wrongKinds);
  CheckTitles(covers, right[1], wrongKinds);
  CheckTitles(top, right[2], wrongKinds);
  // After CheckTitles, so that what id3lib loads once is loaded.
  const double topBytes = BytesReadAFile(top), plainBytes = BytesReadAFile(plain);

  for (const Corpus& corpus : corpora)
    for (const MeasureOf& m : kMeasures)
      benchmark::RegisterBenchmark(NameOf(m.name, corpus).c_str(), [run = m.timed,
                                                                    &corpus](benchmark::State& s) {
        run(s, corpus);
      })->Apply(Timed);

  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  UnloadTagLibraries();
  size_t countedFiles = 0, countedCovers = 0, countedTop = 0;
  const std::map<std::string, double> instructions =
      CountedInstructions(argv[0], dir, counted, countedFiles, countedCovers, countedTop);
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

  // Instructions a file of a benchmark; 0 when they were not counted.
  const auto instr = [&](const char* measure, const Corpus& corpus) {
    const auto it = instructions.find(NameOf(measure, corpus));
    return it == instructions.end() ? 0.0 : it->second;
  };
  if (!instructions.empty()) {
    std::printf("\ninstructions a file, counted by callgrind over %zu tagged files and %zu with covers\n",
                countedFiles, countedCovers);
    for (const MeasureOf& m : kMeasures)
      std::printf("%-24s %9.0f   %9.0f\n", m.name + 3, instr(m.name, plain), instr(m.name, covers));
  } else {
    std::printf("\ninstructions not counted: valgrind is not installed or could not run this program\n");
  }

  // The top bit rate: ReadTags against the tagged corpus, in time, instructions and bytes read.
  const bench::MedianReporter::Times topRead = reporter.Of(NameOf("BM_ReadTags", top));
  std::printf(
      "\ntop bit rate corpus: %zu files, 320 kbit/s CBR (44.1 kHz 30 s and 200 s, 48 kHz 20 s and 60 s)"
      " x %d tag kinds; titles read as tagged: %zu\n",
      top.files.size(), bench::TagKindCount(), right[2]);
  std::printf("%-24s %9s %10s %10s %14s %14s\n", "ReadTags", "files/s", "wall", "CPU", "bytes read",
              "instructions");
  std::printf("%-24s %9.0f %7.1f us %7.1f us %14.0f %14.0f\n", "  top bit rate", rate(topRead),
              topRead.wall * 1e6, topRead.cpu * 1e6, topBytes, instr("BM_ReadTags", top));
  std::printf("%-24s %9.0f %7.1f us %7.1f us %14.0f %14.0f\n", "  tagged corpus", rate(p.read),
              p.read.wall * 1e6, p.read.cpu * 1e6, plainBytes, instr("BM_ReadTags", plain));

  // Each ratio from the rates of wall time, and beside it from the instructions a file (the
  // reciprocal ratio of instructions, so that both read as how many times faster).
  const auto goal = [](double value, double least) { return value >= least ? "met" : "MISSED"; };
  const auto byInstr = [&](const char* faster, const char* slower, const Corpus& corpus) {
    return ratio(instr(slower, corpus), instr(faster, corpus));
  };
  const double overTagLib[2] = {ratio(rate(p.read), rate(p.taglib)), ratio(rate(c.read), rate(c.taglib))};
  std::printf("\n%-28s %14s   %14s\n", "ratios", "wall time", "instructions");
  std::printf("%-28s %6s  %6s   %6s  %6s\n", "", "tagged", "covers", "tagged", "covers");
  // callgrind counts no instruction of the kernel, where the floor spends its time: its ratios are
  // of wall time only.
  const auto row = [&](const char* name, double wp, double wc, const char* faster, const char* slower) {
    std::printf("%-28s %6.2f  %6.2f", name, wp, wc);
    if (std::strcmp(faster, "BM_SyscallFloor") != 0)
      std::printf("   %6.2f  %6.2f", byInstr(faster, slower, plain), byInstr(faster, slower, covers));
  };
  row("ReadTags / TagLib", overTagLib[0], overTagLib[1], "BM_ReadTags", "BM_TagLibFileRef");
  std::printf("   goal covers >= 2: %s\n", goal(overTagLib[1], 2));
  row("floor / ReadTags", ratio(rate(p.floor), rate(p.read)), ratio(rate(c.floor), rate(c.read)),
      "BM_SyscallFloor", "BM_ReadTags");
  std::printf("\n");
  row("floor / TagLib", ratio(rate(p.floor), rate(p.taglib)), ratio(rate(c.floor), rate(c.taglib)),
      "BM_SyscallFloor", "BM_TagLibFileRef");
  std::printf("\n");
  row("floor / without id3lib", ratio(rate(p.floor), rate(p.mpegOnly)),
      ratio(rate(c.floor), rate(c.mpegOnly)), "BM_SyscallFloor", "BM_ReadTagsWithoutId3lib");
  std::printf("\n");
  // Reading the tagged corpus took 53,574 instructions a file before images, archives and programs
  // were told apart (commit cad7ae3, counted the same way over its 2000 files).
  if (const double read = instr("BM_ReadTags", plain); read > 0) {
    constexpr double kBefore = 53574;
    std::printf(
        "\nReadTags, tagged corpus: %.0f instructions a file, %+.1f%% on the %.0f before the "
        "container checks; goal at most +10%%: %s\n",
        read, (read / kBefore - 1) * 100, kBefore, read <= kBefore * 1.10 ? "met" : "MISSED");
  }
  return 0;
}
