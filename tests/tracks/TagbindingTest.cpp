/*
 * Tests how tags are read from MPEG and WMA files into a DBRecord, how an ID3v1 tag and WMA
 * attributes are written and removed, and how files whose bytes do not match their name are
 * refused. Each test builds its files in fresh temporary folders, from bytes laid out by hand or
 * made by lame, ffmpeg and common archivers. It then checks the record's fields, the bytes left on
 * disk and the reason a refused change gives. The fixture loads the tag libraries before each test
 * and undoes every process-wide setting after it, so a test that unloads libraries, renames them,
 * has id3lib read the file itself or installs a hook before a tag change leaves nothing behind.
 * Several tests compare the ID3v2 reading with TagLib, or with id3lib reading the file itself, as
 * independent readers of the same bytes.
 */
#include "tracks/Tagbinding.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TagFixture.h"
#include "TestEnv.h"
#include "WmaFixture.h"
#include "platform/FileTime.h"
#include "platform/Prompts.h"
#include "tracks/Dbrecord.h"
#include "tracks/Id3v2bytes.h"
#include "tracks/Mp3info.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace {

using wmafixture::DecodedMd5;
using wmafixture::MakeWma;
using namespace tagfixture;
namespace fs = std::filesystem;

// Every test starts with both tag libraries loaded; the settings tests change are process-wide, so
// each is returned here before the next test runs.
class TagBinding : public ::testing::Test {
 protected:
  void SetUp() override { LoadTagLibraries(); }
  // Undoing everything in TearDown, rather than in each test, also covers a test that an ASSERT
  // leaves early, so a later test never inherits unloaded libraries, odd library names, link-only
  // reading or a hook.
  void TearDown() override {
    UnloadTagLibraries();
    SetTagLibraryNames("", "");
    SetId3LinkOnly(false);
    SetBeforeTagChange(nullptr);
  }
};

// --- reading -------------------------------------------------------------------------------

TEST_F(TagBinding, LoadsBothLibrariesOnceAndUnloadsThem) {
  EXPECT_TRUE(Id3LibLoaded());
  EXPECT_TRUE(WmaTagsLoaded());
  // A second load while both are loaded keeps them loaded, and the single unload below drops both,
  // so loads do not stack up and need no matching unloads.
  LoadTagLibraries();  // already loaded: stays
  EXPECT_TRUE(Id3LibLoaded());
  UnloadTagLibraries();
  EXPECT_FALSE(Id3LibLoaded());
  EXPECT_FALSE(WmaTagsLoaded());
}

TEST_F(TagBinding, ReadsALameTaggedFile) {
  struct Case {
    const char* what;
    std::string options;
  } cases[] = {
      {"UTF-16 frames", ""},
      {"Latin-1 frames", "--id3v2-latin1"},
  };
  // Both cases pass lame the same texts; only the encoding lame chooses for its frames differs,
  // and every field must come out the same either way.
  for (const auto& c : cases) {
    const std::string f =
        Lame("t.mp3", "-b 128 --add-id3v2 " + c.options +
                          " --tt Tïtle --ta Artist --tl Album --ty 1999 --tc Comment --tn 5/12 --tg Rock");
    DBRecord r;
    EXPECT_TRUE(ReadTags(f, r)) << c.what;
    EXPECT_EQ(r.Title, "Tïtle") << c.what;
    EXPECT_EQ(r.Artist, "Artist") << c.what;
    EXPECT_EQ(r.Album, "Album") << c.what;
    EXPECT_EQ(r.Year, 1999) << c.what;
    EXPECT_EQ(r.Comment, "Comment") << c.what;
    EXPECT_EQ(r.Track, 5) << c.what;
    EXPECT_EQ(r.Genre, "Rock") << c.what;  // from the ID3v1 tag; the genre frame is not read
    EXPECT_EQ(r.Bitrate, 128) << c.what;
    // ToneWav makes one second of tone, so the length reads as 1 and the bit rate as the 128 given
    // with -b.
    EXPECT_EQ(r.Length, 1u) << c.what;
  }
}

TEST_F(TagBinding, DecodesAUtf16TitleFromLame) {
  // The title mixes Latin letters, the euro sign, a character outside the Basic Multilingual Plane
  // and CJK, so UTF-16 surrogate pairs must be joined when the frame is turned into the record's
  // UTF-8.
  const std::string f = Lame("u.mp3", "-b 128 --add-id3v2 --id3v2-utf16 --tt 'Grüße € 𝄞 日本' --ta Ärger");
  DBRecord r;
  EXPECT_TRUE(ReadTags(f, r));
  EXPECT_EQ(r.Title, "Grüße € 𝄞 日本");
  EXPECT_EQ(r.Artist, "Ärger");
}

TEST_F(TagBinding, VariableBitRateFileReadsAsVbr) {
  // With -V 2 lame encodes at a variable bit rate; the record then holds the VbrBitrate marker
  // rather than the rate of any one frame. The result of ReadTags is not checked here.
  const std::string f = Lame("v.mp3", "-V 2 --tt X");
  DBRecord r;
  ReadTags(f, r);
  EXPECT_EQ(r.Bitrate, VbrBitrate);
  EXPECT_EQ(r.Title, "X");
}

TEST_F(TagBinding, HandBuiltFrames) {
  // 1500 UTF-16 units, more than the 1024 characters a text field keeps.
  const std::u16string longX(1500, u'X');
  // 1023 units and then one surrogate pair make 1025 units; a cut at 1024 would leave half a pair,
  // which must be dropped, so the artist comes out as exactly 1023 'x'.
  const std::u16string splitPair = std::u16string(1023, u'x') + u"\U0001D11E";
  // Each case is an ID3v2 tag for the front of the file, an ID3v1 block for its end and the checks
  // on the record read; WriteMpeg puts the plain lame audio between them.
  const struct Case {
    const char* what;
    std::string front, back;
    std::function<void(const DBRecord&)> check;
  } cases[] = {
      {"big-endian UTF-16", Id3v2(Frame("TIT2", Utf16(u"Bé€", true))), "",
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Bé€"); }},
      {"little-endian UTF-16", Id3v2(Frame("TIT2", Utf16(u"Bé€", false))), "",
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Bé€"); }},
      {"Latin-1 album and comment",
       Id3v2(Frame("TALB", Latin1("Caf\xE9")) + Frame("COMM", Comment("h\xE9llo"))), "",
       [](const DBRecord& r) {
         // A Latin-1 byte above 0x7F must come out as its UTF-8 pair in both the album and the
         // comment text.
         EXPECT_EQ(r.Album, "Café");
         EXPECT_EQ(r.Comment, "héllo");
       }},
      {"long text keeps 1024 characters", Id3v2(Frame("TPE1", Utf16(longX, false))), "",
       [](const DBRecord& r) { EXPECT_EQ(r.Artist, std::string(1024, 'X')); }},
      {"a surrogate pair cut by the limit is dropped", Id3v2(Frame("TPE1", Utf16(splitPair, false))), "",
       [](const DBRecord& r) { EXPECT_EQ(r.Artist, std::string(1023, 'x')); }},
      {"track 7/10 and year", Id3v2(Frame("TRCK", Latin1("7/10")) + Frame("TYER", Latin1("1987"))), "",
       [](const DBRecord& r) {
         // "7/10" gives only the number before the slash; the total is not kept.
         EXPECT_EQ(r.Track, 7);
         EXPECT_EQ(r.Year, 1987);
       }},
      {"UTF-16 track and year",
       Id3v2(Frame("TRCK", Utf16(u"3/9", false)) + Frame("TYER", Utf16(u"2001", true))), "",
       [](const DBRecord& r) {
         // Track and year are parsed after the UTF-16 text is decoded, from either byte order.
         EXPECT_EQ(r.Track, 3);
         EXPECT_EQ(r.Year, 2001);
       }},
      {"ID3v2 title wins over ID3v1", Id3v2(Frame("TIT2", Latin1("Two"))),
       Id3v1("One", "V1 Artist", 4, "1990", 17),
       [](const DBRecord& r) {
         // Fields the ID3v2 tag lacks fall back to the ID3v1 block: the artist, track 4, year 1990
         // and genre index 17, named Rock in the ID3v1 genre list.
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Artist, "V1 Artist");
         EXPECT_EQ(r.Track, 4);
         EXPECT_EQ(r.Year, 1990);
         EXPECT_EQ(r.Genre, "Rock");
       }},
      {"empty ID3v2 title keeps the ID3v1 one", Id3v2(Frame("TIT2", Latin1(""))), Id3v1("One", ""),
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "One"); }},
      {"a title frame holding only its terminator keeps the ID3v1 one",
       Id3v2(Frame("TIT2", std::string("\0\0", 2)) + Frame("TPE1", std::string("\x01\xFF\xFE\0\0", 5))),
       Id3v1("One", "V1 Artist"),
       [](const DBRecord& r) {
         // The title frame is only an encoding byte and a terminator, and the artist frame a
         // byte-order mark and a UTF-16 terminator; both decode to empty, so the ID3v1 values
         // stay.
         EXPECT_EQ(r.Title, "One");
         EXPECT_EQ(r.Artist, "V1 Artist");
       }},
      {"ID3v1.0 without track frame", Id3v2(Frame("TIT2", Latin1("T"))), Id3v1("One", "", -1),
       [](const DBRecord& r) { EXPECT_EQ(r.Track, NoTrack); }},
      {"empty year frame gives 0", Id3v2(Frame("TYER", Latin1(""))), Id3v1("One", "", 2, "1990"),
       [](const DBRecord& r) { EXPECT_EQ(r.Year, 0); }},
      {"a damaged compressed frame costs only itself",
       Id3v2(Frame("TIT2", Latin1("Two")) + Frame("TALB", "\xFF\xFF\xFF\xFFgarbage", 0x0080) +
             Frame("TRCK", Latin1("5"))),
       Id3v1("One", "A", 2),
       [](const DBRecord& r) {
         // The frame flagged compressed (0x0080) states 0xFFFFFFFF inflated bytes and holds no
         // zlib stream; only the album is lost, while the title before it and the track behind it
         // are read.
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Album, "");
         EXPECT_EQ(r.Track, 5);
       }},
      {"a people list id3lib never finishes costs only itself",
       Id3v2(Frame("TIT2", Latin1("Two")) + Frame("IPLS", std::string("\x01gTxyz", 6))), Id3v1("One", "A"),
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Two"); }},
      {"a people list in UTF-8 costs only itself",
       Id3v2(Frame("IPLS", std::string("\x03gTxy", 5)) + Frame("TIT2", Latin1("Two"))), Id3v1("One", "A"),
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Two"); }},
      {"a well-formed people list does not keep the tag from id3lib",
       Id3v2(Frame("TIT2", Latin1("Two")) + Frame("IPLS", std::string("\x00Mix\0Someone\0", 13))), "",
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Two"); }},
      {"a frame id that is no frame id ends the frames read",
       Id3v2(Frame("TIT2", Latin1("Two")) + Frame("ti\x01e", "x") + Frame("TPE1", Latin1("Behind"))),
       Id3v1("One", "A"),
       [](const DBRecord& r) {
         // An id of lower-case letters and a control byte ends the walk over the frames; TPE1
         // behind it is not read, so the artist is the ID3v1 "A".
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Artist, "A");
       }},
      {"a damaged frame in a tag behind the first costs only itself",
       Id3v2(Frame("TIT2", Latin1("Two"))) +
           Id3v2(Frame("TALB", "\xFF\xFF\xFF\xFFgarbage", 0x0080) + Frame("TPE1", Latin1("Second"))),
       Id3v1("One", "A"),
       [](const DBRecord& r) {
         // Tags in a row are each walked: the damaged album in the second tag costs only itself,
         // and its artist frame still fills the record.
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Artist, "Second");
       }},
      {"stray bytes behind the padding, where id3lib reads no more",
       Id3v2(Frame("TIT2", Latin1("Two")) + Frame("TPE1", Latin1("Artist")) + std::string(20, '\0') + "junk"),
       Id3v1("One", "A"),
       [](const DBRecord& r) {
         // The twenty zero bytes count as padding and end the frames; the "junk" after them is
         // never taken for a frame.
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Artist, "Artist");
       }},
      {"a stray rest too short for a frame header", Id3v2(Frame("TIT2", Latin1("Two")) + "junk"),
       Id3v1("One", "A"), [](const DBRecord& r) { EXPECT_EQ(r.Title, "Two"); }},
      {"a comment whose odd last byte id3lib leaves unread, before the title",
       Id3v2(Frame("COMM", std::string("\x01"
                                       "eng\xFF\xFE\0\0\xFF\xFE"
                                       "c\0x",
                                       13)) +
             Frame("TIT2", Latin1("Two"))),
       Id3v1("One", "A"),
       [](const DBRecord& r) {
         // The comment has an empty description and the text "c", followed by one odd byte; it
         // reads as "c", and the title frame behind it is still reached.
         EXPECT_EQ(r.Title, "Two");
         EXPECT_EQ(r.Comment, "c");
       }},
      {"a comment that ends inside its language, before the title",
       Id3v2(Frame("COMM", std::string("\0en", 3)) + Frame("TIT2", Latin1("Two"))), Id3v1("One", "A"),
       [](const DBRecord& r) { EXPECT_EQ(r.Title, "Two"); }},
      {"ID3v1 only", "", Id3v1("Only V1", "Somebody", 9, "1975", 8),
       [](const DBRecord& r) {
         // With no ID3v2 tag at all, every field comes from ID3v1, genre index 8 included (Jazz in
         // the ID3v1 list), and the bit rate comes from the audio.
         EXPECT_EQ(r.Title, "Only V1");
         EXPECT_EQ(r.Track, 9);
         EXPECT_EQ(r.Year, 1975);
         EXPECT_EQ(r.Genre, "Jazz");
         EXPECT_EQ(r.Bitrate, 128);
       }},
  };
  // WriteMpeg makes a fresh temporary folder on each call, so no case reads a file left by
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DBRecord r;
    EXPECT_TRUE(ReadTags(WriteMpeg("h.mp3", c.front, c.back), r));
    c.check(r);
  }
}

TEST_F(TagBinding, DispatchIsByExtension) {
  // The same bytes go under every name, so only the name decides whether ReadTags reads them as
  // MPEG.
  const std::string tagged = Id3v2(Frame("TIT2", Latin1("Title"))) + PlainAudio() + Id3v1("V1", "");
  const std::string dir = testenv::MakeTempDir();
  // Extensions match whatever their case, and .ape counts among the MPEG ones.
  for (const char* name : {"a.MP3", "b.Mp2", "c.ape"}) {
    testenv::WriteFile(dir + "/" + name, tagged);
    DBRecord r;
    EXPECT_TRUE(ReadTags(dir + "/" + name, r)) << name;
    EXPECT_EQ(r.Title, "Title") << name;
  }
  // "mp3" without a dot has no extension. A refused file leaves the record's fields untouched, its
  // length included.
  for (const char* name : {"d.ogg", "noextension", "mp3"}) {
    testenv::WriteFile(dir + "/" + name, tagged);
    DBRecord r;
    r.Title = "kept";
    r.Track = 3;
    EXPECT_FALSE(ReadTags(dir + "/" + name, r)) << name;
    EXPECT_EQ(r.Title, "kept") << name;
    EXPECT_EQ(r.Track, 3) << name;
    EXPECT_EQ(r.Length, 0u) << name;
  }
}

