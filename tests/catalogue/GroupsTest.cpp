/*
 * Checks how DBManager turns its records into a group tree in each grouping mode. Add appends a
 * record and indexes its path. Regroup(mode) builds the whole tree, and Regroup(mode, record)
 * inserts a record that has first been taken out with UnlinkTrackRef. Dump flattens the tree into
 * text that each test compares with an expected string, and ExpectRefsConsistent checks that
 * tracks and records point to each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>
#include <string>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "platform/Text.h"

namespace {

// The tree below a list as "name[tracks]{children}" texts, in list order.
std::string Dump(ListHead* list) {
  std::string out;
  // The loop ends at the node whose Next is null, so that final node is never read as a group.
  for (ListNode* n = list->Head; n->Next; n = n->Next) {
    GroupNode* g = AsGroup(n);
    if (!out.empty()) out += ",";
    out += g->Name;
    const long tracks = CountNodes(&g->Tracks);
    // A group with no tracks shows only its name, as Apple does once its record is unlinked.
    if (tracks) out += "[" + std::to_string(tracks) + "]";
    if (!IsListEmpty(&g->Children)) out += "{" + Dump(&g->Children) + "}";
  }
  return out;
}

class Groups : public testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The lookup gives no value for any key, so Prefs sees no outside settings here.
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    settings = std::make_unique<Prefs>(&db);
    db.Settings = settings.get();
  }

  DBRecord* Add(const std::string& artist, const std::string& album, const std::string& genre = "",
                const std::string& category = "", const std::string& label = "",
                const std::string& dir = "") {
    auto r = std::make_unique<DBRecord>();
    r->Artist = artist;
    r->Album = album;
    r->Genre = genre;
    r->Category = category;
    r->PathLabel = label;
    r->Directory = dir;
    r->FileName = "x.mp3";
    // FullPath is built from Directory and FileName, and IndexRecord below adds it to the path
    // index, so records in the same directory share a path.
    r->FullPath = AddPart(r->Directory, r->FileName);
    DBRecord* p = db.AppendRecord(std::move(r));
    db.IndexRecord(p);
    return p;
  }

  CategoryNode* Category(ListHead* list, const std::string& name, int32_t id) {
    CategoryNode* c = Prefs::NewCategory();
    c->Name = name;
    c->ID = id;
    AddTail(list, c);
    return c;
  }

  // Every record sits in exactly one group, through its own TrackRef.
  void ExpectRefsConsistent() {
    size_t refs = 0;
    // An explicit stack replaces recursion; the order of visits does not matter, because only a
    // count and a per-track check are made.
    std::vector<ListHead*> pending{&db.Groups};
    while (!pending.empty()) {
      ListHead* list = pending.back();
      pending.pop_back();
      for (ListNode* n = list->Head; n->Next; n = n->Next) {
        GroupNode* g = AsGroup(n);
        for (ListNode* t = g->Tracks.Head; t->Next; t = t->Next) {
          ++refs;
          EXPECT_EQ(AsTrackRef(t)->Record->Ref, AsTrackRef(t));
        }
        pending.push_back(&g->Children);
      }
    }
    // Together with the check on each track, this equal count means no record is missing from the
    // tree and none is listed twice.
    EXPECT_EQ(refs, db.Records.size());
  }

  DBManager db;
  std::unique_ptr<Prefs> settings;
};

TEST_F(Groups, AlbumIgnoresCaseAndNamesUnknownInParentheses) {
  Add("A", "abbey road");
  Add("B", "Abbey Road");
  Add("C", "");
  Add("D", "Zebra");
  Add("E", "bravo");
  // A completed grouping returns a non-null result; an unknown mode returns nullptr.
  ASSERT_NE(db.Regroup(gmAlbum), nullptr);
  // Byte order: "(" before letters, upper-case initials before lower-case ones.
  EXPECT_EQ(Dump(&db.Groups), "(Unknown)[1],Zebra[1],abbey road[2],bravo[1]");
  ExpectRefsConsistent();
}

TEST_F(Groups, ArtistAndGenreLevels) {
  Add("Beatles", "Help", "Pop");
  Add("beatles", "", "Pop");
  Add("", "", "");
  Add("Abba", "Gold", "pop");
  db.Regroup(gmArtist);
  // Artist mode has two levels, artist then album. "Beatles" and "beatles" share one group under
  // the first name met, and empty fields become "(Unknown)".
  EXPECT_EQ(Dump(&db.Groups), "(Unknown){(Unknown)[1]},Abba{Gold[1]},Beatles{(Unknown)[1],Help[1]}");
  db.Regroup(gmGenre);
  // Genre mode has three levels. Here the missing name is "Unknown" without parentheses, so it
  // sorts after "Help".
  EXPECT_EQ(Dump(&db.Groups), "Pop{Abba{Gold[1]},Beatles{Help[1],Unknown[1]}},Unknown{Unknown{Unknown[1]}}");
  ExpectRefsConsistent();
}

TEST_F(Groups, CategoryPathsAndUnknownNumbers) {
  CategoryNode* rock = Category(&settings->Categories, "Rock", 1);
  Category(&rock->Children, "Metal", 2);
  Category(&settings->Categories, "Jazz", 3);
  Add("", "", "", "2");
  Add("", "", "", "1");
  Add("", "", "", "0");
  Add("", "", "", "");
  Add("", "", "", "99");
  Add("", "", "", "3");
  db.Regroup(gmCategory);
  // Categories "0", "" and "99" match no ID and fall into Unknown[3]; "1" lands on Rock itself,
  // and "2" on Metal below it.
  EXPECT_EQ(Dump(&db.Groups), "Jazz[1],Rock[1]{Metal[1]},Unknown[3]");
  ExpectRefsConsistent();
}

TEST_F(Groups, CategoryLevelsBelowTheTopKeepTheOrderMet) {
  CategoryNode* rock = Category(&settings->Categories, "rock", 1);
  Category(&rock->Children, "Metal", 2);
  Category(&rock->Children, "Blues", 3);
  Category(&settings->Categories, "Jazz", 4);
  Add("", "", "", "2");
  Add("", "", "", "3");
  Add("", "", "", "4");
  db.Regroup(gmCategory);
  // "rock" sorts after "Jazz" by byte value, while Metal and Blues keep the order of the category
  // list.
  EXPECT_EQ(Dump(&db.Groups), "Jazz[1],rock{Metal[1],Blues[1]}");
  // Inserting one record sorts the top level only, as the full run does.
  DBRecord* r = Add("", "", "", "2");
  db.Regroup(gmCategory, r);
  EXPECT_EQ(Dump(&db.Groups), "Jazz[1],rock{Metal[2],Blues[1]}");
  ExpectRefsConsistent();
}

TEST_F(Groups, PathLabelAndDirectories) {
  Add("", "", "", "", "Disc 1", "/home/u/Music/Rock");
  Add("", "", "", "", "disc 1", "/home/u/Music/Jazz");
  Add("", "", "", "", "", "C:\\Music\\Rock");
  Add("", "", "", "", "", "C:\\");
  Add("", "", "", "", "", "\\\\server\\share\\mp3");
  Add("", "", "", "", "", "/");
  Add("", "", "", "", "", "/home/u/Music/AC\\DC");  // a Linux folder whose name holds "\\"
  db.Regroup(gmPathLabel);
  // Labels are merged without regard to case, and the five records with no label share Unknown.
  EXPECT_EQ(Dump(&db.Groups), "Disc 1[2],Unknown[5]");
  db.Regroup(gmPath);
  EXPECT_EQ(Dump(&db.Groups),
            "Music{Rock[1]},Unknown[2],home{u{Music{AC\\DC[1],Jazz[1],Rock[1]}}},server{share{mp3[1]}}");
  ExpectRefsConsistent();
}

TEST_F(Groups, UnknownTextComesFromTheLocaleHook) {
  SetLocaleTextHook([](int number, const char* english) {
    // Only UnknownTextId is replaced; every other text stays English.
    return number == UnknownTextId ? std::string("Unbekannt") : std::string(english);
  });
  Add("", "");
  db.Regroup(gmAlbum);
  EXPECT_EQ(Dump(&db.Groups), "(Unbekannt)[1]");
  // Resetting the hook keeps "Unbekannt" out of later tests.
  SetLocaleTextHook(nullptr);
}

TEST_F(Groups, InsertingBeforeAnyRegroupBuildsTheWholeTree) {
  Add("A", "One");
  DBRecord* b = Add("B", "Two");
  EXPECT_EQ(db.GroupIndex, nullptr);
  // No index exists yet, so inserting one record builds the whole tree, A included.
  TrackRef* ref = db.Regroup(gmAlbum, b);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref, b->Ref);
  EXPECT_EQ(ref->Record, b);
  EXPECT_EQ(Dump(&db.Groups), "One[1],Two[1]");
}

TEST_F(Groups, InsertingAnEditedRecordMovesItAndSorts) {
  Add("A", "Mango");
  DBRecord* b = Add("B", "Kiwi");
  db.Regroup(gmArtist);
  TrackRef* old = b->Ref;
  ASSERT_NE(old, nullptr);
  b->Artist = "A";
  b->Album = "Apple";
  db.UnlinkTrackRef(b);
  EXPECT_EQ(b->Ref, nullptr);
  TrackRef* ref = db.Regroup(gmArtist, b);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(b->Ref, ref);
  // Kiwi stays as an empty group under B after the record moves to A.
  EXPECT_EQ(Dump(&db.Groups), "A{Apple[1],Mango[1]},B{Kiwi}");
  ExpectRefsConsistent();
  // Unlinking through the record takes exactly its reference out.
  db.UnlinkTrackRef(b);
  EXPECT_EQ(b->Ref, nullptr);
  EXPECT_EQ(Dump(&db.Groups), "A{Apple,Mango[1]},B{Kiwi}");
}

TEST_F(Groups, InsertingInAnotherModeRebuildsTheTree) {
  Add("A", "One");
  DBRecord* b = Add("B", "Two");
  db.Regroup(gmAlbum);
  db.UnlinkTrackRef(b);
  // The tree is in album mode, so inserting in artist mode rebuilds it completely.
  TrackRef* ref = db.Regroup(gmArtist, b);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref, b->Ref);
  EXPECT_EQ(Dump(&db.Groups), "A{One[1]},B{Two[1]}");
  ExpectRefsConsistent();
}

TEST_F(Groups, GroupNamesAreCutOnCharacterBoundaries) {
  std::string longName;
  // Each "é" is two bytes; the name is cut to GroupNameMax characters without splitting a
  // character.
  for (int i = 0; i < 300; ++i) longName += "é";
  Add("", longName + "A");
  Add("", longName + "B");
  db.Regroup(gmAlbum);
  ASSERT_EQ(CountNodes(&db.Groups), 2);  // the index keeps the whole names apart
  for (ListNode* n = db.Groups.Head; n->Next; n = n->Next) {
    EXPECT_EQ(platform::CharCount(AsGroup(n)->Name), GroupNameMax);
    EXPECT_TRUE(platform::IsValidUtf8(AsGroup(n)->Name));
  }
}

TEST_F(Groups, UnknownModeAndFreeing) {
  Add("A", "One");
  db.Regroup(gmAlbum);
  // An unknown mode empties the tree, clears each record's Ref and returns nullptr.
  EXPECT_EQ(db.Regroup(6), nullptr);
  EXPECT_TRUE(IsListEmpty(&db.Groups));
  EXPECT_EQ(db.Records[0]->Ref, nullptr);
  db.Regroup(gmAlbum);
  db.FreeGroups(&db.Groups);
  // FreeGroups on the top list also drops the index and each record's Ref.
  EXPECT_EQ(db.GroupIndex, nullptr);
  EXPECT_EQ(db.Records[0]->Ref, nullptr);
}

TEST_F(Groups, VeryDeepDirectoriesDoNotExhaustTheStack) {
  std::string deep;
  // 400000 bytes of nesting; the second record shares every folder of the first and adds one more.
  for (int i = 0; i < 200000; ++i) deep += "/d";
  Add("", "", "", "", "", deep);
  Add("", "", "", "", "", deep + "/e");
  EXPECT_NE(db.Regroup(gmPath), nullptr);
  ExpectRefsConsistent();
  db.Clear();
}

TEST_F(Groups, RemovedRecordsLeaveNoDanglingRefsAfterRegroup) {
  DBRecord* a = Add("A", "One");
  Add("B", "Two");
  db.Regroup(gmAlbum);
  db.UnlinkTrackRef(a);
  // The record is unlinked before removal, so no track in the tree points at a removed record.
  db.RemoveRecord(a);
  db.Regroup(gmAlbum);
  EXPECT_EQ(Dump(&db.Groups), "Two[1]");
  ExpectRefsConsistent();
}

TEST(CompareGroupNames, ComparesBytesAsUnsignedValuesThreeWay) {
  // Each name sorts before the next one.
  const std::vector<std::string> ordered = {"",
                                            "(Unknown)",
                                            "1999",
                                            "Banana",
                                            "Zebra",
                                            "apple",
                                            "apples",
                                            "zebra",
                                            "\xc3\x89"
                                            "cole"};
  for (size_t i = 0; i < ordered.size(); ++i) {
    for (size_t j = 0; j < ordered.size(); ++j) {
      // CompareGroupNames takes the addresses of node pointers, as a sort over an array of node
      // pointers passes them.
      GroupNode a, b;
      a.Name = ordered[i];
      b.Name = ordered[j];
      const GroupNode* pa = &a;
      const GroupNode* pb = &b;
      // The exact values -1, 0 and 1 are required, not just the sign; "\xc3\x89" sorts last
      // because its bytes are read as unsigned and exceed every ASCII byte.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(CompareGroupNames(&pa, &pb), expected) << ordered[i] << " vs " << ordered[j];
    }
  }
}

}  // namespace
