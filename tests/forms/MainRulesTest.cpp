// The main window's widget-free rules and its two models, as tables.
#include <gtest/gtest.h>
#include <QLocale>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/NumText.h"
#include "forms/GroupTreeModel.h"
#include "forms/MainRules.h"
#include "forms/TrackListModel.h"
#include "tracks/Dbrecord.h"

namespace {

// Builds a record with only title, year, track, bitrate and size set; the defaults (no track
// number, 128, 1000 bytes) keep rows equal except where a case sets a value.
std::unique_ptr<DBRecord> Record(const std::string& title, int year = 0, uint16_t track = NoTrack,
                                 uint16_t bitrate = 128, uint32_t size = 1000) {
  auto r = std::make_unique<DBRecord>();
  r->Title = title;
  r->Year = year;
  r->Track = track;
  r->Bitrate = bitrate;
  r->FileSize = size;
  return r;
}

// Turns rows into their titles, so one EXPECT_EQ compares a whole order and prints it when it
// fails.
std::vector<std::string> Titles(const std::vector<DBRecord*>& rows) {
  std::vector<std::string> out;
  for (const DBRecord* r : rows) out.push_back(r->Title.str());
  return out;
}

class MainRulesTest : public ::testing::Test {
 protected:
  // Fixes the default locale and the separators for the whole test ('.' for decimals, ',' for
  // thousands, as the expected texts show), so "1,234,567" and "1.5 Kb" do not depend on the
  // machine.
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    separators_ = std::make_unique<classlib::SeparatorScope>('.', ',');
  }
  // Held by pointer so that the scope is made in SetUp, after the locale is set, and lasts until
  // the fixture ends.
  std::unique_ptr<classlib::SeparatorScope> separators_;
};

TEST_F(MainRulesTest, CellTexts) {
  DBRecord r;
  r.FileName = "a.mp3";
  r.Title = "T";
  r.Artist = "Ar";
  r.Album = "Al";
  r.PathLabel = "CD 1";
  r.Comment = "c";
  r.Genre = "Rock";
  r.Directory = "/m/x";
  r.Year = 1999;
  r.LengthText = "03:25";
  r.FileSize = 1234567;
  r.Bitrate = 192;
  r.Track = 7;
  // The expected texts include their padding ("03:25    ", "192       "), and ids with no column
  // (14 and -1) give an empty text.
  const struct {
    int id;
    std::string text;
  } cases[] = {
      {ciFile, "a.mp3"},
      {ciTitle, "T"},
      {ciArtist, "Ar"},
      {ciAlbum, "Al"},
      {ciPathLabel, "CD 1"},
      {ciComment, "c"},
      {ciGenre, "Rock"},
      {ciYear, "1999"},
      {ciLength, "03:25    "},
      {ciSize, "1,234,567"},
      {ciBitrate, "192       "},
      {ciTrack, "07"},
      {ciPath, "/m/x"},
      {ciFileTime, "N/A"},
      {14, ""},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CellText(r, c.id), c.text) << c.id;
  // Edge values: VbrBitrate shows as "VBR" with the same padding, NoTrack gives an empty cell
  // while year 0 still prints "0", and 7 is padded to "07" but 123 keeps all three digits.
  r.Bitrate = VbrBitrate;
  r.Track = NoTrack;
  r.Year = 0;
  EXPECT_EQ(CellText(r, ciBitrate), "VBR       ");
  EXPECT_EQ(CellText(r, ciTrack), "");
  EXPECT_EQ(CellText(r, ciYear), "0");
  r.Track = 123;
  EXPECT_EQ(CellText(r, ciTrack), "123");
}

