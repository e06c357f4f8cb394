/*
 * Tests the locale string table: InitLocale picks a language file from the locale variables and a
 * file prefix, GetLocaleStr returns the translation for a number or else the given default, and
 * CleanupLocale drops the table so defaults come back. Each test sets the variables through
 * UseLocale, and the fixture's KeepEnv puts LC_ALL, LC_MESSAGES and LANG back afterwards. Language
 * files are written into a folder under XDG_DATA_HOME or beside the test binary. The last test
 * checks that readers on other threads see either the default or the whole translation while the
 * table is loaded and dropped again and again.
 */
#include "forms/QorLocale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Creates the language folder under XDG_DATA_HOME if it is missing, so WriteFile can place files
// in it; create_directories does nothing when the folder already exists.
std::string LanguageFolder() {
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/Musdex";
  fs::create_directories(dir);
  return dir;
}

// Clears LC_ALL and LC_MESSAGES so that LANG alone decides the language; cases that test LC_ALL
// set it again after this call.
void UseLocale(const char* lang) {
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", lang, 1);
}

class QorLocale : public ::testing::Test {
  // Restores the three variables after each test, so one test's locale does not reach the next.
  testenv::KeepEnv keep{"LC_ALL", "LC_MESSAGES", "LANG"};
};

}  // namespace

TEST_F(QorLocale, DefaultsWithoutALanguageFile) {
  UseLocale("de_DE.UTF-8");
  // InitLocale reports false when it finds no language file, and lookups then give the default; a
  // null default gives an empty string.
  EXPECT_FALSE(InitLocale("Musdex_"));
  EXPECT_EQ(GetLocaleStr(19, "Directory scan"), "Directory scan");
  EXPECT_EQ(GetLocaleStr(22, nullptr), "");
  CleanupLocale();
}

TEST_F(QorLocale, LanguageFileTranslates) {
  // One file holds mixed line endings, padded numbers, comment lines, backslash escapes, an empty
  // value, a non-numeric key, a line without '=', a value that is not UTF-8 and a number too large
  // for an int, so a single load covers the parser's edge cases.
  testenv::WriteFile(LanguageFolder() + "/Musdex_de.lng",
                     "\xEF\xBB\xBF# German\r\n"
                     "19=Verzeichnis einlesen\r\n"
                     "  22 = OK \n"
                     "; a comment\n"
                     "23=Zeile eins\\nZeile zwei\\t\\\\ %s\n"
                     "24=\n"
                     "x=not a number\n"
                     "25 no equals sign\n"
                     "26=Gr\xF6\xDF"
                     "e\n"
                     "99999999999=too long a number\n");
  UseLocale("de_DE.UTF-8");
  EXPECT_TRUE(InitLocale("Musdex_"));
  struct Case {
    int number;
    std::string text;
  } cases[] = {
      {19, "Verzeichnis einlesen"},
      {22, " OK "},
      {23, "Zeile eins\nZeile zwei\t\\ %s"},
      {24, "default"},  // an empty translation keeps the English text
      {25, "default"},
      {26,
       "Gr\xC3\xB6\xC3\x9F"
       "e"},  // not UTF-8: taken as Windows-1252
      {1, "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLocaleStr(c.number, "default"), c.text) << c.number;
  CleanupLocale();
  // After CleanupLocale the default comes back even though the file is still on disk.
  EXPECT_EQ(GetLocaleStr(19, "Directory scan"), "Directory scan");
}

TEST_F(QorLocale, ChoosesTheMostSpecificLanguage) {
  const std::string dir = LanguageFolder();
  // Two files for one language let the cases show that the file for language and territory wins
  // over the bare language.
  testenv::WriteFile(dir + "/Musdex_pt.lng", "1=pt\n");
  testenv::WriteFile(dir + "/Musdex_pt_BR.lng", "1=pt_BR\n");
  struct Case {
    const char* lcAll;
    const char* lang;
    std::string text;
  } cases[] = {
      {nullptr, "pt_BR.UTF-8", "pt_BR"},
      {nullptr, "pt_PT.UTF-8@euro", "pt"},
      {nullptr, "pt", "pt"},
      {"pt_BR", "en_US.UTF-8", "pt_BR"},  // LC_ALL comes first
      {nullptr, "C", "en"},
      {nullptr, "../../etc/passwd", "en"},
  };
  // For pt_PT only the bare pt file exists, so the lookup falls back to it; "C" and a path-like
  // value match no file and give the default "en".
  for (const auto& c : cases) {
    UseLocale(c.lang);
    if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
    InitLocale("Musdex_");
    EXPECT_EQ(GetLocaleStr(1, "en"), c.text) << c.lang;
  }
  // LanguageCandidates drops the codeset and the modifier and lists language_territory before the
  // bare language; POSIX gives no candidates.
  EXPECT_EQ(qorlocale::LanguageCandidates("sr_RS.UTF-8@latin"), (std::vector<std::string>{"sr_RS", "sr"}));
  EXPECT_TRUE(qorlocale::LanguageCandidates("POSIX").empty());
  // A prefix that would leave the folder loads nothing.
  UseLocale("pt_BR");
  // The file really exists one level above the folder, so the false result shows that the prefix
  // itself is refused, not that the file is missing.
  testenv::WriteFile(dir + "/../evil_pt_BR.lng", "1=evil\n");
  EXPECT_FALSE(InitLocale("../evil_"));
  EXPECT_EQ(GetLocaleStr(1, "en"), "en");
}

TEST_F(QorLocale, FileBesideTheProgram) {
  // A prefix of its own, so that parallel runs do not meet in the shared program folder.
  const std::string prefix = "QorLocaleTest" + std::to_string(getpid()) + "_";
  const std::string file = testenv::BinDir() + "/" + prefix + "fr.lng";
  testenv::WriteFile(file, "7=Fichier\n");
  UseLocale("fr_FR.UTF-8");
  // The file is removed before the checks so it is gone even if an expectation fails; the table
  // was already loaded by then.
  const bool found = InitLocale(prefix.c_str());
  fs::remove(file);
  EXPECT_TRUE(found);
  EXPECT_EQ(GetLocaleStr(7, "File"), "Fichier");
}

TEST_F(QorLocale, ReadersRunWhileTheTableIsReplaced) {
  // The value is UTF-8, so a reader must see either the default or exactly these bytes; any other
  // string counts as bad.
  testenv::WriteFile(LanguageFolder() + "/Musdex_de.lng", "5=f\xC3\xBCnf\n");
  UseLocale("de_DE");
  InitLocale("Musdex_");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        const std::string s = GetLocaleStr(5, "five");
        if (s != "five" && s != "f\xC3\xBCnf") ++bad;
      }
    });
  // Each round loads and drops the table while the four readers keep calling GetLocaleStr, so
  // lookups overlap both loading and removal.
  for (int i = 0; i < 200; ++i) {
    InitLocale("Musdex_");
    CleanupLocale();
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}
