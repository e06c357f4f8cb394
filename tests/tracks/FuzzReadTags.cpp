// Reads arbitrary bytes as an MPEG file and as a WMA file through both tag libraries, and writes
// and clears the attributes of the WMA one; writes, strips and removes the ID3v1 tag of a copy of
// the MPEG one; and reads them as an ID3v2.4 tag in memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "platform/Prompts.h"
#include "tracks/Dbrecord.h"
#include "tracks/Id3v1tag.h"
#include "tracks/Id3v24tag.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace {

// A failed tag write shows its message; answered quietly.
class QuietPrompter : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override { return platform::DefaultAnswerOf(prompt); }
};

// The run's folder; the libraries and the quiet prompter are set up with it, once.
const std::string& TempDir() {
  static const bool ready = [] {
    LoadTagLibraries();
    static QuietPrompter quiet;
    platform::SetPrompter(&quiet);
    return true;
  }();
  (void)ready;
  return FuzzFolder("readtags");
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

bool WriteFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsInTag(std::string_view bytes) {
  return bytes.size() >= Id3v1TagSize && bytes.substr(bytes.size() - Id3v1TagSize, 3) == "TAG";
}

// The ID3v1 tag of a copy of the input: written over its tag or behind its data, removed and cut;
// nothing but the last 128 bytes ever changes, and only in a file that is confirmed MPEG audio
// outside RIFF. Every failure to write tells why.
void WriteMpegTag(const std::string& path, std::string_view input) {
  if (!WriteFile(path, input)) return;
  Mp3Info info;
  info.Open(path, Mp3Access::Change);
  const bool mpeg = !info.MayChangeTag(TagChange::Write);
  info.Close();  // its lock would hold the writes below off
  const std::string_view body = EndsInTag(input) ? input.substr(0, input.size() - Id3v1TagSize) : input;
  DBRecord record;
  ReadTags(path, record);
  record.FullPath = path;
  record.Title = std::string(record.Title) + " title";
  record.Comment = std::string(600, 'c');
  record.Track = 7;
  std::string why;
  const bool written = WriteTags(record, &why);
  std::string now = ReadFile(path);
  if (written != mpeg || written == !why.empty()) __builtin_trap();
  // A stray sync word measures nothing.
  if (!info.Confirmed && (record.Length != 0 || record.Bitrate != 0)) __builtin_trap();
  if (!written && now != input) __builtin_trap();
  if (written &&
      (now.size() != body.size() + Id3v1TagSize || now.compare(0, body.size(), body) != 0 || !EndsInTag(now)))
    __builtin_trap();
  // Removing it leaves the data before it, and a second removal finds nothing to cut.
  const bool removed = RemoveTags(path);
  now = ReadFile(path);
  if (written && (!removed || now != body)) __builtin_trap();
  if (!written && now != input) __builtin_trap();
  if (written && !EndsInTag(body) && RemoveTags(path)) __builtin_trap();

  // Cutting the input's own tag takes exactly its last 128 bytes, and only when they are a tag of a
  // file that is not of another format.
  if (!WriteFile(path, input)) return;
  const bool cut = StripId3v1Tag(path);
  now = ReadFile(path);
  if (cut != (EndsInTag(input) && mpeg) || now != (cut ? body : input)) __builtin_trap();

  // Through the writer directly, onto the data as it was opened: the tag it builds reads back.
  if (!WriteFile(path, input)) return;
  Mp3Info direct;
  if (direct.Open(path, Mp3Access::Change) != Mp3Ok) return;
  if (direct.WriteTag("Title", "Artist", "Album", "1999", "Comment", "3", "Rock") != Mp3Ok) return;
  direct.Close();
  Mp3Info reread;
  if (!mpeg || reread.Open(path) != Mp3Ok || !reread.HasTag || reread.GetTitle() != "Title" ||
      reread.GetArtist() != "Artist")
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = TempDir();
  if (dir.empty()) return 0;
  DBRecord record;
  ReadId3v24Tag(std::string_view(reinterpret_cast<const char*>(data), size), record);
  ReadAs(dir + "/input.mp3", data, size);
  ReadAs(dir + "/input.wma", data, size, true);
  WriteMpegTag(dir + "/copy.mp3", std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