TEST_F(TagBinding, MissingFileReadsNothing) {
  DBRecord r;
  r.Title = "kept";
  // Only that the missing file sets nothing is checked for the MPEG read; the WMA read must also
  // return false.
  ReadTags(testenv::MakeTempDir() + "/gone.mp3", r);
  EXPECT_EQ(r.Title, "kept");
  EXPECT_EQ(r.Length, 0u);
  EXPECT_FALSE(ReadTags(testenv::MakeTempDir() + "/gone.wma", r));
  EXPECT_EQ(r.Title, "kept");
}

TEST_F(TagBinding, ReadsAWmaFile) {
  const std::string f = testenv::MakeTempDir() + "/a.WMA";
  MakeWma(f, {{"title", "Tïtle"},
              {"artist", "Artist"},
              {"album", "Album"},
              {"WM/Year", "1999"},
              {"genre", "Rock"},
              {"comment", "Comment"},
              {"track", "7"}});
  DBRecord r;
  EXPECT_TRUE(ReadTags(f, r));
  EXPECT_EQ(r.Title, "Tïtle");
  EXPECT_EQ(r.Artist, "Artist");
  EXPECT_EQ(r.Album, "Album");
  EXPECT_EQ(r.Year, 1999);
  EXPECT_EQ(r.Genre, "Rock");
  EXPECT_EQ(r.Comment, "Comment");
  EXPECT_EQ(r.Track, 7);
  // Length and bit rate come from the WMA data that MakeWma writes, not from any attribute given
  // to it.
  EXPECT_EQ(r.Length, 2u);
  EXPECT_GT(r.Bitrate, 0);
}

// --- id3lib reading tag bytes handed to it, against reading the file itself -------------------

// A version 2.3 tag of 8 bytes, all of them its extended header, and a title frame behind it that
// id3lib would find: it takes such a header for at least 10 bytes and reads on past the tag.
std::string MisreadExtendedHeader() {
  // The header flags an extended header, but the tag states only 8 bytes of data, all of them
  // zero. The two zero bytes and the TIT2 frame after them lie past the tag's end, where the audio
  // should start, so a reader that keeps to the stated size never finds the title "Audio".
  return Tag(3, 0, 0x40, std::string(8, '\0')) + std::string(2, '\0') + Frame("TIT2", Latin1("Audio"));
}

TEST_F(TagBinding, ReadingTagBytesGivesWhatReadingTheFileGives) {
  // The six fields the record takes, as version 2.3 frames with Latin-1 texts; the album holds one
  // byte above 0x7F.
  const std::string all = Frame("TPE1", Latin1("Artist")) + Frame("TALB", Latin1("Alb\xFCm")) +
                          Frame("TIT2", Latin1("Title")) + Frame("TYER", Latin1("1999")) +
                          Frame("COMM", Comment("Comment")) + Frame("TRCK", Latin1("5/12"));
  // Version 2.4 frames with syncsafe sizes: texts in Latin-1, in UTF-8 (encoding byte 3) and in
  // big-endian UTF-16, and the year in TDRC, where version 2.4 keeps it.
  const std::string all24 = Frame24("TPE1", Latin1("Artist")) +
                            Frame24("TALB",
                                    "\x03"
                                    "Alb\xC3\xBCm") +
                            Frame24("TIT2", Utf16(u"T\u00EDtle", true)) + Frame24("TDRC", Latin1("2004")) +
                            Frame24("COMM", Comment("C")) + Frame24("TRCK", Latin1("9"));
  // Version 2.2 frames, with three-letter ids and three-byte sizes.
  const std::string all22 = Frame22("TP1", Latin1("Artist")) + Frame22("TAL", Latin1("Album")) +
                            Frame22("TT2", Latin1("Title")) + Frame22("TYE", Latin1("1977")) +
                            Frame22("COM", Comment("Comment")) + Frame22("TRK", Latin1("3"));
  // A title holding 0xFF bytes, one followed by 0xE0 and one at the end, each of which
  // unsynchronising must pad with a zero that the reader then removes again.
  const std::string ffTitle = Frame("TIT2", Latin1("\xFF\xFF\xE0y\xFF"));
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990", 17);
  // Extended headers for versions 2.3 and 2.4, with and without a CRC, laid out byte by byte;
  // readers must skip each one by the size it states.
  const std::string extV3 = std::string("\0\0\0\x06\0\0\0\0\0\0", 10);
  const std::string extV3Crc = std::string("\0\0\0\x0A\x80\0\0\0\0\0\x12\x34\x56\x78", 14);
  const std::string extV4 = std::string("\0\0\0\x06\x01\0", 6);
  const std::string extV4Crc = std::string("\0\0\0\x0C\x01\x20\x05\x01\x02\x03\x04\x05", 12);
  // A version 2.4 footer repeats the header under the id "3DI" and states the same size, here that
  // of all24, which its tag carries.
  const std::string footer = std::string("3DI\x04\0\x10", 6) + Syncsafe(static_cast<uint32_t>(all24.size()));
  // 300 zero bytes of padding after the frames.
  const std::string padding(300, '\0');

  struct Case {
    const char* what;
    std::string front, back;
    bool kept = false;  // from id3lib reading the file itself
    // Tags in a row with frames id3lib reads: reading the file, it looks frames up across them, where
    // the bytes give each field from the first tag that holds its frame.
    std::string firstTagTitle = "";
  };
  // The cases cover versions 2.2 to 2.4, both text encodings, padding, unsynchronisation, extended
  // headers, footers and tags in a row; `kept` is what Id3v2TagKeptFromId3lib is expected to say
  // for each file.
  std::vector<Case> cases = {
      {"version 2.3, Latin-1", Id3v2(all), v1},
      {"version 2.3, big-endian UTF-16",
       Id3v2(Frame("TIT2", Utf16(u"B\u00E9\u20AC", true)) + Frame("TPE1", Utf16(u"\U0001D11E", true))), ""},
      {"version 2.3, little-endian UTF-16",
       Id3v2(Frame("TIT2", Utf16(u"B\u00E9\u20AC", false)) + Frame("TRCK", Utf16(u"7/9", false))), v1},
      {"version 2.3 with padding", Id3v2(all + padding), v1},
      {"version 2.3 unsynchronised", Tag(3, 0, 0x80, Unsynchronise(ffTitle + all)), v1},
      {"version 2.3 with an extended header", Tag(3, 0, 0x40, extV3 + all), v1},
      {"version 2.3 with an extended header and its CRC", Tag(3, 0, 0x40, extV3Crc + all + padding), ""},
      {"version 2.3 whose extended header id3lib would read past the tag", MisreadExtendedHeader(), v1, true},
      {"version 2.4", Tag(4, 0, 0, all24), v1},
      {"version 2.4 with an extended header", Tag(4, 0, 0x40, extV4 + all24 + padding), ""},
      {"version 2.4 with an extended header and its CRC", Tag(4, 0, 0x40, extV4Crc + all24), v1},
      {"version 2.4 extended header of no flag byte",
       Tag(4, 0, 0x40, std::string("\0\0\0\x06\0\0", 6) + all24), v1},
      {"version 2.4 extended header of two flag bytes",
       Tag(4, 0, 0x40, std::string("\0\0\0\x07\x02\0\0", 7) + all24), v1},
      {"version 2.4 extended header data beyond the tag",
       Tag(4, 0, 0x40, std::string("\0\0\0\x06\x01\x70", 6)), v1},
      {"version 2.4 with a footer", Tag(4, 0, 0x10, all24) + footer, v1},
      {"version 2.4 with a footer and a second tag behind it",
       Tag(4, 0, 0x10, Frame24("TIT2", Latin1("First"))) + footer + Id3v2(all), ""},
      {"version 2.4 unsynchronised",
       Tag(4, 0, 0x80, Unsynchronise(Frame24("TIT2", ffTitle.substr(10)) + all24)), ""},
      {"version 2.3 extended header whose size is not the one id3lib takes",
       Tag(3, 0, 0x40, std::string(10, '\0') + all), v1},
      {"version 2.2", Tag(2, 0, 0, all22), v1},
      {"version 2.2.1", Tag(2, 1, 0, all22 + padding), ""},
      {"version 2.3.1", Tag(3, 1, 0, all), v1},
      {"two tags", Id3v2(Frame("TIT2", Latin1("First"))) + Id3v2(Frame("TIT2", Latin1("Second")) + all), v1,
       false, "First"},
      {"frames not asked for around frames asked for twice",
       Id3v2(Frame("TSSE", Latin1("LAME")) + Frame("COMM", Comment("First")) + Frame("TIT2", Latin1("One")) +
             Frame("APIC", std::string("\0image/jpeg\0\3\0", 14) + std::string(3000, 'j')) +
             Frame("TIT2", Latin1("Two")) + Frame("TXXX", Latin1(std::string("x\0y", 3))) +
             Frame("COMM", Comment("Second")) + Frame("TPE1", Latin1("Artist")) +
             Frame("TLEN", Latin1("1000"))),
       v1},
      {"version 2.2, a short frame not asked for behind the last one asked for",
       Tag(2, 0, 0, all22 + Frame22("TCO", Latin1("R"))), v1},
      {"version 2.2, only frames not asked for", Tag(2, 0, 0, Frame22("TCO", Latin1("Rock")) + padding), v1},
      {"a revision of 0xFF stops id3lib", Tag(3, 0xFF, 0, all) + Id3v2(Frame("TIT2", Latin1("Second"))), v1},
      {"a revision of 0xFF in the second tag", Id3v2(Frame("TIT2", Latin1("First"))) + Tag(3, 0xFF, 0, all),
       v1},
      {"a tag ending the file", Id3v2(all), ""},
      {"no tag", "", v1},
  };
  // Pairs of a description and a path; the first cases.size() entries line up with `cases`, which
  // the comparison below relies on by index.
  std::vector<std::pair<std::string, std::string>> files;
  for (const Case& c : cases) {
    files.emplace_back(c.what, WriteMpeg("e.mp3", c.front, c.back));
    // Each hand-built file must be kept from id3lib, or not, exactly as its case states.
    EXPECT_EQ(Id3v2TagKeptFromId3lib(files.back().second), c.kept) << c.what;
  }
  // Nothing follows the tag for id3lib to read.
  files.emplace_back("tag only", testenv::MakeTempDir() + "/only.mp3");
  // A file holding only the tag, with no audio after it.
  testenv::WriteFile(files.back().second, Id3v2(all));
  // Files as lame writes them, with UTF-8 outside ASCII in the title passed through the shell;
  // none of them may be kept from id3lib.
  for (const auto& [what, options] : std::vector<std::pair<std::string, std::string>>{
           {"lame", ""},
           {"lame, Latin-1", "--id3v2-latin1"},
           {"lame, UTF-16", "--id3v2-utf16"},
           {"lame, ID3v2 only, padded", "--id3v2-only --pad-id3v2-size 500"},
           {"lame, VBR", "-V 5 --add-id3v2"}})
    files.emplace_back(what, Lame("l.mp3", "-b 64 " + options +
                                               " --tt 'Gr\xC3\xBC\xC3\x9F"
                                               "e \xF0\x9D\x84\x9E' --ta Artist "
                                               "--tl Album --ty 2010 --tc Comment --tn 5/12 --tg Rock"));
  // Only the entries added after the hand-built cases are checked here; the cases were checked
  // against their own `kept` above.
  for (size_t i = cases.size(); i < files.size(); ++i) EXPECT_FALSE(Id3v2TagKeptFromId3lib(files[i].second));
  // The fuzzing corpus adds files with all kinds of damage, and each goes through the same
  // comparison.
  const std::string corpus = testenv::SourceDir() + "/tests/fuzz/corpus/fuzz_readtags";
  // id3lib reading the file itself goes astray inside a frame of the "id3lib-walk-" inputs, and
  // corrupts memory; it is only ever handed the frames it reads whole.
  for (const auto& entry : std::filesystem::directory_iterator(corpus))
    if (entry.path().filename().string().rfind("id3lib-walk-", 0) != 0)
      files.emplace_back(entry.path().filename().string(), entry.path().string());

  // Tags kept from id3lib reading the file (damaged ones) are handed to it only in part, so it
  // finds more in the bytes than in the file; those are checked against the tags written below.
  size_t withTitle = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [what, path] = files[i];
    SCOPED_TRACE(what);
    // fromBytes has id3lib read the tag bytes it is handed, and fromFile has it read the file
    // itself; both are the pipe-separated text of ReadBothWays.
    const auto [fromBytes, fromFile] = ReadBothWaysAlike(path);
    // With tags in a row the two reads differ on purpose: the handed bytes give each field from
    // the first tag holding its frame, so only the first tag's title and the difference are
    // checked.
    if (i < cases.size() && !cases[i].firstTagTitle.empty()) {
      EXPECT_EQ(fromBytes.rfind("true|" + cases[i].firstTagTitle + "|", 0), 0u) << fromBytes;
      EXPECT_NE(fromBytes, fromFile);
    } else if (!Id3v2TagKeptFromId3lib(path)) {
      // Files kept from id3lib are read differently in the two modes and are not compared; every
      // other file must give the same text both ways.
      EXPECT_EQ(fromBytes, fromFile);
    }
    // "true|" is five characters, so a sixth character that is not the separator means the read
    // succeeded with a title that is not empty.
    withTitle += fromBytes.rfind("true|", 0) == 0 && fromBytes[5] != '|';
  }
  EXPECT_GT(withTitle, files.size() / 2);  // most fixtures have a title for id3lib to find

  // Single bytes of tags changed all over, with a few values each.
  const std::string dir = testenv::MakeTempDir();
  // Bases for single-byte changes: version 2.3 plain, 2.4 with an extended header and CRC, 2.2,
  // 2.3 unsynchronised with an extended header (flags 0xC0), and 2.4 unsynchronised.
  const std::string bases[] = {Id3v2(all), Tag(4, 0, 0x40, extV4Crc + all24), Tag(2, 0, 0, all22),
                               Tag(3, 0, 0xC0, Unsynchronise(extV3 + ffTitle + all)),
                               Tag(4, 0, 0x80, Unsynchronise(Frame24("TIT2", ffTitle.substr(10)) + all24))};
  // A fixed seed makes the changed bytes the same on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  size_t compared = 0, kept = 0;
  for (const std::string& base : bases) {
    // Starting at byte 3 leaves "ID3" whole, so every changed file still begins as a tag; the
    // version, flags, size and every frame byte are changed in turn.
    for (size_t at = 3; at < base.size(); ++at) {
      for (int round = 0; round < 3; ++round) {
        // A linear congruential step, whose bits from 16 up give the byte of the third round;
        // round 0 writes zero and round 1 writes 0xFF. A 200-byte base thus gives 591 files.
        seed = seed * 1103515245u + 12345u;
        std::string bytes = base;
        bytes[at] = round == 0 ? '\0' : round == 1 ? char(0xFF) : char(seed >> 16);
        const std::string path = dir + "/m.mp3";
        testenv::WriteFile(path, bytes + PlainAudio() + v1);
        SCOPED_TRACE("byte " + std::to_string(at) + " of a " + std::to_string(base.size()) + "-byte tag");
        const auto [fromBytes, fromFile] = ReadBothWaysAlike(path);
        // A change that makes the tag one id3lib must not read from the file is only counted;
        // those reads are not compared.
        if (Id3v2TagKeptFromId3lib(path)) {
          ++kept;
        } else {
          ++compared;
          EXPECT_EQ(fromBytes, fromFile);
        }
      }
    }
  }
  EXPECT_GT(compared, 2 * kept);  // most changes leave a tag id3lib may read itself
}

