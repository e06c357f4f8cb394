/*
 * Tests the storage layer that turns published Qt properties into text and back. It covers parsing
 * "Component.Property" item names, listing properties by kind, formatting and parsing each kind,
 * recursing into sub-objects, string lists and collections, and resolving component references
 * inside and across forms. TPropsStorage does no I/O itself; it calls three callbacks, which the
 * Store helper backs with a map keyed by "section|item", so a test can read or plant any stored
 * text directly. TSample publishes one property of each kind, TSub and TItems give it a nested
 * object and a collection, and TPropsForm provides named controls for stored-item lists.
 */
#include "kit/KitProps.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/NumText.h"
#include "classlib/StdCtrls.h"
#include "kit/KitSpin.h"

using namespace kit;

// Its properties are stored flat in the parent's section, with the parent's prefix and property
// name in front, as in "SubDepth".
class TSub : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Depth MEMBER depth)
  Q_PROPERTY(QString Label MEMBER label)
 public:
  using QObject::QObject;
  int depth = 1;
  QString label = "sub";
};

// A collection exposed through TCollectionAccess; updates counts BeginUpdate calls so a test can
// see how loading groups its changes.
class TItems : public QObject, public TCollectionAccess {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::vector<std::unique_ptr<TSub>> items;
  int updates = 0;
  int ItemCount() const override { return static_cast<int>(items.size()); }
  QObject* ItemObject(int i) const override { return items[static_cast<size_t>(i)].get(); }
  void ClearItems() override { items.clear(); }
  // Appends a new item and returns it; the vector keeps ownership.
  QObject* AddItem() override {
    items.push_back(std::make_unique<TSub>());
    return items.back().get();
  }
  void BeginUpdate() override { ++updates; }
};

class TSample : public QObject {
  Q_OBJECT
 public:
  // kAlias shares value 1 with kSecond; the stored text for that value is "kSecond".
  enum TKind { kFirst, kSecond, kAlias = 1 };
  Q_ENUM(TKind)
  enum TOption { oA = 1, oB = 2, oC = 4, oAB = 3 };
  Q_DECLARE_FLAGS(TOptions, TOption)
  Q_FLAG(TOptions)

 private:
  // Big is listed as tkInt64 but not stored, and hidden is not listed at all, as the tests below
  // check.
  Q_PROPERTY(bool Checked MEMBER checked)
  Q_PROPERTY(int Count MEMBER count)
  Q_PROPERTY(uint Size MEMBER size)
  Q_PROPERTY(double Value MEMBER value)
  Q_PROPERTY(float Ratio MEMBER ratio)
  Q_PROPERTY(QString Caption MEMBER caption)
  Q_PROPERTY(QChar Letter MEMBER letter)
  Q_PROPERTY(char Code MEMBER code)
  Q_PROPERTY(TKind Kind MEMBER kind)
  Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
  Q_PROPERTY(QVariant Extra MEMBER extra)
  Q_PROPERTY(QStringList Lines MEMBER lines)
  Q_PROPERTY(QWidget* Target MEMBER target)
  Q_PROPERTY(TSub* Sub MEMBER sub)
  Q_PROPERTY(TItems* Items MEMBER itemsProp)
  Q_PROPERTY(qint64 Big MEMBER big)
  Q_PROPERTY(int hidden MEMBER hidden)

 public:
  // Both children are parented to the sample, so Qt deletes them with it.
  TSample() : sub(new TSub(this)), itemsProp(new TItems(this)) {}
  TOptions Options() const { return options; }
  void SetOptions(TOptions o) { options = o; }
  bool checked = false;
  int count = 0;
  uint size = 0;
  double value = 0;
  float ratio = 0;
  QString caption;
  QChar letter = QChar('a');
  char code = 'c';
  TKind kind = kFirst;
  TOptions options;
  QVariant extra;
  QStringList lines;
  QWidget* target = nullptr;
  TSub* sub;
  TItems* itemsProp;
  qint64 big = 5;
  int hidden = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TOptions)

