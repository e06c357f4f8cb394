#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "TestEnv.h"
#include "platform/Prompts.h"
#include "tracks/Dbrecord.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace fs = std::filesystem;

namespace {

enum Version { Mpeg25 = 0, Reserved = 1, Mpeg2 = 2, Mpeg1 = 3 };
enum Layer { LayerIII = 1, LayerII = 2, LayerI = 3 };

struct Hdr {
  int version = Mpeg1;
  int layer = LayerIII;
  int bitrateIndex = 9;  // 128 kbit/s for MPEG 1 Layer III
  int sampleRateIndex = 0;
  int mode = 0;  // 3 = single channel
  int emphasis = 0;
  uint32_t Word() const {
    return 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layer) << 17 | 1u << 16 |
           uint32_t(bitrateIndex) << 12 | uint32_t(sampleRateIndex) << 10 | uint32_t(mode) << 6 |
           uint32_t(emphasis);
  }
  std::string Bytes() const {
    const uint32_t w = Word();
    return {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
  }
};

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An MPEG file of `size` bytes: zeros before the header, the header, an optional Xing header at the
// place of the frame's side information, zeros after.
struct Mpeg {
  std::string bytes;
  Mpeg& Header(const Hdr& h) {
    bytes += h.Bytes();
    return *this;
  }
  Mpeg& Xing(const Hdr& h, uint32_t flags, uint32_t frames, const char* id = "Xing") {
    const bool mono = h.mode == 3;
    const size_t side = h.version == Mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    bytes.append(side, '\0');
    bytes += id;
    bytes += Be32(flags) + Be32(frames);
    return *this;
  }
  Mpeg& Raw(std::string_view s) {
    bytes += s;
    return *this;
  }
  Mpeg& Zeros(size_t n) {
    bytes.append(n, '\0');
    return *this;
  }
  Mpeg& PadTo(size_t size) {
    if (bytes.size() < size) bytes.resize(size, '\0');
    return *this;
  }
  // Frames of header h, each behind the one before, until the data holds at least `size` bytes: MPEG
  // audio that a tag may be written into.
  Mpeg& FramesTo(const Hdr& h, size_t size) {
    FrameHeader f;
    const std::string b = h.Bytes();
    f.Load(reinterpret_cast<const uint8_t*>(b.data()));
    const size_t length = static_cast<size_t>(f.GetFrameLength());
    while (bytes.size() < size) bytes += b + std::string(length - 4, '\0');
    return *this;
  }
};

size_t FrameBytes(const Hdr& h) {
  return Mpeg().FramesTo(h, 1).bytes.size();
}

std::string Id3v2(size_t bodySize, std::string_view body = {}, int major = 3, uint8_t flags = 0) {
  std::string t = "ID3";
  t += char(major);
  t += char(0);
  t += char(flags);
  t += char((bodySize >> 21) & 0x7F);
  t += char((bodySize >> 14) & 0x7F);
  t += char((bodySize >> 7) & 0x7F);
  t += char(bodySize & 0x7F);
  std::string b(body.substr(0, bodySize));
  b.resize(bodySize, '\0');
  return t + b;
}

std::string TagBlock(const char* title, uint8_t track, uint8_t genre) {
  std::string b(128, '\0');
  std::memcpy(b.data(), "TAG", 3);
  std::memcpy(b.data() + 3, title, std::strlen(title));
  std::memcpy(b.data() + 93, "2001", 4);
  b[126] = char(track);
  b[127] = char(genre);
  return b;
}

std::string WriteTemp(const std::string& bytes, const std::string& name = "a.mp3") {
  const std::string path = testenv::MakeTempDir("mp3") + "/" + name;
  testenv::WriteFile(path, bytes);
  return path;
}

// Appends as another program would: through its own opening of the file, without a lock.
void AppendTo(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

// Runs the change and puts the file's modification time back, as taggers that keep time stamps do.
void KeepingTheTime(const std::string& path, const std::function<void()>& change) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  change();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Another program's shared mapping of a file. Its first write to a page stamps the file's times; a
// later one to the same page, within the same tick of a coarse clock as it were, stamps nothing.
struct Mapping {
  char* bytes = nullptr;
  size_t size = 0;
  void Map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size = size_t(fs::file_size(path));
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(m, MAP_FAILED);
    bytes = static_cast<char*>(m);
    // Every page is written, and the times taken, now.
    volatile char* pages = bytes;
    for (size_t at = 0; at < size; at += 512) pages[at] = pages[at];
  }
  ~Mapping() {
    if (bytes) ::munmap(bytes, size);
  }
};

int64_t ChangeTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Opens the bytes both from a file and from memory; both must agree.
int OpenBoth(const std::string& bytes, Mp3Info& info) {
  const std::string path = WriteTemp(bytes);
  const int code = info.Open(path);
  EXPECT_EQ(info.FileName, path);
  Mp3Info mem;
  EXPECT_EQ(mem.OpenData(bytes), code);
  if (code == Mp3Ok) {
    EXPECT_EQ(mem.Header.Word, info.Header.Word);
    EXPECT_EQ(mem.IsVbr, info.IsVbr);
    EXPECT_EQ(mem.XingFrames.Frames, info.XingFrames.Frames);
    EXPECT_EQ(mem.HasTag, info.HasTag);
    EXPECT_EQ(mem.FileSize, info.FileSize);
    EXPECT_EQ(mem.GetLength(), info.GetLength());
  }
  return code;
}

}  // namespace

