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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "tracks/Tagbinding.h"

namespace {

namespace fs = std::filesystem;

std::string root;
std::vector<std::string> corpus;

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Frame(const char* id, const std::string& text) {
  const std::string payload = std::string(1, '\0') + text;
  return std::string(id, 4) + Be32(static_cast<uint32_t>(payload.size())) + std::string(2, '\0') + payload;
}

// ID3v2.3 with six text frames and padding, about a second of 128 kbit/s MPEG 1 Layer III frames,
// and an ID3v1 tag: what a ripper leaves.
std::string MakeFile(int i) {
  const std::string n = std::to_string(i);
  std::string frames = Frame("TPE1", "Artist number " + std::to_string(i / 50)) +
                       Frame("TALB", "Album " + std::to_string(i / 12)) +
                       Frame("TIT2", "Title of track " + n) + Frame("TYER", "1999") +
                       Frame("TRCK", std::to_string(i % 12 + 1) + "/12") + Frame("TCON", "Rock");
  frames += std::string(512, '\0');
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::string file("ID3\x03\x00\x00", 6);
  file += {char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F), char(size & 0x7F)};
  file += frames;
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x44", 4);
  for (int f = 0; f < 38; ++f) file += frame;
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(3, 14, "Title of track");
  v1.replace(33, 6, "Artist");
  v1.replace(93, 4, "1999");
  v1[126] = char(i % 12 + 1);
  v1[127] = 17;
  return file + v1;
}

// A hundred files a folder, as albums lie on a disc.
bool MakeCorpus(int count) {
  for (int i = 0; i < count; ++i) {
    const std::string dir = root + "/disc" + std::to_string(i / 100);
    if (i % 100 == 0) fs::create_directories(dir);
    const std::string path = dir + "/Track " + std::to_string(i) + ".mp3";
    const std::string bytes = MakeFile(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return false;
    corpus.push_back(path);
  }
  return true;
}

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

class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int files = 3000;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0)
      files = std::max(1, std::atoi(argv[i] + 8));
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  root = (fs::temp_directory_path() / "bench_scan.XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  if (!MakeCorpus(files)) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", root.c_str());
    fs::remove_all(root);
    return 1;
  }
  LoadTagLibraries();
  const bool id3 = Id3LibLoaded();
  UnloadTagLibraries();
  if (!id3) std::fprintf(stderr, "warning: id3lib is not loaded; ID3v2 frames are not read\n");

  Reporter reporter;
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