class TPropsForm : public classlib::TForm {
  Q_OBJECT
 public:
  // The object names set here are what stored items such as "Album.Checked" and "Len.Value"
  // resolve against; Len starts at 64, the value stored later.
  TPropsForm() {
    SetName("PropsForm");
    album = new classlib::TCheckBox("Album", this);
    album->setObjectName("Album");
    len = new TKitSpinEdit(this);
    len->setObjectName("Len");
    len->SetValue(64);
    button = new QPushButton("Go", this);
    button->setObjectName("Go");
  }
  classlib::TCheckBox* album;
  TKitSpinEdit* len;
  QPushButton* button;
};

namespace {

// The storage's three callbacks over a map of "section|item" -> value.
struct Store {
  std::map<std::string, std::string> values;
  std::vector<std::string> erased;
  std::vector<std::string> order;
  // The erase callback removes every key that begins with the section plus "|", so erasing
  // "S.Items" leaves "S|..." keys alone; order records item names in write order.
  void Attach(TPropsStorage& s) {
    s.OnWriteString = [this](const std::string& sec, const std::string& item, const std::string& v) {
      values[sec + "|" + item] = v;
      order.push_back(item);
    };
    s.OnReadString = [this](const std::string& sec, const std::string& item, const std::string& def) {
      const auto it = values.find(sec + "|" + item);
      // An absent item yields the caller's default, which is how the storage tells an unset value
      // apart.
      return it == values.end() ? def : it->second;
    };
    s.OnEraseSection = [this](const std::string& sec) {
      erased.push_back(sec);
      for (auto it = values.begin(); it != values.end();)
        it = it->first.rfind(sec + "|", 0) == 0 ? values.erase(it) : std::next(it);
    };
  }
  std::string Get(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? "<none>" : it->second;
  }
};

std::vector<std::string> Names(const TPropInfoList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Get(i)->Name);
  return names;
}

}  // namespace

// Spaces around either part are trimmed, and the split is at the first dot, so "Form1.Len.Value"
// yields "Form1" and "Len.Value". An empty part or no dot fails, and creating an item from an
// empty part gives an empty string.
TEST(KitProps, StoredItems) {
  struct {
    const char* item;
    bool ok;
    const char* comp;
    const char* prop;
  } cases[] = {
      {"Len.Value", true, "Len", "Value"},
      {" Len . Value ", true, "Len", "Value"},
      {"Len.", false, "", ""},
      {".Value", false, "", ""},
      {"Form1.Len.Value", true, "Form1", "Len.Value"},
      {"NoDot", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string comp, prop;
    EXPECT_EQ(ParseStoredItem(c.item, comp, prop), c.ok) << c.item;
    if (c.ok) {
      EXPECT_EQ(comp, c.comp);
      EXPECT_EQ(prop, c.prop);
    }
  }
  EXPECT_EQ(CreateStoredItem("Len", "Value"), "Len.Value");
  EXPECT_EQ(CreateStoredItem("Len", ""), "");
  EXPECT_EQ(CreateStoredItem("", "Value"), "");
}

TEST(KitProps, PublishedPropertiesSortedByName) {
  TSample sample;
  const TPropInfoList all(&sample, HandledKinds());
  // Names come back sorted; the lowercase property hidden does not appear.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"Big", "Caption", "Checked", "Code", "Count", "Extra",
                                                  "Items", "Kind", "Letter", "Lines", "Options", "Ratio",
                                                  "Size", "Sub", "Target", "Value"}));
  // Find ignores case, and a bool is reported as an enumeration.
  EXPECT_EQ(all.Find("checked")->Kind, TTypeKind::tkEnumeration);
  EXPECT_EQ(all.Find("Options")->Kind, TTypeKind::tkSet);
  EXPECT_EQ(all.Find("Big")->Kind, TTypeKind::tkInt64);
  EXPECT_EQ(all.Find("hidden"), nullptr);
  const TPropInfoList floats(&sample, {TTypeKind::tkFloat});
  EXPECT_EQ(Names(floats), (std::vector<std::string>{"Ratio", "Value"}));
  TPropInfoList copy(&sample, HandledKinds());
  // Intersecting the full list with the float list keeps only Ratio and Value.
  copy.Intersect(floats);
  EXPECT_EQ(Names(copy), Names(floats));
  EXPECT_TRUE(floats.Contains(all.Find("VALUE")));
  EXPECT_FALSE(floats.Contains(all.Find("Count")));
  // A null subject gives an empty list.
  EXPECT_EQ(TPropInfoList(nullptr, HandledKinds()).Count(), 0);
}