TEST(Mp3info, LengthAndBitRate) {
  const Hdr cbr;                                   // MPEG 1 Layer III, 128 kbit/s, 44100 Hz
  const Hdr mono{Mpeg1, LayerIII, 9, 0, 3};        // single channel: Xing after 17 bytes
  const Hdr mpeg2Mono{Mpeg2, LayerIII, 9, 0, 3};   // 22050 Hz
  const Hdr mpeg25{Mpeg25, LayerIII, 9, 0, 0};     // 11025 Hz
  const Hdr mpeg25Cbr{Mpeg25, LayerIII, 4, 1, 0};  // 32 kbit/s, 12000 Hz
  const Hdr layerI{Mpeg1, LayerI, 12, 1, 0};       // 384 kbit/s, 48000 Hz
  const Hdr layerII{Mpeg1, LayerII, 10, 1, 0};     // 192 kbit/s, 48000 Hz
  const Hdr mpeg2LayerI{Mpeg2, LayerI, 14, 1, 0};  // 256 kbit/s, 24000 Hz
  const Hdr mpeg2Info{Mpeg2, LayerIII, 7, 0, 3};   // 56 kbit/s, 22050 Hz, single channel
  const Hdr mpeg2Cbr{Mpeg2, LayerIII, 4, 0, 3};    // 32 kbit/s
  const Hdr low{Mpeg1, LayerIII, 5, 0, 0};         // 64 kbit/s: 208-byte frames
  // A 417-byte header frame of `h` stating the count, as an encoder writes it before the audio.
  auto Counted = [](const Hdr& h, uint32_t flags, uint32_t frames, const char* id = "Xing",
                    uint32_t vbriFrames = 0) {
    Mpeg m;
    m.Header(h);
    if (std::string_view(id) == "VBRI")
      m.Zeros(32).Raw("VBRI").Zeros(10).Raw(Be32(vbriFrames));
    else
      m.Xing(h, flags, frames, id);
    return m.PadTo(FrameBytes(h));
  };
  const struct Case {
    const char* name;
    std::string bytes;
    bool vbr;
    int32_t xingFrames;
    int sampleRate;
    int bitrate;
    int64_t frames;
    int64_t length;
  } cases[] = {
      // 4,000,000 bytes at 128 kbit/s: 32,000 kbit, 250 s; frames of 417.96 bytes.
      {"cbr", Mpeg().Header(cbr).PadTo(4000000).bytes, false, -1, 44100, 128, 9570, 250},
      // 1000 frames in 1,000,000 bytes: 1000 bytes a frame, 306 kbit/s; 1000 x 1152 / 44100 = 26.1 s.
      {"xing", Mpeg().Header(cbr).Xing(cbr, 0xF, 1000).PadTo(1000000).bytes, true, 1000, 44100, 306, 1000,
       26},
      // No frame count: the frames behind the header frame, walked, measure the file, not the
      // header frame's own 128 kbit/s: 4785 frames of 208 bytes at 64 kbit/s behind it.
      {"xing without count", Counted(cbr, 0xE, 1000).FramesTo(low, 417 + 208 * 4785).bytes, true, -1, 44100,
       64, 4785, 124},
      // Counts the audio cannot hold are damaged, and measure nothing: more frames than the stream's
      // smallest (104 bytes at 32 kbit/s) fit, none, one, and far fewer than even 320 kbit/s frames
      // would need to fill it. The 478 frames of 208 bytes behind the header frame measure it.
      {"xing count beyond the audio", Counted(cbr, 1, 25001).FramesTo(low, 417 + 208 * 478).bytes, true,
       25001, 44100, 64, 478, 12},
      {"xing count of a frame per 5 bytes", Counted(cbr, 1, 19968).FramesTo(low, 417 + 208 * 478).bytes, true,
       19968, 44100, 64, 478, 12},
      {"xing count 0", Counted(cbr, 1, 0).FramesTo(low, 417 + 208 * 478).bytes, true, 0, 44100, 64, 478, 12},
      {"xing count 1", Counted(cbr, 1, 1).FramesTo(low, 417 + 208 * 478).bytes, true, 1, 44100, 64, 478, 12},
      {"xing count far too small", Counted(cbr, 1, 40).FramesTo(low, 417 + 208 * 478).bytes, true, 40, 44100,
       64, 478, 12},
      {"vbri count far too small", Counted(cbr, 0, 0, "VBRI", 40).FramesTo(low, 417 + 208 * 478).bytes, true,
       40, 44100, 64, 478, 12},
      // Nor is a count that would make the mean frame larger than the stream's largest, a bit rate
      // beyond the layer's 320 kbit/s: 2 stated, 6 frames there and 20,000 zeros behind them. The 5
      // frames behind the header frame measure it.
      {"xing count too small for the frames there",
       Counted(cbr, 1, 2).FramesTo(cbr, 417 * 6).Zeros(20000).bytes, true, 2, 44100, 128, 5, 0},
      // Few frames of a high bit rate, 254 kbit/s on average: believed.
      {"xing count of large frames", Counted(cbr, 1, 120).FramesTo(low, 417 + 208 * 478).bytes, true, 120,
       44100, 254, 120, 3},
      // 383 frames of 1152 samples at 44100 Hz: 10.0 s.
      {"mono xing", Mpeg().Header(mono).Xing(mono, 1, 383).PadTo(200000).bytes, true, 383, 44100, 159, 383,
       10},
      // MPEG 2 Layer III frames hold 576 samples: 500 frames at 22050 Hz are 13.1 s, not 26.
      {"mpeg2 xing", Mpeg().Header(mpeg2Mono).Xing(mpeg2Mono, 1, 500).PadTo(200000).bytes, true, 500, 22050,
       122, 500, 13},
      // MPEG 2.5 at 11025 Hz: 100 frames of 576 samples are 5.2 s.
      {"mpeg2.5 xing", Mpeg().Header(mpeg25).Xing(mpeg25, 1, 100).PadTo(50000).bytes, true, 100, 11025, 76,
       100, 5},
      // 32 kbit/s at 12000 Hz: frames of 192 bytes, 625 of them in 30 s.
      {"mpeg2.5 cbr", Mpeg().Header(mpeg25Cbr).PadTo(120000).bytes, false, -1, 12000, 32, 625, 30},
      // Layer I: 384-sample frames of 384 bytes at 384 kbit/s and 48000 Hz.
      {"layer I", Mpeg().Header(layerI).PadTo(480000).bytes, false, -1, 48000, 384, 1250, 10},
      {"layer II", Mpeg().Header(layerII).PadTo(576000).bytes, false, -1, 48000, 192, 1000, 24},
      // MPEG 2 Layer I at 256 kbit/s and 24000 Hz: frames of 512 bytes.
      {"mpeg2 layer I", Mpeg().Header(mpeg2LayerI).PadTo(512000).bytes, false, -1, 24000, 256, 1000, 16},
      // "Info" counts the frames of a constant bit rate file: 1000 frames of 1152 samples are 26.1 s.
      {"info", Counted(cbr, 0xF, 1000, "Info").FramesTo(cbr, 417 * 1000).bytes, false, 1000, 44100, 128, 1000,
       26},
      // Without a count the audio's size tells the length.
      {"info without count", Counted(cbr, 0xE, 1000, "Info").FramesTo(cbr, 417 * 2391).bytes, false, -1,
       44100, 128, 2385, 62},
      // The frames behind an "Info" frame tell the stream's bit rate: 32 kbit/s, not the first
      // frame's 56 kbit/s; 2300 frames of 576 samples at 22050 Hz are 60.1 s.
      {"info frame of another bit rate",
       Mpeg()
           .Header(mpeg2Info)
           .Xing(mpeg2Info, 1, 2300, "Info")
           .PadTo(FrameBytes(mpeg2Info))
           .FramesTo(mpeg2Cbr, FrameBytes(mpeg2Info) + 2299 * FrameBytes(mpeg2Cbr))
           .bytes,
       false, 2300, 22050, 32, 2300, 60},
      // Fraunhofer's header, always 32 bytes behind the frame header, counts VBR frames too.
      {"vbri", Mpeg().Header(cbr).Zeros(32).Raw("VBRI").Zeros(10).Raw(Be32(1000)).PadTo(1000000).bytes, true,
       1000, 44100, 306, 1000, 26},
      // Anything but "Xing", "Info" or "VBRI" at its place is a constant bit rate file.
      {"other text", Mpeg().Header(cbr).Xing(cbr, 0xF, 1000, "Lame").PadTo(1000000).bytes, false, -1, 44100,
       128, 2392, 62},
      // A Xing header at the stereo place of a mono frame is not where it belongs.
      {"xing misplaced",
       Mpeg().Header(mono).Zeros(32).Raw("Xing").Raw(Be32(1)).Raw(Be32(10)).PadTo(16000).bytes, false, -1,
       44100, 128, 38, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Info info;
    ASSERT_EQ(OpenBoth(c.bytes, info), Mp3Ok);
    EXPECT_EQ(info.FileSize, c.bytes.size());
    EXPECT_EQ(info.IsVbr, c.vbr);
    EXPECT_EQ(info.XingFrames.Frames, c.xingFrames);
    EXPECT_EQ(info.Header.GetSampleRate(), c.sampleRate);
    EXPECT_EQ(info.GetBitrate(), c.bitrate);
    EXPECT_EQ(info.GetFrameCount(), c.frames);
    EXPECT_EQ(info.GetLength(), c.length);
    EXPECT_FALSE(info.HasTag);
  }
}

TEST(Mp3info, FrameScanWindow) {
  const Hdr h;
  const struct {
    const char* name;
    std::string bytes;
    int code;
    uint64_t at;  // where the header found starts
  } cases[] = {
      {"at 0", Mpeg().Header(h).PadTo(1000).bytes, Mp3Ok, 0},
      {"last offset", Mpeg().Zeros(204800).Header(h).bytes, Mp3Ok, 204800},
      {"one past", Mpeg().Zeros(204801).Header(h).PadTo(300000).bytes, Mp3ErrNoFrame, 0},
      {"cut header", Mpeg().Zeros(1000).Raw("\xFF\xFB\x90").bytes, Mp3ErrNoFrame, 0},
      {"empty", "", Mp3ErrNoFrame, 0},
      {"three bytes", "\xFF\xFB\x90", Mp3ErrNoFrame, 0},
      {"garbage first",
       Mpeg().Raw(std::string(1000, 'g')).Raw("\xFF\xE0\xFF\xF0").Header(h).PadTo(5000).bytes, Mp3Ok, 1004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Info info;
    ASSERT_EQ(OpenBoth(c.bytes, info), c.code);
    if (c.code == Mp3Ok) {
      EXPECT_EQ(info.Header.Word, h.Word());
      // The header's place shows in where the Xing search looked: put one there and see it found.
      std::string withXing = c.bytes;
      withXing.resize(std::max<size_t>(withXing.size(), c.at + 4 + 32 + 12), '\0');
      std::memcpy(withXing.data() + c.at + 4 + 32, "Xing\0\0\0\1\0\0\0\7", 12);
      Mp3Info again;
      ASSERT_EQ(again.OpenData(withXing), Mp3Ok);
      EXPECT_EQ(again.XingFrames.Frames, 7);
    }
  }
}

TEST(Mp3info, RefusedHeadersAreSkipped) {
  const Hdr good;
  Hdr freeFormat, bad15, rate3, emphasis2, reserved, layer0;
  freeFormat.bitrateIndex = 0;
  bad15.bitrateIndex = 15;
  rate3.sampleRateIndex = 3;
  emphasis2.emphasis = 2;
  reserved.version = Reserved;
  layer0.layer = 0;
  Mpeg m;
  for (const Hdr& h : {freeFormat, bad15, rate3, emphasis2, reserved, layer0}) {
    EXPECT_FALSE([&] {
      FrameHeader f;
      const std::string b = h.Bytes();
      f.Load(reinterpret_cast<const uint8_t*>(b.data()));
      return f.IsValid();
    }());
    m.Header(h).Zeros(4);
  }
  m.Header(good).PadTo(10000);
  Mp3Info info;
  ASSERT_EQ(OpenBoth(m.bytes, info), Mp3Ok);
  EXPECT_EQ(info.Header.Word, good.Word());
}

TEST(Mp3info, LeadingId3v2TagIsSkipped) {
  const Hdr fake{Mpeg1, LayerIII, 5, 0, 0};  // 64 kbit/s, inside the tag
  const Hdr real;                            // 128 kbit/s
  const std::string fakeBody = "TIT2" + std::string(20, 'x') + fake.Bytes();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"small tag with a false sync", Mpeg().Raw(Id3v2(2000, fakeBody)).Header(real).PadTo(100000).bytes},
      // Larger than the scan window: the window starts after the tag.
      {"tag with a large picture", Mpeg().Raw(Id3v2(300000, fakeBody)).Header(real).PadTo(400000).bytes},
      {"v2.4 tag with footer",
       Mpeg().Raw(Id3v2(1000, fakeBody, 4, 0x10)).Raw("3DI").Zeros(7).Header(real).PadTo(100000).bytes},
      {"two tags",
       Mpeg().Raw(Id3v2(100, fakeBody)).Raw(Id3v2(100, fakeBody)).Header(real).PadTo(100000).bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Info info;
    ASSERT_EQ(OpenBoth(c.bytes, info), Mp3Ok);
    EXPECT_EQ(info.Header.Word, real.Word());
    EXPECT_EQ(info.GetBitrate(), 128);
  }
  // The scan window counts from the end of the tags: its last offset is 204800 bytes after them.
  {
    const std::string tag = Id3v2(1000, "TIT2");
    Mp3Info info;
    ASSERT_EQ(OpenBoth(Mpeg().Raw(tag).Zeros(204800).Header(real).PadTo(300000).bytes, info), Mp3Ok);
    EXPECT_EQ(info.Header.Word, real.Word());
    EXPECT_EQ(OpenBoth(Mpeg().Raw(tag).Zeros(204801).Header(real).PadTo(300000).bytes, info), Mp3ErrNoFrame);
  }
  // A tag that claims more than the file holds is damaged: its size is not trusted and the scan
  // runs from the start of the file, taking the first header that passes, wherever it stands.
  const struct {
    const char* name;
    std::string bytes;
    uint32_t word;
  } damaged[] = {
      {"cut inside the tag", Id3v2(100, fakeBody).substr(0, 60), fake.Word()},
      {"size beyond the end",
       [&] {
         std::string t = Id3v2(100, "TIT2" + std::string(20, 'x'));
         t[6] = 0x7F;  // about 256 MiB
         return t + real.Bytes() + std::string(1000, '\0');
       }(),
       real.Word()},
      {"second tag beyond the end",
       [&] {
         std::string second = Id3v2(100, fakeBody);
         second[6] = 0x7F;
         return Id3v2(50) + second + real.Bytes() + std::string(1000, '\0');
       }(),
       fake.Word()},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    Mp3Info info;
    ASSERT_EQ(OpenBoth(c.bytes, info), Mp3Ok);
    EXPECT_EQ(info.Header.Word, c.word);
  }
}

TEST(Mp3info, TruncatedAfterTheHeader) {
  // The file ends inside the Xing header: it is read as far as it goes and counts as constant.
  const Hdr h;
  std::string bytes = Mpeg().Header(h).Xing(h, 1, 100).bytes;
  bytes.resize(4 + 32 + 6);
  Mp3Info info;
  ASSERT_EQ(OpenBoth(bytes, info), Mp3Ok);
  EXPECT_FALSE(info.IsVbr);
  EXPECT_FALSE(info.HasTag);  // shorter than a tag
  EXPECT_EQ(info.GetBitrate(), 128);
  EXPECT_EQ(info.GetLength(), 0);
}

TEST(Mp3info, ReadsTheId3v1Tag) {
  const Hdr h;
  const std::string bytes = Mpeg().Header(h).PadTo(16000).Raw(TagBlock("Caf\xE9 title", 5, 17)).bytes;
  Mp3Info info;
  ASSERT_EQ(OpenBoth(bytes, info), Mp3Ok);
  EXPECT_TRUE(info.HasTag);
  EXPECT_EQ(info.GetTitle(), "Café title");
  EXPECT_EQ(info.GetArtist(), "");
  EXPECT_EQ(info.GetGenreName(), "Rock");
  EXPECT_EQ(info.Tag.Track, 5);
  EXPECT_EQ(info.Tag.Year, 2001);
  EXPECT_EQ(info.Tag.Version, Id3Version11);
  EXPECT_EQ(info.FileSize, 16128u);  // tags count in the size

  // A file of fewer than 128 bytes has none, whatever it holds.
  Mp3Info small;
  ASSERT_EQ(OpenBoth(Mpeg().Header(h).Raw("TAG").PadTo(127).bytes, small), Mp3Ok);
  EXPECT_FALSE(small.HasTag);
}

// The ID3v1 tag is no audio: a frame header or a Xing header found only among the bytes of its
// texts made a file MPEG (and VBR) until its tag was rewritten.
TEST(Mp3info, TheId3v1TagIsNoAudio) {
  const Hdr h;
  std::string tag = TagBlock("", 0, 0);
  tag.replace(10, 4, h.Bytes());
  Mp3Info info;
  EXPECT_EQ(OpenBoth(Mpeg().Zeros(1000).bytes + tag, info), Mp3ErrNoFrame);
  EXPECT_FALSE(info.HasTag);
  // The frame stands just before the tag; its Xing header would lie inside the tag's texts.
  std::string xingTag = TagBlock("", 0, 0);
  xingTag.replace(32, 12, "Xing" + Be32(1) + Be32(100));
  ASSERT_EQ(OpenBoth(Mpeg().Zeros(200).Header(h).bytes + xingTag, info), Mp3Ok);
  EXPECT_TRUE(info.HasTag);
  EXPECT_FALSE(info.IsVbr);
  // Rewriting the tag leaves the file what it was.
  const std::string path = WriteTemp(Mpeg().Zeros(200).FramesTo(h, 1000).bytes + tag);
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  ASSERT_EQ(info.WriteTag("Title", "", "", "", "", "", ""), Mp3Ok);
  Mp3Info again;
  EXPECT_EQ(again.Open(path), Mp3Ok);
  EXPECT_EQ(again.GetTitle(), "Title");
  // An ID3v2 tag claiming more than the audio data holds is damaged, also when the ID3v1 tag behind
  // the data would make up the rest: the frame right after its header is found with or without it.
  const std::string damaged = Id3v2(200).substr(0, 10) + Mpeg().Header(h).PadTo(140).bytes;
  for (const std::string& bytes : {damaged, damaged + TagBlock("", 0, 0)}) {
    ASSERT_EQ(OpenBoth(bytes, info), Mp3Ok) << bytes.size();
    EXPECT_EQ(info.Header.Word, h.Word()) << bytes.size();
  }
}

TEST(Mp3info, FilesThatCannotBeRead) {
  platform::ScriptedPrompter prompter;
  Mp3Info info;
  EXPECT_EQ(info.Open(testenv::TempRoot() + "/no-such-file.mp3"), Mp3ErrRead);
  EXPECT_EQ(info.Open(testenv::MakeTempDir("dir")), Mp3ErrRead);
  // A named pipe in place of the file is refused without waiting for a writer.
  const std::string fifo = testenv::MakeTempDir("fifo") + "/pipe.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(info.Open(fifo), Mp3ErrRead);
  EXPECT_TRUE(prompter.Shown().empty());  // opening never shows a message
}

TEST(Mp3info, SizesOfFourGigabytesAndMore) {
  const Hdr h;
  const struct {
    uint64_t size;
    bool xing;
    int64_t length;
  } cases[] = {
      {300ull << 20, false, 19660},  // 314,572,800 x 8 overflows 32 bits
      {5ull << 30, false, 335544},
      // 6,000,000 frames of 1152 samples at 44100 Hz; fewer would be larger than 320 kbit/s allows.
      {5ull << 30, true, 156734},
  };
  for (const auto& c : cases) {
    std::string head = Mpeg().Header(h).bytes;
    if (c.xing) head = Mpeg().Header(h).Xing(h, 1, 6000000).bytes;
    const std::string path = WriteTemp(head, "big.mp3");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);  // sparse
    Mp3Info info;
    ASSERT_EQ(info.Open(path), Mp3Ok);
    EXPECT_EQ(info.FileSize, c.size);
    EXPECT_EQ(info.GetLength(), c.length);
    fs::remove(path);
  }
}

