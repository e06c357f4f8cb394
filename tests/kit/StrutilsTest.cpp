/*
 * Checks the string helpers from kit/Strutils.h against fixed inputs. These cover word and field
 * splitting over a delimiter set, wildcard and part matching, XOR hex encoding, blank and padding
 * helpers, number conversions, and command-line switch lookup. Positions are 1-based byte offsets,
 * and 0 or an empty string means "none". UTF-8 text is split only between whole characters, so "?"
 * and lengths count characters rather than bytes.
 */
#include "kit/Strutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace kit;

namespace {
// Delimiter sets with a single member, shared by several tests.
const TSysCharSet kComma{','};
const TSysCharSet kSemi{';'};
}  // namespace

TEST(Strutils, WordsAndFields) {
  // Runs of delimiters count as one gap, so ",a,,b," holds just the two words "a" and "b".
  EXPECT_EQ(WordCount(",a,,b,", kComma), 2);
  EXPECT_EQ(ExtractWord(2, ",a,,b,", kComma), "b");
  EXPECT_EQ(ExtractWord(3, ",a,,b,", kComma), "");
  // Word numbers start at 1; an index of 0, a negative index or one past the last word gives an
  // empty word.
  EXPECT_EQ(ExtractWord(0, ",a,,b,", kComma), "");
  EXPECT_EQ(ExtractWord(-4, ",a,,b,", kComma), "");
  // The result is the 1-based byte offset of the word's first character: in ",a,,b," the "b" sits
  // at offset 5.
  EXPECT_EQ(WordPosition(2, ",a,,b,", kComma), 5);
  EXPECT_EQ(WordPosition(1, "", kComma), 0);
  int64_t pos = 0;
  // Also reports the word's start offset through pos: "yy" begins at byte 3 of "x yy".
  EXPECT_EQ(ExtractWordPos(2, "x yy", TSysCharSet{' '}, pos), "yy");
  EXPECT_EQ(pos, 3);
  // Unlike ExtractWord, each delimiter ends a field, so "a,,c" has three fields, "a", "" and "c",
  // and a fourth field does not exist.
  EXPECT_EQ(ExtractDelimited(3, "a,,c", kComma), "c");
  EXPECT_EQ(ExtractDelimited(2, "a,,c", kComma), "");
  EXPECT_EQ(ExtractDelimited(4, "a,,c", kComma), "");
  EXPECT_TRUE(IsWordPresent("bb", "a bb c", TSysCharSet{' '}));
  // Only a whole word matches, so "b" is not found inside "bb".
  EXPECT_FALSE(IsWordPresent("b", "a bb c", TSysCharSet{' '}));
  EXPECT_TRUE(IsEmptyStr("", kComma));
  EXPECT_TRUE(IsEmptyStr(",,", kComma));
  // The space is not in the set, so it counts as content.
  EXPECT_FALSE(IsEmptyStr(", ", kComma));
}

TEST(Strutils, WordsNeverSplitACharacter) {
  // "é" is C3 A9; a set holding A9 must not cut the character in two.
  TSysCharSet set{','};
  // Adds the second byte of the UTF-8 "é" to the set to check that the splitter compares whole
  // characters and not bytes.
  set.Add(0xA9);
  EXPECT_EQ(WordCount("caf\xC3\xA9,x", set), 2);
  EXPECT_EQ(ExtractWord(1, "caf\xC3\xA9,x", set), "caf\xC3\xA9");
  // A lone invalid byte is a character of its own and may be a delimiter.
  EXPECT_EQ(ExtractWord(2,
                        "a\xA9"
                        "b",
                        set),
            "b");
}

TEST(Strutils, ExtractSubstrWalk) {
  const std::string s = "a;;b";
  // pos is a 1-based cursor; each call returns the text up to the next delimiter and moves pos
  // just past that delimiter.
  int64_t pos = 1;
  EXPECT_EQ(ExtractSubstr(s, pos, kSemi), "a");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ExtractSubstr(s, pos, kSemi), "");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(ExtractSubstr(s, pos, kSemi), "b");
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ExtractSubstr(s, pos, kSemi), "");
  // At the end, pos stays at length + 1 (5 for "a;;b") and further calls give empty text.
  EXPECT_EQ(pos, 5);
  // A position before the text starts at its first character.
  pos = -3;
  EXPECT_EQ(ExtractSubstr(s, pos, kSemi), "a");
  EXPECT_EQ(pos, 3);
}

