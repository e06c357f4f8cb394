// The ID3v2.4 reader: every length is checked against the tag before it is used.
#include "tracks/Id3v24tag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tracks/Dbrecord.h"
#include "tracks/Filebytes.h"
#include "tracks/Id3v2bytes.h"

namespace {

constexpr size_t kHeaderSize = 10;  // of the tag, and of each frame

// Tag header flags.
constexpr unsigned kTagUnsynchronised = 0x80;
constexpr unsigned kTagExtendedHeader = 0x40;
// Frame format flags (the frame header's last byte).
constexpr unsigned kFrameGrouped = 0x40;     // a group id byte leads the data
constexpr unsigned kFrameCompressed = 0x08;  //
constexpr unsigned kFrameEncrypted = 0x04;   // an encryption method byte leads the data
constexpr unsigned kFrameUnsynchronised = 0x02;
constexpr unsigned kFrameDataLength = 0x01;  // four bytes of data length lead the data

uint8_t Byte(std::string_view s, size_t at) {
  return static_cast<uint8_t>(s[at]);
}

bool HighBitSet(std::string_view s, size_t at) {
  return ((Byte(s, at) | Byte(s, at + 1) | Byte(s, at + 2) | Byte(s, at + 3)) & 0x80) != 0;
}

uint32_t Syncsafe(std::string_view s, size_t at) {
  return id3v2::SyncsafeSize(reinterpret_cast<const unsigned char*>(s.data() + at));
}

uint32_t BigEndian(std::string_view s, size_t at) {
  return id3v2::BigEndian32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

// Where a frame may end: at the end of the frames, at the padding, or where another frame begins.
bool FrameMayEndAt(const ByteSpan& frames, uint64_t at) {
  if (at == frames.size()) return true;
  if (at > frames.size()) return false;
  const std::string_view next = frames.View(static_cast<size_t>(at), 4);
  return (!next.empty() && next[0] == '\0') || id3v2::IsFrameId(next);
}

// The size of the frame whose header, starting at `at`, is `header`. Sizes are
// synchronisation-safe in version 2.4, but some writers put plain 32-bit numbers there; such a size
// is taken only where the synchronisation-safe reading cannot be right and the plain one lands on a
// frame boundary.
uint64_t FrameSize(const ByteSpan& frames, size_t at, std::string_view header) {
  const uint64_t plain = BigEndian(header, 4);
  if (HighBitSet(header, 4)) return plain;
  const uint64_t safe = Syncsafe(header, 4);
  if (safe != plain && !FrameMayEndAt(frames, at + kHeaderSize + safe) &&
      FrameMayEndAt(frames, at + kHeaderSize + plain))
    return plain;
  return safe;
}

int FrameNumber(std::string_view id) {
  if (id == "TPE1") return kFrameLeadArtist;
  if (id == "TALB") return kFrameAlbum;
  if (id == "TIT2") return kFrameTitle;
  if (id == "TYER" || id == "TDRC") return kFrameYear;
  if (id == "COMM") return kFrameComment;
  if (id == "TRCK") return kFrameTrack;
  return 0;
}

// Text encodings of version 2.4.
enum Encoding : uint8_t { kLatin1 = 0, kUtf16 = 1, kUtf16Be = 2, kUtf8 = 3 };

bool IsWide(uint8_t encoding) {
  return encoding == kUtf16 || encoding == kUtf16Be;
}

// The offset of the terminator of the string that starts at `at`; the end of the data when the
// string is not terminated.
size_t StringEnd(std::string_view data, size_t at, uint8_t encoding) {
  if (!IsWide(encoding)) {
    const size_t end = data.find('\0', at);
    return end == std::string_view::npos ? data.size() : end;
  }
  for (size_t i = at; i + 1 < data.size(); i += 2)
    if (data[i] == '\0' && data[i + 1] == '\0') return i;
  return data.size();
}

// The first string of a text in the given encoding as UTF-8, cut to the record's limit as id3lib's
// texts are: at most 1024 characters of Latin-1, or UTF-16 units, no half of a surrogate pair.
std::string DecodeString(std::string_view data, size_t at, uint8_t encoding) {
  const std::string_view bytes = data.substr(at, StringEnd(data, at, encoding) - at);
  if (encoding == kLatin1) return platform::Latin1ToUtf8(bytes.substr(0, kId3TextLimit));
  std::u16string units;
  if (encoding == kUtf8) {
    units = platform::Utf8ToUtf16(bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0));
  } else {
    // A byte order mark decides the order; without one the text is big-endian.
    size_t i = 0;
    bool little = false;
    if (bytes.size() >= 2 && Byte(bytes, 0) == 0xFF && Byte(bytes, 1) == 0xFE) {
      little = true, i = 2;
    } else if (bytes.size() >= 2 && Byte(bytes, 0) == 0xFE && Byte(bytes, 1) == 0xFF) {
      i = 2;
    }
    for (; i + 1 < bytes.size(); i += 2)
      units += little ? char16_t(Byte(bytes, i) | (Byte(bytes, i + 1) << 8))
                      : char16_t((Byte(bytes, i) << 8) | Byte(bytes, i + 1));
  }
  if (units.size() > kId3TextLimit) units.resize(kId3TextLimit);
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return platform::Utf16ToUtf8(units);
}

struct FoundFrame {
  int Number;
  std::string Text;
};

// The text of a frame's data: the first string of a text frame; of a comment, the text behind the
// language and the description. False for an encoding that version 2.4 does not know.
bool FrameText(int number, std::string_view data, std::string& text) {
  text.clear();
  if (data.empty()) return true;
  const uint8_t encoding = Byte(data, 0);
  if (encoding > kUtf8) return false;
  size_t at = 1;
  if (number == kFrameComment) {
    if (data.size() < 4) return true;
    const size_t description = StringEnd(data, 4, encoding);
    if (description == data.size()) return true;
    at = description + (IsWide(encoding) ? 2 : 1);
  }
  text = DecodeString(data, at, encoding);
  return true;
}

}  // namespace