// id3lib reading such a tag from the file would go astray; handed its sound frames, it reads them.
TEST_F(TagBinding, TagsId3libWouldMisreadAreKeptFromIt) {
  // Every case but the first puts a title frame "Two" in its tag, which the handed frames are
  // expected to give.
  const std::string title = Frame("TIT2", Latin1("Two"));
  // `handed` is the title expected when id3lib gets the frames it is handed. Reading the file
  // itself, id3lib is kept from the tag, and the ID3v1 title "One" comes back.
  const struct Case {
    const char* what;
    std::string tag;
    const char* handed;  // the title read from the frames handed to id3lib
  } cases[] = {
      {"version 2.3 header shorter than id3lib takes it", MisreadExtendedHeader(), "One"},
      {"a compressed data meta frame",
       Tag(2, 0, 0, Frame22("TT2", Latin1("Two")) + Frame22("CDM", "z\0\0\0\x10")), "Two"},
      {"a compressed data meta frame of version 2.2.1",
       Tag(2, 1, 0, Frame22("TT2", Latin1("Two")) + Frame22("CDM", "z\0\0\0\x10x\x9C")), "Two"},
      {"a compressed data meta frame stating 4 GiB",
       Tag(2, 0, 0, Frame22("CDM", "z\xFF\xFF\xFF\xFFx\x9C\x03\0") + Frame22("TT2", Latin1("Two"))), "Two"},
      {"a people list id3lib never finishes, behind a grouping id",
       Id3v2(title + Frame("IPLS", std::string("\x07\x01gTxyz", 7), 0x0020)), "Two"},
      {"a compressed picture", Id3v2(title + Frame("APIC", std::string("\0\0\x10\0x\x9C\x03\0", 8), 0x0080)),
       "Two"},
  };
  for (const auto& c : cases) {
    // Each case runs in both modes on a fresh file. The ID3v1 block gives title "One" and track 2,
    // and no tag here holds a track frame, so the track is 2 in both modes.
    for (const bool linkOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (linkOnly ? ", id3lib reading the file" : ""));
      SetId3LinkOnly(linkOnly);
      DBRecord r;
      const std::string path = WriteMpeg("x.mp3", c.tag, Id3v1("One", "A", 2));
      EXPECT_TRUE(Id3v2TagKeptFromId3lib(path));
      EXPECT_TRUE(ReadTags(path, r));
      EXPECT_EQ(r.Title, linkOnly ? "One" : c.handed);
      EXPECT_EQ(r.Track, 2);
    }
  }
  // Returns at once to the default mode for the rest of the test body; TearDown would reset it as
  // well.
  SetId3LinkOnly(false);
}

// A tag of 21 bytes holding a compressed data meta frame once made id3lib corrupt memory.
TEST_F(TagBinding, ACompressedDataMetaFrameIsKeptFromId3lib) {
  const std::string path = testenv::MakeTempDir() + "/cdm.mp3";
  // A version 2.2.1 header stating 11 bytes, exactly the CDM frame: a 6-byte header and 5 data
  // bytes. No audio follows, so the length stays 0 even though ReadTags succeeds.
  testenv::WriteFile(path, std::string("ID3\x02\x01\0\0\0\0\x0B"
                                       "CDM\0\0\x05z\0\0\0\x10",
                                       21));
  // In neither mode does reading the frame change the title already in the record.
  for (const bool linkOnly : {false, true}) {
    SetId3LinkOnly(linkOnly);
    DBRecord r;
    r.Title = "kept";
    EXPECT_TRUE(ReadTags(path, r));
    EXPECT_EQ(r.Title, "kept");
    EXPECT_EQ(r.Length, 0u);
  }
}

// --- ID3v2 frames read as far as they are sound ----------------------------------------------

// The record's tag fields as one comparable text: title|artist|album|comment|year|track.
std::string TagFields(const DBRecord& r) {
  // Year and track print as numbers, so a missing year shows as 0 and a missing track as the value
  // of NoTrack (255 in the expectations below).
  return r.Title + "|" + r.Artist + "|" + r.Album + "|" + r.Comment + "|" + std::to_string(r.Year) + "|" +
         std::to_string(r.Track);
}

// The same fields as TagLib reads them from the file's ID3v2 tag.
std::string TagLibFields(const std::string& path) {
  // The second argument, false, asks TagLib to read only the tags and not the audio properties.
  TagLib::MPEG::File file(path.c_str(), false);
  const TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  if (!tag) return "no tag";
  // to8Bit(true) gives UTF-8, as the record holds. TagLib reports no track as 0, which is mapped
  // to NoTrack so the text lines up with TagFields.
  return tag->title().to8Bit(true) + "|" + tag->artist().to8Bit(true) + "|" + tag->album().to8Bit(true) +
         "|" + tag->comment().to8Bit(true) + "|" + std::to_string(tag->year()) + "|" +
         std::to_string(tag->track() == 0 ? NoTrack : tag->track());
}

// The frames of the version 2.2 or 2.3 tag a file starts with (no extended header, not
// unsynchronised), as its writer laid them out: each one's id, and where its header starts and its
// data ends in the file.
struct LaidFrame {
  // `start` is where the frame header begins and `end` is just past the frame's data, so the next
  // frame starts at `end`.
  std::string id;
  size_t start, end;
};
// The tag size in header bytes 6 to 9 is syncsafe, seven bits per byte: bytes 00 00 02 01 give
// 2*128+1 = 257, so the tag ends at 10+257 = 267.
size_t TagEnd(const std::string& file) {
  return 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) |
               size_t(uint8_t(file[9])));
}
std::vector<LaidFrame> FramesLaidOut(const std::string& file) {
  const size_t tagEnd = TagEnd(file);
  // A version 2.2 frame has a 3-byte id and a 3-byte size in a 6-byte header; a version 2.3 frame
  // has a 4-byte id, a 4-byte size and two flag bytes in 10.
  const size_t idSize = file[3] == 2 ? 3 : 4, headerSize = file[3] == 2 ? 6 : 10;
  std::vector<LaidFrame> frames;
  // The walk stops at a zero byte, where padding starts, or where no whole header fits before the
  // tag's end.
  for (size_t at = 10; at + headerSize <= tagEnd && file[at] != '\0';) {
    size_t size = 0;
    // Sizes here are plain big-endian, not syncsafe: a TT2 frame holding an encoding byte and
    // "Title" has size 6, so its end is start+6+6.
    for (size_t i = idSize; i < 2 * idSize; ++i) size = (size << 8) | uint8_t(file[at + i]);
    frames.push_back({file.substr(at, idSize), at, at + headerSize + size});
    at = frames.back().end;
  }
  return frames;
}

// Every frame of a tag written with these texts, damaged in each way, leaves the frames before it
// as they were written, as TagLib reads them too: lame writes version 2.3 tags; version 2.2 ones,
// which no tool at hand writes, are laid out here the same way.
TEST_F(TagBinding, FramesBeforeTheDamageOfATagAreRead) {
  // With --id3v2-only, lame writes just a version 2.3 tag, so the file is that tag followed by the
  // audio.
  const std::string lame = testenv::ReadFile(Lame(
      "w.mp3",
      "-b 64 --id3v2-only --tt Title --ta Artist --tl Album --ty 2010 --tc Comment --tn 5/12 --tg Rock"));
  // The same fields as version 2.2 frames, then 40 zero bytes of padding that end FramesLaidOut's
  // walk.
  const std::string v22 = Tag(2, 0, 0,
                              Frame22("TT2", Latin1("Title")) + Frame22("TP1", Latin1("Artist")) +
                                  Frame22("TAL", Latin1("Album")) + Frame22("TYE", Latin1("2010")) +
                                  Frame22("COM", Comment("Comment")) + Frame22("TRK", Latin1("5/12")) +
                                  Frame22("TCO", Latin1("(17)")) + std::string(40, '\0')) +
                          PlainAudio();
  // The fields the frames up to a given one give.
  auto fieldsOf = [](const std::set<std::string>& ids) {
    // Either version's id counts for a field; the texts are the ones both files were made with,
    // and a missing year or track gives "0" or "255".
    auto has = [&](const char* id3, const char* id2) { return ids.count(id3) || ids.count(id2); };
    return std::string(has("TIT2", "TT2") ? "Title" : "") + "|" + (has("TPE1", "TP1") ? "Artist" : "") + "|" +
           (has("TALB", "TAL") ? "Album" : "") + "|" + (has("COMM", "COM") ? "Comment" : "") + "|" +
           (has("TYER", "TYE") ? "2010" : "0") + "|" + (has("TRCK", "TRK") ? "5" : "255");
  };
  // The fields less the one a frame gives.
  auto masked = [](const std::string& fields, const std::string& id) {
    // Splits at every separator and puts "?" in place of the field the damaged frame gives, in
    // both texts alike, because TagLib may keep part of that frame's text.
    const char* const ids[][2] = {{"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"},
                                  {"COMM", "COM"}, {"TYER", "TYE"}, {"TRCK", "TRK"}};
    std::vector<std::string> parts(1);
    for (const char c : fields) {
      if (c == '|')
        parts.emplace_back();
      else
        parts.back().push_back(c);
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
      out += (i ? "|" : "") + (i < 6 && (id == ids[i][0] || id == ids[i][1]) ? "?" : parts[i]);
    return out;
  };
  const std::string dir = testenv::MakeTempDir();
  for (const std::string& written : {lame, v22}) {
    // The tag header's major version byte: 3 for lame's tag, 2 for the one laid out here.
    const int major = written[3];
    SCOPED_TRACE("version 2." + std::to_string(major));
    const std::vector<LaidFrame> frames = FramesLaidOut(written);
    std::set<std::string> ids;
    for (const LaidFrame& f : frames) ids.insert(f.id);
    // The walk must find every frame the record takes, or some damages below would never be tried.
    ASSERT_EQ(fieldsOf(ids), "Title|Artist|Album|Comment|2010|5");  // every frame the record takes
    const size_t tagEnd = TagEnd(written);
    // Where the size field starts in a frame header and how many bytes it has: 3 and 3 for version
    // 2.2, 4 and 4 for version 2.3.
    const size_t sizeAt = major == 2 ? 3 : 4, sizeBytes = major == 2 ? 3 : 4;
    // Copies the file with the frame's size rewritten big-endian; a size of 300 in a version 2.3
    // header becomes 00 00 01 2C.
    auto withSize = [&](const LaidFrame& f, uint32_t size) {
      std::string bytes = written;
      for (size_t i = 0; i < sizeBytes; ++i)
        bytes[f.start + sizeAt + i] = char(size >> (8 * (sizeBytes - 1 - i)));
      return bytes;
    };
    // The ids of the frames ahead of the current one, the only fields that may come back when it
    // is damaged.
    std::set<std::string> before;
    for (const LaidFrame& f : frames) {
      SCOPED_TRACE(f.id);
      // Where the frame's data begins, right after its header.
      const size_t dataAt = f.start + (major == 2 ? 6 : 10);
      // Four damages for each frame: the file ends one byte before the frame does, or the size is
      // rewritten so the data ends 200 bytes before the file's end (far past the tag), one byte
      // past the file, or one byte past the tag. In each, exactly the frames before must be read.
      const struct {
        const char* what;
        std::string bytes;
        std::set<std::string> read;
      } damages[] = {
          {"the file cut inside the frame", written.substr(0, f.end - 1), before},
          {"the frame running past the tag", withSize(f, uint32_t(written.size() - dataAt - 200)), before},
          {"the frame running past the file", withSize(f, uint32_t(written.size() - dataAt + 1)), before},
          {"the frame running a byte past the tag", withSize(f, uint32_t(tagEnd - dataAt + 1)), before},
      };
      for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        const std::string path = dir + "/d.mp3";
        testenv::WriteFile(path, d.bytes);
        DBRecord r;
        EXPECT_TRUE(ReadTags(path, r));
        // The record must hold exactly the fields of the frames before the damaged one, neither
        // more nor less.
        EXPECT_EQ(TagFields(r), fieldsOf(d.read));
        // TagLib takes what it finds of the damaged frame itself for its text.
        EXPECT_EQ(masked(TagLibFields(path), f.id), masked(fieldsOf(d.read), f.id));
      }
      // The frame now counts among those before the next one; cut right behind it, the file must
      // give it whole.
      before.insert(f.id);
      const std::string path = dir + "/c.mp3";
      // Cut right after the frame, the tag's stated size runs past the file's end, and both
      // readers must still give every frame up to here.
      testenv::WriteFile(path, written.substr(0, f.end));
      DBRecord r;
      EXPECT_TRUE(ReadTags(path, r));
      EXPECT_EQ(TagFields(r), fieldsOf(before)) << "the file cut behind the frame";
      EXPECT_EQ(TagLibFields(path), fieldsOf(before)) << "the file cut behind the frame";
    }
  }
}

