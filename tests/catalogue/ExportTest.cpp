#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "platform/FileTime.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"

namespace {

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    prefs = std::make_unique<Prefs>(nullptr);
    exporter.Settings = prefs.get();
    dir = testenv::MakeTempDir("export");
  }
  void TearDown() override {
    Prefs::SetClassesRootLookup({});
    SetLocaleTextHook({});
  }

  // Dates, times and number separators must not depend on the machine.
  testenv::ScopedEnv tz{"TZ", "UTC"};
  testenv::ScopedEnv lcAll{"LC_ALL", "C"};

  void SetColumns(std::vector<ColumnId> ids) {
    prefs->ExportColumnCount = static_cast<int16_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) prefs->ExportColumns[i] = ids[i];
  }

  std::string Run(ExportType type, const std::vector<DBRecord*>& records) {
    const std::string path = dir + "/out";
    EXPECT_TRUE(exporter.Export(path, records, type));
    return testenv::ReadFile(path);
  }

  std::unique_ptr<Prefs> prefs;
  ExportManager exporter;
  std::string dir;
};

std::unique_ptr<DBRecord> Record(const std::string& artist, const std::string& title,
                                 const std::string& file) {
  auto r = std::make_unique<DBRecord>();
  r->Artist = artist;
  r->Title = title;
  r->FileName = file;
  r->Directory = "/music";
  r->FullPath = AddPart(r->Directory, r->FileName);
  return r;
}

// The folder and name as a catalogue stores them; the path joined as loading joins it.
void Store(DBRecord& r, const std::string& folder, const std::string& file) {
  r.Directory = folder;
  r.FileName = file;
  r.FullPath = AddPart(folder, file);
}

void SetLength(DBRecord& r, uint32_t seconds) {
  r.Length = seconds;
  r.LengthText = LengthTextOf(seconds);
}

// Four records that exercise every column: escapes, tabs and line breaks, unknown year, variable
// bit rate, no track, sizes above 2 GiB, unknown file time, characters outside Latin-1.
std::vector<std::unique_ptr<DBRecord>> Fixture() {
  std::vector<std::unique_ptr<DBRecord>> v;
  auto a = Record("Zed & Co", "Tab\there", "01 Song.mp3");
  a->Album = "Caf\xC3\xA9 <Live>";
  Store(*a, "/music/zed", "01 Song.mp3");
  a->PathLabel = "Disc 1";
  a->Genre = "Rock";
  SetLength(*a, 3725);
  a->FileSize = 3000000000u;
  a->Bitrate = VbrBitrate;
  a->FileTime = platform::FileTimeFromUnix(1136214245);  // 2006-01-02 15:04:05 UTC
  v.push_back(std::move(a));

  auto b = Record("Alpha", "", "b.mp3");
  Store(*b, "/music/a", "b.mp3");
  b->Comment = "line1\r\nline2";
  b->Year = 1999;
  SetLength(*b, 59);
  b->FileSize = 1234;
  b->Bitrate = 128;
  b->Track = 3;
  v.push_back(std::move(b));

  auto c = Record("", "", "x \"quote\".mp3");
  c->Comment =
      "\xE2\x82\xAC"
      "uro \xC3\xB1 \x01";
  c->Genre = "Synth\xC2\xA0Pop";
  c->Year = 2024;
  SetLength(*c, 6000);
  c->Bitrate = 320;
  c->Track = 12;
  v.push_back(std::move(c));

  auto d = Record("Mo\xC3\xABt",
                  "S\xC3\xA9"
                  "ance",
                  "d.wma");
  d->Album = "A\"B";
  d->Year = -5;
  SetLength(*d, 0);
  d->FileSize = 2147483648u;
  d->Track = 0;
  d->FileTime = platform::FileTimeFromUnix(0);
  v.push_back(std::move(d));
  return v;
}

std::vector<DBRecord*> Pointers(const std::vector<std::unique_ptr<DBRecord>>& v) {
  std::vector<DBRecord*> out;
  for (const auto& r : v) out.push_back(r.get());
  return out;
}

struct GoldenCase {
  ExportType type;
  const char* file;
};

