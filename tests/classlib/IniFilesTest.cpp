/*
 * Tests TIniFile against real files in fresh temporary folders and TRegIniFile against the
 * platform registry, whose hive is also edited directly through SQLite. The INI tests pin down
 * case-blind names, trimming and quotes, in-place edits that keep other lines and line ends,
 * refused names and values, reported write failures, and where a bare file name lives. The
 * registry tests pin down sections as subkeys, values stored as strings, typed values, and a key
 * that cannot be opened.
 */
#include "classlib/IniFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "platform/Registry.h"

using classlib::TIniFile;
using classlib::TRegIniFile;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {
using Lines = std::vector<std::string>;
}

TEST(IniFile, ReadsNamesWithoutCaseAndValuesAsStored) {
  const std::string path = testenv::MakeTempDir("ini") + "/a.ini";
  // One file covers padding, quotes, a line with no '=', a section with no keys and a repeated
  // section spelled in another case.
  WriteFile(path,
            "; the player's settings\r\n"
            "[Player]\r\n"
            "  Command = xmms -e \"%s\"  \r\n"
            "Quoted=\"  padded  \"\r\n"
            "Single='it'\r\n"
            "Half=\"open\r\n"
            "Path=C:\\Music\\a,b\r\n"
            "novalue\r\n"
            "[Empty]\r\n"
            "[player]\r\n"
            "Late=1\r\n");
  TIniFile ini(path);
  struct {
    const char* section;
    const char* ident;
    const char* value;
  } cases[] = {
      {"Player", "Command", "xmms -e \"%s\""},
      {"PLAYER", "command", "xmms -e \"%s\""},
      {" player ", " COMMAND ", "xmms -e \"%s\""},
      {"Player", "Quoted", "  padded  "},  // one pair of outer quotes goes
      {"Player", "Single", "it"},
      {"Player", "Half", "\"open"},
      {"Player", "Path", "C:\\Music\\a,b"},  // backslashes and commas as stored
      {"Player", "novalue", "default"},
      {"Player", "Late", "1"},  // a repeated section counts too
      {"Missing", "Command", "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.ident, "default"), c.value) << c.ident;
  // Each section is listed once, in its first spelling, even when it has no keys.
  EXPECT_EQ(ini.ReadSections(), (Lines{"Player", "Empty"}));
  // Keys from both [Player] and [player] are merged in file order, and the line without '=' is
  // left out.
  EXPECT_EQ(ini.ReadSection("player"), (Lines{"Command", "Quoted", "Single", "Half", "Path", "Late"}));
  EXPECT_TRUE(ini.ValueExists("Player", "HALF"));
  // A section with no keys counts as absent here, though ReadSections lists it.
  EXPECT_FALSE(ini.SectionExists("Empty"));
  EXPECT_EQ(ini.ReadSectionValues("Player").front(), "Command=xmms -e \"%s\"");
}

TEST(IniFile, WritesInPlaceAndKeepsTheRest) {
  const std::string path = testenv::MakeTempDir("ini") + "/b.ini";
  WriteFile(path, "; comment\n[One]\nA=1\n\n[Two]\nB=2\n");
  TIniFile ini(path);
  // Rewriting a key replaces its line in place with the spelling passed, so "A=1" becomes "a=10".
  ini.WriteString("one", "a", "10");
  ini.WriteString("One", "New", "x=y");
  ini.WriteInteger("Three", "N", -5);
  ini.WriteBool("Three", "Flag", true);
  // New keys follow the section's last key, before its blank line; a new section is appended after
  // a blank line; true is written as 1.
  EXPECT_EQ(ReadFile(path), "; comment\n[One]\na=10\nNew=x=y\n\n[Two]\nB=2\n\n[Three]\nN=-5\nFlag=1\n");
  EXPECT_EQ(ini.ReadInteger("Three", "N", 0), -5);
  EXPECT_TRUE(ini.ReadBool("Three", "Flag", false));
  EXPECT_EQ(ini.ReadString("One", "New", ""), "x=y");
  ini.DeleteKey("ONE", "NEW");
  ini.EraseSection("two");
  // Erasing [Two] removes its header, its keys and the blank line after them.
  EXPECT_EQ(ReadFile(path), "; comment\n[One]\na=10\n\n[Three]\nN=-5\nFlag=1\n");
  ini.DeleteKey("One", "missing");
  ini.EraseSection("missing");
  // Deleting a missing key or section changes nothing.
  EXPECT_EQ(ini.ReadSections(), (Lines{"One", "Three"}));

  // A file with CR LF line ends keeps them; a stray CR is no part of a value.
  WriteFile(path, "[S]\r\nA=1\r\r\n");
  // The file was rewritten behind the object's back, and the read still sees the new text.
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  ini.WriteString("S", "B", "2");
  // The added line takes CR LF like the rest, and the line with the stray CR is kept as it was.
  EXPECT_EQ(ReadFile(path), "[S]\r\nA=1\r\r\nB=2\r\n");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
}

TEST(IniFile, IntegersAndBooleans) {
  const std::string path = testenv::MakeTempDir("ini") + "/c.ini";
  WriteFile(path, "[S]\nDec=42\nHex=0x1F\nDollar=$10\nBad=12abc\nBig=99999999999\nNeg=-7\n");
  TIniFile ini(path);
  struct {
    const char* ident;
    int32_t value;
  } cases[] = {{"Dec", 42}, {"Hex", 31}, {"Dollar", 16}, {"Bad", -1}, {"Big", -1}, {"Neg", -7}, {"None", -1}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("S", c.ident, -1), c.value) << c.ident;
  // Any nonzero number reads as true, and a missing key gives the default.
  EXPECT_TRUE(ini.ReadBool("S", "Neg", false));
  EXPECT_TRUE(ini.ReadBool("S", "None", true));
}

TEST(IniFile, RefusesWhatTheFileCannotHold) {
  const std::string dir = testenv::MakeTempDir("ini");
  const std::string path = dir + "/d.ini";
  WriteFile(path, "[S]\nA=1\n");
  TIniFile ini(path);
  // A newline in a value, '=' or a leading '[' in a key, ']' in a section, an empty key and a NUL
  // byte are each refused.
  EXPECT_THROW(ini.WriteString("S", "A", "two\nlines"), classlib::Exception);
  EXPECT_THROW(ini.WriteString("S", "A=B", "x"), classlib::Exception);
  EXPECT_THROW(ini.WriteString("S]", "A", "x"), classlib::Exception);
  EXPECT_THROW(ini.WriteString("S", "", "x"), classlib::Exception);
  EXPECT_THROW(ini.WriteString("S", "[A", "x"), classlib::Exception);
  EXPECT_THROW(ini.WriteString("S", std::string("A\0B", 3), "x"), classlib::Exception);
  // The refused writes left the file untouched.
  EXPECT_EQ(ReadFile(path), "[S]\nA=1\n");
  // A value long beyond any line buffer is kept whole.
  const std::string longValue(100000, 'v');
  ini.WriteString("S", "Long", longValue);
  EXPECT_EQ(ini.ReadString("S", "Long", ""), longValue);
}

TEST(IniFile, AFailedWriteIsReported) {
  const std::string dir = testenv::MakeTempDir("ini");
  ::chmod(dir.c_str(), 0555);
  TIniFile ini(dir + "/locked/e.ini");
  try {
    ini.WriteString("S", "A", "1");
    if (::geteuid() != 0) ADD_FAILURE() << "no exception";
  } catch (const classlib::Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + dir + "/locked/e.ini");
  }
  ::chmod(dir.c_str(), 0755);
  // A file where the folder should be cannot be written whoever runs the test.
  WriteFile(dir + "/file", "");
  // A regular file in place of the folder fails for every user.
  TIniFile blocked(dir + "/file/e.ini");
  EXPECT_THROW(blocked.WriteString("S", "A", "1"), classlib::Exception);
  // The failed write kept nothing, so the default comes back.
  EXPECT_EQ(blocked.ReadString("S", "A", "gone"), "gone");
}

TEST(IniFile, ANameWithoutFolderLiesInTheSettingsFolder) {
  // A bare name is placed under XDG_CONFIG_HOME in a Musdex folder, with its case kept.
  TIniFile ini("Musdex.INI");
  EXPECT_EQ(ini.FileName(), std::string(getenv("XDG_CONFIG_HOME")) + "/Musdex/Musdex.INI");
  ini.WriteString("S", "A", "1");
  EXPECT_EQ(ReadFile(ini.FileName()), "[S]\nA=1\n");
}

TEST(RegIniFile, SectionsAreSubkeysAndValuesStrings) {
  {
    TRegIniFile reg("Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin");
    reg.WriteInteger("TFindDupesWin", "FormVersion", 0);
    reg.WriteBool("TFindDupesWin", "Visible", false);
    reg.WriteString("TFindDupesWin", "Album_Checked", "True");
    // An empty section writes onto the key itself, so no section appears for it.
    reg.WriteString("", "Left", "10");
    EXPECT_EQ(reg.ReadSections(), (Lines{"TFindDupesWin"}));
    EXPECT_EQ(reg.ReadSection("tfinddupeswin"), (Lines{"FormVersion", "Visible", "Album_Checked"}));
    EXPECT_EQ(reg.ReadString("TFindDupesWin", "album_checked", ""), "True");
    EXPECT_EQ(reg.ReadString("Missing", "x", "d"), "d");
    EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "FormVersion", 7), 0);
    // A stored string that is no number gives the default.
    EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "Album_Checked", 7), 7);  // not a number
    EXPECT_FALSE(reg.ReadBool("TFindDupesWin", "Visible", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin");
  }
  platform::Registry raw;
  ASSERT_TRUE(raw.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin\\TFindDupesWin", false));
  // Integers and booleans are stored as string values: 0 and false both become "0".
  EXPECT_EQ(raw.GetDataType("FormVersion"), platform::RegDataType::rdString);
  EXPECT_EQ(raw.ReadString("FormVersion"), "0");
  EXPECT_EQ(raw.ReadString("Visible"), "0");
  // A typed integer and a binary value are written past TRegIniFile to test how it reads them.
  raw.WriteInteger("Typed", 12);
  const uint8_t bytes[] = {1, 2};
  raw.WriteBinary("Blob", bytes, sizeof bytes);

  TRegIniFile reg("Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin");
  // An integer-typed value is still read as an integer.
  EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "Typed", 0), 12);
  try {
    // A binary value cannot be read as an integer, and the exception names the value.
    reg.ReadInteger("TFindDupesWin", "Blob", 0);
    ADD_FAILURE() << "no exception";
  } catch (const classlib::ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'Blob'");
  }
  // An integer-typed value cannot be read as a string.
  EXPECT_THROW(reg.ReadString("TFindDupesWin", "Typed", ""), classlib::ERegistryException);
  reg.DeleteKey("TFindDupesWin", "Typed");
  EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "Typed", 3), 3);
  reg.EraseSection("TFindDupesWin");
  EXPECT_TRUE(reg.ReadSections().empty());
  // Erasing a section removes only that subkey, and the key's own values stay.
  EXPECT_EQ(reg.ReadString("", "Left", ""), "10");  // the key's own values stay
}

