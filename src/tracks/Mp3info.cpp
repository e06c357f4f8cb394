#include "tracks/Mp3info.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Prompts.h"
#include "platform/Text.h"
#include "tracks/Filebytes.h"
#include "tracks/Id3v2bytes.h"

namespace {

// kbit/s at (version & 1) * 48 + (layer - 1) * 16 + index; rows Layer III, II, I of MPEG 2/2.5,
// then of MPEG 1.
constexpr int BitrateTable[96] = {
    0, 8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160, 0,  // MPEG 2 Layer III
    0, 8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160, 0,  // MPEG 2 Layer II
    0, 32, 48, 56, 64,  80,  96,  112, 128, 144, 160, 176, 192, 224, 256, 0,  // MPEG 2 Layer I
    0, 32, 40, 48, 56,  64,  80,  96,  112, 128, 160, 192, 224, 256, 320, 0,  // MPEG 1 Layer III
    0, 32, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224, 256, 320, 384, 0,  // MPEG 1 Layer II
    0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0,  // MPEG 1 Layer I
};

// Hz at version * 3 + index.
constexpr int SampleRateTable[12] = {
    11025, 12000, 8000,   // MPEG 2.5
    0,     0,     0,      // reserved
    22050, 24000, 16000,  // MPEG 2
    44100, 48000, 32000,  // MPEG 1
};

using id3v2::BigEndian32;

// Writes all the bytes at the offset; false on any failure.
bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Reads up to size bytes at the offset; the count read.
size_t ReadAllAt(int fd, uint8_t* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t StatTime(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void FrameHeader::Load(const uint8_t* bytes) {
  Word = BigEndian32(bytes);
}

bool FrameHeader::IsValid() const {
  return Word >= 0xFFE00000u && GetVersion() != 1 && GetLayer() != 0 && GetBitrateIndex() != 0 &&
         GetBitrateIndex() != 15 && GetSampleRateIndex() != 3 && GetEmphasis() != 2;
}

int FrameHeader::GetBitrate() const {
  const int layer = GetLayer();
  if (layer == 0) return 0;
  return BitrateTable[(GetVersion() & 1) * 48 + (layer - 1) * 16 + GetBitrateIndex()];
}

int FrameHeader::GetSampleRate() const {
  if (GetSampleRateIndex() == 3) return 0;
  return SampleRateTable[GetVersion() * 3 + GetSampleRateIndex()];
}

int FrameHeader::SlotFactor() const {
  switch (GetLayer()) {
    case 3:
      return 48;  // Layer I: 12 slots of 4 bytes
    case 2:
      return 144;
    case 1:
      return GetVersion() == 3 ? 144 : 72;  // MPEG 2 and 2.5 Layer III frames hold half the samples
    default:
      return 0;
  }
}

int FrameHeader::SideInfoSize() const {
  if (GetVersion() == 3) return IsSingleChannel() ? 17 : 32;
  return IsSingleChannel() ? 9 : 17;
}

int FrameHeader::GetFrameLength() const {
  if (!IsValid()) return 0;
  const int rate = GetSampleRate();
  const int padding = static_cast<int>((Word >> 9) & 1);
  const int bits = GetBitrate() * 1000;
  if (GetLayer() == 3) return (12 * bits / rate + padding) * 4;  // Layer I: slots of 4 bytes
  return SlotFactor() * bits / rate + padding;
}

namespace {

// A count that does not fit a signed 32-bit number is no usable count.
int32_t FrameCount(const uint8_t* bytes) {
  return static_cast<int32_t>(std::min<uint32_t>(BigEndian32(bytes), 0x7FFFFFFF));
}

}  // namespace

bool XingHeader::Parse(const uint8_t* bytes) {
  Frames = -1;
  Type = std::memcmp(bytes, "Xing", 4) == 0 ? Xing : std::memcmp(bytes, "Info", 4) == 0 ? Info : None;
  if (Type == None) return false;
  if (BigEndian32(bytes + 4) & 1) Frames = FrameCount(bytes + 8);
  return true;
}

bool XingHeader::ParseVbri(const uint8_t* bytes) {
  Frames = -1;
  Type = None;
  if (std::memcmp(bytes, "VBRI", 4) != 0) return false;
  // Version, delay and quality (two bytes each) and the stream's bytes come before the count.
  Type = Vbri;
  Frames = FrameCount(bytes + 14);
  return true;
}

namespace {

// Offset just past the ID3v2 tags at the start of the file that lie wholly before `end` (where the
// ID3v1 tag begins, when there is one); 0 when there is none.
uint64_t AudioStart(FileBytes& file, uint64_t end = UINT64_MAX) {
  uint64_t pos = 0;
  // A file may carry more than one tag in a row; each step moves forward by at least 10 bytes.
  for (int i = 0; i < 16; ++i) {
    const std::string_view v = file.View(pos, 10);
    if (v.size() != 10) break;
    id3v2::Header h;
    if (!id3v2::ReadHeader(reinterpret_cast<const uint8_t*>(v.data()), h)) break;
    const uint64_t next = pos + h.End();
    // A tag that claims more than the file holds is damaged: its size cannot be trusted, so the
    // scan starts at the tag itself, as it would without the skip. The ID3v1 tag is not the file's
    // to claim: an ID3v2 tag reaching into it would be whole only once an ID3v1 tag was added.
    if (next > std::min(end, file.Size())) break;
    pos = next;
  }
  return pos;
}

}  // namespace

namespace {

// Bytes looked at for another format's signature.
constexpr size_t kHeadSize = 377;
// Bytes at the end of the file read at once: the ID3v1 tag, the footers of the tags before it, and
// the last frame of the audio when no tags stand before the ID3v1 tag.
constexpr size_t kTailSize = 2048;

// Another format's file, told by bytes at an offset from the start of the audio data; where a mask
// is given, only its bits count. Formats that never hold MPEG frames are not listed: their frames
// do not run on, and they are read as leniently as before. Formats that may hold MPEG frames in a
// row (a stored ZIP member or a program's resource can even be a whole MPEG file) are, however
// they end: a self-extracting archive is a program by its start.
struct Signature {
  size_t At;
  std::string_view Magic;
  std::string_view Mask;  // empty: every bit
  const char* Format;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv, {}, "ASF/WMA"},
    {0, "RIFF"sv, {}, "RIFF"},
    {0, "RF64"sv, {}, "RF64"},
    {0, "BW64"sv, {}, "BW64"},
    {0, "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"sv, {}, "Sony Wave64"},
    {0, "OggS"sv, {}, "Ogg"},
    {0, "fLaC"sv, {}, "FLAC"},
    {4, "ftyp"sv, {}, "MP4"},
    // QuickTime files may start with any of these atoms instead of "ftyp".
    {4, "moov"sv, {}, "QuickTime"},
    {4, "mdat"sv, {}, "QuickTime"},
    {4, "wide"sv, {}, "QuickTime"},
    {4, "free"sv, {}, "QuickTime"},
    {4, "skip"sv, {}, "QuickTime"},
    {4, "pnot"sv, {}, "QuickTime"},
    {0, "FORM"sv, {}, "AIFF"},
    {0, "caff"sv, {}, "CAF"},
    {0, "FLV\x01"sv, {}, "FLV"},
    {0, "\x1A\x45\xDF\xA3"sv, {}, "Matroska"},
    {0, "PK\x03\x04"sv, {}, "ZIP"},
    {0, "\x89PNG\r\n\x1A\n"sv, {}, "PNG"},
    {0, "\xFF\xD8\xFF"sv, {}, "JPEG"},
    {0, "GIF87a"sv, {}, "GIF"},
    {0, "GIF89a"sv, {}, "GIF"},
    {0, "MZ"sv, {}, "Windows program"},
    {0,
     "\x7F"
     "ELF"sv,
     {},
     "ELF program"},
    {0, "\x1F\x8B\x08"sv, {}, "gzip"},
    {0, "BZh"sv, {}, "bzip2"},
    {0,
     "\xFD"
     "7zXZ\0"sv,
     {},
     "xz"},
    {0, "7z\xBC\xAF\x27\x1C"sv, {}, "7z"},
    {0, "\x28\xB5\x2F\xFD"sv, {}, "Zstandard"},
    {0, "\0\0\x01\xBA"sv, {}, "MPEG video"},  // program stream pack
    {0, "\0\0\x01\xB3"sv, {}, "MPEG video"},  // video sequence
    // A PES packet of an MPEG audio (0xC0-0xDF) or video (0xE0-0xEF) stream without a pack header.
    {0, "\0\0\x01\xC0"sv, "\xFF\xFF\xFF\xE0"sv, "MPEG PES"},
    {0, "\0\0\x01\xE0"sv, "\xFF\xFF\xFF\xF0"sv, "MPEG PES"},
    {0, "%PDF-"sv, {}, "PDF"},
    {257, "ustar"sv, {}, "tar"},
};

bool Matches(std::string_view head, const Signature& s) {
  if (head.size() < s.At + s.Magic.size()) return false;
  for (size_t i = 0; i < s.Magic.size(); ++i) {
    const auto mask = static_cast<unsigned char>(s.Mask.empty() ? 0xFF : s.Mask[i]);
    if ((static_cast<unsigned char>(head[s.At + i]) & mask) != static_cast<unsigned char>(s.Magic[i]))
      return false;
  }
  return true;
}

uint32_t LittleEndian(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// The other format a file is of, by its signature at the start of its audio data (at `start`), an
// MPEG-TS by its packets; nullptr for none.
const char* OtherContainer(FileBytes& file, uint64_t start) {
  const std::string_view head = file.View(start, kHeadSize);
  for (const Signature& s : kSignatures)
    if (Matches(head, s)) return s.Format;
  if (head.size() > 376 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) return "MPEG-TS";
  return nullptr;
}

bool IsRiffForm(const char* format) {
  if (!format) return false;
  const std::string_view f(format);
  return f == "RIFF" || f == "RF64" || f == "BW64";
}

// The data chunk of a RIFF/WAVE file at `start` (or of its 64-bit forms RF64 and BW64, whose ds64
// chunk states the data chunk's size) whose format is MPEG audio (0x55, or 0x50 for Layers I and
// II): [begin, end), cut at `limit`. False for any other such file. The chunk walk trusts no size: a
// chunk before the data that reaches past `limit` ends it.
bool RiffMpegData(FileBytes& file, uint64_t start, uint64_t limit, uint64_t& begin, uint64_t& end) {
  if (file.View(start + 8, 4) != "WAVE") return false;
  const bool wide = file.View(start, 4) != "RIFF";
  uint64_t wideDataSize = 0;
  uint32_t format = 0;
  bool haveFormat = false;
  uint64_t pos = start + 12;
  for (int chunks = 0; chunks < 64 && pos + 8 <= limit; ++chunks) {
    const std::string_view h = file.View(pos, 8);
    if (h.size() != 8) return false;
    const std::string_view id = h.substr(0, 4);
    uint64_t size = LittleEndian(h, 4, 4);
    const uint64_t body = pos + 8;
    if (id == "ds64" && wide) {
      const std::string_view sizes = file.View(body, 16);
      if (size < 16 || sizes.size() != 16) return false;
      wideDataSize = uint64_t{LittleEndian(sizes, 12, 4)} << 32 | LittleEndian(sizes, 8, 4);
    } else if (id == "fmt ") {
      const std::string_view tag = file.View(body, 2);
      if (size < 2 || tag.size() != 2 || body + 2 > limit) return false;
      format = LittleEndian(tag, 0, 2);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat || (format != 0x55 && format != 0x50)) return false;
      if (wide && size == 0xFFFFFFFF) size = wideDataSize;
      begin = body;
      end = body + std::min(size, limit - body);
      return begin < end;
    }
    pos = body + size + (size & 1);  // chunks are padded to an even size
  }
  return false;
}

// --- tags at the end of the audio ---

constexpr size_t kApeFooterSize = 32;
constexpr uint32_t kApeHasHeader = 1u << 31, kApeIsHeader = 1u << 29;
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
// The lyrics of a Lyrics3 v1 tag hold at most 5100 bytes.
constexpr size_t kLyrics3v1Most = kLyricsBegin.size() + 5100 + 9;

// Bytes of the APE tag (version 1, or 2 with or without its header) that ends at `end`; 0 when none
// stands there or its sizes do not hold up.
uint64_t ApeTagSize(FileBytes& file, uint64_t end) {
  if (end < kApeFooterSize) return 0;
  const std::string_view f = file.View(end - kApeFooterSize, kApeFooterSize);
  if (f.size() != kApeFooterSize || f.substr(0, 8) != "APETAGEX") return 0;
  const uint32_t version = LittleEndian(f, 8, 4), size = LittleEndian(f, 12, 4),
                 flags = LittleEndian(f, 20, 4);
  // The size counts the items and the footer, not the header.
  if ((version != 1000 && version != 2000) || (flags & kApeIsHeader) || size < kApeFooterSize || size > end)
    return 0;
  if (!(flags & kApeHasHeader)) return size;
  // A header claimed must stand where the size puts it and say the same.
  if (size + kApeFooterSize > end) return 0;
  const std::string_view h = file.View(end - size - kApeFooterSize, kApeFooterSize);
  if (h.size() != kApeFooterSize || h.substr(0, 8) != "APETAGEX" || LittleEndian(h, 12, 4) != size ||
      !(LittleEndian(h, 20, 4) & kApeIsHeader))
    return 0;
  return size + kApeFooterSize;
}

// Bytes of the Lyrics3 v2 tag that ends at `end`: its size in six digits, "LYRICS200"; 0 when none.
uint64_t Lyrics3v2Size(FileBytes& file, uint64_t end) {
  constexpr size_t kFooter = 6 + 9;
  if (end < kFooter) return 0;
  const std::string_view f = file.View(end - kFooter, kFooter);
  if (f.size() != kFooter || f.substr(6) != "LYRICS200") return 0;
  uint64_t size = 0;
  for (const char c : f.substr(0, 6)) {
    if (c < '0' || c > '9') return 0;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  if (size < kLyricsBegin.size() || size + kFooter > end) return 0;
  return file.View(end - kFooter - size, kLyricsBegin.size()) == kLyricsBegin ? size + kFooter : 0;
}

// Bytes of the Lyrics3 v1 tag that ends at `end`: "LYRICSBEGIN", the lyrics, "LYRICSEND"; 0 when none.
uint64_t Lyrics3v1Size(FileBytes& file, uint64_t end) {
  if (end < kLyricsBegin.size() + 9 || file.View(end - 9, 9) != "LYRICSEND") return 0;
  const size_t span = static_cast<size_t>(std::min<uint64_t>(end, kLyrics3v1Most));
  const std::string_view v = file.View(end - span, span);
  const size_t at = v.size() == span ? v.rfind(kLyricsBegin) : std::string_view::npos;
  return at == std::string_view::npos ? 0 : span - at;
}

// Bytes of the ID3v2 tag appended before `end`, known by its footer ("3DI", a copy of its header);
// 0 when none stands there or its header does not say the same.
uint64_t AppendedId3v2Size(FileBytes& file, uint64_t end) {
  constexpr size_t kPart = 10;  // header and footer alike
  if (end < 2 * kPart) return 0;
  unsigned char b[kPart];  // kept: the header's view below takes the place of the footer's
  if (file.ReadAt(end - kPart, b, kPart) != kPart || std::memcmp(b, "3DI", 3) != 0) return 0;
  if (b[3] != 4 || !(b[5] & 0x10) || ((b[6] | b[7] | b[8] | b[9]) & 0x80)) return 0;
  const uint64_t size = uint64_t{id3v2::SyncsafeSize(b + 6)} + 2 * kPart;
  if (size > end) return 0;
  const std::string_view h = file.View(end - size, kPart);
  return h.size() == kPart && h.substr(0, 3) == "ID3" && std::memcmp(h.data() + 3, b + 3, kPart - 3) == 0
             ? size
             : 0;
}

// Where the APE, Lyrics3 and appended ID3v2 tags that stand before `end`, in any order, begin; `end`
// when there are none.
uint64_t EndTagsStart(FileBytes& file, uint64_t end) {
  for (int tags = 0; tags < 8; ++tags) {
    uint64_t size = ApeTagSize(file, end);
    if (size == 0) size = Lyrics3v2Size(file, end);
    if (size == 0) size = Lyrics3v1Size(file, end);
    if (size == 0) size = AppendedId3v2Size(file, end);
    if (size == 0) break;
    end -= size;
  }
  return end;
}

bool SameStream(FrameHeader a, FrameHeader b) {
  constexpr uint32_t kKind = 0xFFFE0C00u;  // sync, version, layer, sample rate
  return (a.Word & kKind) == (b.Word & kKind);
}

// The header of the frame at `at`, when one of the stream of `kind` stands there wholly before `end`;
// Word 0 otherwise.
FrameHeader FrameAt(FileBytes& file, uint64_t at, uint64_t end, FrameHeader kind) {
  uint8_t bytes[4];
  FrameHeader h;
  if (at + sizeof bytes <= end && file.ReadAt(at, bytes, sizeof bytes) == sizeof bytes) h.Load(bytes);
  return h.IsValid() && SameStream(h, kind) ? h : FrameHeader{};
}

// A frame of the stream at its lowest and at its highest bit rate (the highest padded): the bounds
// of what a count of frames can fill.
uint64_t FrameOfRate(FrameHeader kind, uint32_t index, bool padded) {
  kind.Word = (kind.Word & ~0xF200u) | index << 12 | (padded ? 1u << 9 : 0u);
  return static_cast<uint64_t>(kind.GetFrameLength());
}
uint64_t SmallestFrame(FrameHeader kind) {
  return FrameOfRate(kind, 1, false);
}
uint64_t LargestFrame(FrameHeader kind) {
  return FrameOfRate(kind, 14, true);
}

// --- a ZIP archive, told by its end record ---

// The longest frame of any stream: MPEG 1 Layer II at 384 kbit/s and 32000 Hz, padded.
constexpr uint64_t kLongestFrame = 144 * 384000 / 32000 + 1;

// The header of a frame that ends exactly at `end`, the last of audio that ends there in a whole
// frame; Word 0 when none does. Looks only at the bytes the longest frame takes before `end`, from
// the back: the last frame's header is the first met that ends there.
FrameHeader FrameEndingAt(FileBytes& file, uint64_t end) {
  const uint64_t begin = end - std::min(end, kLongestFrame);
  const std::string_view v = file.View(begin, static_cast<size_t>(end - begin));
  const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
  for (size_t n = v.size() < 4 ? 0 : v.size() - 3; n > 0;) {
    const void* sync = memrchr(bytes, 0xFF, n);
    if (!sync) break;
    n = static_cast<size_t>(static_cast<const uint8_t*>(sync) - bytes);
    if (bytes[n + 1] < 0xE0) continue;  // no sync word
    FrameHeader h;
    h.Load(bytes + n);
    if (h.IsValid() && static_cast<size_t>(h.GetFrameLength()) == v.size() - n) return h;
  }
  return {};
}

constexpr size_t kZipEndRecord = 22;
// unzip looks for the end record in the last 64 KiB and 22 bytes: its longest comment and itself.
constexpr size_t kZipSearch = 0xFFFF + kZipEndRecord;

// Whether the file holds a ZIP archive's end-of-central-directory record where unzip finds it: in its
// last kZipSearch bytes, before `limit` (where the tags at the end begin), its central directory
// of one entry or more in front of it (behind a program or script that runs the archive, its
// offsets may count from the archive's start), its comment inside the file. The 22 bytes of an
// empty archive's record alone are no archive: MPEG audio or a tag's text may hold them.
bool HasZipEndRecord(FileBytes& file, uint64_t limit) {
  const size_t span = static_cast<size_t>(std::min<uint64_t>(file.Size(), kZipSearch));
  const uint64_t from = file.Size() - span;
  // Copied: the central directory is looked for behind the view.
  const std::string tail(file.ViewOnce(from, span));
  for (size_t end = tail.size(); end >= kZipEndRecord;) {
    const void* found = memrchr(tail.data(), 'P', end - kZipEndRecord + 1);
    if (!found) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - tail.data());
    end = at + kZipEndRecord - 1;
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    const uint64_t record = from + at;
    if (record + kZipEndRecord > limit) continue;
    const uint32_t diskEntries = LittleEndian(tail, at + 8, 2), entries = LittleEndian(tail, at + 10, 2),
                   directorySize = LittleEndian(tail, at + 12, 4),
                   directoryAt = LittleEndian(tail, at + 16, 4);
    if (record + kZipEndRecord + LittleEndian(tail, at + 20, 2) > file.Size() || diskEntries > entries)
      continue;
    // ZIP64 keeps its sizes in a record of its own, whose locator stands before this one.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
      if (record >= 20 && file.View(record - 20, 4) == "PK\x06\x07") return true;
      continue;
    }
    if (entries == 0 || directorySize == 0 || uint64_t{directoryAt} + directorySize > record) continue;
    if (file.View(record - directorySize, 4) == "PK\x01\x02") return true;
  }
  return false;
}

// --- the steps of the analysis, each with its inputs and its result ---

// The ID3v1 tag in the last 128 bytes, and the tags before it.
struct EndTags {
  bool HasTag = false;
  Id3v1Tag Tag;
  Id3v1Block Last{};  // the file's last bytes as read (fewer than 128 in a shorter file)
  size_t LastSize = 0;
  uint64_t DataEnd = 0;   // where the ID3v1 tag begins, else the file's end
  uint64_t AudioEnd = 0;  // where the APE, Lyrics3 and appended ID3v2 tags before it begin
  FrameHeader LastFrame;  // a frame that ends the audio (FrameEndingAt); Word 0 for none
};

EndTags ReadEndTags(FileBytes& file) {
  EndTags ends;
  const uint64_t size = file.Size();
  ends.Tag.Clear();
  // The tail first, in one read: the places at the front are then read once, by the window that
  // holds them (FileBytes keeps one window for all but the front).
  file.View(size - std::min<uint64_t>(size, kTailSize), kTailSize);
  ends.LastSize = static_cast<size_t>(std::min<uint64_t>(size, Id3v1TagSize));
  if (file.ReadAt(size - ends.LastSize, ends.Last.data(), ends.LastSize) != ends.LastSize) ends.LastSize = 0;
  ends.HasTag = ends.LastSize == Id3v1TagSize && ends.Tag.Parse(ends.Last);
  // The ID3v1 tag is no audio: bytes of its texts must never pass for a frame or a Xing header, or
  // the file would read otherwise once its tag is rewritten.
  ends.DataEnd = ends.HasTag ? size - Id3v1TagSize : size;
  ends.AudioEnd = EndTagsStart(file, ends.DataEnd);
  // While the tail is at hand (mostly), the frame that ends the audio; where the tags' sizes are
  // not to be trusted, the data.
  ends.LastFrame = FrameEndingAt(file, ends.AudioEnd);
  if (!ends.LastFrame.IsValid() && ends.AudioEnd != ends.DataEnd)
    ends.LastFrame = FrameEndingAt(file, ends.DataEnd);
  return ends;
}

// Where the MPEG audio may lie: behind the ID3v2 tags at the start and before the tags at the end,
// or in a RIFF/WAVE data chunk; or the other format the file is of.
struct AudioData {
  const char* Container = nullptr;
  bool InRiff = false;
  uint64_t Start = 0;
  uint64_t DataEnd = 0;   // no frame header or Xing header reaches past it
  uint64_t AudioEnd = 0;  // the end of the audio, before the tags at the end
};

AudioData FindAudioData(FileBytes& file, const EndTags& ends) {
  AudioData data;
  data.Start = AudioStart(file, ends.DataEnd);
  data.DataEnd = ends.DataEnd;
  data.AudioEnd = ends.AudioEnd;
  data.Container = OtherContainer(file, data.Start);
  uint64_t begin = 0, end = 0;
  if (IsRiffForm(data.Container) && RiffMpegData(file, data.Start, ends.DataEnd, begin, end)) {
    data.Container = nullptr;
    data.InRiff = true;
    data.Start = begin;
    data.DataEnd = data.AudioEnd = end;
  }
  return data;
}

// The first frame header of the audio.
struct FrameScan {
  bool Found = false;      // some header passes the test
  bool Confirmed = false;  // and starts a run of frames
  FrameHeader Header;
  uint64_t At = 0;
  bool Varied = false;  // the frames of the run differ in bit rate
};

// True when the frame of header h at `at` is followed, each where the one before ends, by frames of
// the same version, layer and sample rate: two more, or one that ends the audio exactly. `varied`
// tells whether the frames of the run differ in bit rate.
bool ConfirmFrames(FileBytes& file, uint64_t at, FrameHeader h, const AudioData& data, bool& varied) {
  const FrameHeader first = h;
  varied = false;
  for (int frames = 1;; ++frames) {
    const int length = h.GetFrameLength();
    if (length <= 0) return false;
    at += static_cast<uint64_t>(length);
    // The audio ends before the tags at the end; where their sizes were not to be trusted, at the
    // data's end.
    if (frames >= 2 && (at == data.AudioEnd || at == data.DataEnd)) return true;
    if (frames == 3) return true;
    h = FrameAt(file, at, data.DataEnd, first);
    if (!h.IsValid()) return false;
    varied = varied || h.GetBitrateIndex() != first.GetBitrateIndex();
  }
}

// The first offset of the window whose four bytes pass the test and start a run of frames
// (ConfirmFrames); without such a run, the first that passes at all. A header must lie wholly inside
// the audio data. The window is read a few KiB at a time, overlapping by three bytes, up to the
// first frame, which mostly stands in the first step.
FrameScan ScanFrames(FileBytes& file, const AudioData& data) {
  FrameScan first, confirmed;
  const uint64_t last = data.Start + Mp3ScanLimit;  // the last offset looked at
  for (uint64_t at = data.Start; !confirmed.Confirmed && at <= last && at < data.DataEnd;) {
    const std::string_view step = file.View(at, FileBytes::Window).substr(0, data.DataEnd - at);
    if (step.size() < 4) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(step.data());
    const size_t offsets = static_cast<size_t>(std::min<uint64_t>(step.size() - 3, last - at + 1));
    size_t i = 0;
    for (; i < offsets; ++i) {
      FrameHeader h;
      h.Load(bytes + i);
      if (!h.IsValid()) continue;
      if (!first.Found) first = {true, false, h, at + i};
      // The look ahead reads the file and ends `step`: the scan goes on from a fresh view.
      bool varied = false;
      if (ConfirmFrames(file, at + i, h, data, varied)) confirmed = {true, true, h, at + i, varied};
      ++i;
      break;
    }
    at += i;
  }
  return confirmed.Confirmed ? confirmed : first;
}

// --- the frames walked ---

// Playing time is counted in ticks of 1/14,112,000 s, which every sample rate divides: the frames
// of a stream whose sample rate changes add up exactly, each at its own rate.
constexpr uint64_t kTicksPerSecond = 14112000;

// Ticks of a frame of the stream of `kind`: 8 x k samples at its sample rate.
uint64_t FrameTicks(FrameHeader kind) {
  const auto rate = static_cast<uint64_t>(kind.GetSampleRate());
  return rate == 0 ? 0 : 8 * static_cast<uint64_t>(kind.SlotFactor()) * kTicksPerSecond / rate;
}

// The headers of a stretch of the file, read a chunk at a time through the back window: a walk
// through a long stream holds one chunk, not the stream. Every look goes through it, since a view
// of the file is good only until the next.
class HeaderReader {
 public:
  HeaderReader(FileBytes& file, uint64_t end, size_t chunk) : file_(file), end_(end), chunk_(chunk) {}

  uint64_t End() const { return end_; }

  // Up to n bytes at `at` before the end, fewer where a read fails; valid until the next call.
  std::string_view Bytes(uint64_t at, size_t n) {
    if (at >= end_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, end_ - at));
    if (at < viewAt_ || at + n > viewAt_ + view_.size()) {
      view_ = file_.ViewOnce(at, static_cast<size_t>(std::min<uint64_t>(std::max(chunk_, n), end_ - at)));
      viewAt_ = at;
    }
    return view_.substr(static_cast<size_t>(at - viewAt_), n);
  }

  // The valid header at `at` standing wholly before the end; Word 0 otherwise.
  FrameHeader Any(uint64_t at) {
    FrameHeader h;
    const std::string_view b = Bytes(at, 4);
    if (b.size() == 4) h.Load(reinterpret_cast<const uint8_t*>(b.data()));
    return h.IsValid() ? h : FrameHeader{};
  }

  // The same, when it is one of the stream of `kind`.
  FrameHeader At(uint64_t at, FrameHeader kind) {
    const FrameHeader h = Any(at);
    return SameStream(h, kind) ? h : FrameHeader{};
  }

  // The first place from `at` on, before `stop`, where a sync word starts; `stop` for none.
  uint64_t NextSync(uint64_t at, uint64_t stop) {
    stop = std::min(stop, end_);
    while (at + 1 < stop) {
      // The rest of the view, or a fresh one where it holds too little.
      std::string_view v = at >= viewAt_ && at < viewAt_ + view_.size()
                               ? view_.substr(static_cast<size_t>(at - viewAt_))
                               : std::string_view();
      if (v.size() < 2) v = Bytes(at, chunk_);
      v = v.substr(0, static_cast<size_t>(std::min<uint64_t>(v.size(), stop - at)));
      if (v.size() < 2) break;
      const auto* b = reinterpret_cast<const uint8_t*>(v.data());
      const void* ff = std::memchr(b, 0xFF, v.size() - 1);
      if (!ff) {
        at += v.size() - 1;
        continue;
      }
      const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - b);
      if (b[i + 1] >= 0xE0) return at + i;
      at += i + 1;
    }
    return stop;
  }