TEST_F(ExportTest, GoldenFiles) {
  SetColumns({ciArtist, ciAlbum, ciTitle, ciLength, ciSize, ciYear, ciBitrate, ciTrack, ciComment, ciGenre,
              ciFile, ciPath, ciPathLabel, ciFileTime});
  const auto records = Fixture();
  const GoldenCase cases[] = {
      {etM3U, "export.m3u"}, {etText, "export.txt"}, {etHTML, "export.html"}, {etCSV, "export.csv"}};
  const std::string golden = testenv::SourceDir() + "/tests/catalogue/golden/";
  const bool update = std::getenv("MUSDEX_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Run(c.type, Pointers(records));
    if (update) testenv::WriteFile(golden + c.file, bytes);
    EXPECT_EQ(bytes, testenv::ReadFile(golden + c.file));
  }
}

TEST_F(ExportTest, M3UEntryWithoutArtistAndTitle) {
  auto r = Record("", "", "track.mp3");
  SetLength(*r, 125);
  EXPECT_EQ(Run(etM3U, {r.get()}), "#EXTM3U\n#EXTINF:125, - track.mp3\n/music/track.mp3\n");
}

TEST_F(ExportTest, CsvBeginsWithTheCaptions) {
  EXPECT_EQ(Run(etCSV, {}), "Artist\tAlbum\tTitle\tLength\tSize\r\n");
  EXPECT_EQ(Run(etText, {}), "");
}

TEST_F(ExportTest, CaptionsAreEscapedAndKeptOnOneLine) {
  SetLocaleTextHook([](int, const char* english) { return std::string(english) + "<\t&>"; });
  SetColumns({ciYear});
  EXPECT_EQ(Run(etCSV, {}), "Year< &>\r\n");
  const std::string html = Run(etHTML, {});
  EXPECT_NE(html.find("<TH>Year&lt;\t&amp;&gt;</TH>\r\n"), std::string::npos) << html;
}

TEST_F(ExportTest, NoExportColumns) {
  SetColumns({});
  prefs->ExportColumns[0] = ciYear;  // the stored first entry still sorts
  auto a = Record("a", "t", "a.mp3");
  a->Year = 2001;
  auto b = Record("b", "t", "b.mp3");
  b->Year = 1990;
  EXPECT_EQ(Run(etText, {a.get(), b.get()}), "\r\n\r\n");
  EXPECT_EQ(Run(etM3U, {a.get(), b.get()}),
            "#EXTM3U\n#EXTINF:0,b - t\n/music/b.mp3\n#EXTINF:0,a - t\n/music/a.mp3\n");
  const std::string html = Run(etHTML, {a.get()});
  EXPECT_NE(
      html.find("<Table><TR BgColor=\"#CCCCCC\">\r\n</TR>\r\n<TR BgColor=\"#FFFFFF\">\r\n</TR>\r\n</Table>"),
      std::string::npos)
      << html;
}

struct SortCase {
  ColumnId key;
  std::vector<std::string> order;  // file names in the exported order
};

TEST_F(ExportTest, SortsByTheFirstExportColumn) {
  auto a = Record("b", "Zulu", "a.mp3");
  Store(*a, "/m/2", "a.mp3");
  a->FileSize = 3000000000u;
  a->Year = -1;
  a->Track = 255;
  a->FileTime = platform::FileTimeFromUnix(2000000000);
  a->Length = 4000000000u;
  auto b = Record("a", "alpha", "b.mp3");
  Store(*b, "/m/3", "b.mp3");
  b->FileSize = 10;
  b->Year = 2000;
  b->Track = 1;
  b->FileTime = platform::FileTimeFromUnix(1000);
  b->Length = 1;
  auto c = Record("c", "Mike", "c.mp3");
  Store(*c, "/m/1", "c.mp3");
  c->FileSize = 2147483648u;
  c->Year = 1999;
  c->Track = 7;
  c->FileTime = 0;
  c->Length = 2147483648u;
  const SortCase cases[] = {
      {ciPath, {"c.mp3", "a.mp3", "b.mp3"}},   {ciFileTime, {"c.mp3", "b.mp3", "a.mp3"}},
      {ciSize, {"b.mp3", "c.mp3", "a.mp3"}},   {ciYear, {"a.mp3", "c.mp3", "b.mp3"}},
      {ciTrack, {"b.mp3", "c.mp3", "a.mp3"}},  {ciLength, {"b.mp3", "c.mp3", "a.mp3"}},
      {ciArtist, {"b.mp3", "a.mp3", "c.mp3"}}, {ciFile, {"a.mp3", "b.mp3", "c.mp3"}},
  };
  for (const auto& sc : cases) {
    SCOPED_TRACE(Prefs::GetColumnName(sc.key));
    SetColumns({sc.key, ciFile});
    const std::string text = Run(etText, {a.get(), b.get(), c.get()});
    std::vector<std::string> files;
    for (size_t pos = 0; pos < text.size();) {
      const size_t tab = text.find('\t', pos), end = text.find("\r\n", pos);
      files.push_back(text.substr(tab + 1, end - tab - 1));
      pos = end + 2;
    }
    EXPECT_EQ(files, sc.order);
  }
}

