/*
 * Tests Prefs against a registry store kept in an SQLite file of keys and vals tables. They cover
 * loading defaults, saving the key layout and reading it back, reading damaged values and files
 * tolerantly, and saving without touching other programs' rows even when the store holds loops,
 * repeated ids or no constraints. The PrefsTest fixture answers every registered-command lookup
 * from its own map and resets the process-wide lookup, editor and locale hooks after each test.
 * Player commands come either from registered commands with %1 placeholders or, in
 * DesktopLookupTest, from the desktop entry a fake xdg-mime names, and several tests pass the
 * result through the launcher to see the exact arguments a player gets. Saves that could hang run
 * through FinishesInChild, and Registry::ForgetHive makes the reads after them go to the file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "TestEnv.h"
#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"

namespace {

// Settings path without a leading backslash: WithKey uses it as is, while the readers below put
// "\\" in front of it, in the same form as the paths given to KeyExists.
const std::string kSettings = "Software\\VodAvireved\\Musdex\\Settings";

// Registered commands answered by the test instead of the desktop.
class PrefsTest : public ::testing::Test {
 protected:
  // Every lookup Prefs makes of a registered command is answered from the registered map, so a
  // test picks its commands by assigning the map; a key not in it gives std::nullopt.
  void SetUp() override {
    Prefs::SetClassesRootLookup([this](const std::string& key) -> std::optional<std::string> {
      auto it = registered.find(key);
      if (it == registered.end()) return std::nullopt;
      return it->second;
    });
  }
  // Clears the three process-wide hooks so that a lookup, options window or locale text set by one
  // test does not reach the next; DesktopLookupTest relies on an empty lookup meaning the built-in
  // desktop lookup.
  void TearDown() override {
    Prefs::SetClassesRootLookup({});
    Prefs::SetEditor({});
    SetLocaleTextHook({});
  }
  // Registered command keys mapped to their command text; the lookup captures this through the
  // fixture pointer, so an assignment in the middle of a test takes effect at once.
  std::map<std::string, std::string> registered;
};

// Opens key with create allowed (true), lets fn write its values and closes it, so the values are
// in the store before a Prefs reads them; a failed ASSERT here returns only from this helper, and
// the caller goes on with nothing written.
void WithKey(const std::string& key, const std::function<void(platform::Registry&)>& fn) {
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(key, true));
  fn(reg);
  reg.CloseKey();
}

// Copies the first count ids into a vector of int so that a whole column list compares in one
// EXPECT_EQ; count must lie in 0..MaxColumns.
std::vector<int> Ids(const std::array<ColumnId, MaxColumns>& ids, int count) {
  return std::vector<int>(ids.begin(), ids.begin() + count);
}

// With nothing stored, Load fills in every default and, as the last two checks show, writes
// nothing, so a start alone leaves the store without the program's keys.
TEST_F(PrefsTest, EmptyHiveGivesDefaultsAndCreatesNothing) {
  Prefs p(nullptr);
  p.Load();
  EXPECT_EQ(p.Pattern, "*.mp3;*.wma");
  EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
  EXPECT_EQ(p.PlayerEnqueue, "xdg-open \"%s\"");
  EXPECT_EQ(Ids(p.Columns, p.ColumnCount),
            (std::vector<int>{ciArtist, ciAlbum, ciTitle, ciLength, ciComment}));
  EXPECT_EQ(Ids(p.ExportColumns, p.ExportColumnCount),
            (std::vector<int>{ciArtist, ciAlbum, ciTitle, ciLength, ciSize}));
  EXPECT_TRUE(p.ColumnAutoResize);
  EXPECT_EQ(p.DoubleClickAction, daProperties);
  EXPECT_EQ(p.LastCategoryID, 1);
  EXPECT_TRUE(IsListEmpty(&p.Categories));
  EXPECT_EQ(p.ListFont.Name, "MS Sans Serif");
  EXPECT_EQ(p.ListFont.Size(), 8);
  EXPECT_FALSE(p.ListFont.Bold || p.ListFont.Italic || p.ListFont.Underline || p.ListFont.StrikeOut);
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Settings"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Categories"));
}

// Save writes the strings as strings and the numbers, booleans and enums as integers; the checks
// pin the layout: Settings holds ListFont, Columns and ExportColumns, and Categories sits beside
// Settings under the program key.
TEST_F(PrefsTest, SaveWritesTheRegistryLayout) {
  Prefs p(nullptr);
  p.Pattern = "*.mp3";
  p.PlayerPlay = "player \"%s\"";
  p.PlayerEnqueue = "player --add \"%s\"";
  p.LastCategoryID = 7;
  p.DoubleClickAction = daEnqueue;
  p.ColumnAutoResize = false;
  // Only the first ColumnCount entries are written, so Column0..Column2 exist and Column3 does
  // not, whatever the rest of the array holds.
  p.Columns = {ciFile, ciFileTime, ciTrack};
  p.ColumnCount = 3;
  // A count of zero is still written, as Count 0, rather than left out, which the ExportColumns
  // check shows.
  p.ExportColumnCount = 0;
  p.ListFont.Name = "DejaVu Sans";
  p.ListFont.Height = -13;
  p.ListFont.Charset = 0;
  p.ListFont.Pitch = 2;
  p.ListFont.Bold = true;
  p.ListFont.StrikeOut = true;
  p.Save();

  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + kSettings, false));
  EXPECT_EQ(reg.ReadString("Pattern"), "*.mp3");
  EXPECT_EQ(reg.ReadString("PlayerPlay"), "player \"%s\"");
  EXPECT_EQ(reg.ReadString("PlayerEnqueue"), "player --add \"%s\"");
  EXPECT_EQ(reg.ReadInteger("LastCategoryID"), 7);
  // daEnqueue is stored as 2; Load rejects 3 and -1, so the stored range is 0..2.
  EXPECT_EQ(reg.ReadInteger("DoubleClickAction"), 2);
  // The boolean's stored type is checked as well, because Load treats a value of the wrong type as
  // missing.
  EXPECT_EQ(reg.GetDataType("ColumnAutoResize"), platform::RegDataType::rdInteger);
  EXPECT_EQ(reg.ReadInteger("ColumnAutoResize"), 0);
  ASSERT_TRUE(reg.OpenKey("\\" + kSettings + "\\ListFont", false));
  EXPECT_EQ(reg.ReadString("Name"), "DejaVu Sans");
  EXPECT_EQ(reg.ReadInteger("Height"), -13);
  EXPECT_EQ(reg.ReadInteger("Charset"), 0);
  EXPECT_EQ(reg.ReadInteger("Pitch"), 2);
  EXPECT_EQ(reg.ReadInteger("Bold"), 1);
  EXPECT_EQ(reg.ReadInteger("Italic"), 0);
  EXPECT_EQ(reg.ReadInteger("Underline"), 0);
  EXPECT_EQ(reg.ReadInteger("StrikeOut"), 1);
  ASSERT_TRUE(reg.OpenKey("\\" + kSettings + "\\Columns", false));
  EXPECT_EQ(reg.ReadInteger("Count"), 3);
  EXPECT_EQ(reg.ReadInteger("Column0"), ciFile);
  EXPECT_EQ(reg.ReadInteger("Column1"), ciFileTime);
  EXPECT_EQ(reg.ReadInteger("Column2"), ciTrack);
  EXPECT_FALSE(reg.ValueExists("Column3"));
  ASSERT_TRUE(reg.OpenKey("\\" + kSettings + "\\ExportColumns", false));
  EXPECT_EQ(reg.ReadInteger("Count"), 0);
  // An empty category list still writes the Categories key, with Count 0.
  ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Categories", false));
  EXPECT_EQ(reg.ReadInteger("Count"), 0);
}

// Round trip: q is a separate object, so everything it holds came from the store, and fields never
// set (Underline, Name) come back as their defaults.
TEST_F(PrefsTest, SavedSettingsLoadBack) {
  {
    Prefs p(nullptr);
    p.Pattern = "*.ogg";
    p.DoubleClickAction = daPlay;
    p.ColumnAutoResize = false;
    p.ExportColumns = {ciPath, ciFile};
    p.ExportColumnCount = 2;
    p.ListFont.Bold = true;
    p.ListFont.Italic = true;
    // SetSize takes points and stores a height; Size turns the height back into points, and 10
    // survives the round trip.
    p.ListFont.SetSize(10);
    p.Save();
  }
  Prefs q(nullptr);
  q.Load();
  EXPECT_EQ(q.Pattern, "*.ogg");
  EXPECT_EQ(q.DoubleClickAction, daPlay);
  EXPECT_FALSE(q.ColumnAutoResize);
  EXPECT_EQ(Ids(q.ExportColumns, q.ExportColumnCount), (std::vector<int>{ciPath, ciFile}));
  EXPECT_TRUE(q.ListFont.Bold);
  EXPECT_TRUE(q.ListFont.Italic);
  EXPECT_FALSE(q.ListFont.Underline);
  EXPECT_EQ(q.ListFont.Size(), 10);
  EXPECT_EQ(q.ListFont.Name, "MS Sans Serif");
}

// A loop in the hive's key table (a row for the root below the categories key) neither hangs the
// save, which deletes the categories first, nor costs the other settings.
TEST_F(PrefsTest, SaveGoesThroughALoopInTheHive) {
  // Stores one category so that the categories key exists before the loop row is planted under it.
  WithKey("Software\\VodAvireved\\Musdex\\Categories\\Category0",
          [](auto& r) { r.WriteString("Name", "Old"); });
  // Edits the hive file with a plain sqlite connection, outside Registry, to make rows Registry
  // itself would not make; its ASSERT stops only this lambda call.
  auto sql = [](const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // Adds a key row with id 0 whose parent is the categories key; keys with parent 0 hang from the
  // root, so the root now also shows as a child of Categories, and a walk down from Categories can
  // come back to the top.
  sql("INSERT INTO keys(id, parent, name, fold) SELECT 0, id, 'Loop', 'loop' FROM keys WHERE fold = "
      "'categories'");
  // The save goes through FinishesInChild, so a save that loops for ever shows up as a failed
  // expectation; the lambda returns true only once Save has come back.
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Prefs p(nullptr);
    p.Pattern = "*.flac";
    CategoryNode* c = Prefs::NewCategory();
    c->Name = "Jazz";
    c->ID = 1;
    AddTail(&p.Categories, c);
    p.LastCategoryID = 1;
    p.Save();
    return true;
  }));
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());  // read as the next run reads it
  Prefs q(nullptr);
  q.Load();
  // Both the plain setting and the new category reached the store despite the loop.
  EXPECT_EQ(q.Pattern, "*.flac");
  ASSERT_FALSE(IsListEmpty(&q.Categories));
  EXPECT_EQ(AsCategory(GetNode(&q.Categories, 0))->Name, "Jazz");
  // Takes out the planted row first and then the program tree, so later tests find a store without
  // the loop.
  sql("DELETE FROM keys WHERE id = 0");
  platform::Registry().DeleteKey("\\Software");
}

// A key row of id 0 (the root's) named "Categories" under the program's key: a whole settings save
// neither empties the store nor touches anything beyond that row; the rest saves and reads back.
TEST_F(PrefsTest, SaveOnARowOfTheRootsIdTouchesNothingBeyondIt) {
  // Values of another program and of two sibling keys of this program; each must read back
  // unchanged after the save.
  WithKey("Software\\Other\\Program", [](auto& r) {
    r.WriteString("Document", "/home/u/letter.odt");
    r.WriteInteger("Zoom", 125);
  });
  WithKey("Software\\VodAvireved\\Musdex\\Forms\\MainWin",
          [](auto& r) { r.WriteInteger("SplitterLeft", 211); });
  WithKey("Software\\VodAvireved\\Musdex\\AutoUpdate", [](auto& r) { r.WriteInteger("Enabled", 0); });
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
    // Plants a row of id 0 named Categories under the program key; sqlite3_changes checks that
    // exactly one row went in, as only the key folded to musdex matches the SELECT.
    EXPECT_EQ(
        sqlite3_exec(db,
                     "INSERT INTO keys(id, parent, name, fold) SELECT 0, id, 'Categories', 'categories' "
                     "FROM keys WHERE fold = 'musdex'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  }
  EXPECT_TRUE(testenv::FinishesInChild([] {
    Prefs p(nullptr);
    p.Pattern = "*.flac";
    p.DoubleClickAction = daEnqueue;
    p.ListFont.Name = "Liberation Mono";
    CategoryNode* c = Prefs::NewCategory();
    c->Name = "Jazz";
    c->ID = 1;
    AddTail(&p.Categories, c);
    p.Save();
    return true;
  }));
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());  // read as the next run reads it
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Other\\Program", false));
  EXPECT_EQ(reg.ReadString("Document"), "/home/u/letter.odt");
  EXPECT_EQ(reg.ReadInteger("Zoom"), 125);
  ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Forms\\MainWin", false));
  EXPECT_EQ(reg.ReadInteger("SplitterLeft"), 211);
  ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\AutoUpdate", false));
  EXPECT_EQ(reg.ReadInteger("Enabled"), 0);
  // The row is no key: the categories are neither found nor made there.
  EXPECT_FALSE(reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Categories"));
  Prefs q(nullptr);
  q.Load();
  EXPECT_EQ(q.Pattern, "*.flac");
  EXPECT_EQ(q.DoubleClickAction, daEnqueue);
  EXPECT_EQ(q.ListFont.Name, "Liberation Mono");
  EXPECT_TRUE(IsListEmpty(&q.Categories));
  // The root's own keys are still there, and only they.
  reg.CloseKey();
  // At the root only Software is left, and under it only the two programs' keys, so the save
  // neither removed the root's keys nor added any at the top.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Software"});
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Other", "VodAvireved"}));
  // Clean-up in this order: the program tree through Registry, then the planted row with raw SQL,
  // since Registry does not list it as a key.
  platform::Registry().DeleteKey("\\Software");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM keys WHERE id = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
}

// The stored height may be any 32-bit value; the point size never overflows on the way.
TEST_F(PrefsTest, ListFontSizeOfAnyStoredHeight) {
  // Writes the extreme height straight into the store, a value SetSize never produces, to check
  // Size on the most negative int.
  WithKey(kSettings + "\\ListFont", [](auto& r) {
    r.WriteString("Name", "Liberation Sans");
    r.WriteInteger("Height", INT32_MIN);
  });
  Prefs p(nullptr);
  p.Load();
  EXPECT_EQ(p.ListFont.Height, INT32_MIN);
  // Size is three quarters of the height's magnitude: 2147483648 × 3/4 = 1610612736; the magnitude
  // is one above INT32_MAX, so the result only comes out right if it is formed in a wider type.
  EXPECT_EQ(p.ListFont.Size(), 1610612736);
  p.ListFont.Height = INT32_MAX;
  // 2147483647 × 3/4 = 1610612735.25, cut down to 1610612735.
  EXPECT_EQ(p.ListFont.Size(), 1610612735);
  // No height in range matches a point size this large, so the height is held at -INT32_MAX, the
  // most negative value whose magnitude fits.
  p.ListFont.SetSize(INT32_MIN);
  EXPECT_EQ(p.ListFont.Height, -INT32_MAX);
  // A negative size counts by its magnitude: 8 × 4/3 = 10.67, rounded to 11 and stored negative,
  // like every height SetSize writes in this test.
  p.ListFont.SetSize(-8);
  EXPECT_EQ(p.ListFont.Height, -11);
}

// One damage case: what names it in the trace, store writes the damage into a cleared hive, and
// check inspects the Prefs that Load built from it.
struct DamageCase {
  const char* what;
  std::function<void()> store;
  std::function<void(const Prefs&)> check;
};

TEST_F(PrefsTest, DamagedHiveIsReadTolerantly) {
  const std::vector<DamageCase> cases = {
      {"empty strings keep their defaults",
       [] {
         // Empty strings count as missing, so the defaults stay rather than being replaced by
         // nothing.
         WithKey(kSettings, [](auto& r) {
           r.WriteString("Pattern", "");
           r.WriteString("PlayerPlay", "");
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.Pattern, "*.mp3;*.wma");
         EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
       }},
      {"a missing integer does not stop the next one",
       [] {
         // LastCategoryID is never written here; it keeps its default of 1 while the two values
         // that are written are still read.
         WithKey(kSettings, [](auto& r) {
           r.WriteInteger("DoubleClickAction", 1);
           r.WriteInteger("ColumnAutoResize", 0);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.LastCategoryID, 1);
         EXPECT_EQ(p.DoubleClickAction, daPlay);
         EXPECT_FALSE(p.ColumnAutoResize);
       }},
      {"mistyped integers are missing",
       [] {
         // Integers stored as strings have the wrong type and are ignored even though their text
         // is a valid number; LastCategoryID, stored properly, shows the key itself was read.
         WithKey(kSettings, [](auto& r) {
           r.WriteString("DoubleClickAction", "2");
           r.WriteString("ColumnAutoResize", "0");
           r.WriteInteger("LastCategoryID", 9);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.DoubleClickAction, daProperties);
         EXPECT_TRUE(p.ColumnAutoResize);
         EXPECT_EQ(p.LastCategoryID, 9);
       }},
      {"double-click action out of range",
       [] { WithKey(kSettings, [](auto& r) { r.WriteInteger("DoubleClickAction", 3); }); },
       [](const Prefs& p) { EXPECT_EQ(p.DoubleClickAction, daProperties); }},
      {"negative double-click action",
       [] { WithKey(kSettings, [](auto& r) { r.WriteInteger("DoubleClickAction", -1); }); },
       [](const Prefs& p) { EXPECT_EQ(p.DoubleClickAction, daProperties); }},
      {"damaged LastCategoryID",
       [] { WithKey(kSettings, [](auto& r) { r.WriteInteger("LastCategoryID", -40); }); },
       [](const Prefs& p) { EXPECT_EQ(p.LastCategoryID, 1); }},
      {"column count above 14 gives 14 columns",
       [] {
         WithKey(kSettings + "\\Columns", [](auto& r) {
           r.WriteInteger("Count", 20);
           // Writes 20 columns with ids 13, 12, ..., 0, 13, ...; only the first 14 are read, which
           // gives 13 down to 0 in order.
           for (int i = 0; i < 20; ++i) r.WriteInteger("Column" + std::to_string(i), 13 - i % 14);
         });
       },
       [](const Prefs& p) {
         // A count above 14 is cut to 14 rather than rejected, and the six extra values are never
         // read.
         EXPECT_EQ(p.ColumnCount, 14);
         EXPECT_EQ(Ids(p.Columns, 14), (std::vector<int>{13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
       }},
      {"negative column count is missing",
       [] { WithKey(kSettings + "\\Columns", [](auto& r) { r.WriteInteger("Count", -3); }); },
       [](const Prefs& p) { EXPECT_EQ(p.ColumnCount, 0); }},
      {"missing column count",
       [] { WithKey(kSettings + "\\ExportColumns", [](auto& r) { r.WriteInteger("Column0", 1); }); },
       [](const Prefs& p) {
         // An ExportColumns key that exists but has no Count loads zero export columns instead of
         // the five defaults, while Columns, never written here, keeps its five.
         EXPECT_EQ(p.ExportColumnCount, 0);
         EXPECT_EQ(p.ColumnCount, 5);
       }},
      {"a missing column value uses up no entry",
       [] {
         // Count 5 with Column3 absent: the reader skips the gap without spending an entry, so
         // value 4 lands in entry 3 and entry 4 keeps the default ciComment.
         WithKey(kSettings + "\\Columns", [](auto& r) {
           r.WriteInteger("Count", 5);
           r.WriteInteger("Column0", ciFile);
           r.WriteInteger("Column1", ciPath);
           r.WriteInteger("Column2", ciYear);
           r.WriteInteger("Column4", ciTrack);
         });
       },
       [](const Prefs& p) {
         // Entries 0..3 from values 0, 1, 2, 4; entry 4 keeps the default comment column.
         EXPECT_EQ(Ids(p.Columns, p.ColumnCount),
                   (std::vector<int>{ciFile, ciPath, ciYear, ciTrack, ciComment}));
       }},
      {"column ids above 13 are missing",
       [] {
         // None of 14, 258 and -1 lies in 0..13, so each is skipped; ciGenre takes entry 0,
         // entries 1..3 keep the export defaults ciAlbum, ciTitle and ciLength, and the count
         // stays 4.
         WithKey(kSettings + "\\ExportColumns", [](auto& r) {
           r.WriteInteger("Count", 4);
           r.WriteInteger("Column0", 14);
           r.WriteInteger("Column1", 258);
           r.WriteInteger("Column2", -1);
           r.WriteInteger("Column3", ciGenre);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.ExportColumnCount, 4);
         EXPECT_EQ(p.ExportColumns[0], ciGenre);
         EXPECT_EQ(Ids(p.ExportColumns, 4), (std::vector<int>{ciGenre, ciAlbum, ciTitle, ciLength}));
       }},
      {"font block ends at its first missing value",
       [] {
         // Charset is never written, so reading stops there: Name and Height before it are taken,
         // while Pitch and Bold after it stay at 0 and false although they are stored.
         WithKey(kSettings + "\\ListFont", [](auto& r) {
           r.WriteString("Name", "Liberation Sans");
           r.WriteInteger("Height", -15);
           r.WriteInteger("Pitch", 1);
           r.WriteInteger("Bold", 1);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.ListFont.Name, "Liberation Sans");
         EXPECT_EQ(p.ListFont.Height, -15);
         EXPECT_EQ(p.ListFont.Pitch, 0);
         EXPECT_FALSE(p.ListFont.Bold);
       }},
      {"font styles are taken together",
       [] {
         // StrikeOut is missing, so the other three styles are dropped along with it; Pitch, read
         // before them, is kept, and the empty Name keeps the default.
         WithKey(kSettings + "\\ListFont", [](auto& r) {
           r.WriteString("Name", "");
           r.WriteInteger("Height", -12);
           r.WriteInteger("Charset", 0);
           r.WriteInteger("Pitch", 2);
           r.WriteInteger("Bold", 1);
           r.WriteInteger("Italic", 1);
           r.WriteInteger("Underline", 1);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.ListFont.Name, "MS Sans Serif");
         EXPECT_EQ(p.ListFont.Pitch, 2);
         EXPECT_FALSE(p.ListFont.Bold || p.ListFont.Italic || p.ListFont.Underline);
       }},
      {"font pitch out of range ends the block",
       [] {
         // Pitch 9 is out of range and ends the block like a missing value: Height and Charset are
         // kept, Pitch stays 0, and every style after it is ignored.
         WithKey(kSettings + "\\ListFont", [](auto& r) {
           r.WriteInteger("Height", -12);
           r.WriteInteger("Charset", 0);
           r.WriteInteger("Pitch", 9);
           r.WriteInteger("Bold", 1);
           r.WriteInteger("Italic", 1);
           r.WriteInteger("Underline", 1);
           r.WriteInteger("StrikeOut", 1);
         });
       },
       [](const Prefs& p) {
         EXPECT_EQ(p.ListFont.Height, -12);
         EXPECT_EQ(p.ListFont.Pitch, 0);
         EXPECT_FALSE(p.ListFont.Bold);
       }},
  };
  // Each case deletes the Software tree first, so one case's damage never shows in the next, and
  // loads into a fresh Prefs whose defaults are what the checks compare against.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Registry().DeleteKey("\\Software");
    c.store();
    Prefs p(nullptr);
    p.Load();
    c.check(p);
  }
}

// A hive file of 4096 bytes that is no SQLite database, chosen through MUSDEX_REGISTRY: Save and
// Load must return without throwing, and the file's bytes must stay as they were.
TEST_F(PrefsTest, DamagedHiveFileKeepsDefaults) {
  const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
  const std::string garbage(4096, 'x');
  testenv::WriteFile(hive, garbage);
  testenv::ScopedEnv damaged("MUSDEX_REGISTRY", hive);
  Prefs p(nullptr);
  p.Pattern = "*.flac";
  EXPECT_NO_THROW(p.Save());
  EXPECT_NO_THROW(p.Load());
  // Nothing could be read, so Pattern keeps the value set before Load and ColumnCount its default
  // of 5.
  EXPECT_EQ(p.Pattern, "*.flac");
  EXPECT_EQ(p.ColumnCount, 5);
  EXPECT_EQ(testenv::ReadFile(hive), garbage);
}

namespace {

// Runs SQL on the store with a connection of the test's own; false (and a failure) when it fails.
bool StoreSql(const std::string& hive, const std::string& sql) {
  // sqlite3_open can hand back a connection even when it fails, and sqlite3_close accepts null, so
  // the connection is closed on every path, after its error text has been read.
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(hive.c_str(), &db) == SQLITE_OK;
  if (ok) {
    // Waits up to 10 s for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!ok) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

// Every row of the other program (its keys, and its values "Keep" and "Zoom" wherever they hang),
// one a line, with the number of rows first.
std::string OtherProgramsRows(const std::string& hive) {
  sqlite3* db = nullptr;
  std::string rows;
  // Opened read-only, so that taking the snapshot cannot change the file whose bytes are also
  // compared.
  if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    // quote() keeps types apart (integer 125 versus text '125'), the rows are sorted so that their
    // order in the table does not matter, and the count comes first so that a repeated row with
    // equal text is still noticed.
    const char* sql =
        "SELECT count(*) || char(10) || group_concat(r, char(10)) FROM (SELECT r FROM ("
        " SELECT 'key ' || quote(id) || ' ' || quote(parent) || ' ' || quote(name) || ' ' || quote(fold) AS r"
        " FROM keys WHERE name IN ('Other', 'Data', 'Deep', 'Theirs', 'Sub', 'Shared', 'Root')"
        " UNION ALL SELECT 'value ' || quote(key) || ' ' || quote(name) || ' ' || quote(type) || ' ' || "
        "quote(data)"
        " FROM vals WHERE name IN ('Keep', 'Zoom')) ORDER BY r)";
    // The aggregate always yields one row; on an error rows stays empty and a failure is recorded,
    // so two failed snapshots cannot pass as equal unnoticed.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      rows = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    else
      ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace

// Stores of other schemas and with hostile rows (ids repeated across programs, rows under our
// categories that carry another program's key's id, point at the root, or are no keys): a whole
// settings save, as the options window's OK makes it, loses or changes none of another program's
// keys, rows and values. Tables without the constraints we rely on are read and never written, and
// the person is told once.
TEST_F(PrefsTest, ASettingsSaveKeepsEveryRowOfAnotherProgram) {
  // Schema with the constraints the store relies on: AUTOINCREMENT ids and one child per parent
  // and folded name.
  const std::string ourKeys =
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
      " fold TEXT NOT NULL, UNIQUE(parent, fold));";
  // The same columns with no key and no uniqueness, so ids and names may repeat.
  const std::string foreignKeys = "CREATE TABLE keys(id INTEGER, parent INTEGER, name TEXT, fold TEXT);";
  const std::string ourValues =
      "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT "
      "NULL,"
      " type INTEGER NOT NULL, data BLOB, UNIQUE(key, fold));";
  // saved says whether Save is expected to write; it is true for exactly the cases whose keys
  // table is ourKeys.
  const struct {
    const char* what;
    std::string schema;
    const char* plant;
    bool saved;
  } cases[] = {
      {"our tables", ourKeys + ourValues, "", true},
      {"a row under our categories with the id of another program's key", foreignKeys + ourValues,
       "INSERT INTO keys VALUES(11, 6, 'Category1', 'category1')", false},
      {"our categories' id held by another program's key too", foreignKeys + ourValues,
       "INSERT INTO keys VALUES(5, 10, 'Shared', 'shared')", false},
      {"a row under our categories for the root", ourKeys + ourValues,
       "INSERT INTO keys VALUES(0, 6, 'Root', 'root')", true},
      {"a row under our categories that is no key, with another program's values and keys",
       ourKeys + ourValues,
       "INSERT INTO keys VALUES(20, 6, 'Theirs', 'other'), (21, 20, 'Sub', 'sub');"
       " INSERT INTO vals(key, name, fold, type, data) VALUES(20, 'Keep', 'keep', 1, 'theirs'),"
       " (21, 'Zoom', 'zoom', 2, 150)",
       true},
      {"another program's tables without any constraint",
       "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data);", "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    testenv::ScopedEnv env("MUSDEX_REGISTRY", hive);
    // Seeds the program's tree (ids 1 to 6, with Pattern *.ogg and one category Rock) and another
    // program's Other/Data/Deep (ids 10 to 12, with values Keep and Zoom), then adds the case's
    // planted rows; each case gets a new file.
    ASSERT_TRUE(StoreSql(
        hive,
        c.schema +
            "INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
            " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex'), (4, 3, 'Settings', "
            "'settings'),"
            " (5, 3, 'Categories', 'categories'), (6, 5, 'Category0', 'category0'), (10, 1, 'Other', "
            "'other'),"
            " (11, 10, 'Data', 'data'), (12, 11, 'Deep', 'deep');"
            " INSERT INTO vals(key, name, fold, type, data) VALUES(4, 'Pattern', 'pattern', 1, '*.ogg'),"
            " (5, 'Count', 'count', 2, 1), (6, 'Name', 'name', 1, 'Rock'), (6, 'ID', 'id', 2, 1),"
            " (11, 'Keep', 'keep', 1, 'yes'), (12, 'Zoom', 'zoom', 2, 125);" +
            c.plant));
    // Snapshots taken before the save: the other program's rows for every case, and the file's
    // bytes for the cases in which nothing may be written.
    const std::string theirs = OtherProgramsRows(hive);
    const std::string file = testenv::ReadFile(hive);

    // Drops what Registry holds for this path, so that Load reads the file the separate SQL
    // connection has just written.
    platform::Registry::ForgetHive(hive);
    Prefs p(nullptr);
    p.Load();
    EXPECT_EQ(p.Pattern, "*.ogg");  // read as far as the store can be
    p.Pattern = "*.flac";
    // A category with ID 7 gives the save something new to write under Categories, where the
    // planted rows hang below Category0 (id 6).
    CategoryNode* jazz = Prefs::NewCategory();
    jazz->Name = "Jazz";
    jazz->ID = 7;
    AddTail(&p.Categories, jazz);
    // The save gets 20000 ms, more than the 10 s busy timeout the snapshot connections use.
    EXPECT_TRUE(testenv::FinishesInChild(
        [&] {
          p.Save();
          return true;
        },
        std::chrono::milliseconds(20000)));
    platform::Registry::ForgetHive(hive);  // read as the next run reads it
    // Whatever the schema, the other program's rows must match the snapshot exactly, counted and
    // quoted.
    EXPECT_EQ(OtherProgramsRows(hive), theirs);
    Prefs q(nullptr);
    q.Load();
    // A store that is not written still holds *.ogg, which Load read before the save.
    EXPECT_EQ(q.Pattern, c.saved ? "*.flac" : "*.ogg");
    if (c.saved) {
      ASSERT_FALSE(IsListEmpty(&q.Categories));
      // TailPrev is where AddTail put Jazz, after the category loaded from the store.
      EXPECT_EQ(AsCategory(q.Categories.TailPrev)->Name, "Jazz");
    } else {
      // Compared byte for byte with the file before the save, so any change to the file fails, not
      // only a change to the snapshot's rows.
      EXPECT_TRUE(testenv::ReadFile(hive) == file) << "the store changed";
    }
    // The scripted prompter answers the one message expected when the store cannot be written;
    // TellOnceIfNotSaved returns whether it told, and the second call shows it tells at most once.
    platform::ScriptedPrompter prompter;
    if (!c.saved) prompter.Expect("changes made now will not be saved there", platform::mrOk);
    EXPECT_EQ(platform::Registry::TellOnceIfNotSaved(), !c.saved);
    EXPECT_FALSE(platform::Registry::TellOnceIfNotSaved());
    EXPECT_EQ(prompter.Shown().size(), c.saved ? 0u : 1u);
  }
}

// A command text as registered for the file type, and the command Prefs should derive from it.
struct CommandCase {
  const char* registered;
  const char* command;
};

TEST_F(PrefsTest, RegisteredCommandsGetTheirPlaceholder) {
  // %1 becomes %s; a command with no % gets a quoted %s appended; only the first % code becomes
  // %s, so in the third case the later %1 stays.
  const CommandCase cases[] = {
      {"\"/opt/amp/amp\" \"%1\"", "\"/opt/amp/amp\" \"%s\""},
      {"/opt/amp/amp", "/opt/amp/amp \"%s\""},
      {"amp %L %1", "amp %s %1"},
      {"amp --file=%", "amp --file=%s"},  // a trailing "%" is completed, not left open
      {"amp %\xC3\xA9x", "amp %sx"},      // the whole character after "%" is replaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registered);
    // Only the open command is registered, so PlayerEnqueue keeps its default.
    registered = {{"Winamp.File\\shell\\open\\command", c.registered}};
    Prefs p(nullptr);
    p.EnsurePlayerCommands();
    EXPECT_EQ(p.PlayerPlay, c.command);
    EXPECT_EQ(p.PlayerEnqueue, "xdg-open \"%s\"");
  }
}

TEST_F(PrefsTest, PlayerIsLookedUpOnceOnFirstNeedUnlessStored) {
  int lookups = 0;
  // Counts each call to the lookup and takes the place of the fixture's map for this test;
  // TearDown clears it.
  Prefs::SetClassesRootLookup([&](const std::string& key) -> std::optional<std::string> {
    ++lookups;
    if (key == "Winamp.File\\shell\\open\\command") return "amp \"%1\"";
    return std::nullopt;
  });
  {
    Prefs p(nullptr);
    p.Load();
    EXPECT_EQ(lookups, 0);  // start-up never waits on the desktop's player lookup
    EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
    // The first need triggers the lookup, which turns the registered %1 into %s.
    p.EnsurePlayerCommands();
    const int once = lookups;
    EXPECT_GT(once, 0);
    EXPECT_EQ(p.PlayerPlay, "amp \"%s\"");
    // A second call finds the commands already settled and asks nothing.
    p.EnsurePlayerCommands();
    EXPECT_EQ(lookups, once);
    // Once a player command is stored, the next run's EnsurePlayerCommands looks nothing up and
    // keeps it.
    p.PlayerPlay = "stored \"%s\"";
    p.Save();
  }
  lookups = 0;
  Prefs p(nullptr);
  p.Load();
  p.EnsurePlayerCommands();
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(p.PlayerPlay, "stored \"%s\"");
}

TEST_F(PrefsTest, DetectPlayerCommands) {
  Prefs p(nullptr);
  // Nothing registered: false, and both defaults kept.
  EXPECT_FALSE(p.DetectPlayerCommands());
  // Only an enqueue command is registered; it is converted and taken, and that alone makes the
  // result true.
  registered = {{"Winamp.File\\shell\\Enqueue\\command", "amp -q \"%1\""}};
  EXPECT_TRUE(p.DetectPlayerCommands());
  EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
  EXPECT_EQ(p.PlayerEnqueue, "amp -q \"%s\"");
  // A registered but empty open command counts as none.
  registered = {{"Winamp.File\\shell\\open\\command", ""}};
  EXPECT_FALSE(p.DetectPlayerCommands());
}

TEST_F(PrefsTest, DetectPlaylistCommand) {
  // A directory verb whose command is a program and its add switch; only the program part is kept,
  // and separate play and enqueue switches are added to it.
  const std::string key = "Directory\\shell\\Add to playlist\\command";
  const struct {
    const char* value;
    bool found;
    const char* play;
    const char* enqueue;
  } cases[] = {
      {"\"/opt/my amp/amp\" /ADD \"%1\"", true, "\"/opt/my amp/amp\" -startsong \"%s\"",
       "\"/opt/my amp/amp\" -appendonly \"%s\""},
      {"/opt/amp/amp /ADD \"%1\"", true, "/opt/amp/amp -startsong \"%s\"", "/opt/amp/amp -appendonly \"%s\""},
      {"\"/opt/amp/amp", false, "", ""},
      {"/opt/amp/amp", false, "", ""},
      {"", false, "", ""},
  };
  // A quoted path with a space stays one quoted program; an unclosed quote, a program with no
  // arguments or an empty value give false and leave both defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    registered = {{key, c.value}};
    Prefs p(nullptr);
    EXPECT_EQ(p.DetectPlaylistCommand(), c.found);
    EXPECT_EQ(p.PlayerPlay, c.found ? c.play : "xdg-open \"%s\"");
    EXPECT_EQ(p.PlayerEnqueue, c.found ? c.enqueue : "xdg-open \"%s\"");
  }
  // With no key at all the result is false too.
  registered.clear();
  Prefs p(nullptr);
  EXPECT_FALSE(p.DetectPlaylistCommand());
}

TEST_F(PrefsTest, DesktopExecFieldCodes) {
  const DesktopEntryFields none;
  // Entry fields in order name, icon and entry file, each holding a character (a percent, quotes)
  // that the conversion must double or escape.
  const DesktopEntryFields amp{"My 50% Amp", "/icons/amp \"1\".png", "/apps/amp.desktop"};
  // Each file code %f %F %u %U becomes the single %s; %% stays doubled for the later substitution;
  // a lone trailing % and %d vanish; with no file code nothing is appended by this function.
  const struct {
    const char* exec;
    const DesktopEntryFields& entry;
    const char* command;
  } cases[] = {
      {"vlc --started-from-file %U", none, "vlc --started-from-file %s"},
      {"amp %f", none, "amp %s"},
      {"amp %F", none, "amp %s"},
      {"amp %u --x", none, "amp %s --x"},
      {"amp --play", none, "amp --play"},
      {"amp 50%% %f", none, "amp 50%% %s"},
      {"amp %", none, "amp"},
      // Joined to other text a file code is text too.
      {"amp --file=%f", none, "amp --file=%%f"},
      {"sh -c amp;%U", none, "sh -c amp;%%U"},
      // The entry's name, "--icon" and its icon, its file; nothing, not an empty argument, without.
      {"amp %i %c %k %f", amp,
       "amp --icon \"/icons/amp \\\"1\\\".png\" \"My 50%% Amp\" /apps/amp.desktop %s"},
      {"amp %i %c %k %f", none, "amp %s"},
      {"amp --title=%c %f", amp, "amp \"--title=My 50%% Amp\" %s"},
      {"amp \"\" %d %f", none, "amp \"\" %s"},
      {"amp x%iy %f", amp, "amp xy %s"},
      // Inside quotes a field code is text, never the file's place.
      {"sh -c \"echo playing %f\"", none, "sh -c \"echo playing %%f\""},
      {"sh -c \"amp \\\"%u\\\" 100%%\"", none, "sh -c \"amp \\\"%%u\\\" 100%%\""},
      {"sh -c \"amp \\\"\\$1\\\"\" sh %f", none, "sh -c \"amp \\\"\\$1\\\"\" sh %s"},
      {"amp \"%c\" %k", amp, "amp %%c /apps/amp.desktop"},
  };
  // Each failure names the exec string it came from.
  for (const auto& c : cases) EXPECT_EQ(DesktopExecToCommand(c.exec, c.entry), c.command) << c.exec;
}

// The default lookup asks xdg-mime for the audio player and reads its desktop entry.
class DesktopLookupTest : public PrefsTest {
 protected:
  // Clears the fixture's lookup so that Prefs uses the built-in desktop lookup, and puts the temp
  // bin first on PATH so the fake xdg-mime is found before any other; with no PATH it falls back
  // to /usr/bin:/bin.
  void SetUp() override {
    Prefs::SetClassesRootLookup({});
    bin = testenv::MakeTempDir("bin");
    path.emplace("PATH", bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  }
  // Writes an xdg-mime that answers only "query default audio/mpeg", printing the given desktop
  // id, and exits 1 for any other call; the answer goes inside single quotes, so it must hold
  // none.
  void FakeXdgMime(const std::string& answer) {
    testenv::WriteFile(
        bin + "/xdg-mime",
        "#!/bin/sh\n[ \"$1 $2 $3\" = \"query default audio/mpeg\" ] || exit 1\necho '" + answer + "'\n");
    ::chmod((bin + "/xdg-mime").c_str(), 0755);
  }
  std::string bin;
  // Held in an optional so that the PATH override is made in SetUp and lasts as long as the
  // fixture.
  std::optional<testenv::ScopedEnv> path;
};

TEST_F(DesktopLookupTest, PlayerFromTheDesktopEntry) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(apps);
  // The main Exec has %U and %i but no Icon key, so %i yields nothing; the enqueue action's Exec
  // uses the \s escape, which must become a real space.
  testenv::WriteFile(
      apps + "/fakeamp.desktop",
      "[Desktop Entry]\nType=Application\nName=Fake Amp\nExec=fakeamp --play %U %i\n"
      "Actions=enqueue;\n\n[Desktop Action enqueue]\nName=Enqueue\nExec=fakeamp\\s--enqueue %F\n");
  FakeXdgMime("fakeamp.desktop");
  Prefs p(nullptr);
  p.EnsurePlayerCommands();
  EXPECT_EQ(p.PlayerPlay, "fakeamp --play %s");
  EXPECT_EQ(p.PlayerEnqueue, "fakeamp --enqueue %s");
}

TEST_F(DesktopLookupTest, APercentOfTheEntryStaysAPercentAndTheFileGoesInItsOwnPlace) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(apps);
  FakeXdgMime("percent.desktop");
  // A track path with a percent sign and a space, to check that the percent reaches the player as
  // it is.
  const std::string track = "/music/50% off/a.mp3";
  using Args = std::vector<std::string>;
  const struct {
    const char* exec;
    const char* command;
    Args args;  // what the player gets for the track
  } cases[] = {
      {"player %U", "player %s", {"player", track}},
      {"player --vol=50%% %U", "player --vol=50%% %s", {"player", "--vol=50%", track}},
      {"player", "player \"%s\"", {"player", track}},
      {"player --vol=50%%", "player --vol=50%% \"%s\"", {"player", "--vol=50%", track}},
      {"player --literal=%%s", "player --literal=%%s \"%s\"", {"player", "--literal=%s", track}},
      {"sh -c \"echo 100%%\" %F", "sh -c \"echo 100%%\" %s", {"sh", "-c", "echo 100%", track}},
  };
  // The main Exec and the enqueue action get the same text, so both commands must come out alike:
  // file codes become %s, an entry with none gets a quoted %s appended, and %% stays %% until the
  // launcher turns it into %.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    testenv::WriteFile(apps + "/percent.desktop",
                       std::string("[Desktop Entry]\nExec=") + c.exec +
                           "\n[Desktop Action enqueue]\nName=Enqueue\nExec=" + c.exec + "\n");
    Prefs p(nullptr);
    p.EnsurePlayerCommands();
    EXPECT_EQ(p.PlayerPlay, c.command);
    EXPECT_EQ(p.PlayerEnqueue, c.command);
    // Through the launcher's own substitution.
    platform::RecordingProcessLauncher launcher;
    std::string failure;
    EXPECT_TRUE(platform::RunCommandTemplate(p.PlayerPlay, track, &failure)) << failure;
    EXPECT_TRUE(platform::RunCommandTemplate(p.PlayerEnqueue, track, &failure)) << failure;
    // Both runs must give the same argv: the track as one argument, and each %% as a single %.
    EXPECT_EQ(launcher.Started(), (std::vector<Args>{c.args, c.args}));
  }
  // An entry too long to keep whole is no player command.
  testenv::WriteFile(apps + "/percent.desktop",
                     "[Desktop Entry]\nExec=player " + std::string(2000, 'x') + " %U\n");
  Prefs p(nullptr);
  p.EnsurePlayerCommands();
  // The default stays rather than a shortened form of the entry.
  EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
}

// Tracks whose names a shell would read as commands, through entries that run a shell: the player
// (a recording one) runs and nothing else does, and a path reaches it whole whenever it is given.
TEST_F(DesktopLookupTest, APlayerGetsTheTrackAsOneArgumentAndNothingElseRuns) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(apps);
  FakeXdgMime("shell.desktop");
  // Path of the record the fake player writes.
  const std::string record = testenv::MakeTempDir("record") + "/args";
  // Writes each argument and a NUL, then moves the record in place whole.
  testenv::WriteFile(bin + "/musdex-rec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                                              record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record +
                                              "\"\n");
  ASSERT_EQ(::chmod((bin + "/musdex-rec").c_str(), 0755), 0);
  // What a name could make a shell run lands in the folder the programs start in.
  const std::string work = testenv::MakeTempDir("cwd");
  // Back's destructor restores the earlier directory when the test ends, even after a failed
  // ASSERT returns early.
  const std::string previousDir = std::filesystem::current_path();
  std::filesystem::current_path(work);
  struct Back {
    std::string dir;
    ~Back() { std::filesystem::current_path(dir); }
  } back{previousDir};

  const std::string music = testenv::MakeTempDir("music");
  // Names with command substitution, backquotes, semicolons, quotes, repeated blanks, a newline
  // and percent codes; each touch would leave a file in the working directory.
  const std::string names[] = {"a$(touch pwned1).mp3", "b`touch pwned2`.mp3", "c; touch pwned3 ;.mp3",
                               "d \"q\" 'r' \\.mp3",   "e  two  blanks.mp3",  "f\nnew line; touch pwned4.mp3",
                               "g %f %s %%.mp3"};
  const std::string entry = apps + "/shell.desktop";
  using Args = std::vector<std::string>;
  const struct {
    const char* exec;  // as the entry file holds it
    std::function<Args(const std::string&)> args;
  } cases[] = {
      // A quoted field code is no file slot: the path follows as an argument of its own, $0 here.
      {"sh -c \"musdex-rec playing %f\"",
       [](const std::string&) {
         return Args{"playing", "%f"};
       }},
      {"sh -c \"musdex-rec \\\\\"\\\\$0\\\\\" %f\"",
       [](const std::string& p) {
         // The script quotes $0, so the record gets the path whole, then the literal %f.
         return Args{p, "%f"};
       }},
      {"sh -c \"musdex-rec \\\\\"\\\\$1\\\\\"\" sh %f", [](const std::string& p) { return Args{p}; }},
      {"musdex-rec --play %U",
       [](const std::string& p) {
         return Args{"--play", p};
       }},
      {"musdex-rec %i %c %k %f",
       [&](const std::string& p) {
         // Icon and name reach the player as single plain arguments, and the $(...) in the icon is
         // never run.
         return Args{"--icon", "amp $(touch pwned5)", "Shell; Amp", entry, p};
       }},
      // A file code joined to other text is no slot either.
      {"musdex-rec --file=%f",
       [](const std::string& p) {
         // --file=%f stays literal, and the path is appended as an argument of its own.
         return Args{"--file=%f", p};
       }},
      {"sh -c musdex-rec;%f", [](const std::string&) { return Args{}; }},
  };
  // Each exec is written into the entry, the commands are derived once, and every name is tried
  // with them; in the last case the joined %f reaches the shell as text, and the player runs with
  // no arguments.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    testenv::WriteFile(
        entry,
        std::string("[Desktop Entry]\nName=Shell; Amp\nIcon=amp $(touch pwned5)\nExec=") + c.exec + "\n");
    Prefs p(nullptr);
    p.EnsurePlayerCommands();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string track = music + "/" + name;
      testenv::WriteFile(track, "audio");
      // The old record is removed first, so WaitFor sees only this run's record.
      std::filesystem::remove(record);
      std::string failure;
      ASSERT_TRUE(platform::RunCommandTemplate(p.PlayerPlay, track, &failure)) << failure;
      // RunCommandTemplate can return before the player has written, so the test waits; the
      // script's final mv makes the record appear complete.
      ASSERT_TRUE(testenv::WaitFor([&] { return std::filesystem::exists(record); }));
      const std::string bytes = testenv::ReadFile(record);
      Args got;
      // Splits the record at each NUL; every argument, the last included, ends in one, so nothing
      // is left over.
      for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find('\0', at);
        got.push_back(bytes.substr(at, end - at));
        at = end + 1;
      }
      EXPECT_EQ(got, c.args(track));
    }
  }
  // Nothing but the player ran.
  EXPECT_TRUE(std::filesystem::is_empty(work));
}

TEST_F(DesktopLookupTest, EntryFromTheDataDirsWithoutAnEnqueueAction) {
  const std::string dataDir = testenv::MakeTempDir("share");
  std::filesystem::create_directories(dataDir + "/applications");
  testenv::WriteFile(dataDir + "/applications/other.desktop", "[Desktop Entry]\nExec=otheramp\n");
  // The first data dir does not exist and must be passed over; the entry is found in the second.
  testenv::ScopedEnv dataDirs("XDG_DATA_DIRS", "/nonexistent:" + dataDir);
  FakeXdgMime("other.desktop");
  {
    Prefs p(nullptr);
    p.EnsurePlayerCommands();
    // The Exec has no file code, so a quoted %s is appended.
    EXPECT_EQ(p.PlayerPlay, "otheramp \"%s\"");
  }
  // A desktop id with a dash may name a file in a subfolder.
  std::filesystem::create_directories(dataDir + "/applications/vendor");
  std::filesystem::rename(dataDir + "/applications/other.desktop",
                          dataDir + "/applications/vendor/other.desktop");
  FakeXdgMime("vendor-other.desktop");
  Prefs p(nullptr);
  p.EnsurePlayerCommands();
  EXPECT_EQ(p.PlayerPlay, "otheramp \"%s\"");
  // The entry has no enqueue action, so PlayerEnqueue stays the built-in one.
  EXPECT_EQ(p.PlayerEnqueue, "xdg-open \"%s\"");
}

TEST_F(DesktopLookupTest, NoDefaultApplicationKeepsTheBuiltInCommands) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(apps);
  // An entry that exists one folder up through "..", so a path-like answer would reach a real file
  // if it were followed.
  testenv::WriteFile(apps + "/evil.desktop", "[Desktop Entry]\nExec=evil\n");
  // An empty answer, an id with no entry and an id holding ".." all leave both built-in commands.
  for (const char* answer : {"", "missing.desktop", "../applications/evil.desktop"}) {
    SCOPED_TRACE(answer);
    FakeXdgMime(answer);
    Prefs p(nullptr);
    p.EnsurePlayerCommands();
    EXPECT_EQ(p.PlayerPlay, "xdg-open \"%s\"");
    EXPECT_EQ(p.PlayerEnqueue, "xdg-open \"%s\"");
  }
}

TEST_F(PrefsTest, ColumnNames) {
  EXPECT_EQ(Prefs::GetColumnName(ciFile), "File");
  EXPECT_EQ(Prefs::GetColumnName(ciPathLabel), "Path label");
  EXPECT_EQ(Prefs::GetColumnName(ciFileTime), "File time");
  // Ids past 13 and negative ids have no name and give an empty string.
  EXPECT_EQ(Prefs::GetColumnName(14), "");
  EXPECT_EQ(Prefs::GetColumnName(255), "");
  EXPECT_EQ(Prefs::GetColumnName(-1), "");
  // The hook gets each name's text number and its English text, and its result is used as the
  // name.
  SetLocaleTextHook([](int number, const char* english) { return std::to_string(number) + ":" + english; });
  EXPECT_EQ(Prefs::GetColumnName(ciPathLabel), "77:Path label");
  EXPECT_EQ(Prefs::GetColumnName(ciBitrate), "113:Bitrate");
}

TEST_F(PrefsTest, ColumnsChangedAfterEdit) {
  Prefs p(nullptr);
  EXPECT_FALSE(p.Edit());  // no options window installed
  Prefs::SetEditor([](Prefs& prefs) {
    std::swap(prefs.Columns[0], prefs.Columns[1]);
    return true;
  });
  EXPECT_TRUE(p.Edit());
  // A reordering of the same ids counts as a change.
  EXPECT_TRUE(p.ColumnsChanged());
  Prefs::SetEditor([](Prefs&) { return false; });
  // When the editor reports cancel, Edit returns false and ColumnsChanged is false although the
  // previous Edit did change them; it follows only the latest Edit.
  EXPECT_FALSE(p.Edit());
  EXPECT_FALSE(p.ColumnsChanged());
  Prefs::SetEditor([](Prefs& prefs) {
    // A changed count alone, with the same ids, also counts as a change.
    prefs.ColumnCount = 4;
    return true;
  });
  EXPECT_TRUE(p.Edit());
  EXPECT_TRUE(p.ColumnsChanged());
}

}  // namespace
