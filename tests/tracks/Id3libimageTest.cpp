/*
 * Checks the id3lib image helpers and the ID3v2 byte helpers: which part of a frame's data
 * id3lib's parser keeps, how frames and a tag image are laid out, synchronisation-safe sizes and
 * unsynchronisation, header reading, frame ids, and the bounded inflater. Each table-driven test
 * runs its cases under SCOPED_TRACE so that a failure names its case. The inflater tests check
 * both what comes out and how much of the inflater's budget, Left(), was used, because one
 * Inflater is shared by every frame of a tag.
 */
#include "tracks/Id3libimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TagFixture.h"
#include "tracks/Id3v24tag.h"
#include "tracks/Id3v2bytes.h"

namespace {

// What id3lib's field parser reads of a frame, as found by reading its parser: the cases where it
// stops before the frame's end.
TEST(Id3libImage, FrameDataIsCutWhereId3libStopsReading) {
  // Each case gives a frame number and its data, whether Id3libFrameData keeps the frame, and how
  // long a prefix of the data is read; for example "UTF-8 read two bytes at a time" has the
  // encoding byte plus five, of which two pairs are read, giving 1 + 4 = 5.
  const struct Case {
    const char* what;
    int frame;
    std::string data;
    bool kept;
    size_t read;  // bytes read when kept
  } cases[] = {
      {"empty", kFrameTitle, "", true, 0},
      {"encoding only", kFrameTitle, std::string("\x01", 1), true, 1},
      {"Latin-1 to the end", kFrameTitle, std::string("\0abc", 4), true, 4},
      {"a wide text of one byte", kFrameTitle, std::string("\x01x", 2), true, 1},
      {"little-endian, odd", kFrameTitle, std::string("\x01\xFF\xFEx\0y", 6), true, 5},
      {"little-endian, even", kFrameTitle, std::string("\x01\xFF\xFEx\0", 5), true, 5},
      {"big-endian, odd", kFrameTitle, std::string("\x01\xFE\xFF\0xy", 6), true, 6},
      {"no byte order mark, odd", kFrameTitle, std::string("\x02\0x\0", 4), true, 4},
      {"UTF-8 read two bytes at a time", kFrameTitle, std::string("\x03\xFF\xFExyz", 6), true, 5},
      {"an unknown encoding reads as Latin-1", kFrameTitle, std::string("\x07\xFF\xFExy", 5), true, 5},
      {"comment of encoding only", kFrameComment, std::string("\0", 1), false, 0},
      {"comment within its language", kFrameComment, std::string("\0en", 3), false, 0},
      {"comment without description", kFrameComment, std::string("\0eng", 4), false, 0},
      {"comment, description to the end", kFrameComment, std::string("\0engdesc", 8), true, 8},
      {"comment, Latin-1", kFrameComment, std::string("\0eng\0text", 9), true, 9},
      {"comment, wide description of one byte", kFrameComment,
       std::string("\x01"
                   "engd",
                   5),
       false, 0},
      {"comment, wide description to an odd end", kFrameComment,
       std::string("\x01"
                   "engd\0x",
                   7),
       true, 6},
      {"comment, wide text after its description", kFrameComment,
       std::string("\x01"
                   "eng\0\0\xFF\xFEt\0z",
                   11),
       true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string_view read;
    // The returned view is compared only when the frame is kept; for a dropped frame its contents
    // are not checked.
    EXPECT_EQ(Id3libFrameData(c.frame, c.data, read), c.kept);
    if (c.kept) {
      EXPECT_EQ(read, std::string_view(c.data).substr(0, c.read));
    }
  }
}

TEST(Id3libImage, TagOfTheFramesKept) {
  std::string frames;
  // A version-3 frame is a four-letter id, a four-byte size, two flag bytes and the data, 4 + 4 +
  // 2 + 2 = 12 bytes; the version-2 frame has a three-letter id, a three-byte size and no flags, 3
  // + 3 + 2 = 8, so 20 in all.
  AppendId3libFrame(frames, 3, "TIT2", std::string("\0T", 2));
  AppendId3libFrame(frames, 2, "TT2", std::string("\0T", 2));
  EXPECT_EQ(frames, std::string("TIT2\0\0\0\x02\0\0\0T"
                                "TT2\0\0\x02\0T",
                                20));
  // The size bytes 0x01 0x48 read synchronisation-safe as 128 + 72 = 200, the frames' length, and
  // ten zero bytes follow the frames.
  EXPECT_EQ(Id3libTagImage(3, 0, std::string(200, 'x')),
            std::string("ID3\x03\0\0\0\0\x01\x48", 10) + std::string(200, 'x') + std::string(10, '\0'));
  // A version-2.2 id such as "TRK" maps to its frame number; an id with no number gives 0.
  EXPECT_EQ(Id3libFrameNumber("TRK"), kFrameTrack);
  EXPECT_EQ(Id3libFrameNumber("TDRC"), 0);  // a version 2.4 frame id3lib does not know
}

TEST(Id3v2Bytes, SizesAndUnsynchronisation) {
  // Each byte adds only its low seven bits: four 0x7F bytes give 28 set bits; in the second,
  // 0x200000 + 0x8000 + 0x180 + (0x84 & 0x7F) = 0x208184, so the high bit of the last byte is
  // ignored.
  EXPECT_EQ(id3v2::SyncsafeSize(reinterpret_cast<const unsigned char*>("\x7F\x7F\x7F\x7F")), 0x0FFFFFFFu);
  EXPECT_EQ(id3v2::SyncsafeSize(reinterpret_cast<const unsigned char*>("\x01\x02\x03\x84")), 0x00208184u);
  // The data has 0xFF followed by 0xE0, by 0xFF and by zero, and ends in 0xFF, the spots where
  // unsynchronisation inserts bytes; Resynchronise must remove them again and append to out,
  // keeping its leading "x".
  const std::string data("a\xFF\xE0\xFF\0\0\xFF", 7);
  std::string out = "x";
  id3v2::Resynchronise(tagfixture::Unsynchronise(data), out);
  EXPECT_EQ(out, "x" + data);
}

// A compressed frame gives what its stream gives, as far as the record needs it and the tag's
// budget lasts, never more.
TEST(Id3v2Bytes, InflatesAsFarAsTheTextIsNeeded) {
  using id3v2::kTextBytes;
  const std::string text("\0Zipped text", 12);
  const std::string longText = "\x01" + std::string(20000, 'w');
  // Eight MiB of one byte deflate to very little; this checks that output stops at the text limit
  // however much the stream would give.
  const std::string bomb = '\0' + std::string(8 << 20, 'b');
  const std::string description(5000, 'd');
  const std::string comment = std::string("\0eng", 4) + description + '\0' + std::string(9000, 'c');
  const std::string wideComment = std::string(
                                      "\x01"
                                      "eng\0d\0\0",
                                      9) +
                                  std::string(9000, 'c');
  const std::string endless = std::string("\0eng", 4) + std::string(200000, 'd');
  // With comment set, Text reads the comment layout (encoding, three language bytes, the
  // description to its end, then the text), so the kTextBytes limit counts only after the
  // description, and a description with no end is cut at kMostDescription.
  const struct Case {
    const char* what;
    std::string stream;
    bool comment;
    bool ok;
    std::string out;
  } cases[] = {
      {"a text", tagfixture::Deflate(text), false, true, text},
      {"empty", tagfixture::Deflate(""), false, true, ""},
      {"bytes behind the stream", tagfixture::Deflate(text) + "junk", false, true, text},
      {"cut short", tagfixture::Deflate(text).substr(0, 6), false, false, ""},
      {"damaged", "x\x9Cgarbage", false, false, ""},
      {"no stream", "", false, false, ""},
      {"a long text", tagfixture::Deflate(longText), false, true, longText.substr(0, 1 + kTextBytes)},
      {"a bomb", tagfixture::Deflate(bomb), false, true, bomb.substr(0, 1 + kTextBytes)},
      {"a bomb cut short behind what is needed", tagfixture::Deflate(bomb).substr(0, 1000), false, true,
       bomb.substr(0, 1 + kTextBytes)},
      {"compressed twice: no text encoding, nothing more is read",
       tagfixture::Deflate(tagfixture::Deflate(bomb)), false, true, tagfixture::Deflate(bomb).substr(0, 1)},
      {"a comment: its description, then the text", tagfixture::Deflate(comment), true, true,
       comment.substr(0, 4 + description.size() + 1 + kTextBytes)},
      {"a UTF-16 comment", tagfixture::Deflate(wideComment), true, true,
       wideComment.substr(0, 8 + kTextBytes)},
      {"a description without end", tagfixture::Deflate(endless), true, true,
       endless.substr(0, 4 + id3v2::kMostDescription)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // Inflater(0) starts from its lowest budget, 1 MiB as the next test shows; Left() before and
    // after gives what Text used.
    id3v2::Inflater inflater(0);
    const size_t bound = inflater.Left();
    EXPECT_EQ(inflater.Text(c.stream, c.comment, out), c.ok);
    // Output never exceeds kMostInflated, even when Text fails.
    EXPECT_LE(out.size(), id3v2::kMostInflated);
    if (c.ok) {
      EXPECT_TRUE(out == c.out) << out.size() << " bytes";
      EXPECT_GE(bound - inflater.Left(), out.size());  // what was inflated counts
      // With the check before, the budget used lies between out.size() and 2 * out.size() + 8; for
      // the 12-byte text, between 12 and 32.
      EXPECT_LE(bound - inflater.Left(), 2 * out.size() + 8);
    }
  }
}

// The frames of one tag inflate to a bound of the order of its stored size, at least 1 MiB.
TEST(Id3v2Bytes, InflatesATagsFramesWithinItsBound) {
  const std::string longText = tagfixture::Deflate("\x01" + std::string(20000, 'w'));
  const std::string shortText = tagfixture::Deflate(std::string("\0short", 6));
  const std::string empty = tagfixture::Deflate("");
  // Run with no stored size and with 3 MiB: the budget starts at the larger of the stored size and
  // 1 MiB.
  for (const uint64_t stored : {uint64_t{0}, uint64_t{3} << 20}) {
    SCOPED_TRACE(stored);
    id3v2::Inflater inflater(stored);
    EXPECT_EQ(inflater.Left(), std::max<uint64_t>(stored, 1 << 20));
    // frames is how many long texts, each cut to 1 + kTextBytes bytes, fit in the starting budget;
    // every one of them must inflate.
    const size_t frames = inflater.Left() / (1 + id3v2::kTextBytes);
    std::string out;
    for (size_t i = 0; i < frames; ++i) ASSERT_TRUE(inflater.Text(longText, false, out)) << i;
    EXPECT_TRUE(inflater.Text(shortText, false, out));  // what is left holds it
    // out holds only the last text, so Text replaces what out held rather than appending.
    EXPECT_EQ(out, std::string("\0short", 6));
    EXPECT_FALSE(inflater.Text(longText, false, out));  // more than is left
    // A refused text leaves the budget at zero, after which even the short text is refused, while
    // an empty stream, which needs none, still succeeds.
    EXPECT_EQ(inflater.Left(), 0u);
    EXPECT_FALSE(inflater.Text(shortText, false, out));
    EXPECT_TRUE(inflater.Text(empty, false, out));  // nothing to inflate
    EXPECT_EQ(out, "");
  }
}

TEST(Id3v2Bytes, HeadersNumbersAndFrameIds) {
  const auto bytes = [](const char* b) { return reinterpret_cast<const unsigned char*>(b); };
  // Bytes are read high first and whole, 0x01020384, with none of the seven-bit masking of
  // SyncsafeSize.
  EXPECT_EQ(id3v2::BigEndian32(bytes("\x01\x02\x03\x84")), 0x01020384u);
  // Upper-case letters and digits pass; lower case or a zero byte fails, and "TT2" at length 4
  // fails because its fourth byte is the string's terminating zero.
  EXPECT_TRUE(id3v2::IsFrameId("TIT2"));
  EXPECT_TRUE(id3v2::IsFrameId("TT2x", 3));
  EXPECT_FALSE(id3v2::IsFrameId("TT2", 4));
  EXPECT_FALSE(id3v2::IsFrameId("tit2"));
  EXPECT_FALSE(id3v2::IsFrameId(std::string_view("TI\0", 4)));
  // sound is what ReadHeader returns, id3 whether the mark was seen, known what Known() says and
  // end what End() gives; for version 2.3 the size 0x01 0x02 reads as 130, so End is 10 + 130 =
  // 140, and the 2.4 footer flag adds ten more, 10 + 5 + 10 = 25.
  const struct Case {
    const char* what;
    std::string bytes;
    bool sound, id3, known;
    uint64_t end;
  } cases[] = {
      {"version 2.3", std::string("ID3\x03\0\0\0\0\x01\x02", 10), true, true, true, 10 + 130},
      {"version 2.4 with a footer", std::string("ID3\x04\0\x10\0\0\0\x05", 10), true, true, true, 25},
      {"version 2.2, compressed", std::string("ID3\x02\0\x40\0\0\0\x05", 10), true, true, false, 15},
      {"version 2.3, an undefined flag", std::string("ID3\x03\0\x10\0\0\0\x05", 10), true, true, false, 15},
      {"version 5", std::string("ID3\x05\0\0\0\0\0\x05", 10), true, true, false, 15},
      {"a revision of 0xFF", std::string("ID3\x03\xFF\0\0\0\0\x05", 10), false, true, true, 15},
      {"a version of 0xFF", std::string("ID3\xFF\0\0\0\0\0\x05", 10), false, true, false, 25},
      {"a size not synchronisation-safe", std::string("ID3\x03\0\0\0\0\0\x80", 10), false, true, true, 10},
      {"no tag", std::string("ID4\x03\0\0\0\0\0\x05", 10), false, false, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    id3v2::Header h;
    EXPECT_EQ(id3v2::ReadHeader(bytes(c.bytes.data()), h), c.sound);
    EXPECT_EQ(h.Id3, c.id3);
    // Known and End are checked only for a sound header; an unsound one may still report Id3, as
    // the revision 0xFF case does.
    if (c.sound) {
      EXPECT_EQ(h.Known(), c.known);
      EXPECT_EQ(h.End(), c.end);
    }
  }
}

}  // namespace