TEST_F(ExportTest, FieldsNeverBreakTheirLine) {
  SetColumns({ciTitle, ciComment});
  auto r = Record("x\ty", "a\tb", "f\n.mp3");
  r->Comment = "c\r\nd";
  EXPECT_EQ(Run(etText, {r.get()}), "a b\tc  d\r\n");
  // A path with a line break has no line of its own: its entry is left out.
  EXPECT_EQ(Run(etM3U, {r.get()}), "#EXTM3U\n");
  EXPECT_EQ(exporter.LeftOut().size(), 1u);
  auto t = Record("x\ty", "a\r\n#EXTVLCOPT:x", "f.mp3");
  EXPECT_EQ(Run(etM3U, {t.get()}), "#EXTM3U\n#EXTINF:0,x y - a  #EXTVLCOPT:x\n/music/f.mp3\n");
  EXPECT_TRUE(exporter.LeftOut().empty());
}

// Every line of a play list that is not an entry's information is the absolute path of one of the
// records; a stored path that a player could take for an address, a directive or an option is left
// out and counted.
TEST_F(ExportTest, M3UEntriesOnlyForAbsolutePathsOfTheirRecords) {
  const struct {
    const char* folder;
    const char* file;
    bool written;
  } cases[] = {
      {"http://127.0.0.1:18933/track", "a.mp3", false},
      {"", "#EXTVLCOPT:network-caching=1", false},
      {"", "--script=evil.lua", false},
      {"", "http://127.0.0.1:18933/b.mp3", false},
      {"relative/folder", "c.mp3", false},
      {"/music/../etc", "d.mp3", false},
      {"/music", "../e.mp3", false},
      {"/music", "f.mp3\n#EXTVLCOPT:network-caching=1", false},
      {"/music", "g.mp3\r", false},
      {"/music\nhttp://127.0.0.1:18933", "h.mp3", false},
      {"/music", "", false},
      {"/music", "#1 hit.mp3", true},
      {"/music", "--script=evil.lua", true},
      {"/music/http:", "i.mp3", true},
      {"/music", "tab\there.mp3", true},
      {"/", "root.mp3", true},
  };
  std::vector<std::unique_ptr<DBRecord>> records;
  std::string expected = "#EXTM3U\n";
  size_t leftOut = 0;
  for (const auto& c : cases) {
    auto r = Record("Artist", "", "x");
    Store(*r, c.folder, c.file);
    if (c.written) {
      std::string title = c.file;
      std::replace(title.begin(), title.end(), '\t', ' ');  // the information stays one line
      expected += "#EXTINF:0,Artist - " + title + "\n" + r->FullPath.str() + "\n";
    } else {
      ++leftOut;
    }
    records.push_back(std::move(r));
  }
  // A path that is not its folder and name joined names another file.
  auto moved = Record("Artist", "", "j.mp3");
  moved->FullPath = "http://127.0.0.1:18933/j.mp3";
  records.push_back(std::move(moved));
  ++leftOut;
  SetColumns({ciFile});
  prefs->ExportColumns[0] = ciTrack;  // equal keys: the records stay in their order
  EXPECT_EQ(Run(etM3U, Pointers(records)), expected);
  ASSERT_EQ(exporter.LeftOut().size(), leftOut);
  EXPECT_EQ(
      exporter.LeftOut()[0],
      "\"http://127.0.0.1:18933/track/a.mp3\": its stored folder \"http://127.0.0.1:18933/track\" is not "
      "absolute");
  EXPECT_EQ(exporter.LeftOut()[7],
            "\"/music/f.mp3\n#EXTVLCOPT:network-caching=1\": its stored path holds a line break");
  // The other forms write every record; the next export starts its count afresh.
  const std::string text = Run(etText, Pointers(records));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(records.size()));
  EXPECT_TRUE(exporter.LeftOut().empty());
}

