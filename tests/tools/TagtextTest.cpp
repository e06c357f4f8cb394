/*
 * Tests the tag-text helpers: file-name sanitising, name and folder pattern expansion, splitting
 * file and folder names into tag fields, the text fixes, and the search and replace histories kept
 * in the registry. Most tests run a table of inputs through one function and compare the result.
 * Track gives each record the same comment, genre and file name, so the %c and %g placeholders
 * always have known values. The registry test expects nothing stored under the search history key
 * when it starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/Registry.h"
#include "tools/Tagtext.h"
#include "tracks/Dbrecord.h"

namespace {

// Track is left at NoTrack and year at 0 unless given, so the tests can see how missing numbers
// expand.
DBRecord Track(const char* artist, const char* title, const char* album = "", uint16_t track = NoTrack,
               int32_t year = 0) {
  DBRecord r;
  r.Artist = artist;
  r.Title = title;
  r.Album = album;
  r.Comment = "Note";
  r.Genre = "Rock";
  r.Track = track;
  r.Year = year;
  r.FileName = "old.mp3";
  return r;
}

}  // namespace

TEST(Sanitize, MapsWhatFileNamesMustNotHold) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"AC/DC", "AC-DC"},
      {"a:b|c", "a-b-c"},
      {"<x>\\y", "_x__y"},
      {"Who?*", "Who"},
      {"say \"hi\"", "say 'hi'"},
      {"tab\there\x01\x1f", "tabhere"},
      {"Dvořák – Ünïcödé", "Dvořák – Ünïcödé"},  // other characters pass whole
      {"", ""},
  };
  for (const Case& c : cases) {
    // The "pre-" prefix shows that AppendSanitized appends to existing text and does not replace
    // it; SanitizeFileName must then give the same mapping in place.
    std::string out = "pre-";
    AppendSanitized(out, c.in);
    EXPECT_EQ(out, std::string("pre-") + c.out) << c.in;
    std::string whole = c.in;
    SanitizeFileName(whole);
    EXPECT_EQ(whole, c.out) << c.in;
  }
}

TEST(NamePattern, EveryPlaceholder) {
  // "AC/DC" shows that fields are sanitised during expansion, and track 3 shows that %k pads to
  // two digits ("03").
  const DBRecord r = Track("AC/DC", "Title.", "Album", 3, 1979);
  struct Case {
    const char* pattern;
    const char* name;
    int count;
  } cases[] = {
      {"%a - %t.mp3", "AC-DC - Title..mp3", 2},  // "/" becomes "-", a trailing dot stays
      {"%b", "Album", 1},
      {"%c", "Note", 1},
      {"%g", "Rock", 1},
      {"%k %t", "03 Title.", 2},
      {"%y", "1979", 1},
      {"100%%", "100%", 0},
      {"end%", "end", 0},     // a trailing "%" gives nothing
      {"%x.mp3", ".mp3", 1},  // unknown: both go, counted
      {"%é.mp3", ".mp3", 1},  // the whole multi-byte character goes
      {"plain.mp3", "plain.mp3", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the count is set even when it is zero; "%%" and a lone trailing
    // "%" are not counted, but an unknown placeholder is.
    int count = -1;
    EXPECT_EQ(ExpandNamePattern(c.pattern, r, count), c.name) << c.pattern;
    EXPECT_EQ(count, c.count) << c.pattern;
  }
}

TEST(NamePattern, EmptyFieldsAreNotCountedNumbersAlwaysAre) {
  DBRecord r = Track("", "");
  r.Comment.clear();
  r.Genre.clear();
  int count = -1;
  EXPECT_EQ(ExpandNamePattern("%a - %t.mp3", r, count), " - .mp3");
  EXPECT_EQ(count, 0);
  // Empty text fields do not add to the count, but %k and %y always do: the default track prints
  // as "255" and the year as "0".
  EXPECT_EQ(ExpandNamePattern("%k%y", r, count), "2550");  // no track is 255, no year 0
  EXPECT_EQ(count, 2);
  // An explicit track of 255 gives the same text as no track, so the two cannot be told apart in a
  // name.
  r.Track = 255;
  EXPECT_EQ(ExpandNamePattern("%k", r, count), "255");
}

TEST(DirPattern, FieldsNameOneFolderEach) {
  DBRecord r = Track("AC/DC", "..", "", 7, 0);
  struct Case {
    const char* pattern;
    const char* dir;
  } cases[] = {
      {"/music/%a/%b", "/music/AC-DC/Unknown"},  // empty album: "Unknown"
      {"/music/%t", "/music/Unknown"},           // ".." is never a folder
      {"/music/%k-%y", "/music/7-0"},           {"/music/%%%q%", "/music/%"}, {"/music/%a", "/music/AC-DC"},
  };
  // In "/music/%%%q%", "%%" gives "%", the unknown "%q" vanishes and the trailing "%" is dropped,
  // which leaves "/music/%".
  for (const Case& c : cases) EXPECT_EQ(ExpandDirPattern(c.pattern, r, "Unknown"), c.dir) << c.pattern;
  // '?' is removed by sanitising, so nothing is left and the fallback passed by the caller
  // ("Unbekannt") is used instead of a fixed word.
  r.Artist = "???";  // nothing left after sanitising
  EXPECT_EQ(ExpandDirPattern("/m/%a", r, "Unbekannt"), "/m/Unbekannt");
  r.Artist = ".";
  EXPECT_EQ(ExpandDirPattern("/m/%a", r, "Unknown"), "/m/Unknown");
}

TEST(DirPattern, RootFolderAndNormalPaths) {
  struct Case {
    const char* pattern;
    const char* root;
  } cases[] = {
      {"/music/%a/%b", "/music"},
      {"/music/x%a", "/music"},
      {"/music/../data/%a", "/data"},
      {"/music/sorted", "/music/sorted"},
      {"/%a", "/"},
      {"music/%a", ""},
      {"", ""},
      {"%a/x", ""},
  };
  // The root is the normalised folder path before the component that holds the first placeholder,
  // so "/music/x%a" gives "/music"; relative or empty patterns give "".
  for (const Case& c : cases) EXPECT_EQ(PatternRootFolder(c.pattern), c.root) << c.pattern;
  // NormalPath merges doubled slashes, drops "." and a trailing slash, and resolves ".."; a ".."
  // at the root stays at "/".
  EXPECT_EQ(NormalPath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(NormalPath("/../.."), "/");
  EXPECT_TRUE(PathIsUnder("/music/a", "/music"));
  EXPECT_TRUE(PathIsUnder("/music", "/music"));
  // PathIsUnder compares whole components, so "/musical" is not under "/music", while a path
  // counts as under itself.
  EXPECT_FALSE(PathIsUnder("/musical/a", "/music"));
  EXPECT_FALSE(PathIsUnder("/etc", "/music"));
  EXPECT_TRUE(PathIsUnder("/etc", "/"));
}

TEST(Tokens, TakeToken) {
  struct Case {
    const char* text;
    bool taken;
    const char* token;
    const char* rest;
  } cases[] = {
      {"Artist - Title - Album", true, "Artist", "Title - Album"},
      {"one-two", true, "one", "two"},
      {"one  - two", true, "one ", "two"},  // only one blank before the dash goes
      {"(Band) Song", true, "Band", "Song"},
      {"[Band]-Song", true, "Band", "-Song"},
      {"(open - x", true, "(open", "x"},  // never closed: the dash rule
      {"(a]b", true, "(a]b", ""},
      {"nodash", true, "nodash", ""},
      {"- lead", true, "", "lead"},
      {"", false, "", ""},
  };
  // A bracketed token ends at its matching ')' or ']' and keeps whatever follows, dash included;
  // otherwise the token ends at the first dash and one blank on each side goes. Only empty text
  // returns false, and then the token is left alone.
  for (const Case& c : cases) {
    std::string_view text = c.text;
    std::string token = "unchanged";
    EXPECT_EQ(TakeToken(text, token), c.taken) << c.text;
    EXPECT_EQ(token, c.taken ? c.token : "unchanged") << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(Tokens, FillOrders) {
  struct Case {
    int order;
    const char* name;
    const char* artist;
    const char* title;
    const char* album;
  } cases[] = {
      {foArtistTitleAlbum, "A - T - B.mp3", "A", "T", "B"},
      {foTitleArtistAlbum, "T - A - B - more.mp3", "A", "T", "B - more"},
      {foTitleAlbumArtist, "T - B - A.mp3", "A", "T", "B"},
      {foArtistAlbumTitle, "A - B - T.mp3", "A", "T", "B"},
      {foAlbumArtistTitle, "B - A - T.mp3", "A", "T", "B"},
      {foAlbumTitleArtist, "B - T - A.mp3", "A", "T", "B"},
      {foArtistTitleAlbum, "(Band) Word.mp3", "Band", "Word", "old album"},
      {foArtistTitleAlbum, "Only.mp3", "Only", "old title", "old album"},
      {foArtistTitleAlbum, "x.y.z.mp3", "x.y.z", "old title", "old album"},
  };
  // The extension goes before splitting, and the last field in the order takes all remaining text
  // ("B - more"); fields with no token keep their old values.
  for (const Case& c : cases) {
    DBRecord r = Track("old artist", "old title", "old album");
    FillFromFileName(r, c.name, c.order);
    EXPECT_EQ(r.Artist, c.artist) << c.name;
    EXPECT_EQ(r.Title, c.title) << c.name;
    EXPECT_EQ(r.Album, c.album) << c.name;
  }
}

TEST(Tokens, DirectoryNameOverwrites) {
  DBRecord r = Track("", "");
  FillFromFileName(r, "File Artist - Song - File Album.mp3", foArtistTitleAlbum);
  // LastComponent ignores the trailing slash, and FillFromDirName overwrites artist and album
  // taken from the file name but leaves the title.
  FillFromDirName(r, LastComponent("/music/The Band - The Album/"), fdArtistAlbum);
  EXPECT_EQ(r.Artist, "The Band");
  EXPECT_EQ(r.Album, "The Album");
  EXPECT_EQ(r.Title, "Song");
  FillFromDirName(r, "Record - Person", fdAlbumArtist);
  EXPECT_EQ(r.Album, "Record");
  EXPECT_EQ(r.Artist, "Person");
  // A single token sets only the first field of the order.
  FillFromDirName(r, "Single", fdAlbumArtist);  // no rest: the second field stays
  EXPECT_EQ(r.Album, "Single");
  EXPECT_EQ(r.Artist, "Person");
  EXPECT_EQ(LastComponent("/"), "");
  EXPECT_EQ(LastComponent("/a/b"), "b");
}

TEST(TextFixes, EachFix) {
  struct Case {
    std::string (*fix)(std::string_view);
    const char* in;
    const char* out;
  } cases[] = {
      {ConvertPercent20, "a%20b%2020", "a b 20"},
      {ConvertPercent20, "%2%20", "%2 "},
      {ConvertDots, "a.b..c", "a b  c"},
      {ConvertUnderscores, "a_b__c", "a b  c"},
      {TrimSpaces, " \t x y \r\n", "x y"},
      {TrimSpaces, "   ", ""},
      {CapitalizeWords, "hELLO wORLD", "Hello World"},
      {CapitalizeWords, "don't stop", "Don't Stop"},
      {CapitalizeWords, "rock'n'roll", "Rock'n'roll"},
      {CapitalizeWords, "the beatles' song", "The Beatles' Song"},
      {CapitalizeWords, "émile zola", "émile Zola"},  // non-ASCII letters keep their case ...
      {CapitalizeWords, "aÉb cÖD", "AÉb CÖd"},        // ... and continue the word
      {CapitalizeWords, "x-ray 3rd", "X-Ray 3Rd"},
      {CapitalizeWords, "", ""},
  };
  // Only a complete "%20" is converted. In CapitalizeWords an apostrophe inside a word does not
  // start a new word, but a hyphen or digit does ("3Rd"). Non-ASCII letters keep their case yet
  // still count as part of the word, so the ASCII letters after them are lowered.
  for (const Case& c : cases) EXPECT_EQ(c.fix(c.in), c.out) << c.in;
}

TEST(TextFixes, ReplaceIgnoresCaseOfEveryLetter) {
  struct Case {
    const char* text;
    const char* search;
    const char* with;
    const char* out;
  } cases[] = {
      {"The Cat catalogue", "cat", "dog", "The dog dogalogue"},
      {"aaaa", "aa", "b", "bb"},  // no overlaps
      {"ÉCOLE école", "école", "x", "x x"},
      {"Straße STRASSE", "straße", "road", "road STRASSE"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", "S", "S"},
      {"keep", "", "x", "keep"},  // an empty search replaces nothing
      {"abc", "abcd", "x", "abc"},
      {"Mixed mIxEd", "MIXED", "", " "},
  };
  // Matching is left to right without overlaps and folds case letter by letter, non-ASCII
  // included, so "ß" matches "ß" but not "SS"; an empty replacement deletes the match.
  for (const Case& c : cases) EXPECT_EQ(ReplaceText(c.text, c.search, c.with), c.out) << c.text;
}

TEST(TextFixes, AppliedInOrderToFourFields) {
  DBRecord r = Track(" the_artist%20name ", "a.title", "an_album");
  r.Comment = "some comment";
  r.Genre = "hip_hop";
  TextFixes fixes;
  fixes.Percent20 = fixes.Dots = fixes.Underscores = fixes.Trim = fixes.Capitalize = true;
  fixes.Replace = true;
  fixes.Search = "NAME";
  fixes.ReplaceWith = "band";
  // Traced for the artist: trimmed, "%20" and "_" become spaces ("the artist name"), "NAME"
  // matches case-insensitively ("the artist band"), then capitalising gives "The Artist Band".
  // Only artist, title, album and comment are changed.
  ApplyFixes(r, fixes);
  EXPECT_EQ(r.Artist, "The Artist Band");  // replaced before capitalising
  EXPECT_EQ(r.Title, "A Title");
  EXPECT_EQ(r.Album, "An Album");
  EXPECT_EQ(r.Comment, "Some Comment");
  EXPECT_EQ(r.Genre, "hip_hop");  // never touched
}

TEST(Histories, UpdateKeepsTwentyAndNoDuplicates) {
  std::vector<std::string> items;
  // New entries go to the front and the list is cut to twenty, so after 21 entries "text0" is
  // gone.
  for (int i = 0; i < 21; ++i) UpdateHistory(items, "text" + std::to_string(i));
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front(), "text20");
  EXPECT_EQ(items.back(), "text1");  // the oldest is gone
  // A text already present, in any case, is not added again, and the front entry stays where it
  // was; empty text is ignored.
  UpdateHistory(items, "TEXT5");     // present, case ignored
  EXPECT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front(), "text20");
  UpdateHistory(items, "");
  EXPECT_EQ(items.front(), "text20");
}

TEST(Histories, RegistryRoundTrip) {
  EXPECT_TRUE(LoadHistory(SearchHistoryKey).empty());
  // The empty string is kept in the round trip, and storing a shorter list later replaces the
  // longer one completely.
  const std::vector<std::string> items = {"one", "Zwei", "", "trois"};
  StoreHistory(SearchHistoryKey, items);
  EXPECT_EQ(LoadHistory(SearchHistoryKey), items);
  StoreHistory(SearchHistoryKey, {"only"});
  EXPECT_EQ(LoadHistory(SearchHistoryKey), std::vector<std::string>{"only"});

  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(ReplaceHistoryKey, true));
  reg.WriteInteger("Count", 4);
  reg.WriteString("Text0", "a");
  reg.WriteString("Text1", "b");
  // The stored layout is a "Count" value plus "Text0", "Text1" and so on; reading stops at the
  // first value that is not a string.
  reg.WriteInteger("Text2", 5);  // not a text: the list ends here
  reg.WriteString("Text3", "d");
  EXPECT_EQ(LoadHistory(ReplaceHistoryKey), (std::vector<std::string>{"a", "b"}));
  reg.WriteInteger("Count", 1000);
  reg.WriteString("Text2", "c");
  for (int i = 3; i < 30; ++i) reg.WriteString("Text" + std::to_string(i), "x");
  // A count larger than the stored entries is capped at HistoryLimit, and without "Count" nothing
  // is loaded.
  EXPECT_EQ(LoadHistory(ReplaceHistoryKey).size(), HistoryLimit);
  reg.DeleteValue("Count");
  EXPECT_TRUE(LoadHistory(ReplaceHistoryKey).empty());
}
