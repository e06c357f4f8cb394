// Reads arbitrary bytes as an MPEG file and as a WMA file through both tag libraries, and writes
// and clears the attributes of the WMA one; and reads them as an ID3v2.4 tag in memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tracks/Dbrecord.h"
#include "tracks/Id3v24tag.h"
#include "tracks/Tagbinding.h"

namespace {

std::string TempDir() {
  static std::string dir;
  if (dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/fuzz_readtags.XXXXXX";
    if (::mkdtemp(templ.data())) {
      dir = templ;
      std::atexit([] { ::rmdir(dir.c_str()); });
    }
    LoadTagLibraries();  // once, for the whole run
  }
  return dir;
}

void ReadAs(const std::string& path, const uint8_t* data, size_t size, bool write = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!ok) return;
  DBRecord record;
  ReadTags(path, record);
  if (write) {
    // The attributes written back into whatever was read, longer ones making the header grow.
    record.FullPath = path;
    record.Comment = std::string(record.Title) + " " + std::string(record.Artist) + std::string(600, 'c');
    record.Track = 7;
    WriteTags(record);
    RemoveTags(path);
    ReadTags(path, record);
  }
  ::unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = TempDir();
  if (dir.empty()) return 0;
  DBRecord record;
  ReadId3v24Tag(std::string_view(reinterpret_cast<const char*>(data), size), record);
  ReadAs(dir + "/input.mp3", data, size);
  ReadAs(dir + "/input.wma", data, size, true);
  return 0;
}
