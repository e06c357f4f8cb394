// Reading a track through one opening: the byte windows, the frame scan that stops at the first
// frame, and tags read through a descriptor alone.
#include "tracks/Filebytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "TagFixture.h"
#include "TestEnv.h"
#include "tracks/Dbrecord.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace {

using namespace tagfixture;

class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::fstat(fd_, &st), 0);
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~OpenFile() { ::close(fd_); }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_ = 0;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST(FileBytes, WindowsGiveTheFilesBytesAndReadNothingTwice) {
  const std::string bytes = Pattern(50000);
  const std::string path = testenv::MakeTempDir("fb") + "/f.bin";
  testenv::WriteFile(path, bytes);
  OpenFile f(path);
  FileBytes file(f.fd(), f.size());
  FileBytes memory(bytes);
  const struct {
    uint64_t at;
    size_t n;
    unsigned reads;  // reads of the file so far
  } views[] = {
      {0, 10, 1},        // the front: a window's worth
      {100, 3000, 1},    // inside it
      {4090, 10, 2},     // across its end: it grows by the missing bytes
      {5000, 6000, 3},   // starting inside and beyond it: it grows again
      {30000, 10, 4},    // elsewhere: the back window
      {30010, 4000, 4},  // inside that
      {49990, 100, 5},   // cut at the end of the file
      {50000, 10, 5},    // nothing there
      {2, 9000, 5},      // the front holds it all
  };
  for (const auto& v : views) {
    SCOPED_TRACE("at " + std::to_string(v.at) + ", " + std::to_string(v.n) + " bytes");
    const std::string expected = v.at < bytes.size() ? bytes.substr(v.at, v.n) : "";
    EXPECT_EQ(std::string(file.View(v.at, v.n)), expected);
    EXPECT_EQ(std::string(memory.View(v.at, v.n)), expected);
    EXPECT_EQ(file.Reads(), v.reads);
  }
  // The front grew a window at a time to 12288 bytes, never read from 0 again; the back window
  // read 4096 bytes, then the 10 left at the end.
  EXPECT_EQ(file.BytesRead(), 12288u + 4096u + 10u);
  EXPECT_EQ(memory.Reads(), 0u);
}

TEST(FileBytes, FrameScanStopsAtTheFirstFrame) {
  const std::string frame = PlainAudio();
  // One read at the end holds the ID3v1 tag, the footer of a tag before it and a ZIP's end record.
  constexpr uint64_t kTail = 512;
  const struct {
    const char* what;
    std::string bytes;
    unsigned mostReads;
    uint64_t mostBytes;
  } cases[] = {
      {"audio at the start", frame + std::string(1 << 20, '\0') + Id3v1("T", "A"), 2, 4096 + kTail},
      {"behind a tag of 10 KiB",
       Id3v2(Frame("TIT2", Latin1("T")) + std::string(10240, '\0')) + frame + std::string(1 << 20, '\0'), 3,
       2 * 4096 + kTail},
      {"behind 100 000 bytes of rubbish", std::string(100000, 'r') + frame, 30, 100000 + 2 * 4096 + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testenv::MakeTempDir("scan") + "/f.mp3";
    testenv::WriteFile(path, c.bytes);
    OpenFile f(path);
    FileBytes file(f.fd(), f.size());
    Mp3Info info;
    ASSERT_EQ(info.Open(file, path), Mp3Ok);
    EXPECT_LE(file.Reads(), c.mostReads);
    EXPECT_LE(file.BytesRead(), c.mostBytes);
    Mp3Info byPath;
    ASSERT_EQ(byPath.Open(path), Mp3Ok);
    EXPECT_EQ(info.Header.Word, byPath.Header.Word);
    EXPECT_EQ(info.GetLength(), byPath.GetLength());
  }
}

TEST(FileBytes, TagsOfAnOpenFileAreReadThroughItsDescriptorAlone) {
  TagLibraryScope libraries;
  ASSERT_TRUE(Id3LibLoaded());
  const std::string v23 = Id3v2(Frame("TIT2", Utf16(u"T\u00EDtle", false)) + Frame("TPE1", Latin1("Artist")) +
                                Frame("TRCK", Latin1("7/10")));
  const std::string v24 = Tag(4, 0, 0, Frame24("TIT2", "\x03Title 4") + Frame24("TALB", Latin1("Album")));
  for (const std::string& front : {v23, v24}) {
    const std::string path = WriteMpeg("gone.mp3", front, Id3v1("v1 title", "v1 artist", 3));
    OpenFile f(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);  // nothing can open it by its name any more
    DBRecord r;
    EXPECT_TRUE(ReadTagsOfOpenFile(f.fd(), f.size(), path, r));
    EXPECT_EQ(r.Title, front == v23 ? "T\u00EDtle" : "Title 4");
    EXPECT_EQ(r.Artist, front == v23 ? "Artist" : "v1 artist");
    EXPECT_EQ(r.Track, front == v23 ? 7 : 3);
    EXPECT_GT(r.Length, 0u);
    DBRecord byName;
    ReadTags(path, byName);
    EXPECT_EQ(byName.Title, "");
  }
  DBRecord other;
  OpenFile f(WriteMpeg("a.ogg", v23));
  EXPECT_FALSE(ReadTagsOfOpenFile(f.fd(), f.size(), "a.ogg", other));  // by the extension, as ReadTags
  EXPECT_EQ(other.Title, "");
}

}  // namespace