TEST(Mp3info, LongPaths) {
  std::string dir = testenv::MakeTempDir("long");
  for (int i = 0; i < 4; ++i) {
    dir += "/" + std::string(100, 'd');
    fs::create_directory(dir);
  }
  const std::string path = dir + "/" + std::string(200, 'f') + ".mp3";
  const std::string audio = Mpeg().FramesTo(Hdr(), 2000).bytes;
  testenv::WriteFile(path, audio);
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  EXPECT_EQ(info.FileName, path);
  EXPECT_EQ(info.WriteTag("t", "", "", "", "", "", ""), Mp3Ok);
  EXPECT_EQ(fs::file_size(path), audio.size() + 128);
}

TEST(Mp3info, WriteTagAppendsToAFileWithoutOne) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const std::string path = WriteTemp(audio);
  platform::ScriptedPrompter prompter;
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  ASSERT_FALSE(info.HasTag);
  EXPECT_EQ(info.WriteTag("A title that is much longer than thirty", "Björk", "Album", "1999", "Comment",
                          "   7", "rock"),
            Mp3Ok);
  EXPECT_TRUE(prompter.Shown().empty());
  const std::string after = testenv::ReadFile(path);
  ASSERT_EQ(after.size(), audio.size() + 128);
  EXPECT_EQ(after.substr(0, audio.size()), audio);
  const std::string tag = after.substr(audio.size());
  EXPECT_EQ(tag.substr(0, 33), "TAGA title that is much longer th");
  EXPECT_EQ(tag.substr(33, 6), std::string("Bj\xF6rk\0", 6));
  EXPECT_EQ(tag.substr(93, 4), "1999");
  EXPECT_EQ(tag[125], '\0');
  EXPECT_EQ(tag[126], '\7');
  EXPECT_EQ(uint8_t(tag[127]), 17);

  Mp3Info back;
  ASSERT_EQ(back.Open(path), Mp3Ok);
  EXPECT_TRUE(back.HasTag);
  EXPECT_EQ(back.GetArtist(), "Björk");
  EXPECT_EQ(back.GetComment(), "Comment");
}

