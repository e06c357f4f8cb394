// Length and bit rate of files made by lame and ffmpeg, checked against the duration they were made
// with: the audio counts from the first frame to the tags at the end, whatever tags stand around it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "TagFixture.h"
#include "TestEnv.h"
#include "tracks/Dbrecord.h"
#include "tracks/Filebytes.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace {

using tagfixture::FirstFrames;
using tagfixture::Frame;
using tagfixture::Id3v1;
using tagfixture::Id3v2;
using tagfixture::ShellQuote;

enum Version { Mpeg25 = 0, Mpeg2 = 2, Mpeg1 = 3 };
enum Tool { LameTool, FfmpegTool };

std::string Le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Bytes that no tag reader may take for anything: a picture's or a tag item's data.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return s;
}

// An APE tag of one item holding `value`; version 2000 with or without its header, or 1000.
std::string ApeTag(const std::string& value, bool header, uint32_t version = 2000) {
  const std::string items =
      Le32(uint32_t(value.size())) + Le32(0) + std::string("Cover Art (Front)", 18) + value;
  const uint32_t size = uint32_t(items.size() + 32);
  auto block = [&](uint32_t flags) {
    return "APETAGEX" + Le32(version) + Le32(size) + Le32(1) + Le32(flags) + std::string(8, '\0');
  };
  const uint32_t hasHeader = header ? 1u << 31 : 0;
  return (header ? block(hasHeader | 1u << 29) : "") + items + block(hasHeader);
}

std::string Lyrics3v2(const std::string& lyrics) {
  const std::string len = std::to_string(lyrics.size());
  const std::string body = "LYRICSBEGININD0000211LYR" + std::string(5 - len.size(), '0') + len + lyrics;
  const std::string size = std::to_string(body.size());
  return body + std::string(6 - size.size(), '0') + size + "LYRICS200";
}

std::string Lyrics3v1(const std::string& lyrics) {
  return "LYRICSBEGIN" + lyrics + "LYRICSEND";
}

// An ID3v2.4 tag of the frames with its footer, as a tag appended at the end carries it; `footer`
// replaces the footer's identifier.
std::string AppendedId3v24(const std::string& frames, const std::string& footer = "3DI") {
  const uint32_t n = uint32_t(frames.size());
  const std::string rest =
      std::string("\x04\x00\x10", 3) +
      std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
  return "ID3" + rest + frames + footer + rest;
}

// An ID3v2.3 tag holding a picture of `size` bytes.
std::string PictureTag(size_t size) {
  return Id3v2(Frame("TIT2", std::string(1, '\0') + "Title") +
               Frame("APIC", std::string("\0image/png\0\x03\0", 13) + Noise(size, 7)));
}

class EncodedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new std::string(testenv::MakeTempDir("encoded")); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A file of `seconds` of sound made by the tool with these options: a sine tone, or the sound of
  // an ffmpeg source (named by `sound`, which tells the files made of it apart).
  static std::string Make(Tool tool, const std::string& options, int seconds, const std::string& name,
                          const std::string& source = "", const std::string& sound = "") {
    const std::string out = *dir_ + "/" + name;
    const std::string input = "-f lavfi -i " + ShellQuote((source.empty() ? "sine=f=440" : source) +
                                                          ":d=" + std::to_string(seconds));
    std::string cmd = "ffmpeg -nostdin -loglevel error -y " + input + " ";
    if (tool == LameTool) {
      const std::string wav = *dir_ + "/" + sound + std::to_string(seconds) + ".wav";
      cmd +=
          "-ac 2 -ar 44100 " + ShellQuote(wav) + " && lame --quiet " + options + " " + ShellQuote(wav) + " ";
    } else {
      cmd += options + " ";
    }
    cmd += ShellQuote(out);
    EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
    return out;
  }

  // The file of these bytes around the audio.
  static std::string Around(const std::string& front, const std::string& audio, const std::string& back,
                            const std::string& name) {
    const std::string path = *dir_ + "/" + name;
    testenv::WriteFile(path, front + audio + back);
    return path;
  }

  static std::string* dir_;
};

std::string* EncodedFiles::dir_ = nullptr;

// What a record shows of a file: its length in whole seconds and its bit rate.
void ExpectShown(const std::string& path, int seconds, int bitrate) {
  DBRecord r;
  ReadTags(path, r);
  EXPECT_NEAR(double(r.Length), seconds, 1.0);
  EXPECT_EQ(r.Bitrate, bitrate);
}

}  // namespace

