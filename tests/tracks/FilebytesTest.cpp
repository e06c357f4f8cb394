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

// Bytes looked at once on the way through a file (a walk over its frames) come through the back
// window: the front keeps what it held and does not grow to hold the file.
TEST(FileBytes, AWayThroughTheFileLeavesTheFrontAsItWas) {
  const std::string bytes = Pattern(50000);
  const std::string path = testenv::MakeTempDir("fb") + "/f.bin";
  testenv::WriteFile(path, bytes);
  OpenFile f(path);
  FileBytes file(f.fd(), f.size());
  FileBytes memory(bytes);
  EXPECT_EQ(std::string(file.View(0, 10)), bytes.substr(0, 10));  // the front: 4096 bytes
  for (uint64_t at = 100; at < bytes.size(); at += 8192) {
    SCOPED_TRACE("at " + std::to_string(at));
    EXPECT_EQ(std::string(file.ViewOnce(at, 8192)), bytes.substr(at, 8192));
    EXPECT_EQ(std::string(memory.ViewOnce(at, 8192)), bytes.substr(at, 8192));
  }
  const unsigned reads = file.Reads();
  EXPECT_EQ(reads, 1u + 7u);  // the first chunk too: it reaches past the front
  EXPECT_EQ(std::string(file.ViewOnce(200, 3000)), bytes.substr(200, 3000));  // the front holds it
  EXPECT_EQ(file.Reads(), reads);
  EXPECT_EQ(std::string(file.View(4096, 10)), bytes.substr(4096, 10));  // the front grows only now
  EXPECT_EQ(file.Reads(), reads + 1);
  EXPECT_EQ(memory.Reads(), 0u);
}