TEST(Mp3info, WriteTagReplacesTheTagInPlace) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const std::string path = WriteTemp(audio + TagBlock("Old", 3, 1));
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  ASSERT_TRUE(info.HasTag);
  // Empty texts keep the cleared values; the binding writes a year of 0 as "0000".
  EXPECT_EQ(info.WriteTag("New", "", "", "0000", "", "", "No such genre"), Mp3Ok);
  const std::string after = testenv::ReadFile(path);
  ASSERT_EQ(after.size(), audio.size() + 128);
  EXPECT_EQ(after.substr(0, audio.size()), audio);
  std::string want(128, '\0');
  std::memcpy(want.data(), "TAGNew", 6);
  std::memcpy(want.data() + 93, "    ", 4);
  want[127] = char(255);
  EXPECT_EQ(after.substr(audio.size()), want);
}

// Another program (a tagger beside us that takes no lock) changes the file between the analysis
// and the change made from it: nothing is written or cut, so the file ends with at most one tag,
// and its audio stays; the object keeps the tag the file had. Neither a size, nor a time put back,
// nor a write within one tick of the clock hides the change.
TEST(Mp3info, AFileChangedAfterItsAnalysisIsNotChanged) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const std::string theirs = TagBlock("Theirs", 4, 2);
  const std::string old = TagBlock("Old", 3, 1);
  Mapping mapping;
  const struct Case {
    const char* what;
    std::string before;
    std::function<void(const std::string& path)> meanwhile;
    std::string after;                                             // what the other program left
    std::function<void(const std::string& path)> first = nullptr;  // before the analysis
  } cases[] = {
      {"a tag added", audio, [&](const std::string& p) { AppendTo(p, theirs); }, audio + theirs},
      {"the tag cut", audio + old,
       [&](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), off_t(audio.size())), 0); }, audio},
      {"the tag rewritten in place at another time", audio + old,
       [&](const std::string& p) {
         testenv::WriteFile(p, audio + theirs);
         struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), later, 0), 0);
       },
       audio + theirs},
      {"another file put in its place", audio,
       [&](const std::string& p) {
         testenv::WriteFile(p + ".new", audio + theirs);
         ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
       },
       audio + theirs},
      {"a tag added, the time put back", audio,
       [&](const std::string& p) { KeepingTheTime(p, [&] { AppendTo(p, theirs); }); }, audio + theirs},
      {"the tag rewritten in place, size and time put back", audio + old,
       [&](const std::string& p) { KeepingTheTime(p, [&] { testenv::WriteFile(p, audio + theirs); }); },
       audio + theirs},
      {"the audio rewritten before its end, size and time put back", audio + old,
       [&](const std::string& p) {
         KeepingTheTime(
             p, [&] { testenv::WriteFile(p, std::string(audio).replace(5000, 9, "rewritten") + old); });
       },
       std::string(audio).replace(5000, 9, "rewritten") + old},
      {"the tag rewritten within one tick", audio + old,
       [&](const std::string& p) {
         const int64_t changed = ChangeTime(p);
         std::memcpy(mapping.bytes + audio.size(), theirs.data(), theirs.size());
         EXPECT_EQ(ChangeTime(p), changed) << "the mapping's write stamped the file";
       },
       audio + theirs, [&](const std::string& p) { mapping.Map(p); }},
      {"the audio's end rewritten within one tick", audio,
       [&](const std::string& p) {
         const int64_t changed = ChangeTime(p);
         std::memcpy(mapping.bytes + audio.size() - 100, "rewritten", 9);
         EXPECT_EQ(ChangeTime(p), changed) << "the mapping's write stamped the file";
       },
       std::string(audio).replace(audio.size() - 100, 9, "rewritten"),
       [&](const std::string& p) { mapping.Map(p); }},
  };
  for (const Case& c : cases) {
    for (const bool strip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (strip ? ", then a strip" : ", then a write"));
      const std::string path = WriteTemp(c.before);
      if (c.first) c.first(path);
      Mp3Info info;
      ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
      const bool hadTag = info.HasTag;
      const std::string title = info.GetTitle();
      c.meanwhile(path);
      const TagReason refused = strip ? info.StripTag() : info.PutTag("Ours", "", "", "", "", "", "");
      if (strip && refused.Refusal == TagRefusal::NoTag) {
        EXPECT_EQ(c.before, audio);  // the analysis found no tag to cut
      } else {
        EXPECT_EQ(refused.Refusal, TagRefusal::Changed);
      }
      EXPECT_EQ(info.HasTag, hadTag);
      EXPECT_EQ(info.GetTitle(), title);
      const std::string after = testenv::ReadFile(path);
      EXPECT_TRUE(after == c.after) << "the file holds " << after.size() << " bytes";
      if (mapping.bytes) {
        ::munmap(mapping.bytes, mapping.size);
        mapping.bytes = nullptr;
      }
    }
  }
  // The person is told why.
  platform::ScriptedPrompter prompter;
  prompter.Expect("The file was changed\nby another program", platform::mrOk);
  const std::string path = WriteTemp(audio + old);
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  AppendTo(path, theirs);
  EXPECT_EQ(info.WriteTag("Ours", "", "", "", "", "", ""), Mp3ErrWrite);
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_EQ(prompter.Unexpected(), 0u);
  EXPECT_TRUE(prompter.Mismatches().empty());
}