 private:
  FileBytes& file_;
  uint64_t end_;
  size_t chunk_;
  std::string_view view_;
  uint64_t viewAt_ = 0;
};

// Frames walked header by header, each where the one before ends.
struct FrameWalk {
  int64_t Frames = 0;
  uint64_t End = 0;        // where the last one ends
  uint64_t Ticks = 0;      // their playing time
  uint64_t KbitTicks = 0;  // their bit rates, each times its frame's ticks
  int Lowest = 0, Highest = 0;
  bool EndTag = false;  // the walk ended at an ID3v2 tag that reaches the end of the audio

  // The frames of a run, all of one stream.
  void Join(const FrameWalk& run) {
    Lowest = Frames == 0 ? run.Lowest : std::min(Lowest, run.Lowest);
    Highest = std::max(Highest, run.Highest);
    Frames += run.Frames;
    Ticks += run.Ticks;
    KbitTicks += run.KbitTicks;
    End = run.End;
  }
  bool Varied() const { return Lowest != Highest; }
  // kbit/s over their playing time.
  int AverageRate() const { return Ticks == 0 ? 0 : static_cast<int>(KbitTicks / Ticks); }
};

// Up to `most` whole frames of the stream from `at`, stopping at the first place where none stands
// or at `stop`.
FrameWalk RunOfFrames(HeaderReader& reader, uint64_t at, FrameHeader kind, uint64_t stop, int64_t most) {
  FrameWalk run;
  run.End = at;
  uint64_t kbits = 0;
  while (run.Frames < most && run.End < stop) {
    const FrameHeader h = reader.At(run.End, kind);
    const auto length = static_cast<uint64_t>(h.GetFrameLength());
    if (length == 0 || run.End + length > reader.End()) break;
    const int rate = h.GetBitrate();
    run.Lowest = run.Frames == 0 ? rate : std::min(run.Lowest, rate);
    run.Highest = std::max(run.Highest, rate);
    kbits += static_cast<uint64_t>(rate);
    ++run.Frames;
    run.End += length;
  }
  // Every frame of one stream plays as long as the next.
  const uint64_t ticks = FrameTicks(kind);
  run.Ticks = static_cast<uint64_t>(run.Frames) * ticks;
  run.KbitTicks = kbits * ticks;
  return run;
}