// Tags of every layout give the frames they were made with, compressed ones too, as TagLib reads
// them where it reads them at all; a frame that cannot be read (encrypted, or compressed by a
// damaged stream) costs only itself. The size a compressed frame states is not trusted: the stream
// decides, as in TagLib. The ID3v1 tag behind gives "V1 title|V1 artist|||1990|4".
TEST_F(TagBinding, EveryFrameThatIsSoundIsRead) {
  // The ID3v1 block behind each case supplies the fallback title, artist, year 1990 and track 4
  // that the expected texts show for fields no sound frame gives.
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990");
  // The 0xFF followed by 0xE0 and the final 0xFF need unsynchronising; in the record each Latin-1
  // byte above 0x7F comes out as two UTF-8 bytes.
  const std::string ffText = Latin1("a\xFF\xE0z\xFF");  // needs unsynchronising
  const std::string rest = Frame("TPE1", Latin1("Artist")) + Frame("TALB", Latin1("Album")) +
                           Frame("COMM", Comment("Comment")) + Frame("TYER", Latin1("2010")) +
                           Frame("TRCK", Latin1("5"));
  const std::string rest22 = Frame22("TP1", Latin1("Artist")) + Frame22("TAL", Latin1("Album")) +
                             Frame22("COM", Comment("Comment")) + Frame22("TYE", Latin1("2010")) +
                             Frame22("TRK", Latin1("5"));
  const std::string all = Frame("TIT2", Latin1("Title")) + rest;
  const std::string all24 = Frame24("TIT2", Latin1("Title")) + Frame24("TPE1", Latin1("Artist")) +
                            Frame24("TALB", Latin1("Album")) + Frame24("COMM", Comment("Comment")) +
                            Frame24("TDRC", Latin1("2010")) + Frame24("TRCK", Latin1("5"));
  const std::string extV3 = std::string("\0\0\0\x06\0\0\0\0\0\0", 10);
  const std::string extV3Crc = std::string("\0\0\0\x0A\x80\0\0\0\0\0\x12\x34\x56\x78", 14);
  const std::string extV4Crc = std::string("\0\0\0\x0C\x01\x20\x05\x01\x02\x03\x04\x05", 12);
  const std::string picture = std::string("\0image/png\0\3\0", 13) + std::string(5000, 'p');
  // 8 MiB of one byte compresses to little, so the frame is small in the file yet would inflate to
  // 8 MiB; the record takes only 1024 characters of it.
  const std::string bomb(8 << 20, 'b');  // inflates to 8 MiB
  const std::string title = Frame("TIT2", Latin1("Two"));
  const std::string artist = Frame("TPE1", Latin1("Artist"));
  const std::string full = "Title|Artist|Album|Comment|2010|5";
  // A second tag with every field but the comment, showing which fields come from the first tag
  // and which from the second.
  const std::string secondTag = Id3v2(
      Frame("TPE1", Latin1("Motorhead")) + Frame("TALB", Latin1("Ace of Spades")) +
      Frame("TIT2", Latin1("Roads 1205")) + Frame("TRCK", Latin1("12")) + Frame("TYER", Latin1("1980")));
  const struct Case {
    const char* what;
    std::string tag;
    std::string fields;
    bool kept;    // from id3lib reading the file itself
    bool taglib;  // TagLib reads these frames alike
  } cases[] = {
      {"version 2.2 unsynchronised", Tag(2, 0, 0x80, Unsynchronise(Frame22("TT2", ffText) + rest22)),
       "a\xC3\xBF\xC3\xA0z\xC3\xBF|Artist|Album|Comment|2010|5", false, true},
      {"version 2.3 unsynchronised", Tag(3, 0, 0x80, Unsynchronise(Frame("TIT2", ffText) + rest)),
       "a\xC3\xBF\xC3\xA0z\xC3\xBF|Artist|Album|Comment|2010|5", false, true},
      {"version 2.2 ending at the audio", Tag(2, 0, 0, Frame22("TT2", Latin1("Title")) + rest22), full, false,
       true},
      {"version 2.3, an extended header and frames ending at the audio", Tag(3, 0, 0x40, extV3 + all), full,
       false, false},
      {"version 2.3, an extended header with its CRC and frames ending at the audio",
       Tag(3, 0, 0x40, extV3Crc + all), full, false, false},
      {"version 2.4, an extended header with its CRC and frames ending at the audio",
       Tag(4, 0, 0x40, extV4Crc + all24), full, false, true},
      {"a compressed title", Id3v2(Frame("TIT2", Compressed(Latin1("Zipped")), 0x0080) + rest),
       "Zipped|Artist|Album|Comment|2010|5", true, true},
      {"a compressed UTF-16 title behind a group id",
       Id3v2(Frame("TIT2",
                   Be32(uint32_t(Utf16(u"Z\u00EFp", false).size())) + "\x07" +
                       Deflate(Utf16(u"Z\u00EFp", false)),
                   0x00A0) +
             rest),
       "Z\xC3\xAFp|Artist|Album|Comment|2010|5", true, false},
      {"a compressed comment and track",
       Id3v2(title + Frame("COMM", Compressed(Comment("Zipped")), 0x0080) +
             Frame("TRCK", Compressed(Latin1("9/9")), 0x0080)),
       "Two|V1 artist||Zipped|1990|9", true, true},
      {"a compressed picture between text frames",
       Id3v2(title + Frame("APIC", Compressed(picture), 0x0080) + artist), "Two|Artist|||1990|4", true, true},
      {"an encrypted album", Id3v2(Frame("TALB", "\x81secret", 0x0040) + title + artist),
       "Two|Artist|||1990|4", true, true},
      {"an encrypted, compressed title",
       Id3v2(Frame("TIT2", Be32(7) + "\x81" + Deflate(Latin1("Secret")), 0x00C0) + artist),
       "V1 title|Artist|||1990|4", true, false},
      {"a damaged stream", Id3v2(Frame("TIT2", Be32(6) + "x\x9Cgarbage", 0x0080) + artist),
       "V1 title|Artist|||1990|4", true, false},
      {"a stream cut short",
       Id3v2(Frame("TIT2", Compressed(Latin1("Zipped text")).substr(0, 12), 0x0080) + artist),
       "V1 title|Artist|||1990|4", true, false},
      {"a stream giving more than it states",
       Id3v2(Frame("TIT2", Be32(4) + Deflate(Latin1("Longer")), 0x0080)), "Longer|V1 artist|||1990|4", true,
       true},
      {"a stream giving less than it states",
       Id3v2(Frame("TIT2", Be32(100) + Deflate(Latin1("Short")), 0x0080) + artist), "Short|Artist|||1990|4",
       true, true},
      {"a stream stating 4 GiB",
       Id3v2(Frame("TIT2", Be32(0xFFFFFFFF) + Deflate(Latin1("b")), 0x0080) + artist), "b|Artist|||1990|4",
       true, true},
      {"a bomb", Id3v2(Frame("TIT2", Compressed(Latin1(bomb)), 0x0080) + artist),
       std::string(1024, 'b') + "|Artist|||1990|4", true, false},
      {"a title compressed twice, no text",
       Id3v2(Frame("TIT2", Be32(6) + Deflate(Deflate(Latin1("Twice"))), 0x0080) + artist),
       "V1 title|Artist|||1990|4", true, false},
      {"a title whose first byte is no text encoding", Id3v2(Frame("TIT2", "\x04Four") + artist),
       "V1 title|Artist|||1990|4", true, false},
      {"a tag behind the first whose header is damaged", Id3v2(title) + Tag(3, 0, 0x01, artist),
       "Two|V1 artist|||1990|4", true, true},
      {"a compressed picture in a tag behind the first",
       Id3v2(title) + Id3v2(Frame("APIC", Compressed(picture), 0x0080) + artist), "Two|Artist|||1990|4", true,
       true},
      // Tags in a row: each field comes from the first tag that holds its frame, whichever tag gave
      // the field before it.
      {"tags in a row, the first without an artist",
       Id3v2(Frame("TALB", Latin1("Discovery")) + Frame("TIT2", Latin1("Sinnerman 1554"))) + secondTag,
       "Sinnerman 1554|Motorhead|Discovery||1980|12", false, true},
      {"tags in a row, the first with an artist of no encoding byte",
       Id3v2(Frame("TPE1", "Nina") + Frame("TALB", Latin1("Discovery")) +
             Frame("TIT2", Latin1("Sinnerman 1554"))) +
           secondTag,
       "Sinnerman 1554|Motorhead|Discovery||1980|12", true, false},
      {"tags in a row, the first with an empty artist",
       Id3v2(Frame("TPE1", Latin1("")) + Frame("TALB", Latin1("Discovery")) +
             Frame("TIT2", Latin1("Sinnerman 1554"))) +
           secondTag,
       "Sinnerman 1554|Motorhead|Discovery||1980|12", false, true},
      {"tags in a row, the first with every field",
       Id3v2(Frame("TIT2", Latin1("Sinnerman 1554")) + rest) + secondTag,
       "Sinnerman 1554|Artist|Album|Comment|2010|5", false, true},
  };
  // Each case's tag goes in front of the plain audio with the ID3v1 block behind; the bit rate
  // must come from the audio in every case, whatever the tag holds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteMpeg("s.mp3", c.tag, v1);
    DBRecord r;
    EXPECT_TRUE(ReadTags(path, r));
    EXPECT_EQ(TagFields(r), c.fields);
    EXPECT_EQ(r.Bitrate, 128);
    EXPECT_EQ(Id3v2TagKeptFromId3lib(path), c.kept);
    // Only cases marked `taglib` are compared, since for the others TagLib reads the frames
    // differently.
    if (c.taglib) {
      // What TagLib reads of the ID3v2 tag is ours.
      std::vector<std::string> ours(1), theirs(1);
      // Both texts are split at the separator into the same six parts.
      for (const auto& [fields, parts] :
           {std::pair{TagFields(r), &ours}, std::pair{TagLibFields(path), &theirs}})
        for (const char ch : fields) {
          if (ch == '|')
            parts->emplace_back();
          else
            parts->back().push_back(ch);
        }
      ASSERT_EQ(theirs.size(), ours.size());
      for (size_t i = 0; i < theirs.size(); ++i)
        if (!theirs[i].empty() && theirs[i] != "0" && theirs[i] != "255") {
          EXPECT_EQ(theirs[i], ours[i]);
        }
    }
  }
}