// A plain file of each kind, without tags.
TEST_F(EncodedFiles, EachKindHasTheLengthItWasMadeWith) {
  const struct {
    const char* what;
    Tool tool;
    const char* options;
    int seconds;
    int version;
    int layer;    // 1 Layer III, 2 Layer II
    int bitrate;  // kbit/s; 0 for a variable bit rate
  } cases[] = {
      {"lame MPEG-1 CBR", LameTool, "-b 128", 30, Mpeg1, 1, 128},
      {"lame MPEG-1 VBR", LameTool, "-V 2", 30, Mpeg1, 1, 0},
      {"lame MPEG-2 CBR", LameTool, "--resample 22.05 -b 64", 30, Mpeg2, 1, 64},
      {"lame MPEG-2 VBR", LameTool, "--resample 24 -V 5", 30, Mpeg2, 1, 0},
      {"lame MPEG-2.5 CBR", LameTool, "--resample 11.025 -b 32 -m m", 30, Mpeg25, 1, 32},
      {"lame MPEG-2.5 VBR", LameTool, "--resample 8 -V 7 -m m", 30, Mpeg25, 1, 0},
      {"lame CBR without an Info frame", LameTool, "-t -b 160", 30, Mpeg1, 1, 160},
      // The top bit rates, whose frames are all of the largest size.
      {"lame MPEG-1 CBR 320 kbit/s", LameTool, "-b 320", 30, Mpeg1, 1, 320},
      {"lame MPEG-1 CBR 320 kbit/s at 48 kHz", LameTool, "--resample 48 -b 320", 20, Mpeg1, 1, 320},
      {"lame MPEG-2 CBR 160 kbit/s", LameTool, "--resample 24 -b 160", 30, Mpeg2, 1, 160},
      {"ffmpeg MPEG-1 CBR 320 kbit/s at 48 kHz", FfmpegTool, "-ar 48000 -ac 2 -b:a 320k", 20, Mpeg1, 1, 320},
      {"ffmpeg MPEG-1 CBR", FfmpegTool, "-ar 44100 -ac 2 -b:a 128k", 30, Mpeg1, 1, 128},
      {"ffmpeg MPEG-1 VBR", FfmpegTool, "-ar 48000 -ac 2 -q:a 4", 30, Mpeg1, 1, 0},
      // Its "Info" frame is one of 56 kbit/s, where the header fits.
      {"ffmpeg MPEG-2 CBR", FfmpegTool, "-ar 22050 -ac 1 -b:a 32k", 60, Mpeg2, 1, 32},
      {"ffmpeg MPEG-2 VBR", FfmpegTool, "-ar 16000 -ac 1 -q:a 6", 30, Mpeg2, 1, 0},
      {"ffmpeg MPEG-2.5 CBR", FfmpegTool, "-ar 11025 -ac 1 -b:a 16k", 30, Mpeg25, 1, 16},
      {"ffmpeg Layer II", FfmpegTool, "-f mp2 -c:a mp2 -ar 48000 -ac 2 -b:a 192k", 30, Mpeg1, 2, 192},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Make(c.tool, c.options, c.seconds, "kind" + std::to_string(n++) + ".mp3");
    Mp3Info info;
    ASSERT_EQ(info.Open(path), Mp3Ok);
    EXPECT_TRUE(info.Confirmed);
    EXPECT_EQ(info.Header.GetVersion(), c.version);
    EXPECT_EQ(info.Header.GetLayer(), c.layer);
    EXPECT_EQ(info.IsVbr, c.bitrate == 0);
    EXPECT_NEAR(double(info.GetLength()), c.seconds, 1.0);
    if (c.bitrate != 0) {
      EXPECT_EQ(info.GetBitrate(), c.bitrate);
    } else {
      // The average: the file's bits over the time they play, within the encoder's padding.
      const double average = double(info.FileSize) * 8 / 1000 / c.seconds;
      EXPECT_NEAR(double(info.GetBitrate()), average, average * 0.05 + 1);
    }
    ExpectShown(path, c.seconds, c.bitrate != 0 ? c.bitrate : VbrBitrate);
  }
}

// Files as people have them: cover art in the ID3v2 tag, a large APE tag at the end.
TEST_F(EncodedFiles, CoverArtAndTagsAtTheEndAreNoPartOfTheLength) {
  const std::string lame = testenv::ReadFile(Make(LameTool, "-b 128", 180, "lame180.mp3"));
  const std::string bare = testenv::ReadFile(Make(LameTool, "-t -b 128", 180, "bare180.mp3"));
  // ffmpeg puts the picture into the tag itself.
  const std::string cover = *dir_ + "/cover.ppm";
  testenv::WriteFile(cover, "P6 320 320 255\n" + Noise(320 * 320 * 3, 3));
  const std::string ffmpegPath =
      Make(FfmpegTool,
           "-i " + ShellQuote(cover) + " -map 0 -map 1 -c:v png -ar 44100 -ac 2 -b:a 128k -id3v2_version 3",
           180, "ffmpeg180.mp3");
  ASSERT_GT(testenv::ReadFile(ffmpegPath).size(), 180u * 16000 + 250000) << "the picture is in the file";

  const std::string apeTag = ApeTag(Noise(200 * 1024, 5), true);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"ID3v2 tag with an 800 KB picture", Around(PictureTag(800 * 1024), lame, "", "picture800.mp3")},
      {"ffmpeg's ID3v2 tag with a 300 KB picture", ffmpegPath},
      {"200 KB APEv2 tag at the end", Around("", lame, apeTag, "ape200.mp3")},
      // Without an "Info" frame only the size of the audio tells its length.
      {"no Info frame, an 800 KB picture", Around(PictureTag(800 * 1024), bare, "", "barepicture.mp3")},
      {"no Info frame, a 200 KB APEv2 tag and an ID3v1 tag",
       Around("", bare, apeTag + Id3v1("Title", "Artist", 1), "bareape.mp3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mp3Info info;
    ASSERT_EQ(info.Open(c.path), Mp3Ok);
    EXPECT_FALSE(info.IsVbr);
    EXPECT_NEAR(double(info.GetLength()), 180, 1.0);
    EXPECT_EQ(info.GetBitrate(), 128);
    ExpectShown(c.path, 180, 128);
  }
}