void SetId3v2Field(DBRecord& record, int frameId, std::string_view text) {
  switch (frameId) {
    case kFrameLeadArtist:
      if (!text.empty()) record.Artist = std::string(text);
      break;
    case kFrameAlbum:
      if (!text.empty()) record.Album = std::string(text);
      break;
    case kFrameTitle:
      if (!text.empty()) record.Title = std::string(text);
      break;
    case kFrameComment:
      if (!text.empty()) record.Comment = std::string(text);
      break;
    case kFrameYear:
      record.Year = platform::DecimalValue(platform::CutChars(text, kId3NumberLimit));
      break;
    case kFrameTrack:
      record.Track =
          static_cast<uint16_t>(platform::DecimalValue(platform::CutChars(text, kId3NumberLimit)) & 0xFFFF);
      break;
  }
}

bool ReadId3v24Tag(std::string_view tag, DBRecord& record) {
  return ReadId3v24Tag(ByteSpan(tag), record);
}

bool ReadId3v24Tag(const ByteSpan& tag, DBRecord& record) {
  id3v2::Header head;
  {
    const std::string_view h = tag.View(0, kHeaderSize);
    if (h.size() < kHeaderSize || !id3v2::ReadHeader(reinterpret_cast<const unsigned char*>(h.data()), head))
      return false;
  }
  if (head.Major != 4 || !head.Known()) return false;
  const unsigned flags = head.Flags;
  // Only the frames the file holds are read, when the tag states more. A frame's bytes are read
  // only when the record takes something from it: a picture is stepped over by its size.
  const size_t stated = head.Size;
  const size_t held = tag.size() - kHeaderSize;
  const ByteSpan frames = tag.Sub(kHeaderSize, std::min(stated, held));
  size_t at = 0;
  if (flags & kTagExtendedHeader) {
    // Its size counts itself; nothing else of it matters here.
    const std::string_view ext = frames.View(0, 4);
    if (frames.size() < 6 || ext.size() < 4 || HighBitSet(ext, 0)) return false;
    const uint32_t size = Syncsafe(ext, 0);
    if (size < 6 || size > frames.size()) return false;
    at = size;
  }

  std::vector<FoundFrame> found;  // the frames the binding reads, in the tag's order
  id3v2::Inflater inflater(frames.size());
  std::string inflated;
  while (frames.size() - at >= kHeaderSize) {
    char headerCopy[kHeaderSize];
    {
      const std::string_view h = frames.View(at, kHeaderSize);
      if (h.size() < kHeaderSize) break;  // the file could not be read
      std::memcpy(headerCopy, h.data(), kHeaderSize);
    }
    const std::string_view header(headerCopy, kHeaderSize);
    if (header[0] == '\0') break;          // padding
    if (!id3v2::IsFrameId(header)) break;  // damaged: what lies behind is not read
    const uint64_t size = FrameSize(frames, at, header);
    if (size > frames.size() - at - kHeaderSize) break;
    const int number = FrameNumber(header.substr(0, 4));
    const unsigned format = Byte(header, 9);
    const size_t dataAt = at + kHeaderSize;
    at += kHeaderSize + static_cast<size_t>(size);
    // An encrypted frame costs only itself.
    if (number == 0 || (format & kFrameEncrypted) != 0) continue;
    const size_t group = (format & kFrameGrouped) ? 1 : 0;
    const size_t lead = group + ((format & kFrameDataLength) ? 4 : 0);
    if (size < lead) continue;
    std::string_view data = frames.View(dataAt + lead, static_cast<size_t>(size) - lead);
    if (data.size() != size - lead) break;
    std::string plain;
    if ((flags & kTagUnsynchronised) || (format & kFrameUnsynchronised)) {
      id3v2::Resynchronise(data, plain);
      data = plain;
    }
    if (format & kFrameCompressed) {
      // Never more than the record can take, whatever size the frame states; a damaged stream
      // costs only its frame.
      if (!inflater.Text(data, number == kFrameComment, inflated)) continue;
      data = inflated;
    }
    std::string text;
    if (FrameText(number, data, text)) found.push_back({number, std::move(text)});
  }

  // id3lib looks each frame up from behind the one it found last, going round to the start; where
  // a frame appears twice, that decides which of them the record gets.
  size_t cursor = 0;
  for (const int number : kId3v2Frames) {
    for (size_t k = 0; k < found.size(); ++k) {
      const size_t i = (cursor + k) % found.size();
      if (found[i].Number != number) continue;
      SetId3v2Field(record, number, found[i].Text);
      cursor = i + 1;
      break;
    }
  }
  return true;
}
