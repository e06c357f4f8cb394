/*
 * Tests the qorsupport helpers: an intrusive doubly linked list whose header doubles as both end
 * sentinels, stable list sorting, bounded UTF-8 aware copying, path joining, wildcard matching,
 * file sizes, length-prefixed string slots in a byte stream, locale-dependent date and time text,
 * a replaceable directory prompt, recursive directory creation, recursive registry key deletion
 * and desktop file-type registration. Each test builds its own inputs, except that the registry
 * tests share the default hive file and the registration tests read XDG_DATA_HOME, which must be
 * set.
 */
#include "qorsupport/Qorsupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <cstdlib>
#include <filesystem>

#include "TestEnv.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// A list element for the tests: ListNode sits at offset zero, so a ListNode* taken from the list
// can be cast straight back to the Rec that holds it.
struct Rec {
  // The casts in Keys and SortListIsStable rely on this offset; putting another field first would
  // make them read the wrong memory.
  ListNode node;  // first, as the program's records have it
  int key = 0;
  // Insertion index, used only to check that equal keys keep their order after SortList.
  int seq = 0;
};

// Collects the keys in list order, stopping at the node whose Next is null; that is the tail
// sentinel inside the header, so it is never read as a Rec. On an empty list Head already is that
// sentinel and the result is empty.
std::vector<int> Keys(ListHead* list) {
  std::vector<int> out;
  for (ListNode* n = list->Head; n->Next; n = n->Next) out.push_back(reinterpret_cast<Rec*>(n)->key);
  return out;
}

// Reads each argument as a pointer to a Rec pointer, as SortList hands it here, and returns the
// key difference; keys here are 0 to 9, so it cannot overflow (5 against 1 gives 4).
int ByKey(const void* a, const void* b) {
  const Rec* ra = *static_cast<Rec* const*>(a);
  const Rec* rb = *static_cast<Rec* const*>(b);
  return ra->key - rb->key;
}

}  // namespace

TEST(Qorsupport, ListLayoutAndOperations) {
  ListHead list;
  NewList(&list);
  // The header doubles as the first node's predecessor and the last node's successor.
  EXPECT_EQ(list.Head, reinterpret_cast<ListNode*>(&list.Tail));
  // Tail stays null for the whole life of the list: it is the Next field of the tail sentinel,
  // which is how the walk loops know where to stop.
  EXPECT_EQ(list.Tail, nullptr);
  EXPECT_EQ(list.TailPrev, reinterpret_cast<ListNode*>(&list.Head));
  EXPECT_TRUE(IsListEmpty(&list));
  // On an empty list each query gives its empty answer rather than returning a sentinel.
  EXPECT_EQ(RemTail(&list), nullptr);
  EXPECT_EQ(CountNodes(&list), 0);
  EXPECT_EQ(GetNode(&list, 0), nullptr);

  Rec r[5];
  for (int i = 0; i < 5; ++i) {
    r[i].key = i;
    AddTail(&list, &r[i].node);
  }
  EXPECT_FALSE(IsListEmpty(&list));
  EXPECT_EQ(list.Tail, nullptr);
  EXPECT_EQ(list.TailPrev, &r[4].node);
  EXPECT_EQ(r[4].node.Next, reinterpret_cast<ListNode*>(&list.Tail));
  EXPECT_EQ(r[0].node.Prev, reinterpret_cast<ListNode*>(&list.Head));
  EXPECT_EQ(CountNodes(&list), 5);
  EXPECT_EQ(GetNode(&list, 3), &r[3].node);
  // Index 5 equals the count and -1 is negative; both give null, not a sentinel.
  EXPECT_EQ(GetNode(&list, 5), nullptr);
  EXPECT_EQ(GetNode(&list, -1), nullptr);

  NodeUp(&r[0].node);    // first: stays
  NodeDown(&r[4].node);  // last: stays
  EXPECT_EQ(Keys(&list), (std::vector<int>{0, 1, 2, 3, 4}));
  // NodeUp swaps a node with its predecessor: 0,1,2,3,4 becomes 0,2,1,3,4; NodeDown then undoes
  // it.
  NodeUp(&r[2].node);
  EXPECT_EQ(Keys(&list), (std::vector<int>{0, 2, 1, 3, 4}));
  NodeDown(&r[2].node);
  NodeDown(&r[3].node);
  EXPECT_EQ(Keys(&list), (std::vector<int>{0, 1, 2, 4, 3}));
  NodeUp(&r[4].node);  // now at index 3: swaps with 2
  EXPECT_EQ(Keys(&list), (std::vector<int>{0, 1, 4, 2, 3}));

  // r[4] sits in the middle of 0,1,4,2,3; removing it leaves 0,1,2,3, then RemTail takes r[3] from
  // the end.
  RemoveNode(&r[4].node);
  EXPECT_EQ(RemTail(&list), &r[3].node);
  RemoveNode(&r[0].node);
  EXPECT_EQ(Keys(&list), (std::vector<int>{1, 2}));
  EXPECT_EQ(list.TailPrev, &r[2].node);
  RemTail(&list);
  RemTail(&list);
  EXPECT_TRUE(IsListEmpty(&list));
  // Once empty, TailPrev points back at Head, the same state NewList sets up, so the list can be
  // refilled without calling NewList again.
  EXPECT_EQ(list.TailPrev, reinterpret_cast<ListNode*>(&list.Head));

  // A zeroed header (a record cleared with memset) reads as empty and takes nodes.
  ListHead zeroed{};
  EXPECT_TRUE(IsListEmpty(&zeroed));
  EXPECT_EQ(CountNodes(&zeroed), 0);
  EXPECT_EQ(RemTail(&zeroed), nullptr);
  // AddTail has to set up the sentinels of the all-zero header itself; r[1] is free here because
  // RemTail already took it off.
  AddTail(&zeroed, &r[1].node);
  EXPECT_EQ(Keys(&zeroed), (std::vector<int>{1}));
}