// The lines of a text as Python's str.splitlines finds them in its UTF-8 reading (a byte outside
// any sequence stays a character of its own, as with "surrogateescape").
std::vector<std::string> SplitLinesAsPythonDoes(const std::string& text) {
  static const char* const kEnds[] = {"\r\n", "\n",   "\r",       "\v",           "\f",          "\x1c",
                                      "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size();) {
    const char* end = nullptr;
    // Lead bytes are never continuation bytes: a match is always at a character's start.
    for (const char* e : kEnds)
      if (text.compare(i, std::strlen(e), e) == 0) {
        end = e;
        break;
      }
    if (end) {
      lines.push_back(line);
      line.clear();
      i += std::strlen(end);
    } else {
      line += text[i++];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Whatever character a reader takes for a line end, in a stored folder or name, leaves the entry
// out; in the entry's information it becomes a space.
TEST_F(ExportTest, M3UReadersFindOnlyPathsAndComments) {
  const std::string ends[] = {"\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85",
                              "\xe2\x80\xa8", "\xe2\x80\xa9",
                              // NEL to a reader of Latin-1
                              "\x85"};
  std::vector<std::unique_ptr<DBRecord>> records;
  std::vector<std::string> written;
  size_t leftOut = 0;
  for (const std::string& end : ends) {
    auto inName = Record("Art" + end + "ist", "Ti" + end + "#EXTVLCOPT:x", "x");
    Store(*inName, "/music", "a" + end + "#EXTVLCOPT:network-caching=1" + end + "b.mp3");
    records.push_back(std::move(inName));
    auto inFolder = Record("A", "T", "x");
    Store(*inFolder, "/music/b" + end + "c", "d.mp3");
    records.push_back(std::move(inFolder));
    leftOut += 2;
  }
  // Characters near the line ends that are none: "Å" (0xC3 0x85), U+0084, "…", a tab.
  for (const std::string name : {"\xc3\x85se.mp3", "\xc2\x84.mp3", "wait\xe2\x80\xa6.mp3", "tab\there.mp3"}) {
    auto r = Record("A", "", "x");
    Store(*r, "/music", name);
    written.push_back(r->FullPath.str());
    records.push_back(std::move(r));
  }
  SetColumns({ciFile});
  prefs->ExportColumns[0] = ciTrack;  // equal keys: the records stay in their order
  const std::string text = Run(etM3U, Pointers(records));
  EXPECT_EQ(exporter.LeftOut().size(), leftOut);

  std::vector<std::string> paths;
  for (const std::string& line : SplitLinesAsPythonDoes(text)) {
    ASSERT_FALSE(line.empty());
    if (line[0] == '#') continue;
    EXPECT_NE(std::find(written.begin(), written.end(), line), written.end()) << line;
    paths.push_back(line);
  }
  EXPECT_EQ(paths, written);

  // The information of an entry whose path is whole keeps its line.
  for (const std::string& end : ends) {
    SCOPED_TRACE(testing::PrintToString(end));
    auto r = Record("Art" + end + "ist", "Ti" + end + "#EXTVLCOPT:x", "f.mp3");
    const std::string gap = end == "\r\n" ? "  " : " ";  // a space a character
    EXPECT_EQ(Run(etM3U, {r.get()}),
              "#EXTM3U\n#EXTINF:0,Art" + gap + "ist - Ti" + gap + "#EXTVLCOPT:x\n/music/f.mp3\n");
    EXPECT_TRUE(exporter.LeftOut().empty());
  }
}

TEST_F(ExportTest, LeftOutMessageCountsAndSaysWhy) {
  EXPECT_EQ(LeftOutMessage({"\"a\": why"}, "the play list").text,
            "1 track was left out of the play list, as its stored path is not an absolute path of its "
            "file:\n\"a\": why.");
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("\"t" + std::to_string(i) + "\": why\nnot");
  many.push_back(std::string(5000, 'x'));
  const platform::ListMessage message = LeftOutMessage(many, "\"/x/list.m3u\"");
  const std::string& text = message.text;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "13 tracks were left out of \"/x/list.m3u\", as their stored paths are not absolute paths of "
            "their files:");
  // One line a track, the first few, then how many more; the details name every one, one a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("\n\"t4\": why not.\n(and 8 more; the details name every one)"), std::string::npos)
      << text;
  EXPECT_EQ(std::count(message.detail.begin(), message.detail.end(), '\n'), 12);
  EXPECT_NE(message.detail.find("\n\"t11\": why not.\n" + std::string(5000, 'x') + "."), std::string::npos);
}

TEST_F(ExportTest, HtmlEscapes) {
  const HTMLEntity e;
  const std::pair<std::string, std::string> cases[] = {
      {"Rock & Roll \xC3\xA9t\xC3\xA9", "Rock &amp; Roll &eacute;t&eacute;"},
      {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
      {"it's", "it's"},
      {"\xC2\xA0\xC3\xBF\xC2\xBF", "&nbsp;&yuml;&iquest;"},
      {"\xE2\x82\xAC 5", "&#8364; 5"},
      {"\xF0\x9F\x8E\xB5", "&#127925;"},
      {"\xC2\x85", "&#133;"},
      {"bad \xE9 byte", "bad &#65533; byte"},
      {"cut \xE2\x82", "cut &#65533;&#65533;"},
      {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(e.Encode(in), out) << in;
  EXPECT_EQ(e.Get(0xE9), "&eacute;");
  EXPECT_EQ(e.Get(160), "&nbsp;");
  EXPECT_EQ(e.Get(255), "&yuml;");
  EXPECT_EQ(e.Get('a'), "a");
  EXPECT_EQ(e.Get('\''), "'");
  EXPECT_EQ(e.Get(0x85), "\xC2\x85");
  HTMLEntity custom;
  custom.Set('a', "&#97;");
  EXPECT_EQ(custom.Get('a'), "&#97;");
  EXPECT_EQ(custom.Encode("ab"), "&#97;b");
}

TEST_F(ExportTest, HtmlCells) {
  SetColumns({ciTitle, ciComment, ciSize, ciYear});
  auto r = Record("", "A & \xC3\xA9", "f.mp3");
  r->FileSize = 4294967295u;
  const std::string html = Run(etHTML, {r.get()});
  EXPECT_NE(html.find("<TR BgColor=\"#FFFFFF\">\r\n<TD>A &amp; &eacute;</TD>\r\n<TD>&nbsp;</TD>\r\n"
                      "<TD Align=\"right\">4,294,967,295</TD>\r\n<TD Align=\"right\">N/A</TD>\r\n</TR>\r\n"),
            std::string::npos)
      << html;
}

TEST_F(ExportTest, FileThatCannotBeCreated) {
  EXPECT_FALSE(exporter.Begin(dir + "/no/such/folder/list.m3u", etM3U));
  EXPECT_FALSE(exporter.Finish());
  auto r = Record("a", "b", "c.mp3");
  EXPECT_FALSE(exporter.Export(dir + "/no/such/folder/list.m3u", {r.get()}, etCSV));
}

TEST_F(ExportTest, FailedPutInPlaceIsReported) {
  // A folder stands where the file should go: the finished export cannot replace it.
  const std::string target = dir + "/taken";
  std::filesystem::create_directories(target + "/inside");
  auto r = Record("a", "b", "c.mp3");
  ASSERT_TRUE(exporter.Begin(target, etText));
  exporter.Add(r.get());
  EXPECT_FALSE(exporter.Finish());
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
}

TEST_F(ExportTest, WriteErrorIsReportedAndTheOldFileKept) {
  const std::string target = dir + "/list.txt";
  testenv::WriteFile(target, "old");
  std::vector<std::unique_ptr<DBRecord>> many;
  for (int i = 0; i < 2000; ++i) many.push_back(Record("Artist", "A rather long title", "file.mp3"));
  // Files may not grow beyond 4 KiB in this process.
  bool ok = true;
  {
    testenv::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    ok = exporter.Export(target, Pointers(many), etText);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(exporter.ErrorText(), "the disk is full");
  EXPECT_EQ(testenv::ReadFile(target), "old");
  // The next export that is written has nothing to tell.
  EXPECT_TRUE(exporter.Export(target, Pointers(many), etText));
  EXPECT_EQ(exporter.ErrorText(), "");
}

}  // namespace
