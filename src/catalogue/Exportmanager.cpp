/*
 * Writes queued track records to a file as an M3U playlist, plain text, an HTML table or
 * tab-separated CSV. Begin resets the state of the last export, opens a SafeFileWriter and writes
 * the head. Add queues record pointers, and Finish sorts them, writes each through WriteRecord,
 * writes the tail and commits, setting Error when anything fails. The writers share the column
 * settings from Prefs, the HTMLEntity escaper and a row counter. Records are kept as raw pointers
 * between Add and Finish, so they must live until Finish returns.
 */
#include "catalogue/Exportmanager.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstring>

#include "catalogue/Prefs.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"

namespace {

// HTML 4 character entity references of ISO 8859-1, for 160 to 255 in order.
constexpr const char* kLatin1Entities[] = {
    "&nbsp;",   "&iexcl;",  "&cent;",   "&pound;",  "&curren;", "&yen;",    "&brvbar;", "&sect;",
    "&uml;",    "&copy;",   "&ordf;",   "&laquo;",  "&not;",    "&shy;",    "&reg;",    "&macr;",
    "&deg;",    "&plusmn;", "&sup2;",   "&sup3;",   "&acute;",  "&micro;",  "&para;",   "&middot;",
    "&cedil;",  "&sup1;",   "&ordm;",   "&raquo;",  "&frac14;", "&frac12;", "&frac34;", "&iquest;",
    "&Agrave;", "&Aacute;", "&Acirc;",  "&Atilde;", "&Auml;",   "&Aring;",  "&AElig;",  "&Ccedil;",
    "&Egrave;", "&Eacute;", "&Ecirc;",  "&Euml;",   "&Igrave;", "&Iacute;", "&Icirc;",  "&Iuml;",
    "&ETH;",    "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",  "&Otilde;", "&Ouml;",   "&times;",
    "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;",  "&Uuml;",   "&Yacute;", "&THORN;",  "&szlig;",
    "&agrave;", "&aacute;", "&acirc;",  "&atilde;", "&auml;",   "&aring;",  "&aelig;",  "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;",  "&euml;",   "&igrave;", "&iacute;", "&icirc;",  "&iuml;",
    "&eth;",    "&ntilde;", "&ograve;", "&oacute;", "&ocirc;",  "&otilde;", "&ouml;",   "&divide;",
    "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",  "&uuml;",   "&yacute;", "&thorn;",  "&yuml;",
};
// The table must hold exactly one entry for each byte from 160 to 255, because the constructor
// indexes it by b - 160.
static_assert(sizeof(kLatin1Entities) / sizeof(kLatin1Entities[0]) == 96);

// Tabs and line breaks inside a field would split a playlist entry or a text row.
std::string OneLine(std::string text) {
  // Works byte by byte: in UTF-8 these ASCII bytes never occur inside a multi-byte character, so
  // no character is split. Other line ends such as U+2028 stay in place.
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// True when play list readers take the character for a line end (those of Python's
// str.splitlines: LF, CR, VT, FF, FS, GS, RS, NEL, LS, PS). `alone` is a byte that starts no UTF-8
// sequence: 0x85 is NEL to a reader of Latin-1.
bool IsLineEnd(char32_t cp, bool alone, unsigned char byte) {
  // A byte that decoded to U+FFFD on its own counts only when it is 0x85. The replacement
  // character itself is never a line end.
  if (alone) return byte == 0x85;
  // 0x1C to 0x1E are FS, GS and RS. Here 0x85 is the code point decoded from a valid two-byte
  // sequence.
  return cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 ||
         cp == 0x2028 || cp == 0x2029;
}

// Calls fn(character bytes, is a line end) for each character of the text.
template <typename Fn>
void ForEachCharacter(std::string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    // The loop has no increment of its own and depends on DecodeUtf8 moving i past the character.
    const char32_t cp = platform::DecodeUtf8(text, i);
    const auto byte = static_cast<unsigned char>(text[start]);
    // Invalid byte: U+FFFD from a single byte of 0x80 or above. A real U+FFFD takes three bytes.
    // For example, "\x85" alone is a line end, and so is "\xC2\x85" (decoded as U+0085).
    const bool alone = cp == 0xFFFD && i == start + 1 && byte >= 0x80;
    // Passes the original bytes, so callers copy even invalid bytes unchanged.
    fn(text.substr(start, i - start), IsLineEnd(cp, alone, byte));
  }
}

bool HoldsLineEnd(std::string_view text) {
  bool found = false;
  // Scans the whole text; it does not stop at the first line end.
  ForEachCharacter(text, [&](std::string_view, bool lineEnd) { found = found || lineEnd; });
  return found;
}

// An entry's information on one line: each tab or line end becomes a space.
std::string M3UText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each tab or line end becomes one space, so "A\r\nB" gives "A  B" with two spaces. Everything
  // else keeps its original bytes.
  ForEachCharacter(text, [&](std::string_view c, bool lineEnd) {
    if (lineEnd || c == "\t")
      out += ' ';
    else
      out += c;
  });
  return out;
}