TEST(Strutils, ReplaceAndMake) {
  // Matches are replaced left to right without overlap: "aaa" becomes "b" followed by the leftover
  // "a".
  EXPECT_EQ(ReplaceStr("aaa", "aa", "b"), "ba");
  // An empty search text would match everywhere, so the input comes back unchanged.
  EXPECT_EQ(ReplaceStr("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceStr("a.b.c", ".", ".."), "a..b..c");  // inserted text is not rescanned
  EXPECT_EQ(MakeStr('x', 3), "xxx");
  EXPECT_EQ(MakeStr('x', 0), "");
  EXPECT_EQ(MS('x', -5), "");
}

TEST(Strutils, Wildcards) {
  // Each case gives a text, a pattern, whether case is ignored, and the expected result.
  struct Case {
    const char* text;
    const char* pattern;
    bool ignoreCase;
    bool match;
  } cases[] = {
      {"TForm1.1", "TForm1.*", false, true},
      {"TForm1", "TForm1.*", false, true},  // text ran out, pattern ends with "*"
      {"abc", "A?C", true, true},
      {"abc", "A?C", false, false},
      {"a", "*a*b", false, false},
      {"anything", "*", false, true},
      {"", "*", false, true},
      {"", "**", false, true},
      {"", "a", false, false},
      {"a", "", false, false},
      {"same", "same", false, true},
      {"file.mp3", "*.mp3", false, true},
      {"file.mp3x", "*.mp3", false, false},
      {"mp3", "*.mp3", false, false},  // the last part never reaches back before the text
      {"ab", "*abc", false, false},
      {"xaybz", "*a*b*", false, true},
      {"xaybz", "x*y*z", false, true},
      {"xayb", "x*y*z", false, false},
      {"abcd", "ab", false, false},
      {"ab", "abcd", false, false},
      {"ab", "ab*", false, true},
      {"caf\xC3\xA9", "caf?", false, true},  // "?" is one whole character
      {"caf\xC3\xA9", "caf??", false, false},
      {"\xC3\xA9t\xC3\xA9", "*?t?", false, true},
      {"\xC3\xA9T\xC3\xA9", "\xC3\x89t\xC3\x89", true, true},
  };
  // Streams the text and the pattern with a failure so that the failing case is visible.
  for (const Case& c : cases)
    EXPECT_EQ(IsWild(c.text, c.pattern, c.ignoreCase), c.match) << c.text << " ~ " << c.pattern;
}

TEST(Strutils, FindPartPositions) {
  // Returns the 1-based start of the first match, where "?" stands for any one character: "b?d"
  // matches "bcd" at 2.
  EXPECT_EQ(FindPart("b?d", "abcde"), 2);
  EXPECT_EQ(FindPart("cd", "abcde"), 3);
  EXPECT_EQ(FindPart("x", "abcde"), 0);
  // A part longer than the text, or an empty part, never matches and gives 0.
  EXPECT_EQ(FindPart("abcdef", "abcde"), 0);
  EXPECT_EQ(FindPart("?", "\xC3\xA9z"), 1);
  EXPECT_EQ(FindPart("z?", "\xC3\xA9zq"), 3);  // byte position
  EXPECT_EQ(FindPart("", "abc"), 0);
}

TEST(Strutils, XorRoundTrips) {
  // With an empty key each byte becomes two lowercase hex digits, so "a" encodes to "61".
  EXPECT_EQ(XorEncode("", "a"), "61");
  EXPECT_EQ(XorDecode("", "61"), "a");
  EXPECT_EQ(XorDecode("", "616"), "a");  // a trailing odd character is ignored
  EXPECT_EQ(XorDecode("", "zz"), " ");   // an unreadable pair gives a blank
  for (const std::string key : {"", "k", "secret key"}) {
    // The explicit length 12 keeps the embedded zero byte and the high bytes in the text, since a
    // plain literal would stop at the zero.
    const std::string text = std::string("Len_Value\0\xFF\x80", 12) + "64";
    const std::string hex = XorEncode(key, text);
    EXPECT_EQ(hex.size(), text.size() * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(XorDecode(key, hex), text) << key;
    // XOR with the same key twice gives back the original, so XorString undoes itself.
    EXPECT_EQ(XorString(key, XorString(key, text)), text);
  }
  EXPECT_EQ(XorString("", "abc"), "abc");
}

TEST(Strutils, BlanksAndPadding) {
  EXPECT_EQ(DelChars("a-b-c", '-'), "abc");
  EXPECT_EQ(DelSpace(" a b "), "ab");
  // DelBSpace strips only leading spaces and keeps the trailing space and tab; DelESpace does the
  // reverse.
  EXPECT_EQ(DelBSpace("  a \t"), "a \t");
  EXPECT_EQ(DelESpace("\t a  "), "\t a");
  EXPECT_EQ(DelRSpace("  a  "), "a");
  EXPECT_EQ(DelRSpace("   "), "");
  // Collapses each run of spaces to one space but keeps a single trailing space.
  EXPECT_EQ(DelSpace1("a   b  c "), "a b c ");
  EXPECT_EQ(Tab2Space("a\tb", 2), "a  b");
  // A negative tab width drops the tabs entirely.
  EXPECT_EQ(Tab2Space("a\tb", -1), "ab");
  EXPECT_EQ(AddChar('0', "7", 3), "007");
  EXPECT_EQ(AddCharR('.', "7", 3), "7..");
  // AddChar pads on the left up to the width; text already longer than the width is returned
  // unchanged.
  EXPECT_EQ(AddChar('0', "1234", 3), "1234");
  EXPECT_EQ(LeftStr("\xC3\xA9", 3), "\xC3\xA9  ");  // lengths count characters
  EXPECT_EQ(RightStr("ab", 4), "  ab");
  // The odd leftover space goes to the right: 7 - 2 = 5 spaces split as 2 before and 3 after.
  EXPECT_EQ(CenterStr("ab", 7), "  ab   ");
  EXPECT_EQ(CenterStr("abcdefgh", 4), "abcdefgh");
  EXPECT_EQ(Numb2USA("1234567"), "1,234,567");
  EXPECT_EQ(Numb2USA("123"), "123");
  EXPECT_EQ(Numb2USA(""), "");
}

TEST(Strutils, PositionsAndCopies) {
  // Occurrences may overlap: "aa" occurs in "aaaa" at 1, 2 and 3, so the third one is at 3 and
  // there is no fourth.
  EXPECT_EQ(NPos("aa", "aaaa", 3), 3);  // occurrences overlap
  EXPECT_EQ(NPos("aa", "aaaa", 4), 0);
  EXPECT_EQ(NPos("aa", "aaaa", 0), 0);
  EXPECT_EQ(NPos("", "aaaa", 1), 0);
  EXPECT_EQ(Copy2Symb("key=value", '='), "key");
  EXPECT_EQ(Copy2Symb("novalue", '='), "novalue");
  std::string s = "first   second third";
  // Copy2SpaceDel returns the first word and removes it, together with the spaces after it, from
  // s.
  EXPECT_EQ(Copy2SpaceDel(s), "first");
  EXPECT_EQ(s, "second third");
  s = "a=  b";
  // Copy2SymbDel leaves the symbol at the head of the remainder. When the symbol is missing, it
  // takes all of s and leaves it empty.
  EXPECT_EQ(Copy2SymbDel(s, '='), "a");
  EXPECT_EQ(s, "=  b");
  s = "alone";
  EXPECT_EQ(Copy2SymbDel(s, '='), "alone");
  EXPECT_EQ(s, "");
  // Each character that follows a delimiter from the set is upper-cased and the rest are lowered,
  // including non-ASCII letters.
  EXPECT_EQ(AnsiProperCase("hELLO wORLD-x", TSysCharSet{' ', '-'}), "Hello World-X");
  EXPECT_EQ(AnsiProperCase("\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", TSysCharSet{' '}),
            "\xC3\x89t\xC3\xA9 \xC3\x89t\xC3\xA9");
  // The quote character inside the text is doubled and the whole text is wrapped in quotes;
  // ExtractQuotedString reverses this.
  EXPECT_EQ(QuotedString("it's", '\''), "'it''s'");
  EXPECT_EQ(ExtractQuotedString("'it''s' rest", '\''), "it's");
  EXPECT_EQ(ExtractQuotedString("plain", '\''), "plain");
  // An unclosed quote still yields the text after it.
  EXPECT_EQ(ExtractQuotedString("'open", '\''), "open");
  EXPECT_LT(CompText("abc", "ABD"), 0);
  EXPECT_EQ(CompText("abc", "ABC"), 0);
  EXPECT_EQ(CompStr("b", "a"), 1);
}

TEST(Strutils, Numbers) {
  EXPECT_EQ(IntToRoman(1999), "MCMXCIX");
  EXPECT_EQ(IntToRoman(0), "");
  EXPECT_EQ(IntToRoman(-3), "");
  EXPECT_EQ(RomanToInt("mcmxcix"), 1999);
  // Any character that is not a Roman numeral makes the whole result 0; a leading minus negates
  // the value.
  EXPECT_EQ(RomanToInt("MC9"), 0);
  EXPECT_EQ(RomanToInt("-IV"), -4);
  EXPECT_EQ(RomanToInt(std::string(100000, 'M')), 100000000);
  // The result is upper-case hex, padded with zeros to the given digit count.
  EXPECT_EQ(Dec2Hex(255, 4), "00FF");
  EXPECT_EQ(D2H(-1, 1), "FFFFFFFF");
  EXPECT_EQ(Hex2Dec("ff"), 255);
  // A leading "$" is accepted as a hex prefix.
  EXPECT_EQ(Hex2Dec("$10"), 16);
  EXPECT_EQ(H2D("xyz"), 0);
  // Arguments are value, minimum digits and base: 255 in base 2 is "11111111", padded to 10
  // digits.
  EXPECT_EQ(Dec2Numb(255, 10, 2), "0011111111");
  EXPECT_EQ(Dec2Numb(0, 0, 16), "0");
  EXPECT_EQ(Dec2Numb(35, 0, 36), "Z");
  EXPECT_EQ(Dec2Numb(-1, 4, 10), "");
  EXPECT_EQ(Dec2Numb(10, 4, 0), "");  // no division by a zero base
  EXPECT_EQ(Dec2Numb(10, 4, 1), "");
  EXPECT_EQ(Dec2Numb(10, 4, 37), "");
  EXPECT_EQ(Dec2Numb(INT64_MAX, 0, 36), "1Y2P0IJ32E8E7");
  EXPECT_EQ(Numb2Dec("ff", 16), 255);
  EXPECT_EQ(Numb2Dec("Z", 36), 35);
  EXPECT_EQ(Numb2Dec("", 10), 0);
  EXPECT_EQ(Numb2Dec(std::string(40, '9'), 10), INT64_MAX);  // held, not wrapped
  // A text of blanks yields INT64_MIN.
  EXPECT_EQ(Numb2Dec(std::string(40, ' '), 10), INT64_MIN);
  // Arguments are value, digits and group size: 5 in four digits is "0101", and splitting it into
  // groups of 2 puts a space before each group.
  EXPECT_EQ(IntToBin(5, 4, 2), " 01 01");
  // With three digits "101", the groups are counted from the right, giving "1 01".
  EXPECT_EQ(IntToBin(5, 3, 2), "1 01");
  EXPECT_EQ(IntToBin(5, 4, 0), "0101");        // no division by a zero group
  EXPECT_EQ(IntToBin(-1, 40, 8).size(), 36u);  // at most 32 digits
  EXPECT_EQ(IntToBin(5, 0, 4), "");
}

TEST(Strutils, CommandLineSwitches) {
  const std::vector<std::string> params = {"-nosplash", "/Out", "file.txt", "x"};
  const TSysCharSet switches{'-', '/'};
  EXPECT_TRUE(FindCmdLineSwitch(params, "nosplash", switches, false));
  // The last argument turns on case-insensitive matching, so "out" matches "/Out" only when it is
  // true.
  EXPECT_TRUE(FindCmdLineSwitch(params, "out", switches, true));
  EXPECT_FALSE(FindCmdLineSwitch(params, "out", switches, false));
  // "file.txt" starts with "f", which is not a switch character, so no name matches it.
  EXPECT_FALSE(FindCmdLineSwitch(params, "ile.txt", switches, true));
  EXPECT_TRUE(FindCmdLineSwitch(params, "ile.txt", TSysCharSet{}, true));  // any first character
  // Returns the parameter that follows the matching switch, even when that parameter is itself a
  // switch. When the switch is last or missing, the result is empty.
  EXPECT_EQ(GetCmdLineArg(params, "OUT", switches), "file.txt");
  EXPECT_EQ(GetCmdLineArg(params, "nosplash", switches), "/Out");
  EXPECT_EQ(GetCmdLineArg({"-last"}, "last", switches), "");
  EXPECT_EQ(GetCmdLineArg(params, "missing", switches), "");
  EXPECT_EQ(StrToOem("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(OemToAnsiStr("abc"), "abc");
}
