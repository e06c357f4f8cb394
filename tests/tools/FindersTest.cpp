/*
 * Tests the finder functions: duplicate keys and FindDuplicates, long file names, text and record
 * search, and the text conversions for property fields. Records are built from a Spec, all in one
 * directory. Results are compared by file name in the order the function returns them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "tools/Dupes.h"
#include "tools/Propfields.h"
#include "tools/Searchcriteria.h"

namespace {

// Fields after the title default to empty or 0, so cases list only what they test.
struct Spec {
  const char* file;
  const char* artist;
  const char* title;
  const char* album = "";
  int32_t year = 0;
  const char* genre = "";
  const char* category = "";
  const char* label = "";
  const char* comment = "";
};

DBRecord* Add(DBManager& db, const Spec& s) {
  auto r = std::make_unique<DBRecord>();
  r->Directory = "/music/Some Folder";
  r->FileName = s.file;
  // The path includes the fixed directory, which the File criterion also searches.
  r->FullPath = std::string("/music/Some Folder/") + s.file;
  r->Artist = s.artist;
  r->Title = s.title;
  r->Album = s.album;
  r->Year = s.year;
  r->Genre = s.genre;
  r->Category = s.category;
  r->PathLabel = s.label;
  r->Comment = s.comment;
  r->LengthText = "03:00";
  return db.AppendRecord(std::move(r));
}

std::vector<std::string> Files(const std::vector<DBRecord*>& records) {
  std::vector<std::string> out;
  for (const DBRecord* r : records) out.push_back(r->FileName.str());
  return out;
}

using Names = std::vector<std::string>;

}  // namespace

// Each field in a key ends with a NUL, so "AB"+"C" and "A"+"BC" give different keys. With no field
// flags the key is empty.
TEST(DuplicateKeys, FieldsJoinWithASeparatorNoTagHolds) {
  DBRecord a, b;
  a.Artist = "AB";
  a.Title = "C";
  b.Artist = "A";
  b.Title = "BC";
  std::string ka, kb;
  DuplicateKey(a, dfArtist | dfTitle, ka);
  DuplicateKey(b, dfArtist | dfTitle, kb);
  EXPECT_NE(ka, kb);
  DuplicateKey(a, 0, ka);
  EXPECT_EQ(ka, "");

  DBRecord r;
  r.FileName = "f.mp3";
  r.Artist = "Ar";
  r.Title = "Ti";
  r.Album = "Al";
  r.Year = 0;
  r.Genre = "Ge";
  r.Comment = "Co";
  r.Track = NoTrack;
  r.Bitrate = VbrBitrate;
  r.LengthText = "01:02";
  std::string key;
  // With all flags the order is file, artist, title, album, year, genre, comment, track, bitrate
  // and length. Numbers are written in decimal, so year 0 gives "0".
  DuplicateKey(r, ~0u, key);
  using namespace std::string_literals;
  EXPECT_EQ(key,
            "f.mp3\0Ar\0Ti\0Al\0"
            "0\0Ge\0Co\0"
            "255\0"
            "65535\0"
            "01:02\0"s);
  DuplicateKey(r, dfLength | dfFile, key);  // the fixed order, whatever was ticked first
  EXPECT_EQ(key,
            "f.mp3\0"
            "01:02\0"s);
}

// For dfArtist the keys ignore case, so 1, 3, 4 and 7 share a key and 5 and 6 share the empty one.
// Each repeat is listed as met, and the first record of its key follows its first repeat: 3, 1, 4,
// 6, 5, 7. With no flags every key is empty, so 2 comes first, followed by 1. File names are all
// distinct, so dfFile finds nothing.
TEST(DuplicateKeys, FinderMarksEveryRepeatAndTheFirstOfItsKey) {
  DBManager db;
  Add(db, {"1", "Björk", "Joga"});
  Add(db, {"2", "Other", "x"});
  Add(db, {"3", "BJÖRK", "Joga"});  // case of every letter ignored
  Add(db, {"4", "björk", "Hyper"});
  Add(db, {"5", "", "a"});
  Add(db, {"6", "", "b"});  // two empty artists are duplicates
  Add(db, {"7", "björk", "joga"});
  EXPECT_EQ(Files(FindDuplicates(db, dfArtist)), (Names{"3", "1", "4", "6", "5", "7"}));
  EXPECT_EQ(Files(FindDuplicates(db, dfArtist | dfTitle)), (Names{"3", "1", "7"}));
  EXPECT_EQ(Files(FindDuplicates(db, 0)), (Names{"2", "1", "3", "4", "5", "6", "7"}));
  EXPECT_TRUE(FindDuplicates(db, dfFile).empty());
}

TEST(DuplicateKeys, FieldsDoNotRunIntoEachOther) {
  DBManager db;
  Add(db, {"1", "AB", "C"});
  Add(db, {"2", "A", "BC"});
  EXPECT_TRUE(FindDuplicates(db, dfArtist | dfTitle).empty());
}

// The 64 accented characters take 128 bytes yet pass a limit of 64, leaving only the 65-character
// name. Limits 63 and −1 catch all three names.
TEST(LongNames, CountCharactersNotBytes) {
  DBManager db;
  Add(db, {std::string(64, 'a').c_str(), "", ""});
  Add(db, {std::string(65, 'b').c_str(), "", ""});
  std::string accented;
  for (int i = 0; i < 64; ++i) accented += "é";  // 128 bytes, 64 characters
  Add(db, {accented.c_str(), "", ""});
  const auto found = FindLongNames(db, 64);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->FileName.size(), 65u);
  EXPECT_EQ(FindLongNames(db, 63).size(), 3u);
  EXPECT_EQ(FindLongNames(db, -1).size(), 3u);
}

// Matching ignores case and finds the pattern anywhere in the text. '*' matches any run of
// characters and '?' is literal. ';' separates alternatives and blanks belong to them. An empty
// pattern, or one of separators only, matches anything.
TEST(Search, TextCriteria) {
  struct Case {
    const char* text;
    const char* typed;
    bool match;
  } cases[] = {
      {"The Beatles", "beat", true},
      {"The Beatles", "BEATLES", true},
      {"Motörhead", "MOTÖR", true},  // case of every letter
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"Abba", "b*a", true},   // wildcards keep their meaning
      {"Abba", "b?a", false},  // "?" is no wildcard
      {"Who?", "o?", true},
      {"Abba", "a*a", true},
      {"Abba", "x*", false},
      {"Queen", "abba;queen", true},  // alternatives, each found anywhere
      {"Queen", "abba; ee", false},   // blanks belong to an alternative
      {"Queen", "uee;", true},
      {"Queen", ";", true},  // nothing but separators: no restriction
      {"", "a", false},
      {"anything", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchText(c.text, c.typed), c.match) << c.text << " / " << c.typed;
}

// An untouched SearchCriteria finds all four records. Category matches the exact number, so 3
// leaves out "31". Year must match the whole year, with '*' as its only wildcard.
TEST(Search, RecordCriteria) {
  DBManager db;
  Add(db, {"1.mp3", "The Beatles", "Help", "Help!", 1965, "Rock", "3", "CD 1", "remastered"});
  Add(db, {"2.mp3", "Beatles Tribute", "Yesterday", "", 1999, "Pop", "31", "CD 2"});
  Add(db, {"3.mp3", "Nobody", "Silence", "", 0, "A capella", "", "", ""});
  Add(db, {"4.mp3", "ABBA", "SOS", "", 1975, "", "3"});
  struct Case {
    void (*set)(SearchCriteria&);
    Names found;
  } cases[] = {
      {[](SearchCriteria&) {}, {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}},
      {[](SearchCriteria& c) { c.Artist = "BEATLES"; }, {"1.mp3", "2.mp3"}},
      {[](SearchCriteria& c) { c.File = "some folder"; },
       {"1.mp3", "2.mp3", "3.mp3", "4.mp3"}},  // the directory counts
      {[](SearchCriteria& c) { c.File = "3.MP3"; }, {"3.mp3"}},
      {[](SearchCriteria& c) { c.PathLabel = "cd"; }, {"1.mp3", "2.mp3"}},
      {[](SearchCriteria& c) { c.Genre = "rock"; }, {"1.mp3"}},
      {[](SearchCriteria& c) { c.Genre = "Acapella"; }, {}},  // not "A capella"
      {[](SearchCriteria& c) { c.Comment = "master"; }, {"1.mp3"}},
      {[](SearchCriteria& c) {
         c.CategoryActive = true;
         c.CategoryID = 3;
       },
       {"1.mp3", "4.mp3"}},  // exactly, not "31"
      {[](SearchCriteria& c) { c.Year = "19*"; }, {"1.mp3", "2.mp3", "4.mp3"}},
      {[](SearchCriteria& c) { c.Year = "197*"; }, {"4.mp3"}},
      {[](SearchCriteria& c) { c.Year = "197?"; }, {}},  // "?" is no wildcard
      {[](SearchCriteria& c) { c.Year = "1965"; }, {"1.mp3"}},
      {[](SearchCriteria& c) { c.Year = "196"; }, {}},  // the whole year
      {[](SearchCriteria& c) { c.Year = "0"; }, {"3.mp3"}},
      {[](SearchCriteria& c) { c.Year = "1965;1999"; }, {"1.mp3", "2.mp3"}},
      {[](SearchCriteria& c) {
         c.Artist = "beatles";
         c.Title = "yes";
       },
       {"2.mp3"}},
  };
  for (const Case& c : cases) {
    SearchCriteria criteria;
    c.set(criteria);
    // &c - cases is the case's index, printed on failure.
    EXPECT_EQ(Files(SearchRecords(db, criteria)), c.found) << &c - cases;
  }
}

// YearFromText accepts 1000 to 3000 and answers 0 otherwise. TrackFromText takes 0 to 65535 with
// surrounding blanks and a '+' allowed, and answers NoTrack for anything else.
TEST(PropertyFields, Conversions) {
  struct Case {
    const char* text;
    int32_t year;
    uint16_t track;
  } cases[] = {
      {"1999", 1999, 1999},  {"1000", 1000, 1000},        {"3000", 3000, 3000},
      {"999", 0, 999},       {"3001", 0, 3001},           {"", 0, NoTrack},
      {"abc", 0, NoTrack},   {"12a", 0, NoTrack},         {" 7 ", 0, 7},
      {"+8", 0, 8},          {"-1", 0, NoTrack},          {"65535", 0, 65535},
      {"65536", 0, NoTrack}, {"99999999999", 0, NoTrack},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YearFromText(c.text), c.year) << c.text;
    EXPECT_EQ(TrackFromText(c.text), c.track) << c.text;
  }
  // NoTrack prints as empty text. CategoryNumber answers 0 for empty or non-numeric text.
  EXPECT_EQ(TrackText(NoTrack), "");
  EXPECT_EQ(TrackText(7), "7");
  EXPECT_EQ(CategoryNumber("12"), 12);
  EXPECT_EQ(CategoryNumber(""), 0);
  EXPECT_EQ(CategoryNumber("x"), 0);
}
