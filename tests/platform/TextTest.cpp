#include "platform/Text.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <thread>
#include <vector>

using namespace platform;

TEST(Text, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x8E\xB5", true},   // U+1F3B5
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // a lone continuation byte
      {"caf\xE9", false},           // Latin-1 "é"
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// The one decoder: each character of valid text, and U+FFFD for each byte that starts none.
TEST(Text, Utf8DecodingAndAsciiCheck) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xC0\x80\xED\xA0\x80z\xE2\x82";
  std::u32string decoded;
  for (size_t i = 0; i < text.size();) decoded += DecodeUtf8(text, i);
  EXPECT_EQ(decoded, U"a\u00E9\u20AC\U0001F3B5\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD");
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii("seventeen ascii b"));
  EXPECT_FALSE(IsAscii("sixteen asciI b\xC3\xA9"));  // found behind the first eight bytes
  EXPECT_FALSE(IsAscii("\x80"));
}

TEST(Text, SingleByteCodePagesRoundTrip) {
  // Windows-1252 differs from Latin-1 in 0x80..0x9F.
  EXPECT_EQ(Cp1252ToUtf8("\x80 \x93q\x94 caf\xE9"), "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D caf\xC3\xA9");
  EXPECT_EQ(Latin1ToUtf8("\x80\xE9"), "\xC2\x80\xC3\xA9");
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC caf\xC3\xA9"), "\x80 caf\xE9");
  // What the code page cannot hold, and bytes that are not UTF-8, become "?" one each.
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC\xC3\xA9\xE6\x97\xA5x"), "?\xE9?x");
  EXPECT_EQ(Utf8ToLatin1("a\xFF"
                         "b"),
            "a?b");
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5"), "?");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  // Catalogue text: valid UTF-8 stays, anything else is read as Windows-1252.
  EXPECT_EQ(CatalogueTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(CatalogueTextToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(Text, Utf16Decoding) {
  EXPECT_EQ(Utf16ToUtf8(u"A\u00E9\u65E5"), "A\xC3\xA9\xE6\x97\xA5");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83C, 0xDFB5}), "\xF0\x9F\x8E\xB5");
  // Lone surrogates, high or low, become U+FFFD and do not swallow the next character.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83C, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDFB5, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD83C}), "x\xEF\xBF\xBD");
  EXPECT_EQ(Utf16LeBytesToUtf8(std::string("A\0<\xD8\xB5\xDF", 6)), "A\xF0\x9F\x8E\xB5");
  EXPECT_EQ(Utf16LeBytesToUtf8(std::string("A\0B", 3)), "A\xEF\xBF\xBD");  // odd byte count
  EXPECT_EQ(Utf8ToUtf16("A\xF0\x9F\x8E\xB5"), (std::u16string{u'A', 0xD83C, 0xDFB5}));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("caf\xC3\xA9 \xE6\x97\xA5")), "caf\xC3\xA9 \xE6\x97\xA5");
}

TEST(Text, CutsOnCharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5z";  // a é 日 🎵 z
  EXPECT_EQ(CharCount(s), 5u);
  EXPECT_EQ(CharCount("a\xFF\xFE"), 3u);
  struct Case {
    size_t n;
    std::string chars, bytes;
  } cases[] = {
      {0, "", ""},
      {1, "a", "a"},
      {2, "a\xC3\xA9", "a"},
      {3, "a\xC3\xA9\xE6\x97\xA5", "a\xC3\xA9"},
      {4, s.substr(0, 10), "a\xC3\xA9"},
      {6, s, "a\xC3\xA9\xE6\x97\xA5"},
      {100, s, s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutChars(s, c.n), c.chars) << c.n;
    EXPECT_EQ(CutBytes(s, c.n), c.bytes) << c.n;
  }
  // Invalid bytes count as one character each and are kept as they are.
  EXPECT_EQ(CutChars("\xFF\xFE\xFD", 2), "\xFF\xFE");
}