// The audio is what the encoder wrote: tags and rubbish around it are left out, and tags at the end
// are believed only where their sizes hold up.
TEST_F(EncodedFiles, TagsAtTheEndAreNoAudio) {
  // No "Info" frame: the audio's size alone gives the length.
  const std::string audio = testenv::ReadFile(Make(LameTool, "-t -b 128", 10, "bare10.mp3"));
  const std::string v1 = Id3v1("Title", "Artist", 2);
  const std::string lyrics(3000, 'l');
  auto apeClaiming = [](uint32_t size, uint32_t flags) {
    return "APETAGEX" + Le32(2000) + Le32(size) + Le32(0) + Le32(flags) + std::string(8, '\0');
  };
  const struct {
    const char* what;
    std::string front, back;
    size_t counted;  // bytes of the back that count as audio
  } cases[] = {
      {"no tags", "", "", 0},
      {"ID3v1", "", v1, 0},
      {"ID3v2 with a picture, padding and rubbish before the first frame",
       PictureTag(100000) + std::string(2000, '\0') + "rubbish", "", 0},
      {"APEv2 with its header", "", ApeTag(Noise(5000, 1), true), 0},
      {"APEv2 without its header", "", ApeTag(Noise(5000, 1), false) + v1, 0},
      {"APEv1", "", ApeTag(Noise(5000, 1), false, 1000) + v1, 0},
      {"Lyrics3 v2", "", Lyrics3v2(lyrics) + v1, 0},
      {"Lyrics3 v1", "", Lyrics3v1(lyrics) + v1, 0},
      {"Lyrics3 v1 of the most lyrics", "", Lyrics3v1(std::string(5100, 'l')) + v1, 0},
      {"APEv2, Lyrics3 v2 and ID3v1", "", ApeTag(Noise(5000, 1), true) + Lyrics3v2(lyrics) + v1, 0},
      {"Lyrics3 v2 and APEv2", "", Lyrics3v2(lyrics) + ApeTag(Noise(5000, 1), false), 0},
      {"ID3v2.4 appended with its footer", "", AppendedId3v24(Frame("TIT2", "\3Title")), 0},
      {"ID3v2.4 appended with a picture, APEv2 and ID3v1", "",
       AppendedId3v24(Frame("APIC", Noise(20000, 9))) + ApeTag(Noise(5000, 1), false) + v1, 0},
      // Damaged or false tags: nothing is taken off.
      {"APE footer claiming more than the file", "", apeClaiming(100000000, 0), 32},
      {"APE footer claiming the whole file", "", apeClaiming(uint32_t(audio.size() + 32), 0), 32},
      {"APE footer claiming a header that is not there", "",
       std::string(100, 'x') + apeClaiming(132, 1u << 31), 132},
      {"APE header as the last block", "", apeClaiming(32, 1u << 31 | 1u << 29), 32},
      {"APE of an unknown version", "",
       [&] {
         std::string t = ApeTag("v", false);
         t.replace(t.size() - 24, 4, Le32(3000));
         return t;
       }(),
       ApeTag("v", false).size()},
      {"Lyrics3 v2 size not in digits", "", "LYRICSBEGINxx00001xLYRICS200", 28},
      {"Lyrics3 v2 size missing its start", "", "LYRICSBEGINxxxxx000011LYRICS200", 31},
      {"Lyrics3 v2 size beyond the file", "", "999999LYRICS200", 15},
      {"Lyrics3 v1 lyrics too long", "", Lyrics3v1(std::string(5101, 'l')), 5121},
      {"Lyrics3 v1 without its start", "", std::string(100, 'l') + "LYRICSEND" + v1, 109},
      {"ID3v2.4 footer whose header says otherwise", "",
       [] {
         std::string t = AppendedId3v24(Frame("TIT2", "\3Title"));
         t[5] = 0;  // the header's flags lack the footer
         return t;
       }(),
       AppendedId3v24(Frame("TIT2", "\3Title")).size()},
      {"ID3v2.4 footer claiming more than the file", "",
       "3DI" + std::string("\x04\x00\x10\x7F\x7F\x7F\x7F", 7), 10},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Around(c.front, audio, c.back, "tail" + std::to_string(n++) + ".mp3");
    Mp3Info info;
    ASSERT_EQ(info.Open(path), Mp3Ok);
    EXPECT_EQ(info.AudioSize, audio.size() + c.counted);
    EXPECT_NEAR(double(info.GetLength()), 10, 1.0);
    EXPECT_EQ(info.GetBitrate(), 128);
    Mp3Info mem;
    ASSERT_EQ(mem.OpenData(testenv::ReadFile(path)), Mp3Ok);
    EXPECT_EQ(mem.AudioSize, info.AudioSize);
  }
}