template <typename T>
int ThreeWay(T a, T b) {
  // Needs only operator<, giving -1, 0 or 1.
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsRightAligned(ColumnId id) {
  // Numeric columns are right-aligned in HTML cells.
  return id == ciYear || id == ciLength || id == ciSize || id == ciBitrate || id == ciTrack;
}

int CompareBy(ColumnId id, const DBRecord& a, const DBRecord& b) {
  // Text columns are compared with platform::Collate and numeric ones by value. ciPath compares
  // only Directory.
  switch (id) {
    case ciFile:
      return platform::Collate(a.FileName, b.FileName);
    case ciTitle:
      return platform::Collate(a.Title, b.Title);
    case ciArtist:
      return platform::Collate(a.Artist, b.Artist);
    case ciAlbum:
      return platform::Collate(a.Album, b.Album);
    case ciPathLabel:
      return platform::Collate(a.PathLabel, b.PathLabel);
    case ciComment:
      return platform::Collate(a.Comment, b.Comment);
    case ciGenre:
      return platform::Collate(a.Genre, b.Genre);
    case ciPath:
      return platform::Collate(a.Directory, b.Directory);
    case ciYear:
      return ThreeWay(a.Year, b.Year);
    case ciLength:
      return ThreeWay(a.Length, b.Length);
    case ciSize:
      return ThreeWay(a.FileSize, b.FileSize);
    case ciBitrate:
      return ThreeWay(a.Bitrate, b.Bitrate);
    case ciTrack:
      return ThreeWay(a.Track, b.Track);
    case ciFileTime:
      return ThreeWay(a.FileTime, b.FileTime);
  }
  // A column id outside the switch compares equal, so the stable sort keeps the order of Add.
  return 0;
}

// Why a write failed, in words for a message.
std::string WhyNotWritten(const platform::SafeFileWriter& stream) {
  // An error number of 0 gets the generic text.
  return stream.ErrorNumber() ? platform::WriteFailureText(stream.ErrorNumber()) : "it could not be written";
}

}  // namespace

HTMLEntity::HTMLEntity() {
  // A null entry means the character has no named entity.
  table_.fill(nullptr);
  table_['"'] = "&quot;";
  table_['&'] = "&amp;";
  table_['<'] = "&lt;";
  table_['>'] = "&gt;";
  // Code points 128 to 159 and the other ASCII characters have no entry, so Encode writes them
  // numerically or as they are.
  for (int b = 160; b <= 255; ++b) table_[b] = kLatin1Entities[b - 160];
}

void HTMLEntity::Set(uint8_t byte, const char* text) {
  // Only the pointer is stored, so the text must outlive this object.
  table_[byte] = text;
}

std::string HTMLEntity::Get(uint8_t byte) const {
  // Without an entry the byte is taken as a code point and written in UTF-8: 0x41 gives "A", 0x80
  // gives two bytes.
  if (table_[byte]) return table_[byte];
  std::string out;
  platform::AppendUtf8(out, byte);
  return out;
}

std::string HTMLEntity::Encode(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = platform::DecodeUtf8(text, i);
    // The table is checked first: "&" gives "&amp;", U+00E9 gives "&eacute;", U+20AC gives
    // "&#8364;", and an invalid byte (U+FFFD) gives "&#65533;".
    if (cp < 256 && table_[cp]) {
      out += table_[cp];
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += "&#" + std::to_string(cp) + ";";
    }
  }
  return out;
}

