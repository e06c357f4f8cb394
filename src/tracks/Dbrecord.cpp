#include "tracks/Dbrecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/FileTime.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"

namespace {

// Text up to its first zero byte.
std::string_view UpToZero(std::string_view bytes) {
  const size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

std::string TwoDigits(uint32_t v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

// Offsets and widths of the version 0 block.
struct OldField {
  size_t offset;
  size_t width;
};
constexpr OldField OldPathLabel{0, 32};
constexpr OldField OldDirectory{32, 260};
constexpr OldField OldFileName{292, 260};
constexpr size_t OldFileSize = 552;
constexpr size_t OldYear = 556;
constexpr size_t OldLength = 560;
constexpr OldField OldLengthText{564, 6};
constexpr OldField OldArtist{570, 32};
constexpr OldField OldTitle{602, 60};
constexpr OldField OldAlbum{662, 32};
constexpr OldField OldGenre{694, 32};
constexpr OldField OldComment{726, 256};
constexpr OldField OldCategory{982, 32};
constexpr size_t OldFlags = 1016;
constexpr size_t OldDriveType = 1020;
constexpr size_t OldBitrate = 1024;

std::string OldText(const uint8_t* block, OldField f) {
  const std::string_view raw(reinterpret_cast<const char*>(block) + f.offset, f.width);
  const std::string_view text = UpToZero(raw);
  // A text that fills its field may end in a character the width cut.
  return text.size() == f.width ? platform::FixedFieldTextToUtf8(text) : platform::CatalogueTextToUtf8(text);
}

uint32_t OldU32(const uint8_t* block, size_t offset) {
  return static_cast<uint32_t>(block[offset]) | static_cast<uint32_t>(block[offset + 1]) << 8 |
         static_cast<uint32_t>(block[offset + 2]) << 16 | static_cast<uint32_t>(block[offset + 3]) << 24;
}

uint16_t OldU16(const uint8_t* block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

// A stored text as UTF-8; when it equals the previous record's same field, that field's bytes are
// shared instead of copied.
void AssignText(platform::RefString& s, std::string_view stored, const platform::RefString* previous) {
  if (platform::IsAscii(stored) || platform::IsValidUtf8(stored)) {
    if (previous && previous->view() == stored)
      s = *previous;
    else
      s = stored;
    return;
  }
  const std::string converted = platform::Cp1252ToUtf8(stored);
  if (previous && previous->view() == converted)
    s = *previous;
  else
    s = converted;
}

// Reads the record stream in place, the way ByteSource does (a short read fails and yields 0 or
// nothing), without a call per field.
struct Cursor {
  const char* p;
  const char* end;
  bool failed = false;

  size_t Remaining() const { return static_cast<size_t>(end - p); }
  bool Has(size_t n) {
    if (!failed && n <= Remaining()) return true;
    failed = true;
    return false;
  }
  uint32_t U32() {
    if (!Has(4)) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    p += 4;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint16_t U16() {
    if (!Has(2)) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    p += 2;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  // One string slot: long (uint32 n = length + 1, the text, a zero) or short (uint16 n = length,
  // the text). A length beyond what the stream holds is damage, not a reason to allocate.
  bool Text(bool longForm, std::string_view& text) {
    const uint32_t n = longForm ? U32() : U16();
    if (failed || !Has(n)) return false;
    text = std::string_view(p, n);
    p += n;
    return true;
  }
};

// Appends little-endian numbers and long strings to one buffer, so a record reaches the sink in a
// single write.
struct RecordBytes {
  std::string bytes;
  bool ok = true;

  void U32(uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    bytes.append(b, 4);
  }
  void U16(uint16_t v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    bytes.append(b, 2);
  }
  void LongString(std::string_view s) {
    // The stored text ends at its first zero, so never write beyond it.
    const std::string_view text = UpToZero(s);
    if (text.size() >= UINT32_MAX) {
      ok = false;
      return;
    }
    U32(static_cast<uint32_t>(text.size() + 1));
    bytes.append(text);
    bytes.push_back('\0');
  }
};

}  // namespace

std::string LengthTextOf(uint32_t length) {
  return TwoDigits(length / 60) + ":" + TwoDigits(length % 60);
}

platform::RefString SharedLengthText(uint32_t length) {
  // Most tracks last under an hour and a half: one text per length, per thread, covers them.
  struct Entry {
    uint32_t length = 0;
    platform::RefString text;
  };
  thread_local Entry cache[1024];
  Entry& e = cache[length % 1024];
  if (e.text.empty() || e.length != length) {
    e.text = LengthTextOf(length);
    e.length = length;
  }
  return e.text;
}

bool WriteLongString(platform::ByteSink& out, std::string_view s) {
  // The stored text ends at its first zero, so never write beyond it.
  const std::string_view text = UpToZero(s);
  if (text.size() >= UINT32_MAX) return false;
  out.WriteU32(static_cast<uint32_t>(text.size() + 1));
  out.WriteBytes(text);
  out.WriteU8(0);
  return !out.Failed();
}

namespace {

// The n stored bytes of a counted string; a count beyond what the stream holds is damage, not a
// reason to allocate.
bool ReadCountedText(platform::ByteSource& in, size_t n, std::string& s) {
  if (in.Failed()) return false;
  if (n == 0) {
    s.clear();
    return true;
  }
  if (n > in.Remaining()) {
    in.SetFailed();
    return false;
  }
  s = platform::CatalogueTextToUtf8(UpToZero(in.Take(n)));
  return !in.Failed();
}

}  // namespace

bool ReadLongString(platform::ByteSource& in, std::string& s) {
  const uint32_t n = in.ReadU32();
  return ReadCountedText(in, n, s);
}

bool ReadShortString(platform::ByteSource& in, std::string& s) {
  const uint16_t n = in.ReadU16();
  return ReadCountedText(in, n, s);
}

bool DBRecord::Write(platform::ByteSink& out) const {
  thread_local RecordBytes buffer;
  buffer.bytes.clear();
  buffer.ok = true;
  buffer.LongString(PathLabel);
  buffer.LongString(Directory);
  buffer.LongString(FileName);
  buffer.LongString("");  // the length text's slot; rebuilt from Length on load
  buffer.LongString(Artist);
  buffer.LongString(Album);
  buffer.LongString(Title);
  buffer.LongString(Genre);
  buffer.LongString(Comment);
  buffer.LongString(Category);
  // A string that cannot be stored leaves the sink sound but the record incomplete: a failure too.
  if (!buffer.ok) return false;
  buffer.U32(FileSize);
  buffer.U32(static_cast<uint32_t>(Year));
  buffer.U32(Length);
  buffer.U32(Flags);
  buffer.U32(static_cast<uint32_t>(DriveType));
  buffer.U16(Bitrate);
  buffer.U16(Track);
  buffer.U32(static_cast<uint32_t>(FileTime & 0xFFFFFFFFu));
  buffer.U32(static_cast<uint32_t>(FileTime >> 32));
  const bool written = out.WriteBytes(buffer.bytes);
  // A buffer grown by one huge record is not kept for the rest.
  if (buffer.bytes.capacity() > 64 * 1024) std::string().swap(buffer.bytes);
  return written && !out.Failed();
}

size_t StoredRecordSize(std::string_view bytes, int version) {
  if (version < 1 || version > 4) return 0;
  Cursor c{bytes.data(), bytes.data() + bytes.size()};
  const bool longStrings = version >= 3;
  std::string_view text;
  // The ten string slots, the stored length text among them, as Read takes them.
  for (int i = 0; i < 10; ++i)
    if (!c.Text(longStrings, text)) return 0;
  // Size, year, length, flags, drive type, bit rate; the track from version 2; the file time from 4.
  const size_t fixed = 22 + (version >= 2 ? 2 : 0) + (version >= 4 ? 8 : 0);
  if (!c.Has(fixed)) return 0;
  return static_cast<size_t>(c.p - bytes.data()) + fixed;
}

bool DBRecord::Read(platform::ByteSource& in, int version, const DBRecord* previous) {
  if (version < 1 || version > 4) {
    in.SetFailed();
    return false;
  }
  if (in.Failed()) return false;
  // A copy of the source shows the bytes that remain without consuming them.
  platform::ByteSource peek = in;
  const std::string_view rest = peek.Take(peek.Remaining());
  Cursor c{rest.data(), rest.data() + rest.size()};
  const bool longStrings = version >= 3;
  auto readString = [&](platform::RefString DBRecord::*field) {
    std::string_view stored;
    if (!c.failed && c.Text(longStrings, stored)) {
      if (stored.empty())
        (this->*field).clear();
      else
        AssignText(this->*field, UpToZero(stored), previous ? &(previous->*field) : nullptr);
    }
  };

  readString(&DBRecord::PathLabel);
  readString(&DBRecord::Directory);
  readString(&DBRecord::FileName);
  // The stored length text is not kept: it is made from Length below.
  std::string_view dropped;
  if (!c.failed) c.Text(longStrings, dropped);
  readString(&DBRecord::Artist);
  readString(&DBRecord::Album);
  readString(&DBRecord::Title);
  readString(&DBRecord::Genre);
  readString(&DBRecord::Comment);
  readString(&DBRecord::Category);
  if (!c.failed) {
    FileSize = c.U32();
    Year = static_cast<int32_t>(c.U32());
    Length = c.U32();
    Flags = c.U32();
    DriveType = static_cast<int32_t>(c.U32());
    Bitrate = c.U16();
    LengthText = SharedLengthText(Length);
    Track = version >= 2 ? c.U16() : NoTrack;
    if (version >= 4) {
      const uint64_t low = c.U32();
      const uint64_t high = c.U32();
      FileTime = low | high << 32;
    }
  }
  in.Skip(static_cast<size_t>(c.p - rest.data()));
  if (c.failed) in.SetFailed();
  return !in.Failed();
}

bool DBRecord::ReadOld(platform::ByteSource& in, size_t n) {
  n = std::min(n, OldRecordSize);
  uint8_t block[OldRecordSize] = {};
  const size_t available = std::min(n, in.Remaining());
  const std::string_view bytes = in.Take(available);
  std::memcpy(block, bytes.data(), bytes.size());

  PathLabel = OldText(block, OldPathLabel);
  Directory = OldText(block, OldDirectory);
  FileName = OldText(block, OldFileName);
  FileSize = OldU32(block, OldFileSize);
  Year = static_cast<int32_t>(OldU32(block, OldYear));
  Length = OldU32(block, OldLength);
  LengthText = OldText(block, OldLengthText);
  Artist = OldText(block, OldArtist);
  Title = OldText(block, OldTitle);
  Album = OldText(block, OldAlbum);
  Genre = OldText(block, OldGenre);
  Comment = OldText(block, OldComment);
  Category = OldText(block, OldCategory);
  Flags = OldU32(block, OldFlags);
  DriveType = static_cast<int32_t>(OldU32(block, OldDriveType));
  Bitrate = OldU16(block, OldBitrate);
  Track = NoTrack;

  if (available < n) {
    in.SetFailed();
    return false;
  }
  return !in.Failed();
}

void DBRecord::MergeTags(const DBRecord& fresh) {
  Length = fresh.Length;
  Bitrate = fresh.Bitrate;
  LengthText = SharedLengthText(Length);
  if (static_cast<uint32_t>(fresh.Year) - 1000u <= 2000u) Year = fresh.Year;
  auto take = [](platform::RefString& mine, const platform::RefString& theirs) {
    if (!theirs.empty()) mine = theirs;
  };
  take(Title, fresh.Title);
  take(Artist, fresh.Artist);
  take(Album, fresh.Album);
  take(Genre, fresh.Genre);
  take(Comment, fresh.Comment);
  if (fresh.Track != NoTrack) Track = fresh.Track;
}

std::string DBRecord::FileTimeText() const {
  if (FileTime == 0) return "N/A";
  const platform::SystemTime local = platform::FileTimeToLocalSystemTime(FileTime);
  std::string date, time;
  SysTimeToText(local, date, time);
  return date + " " + time;
}

bool DBRecord::TakeFileState() {
  struct stat st {};
  if (::stat(FullPath.c_str(), &st) != 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  FileSize = size >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  FileTime = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

std::string StoredPathProblem(const DBRecord& record) {
  const std::string_view name = record.FileName.view();
  const std::string_view folder = record.Directory.view();
  const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  if (name.empty()) return "its stored file name is empty";
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return "its stored file name " + quoted(name) + " is not a plain name";
  if (name.find('\0') != std::string_view::npos || folder.find('\0') != std::string_view::npos)
    return "its stored path holds a null character";
  if (folder.empty() || folder.front() != '/')
    return "its stored folder " + quoted(folder) + " is not absolute";
  for (size_t start = 1; start <= folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    if (part == "." || part == "..") return "its stored folder " + quoted(folder) + " is not a normal path";
    start = end + 1;
  }
  if (AddPart(folder, name) != record.FullPath.view())
    return "its path " + quoted(record.FullPath.view()) + " is not its folder and file name joined";
  return {};
}