TEST_F(MainRulesTest, SortingComparesValuesNotTexts) {
  std::vector<std::unique_ptr<DBRecord>> owned;
  // The rows are picked so that value order differs from text order: as texts "9,000" sorts after
  // "1,234,567", but by value 9000 comes first, and 0xFFFFFFFF bytes comes last.
  owned.push_back(Record("b", 2001, 3, VbrBitrate, 9000));
  owned.push_back(Record("A", 0, NoTrack, 320, 0xFFFFFFFFu));  // a file of 4 GiB or more
  owned.push_back(Record("c", 1999, 12, 64, 1234567));
  owned.push_back(Record("a", 2001, 1, 128, 100000));
  std::vector<DBRecord*> base;
  for (auto& r : owned) base.push_back(r.get());
  // Rows with equal keys stay in base order (b, A, c, a): ascending by year gives A (0), c (1999),
  // then b and a (both 2001) in the order they had, so the sort must be stable.
  const struct {
    int id;
    bool descending;
    std::vector<std::string> order;
  } cases[] = {
      {ciYear, false, {"A", "c", "b", "a"}},     // year 0 first; equal years keep their order
      {ciYear, true, {"b", "a", "c", "A"}},      // descending keeps equal rows in order too
      {ciTrack, false, {"a", "b", "c", "A"}},    // no track number last
      {ciBitrate, false, {"c", "a", "A", "b"}},  // VBR last
      {ciSize, false, {"b", "a", "c", "A"}},     // "1,234,567" after "9,000" by value; 4 GiB last
      {ciSize, true, {"A", "c", "a", "b"}},
      {ciTitle, false, {"A", "a", "b", "c"}},  // case ignored; "A" and "a" keep their order
      {ciTitle, true, {"c", "b", "A", "a"}},
      {-1, false, {"b", "A", "c", "a"}},  // the Marked column: every row equal
  };
  // Each case sorts its own copy of base, so one case's result never feeds the next.
  for (const auto& c : cases) {
    std::vector<DBRecord*> rows = base;
    SortRecords(rows, c.id, c.descending);
    EXPECT_EQ(Titles(rows), c.order) << c.id << (c.descending ? " descending" : "");
  }
}

TEST_F(MainRulesTest, StatusTexts) {
  // Each unit step divides by 1024 and shows one decimal: 1536 / 1024 = 1.5 Kb, while 1023 stays
  // in bytes; past Tb the number only grows, so 2048 << 40 gives "2048.0 Tb".
  const struct {
    uint64_t bytes;
    std::string text;
  } sizes[] = {
      {0, "0.0 bytes"},
      {1023, "1023.0 bytes"},
      {1536, "1.5 Kb"},
      {5ull << 20, "5.0 Mb"},
      {3ull << 30, "3.0 Gb"},
      {2ull << 40, "2.0 Tb"},
      {2048ull << 40, "2048.0 Tb"},  // the units stop at Tb
  };
  for (const auto& c : sizes) EXPECT_EQ(SizeStatusText(c.bytes), c.text) << c.bytes;
  // 3725 s is 1 h 2 min 5 s, giving "1:02:05": hours are not padded, minutes and seconds are two
  // digits, and the label follows after a space.
  EXPECT_EQ(LengthStatusText(3725, "total track length"), "1:02:05 total track length");
  EXPECT_EQ(LengthStatusText(0, "x"), "0:00:00 x");
  EXPECT_EQ(CountStatusText(0, "files in database"), "0 files in database");
  // Inside this scope ',' is the decimal mark, so 1.5 Kb reads "1,5 Kb"; the scope ends with the
  // test body, before the fixture's own scope.
  classlib::SeparatorScope comma(',', '.');
  EXPECT_EQ(SizeStatusText(1536), "1,5 Kb");
}

TEST_F(MainRulesTest, CommandLine) {
  // "-nosplash" counts in any case and at any position; a catalogue comes only from the first
  // argument, and only when the file's own name ends in ".sdx" in any case ("/m.sdx/file" does not
  // qualify).
  const struct {
    std::vector<std::string> args;
    bool splash;
    std::string catalogue;
  } cases[] = {
      {{}, true, ""},
      {{"/m/Songs.sdx"}, true, "/m/Songs.sdx"},
      {{"/m/SONGS.SDX", "-nosplash"}, false, "/m/SONGS.SDX"},
      {{"-NoSplash", "/m/Songs.sdx"}, false, ""},  // only the first argument names a catalogue
      {{"/m/Songs", "x", "-NOSPLASH"}, false, ""},
      {{"/m/list.m3u"}, true, ""},
      {{"/m.sdx/file"}, true, ""},
  };
  for (const auto& c : cases) {
    const StartOptions o = ParseCommandLine(c.args);
    EXPECT_EQ(o.splash, c.splash) << c.args.size();
    EXPECT_EQ(o.catalogue, c.catalogue) << c.args.size();
  }
}

