/*
 * Builds file and folder names from a record's tags, fills tags back from file and folder names,
 * applies the text fixes to tag fields, and keeps the replace-field histories in the registry.
 * ExpandNamePattern and ExpandDirPattern share TextField for the placeholder letters and
 * AppendSanitized for every field they insert. FillFromFileName and FillFromDirName split a name
 * with TakeToken and assign through member pointers chosen by the fill order. ApplyFixes runs each
 * enabled fix over four fields in a fixed order. ReplaceText folds case one character at a time,
 * so a match found in folded text maps back to original byte offsets.
 */
#include "tools/Tagtext.h"

#include <QChar>
#include <algorithm>
#include <cstdio>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"

namespace {

// The file-name map of one byte: the character to write, or 0 to drop it. Every byte the map
// touches is ASCII, so the bytes of a multi-byte character always pass unchanged.
char SanitizedByte(char c) {
  // The unsigned cast matters: with a signed char, the UTF-8 bytes from 0x80 up would be negative
  // and dropped as controls.
  const auto b = static_cast<unsigned char>(c);
  if (b < 32) return 0;
  switch (c) {
    case '*':
    case '?':
      return 0;
    case '"':
      return '\'';
    case '/':
    case ':':
    case '|':
      return '-';
    case '<':
    case '>':
    case '\\':
      return '_';
    default:
      return c;
  }
}

std::string TwoDigits(int value) {
  char buf[16];
  // Pads to at least two digits: 7 gives "07", 123 stays "123"; 16 bytes hold any int.
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

// The text field of a placeholder letter, or null for "k", "y" and unknown letters.
const platform::RefString* TextField(const DBRecord& record, char letter) {
  switch (letter) {
    case 'a':
      return &record.Artist;
    case 'b':
      return &record.Album;
    case 'c':
      return &record.Comment;
    case 'g':
      return &record.Genre;
    case 't':
      return &record.Title;
    default:
      return nullptr;
  }
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The byte count platform::CharAt reports for the character starting at byte i; callers use it to
// step over whole characters.
size_t CharLength(std::string_view s, size_t i) {
  size_t length;
  platform::CharAt(s, i, length);
  return length;
}

}  // namespace

// ---------------------------------------------------------------- file names from tags

void AppendSanitized(std::string& out, std::string_view text) {
  // Each input byte yields at most one output byte, so this reserve is enough.
  out.reserve(out.size() + text.size());
  for (char c : text)
    if (const char mapped = SanitizedByte(c)) out += mapped;
}

void SanitizeFileName(std::string& name) {
  std::string out;
  AppendSanitized(out, name);
  name.swap(out);
}

std::string ExpandNamePattern(std::string_view pattern, const DBRecord& record, int& count) {
  std::string out;
  out.reserve(pattern.size() + 64);
  count = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 == pattern.size()) break;  // a "%" at the end gives nothing
    const char letter = pattern[i + 1];
    if (const platform::RefString* field = TextField(record, letter)) {
      AppendSanitized(out, field->view());
      // Only a non-empty field counts: with title "Song" and an empty artist, "%t - %a" gives
      // "Song - " and count 1.
      if (!field->empty()) ++count;
    } else if (letter == 'k') {
      // Track 3 becomes "03".
      out += TwoDigits(record.Track);
      ++count;
    } else if (letter == 'y') {
      out += std::to_string(record.Year);
      ++count;
    } else if (letter == '%') {
      out += '%';
    } else {
      ++count;  // unknown: both characters go, the whole of a multi-byte one included
      // For a two-byte letter after "%", CharLength is 2, so i moves on by 1 here; the ++i below
      // and the loop's ++i then carry it past both bytes.
      i += CharLength(pattern, i + 1) - 1;
    }
    // Steps onto the letter; the loop's own ++i then moves past it.
    ++i;
  }
  return out;
}