TEST(Qorsupport, SortListIsStable) {
  // 25 keys with many repeats, so every key value 2 to 9 occurs more than once and the order of
  // ties is really tested.
  const int keys[] = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3};
  std::vector<Rec> recs(std::size(keys));
  ListHead list;
  NewList(&list);
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].key = keys[i];
    recs[i].seq = static_cast<int>(i);
    AddTail(&list, &recs[i].node);
  }
  SortList(&list, ByKey);
  std::vector<const Rec*> sorted;
  for (ListNode* n = list.Head; n->Next; n = n->Next) sorted.push_back(reinterpret_cast<Rec*>(n));
  ASSERT_EQ(sorted.size(), recs.size());
  for (size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_LE(sorted[i - 1]->key, sorted[i]->key);
    // Ties must keep their insertion order, the seq of each record.
    if (sorted[i - 1]->key == sorted[i]->key) {
      EXPECT_LT(sorted[i - 1]->seq, sorted[i]->seq);
    }
  }
  // The back links agree with the forward ones.
  EXPECT_EQ(list.TailPrev, &sorted.back()->node);
  // The back links are checked as well, because a sort that rebuilt only the Next pointers would
  // pass the forward checks above.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_EQ(sorted[i]->node.Prev, &sorted[i - 1]->node);
  // A compare function that is not an order must not break the list.
  SortList(&list, [](const void*, const void*) { return std::rand() % 3 - 1; });
  // With a random comparison no order can be expected; only the node count proves that the links
  // survived.
  EXPECT_EQ(CountNodes(&list), static_cast<long>(recs.size()));
}

TEST(Qorsupport, StccpyAndAddPart) {
  struct Copy {
    std::string src;
    size_t size;
    std::string result;
  } copies[] = {
      {"hello", 10, "hello"},
      {"hello", 5, "hell"},
      {"hello", 1, ""},
      {"caf\xC3\xA9!", 5, "caf"},  // never half a character
      {"caf\xC3\xA9!", 6, "caf\xC3\xA9"},
  };
  for (const auto& c : copies) {
    // Four '#' bytes past the size reveal any write beyond it. The size counts the terminating
    // zero, so "hello" with size 5 keeps "hell"; with size 5, "caf" plus the two-byte é would need
    // 5 bytes of text, so the copy stops at "caf".
    std::string buf(c.size + 4, '#');
    stccpy(buf.data(), c.src.c_str(), c.size);
    EXPECT_EQ(std::string(buf.c_str()), c.result) << c.src << " " << c.size;
    EXPECT_EQ(buf.substr(c.size), "####") << "wrote past the size";
  }

  struct Join {
    std::string path, part, result;
  } joins[] = {
      {"/music", "a.mp3", "/music/a.mp3"},
      {"/music/", "a.mp3", "/music/a.mp3"},
      {"/", "a.mp3", "/a.mp3"},
      {"", "a.mp3", "a.mp3"},
      {"/music", "", "/music"},
      {"/music", "/other/b.mp3", "/other/b.mp3"},
      {"/music", "sub/c.mp3", "/music/sub/c.mp3"},
  };
  // A separator is added only when the path lacks a trailing '/'; an empty path yields the part
  // and an absolute part replaces the path.
  for (const auto& j : joins) EXPECT_EQ(AddPart(j.path, j.part), j.result) << j.path << " + " << j.part;
}