// What reading a file takes at its peak in memory, in KiB above what the reading process had
// before: the read runs in a child, so that nothing else of this process counts. The record's
// fields come back beside it.
long ReadingPeakKib(const std::string& path, std::string& fields, uint64_t* inflated = nullptr) {
  // The child sends its report through this pipe; the parent's reads end once the child exits and
  // its write end closes.
  int out[2];
  if (::pipe(out) != 0) return -1;
  // The read runs in a forked child, so the growth in peak resident size is that read's alone;
  // memory this process used before the fork is not in the difference.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    // The count is per thread, so the difference from before is what this one read inflated.
    const uint64_t inflatedBefore = id3v2::InflatedOnThisThread();
    DBRecord r;
    ReadTags(path, r);
    ::getrusage(RUSAGE_SELF, &after);
    // The report is the growth of ru_maxrss (KiB on Linux), the bytes inflated and then the
    // fields; fields may hold spaces, so they come last.
    const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " +
                               std::to_string(id3v2::InflatedOnThisThread() - inflatedBefore) + " " +
                               TagFields(r);
    // _exit skips this process's exit handlers and the test framework's own exit work in the
    // child; status 1 reports a report not written whole.
    const bool sent = ::write(out[1], report.data(), report.size()) == ssize_t(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(out[1]);
  std::string report;
  char buffer[4096];
  // Reads until end of file, which comes once the child has exited and closed the pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  // A failed fork also reaches here: the write end is closed, the read finds end of file at once,
  // and -1 is returned. So is any child that did not exit normally with status 0.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // The first space ends the peak and the second ends the inflated count; the rest is TagFields.
  const size_t space = report.find(' '), second = report.find(' ', space + 1);
  fields = report.substr(second + 1);
  if (inflated) *inflated = std::stoull(report.substr(space + 1, second - space - 1));
  return std::stol(report.substr(0, space));
}

// A small file of many compressed frames costs little to read, however much they would inflate
// to: only as much is inflated as the record takes of a frame, and altogether, for all the tags of
// the file, of the order of their size (at least 1 MiB): tags in a row cost no more than one tag of
// their size. Each comment here inflates to 64 KiB. Frames of version 2.2 cannot be compressed;
// many of them cost no more.
TEST_F(TagBinding, ManyCompressedFramesCostLittleMemory) {
  // Each comment's text is 64 KiB of one byte, so it compresses to little and inflates to much.
  const std::string text(64 * 1024, 'c');
  const std::string comment = Comment(text);
  // A comment whose description is 60 KiB, then its terminator and the 64 KiB text; a reader must
  // get through the description to reach the text.
  const std::string described = std::string("\0eng", 4) + std::string(60 * 1024, 'd') + '\0' + text;
  const std::string zipped = Deflate(comment), zippedDescribed = Deflate(described);
  const std::string v1 = Id3v1("V1 title", "V1 artist", 4, "1990");
  // A comment keeps 1024 characters; title, artist, year and track come from the ID3v1 block,
  // since no tag here holds those frames.
  const std::string read = "V1 title|V1 artist||" + std::string(1024, 'c') + "|1990|4";
  // Version 2.2 comments are written uncompressed, with 100 characters each, and read as those
  // 100.
  const std::string read22 = "V1 title|V1 artist||" + std::string(100, 'c') + "|1990|4";
  // n copies of one frame, with room reserved up front since n runs to 10,000.
  const auto repeat = [](int n, const std::string& frame) {
    std::string frames;
    frames.reserve(frame.size() * size_t(n));
    for (int i = 0; i < n; ++i) frames += frame;
    return frames;
  };
  // In the version 2.4 cases, format byte 0x09 sets compression and a data length indicator, so a
  // syncsafe inflated size comes before each stream, while 0x08 alone leaves the stream bare. The
  // last two cases hold the same 320 frames, as 16 tags of 20 and as one tag, and must stay within
  // the same bound.
  const struct Case {
    const char* what;
    std::string tag;
  } cases[] = {
      {"version 2.3, 1,000 comments",
       Id3v2(repeat(1000, Frame("COMM", Be32(uint32_t(comment.size())) + zipped, 0x0080)))},
      {"version 2.3, 3,000 comments",
       Id3v2(repeat(3000, Frame("COMM", Be32(uint32_t(comment.size())) + zipped, 0x0080)))},
      {"version 2.3, 10,000 comments",
       Id3v2(repeat(10000, Frame("COMM", Be32(uint32_t(comment.size())) + zipped, 0x0080)))},
      {"version 2.3, 10,000 comments of long descriptions",
       Id3v2(repeat(10000, Frame("COMM", Be32(uint32_t(described.size())) + zippedDescribed, 0x0080)))},
      {"version 2.3 unsynchronised, 10,000 comments",
       Tag(3, 0, 0x80,
           Unsynchronise(repeat(10000, Frame("COMM", Be32(uint32_t(comment.size())) + zipped, 0x0080))))},
      {"version 2.4, 1,000 comments",
       Tag(4, 0, 0, repeat(1000, Frame24("COMM", Syncsafe(uint32_t(comment.size())) + zipped, 0x09)))},
      {"version 2.4, 10,000 comments",
       Tag(4, 0, 0, repeat(10000, Frame24("COMM", Syncsafe(uint32_t(comment.size())) + zipped, 0x09)))},
      {"version 2.4, 10,000 comments of long descriptions",
       Tag(4, 0, 0, repeat(10000, Frame24("COMM", zippedDescribed, 0x08)))},
      {"version 2.2, 10,000 comments",
       Tag(2, 0, 0, repeat(10000, Frame22("COM", Comment(text.substr(0, 100)))))},
      {"16 version 2.3 tags in a row, 20 comments of long descriptions each",
       repeat(16,
              Id3v2(repeat(20, Frame("COMM", Be32(uint32_t(described.size())) + zippedDescribed, 0x0080))))},
      {"one version 2.3 tag of the same 320 comments",
       Id3v2(repeat(320, Frame("COMM", Be32(uint32_t(described.size())) + zippedDescribed, 0x0080)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string fields;
    uint64_t inflated = 0;
    const long peak = ReadingPeakKib(WriteMpeg("m.mp3", c.tag, v1), fields, &inflated);
    // c.tag[3] is the first tag's major version, and only the version 2.2 case has it 2.
    EXPECT_EQ(fields, c.tag[3] == 2 ? read22 : read);
    // Inflated bytes stay within 1 MiB or the tag's size, whichever is larger; 10,000 comments of
    // 64 KiB inflated whole would be about 640 MiB.
    EXPECT_LE(inflated, std::max<uint64_t>(uint64_t(1) << 20, c.tag.size()));
    // Tens of MB at most, address sanitising included; 1.9 GB when every frame was inflated whole.
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << peak << " KiB";
  }
}

// --- missing libraries -----------------------------------------------------------------------

TEST_F(TagBinding, MissingLibrariesMeanThoseTagsAreNotRead) {
  UnloadTagLibraries();
  // Names the test expects to load nothing: a plain library name and a path in a folder that does
  // not exist.
  SetTagLibraryNames("libid3-missing.so.0", testenv::TempRoot() + "/nowhere/libWMATags.so");
  LoadTagLibraries();
  EXPECT_FALSE(Id3LibLoaded());
  EXPECT_FALSE(WmaTagsLoaded());

  DBRecord r;
  const std::string mp3 = WriteMpeg("m.mp3", Id3v2(Frame("TIT2", Latin1("Two"))), Id3v1("One", "A", 3));
  // Without id3lib, ReadTags returns false, yet the ID3v1 fields and the audio's bit rate are
  // filled.
  EXPECT_FALSE(ReadTags(mp3, r));
  EXPECT_EQ(r.Title, "One");  // MPEG data and ID3v1 are read without any library
  EXPECT_EQ(r.Track, 3);
  EXPECT_EQ(r.Bitrate, 128);

  const std::string wma = testenv::MakeTempDir() + "/a.wma";
  MakeWma(wma, {{"title", "W"}});
  DBRecord w;
  w.Title = "kept";
  EXPECT_FALSE(ReadTags(wma, w));
  EXPECT_EQ(w.Title, "kept");
  // Writing and removing WMA attributes fail as well without the WMA library.
  w.FullPath = wma;
  EXPECT_FALSE(WriteTags(w));
  EXPECT_FALSE(RemoveTags(wma));
}

TEST_F(TagBinding, LibraryLackingAFunctionIsNotUsed) {
  UnloadTagLibraries();
  // Each name points at the other library: both load, neither has the functions.
  SetTagLibraryNames(testenv::BinDir() + "/libWMATags.so", "libid3-3.8.so.3");
  LoadTagLibraries();
  // A library that loads but lacks the functions counts as not loaded.
  EXPECT_FALSE(Id3LibLoaded());
  EXPECT_FALSE(WmaTagsLoaded());
  DBRecord r;
  EXPECT_FALSE(ReadTags(WriteMpeg("m.mp3", Id3v2(Frame("TIT2", Latin1("Two")))), r));
  // No title at all: the ID3v2 tag is not read without id3lib, and this file has no ID3v1 block to
  // fall back to.
  EXPECT_EQ(r.Title, "");
}

// --- rescan ----------------------------------------------------------------------------------

TEST_F(TagBinding, RescanMergesWhatWasFound) {
  DBRecord r;
  // The file's ID3v2 tag holds only a title, so every other old field has nothing to replace it.
  r.FullPath = WriteMpeg("r.mp3", Id3v2(Frame("TIT2", Latin1("New title"))));
  r.Title = "Old title";
  r.Artist = "Old artist";
  r.Year = 1980;
  r.Track = 3;
  r.Length = 999;
  r.Category = "4";
  // A title found replaces the old one; fields the file does not give keep their old values, while
  // length, its text and bit rate are taken from the audio. Category is no tag field and stays.
  r.RescanTags();
  EXPECT_EQ(r.Title, "New title");
  EXPECT_EQ(r.Artist, "Old artist");
  EXPECT_EQ(r.Year, 1980);
  EXPECT_EQ(r.Track, 3);
  EXPECT_EQ(r.Length, 1u);
  EXPECT_EQ(r.LengthText, "00:01");
  EXPECT_EQ(r.Bitrate, 128);
  EXPECT_EQ(r.Category, "4");

  // For a file that is gone, the tag fields stay, but length and bit rate are cleared.
  r.FullPath = testenv::MakeTempDir() + "/gone.mp3";
  r.RescanTags();
  EXPECT_EQ(r.Title, "New title");
  EXPECT_EQ(r.Length, 0u);
  EXPECT_EQ(r.Bitrate, 0);
}

// --- writing and removing MPEG tags ----------------------------------------------------------

TEST_F(TagBinding, WritesAnId3v1TagAndChangesOnlyTheTagBytes) {
  DBRecord r;
  // The ID3v2 album in front must survive the write, which only appends a 128-byte block.
  const std::string path = WriteMpeg("w.mp3", Id3v2(Frame("TALB", Latin1("Kept album"))));
  r.FullPath = path;
  const std::string before = testenv::ReadFile(path);
  r.Title = "Café";
  r.Artist = "Artist";
  r.Album = "Album";
  r.Comment = "Comment";
  r.Year = 2001;
  r.Track = 9;
  // A genre given in lower case comes back as the ID3v1 list's "Jazz".
  r.Genre = "jazz";
  EXPECT_TRUE(WriteTags(r));
  std::string after = testenv::ReadFile(path);
  // The first write appends exactly one ID3v1 block and leaves every byte before it as it was.
  ASSERT_EQ(after.size(), before.size() + 128);
  EXPECT_EQ(after.substr(0, before.size()), before);

  DBRecord back;
  ASSERT_TRUE(ReadMpegInfo(path, back));
  EXPECT_EQ(back.Title, "Café");
  EXPECT_EQ(back.Artist, "Artist");
  EXPECT_EQ(back.Album, "Album");
  EXPECT_EQ(back.Comment, "Comment");
  EXPECT_EQ(back.Year, 2001);
  EXPECT_EQ(back.Track, 9);
  EXPECT_EQ(back.Genre, "Jazz");

  // Over the existing tag: same size; year 0 and track 255 give blanks and a version 1.0 tag.
  r.Year = 0;
  r.Track = NoTrack;
  EXPECT_TRUE(WriteTags(r));
  after = testenv::ReadFile(path);
  ASSERT_EQ(after.size(), before.size() + 128);
  EXPECT_EQ(after.substr(0, before.size()), before);
  // Bytes 93 to 96 of the block hold the year, and year 0 is written as four spaces.
  EXPECT_EQ(after.substr(before.size() + 93, 4), "    ");
  DBRecord again;
  ASSERT_TRUE(ReadMpegInfo(path, again));
  EXPECT_EQ(again.Year, 0);
  EXPECT_EQ(again.Track, NoTrack);
}

TEST_F(TagBinding, WritesNothingIntoFilesThatAreNotMpeg) {
  const std::string dir = testenv::MakeTempDir();
  // The bytes are MPEG audio but the names are not MPEG names, so nothing is written and the file
  // is unchanged.
  for (const char* name : {"a.ogg", "noextension"}) {
    DBRecord r;
    const std::string path = dir + "/" + name;
    r.FullPath = path;
    testenv::WriteFile(path, PlainAudio());  // looks like MPEG audio inside
    r.Title = "T";
    EXPECT_FALSE(WriteTags(r)) << name;
    EXPECT_EQ(testenv::ReadFile(path), PlainAudio()) << name;
  }
  DBRecord gone;
  gone.FullPath = dir + "/gone.mp3";
  EXPECT_FALSE(WriteTags(gone));
}

TEST_F(TagBinding, WritesAndRemovesTheId3v1TagOfEveryMpegExtension) {
  const std::string dir = testenv::MakeTempDir();
  // Each MPEG extension in mixed case: the write appends 128 bytes, and the removal restores the
  // plain audio exactly.
  for (const char* name : {"a.MP3", "b.mp2", "c.Ape"}) {
    DBRecord r;
    r.FullPath = dir + "/" + name;
    testenv::WriteFile(r.FullPath.c_str(), PlainAudio());
    r.Title = "T";
    EXPECT_TRUE(WriteTags(r)) << name;
    EXPECT_EQ(testenv::ReadFile(r.FullPath.c_str()).size(), PlainAudio().size() + 128) << name;
    EXPECT_TRUE(RemoveTags(r.FullPath)) << name;
    EXPECT_EQ(testenv::ReadFile(r.FullPath.c_str()), PlainAudio()) << name;
  }
}

TEST_F(TagBinding, RemovesOnlyTheId3v1Tag) {
  const std::string v2 = Id3v2(Frame("TIT2", Latin1("Two")));
  const std::string f = WriteMpeg("x.mp3", v2, Id3v1("One", "A", 1));
  const std::string before = testenv::ReadFile(f);
  EXPECT_TRUE(RemoveTags(f));
  const std::string after = testenv::ReadFile(f);
  EXPECT_EQ(after, before.substr(0, before.size() - 128));
  DBRecord r;
  EXPECT_TRUE(ReadTags(f, r));
  EXPECT_EQ(r.Title, "Two");  // the ID3v2 tag stays

  EXPECT_FALSE(RemoveTags(f));  // no ID3v1 tag left: unchanged
  EXPECT_EQ(testenv::ReadFile(f), after);

  // The last 128 bytes of a file that is not MPEG are its own, even when they start with "TAG".
  const std::string dir = testenv::MakeTempDir();
  // A file that is not MPEG keeps its last 128 bytes even when they start with "TAG", and the
  // removal reports false.
  for (const char* name : {"a.ogg", "noextension"}) {
    testenv::WriteFile(dir + "/" + name, before);
    EXPECT_FALSE(RemoveTags(dir + "/" + name)) << name;
    EXPECT_EQ(testenv::ReadFile(dir + "/" + name), before) << name;
  }
  EXPECT_FALSE(RemoveTags(dir + "/gone.mp3"));
}

TEST_F(TagBinding, StripCutsOnlyATag) {
  const std::string dir = testenv::MakeTempDir();
  // Three bytes "TAG" are fewer than an ID3v1 block's 128, so nothing is cut.
  testenv::WriteFile(dir + "/short.mp3", "TAG");
  EXPECT_FALSE(StripId3v1Tag(dir + "/short.mp3"));
  testenv::WriteFile(dir + "/notag.mp3", PlainAudio());
  EXPECT_FALSE(StripId3v1Tag(dir + "/notag.mp3"));
  EXPECT_EQ(testenv::ReadFile(dir + "/notag.mp3"), PlainAudio());
  EXPECT_FALSE(StripId3v1Tag(dir + "/gone.mp3"));
}

// --- writing and removing WMA attributes -----------------------------------------------------

TEST_F(TagBinding, WritesAndRemovesWmaAttributesWithoutTouchingTheAudio) {
  DBRecord r;
  const std::string path = testenv::MakeTempDir() + "/a.wma";
  r.FullPath = path;
  MakeWma(path, {{"title", "Old"}, {"track", "7"}});
  // A checksum of the decoded audio before any change; every later write and removal must leave it
  // equal.
  const std::string audio = DecodedMd5(path);
  ASSERT_FALSE(audio.empty());

  r.Title = "Neu ☃";
  r.Artist = "Artist";
  r.Album = "Album";
  r.Comment = "Comment";
  r.Genre = "Jazz";
  r.Year = 2004;
  r.Track = NoTrack;  // leaves the file's track as it is
  EXPECT_TRUE(WriteTags(r));
  EXPECT_EQ(DecodedMd5(path), audio);
  DBRecord back;
  ASSERT_TRUE(ReadTags(path, back));
  EXPECT_EQ(back.Title, "Neu ☃");
  EXPECT_EQ(back.Artist, "Artist");
  EXPECT_EQ(back.Album, "Album");
  EXPECT_EQ(back.Comment, "Comment");
  EXPECT_EQ(back.Genre, "Jazz");
  EXPECT_EQ(back.Year, 2004);
  EXPECT_EQ(back.Track, 7);

  // A real track replaces the file's, and year 0 clears the year that was written before.
  r.Track = 12;
  r.Year = 0;
  EXPECT_TRUE(WriteTags(r));
  DBRecord back2;
  ASSERT_TRUE(ReadTags(path, back2));
  EXPECT_EQ(back2.Track, 12);
  EXPECT_EQ(back2.Year, 0);

  // Removal clears every attribute to empty or 0 (track 0, not NoTrack), while the length, which
  // comes from the audio, stays at 2.
  EXPECT_TRUE(RemoveTags(path));
  EXPECT_EQ(DecodedMd5(path), audio);
  DBRecord cleared;
  ASSERT_TRUE(ReadTags(path, cleared));
  EXPECT_EQ(cleared.Title, "");
  EXPECT_EQ(cleared.Artist, "");
  EXPECT_EQ(cleared.Album, "");
  EXPECT_EQ(cleared.Comment, "");
  EXPECT_EQ(cleared.Genre, "");
  EXPECT_EQ(cleared.Year, 0);
  EXPECT_EQ(cleared.Track, 0);
  EXPECT_EQ(cleared.Length, 2u);
}

TEST_F(TagBinding, TruncatedWmaIsNeitherReadNorWritten) {
  const std::string dir = testenv::MakeTempDir();
  MakeWma(dir + "/good.wma", {{"title", "T"}});
  const std::string bytes = testenv::ReadFile(dir + "/good.wma");
  DBRecord r;
  const std::string path = dir + "/cut.wma";
  r.FullPath = path;
  // 1000 bytes off the end: the read fails without touching the title, and neither the write nor
  // the removal changes a byte.
  testenv::WriteFile(path, bytes.substr(0, bytes.size() - 1000));
  r.Title = "kept";
  EXPECT_FALSE(ReadTags(path, r));
  EXPECT_EQ(r.Title, "kept");
  EXPECT_FALSE(WriteTags(r));
  EXPECT_FALSE(RemoveTags(path));
  EXPECT_EQ(testenv::ReadFile(path), bytes.substr(0, bytes.size() - 1000));
}

// --- what every command's tag change goes through -------------------------------------------

// A record naming the file by its folder and plain name, as a scan makes it.
DBRecord RecordOf(const std::string& path) {
  // Splits at the last '/', so Directory and FileName joined again give the path back.
  DBRecord r;
  const size_t slash = path.rfind('/');
  r.Directory = path.substr(0, slash);
  r.FileName = path.substr(slash + 1);
  r.FullPath = path;
  r.Title = "Title";
  return r;
}

// Sets the file's modification time an hour back, so that a change shows in it.
void AgeFile(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps the access time and sets the modification time an hour back in whole seconds; only a
  // real change can then bring it within the test's 600-second window.
  const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(TagBinding, RecordTakesTheFilesNewSizeAndTimeAfterEveryTagChange) {
  const std::string dir = testenv::MakeTempDir();
  const std::string mp3 = dir + "/a.mp3", wma = dir + "/b.wma";
  testenv::WriteFile(mp3, PlainAudio());
  MakeWma(wma, {{"title", "Old"}});
  const struct {
    const char* what;
    std::string path;
    bool write;  // else remove
  } steps[] = {
      {"MPEG tag appended", mp3, true},  {"MPEG tag replaced", mp3, true}, {"MPEG tag cut", mp3, false},
      {"WMA attributes set", wma, true}, {"WMA cleared", wma, false},
  };
  // The steps run in order on two files: the MPEG tag appended, replaced and cut, then WMA
  // attributes set and cleared.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    AgeFile(step.path);
    DBRecord r = RecordOf(step.path);
    r.Title = std::string("A longer title for ") + step.what;
    // Size and time start at 1, so only taking the file's new values after the change can pass.
    r.FileSize = 1;
    r.FileTime = 1;
    std::string refused;
    EXPECT_TRUE(step.write ? WriteRecordTags(r, &refused) : RemoveRecordTags(r, &refused));
    EXPECT_EQ(refused, "");
    EXPECT_EQ(r.FileSize, fs::file_size(step.path));
    EXPECT_EQ(r.FileTime, platform::FileTimeOfPath(step.path).value_or(0));
    EXPECT_GT(r.FileTime, platform::FileTimeFromUnix(std::time(nullptr) - 600));
  }
}

TEST_F(TagBinding, OtherContainersUnderAnMpegNameKeepEveryByte) {
  const std::string dir = testenv::MakeTempDir();
  // A WMA as a rename from tags with "%a - %t.mp3" used to leave it: its ASF data holds bytes that
  // pass for an MPEG frame header.
  MakeWma(dir + "/w1.wma", {{"title", "Old"}});
  fs::rename(dir + "/w1.wma", dir + "/Artist - Title.mp3");
  // A RIFF file whose last 128 bytes happen to begin with "TAG".
  testenv::WriteFile(dir + "/wave.mp3", "RIFF\x24\x08\x00\x00WAVE" + PlainAudio() + Id3v1("Not", "a tag"));
  for (const char* name : {"Artist - Title.mp3", "wave.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    const std::string before = testenv::ReadFile(path);
    DBRecord r = RecordOf(path);
    r.Title = "New Title";
    EXPECT_FALSE(WriteTags(r));
    EXPECT_FALSE(RemoveTags(path));
    EXPECT_FALSE(StripId3v1Tag(path));
    std::string refused;
    EXPECT_FALSE(WriteRecordTags(r, &refused));
    // The write's refusal names the container found, while the removal's only says the file is not
    // MPEG audio.
    EXPECT_NE(refused.find(name[0] == 'A' ? "ASF/WMA" : "RIFF"), std::string::npos) << refused;
    refused.clear();
    EXPECT_FALSE(RemoveRecordTags(r, &refused));
    EXPECT_NE(refused.find("not MPEG audio"), std::string::npos) << refused;
    EXPECT_EQ(testenv::ReadFile(path), before);
    DBRecord read;
    // 77 is set beforehand, so any length taken from the data would show.
    read.Length = 77;
    ReadTags(path, read);
    EXPECT_EQ(read.Length, 77u);  // no MPEG data taken from it
    EXPECT_EQ(read.Title, "");
  }
}

// --- only MPEG audio takes an ID3v1 tag ------------------------------------------------------

// The names of the muxers (or encoders) the installed ffmpeg offers.
std::set<std::string> FfmpegOffers(const char* list) {
  const std::string out = testenv::MakeTempDir() + "/list.txt";
  // The list goes to a file, and anything on standard error is dropped.
  EXPECT_EQ(testenv::Run(std::string("ffmpeg -hide_banner ") + list + " > " + out + " 2>/dev/null"), 0);
  std::set<std::string> names;
  std::istringstream in(testenv::ReadFile(out));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string flags, name;
    // The second word of each line is the name; header lines add stray names that no lookup ever
    // asks for.
    if (words >> flags >> name) names.insert(name);
  }
  return names;
}

// Two seconds of a sine tone made by ffmpeg into the format, under an MPEG name.
std::string MadeByFfmpeg(const std::string& dir, const std::string& name, const std::string& options) {
  const std::string path = dir + "/" + name;
  // A 440 Hz tone of two seconds, encoded and muxed as the options say.
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=440:d=2 " + options + " " + ShellQuote(path);
  EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
  return path;
}

// A file that is not MPEG audio keeps every byte through every command's tag write and removal,
// each refused with its reason, and shows no length or bit rate (unless `measured`).
void ExpectRefusedAndKept(const std::string& path, const std::string& reason = "not MPEG audio",
                          bool measured = false) {
  const std::string before = testenv::ReadFile(path);
  ASSERT_FALSE(before.empty());
  DBRecord r = RecordOf(path);
  r.Title = "Never written";
  std::string why;
  // Each of the three entry points must refuse with the same reason in its text.
  EXPECT_FALSE(WriteTags(r, &why));
  EXPECT_NE(why.find(reason), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(WriteRecordTags(r, &why));
  EXPECT_NE(why.find(reason), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(RemoveRecordTags(r, &why));
  EXPECT_NE(why.find(reason), std::string::npos) << why;
  // StripId3v1Tag gives no reason, only false.
  EXPECT_FALSE(StripId3v1Tag(path));
  // Compared as one bool, so a failure does not print the whole file.
  EXPECT_EQ(testenv::ReadFile(path) == before, true) << "the file's bytes changed";
  // Measured files are MPEG audio inside RIFF and are read with a length; the caller checks that
  // length itself.
  if (measured) return;
  DBRecord read;
  ReadTags(path, read);
  EXPECT_EQ(read.Length, 0u);
  EXPECT_EQ(read.Bitrate, 0);
}

// The reason given for a file of another format.
std::string Holds(const std::string& format) {
  // The wording the refusals are expected to contain for a file of another format.
  return "its file holds " + format + " data, not MPEG audio";
}
const char* const kNotMpeg = "its file is not MPEG audio";
// The reason a write is refused for MPEG audio that is read from inside a RIFF/WAVE file.
const char* const kInRiff =
    "its MPEG audio lies inside a RIFF/WAVE file, where an ID3v1 tag would stand outside the RIFF chunks";

uint32_t Be32At(const std::string& b, size_t at) {
  // The four bytes at `at` as a big-endian number.
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

// A QuickTime file without its first atom.
std::string WithoutFirstAtom(const std::string& mov) {
  // An atom's first four bytes state its size big-endian, header included, so cutting that many
  // bytes drops the atom.
  return mov.substr(Be32At(mov, 0));
}

// The bytes with the four at `at` replaced.
std::string Renamed(std::string b, size_t at, const char* id) {
  // At offset 4 this replaces a QuickTime atom's type; at 0, a RIFF form's id.
  return b.replace(at, 4, id);
}

uint32_t Crc32(const std::string& bytes) {
  // Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum ZIP headers store: eight
  // shifts per byte, no table.
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

std::string Le16(uint16_t v) {
  return {char(v), char(v >> 8)};
}
std::string Le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A ZIP archive storing the member whole, behind `stub` (a self-extracting program's, or none).
std::string StoredZip(const std::string& stub, const std::string& member, const std::string& comment = "") {
  // The member's name inside the archive.
  const std::string name = "a.mp3";
  // CRC, compressed size and uncompressed size; the member is stored, so both sizes are equal.
  const std::string sizes =
      Le32(Crc32(member)) + Le32(uint32_t(member.size())) + Le32(uint32_t(member.size()));
  // Local header: signature, version 10, eight zero bytes for flags, method (0, stored), time and
  // date, the sizes, the name's length, no extra field, the name and the member itself.
  const std::string local = "PK\x03\x04" + Le16(10) + std::string(8, '\0') + sizes +
                            Le16(uint16_t(name.size())) + Le16(0) + name + member;
  // Central directory entry: versions 20 and 10, the same zeros and sizes, eight zero bytes for
  // the extra and comment lengths, disk and internal attributes, zero external attributes, and the
  // local header's offset, which is the stub's size.
  const std::string central = "PK\x01\x02" + Le16(20) + Le16(10) + std::string(8, '\0') + sizes +
                              Le16(uint16_t(name.size())) + std::string(8, '\0') + Le32(0) +
                              Le32(uint32_t(stub.size())) + name;
  // End record: four zero bytes of disk numbers, one entry on this disk and in all, the
  // directory's size and offset, then the comment. With a 1024-byte stub the local header sits at
  // 1024 and the directory right after it.
  return stub + local + central + "PK\x05\x06" + std::string(4, '\0') + Le16(1) + Le16(1) +
         Le32(uint32_t(central.size())) + Le32(uint32_t(stub.size() + local.size())) +
         Le16(uint16_t(comment.size())) + comment;
}

// What a tool run in `dir` makes of the MPEG file "a.mp3" (and a file "comment") into "out".
std::string ByTool(const std::string& dir, const std::string& mp3, const std::string& command,
                   const std::string& comment = "") {
  const std::string work = dir + "/tool";
  fs::create_directories(work);
  testenv::WriteFile(work + "/a.mp3", mp3);
  testenv::WriteFile(work + "/comment", comment);
  fs::remove(work + "/out");
  // "out" was removed first, so an "out" left by an earlier tool cannot pass for this one's.
  EXPECT_EQ(testenv::Run("cd " + ShellQuote(work) + " && " + command), 0) << command;
  return testenv::ReadFile(work + "/out");
}

// A small picture made by ffmpeg's encoder.
std::string ImageByFfmpeg(const std::string& dir, const std::string& encoder, const std::string& extension) {
  const std::string path = dir + "/picture." + extension;
  // One frame of a 16 by 16 red picture, written by the named encoder.
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 -c:v " + encoder + " " +
      ShellQuote(path);
  EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
  return testenv::ReadFile(path);
}

// MPEG audio in PES packets of the first audio stream, without pack headers.
std::string PesPackets(const std::string& audio) {
  std::string out;
  // Chunks of 2000 bytes, the last one shorter. The length counts the chunk and one header byte,
  // so a full chunk gives 2001, written 0x07 0xD1.
  for (size_t at = 0; at < audio.size(); at += 2000) {
    const std::string chunk = audio.substr(at, 2000);
    const size_t length = chunk.size() + 1;  // and the MPEG-1 header's one byte: no time stamps
    // 00 00 01 C0 is the start code of the first MPEG audio stream, and 0x0F is the header byte
    // that carries no time stamps.
    out += std::string("\0\0\x01\xC0", 4) + char(length >> 8) + char(length & 0xFF) + '\x0F' + chunk;
  }
  return out;
}

// A file that is no MPEG audio, whatever frames it holds, keeps every byte under an MPEG name, plain
// and with an ID3v1 tag an earlier write left on it; the refusal names what it is.
TEST_F(TagBinding, FilesOfOtherFormatsUnderAnMpegNameKeepEveryByte) {
  // What this ffmpeg offers decides which kinds can be made here.
  const std::set<std::string> muxers = FfmpegOffers("-muxers"), encoders = FfmpegOffers("-encoders");
  const std::string dir = testenv::MakeTempDir();
  const std::string mp3 = PlainAudio();
  // As some self-extracting archives start.
  const std::string script = "#!/bin/sh\nunzip \"$0\" -d \"${1:-.}\"\nexit $?\n";
  const struct Kind {
    const char* what;
    const char* muxer;    // "" for a file made by hand
    const char* encoder;  // "" for the muxer's own
    const char* options;
    std::function<std::string(const std::string& made)> shape;  // null: ffmpeg's file as it is
    std::string reason;
    bool measured = false;  // read as MPEG audio nonetheless
  } kinds[] = {
      {"AIFF", "aiff", "", "-f aiff", nullptr, Holds("AIFF")},
      {"AU", "au", "", "-f au", nullptr, kNotMpeg},
      {"CAF", "caf", "", "-f caf", nullptr, Holds("CAF")},
      {"AC-3", "ac3", "ac3", "-c:a ac3 -f ac3", nullptr, kNotMpeg},
      {"E-AC-3", "eac3", "eac3", "-c:a eac3 -f eac3", nullptr, kNotMpeg},
      {"ADTS AAC", "adts", "aac", "-c:a aac -f adts", nullptr, kNotMpeg},
      {"WavPack", "wv", "wavpack", "-c:a wavpack -f wv", nullptr, kNotMpeg},
      {"DTS", "dts", "dca", "-c:a dca -strict -2 -f dts", nullptr, kNotMpeg},
      {"TTA", "tta", "tta", "-c:a tta -f tta", nullptr, kNotMpeg},
      {"Wave64", "w64", "", "-f w64", nullptr, Holds("Sony Wave64")},
      {"Wave64 of MPEG audio", "w64", "libmp3lame", "-c:a libmp3lame -f w64", nullptr, Holds("Sony Wave64")},
      {"VOC", "voc", "", "-f voc", nullptr, kNotMpeg},
      {"IRCAM", "ircam", "", "-f ircam", nullptr, kNotMpeg},
      {"SoX", "sox", "", "-f sox", nullptr, kNotMpeg},
      {"PCM WAVE", "wav", "", "-f wav", nullptr, Holds("RIFF")},
      {"RF64 of PCM", "wav", "", "-f wav -rf64 always", nullptr, Holds("RF64")},
      {"RF64 of MPEG audio", "wav", "libmp3lame", "-c:a libmp3lame -f wav -rf64 always", nullptr, kInRiff,
       true},
      {"BW64 of PCM", "wav", "", "-f wav -rf64 always",
       [](const std::string& b) { return Renamed(b, 0, "BW64"); }, Holds("BW64")},
      {"BW64 of MPEG audio", "wav", "libmp3lame", "-c:a libmp3lame -f wav -rf64 always",
       [](const std::string& b) { return Renamed(b, 0, "BW64"); }, kInRiff, true},
      {"FLAC", "flac", "flac", "-c:a flac -f flac", nullptr, Holds("FLAC")},
      {"Ogg Vorbis", "ogg", "libvorbis", "-c:a libvorbis -f ogg", nullptr, Holds("Ogg")},
      {"MPEG-TS of Layer II", "mpegts", "mp2", "-c:a mp2 -f mpegts", nullptr, Holds("MPEG-TS")},
      {"MPEG program stream of Layer II", "mpeg", "mp2", "-c:a mp2 -f mpeg", nullptr, Holds("MPEG video")},
      {"FLV of MPEG audio", "flv", "libmp3lame", "-c:a libmp3lame -f flv", nullptr, Holds("FLV")},
      {"Matroska of MPEG audio", "matroska", "libmp3lame", "-c:a libmp3lame -f matroska", nullptr,
       Holds("Matroska")},
      {"AVI of MPEG audio", "avi", "libmp3lame", "-c:a libmp3lame -f avi", nullptr, Holds("RIFF")},
      {"NUT of MPEG audio", "nut", "libmp3lame", "-c:a libmp3lame -f nut", nullptr, "not MPEG audio"},
      {"ASF of MPEG audio", "asf", "libmp3lame", "-c:a libmp3lame -f asf", nullptr, Holds("ASF/WMA")},
      {"MP4 of MPEG audio", "mp4", "libmp3lame", "-c:a libmp3lame -f mp4", nullptr, Holds("MP4")},
      // QuickTime files need not start with "ftyp"; ffmpeg writes ftyp, wide, mdat, moov (or ftyp,
      // moov, ... when told to put the index first).
      {"QuickTime starting with wide", "mov", "libmp3lame", "-c:a libmp3lame -f mov", WithoutFirstAtom,
       Holds("QuickTime")},
      {"QuickTime starting with mdat", "mov", "libmp3lame", "-c:a libmp3lame -f mov",
       [](const std::string& b) { return WithoutFirstAtom(WithoutFirstAtom(b)); }, Holds("QuickTime")},
      {"QuickTime starting with moov", "mov", "libmp3lame", "-c:a libmp3lame -movflags +faststart -f mov",
       WithoutFirstAtom, Holds("QuickTime")},
      {"QuickTime starting with free", "mov", "libmp3lame", "-c:a libmp3lame -f mov",
       [](const std::string& b) { return Renamed(b, 4, "free"); }, Holds("QuickTime")},
      {"QuickTime starting with skip", "mov", "libmp3lame", "-c:a libmp3lame -f mov",
       [](const std::string& b) { return Renamed(b, 4, "skip"); }, Holds("QuickTime")},
      {"QuickTime starting with pnot", "mov", "libmp3lame", "-c:a libmp3lame -f mov",
       [](const std::string& b) { return Renamed(b, 4, "pnot"); }, Holds("QuickTime")},
      // Made by hand: what ffmpeg does not write.
      {"PES packets of MPEG audio", "", "", "", [&](const std::string&) { return PesPackets(mp3); },
       Holds("MPEG PES")},
      {"tar archive of an MPEG file", "", "", "",
       [&](const std::string&) {
         fs::create_directories(dir + "/member");
         testenv::WriteFile(dir + "/member/a.mp3", mp3);
         EXPECT_EQ(testenv::Run("tar -C " + ShellQuote(dir + "/member") + " -cf " +
                                ShellQuote(dir + "/a.tar") + " a.mp3"),
                   0);
         return testenv::ReadFile(dir + "/a.tar");
       },
       Holds("tar")},
      {"PDF holding an MPEG stream", "", "", "",
       [&](const std::string&) {
         return "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(mp3.size()) + " >>\nstream\n" + mp3 +
                "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
       },
       Holds("PDF")},
      {"ZIP storing an MPEG file", "", "", "", [&](const std::string&) { return StoredZip("", mp3); },
       Holds("ZIP")},
      // Images, archives and programs are told by their start, however they end.
      {"self-extracting ZIP", "", "", "",
       [&](const std::string&) { return StoredZip("MZ" + std::string(1022, '\x90'), mp3); },
       Holds("Windows program")},
      {"self-extracting ZIP with a comment", "", "", "",
       [&](const std::string&) { return StoredZip("MZ" + std::string(1022, '\x90'), mp3, "Made by hand"); },
       Holds("Windows program")},
      {"self-extracting ZIP with a long comment", "", "", "",
       [&](const std::string&) {
         return StoredZip("MZ" + std::string(1022, '\x90'), mp3, std::string(4000, 'c'));
       },
       Holds("Windows program")},
      {"ELF program with an MPEG file behind it", "", "", "",
       [&](const std::string&) { return testenv::ReadFile("/bin/true") + mp3; }, Holds("ELF program")},
      // A ZIP that no signature at the start tells is told by its end record, where unzip finds it.
      {"shell script with a ZIP behind it", "", "", "",
       [&](const std::string&) { return StoredZip(script, mp3); }, Holds("ZIP")},
      {"shell script with a ZIP behind it, a comment of 2 KB", "", "", "",
       [&](const std::string&) { return StoredZip(script, mp3, std::string(2048, 'c')); }, Holds("ZIP")},
      {"shell script with a ZIP behind it, a comment of 40 KB", "", "", "",
       [&](const std::string&) { return StoredZip(script, mp3, std::string(40960, 'c')); }, Holds("ZIP")},
      {"MPEG audio with a ZIP appended", "", "", "",
       [&](const std::string&) { return StoredZip(mp3, "notes\n"); }, Holds("ZIP")},
      // Appended as it was made, its offsets counting from its own start.
      {"MPEG audio with a ZIP of MPEG audio appended, a comment of 2 KB", "", "", "",
       [&](const std::string&) { return mp3 + StoredZip("", mp3, std::string(2048, 'c')); }, Holds("ZIP")},
      {"ZIP made by zip, with a long comment", "", "", "",
       [&](const std::string&) {
         return ByTool(dir, mp3, "zip -q -0 -z out.zip a.mp3 < comment && mv out.zip out",
                       std::string(4000, 'c'));
       },
       Holds("ZIP")},
      {"gzip", "", "", "", [&](const std::string&) { return ByTool(dir, mp3, "gzip -c -1 a.mp3 > out"); },
       Holds("gzip")},
      {"bzip2", "", "", "", [&](const std::string&) { return ByTool(dir, mp3, "bzip2 -c a.mp3 > out"); },
       Holds("bzip2")},
      {"xz", "", "", "", [&](const std::string&) { return ByTool(dir, mp3, "xz -c -0 a.mp3 > out"); },
       Holds("xz")},
      {"Zstandard", "", "", "",
       [&](const std::string&) { return ByTool(dir, mp3, "zstd -q -c -1 a.mp3 > out"); }, Holds("Zstandard")},
      {"PNG with an MPEG file behind it", "", "", "",
       [&](const std::string&) { return ImageByFfmpeg(dir, "png", "png") + mp3; }, Holds("PNG")},
      {"JPEG with an MPEG file behind it", "", "", "",
       [&](const std::string&) { return ImageByFfmpeg(dir, "mjpeg", "jpg") + mp3; }, Holds("JPEG")},
      {"GIF with an MPEG file behind it", "", "", "",
       [&](const std::string&) { return ImageByFfmpeg(dir, "gif", "gif") + mp3; }, Holds("GIF")},
  };
  std::vector<std::string> skipped;
  int n = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    std::string made;
    // Kinds with a muxer are made by ffmpeg and skipped when this ffmpeg lacks the muxer or the
    // encoder; kinds made by hand start from an empty `made`, and their shape builds the bytes.
    if (*k.muxer) {
      if (!muxers.count(k.muxer) || (*k.encoder && !encoders.count(k.encoder))) {
        skipped.push_back(std::string(k.what) + " (ffmpeg lacks " +
                          (muxers.count(k.muxer) ? k.encoder : k.muxer) + ")");
        continue;
      }
      made = testenv::ReadFile(MadeByFfmpeg(dir, "made.out", k.options));
    }
    const std::string bytes = k.shape ? k.shape(made) : made;
    ASSERT_FALSE(bytes.empty());
    // Each kind gets its own numbered name, so no kind reads a file left by another.
    const std::string path = dir + "/" + std::to_string(n++) + ".mp3";
    // Once plain and once with an ID3v1 block behind it, as an earlier write might have left;
    // neither may make the file take a tag.
    for (const std::string& left : {std::string(), Id3v1("Left", "Behind", 3)}) {
      SCOPED_TRACE(left.empty() ? "plain" : "with an ID3v1 tag on it");
      testenv::WriteFile(path, bytes + left);
      ExpectRefusedAndKept(path, k.reason, k.measured);
      // MPEG audio inside RF64 or BW64 is read as audio, and two seconds of tone give a length of
      // 1 or 2.
      if (k.measured) {
        DBRecord read;
        ReadTags(path, read);
        EXPECT_GE(read.Length, 1u);  // two seconds of the data chunk
        EXPECT_LE(read.Length, 2u);
      }
    }
  }
  for (const std::string& s : skipped) std::printf("not made, so not tried: %s\n", s.c_str());
  EXPECT_LT(skipped.size(), std::size(kinds) / 2);  // a build of ffmpeg that makes hardly any is no test
}

// An MPEG frame header Word of the given fields (padding and private bits clear).
std::string HeaderBytes(int version, int layer, int bitrateIndex, int sampleRateIndex, int mode = 0) {
  // Eleven sync bits, then the version (3 for MPEG 1, 2 for MPEG 2), the layer (1 for Layer III, 3
  // for Layer I), the protection bit set for no CRC, the bit rate index, the sample rate index and
  // the channel mode at bit 6. HeaderBytes(3, 1, 9, 0) gives FF FB 90 00.
  const uint32_t w = 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layer) << 17 | 1u << 16 |
                     uint32_t(bitrateIndex) << 12 | uint32_t(sampleRateIndex) << 10 | uint32_t(mode) << 6;
  return Be32(w);
}

// `count` frames of the header, their data zeros.
std::string FramesOf(const std::string& header, int count) {
  // The frame length FrameHeader gives includes the 4 header bytes, so each frame is the header
  // and length-4 zeros; at 128 kbit/s, 44100 Hz and Layer III that is 417 bytes.
  FrameHeader h;
  h.Load(reinterpret_cast<const uint8_t*>(header.data()));
  std::string out;
  for (int i = 0; i < count; ++i) out += header + std::string(size_t(h.GetFrameLength()) - 4, '\0');
  return out;
}

TEST_F(TagBinding, RandomBytesWithSyncWordsAreNoMpegAudio) {
  // 96 KiB from a fixed-seed linear congruential generator, so the noise is the same on every run.
  std::string noise(96 * 1024, '\0');
  uint32_t seed = 4711;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  const std::string header = HeaderBytes(3, 1, 9, 0);  // MPEG 1 Layer III, 128 kbit/s, 44100 Hz
  // Two whole frames of 417 bytes each, 834 bytes in all.
  const std::string two = FramesOf(header, 2);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"noise", noise},
      {"a frame header every 997 bytes",
       [&] {
         std::string b = noise;
         // A header every 997 bytes, a distance that matches no frame of this header, so no run of
         // frames forms.
         for (size_t at = 100; at + 4 < b.size(); at += 997) b.replace(at, 4, header);
         return b;
       }()},
      // Two frames in a row are not enough where more data follows them.
      {"two frames in a row amid noise", noise.substr(0, 5000) + two + noise.substr(5000)},
      {"headers of other layers and rates in a row",
       [&] {
         std::string b = noise.substr(0, 3000);
         // One frame each of three headers, each differing in layer or sample rate from the one
         // before.
         for (const std::string& h : {header, HeaderBytes(3, 2, 9, 0), HeaderBytes(3, 1, 9, 1)})
           b += FramesOf(h, 1);
         return b + noise.substr(3000);
       }()},
      // Free-format frames state no bit rate, so nothing measures them: they are not taken.
      {"free-format frames",
       [&] {
         std::string b;
         // Bit rate index 0 is free format: 20 such frames, each with 400 filler bytes.
         for (int i = 0; i < 20; ++i) b += HeaderBytes(3, 1, 0, 0) + std::string(400, '\x55');
         return b;
       }()},
  };
  const std::string dir = testenv::MakeTempDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is tried plain and with an ID3v1 block, which must not make the file MPEG audio.
    for (const std::string& back : {std::string(), Id3v1("Left", "Behind", 2)}) {
      testenv::WriteFile(dir + "/n.mp3", c.bytes + back);
      ExpectRefusedAndKept(dir + "/n.mp3");
    }
  }
}

TEST_F(TagBinding, MpegAudioOfEveryKindTakesATag) {
  const std::string dir = testenv::MakeTempDir();
  const std::string plain = PlainAudio();
  std::string junk(700, 'j');
  junk.replace(200, 4, HeaderBytes(3, 1, 5, 0));  // a stray header that starts no frames
  // The 22 bytes of an empty ZIP archive's end record, which has no central directory.
  const std::string emptyZipEnd = "PK\x05\x06" + std::string(18, '\0');
  // Audio whose last frame is cut, so that it ends in no whole frame.
  const std::string cut = plain.substr(0, plain.size() - 100);
  std::string zipEndInAudio = cut;
  // The end record goes 1000 bytes before the cut end, inside the audio; with no central directory
  // in front of it, it is no ZIP.
  zipEndInAudio.replace(cut.size() - 1000, emptyZipEnd.size(), emptyZipEnd);
  std::string zipEndAsComment = Id3v1("Title", "Artist", 5);
  // Offset 97 of the ID3v1 block is where the comment field starts, and the 22 bytes fit in its
  // 30.
  zipEndAsComment.replace(97, emptyZipEnd.size(), emptyZipEnd);
  const struct {
    const char* what;
    std::string bytes;
    bool measured;        // long enough for a length of a second or more
    bool tagged = false;  // its last 128 bytes are an ID3v1 tag
  } cases[] = {
      {"CBR", plain, true},
      {"VBR with a Xing header", testenv::ReadFile(Lame("v.mp3", "-V 2")), true},
      {"MPEG 2", testenv::ReadFile(Lame("m2.mp3", "-b 64 --resample 22.05")), true},
      {"MPEG 2.5", testenv::ReadFile(Lame("m25.mp3", "-b 16 --resample 8")), true},
      {"ID3v2 tag in front", testenv::ReadFile(Lame("t.mp3", "-b 128 --id3v2-only --tt Title")), true},
      {"Layer II", testenv::ReadFile(MadeByFfmpeg(dir, "l2.mp2", "-c:a mp2 -f mp2")), true},
      {"Layer I", FramesOf(HeaderBytes(3, 3, 12, 1), 200), true},  // 384 kbit/s, 48000 Hz
      {"MPEG 2 Layer I", FramesOf(HeaderBytes(2, 3, 14, 1), 100), false},
      {"three frames", FirstFrames(plain, 3), false},
      {"two frames", FirstFrames(plain, 2), false},
      {"junk between the ID3v2 tag and the first frame", Id3v2(Frame("TIT2", Latin1("Two"))) + junk + plain,
       true},
      // A ZIP is told by its end record with its central directory in front, and never in a tag.
      {"the last frame cut, an empty ZIP end record in the audio", zipEndInAudio, true},
      {"the last frame cut, an empty ZIP end record as the ID3v1 comment", cut + zipEndAsComment, true, true},
      {"an ID3v2.3 tag without a footer behind the audio, a ZIP in a frame",
       plain + Id3v2(Frame("PRIV", std::string("zip", 4) + StoredZip("", "notes\n"))), true},
      {"the same and an ID3v1 tag",
       plain + Id3v2(Frame("PRIV", std::string("zip", 4) + StoredZip("", "notes\n"))) +
           Id3v1("Title", "Artist", 5),
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/m.mp3";
    testenv::WriteFile(path, c.bytes);
    DBRecord read;
    ReadTags(path, read);
    EXPECT_GT(read.Bitrate, 0);
    if (c.measured) {
      EXPECT_GT(read.Length, 0u);
    }
    // The description's first letter picks out the case with junk between the tag and the audio.
    if (c.what[0] == 'j') {
      EXPECT_EQ(read.Bitrate, 128);  // the stray header's 64 kbit/s is not taken
    }
    DBRecord r = RecordOf(path);
    r.Title = "Written";
    std::string why;
    EXPECT_TRUE(WriteRecordTags(r, &why));
    EXPECT_EQ(why, "");
    // Every byte but the tag's is kept.
    const std::string body = c.tagged ? c.bytes.substr(0, c.bytes.size() - 128) : c.bytes;
    const std::string after = testenv::ReadFile(path);
    ASSERT_EQ(after.size(), body.size() + 128);
    EXPECT_TRUE(after.compare(0, body.size(), body) == 0);
    // The new block starts with "TAG" followed by the title.
    EXPECT_EQ(after.substr(body.size(), 10), "TAGWritten");
    EXPECT_TRUE(RemoveRecordTags(r, &why));
    EXPECT_EQ(why, "");
    // Removal takes the file back to exactly the body.
    EXPECT_TRUE(testenv::ReadFile(path) == body);
  }
}

// The offset of the RIFF chunk with the id, found by walking the chunks.
size_t RiffChunk(const std::string& riff, const char* id) {
  // Chunks start after the 12-byte RIFF header; each takes 8 header bytes, its size and a pad byte
  // when the size is odd, so a chunk of size 3 takes 12 bytes.
  for (size_t at = 12; at + 8 <= riff.size();) {
    const uint32_t size = uint8_t(riff[at + 4]) | uint8_t(riff[at + 5]) << 8 | uint8_t(riff[at + 6]) << 16 |
                          uint32_t(uint8_t(riff[at + 7])) << 24;
    if (riff.compare(at, 4, id) == 0) return at;
    at += 8 + size + (size & 1);
  }
  // Returns 0 after recording the failure, so the test goes on but is marked failed.
  ADD_FAILURE() << "no " << id << " chunk";
  return 0;
}

TEST_F(TagBinding, MpegAudioInRiffWaveIsReadButTakesNoTag) {
  const std::string dir = testenv::MakeTempDir();
  // ffmpeg puts MPEG audio in a WAVE file; the .mp3 name makes the binding treat it as MPEG.
  const std::string mp3 = testenv::ReadFile(MadeByFfmpeg(dir, "w3.mp3", "-c:a libmp3lame -b:a 96k -f wav"));
  const std::string mp2 = testenv::ReadFile(MadeByFfmpeg(dir, "w2.mp3", "-c:a mp2 -b:a 192k -f wav"));
  const size_t data = RiffChunk(mp3, "data"), fmt = RiffChunk(mp3, "fmt ");
  // The format tag at fmt+8 must be 0x55 for Layer III and 0x50 for Layer II, or the cases below
  // would not test what their names say.
  ASSERT_EQ(mp3.compare(fmt + 8, 2, "\x55\0", 2), 0);
  ASSERT_EQ(mp2.compare(RiffChunk(mp2, "fmt ") + 8, 2, "\x50\0", 2), 0);
  ASSERT_EQ(testenv::ReadFile(dir + "/w3.mp3").size() % 2, 0u);  // ffmpeg pads an odd data chunk
  // The bytes with `bytes` laid over them at `at`, the length unchanged.
  auto with = [](std::string b, size_t at, const std::string& bytes) {
    return b.replace(at, bytes.size(), bytes);
  };
  // A chunk "junk" of odd size 3; a pad byte must follow it for the chunks behind to be found.
  const std::string junkChunk = std::string("junk") + Le32(3) + "abc";
  const struct {
    const char* what;
    std::string bytes;
    int bitrate;  // 0: not read as MPEG audio
  } cases[] = {
      {"Layer III (0x55)", mp3, 96},
      {"Layer II (0x50)", mp2, 192},
      {"data size past the end of the file", with(mp3, data + 4, Le32(0xFFFFFFF0)), 96},
      {"a chunk of odd size and its pad byte before the data",
       mp3.substr(0, data) + junkChunk + '\0' + mp3.substr(data), 96},
      {"a chunk of odd size without its pad byte", mp3.substr(0, data) + junkChunk + mp3.substr(data), 0},
      {"a chunk before the data reaching past the end", with(mp3, fmt + 4, Le32(0x7FFFFFF0)), 0},
      {"PCM format", with(mp3, fmt + 8, std::string("\1\0", 2)), 0},
      {"no data chunk", with(mp3, data, "dat_"), 0},
      {"a thousand chunks before the data",
       [&] {
         std::string many;
         for (int i = 0; i < 1000; ++i) many += std::string("pad ") + Le32(0);
         return mp3.substr(0, data) + many + mp3.substr(data);
       }(),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool tagged : {false, true}) {
      const std::string path = dir + "/r.mp3";
      testenv::WriteFile(path, c.bytes + (tagged ? Id3v1("Riff title", "Riff artist", 6) : ""));
      DBRecord read;
      ReadTags(path, read);
      EXPECT_EQ(read.Bitrate, c.bitrate);
      // When read as audio, only the data chunk's two seconds count toward the length, and an
      // ID3v1 block at the end is read.
      if (c.bitrate) {
        EXPECT_GE(read.Length, 1u);  // two seconds, the data chunk alone counted
        EXPECT_LE(read.Length, 2u);
        EXPECT_EQ(read.Title, tagged ? "Riff title" : "");
        EXPECT_EQ(read.Track, tagged ? 6 : NoTrack);
      } else {
        EXPECT_EQ(read.Title, "");  // another RIFF file's last bytes are its own
      }
      // A file read as audio is refused because a tag would stand outside the chunks; any other
      // RIFF file is refused as RIFF data.
      ExpectRefusedAndKept(path, c.bitrate ? "outside the RIFF chunks" : "RIFF data, not MPEG audio",
                           c.bitrate);
    }
  }
}

TEST_F(TagBinding, EveryFailedWriteOrRemovalTellsWhy) {
  platform::ScriptedPrompter prompter;  // and shows nothing itself
  const std::string dir = testenv::MakeTempDir();
  // `remove` is false only where a removal has nothing to do, so its reason would differ.
  auto expectReason = [&](const std::string& path, const std::string& reason, bool remove = true) {
    SCOPED_TRACE(path);
    const std::string before = testenv::ReadFile(path);
    DBRecord r = RecordOf(path);
    r.Artist = "Changed";
    std::string why;
    EXPECT_FALSE(WriteRecordTags(r, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    if (remove) {
      why.clear();
      EXPECT_FALSE(RemoveRecordTags(r, &why));
      EXPECT_NE(why.find(reason), std::string::npos) << why;
    }
    EXPECT_TRUE(testenv::ReadFile(path) == before);
  };
  // MPEG audio named as WMA.
  testenv::WriteFile(dir + "/mpeg.wma", PlainAudio());
  // MPEG audio under a WMA name is named for what it holds.
  expectReason(dir + "/mpeg.wma", "its file holds MPEG audio, not WMA data");
  testenv::WriteFile(dir + "/text.wma", std::string(3000, 't'));
  expectReason(dir + "/text.wma", "its file is not WMA data");
  MakeWma(dir + "/cut.wma", {{"title", "Old"}});
  // Only the first 100 bytes of a real WMA file are left.
  testenv::WriteFile(dir + "/cut.wma", testenv::ReadFile(dir + "/cut.wma").substr(0, 100));
  expectReason(dir + "/cut.wma", "its WMA data is damaged or cut short");
  // Files of no tag type.
  testenv::WriteFile(dir + "/a.ogg", PlainAudio());
  expectReason(dir + "/a.ogg", "only MPEG and WMA files take tags");
  // Without the WMA library.
  MakeWma(dir + "/b.wma", {{"title", "Old"}});
  // Only the WMA library is unloaded; LoadTagLibraries below brings it back for the rest of the
  // test.
  UnloadWmaTags();
  expectReason(dir + "/b.wma", "the WMA tag library is not available");
  LoadTagLibraries();
  // A write that fails part way (a file-size limit, as on a full disk); its removal has nothing to do.
  testenv::WriteFile(dir + "/full.mp3", PlainAudio());
  {
    // The limit allows only 10 bytes past the audio, fewer than a 128-byte tag, so the write fails
    // partway.
    testenv::FileSizeLimit limit(PlainAudio().size() + 10);
    ASSERT_TRUE(limit.Active());
    expectReason(dir + "/full.mp3", "its file cannot be written", false);
  }
  // Another write holds the file while a tag is to be cut.
  testenv::WriteFile(dir + "/held.mp3", PlainAudio() + Id3v1("Held", "A"));
  {
    const int fd = ::open((dir + "/held.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An exclusive flock held through another opening of the file; both the removal and the write
    // must refuse with "in use" rather than wait.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    DBRecord r = RecordOf(dir + "/held.mp3");
    std::string why;
    EXPECT_FALSE(RemoveRecordTags(r, &why));
    EXPECT_EQ(why, "its file is in use");
    why.clear();
    EXPECT_FALSE(WriteRecordTags(r, &why));
    EXPECT_EQ(why, "its file is in use");
    ::close(fd);
  }
  // Nothing to remove is no failure.
  testenv::WriteFile(dir + "/plain.mp3", PlainAudio());
  DBRecord plain = RecordOf(dir + "/plain.mp3");
  std::string why = "untouched";
  // Nothing to remove returns false but clears `why`, which tells it apart from a failure.
  EXPECT_FALSE(RemoveRecordTags(plain, &why));
  EXPECT_EQ(why, "");
  EXPECT_TRUE(prompter.Shown().empty());
}

// Appends as another program would: through its own opening of the file, without the lock.
void AppendTo(const std::string& path, const std::string& bytes) {
  // O_APPEND writes at the end whatever the binding has read, and no lock is taken.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

// Between the analysis of the file and the change of its tag, another program acts: one that
// honours the lock cannot, one that does not is noticed, and the file ends with one tag at most
// and its audio as it was.
TEST_F(TagBinding, AnotherWriterBetweenAnalysisAndChangeLeavesOneTag) {
  platform::ScriptedPrompter prompter;
  const std::string dir = testenv::MakeTempDir();
  // The other program's tag, with its own title, artist and track.
  const std::string theirs = Id3v1("Theirs", "Tagger", 4);
  const struct {
    const char* what;
    std::string before;
    bool remove;
    std::function<void(const std::string& path)> meanwhile;
    std::string after;
    const char* reason;  // "" for none
  } cases[] = {
      {"a tag added before a write", PlainAudio(), false, [&](const std::string& p) { AppendTo(p, theirs); },
       PlainAudio() + theirs, "another program changed its file meanwhile"},
      {"a tag added after another was cut", PlainAudio() + Id3v1("Old", "A"), true,
       [&](const std::string& p) {
         // The other program cuts the old tag itself and appends its own, so the file no longer
         // matches what the binding analysed.
         ASSERT_EQ(::truncate(p.c_str(), off_t(PlainAudio().size())), 0);
         AppendTo(p, theirs);
       },
       PlainAudio() + theirs, "another program changed its file meanwhile"},
      // A writer that takes the lock first finds it held, and leaves the file alone.
      {"a writer that honours the lock", PlainAudio(), false,
       [&](const std::string& p) {
         const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         // LOCK_NB: while the hook runs the binding holds the lock, so the attempt fails and
         // nothing is appended.
         if (::flock(fd, LOCK_EX | LOCK_NB) == 0) AppendTo(p, theirs);
         ::close(fd);
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/race.mp3";
    testenv::WriteFile(path, c.before);
    int called = 0;
    // The hook runs once, after the binding has looked at the file and before it changes it; the
    // case's action happens there.
    SetBeforeTagChange([&](const std::string& p) {
      ++called;
      EXPECT_EQ(p, path);
      c.meanwhile(p);
    });
    DBRecord r = RecordOf(path);
    r.Title = "Ours";
    std::string why;
    const bool changed = c.remove ? RemoveRecordTags(r, &why) : WriteRecordTags(r, &why);
    EXPECT_EQ(called, 1);
    // A change succeeds exactly when no reason is expected.
    EXPECT_EQ(changed, !*c.reason);
    EXPECT_EQ(why, c.reason);
    const std::string after = testenv::ReadFile(path);
    // When the other program is noticed, the file is left as that program made it.
    if (*c.reason) {
      EXPECT_TRUE(after == c.after);
    } else {
      EXPECT_EQ(after.size(), PlainAudio().size() + 128);  // ours alone
      EXPECT_EQ(after.substr(PlainAudio().size(), 7), "TAGOurs");
    }
    // The audio is unchanged in every case.
    EXPECT_TRUE(after.compare(0, PlainAudio().size(), PlainAudio()) == 0);
  }
  SetBeforeTagChange(nullptr);
  EXPECT_TRUE(prompter.Shown().empty());
}

// id3lib takes a frame only when ten bytes of the tag are left from its start: a version 2.2 track
// frame of fewer than four data bytes ending a tag without padding was lost.
TEST_F(TagBinding, AShortLastFrameOfAVersion22TagIsRead) {
  // Frame22 adds a 6-byte header, so data of 1 to 4 bytes makes frames of 7 to 10 bytes; only the
  // last reaches the ten bytes id3lib needs.
  const struct {
    const char* what;
    std::string data;
    uint16_t track;
  } cases[] = {
      {"one byte", std::string(1, '\0'), 0},  // a track frame without text gives 0
      {"two bytes", Latin1("7"), 7},
      {"three bytes", Latin1("12"), 12},
      {"four bytes", Latin1("123"), 123},
  };
  for (const auto& c : cases) {
    for (const std::string& before : {std::string(), Frame22("TT2", Latin1("Title"))}) {
      SCOPED_TRACE(std::string(c.what) + (before.empty() ? ", alone" : ", behind a title"));
      const std::string path =
          WriteMpeg("s.mp3", Tag(2, 0, 0, before + Frame22("TRK", c.data)), Id3v1("V1", "V1", 99));
      DBRecord r;
      EXPECT_TRUE(ReadTags(path, r));
      EXPECT_EQ(r.Track, c.track);
      EXPECT_EQ(r.Title, before.empty() ? "V1" : "Title");
    }
  }
}

TEST_F(TagBinding, UntrustedStoredPathsAreRefusedBeforeTheFileIsTouched) {
  const std::string root = testenv::MakeTempDir();
  fs::create_directories(root + "/music");
  fs::create_directories(root + "/victim");
  const std::string victim = root + "/victim/v.mp3";
  testenv::WriteFile(victim, PlainAudio() + Id3v1("Victim", "Someone"));
  const std::string before = testenv::ReadFile(victim);
  // ".." in the file name, ".." in the folder, an absolute path as file name with no folder, and a
  // relative folder.
  const struct {
    std::string directory, fileName;
  } cases[] = {
      {root + "/music", "../victim/v.mp3"},
      {root + "/music/../victim", "v.mp3"},
      {"", victim},
      {"victim", "v.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory + " | " + c.fileName);
    DBRecord r;
    r.Directory = c.directory;
    r.FileName = c.fileName;
    r.FullPath = c.directory.empty() ? c.fileName : c.directory + "/" + c.fileName;
    if (c.directory == "victim") r.FullPath = victim;  // whatever the path, its parts decide
    r.Title = "Overwritten";
    // FileSize 5 shows whether a refused change still updates the record.
    r.FileSize = 5;
    std::string refused;
    EXPECT_FALSE(WriteRecordTags(r, &refused));
    EXPECT_NE(refused, "");
    refused.clear();
    EXPECT_FALSE(RemoveRecordTags(r, &refused));
    EXPECT_NE(refused, "");
    EXPECT_EQ(testenv::ReadFile(victim), before);
    EXPECT_EQ(r.FileSize, 5u);
  }
  // Named by its real folder and plain name, the same file is written, so the refusals above came
  // from the stored path and not from the file.
  DBRecord own = RecordOf(victim);  // the same file named as a scan names it
  EXPECT_TRUE(WriteRecordTags(own));
  EXPECT_NE(testenv::ReadFile(victim), before);
}

}  // namespace
