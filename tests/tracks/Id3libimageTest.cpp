#include "tracks/Id3libimage.h"

#include <gtest/gtest.h>

#include <string>

#include "TagFixture.h"
#include "tracks/Id3v24tag.h"
#include "tracks/Id3v2bytes.h"

namespace {

// What id3lib's field parser reads of a frame, as found by reading its parser: the cases where it
// stops before the frame's end.
TEST(Id3libImage, FrameDataIsCutWhereId3libStopsReading) {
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
    EXPECT_EQ(Id3libFrameData(c.frame, c.data, read), c.kept);
    if (c.kept) {
      EXPECT_EQ(read, std::string_view(c.data).substr(0, c.read));
    }
  }
}

TEST(Id3libImage, TagOfTheFramesKept) {
  std::string frames;
  AppendId3libFrame(frames, 3, "TIT2", std::string("\0T", 2));
  AppendId3libFrame(frames, 2, "TT2", std::string("\0T", 2));
  EXPECT_EQ(frames, std::string("TIT2\0\0\0\x02\0\0\0T"
                                "TT2\0\0\x02\0T",
                                20));
  EXPECT_EQ(Id3libTagImage(3, 0, std::string(200, 'x')),
            std::string("ID3\x03\0\0\0\0\x01\x48", 10) + std::string(200, 'x') + std::string(10, '\0'));
  EXPECT_EQ(Id3libFrameNumber("TRK"), kFrameTrack);
  EXPECT_EQ(Id3libFrameNumber("TDRC"), 0);  // a version 2.4 frame id3lib does not know
}

TEST(Id3v2Bytes, SizesAndUnsynchronisation) {
  EXPECT_EQ(id3v2::SyncsafeSize(reinterpret_cast<const unsigned char*>("\x7F\x7F\x7F\x7F")), 0x0FFFFFFFu);
  EXPECT_EQ(id3v2::SyncsafeSize(reinterpret_cast<const unsigned char*>("\x01\x02\x03\x84")), 0x00208184u);
  const std::string data("a\xFF\xE0\xFF\0\0\xFF", 7);
  std::string out = "x";
  id3v2::Resynchronise(tagfixture::Unsynchronise(data), out);
  EXPECT_EQ(out, "x" + data);
}

// A compressed frame gives what its stream gives, never more than the bound.
TEST(Id3v2Bytes, InflatesWithinTheBound) {
  const std::string text = "Zipped text";
  const std::string bomb(8 << 20, 'b');
  const struct Case {
    const char* what;
    std::string stream;
    bool ok;
    std::string out;
  } cases[] = {
      {"a text", tagfixture::Deflate(text), true, text},
      {"empty", tagfixture::Deflate(""), true, ""},
      {"bytes behind the stream", tagfixture::Deflate(text) + "junk", true, text},
      {"cut short", tagfixture::Deflate(text).substr(0, 6), false, ""},
      {"damaged", "x\x9Cgarbage", false, ""},
      {"no stream", "", false, ""},
      {"a bomb", tagfixture::Deflate(bomb), true, bomb.substr(0, id3v2::kMostInflated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(id3v2::Inflate(c.stream, out), c.ok);
    EXPECT_LE(out.size(), id3v2::kMostInflated);
    if (c.ok) {
      EXPECT_TRUE(out == c.out);
    }
  }
}

}  // namespace
