/*
 * Checks how Prefs hands out category numbers, marks numbers in use in a bitmap, numbers
 * unnumbered categories, saves its category tree to the registry and loads it back, including from
 * damaged keys, builds category paths and purges removed categories together with the tracks that
 * refer to them. Small helpers build trees node by node (Add), list a level's nodes (Nodes) and
 * print a whole tree as "Name#ID(children)" (Describe), so that whole trees are compared as one
 * string. Every test runs with a classes-root lookup that finds nothing, reset once the test ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "platform/Registry.h"
#include "tracks/Dbrecord.h"

namespace {

// Registry key under which Save writes the category tree; tests prepend a backslash when opening
// it and its subkeys.
const std::string kCategories = "Software\\VodAvireved\\Musdex\\Categories";

class CategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A lookup that returns no value for any name; TearDown restores the empty default so the next
    // test does not inherit it.
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  }
  void TearDown() override { Prefs::SetClassesRootLookup({}); }
};

// Allocates the node through Prefs::NewCategory and appends it at the tail; returning it lets
// callers hang children beneath it.
CategoryNode* Add(ListHead* list, const std::string& name, int32_t id) {
  CategoryNode* c = Prefs::NewCategory();
  c->Name = name;
  c->ID = id;
  AddTail(list, c);
  return c;
}

std::vector<const CategoryNode*> Nodes(const ListHead* list) {
  std::vector<const CategoryNode*> out;
  // Nodes are taken while they have a successor, so the final node, whose Next is null, is never
  // converted.
  for (const ListNode* n = list->Head; n->Next; n = n->Next) out.push_back(AsCategory(n));
  return out;
}

// "Name#ID(children)" of a list, for comparing whole trees.
std::string Describe(const ListHead* list) {
  std::string out;
  for (const CategoryNode* c : Nodes(list)) {
    if (!out.empty()) out += ",";
    out += c->Name + "#" + std::to_string(c->ID);
    // Children appear in parentheses only when the child list is non-empty, recursively, e.g.
    // "Rock#1(Metal#2)".
    if (!IsListEmpty(&c->Children)) out += "(" + Describe(&c->Children) + ")";
  }
  return out;
}

// Opens the key, creating it if needed, runs fn on it and closes it; a failed open ends the helper
// before fn runs.
void WithKey(const std::string& key, const std::function<void(platform::Registry&)>& fn) {
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(key, true));
  fn(reg);
  reg.CloseKey();
}

TEST_F(CategoryTest, NewCategoryIdFillsGapsInTheTopLevelRange) {
  Prefs p(nullptr);
  EXPECT_EQ(p.NewCategoryID(), 1);  // no categories: the counter, which grows
  EXPECT_EQ(p.LastCategoryID, 2);

  // With 1, 2 and 4 in use and the counter at 5, the gap 3 is handed out and the counter stays;
  // once 1 to 4 are all used, the counter's 5 is handed out and it grows to 6.
  p.LastCategoryID = 5;
  Add(&p.Categories, "a", 1);
  Add(&p.Categories, "b", 2);
  Add(&p.Categories, "d", 4);
  EXPECT_EQ(p.NewCategoryID(), 3);
  EXPECT_EQ(p.LastCategoryID, 5);
  Add(&p.Categories, "c", 3);
  EXPECT_EQ(p.NewCategoryID(), 5);
  EXPECT_EQ(p.LastCategoryID, 6);
}

TEST_F(CategoryTest, NineTopLevelCategoriesSearchTwoBytes) {
  Prefs p(nullptr);
  // Numbers 1 to 8 fill the first bitmap byte, so the free 9 is found only in a second byte; the
  // counter is left at 11.
  for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 10}) Add(&p.Categories, "c", id);
  p.LastCategoryID = 11;
  EXPECT_EQ(p.NewCategoryID(), 9);
  EXPECT_EQ(p.LastCategoryID, 11);
}

TEST_F(CategoryTest, NumbersInUseAtAnyDepthAreNeverHandedOut) {
  Prefs p(nullptr);
  // An unnumbered category whose child carries 1, and a deep 2 beyond the top-level range.
  CategoryNode* fresh = Add(&p.Categories, "fresh", 0);
  Add(&fresh->Children, "old", 1);
  CategoryNode* rock = Add(&p.Categories, "Rock", 3);
  // Doom carries 2 three levels down, so 2 counts as in use even though it sits among the low
  // numbers.
  Add(&Add(&rock->Children, "Metal", 4)->Children, "Doom", 2);
  p.LastCategoryID = 5;
  std::vector<int32_t> handed;
  for (int i = 0; i < 3; ++i) {
    handed.push_back(p.NewCategoryID());
    Add(&p.Categories, "new", handed.back());
  }
  EXPECT_EQ(handed, (std::vector<int32_t>{5, 6, 7}));

  // A counter lagging behind the numbers in use (a hand-edited hive) still gives a free number.
  p.LastCategoryID = 2;
  const int32_t id = p.NewCategoryID();
  EXPECT_NE(id, 1);
  EXPECT_NE(id, 2);
  EXPECT_NE(id, 3);
  EXPECT_NE(id, 4);
  // The counter is moved past the number it just handed out.
  EXPECT_GT(p.LastCategoryID, id);
}

TEST_F(CategoryTest, MarkCategoryIdsStaysInsideTheBitmap) {
  ListHead list;
  NewList(&list);
  Add(&list, "a", 1);
  Add(&list, "b", 8);
  Add(&list, "c", 9);
  Add(&list, "d", 0x7FFFFFFF);
  CategoryNode* e = Add(&list, "e", 0);
  Add(&e->Children, "f", 3);
  uint8_t bitmap[2] = {0, 0};
  Prefs::MarkCategoryIDs(bitmap, 1, &list);
  // Bits run from the high end: 1 sets 0x80, 3 sets 0x20 and 8 sets 0x01, giving 0xA1; with a
  // length of 1, 9 and 0x7FFFFFFF fall outside and bitmap[1] stays 0, and the unnumbered e marks
  // nothing while its child 3 is still marked.
  EXPECT_EQ(bitmap[0], 0xA1);  // 1, 3 and 8
  EXPECT_EQ(bitmap[1], 0);
  while (ListNode* n = RemTail(&list)) Prefs::FreeCategory(AsCategory(n));
}

TEST_F(CategoryTest, AssignCategoryIdsNumbersParentsBeforeChildren) {
  Prefs p(nullptr);
  p.LastCategoryID = 3;
  Add(&p.Categories, "One", 1);
  CategoryNode* a = Add(&p.Categories, "A", 0);
  Add(&a->Children, "B", 0);
  Add(&p.Categories, "C", 0);
  p.AssignCategoryIDs();
  // Unnumbered categories are numbered from the counter in list order, each parent before its
  // children: A 2, B 3, C 4, and the counter ends at 5.
  EXPECT_EQ(Describe(&p.Categories), "One#1,A#2(B#3),C#4");
  EXPECT_EQ(p.LastCategoryID, 5);
}

TEST_F(CategoryTest, TreeRoundTripsThroughTheRegistry) {
  {
    Prefs p(nullptr);
    CategoryNode* rock = Add(&p.Categories, "Rock", 1);
    CategoryNode* metal = Add(&rock->Children, "Metal", 2);
    Add(&metal->Children, "Doom", 5);
    Add(&rock->Children, "Punk", 3);
    Add(&p.Categories, "Jazz \xC3\xA9t\xC3\xA9", 4);
    p.LastCategoryID = 6;
    p.Save();
  }
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + kCategories, false));
  // Each level stores its Count and one subkey CategoryN per position, so
  // Category0\Category0\Category0 is Rock/Metal/Doom.
  EXPECT_EQ(reg.ReadInteger("Count"), 2);
  ASSERT_TRUE(reg.OpenKey("\\" + kCategories + "\\Category0", false));
  EXPECT_EQ(reg.ReadString("Name"), "Rock");
  EXPECT_EQ(reg.ReadInteger("ID"), 1);
  EXPECT_EQ(reg.ReadInteger("Count"), 2);
  ASSERT_TRUE(reg.OpenKey("\\" + kCategories + "\\Category0\\Category0\\Category0", false));
  EXPECT_EQ(reg.ReadString("Name"), "Doom");
  EXPECT_EQ(reg.ReadInteger("Count"), 0);
  ASSERT_TRUE(reg.OpenKey("\\" + kCategories + "\\Category1", false));
  EXPECT_EQ(reg.ReadInteger("ID"), 4);
  reg.CloseKey();

  Prefs q(nullptr);
  q.Load();
  // A fresh Prefs rebuilds the same tree, the two-byte UTF-8 name included, and the saved counter.
  EXPECT_EQ(Describe(&q.Categories), "Rock#1(Metal#2(Doom#5),Punk#3),Jazz \xC3\xA9t\xC3\xA9#4");
  EXPECT_EQ(q.LastCategoryID, 6);

  // Saving a smaller tree leaves nothing of the old one behind.
  CategoryNode* first = AsCategory(q.Categories.Head);
  RemoveNode(first);
  Prefs::FreeCategory(first);
  q.Save();
  // After Rock is removed, Jazz moves to Category0 and the keys left from the larger tree are
  // deleted.
  EXPECT_FALSE(reg.KeyExists("\\" + kCategories + "\\Category1"));
  EXPECT_FALSE(reg.KeyExists("\\" + kCategories + "\\Category0\\Category0"));
  ASSERT_TRUE(reg.OpenKey("\\" + kCategories + "\\Category0", false));
  EXPECT_EQ(reg.ReadInteger("ID"), 4);
}

TEST_F(CategoryTest, DamagedCategoriesLoadTolerantly) {
  // Count claims two billion entries while only Category0 and Category2 exist; Category1 is
  // missing.
  WithKey(kCategories, [](auto& r) { r.WriteInteger("Count", 2000000000); });
  WithKey(kCategories + "\\Category0", [](auto& r) {
    r.WriteString("Name", std::string(40, 'x'));
    r.WriteInteger("ID", 3);
  });
  // 30 ASCII letters and then a two-byte character: the cut falls after it, not inside it.
  WithKey(kCategories + "\\Category2", [](auto& r) {
    r.WriteString("Name", std::string(30, 'y') + "\xC3\xA9\xC3\xA9");
    r.WriteInteger("ID", -7);
    r.WriteInteger("Count", 3);
  });
  WithKey(kCategories + "\\Category2\\Category1", [](auto& r) { r.WriteString("Name", "no id"); });
  // The stored counter 2 lies below the 3 already in use.
  WithKey("Software\\VodAvireved\\Musdex\\Settings", [](auto& r) { r.WriteInteger("LastCategoryID", 2); });

  // Loaded in a child: a load that walks the damaged chain without end fails within seconds.
  const std::string told = testenv::MakeTempDir("load") + "/tree.txt";
  ASSERT_TRUE(testenv::FinishesInChild(
      [&] {
        Prefs p(nullptr);
        p.Load();
        testenv::WriteFile(told, Describe(&p.Categories) + " next " + std::to_string(p.LastCategoryID));
        return true;
      },
      std::chrono::milliseconds(20000)));
  // Names cut to 31 characters, a damaged number taken for none, a missing one left 0, and the
  // counter raised above the highest number in use.
  EXPECT_EQ(testenv::ReadFile(told),
            std::string(31, 'x') + "#3," + std::string(30, 'y') + "\xC3\xA9#0(no id#0) next 4");

  // Loading made no keys for the categories that were not there.
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists("\\" + kCategories + "\\Category1"));
  EXPECT_FALSE(reg.KeyExists("\\" + kCategories + "\\Category2\\Category0"));
  EXPECT_FALSE(reg.KeyExists("\\" + kCategories + "\\Category0\\Category0"));
}

TEST_F(CategoryTest, CategoryPaths) {
  Prefs p(nullptr);
  CategoryNode* rock = Add(&p.Categories, "Rock", 1);
  CategoryNode* metal = Add(&rock->Children, "Metal", 2);
  Add(&metal->Children, "Doom", 4);
  Add(&p.Categories, "Pop", 3);
  Add(&p.Categories, "Again", 2);
  EXPECT_STREQ(p.GetCategoryPath(2), "Rock/Metal");  // depth first: the first one met wins
  // The path found is cached on the node it belongs to.
  EXPECT_EQ(metal->PathCache, "Rock/Metal");
  EXPECT_STREQ(p.GetCategoryPath(4), "Rock/Metal/Doom");
  EXPECT_STREQ(p.GetCategoryPath(3), "Pop");
  // A number no category carries gives null.
  EXPECT_EQ(p.GetCategoryPath(99), nullptr);
  std::string prefix = "x/";
  // The search can start at a sublist with a prefix in front: "x/" plus "Metal/Doom".
  EXPECT_STREQ(p.GetCategoryPath(4, &rock->Children, &prefix), "x/Metal/Doom");
}

TEST_F(CategoryTest, PurgeRemovesFlaggedCategoriesAndTheirTracks) {
  DBManager db;
  const char* categories[] = {"1", "2", "3", "4", "abc", "", "02", "5"};
  for (const char* c : categories) {
    auto r = std::make_unique<DBRecord>();
    r->Category = c;
    db.AppendRecord(std::move(r));
  }
  Prefs p(&db);
  CategoryNode* rock = Add(&p.Categories, "Rock", 1);
  Add(&rock->Children, "Metal", 2);
  CategoryNode* pop = Add(&p.Categories, "Pop", 3);
  CategoryNode* synth = Add(&pop->Children, "Synth", 4);
  Add(&p.Categories, "Blank", 0);
  Add(&p.Categories, "Folk", 5);
  rock->Flags = CategoryRemovedFlag;
  synth->Flags = CategoryRemovedFlag;
  // Rock takes its unflagged child Metal with it, so tracks of 1 and 2 lose their category, as do
  // tracks of Synth's 4; "02" is cleared like "2", while "abc", "" and the surviving 3 and 5 stay.
  AsCategory(GetNode(&p.Categories, 2))->Flags = CategoryRemovedFlag;  // unnumbered: no track is its
  p.PurgeRemovedCategories();
  EXPECT_EQ(Describe(&p.Categories), "Pop#3,Folk#5");
  std::vector<std::string> left;
  for (int i = 0; i < db.GetCount(); ++i) left.push_back(db.GetRecord(i)->Category.str());
  EXPECT_EQ(left, (std::vector<std::string>{"", "", "3", "", "abc", "", "", "5"}));
}

}  // namespace
