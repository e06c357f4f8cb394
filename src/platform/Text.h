#pragma once
// Text rules shared by the whole program: encodings, character-boundary cuts, the one case fold
// and case-insensitive compare, the one locale collation, and "%s" substitution.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool IsValidUtf8(std::string_view s);
// True when every byte is below 0x80.
bool IsAscii(std::string_view s);
// The UTF-8 character at s[i]; advances i past it. A byte that starts no valid sequence gives
// U+FFFD and is passed alone.
char32_t DecodeUtf8(std::string_view s, size_t& i);

// Single-byte code pages to UTF-8 and back; what the target cannot hold becomes "?".
std::string Latin1ToUtf8(std::string_view s);
std::string Utf8ToLatin1(std::string_view s);
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);
// Catalogue strings: UTF-8 when valid, else Windows-1252 (files of the original program).
std::string CatalogueTextToUtf8(std::string_view s);
// The same for a text that filled a fixed-width field: a UTF-8 character cut by the width at its
// end is dropped rather than the whole text taken as Windows-1252.
std::string FixedFieldTextToUtf8(std::string_view s);

// UTF-16 (little or big endian, surrogate pairs decoded; lone surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view s);
std::string Utf16LeBytesToUtf8(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view s);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Leading blanks, an optional sign, then digits, as the C library's atoi reads them; 0 when there
// are none; saturates at the 32-bit range instead of overflowing.
int32_t DecimalValue(std::string_view s);

// The character at byte i of UTF-8 text and its length in bytes; a byte that starts no valid
// sequence is a character of its own (U+FFFD, length 1).
char32_t CharAt(std::string_view s, size_t i, size_t& length);
// Number of characters (code points) of UTF-8 text; invalid bytes count one each.
size_t CharCount(std::string_view s);
// At most n characters, cut on a character boundary.
std::string CutChars(std::string_view s, size_t n);
// Longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string CutBytes(std::string_view s, size_t maxBytes);

// Text from outside the program (a server's words, an environment variable, a path, an argument)
// as it may reach a terminal: each C0 or C1 control character, DEL and each byte that starts no
// valid UTF-8 character becomes "?"; then at most maxChars characters, cut on a character
// boundary, with "..." after a cut.
std::string TerminalText(std::string_view s, size_t maxChars = std::string_view::npos);

// Unicode-aware simple case folding; every case-insensitive match in the program goes through these.
std::string CaseFold(std::string_view s);
int CompareNoCase(std::string_view a, std::string_view b);  // <0, 0, >0
bool EqualNoCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// The locale's collation for sorted lists (<0, 0, >0).
int Collate(std::string_view a, std::string_view b);
// The same collation with case ignored, for a whole batch at once: one rank per text, so that
// ranks compare as the texts collate (texts the collation calls equal get equal ranks). Each
// distinct text gets its collation key once, however many times it occurs.
std::vector<uint32_t> CollationRanksNoCase(const std::vector<std::string_view>& texts);

// Puts the arguments in place of each "%s" of the template, in order, textually ("%%" gives "%").
// A "%s" without an argument left becomes empty. Never a printf format.
// A name between double quotes without them; anything else (a lone quote too) unchanged.
std::string StripQuotes(const std::string& text);

std::string Substitute(std::string_view templ, std::initializer_list<std::string_view> args);

}  // namespace platform
