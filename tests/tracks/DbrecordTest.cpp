/*
 * Tests DBRecord: reading every stored record version from a byte stream, writing the current
 * layout, the fixed-width version 0 block, the two string encodings, merging rescanned tags and
 * vetting stored paths. The helpers in the anonymous namespace build each stream by hand,
 * little-endian, so every test spells out the exact bytes the reader must accept or the writer
 * must produce. Versions 3 and 4 use 32-bit string counts that include a terminating zero,
 * versions 1 and 2 use 16-bit counts without one, versions 2 and up add a 16-bit track, and
 * version 4 adds a 64-bit file time. Successful reads are checked to end exactly at the end of the
 * stream, and failed reads to leave the source marked failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ByteStream.h"
#include "tracks/Dbrecord.h"

namespace {

// Builds a record stream byte by byte, little-endian.
struct Bytes {
  // The bytes in the order they were appended; tests hand them to a ByteSource or compare them
  // with a sink's data.
  std::string s;
  Bytes& U8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first: U16(0x1234) appends 34 12, and U32 appends its low half and then its high
  // half, so U32(6) is 06 00 00 00.
  Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(std::string_view t) {
    s.append(t);
    return *this;
  }
  // Long form: a 32-bit count that includes the terminating zero, then the text, then the zero.
  // Long("ab") is 03 00 00 00 'a' 'b' 00, and Long("") is exactly EmptySlot.
  Bytes& Long(std::string_view t) { return U32(static_cast<uint32_t>(t.size() + 1)).Raw(t).U8(0); }
  // Short form: a 16-bit count of the text alone, with no terminator after it.
  Bytes& Short(std::string_view t) { return U16(static_cast<uint16_t>(t.size())).Raw(t); }
};

// The string slot as the support library writes the empty text: the long form of "".
const std::string EmptySlot("\x01\x00\x00\x00\x00", 5);

// Recognisable values: 3725 seconds is 62 minutes and 5 seconds, hence "62:05" in
// ExpectCommonFields, and the bitrate uses all 16 bits.
struct Numbers {
  uint32_t fileSize = 4000000;
  int32_t year = 1999;
  uint32_t length = 3725;
  uint32_t flags = 3;
  int32_t driveType = 5;
  uint16_t bitrate = 0xFFFF;
};

// The numeric tail shared by versions 1 to 4: five 32-bit words and then the 16-bit bitrate, 22
// bytes in all. The signed year and drive type are stored as their two's-complement bit patterns.
Bytes& AppendNumbers(Bytes& b, const Numbers& n = {}) {
  return b.U32(n.fileSize)
      .U32(static_cast<uint32_t>(n.year))
      .U32(n.length)
      .U32(n.flags)
      .U32(static_cast<uint32_t>(n.driveType))
      .U16(n.bitrate);
}

// The strings of a record of version 3 or 4: label, directory, name, slot, artist, album, title,
// genre, comment, category.
Bytes LongStrings() {
  Bytes b;
  // The fourth entry is the slot, here the empty long string, matching what Write emits for it in
  // EmptyRecordIsWrittenByteByByte.
  b.Long("CD 12").Long("/music/abba").Long("Waterloo.mp3").Raw(EmptySlot);
  b.Long("ABBA").Long("Waterloo (album)").Long("Waterloo").Long("Pop").Long("a comment").Long("7");
  return b;
}

// The same ten texts in the short form of versions 1 and 2. The fourth is a parameter so that
// tests can show its content is never kept.
Bytes ShortStrings(std::string_view fourth) {
  Bytes b;
  b.Short("CD 12").Short("/music/abba").Short("Waterloo.mp3").Short(fourth);
  b.Short("ABBA").Short("Waterloo (album)").Short("Waterloo").Short("Pop").Short("a comment").Short("7");
  return b;
}

// LengthText appears nowhere in the built streams, so "62:05" shows it is derived from Length
// 3725. Track and FileTime vary by version and are checked by each test.
void ExpectCommonFields(const DBRecord& r) {
  EXPECT_EQ(r.PathLabel, "CD 12");
  EXPECT_EQ(r.Directory, "/music/abba");
  EXPECT_EQ(r.FileName, "Waterloo.mp3");
  EXPECT_EQ(r.Artist, "ABBA");
  EXPECT_EQ(r.Album, "Waterloo (album)");  // album is stored before the title
  EXPECT_EQ(r.Title, "Waterloo");
  EXPECT_EQ(r.Genre, "Pop");
  EXPECT_EQ(r.Comment, "a comment");
  EXPECT_EQ(r.Category, "7");
  EXPECT_EQ(r.FileSize, 4000000u);
  EXPECT_EQ(r.Year, 1999);
  EXPECT_EQ(r.Length, 3725u);
  EXPECT_EQ(r.LengthText, "62:05");
  EXPECT_EQ(r.Flags, 3u);
  EXPECT_EQ(r.DriveType, 5);
  EXPECT_EQ(r.Bitrate, 0xFFFF);
}

// Cuts the text to the width or pads it with zeros, so a text of exactly the width has no
// terminator; Field("ab", 4) is 'a' 'b' 00 00.
std::string Field(std::string_view text, size_t width) {
  std::string f(text.substr(0, width));
  f.resize(width, '\0');
  return f;
}

// A version 0 block as the original program wrote it.
std::string OldBlock(std::string_view title, std::string_view comment) {
  Bytes b;
  // Offsets in the block: label at 0, directory at 32, file name at 292, file size at 552, year at
  // 556, length at 560, and the length text at 564.
  b.Raw(Field("Label", 32)).Raw(Field("/old/dir", 260)).Raw(Field("song.mp3", 260));
  b.U32(123456).U32(1987).U32(59).Raw(Field("00:59", 6));
  // Artist at 570, title at 602, album at 662 and genre at 694. Unlike the long layout, the title
  // comes before the album here.
  b.Raw(Field("Artist", 32)).Raw(Field(title, 60)).Raw(Field("Album", 32)).Raw(Field("Rock", 32));
  // Comment at 726 and category at 982; then 16-bit 0xABCD words around flags, drive type and
  // bitrate. No expected field takes the 0xABCD value, and the block totals 1028 bytes.
  b.Raw(Field(comment, 256)).Raw(Field("12", 32)).U16(0xABCD).U32(1).U32(3).U16(128).U16(0xABCD);
  return b.s;
}

}  // namespace

// Track starts at 255, the value that MergeTags treats as "no track found" and that a version 1
// read leaves in place.
TEST(Dbrecord, ConstructorDefaults) {
  DBRecord r;
  EXPECT_TRUE(r.FullPath.empty() && r.PathLabel.empty() && r.Title.empty() && r.LengthText.empty());
  EXPECT_EQ(r.FileSize, 0u);
  EXPECT_EQ(r.Year, 0);
  EXPECT_EQ(r.Length, 0u);
  EXPECT_EQ(r.Flags, 0u);
  EXPECT_EQ(r.Bitrate, 0);
  EXPECT_EQ(r.Track, 255);
  EXPECT_EQ(r.FileTime, 0u);
  EXPECT_EQ(r.Ref, nullptr);
}

// Minutes are neither wrapped at 60 nor capped: 4294967295 seconds is 71582788 minutes (71582788 ×
// 60 = 4294967280) plus 15 seconds.
TEST(Dbrecord, LengthTextHasUnboundedMinutes) {
  const struct {
    uint32_t length;
    const char* text;
  } cases[] = {{0, "00:00"},    {59, "00:59"},    {60, "01:00"},
               {3725, "62:05"}, {6000, "100:00"}, {4294967295u, "71582788:15"}};
  for (const auto& c : cases) EXPECT_EQ(LengthTextOf(c.length), c.text) << c.length;
}

TEST(Dbrecord, EmptyRecordIsWrittenByteByByte) {
  DBRecord r;
  platform::StringSink out;
  ASSERT_TRUE(r.Write(out));
  Bytes want;
  for (int i = 0; i < 3; ++i) want.Raw(EmptySlot);
  want.Raw(EmptySlot);  // the string slot
  for (int i = 0; i < 6; ++i) want.Raw(EmptySlot);
  // After the ten empty strings come file size, year, length, flags and drive type, then bitrate
  // 0, Track 255 and the file time as two zero words: 82 bytes in all.
  want.U32(0).U32(0).U32(0).U32(0).U32(0).U16(0).U16(255).U32(0).U32(0);
  EXPECT_EQ(out.Data(), want.s);
}

TEST(Dbrecord, ReadsVersion4) {
  Bytes b = LongStrings();
  // Track 12, then the file time with its low word first: 0x89ABCDEF and 0x01D2F3A4 combine into
  // 0x01D2F3A489ABCDEF.
  AppendNumbers(b).U16(12).U32(0x89ABCDEF).U32(0x01D2F3A4);
  platform::ByteSource in(b.s);
  DBRecord r;
  ASSERT_TRUE(r.Read(in, 4));
  EXPECT_TRUE(in.AtEnd());
  ExpectCommonFields(r);
  EXPECT_EQ(r.Track, 12);
  EXPECT_EQ(r.FileTime, 0x01D2F3A489ABCDEFull);
  EXPECT_NE(r.FileTimeText(), "N/A");
  EXPECT_FALSE(r.FileTimeText().empty());
}

TEST(Dbrecord, ReadsVersion3WithoutFileTime) {
  Bytes b = LongStrings();
  AppendNumbers(b).U16(12);
  platform::ByteSource in(b.s);
  DBRecord r;
  ASSERT_TRUE(r.Read(in, 3));
  EXPECT_TRUE(in.AtEnd());
  ExpectCommonFields(r);
  EXPECT_EQ(r.Track, 12);
  // With no file time in the stream, FileTime stays 0 and its text reads "N/A".
  EXPECT_EQ(r.FileTime, 0u);
  EXPECT_EQ(r.FileTimeText(), "N/A");
}

TEST(Dbrecord, ReadsVersion2AndDropsTheFourthString) {
  // The fourth short string is dropped whether it is empty, holds a length text, or contains a
  // zero. Its bytes must still be stepped over, or the later strings would not line up.
  for (std::string_view fourth :
       {std::string_view(""), std::string_view("62:05"), std::string_view("junk\0junk", 9)}) {
    Bytes b = ShortStrings(fourth);
    AppendNumbers(b).U16(9);
    platform::ByteSource in(b.s);
    DBRecord r;
    ASSERT_TRUE(r.Read(in, 2));
    EXPECT_TRUE(in.AtEnd());
    ExpectCommonFields(r);
    EXPECT_EQ(r.Track, 9);
    EXPECT_EQ(r.FileTime, 0u);
  }
}

TEST(Dbrecord, ReadsVersion1WithoutTrack) {
  Bytes b = ShortStrings("xx");
  AppendNumbers(b);
  platform::ByteSource in(b.s);
  DBRecord r;
  ASSERT_TRUE(r.Read(in, 1));
  EXPECT_TRUE(in.AtEnd());
  ExpectCommonFields(r);
  // Version 1 has nothing after the numbers, so Track keeps its default.
  EXPECT_EQ(r.Track, 255);
}

TEST(Dbrecord, ReadsVersion0Block) {
  // 59 and 255 characters leave room for one terminating zero in the 60- and 256-byte fields.
  const std::string title59(59, 't'), comment255(255, 'c');
  const std::string block = OldBlock(title59, comment255);
  // The field widths and numbers add up to 1028 bytes, and this assertion requires OldRecordSize
  // to equal that sum.
  ASSERT_EQ(block.size(), OldRecordSize);
  platform::ByteSource in(block);
  DBRecord r;
  ASSERT_TRUE(r.ReadOld(in, OldRecordSize));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(r.PathLabel, "Label");
  EXPECT_EQ(r.Directory, "/old/dir");
  EXPECT_EQ(r.FileName, "song.mp3");
  EXPECT_EQ(r.FileSize, 123456u);
  EXPECT_EQ(r.Year, 1987);
  EXPECT_EQ(r.Length, 59u);
  EXPECT_EQ(r.LengthText, "00:59");
  EXPECT_EQ(r.Artist, "Artist");
  EXPECT_EQ(r.Title, title59);
  EXPECT_EQ(r.Album, "Album");
  EXPECT_EQ(r.Genre, "Rock");
  EXPECT_EQ(r.Comment, comment255);
  EXPECT_EQ(r.Category, "12");
  EXPECT_EQ(r.Flags, 1u);
  EXPECT_EQ(r.DriveType, 3);
  EXPECT_EQ(r.Bitrate, 128);
  EXPECT_EQ(r.Track, 255);
  EXPECT_EQ(r.FileTime, 0u);
}

TEST(Dbrecord, Version0FieldsNeverRunIntoTheirNeighbours) {
  // A full-width title without a zero is 60 characters; the album after it is not part of it.
  const std::string title60(60, 'T');
  const std::string block = OldBlock(title60, "c");
  platform::ByteSource in(block);
  DBRecord r;
  ASSERT_TRUE(r.ReadOld(in, OldRecordSize));
  EXPECT_EQ(r.Title, title60);
  EXPECT_EQ(r.Album, "Album");
}

// A UTF-8 text cut by the width of its field loses the cut character only; any other fault makes
// it Windows-1252, as does a cut character in a text that ends before the field does.
TEST(Dbrecord, Version0TextCutInsideACharacter) {
  const std::string ae = "\xC3\x84", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
  const struct Case {
    const char* what;
    std::string title;  // the field is 60 bytes wide
    std::string expected;
  } cases[] = {
      {"cut after the first byte of two", std::string(59, 'a') + ae.substr(0, 1), std::string(59, 'a')},
      {"cut after two bytes of three", std::string(58, 'a') + euro.substr(0, 2), std::string(58, 'a')},
      {"cut after three bytes of four", std::string(55, 'a') + ae + clef.substr(0, 3),
       std::string(55, 'a') + ae},
      {"whole characters", std::string(57, 'a') + euro, std::string(57, 'a') + euro},
      {"another fault as well", "\xE9" + std::string(58, 'a') + ae.substr(0, 1),
       "\xC3\xA9" + std::string(58, 'a') + "\xC3\x83"},
      {"a stray continuation byte at the end", std::string(59, 'a') + "\x84",
       std::string(59, 'a') + "\xE2\x80\x9E"},
      {"a cut character before the end of the field", "Caf" + ae.substr(0, 1), "Caf\xC3\x83"},
  };
  // Windows-1252 readings in the expectations: 0xE9 becomes é (C3 A9), a lone 0xC3 becomes Ã (C3
  // 83), and 0x84 becomes „ (E2 80 9E). In the first case 59 'a' plus C3 fill all 60 bytes, so
  // only C3 is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string block = OldBlock(c.title, "c");
    platform::ByteSource in(block);
    DBRecord r;
    ASSERT_TRUE(r.ReadOld(in, OldRecordSize));
    EXPECT_EQ(r.Title, c.expected);
  }
}

TEST(Dbrecord, ShortVersion0BlockLeavesLaterFieldsEmpty) {
  // A stated record size of 600 holds everything up to the start of the title.
  const std::string block = OldBlock("Title", "c").substr(0, 600);
  platform::ByteSource in(block);
  DBRecord r;
  // A stated size shorter than the block still succeeds, and fields past it keep their defaults.
  // The artist field, 570 to 602, is cut at 600 but still holds its whole text.
  ASSERT_TRUE(r.ReadOld(in, 600));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(r.FileName, "song.mp3");
  EXPECT_EQ(r.Artist, "Artist");
  EXPECT_EQ(r.Title, "");  // begins at 602
  EXPECT_EQ(r.Comment, "");
  EXPECT_EQ(r.Bitrate, 0);
  EXPECT_EQ(r.Flags, 0u);
}

TEST(Dbrecord, Version0OnAShortStreamFails) {
  const std::string block = OldBlock("Title", "c").substr(0, 700);
  platform::ByteSource in(block);
  DBRecord r;
  // The 700 bytes run out inside the genre field (694 to 726) while OldRecordSize asks for 1028,
  // so the read fails. The title, which lies wholly before the cut, keeps its value.
  EXPECT_FALSE(r.ReadOld(in, OldRecordSize));
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(r.Title, "Title");  // what could be read is kept
}

TEST(Dbrecord, Version4RoundTrip) {
  // Edge values: the largest 32-bit file size, a negative year, more than 99 minutes, non-ASCII
  // UTF-8 text and a 5000-byte comment.
  DBRecord a;
  a.PathLabel = "Ääkkönen ♪";
  a.Directory = "/home/u/Musik/Björk";
  a.FileName = "Jóga.mp3";
  a.FileSize = 0xFFFFFFFF;
  a.Year = -3;
  a.Length = 6000;
  a.Artist = "Björk";
  a.Title = "Jóga";
  a.Album = "Homogenic";
  a.Genre = "Trip-Hop";
  a.Comment = std::string(5000, 'x');
  a.Category = "42";
  a.Flags = MarkedFlag | DupeFlag;
  a.DriveType = 2;
  a.Bitrate = 192;
  a.Track = 3;
  a.FileTime = 0x0123456789ABCDEFull;
  platform::StringSink out;
  ASSERT_TRUE(a.Write(out));
  ASSERT_TRUE(a.Write(out));  // two records in a row

  platform::ByteSource in(out.Data());
  for (int i = 0; i < 2; ++i) {
    DBRecord b;
    // Both records come from one stream, so each Write must emit exactly what one Read consumes.
    // Length 6000 reads back with the text "100:00".
    ASSERT_TRUE(b.Read(in, RecordVersion));
    EXPECT_EQ(b.PathLabel, a.PathLabel);
    EXPECT_EQ(b.Directory, a.Directory);
    EXPECT_EQ(b.FileName, a.FileName);
    EXPECT_EQ(b.FileSize, a.FileSize);
    EXPECT_EQ(b.Year, a.Year);
    EXPECT_EQ(b.Length, a.Length);
    EXPECT_EQ(b.LengthText, "100:00");
    EXPECT_EQ(b.Artist, a.Artist);
    EXPECT_EQ(b.Title, a.Title);
    EXPECT_EQ(b.Album, a.Album);
    EXPECT_EQ(b.Genre, a.Genre);
    EXPECT_EQ(b.Comment, a.Comment);
    EXPECT_EQ(b.Category, a.Category);
    EXPECT_EQ(b.Flags, a.Flags);
    EXPECT_EQ(b.DriveType, a.DriveType);
    EXPECT_EQ(b.Bitrate, a.Bitrate);
    EXPECT_EQ(b.Track, a.Track);
    EXPECT_EQ(b.FileTime, a.FileTime);
  }
  EXPECT_TRUE(in.AtEnd());
}

TEST(Dbrecord, OldCatalogueTextIsWindows1252) {
  Bytes b;
  b.Long("CD").Long("/m").Long("f.mp3").Raw(EmptySlot);
  // These texts are not valid UTF-8, so they are taken as Windows-1252: 0xE9 becomes é and 0x80
  // becomes €. The second text is the album, since the long layout stores the album before the
  // title.
  b.Long("Caf\xE9").Long("\x80uro").Long("ok").Long("").Long("").Long("");
  AppendNumbers(b).U16(1).U32(0).U32(0);
  platform::ByteSource in(b.s);
  DBRecord r;
  ASSERT_TRUE(r.Read(in, 4));
  EXPECT_EQ(r.Artist, "Café");
  EXPECT_EQ(r.Album, "€uro");
  EXPECT_EQ(r.Title, "ok");
}

TEST(Dbrecord, StringEncodings) {
  // Long: the text ends at its first zero but all n bytes are consumed; n = 0 is the empty text.
  {
    Bytes b;
    // The count 6 covers "ab", a zero and "cd\0". The text stops at the first zero, yet the next
    // count is read only after all six bytes.
    b.U32(6).Raw(std::string_view("ab\0cd\0", 6)).U32(0).U32(3).Raw("xyz");
    platform::ByteSource in(b.s);
    std::string s = "old";
    ASSERT_TRUE(ReadLongString(in, s));
    EXPECT_EQ(s, "ab");
    ASSERT_TRUE(ReadLongString(in, s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(ReadLongString(in, s));
    EXPECT_EQ(s, "xyz");  // no zero at all: all n bytes
    EXPECT_TRUE(in.AtEnd());
  }
  // Short: n bytes without terminator, cut at a zero.
  {
    Bytes b;
    b.U16(0).U16(5).Raw(std::string_view("hi\0yo", 5)).U16(3).Raw("abc");
    platform::ByteSource in(b.s);
    std::string s = "old";
    ASSERT_TRUE(ReadShortString(in, s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(ReadShortString(in, s));
    EXPECT_EQ(s, "hi");
    ASSERT_TRUE(ReadShortString(in, s));
    EXPECT_EQ(s, "abc");
    EXPECT_TRUE(in.AtEnd());
  }
  // Writing: the empty text is 01 00 00 00 00.
  platform::StringSink out;
  ASSERT_TRUE(WriteLongString(out, ""));
  ASSERT_TRUE(WriteLongString(out, "ab"));
  // Five bytes for the empty text and seven for "ab": each is its count, including the zero, then
  // the text and the zero.
  EXPECT_EQ(out.Data(), std::string("\x01\x00\x00\x00\x00\x03\x00\x00\x00"
                                    "ab\x00",
                                    12));
}

TEST(Dbrecord, LengthsBeyondTheStreamFailWithoutReading) {
  // Each count is larger than the five bytes that follow, from 10 up to the largest 32-bit value.
  // Each read must fail, mark the source failed and leave the output string as it was.
  for (uint32_t n : {0xFFFFFFFFu, 0x7FFFFFFFu, 10u}) {
    Bytes b;
    b.U32(n).Raw("short");
    platform::ByteSource in(b.s);
    std::string s = "keep";
    EXPECT_FALSE(ReadLongString(in, s)) << n;
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(s, "keep");
  }
  Bytes b;
  b.U16(0xFFFF).Raw("short");
  platform::ByteSource in(b.s);
  std::string s;
  EXPECT_FALSE(ReadShortString(in, s));
  EXPECT_TRUE(in.Failed());
}

TEST(Dbrecord, EveryTruncationOfEveryVersionFails) {
  for (int version = 1; version <= 4; ++version) {
    // Versions 3 and 4 use long strings and versions 1 and 2 short ones; the track appears from
    // version 2 on, and the file time only in version 4.
    Bytes b = version >= 3 ? LongStrings() : ShortStrings("x");
    AppendNumbers(b);
    if (version >= 2) b.U16(1);
    if (version >= 4) b.U32(1).U32(2);
    {
      platform::ByteSource whole(b.s);
      DBRecord r;
      ASSERT_TRUE(r.Read(whole, version));
      ASSERT_TRUE(whole.AtEnd()) << version;
    }
    // The whole stream is first shown to read cleanly and end exactly, so any failure here comes
    // from the cut alone. Every prefix, from empty to one byte short, must fail.
    for (size_t cut = 0; cut < b.s.size(); ++cut) {
      platform::ByteSource in(b.s.data(), cut);
      DBRecord r;
      EXPECT_FALSE(r.Read(in, version)) << "version " << version << " cut " << cut;
      EXPECT_TRUE(in.Failed());
    }
  }
}

TEST(Dbrecord, UnknownVersionIsRefused) {
  Bytes b = LongStrings();
  AppendNumbers(b).U16(1).U32(0).U32(0);
  // Version 0 blocks go through ReadOld, so Read refuses 0 as well as 5 and -1, and marks the
  // source failed.
  for (int version : {0, 5, -1}) {
    platform::ByteSource in(b.s);
    DBRecord r;
    EXPECT_FALSE(r.Read(in, version));
    EXPECT_TRUE(in.Failed());
  }
}

TEST(Dbrecord, MergeTagsTakesWhatTheRescanFound) {
  DBRecord old;
  old.Title = "Old title";
  old.Artist = "Old artist";
  old.Album = "Old album";
  old.Genre = "Rock";
  old.Comment = "Old comment";
  old.Year = 1980;
  old.Track = 4;
  old.Length = 100;
  old.Bitrate = 128;
  old.FileName = "a.mp3";
  old.FullPath = "/x/a.mp3";
  old.FileSize = 99;
  old.Category = "3";
  old.Flags = MarkedFlag;
  old.FileTime = 77;

  struct Case {
    int32_t year;
    uint16_t track;
    const char* title;
    int32_t wantYear;
    uint16_t wantTrack;
    const char* wantTitle;
  } cases[] = {
      {0, 255, "", 1980, 4, "Old title"},     // nothing found keeps everything
      {5000, 7, "New", 1980, 7, "New"},       // years out of range are refused
      {-2000, 0, "New", 1980, 0, "New"},      // negative years too; track 0 is a track
      {1000, 255, "", 1000, 4, "Old title"},  // the range includes its ends
      {3000, 12, "T", 3000, 12, "T"},        {3001, 12, "T", 1980, 12, "T"},
  };
  // The cases show these rules. A rescanned year replaces the old one only within 1000 to 3000
  // inclusive, so 0, 5000, -2000 and 3001 all keep 1980. Track 255 keeps the old track while 0
  // replaces it, and an empty title keeps the old title.
  for (const auto& c : cases) {
    DBRecord r = old;
    DBRecord fresh;
    fresh.Year = c.year;
    fresh.Track = c.track;
    fresh.Title = c.title;
    fresh.Length = 3725;
    r.MergeTags(fresh);
    EXPECT_EQ(r.Year, c.wantYear);
    EXPECT_EQ(r.Track, c.wantTrack);
    EXPECT_EQ(r.Title, c.wantTitle);
    // Length and bit rate always come from the rescan, even when it read nothing.
    EXPECT_EQ(r.Length, 3725u);
    EXPECT_EQ(r.LengthText, "62:05");
    EXPECT_EQ(r.Bitrate, 0);
    // Fields the rescan does not supply (full path, file size, category, flags and file time) stay
    // as they were, and an empty artist keeps the old one.
    EXPECT_EQ(r.Artist, "Old artist");
    EXPECT_EQ(r.FullPath, "/x/a.mp3");
    EXPECT_EQ(r.FileSize, 99u);
    EXPECT_EQ(r.Category, "3");
    EXPECT_EQ(r.Flags, MarkedFlag);
    EXPECT_EQ(r.FileTime, 77u);
  }

  DBRecord r = old;
  DBRecord fresh;
  fresh.Artist = "A";
  fresh.Album = "B";
  fresh.Genre = "Jazz";
  fresh.Comment = "C";
  // Non-empty artist, album, genre and comment from the rescan replace the old values.
  r.MergeTags(fresh);
  EXPECT_EQ(r.Artist, "A");
  EXPECT_EQ(r.Album, "B");
  EXPECT_EQ(r.Genre, "Jazz");
  EXPECT_EQ(r.Comment, "C");
}

TEST(Dbrecord, StoredPathsThatMayNotSteerACommand) {
  const struct {
    const char* directory;
    const char* fileName;
    const char* fullPath;  // null: the two joined
    const char* problem;   // a part of the reason; "" when the path may be used
  } cases[] = {
      {"/music/a", "song.mp3", nullptr, ""},
      {"/", "song.mp3", nullptr, ""},
      {"/music/a/", "song.mp3", nullptr, ""},  // a trailing "/" as older catalogues kept it
      {"/music/..a/b.", "..song.mp3", nullptr, ""},
      {"/music", "", nullptr, "empty"},
      {"/music", ".", nullptr, "not a plain name"},
      {"/music", "..", nullptr, "not a plain name"},
      {"/music", "../home/.ssh/id_rsa", nullptr, "not a plain name"},
      {"/music", "/etc/passwd", "/etc/passwd", "not a plain name"},
      {"", "--script=evil.lua", "--script=evil.lua", "not absolute"},
      {"music/a", "song.mp3", nullptr, "not absolute"},
      {"/music/../home", "song.mp3", nullptr, "not a normal path"},
      {"/music/./a", "song.mp3", nullptr, "not a normal path"},
      {"/music/..", "song.mp3", nullptr, "not a normal path"},
      {"/music", "song.mp3", "/elsewhere/song.mp3", "not its folder and file name joined"},
  };
  // An empty result means the path may be used; otherwise the reason contains the expected phrase.
  // The directory must be absolute with no "." or ".." component, the file name must be one plain
  // component, and FullPath must be the two joined. Names that merely start or end with dots pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " | " + c.fileName);
    DBRecord r;
    r.Directory = c.directory;
    r.FileName = c.fileName;
    r.FullPath = c.fullPath ? std::string(c.fullPath) : std::string(c.directory) + "/" + c.fileName;
    // The join adds "/" unless the directory already ends in one. Testing c.fullPath first keeps
    // back() from being called on the empty directory of the "--script" case.
    if (!c.fullPath && std::string(c.directory).back() == '/')
      r.FullPath = std::string(c.directory) + c.fileName;
    const std::string problem = StoredPathProblem(r);
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  // A null character would cut the path the system is given short of the one checked.
  DBRecord r;
  r.Directory = "/music";
  // 13 bytes: "song.mp3", a zero, then ".wma". The path being checked ends in ".wma", while
  // anything that stops at the zero sees ".mp3".
  r.FileName = std::string("song.mp3\0.wma", 13);
  r.FullPath = "/music/" + r.FileName.str();
  EXPECT_NE(StoredPathProblem(r).find("null"), std::string::npos);
}
