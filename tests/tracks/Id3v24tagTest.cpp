/*
 * Tests the ID3v2.4 tag reader against known field values, through ReadTags on whole files and
 * through ReadId3v24Tag on raw tag bytes. Tag files come from two sources: ffmpeg writing real
 * tags in versions 3 and 4, and hand-built bytes from the tagfixture helpers. The hand-built tags
 * are placed by WriteMpeg in front of MPEG audio that ends with an ID3v1 tag. Fields flattens each
 * record into one string, so a whole case compares in one assertion. Where no fixed expectation is
 * given, the version 2.4 result must equal the version 2.3 result read from the same frames.
 */
#include "tracks/Id3v24tag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TagFixture.h"
#include "TestEnv.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

using namespace tagfixture;

class Id3v24 : public ::testing::Test {
 protected:
  // The fixture brackets every test with loading and unloading the tag libraries;
  // NotReadWithoutId3lib unloads them early on its own.
  void SetUp() override { LoadTagLibraries(); }
  void TearDown() override { UnloadTagLibraries(); }
};

// An MPEG file whose tag ffmpeg writes in the given ID3v2 version.
std::string Ffmpeg(int version, const std::vector<std::string>& metadata, bool id3v1 = false) {
  const std::string path = testenv::MakeTempDir() + "/f.mp3";
  // The input is one second of a lavfi sine, mono at 44100 Hz, encoded at 64 kbit/s, which is why
  // every ffmpeg case expects Length 1 and Bitrate 64.
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 44100 -b:a 64k";
  // Each value is shell-quoted, so text holding spaces or multibyte UTF-8 reaches ffmpeg as one
  // argument.
  for (const std::string& m : metadata) cmd += " -metadata " + ShellQuote(m);
  // The version argument picks the ID3v2 major version; with id3v1 set, ffmpeg also appends an
  // ID3v1 tag behind the audio.
  cmd += " -id3v2_version " + std::to_string(version) + (id3v1 ? " -write_id3v1 1 " : " ") + path;
  // Streaming the command into the failure message shows which invocation failed.
  EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
  return path;
}

// The record's tag fields as one comparable text.
std::string Fields(const DBRecord& r) {
  // Numbers go through to_string, so a year or track the reader rejected shows as 0 instead of
  // vanishing.
  return r.Title + "|" + r.Artist + "|" + r.Album + "|" + r.Comment + "|" + std::to_string(r.Year) + "|" +
         std::to_string(r.Track);
}