std::string GroupedNumber(uint64_t value) {
  const QString separator = QLocale().groupSeparator();
  // The separator comes from the default QLocale, which may be several bytes; an empty one falls
  // back to ",".
  const std::string sep = separator.isEmpty() ? std::string(",") : separator.toStdString();
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before a digit when the count of digits from it to the end is a multiple of
    // 3. For 1234567 (7 digits) that happens at i = 1 (6 left) and i = 4 (3 left), giving
    // "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

std::string M3UEntryProblem(const DBRecord& record) {
  // The stored-path check comes first; the line-end check is made on FullPath.
  if (std::string why = StoredPathProblem(record); !why.empty()) return why;
  if (HoldsLineEnd(record.FullPath.view())) return "its stored path holds a line break";
  return {};
}

platform::ListMessage LeftOutMessage(const std::vector<std::string>& leftOut, const std::string& list) {
  const size_t n = leftOut.size();
  // For n = 1: "1 track was left out of <list>, as its stored path is not an absolute path of its
  // file:".
  const std::string heading = std::to_string(n) + (n == 1 ? " track was" : " tracks were") + " left out of " +
                              list + ", as " +
                              (n == 1 ? "its stored path is not an absolute path of its file"
                                      : "their stored paths are not absolute paths of their files") +
                              ":";
  std::vector<std::string> entries;
  entries.reserve(n);
  // Each entry is flattened to one line and ends with a period.
  for (const std::string& entry : leftOut) entries.push_back(OneLine(entry) + ".");
  return platform::EntryListMessage(heading, entries);
}

std::string ExportFieldText(const DBRecord& r, ColumnId id) {
  switch (id) {
    case ciFile:
      return r.FileName.str();
    case ciTitle:
      return r.Title.str();
    case ciArtist:
      return r.Artist.str();
    case ciAlbum:
      return r.Album.str();
    case ciPathLabel:
      return r.PathLabel.str();
    case ciComment:
      return r.Comment.str();
    case ciGenre:
      return r.Genre.str();
    case ciYear:
      // Year 0 is written as "N/A" and the VBR marker as "VBR". Length uses its prepared text.
      return r.Year == 0 ? std::string("N/A") : std::to_string(r.Year);
    case ciLength:
      return r.LengthText.str();
    case ciSize:
      return std::to_string(r.FileSize);
    case ciBitrate:
      return r.Bitrate == VbrBitrate ? std::string("VBR") : std::to_string(r.Bitrate);
    case ciTrack:
      return std::to_string(r.Track);
    case ciPath:
      return r.Directory.str();
    case ciFileTime:
      return r.FileTimeText();
  }
  // An unknown id gives an empty field.
  return {};
}

ExportManager::ExportManager() : Entities(std::make_unique<HTMLEntity>()) {}

ExportManager::~ExportManager() = default;

int ExportManager::ColumnCount() const {
  // Without Settings there are no columns, so heads and rows have no cells. The clamp guards
  // against a damaged stored count.
  if (!Settings) return 0;
  return std::clamp<int>(Settings->ExportColumnCount, 0, MaxColumns);
}

ColumnId ExportManager::Column(int index) const {
  // Expects Settings to be set and index below ColumnCount(); every caller loops within
  // ColumnCount(), which is 0 without Settings.
  return Settings->ExportColumns[index];
}

void ExportManager::Put(std::string_view text) {
  // Valid only while Stream is open: between a successful Begin and the end of Finish.
  Stream->WriteBytes(text);
}

bool ExportManager::Begin(const std::string& path, ExportType type) {
  Type = type;
  RowCounter = 0;
  Records.clear();
  LeftOutRecords.clear();
  Error.clear();
  // Drops any unfinished earlier stream, so LeftOut and ErrorText describe only this export.
  Stream.reset();
  auto stream = std::make_unique<platform::SafeFileWriter>(path);
  if (!stream->IsOpen()) {
    Error = WhyNotWritten(*stream);
    return false;
  }
  // Stream is set only once the file is open, so after a failed Begin, Finish returns false.
  Stream = std::move(stream);
  // The head is written now, with the columns set at Begin; rows use the columns set when Finish
  // runs.
  WriteHead();
  return true;
}

void ExportManager::Add(const DBRecord* record) {
  // Null records are skipped.
  if (record) Records.push_back(record);
}

bool ExportManager::Finish() {
  if (!Stream) {
    Records.clear();  // no export running: nothing to write, and no stale pointers kept
    return false;
  }
  if (Settings) {
    // The sort key is the first stored export column, even when none is to be written.
    const ColumnId key = Settings->ExportColumns[0];
    // A stable sort keeps the order of Add among equal keys, such as tracks by the same artist.
    std::stable_sort(Records.begin(), Records.end(),
                     [key](const DBRecord* a, const DBRecord* b) { return CompareBy(key, *a, *b) < 0; });
  }
  for (const DBRecord* r : Records) WriteRecord(*r);
  WriteTail();
  Records.clear();
  // Write errors build up in the stream and are checked once here; Commit runs only when no write
  // failed.
  const bool ok = !Stream->Failed() && Stream->Commit();
  if (!ok) Error = WhyNotWritten(*Stream);
  // Reset on both paths, so a second Finish without Begin returns false.
  Stream.reset();
  return ok;
}

bool ExportManager::Export(const std::string& path, const std::vector<DBRecord*>& records, ExportType type) {
  // On failure Begin has already set Error, and no record is queued.
  if (!Begin(path, type)) return false;
  for (const DBRecord* r : records) Add(r);
  return Finish();
}

void ExportManager::WriteHead() {
  switch (Type) {
    case etM3U:
      // M3U lines end in LF; HTML and CSV lines end in CRLF; the text export has no head.
      Put("#EXTM3U\n");
      break;
    case etHTML: {
      Put("<HTML>\r\n<Head>\r\n<Title> Musdex List </Title>\r\n");
      Put("<Meta Name=\"Generator\" Content=\"Musdex\">\r\n</Head>\r\n<Body>\r\n");
      Put("<Table><TR BgColor=\"#CCCCCC\">\r\n");
      for (int i = 0; i < ColumnCount(); ++i)
        Put("<TH>" + Entities->Encode(Prefs::GetColumnName(Column(i))) + "</TH>\r\n");
      Put("</TR>\r\n");
      break;
    }
    case etCSV: {
      std::string line;
      for (int i = 0; i < ColumnCount(); ++i) {
        if (i > 0) line += '\t';
        // OneLine keeps a tab in a column name from adding a column.
        line += OneLine(Prefs::GetColumnName(Column(i)));
      }
      Put(line + "\r\n");
      break;
    }
    case etText:
      break;
  }
}

void ExportManager::WriteRecord(const DBRecord& record) {
  switch (Type) {
    case etM3U:
      WriteM3UEntry(record);
      break;
    case etText:
    // Text and CSV rows are written the same way; only CSV has a header line.
    case etCSV:
      WriteTextLine(record);
      break;
    case etHTML:
      WriteHTMLRow(record);
      break;
  }
}

void ExportManager::WriteM3UEntry(const DBRecord& r) {
  if (std::string why = M3UEntryProblem(r); !why.empty()) {
    // The record is left out of the file and listed as its quoted FullPath and the reason.
    LeftOutRecords.push_back("\"" + r.FullPath.str() + "\": " + why);
    return;
  }
  // Falls back to the file name when the title is empty.
  const platform::RefString& name = r.Title.empty() ? r.FileName : r.Title;
  // Length is written as a plain integer. Commas and dashes inside the artist or title are not
  // escaped.
  Put("#EXTINF:" + std::to_string(r.Length) + "," + M3UText(r.Artist.view()) + " - " + M3UText(name.view()) +
      "\n");
  // The path as it is: any other text would name another file.
  Put(AddPart(r.Directory, r.FileName) + "\n");
}

void ExportManager::WriteTextLine(const DBRecord& r) {
  std::string line;
  for (int i = 0; i < ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    // OneLine keeps a tab or line break in a field from splitting the row.
    line += OneLine(ExportFieldText(r, Column(i)));
  }
  Put(line + "\r\n");
}

void ExportManager::WriteHTMLRow(const DBRecord& r) {
  // Even rows are white and odd rows grey; the counter restarts with each Begin.
  Put(RowCounter % 2 == 0 ? "<TR BgColor=\"#FFFFFF\">\r\n" : "<TR BgColor=\"#EEEEEE\">\r\n");
  ++RowCounter;
  for (int i = 0; i < ColumnCount(); ++i) {
    const ColumnId id = Column(i);
    // Only HTML groups the size digits; the text and CSV exports write plain digits.
    const std::string text = id == ciSize ? GroupedNumber(r.FileSize) : ExportFieldText(r, id);
    std::string cell = "<TD";
    if (IsRightAligned(id)) cell += " Align=\"right\"";
    cell += ">";
    // Empty text is written as &nbsp; rather than an empty cell.
    cell += text.empty() ? std::string("&nbsp;") : Entities->Encode(text);
    cell += "</TD>\r\n";
    Put(cell);
  }
  Put("</TR>\r\n");
}

void ExportManager::WriteTail() {
  // Only HTML has a tail.
  if (Type != etHTML) return;
  Put("</Table>\r\n");
  Put(std::string("<HR><Font Size=\"-1\"><Center>Generated by <A HREF=\"") + Entities->Encode(MakerHomePage) +
      "\">Musdex</A></Center></Font>\r\n");
  Put("</Body></HTML>\r\n");
}