TEST(KitProps, TextsOfEveryKind) {
  classlib::SeparatorScope comma(',');  // floats are written with "." whatever the locale
  TSample sample;
  sample.checked = true;
  sample.count = -12;
  sample.size = 4000000000u;
  sample.value = 2.5;
  sample.ratio = 0.1f;
  sample.caption = "  padded caption ";
  // 0x1E9 keeps its low byte 0xE9, which is what loads back below.
  sample.letter = QChar(0x1E9);  // only the low 8 bits are kept
  sample.kind = TSample::kSecond;
  sample.options = TSample::oA | TSample::oC;
  sample.extra = QVariant(17);
  sample.lines = {"one", "two"};
  TPropsStorage storage;
  Store store;
  store.Attach(storage);
  storage.Subject = &sample;
  storage.Section = "S";
  storage.Prefix = "Sample_";
  storage.StoreProperties({"Checked", "Count", "Size", "Value", "Ratio", "Caption", "Letter", "Code", "Kind",
                           "Options", "Extra", "Lines", "Target", "Sub", "Items", "Big", "Missing"});
  EXPECT_EQ(store.Get("S|Sample_Checked"), "True");
  EXPECT_EQ(store.Get("S|Sample_Count"), "-12");
  EXPECT_EQ(store.Get("S|Sample_Size"), "4000000000");
  EXPECT_EQ(store.Get("S|Sample_Value"), "2.5");
  EXPECT_EQ(store.Get("S|Sample_Ratio"), "0.1");  // seven digits for single precision
  EXPECT_EQ(store.Get("S|Sample_Caption"), "padded caption");
  EXPECT_EQ(store.Get("S|Sample_Letter"), "\xC3\xA9");
  EXPECT_EQ(store.Get("S|Sample_Code"), "c");
  EXPECT_EQ(store.Get("S|Sample_Kind"), "kSecond");
  EXPECT_EQ(store.Get("S|Sample_Options"), "[oA,oC]");
  EXPECT_EQ(store.Get("S|Sample_Extra"), "17");
  // A string list goes to its own section, the parent section plus "." plus the prefixed name,
  // holding Count and Item0, Item1 and so on.
  EXPECT_EQ(store.Get("S.Sample_Lines|Count"), "2");
  EXPECT_EQ(store.Get("S.Sample_Lines|Item1"), "two");
  EXPECT_EQ(store.Get("S|Sample_Target"), "(null)");
  // Sub-object properties are stored flat with the prefix and the property name before them.
  EXPECT_EQ(store.Get("S|Sample_SubDepth"), "1");
  EXPECT_EQ(store.Get("S|Sample_SubLabel"), "sub");
  EXPECT_EQ(store.Get("S|Sample_Items.Count"), "0");
  EXPECT_EQ(store.Get("S|Sample_Big"), "<none>");  // 64-bit integers are not stored

  TSample loaded;
  loaded.extra = QVariant(QString("old"));  // a variant without text would not be read
  storage.Subject = &loaded;
  storage.LoadProperties({"Checked", "Count", "Size", "Value", "Ratio", "Caption", "Letter", "Code", "Kind",
                          "Options", "Extra", "Lines"});
  EXPECT_TRUE(loaded.checked);
  EXPECT_EQ(loaded.count, -12);
  EXPECT_EQ(loaded.size, 4000000000u);
  EXPECT_DOUBLE_EQ(loaded.value, 2.5);
  EXPECT_FLOAT_EQ(loaded.ratio, 0.1f);
  EXPECT_EQ(loaded.caption, "padded caption");
  EXPECT_EQ(loaded.letter, QChar(0xE9));
  EXPECT_EQ(loaded.kind, TSample::kSecond);
  EXPECT_EQ(loaded.options, TSample::oA | TSample::oC);
  EXPECT_EQ(loaded.extra.toString(), "17");
  EXPECT_EQ(loaded.lines, (QStringList{"one", "two"}));
}