TEST_F(Id3v24, FfmpegTagsReadAsTheirVersion3Twins) {
  const struct Case {
    const char* what;
    std::vector<std::string> metadata;
    const char* fields;  // title|artist|album|comment|year|track
  } cases[] = {
      {"every field",
       {"title=Title", "artist=Artist", "album=Album", "date=1999", "track=5", "comment=C"},
       "Title|Artist|Album||1999|5"},  // ffmpeg keeps a comment in a TXXX frame, which is not read
      {"beyond Latin-1",
       {"title=Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9D\x84\x9E \xE6\x97\xA5",
        "artist=\xC3\x84rger"},
       "Grüße € 𝄞 日|Ärger|||0|255"},
      {"track of a total and a full date", {"title=T", "track=7/10", "date=2004-05-06"}, "T||||2004|7"},
      {"year and track without digits", {"title=T", "date=unknown", "track=x"}, "T||||0|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DBRecord v3, v4;
    // The same metadata is written once as version 3 and once as version 4, each read into its own
    // record.
    EXPECT_TRUE(ReadTags(Ffmpeg(3, c.metadata), v3));
    EXPECT_TRUE(ReadTags(Ffmpeg(4, c.metadata), v4));
    EXPECT_EQ(Fields(v4), c.fields);
    // Checking both the fixed text and the version 3 reading tells whether the version 2.4 reader
    // or the expectation is out of line.
    EXPECT_EQ(Fields(v4), Fields(v3));
    EXPECT_EQ(v4.Length, 1u);
    EXPECT_EQ(v4.Bitrate, 64);
  }
  // Over an ID3v1 tag, the version 2.4 frames win.
  DBRecord r;
  // The last argument adds an ID3v1 tag carrying the same metadata, so the assertions below show
  // which tag each field came from.
  EXPECT_TRUE(ReadTags(Ffmpeg(4, {"title=Two", "artist=A", "genre=Jazz"}, true), r));
  EXPECT_EQ(r.Title, "Two");
  EXPECT_EQ(r.Artist, "A");
  EXPECT_EQ(r.Genre, "Jazz");  // from the ID3v1 tag
}

std::string Utf8(const std::string& text) {
  // Encoding byte 3 is ID3v2.4's UTF-8; the case with byte 4, which no version defines, expects
  // that frame to be ignored.
  return "\x03" + text;
}

TEST_F(Id3v24, HandMadeTags) {
  // The ID3v1 fallback: whenever a 2.4 frame is absent, empty or refused, its field keeps "V1
  // title", "V1 artist", year 1990 or track 4, and a refused whole tag leaves all four.
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990");
  const std::string title = Frame24("TIT2", Latin1("Two"));
  const std::string artist = Frame24("TPE1", Utf8("Ärtist"));
  // Both 0xFF bytes form false sync patterns; read back, each Latin-1 byte above 0x7F turns into
  // two UTF-8 bytes, so 0xFF becomes C3 BF.
  const std::string ffText = Latin1("a\xFF\xE0z\xFF");  // needs unsynchronising
  // Laid out as in ID3v2.4: a size of 12 that counts the header itself, one flag byte, flag 0x20
  // for CRC data, the CRC's length 5, then five CRC bytes.
  const std::string extHeader = std::string("\0\0\0\x0C\x01\x20\x05\x01\x02\x03\x04\x05", 12);  // with a CRC
  // 1500 characters, beyond the 1024 that the long-text case expects to be kept.
  const std::string longText(1500, 'X');
  // The expected title is 1024 'b', so inflating stops at the text limit rather than keeping the
  // whole output.
  const std::string bomb = Latin1(std::string(8 << 20, 'b'));  // inflates to 8 MiB
  // Be32 writes 200 as a plain big-endian number: one encoding byte and 199 text bytes. Read as
  // syncsafe, its low byte 0xC8 would be invalid; the case expects the frame read whole anyway.
  std::string plainSize = "TPE1" + Be32(200) + std::string(2, '\0') + Latin1(std::string(199, 'p'));
  const struct Case {
    const char* what;
    std::string tag;
    std::string
        fields;  // title|artist|album|comment|year|track; ID3v1 gives "V1 title|V1 artist||...|1990|4"
  } cases[] = {
      {"Latin-1", Tag(4, 0, 0, Frame24("TIT2", Latin1("Caf\xE9")) + Frame24("TALB", Latin1("Alb"))),
       "Café|V1 artist|Alb||1990|4"},
      {"UTF-16 little-endian", Tag(4, 0, 0, Frame24("TIT2", Utf16(u"B\u00E9\u20AC", false))),
       "Bé€|V1 artist|||1990|4"},
      {"UTF-16 big-endian", Tag(4, 0, 0, Frame24("TIT2", Utf16(u"\U0001D11E!", true))),
       "𝄞!|V1 artist|||1990|4"},
      {"UTF-16 without a byte order mark", Tag(4, 0, 0, Frame24("TIT2", std::string("\x01\0B\0\xE9", 5))),
       "Bé|V1 artist|||1990|4"},
      {"UTF-16BE", Tag(4, 0, 0, Frame24("TIT2", std::string("\x02\0B\x20\xAC\0\0", 7))),
       "B€|V1 artist|||1990|4"},
      {"UTF-8", Tag(4, 0, 0, title + artist), "Two|Ärtist|||1990|4"},
      {"UTF-8 after a byte order mark", Tag(4, 0, 0, Frame24("TIT2", Utf8("\xEF\xBB\xBFT"))),
       "T|V1 artist|||1990|4"},
      {"UTF-8 that is not", Tag(4, 0, 0, Frame24("TIT2", Utf8("a\xE9z"))),
       "a\xEF\xBF\xBDz|V1 artist|||1990|4"},
      {"an encoding that does not exist", Tag(4, 0, 0, Frame24("TIT2", "\x04Two") + artist),
       "V1 title|Ärtist|||1990|4"},
      {"several strings give the first", Tag(4, 0, 0, Frame24("TPE1", Utf8(std::string("One\0Two", 7)))),
       "V1 title|One|||1990|4"},
      {"a comment with its description",
       Tag(4, 0, 0,
           Frame24("COMM", std::string("\x01XXX\xFF\xFE"
                                       "d\0\0\0\xFF\xFE"
                                       "c\0",
                                       14))),
       "V1 title|V1 artist||c|1990|4"},
      {"a comment cut within its description",
       Tag(4, 0, 0,
           Frame24("COMM", std::string("\x00"
                                       "engdesc",
                                       8))),
       "V1 title|V1 artist|||1990|4"},
      {"recording time as year, track of a total",
       Tag(4, 0, 0, Frame24("TDRC", Utf8("2004-05-06T10:00")) + Frame24("TRCK", Latin1("7/10"))),
       "V1 title|V1 artist|||2004|7"},
      {"version 2.3 year frame", Tag(4, 0, 0, Frame24("TYER", Latin1("1977"))),
       "V1 title|V1 artist|||1977|4"},
      {"empty year and track give 0", Tag(4, 0, 0, Frame24("TYER", "") + Frame24("TRCK", Latin1("none"))),
       "V1 title|V1 artist|||0|0"},
      {"track keeps its low 16 bits", Tag(4, 0, 0, Frame24("TRCK", Latin1("70000"))),
       "V1 title|V1 artist|||1990|4464"},
      {"empty title keeps the ID3v1 one", Tag(4, 0, 0, Frame24("TIT2", Latin1("")) + Frame24("TPE1", "")),
       "V1 title|V1 artist|||1990|4"},
      {"long text keeps 1024 characters", Tag(4, 0, 0, Frame24("TALB", Utf8(longText))),
       "V1 title|V1 artist|" + longText.substr(0, 1024) + "||1990|4"},
      {"tag unsynchronised", Tag(4, 0, 0x80, Frame24("TIT2", Unsynchronise(ffText)) + artist),
       "a\xC3\xBF\xC3\xA0z\xC3\xBF|Ärtist|||1990|4"},
      {"frame unsynchronised", Tag(4, 0, 0, Frame24("TIT2", Unsynchronise(ffText), 0x02) + artist),
       "a\xC3\xBF\xC3\xA0z\xC3\xBF|Ärtist|||1990|4"},
      {"an extended header", Tag(4, 0, 0x40, extHeader + title), "Two|V1 artist|||1990|4"},
      {"an extended header of no flag byte", Tag(4, 0, 0x40, std::string("\0\0\0\x06\0\0", 6) + title),
       "Two|V1 artist|||1990|4"},
      {"an extended header of two flag bytes", Tag(4, 0, 0x40, std::string("\0\0\0\x07\x02\0\0", 7) + title),
       "Two|V1 artist|||1990|4"},
      {"a frame flag that version 2.4 does not define",
       Tag(4, 0, 0, Frame24("TALB", Latin1("Alb"), 0x80) + title), "Two|V1 artist|Alb||1990|4"},
      {"a footer", Tag(4, 0, 0x10, title) + "3DI\x04\0\x10" + Syncsafe(uint32_t(title.size())),
       "Two|V1 artist|||1990|4"},
      {"padding", Tag(4, 0, 0, title + std::string(100, '\0')), "Two|V1 artist|||1990|4"},
      {"a group id and a data length", Tag(4, 0, 0, Frame24("TIT2", "\x07" + Be32(4) + Latin1("Two"), 0x41)),
       "Two|V1 artist|||1990|4"},
      {"a damaged compressed frame and an encrypted one are skipped alone",
       Tag(4, 0, 0,
           Frame24("TIT2", Be32(9) + "x\x9C garbage", 0x09) + Frame24("TALB", Latin1("Secret"), 0x04) +
               artist),
       "V1 title|Ärtist|||1990|4"},
      {"a compressed frame",
       Tag(4, 0, 0, Frame24("TIT2", Syncsafe(7) + Deflate(Latin1("Zipped")), 0x09) + artist),
       "Zipped|Ärtist|||1990|4"},
      {"a compressed, unsynchronised frame behind a group id",
       Tag(4, 0, 0, Frame24("TIT2", "\x05" + Syncsafe(6) + Unsynchronise(Deflate(ffText)), 0x4B) + artist),
       "a\xC3\xBF\xC3\xA0z\xC3\xBF|Ärtist|||1990|4"},
      {"a frame compressed twice gives no text",
       Tag(4, 0, 0, Frame24("TIT2", Syncsafe(6) + Deflate(Deflate(Latin1("Twice"))), 0x09) + artist),
       "V1 title|Ärtist|||1990|4"},
      {"a compressed frame without its inflated size",
       Tag(4, 0, 0, Frame24("TIT2", Deflate(Latin1("Zipped")), 0x08) + artist), "Zipped|Ärtist|||1990|4"},
      {"a compressed frame stating another size",
       Tag(4, 0, 0, Frame24("TIT2", Syncsafe(3) + Deflate(Latin1("Zipped")), 0x09) + artist),
       "Zipped|Ärtist|||1990|4"},
      {"a bomb", Tag(4, 0, 0, Frame24("TIT2", Syncsafe(bomb.size()) + Deflate(bomb), 0x09) + artist),
       std::string(1024, 'b') + "|Ärtist|||1990|4"},
      {"a frame size written as a plain number", Tag(4, 0, 0, plainSize + title),
       "Two|" + std::string(199, 'p') + "|||1990|4"},
      {"a frame beyond the tag ends the reading",
       Tag(4, 0, 0, title + "TPE1" + Syncsafe(90) + std::string(2, '\0') + Latin1("A")),
       "Two|V1 artist|||1990|4"},
      {"a damaged frame id ends the reading",
       Tag(4, 0, 0,
           title +
               Frame24("TP\x01"
                       "1",
                       Latin1("A")) +
               artist),
       "Two|V1 artist|||1990|4"},
      {"a tag the file does not hold whole", Tag(4, 0, 0, title + std::string(20, 'z')).substr(0, 40),
       "Two|V1 artist|||1990|4"},
      {"an extended header beyond the tag", Tag(4, 0, 0x40, std::string("\0\0\x01\0\x01\0", 6) + title),
       "V1 title|V1 artist|||1990|4"},
      {"undefined flags", Tag(4, 0, 0x01, title), "V1 title|V1 artist|||1990|4"},
      {"a size that is not synchronisation-safe", "ID3\x04\0\0\0\0\0\x80" + title,
       "V1 title|V1 artist|||1990|4"},
      {"a revision of 0xFF", Tag(4, 0xFF, 0, title), "V1 title|V1 artist|||1990|4"},
      {"a second tag is not read", Tag(4, 0, 0, title) + Id3v2(Frame("TPE1", Latin1("Second"))),
       "Two|V1 artist|||1990|4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DBRecord r;
    // Every tag is written in front of the same MPEG audio and ID3v1 tag, so only the ID3v2.4
    // bytes differ between cases.
    EXPECT_TRUE(ReadTags(WriteMpeg("h.mp3", c.tag, v1), r));
    EXPECT_EQ(Fields(r), c.fields);
    // A bit rate of 128 in every case shows that no tag, damaged or not, shifts where the first
    // frame is found.
    EXPECT_EQ(r.Bitrate, 128);
  }
}

// The same frames in a version 2.3 tag, which id3lib reads, and in a version 2.4 tag, which our
// reader reads, give the same record: where frames repeat, where texts are empty, long, or numbers.
TEST_F(Id3v24, ReadsWhatId3libReadsFromTheSameFramesInVersion3) {
  using Frames = std::vector<std::pair<const char*, std::string>>;
  // 1023 'x' plus one character that needs a surrogate pair, so a 1024-unit limit falls between
  // the pair's halves; both readers must handle the half pair alike.
  const std::u16string splitPair = std::u16string(1023, u'x') + u"\U0001D11E";
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990");
  const struct Case {
    const char* what;
    Frames frames;
  } cases[] = {
      {"one of each",
       {{"TPE1", Latin1("A")},
        {"TALB", Latin1("B")},
        {"TIT2", Latin1("C")},
        {"TYER", Latin1("1999")},
        {"COMM", Comment("D")},
        {"TRCK", Latin1("5/9")}}},
      {"two comments after the title",
       {{"COMM", Comment("first")}, {"TIT2", Latin1("T")}, {"COMM", Comment("second")}}},
      {"two comments before the title",
       {{"COMM", Comment("first")}, {"COMM", Comment("second")}, {"TIT2", Latin1("T")}}},
      {"two titles and two artists",
       {{"TIT2", Latin1("T1")}, {"TPE1", Latin1("A1")}, {"TIT2", Latin1("T2")}, {"TPE1", Latin1("A2")}}},
      {"empty frames", {{"TIT2", Latin1("")}, {"TPE1", ""}, {"TYER", ""}, {"TRCK", Latin1("")}}},
      {"numbers", {{"TYER", Latin1(" -12")}, {"TRCK", Latin1("0000000000012")}}},
      {"UTF-16 of either order",
       {{"TIT2", Utf16(u"\u00C9t\u00E9", false)},
        {"TALB", Utf16(u"\u65E5\u672C", true)},
        {"TRCK", Utf16(u"3", false)}}},
      {"a comment of UTF-16 with a description",
       {{"COMM", std::string("\x01"
                             "eng\xFF\xFE"
                             "d\0\0\0\xFF\xFE"
                             "c\0",
                             14)}}},
      {"long texts",
       {{"TIT2", Latin1(std::string(1500, 'L'))}, {"TPE1", Utf16(std::u16string(1500, u'W'), false)}}},
      {"a surrogate pair cut by the limit", {{"TPE1", Utf16(splitPair, false)}}},
      {"several strings", {{"TIT2", Latin1(std::string("One\0Two", 7))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string v23, v24;
    // Each frame goes into both tags in the listed order, so repeated frames keep the same order
    // in version 2.3 and version 2.4.
    for (const auto& [id, payload] : c.frames) {
      v23 += Frame(id, payload);
      v24 += Frame24(id, payload, 0);
    }
    DBRecord r3, r4;
    // Separate file names keep the two files apart.
    EXPECT_TRUE(ReadTags(WriteMpeg("3.mp3", Id3v2(v23), v1), r3));
    EXPECT_TRUE(ReadTags(WriteMpeg("4.mp3", Tag(4, 0, 0, v24), v1), r4));
    // There is no fixed expectation here; whatever id3lib gives for version 2.3 is the reference.
    EXPECT_EQ(Fields(r4), Fields(r3));
  }
}

TEST_F(Id3v24, NotReadWithoutId3lib) {
  // With the libraries unloaded the 2.4 frames go unread: ReadTags returns false, yet Title still
  // comes from the ID3v1 tag.
  UnloadTagLibraries();
  DBRecord r;
  EXPECT_FALSE(
      ReadTags(WriteMpeg("n.mp3", Tag(4, 0, 0, Frame24("TIT2", Latin1("Two"))), Id3v1("One", "")), r));
  EXPECT_EQ(r.Title, "One");
}

TEST(Id3v24Reader, RefusesWhatIsNoVersion4Tag) {
  // Refused inputs: empty bytes, 8 bytes that are too short for the 10-byte header, a version 3
  // tag, and a wrong "ID4" identifier.
  for (const std::string& bytes :
       {std::string(), std::string("ID3\x04\0\0\0\0", 8), Tag(3, 0, 0, Frame("TIT2", Latin1("T"))),
        std::string("ID4\x04\0\0\0\0\0\0", 10)}) {
    DBRecord r;
    // The preset title proves that a refusal leaves the record untouched.
    r.Title = "kept";
    EXPECT_FALSE(ReadId3v24Tag(bytes, r));
    EXPECT_EQ(r.Title, "kept");
  }
  DBRecord r;
  // A tag whose header is valid but which holds no frames is still accepted, even with no fields
  // to fill.
  EXPECT_TRUE(ReadId3v24Tag(Tag(4, 0, 0, ""), r));  // a sound tag without frames
}

}  // namespace
