#pragma once
// The catalogue's record of one audio file and its encoding in the catalogue file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ByteStream.h"
#include "platform/RefString.h"

struct TrackRef;  // the group tree's node for a record (catalogue)

// Bits of DBRecord::Flags.
constexpr uint32_t MarkedFlag = 0x1;  // the record is in the selection
constexpr uint32_t DupeFlag = 0x2;    // used by the duplicate finder

// Track number meaning "none".
constexpr uint16_t NoTrack = 255;
// Bit rate meaning "variable".
constexpr uint16_t VbrBitrate = 0xFFFF;
// Size of a version 0 record block.
constexpr size_t OldRecordSize = 1028;
// Catalogue format version that Write produces.
constexpr int RecordVersion = 4;

class BaseRecord {};

// The texts are reference-counted: a copy of a record, or records that name the same artist or
// folder, share the bytes.
class DBRecord : public BaseRecord {
 public:
  DBRecord() = default;

  platform::RefString FullPath;  // Directory and FileName joined (AddPart); not stored, rebuilt on load
  platform::RefString PathLabel;
  platform::RefString Directory;
  platform::RefString FileName;
  uint32_t FileSize = 0;           // bytes; a 4 GiB file or larger is stored as 0xFFFFFFFF
  int32_t Year = 0;                // 0 = none
  uint32_t Length = 0;             // seconds
  platform::RefString LengthText;  // "mm:ss" of Length, minutes unbounded
  platform::RefString Artist;
  platform::RefString Title;
  platform::RefString Album;
  platform::RefString Genre;  // the genre's name
  platform::RefString Comment;
  platform::RefString Category;  // category number in decimal; "" or "0" = none
  uint32_t Flags = 0;            // MarkedFlag, DupeFlag
  int32_t DriveType = 0;         // 2 removable, 3 fixed, 4 remote, 5 CD-ROM
  uint16_t Bitrate = 0;          // kbit/s; VbrBitrate = variable
  uint16_t Track = NoTrack;
  uint64_t FileTime = 0;  // 100-ns units since 1601 UTC; 0 = unknown

  // Kept up to date by the catalogue's grouping; never stored.
  TrackRef* Ref = nullptr;

  // Writes the record in the current format (version 4); false when the sink failed.
  bool Write(platform::ByteSink& out) const;
  // Reads a record of version 1..4. False when the stream was damaged or short (the source is
  // then in its failure state); the record keeps whatever could be read.
  // With previous given (the record read just before), a text equal to previous's same field
  // shares its bytes instead of keeping a copy.
  bool Read(platform::ByteSource& in, int version, const DBRecord* previous = nullptr);
  // Reads the first n bytes (n <= OldRecordSize) of a version 0 block. False when fewer than n
  // bytes remained; fields beyond the bytes read stay empty or zero.
  bool ReadOld(platform::ByteSource& in, size_t n);
  // Takes a fresh tag read into this record (length, bit rate, and the tags that were found).
  void MergeTags(const DBRecord& fresh);
  // Reads the record's file afresh and merges the tags (defined with the tag binding).
  void RescanTags();
  // The file time as local date and time text; "N/A" when unknown.
  std::string FileTimeText() const;
  // Takes the size and modification time of the file at FullPath, after the file changed; false
  // (the record as it was) when the file cannot be looked at.
  bool TakeFileState();
};

// Why the record's stored path may not steer a command that moves, copies, renames, deletes or
// writes tags to its file; "" when it may. A catalogue is untrusted: only a plain FileName (not
// empty, ".", "..", nor holding "/") in an absolute Directory without "." or ".." parts, the two
// joined in FullPath, names a file in the folder the record claims.
std::string StoredPathProblem(const DBRecord& record);

// The bytes that the record of version 1..4 at the start of bytes takes; 0 when they hold no
// complete record (Read would find it damaged or short).
size_t StoredRecordSize(std::string_view bytes, int version);

// "%02d:%02d" of length / 60 and length % 60.
std::string LengthTextOf(uint32_t length);
// The same text, shared between the records of one length.
platform::RefString SharedLengthText(uint32_t length);

// The string encodings of the record stream.
// Long string: uint32 n = length + 1, the text and a terminating zero.
bool WriteLongString(platform::ByteSink& out, std::string_view s);
// False (source failed) on a short stream or a length beyond what remains.
bool ReadLongString(platform::ByteSource& in, std::string& s);
// Short string: uint16 n = length, the text without terminator.
bool ReadShortString(platform::ByteSource& in, std::string& s);