// Change after change through one object: each lands where the file's tag is, or behind its data,
// and the object then tells what the file holds.
TEST(Mp3info, ChangesInARowThroughOneObject) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const std::string path = WriteTemp(audio);
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  auto expectFileIs = [&](const std::string& title) {
    const std::string bytes = testenv::ReadFile(path);
    ASSERT_GE(bytes.size(), audio.size());
    EXPECT_TRUE(bytes.substr(0, audio.size()) == audio) << "the audio changed";
    EXPECT_EQ(bytes.size(), audio.size() + (title.empty() ? 0 : 128));
    if (!title.empty()) {
      EXPECT_EQ(bytes.substr(audio.size(), 3 + title.size()), "TAG" + title);
    }
    Mp3Info fresh;
    ASSERT_EQ(fresh.Open(path), Mp3Ok);
    EXPECT_EQ(info.FileSize, fresh.FileSize);
    EXPECT_EQ(info.HasTag, fresh.HasTag);
    EXPECT_EQ(info.GetTitle(), fresh.GetTitle());
  };
  const struct {
    const char* step;
    bool strip;
    const char* title;   // written; "" for a strip
    size_t limit;        // a file size limit the write meets part way; 0 for none
    const char* result;  // the file's title afterwards
  } steps[] = {
      {"first write", false, "One", 0, "One"},
      {"second write", false, "Two", 0, "Two"},
      {"strip", true, "", 0, ""},
      {"write after the strip", false, "Three", 0, "Three"},
      {"strip again", true, "", 0, ""},
      {"an append cut short", false, "Four", audio.size() + 64, ""},
      {"write after the failed one", false, "Five", 0, "Five"},
      {"a write in place cut short", false, "Six", audio.size() + 64, "Five"},
      {"write after that", false, "Seven", 0, "Seven"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    TagReason r;
    if (s.strip) {
      r = info.StripTag();
    } else if (s.limit) {
      testenv::FileSizeLimit limit(s.limit);
      ASSERT_TRUE(limit.Active());
      r = info.PutTag(s.title, "", "", "", "", "", "");
    } else {
      r = info.PutTag(s.title, "", "", "", "", "", "");
    }
    EXPECT_EQ(r.Refusal, s.limit ? TagRefusal::CannotWrite : TagRefusal::None);
    expectFileIs(s.result);
  }
}

// One opening of the file, locked before it is analysed: a writer that honours the lock waits
// for the change to end, and a file another program holds locked is left alone.
TEST(Mp3info, AFileOpenedForAChangeIsLockedUntilLetGo) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const std::string path = WriteTemp(audio);
  auto lockedByOther = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
  };
  {
    Mp3Info info;
    ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
    EXPECT_TRUE(lockedByOther());
    EXPECT_FALSE(info.MayChangeTag(TagChange::Write));
    EXPECT_FALSE(info.PutTag("Ours", "", "", "", "", "", ""));
    EXPECT_TRUE(lockedByOther());
    info.Close();
    EXPECT_FALSE(lockedByOther());
    EXPECT_EQ(info.PutTag("Again", "", "", "", "", "", "").Refusal, TagRefusal::CannotWrite);
  }
  EXPECT_EQ(testenv::ReadFile(path).substr(audio.size(), 7), "TAGOurs");
  // Opened only to be read, the file is neither locked nor written.
  {
    Mp3Info reader;
    ASSERT_EQ(reader.Open(path), Mp3Ok);
    EXPECT_FALSE(lockedByOther());
    EXPECT_EQ(reader.MayChangeTag(TagChange::Write).Refusal, TagRefusal::CannotWrite);
  }
  // Held by another program: no change, whatever the file is.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const std::string before = testenv::ReadFile(path);
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  EXPECT_EQ(info.MayChangeTag(TagChange::Write).Refusal, TagRefusal::InUse);
  EXPECT_EQ(info.PutTag("Ours", "", "", "", "", "", "").Refusal, TagRefusal::InUse);
  EXPECT_EQ(info.StripTag().Refusal, TagRefusal::InUse);
  // The person is told that, not that the file could not be opened: by WriteTag, and by a write of
  // a record's tags that has no reason to hand on.
  {
    platform::ScriptedPrompter prompter;
    prompter.Expect("The file is in use\nby another program", platform::mrOk);
    prompter.Expect("The file is in use\nby another program", platform::mrOk);
    EXPECT_EQ(info.WriteTag("Ours", "", "", "", "", "", ""), Mp3ErrWrite);
    DBRecord record;
    record.FullPath = path;
    record.Title = "Ours";
    EXPECT_FALSE(WriteTags(record));
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Unexpected(), 0u);
    EXPECT_TRUE(prompter.Mismatches().empty());
  }
  ::close(other);
  EXPECT_TRUE(testenv::ReadFile(path) == before);
}