TEST(KitProps, LoadingBadTexts) {
  TSample sample;
  sample.checked = false;
  sample.count = 9;
  sample.value = 1.5;
  sample.kind = TSample::kSecond;
  sample.options = TSample::oB;
  sample.lines = {"kept"};
  TPropsStorage storage;
  Store store;
  store.Attach(storage);
  storage.Subject = &sample;
  struct {
    const char* prop;
    const char* text;
  } texts[] = {{"Checked", "TRUE"},           {"Count", "abc"}, {"Value", "x1"}, {"Kind", "kfirst"},
               {"Options", "[oB, bogus,oC]"}, {"Code", ""},     {"Lines", ""}};
  // With Section and Prefix unset, keys are "|" followed by the property name, and the list's
  // section is ".Lines".
  for (const auto& t : texts) store.values[std::string("|") + t.prop] = t.text;
  store.values[".Lines|Count"] = "0";
  storage.LoadProperties({"Checked", "Count", "Value", "Kind", "Options", "Code", "Lines"});
  EXPECT_TRUE(sample.checked);                           // any case
  EXPECT_EQ(sample.count, 0);                            // not a number: 0
  EXPECT_DOUBLE_EQ(sample.value, 1.5);                   // not a number: unchanged
  EXPECT_EQ(sample.kind, TSample::kFirst);               // the lowest value of the name
  EXPECT_EQ(sample.options, TSample::oB | TSample::oC);  // unknown words skipped
  EXPECT_EQ(sample.code, 'c');                           // an empty character text changes nothing
  EXPECT_EQ(sample.lines, QStringList{"kept"});          // a count of 0 keeps the strings

  // Each text is loaded over a true value and must leave it true.
  for (const char* text : {"yes", "1"}) {
    sample.checked = true;
    store.values["|Checked"] = text;
    storage.LoadProperties({"Checked"});
    EXPECT_TRUE(sample.checked) << text;
  }
  store.values["|Checked"] = "false";
  storage.LoadProperties({"Checked"});
  EXPECT_FALSE(sample.checked);
  // Both an empty set and an empty text clear every option.
  for (const char* text : {"[]", ""}) {
    sample.options = TSample::oA;
    store.values["|Options"] = text;
    storage.LoadProperties({"Options"});
    EXPECT_EQ(sample.options, TSample::TOptions()) << text;
  }
  // A stored list count is not trusted beyond the items there.
  store.values[".Lines|Count"] = "2000000000";
  store.values[".Lines|Item0"] = "a";
  store.values[".Lines|Item1"] = "b";
  storage.LoadProperties({"Lines"});
  EXPECT_EQ(sample.lines, (QStringList{"a", "b"}));
}

TEST(KitProps, NestedObjectsAndCollections) {
  TSample sample;
  sample.sub->depth = 3;
  for (int i = 0; i < 2; ++i) sample.itemsProp->AddItem();
  sample.itemsProp->items[1]->label = "second";
  TPropsStorage storage;
  Store store;
  store.Attach(storage);
  storage.Subject = &sample;
  storage.Section = "S";
  storage.StoreProperties({"Sub", "Items"});
  EXPECT_EQ(store.Get("S|SubDepth"), "3");
  EXPECT_EQ(store.Get("S|Items.Count"), "2");
  EXPECT_EQ(store.Get("S.Items|Item1_Label"), "second");
  // The collection's section is erased once before its items are written, so entries from a longer
  // earlier list cannot survive.
  EXPECT_EQ(store.erased, std::vector<std::string>{"S.Items"});

  TSample loaded;
  loaded.itemsProp->AddItem();
  storage.Subject = &loaded;
  storage.LoadProperties({"Sub", "Items"});
  EXPECT_EQ(loaded.sub->depth, 3);
  // The one existing item plus the stored count of 2 give exactly two items.
  ASSERT_EQ(loaded.itemsProp->ItemCount(), 2);
  EXPECT_EQ(loaded.itemsProp->items[1]->label, "second");
  // The whole rebuild happens within a single BeginUpdate.
  EXPECT_EQ(loaded.itemsProp->updates, 1);
  store.values["S|Items.Count"] = "99999999";
  storage.LoadProperties({"Items"});
  // 99999999 is cut to the bound of 65536 items.
  EXPECT_EQ(loaded.itemsProp->ItemCount(), 65536);  // a stored count is bounded
}

