#include "TaggedCorpus.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace bench {
namespace {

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

}  // namespace

std::string MakeTaggedMpeg(int i) {
  const int enc = i % 3;
  const std::string n = std::to_string(i);
  std::string frames = Frame("TPE1", TextPayload("Artist number " + std::to_string(i / 50), enc)) +
                       Frame("TALB", TextPayload("Album of the corpus " + std::to_string(i / 12), enc)) +
                       Frame("TIT2", TextPayload("Title of track " + n, enc)) +
                       Frame("TYER", TextPayload("1999", 0)) +
                       Frame("COMM", std::string("\0eng\0", 5) + "A comment for file " + n) +
                       Frame("TRCK", TextPayload(std::to_string(i % 12 + 1) + "/12", enc));
  frames += std::string(256, '\0');  // padding, as taggers leave it
  const uint32_t size = static_cast<uint32_t>(frames.size());
  std::string file("ID3\x03\x00\x00", 6);
  file += {char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F), char(size & 0x7F)};
  file += frames;
  // 417-byte frames of MPEG 1 Layer III, 128 kbit/s, 44.1 kHz.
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

std::vector<std::string> WriteTaggedCorpus(const std::string& root, int count, int filesPerFolder) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    std::string dir = root;
    if (filesPerFolder > 0) {
      dir += "/disc" + std::to_string(i / filesPerFolder);
      if (i % filesPerFolder == 0) fs::create_directories(dir);
    }
    const std::string path = dir + "/Track " + std::to_string(i) + ".mp3";
    const std::string bytes = MakeTaggedMpeg(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return {};
    paths.push_back(path);
  }
  return paths;
}

std::string MakeTempRoot(const char* name) {
  std::string dir = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return dir;
}

int TakeFilesOption(int& argc, char** argv, int fallback) {
  int files = fallback, kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0)
      files = std::max(1, std::atoi(argv[i] + 8));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return files;
}

void RateReporter::ReportRuns(const std::vector<Run>& runs) {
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

}  // namespace bench
