#pragma once
// The kit's string routines. Texts are UTF-8; positions are 1-based byte positions, as the class
// library counts them. Walks that stop at delimiters or "?" step whole characters, so a result
// never ends inside a multi-byte character; a character set member matches single-byte characters
// only. Lengths to pad to count characters. "Blank" is the space character only.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// A set of the 256 byte values (the delimiter sets of the kit's routines).
class TSysCharSet {
 public:
  TSysCharSet() = default;
  TSysCharSet(std::initializer_list<char> chars);
  static TSysCharSet Of(std::string_view chars);
  bool Contains(unsigned char c) const { return bits_.test(c); }
  TSysCharSet& Add(unsigned char c) {
    bits_.set(c);
    return *this;
  }
  TSysCharSet& AddRange(unsigned char first, unsigned char last);
  bool Empty() const { return bits_.none(); }

 private:
  std::bitset<256> bits_;
};

bool IsEmptyStr(std::string_view s, const TSysCharSet& emptyChars);
std::string ReplaceStr(std::string_view s, std::string_view srch, std::string_view replace);
std::string MakeStr(char c, int64_t n);
std::string MS(char c, int64_t n);
int64_t WordCount(std::string_view s, const TSysCharSet& delims);
int64_t WordPosition(int64_t n, std::string_view s, const TSysCharSet& delims);
std::string ExtractWord(int64_t n, std::string_view s, const TSysCharSet& delims);
std::string ExtractWordPos(int64_t n, std::string_view s, const TSysCharSet& delims, int64_t& pos);
std::string ExtractDelimited(int64_t n, std::string_view s, const TSysCharSet& delims);
std::string ExtractSubstr(std::string_view s, int64_t& pos, const TSysCharSet& delims);
bool IsWordPresent(std::string_view w, std::string_view s, const TSysCharSet& delims);
bool IsWild(std::string_view inputStr, std::string_view wilds, bool ignoreCase);
int64_t FindPart(std::string_view helpWilds, std::string_view inputStr);
std::string XorEncode(std::string_view key, std::string_view source);
std::string XorDecode(std::string_view key, std::string_view source);
std::string XorString(std::string_view key, std::string_view src);

// Linux keeps no OEM code page: terminals and files use UTF-8 like the program's own texts, so
// these return the text unchanged.
std::string StrToOem(std::string_view s);
std::string OemToAnsiStr(std::string_view s);

std::string DelChars(std::string_view s, char chr);
std::string DelSpace(std::string_view s);
std::string DelBSpace(std::string_view s);
std::string DelESpace(std::string_view s);
std::string DelRSpace(std::string_view s);
std::string DelSpace1(std::string_view s);
std::string Tab2Space(std::string_view s, int64_t numSpaces);
int64_t NPos(std::string_view c, std::string_view s, int64_t n);
std::string AddChar(char c, std::string_view s, int64_t n);
std::string AddCharR(char c, std::string_view s, int64_t n);
std::string LeftStr(std::string_view s, int64_t n);
std::string RightStr(std::string_view s, int64_t n);
std::string CenterStr(std::string_view s, int64_t len);
int CompStr(std::string_view s1, std::string_view s2);
int CompText(std::string_view s1, std::string_view s2);
std::string Copy2Symb(std::string_view s, char symb);
std::string Copy2SymbDel(std::string& s, char symb);
std::string Copy2Space(std::string_view s);
std::string Copy2SpaceDel(std::string& s);
std::string AnsiProperCase(std::string_view s, const TSysCharSet& wordDelims);
std::string QuotedString(std::string_view s, char quote);
std::string ExtractQuotedString(std::string_view s, char quote);
std::string Numb2USA(std::string_view s);

// 32-bit values, as the class library's hexadecimal texts hold them.
std::string Dec2Hex(int32_t n, int digits);
std::string D2H(int32_t n, int digits);
int32_t Hex2Dec(std::string_view s);
int32_t H2D(std::string_view s);
// Empty for a negative number or a base outside 2..36.
std::string Dec2Numb(int64_t n, int64_t len, int64_t base);
// Saturates at the 64-bit range instead of overflowing.
int64_t Numb2Dec(std::string_view s, int64_t base);
int64_t RomanToInt(std::string_view s);
std::string IntToRoman(int64_t value);
// A group size of 0 or less inserts no blanks.
std::string IntToBin(int64_t value, int digits, int spaces);

// The command-line parameters (argv[1..]); the explicit forms serve callers with their own list.
bool FindCmdLineSwitch(std::string_view sw, const TSysCharSet& chars, bool ignoreCase);
bool FindCmdLineSwitch(const std::vector<std::string>& params, std::string_view sw, const TSysCharSet& chars,
                       bool ignoreCase);
std::string GetCmdLineArg(std::string_view sw, const TSysCharSet& switchChars);
std::string GetCmdLineArg(const std::vector<std::string>& params, std::string_view sw,
                          const TSysCharSet& switchChars);

}  // namespace kit