// A "VBRI" header, as Fraunhofer's encoders write it, counts the frames of a VBR stream: lame's
// "Xing" header turned into one keeps the length.
TEST_F(EncodedFiles, VbriHeaderCountsTheFrames) {
  std::string bytes = testenv::ReadFile(Make(LameTool, "-V 2", 30, "vbr30.mp3"));
  // MPEG 1 stereo: the "Xing" header stands 32 bytes behind the frame header, where "VBRI" does.
  ASSERT_EQ(bytes.substr(36, 4), "Xing");
  const std::string frames = bytes.substr(44, 4);  // with the count flag, the count comes first
  ASSERT_TRUE(uint8_t(bytes[43]) & 1);
  std::string vbri = "VBRI" + std::string("\0\x01\x04\x40\0\x4b", 6) + std::string(4, '\0') + frames;
  bytes.replace(36, vbri.size(), vbri);
  const std::string path = Around("", bytes, "", "vbri.mp3");
  Mp3Info info;
  ASSERT_EQ(info.Open(path), Mp3Ok);
  EXPECT_TRUE(info.IsVbr);
  EXPECT_EQ(info.XingFrames.Type, XingHeader::Vbri);
  EXPECT_NEAR(double(info.GetLength()), 30, 1.0);
  ExpectShown(path, 30, VbrBitrate);
}

// Two frames that end the audio confirm it as MPEG audio, as they do at the end of the file, when
// tags follow them: the end of the audio counts, not the end of the file.
TEST_F(EncodedFiles, TwoFramesEndingBeforeTheTagsAtTheEndAreMpegAudio) {
  const std::string two = FirstFrames(testenv::ReadFile(Make(LameTool, "-t -b 128", 1, "two.mp3")), 2);
  const std::string v1 = Id3v1("Title", "Artist", 2);
  const struct {
    const char* what;
    std::string back;
  } cases[] = {
      {"nothing", ""},
      {"ID3v1", v1},
      {"APEv2", ApeTag("value", true)},
      {"APEv2 and ID3v1", ApeTag("value", false) + v1},
      {"Lyrics3 v2 and ID3v1", Lyrics3v2("la la") + v1},
      {"Lyrics3 v1", Lyrics3v1("la la")},
      {"appended ID3v2.4", AppendedId3v24(Frame("TIT2", "\3Title"))},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Around("", two, c.back, "two" + std::to_string(n++) + ".mp3");
    Mp3Info info;
    ASSERT_EQ(info.Open(path, Mp3Access::Change), Mp3Ok);
    EXPECT_TRUE(info.Confirmed);
    EXPECT_EQ(info.AudioSize, two.size());
    EXPECT_FALSE(info.MayChangeTag(TagChange::Write));
  }
  // Two frames and bytes that are no tag stay unconfirmed.
  Mp3Info info;
  ASSERT_EQ(info.Open(Around("", two, std::string(300, 'x'), "two-rubbish.mp3")), Mp3Ok);
  EXPECT_FALSE(info.Confirmed);
}

// A frame count that cannot be true is ignored: the length then comes from the audio's size and the
// bit rate of the frame behind the header frame, which is the stream's, and is the one the file was
// made with.
TEST_F(EncodedFiles, FrameCountsThatCannotBeTrueAreIgnored) {
  const struct {
    const char* what;
    Tool tool;
    const char* options;
    int seconds;
    int bitrate;
  } kinds[] = {
      {"lame MPEG-1 CBR", LameTool, "-b 128", 30, 128},
      {"lame MPEG-2 CBR", LameTool, "--resample 22.05 -b 64", 30, 64},
      // Its "Info" frame is one of 56 kbit/s, where the header fits.
      {"ffmpeg MPEG-2 CBR", FfmpegTool, "-ar 22050 -ac 1 -b:a 32k", 60, 32},
  };
  int n = 0;
  for (const auto& k : kinds) {
    const std::string made =
        testenv::ReadFile(Make(k.tool, k.options, k.seconds, "count" + std::to_string(n++) + ".mp3"));
    // "Info", its flags, then the count, in the first frame (behind ffmpeg's ID3v2 tag).
    const size_t at = made.find("Info");
    ASSERT_LT(at, 1000u) << k.what;
    ASSERT_EQ(made.substr(at, 4), "Info") << k.what;
    ASSERT_TRUE(uint8_t(made[at + 7]) & 1) << k.what;
    for (const uint32_t frames : {0u, 1u, 2u, 40u, 0x7FFFFFFFu}) {
      SCOPED_TRACE(std::string(k.what) + ", a count of " + std::to_string(frames));
      std::string bytes = made;
      bytes.replace(at + 8, 4,
                    std::string{char(frames >> 24), char(frames >> 16), char(frames >> 8), char(frames)});
      const std::string path = Around("", bytes, "", "count.mp3");
      Mp3Info info;
      ASSERT_EQ(info.Open(path), Mp3Ok);
      EXPECT_EQ(info.GetBitrate(), k.bitrate);
      EXPECT_NEAR(double(info.GetLength()), k.seconds, 1.0);
      ExpectShown(path, k.seconds, k.bitrate);
    }
  }
}