// A run as ConfirmFrames asks it: three frames, or two that end the audio.
bool StartsRun(const FrameWalk& run, uint64_t stop) {
  return run.Frames >= 3 || (run.Frames == 2 && run.End == stop);
}

// Where from `at` on, before `stop`, a run of frames of the layer of `kind` starts, of whatever
// sample rate; its header goes to `kind`. `stop` where none does.
uint64_t NextRun(HeaderReader& reader, uint64_t at, uint64_t stop, FrameHeader& kind) {
  for (uint64_t p = reader.NextSync(at, stop); p < stop; p = reader.NextSync(p + 1, stop)) {
    const FrameHeader h = reader.Any(p);
    if (h.IsValid() && h.GetLayer() == kind.GetLayer() &&
        StartsRun(RunOfFrames(reader, p, h, stop, 3), stop)) {
      kind = h;
      return p;
    }
  }
  return stop;
}

// Where the ID3v2 tag whose sound header stands at `at` ends; 0 for none, or one reaching past the
// end.
uint64_t Id3v2TagEnd(HeaderReader& reader, uint64_t at) {
  const std::string_view b = reader.Bytes(at, 10);
  id3v2::Header h;
  if (b.size() != 10 || !id3v2::ReadHeader(reinterpret_cast<const uint8_t*>(b.data()), h)) return 0;
  return at + h.End() <= reader.End() ? at + h.End() : 0;
}

