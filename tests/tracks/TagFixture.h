#pragma once
// ID3 tags built byte by byte, and MPEG files made by lame, for the tag readers' tests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "TestEnv.h"
#include "WmaFixture.h"
#include "tracks/Dbrecord.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace tagfixture {

using wmafixture::ShellQuote;

// --- MPEG fixtures -------------------------------------------------------------------------

// The first `count` frames of MPEG audio that starts with a frame.
inline std::string FirstFrames(const std::string& audio, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    FrameHeader h;
    h.Load(reinterpret_cast<const uint8_t*>(audio.data() + at));
    EXPECT_TRUE(h.IsValid());
    at += size_t(h.GetFrameLength());
  }
  return audio.substr(0, at);
}

inline const std::string& ToneWav() {
  static std::string path;
  if (path.empty()) {
    path = testenv::TempRoot() + "/tone.wav";
    EXPECT_EQ(testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 44100 " + path),
              0);
  }
  return path;
}

// An MPEG file made by lame with the given options (tags and encoding).
inline std::string Lame(const std::string& name, const std::string& options) {
  const std::string path = testenv::MakeTempDir() + "/" + name;
  const std::string cmd = "lame --quiet " + options + " " + ToneWav() + " " + ShellQuote(path);
  EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
  return path;
}

// MPEG audio without any tag.
inline const std::string& PlainAudio() {
  static std::string bytes;
  if (bytes.empty()) bytes = testenv::ReadFile(Lame("plain.mp3", "-b 128"));
  return bytes;
}

inline std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string Frame(const char* id, const std::string& payload, uint16_t flags = 0) {
  return std::string(id, 4) + Be32(static_cast<uint32_t>(payload.size())) + char(flags >> 8) +
         char(flags & 0xFF) + payload;
}

inline std::string Latin1(const std::string& bytes) {
  return std::string(1, '\0') + bytes;
}

inline std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string s = bigEndian ? std::string("\x01\xFE\xFF", 3) : std::string("\x01\xFF\xFE", 3);
  for (char16_t u : text) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    s += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return s;
}

inline std::string Comment(const std::string& latin1) {
  return std::string("\0eng\0", 5) + latin1;
}

// An ID3v2.3 tag holding the frames.
inline std::string Id3v2(const std::string& frames) {
  const uint32_t n = static_cast<uint32_t>(frames.size());
  std::string tag("ID3\x03\x00\x00", 6);
  tag += {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
  return tag + frames;
}

// An ID3v1 block; track < 0 gives a version 1.0 block.
inline std::string Id3v1(const std::string& title, const std::string& artist, int track = -1,
                         const std::string& year = "", uint8_t genre = 255) {
  std::string b(128, '\0');
  b.replace(0, 3, "TAG");
  b.replace(3, title.size(), title);
  b.replace(33, artist.size(), artist);
  b.replace(93, year.size(), year);
  if (track >= 0) b[126] = char(track);
  b[127] = char(genre);
  return b;
}

inline std::string WriteMpeg(const std::string& name, const std::string& front,
                             const std::string& back = "") {
  const std::string path = testenv::MakeTempDir() + "/" + name;
  testenv::WriteFile(path, front + PlainAudio() + back);
  return path;
}

inline std::string Syncsafe(uint32_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// A tag of any version, flags and data, its size stated as the data's.
inline std::string Tag(int major, int minor, uint8_t flags, const std::string& data) {
  return std::string("ID3", 3) + char(major) + char(minor) + char(flags) +
         Syncsafe(static_cast<uint32_t>(data.size())) + data;
}

// A version 2.4 frame with the given format flags (the header's last byte).
inline std::string Frame24(const char* id, const std::string& payload, uint8_t format = 0) {
  return std::string(id, 4) + Syncsafe(static_cast<uint32_t>(payload.size())) + '\0' + char(format) + payload;
}

// The bytes compressed by zlib, as a tag writer compresses a frame.
inline std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION),
      Z_OK);
  out.resize(size);
  return out;
}

// The data of a compressed version 2.3 frame: the inflated size, then the zlib stream.
inline std::string Compressed(const std::string& payload) {
  return Be32(static_cast<uint32_t>(payload.size())) + Deflate(payload);
}

inline std::string Frame22(const char* id, const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  return std::string(id, 3) + char(n >> 16) + char(n >> 8) + char(n) + payload;
}

// Each 0xFF followed by a byte of which the top three bits are set, or by 0x00, gets a 0x00 put
// between, and so does a 0xFF at the end.
inline std::string Unsynchronise(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (uint8_t(data[i]) == 0xFF &&
        (i + 1 == data.size() || (uint8_t(data[i + 1]) & 0xE0) == 0xE0 || data[i + 1] == '\0'))
      out += '\0';
  }
  return out;
}

// Every field a read can set, and the read's result, as one comparable text.
inline std::string ReadBothWays(const std::string& path, bool linkOnly) {
  SetId3LinkOnly(linkOnly);
  DBRecord r;
  const bool result = ReadTags(path, r);
  SetId3LinkOnly(false);
  return std::string(result ? "true" : "false") + "|" + r.Title + "|" + r.Artist + "|" + r.Album + "|" +
         r.Comment + "|" + r.Genre + "|" + std::to_string(r.Year) + "|" + std::to_string(r.Track) + "|" +
         std::to_string(r.Length) + "|" + std::to_string(r.Bitrate);
}

// ReadBothWays of the tag bytes id3lib is handed, and the same read with id3lib reading the file,
// less what id3lib loses there: the last frame of a version 2.2 tag when fewer than ten bytes of
// the tag are left from its start (a track number without padding behind it), which the bytes
// handed to it keep. So the track of a file starting with a version 2.2 tag is left out of both.
inline std::pair<std::string, std::string> ReadBothWaysAlike(const std::string& path) {
  std::string fromBytes = ReadBothWays(path, false), fromFile = ReadBothWays(path, true);
  char head[4] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fread(head, 1, sizeof head, f) != sizeof head) head[0] = 0;
    std::fclose(f);
  }
  if (std::string_view(head, 3) == "ID3" && head[3] == 2) {
    for (std::string* s : {&fromBytes, &fromFile}) {
      // The track is the third field from the end (texts before it may hold the separator).
      const size_t end = s->rfind('|', s->rfind('|') - 1);
      const size_t at = s->rfind('|', end - 1) + 1;
      s->replace(at, end - at, "?");
    }
  }
  return {fromBytes, fromFile};
}

}  // namespace tagfixture