// Sounds whose VBR frames differ in bit rate, made by lame and ffmpeg.
struct VbrKind {
  const char* what;
  Tool tool;
  const char* options;
  const char* withoutHeader;  // the options that leave the Xing header out
  int rate;                   // Hz
  int samples;                // a frame's
  const char* source;         // "" for the sine tone
  const char* sound;
};
// Six seconds of silence, then the tone: the frames at the start all have the lowest bit rate.
constexpr const char* kSilenceFirst = "aevalsrc=if(lt(t\\,6)\\,0\\,0.5*sin(2*PI*440*t)):s=44100";
constexpr VbrKind kVbrKinds[] = {
    {"lame MPEG-1 VBR", LameTool, "-V 2", "-t -V 2", 44100, 1152, "", ""},
    {"lame MPEG-2 VBR", LameTool, "--resample 24 -V 5", "-t --resample 24 -V 5", 24000, 576, "", ""},
    {"ffmpeg MPEG-1 VBR", FfmpegTool, "-ar 48000 -ac 2 -q:a 4", "-ar 48000 -ac 2 -q:a 4 -write_xing 0", 48000,
     1152, "", ""},
    {"lame MPEG-1 VBR, silence first", LameTool, "-V 2", "-t -V 2", 44100, 1152, kSilenceFirst, "silence"},
};

// The length, frame count and bit rate of a VBR file of `seconds` of sound, within a frame or so.
void ExpectVbrLength(const Mp3Info& info, const VbrKind& k, int seconds, size_t audioBytes) {
  EXPECT_TRUE(info.IsVbr);
  EXPECT_NEAR(double(info.GetLength()), seconds, 1.0);
  // The encoder's delay and padding add a frame or two.
  EXPECT_NEAR(double(info.GetFrameCount()), double(seconds) * k.rate / k.samples + 1.5, 2.5);
  const double average = double(audioBytes) * 8 / 1000 / seconds;
  EXPECT_NEAR(double(info.GetBitrate()), average, average * 0.05 + 1);
}

// Bytes nobody knows after the audio of a VBR file (zeros of a download cut short, rubbish, a tag
// without a footer, an APE tag whose footer is damaged) are no audio: its Xing count is checked
// against the frames that are there, not against those bytes, and gives its length.
TEST_F(EncodedFiles, BytesNobodyKnowsAfterTheAudioLeaveTheCountItsLength) {
  const int seconds = 10;
  std::string damagedApe = ApeTag(Noise(800 * 1024, 5), true);
  damagedApe[damagedApe.size() - 32] = 'x';  // the footer's "APETAGEX"
  const struct {
    const char* what;
    std::string back;
  } behind[] = {
      {"a megabyte of zeros", std::string(1 << 20, '\0')},
      {"a megabyte of random bytes", Noise(1 << 20, 11)},
      {"an ID3v2.3 tag, which has no footer", PictureTag(800 * 1024)},
      {"an APE tag whose footer is damaged", damagedApe},
      {"an APE tag whose footer is damaged, and an ID3v1 tag", damagedApe + Id3v1("Title", "Artist", 3)},
  };
  int n = 0;
  for (const VbrKind& k : kVbrKinds) {
    const std::string made = testenv::ReadFile(
        Make(k.tool, k.options, seconds, "behind" + std::to_string(n++) + ".mp3", k.source, k.sound));
    for (const auto& b : behind) {
      SCOPED_TRACE(std::string(k.what) + " followed by " + b.what);
      const std::string path = Around("", made, b.back, "behind.mp3");
      Mp3Info info;
      ASSERT_EQ(info.Open(path), Mp3Ok);
      ASSERT_TRUE(info.XingFrames.Frames > 0);
      EXPECT_EQ(info.GetFrameCount(), info.XingFrames.Frames);  // the count as stated
      EXPECT_LE(info.AudioSize, made.size());
      ExpectVbrLength(info, k, seconds, made.size());
      ExpectShown(path, seconds, VbrBitrate);
    }
  }
  // The count of an "Info" frame, as lame writes it for a constant bit rate, is checked alike.
  const std::string cbr = testenv::ReadFile(Make(LameTool, "-b 128", seconds, "behind-cbr.mp3"));
  for (const auto& b : behind) {
    SCOPED_TRACE(std::string("lame MPEG-1 CBR followed by ") + b.what);
    const std::string path = Around("", cbr, b.back, "behind.mp3");
    Mp3Info info;
    ASSERT_EQ(info.Open(path), Mp3Ok);
    EXPECT_EQ(info.XingFrames.Type, XingHeader::Info);
    EXPECT_EQ(info.GetFrameCount(), info.XingFrames.Frames);
    EXPECT_LE(info.AudioSize, cbr.size());
    EXPECT_NEAR(double(info.GetLength()), seconds, 1.0);
    ExpectShown(path, seconds, 128);
  }
}