// An object whose open failed holds nothing of the file it had opened before.
TEST(Mp3info, AFailedOpenLeavesNoFileToWriteInto) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes + TagBlock("Kept", 1, 1);
  const std::string path = WriteTemp(audio);
  const std::string dir = testenv::MakeTempDir("failed");
  const std::string fifo = dir + "/pipe.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& failing : {dir + "/no-such-file.mp3", dir, fifo}) {
    SCOPED_TRACE(failing);
    for (const Mp3Access access : {Mp3Access::Read, Mp3Access::Change}) {
      Mp3Info info;
      ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
      ASSERT_TRUE(info.HasTag);
      EXPECT_EQ(info.Open(failing, access), Mp3ErrRead);
      EXPECT_EQ(info.FileName, "");
      EXPECT_FALSE(info.HasTag);
      EXPECT_EQ(info.GetTitle(), "");
      EXPECT_EQ(info.FileSize, 0u);
      EXPECT_EQ(info.MayChangeTag(TagChange::Write).Refusal, TagRefusal::CannotRead);
      EXPECT_EQ(info.PutTag("Overwritten", "", "", "", "", "", "").Refusal, TagRefusal::CannotRead);
      EXPECT_EQ(info.StripTag().Refusal, TagRefusal::CannotRead);
      platform::ScriptedPrompter prompter;
      prompter.Expect("You tried to open a file\nthat didn't work", platform::mrOk);
      EXPECT_EQ(info.WriteTag("Overwritten", "", "", "", "", "", ""), Mp3ErrWrite);
      EXPECT_EQ(prompter.Pending(), 0u);
      EXPECT_TRUE(testenv::ReadFile(path) == audio);
    }
  }
  EXPECT_FALSE(fs::exists(dir + "/no-such-file.mp3"));
}

TEST(Mp3info, WriteTagFailuresAreShownAndChangeNothing) {
  platform::ScriptedPrompter prompter;
  prompter.Expect("You tried to open a file\nthat didn't work", platform::mrOk);
  const std::string path = WriteTemp(Mpeg().FramesTo(Hdr(), 2000).bytes);
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  fs::remove(path);
  EXPECT_EQ(info.WriteTag("t", "", "", "", "", "", ""), Mp3ErrWrite);
  EXPECT_FALSE(fs::exists(path));  // never created
  ASSERT_EQ(prompter.Shown().size(), 1u);
  EXPECT_EQ(prompter.Shown()[0].caption, "");
  EXPECT_EQ(prompter.Unexpected(), 0u);

  // Data analysed from memory has no file to write into.
  prompter.Expect("You tried to open a file", platform::mrOk);
  Mp3Info mem;
  ASSERT_EQ(mem.OpenData(Mpeg().FramesTo(Hdr(), 2000).bytes), Mp3Ok);
  EXPECT_EQ(mem.WriteTag("t", "", "", "", "", "", ""), Mp3ErrWrite);
  EXPECT_EQ(prompter.Pending(), 0u);
}

// A tag write that fails part way (here at a file-size limit, as on a full disk) leaves the file
// as it was: an append is cut back, a tag replaced in place gets its old bytes again.
TEST(Mp3info, WriteTagCutShortLeavesTheFileAsItWas) {
  const std::string audio = Mpeg().FramesTo(Hdr(), 10000).bytes;
  const struct Case {
    const char* what;
    std::string bytes;
    size_t limit;  // the write stops half way through the 128 tag bytes
  } cases[] = {
      {"append", audio, audio.size() + 64},
      {"in place", audio + TagBlock("Old", 3, 1), audio.size() + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteTemp(c.bytes);
    platform::ScriptedPrompter prompter;
    prompter.Expect("You tried to open a file\nthat didn't work", platform::mrOk);
    Mp3Info info;
    ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
    int result = Mp3Ok;
    {
      testenv::FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Active());
      result = info.WriteTag("New title", "New artist", "", "", "", "", "");
    }
    EXPECT_EQ(result, Mp3ErrWrite);
    const std::string after = testenv::ReadFile(path);
    EXPECT_EQ(after.size(), c.bytes.size());
    EXPECT_TRUE(after == c.bytes) << "the file's bytes changed";
    EXPECT_EQ(prompter.Shown().size(), 1u);
    EXPECT_EQ(prompter.Unexpected(), 0u);
  }
}

TEST(Mp3info, ShowErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{1, "You tried to open a file\nthat didn't work"},
               {2, "You tried to open a file\nthat didn't work"},
               {4, "The file that was opened\nwas no correct .mp3-file"},
               {8, "No valid ID3-tag could be\ncreated"}};
  platform::ScriptedPrompter prompter;
  for (const auto& c : cases) {
    Mp3Info::ShowError(c.code, "Caption");
    ASSERT_FALSE(prompter.Shown().empty());
    EXPECT_EQ(prompter.Shown().back().text, c.text);
    EXPECT_EQ(prompter.Shown().back().caption, "Caption");
    EXPECT_EQ(prompter.Shown().back().buttons, platform::Buttons::Ok);
  }
  const size_t shown = prompter.Shown().size();
  for (int code : {0, 3, 16, -1}) Mp3Info::ShowError(code, "x");
  EXPECT_EQ(prompter.Shown().size(), shown);
}