// What reaches a terminal from outside: printable characters as they are, every control
// character and every byte of broken UTF-8 one "?" each, a cut only between characters.
TEST(Text, TerminalTextIsPrintableAndCutBetweenCharacters) {
  const size_t all = std::string_view::npos;
  const struct {
    const char* name;
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"plain", "Invalid MIT-MAGIC-COOKIE-1 key", all, "Invalid MIT-MAGIC-COOKIE-1 key"},
      {"empty", "", all, ""},
      {"other scripts and emoji stay", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", all,
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
      {"C0 controls", std::string("a\x1b[2J\r\n\t\0b", 10), all, "a?[2J????b"},
      {"DEL",
       "a\x7f"
       "b",
       all, "a?b"},
      {"C1 as UTF-8",
       "a\xC2\x9B"
       "31m\xC2\x80\xC2\x9F\xC2\xA0",
       all, "a?31m??\xC2\xA0"},
      {"C1 as a raw byte",
       "a\x9B"
       "31m",
       all, "a?31m"},
      {"Latin-1 text", "caf\xE9", all, "caf?"},
      {"a character cut short at the end", "ab\xE2\x82", all, "ab??"},
      {"overlong and surrogate sequences", "\xC0\xAF\xED\xA0\x80", all, "?????"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", all, "????"},
      {"a literal replacement character stays", "\xEF\xBF\xBD", all, "\xEF\xBF\xBD"},
      {"cut after whole characters", "a\xC3\xA9\xE6\x97\xA5z", 2, "a\xC3\xA9..."},
      {"cut at a character of four bytes", "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5", 1, "\xF0\x9F\x8E\xB5..."},
      {"a replaced control counts as one", "\xC2\x9B\xC2\x9B\xC2\x9B", 2, "??..."},
      {"exactly the limit is not cut", "abc", 3, "abc"},
      {"nothing kept", "abc", 0, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in, c.max), c.out) << c.name;
  // Every byte value alone, and every cut of a text with every kind: printable, and a prefix of
  // the whole.
  for (int b = 0; b < 256; ++b) {
    const std::string out = TerminalText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(out, b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : "?") << b;
  }
  const std::string mixed = "x\xC3\xA9\x1b\xC2\x9B\x9B\xE6\x97\xA5\xE2\x82\xF0\x9F\x8E\xB5y";
  const std::string whole = TerminalText(mixed);
  for (size_t n = 0; n <= 12; ++n) {
    const std::string cut = TerminalText(mixed, n);
    EXPECT_TRUE(IsValidUtf8(cut)) << n;
    const std::string kept = cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "...") == 0 && cut != whole
                                 ? cut.substr(0, cut.size() - 3)
                                 : cut;
    EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << n;
  }
}

TEST(Text, CaseFoldAndCompare) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Abba", "aBBA", true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},                // Été / éTÉ
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x82", true},  // Σας / σας (final sigma folds too)
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0", true},  // Cyrillic
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"a\xFF", "A\xFF", true},  // invalid bytes compare as they are
      {"a\xFF", "a\xFE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(CaseFold(c.a) == CaseFold(c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareNoCase("Banana", "apple"), 0);
  EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
  EXPECT_EQ(CompareNoCase("", ""), 0);
  EXPECT_EQ(CaseFold("MiXeD 123"), "mixed 123");
  EXPECT_EQ(ToUpper("caf\xC3\xA9"), "CAF\xC3\x89");
  EXPECT_EQ(ToLower("CAF\xC3\x89"), "caf\xC3\xA9");
}

TEST(Text, CollationFollowsTheLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::vector<std::string> words = {"Zebra", "\xC3\x84pfel", "birne", "Apfel"};  // Äpfel
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return Collate(a, b) < 0; });
  // Unlike a byte compare, "Ä" sorts among the "a"s and case does not split the list.
  EXPECT_EQ(words, (std::vector<std::string>{"Apfel", "\xC3\x84pfel", "birne", "Zebra"}));
  EXPECT_EQ(Collate("same", "same"), 0);
  // Each thread keeps its own collator.
  std::vector<int> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) results[i] += Collate("\xC3\x84pfel", "birne") < 0 ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(results, (std::vector<int>{200, 200, 200, 200}));
}