// Bytes a walk reads at a time.
constexpr size_t kWalkChunk = 64 * 1024;

// Every frame of the stream from `at` up to `stop` (where the tags at the end begin) and wholly
// before `end`, each counted at its own sample rate. Where frames break off (a damaged frame,
// junk, zeros, the tag between two files joined) the walk goes on at the next run of frames of the
// layer, whatever its sample rate, however far on; the audio ends behind the last frame that such a
// run is part of. An ID3v2 tag is stepped over where frames follow it, and one that reaches `stop`
// or `end` ends the audio (EndTag): the bytes behind it are its own. Each byte is looked at a
// bounded number of times, wherever the damage lies: the walk is linear.
FrameWalk WalkFrames(FileBytes& file, uint64_t at, uint64_t stop, uint64_t end, FrameHeader kind) {
  HeaderReader reader(file, end, kWalkChunk);
  FrameWalk walk;
  walk.End = at;
  while (at < stop) {
    const FrameWalk run = RunOfFrames(reader, at, kind, stop, INT64_MAX);
    if (run.Frames > 0) {
      walk.Join(run);
      at = run.End;
      if (at >= stop) break;
    }
    if (const uint64_t tagEnd = Id3v2TagEnd(reader, at); tagEnd != 0) {
      if (tagEnd == stop || tagEnd == end) {
        walk.EndTag = true;
        break;
      }
      if (const FrameHeader h = reader.Any(tagEnd);
          tagEnd < stop && h.IsValid() && h.GetLayer() == kind.GetLayer() &&
          StartsRun(RunOfFrames(reader, tagEnd, h, stop, 3), stop)) {
        kind = h;
        at = tagEnd;
        continue;
      }
    }
    at = NextRun(reader, at, stop, kind);
  }
  return walk;
}

