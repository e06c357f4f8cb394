#include "tracks/Dbrecord.h"

#include <algorithm>
#include <cstring>

#include "catalogue/Qorsupport.h"
#include "platform/FileTime.h"
#include "platform/Text.h"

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
  std::string_view raw(reinterpret_cast<const char*>(block) + f.offset, f.width);
  return platform::CatalogueTextToUtf8(UpToZero(raw));
}

uint32_t OldU32(const uint8_t* block, size_t offset) {
  return static_cast<uint32_t>(block[offset]) | static_cast<uint32_t>(block[offset + 1]) << 8 |
         static_cast<uint32_t>(block[offset + 2]) << 16 | static_cast<uint32_t>(block[offset + 3]) << 24;
}

uint16_t OldU16(const uint8_t* block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

}  // namespace

std::string LengthTextOf(uint32_t length) {
  return TwoDigits(length / 60) + ":" + TwoDigits(length % 60);
}

bool WriteLongString(platform::ByteSink& out, const std::string& s) {
  // The stored text ends at its first zero, so never write beyond it.
  const std::string_view text = UpToZero(s);
  if (text.size() >= UINT32_MAX) return false;
  out.WriteU32(static_cast<uint32_t>(text.size() + 1));
  out.WriteBytes(text);
  out.WriteU8(0);
  return !out.Failed();
}

bool ReadLongString(platform::ByteSource& in, std::string& s) {
  const uint32_t n = in.ReadU32();
  if (in.Failed()) return false;
  if (n == 0) {
    s.clear();
    return true;
  }
  // A length beyond what the stream holds is damage, not a reason to allocate.
  if (n > in.Remaining()) {
    in.SetFailed();
    return false;
  }
  s = platform::CatalogueTextToUtf8(UpToZero(in.Take(n)));
  return !in.Failed();
}

bool ReadShortString(platform::ByteSource& in, std::string& s) {
  const uint16_t n = in.ReadU16();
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

bool DBRecord::Write(platform::ByteSink& out) const {
  // A string that cannot be stored leaves the sink sound but the record incomplete: a failure too.
  bool ok = WriteLongString(out, PathLabel);
  ok = WriteLongString(out, Directory) && ok;
  ok = WriteLongString(out, FileName) && ok;
  ok = FPutString("", out) && ok;
  ok = WriteLongString(out, Artist) && ok;
  ok = WriteLongString(out, Album) && ok;
  ok = WriteLongString(out, Title) && ok;
  ok = WriteLongString(out, Genre) && ok;
  ok = WriteLongString(out, Comment) && ok;
  ok = WriteLongString(out, Category) && ok;
  if (!ok) return false;
  out.WriteU32(FileSize);
  out.WriteI32(Year);
  out.WriteU32(Length);
  out.WriteU32(Flags);
  out.WriteI32(DriveType);
  out.WriteU16(Bitrate);
  out.WriteU16(Track);
  out.WriteU32(static_cast<uint32_t>(FileTime & 0xFFFFFFFFu));
  out.WriteU32(static_cast<uint32_t>(FileTime >> 32));
  return !out.Failed();
}

bool DBRecord::Read(platform::ByteSource& in, int version) {
  if (version < 1 || version > 4) {
    in.SetFailed();
    return false;
  }
  const bool longStrings = version >= 3;
  auto readString = [&](std::string& s) {
    if (in.Failed()) return;
    if (longStrings)
      ReadLongString(in, s);
    else
      ReadShortString(in, s);
  };

  readString(PathLabel);
  readString(Directory);
  readString(FileName);
  if (!in.Failed()) {
    if (longStrings) {
      FGetString(LengthText, in);
    } else {
      std::string dropped;
      ReadShortString(in, dropped);
    }
  }
  readString(Artist);
  readString(Album);
  readString(Title);
  readString(Genre);
  readString(Comment);
  readString(Category);
  if (in.Failed()) return false;

  FileSize = in.ReadU32();
  Year = in.ReadI32();
  Length = in.ReadU32();
  Flags = in.ReadU32();
  DriveType = in.ReadI32();
  Bitrate = in.ReadU16();
  LengthText = LengthTextOf(Length);
  Track = version >= 2 ? in.ReadU16() : NoTrack;
  if (version >= 4) {
    const uint64_t low = in.ReadU32();
    const uint64_t high = in.ReadU32();
    FileTime = low | high << 32;
  }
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
  LengthText = LengthTextOf(Length);
  if (static_cast<uint32_t>(fresh.Year) - 1000u <= 2000u) Year = fresh.Year;
  auto take = [](std::string& mine, const std::string& theirs) {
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
