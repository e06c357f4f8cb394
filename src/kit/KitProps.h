#pragma once
// Published properties of components as text values and back, so a storage component can keep
// them in the registry or an INI file. The storage itself is reached only through three callbacks.
//
// Published properties are the Q_PROPERTYs whose names start with a capital letter ("Checked",
// "Value"); a value is named by the component's name, "_" and the property's name
// ("Album_Checked"). Floats are written with 15 significant digits (7 for single precision) and
// "." as the decimal separator whatever the locale.
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace classlib {
class TCustomForm;
}

namespace kit {

// The class library's kinds of published properties.
enum class TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64
};
TTypeKind KindOf(const QMetaProperty& property);

// A published property of a class.
struct TPropInfo {
  QMetaProperty Property;
  std::string Name;
  TTypeKind Kind = TTypeKind::tkUnknown;
};

// What property storage needs of a collection property: items that are objects with published
// properties of their own.
class TCollectionAccess {
 public:
  virtual ~TCollectionAccess() = default;
  virtual int ItemCount() const = 0;
  virtual QObject* ItemObject(int index) const = 0;
  virtual void ClearItems() = 0;
  virtual QObject* AddItem() = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

// The published properties of an object whose kinds are in the filter, sorted by name.
class TPropInfoList {
 public:
  TPropInfoList(const QObject* object, const std::vector<TTypeKind>& filter);
  int Count() const { return static_cast<int>(list_.size()); }
  const TPropInfo* Get(int index) const;
  bool Contains(const TPropInfo* info) const;
  const TPropInfo* Find(const std::string& name) const;
  void Delete(int index);
  void Intersect(const TPropInfoList& other);

 private:
  std::vector<std::shared_ptr<TPropInfo>> list_;
};

// Every kind but events and types without information.
const std::vector<TTypeKind>& HandledKinds();

// One entry of a stored-item list: "Component.Property" and, once resolved, the component.
struct TStoredItem {
  std::string Text;
  QPointer<QObject> Component;
};
using TStoredItems = std::vector<TStoredItem>;

extern std::string sPropNameDelimiter;

std::string CreateStoredItem(const std::string& compName, const std::string& propName);
bool ParseStoredItem(const std::string& item, std::string& compName, std::string& propName);
// fromForm: resolves each item's component among the form's components, dropping the unknown;
// otherwise rewrites each resolved item with its component's current name, dropping the others.
void UpdateStoredList(classlib::TCustomForm* form, TStoredItems& list, bool fromForm);

using TReadStrEvent =
    std::function<std::string(const std::string& section, const std::string& item, const std::string& def)>;
using TWriteStrEvent =
    std::function<void(const std::string& section, const std::string& item, const std::string& value)>;
using TEraseSectEvent = std::function<void(const std::string& section)>;

class TPropsStorage {
 public:
  virtual ~TPropsStorage() = default;

  QObject* Subject = nullptr;
  QObject* OwnerComponent = nullptr;  // the form, while StoreObjectsProps or LoadObjectsProps runs
  std::string Prefix;
  std::string Section;
  TReadStrEvent OnReadString;
  TWriteStrEvent OnWriteString;
  TEraseSectEvent OnEraseSection;

  virtual std::string ReadString(const std::string& section, const std::string& item, const std::string& def);
  virtual void WriteString(const std::string& section, const std::string& item, const std::string& value);
  virtual void EraseSection(const std::string& section);
  virtual std::string GetItemName(const std::string& propName);
  virtual std::unique_ptr<TPropsStorage> CreateStorage();

  void StoreObjectsProps(classlib::TCustomForm* form, TStoredItems& items);
  void LoadObjectsProps(classlib::TCustomForm* form, TStoredItems& items);
  void StoreProperties(const std::vector<std::string>& names);
  void LoadProperties(const std::vector<std::string>& names);
  void StoreAnyProperty(const TPropInfo* info);
  // Never raises: a value that cannot be set leaves the property as it was.
  void LoadAnyProperty(const TPropInfo* info);

  // Per kind: the property as text, and text into the property.
  std::string StoreIntegerProperty(const TPropInfo* info);
  std::string StoreCharProperty(const TPropInfo* info);
  std::string StoreEnumProperty(const TPropInfo* info);
  std::string StoreFloatProperty(const TPropInfo* info);
  std::string StoreStringProperty(const TPropInfo* info);
  std::string StoreLStringProperty(const TPropInfo* info);
  std::string StoreWCharProperty(const TPropInfo* info);
  std::string StoreVariantProperty(const TPropInfo* info);
  std::string StoreSetProperty(const TPropInfo* info);
  std::string StoreStringsProperty(const TPropInfo* info);
  std::string StoreComponentProperty(const TPropInfo* info);
  std::string StoreClassProperty(const TPropInfo* info);
  void LoadIntegerProperty(const std::string& s, const TPropInfo* info);
  void LoadCharProperty(const std::string& s, const TPropInfo* info);
  void LoadEnumProperty(const std::string& s, const TPropInfo* info);
  void LoadFloatProperty(const std::string& s, const TPropInfo* info);
  void LoadStringProperty(const std::string& s, const TPropInfo* info);
  void LoadLStringProperty(const std::string& s, const TPropInfo* info);
  void LoadWCharProperty(const std::string& s, const TPropInfo* info);
  void LoadVariantProperty(const std::string& s, const TPropInfo* info);
  void LoadSetProperty(const std::string& s, const TPropInfo* info);
  void LoadStringsProperty(const std::string& s, const TPropInfo* info);
  void LoadComponentProperty(const std::string& s, const TPropInfo* info);
  void LoadClassProperty(const std::string& s, const TPropInfo* info);

  // Component name -> its property list, for the items of the list; null on failure.
  using TInfoLists = std::map<std::string, std::unique_ptr<TPropInfoList>>;
  std::unique_ptr<TInfoLists> CreateInfoList(classlib::TCustomForm* form, TStoredItems& items);

 private:
  std::string StoreByKind(const TPropInfo* info);
  void LoadByKind(const std::string& s, const TPropInfo* info);
  void StoreObject(QObject* object, const std::string& prefix, const std::string& section);
  void LoadObject(QObject* object, const std::string& prefix, const std::string& section);
  void ObjectsProps(classlib::TCustomForm* form, TStoredItems& items, bool store);
};

}  // namespace kit