// Where no count can be trusted (none stated, or one of no frame, one frame, or more frames than
// the stream's smallest would fit into the audio), the frames of a VBR file, walked, give its
// length and average bit rate, not the bit rate of its first frame of sound.
TEST_F(EncodedFiles, WithoutACountToTrustTheFramesOfAVbrFileGiveItsLength) {
  const int seconds = 20;
  int n = 0;
  for (const VbrKind& k : kVbrKinds) {
    const std::string made = testenv::ReadFile(
        Make(k.tool, k.options, seconds, "count" + std::to_string(n) + ".mp3", k.source, k.sound));
    const std::string bare = testenv::ReadFile(
        Make(k.tool, k.withoutHeader, seconds, "bare" + std::to_string(n++) + ".mp3", k.source, k.sound));
    // "Xing", its flags, then the count, in the first frame (behind ffmpeg's ID3v2 tag).
    const size_t at = made.find("Xing");
    ASSERT_LT(at, 2000u) << k.what;
    ASSERT_TRUE(uint8_t(made[at + 7]) & 1) << k.what;
    auto counting = [&](uint32_t frames) {
      std::string bytes = made;
      bytes.replace(at + 8, 4,
                    std::string{char(frames >> 24), char(frames >> 16), char(frames >> 8), char(frames)});
      return bytes;
    };
    std::string uncounted = made;
    uncounted[at + 7] = char(uint8_t(made[at + 7]) & ~1);  // the flags say no count follows
    ASSERT_EQ(bare.find("Xing"), std::string::npos) << k.what;
    const struct {
      const char* what;
      std::string bytes;
    } cases[] = {
        {"the count as made", made},
        {"a count of 0", counting(0)},
        {"a count of 1", counting(1)},
        {"a count of one frame per 4 bytes", counting(uint32_t(made.size() / 4))},
        {"no count in the Xing header", uncounted},
        {"no Xing header", bare},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + c.what);
      const std::string path = Around("", c.bytes, "", "count.mp3");
      Mp3Info info;
      ASSERT_EQ(info.Open(path), Mp3Ok);
      ExpectVbrLength(info, k, seconds, c.bytes.size());
      ExpectShown(path, seconds, VbrBitrate);
    }
  }
}