// With the Marked column on, it comes first, so the two ids give three columns and column 1 holds
// the title; only "two" carries MarkedFlag, so only its box reads Checked.
TEST_F(MainRulesTest, TrackListModelShowsMarksAndFormatsCells) {
  std::vector<std::unique_ptr<DBRecord>> owned;
  owned.push_back(Record("one", 1990));
  owned.push_back(Record("two", 1980));
  owned[1]->Flags |= MarkedFlag;
  TrackListModel model;
  model.SetColumns(true, "Marked", {ciTitle, ciYear}, {"Title", "Year"});
  model.SetRows({owned[0].get(), owned[1].get()});
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Marked");
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), "two");
  EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // Without a marking handler the boxes only show the marks.
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
  // Once a handler is set, the boxes become checkable and setData passes it the record and the new
  // state.
  std::vector<std::pair<DBRecord*, bool>> calls;
  model.SetCheckHandler([&](DBRecord* r, bool on) { calls.push_back({r, on}); });
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, owned[0].get());
  EXPECT_TRUE(calls[0].second);
  // Column 2 is Year (after Marked and Title), so "two" (1980) moves ahead of "one" (1990), and
  // RowOf reports the new row.
  model.SortBy(2, false);
  EXPECT_EQ(model.RecordAt(0), owned[1].get());
  EXPECT_EQ(model.RowOf(owned[0].get()), 1);

  // The selection window's list: no Marked column, the first column sorts by value too.
  model.SetColumns(false, "", {ciYear, ciTitle}, {"Year", "Title"});
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.ColumnIdAt(0), ciYear);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole), QVariant());
  // In this layout column 0 is Year; descending puts "one" (1990) first.
  model.SortBy(0, true);
  EXPECT_EQ(model.RecordAt(0), owned[0].get());
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(MainRulesTest, GroupTreeModelFollowsTheGroupTree) {
  // Prefs is given a classes-root lookup that finds nothing, and db.Settings points at it before
  // any record is added.
  DBManager db;
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  Prefs settings(&db);
  db.Settings = &settings;
  // The artists and albums are out of order and Abba/Gold appears twice; grouping by artist is
  // expected to yield two artists with sorted albums and only one Gold group.
  const struct {
    const char* artist;
    const char* album;
  } tracks[] = {{"Zed", "Z2"}, {"Abba", "Gold"}, {"Abba", "Arrival"}, {"Zed", "Z1"}, {"Abba", "Gold"}};
  for (const auto& t : tracks) {
    auto r = std::make_unique<DBRecord>();
    r->Artist = t.artist;
    r->Album = t.album;
    r->FullPath = std::string("/m/") + t.artist + t.album;
    db.AppendRecord(std::move(r));
  }
  db.Regroup(gmArtist);
  GroupTreeModel model;
  model.SetGroups(&db.Groups);
  ASSERT_EQ(model.rowCount(), 2);
  std::vector<std::string> order;
  // Walks every node by position, checks that PositionOf reverses IndexAtPosition, and names each
  // child "parent/child"; the expected order is depth-first, each artist followed by its albums.
  for (int p = 0; p < model.NodeCount(); ++p) {
    const QModelIndex i = model.IndexAtPosition(p);
    EXPECT_EQ(model.PositionOf(i), p);
    std::string name = model.data(i, Qt::DisplayRole).toString().toStdString();
    if (model.parent(i).isValid())
      name = model.data(model.parent(i), Qt::DisplayRole).toString().toStdString() + "/" + name;
    order.push_back(name);
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"Abba", "Abba/Arrival", "Abba/Gold", "Zed", "Zed/Z1", "Zed/Z2"}));
  // Abba has two children (Arrival, Gold), Gold's parent is Abba, and a row past the last child
  // gives an invalid index.
  const QModelIndex abba = model.index(0, 0);
  EXPECT_EQ(model.rowCount(abba), 2);
  EXPECT_EQ(model.GroupAt(model.index(1, 0, abba))->Name, "Gold");
  EXPECT_EQ(model.parent(model.index(1, 0, abba)), abba);
  EXPECT_FALSE(model.index(2, 0, abba).isValid());
  model.Clear();
  EXPECT_EQ(model.NodeCount(), 0);
  EXPECT_FALSE(model.IndexAtPosition(0).isValid());
  // Clears the lookup set above, so later tests in the same process do not get it.
  Prefs::SetClassesRootLookup({});
}

}  // namespace