std::string ExpandDirPattern(std::string_view pattern, const DBRecord& record, std::string_view unknown) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 == pattern.size()) break;
    const char letter = pattern[i + 1];
    if (const platform::RefString* field = TextField(record, letter)) {
      // A field names one folder: never an empty level, never "." or "..".
      std::string part;
      AppendSanitized(part, field->view());
      if (part.empty() || part == "." || part == "..") part = unknown;
      out += part;
    } else if (letter == 'k') {
      // No padding here, unlike the file-name pattern: track 3 gives "3".
      out += std::to_string(record.Track);
    } else if (letter == 'y') {
      out += std::to_string(record.Year);
    } else if (letter == '%') {
      out += '%';
    } else {
      // Skipped without counting; the directory pattern keeps no count.
      i += CharLength(pattern, i + 1) - 1;
    }
    ++i;
  }
  return out;
}

std::string NormalPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // Splits on "/" and resolves as it goes: "/a//b/./../c/" pushes a, skips "" and ".", pushes b,
  // pops it at "..", pushes c, and gives "/a/c". A ".." at the top pops nothing.
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  // Everything resolved away, as in "/..", leaves the root "/".
  return out.empty() ? std::string("/") : out;
}

std::string PatternRootFolder(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') return {};
  const size_t placeholder = pattern.find('%');
  if (placeholder == std::string_view::npos) return NormalPath(pattern);
  // The pattern starts with "/", so a slash is always found. "/music/%a/%b" has its placeholder at
  // 7 and its slash at 6, giving "/music"; "/%a" gives "/".
  const size_t slash = pattern.rfind('/', placeholder);
  return NormalPath(pattern.substr(0, slash + 1));
}

