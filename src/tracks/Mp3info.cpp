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

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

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

int64_t StatTime(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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
    const auto* h = reinterpret_cast<const uint8_t*>(v.data());
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80)
      break;
    const uint64_t size = static_cast<uint64_t>(h[6]) << 21 | static_cast<uint64_t>(h[7]) << 14 |
                          static_cast<uint64_t>(h[8]) << 7 | h[9];
    const bool footer = h[3] >= 4 && (h[5] & 0x10);
    const uint64_t next = pos + 10 + size + (footer ? 10 : 0);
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
// Bytes at the end of the file read at once: the ID3v1 tag, the footers of the APE and Lyrics3 tags
// before it, and a ZIP archive's end record before it or in its place, with a comment of a few
// hundred bytes.
constexpr size_t kTailSize = 512;

// Another format's file, told by bytes at an offset from the start of the audio data; where a mask
// is given, only its bits count. Formats that never hold MPEG frames are not listed: their frames
// do not run on, and they are read as leniently as before. Formats that may hold MPEG frames in a
// row (a stored ZIP member can even be a whole MPEG file) are.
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

// True when a ZIP archive's end-of-central-directory record closes the bytes before `end`, its
// comment reaching exactly to `end`, as archive tools find it (also behind a self-extracting
// program). Only the bytes of the file's tail are looked at.
bool ZipEndsAt(FileBytes& file, uint64_t end) {
  constexpr size_t kRecord = 22;
  if (end < kRecord || end > file.Size()) return false;
  const uint64_t from = file.Size() - std::min<uint64_t>(file.Size(), kTailSize);
  if (end - kRecord < from) return false;
  const std::string_view tail = file.View(from, static_cast<size_t>(end - from));
  if (tail.size() != end - from) return false;
  for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    const uint64_t comment = LittleEndian(tail, at + 20, 2);
    const uint64_t directory = LittleEndian(tail, at + 12, 4);
    if (at + kRecord + comment == tail.size() && directory <= from + at &&
        LittleEndian(tail, at + 8, 2) <= LittleEndian(tail, at + 10, 2))
      return true;
  }
  return false;
}

