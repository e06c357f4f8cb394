/*
 * These tests pin down RefString, a value one pointer wide whose copies share one counted block of
 * text, with UseCount reporting the sharers. Empty sources make no block, yet c_str and view still
 * give a non-null empty string. Copying shares the block and raises the count; destruction and
 * moves give it up, and assigning new text affects only the object assigned. Comparison,
 * concatenation into std::string, printing, hashing and map ordering all go by the text's bytes. A
 * threaded test checks that the count survives concurrent copying.
 */
#include "platform/RefString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using platform::RefString;

TEST(RefString, IsOnePointerAndEmptyByDefault) {
  // With only one pointer of room, size and count must be reached through that pointer, so any
  // added field fails this check.
  static_assert(sizeof(RefString) == sizeof(void*));
  RefString s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.size(), 0u);
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.view(), "");
  EXPECT_NE(s.view().data(), nullptr);
  EXPECT_EQ(s.str(), "");
  // A count of 0 means no block is held at all, distinct from 1 for a sole owner.
  EXPECT_EQ(s.UseCount(), 0u);
  // An empty source makes no block either.
  EXPECT_EQ(RefString("").UseCount(), 0u);
  EXPECT_EQ(RefString(std::string()).UseCount(), 0u);
  EXPECT_EQ(RefString(static_cast<const char*>(nullptr)).UseCount(), 0u);
}

TEST(RefString, KeepsTheBytesOfEverySource) {
  // The embedded zero proves the length comes from the source's size, not from a search for the
  // terminator, which would give "a".
  const std::string withZero("a\0b", 3);
  struct Case {
    RefString made;
    std::string_view expected;
  };
  const Case cases[] = {
      {RefString("Abba"), "Abba"},
      {RefString(std::string("Björk")), "Björk"},
      {RefString(std::string_view("Queen of the Stone Age").substr(0, 5)), "Queen"},
      {RefString(withZero), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.made.view(), c.expected);
    EXPECT_EQ(c.made.size(), c.expected.size());
    EXPECT_EQ(c.made.c_str()[c.made.size()], '\0');  // always terminated
    EXPECT_EQ(c.made.data(), c.made.c_str());
    EXPECT_EQ(std::string_view(c.made), c.expected);
  }
}

TEST(RefString, CopiesShareOneBlockAndLetGoOfIt) {
  RefString a("Pink Floyd");
  {
    RefString b = a;
    RefString c;
    c = b;
    EXPECT_TRUE(a.SameBlock(b));
    EXPECT_TRUE(a.SameBlock(c));
    EXPECT_EQ(a.UseCount(), 3u);
    EXPECT_EQ(a.c_str(), c.c_str());
  }
  // Leaving the scope destroys b and c, so the count drops from 3 back to 1.
  EXPECT_EQ(a.UseCount(), 1u);
  RefString moved = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: a moved-from RefString is empty
  EXPECT_EQ(moved, "Pink Floyd");
  EXPECT_EQ(moved.UseCount(), 1u);
  // Assigning an object to itself, by copy or by move, must not release the block before reading
  // it.
  RefString& alias = moved;  // self-assignment, through a reference, keeps the text
  moved = alias;
  EXPECT_EQ(moved, "Pink Floyd");
  moved = std::move(alias);
  EXPECT_EQ(moved, "Pink Floyd");
}

TEST(RefString, AssignmentReplacesOnlyItsOwnText) {
  RefString a("One");
  RefString b = a;
  a = std::string("Two");
  EXPECT_EQ(a, "Two");
  EXPECT_EQ(b, "One");
  a = std::string_view("Three");
  EXPECT_EQ(a, "Three");
  a = "Four";
  EXPECT_EQ(a, "Four");
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b, "One");
  // The count is 1 because a's first reassignment gave up its share of "One".
  EXPECT_EQ(b.UseCount(), 1u);
}

TEST(RefString, BuildsFromParts) {
  const RefString s = RefString::Build(7, [](char* p) { std::memcpy(p, "abc/def", 7); });
  EXPECT_EQ(s, "abc/def");
  EXPECT_EQ(s.c_str()[7], '\0');
  // For size 0 the filler must never run; the FAIL inside it catches a call.
  EXPECT_TRUE(RefString::Build(0, [](char*) { FAIL() << "nothing to fill"; }).empty());
}

TEST(RefString, ComparesWithEveryKindOfText) {
  const RefString b("b");
  EXPECT_TRUE(b == RefString("b"));
  EXPECT_TRUE(b == std::string("b"));
  EXPECT_TRUE(b == std::string_view("b"));
  EXPECT_TRUE(b == "b");
  EXPECT_TRUE("b" == b);
  EXPECT_TRUE(std::string("b") == b);
  EXPECT_TRUE(b != "B");
  EXPECT_TRUE(b != static_cast<const char*>(nullptr));
  // A null pointer compares as empty text, just as an empty RefString does.
  EXPECT_TRUE(RefString() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(RefString() == "");
  // Byte order, unsigned, as std::string compares.
  EXPECT_TRUE(RefString("a") < b);
  EXPECT_TRUE(b < "c");
  EXPECT_TRUE("a" < b);
  EXPECT_TRUE(b > std::string("B"));
  // Bytes compare unsigned, so 0xC3 sorts after 'b' (0x62) rather than before it as a signed char
  // would.
  EXPECT_TRUE(b < std::string_view("\xC3\xA9"));
  EXPECT_TRUE(RefString() < b);
  EXPECT_TRUE(RefString("ab") > RefString("a"));
  std::map<RefString, int> ordered{{"b", 2}, {"a", 1}, {"c", 3}};
  EXPECT_EQ(ordered.begin()->first, "a");
}

TEST(RefString, JoinsIntoStdString) {
  const RefString dir("/music");
  const std::string slash = "/";
  EXPECT_EQ(dir + "/a.mp3", "/music/a.mp3");
  EXPECT_EQ(dir + slash, "/music/");
  EXPECT_EQ(dir + std::string_view("/x"), "/music/x");
  EXPECT_EQ(dir + dir, "/music/music");
  EXPECT_EQ("at " + dir, "at /music");
  EXPECT_EQ(slash + dir, "//music");
  EXPECT_EQ(std::string("x") + dir + "!", "x/music!");
  EXPECT_EQ(std::string_view("y") + dir, "y/music");
  EXPECT_EQ(RefString() + "", "");
}

TEST(RefString, PrintsAndHashesAsItsText) {
  std::ostringstream out;
  out << RefString("Air") << '|' << RefString();
  EXPECT_EQ(out.str(), "Air|");
  EXPECT_EQ(testing::PrintToString(RefString("say \"hi\"\n")), "\"say \\\"hi\\\"\\n\"");
  // Hashing as std::string_view lets sets and maps treat a RefString like its text.
  EXPECT_EQ(std::hash<RefString>()(RefString("Air")), std::hash<std::string_view>()("Air"));
  // The two "x" entries hold separate blocks, yet they collapse because equality and hash follow
  // the text.
  std::unordered_set<RefString> set{"x", "y", RefString("x")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(RefString, CopiesAcrossThreadsKeepTheCountRight) {
  const RefString shared("shared between threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // 4 threads each make and drop two copies 20000 times; any non-atomic count update would
      // leave the final count off 1.
      for (int i = 0; i < 20000; ++i) {
        RefString copy = shared;
        RefString other = copy;
        EXPECT_EQ(other.size(), shared.size());
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.UseCount(), 1u);
}