bool PathIsUnder(std::string_view path, std::string_view root) {
  // Root needs its own case, because the general test would look for a "/" after the root's own
  // "/".
  if (root == "/") return !path.empty() && path.front() == '/';
  // The boundary check keeps "/music2" from counting as under "/music".
  return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

// ---------------------------------------------------------------- tags from file names

bool TakeToken(std::string_view& text, std::string& token) {
  if (text.empty()) return false;
  std::string_view rest;
  const char open = text.front();
  // The closing bracket is looked for only when the text starts with one; an opening bracket with
  // no match falls through to the dash rule.
  const size_t close = open == '(' ? text.find(')') : open == '[' ? text.find(']') : std::string_view::npos;
  if (close != std::string_view::npos) {
    // "(01) Song" gives the token "01", and the rest " Song" loses its blank below.
    token.assign(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    // "Artist - Title": the dash is at 7 and byte 6 is a blank, so the token is "Artist". Only one
    // blank goes: "A  - B" gives "A ".
    const size_t end = dash > 0 && text[dash - 1] == ' ' ? dash - 1 : dash;
    token.assign(text.substr(0, end));
    rest = text.substr(dash + 1);
  } else {
    // No dash: the whole text is the token, rest stays empty, and text becomes empty.
    token.assign(text);
  }
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  text = rest;
  return true;
}

namespace {

// The three fields of a fill order, in the order of its caption.
struct OrderFields {
  // Member pointers let FillFromFileName assign fields in the order's sequence without a switch of
  // its own.
  platform::RefString DBRecord::*a;
  platform::RefString DBRecord::*b;
  platform::RefString DBRecord::*c;
};

OrderFields FieldsOf(int order) {
  using R = DBRecord;
  switch (order) {
    case foTitleAlbumArtist:
      return {&R::Title, &R::Album, &R::Artist};
    case foArtistTitleAlbum:
      return {&R::Artist, &R::Title, &R::Album};
    case foArtistAlbumTitle:
      return {&R::Artist, &R::Album, &R::Title};
    case foAlbumArtistTitle:
      return {&R::Album, &R::Artist, &R::Title};
    case foAlbumTitleArtist:
      return {&R::Album, &R::Title, &R::Artist};
    default:
      // foTitleArtistAlbum and any value out of range.
      return {&R::Title, &R::Artist, &R::Album};
  }
}

}  // namespace

void FillFromFileName(DBRecord& record, std::string_view fileName, int order) {
  // Cut at the last dot: "a.b.mp3" keeps "a.b"; a name without a dot is used whole.
  const size_t dot = fileName.rfind('.');
  std::string_view name = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  const OrderFields f = FieldsOf(order);
  std::string token;
  // With foArtistTitleAlbum, "Band - Song - Disc.mp3" sets artist "Band", title "Song", then album
  // "Disc". The third field takes the whole remainder, further dashes included.
  if (TakeToken(name, token)) record.*f.a = token;
  if (TakeToken(name, token)) record.*f.b = token;
  if (!name.empty()) record.*f.c = name;
}

void FillFromDirName(DBRecord& record, std::string_view dirName, int dirOrder) {
  // Any order other than fdAlbumArtist is read as artist first.
  auto first = dirOrder == fdAlbumArtist ? &DBRecord::Album : &DBRecord::Artist;
  auto second = dirOrder == fdAlbumArtist ? &DBRecord::Artist : &DBRecord::Album;
  std::string token;
  if (TakeToken(dirName, token)) record.*first = token;
  if (!dirName.empty()) record.*second = dirName;
}

std::string_view LastComponent(std::string_view directory) {
  while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  const size_t slash = directory.rfind('/');
  return slash == std::string_view::npos ? directory : directory.substr(slash + 1);
}

// ---------------------------------------------------------------- text fixes

namespace {

std::string ReplaceByte(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The text as characters, each folded on its own so that positions in the folded form map back.
struct FoldedChars {
  std::vector<std::string> folded;
  std::vector<size_t> offsets;  // byte offset of each character in the original, plus the end
};

FoldedChars FoldEach(std::string_view text) {
  FoldedChars out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharLength(text, i);
    out.offsets.push_back(i);
    // Folding each character alone keeps one folded entry per original character, even when a fold
    // yields several characters.
    out.folded.push_back(platform::CaseFold(text.substr(i, length)));
    i += length;
  }
  out.offsets.push_back(text.size());
  return out;
}

bool IsLetterAt(std::string_view text, size_t i) {
  size_t length;
  const char32_t c = platform::CharAt(text, i, length);
  return QChar::isLetter(c);
}

}  // namespace

std::string ConvertPercent20(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // substr clamps at the end, so a short tail simply does not match; i += 2 plus the loop's ++i
    // skips the "%20".
    if (text.substr(i, 3) == "%20") {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ConvertDots(std::string_view text) {
  return ReplaceByte(text, '.', ' ');
}

std::string ConvertUnderscores(std::string_view text) {
  return ReplaceByte(text, '_', ' ');
}

std::string TrimSpaces(std::string_view text) {
  // Through the unsigned cast, bytes from 0x80 up are never counted as blanks, so a multi-byte
  // character is not cut.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement) {
  if (search.empty() || text.empty()) return std::string(text);
  const FoldedChars hay = FoldEach(text);
  const FoldedChars needle = FoldEach(search);
  const size_t n = hay.folded.size(), m = needle.folded.size();
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // characters of text already handled
  // i counts characters, not bytes; offsets turns them back into bytes.
  for (size_t i = 0; i + m <= n;) {
    if (std::equal(needle.folded.begin(), needle.folded.end(),
                   hay.folded.begin() + static_cast<ptrdiff_t>(i))) {
      // Copies the original bytes between the previous match and this one, so unmatched text keeps
      // its case. "The THE" with search "the" and replacement "A" gives "A A".
      out.append(text.substr(hay.offsets[copied], hay.offsets[i] - hay.offsets[copied]));
      out.append(replacement);
      // Resuming after the match prevents overlaps: "aaa" with search "aa" and replacement "b"
      // gives "ba".
      i += m;
      copied = i;
    } else {
      ++i;
    }
  }
  out.append(text.substr(hay.offsets[copied]));
  return out;
}

std::string CapitalizeWords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inWord = false;
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharLength(text, i);
    // Only single-byte letters change case: inWord picks lower for letters inside a word and upper
    // for the first, so "hello WORLD" gives "Hello World".
    const char c = text[i];
    if (IsLetterAt(text, i)) {
      if (length == 1)
        out += inWord ? AsciiLower(c) : AsciiUpper(c);
      else
        out.append(text.substr(i, length));  // other letters keep their case
      inWord = true;
    } else {
      out.append(text.substr(i, length));
      // An apostrophe followed by a letter keeps the word open, so "don't" gives "Don't", not
      // "Don'T".
      if (c != '\'' || i + 1 >= text.size() || !IsLetterAt(text, i + 1)) inWord = false;
    }
    i += length;
  }
  return out;
}

void ApplyFixes(DBRecord& record, const TextFixes& fixes) {
  // Genre is not among the fixed fields.
  platform::RefString* fields[] = {&record.Artist, &record.Title, &record.Album, &record.Comment};
  auto each = [&](auto fix) {
    for (platform::RefString* field : fields) {
      std::string fixed = fix(field->view());
      // A field whose text is unchanged is not reassigned.
      if (fixed != field->view()) *field = fixed;
    }
  };
  // The order matters: "_Song_" becomes " Song " before Trim makes it "Song", and Capitalize runs
  // last, so replaced text is capitalised too.
  if (fixes.Percent20) each(ConvertPercent20);
  if (fixes.Dots) each(ConvertDots);
  if (fixes.Underscores) each(ConvertUnderscores);
  if (fixes.Trim) each(TrimSpaces);
  if (fixes.Replace)
    each([&](std::string_view text) { return ReplaceText(text, fixes.Search, fixes.ReplaceWith); });
  if (fixes.Capitalize) each(CapitalizeWords);
}

// ---------------------------------------------------------------- histories

void UpdateHistory(std::vector<std::string>& items, const std::string& text) {
  if (text.empty()) return;
  const bool present = std::any_of(
      items.begin(), items.end(), [&](const std::string& item) { return platform::EqualNoCase(item, text); });
  // An entry already present stays where it is; it is not moved to the front.
  if (!present) items.insert(items.begin(), text);
  if (items.size() > HistoryLimit) items.resize(HistoryLimit);
}

std::vector<std::string> LoadHistory(const std::string& key) {
  std::vector<std::string> items;
  try {
    platform::Registry reg;
    if (!reg.OpenKey(key, false)) return items;
    // A zero or negative count reads nothing, and at most HistoryLimit entries are read.
    const int32_t count = reg.ReadInteger("Count");
    for (int32_t n = 0; n < count && items.size() < HistoryLimit; ++n) {
      const std::string name = "Text" + std::to_string(n);
      // Reading stops at the first slot that is missing or not a string, keeping the entries
      // before it.
      if (reg.GetDataType(name) != platform::RegDataType::rdString) break;
      items.push_back(reg.ReadString(name));
    }
  } catch (const platform::RegistryError&) {
    // A missing count or an unreadable hive leaves what was read.
  }
  return items;
}

void StoreHistory(const std::string& key, const std::vector<std::string>& items) {
  try {
    platform::Registry reg;
    if (!reg.OpenKey(key, true)) return;
    // LoadHistory reads only up to Count, so higher-numbered values left from a longer earlier
    // list are ignored.
    reg.WriteInteger("Count", static_cast<int32_t>(items.size()));
    for (size_t n = 0; n < items.size(); ++n) reg.WriteString("Text" + std::to_string(n), items[n]);
  } catch (const platform::RegistryError&) {
    // Histories are a convenience: a failed write is not reported.
  }
}