TEST(Qorsupport, MatchStr) {
  struct Case {
    std::string text, patterns;
    bool match;
  } cases[] = {
      {"song.mp3", "*.mp3;*.wma", true},
      {"SONG.MP3", "*.mp3;*.wma", true},
      {"song.wma", "*.mp3;*.wma", true},
      {"song.ogg", "*.mp3;*.wma", false},
      {"song.mp3.txt", "*.mp3", false},
      {".mp3", "*.mp3", true},    // "*" takes the empty run too
      {"a.mp3", "?.mp3", false},  // "?" is no wildcard: it stands for itself
      {"?.mp3", "?.mp3", true},
      {"\xC3\xA9\xC3\xA9.mp3", "\xC3\x89*.MP3", true},  // characters, not bytes, beyond ASCII
      {"\xC3\x89T\xC3\x89.MP3", "\xC3\xA9t*", true},    // case folding beyond ASCII
      {"track01.mp3", "track*1*.mp3", true},
      {"abcabcabd", "*abd", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},  // no exponential backtracking
      {"", "", true},
      {"x", "", false},
      {"x", "*.mp3;", false},
      {"x", ";x", true},
      {"x", "*", true},
  };
  // Patterns are split at ';'. An empty alternative matches only empty text, so "x" fails "*.mp3;"
  // but matches ";x".
  for (const auto& c : cases)
    EXPECT_EQ(MatchStr(c.text, c.patterns), c.match) << c.text << " ~ " << c.patterns;
}

TEST(Qorsupport, GetFileSize) {
  const std::string dir = testenv::MakeTempDir();
  testenv::WriteFile(dir + "/f", "12345");
  EXPECT_EQ(GetFileSize(dir + "/f"), 5u);
  EXPECT_EQ(GetFileSize(dir + "/missing"), 0u);
  // A missing file and a directory both report 0.
  EXPECT_EQ(GetFileSize(dir), 0u);
  // Beyond 4 GiB (a sparse file takes no room).
  ASSERT_EQ(truncate((dir + "/f").c_str(), (int64_t{5} << 30) + 7), 0);
  EXPECT_EQ(GetFileSize(dir + "/f"), (uint64_t{5} << 30) + 7);
}

