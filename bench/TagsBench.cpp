// Tag reading per file: ReadTags over a corpus of tagged MPEG files (ID3v2.3 in several text
// encodings, MPEG frames, ID3v1), against the floor of the same run: open, read the first 4 KiB
// and the last 128 bytes, close. Prints files/s of both and their ratio.
//
// Usage: bench_tags [--files=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus;

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Text frame payload in one of three encodings: ISO-8859-1, UTF-16 with either byte order mark.
std::string TextPayload(const std::string& ascii, int encoding) {
  if (encoding == 0) return std::string(1, '\0') + ascii;
  std::string s = encoding == 1 ? std::string("\x01\xFF\xFE", 3) : std::string("\x01\xFE\xFF", 3);
  for (char c : ascii) s += encoding == 1 ? std::string{c, '\0'} : std::string{'\0', c};
  return s;
}

std::string Frame(const char* id, const std::string& payload) {
  return std::string(id, 4) + Be32(static_cast<uint32_t>(payload.size())) + std::string(2, '\0') + payload;
}

std::string MakeFile(int i) {
  const int enc = i % 3;
  const std::string n = std::to_string(i);
  std::string frames = Frame("TPE1", TextPayload("Artist number " + n, enc)) +
                       Frame("TALB", TextPayload("Album of the corpus " + std::to_string(i / 10), enc)) +
                       Frame("TIT2", TextPayload("Title of track " + n, enc)) +
                       Frame("TYER", TextPayload("1999", 0)) +
                       Frame("COMM", std::string("\0eng\0", 5) + "A comment for file " + n) +
                       Frame("TRCK", TextPayload(std::to_string(i % 20 + 1) + "/20", enc));
  frames += std::string(256, '\0');  // padding, as taggers leave it
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::string file("ID3\x03\x00\x00", 6);
  file += {char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F), char(size & 0x7F)};
  file += frames;
  // About one second of MPEG 1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x44", 4);
  for (int f = 0; f < 38; ++f) file += frame;
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(3, 14, "Title of track");
  v1.replace(33, 6, "Artist");
  v1.replace(93, 4, "1999");
  v1[126] = char(i % 20 + 1);
  v1[127] = 17;
  return file + v1;
}

bool MakeCorpus(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string path = dir + "/track" + std::to_string(i) + ".mp3";
    const std::string bytes = MakeFile(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return false;
    corpus.push_back(path);
  }
  return true;
}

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

// Keeps the files/s of every benchmark for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;  // by benchmark; the median when repeated
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        rates[name] = it->second.value;
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        rates[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  int files = 2000;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0)
      files = std::max(1, std::atoi(argv[i] + 8));
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  std::string dir = (fs::temp_directory_path() / "bench_tags.XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  if (!MakeCorpus(dir, files)) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  LoadTagLibraries();
  if (!Id3LibLoaded()) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");

  Reporter reporter;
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
