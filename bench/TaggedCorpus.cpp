/*
 * Builds MP3 test corpora for benchmarks. It synthesizes WAV audio, encodes it with the external
 * lame program into raw streams, then wraps each stream in ID3v2 and/or ID3v1 tags that vary in
 * version, text encoding, padding, frame layout and cover art. It writes the files into numbered
 * folders and records each file's expected title and a description of its kind. Callers make the
 * streams first (MakeLameStreams or MakeTopRateStreams) and pass them to the matching
 * Write*Corpus; the cover corpus also looks up kStreams by stream index. The rest supports Google
 * Benchmark runs: a temporary root, a file-count option, repetition flags and a reporter that
 * keeps per-benchmark medians.
 */
#include "TaggedCorpus.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Timing.h"
#include "platform/Text.h"

// posix_spawnp in RunLame hands lame this process's own environment through it, so lame is found
// and run with the caller's PATH.
extern char** environ;

namespace fs = std::filesystem;

namespace bench {
namespace {

// --- streams ---------------------------------------------------------------------------------

// Seconds of 44.1 kHz stereo PCM: a few notes with overtones and a little noise, so that a VBR
// encoder has something to vary over.
std::string Wave(int seconds, uint32_t seed) {
  constexpr int rate = 44100;
  // For example, 5 seconds gives 220,500 frames; at 4 bytes per stereo 16-bit frame that is
  // 882,000 PCM bytes.
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::string pcm;
  pcm.reserve(frames * 4);
  uint32_t noise = seed;
  const double notes[] = {220.0, 261.6, 329.6, 392.0, 440.0, 523.3, 659.3, 784.0};
  for (uint32_t n = 0; n < frames; ++n) {
    const double t = double(n) / rate;
    // The note changes every quarter second (11,025 frames); the seed shifts where the 8-note
    // cycle starts, so streams made with different seeds differ.
    const double f = notes[(n / (rate / 4) + seed) % std::size(notes)];
    // A 2-second swell from 0 to 1 that scales the tones.
    const double env = 0.5 + 0.5 * std::sin(6.283 * 0.5 * t);
    // A linear congruential step; its top 16 bits become hiss of at most ±0.025.
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (double(noise >> 16) / 65536.0 - 0.5) * 0.05;
    const double v = env * (0.5 * std::sin(6.283 * f * t) + 0.2 * std::sin(6.283 * 2 * f * t) +
                            0.1 * std::sin(6.283 * 3 * f * t)) +
                     hiss;
    // The right channel mixes in a fifth above, so the two channels differ and joint stereo has
    // something to work on.
    const double w = 0.8 * v + 0.2 * std::sin(6.283 * f * 1.5 * t);
    for (double s : {v, w}) {
      // The peaks stay near 0.86, so the clamp only guards; scaling by 30000 keeps every sample
      // inside int16.
      const auto sample = static_cast<int16_t>(std::clamp(s, -1.0, 1.0) * 30000);
      // Samples are stored little-endian, low byte first.
      pcm += char(sample & 0xFF);
      pcm += char((sample >> 8) & 0xFF);
    }
  }
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
  // the PCM, e.g. 882,036 for 5 seconds.
  std::string wav = "RIFF" + le32(uint32_t(36 + pcm.size())) + "WAVEfmt " + le32(16);
  wav +=
      std::string("\x01\x00\x02\x00", 4) + le32(rate) + le32(rate * 4) + std::string("\x04\x00\x10\x00", 4);
  wav += "data" + le32(uint32_t(pcm.size())) + pcm;
  return wav;
}

// Truncates any old file. The stream is checked after close, so a failed write or close both
// return false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Reads the whole file; returns false when it could not be opened. An empty file returns true with
// no bytes.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

// args is taken by value, so prepending "lame --quiet" leaves the caller's options untouched.
// Succeeds only if lame is found on PATH, starts, and exits with status 0.
bool RunLame(std::vector<std::string> args) {
  args.insert(args.begin(), {"lame", "--quiet"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "lame", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// name names the temporary wav/mp3 files and the stream's part of CorpusFile::kind; seconds is
// both the wave's length and, times 1000, the TLEN value in the tags.
struct StreamKind {
  const char* name;
  int seconds;
  std::vector<std::string> options;
};

// What lame makes by default and with the options people use: CBR with its Info frame, VBR with a
// Xing frame, mono, MPEG-2 and MPEG-2.5 sample rates, and a bare CBR stream without the Info frame.
const StreamKind kStreams[] = {
    {"cbr128", 5, {"-b", "128"}},
    {"cbr192js", 4, {"-b", "192", "-m", "j"}},
    {"vbr2", 6, {"-V", "2"}},
    {"vbr5mono", 5, {"-V", "5", "-m", "m"}},
    {"cbr64mono", 4, {"-b", "64", "-m", "m"}},
    {"mpeg2cbr64", 5, {"--resample", "22.05", "-b", "64"}},
    {"mpeg2vbr6mono", 5, {"--resample", "16", "-V", "6", "-m", "m"}},
    {"mpeg25cbr32mono", 4, {"--resample", "11.025", "-b", "32", "-m", "m"}},
    {"cbr160noinfo", 4, {"-b", "160", "-t"}},
};

// lame at 320 kbit/s, short and long, at both common sample rates.
const StreamKind kTopStreams[] = {
    {"cbr320 44.1k 30s", 30, {"-b", "320"}},
    {"cbr320 44.1k 200s", 200, {"-b", "320"}},
    {"cbr320 48k 20s", 20, {"--resample", "48", "-b", "320"}},
    {"cbr320 48k 60s", 60, {"--resample", "48", "-b", "320"}},
};

// --- tags ------------------------------------------------------------------------------------

// Texts of the tags; the first ones fit ISO-8859-1, the rest need Unicode.
const char* const kLatinWords[] = {"Café",  "Über", "Señor", "Garçon",  "Ölfeld",
                                   "Fjørd", "Niño", "Crème", "Déjà vu", "Smörgås"};
const char* const kWideWords[] = {"Жизнь", "日本の夏", "Ελπίδα", "Sólo ★",
                                  "Мост",  "夜明け",   "Ça va",  "Ωmega"};

// The values are written as the ID3v2 text-encoding byte in front of every text, so they must keep
// these numbers.
enum Encoding { kLatin1 = 0, kUtf16 = 1, kUtf16Be = 2, kUtf8 = 3 };

struct TagKind {
  const char* name;
  int major;          // 3 or 4; 0 for no ID3v2 tag
  int encoding;       // of the text frames
  bool bigEndianBom;  // UTF-16 with FE FF rather than FF FE
  bool v1;            // an ID3v1.1 tag at the end
  int padding;        // zero bytes behind the frames
  bool ffmpegLayout;  // terminated texts and the comment in a TXXX frame, as ffmpeg writes them
};

const TagKind kTags[] = {
    {"v2.3 ISO-8859-1 + v1", 3, kLatin1, false, true, 1024, false},
    {"v2.3 UTF-16 (lame)", 3, kUtf16, false, false, 0, false},
    {"v2.3 UTF-16 BE BOM + v1", 3, kUtf16, true, true, 256, false},
    {"v2.4 ISO-8859-1", 4, kLatin1, false, false, 10, false},
    {"v2.4 UTF-16 + v1", 4, kUtf16, false, true, 512, false},
    {"v2.4 UTF-16BE", 4, kUtf16Be, false, false, 0, false},
    {"v2.4 UTF-8 (ffmpeg)", 4, kUtf8, false, false, 10, true},
    {"v2.4 UTF-8 + v1", 4, kUtf8, false, true, 2048, false},
    {"v1.1 only", 0, kLatin1, false, true, 0, false},
    {"v2.3 UTF-16 + v1, 4 KiB padding", 3, kUtf16, false, true, 4096, false},
};

// Frame sizes in ID3v2.3 use plain big-endian, e.g. 300 becomes 00 00 01 2C.
std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Seven bits per byte with the top bit clear; exact for sizes below 2^28. For example, 1000
// becomes 00 00 07 68 and 300 becomes 00 00 02 2C.
std::string Syncsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// A text in the frame's encoding, with its byte order mark; terminated when asked.
std::string Encoded(const std::string& utf8, const TagKind& kind, bool terminate) {
  std::string out;
  switch (kind.encoding) {
    case kLatin1:
      out = platform::Utf8ToLatin1(utf8);
      if (terminate) out += '\0';
      return out;
    case kUtf8:
      out = utf8;
      if (terminate) out += '\0';
      return out;
    default:
      break;
  }
  const bool big = kind.encoding == kUtf16Be || kind.bigEndianBom;
  // Only encoding 1 carries a byte order mark; UTF-16BE text has none. With the mark, an empty
  // terminated text is still four bytes: the mark and one zero unit.
  if (kind.encoding == kUtf16) out = big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  std::u16string units = platform::Utf8ToUtf16(utf8);
  // The terminator is one code unit, so two zero bytes in UTF-16 but one byte in Latin-1 and
  // UTF-8.
  if (terminate) units.push_back(0);
  for (char16_t u : units) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// A 10-byte header (id, size, two zero flag bytes) in front of the payload; the size counts the
// payload only.
std::string Frame(const TagKind& kind, const char* id, const std::string& payload) {
  const uint32_t size = static_cast<uint32_t>(payload.size());
  return std::string(id, 4) + (kind.major == 4 ? Syncsafe(size) : Be32(size)) + std::string(2, '\0') +
         payload;
}

// The encoding byte comes first. The text is terminated only in ffmpeg's layout; otherwise the
// frame's size marks its end.
std::string TextFrame(const TagKind& kind, const char* id, const std::string& utf8) {
  return Frame(kind, id, std::string(1, char(kind.encoding)) + Encoded(utf8, kind, kind.ffmpegLayout));
}

struct Texts {
  std::string title, artist, album, comment;
  int year = 0, track = 0;
};

// Artist changes every 50 files, album every 12 and comment every 7, so readers meet repeated
// values. Year runs 1960 to 2019 and track 1 to 12.
Texts TextsOf(int i, const TagKind& kind) {
  // Unicode words appear only where the tag can carry them: in an ID3v2 tag not written in
  // Latin-1. Even word indexes always use Latin words, e.g. i = 4 gives the title "Ölfeld 4".
  const bool wide = kind.encoding != kLatin1 && kind.major != 0;
  auto word = [&](int n) {
    if (wide && n % 2 == 1) return std::string(kWideWords[(n / 2) % std::size(kWideWords)]);
    return std::string(kLatinWords[n % std::size(kLatinWords)]);
  };
  Texts t;
  t.title = word(i) + " " + std::to_string(i);
  t.artist = "Artist " + word(i / 50 + 1) + " " + std::to_string(i / 50);
  t.album = "Album " + word(i / 12) + " " + std::to_string(i / 12);
  t.comment = "Ripped " + word(i / 7);
  t.year = 1960 + i % 60;
  t.track = i % 12 + 1;
  return t;
}

// `before` and `after` are whole frames put before and after the text frames (pictures, say).
std::string Id3v2Tag(const TagKind& kind, const Texts& t, int lengthMs, bool ffmpeg,
                     const std::string& before = {}, const std::string& after = {}) {
  std::string frames = before;
  // The encoder text follows the ffmpeg argument, separately from the kind's layout; the cover
  // corpus always passes false.
  const std::string encoder = ffmpeg ? "Lavf59.27.100" : "LAME 64bits version 3.100 (http://lame.sf.net)";
  // ffmpeg's layout puts the comment in a TXXX frame whose description is "comment", with both
  // texts terminated.
  if (kind.ffmpegLayout)
    frames += Frame(kind, "TXXX",
                    std::string(1, char(kind.encoding)) + Encoded("comment", kind, true) +
                        Encoded(t.comment, kind, true));
  else
    frames += Frame(kind, "TSSE", std::string(1, '\0') + encoder);
  frames += TextFrame(kind, "TIT2", t.title);
  frames += TextFrame(kind, "TPE1", t.artist);
  frames += TextFrame(kind, "TALB", t.album);
  // ID3v2.4 carries the year in TDRC; ID3v2.3 uses TYER.
  frames += TextFrame(kind, kind.major == 4 ? "TDRC" : "TYER", std::to_string(t.year));
  frames += TextFrame(kind, "TRCK", std::to_string(t.track) + "/12");
  if (kind.ffmpegLayout) {
    frames += Frame(kind, "TSSE", std::string(1, char(kind.encoding)) + Encoded(encoder, kind, true));
  } else {
    frames += TextFrame(kind, "TCON", "Rock");
    // The COMM payload is the encoding byte, the language "eng", an empty terminated description,
    // then the unterminated comment.
    frames += Frame(kind, "COMM",
                    std::string(1, char(kind.encoding)) + "eng" + Encoded("", kind, true) +
                        Encoded(t.comment, kind, false));
    // TLEN is always written in Latin-1 and gives the stream's length in milliseconds, e.g.
    // "5000".
    frames += Frame(kind, "TLEN", std::string(1, '\0') + std::to_string(lengthMs));
  }
  frames += after;
  // The padding zeros count toward the tag size below, so a reader must skip them to reach the
  // audio.
  frames += std::string(static_cast<size_t>(kind.padding), '\0');
  // The header holds "ID3", the major version, then revision and flags both zero. Its syncsafe
  // size excludes these 10 header bytes.
  return std::string("ID3", 3) + char(kind.major) + std::string(2, '\0') +
         Syncsafe(static_cast<uint32_t>(frames.size())) + frames;
}

// Fields are fixed-width and zero-filled. Byte 125 stays zero, which with the track in byte 126
// makes this a v1.1 tag.
std::string Id3v1Tag(const Texts& t) {
  std::string v1(128, '\0');
  auto put = [&](size_t at, size_t width, const std::string& utf8) {
    // Texts are converted to Latin-1 first, then cut to the field's width in bytes, so a long
    // title loses its end.
    const std::string latin = platform::Utf8ToLatin1(utf8).substr(0, width);
    v1.replace(at, latin.size(), latin);
  };
  v1.replace(0, 3, "TAG");
  put(3, 30, t.title);
  put(33, 30, t.artist);
  put(63, 30, t.album);
  put(93, 4, std::to_string(t.year));
  put(97, 28, t.comment);
  v1[126] = char(t.track);
  v1[127] = 17;  // Rock
  return v1;
}

// --- cover art -------------------------------------------------------------------------------

// Tags as taggers write them around cover art: the texts, then the pictures (some put the picture
// first), padding to grow into.
struct CoverKind {
  const char* name;
  int major;
  int encoding;
  int pictures;       // front cover, back cover, artist
  bool pictureFirst;  // before the text frames
  int padding;
  bool v1;
};

const CoverKind kCovers[] = {
    {"v2.3 UTF-16, front cover, 2 KiB padding + v1", 3, kUtf16, 1, false, 2048, true},
    {"v2.4 UTF-8, front cover, 1 KiB padding", 4, kUtf8, 1, false, 1024, false},
    {"v2.3 ISO-8859-1, cover first", 3, kLatin1, 1, true, 0, false},
    {"v2.4 UTF-16, front and back cover, 4 KiB padding + v1", 4, kUtf16, 2, false, 4096, true},
    {"v2.3 UTF-16, three pictures, 16 KiB padding", 3, kUtf16, 3, false, 16384, false},
    {"v2.4 ISO-8859-1, cover first, 512 bytes padding", 4, kLatin1, 1, true, 512, false},
};

// Bytes that look like a JPEG picture to a reader: its markers around bytes without pattern.
const std::string& PictureBytes() {
  // Built on the first call and shared afterwards; every picture is a prefix of these bytes.
  static std::string bytes;
  if (bytes.empty()) {
    // 1 MiB is 1,048,576 bytes, more than the largest picture asked for (1,024,000 bytes), so the
    // substr in PictureFrame never runs short.
    constexpr size_t kMost = size_t(1) << 20;
    bytes = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    uint32_t x = 12345;
    while (bytes.size() < kMost) {
      x = x * 1664525u + 1013904223u;
      // Each byte is the top byte of a congruential step, so the body has no repeating pattern.
      bytes += char(x >> 24);
    }
  }
  return bytes;
}

// The payload is the encoding byte, "image/jpeg" with its zero, the picture type, and a terminated
// description (empty for the front cover, "Cover 4" or "Cover 8" otherwise). Then come size bytes
// of picture: a prefix of PictureBytes plus a two-byte end marker.
std::string PictureFrame(const TagKind& kind, int type, size_t size) {
  std::string payload(1, char(kind.encoding));
  payload += std::string("image/jpeg\0", 11);
  payload += char(type);
  payload += Encoded(type == 3 ? "" : "Cover " + std::to_string(type), kind, true);
  // size must be at least 2; callers pass 100,000 or more.
  payload += PictureBytes().substr(0, size - 2);
  payload += "\xFF\xD9";
  return Frame(kind, "APIC", payload);
}

}  // namespace

namespace {

// The returned streams are in the same order as kinds; callers index kinds by stream position for
// names and lengths.
template <size_t N>
std::vector<std::string> MakeStreams(const std::string& folder, const StreamKind (&kinds)[N]) {
  std::vector<std::string> streams;
  // Each kind gets its own seed, starting at 1, so no two streams carry the same audio.
  uint32_t seed = 1;
  for (const StreamKind& kind : kinds) {
    const std::string wav = folder + "/" + kind.name + ".wav";
    const std::string mp3 = folder + "/" + kind.name + ".mp3";
    std::vector<std::string> args = kind.options;
    args.push_back(wav);
    args.push_back(mp3);
    std::string bytes;
    // Output under 1000 bytes counts as a failed encode.
    if (!WriteFile(wav, Wave(kind.seconds, seed++)) || !RunLame(args) || !ReadFile(mp3, bytes) ||
        bytes.size() < 1000) {
      std::fprintf(stderr, "lame could not make the %s stream (is lame installed?)\n", kind.name);
      // One failure returns no streams at all, which makes the Write*Corpus functions write
      // nothing.
      return {};
    }
    // Only the bytes in memory are kept; the corpus files are written later from them.
    fs::remove(wav);
    fs::remove(mp3);
    streams.push_back(std::move(bytes));
  }
  return streams;
}

}  // namespace

std::vector<std::string> MakeLameStreams(const std::string& folder) {
  return MakeStreams(folder, kStreams);
}

std::vector<std::string> MakeTopRateStreams(const std::string& folder) {
  return MakeStreams(folder, kTopStreams);
}

int TagKindCount() {
  return static_cast<int>(std::size(kTags));
}

// kind must lie in [0, TagKindCount()).
std::string TagKindName(int kind) {
  return kTags[kind].name;
}

namespace {

// Writes count files under root, filesPerFolder to a subfolder ("<folder><k>"), or all in root when
// 0. File i is made of stream i % streams and kind k: the kind steps on after each round of
// streams, so every stream meets every kind. `make` (i, stream, kind, file) gives the file's bytes
// and the title its name takes, and sets its title and kind.
template <typename Make>
std::vector<CorpusFile> WriteCorpus(const std::string& root, const char* folder, size_t streams, size_t kinds,
                                    int count, int filesPerFolder, Make make) {
  std::vector<CorpusFile> files;
  // With no streams there is nothing to pair with a kind; this also prevents a modulo by zero
  // below.
  if (streams == 0) return files;
  for (int i = 0; i < count; ++i) {
    std::string dir = root;
    if (filesPerFolder > 0) {
      // For example, with 100 files per folder, file 250 goes into "<root>/<folder>2"; that folder
      // is created when its first file, 200, comes up.
      dir += "/" + std::string(folder) + std::to_string(i / filesPerFolder);
      if (i % filesPerFolder == 0) fs::create_directories(dir);
    }
    const size_t n = static_cast<size_t>(i);
    CorpusFile file;
    std::string name;
    const std::string bytes = make(i, n % streams, (n + n / streams) % kinds, file, name);
    // The numeric prefix runs from 1 to 100, e.g. "51 - <title>.mp3" for file 250.
    file.path = dir + "/" + std::to_string(i % 100 + 1) + " - " + name + ".mp3";
    // Any failed write discards the whole list, even though earlier files stay on disk.
    if (!WriteFile(file.path, bytes)) return {};
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

namespace {

template <size_t N>
std::vector<CorpusFile> WriteTagged(const std::string& root, const char* folder, const StreamKind (&kinds)[N],
                                    const std::vector<std::string>& streams, int count, int filesPerFolder) {
  // The stream count is capped at N, so kinds[s] below stays inside the array even when more
  // streams are passed.
  return WriteCorpus(
      root, folder, std::min(streams.size(), N), std::size(kTags), count, filesPerFolder,
      [&](int i, size_t s, size_t k, CorpusFile& file, std::string& name) {
        const TagKind& kind = kTags[k];
        const Texts t = TextsOf(i, kind);
        std::string bytes;
        // The tag goes before the stream and a v1 tag after it; the "v1.1 only" kind gets no ID3v2
        // tag.
        if (kind.major != 0) bytes = Id3v2Tag(kind, t, 1000 * kinds[s].seconds, kind.ffmpegLayout);
        bytes += streams[s];
        if (kind.v1) bytes += Id3v1Tag(t);
        name = t.title;
        // The expected title is what a reader can recover: the full title from ID3v2, or its first
        // 30 Latin-1 bytes from a v1-only file, converted back to UTF-8.
        file.title =
            kind.major != 0 ? t.title : platform::Latin1ToUtf8(platform::Utf8ToLatin1(t.title).substr(0, 30));
        file.kind = std::string(kinds[s].name) + ", " + kind.name;
        return bytes;
      });
}

}  // namespace

std::vector<CorpusFile> WriteTaggedCorpus(const std::string& root, const std::vector<std::string>& streams,
                                          int count, int filesPerFolder) {
  return WriteTagged(root, "disc", kStreams, streams, count, filesPerFolder);
}

std::vector<CorpusFile> WriteTopRateCorpus(const std::string& root, const std::vector<std::string>& streams,
                                           int count, int filesPerFolder) {
  return WriteTagged(root, "top", kTopStreams, streams, count, filesPerFolder);
}

int CoverKindCount() {
  return static_cast<int>(std::size(kCovers));
}

std::vector<CorpusFile> WriteCoverCorpus(const std::string& root, const std::vector<std::string>& streams,
                                         int count, int filesPerFolder) {
  return WriteCorpus(
      root, "album", streams.size(), std::size(kCovers), count, filesPerFolder,
      [&](int i, size_t s, size_t k, CorpusFile& file, std::string& name) {
        const CoverKind& cover = kCovers[k];
        // The cover kinds never use a big-endian byte order mark or ffmpeg's layout.
        const TagKind kind{cover.name, cover.major, cover.encoding, false, cover.v1, cover.padding, false};
        const Texts t = TextsOf(i, kind);
        // The front cover from 100 KB to 1 MB, the others smaller.
        std::string pictures;
        const int types[] = {3, 4, 8};
        for (int p = 0; p < cover.pictures; ++p) {
          const size_t n = static_cast<size_t>(i);
          // Front covers span 100 to 1024 KB; e.g. file 1 gets 100 + 7919 % 925 = 619 KB. Back
          // cover and artist pictures span 100 to 299 KB; e.g. file 1's back cover gets 132 KB.
          const size_t kb = p == 0 ? 100 + n * 7919 % 925 : 100 + (n * 31 + static_cast<size_t>(p)) % 200;
          pictures += PictureFrame(kind, types[p], kb * 1000);
        }
        // The stream's length is looked up in kStreams, so streams must come from MakeLameStreams,
        // in its order.
        const int lengthMs = 1000 * kStreams[s].seconds;
        // Pictures go either in front of the text frames or after them, ahead of the padding.
        std::string bytes = cover.pictureFirst ? Id3v2Tag(kind, t, lengthMs, false, pictures)
                                               : Id3v2Tag(kind, t, lengthMs, false, {}, pictures);
        bytes += streams[s];
        if (cover.v1) bytes += Id3v1Tag(t);
        name = t.title;
        file.title = t.title;
        file.kind = std::string(kStreams[s].name) + ", " + cover.name;
        return bytes;
      });
}

// mkdtemp replaces the XXXXXX suffix and creates the directory; an empty string means it failed,
// and the reason has been printed.
std::string MakeTempRoot(const char* name) {
  std::string dir = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return dir;
}

// Every argument starting with option is removed from argv, and argc is reduced to match; the last
// one wins. Its value is at least 1, so "--files=0" or an unreadable value gives 1.
int TakeFilesOption(int& argc, char** argv, int fallback, const char* option) {
  int files = fallback, kept = 0;
  const size_t n = std::strlen(option);
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], option, n) == 0)
      files = std::max(1, std::atoi(argv[i] + n));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return files;
}

// Returns a new null-terminated argument vector for Google Benchmark, with argc set to its count
// without the null.
std::vector<char*> WithRunFlags(int& argc, char** argv, int runs) {
  // Static so the pointers in the returned vector stay valid after the call; each call rewrites
  // it.
  static std::string repetitions;
  repetitions = "--benchmark_repetitions=" + std::to_string(runs);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Given first, so that the command line's own flags win.
  std::vector<char*> args{argv[0], repetitions.data(), interleave};
  args.insert(args.end(), argv + 1, argv + argc);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  return args;
}

// Medians over all recorded repetitions of one benchmark function. A name never recorded returns a
// default Times.
MedianReporter::Times MedianReporter::Of(const std::string& name) const {
  Times times;
  const auto wall = wall_.find(name);
  if (wall == wall_.end()) return times;
  times.wall = bench::Median(wall->second);
  // Both maps are filled together in ReportRuns, so any name in wall_ is also in cpu_.
  times.cpu = bench::Median(cpu_.at(name));
  times.runs = wall->second.size();
  return times;
}

// Records each run's per-iteration times and passes on only what should be printed: errored runs,
// single-repetition runs, and the median and cv aggregates.
void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  std::vector<Run> shown;
  for (const auto& run : runs) {
    if (run.run_type == Run::RT_Iteration) {
      // Errored runs and runs with zero iterations are shown but never recorded; this avoids
      // dividing by zero below.
      if (run.error_occurred || run.iterations == 0) {
        shown.push_back(run);
        continue;
      }
      const std::string& name = run.run_name.function_name;
      // Accumulated times are per repetition; dividing by iterations gives seconds per iteration,
      // e.g. 2.0 s over 400 iterations is 0.005 s.
      wall_[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
      cpu_[name].push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
      // With repetitions, each single run is hidden; the aggregates below stand for them.
      if (run.repetitions <= 1) shown.push_back(run);
    } else if (run.aggregate_name == "median" || run.aggregate_name == "cv") {
      shown.push_back(run);
    }
  }
  if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
}

}  // namespace bench
