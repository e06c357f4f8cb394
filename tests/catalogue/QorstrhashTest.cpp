/*
 * Checks QorStrHash, a table from text keys to untyped data pointers. By default it matches keys
 * whatever their case, letters outside ASCII included, and with true as its second constructor
 * argument it matches them exactly. Add and AddShared return the node for a key; when the key is
 * already present they return the existing node, so the first spelling and data stay. Get gives
 * the stored data or null, and Find gives the node or null. The larger tests grow a table from a
 * small start through thousands of keys, remove half of them, and compare a table with a std::map
 * over random steps.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Qorstrhash.h"
#include "platform/RefString.h"

namespace {

// Only the addresses of these ints are used, as three distinct data pointers; no test reads their
// values.
int a = 1, b = 2, c = 3;

TEST(QorStrHash, KeyInOtherCaseKeepsFirstSpellingAndData) {
  QorStrHash hash(127);
  QorStrHashNode* first = hash.Add("Pink Floyd", &a);
  ASSERT_NE(first, nullptr);
  // The same key in another case finds the node the first Add made and returns it, so &b is never
  // stored and Get still yields &a.
  EXPECT_EQ(hash.Add("PINK FLOYD", &b), first);
  EXPECT_STREQ(first->Key, "Pink Floyd");
  EXPECT_EQ(hash.Get("pink floyd"), &a);
  EXPECT_EQ(hash.Count(), 1u);
}

TEST(QorStrHash, CaseFoldCoversLettersBeyondAscii) {
  QorStrHash hash(127);
  hash.Add("Ärzte – Übel", &a);
  EXPECT_EQ(hash.Get("ärzte – übel"), &a);
  EXPECT_EQ(hash.Get("ÄRZTE – ÜBEL"), &a);
  // Folding case keeps the marks on letters: the spelling without them is another key, so this
  // probe misses.
  EXPECT_EQ(hash.Get("Arzte – Ubel"), nullptr);
}

TEST(QorStrHash, CaseSensitiveTableTellsSpellingsApart) {
  // With true the keys match exactly, so two paths that differ only in case are two entries, and
  // an all-capital probe finds neither.
  QorStrHash hash(1021, true);
  hash.Add("/music/A.mp3", &a);
  hash.Add("/music/a.mp3", &b);
  EXPECT_EQ(hash.Count(), 2u);
  EXPECT_EQ(hash.Get("/music/A.mp3"), &a);
  EXPECT_EQ(hash.Get("/music/a.mp3"), &b);
  EXPECT_EQ(hash.Get("/MUSIC/A.MP3"), nullptr);
}

TEST(QorStrHash, NullDataAndAbsentKeyBothGetNull) {
  QorStrHash hash(127);
  ASSERT_NE(hash.Add("present", nullptr), nullptr);
  EXPECT_NE(hash.Find("present"), nullptr);
  // Get returns the stored data, so a key held with null data and a key never added look alike
  // through it; only Find, which returns the node, tells them apart.
  EXPECT_EQ(hash.Get("present"), nullptr);
  EXPECT_EQ(hash.Get("absent"), nullptr);
  EXPECT_EQ(hash.Find("absent"), nullptr);
}

TEST(QorStrHash, RemoveAndAddAgain) {
  QorStrHash hash(127);
  hash.Remove("absent");  // nothing happens
  hash.Add("one", &a);
  hash.Add("two", &b);
  // Remove matches keys the way Get does, so in this case-folding table "ONE" removes the entry
  // added as "one" and leaves "two".
  hash.Remove("ONE");
  EXPECT_EQ(hash.Get("one"), nullptr);
  EXPECT_EQ(hash.Get("two"), &b);
  // Once removed, the key can be added again as a new node that takes the new spelling and data.
  QorStrHashNode* fresh = hash.Add("One", &c);
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh->Key, "One");
  EXPECT_EQ(hash.Get("one"), &c);
}

TEST(QorStrHash, RemoveIfOnlyRemovesTheGivenData) {
  QorStrHash hash(127, true);
  hash.Add("/x.mp3", &a);
  // RemoveIf removes the entry only when its stored data is the pointer given; with &b it returns
  // false and leaves &a in place.
  EXPECT_FALSE(hash.RemoveIf("/x.mp3", &b));
  EXPECT_EQ(hash.Get("/x.mp3"), &a);
  EXPECT_TRUE(hash.RemoveIf("/x.mp3", &a));
  EXPECT_EQ(hash.Get("/x.mp3"), nullptr);
}

TEST(QorStrHash, ClearLeavesAUsableEmptyTable) {
  QorStrHash hash(127);
  for (int i = 0; i < 100; ++i) hash.Add("key" + std::to_string(i), &a);
  hash.Clear();
  EXPECT_EQ(hash.Count(), 0u);
  EXPECT_EQ(hash.Get("key5"), nullptr);
  hash.Add("key5", &b);
  EXPECT_EQ(hash.Get("KEY5"), &b);
}

TEST(QorStrHash, EmptyKeyAndKeysWithCommonEndings) {
  // Seven is small, so the twenty thousand adds below make the table grow many times, moving every
  // key into new buckets each time.
  QorStrHash hash(7);
  hash.Add("", &a);
  EXPECT_EQ(hash.Get(""), &a);
  EXPECT_EQ(hash.Get(" "), nullptr);
  EXPECT_LT(hash.Hash(""), hash.BucketCount());
  // Paths that share their last characters must all stay findable as the table grows.
  std::vector<std::string> keys;
  // Each key is unique through i, while i % 97 repeats the artist part and every key shares the
  // same start and ending, so the keys differ only in the middle.
  for (int i = 0; i < 20000; ++i)
    keys.push_back("/music/Artist " + std::to_string(i % 97) + "/Album/" + std::to_string(i) +
                   " - Track.mp3");
  // The vector is complete before any address is taken, so each &k stays valid and is a data
  // pointer unique to its key.
  for (auto& k : keys) ASSERT_NE(hash.Add(k, &k), nullptr);
  EXPECT_EQ(hash.Count(), keys.size() + 1);
  for (auto& k : keys) ASSERT_EQ(hash.Get(k), &k);
  // For 20000 keys the table must have at least 10000 buckets by now.
  EXPECT_GE(hash.BucketCount(), keys.size() / 2);
  EXPECT_EQ(hash.Get(""), &a);  // the empty key moved with the rest
  EXPECT_LT(hash.Hash(""), hash.BucketCount());
  for (size_t i = 0; i < keys.size(); i += 2) hash.Remove(keys[i]);
  // The even indices, removed above, must miss, and each odd one must still give the address of
  // its own string.
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(hash.Get(keys[i]), i % 2 ? &keys[i] : nullptr) << keys[i];
  // Removed keys' room is reclaimed and the survivors keep their spelling.
  for (size_t i = 1; i < keys.size(); i += 2) ASSERT_STREQ(hash.Find(keys[i])->Key, keys[i].c_str());
}

// Random adds and removes agree with a map, through many rounds of growth and removal.
TEST(QorStrHash, AgreesWithAMapUnderChurn) {
  QorStrHash hash(127, true);
  std::map<std::string, int> model;
  std::vector<int> values(64);
  std::mt19937 rng(7);
  for (int step = 0; step < 200000; ++step) {
    const std::string key = "k" + std::to_string(rng() % 3000);
    const int v = static_cast<int>(rng() % values.size());
    if (rng() % 3) {
      hash.Add(key, &values[v]);
      // emplace leaves an existing value alone, just as Add keeps the first data for a present
      // key, so the model follows the table's keep-first rule.
      model.emplace(key, v);
    } else {
      hash.Remove(key);
      model.erase(key);
    }
    // The checks run at steps 0, 20000 and so on up to 180000, ten in all, comparing the count and
    // probing all 3000 possible keys.
    if (step % 20000 == 0) {
      ASSERT_EQ(hash.Count(), model.size());
      for (int k = 0; k < 3000; ++k) {
        const std::string probe = "k" + std::to_string(k);
        auto it = model.find(probe);
        ASSERT_EQ(hash.Get(probe), it == model.end() ? nullptr : &values[it->second]) << probe;
      }
    }
  }
}

TEST(QorStrHash, HashFoldsCaseAlike) {
  QorStrHash hash(571);
  hash.Add("x", &a);  // makes the bucket array
  // Case variants must hash alike, or a case-folding Get could look in another bucket than the one
  // the key was added to.
  EXPECT_EQ(hash.Hash("Rock And Roll"), hash.Hash("rock and ROLL"));
  EXPECT_EQ(hash.Hash("ÉTÉ"), hash.Hash("été"));
  EXPECT_LT(hash.Hash("anything"), hash.BucketCount());
}

// An entry added with AddShared refers to the caller's text instead of copying it, and holds it
// alive however the caller's copy changes, until the entry leaves the table.
TEST(QorStrHash, SharedKeyLivesAsLongAsItsEntry) {
  QorStrHash hash(1021, true);
  platform::RefString key = std::string("/music/a.mp3");
  // kept holds a second reference to the same text, so its use count tells how many holders remain
  // after key is changed.
  const platform::RefString kept = key;
  QorStrHashNode* node = hash.AddShared(key, &a);
  ASSERT_NE(node, nullptr);
  // The node's Key is the very buffer that key holds, not a copy.
  EXPECT_EQ(node->Key, key.c_str());
  EXPECT_EQ(node->KeyLength, key.size());
  // Three holders: key, kept and the table's entry.
  EXPECT_EQ(kept.UseCount(), 3u);
  // A shared add of text already present returns the first node, and the table does not keep the
  // new RefString.
  EXPECT_EQ(hash.AddShared(platform::RefString("/music/a.mp3"), &b), node);  // first entry stays
  // Giving key new text and then clearing it must leave the entry alone, which still holds the old
  // text through its own reference.
  key = "/music/b.mp3";
  key.clear();
  EXPECT_EQ(hash.Get("/music/a.mp3"), &a);
  EXPECT_FALSE(hash.RemoveIf("/music/a.mp3", &b));
  EXPECT_TRUE(hash.RemoveIf("/music/a.mp3", &a));
  EXPECT_EQ(kept.UseCount(), 1u);
  hash.AddShared(kept, &b);
  hash.AddShared(platform::RefString(), &c);  // the empty text has no block: copied
  EXPECT_EQ(hash.Get(""), &c);
  // kept and the new entry are the holders; the entry for the empty key took a copy and no
  // reference.
  EXPECT_EQ(kept.UseCount(), 2u);
  hash.Clear();
  EXPECT_EQ(kept.UseCount(), 1u);
  EXPECT_EQ(hash.Get("/music/a.mp3"), nullptr);
}

// Shared and copied keys side by side, through growth, removals and the reclaiming of removed
// copies: the shared ones are never moved or freed by the table.
TEST(QorStrHash, SharedAndCopiedKeysSurviveReclaiming) {
  QorStrHash hash(127, true);
  std::vector<std::string> copied;
  std::vector<platform::RefString> shared;
  for (int i = 0; i < 6000; ++i) {
    copied.push_back("/copied/" + std::to_string(i) + std::string(20, 'x'));
    shared.emplace_back("/shared/" + std::to_string(i));
    ASSERT_NE(hash.Add(copied.back(), &a), nullptr);
    ASSERT_NE(hash.AddShared(shared.back(), &b), nullptr);
  }
  // Removing every copied key leaves only the shared ones, whose nodes must still point at the
  // callers' buffers afterwards.
  for (const std::string& k : copied) hash.Remove(k);
  ASSERT_EQ(hash.Count(), shared.size());
  for (const platform::RefString& k : shared) {
    const QorStrHashNode* node = hash.Find(k);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Key, k.c_str());
    ASSERT_EQ(k.UseCount(), 2u);
  }
  for (size_t i = 0; i < shared.size(); i += 2) hash.Remove(shared[i]);
  // Removing the even entries releases their references: odd indices still count 2, even ones 1.
  for (size_t i = 0; i < shared.size(); ++i) ASSERT_EQ(shared[i].UseCount(), i % 2 ? 2u : 1u);
}

}  // namespace