TEST(Qorsupport, StringSlot) {
  {
    platform::StringSink out;
    ASSERT_TRUE(FPutString("", out));
    // An empty text takes five bytes: a four-byte length of 1, least significant byte first, then
    // a single zero byte, so the length counts the terminator.
    EXPECT_EQ(out.Data(), std::string("\x01\x00\x00\x00\x00", 5));
  }
  struct Case {
    std::string text;
    size_t maxChars;
    std::string back;
  } cases[] = {
      {"", 11, ""},
      {"04:05", 11, "04:05"},
      {"abcdefghijklmnop", 11, "abcdefghijk"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
      {"caf\xE9", 11, "caf\xC3\xA9"},                       // not UTF-8: Windows-1252
  };
  for (const auto& c : cases) {
    platform::StringSink out;
    ASSERT_TRUE(FPutString(c.text, out));
    // A marker right after the slot shows exactly how many bytes the read consumed.
    out.WriteU32(0xDEADBEEF);  // what follows must be read next
    platform::ByteSource in(out.Data());
    // Starting from "junk" shows that the read replaces the text rather than appending to it.
    std::string text = "junk";
    EXPECT_TRUE(FGetString(text, in, c.maxChars)) << c.text;
    EXPECT_EQ(text, c.back);
    EXPECT_EQ(in.ReadU32(), 0xDEADBEEF) << "consumed the wrong number of bytes for " << c.text;
  }
  // Damaged slots: a failure, never a read past the end or an allocation from the length.
  struct Bad {
    std::string bytes;
  } bad[] = {
      {std::string("\x01\x00", 2)},
      {std::string("\x06\x00\x00\x00"
                   "abc",
                   7)},
      {std::string("\xFF\xFF\xFF\xFF"
                   "abc",
                   7)},
  };
  for (const auto& b : bad) {
    // The cases are a length cut short, a length of 6 with only 3 bytes behind it, and a length of
    // 0xFFFFFFFF. Each read must fail, set the source's failure flag and leave the text empty.
    platform::ByteSource in(b.bytes);
    std::string text = "junk";
    EXPECT_FALSE(FGetString(text, in));
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(text, "");
  }
  // A zero length (not written by us) reads as the empty text.
  const std::string zeroBytes("\0\0\0\0", 4);
  platform::ByteSource zero(zeroBytes);
  std::string text;
  EXPECT_TRUE(FGetString(text, zero));
  // A zero length consumes only its four bytes, so the source is then at its end.
  EXPECT_TRUE(zero.AtEnd());
}

TEST(Qorsupport, SysTimeToText) {
  platform::SystemTime t;
  t.year = 2003, t.month = 12, t.day = 24, t.hour = 18, t.minute = 30, t.second = 5;
  std::string date, time;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SysTimeToText(t, date, time);
  // In the German locale the date is short with a two-digit year and the time has no seconds.
  EXPECT_EQ(date, "24.12.03");
  EXPECT_EQ(time, "18:30");
  // Whatever the locale, each text stays under 20 characters.
  for (auto lang : {QLocale::English, QLocale::Arabic, QLocale::Japanese, QLocale::Russian, QLocale::Tamil}) {
    QLocale::setDefault(QLocale(lang));
    SysTimeToText(t, date, time);
    EXPECT_FALSE(date.empty());
    // Lengths are counted in code points through toUcs4, not in UTF-8 bytes.
    EXPECT_LT(QString::fromStdString(date).toUcs4().size(), 20);
    EXPECT_LT(QString::fromStdString(time).toUcs4().size(), 20);
  }
}

TEST(Qorsupport, AskDirectory) {
  std::string path = "/start";
  SetAskDirectoryHandler(nullptr);
  // With no handler set, AskDirectory returns false at once.
  EXPECT_FALSE(AskDirectory(path));
  std::string seen;
  SetAskDirectoryHandler([&](const std::string& initial) {
    seen = initial;
    return std::string();
  });
  // An empty answer from the handler counts as a cancel: the result is false and the path is left
  // as it was.
  EXPECT_FALSE(AskDirectory(path));
  EXPECT_EQ(seen, "/start");
  EXPECT_EQ(path, "/start");
  SetAskDirectoryHandler([](const std::string&) { return std::string("/chosen"); });
  EXPECT_TRUE(AskDirectory(path));
  EXPECT_EQ(path, "/chosen");
  // The earlier handler captured the local seen by reference; resetting it keeps that reference
  // from outliving this test.
  SetAskDirectoryHandler(nullptr);
}

TEST(Qorsupport, RecursiveCreateDir) {
  const std::string dir = testenv::MakeTempDir();
  EXPECT_TRUE(RecursiveCreateDir(dir + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
  // A directory that already exists counts as success; a path that passes through a regular file
  // fails, and so does an empty path.
  EXPECT_TRUE(RecursiveCreateDir(dir + "/a/b/c"));  // already there
  testenv::WriteFile(dir + "/file", "x");
  EXPECT_FALSE(RecursiveCreateDir(dir + "/file/sub"));
  EXPECT_FALSE(RecursiveCreateDir(""));
}

TEST(Qorsupport, RecursiveDeleteKey) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\TMainWin", true));
    reg.WriteInteger("Left", 10);
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex", false));
    reg.WriteString("Pattern", "*.mp3");
  }
  // A row below the key that is no key (its fold is not its name's), with values of its own: the
  // delete passes only through keys, so it and its values stay.
  {
    sqlite3* db = nullptr;
    // Raw SQL into the hive adds key row 900 under TMainWin whose fold does not match its name,
    // plus one value; the busy timeout waits up to 10000 ms for locks held by other connections.
    ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    EXPECT_EQ(
        sqlite3_exec(db,
                     "INSERT INTO keys(id, parent, name, fold) SELECT 900, id, 'Theirs', 'other' FROM keys"
                     " WHERE fold = 'tmainwin';"
                     " INSERT INTO vals(key, name, fold, type, data) VALUES(900, 'Keep', 'keep', 1, 'yes')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  }
  EXPECT_TRUE(RecursiveDeleteKey("Software\\VodAvireved\\Musdex"));
  // The second delete finds no key and returns false.
  EXPECT_FALSE(RecursiveDeleteKey("Software\\VodAvireved\\Musdex"));
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\VodAvireved\\Musdex\\Forms"));
  // Only the named key goes; its parent stays.
  EXPECT_TRUE(reg.KeyExists("\\Software\\VodAvireved"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM keys WHERE id = 900),"
                               " (SELECT count(*) FROM vals WHERE key = 900 AND data = 'yes')",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  // Both counts are 1: the row that is no key, and its value, survive the delete.
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(Qorsupport, RegisterExt) {
  const std::string data = std::getenv("XDG_DATA_HOME");
  const std::string xml = data + "/mime/packages/musdex-sdx.xml";
  const std::string desktop = data + "/applications/musdex.desktop";
  // With PATH pointing nowhere, update-mime-database cannot run, and registration must still
  // succeed.
  testenv::ScopedEnv path("PATH", "/nonexistent");  // no update-mime-database: still a success
  // The program path holds a space, a quote, a dollar sign and a percent sign to test the quoting
  // of the Exec line.
  ASSERT_TRUE(RegisterExt("sdx", "/opt/My Apps/mus\"dex$%"));
  const std::string x = testenv::ReadFile(xml);
  EXPECT_NE(x.find("type=\"application/x-musdex-catalogue\""), std::string::npos) << x;
  EXPECT_NE(x.find("<glob pattern=\"*.sdx\"/>"), std::string::npos) << x;
  const std::string d = testenv::ReadFile(desktop);
  EXPECT_NE(d.find("[Desktop Entry]\n"), std::string::npos) << d;
  // Quoted for the Exec line, then escaped as a desktop string: a literal "\\\"" and "\\\\$", "%%".
  EXPECT_NE(d.find("Exec=\"/opt/My Apps/mus\\\\\"dex\\\\$%%\" %f\n"), std::string::npos) << d;
  EXPECT_NE(d.find("MimeType=application/x-musdex-catalogue;\n"), std::string::npos) << d;

  // Unchanged contents are not written again.
  struct stat before {
  }, after{};
  stat(desktop.c_str(), &before);
  ASSERT_TRUE(RegisterExt("sdx", "/opt/My Apps/mus\"dex$%"));
  stat(desktop.c_str(), &after);
  // Matching inode numbers show the desktop file was not replaced by a new one between the two
  // calls.
  EXPECT_EQ(before.st_ino, after.st_ino);
  // A second extension joins the same entry.
  ASSERT_TRUE(RegisterExt("Sdy", "/opt/My Apps/mus\"dex$%"));
  EXPECT_NE(
      testenv::ReadFile(desktop).find("MimeType=application/x-musdex-catalogue;application/x-musdex-sdy;\n"),
      std::string::npos);
  EXPECT_TRUE(fs::exists(data + "/mime/packages/musdex-sdy.xml"));

  // Empty names, path parts, spaces and newlines in the extension are refused.
  for (const char* bad : {"", "../x", "a/b", "s dx", "sdx\n"})
    EXPECT_FALSE(RegisterExt(bad, "/bin/musdex")) << bad;
  // A newline in the program path would end the desktop file's Exec line early, so that path is
  // refused too.
  EXPECT_FALSE(RegisterExt("sdx", "/bin/mus\ndex"));
}

// What the desktop itself answers once the type is registered: the file is a catalogue, and the
// program is the application that opens it.
TEST(Qorsupport, TheDesktopOpensCataloguesWithTheProgram) {
  // The check needs the real desktop tools and is skipped where any of them is missing.
  if (testenv::Run("command -v gio >/dev/null && command -v update-mime-database >/dev/null && "
                   "command -v update-desktop-database >/dev/null") != 0)
    GTEST_SKIP() << "gio, shared-mime-info or desktop-file-utils missing";
  const std::string data = std::getenv("XDG_DATA_HOME");
  const std::string program = testenv::MakeTempDir("bin") + "/musdex";
  testenv::WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);  // the desktop offers only programs it can start
  ASSERT_TRUE(RegisterExt("sdx", program));
  const std::string file = testenv::MakeTempDir("cat") + "/Songs.sdx";
  // The content is arbitrary; the type must come from the *.sdx glob alone.
  testenv::WriteFile(file, "RURUDIRE");
  const std::string out = testenv::MakeTempDir("out");
  // gio reports the default application for the type, which must be the registered desktop entry.
  ASSERT_EQ(testenv::Run("gio mime application/x-musdex-catalogue > " + out + "/mime 2>&1"), 0);
  EXPECT_NE(testenv::ReadFile(out + "/mime").find("Default application for"), std::string::npos)
      << testenv::ReadFile(out + "/mime");
  EXPECT_NE(testenv::ReadFile(out + "/mime").find("musdex.desktop"), std::string::npos);
  ASSERT_EQ(testenv::Run("gio info -a standard::content-type '" + file + "' > " + out + "/info 2>&1"), 0);
  EXPECT_NE(testenv::ReadFile(out + "/info").find("application/x-musdex-catalogue"), std::string::npos)
      << testenv::ReadFile(out + "/info");
  EXPECT_NE(testenv::ReadFile(data + "/applications/musdex.desktop").find("Exec=\"" + program + "\" %f"),
            std::string::npos);
}
