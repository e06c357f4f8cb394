#pragma once
// The text work of the tag tools, kept apart from their window: file names made from tags, tags
// taken from file names, the fixes of tag texts and the histories of the replace fields.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class DBRecord;

// ---------------------------------------------------------------- file names from tags

// Appends the text with the characters a file name must not hold dropped (controls, "*", "?") or
// replaced (the double quote by "'", "/" ":" "|" by "-", "<" ">" "\" by "_"). Other characters,
// non-ASCII ones included, are copied.
void AppendSanitized(std::string& out, std::string_view text);
// The same mapping over a whole name, in place.
void SanitizeFileName(std::string& name);

// Expands a file-name pattern: "%a" artist, "%b" album, "%c" comment, "%g" genre, "%t" title
// (each sanitised, counted when not empty), "%k" track as two digits and "%y" year (always
// counted), "%%" a "%". A "%" before any other character drops both and is counted; a "%" at the
// end gives nothing. count is the number of placeholders counted: 0 means the pattern named nothing
// of this track, and the file keeps its name.
std::string ExpandNamePattern(std::string_view pattern, const DBRecord& record, int& count);

// Expands a destination-directory pattern with the same placeholders ("%k" without leading zero).
// Fields are sanitised like names, so a field never adds or climbs a directory level; a field that
// is then empty, "." or ".." becomes `unknown`. Unrecognised placeholders give nothing.
std::string ExpandDirPattern(std::string_view pattern, const DBRecord& record, std::string_view unknown);

// The folder a directory pattern names before its first placeholder (up to the last "/" before
// it), lexically normal and without a trailing "/"; "" when the pattern is not absolute.
std::string PatternRootFolder(std::string_view pattern);
// Lexically normal form of an absolute path ("." and ".." resolved, no doubled or trailing "/").
std::string NormalPath(std::string_view path);
// True when path (normal) is root (normal) or lies below it.
bool PathIsUnder(std::string_view path, std::string_view root);

// ---------------------------------------------------------------- tags from file names

// The orders of the "Fill tag" page: which fields the parts of a file name go to.
enum FillOrderIndex {
  foTitleArtistAlbum,
  foTitleAlbumArtist,
  foArtistTitleAlbum,
  foArtistAlbumTitle,
  foAlbumArtistTitle,
  foAlbumTitleArtist,
};
enum FillDirOrderIndex { fdArtistAlbum, fdAlbumArtist };

// Takes the next token of a name. An empty text gives no token (false, text unchanged). A text
// that starts with "(" or "[" and holds the matching ")" or "]" gives what lies between them;
// otherwise the text before the first "-" (less one blank directly before it), or the whole text.
// The text becomes the rest after the token, without leading blanks.
bool TakeToken(std::string_view& text, std::string& token);

// Sets the fields of the order from a file name (cut at its last "."): the first token, the next
// one, and what remains as a whole; a part that is not there leaves its field as it was.
void FillFromFileName(DBRecord& record, std::string_view fileName, int order);
// Sets artist and album from the name of the directory holding the file: its first token to the
// first field of the order, a non-empty rest to the second.
void FillFromDirName(DBRecord& record, std::string_view dirName, int dirOrder);
// The last component of a directory path ("" for the root).
std::string_view LastComponent(std::string_view directory);

// ---------------------------------------------------------------- text fixes

std::string ConvertPercent20(std::string_view text);
std::string ConvertDots(std::string_view text);
std::string ConvertUnderscores(std::string_view text);
// Drops the leading and trailing characters whose code is that of the blank or lower.
std::string TrimSpaces(std::string_view text);
// Replaces every occurrence of search, compared without case (every letter, not only ASCII), by
// replacement; occurrences do not overlap; the rest keeps its own case. An empty search replaces
// nothing.
std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement);
// Upper-cases the first letter of every word and lower-cases the others. Every letter belongs to a
// word, but only A to Z change case; an apostrophe between letters keeps a word together.
std::string CapitalizeWords(std::string_view text);

// The fixes of the "Modify tag" page, applied in this order to artist, title, album and comment.
struct TextFixes {
  bool Percent20 = false;
  bool Dots = false;
  bool Underscores = false;
  bool Trim = false;
  bool Replace = false;
  bool Capitalize = false;
  std::string Search;
  std::string ReplaceWith;
};
void ApplyFixes(DBRecord& record, const TextFixes& fixes);

// ---------------------------------------------------------------- histories

inline constexpr size_t HistoryLimit = 20;
inline constexpr const char* SearchHistoryKey = "Software\\VodAvireved\\Musdex\\ID3Tools\\Modify\\Search";
inline constexpr const char* ReplaceHistoryKey = "Software\\VodAvireved\\Musdex\\ID3Tools\\Modify\\Replace";

// Puts the text first unless the list holds it already (case ignored), then keeps the first
// HistoryLimit entries. An empty text is not added.
void UpdateHistory(std::vector<std::string>& items, const std::string& text);
// Reads "Count" and "Text0".. from the key (not created); stops at the first value that is missing
// or no text, and after HistoryLimit entries. Empty when the key is missing.
std::vector<std::string> LoadHistory(const std::string& key);
// Writes "Count" and the entries to the key (created); silent on failure.
void StoreHistory(const std::string& key, const std::vector<std::string>& items);