namespace {

// The offset of the first frame boundary at or behind `from`, walking the frames from the first,
// behind the ID3v2 tag the file may start with.
size_t FrameBoundary(const std::string& bytes, size_t from) {
  size_t at = 0;
  if (bytes.compare(0, 3, "ID3") == 0) {
    for (size_t i = 6; i < 10; ++i) at = at << 7 | (uint8_t(bytes[i]) & 0x7F);
    at += 10 + ((uint8_t(bytes[5]) & 0x10) ? 10 : 0);
  }
  while (at < from && at + 4 <= bytes.size()) {
    FrameHeader h;
    h.Load(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    if (!h.IsValid()) break;
    at += size_t(h.GetFrameLength());
  }
  return at;
}

// What a file of VBR frames shows whose frames are walked: the length and the average bit rate of
// `audioBytes` of frames that play `seconds`.
void ExpectWalked(const std::string& path, int seconds, size_t audioBytes) {
  Mp3Info info;
  ASSERT_EQ(info.Open(path), Mp3Ok);
  EXPECT_TRUE(info.Confirmed);
  EXPECT_TRUE(info.IsVbr);
  EXPECT_NEAR(double(info.GetLength()), seconds, 1.0);
  const double average = double(audioBytes) * 8 / 1000 / seconds;
  EXPECT_NEAR(double(info.GetBitrate()), average, average * 0.05 + 1);
  ExpectShown(path, seconds, VbrBitrate);
}

}  // namespace

// A stretch without frames in a VBR file without a count (a damaged frame, junk, zeros, a tag) does
// not end its audio where frames follow it, however long it is; at the end it is no audio.
TEST_F(EncodedFiles, StretchesWithoutFramesInAVbrFileWithoutACount) {
  const int seconds = 20;
  int n = 0;
  for (const VbrKind& k : kVbrKinds) {
    const std::string bare = testenv::ReadFile(
        Make(k.tool, k.withoutHeader, seconds, "stretch" + std::to_string(n++) + ".mp3", k.source, k.sound));
    const size_t middle = FrameBoundary(bare, bare.size() / 2);
    ASSERT_LT(middle, bare.size()) << k.what;
    std::string damaged = bare;
    damaged.replace(middle, 4, "dmgd");  // a frame whose header is lost
    const struct {
      const char* what;
      std::string bytes;
    } stretches[] = {
        {"2 KiB of junk", Noise(2 * 1024, 21)},
        {"8 KiB of junk", Noise(8 * 1024, 22)},
        {"64 KiB of zeros", std::string(64 * 1024, '\0')},
        {"a 200 KB ID3v2.3 tag", PictureTag(200 * 1024)},
    };
    {
      SCOPED_TRACE(std::string(k.what) + ", a damaged frame in the middle");
      ExpectWalked(Around("", damaged, "", "damaged.mp3"), seconds, bare.size());
    }
    for (const auto& s : stretches) {
      SCOPED_TRACE(std::string(k.what) + ", " + s.what + " in the middle");
      ExpectWalked(Around("", bare.substr(0, middle) + s.bytes + bare.substr(middle), "", "inside.mp3"),
                   seconds, bare.size());
    }
    for (const auto& s : stretches) {
      SCOPED_TRACE(std::string(k.what) + ", " + s.what + " behind the audio");
      const std::string path = Around("", bare, s.bytes, "behind.mp3");
      ExpectWalked(path, seconds, bare.size());
      Mp3Info info;
      ASSERT_EQ(info.Open(path), Mp3Ok);
      EXPECT_EQ(info.AudioSize, bare.size() - FrameBoundary(bare, 0));
    }
  }
}

// Files joined as `cat a.mp3 b.mp3` joins them, each with its ID3v2 tag, play as long as both; a
// stream whose sample rate changes plays each frame at its own rate.
TEST_F(EncodedFiles, JoinedFilesAndSampleRateChangesPlayAsLongAsTheirFrames) {
  const std::string a = testenv::ReadFile(Make(LameTool, "-t -V 2", 40, "join-a.mp3"));
  const std::string b = testenv::ReadFile(Make(LameTool, "-t -V 4", 60, "join-b.mp3", "", "b"));
  const std::string low = testenv::ReadFile(Make(LameTool, "-t --resample 22.05 -V 5", 60, "join-low.mp3"));
  // Its frames play 36 ms, those at 44.1 kHz 26 ms (and at 22.05 kHz, of half the samples, as long).
  const std::string mid = testenv::ReadFile(Make(LameTool, "-t --resample 32 -V 4", 60, "join-mid.mp3"));
  const std::string tag = PictureTag(100 * 1000);
  const struct {
    const char* what;
    std::string bytes;
    int seconds;
    size_t audioBytes;
  } cases[] = {
      {"two files joined, a 100 KB tag in front of each", tag + a + tag + b, 100, a.size() + b.size()},
      {"two files joined, the second's tag between", a + tag + b, 100, a.size() + b.size()},
      {"44.1 kHz, then 22.05 kHz", a + low, 100, a.size() + low.size()},
      {"44.1 kHz, a tag, then 22.05 kHz", a + tag + low, 100, a.size() + low.size()},
      {"22.05 kHz, then 44.1 kHz", low + a, 100, a.size() + low.size()},
      {"44.1 kHz, then 32 kHz", a + mid, 100, a.size() + mid.size()},
      {"32 kHz, a tag, then 44.1 kHz", mid + tag + a, 100, a.size() + mid.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectWalked(Around("", c.bytes, "", "joined.mp3"), c.seconds, c.audioBytes);
  }
}

namespace {

enum Layer { LayerIII = 1, LayerII = 2, LayerI = 3 };
enum Counted { InfoCount, XingCount, VbriCount };

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A stream of one bit rate as an encoder writes it: a header frame stating the count, then `frames`
// frames of sound, padded where the sample rate leaves a remainder so that the stream keeps its bit
// rate. `cut` bytes of the last frame are missing, as in a download cut short.
struct OneRate {
  int version, layer, bitrateIndex, rateIndex = 0;

  FrameHeader Header(bool padded) const {
    FrameHeader h;
    h.Word = 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layer) << 17 | 1u << 16 |
             uint32_t(bitrateIndex) << 12 | uint32_t(rateIndex) << 10 | (padded ? 1u << 9 : 0u);
    return h;
  }
  int SamplesPerFrame() const { return Header(false).SlotFactor() * 8; }
  int SampleRate() const { return Header(false).GetSampleRate(); }

  std::string Stream(int64_t frames, Counted counted, uint32_t stated, size_t cut = 0) const {
    const FrameHeader plain = Header(false);
    // A frame's bytes (Layer I: slots of 4) times the sample rate, less what the plain frame holds:
    // the remainder that padding makes up.
    const int64_t unit = layer == LayerI ? 4 : 1;
    const int64_t perFrame = int64_t(plain.SlotFactor()) * plain.GetBitrate() * 1000 / unit;
    const int64_t rate = SampleRate();
    std::string bytes;
    int64_t rest = 0;
    for (int64_t i = 0; i <= frames; ++i) {
      rest += perFrame % rate;
      const bool padded = rest >= rate;
      if (padded) rest -= rate;
      const FrameHeader h = Header(padded);
      const size_t at = bytes.size();
      bytes += Be32(h.Word);
      bytes.resize(at + size_t(h.GetFrameLength()), '\0');
      if (i == 0 && counted == VbriCount) {
        bytes.replace(at + 4 + 32, 18, "VBRI" + std::string(10, '\0') + Be32(stated));
      } else if (i == 0) {
        const std::string head = (counted == InfoCount ? "Info" : "Xing") + Be32(1) + Be32(stated);
        bytes.replace(at + 4 + size_t(h.SideInfoSize()), head.size(), head);
      }
    }
    bytes.resize(bytes.size() - cut);
    return bytes;
  }
};

}  // namespace

// A stream all of whose frames are of the top bit rate of its version and layer (a 320 kbit/s CBR
// file, say) fills its bytes with the count its header frame states: the count gives its length,
// and only the file's head and tail are read, whatever its length and sample rate. The count leaves
// the header frame out, as lame and ffmpeg write it; one that takes it in is believed too, and so is
// one of a stream whose last frame is cut short. So are the counts of streams of the lowest bit
// rate (a VBR file of silence), where the header frame's bytes hold the one frame more.
TEST(FrameCount, StreamsOfOneBitRateAreMeasuredByTheirCountUnwalked) {
  const struct {
    const char* what;
    OneRate stream;
    Counted counted;
  } kinds[] = {
      {"MPEG 1 Layer III, 320 kbit/s, Info", {Mpeg1, LayerIII, 14}, InfoCount},
      {"MPEG 1 Layer III, 320 kbit/s, Xing", {Mpeg1, LayerIII, 14}, XingCount},
      {"MPEG 1 Layer III, 320 kbit/s, VBRI", {Mpeg1, LayerIII, 14}, VbriCount},
      {"MPEG 2 Layer III, 160 kbit/s, Info", {Mpeg2, LayerIII, 14}, InfoCount},
      {"MPEG 2 Layer III, 160 kbit/s, Xing", {Mpeg2, LayerIII, 14}, XingCount},
      {"MPEG 2 Layer III, 160 kbit/s, VBRI", {Mpeg2, LayerIII, 14}, VbriCount},
      {"MPEG 2.5 Layer III, 160 kbit/s, Info", {Mpeg25, LayerIII, 14}, InfoCount},
      {"MPEG 2.5 Layer III, 160 kbit/s, Xing", {Mpeg25, LayerIII, 14}, XingCount},
      {"MPEG 1 Layer II, 384 kbit/s, Info", {Mpeg1, LayerII, 14}, InfoCount},
      {"MPEG 1 Layer I, 448 kbit/s, Info", {Mpeg1, LayerI, 14}, InfoCount},
      {"MPEG 2 Layer II, 160 kbit/s, Info", {Mpeg2, LayerII, 14}, InfoCount},
      {"MPEG 2 Layer I, 256 kbit/s, Info", {Mpeg2, LayerI, 14}, InfoCount},
      {"MPEG 1 Layer III, 32 kbit/s, Xing", {Mpeg1, LayerIII, 1}, XingCount},
      {"MPEG 1 Layer III, 32 kbit/s, VBRI", {Mpeg1, LayerIII, 1}, VbriCount},
  };
  const struct {
    const char* what;
    int seconds;
    int extra;     // frames the count states beyond those of sound
    bool cut;      // the last frame misses half its bytes
    size_t zeros;  // behind the audio, as a download cut short leaves them: the frames are walked
  } shapes[] = {
      {"4 s", 4, 0, false, 0},
      {"4 min", 240, 0, false, 0},
      {"4 s, the header frame counted", 4, 1, false, 0},
      {"4 min, the header frame counted", 240, 1, false, 0},
      {"4 s, the last frame cut short", 4, 0, true, 0},
      {"4 s, zeros behind", 4, 0, false, 64 * 1024},
      {"4 s, the header frame counted, zeros behind", 4, 1, false, 64 * 1024},
  };
  // The head and the tail of the file, read a window at a time: not its frames. Audio that does not
  // end in a whole frame has its last 64 KiB and 22 bytes looked at for a ZIP archive's end record.
  constexpr uint64_t kMostBytes = 16 * 1024, kZipSearch = 65557;
  const std::string path = testenv::MakeTempDir("toprate") + "/top.mp3";
  for (const auto& k : kinds) {
    for (int rateIndex = 0; rateIndex < 3; ++rateIndex) {
      OneRate stream = k.stream;
      stream.rateIndex = rateIndex;
      for (const auto& s : shapes) {
        // A count of the smallest frames fills zeros behind them too: they are taken for audio.
        if (s.zeros > 0 && stream.bitrateIndex != 14) continue;
        SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(stream.SampleRate()) + " Hz, " + s.what);
        const int64_t frames = int64_t(s.seconds) * stream.SampleRate() / stream.SamplesPerFrame();
        const uint32_t stated = uint32_t(frames + s.extra);
        const size_t cut = s.cut ? size_t(stream.Header(false).GetFrameLength() / 2) : 0;
        testenv::WriteFile(path, stream.Stream(frames, k.counted, stated, cut) + std::string(s.zeros, '\0'));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        FileBytes file(fd, uint64_t(st.st_size));
        Mp3Info info;
        const int opened = info.Open(file, path);
        ::close(fd);
        ASSERT_EQ(opened, Mp3Ok);
        EXPECT_TRUE(info.Confirmed);
        EXPECT_EQ(info.XingFrames.Frames, int64_t(stated));
        EXPECT_EQ(info.GetFrameCount(), int64_t(stated));
        EXPECT_EQ(info.GetLength(), int64_t(stated) * stream.SamplesPerFrame() / stream.SampleRate());
        EXPECT_EQ(info.IsVbr, k.counted != InfoCount);
        // Xing and VBRI streams average their bytes over the count: the top rate, or a hair below.
        const int top = stream.Header(false).GetBitrate();
        EXPECT_NEAR(info.GetBitrate(), top, top / 50 + 1);
        const uint64_t walked = s.zeros > 0 ? uint64_t(st.st_size) : 0;
        EXPECT_LE(file.BytesRead(), kMostBytes + walked + (s.cut || s.zeros > 0 ? kZipSearch : 0))
            << "read of a file of " << st.st_size << " bytes";
      }
    }
  }
}