TEST(Mp3info, FrameLengths) {
  const struct {
    const char* what;
    Hdr h;
    bool padded;
    int length;
  } cases[] = {
      {"MPEG 1 Layer III 128 kbit/s 44100 Hz", {Mpeg1, LayerIII, 9, 0}, false, 417},
      {"the same, padded", {Mpeg1, LayerIII, 9, 0}, true, 418},
      {"MPEG 1 Layer II 192 kbit/s 48000 Hz", {Mpeg1, LayerII, 10, 1}, false, 576},
      {"MPEG 1 Layer I 384 kbit/s 48000 Hz", {Mpeg1, LayerI, 12, 1}, false, 384},
      {"Layer I padded by a slot of four bytes", {Mpeg1, LayerI, 12, 1}, true, 388},
      {"MPEG 2 Layer III 64 kbit/s 22050 Hz", {Mpeg2, LayerIII, 8, 0}, false, 208},
      {"MPEG 2 Layer II 160 kbit/s 16000 Hz", {Mpeg2, LayerII, 14, 2}, false, 1440},
      {"MPEG 2 Layer I 256 kbit/s 24000 Hz", {Mpeg2, LayerI, 14, 1}, false, 512},
      {"MPEG 2.5 Layer III 32 kbit/s 12000 Hz", {Mpeg25, LayerIII, 4, 1}, false, 192},
      {"free format", {Mpeg1, LayerIII, 0, 0}, false, 0},
      {"reserved version", {Reserved, LayerIII, 9, 0}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameHeader f;
    const std::string b = c.h.Bytes();
    f.Load(reinterpret_cast<const uint8_t*>(b.data()));
    if (c.padded) f.Word |= 1u << 9;
    EXPECT_EQ(f.GetFrameLength(), c.length);
  }
}

// Only a header that starts a run of frames (three, or two ending the audio data) confirms the file
// as MPEG audio; reading stays lenient and takes the first header that passes when none does.
TEST(Mp3info, AFrameHeaderIsConfirmedByTheFramesBehindIt) {
  const Hdr h;                                 // 417-byte frames
  const Hdr other{Mpeg1, LayerIII, 5, 0};      // 64 kbit/s: 208-byte frames
  const Hdr otherRate{Mpeg1, LayerIII, 9, 1};  // 48000 Hz
  const Hdr otherLayer{Mpeg1, LayerII, 9, 0};  // Layer II
  auto frames = [](const Hdr& hdr, size_t n) { return FrameBytes(hdr) * n; };
  const struct {
    const char* what;
    std::string bytes;
    bool confirmed;
    uint32_t word;
  } cases[] = {
      {"three frames", Mpeg().FramesTo(h, frames(h, 3)).bytes, true, h.Word()},
      {"many frames", Mpeg().FramesTo(h, 20000).bytes, true, h.Word()},
      {"two frames ending the file", Mpeg().FramesTo(h, frames(h, 2)).bytes, true, h.Word()},
      {"two frames ending at the ID3v1 tag", Mpeg().FramesTo(h, frames(h, 2)).Raw(TagBlock("T", 1, 2)).bytes,
       true, h.Word()},
      {"two frames and more data", Mpeg().FramesTo(h, frames(h, 2)).Zeros(1000).bytes, false, h.Word()},
      {"one frame ending the file", Mpeg().FramesTo(h, frames(h, 1)).bytes, false, h.Word()},
      {"a frame cut short", Mpeg().FramesTo(h, frames(h, 3)).bytes.substr(0, frames(h, 2) + 2), false,
       h.Word()},
      {"frames of another bit rate in the run",
       Mpeg().FramesTo(h, frames(h, 1)).FramesTo(other, frames(h, 1) + frames(other, 2)).bytes, true,
       h.Word()},
      {"a frame of another sample rate",
       Mpeg()
           .FramesTo(h, frames(h, 2))
           .FramesTo(otherRate, frames(h, 2) + frames(otherRate, 1))
           .Zeros(1000)
           .bytes,
       false, h.Word()},
      {"a frame of another layer",
       Mpeg()
           .FramesTo(h, frames(h, 1))
           .FramesTo(otherLayer, frames(h, 1) + frames(otherLayer, 1))
           .Zeros(1000)
           .bytes,
       false, h.Word()},
      {"a stray header before the frames",
       Mpeg().Zeros(100).Header(other).Zeros(300).FramesTo(h, 10000).bytes, true, h.Word()},
      {"a stray header alone", Mpeg().Zeros(100).Header(other).Zeros(3000).bytes, false, other.Word()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mp3Info info;
    ASSERT_EQ(OpenBoth(c.bytes, info), Mp3Ok);
    EXPECT_EQ(info.Confirmed, c.confirmed);
    EXPECT_EQ(info.MayChangeTag(TagChange::Write).Refusal,
              c.confirmed ? TagRefusal::CannotWrite : TagRefusal::NotMpeg);
    EXPECT_EQ(info.Header.Word, c.word);
    // Nothing but confirmed MPEG audio takes a tag.
    platform::ScriptedPrompter prompter;
    if (!c.confirmed) prompter.Expect("was no correct .mp3-file", platform::mrOk);
    const std::string path = WriteTemp(c.bytes);
    ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
    const std::string body = info.HasTag ? c.bytes.substr(0, c.bytes.size() - 128) : c.bytes;
    EXPECT_EQ(info.WriteTag("Title", "", "", "", "", "", ""), c.confirmed ? Mp3Ok : Mp3ErrNoFrame);
    const std::string after = testenv::ReadFile(path);
    EXPECT_TRUE(after == (c.confirmed ? body + after.substr(body.size()) : c.bytes));
    EXPECT_EQ(after.size(), c.confirmed ? body.size() + 128 : c.bytes.size());
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Unexpected(), 0u);
  }
}

// MPEG audio in the data chunk of a RIFF/WAVE file, or of its 64-bit forms RF64 and BW64 (whose
// ds64 chunk states the data chunk's size): its frames and the data chunk's size give the length;
// the ID3v1 tag at the end of the file is read; no tag goes in.
TEST(Mp3info, MpegAudioInRiffWave) {
  const Hdr h;
  const std::string audio = Mpeg().FramesTo(h, 64000).bytes;  // 153 frames: 4 s at 128 kbit/s
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  auto wave = [&](const std::string& form, uint16_t format) {
    const bool wide = form != "RIFF";
    const std::string ds64 = "ds64" + le(28, 4) + le(0, 8) + le(audio.size(), 8) + le(0, 8) + le(0, 4);
    return form + le(wide ? 0xFFFFFFFF : 0, 4) + "WAVE" + (wide ? ds64 : "") + "fmt " + le(16, 4) +
           le(format, 2) + std::string(14, '\1') + "data" + le(wide ? 0xFFFFFFFF : audio.size(), 4) + audio +
           "LIST" + le(40000, 4) + std::string(40000, '\0');
  };
  for (const std::string form : {"RIFF", "RF64", "BW64"}) {
    for (const uint16_t format : {uint16_t(0x55), uint16_t(0x50)}) {
      SCOPED_TRACE(form + " " + std::to_string(format));
      const std::string bytes = wave(form, format) + TagBlock("Riff", 2, 3);
      Mp3Info info;
      ASSERT_EQ(OpenBoth(bytes, info), Mp3Ok);
      EXPECT_TRUE(info.InRiff);
      EXPECT_TRUE(info.Confirmed);
      EXPECT_EQ(info.MayChangeTag(TagChange::Write).Refusal, TagRefusal::InRiff);
      EXPECT_EQ(info.Container, nullptr);
      EXPECT_EQ(info.AudioSize, audio.size());
      EXPECT_EQ(info.GetLength(), int64_t(audio.size() * 8 / 1000 / 128));  // the LIST chunk not counted
      EXPECT_TRUE(info.HasTag);
      EXPECT_EQ(info.GetTitle(), "Riff");

      platform::ScriptedPrompter prompter;
      prompter.Expect("was no correct .mp3-file", platform::mrOk);
      const std::string path = WriteTemp(bytes);
      ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
      EXPECT_EQ(info.WriteTag("New", "", "", "", "", "", ""), Mp3ErrNoFrame);
      EXPECT_EQ(info.StripTag().Refusal, TagRefusal::InRiff);
      EXPECT_TRUE(testenv::ReadFile(path) == bytes);
      EXPECT_EQ(prompter.Pending(), 0u);
    }
    // Any other format stays another format's file.
    Mp3Info pcm;
    EXPECT_EQ(OpenBoth(wave(form, 1), pcm), Mp3ErrNoFrame);
    EXPECT_EQ(pcm.Container, form);
  }
}

// Files made by the real encoder from ten seconds of sound.
class LameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("lame");
    std::string pcm;
    const int rate = 44100, seconds = 10;
    pcm.reserve(size_t(rate) * seconds * 4);
    uint32_t noise = 12345;
    for (int i = 0; i < rate * seconds; ++i) {
      noise = noise * 1103515245u + 12345u;
      const double t = double(i) / rate;
      const double v = 0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * (200 + 50 * t) * t) +
                       0.05 * (double(noise >> 16) / 32768.0 - 1.0);
      const auto s = static_cast<int16_t>(v * 32767 * (i % 44100 < 30000 ? 1.0 : 0.3));
      for (int ch = 0; ch < 2; ++ch) pcm += {char(s & 0xFF), char((s >> 8) & 0xFF)};
    }
    raw_ = dir_ + "/in.raw";
    testenv::WriteFile(raw_, pcm);
  }

  std::string Encode(const std::string& options, const std::string& name) {
    const std::string out = dir_ + "/" + name;
    const int rc = testenv::Run("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian " + options +
                                " '" + raw_ + "' '" + out + "'");
    EXPECT_EQ(rc, 0) << options;
    return out;
  }

  std::string dir_, raw_;
};