TEST(KitProps, FormItemsAndComponentReferences) {
  classlib::FormPtr<TPropsForm> form(new TPropsForm());
  form->FinishCreate();
  classlib::FormPtr<TPropsForm> other(new TPropsForm());
  other->SetName("OtherForm");
  other->FinishCreate();
  TStoredItems items = {
      {"Album.Checked", nullptr}, {"Len.Value", nullptr}, {"Missing.Checked", nullptr}, {"NoDot", nullptr}};
  // Validation drops the item whose component does not exist and the one without a dot, leaving 2
  // of 4, and fills in each component pointer.
  UpdateStoredList(form.get(), items, true);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Component, form->album);

  TPropsStorage storage;
  Store store;
  store.Attach(storage);
  storage.Section = "TPropsForm";
  storage.StoreObjectsProps(form.get(), items);
  // Item keys replace the dot with "_" and are written in list order.
  EXPECT_EQ(store.order, (std::vector<std::string>{"Album_Checked", "Len_Value"}));
  EXPECT_EQ(store.Get("TPropsForm|Album_Checked"), "False");
  EXPECT_EQ(store.Get("TPropsForm|Len_Value"), "64");
  // OwnerComponent is null again afterwards, so it is set explicitly before references are stored
  // below.
  EXPECT_EQ(storage.OwnerComponent, nullptr);

  store.values["TPropsForm|Album_Checked"] = "True";
  store.values["TPropsForm|Len_Value"] = "80";
  storage.LoadObjectsProps(form.get(), items);
  EXPECT_TRUE(form->album->isChecked());
  EXPECT_DOUBLE_EQ(form->len->GetValue(), 80);

  // A renamed component keeps its item; one that went is dropped.
  form->album->setObjectName("Record");
  delete form->len;
  // With false the renamed check box keeps its item, whose text now uses the new name, while the
  // deleted spin edit's item is removed.
  UpdateStoredList(form.get(), items, false);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Text, "Record.Checked");

  // References: within the form by name, elsewhere with the owner form's name.
  TSample sample;
  sample.target = form->button;
  storage.Subject = &sample;
  storage.Prefix.clear();
  storage.OwnerComponent = form->Widget();
  storage.StoreProperties({"Target"});
  // A component on the owner form is stored by its name alone.
  EXPECT_EQ(store.Get("TPropsForm|Target"), "Go");
  sample.target = other->button;
  storage.StoreProperties({"Target"});
  // A component on another form is qualified with that form's name.
  EXPECT_EQ(store.Get("TPropsForm|Target"), "OtherForm.Go");
  sample.target = nullptr;
  storage.LoadProperties({"Target"});
  EXPECT_EQ(sample.target, other->button);
  store.values["TPropsForm|Target"] = "Go";
  storage.LoadProperties({"Target"});
  EXPECT_EQ(sample.target, form->button);
  store.values["TPropsForm|Target"] = "NoSuchForm.Go";
  storage.LoadProperties({"Target"});
  EXPECT_EQ(sample.target, form->button);  // an owner not found leaves it
  store.values["TPropsForm|Target"] = "OtherForm.Nothing";
  storage.LoadProperties({"Target"});
  // An owner form that exists but lacks the named component yields null.
  EXPECT_EQ(sample.target, nullptr);
  store.values["TPropsForm|Target"] = "Record";  // a check box is a widget too
  storage.LoadProperties({"Target"});
  EXPECT_EQ(sample.target, form->album);
  store.values["TPropsForm|Target"] = "(NULL)";
  storage.LoadProperties({"Target"});
  // The null text is recognised regardless of case.
  EXPECT_EQ(sample.target, nullptr);
}

#include "KitPropsTest.moc"