// Whether a file without a count must be measured by walking its frames, not by its size: the
// frames it shows cheaply differ in bit rate or sample rate (the run that confirmed its first frame,
// the frame that ends its audio, the first run of three frames in a window at the middle of the
// audio), or that window holds no run of frames in audio whose first frames run on, so that the
// size counts more than frames.
bool FramesMustBeWalked(FileBytes& file, const FrameScan& scan, uint64_t stop, FrameHeader last) {
  if (scan.Varied) return true;
  const int layer = scan.Header.GetLayer();
  if (last.IsValid() && last.GetLayer() == layer &&
      (!SameStream(last, scan.Header) || last.GetBitrateIndex() != scan.Header.GetBitrateIndex()))
    return true;
  const uint64_t longest = LargestFrame(scan.Header);
  const uint64_t middle = scan.At + (stop - scan.At) / 2;
  if (middle < scan.At + 3 * longest) return false;  // the first run saw that much
  // A window's worth, room for a run of the longest frames; the candidates leave room for their run.
  const std::string_view v =
      file.ViewOnce(middle, static_cast<size_t>(std::min<uint64_t>(
                                std::max<uint64_t>(FileBytes::Window, 3 * longest + 4), stop - middle)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
  const size_t candidates = v.size() > 2 * longest + 4 ? v.size() - static_cast<size_t>(2 * longest + 4) : 0;
  const int first = scan.Header.GetBitrateIndex();
  for (size_t i = 0; i < candidates; ++i) {
    const void* sync = std::memchr(bytes + i, 0xFF, candidates - i);
    if (!sync) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(sync) - bytes);
    bool varied = false;
    size_t at = i;
    int frames = 0;
    FrameHeader kind;
    for (; frames < 3 && at + 4 <= v.size(); ++frames) {
      FrameHeader h;
      h.Load(bytes + at);
      if (!h.IsValid() || h.GetLayer() != layer || (frames > 0 && !SameStream(h, kind))) break;
      kind = h;
      varied = varied || h.GetBitrateIndex() != first || !SameStream(h, scan.Header);
      at += static_cast<size_t>(h.GetFrameLength());
    }
    if (frames == 3 || (frames == 2 && middle + at == stop)) return varied;
  }
  return scan.Confirmed;
}

// A ZIP archive holding MPEG frames, in a member or in front of it (behind a script that unpacks
// it, say), or appended to MPEG audio: told by its end record, which is looked for only where the
// audio does not end in a whole frame of its stream, and only before the tags at the end. An
// ID3v2 tag without a footer, which only the frames before it tell, is one of them: where the
// frames walked end at such a tag, the audio ends there, in a whole frame, whatever the tag holds.
bool IsZipArchive(FileBytes& file, const FrameScan& scan, const EndTags& ends, AudioData& data) {
  if (ends.LastFrame.IsValid() && SameStream(ends.LastFrame, scan.Header)) return false;
  // Tags at the end that would reach the first frame are damaged: their sizes are not trusted.
  const uint64_t stop = data.AudioEnd > scan.At ? data.AudioEnd : data.DataEnd;
  if (!HasZipEndRecord(file, stop)) return false;
  const FrameWalk walk = WalkFrames(file, scan.At, stop, data.DataEnd, scan.Header);
  if (!walk.EndTag) return true;
  data.AudioEnd = walk.End;
  return false;
}

// --- the frame count ---

// A count of frames the bytes can hold: two or more, each at least the stream's smallest frame.
bool Possible(int64_t frames, FrameHeader kind, uint64_t size) {
  // No stream's smallest frame is longer than 144 bytes (32 kbit/s at 32000 Hz).
  constexpr uint64_t kLongestSmallest = 144;
  if (frames < 2) return false;
  const auto n = static_cast<uint64_t>(frames);
  return n * kLongestSmallest <= size || n * SmallestFrame(kind) <= size;
}

// A count of frames that fills the bytes: with fewer, their mean would be larger than the stream's
// largest frame, and its bit rate higher than its layer carries.
bool FillsAudio(int64_t frames, FrameHeader kind, uint64_t size) {
  return static_cast<uint64_t>(frames) * LargestFrame(kind) >= size;
}

// What length and bit rate come from: the count stated in the first frame where the frames bear it
// out, the frames themselves where no count can be trusted and they differ in bit rate or sample
// rate, else the audio's size and the bit rate of the first frame of sound.
struct Measure {
  XingHeader Stated;
  FrameHeader Stream;      // the first frame behind a header frame: its bit rate is the stream's
  int64_t Frames = -1;     // the stated count, or the frames of sound walked; -1: neither
  uint64_t Ticks = 0;      // the playing time of the frames walked; 0 when none were
  int AverageRate = 0;     // kbit/s, the mean of the frames walked over their time; 0 when none were
  uint64_t AudioSize = 0;  // from the first frame to the end of the audio
  bool Varied = false;     // the frames walked differ in bit rate
};

Measure MeasureAudio(FileBytes& file, const FrameScan& scan, const AudioData& data, FrameHeader last,
                     uint64_t audioSize) {
  Measure m;
  m.AudioSize = audioSize;
  // A header cut off by the end of the audio data is none.
  uint8_t xing[12] = {};
  const uint64_t xingAt = scan.At + 4 + static_cast<uint64_t>(scan.Header.SideInfoSize());
  if (xingAt + sizeof xing <= data.DataEnd && file.ReadAt(xingAt, xing, sizeof xing) == sizeof xing)
    m.Stated.Parse(xing);
  uint8_t vbri[18] = {};
  const uint64_t vbriAt = scan.At + 4 + 32;
  if (m.Stated.Type == XingHeader::None && vbriAt + sizeof vbri <= data.DataEnd &&
      file.ReadAt(vbriAt, vbri, sizeof vbri) == sizeof vbri)
    m.Stated.ParseVbri(vbri);
  const bool headed = m.Stated.Type != XingHeader::None;
  // The header frame holds no sound, and its bit rate is whatever made the header fit.
  const uint64_t soundAt = scan.At + (headed ? static_cast<uint64_t>(scan.Header.GetFrameLength()) : 0);
  if (headed) m.Stream = FrameAt(file, soundAt, data.DataEnd, scan.Header);
  const uint64_t stop = scan.At + audioSize;
  const int64_t stated = m.Stated.Frames;
  // Encoders count the frames of sound, not the header frame: a count fills the sound's bytes, so
  // that a stream all of its largest frames (320 kbit/s CBR) is believed unwalked. A count that
  // takes the header frame in, as a few encoders write it, is still possible in the bytes with it.
  const uint64_t sound = audioSize - std::min(audioSize, soundAt - scan.At);
  FrameWalk walk;
  bool walked = false;
  if (headed && Possible(stated, scan.Header, audioSize)) {
    if (FillsAudio(stated, scan.Header, sound)) {
      m.Frames = stated;
      return m;
    }
    // Too few frames for the bytes, which may hold more than the audio (zeros of a download cut
    // short, a tag nobody knows): the frames that are there decide, and a count of fewer than
    // were found is wrong.
    walk = WalkFrames(file, soundAt, stop, data.DataEnd, scan.Header);
    walked = true;
    const uint64_t framed = walk.End - scan.At;
    if (Possible(stated, scan.Header, framed) && stated >= walk.Frames &&
        FillsAudio(stated, scan.Header, walk.End - soundAt)) {
      m.Frames = stated;
      m.AudioSize = framed;
      return m;
    }
  }
  // No count to trust. A constant bit rate, stated or seen, keeps the arithmetic of its size.
  if (!walked) {
    if (m.Stated.Type == XingHeader::Info) return m;
    if (!headed && !FramesMustBeWalked(file, scan, stop, last)) return m;
    walk = WalkFrames(file, soundAt, stop, data.DataEnd, scan.Header);
  }
  if (walk.Frames == 0) return m;
  m.Frames = walk.Frames;
  m.Ticks = walk.Ticks;
  m.AverageRate = walk.AverageRate();
  m.AudioSize = walk.End - scan.At;
  m.Varied = walk.Varied();
  return m;
}

}  // namespace