TEST(FileBytes, FrameScanStopsAtTheFirstFrame) {
  const std::string frame = PlainAudio();
  // One read at the end holds the ID3v1 tag, the footer of a tag before it and the last frame.
  constexpr uint64_t kTail = 2048;
  // Bytes nobody knows behind the audio (a megabyte of zeros, as a download cut short leaves) cost
  // more: the frames are walked to check the count their first frame states, a chunk of 64 KiB at a
  // time, through the zeros to the end, since frames might follow them, but each byte once; and as
  // the audio does not end in a whole frame, a ZIP's end record is looked for in the last 64 KiB and
  // 22 bytes (after which the first frame is read again).
  constexpr uint64_t kWalk = 65536, kZipSearch = 65557;
  const std::string zeros(1 << 20, '\0');
  const unsigned walkReads = unsigned(zeros.size() / kWalk) + 1;
  const std::string tag10k = Id3v2(Frame("TIT2", Latin1("T")) + std::string(10240, '\0'));
  // Streams of the top bit rate, whose frames are all of the largest size: their "Info" count is
  // believed as it stands, and their frames are not walked.
  const std::string top44 = testenv::ReadFile(Lame("top44.mp3", "-b 320"));
  const std::string top48 = testenv::ReadFile(Lame("top48.mp3", "--resample 48 -b 320"));
  const struct {
    const char* what;
    std::string bytes;
    unsigned mostReads;
    uint64_t mostBytes;
  } cases[] = {
      {"audio at the start", frame + Id3v1("T", "A"), 2, 4096 + kTail},
      {"behind a tag of 10 KiB", tag10k + frame, 3, 2 * 4096 + kTail},
      {"320 kbit/s at 44.1 kHz", top44 + Id3v1("T", "A"), 2, 4096 + kTail},
      {"320 kbit/s at 48 kHz behind a tag of 10 KiB", tag10k + top48, 3, 2 * 4096 + kTail},
      {"behind 100 000 bytes of rubbish", std::string(100000, 'r') + frame, 30, 100000 + 2 * 4096 + kTail},
      {"audio at the start, zeros behind it", frame + zeros + Id3v1("T", "A"), 3 + walkReads,
       4096 + kTail + zeros.size() + kWalk + kZipSearch},
      {"behind a tag of 10 KiB, zeros behind it", tag10k + frame + zeros, 5 + walkReads,
       3 * 4096 + kTail + zeros.size() + kWalk + kZipSearch},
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

// Bytes this process has read so far (read and pread alike), as the kernel counts them.
uint64_t BytesReadByProcess() {
  const std::string io = testenv::ReadFile("/proc/self/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A picture of `size` bytes in the frame layout of the version (2, 3 or 4): bytes of every value,
// so that unsynchronisation has work in it.
std::string Picture(int major, size_t size, char type = 3) {
  std::string data(size, '\0');
  uint32_t x = 7;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  if (major == 2) return Frame22("PIC", std::string("\0JPG", 4) + type + std::string(1, '\0') + data);
  const std::string payload = std::string("\0image/jpeg\0", 12) + type + std::string(1, '\0') + data;
  return major == 4 ? Frame24("APIC", payload) : Frame("APIC", payload);
}

// Tags with pictures are read as the same tags without them, reading the frame headers and the
// frames taken, not the pictures; an unsynchronised tag is undone whole. Versions 2.2 and 2.3 are
// read as id3lib reads them from the file itself.
TEST(FileBytes, APictureCostsOnlyItsHeader) {
  TagLibraryScope libraries;
  ASSERT_TRUE(Id3LibLoaded());
  const std::string texts23 = Frame("TIT2", Utf16(u"T\u00EDtle", false)) + Frame("TPE1", Latin1("Artist")) +
                              Frame("TALB", Latin1("Album")) + Frame("TYER", Latin1("1999")) +
                              Frame("COMM", Comment("Comment")) + Frame("TRCK", Latin1("5/12"));
  // Version 2.4 unsynchronises frame by frame, each frame's size counting its bytes as stored.
  const auto texts24Of = [](bool unsynchronised) {
    const auto frame = [&](const char* id, const std::string& payload) {
      return unsynchronised ? Frame24(id, Unsynchronise(payload), 0x02) : Frame24(id, payload);
    };
    return frame("TIT2", "\x03T\xC3\xADtle") + frame("TPE1", Latin1("Artist")) +
           frame("TALB", Utf16(u"Album \u00FF\u00E0", true)) + frame("TDRC", Latin1("2001")) +
           frame("COMM", Comment("Comment")) + frame("TRCK", Latin1("7"));
  };
  const std::string texts24 = texts24Of(false);
  const std::string texts22 = Frame22("TT2", Latin1("Title")) + Frame22("TP1", Latin1("Artist")) +
                              Frame22("TAL", Latin1("Album")) + Frame22("TYE", Latin1("1977")) +
                              Frame22("TRK", Latin1("3")) + std::string(10, '\0');
  const std::string big23 = Picture(3, 1000000), big24 = Picture(4, 1000000);
  const std::string ext23 = std::string("\0\0\0\x06\0\0\0\0\0\0", 10);
  const std::string ext24 = std::string("\0\0\0\x06\x01\0", 6);
  const std::string padding(2048, '\0');
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990", 17);
  struct Case {
    const char* what;
    std::string withPictures, without;
    bool whole;  // the tag is read whole
  };
  const Case cases[] = {
      {"version 2.3, texts then a picture and padding", Id3v2(texts23 + big23 + padding),
       Id3v2(texts23 + padding), false},
      {"version 2.3, the picture first", Id3v2(big23 + texts23), Id3v2(texts23), false},
      {"version 2.3, three pictures",
       Id3v2(Picture(3, 300000) + texts23 + big23 + Picture(3, 200000, 4) + padding),
       Id3v2(texts23 + padding), false},
      {"version 2.3 with an extended header", Tag(3, 0, 0x40, ext23 + big23 + texts23 + padding),
       Tag(3, 0, 0x40, ext23 + texts23 + padding), false},
      {"version 2.2, the picture first", Tag(2, 0, 0, Picture(2, 500000) + texts22), Tag(2, 0, 0, texts22),
       false},
      {"version 2.4, texts then a picture and padding", Tag(4, 0, 0, texts24 + big24 + padding),
       Tag(4, 0, 0, texts24 + padding), false},
      {"version 2.4, the picture first", Tag(4, 0, 0, big24 + texts24), Tag(4, 0, 0, texts24), false},
      {"version 2.4 with an extended header, pictures around the texts",
       Tag(4, 0, 0x40, ext24 + Picture(4, 200000) + texts24 + big24 + padding),
       Tag(4, 0, 0x40, ext24 + texts24 + padding), false},
      {"version 2.3 behind a version 2.3 tag with a picture", Id3v2(big23) + Id3v2(texts23), Id3v2(texts23),
       false},
      {"version 2.3 unsynchronised", Tag(3, 0, 0x80, Unsynchronise(big23 + texts23)),
       Tag(3, 0, 0x80, Unsynchronise(texts23)), true},
      {"version 2.4 unsynchronised",
       Tag(4, 0, 0x80, Frame24("APIC", Unsynchronise(big24.substr(10)), 0x02) + texts24Of(true)),
       Tag(4, 0, 0x80, texts24Of(true)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& back : {std::string(), v1}) {
      const std::string withPath = WriteMpeg("pictures.mp3", c.withPictures, back);
      const std::string withoutPath = WriteMpeg("none.mp3", c.without, back);
      DBRecord with, without;
      // First the twin, so that what id3lib loads once is loaded before the count.
      ReadTags(withoutPath, without);
      {
        OpenFile f(withPath);
        const uint64_t before = BytesReadByProcess();
        ReadTagsOfOpenFile(f.fd(), f.size(), withPath, with);
        const uint64_t read = BytesReadByProcess() - before;
        if (c.whole)
          EXPECT_GE(read, c.withPictures.size());
        else
          EXPECT_LT(read, 64u * 1024) << "of a file of " << f.size() << " bytes";
      }
      EXPECT_EQ(with.Title, without.Title);
      EXPECT_NE(with.Title, back.empty() ? "" : "V1 title");
      EXPECT_EQ(with.Artist, without.Artist);
      EXPECT_EQ(with.Album, without.Album);
      EXPECT_EQ(with.Comment, without.Comment);
      EXPECT_EQ(with.Genre, without.Genre);
      EXPECT_EQ(with.Year, without.Year);
      EXPECT_EQ(with.Track, without.Track);
      EXPECT_EQ(with.Bitrate, without.Bitrate);
      if (c.withPictures[3] != 4) {
        const auto [fromBytes, fromFile] = ReadBothWaysAlike(withPath);
        EXPECT_EQ(fromBytes, fromFile);
      }
    }
  }
}

}  // namespace
