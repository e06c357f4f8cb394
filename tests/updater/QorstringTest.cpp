/*
 * Tests the locked allocator and the QorString and QorStringList types built on it. The allocator
 * tests check that new blocks are zeroed, that a realloc keeps the old bytes, that sizes above
 * kMaxLockedBlock and null input give null, and that use from several threads at once works.
 * QorString copies its source and stores an empty string as a null Text with Length 0.
 * QorStringList keeps each string in one block directly after its node and throws
 * std::out_of_range for a bad index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "updater/Allocator.h"
#include "updater/Qorstring.h"

TEST(Allocator, BlocksAreZeroedAndReallocKeepsTheirBytes) {
  // This test brackets its calls with InitAllocator and CleanupAllocator.
  InitAllocator();
  auto* block = static_cast<unsigned char*>(LockedAlloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  std::memset(block, 0xAB, 64);
  // The block grows from 64 to 4096 bytes, and its first 64 bytes must still hold 0xAB.
  block = static_cast<unsigned char*>(LockedRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0xAB);
  LockedFree(block);
  LockedFree(nullptr);  // ignored
  CleanupAllocator();
}

TEST(Allocator, FailedReallocReturnsNull) {
  void* block = LockedAlloc(16);
  EXPECT_EQ(LockedRealloc(block, kMaxLockedBlock + 1), nullptr);  // the old block is freed, no leak
  EXPECT_EQ(LockedAlloc(kMaxLockedBlock + 1), nullptr);
  // A length of SIZE_MAX cannot be allocated and gives null.
  EXPECT_EQ(LockedStrNDup("x", SIZE_MAX), nullptr);
  EXPECT_EQ(LockedStrDup(nullptr), nullptr);
}

TEST(Allocator, ManyThreadsAllocateAndFree) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        char* s = LockedStrDup("text");
        ASSERT_STREQ(s, "text");
        s = static_cast<char*>(LockedRealloc(s, 100 + i % 50));
        LockedFree(s);
      }
    });
  for (auto& t : threads) t.join();
}

TEST(QorString, AssignCopiesAndEmptyMeansNull) {
  QorString s;
  EXPECT_EQ(s.Text, nullptr);
  EXPECT_EQ(s.Length, 0);
  std::string source = "keep-alive";
  EXPECT_STREQ(s.Assign(source.c_str()), "keep-alive");
  EXPECT_NE(s.Text, source.c_str());
  EXPECT_EQ(s.Length, 10);
  // The source lies inside the string's own text: "keep-alive" + 5 is "alive", Length 5, so Assign
  // must copy it before it releases the old block.
  s.Assign(s.Text + 5);  // a part of its own text
  EXPECT_STREQ(s.Text, "alive");
  EXPECT_EQ(s.Length, 5);
  // An empty source clears the string; CStr still gives "" for the null Text.
  EXPECT_EQ(s.Assign(""), nullptr);
  EXPECT_EQ(s.Text, nullptr);
  EXPECT_EQ(s.Length, 0);
  s.Assign("x");
  EXPECT_EQ(s.Assign(nullptr), nullptr);
  EXPECT_EQ(s.Length, 0);
  EXPECT_STREQ(s.CStr(), "");
}

TEST(QorStringList, AddGetAndClear) {
  QorStringList list;
  EXPECT_EQ(list.Count, 0u);
  const char* first = list.Add("Content-Type: text/plain");
  ASSERT_NE(first, nullptr);
  // An empty string is stored and counted like any other, and GetString returns "" for it.
  list.Add("");
  list.Add("X-Last: 1");
  EXPECT_EQ(list.Count, 3u);
  EXPECT_EQ(list.GetString(0), first);
  EXPECT_STREQ(list.GetString(1), "");
  EXPECT_STREQ(list.GetString(2), "X-Last: 1");
  // Each line is one block: its text follows the node.
  auto* node = reinterpret_cast<StringNode*>(list.List.Head);
  EXPECT_EQ(node->Text, reinterpret_cast<char*>(node) + sizeof(StringNode));
  list.Clear();
  EXPECT_EQ(list.Count, 0u);
  // After Clear, index 0 is out of range, and the list can be filled again.
  EXPECT_THROW(list.GetString(0), std::out_of_range);
  list.Add("again");
  EXPECT_STREQ(list.GetString(0), "again");
}

TEST(QorStringList, IndexAtCountRaisesTheRangeError) {
  QorStringList list;
  list.Add("a");
  try {
    // An index equal to Count is the first one past the end and raises the error with this fixed
    // message.
    list.GetString(list.Count);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "QorStringList: index out of range in GetString()");
  }
}
