/*
 * Implements the kit's text, number-text and command-line routines over UTF-8 byte strings. The
 * anonymous helpers CharLen, IsDelim and Boundary let every scan step over whole characters.
 * Decode turns text into one code unit per character, plus byte offsets, so the wildcard matchers
 * (FindPart, IsWild) can let "?" stand for one character and still report byte positions. Word,
 * field and substring routines share one delimiter model: a TSysCharSet bit per byte, tested only
 * against single-byte characters. Case and collation go to the platform layer and hex parsing to
 * the class library. Command-line lookups read parameters from Qt when an application object
 * exists, and from /proc/self/cmdline otherwise.
 */
#include "kit/Strutils.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "classlib/NumText.h"
#include "platform/Text.h"

namespace kit {

namespace {

// Bytes of the character that starts at byte i: a well-formed UTF-8 sequence, else one byte.
size_t CharLen(std::string_view s, size_t i) {
  // Lead bytes 0xC0, 0xC1 and 0xF5 and above, and stray continuation bytes, keep n at 1, so they
  // count as single-byte characters.
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = 1;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4;
  // A sequence cut off by the end of the text, or with a byte that is not 10xxxxxx, falls back to
  // one byte, so each invalid byte is stepped over on its own.
  if (n == 1 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// A single-byte character that is in the set.
bool IsDelim(std::string_view s, size_t i, const TSysCharSet& delims) {
  // Requiring length 1 keeps a set member from matching a lead or continuation byte inside a
  // multi-byte character.
  return CharLen(s, i) == 1 && delims.Contains(static_cast<unsigned char>(s[i]));
}

// The character boundary at or after byte i (a position inside a character moves to its end).
size_t Boundary(std::string_view s, size_t i) {
  // Walks from the start because a position cannot be moved backwards safely: for a 3-byte
  // character at offset 0 and i = 1, at goes 0 then 3, giving 3.
  size_t at = 0;
  while (at < i && at < s.size()) at += CharLen(s, at);
  return std::min(at, s.size());
}

// Text as units, one per character, and each unit's byte offset. An invalid byte becomes a unit
// of its own that no pattern character can be taken for.
struct Units {
  // Code points for valid sequences; invalid single bytes are mapped above 0x10FFFF.
  std::u32string units;
  // One more entry than units: the final entry is s.size(), so offsets[k] is valid for any unit
  // index k up to the unit count.
  std::vector<size_t> offsets;
};

Units Decode(std::string_view s) {
  Units u;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLen(s, i);
    char32_t c = static_cast<unsigned char>(s[i]);
    // Bytes 0x80..0xFF that stand alone become 0x110080..0x1100FF, so a "?" in the pattern still
    // consumes them but no literal pattern character equals them.
    if (n == 1 && c >= 0x80) {
      c = 0x110000 + c;  // outside Unicode: never equal to a real character
    } else if (n > 1) {
      // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07 for n = 2, 3, 4); e.g. C3 A9 gives
      // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
      c &= 0xFF >> (n + 1);
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    u.units.push_back(c);
    u.offsets.push_back(i);
    i += n;
  }
  u.offsets.push_back(s.size());
  return u;
}

// Caller guarantees at + part.size() <= text.size(); a "?" in the part matches any unit, including
// an invalid-byte unit.
bool UnitsMatchAt(const std::u32string& part, const std::u32string& text, size_t at) {
  for (size_t k = 0; k < part.size(); ++k)
    if (part[k] != U'?' && part[k] != text[at + k]) return false;
  return true;
}

// First index at or after `from` where the part matches, "?" matching any one character.
size_t FindUnits(const std::u32string& part, const std::u32string& text, size_t from) {
  // An empty part is reported as not found rather than matching everywhere.
  if (part.empty() || part.size() > text.size()) return std::u32string::npos;
  for (size_t at = from; at + part.size() <= text.size(); ++at)
    if (UnitsMatchAt(part, text, at)) return at;
  return std::u32string::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares n with the character count, but inserts single bytes of c: "é" (two bytes, one
// character) padded to 3 gains two copies of c; n at or below the count leaves s unchanged.
std::string Pad(std::string_view s, char c, int64_t n, bool left) {
  const auto have = static_cast<int64_t>(platform::CharCount(s));
  std::string out(s);
  if (n > have) out.insert(left ? 0 : out.size(), static_cast<size_t>(n - have), c);
  return out;
}

std::vector<std::string> ProgramParameters() {
  std::vector<std::string> params;
  // Qt's argument list is used only while a QCoreApplication exists; index 0 is the program and is
  // skipped.
  if (QCoreApplication::instance()) {
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) params.push_back(args[i].toStdString());
    return params;
  }
  // Without Qt the kernel's NUL-separated command line is read; the first field (the program) is
  // dropped and only fields closed by a NUL are taken.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    if (!first) params.push_back(all.substr(start, i - start));
    first = false;
    start = i + 1;
  }
  return params;
}

// a + b and a * b, held at the 64-bit range.
int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // Signed addition overflows only when both operands share a sign, so b's sign tells which limit
  // was passed.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t SatMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // The sign of the true product follows the operands' signs, picking min or max.
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

TSysCharSet::TSysCharSet(std::initializer_list<char> chars) {
  // The cast maps negative char values (bytes 0x80 and up) to 128..255 instead of out-of-range
  // indices.
  for (char c : chars) bits_.set(static_cast<unsigned char>(c));
}

TSysCharSet TSysCharSet::Of(std::string_view chars) {
  TSysCharSet set;
  for (char c : chars) set.Add(static_cast<unsigned char>(c));
  return set;
}

TSysCharSet& TSysCharSet::AddRange(unsigned char first, unsigned char last) {
  // An unsigned int loop variable lets last = 255 end the loop; an unsigned char would wrap to 0
  // and never stop. first > last adds nothing.
  for (unsigned c = first; c <= last; ++c) bits_.set(c);
  return *this;
}

bool IsEmptyStr(std::string_view s, const TSysCharSet& emptyChars) {
  // Empty text counts as empty; a multi-byte character is never in the set, so any one makes the
  // result false.
  for (size_t i = 0; i < s.size(); i += CharLen(s, i))
    if (!IsDelim(s, i, emptyChars)) return false;
  return true;
}

std::string ReplaceStr(std::string_view s, std::string_view srch, std::string_view replace) {
  if (srch.empty()) return std::string(s);
  std::string out;
  size_t from = 0;
  // Scans left to right for non-overlapping matches, resuming after each one: "aaa" with "aa"
  // replaced by "b" gives "ba".
  for (size_t at; (at = s.find(srch, from)) != std::string_view::npos; from = at + srch.size()) {
    out.append(s, from, at - from);
    out.append(replace);
  }
  out.append(s, from);
  return out;
}

std::string MakeStr(char c, int64_t n) {
  // Zero or negative counts give an empty string.
  return n > 0 ? std::string(static_cast<size_t>(n), c) : std::string();
}

std::string MS(char c, int64_t n) {
  return MakeStr(c, n);
}

int64_t WordCount(std::string_view s, const TSysCharSet& delims) {
  int64_t count = 0;
  bool inWord = false;
  // A word starts at each non-delimiter that follows a delimiter or the start: "  a bc " with
  // blank delimiters counts 2.
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    const bool delim = IsDelim(s, i, delims);
    if (!delim && !inWord) ++count;
    inWord = !delim;
  }
  return count;
}

int64_t WordPosition(int64_t n, std::string_view s, const TSysCharSet& delims) {
  if (n <= 0) return 0;
  int64_t count = 0;
  bool inWord = false;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    const bool delim = IsDelim(s, i, delims);
    // Returns the 1-based byte position of the n-th word's first character, or 0 when there are
    // fewer than n words.
    if (!delim && !inWord && ++count == n) return static_cast<int64_t>(i) + 1;
    inWord = !delim;
  }
  return 0;
}

std::string ExtractWordPos(int64_t n, std::string_view s, const TSysCharSet& delims, int64_t& pos) {
  pos = WordPosition(n, s, delims);
  if (pos == 0) return {};
  const size_t start = static_cast<size_t>(pos - 1);
  size_t end = start;
  while (end < s.size() && !IsDelim(s, end, delims)) end += CharLen(s, end);
  return std::string(s.substr(start, end - start));
}

std::string ExtractWord(int64_t n, std::string_view s, const TSysCharSet& delims) {
  int64_t pos = 0;
  return ExtractWordPos(n, s, delims, pos);
}

std::string ExtractDelimited(int64_t n, std::string_view s, const TSysCharSet& delims) {
  // Unlike words, each delimiter closes a field, so adjacent delimiters give empty fields: with
  // ',' in "a,,b", field 2 is "" and field 3 is "b".
  if (n <= 0) return {};
  int64_t field = 1;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    if (!IsDelim(s, i, delims)) continue;
    if (field == n) return std::string(s.substr(start, i - start));
    ++field;
    // i + 1 is safe because a matching delimiter is always a single byte.
    start = i + 1;
  }
  return field == n ? std::string(s.substr(start)) : std::string();
}

std::string ExtractSubstr(std::string_view s, int64_t& pos, const TSysCharSet& delims) {
  // pos is a 1-based cursor kept between calls: "ab,cd" from pos 1 returns "ab" and leaves pos 4;
  // the next call returns "cd" with pos 6, past the end, so a further call returns "".
  if (pos < 1) pos = 1;
  if (pos > static_cast<int64_t>(s.size())) return {};
  // A position inside a multi-byte character is moved to that character's end before reading.
  const size_t start = Boundary(s, static_cast<size_t>(pos - 1));
  size_t i = start;
  while (i < s.size() && !IsDelim(s, i, delims)) i += CharLen(s, i);
  std::string result(s.substr(start, i - start));
  if (i < s.size()) ++i;  // past the delimiter
  pos = static_cast<int64_t>(i) + 1;
  return result;
}

bool IsWordPresent(std::string_view w, std::string_view s, const TSysCharSet& delims) {
  // Compares whole words exactly and case-sensitively, re-extracting each word from the start of
  // s.
  const int64_t count = WordCount(s, delims);
  for (int64_t i = 1; i <= count; ++i)
    if (ExtractWord(i, s, delims) == w) return true;
  return false;
}

int64_t FindPart(std::string_view helpWilds, std::string_view inputStr) {
  // Without "?" a plain byte search suffices; an empty pattern gives 0.
  if (helpWilds.find('?') == std::string_view::npos) {
    const size_t at = helpWilds.empty() ? std::string_view::npos : inputStr.find(helpWilds);
    return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
  }
  const Units part = Decode(helpWilds);
  const Units text = Decode(inputStr);
  const size_t at = FindUnits(part.units, text.units, 0);
  // The unit index is turned back into a 1-based byte position through the offsets table.
  return at == std::u32string::npos ? 0 : static_cast<int64_t>(text.offsets[at]) + 1;
}

bool IsWild(std::string_view inputStr, std::string_view wilds, bool ignoreCase) {
  // Identical texts match before any wildcard handling, even when both are empty.
  if (inputStr == wilds) return true;
  std::string pattern(wilds);
  // Runs of "*" collapse to one, so "**" behaves as "*".
  for (size_t at; (at = pattern.find("**")) != std::string::npos;) pattern.erase(at, 1);
  if (pattern == "*") return true;
  std::string input(inputStr);
  if (ignoreCase) {
    input = platform::ToUpper(input);
    pattern = platform::ToUpper(pattern);
  }
  // After the shortcuts above, an empty input or pattern never matches.
  if (input.empty() || pattern.empty()) return false;
  const std::u32string pat = Decode(pattern).units;
  const std::u32string txt = Decode(input).units;
  size_t p = 0, t = 0;
  while (p < pat.size() && t < txt.size()) {
    // Literal units and "?" consume one character from both sides.
    if (pat[p] == txt[t] || pat[p] == U'?') {
      ++p;
      ++t;
      continue;
    }
    if (pat[p] != U'*') return false;
    // A "*" takes the literal part up to the next "*" and, for a middle part, binds it to its
    // first occurrence at or after t: "a*c*e" on "abcde" finds "c" at 2, then checks "e" against
    // the last character.
    const size_t next = pat.find(U'*', p + 1);
    const std::u32string part =
        pat.substr(p + 1, next == std::u32string::npos ? std::u32string::npos : next - p - 1);
    if (next == std::u32string::npos) {
      if (part.empty()) return true;
      // The last part is aligned with the end of the text, never before what was matched.
      if (part.size() > txt.size() - t) return false;
      // The part must fit in what is left after t, and is compared only at the very end of the
      // text.
      return UnitsMatchAt(part, txt, txt.size() - part.size());
    }
    const size_t found = FindUnits(part, txt, t);
    if (found == std::u32string::npos) return false;
    p = next;
    t = found + part.size();
  }
  // When the text runs out first, the result depends only on whether the pattern's last character
  // is "*".
  if (p >= pat.size()) return t >= txt.size();
  return pat.back() == U'*';
}

std::string XorEncode(std::string_view key, std::string_view source) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(source.size() * 2);
  for (size_t i = 0; i < source.size(); ++i) {
    auto b = static_cast<unsigned char>(source[i]);
    // Key bytes repeat cyclically; an empty key gives plain lowercase hex, two digits per byte:
    // 'A' (0x41) with key " " (0x20) gives "61".
    if (!key.empty()) b ^= static_cast<unsigned char>(key[i % key.size()]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string XorDecode(std::string_view key, std::string_view source) {
  std::string out;
  out.reserve(source.size() / 2);
  // Reads hex pairs; a trailing odd digit is ignored.
  for (size_t j = 0; j + 1 < source.size(); j += 2) {
    const int hi = HexDigit(source[j]), lo = HexDigit(source[j + 1]);
    // A pair with a non-hex digit decodes to byte 32 before the key is applied.
    auto b = static_cast<unsigned char>(hi < 0 || lo < 0 ? 32 : hi * 16 + lo);
    // j / 2 is the output byte index, so key bytes line up with those XorEncode used.
    const size_t index = j / 2;
    if (!key.empty()) b ^= static_cast<unsigned char>(key[index % key.size()]);
    out += static_cast<char>(b);
  }
  return out;
}

std::string XorString(std::string_view key, std::string_view src) {
  std::string out(src);
  if (key.empty()) return out;
  // Raw bytes in, raw bytes out; applying the same key twice restores the text.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::string StrToOem(std::string_view s) {
  return std::string(s);
}

std::string OemToAnsiStr(std::string_view s) {
  return std::string(s);
}

std::string DelChars(std::string_view s, char chr) {
  std::string out;
  // Compares bytes, so only single-byte characters can be removed this way.
  for (char c : s)
    if (c != chr) out += c;
  return out;
}

std::string DelSpace(std::string_view s) {
  return DelChars(s, ' ');
}

std::string DelBSpace(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string DelESpace(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string DelRSpace(std::string_view s) {
  return DelBSpace(DelESpace(s));
}

std::string DelSpace1(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != ' ' || i == 0 || s[i - 1] != ' ') out += s[i];
  return out;
}

std::string Tab2Space(std::string_view s, int64_t numSpaces) {
  // Each tab becomes numSpaces blanks; zero or negative removes the tabs.
  return ReplaceStr(s, "\t", MakeStr(' ', numSpaces));
}

int64_t NPos(std::string_view c, std::string_view s, int64_t n) {
  if (n <= 0 || c.empty()) return 0;
  size_t from = 0;
  for (int64_t k = 1;; ++k) {
    const size_t at = s.find(c, from);
    if (at == std::string_view::npos) return 0;
    if (k == n) return static_cast<int64_t>(at) + 1;
    // Resuming one byte after a match lets occurrences overlap: "aa" in "aaa" has its second
    // occurrence at 2.
    from = at + 1;
  }
}

std::string AddChar(char c, std::string_view s, int64_t n) {
  return Pad(s, c, n, true);
}

std::string AddCharR(char c, std::string_view s, int64_t n) {
  return Pad(s, c, n, false);
}

std::string LeftStr(std::string_view s, int64_t n) {
  return Pad(s, ' ', n, false);
}

std::string RightStr(std::string_view s, int64_t n) {
  return Pad(s, ' ', n, true);
}

std::string CenterStr(std::string_view s, int64_t len) {
  const auto have = static_cast<int64_t>(platform::CharCount(s));
  if (have >= len) return std::string(s);
  // For "abc" and len 7: 7/2 - 3/2 = 2 leading blanks, then padding to 7 on the right gives "  abc
  // ".
  return LeftStr(MakeStr(' ', len / 2 - have / 2) + std::string(s), len);
}

int CompStr(std::string_view s1, std::string_view s2) {
  const int r = platform::Collate(s1, s2);
  // Reduces the collation result to -1, 0 or 1.
  return (r > 0) - (r < 0);
}

int CompText(std::string_view s1, std::string_view s2) {
  return CompStr(platform::CaseFold(s1), platform::CaseFold(s2));
}

std::string Copy2Symb(std::string_view s, char symb) {
  return std::string(s.substr(0, s.find(symb)));
}

std::string Copy2SymbDel(std::string& s, char symb) {
  const size_t at = s.find(symb);
  std::string result = s.substr(0, at);
  // s keeps the text from symb on, with leading blanks removed: "key=value" with '=' leaves
  // "=value", while "ab  cd" with ' ' leaves "cd"; without symb the whole text is returned and s
  // is cleared.
  s = at == std::string::npos ? std::string() : DelBSpace(std::string_view(s).substr(at));
  return result;
}

std::string Copy2Space(std::string_view s) {
  return Copy2Symb(s, ' ');
}

std::string Copy2SpaceDel(std::string& s) {
  return Copy2SymbDel(s, ' ');
}

std::string AnsiProperCase(std::string_view s, const TSysCharSet& wordDelims) {
  // Lowering first means every character not at a word start ends up lower case.
  const std::string lower = platform::ToLower(s);
  std::string out;
  bool wordStart = true;
  for (size_t i = 0; i < lower.size();) {
    const size_t n = CharLen(lower, i);
    const std::string_view ch = std::string_view(lower).substr(i, n);
    const bool delim = IsDelim(lower, i, wordDelims);
    out += (!delim && wordStart) ? platform::ToUpper(ch) : std::string(ch);
    // The next character is a word start only when the current one is a delimiter, so the text's
    // first character is capitalized too.
    wordStart = delim;
    i += n;
  }
  return out;
}

std::string QuotedString(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    // Embedded quotes are doubled: ab'c with ' gives 'ab''c'.
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string ExtractQuotedString(std::string_view s, char quote) {
  // Text not opening with the quote is returned unchanged; unclosed text runs to the end, and
  // anything after the closing quote is dropped.
  if (s.empty() || s.front() != quote) return std::string(s);
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == quote) {
      out += quote;
      ++i;
    } else {
      break;  // the closing quote
    }
  }
  return out;
}

std::string Numb2USA(std::string_view s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) chars.push_back(s.substr(i, CharLen(s, i)));
  std::string out;
  for (size_t k = 0; k < chars.size(); ++k) {
    // A comma goes before each character that leaves a multiple of three characters after it:
    // "1234567" gives "1,234,567".
    if (k > 0 && (chars.size() - k) % 3 == 0) out += ',';
    out += chars[k];
  }
  return out;
}

std::string Dec2Hex(int32_t n, int digits) {
  // Negative values go through their 32-bit two's-complement pattern.
  return classlib::IntToHex(static_cast<uint32_t>(n), digits);
}

std::string D2H(int32_t n, int digits) {
  return Dec2Hex(n, digits);
}

int32_t Hex2Dec(std::string_view s) {
  std::string text(s);
  // Adds a "$" unless one is already present, then parses through the class library with 0 as the
  // fallback value.
  if (text.find('$') == std::string::npos) text.insert(0, "$");
  return classlib::StrToIntDef(text, 0);
}

int32_t H2D(std::string_view s) {
  return Hex2Dec(s);
}

std::string Dec2Numb(int64_t n, int64_t len, int64_t base) {
  if (n < 0 || base < 2 || base > 36) return {};
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  auto v = static_cast<uint64_t>(n);
  // The do-while emits one digit for n = 0; 255 in base 16 gives "FF", padded with '0' to len
  // ("00FF" for len 4).
  do {
    out.insert(out.begin(), digits[v % static_cast<uint64_t>(base)]);
    v /= static_cast<uint64_t>(base);
  } while (v != 0);
  return AddChar('0', out, len);
}

int64_t Numb2Dec(std::string_view s, int64_t base) {
  const std::string upper = platform::ToUpper(s);
  int64_t result = 0;
  int64_t power = 1;
  // Reads digits right to left with a growing power of the base; "1F" in base 16 gives 15 * 1 + 1
  // * 16 = 31.
  for (size_t i = upper.size(); i-- > 0;) {
    const int code = static_cast<unsigned char>(upper[i]);
    // Codes up to 64 take '0' as zero; higher ones take 'A' as 10, after the text was upper-cased.
    const int64_t value = code <= 64 ? code - 48 : code - 55;
    result = SatAdd(result, SatMul(value, power));
    power = SatMul(power, base);
  }
  return result;
}

int64_t RomanToInt(std::string_view s) {
  auto worth = [](char c) -> int64_t {
    switch (c) {
      case 'I':
      case 'i':
        return 1;
      case 'V':
      case 'v':
        return 5;
      case 'X':
      case 'x':
        return 10;
      case 'L':
      case 'l':
        return 50;
      case 'C':
      case 'c':
        return 100;
      case 'D':
      case 'd':
        return 500;
      case 'M':
      case 'm':
        return 1000;
      default:
        return 0;
    }
  };
  bool negative = false;
  size_t i = 0;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  int64_t result = 0;
  while (i < s.size()) {
    const int64_t v = worth(s[i]);
    // Any letter that is not a numeral makes the whole result 0.
    if (v == 0) return 0;
    if (i + 1 < s.size()) {
      const int64_t next = worth(s[i + 1]);
      if (next == 0) return 0;
      // A smaller numeral before a larger one counts as their difference: "XIV" is 10 + (5 - 1) =
      // 14.
      if (next > v) {
        result = SatAdd(result, next - v);
        i += 2;
        continue;
      }
    }
    result = SatAdd(result, v);
    ++i;
  }
  return negative ? -result : result;
}

std::string IntToRoman(int64_t value) {
  static const struct {
    int64_t worth;
    const char* letters;
  } table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
               {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  for (const auto& entry : table)
    while (value >= entry.worth) {
      out += entry.letters;
      value -= entry.worth;
    }
  return out;
}

std::string IntToBin(int64_t value, int digits, int spaces) {
  digits = std::min(digits, 32);
  std::string out;
  for (int pos = digits; pos >= 1; --pos) {
    // A blank goes before each bit position divisible by spaces: 10 with 8 digits and spaces 4
    // gives " 0000 1010".
    if (spaces > 0 && pos % spaces == 0) out += ' ';
    out += ((static_cast<uint64_t>(value) >> (pos - 1)) & 1) ? '1' : '0';
  }
  return out;
}

namespace {
// A parameter that is a switch character and the switch; with no switch characters, any first
// character stands for one.
bool IsSwitch(std::string_view p, std::string_view sw, const TSysCharSet& chars, bool ignoreCase) {
  // With chars {'-', '/'}, "-v" is switch "v"; the name after the first character must match in
  // full.
  if (p.empty() || (!chars.Empty() && !chars.Contains(static_cast<unsigned char>(p[0])))) return false;
  return ignoreCase ? platform::EqualNoCase(p.substr(1), sw) : p.substr(1) == sw;
}
}  // namespace

bool FindCmdLineSwitch(const std::vector<std::string>& params, std::string_view sw, const TSysCharSet& chars,
                       bool ignoreCase) {
  return std::any_of(params.begin(), params.end(),
                     [&](const std::string& p) { return IsSwitch(p, sw, chars, ignoreCase); });
}

bool FindCmdLineSwitch(std::string_view sw, const TSysCharSet& chars, bool ignoreCase) {
  // Reads the program's parameters anew on each call.
  return FindCmdLineSwitch(ProgramParameters(), sw, chars, ignoreCase);
}

std::string GetCmdLineArg(const std::vector<std::string>& params, std::string_view sw,
                          const TSysCharSet& switchChars) {
  // The value is the parameter after the switch, with names compared ignoring case; a switch given
  // last yields "".
  for (size_t i = 0; i + 1 < params.size(); ++i)
    if (IsSwitch(params[i], sw, switchChars, true)) return params[i + 1];
  return {};
}

std::string GetCmdLineArg(std::string_view sw, const TSysCharSet& switchChars) {
  return GetCmdLineArg(ProgramParameters(), sw, switchChars);
}

}  // namespace kit