int Mp3Info::Open(const std::string& path, Mp3Access access) {
  *this = Mp3Info();  // nothing of an earlier file stays, whatever becomes of this one
  // Non-blocking, so that a named pipe in place of the file cannot hang the caller; it is refused below.
  int fd = -1;
  if (access == Mp3Access::Change) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  held_.Writable = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Mp3ErrRead;
  held_.Fd = fd;
  // Locked before the analysis, so that no writer who honours the lock changes the file between the
  // analysis and the change made from it.
  held_.Locked = held_.Writable && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !held_.TakeStamp()) {
    held_.Close();
    return Mp3ErrRead;
  }
  FileBytes file(fd, static_cast<uint64_t>(st.st_size));
  opened_ = Analyse(file);
  FileName = path;
  if (access == Mp3Access::Read) held_.Close();
  return opened_;
}

int Mp3Info::Open(FileBytes& file, std::string_view path) {
  *this = Mp3Info();
  opened_ = Analyse(file);
  FileName = path;
  return opened_;
}

int Mp3Info::OpenData(std::string_view bytes) {
  *this = Mp3Info();
  FileBytes file(bytes);
  opened_ = Analyse(file);
  return opened_;
}

int Mp3Info::Analyse(FileBytes& file) {
  FileSize = AudioSize = file.Size();
  const EndTags ends = ReadEndTags(file);
  last_ = ends.Last;
  lastSize_ = ends.LastSize;
  AudioData data = FindAudioData(file, ends);
  Container = data.Container;
  InRiff = data.InRiff;
  const FrameScan scan = Container ? FrameScan{} : ScanFrames(file, data);
  // Another format's file, or no MPEG audio at all, has no ID3v1 tag of ours.
  if (!scan.Found) return Mp3ErrNoFrame;
  if (!InRiff && IsZipArchive(file, scan, ends, data)) {
    Container = "ZIP";
    return Mp3ErrNoFrame;
  }
  HasTag = ends.HasTag;
  Tag = ends.Tag;
  Header = scan.Header;
  Confirmed = scan.Confirmed;
  // Tags at the end that would reach the first frame are damaged: their sizes are not trusted.
  const Measure m = MeasureAudio(file, scan, data, ends.LastFrame,
                                 (data.AudioEnd > scan.At ? data.AudioEnd : data.DataEnd) - scan.At);
  XingFrames = m.Stated;
  StreamHeader = m.Stream;
  frames_ = m.Frames;
  ticks_ = m.Ticks;
  averageRate_ = m.AverageRate;
  AudioSize = m.AudioSize;
  IsVbr = XingFrames.MarksVbr() || m.Varied;
  return Mp3Ok;
}