// The other format a file is of, by its signature at the start of its audio data (at `start`), an
// MPEG-TS by its packets, a ZIP also by its end record (`zipEnd`, ZipEndsAt); nullptr for none.
const char* OtherContainer(FileBytes& file, uint64_t start, bool zipEnd) {
  const std::string_view head = file.View(start, kHeadSize);
  for (const Signature& s : kSignatures)
    if (Matches(head, s)) return s.Format;
  if (head.size() > 376 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) return "MPEG-TS";
  return zipEnd ? "ZIP" : nullptr;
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

// Where the APE and Lyrics3 tags that stand before `end`, in any order, begin; `end` when there are
// none.
uint64_t EndTagsStart(FileBytes& file, uint64_t end) {
  for (int tags = 0; tags < 8; ++tags) {
    uint64_t size = ApeTagSize(file, end);
    if (size == 0) size = Lyrics3v2Size(file, end);
    if (size == 0) size = Lyrics3v1Size(file, end);
    if (size == 0) break;
    end -= size;
  }
  return end;
}

bool SameStream(FrameHeader a, FrameHeader b) {
  constexpr uint32_t kKind = 0xFFFE0C00u;  // sync, version, layer, sample rate
  return (a.Word & kKind) == (b.Word & kKind);
}

// True when the frame of header h at `at` is followed, each where the one before ends, by frames of
// the same version, layer and sample rate: two more, or one that ends exactly at `end`.
bool ConfirmFrames(FileBytes& file, uint64_t at, FrameHeader h, uint64_t end) {
  const FrameHeader first = h;
  for (int frames = 1;; ++frames) {
    const int length = h.GetFrameLength();
    if (length <= 0) return false;
    at += static_cast<uint64_t>(length);
    if (frames >= 2 && at == end) return true;
    if (frames == 3) return true;
    uint8_t next[4];
    if (at + 4 > end || file.ReadAt(at, next, 4) != 4) return false;
    h.Load(next);
    if (!h.IsValid() || !SameStream(h, first)) return false;
  }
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
  FileSize = file.Size();
  AudioSize = FileSize;
  IsVbr = false;
  HasTag = false;
  Confirmed = false;
  InRiff = false;
  XingFrames = {};
  StreamHeader = {};
  Tag.Clear();
  // The tail first, in one read: the places at the front are then read once, by the window that
  // holds them (FileBytes keeps one window for all but the front).
  file.View(FileSize - std::min<uint64_t>(FileSize, kTailSize), kTailSize);
  if (FileSize >= Id3v1TagSize) {
    Id3v1Block block{};
    if (file.ReadAt(FileSize - Id3v1TagSize, block.data(), block.size()) == block.size())
      HasTag = Tag.Parse(block);
  }
  // The ID3v1 tag is no audio: bytes of its texts must never pass for a frame or a Xing header, or
  // the file would read otherwise once its tag is rewritten.
  uint64_t dataEnd = HasTag ? FileSize - Id3v1TagSize : FileSize;
  // While the tail is at hand: a ZIP's end record at the end, or before a tag left on it, and the
  // footers of the tags before the ID3v1 tag.
  const bool zipEnd = ZipEndsAt(file, FileSize) || (HasTag && ZipEndsAt(file, dataEnd));
  uint64_t audioEnd = EndTagsStart(file, dataEnd);
  uint64_t start = AudioStart(file, dataEnd);
  Container = OtherContainer(file, start, zipEnd);
  if (IsRiffForm(Container)) {
    uint64_t begin = 0, end = 0;
    if (RiffMpegData(file, start, dataEnd, begin, end)) {
      Container = nullptr;
      InRiff = true;
      start = begin;
      dataEnd = audioEnd = end;
    }
  }
  if (Container) {
    HasTag = false;
    Tag.Clear();
    return Mp3ErrNoFrame;
  }

  // Frame scan: the first offset of the window whose four bytes pass the test and start a run of
  // frames (ConfirmFrames); without such a run, the first that passes at all. A header must lie
  // wholly inside the audio data. The window is read a few KiB at a time, overlapping by three
  // bytes, up to the first frame, which mostly stands in the first step.
  const uint64_t last = start + Mp3ScanLimit;  // the last offset looked at
  uint64_t frameAt = 0, firstAt = 0;
  FrameHeader first;
  bool found = false;
  for (uint64_t at = start; !Confirmed && at <= last && at < dataEnd;) {
    const std::string_view step = file.View(at, FileBytes::Window).substr(0, dataEnd - at);
    if (step.size() < 4) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(step.data());
    const size_t offsets = static_cast<size_t>(std::min<uint64_t>(step.size() - 3, last - at + 1));
    size_t i = 0;
    for (; i < offsets; ++i) {
      FrameHeader h;
      h.Load(bytes + i);
      if (!h.IsValid()) continue;
      if (!found) {
        found = true;
        first = h;
        firstAt = at + i;
      }
      // The look ahead reads the file and ends `step`: the scan goes on from a fresh view.
      if (ConfirmFrames(file, at + i, h, dataEnd)) {
        Header = h;
        frameAt = at + i;
        Confirmed = true;
      }
      ++i;
      break;
    }
    at += i;
  }
  if (!found) {
    HasTag = false;
    Tag.Clear();
    return Mp3ErrNoFrame;
  }
  if (!Confirmed) {
    Header = first;
    frameAt = firstAt;
  }

  // A Xing header cut off by the end of the audio data is none.
  uint8_t xing[12] = {};
  const uint64_t xingAt = frameAt + 4 + static_cast<uint64_t>(Header.SideInfoSize());
  if (xingAt + sizeof xing <= dataEnd && file.ReadAt(xingAt, xing, sizeof xing) == sizeof xing)
    XingFrames.Parse(xing);
  uint8_t vbri[18] = {};
  const uint64_t vbriAt = frameAt + 4 + 32;
  if (XingFrames.Type == XingHeader::None && vbriAt + sizeof vbri <= dataEnd &&
      file.ReadAt(vbriAt, vbri, sizeof vbri) == sizeof vbri)
    XingFrames.ParseVbri(vbri);
  IsVbr = XingFrames.MarksVbr();
  if (XingFrames.Type == XingHeader::Info) {
    uint8_t next[4];
    const uint64_t nextAt = frameAt + static_cast<uint64_t>(Header.GetFrameLength());
    FrameHeader h;
    if (nextAt + sizeof next <= dataEnd && file.ReadAt(nextAt, next, sizeof next) == sizeof next)
      h.Load(next);
    if (h.IsValid() && SameStream(h, Header)) StreamHeader = h;
  }
  // Tags at the end that would reach the first frame are damaged: their sizes are not trusted.
  if (audioEnd <= frameAt) audioEnd = dataEnd;
  AudioSize = audioEnd - frameAt;
  return Mp3Ok;
}

int64_t Mp3Info::StatedFrames() const {
  // Every frame holds at least its header: a count the audio cannot hold is damaged.
  if (XingFrames.Frames < 0 || static_cast<uint64_t>(XingFrames.Frames) > AudioSize / 4) return -1;
  return XingFrames.Frames;
}

int Mp3Info::GetBitrate() const {
  // Without a frame count a VBR file can only be measured by its first frame.
  if (!IsVbr || StatedFrames() < 0)
    return StreamHeader.IsValid() ? StreamHeader.GetBitrate() : Header.GetBitrate();
  // The average of sample rate x bytes per frame / (k x 1000), in whole numbers so that nothing
  // is lost to rounding: every factor is small enough for 64 bits with any file size.
  const uint64_t frames = static_cast<uint64_t>(StatedFrames());
  const uint64_t k = static_cast<uint64_t>(Header.SlotFactor());
  if (frames == 0 || k == 0) return 0;
  const uint64_t rate = static_cast<uint64_t>(Header.GetSampleRate()) * AudioSize / (frames * k * 1000);
  return static_cast<int>(std::min<uint64_t>(rate, INT32_MAX));
}

int64_t Mp3Info::GetFrameCount() const {
  if (StatedFrames() >= 0) return StatedFrames();
  // Audio size / (bit rate x 1000 / sample rate x k).
  const uint64_t divisor =
      static_cast<uint64_t>(GetBitrate()) * 1000 * static_cast<uint64_t>(Header.SlotFactor());
  if (divisor == 0) return 0;
  return static_cast<int64_t>(AudioSize * static_cast<uint64_t>(Header.GetSampleRate()) / divisor);
}

int64_t Mp3Info::GetLength() const {
  // A counted stream's length is exact: frames x samples per frame (8 x k) / sample rate.
  if (const int64_t frames = StatedFrames(); frames >= 0) {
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
  const int result = ResultCode(PutTag(title, artist, album, yearText, comment, trackText, genreName));
  if (result != Mp3Ok) ShowError(result, "");
  return result;
}

TagReason Mp3Info::PutTag(std::string_view title, std::string_view artist, std::string_view album,
                          std::string_view yearText, std::string_view comment, std::string_view trackText,
                          std::string_view genreName) {
  Tag.Clear();
  if (!title.empty()) Tag.SetTitle(title);
  if (!artist.empty()) Tag.SetArtist(artist);
  if (!album.empty()) Tag.SetAlbum(album);
  if (!yearText.empty()) Tag.SetYear(platform::DecimalValue(yearText));
  if (!comment.empty()) Tag.SetComment(comment);
  if (!trackText.empty()) Tag.SetTrack(platform::DecimalValue(trackText));
  if (!genreName.empty()) Tag.GenreName(genreName);

  Id3v1Block block{};
  if (!Tag.Build(block)) return {TagRefusal::NoTagBuilt};
  if (const TagReason refused = MayChangeTag(TagChange::Write)) return refused;
  if (!StillAsAnalysed()) return {TagRefusal::Changed};
  // Over the tag the analysis found, else behind the data: never into the audio.
  const uint64_t at = HasTag ? FileSize - Id3v1TagSize : FileSize;
  Id3v1Block old{};
  if (HasTag && ReadAllAt(held_.Fd, old.data(), old.size(), static_cast<off_t>(at)) != old.size())
    return {TagRefusal::CannotRead};
  if (!WriteAllAt(held_.Fd, block.data(), block.size(), static_cast<off_t>(at))) {
    // Put the file back as it was: the old tag, or the old size.
    if (HasTag)
      WriteAllAt(held_.Fd, old.data(), old.size(), static_cast<off_t>(at));
    else if (ftruncate(held_.Fd, static_cast<off_t>(at)) != 0) {
      // Nothing more can be done; the failure is told below.
    }
    held_.TakeStamp();
    return {TagRefusal::CannotWrite};
  }
  HasTag = true;
  FileSize = at + Id3v1TagSize;
  held_.TakeStamp();
  return {};
}

TagReason Mp3Info::StripTag() {
  if (const TagReason refused = MayChangeTag(TagChange::Remove)) return refused;
  if (!StillAsAnalysed()) return {TagRefusal::Changed};
  const uint64_t at = FileSize - Id3v1TagSize;
  if (::ftruncate(held_.Fd, static_cast<off_t>(at)) != 0) return {TagRefusal::CannotWrite};
  HasTag = false;
  Tag.Clear();
  FileSize = at;
  held_.TakeStamp();
  return {};
}

bool Mp3Info::StillAsAnalysed() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(held_.Fd, &held) == 0 && ::stat(FileName.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
         static_cast<uint64_t>(held.st_size) == held_.Size && StatTime(held) == held_.Time;
}

Mp3Info::HeldFile& Mp3Info::HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    Fd = std::exchange(other.Fd, -1);
    Writable = std::exchange(other.Writable, false);
    Locked = std::exchange(other.Locked, false);
    Size = other.Size;
    Time = other.Time;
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
  Time = StatTime(st);
  return true;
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