TEST_F(LameFiles, LengthsMatchTheSound) {
  const struct {
    const char* options;
    int version;
    int sampleRate;
    bool vbr;
    bool mono;
  } cases[] = {
      {"-b 128", Mpeg1, 44100, false, false},
      {"-V 2", Mpeg1, 44100, true, false},
      {"-V 4 -a", Mpeg1, 44100, true, true},
      {"-V 5 --resample 22.05", Mpeg2, 22050, true, false},
      {"-V 5 --resample 22.05 -a", Mpeg2, 22050, true, true},
      {"-b 64 --resample 24", Mpeg2, 24000, false, false},
      {"-V 6 --resample 11.025", Mpeg25, 11025, true, false},
      {"-b 32 --resample 8 -a", Mpeg25, 8000, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string path = Encode(c.options, "f" + std::to_string(n++) + ".mp3");
    Mp3Info info;
    ASSERT_EQ(info.Open(path), Mp3Ok);
    EXPECT_EQ(info.Header.GetVersion(), c.version);
    EXPECT_EQ(info.Header.GetSampleRate(), c.sampleRate);
    EXPECT_EQ(info.IsVbr, c.vbr);
    EXPECT_EQ(info.Header.IsSingleChannel(), c.mono);
    EXPECT_FALSE(info.HasTag);
    // Ten seconds of sound, and the encoder's padding.
    EXPECT_GE(info.GetLength(), 9);
    EXPECT_LE(info.GetLength(), 11);
    if (c.vbr) {
      // The Xing count: 10 s of frames of 1152 (MPEG 1) or 576 samples, plus a few for padding.
      const double perFrame = c.version == Mpeg1 ? 1152.0 : 576.0;
      EXPECT_NEAR(double(info.GetFrameCount()), 10.0 * c.sampleRate / perFrame, 4.0);
    } else {
      EXPECT_EQ(info.GetBitrate(), info.Header.GetBitrate());
    }
  }
}

TEST_F(LameFiles, TagsAndALargeId3v2Tag) {
  const std::string path =
      Encode("-b 128 --pad-id3v2-size 300000 --tt 'Real title' --ta 'Real artist' --ty 2003 --tn 4 --tg Jazz",
             "tagged.mp3");
  Mp3Info info;
  ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
  EXPECT_EQ(info.GetBitrate(), 128);
  EXPECT_EQ(info.Header.GetSampleRate(), 44100);
  ASSERT_TRUE(info.HasTag);
  EXPECT_EQ(info.GetTitle(), "Real title");
  EXPECT_EQ(info.GetArtist(), "Real artist");
  EXPECT_EQ(info.Tag.Year, 2003);
  EXPECT_EQ(info.Tag.Track, 4);
  EXPECT_EQ(info.GetGenreName(), "Jazz");

  const uint64_t before = info.FileSize;
  EXPECT_EQ(info.WriteTag("Changed", "Real artist", "", "2004", "", "5", "Jazz"), Mp3Ok);
  Mp3Info back;
  ASSERT_EQ(back.Open(path), Mp3Ok);
  EXPECT_EQ(back.FileSize, before);
  EXPECT_EQ(back.GetTitle(), "Changed");
  EXPECT_EQ(back.Tag.Year, 2004);
  EXPECT_EQ(back.Tag.Track, 5);
}

TEST(Mp3info, OtherContainersAreNoMpegWhateverFrameTheyHold) {
  const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  const struct {
    const char* name;
    std::string head;
    const char* container;  // null: MPEG may follow
  } cases[] = {
      {"ASF/WMA", asf, "ASF/WMA"},
      {"RIFF", "RIFF\x24\x08\x00\x00WAVE", "RIFF"},
      {"Ogg", "OggS", "Ogg"},
      {"FLAC", "fLaC", "FLAC"},
      {"MP4", std::string("\0\0\0\x20", 4) + "ftypM4A ", "MP4"},
      {"ID3v2 then FLAC", Id3v2(20) + "fLaC", "FLAC"},
      {"AIFF", "FORM\0\0\x10\0AIFF", "AIFF"},
      {"AU, which holds no MPEG frames", ".snd", nullptr},
      {"CAF", "caff", "CAF"},
      {"WavPack", "wvpk", nullptr},
      {"Monkey's Audio", "MAC ", nullptr},
      {"TTA", "TTA1", nullptr},
      {"FLV", "FLV\x01\x04", "FLV"},
      {"Matroska", "\x1A\x45\xDF\xA3", "Matroska"},
      {"ZIP", "PK\x03\x04", "ZIP"},
      {"MPEG program stream", std::string("\0\0\x01\xBA", 4), "MPEG video"},
      {"RF64", "RF64\xFF\xFF\xFF\xFFWAVEds64", "RF64"},
      {"BW64", "BW64\xFF\xFF\xFF\xFFWAVEds64", "BW64"},
      {"Sony Wave64", std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\0\0", 16), "Sony Wave64"},
      {"QuickTime starting with moov", std::string("\0\0\0\x08", 4) + "moov", "QuickTime"},
      {"QuickTime starting with mdat", std::string("\0\0\0\x08", 4) + "mdat", "QuickTime"},
      {"QuickTime starting with wide", std::string("\0\0\0\x08", 4) + "wide", "QuickTime"},
      {"QuickTime starting with free", std::string("\0\0\0\x08", 4) + "free", "QuickTime"},
      {"QuickTime starting with skip", std::string("\0\0\0\x08", 4) + "skip", "QuickTime"},
      {"QuickTime starting with pnot", std::string("\0\0\0\x14", 4) + "pnot", "QuickTime"},
      {"PES of the first audio stream", std::string("\0\0\x01\xC0\x07\xEC", 6), "MPEG PES"},
      {"PES of the last audio stream", std::string("\0\0\x01\xDF\x07\xEC", 6), "MPEG PES"},
      {"PES of a video stream", std::string("\0\0\x01\xEF\x07\xEC", 6), "MPEG PES"},
      {"PES of another stream", std::string("\0\0\x01\xF0\x07\xEC", 6), nullptr},
      {"PES of private stream 2", std::string("\0\0\x01\xBF\x07\xEC", 6), nullptr},
      {"PDF", "%PDF-1.4\n", "PDF"},
      {"tar", std::string(257, '\0') + "ustar\x00" + "00", "tar"},
      {"GNU tar", std::string(257, '\0') + "ustar  \0", "tar"},
      {"ustar not at its place", std::string(256, '\0') + "ustar\x00" + "00", nullptr},
      {"MPEG-TS",
       [] {
         std::string ts(377, '\0');
         ts[0] = ts[188] = ts[376] = 0x47;
         return ts;
       }(),
       "MPEG-TS"},
      {"MPEG-TS cut short", std::string("\x47", 1) + std::string(187, '\0') + "\x47", nullptr},
      {"ASF GUID cut short", asf.substr(0, 15) + "X", nullptr},
      {"ftyp at 0", "ftypM4A ", nullptr},
      {"lower-case riff", "riff", nullptr},
      {"plain MPEG", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A header that passes the frame test stands in the data, as one does in real WMA files; a
    // tag-like block ends it.
    const std::string bytes =
        Mpeg().Raw(c.head).Zeros(32).Header(Hdr()).PadTo(2000).Raw(TagBlock("Title", 1, 17)).bytes;
    Mp3Info info;
    const int code = OpenBoth(bytes, info);
    if (!c.container) {
      EXPECT_EQ(code, Mp3Ok);
      EXPECT_EQ(info.Container, nullptr);
      continue;
    }
    EXPECT_EQ(code, Mp3ErrNoFrame);
    EXPECT_STREQ(info.Container, c.container);
    EXPECT_FALSE(info.HasTag);

    // Nor is a tag ever written into one that took the place of an MPEG file after it was read.
    platform::ScriptedPrompter prompter;
    prompter.Expect("You tried to open a file\nthat didn't work", platform::mrOk);
    const std::string path = WriteTemp(Mpeg().FramesTo(Hdr(), 2000).bytes);
    Mp3Info opened;
    ASSERT_EQ(opened.Open(path, Mp3Access::Change), Mp3Ok);
    testenv::WriteFile(path, bytes);
    EXPECT_EQ(opened.WriteTag("New", "", "", "", "", "", ""), Mp3ErrWrite);
    EXPECT_EQ(testenv::ReadFile(path), bytes);
    EXPECT_EQ(prompter.Pending(), 0u);
    EXPECT_EQ(prompter.Unexpected(), 0u);
  }
}