int Mp3Info::GetBitrate() const {
  if (averageRate_ > 0) return averageRate_;  // the frames walked
  // Without a frame count a file is measured by its first frame of sound: behind a header frame,
  // whose bit rate is whatever made the header fit, the next one (none: no bit rate).
  if (!IsVbr || frames_ < 0)
    return XingFrames.Type == XingHeader::None ? Header.GetBitrate() : StreamHeader.GetBitrate();
  // The average of sample rate x bytes per frame / (k x 1000), in whole numbers so that nothing
  // is lost to rounding: every factor is small enough for 64 bits with any file size.
  const uint64_t frames = static_cast<uint64_t>(frames_);
  const uint64_t k = static_cast<uint64_t>(Header.SlotFactor());
  if (frames == 0 || k == 0) return 0;
  const uint64_t rate = static_cast<uint64_t>(Header.GetSampleRate()) * AudioSize / (frames * k * 1000);
  return static_cast<int>(std::min<uint64_t>(rate, INT32_MAX));
}

int64_t Mp3Info::GetFrameCount() const {
  if (frames_ >= 0) return frames_;
  // Audio size / (bit rate x 1000 / sample rate x k).
  const uint64_t divisor =
      static_cast<uint64_t>(GetBitrate()) * 1000 * static_cast<uint64_t>(Header.SlotFactor());
  if (divisor == 0) return 0;
  return static_cast<int64_t>(AudioSize * static_cast<uint64_t>(Header.GetSampleRate()) / divisor);
}

int64_t Mp3Info::GetLength() const {
  // A counted stream's length is exact: frames x samples per frame (8 x k) / sample rate, or
  // the frames walked, each at its own sample rate.
  if (ticks_ > 0) return static_cast<int64_t>(ticks_ / kTicksPerSecond);
  if (const int64_t frames = frames_; frames >= 0) {
    const uint64_t rate = static_cast<uint64_t>(Header.GetSampleRate());
    if (rate == 0) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(frames) * 8 *
                                static_cast<uint64_t>(Header.SlotFactor()) / rate);
  }
  const int bitrate = GetBitrate();
  if (bitrate <= 0) return 0;
  return static_cast<int64_t>(AudioSize * 8 / 1000 / static_cast<uint64_t>(bitrate));
}

TagReason Mp3Info::MayChangeTag(TagChange change) const {
  if (opened_ == Mp3ErrRead) return {TagRefusal::CannotRead};
  // Without the lock the analysis may have caught another writer half way.
  if (held_.Writable && !held_.Locked) return {TagRefusal::InUse};
  if (Container) return {TagRefusal::OtherFormat, Container};
  if (InRiff) return {TagRefusal::InRiff};
  if (!Confirmed) return {TagRefusal::NotMpeg};
  if (change == TagChange::Remove && !HasTag) return {TagRefusal::NoTag};
  if (!held_.Writable) return {TagRefusal::CannotWrite};
  return {};
}