// A form's key that the hive cannot give (its row is the root's id) leaves the object with no key:
// nothing is read from or written to the hive's root or any other key.
TEST(RegIniFile, AKeyThatCannotBeOpenedIsNeitherReadNorWritten) {
  const std::string hive = platform::Registry::DefaultHivePath();
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex", true));
    reg.WriteString("Left", "417");
  }
  auto exec = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(hive.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  // Adds a Forms key under Musdex with id 0, the id the test's comment gives as the root's.
  exec(
      "INSERT INTO keys(id, parent, name, fold) SELECT 0, id, 'Forms', 'forms' FROM keys"
      " WHERE fold = 'musdex'");
  // Drops what the registry holds of this hive, so the inserted row is seen on the next open.
  platform::Registry::ForgetHive(hive);  // read as the next run reads it
  // Combines the key and value row counts into one number, so one comparison covers both tables.
  auto counts = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(hive.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT COUNT(*) FROM keys) * 1000 + (SELECT COUNT(*) FROM vals)", -1, &st,
                       nullptr);
    sqlite3_step(st);
    const int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  };
  const int64_t before = counts();

  TRegIniFile reg("Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin");
  reg.WriteString("", "Left", "10");
  reg.WriteInteger("TFindDupesWin", "FormVersion", 3);
  // Erasing a section that shares a name with a real key must not reach that key.
  reg.EraseSection("Software");
  EXPECT_EQ(reg.ReadSections(), Lines{});
  EXPECT_EQ(reg.ReadString("", "Left", "fallback"), "fallback");
  EXPECT_EQ(reg.ReadInteger("TFindDupesWin", "FormVersion", 7), 7);
  // No row was added or removed by any of the writes above.
  EXPECT_EQ(counts(), before);

  platform::Registry raw;
  ASSERT_TRUE(raw.OpenKey("\\Software\\VodAvireved\\Musdex", false));
  // The earlier "417" under Musdex survives the write of "10" to an empty section.
  EXPECT_EQ(raw.ReadString("Left"), "417");
}