TEST(Text, CollationRanksIgnoreCaseAndKeyEachTextOnce) {
  struct Case {
    QLocale locale;
    std::vector<std::string> texts;
    std::vector<uint32_t> ranks;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany),
       {"Zebra", "\xC3\x84pfel", "birne", "apfel", "APFEL", "Birne", ""},
       {4, 2, 3, 1, 1, 3, 0}},
      {QLocale(QLocale::English, QLocale::UnitedStates), {"b", "B", "a", "c", "A"}, {1, 1, 0, 2, 0}},
      {QLocale(QLocale::English, QLocale::UnitedStates), {}, {}},
      {QLocale::c(), {"b", "B", "a", "c", "A"}, {1, 1, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    EXPECT_EQ(CollationRanksNoCase(views), c.ranks) << c.locale.name().toStdString();
  }
}

// A long list is keyed and sorted on several threads; its ranks must still order as the collation.
TEST(Text, CollationRanksOfALongListAgreeWithTheCollator) {
  std::vector<std::string> texts;
  uint32_t seed = 7;
  const char* parts[] = {"ab", "Ab", "\xC3\xA4", "z", "Zo", "o", " ", "1", "\xC3\x96l", "e"};
  for (int i = 0; i < 30000; ++i) {
    std::string t;
    for (int k = 0; k < 4; ++k)
      t += parts[(seed = seed * 1103515245 + 12345) >> 16 & 7 ? (seed >> 8) % 10 : 0];
    texts.push_back(t);
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
    QLocale::setDefault(locale);
    const std::vector<uint32_t> ranks = CollationRanksNoCase(views);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int k = 0; k < 20000; ++k) {
      const size_t a = (seed = seed * 1103515245 + 12345) % texts.size(), b = (seed >> 3) % texts.size();
      const int want = locale.language() == QLocale::C ? CaseFold(texts[a]).compare(CaseFold(texts[b]))
                                                       : collator.compare(QString::fromStdString(texts[a]),
                                                                          QString::fromStdString(texts[b]));
      const int got = ranks[a] < ranks[b] ? -1 : (ranks[a] > ranks[b] ? 1 : 0);
      ASSERT_EQ(got, want < 0 ? -1 : (want > 0 ? 1 : 0)) << texts[a] << " / " << texts[b];
    }
  }
}

TEST(Text, SubstituteIsTextual) {
  struct Case {
    std::string templ;
    std::initializer_list<std::string_view> args;
    std::string result;
  } cases[] = {
      {"xmms \"%s\"", {"/m/a b.mp3"}, "xmms \"/m/a b.mp3\""},
      {"%s and %s", {"one", "two"}, "one and two"},
      {"%s and %s", {"one"}, "one and "},
      {"100%% %s", {"done"}, "100% done"},
      {"%d %n %x %", {"ignored"}, "%d %n %x %"},  // never a printf format
      {"%s", {"%s%n%%"}, "%s%n%%"},               // arguments are not scanned again
  };
  for (const auto& c : cases) EXPECT_EQ(Substitute(c.templ, c.args), c.result) << c.templ;
}

// The compare, the equality and the fold must agree on every pair, including characters whose
// fold is ASCII (Kelvin sign, long s), which the ASCII fast paths must not treat differently.
TEST(Text, CaseInsensitiveFunctionsAgree) {
  const std::vector<std::string> texts = {
      "",
      "k",
      "K",
      "\xE2\x84\xAA",  // Kelvin sign
      "s",
      "S",
      "\xC5\xBF",  // long s
      "\xC3\x9F",
      "\xE1\xBA\x9E",  // ß and capital ẞ
      "ka",
      "\xE2\x84\xAA"
      "A",
      "kb",
      "a\xFF",
      "A\xFF",
      "a\xC3",
      "\xCF\x82",
      "\xCF\x83",
      "\xCE\xA3",
      "z",
      "Z",
      "{",
  };
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const auto& a : texts)
    for (const auto& b : texts) {
      const int byFold = sign(CaseFold(a).compare(CaseFold(b)));
      EXPECT_EQ(CompareNoCase(a, b), byFold) << a << " / " << b;
      EXPECT_EQ(EqualNoCase(a, b), byFold == 0) << a << " / " << b;
      const int collated = Collate(a, b);
      EXPECT_EQ(collated, -Collate(b, a)) << a << " / " << b;
      EXPECT_EQ(collated == 0, a == b) << a << " / " << b;
    }
  EXPECT_TRUE(
      EqualNoCase("\xE2\x84\xAA"
                  "A",
                  "ka"));
  EXPECT_TRUE(EqualNoCase("\xC5\xBF", "S"));
}