int Mp3Info::ResultCode(const TagReason& reason) {
  switch (reason.Refusal) {
    case TagRefusal::None:
    case TagRefusal::NoTag:
      return Mp3Ok;
    case TagRefusal::OtherFormat:
    case TagRefusal::InRiff:
    case TagRefusal::NotMpeg:
      return Mp3ErrNoFrame;
    case TagRefusal::NoTagBuilt:
      return Mp3ErrNoTag;
    default:
      return Mp3ErrWrite;
  }
}

int Mp3Info::WriteTag(std::string_view title, std::string_view artist, std::string_view album,
                      std::string_view yearText, std::string_view comment, std::string_view trackText,
                      std::string_view genreName) {
  const TagReason reason = PutTag(title, artist, album, yearText, comment, trackText, genreName);
  if (reason) ShowRefusal(reason, "");
  return ResultCode(reason);
}

TagReason Mp3Info::PutTag(std::string_view title, std::string_view artist, std::string_view album,
                          std::string_view yearText, std::string_view comment, std::string_view trackText,
                          std::string_view genreName) {
  // Built apart: the object keeps the tag the file has until the file has the new one.
  Id3v1Tag fresh;
  fresh.Clear();
  if (!title.empty()) fresh.SetTitle(title);
  if (!artist.empty()) fresh.SetArtist(artist);
  if (!album.empty()) fresh.SetAlbum(album);
  if (!yearText.empty()) fresh.SetYear(platform::DecimalValue(yearText));
  if (!comment.empty()) fresh.SetComment(comment);
  if (!trackText.empty()) fresh.SetTrack(platform::DecimalValue(trackText));
  if (!genreName.empty()) fresh.GenreName(genreName);

  Id3v1Block block{};
  if (!fresh.Build(block)) return {TagRefusal::NoTagBuilt};
  if (const TagReason refused = MayChangeTag(TagChange::Write)) return refused;
  if (!StillAsAnalysed()) return {TagRefusal::Changed};
  // Over the tag the analysis found, else behind the data: never into the audio.
  const uint64_t at = HasTag ? FileSize - Id3v1TagSize : FileSize;
  if (!WriteAllAt(held_.Fd, block.data(), block.size(), static_cast<off_t>(at))) {
    const int err = errno;  // why, for the caller to tell (a full disk or a file-size limit)
    // Put the file back as it was: the old tag (the bytes read, which StillAsAnalysed found there),
    // or the old size.
    if (HasTag)
      WriteAllAt(held_.Fd, last_.data(), last_.size(), static_cast<off_t>(at));
    else if (ftruncate(held_.Fd, static_cast<off_t>(at)) != 0) {
      // Nothing more can be done; the failure is told below.
    }
    TakeChangedFile();
    errno = err;
    return {TagRefusal::CannotWrite};
  }
  TakeChangedFile();
  return {};
}

TagReason Mp3Info::StripTag() {
  if (const TagReason refused = MayChangeTag(TagChange::Remove)) return refused;
  if (!StillAsAnalysed()) return {TagRefusal::Changed};
  const uint64_t at = FileSize - Id3v1TagSize;
  const bool cut = ::ftruncate(held_.Fd, static_cast<off_t>(at)) == 0;
  TakeChangedFile();
  return cut ? TagReason{} : TagReason{TagRefusal::CannotWrite};
}

bool Mp3Info::StillAsAnalysed() const {
  struct stat held {};
  struct stat named {};
  if (::fstat(held_.Fd, &held) != 0 || ::stat(FileName.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino || static_cast<uint64_t>(held.st_size) != held_.Size ||
      StatTime(held.st_mtim) != held_.Time || StatTime(held.st_ctim) != held_.ChangeTime ||
      held_.Size != FileSize)
    return false;
  // A writer may put the size and both times back (or write within one tick of a coarse clock):
  // the bytes a change replaces, or stands behind, must still be those the analysis read.
  Id3v1Block now{};
  return lastSize_ == static_cast<size_t>(std::min<uint64_t>(FileSize, Id3v1TagSize)) &&
         ReadAllAt(held_.Fd, now.data(), lastSize_, static_cast<off_t>(FileSize - lastSize_)) == lastSize_ &&
         std::memcmp(now.data(), last_.data(), lastSize_) == 0;
}

void Mp3Info::TakeChangedFile() {
  struct stat st {};
  lastSize_ = 0;
  if (::fstat(held_.Fd, &st) != 0 || !held_.TakeStamp()) {
    held_.Close();  // what the file holds is not known: no further change goes into it
    return;
  }
  FileSize = static_cast<uint64_t>(st.st_size);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(FileSize, Id3v1TagSize));
  if (ReadAllAt(held_.Fd, last_.data(), n, static_cast<off_t>(FileSize - n)) != n) {
    held_.Close();
    return;
  }
  lastSize_ = n;
  HasTag = n == Id3v1TagSize && Tag.Parse(last_);
  if (!HasTag) Tag.Clear();
}

Mp3Info::HeldFile& Mp3Info::HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    Fd = std::exchange(other.Fd, -1);
    Writable = std::exchange(other.Writable, false);
    Locked = std::exchange(other.Locked, false);
    Size = other.Size;
    Time = other.Time;
    ChangeTime = other.ChangeTime;
  }
  return *this;
}

void Mp3Info::HeldFile::Close() {
  if (Fd >= 0) ::close(Fd);  // the lock goes with the descriptor
  Fd = -1;
  Writable = Locked = false;
}

bool Mp3Info::HeldFile::TakeStamp() {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return false;
  Size = static_cast<uint64_t>(st.st_size);
  Time = StatTime(st.st_mtim);
  ChangeTime = StatTime(st.st_ctim);
  return true;
}

void Mp3Info::ShowRefusal(const TagReason& reason, const std::string& caption) {
  // The refusals the codes have no text for are told in their own words.
  switch (reason.Refusal) {
    case TagRefusal::InUse:
      platform::ShowMessage(caption, "The file is in use\nby another program");
      return;
    case TagRefusal::Changed:
      platform::ShowMessage(caption, "The file was changed\nby another program");
      return;
    default:
      ShowError(ResultCode(reason), caption);
  }
}

void Mp3Info::ShowError(int code, const std::string& caption) {
  const char* text = nullptr;
  switch (code) {
    case Mp3ErrWrite:
    case Mp3ErrRead:
      text = "You tried to open a file\nthat didn't work";
      break;
    case Mp3ErrNoFrame:
      text = "The file that was opened\nwas no correct .mp3-file";
      break;
    case Mp3ErrNoTag:
      text = "No valid ID3-tag could be\ncreated";
      break;
    default:
      return;
  }
  platform::ShowMessage(caption, text);
}
