/*
 * Checks Id3v1Tag: its genre list and lookup by name, parsing a 128-byte block into texts, year,
 * track and version, and building a block from the tag, each alone and as a round trip. Block lays
 * the fields out by hand at their offsets, so parsing is checked against bytes that Build did not
 * make. Most cases call Clear first, which leaves the genre at 255.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tracks/Id3v1tag.h"

namespace {

// Starts from a zero-filled block: "TAG" at 0, title at 3, artist at 33, album at 63, each up to
// 30 bytes, year at 93 up to 4, comment at 97 up to 30, genre at 127; longer inputs are cut and
// shorter ones leave zeros.
Id3v1Block Block(std::string_view title, std::string_view artist, std::string_view album,
                 std::string_view year, std::string_view comment30, uint8_t genre) {
  Id3v1Block b{};
  std::memcpy(b.data(), "TAG", 3);
  std::memcpy(b.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
  std::memcpy(b.data() + 33, artist.data(), std::min<size_t>(artist.size(), 30));
  std::memcpy(b.data() + 63, album.data(), std::min<size_t>(album.size(), 30));
  std::memcpy(b.data() + 93, year.data(), std::min<size_t>(year.size(), 4));
  std::memcpy(b.data() + 97, comment30.data(), std::min<size_t>(comment30.size(), 30));
  b[127] = genre;
  return b;
}

// Copies the bytes as they are, zeros included, so a field's padding is compared too.
std::string At(const Id3v1Block& b, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char*>(b.data()) + offset, size);
}

}  // namespace

TEST(Id3v1, GenreList) {
  std::set<std::string> names;
  // The GenreCount names must all differ: 148 of them, indices 0 to 147.
  for (int i = 0; i < GenreCount; ++i) names.insert(GenreNames[i]);
  EXPECT_EQ(names.size(), 148u);
  const struct {
    int index;
    const char* name;
  } spots[] = {{0, "Blues"},         {17, "Rock"},        {40, "AlternRock"},
               {67, "Psychadelic"},  {78, "Rock & Roll"}, {85, "Bebob"},
               {127, "Drum & Bass"}, {133, "Negerpunk"},  {136, "Christian Gangsta Rap"},
               {144, "Trash Metal"}, {147, "Synthpop"}};
  Id3v1Tag tag;
  tag.Clear();
  for (const auto& s : spots) {
    tag.SetGenreIndex(s.index);
    EXPECT_EQ(tag.GenreName(), s.name);
  }
  // Any index past the list reads as "---".
  for (int index : {148, 200, 255}) {
    tag.SetGenreIndex(index);
    EXPECT_EQ(tag.GenreName(), "---") << index;
  }
  tag.SetGenreIndex(256 + 17);  // only the low byte counts
  EXPECT_EQ(tag.Genre, 17);
}

TEST(Id3v1, GenreByName) {
  Id3v1Tag tag;
  tag.Clear();
  const struct {
    const char* name;
    int index;
  } cases[] = {{"rock", 17}, {"ROCK", 17},    {"hip-hop", 7}, {"Synthpop", 147},
               {"---", 255}, {"Polka!", 255}, {"", 255}};
  for (const auto& c : cases) {
    // Set to 3 first so that 255 shows the lookup gave it; the match ignores case, and an unknown
    // name, an empty one or "---" itself gives 255.
    tag.SetGenreIndex(3);
    tag.GenreName(c.name);
    EXPECT_EQ(tag.Genre, c.index) << c.name;
  }
}

TEST(Id3v1, ParseVersions) {
  Id3v1Tag tag;
  tag.Clear();

  // Byte 125 zero and 126 not: version 1.1 with a 28-byte comment.
  Id3v1Block b = Block("Title", "Artist", "Album", "1999", std::string(28, 'c'), 17);
  // Byte 125 zero and 126 nonzero make version 1.1, with the 28 comment bytes at 97 to 124.
  b[125] = 0;
  b[126] = 7;
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Version, Id3Version11);
  EXPECT_EQ(tag.Track, 7);
  EXPECT_EQ(tag.Comment, std::string(28, 'c'));
  EXPECT_EQ(tag.Title, "Title");
  EXPECT_EQ(tag.Artist, "Artist");
  EXPECT_EQ(tag.Album, "Album");
  EXPECT_EQ(tag.Year, 1999);
  EXPECT_EQ(tag.GenreName(), "Rock");

  // Both zero: version 1.0, the comment ends before byte 125; the track is left alone.
  b = Block("T", "", "", "", "short comment", 0);
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Version, Id3Version10);
  EXPECT_EQ(tag.Comment, "short comment");
  // The track still holds 7 from the parse before, so a version-1.0 parse does not reset it.
  EXPECT_EQ(tag.Track, 7);

  // A letter at 125: version 1.0 and all 30 bytes are comment.
  const std::string comment30 = "123456789012345678901234567890";
  b = Block("T", "", "", "", comment30, 0);
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Version, Id3Version10);
  EXPECT_EQ(tag.Comment, comment30);
}

TEST(Id3v1, ParseRefusesABlockWithoutTag) {
  Id3v1Tag tag;
  tag.Clear();
  tag.SetTitle("kept");
  Id3v1Block b = Block("Other", "", "", "", "", 1);
  // A lower-case t breaks the mark, so Parse refuses and leaves the tag as it was: the title from
  // SetTitle and genre 255 from Clear.
  b[0] = 't';
  EXPECT_FALSE(tag.Parse(b));
  EXPECT_EQ(tag.Title, "kept");
  EXPECT_EQ(tag.Genre, 255);
}

TEST(Id3v1, ParseTexts) {
  const struct {
    const char* yearChars;
    int year;
  } years[] = {{"  99", 99}, {"abcd", 0}, {"2004", 2004}, {" -12", -12}, {"12ab", 12}, {"", 0}};
  Id3v1Tag tag;
  // Years read as a leading integer: blanks skipped, a sign allowed, digits up to the first other
  // byte; with no digits the year is 0, so "12ab" is 12 and "abcd" 0.
  for (const auto& y : years) {
    tag.Clear();
    ASSERT_TRUE(tag.Parse(Block("", "", "", y.yearChars, "", 0)));
    EXPECT_EQ(tag.Year, y.year) << y.yearChars;
  }
  // Trailing blanks are not part of a text; a zero inside ends it, keeping the blanks before it,
  // which only the field's end loses.
  Id3v1Block b = Block("Padded                        ", std::string_view("Cut \0here", 9), "", "", "", 0);
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Title, "Padded");
  EXPECT_EQ(tag.Artist, "Cut ");
  b = Block("", std::string_view("Cut \0 \0", 7), "", "", "", 0);
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Artist, "Cut");
  // Latin-1 bytes become UTF-8.
  b = Block("Caf\xE9 \xC0 la cr\xE8me", "", "", "", "", 0);
  ASSERT_TRUE(tag.Parse(b));
  EXPECT_EQ(tag.Title, "Café À la crème");
}

TEST(Id3v1, ClearedTagWithATitleBuildsThisBlock) {
  Id3v1Tag tag;
  tag.Clear();
  tag.SetTitle("Only a title   ");
  Id3v1Block b;
  // Filling with 0xAA first shows that Build writes every one of the 128 bytes.
  b.fill(0xAA);
  ASSERT_TRUE(tag.Build(b));
  Id3v1Block want{};
  std::memcpy(want.data(), "TAG", 3);
  std::memcpy(want.data() + 3, "Only a title", 12);  // without its trailing blanks
  // Year 0 is written as four blanks, and the cleared genre as 255.
  std::memcpy(want.data() + 93, "    ", 4);
  want[127] = 255;
  EXPECT_EQ(b, want);
}

TEST(Id3v1, BuildYearAndTrack) {
  const struct {
    int year;
    const char* chars;
  } years[] = {{0, "    "}, {1999, "1999"}, {99, "  99"}, {12345, "1234"}, {-5, "  -5"}};
  Id3v1Tag tag;
  Id3v1Block b;
  for (const auto& y : years) {
    tag.Clear();
    tag.Year = y.year;
    tag.Build(b);
    // The year is right-aligned in four bytes, 99 as "  99" and -5 as "  -5"; 12345 keeps its
    // first four digits.
    EXPECT_EQ(At(b, 93, 4), y.chars) << y.year;
  }

  tag.Clear();
  tag.SetComment("123456789012345678901234567890");
  tag.SetTrack(7);
  // With a track set, the 30-letter comment is cut to 28 bytes so that byte 125 can be zero and
  // byte 126 hold the track.
  tag.Build(b);
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 7);
  EXPECT_EQ(At(b, 97, 28), "1234567890123456789012345678");

  // Track 0 is version 1.1 in memory but reads back as version 1.0.
  tag.Clear();
  tag.SetTrack(0);
  EXPECT_EQ(tag.Version, Id3Version11);
  EXPECT_EQ(tag.Track, 0);
  tag.Build(b);
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 0);
  Id3v1Tag back;
  back.Clear();
  ASSERT_TRUE(back.Parse(b));
  // Parsing sees byte 126 zero and takes version 1.0.
  EXPECT_EQ(back.Version, Id3Version10);

  for (int bad : {300, -5, 256}) {
    tag.SetTrack(3);
    // A track below 0 or above 255 drops the track to -1 and the version to 1.0, even after a
    // valid track.
    tag.SetTrack(bad);
    EXPECT_EQ(tag.Version, Id3Version10) << bad;
    EXPECT_EQ(tag.Track, -1) << bad;
  }
}

TEST(Id3v1, SetYearKeepsOnlyPlausibleYears) {
  Id3v1Tag tag;
  tag.Clear();
  tag.SetYear(1999);
  // Only years from 1000 to 3000 are taken; any other leaves 1999 in place.
  for (int bad : {0, 999, 3001, -2000, 5000}) {
    tag.SetYear(bad);
    EXPECT_EQ(tag.Year, 1999) << bad;
  }
  tag.SetYear(1000);
  EXPECT_EQ(tag.Year, 1000);
  tag.SetYear(3000);
  EXPECT_EQ(tag.Year, 3000);
}

TEST(Id3v1, TextsAreCutToThirtyLatin1Bytes) {
  const struct {
    std::string in;
    std::string stored;
    std::string block;  // the 30-byte field as written
  } cases[] = {
      {std::string(40, 'a'), std::string(30, 'a'), std::string(30, 'a')},
      // 30 accented letters are 60 bytes of UTF-8 but 30 of Latin-1: all kept.
      {[] {
         // Thirty-one accented letters are cut to 30: the limit counts Latin-1 bytes, not UTF-8
         // bytes.
         std::string s;
         for (int i = 0; i < 31; ++i) s += "é";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "é";
         return s;
       }(),
       std::string(30, '\xE9')},
      // What Latin-1 cannot hold becomes "?", one byte each.
      {"日本語のタイトル", "日本語のタイトル", std::string("????????") + std::string(22, '\0')},
      {"Euro € sign", "Euro € sign", std::string("Euro ? sign") + std::string(19, '\0')},
      // A text ends at its first zero, as the block would end it.
      {std::string("ab\0cd", 5), "ab", std::string("ab") + std::string(28, '\0')},
  };
  Id3v1Tag tag;
  Id3v1Block b;
  for (const auto& c : cases) {
    tag.Clear();
    tag.SetTitle(c.in);
    tag.SetArtist(c.in);
    tag.SetAlbum(c.in);
    // The same input goes to all four texts and each field of the built block must match it; the
    // comment gets all 30 bytes because no track is set.
    tag.SetComment(c.in);
    EXPECT_EQ(tag.Title, c.stored);
    EXPECT_EQ(tag.Artist, c.stored);
    EXPECT_EQ(tag.Album, c.stored);
    EXPECT_EQ(tag.Comment, c.stored);
    tag.Build(b);
    EXPECT_EQ(At(b, 3, 30), c.block);
    EXPECT_EQ(At(b, 33, 30), c.block);
    EXPECT_EQ(At(b, 63, 30), c.block);
    EXPECT_EQ(At(b, 97, 30), c.block);
  }
}

TEST(Id3v1, BuildAndParseRoundTrip) {
  Id3v1Tag a;
  a.Clear();
  a.SetTitle("Jóga");
  a.SetArtist("Björk");
  a.SetAlbum("Homogenic");
  a.SetComment("A comment that is long enough");
  a.SetYear(1997);
  a.SetTrack(2);
  // GenreName with a name sets the genre; reading it back gives the list's own spelling,
  // "Trip-Hop".
  a.GenreName("trip-hop");
  Id3v1Block b;
  ASSERT_TRUE(a.Build(b));
  Id3v1Tag c;
  c.Clear();
  ASSERT_TRUE(c.Parse(b));
  EXPECT_EQ(c.Title, "Jóga");
  EXPECT_EQ(c.Artist, "Björk");
  EXPECT_EQ(c.Album, "Homogenic");
  EXPECT_EQ(c.Comment, "A comment that is long enoug");  // 29 characters, cut to 28 by the track
  EXPECT_EQ(c.Year, 1997);
  EXPECT_EQ(c.Track, 2);
  EXPECT_EQ(c.Version, Id3Version11);
  EXPECT_EQ(c.GenreName(), "Trip-Hop");
}
