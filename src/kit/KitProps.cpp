/*
 * Saves and restores the published properties of Qt objects as text, through the OnReadString,
 * OnWriteString and OnEraseSection callbacks of TPropsStorage. Property lists are read from an
 * object's meta-object, filtered by TTypeKind and sorted by name without regard to case. Stored
 * items of the form "Component.Property" are matched to a form's components. ObjectsProps sets
 * OwnerComponent, Subject and Prefix for each item, and then StoreAnyProperty or LoadAnyProperty
 * dispatch by kind to a matching Store/Load pair. Class-kind properties recurse: string lists and
 * collections get sections of their own, and nested objects go through a fresh storage that shares
 * the callbacks.
 */
#include "kit/KitProps.h"

#include <QMetaEnum>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "classlib/Exceptions.h"
#include "classlib/Forms.h"
#include "classlib/NumText.h"
#include "kit/Strutils.h"
#include "platform/Text.h"

namespace kit {

// Joins a component's name to a property name to make an item name, and "ItemN" to a collection
// item's property names. With "_", property Text of Edit1 is stored as "Edit1_Text".
std::string sPropNameDelimiter = "_";

namespace {

// Blanks and control characters around the text removed.
std::string Trim(std::string_view s) {
  // Every byte up to and including a space counts as blank, so "  abc\t" becomes "abc".
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Only readable properties whose name starts with an upper-case ASCII letter are listed. Any
// lower-case property is invisible to storage.
bool IsPublished(const QMetaProperty& p) {
  const char* name = p.name();
  return p.isReadable() && name[0] >= 'A' && name[0] <= 'Z';
}

bool InheritsAny(const QMetaObject* mo) {
  return mo &&
         (mo->inherits(&QWidget::staticMetaObject) || mo->inherits(&classlib::TComponent::staticMetaObject));
}

// A reference to a component (a widget or a non-visual component), by the property's declared type.
bool IsComponentType(const TPropInfo* info) {
  // The pointer must point to a widget or a TComponent. Other QObject pointer properties fall
  // through to the generic class handling.
  return (info->Property.metaType().flags() & QMetaType::PointerToQObject) &&
         InheritsAny(info->Property.metaType().metaObject());
}

QObject* ObjectOf(const QVariant& v) {
  // Yields null for a variant that holds no QObject pointer type, so callers can pass any property
  // value.
  if (!(v.metaType().flags() & QMetaType::PointerToQObject) || !v.constData()) return nullptr;
  return *static_cast<QObject* const*>(v.constData());
}

// The ordinal value of an enumeration, a set or an integer held in a variant.
int64_t OrdinalOf(const QVariant& v) {
  // An enumeration is read at its own storage size and sign-extended. Sizes other than 1, 2 and 8
  // are read as 32 bits; memcpy avoids an unaligned read.
  if (v.metaType().flags() & QMetaType::IsEnumeration) {
    const qsizetype size = v.metaType().sizeOf();
    if (size == 1) return *static_cast<const int8_t*>(v.constData());
    if (size == 2) return *static_cast<const int16_t*>(v.constData());
    if (size == 8) return *static_cast<const int64_t*>(v.constData());
    int32_t i = 0;
    std::memcpy(&i, v.constData(), sizeof i);
    return i;
  }
  return v.toLongLong();
}

// The form a component belongs to: its owner form, or the form holding a widget.
QObject* OwnerOf(QObject* component) {
  // A widget's owner is the nearest TCustomForm among its parent widgets, or null when it has
  // none. Any other object's owner is its QObject parent.
  if (auto* w = qobject_cast<QWidget*>(component)) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (dynamic_cast<classlib::TCustomForm*>(p)) return p;
    return nullptr;
  }
  return component->parent();
}

std::string OwnerName(QObject* owner) {
  std::string name = owner->objectName().toStdString();
  if (!name.empty()) return name;
  name = owner->metaObject()->className();
  // With an empty objectName, the class name is used without its namespace and leading T. For
  // example, "kit::TMainForm" gives "MainForm".
  const size_t colons = name.rfind("::");
  if (colons != std::string::npos) name = name.substr(colons + 2);
  if (!name.empty() && (name[0] == 'T' || name[0] == 't')) name.erase(0, 1);
  return name;
}

QObject* FindTopLevelComponent(const std::string& name) {
  // Top-level components are the screen's forms, matched by name without regard to case. The
  // form's widget is returned, not the form object.
  for (int i = 0; i < classlib::Screen().FormCount(); ++i) {
    classlib::TCustomForm* form = classlib::Screen().Forms(i);
    if (platform::EqualNoCase(form->Name().toStdString(), name)) return form->Widget();
  }
  return nullptr;
}

QObject* FindOwnedComponent(QObject* owner, const std::string& name) {
  // A form finds its components itself. Any other owner is searched through all its descendants,
  // and the first name match without regard to case wins.
  if (auto* form = dynamic_cast<classlib::TCustomForm*>(owner))
    return form->FindComponent(QString::fromStdString(name));
  for (QObject* child : owner->findChildren<QObject*>())
    if (platform::EqualNoCase(child->objectName().toStdString(), name)) return child;
  return nullptr;
}

bool IsStringKind(TTypeKind k) {
  return k == TTypeKind::tkString || k == TTypeKind::tkLString;
}

// Only these kinds reach StoreByKind and LoadByKind. tkInt64, tkRecord and the other kinds in
// HandledKinds are listed but never stored or loaded.
bool IsStoredKind(TTypeKind k) {
  switch (k) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkFloat:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkSet:
    case TTypeKind::tkVariant:
    case TTypeKind::tkClass:
      return true;
    default:
      return false;
  }
}

// Stored counts are not trusted further than this many collection items.
constexpr int kMaxCollectionItems = 65536;

// Brackets a collection rebuild with BeginUpdate/EndUpdate. EndUpdate still runs when adding or
// loading items throws.
struct UpdateScope {
  TCollectionAccess* c;
  explicit UpdateScope(TCollectionAccess* collection) : c(collection) { c->BeginUpdate(); }
  ~UpdateScope() { c->EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
};

}  // namespace

TTypeKind KindOf(const QMetaProperty& p) {
  // Checked before isEnumType so that a flag property is taken as a set rather than as a single
  // enumeration value.
  if (p.isFlagType()) return TTypeKind::tkSet;
  if (p.isEnumType()) return TTypeKind::tkEnumeration;
  const QMetaType t = p.metaType();
  switch (t.id()) {
    case QMetaType::Bool:
      // A bool is stored like an enumeration, as "True" or "False" (see StoreEnumProperty).
      return TTypeKind::tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      return TTypeKind::tkInteger;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return TTypeKind::tkChar;
    case QMetaType::QChar:
      return TTypeKind::tkWChar;
    case QMetaType::Double:
    case QMetaType::Float:
      return TTypeKind::tkFloat;
    case QMetaType::QString:
      return TTypeKind::tkLString;
    case QMetaType::QByteArray:
      return TTypeKind::tkString;
    case QMetaType::QVariant:
      return TTypeKind::tkVariant;
    case QMetaType::QStringList:
      // A string list counts as a class so that StoreClassProperty can write it as a section of
      // items.
      return TTypeKind::tkClass;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return TTypeKind::tkInt64;
    default:
      break;
  }
  // Any QObject pointer is a class. Any other registered type is a record, and an invalid type is
  // unknown.
  if (t.flags() & QMetaType::PointerToQObject) return TTypeKind::tkClass;
  return t.isValid() ? TTypeKind::tkRecord : TTypeKind::tkUnknown;
}

const std::vector<TTypeKind>& HandledKinds() {
  // Built once and shared by every caller. Kinds listed here but missing from IsStoredKind are
  // filtered in and then skipped.
  static const std::vector<TTypeKind> kinds = {
      TTypeKind::tkInteger, TTypeKind::tkChar,      TTypeKind::tkEnumeration, TTypeKind::tkFloat,
      TTypeKind::tkString,  TTypeKind::tkSet,       TTypeKind::tkClass,       TTypeKind::tkWChar,
      TTypeKind::tkLString, TTypeKind::tkWString,   TTypeKind::tkVariant,     TTypeKind::tkArray,
      TTypeKind::tkRecord,  TTypeKind::tkInterface, TTypeKind::tkInt64};
  return kinds;
}

// ---------------------------------------------------------------- property lists

TPropInfoList::TPropInfoList(const QObject* object, const std::vector<TTypeKind>& filter) {
  // A null object gives an empty list.
  if (!object) return;
  const QMetaObject* mo = object->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (!IsPublished(p)) continue;
    const TTypeKind kind = KindOf(p);
    if (std::find(filter.begin(), filter.end(), kind) == filter.end()) continue;
    list_.push_back(std::make_shared<TPropInfo>(TPropInfo{p, p.name(), kind}));
  }
  // stable_sort keeps the meta-object order of properties whose names differ only in case.
  std::stable_sort(list_.begin(), list_.end(), [](const auto& a, const auto& b) {
    return platform::CompareNoCase(a->Name, b->Name) < 0;
  });
}

const TPropInfo* TPropInfoList::Get(int index) const {
  return index >= 0 && index < Count() ? list_[static_cast<size_t>(index)].get() : nullptr;
}

bool TPropInfoList::Contains(const TPropInfo* info) const {
  return info && std::any_of(list_.begin(), list_.end(), [&](const auto& e) {
           // Two entries match when their meta types are equal and their names agree without
           // regard to case. The same name with another type does not match.
           return e->Property.metaType() == info->Property.metaType() &&
                  platform::EqualNoCase(e->Name, info->Name);
         });
}

const TPropInfo* TPropInfoList::Find(const std::string& name) const {
  for (const auto& e : list_)
    if (platform::EqualNoCase(e->Name, name)) return e.get();
  return nullptr;
}

void TPropInfoList::Delete(int index) {
  if (index >= 0 && index < Count()) list_.erase(list_.begin() + index);
}

void TPropInfoList::Intersect(const TPropInfoList& other) {
  // Walks backward so that Delete never shifts an entry not yet visited. Afterwards only
  // properties also present in other remain.
  for (int i = Count() - 1; i >= 0; --i)
    if (!other.Contains(Get(i))) Delete(i);
}

// ---------------------------------------------------------------- stored items

std::string CreateStoredItem(const std::string& compName, const std::string& propName) {
  // An empty component or property name gives an empty item, which ParseStoredItem rejects.
  if (compName.empty() || propName.empty()) return {};
  return compName + "." + propName;
}

bool ParseStoredItem(const std::string& item, std::string& compName, std::string& propName) {
  if (item.empty()) return false;
  // Splits at the first dot only: "Panel.Font.Size" gives component "Panel" and property
  // "Font.Size", and " Form1 . Caption " gives "Form1" and "Caption".
  const size_t dot = item.find('.');
  if (dot == std::string::npos) return false;
  compName = Trim(std::string_view(item).substr(0, dot));
  propName = Trim(std::string_view(item).substr(dot + 1));
  return !compName.empty() && !propName.empty();
}

void UpdateStoredList(classlib::TCustomForm* form, TStoredItems& list, bool fromForm) {
  if (!form) return;
  // Walks backward so that erasing an entry keeps the indices of those not yet visited. Unparsable
  // items are always dropped.
  for (size_t i = list.size(); i-- > 0;) {
    std::string comp, prop;
    if (!ParseStoredItem(list[i].Text, comp, prop)) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Reading from the form binds each item to the component found by name and drops names that no
    // longer exist. Otherwise, the text is rebuilt from the bound component's current name, so a
    // renamed component keeps its entry.
    if (fromForm) {
      QObject* found = form->FindComponent(QString::fromStdString(comp));
      if (found)
        list[i].Component = found;
      else
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (list[i].Component) {
      list[i].Text = CreateStoredItem(list[i].Component->objectName().toStdString(), prop);
    } else {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// ---------------------------------------------------------------- storage

std::string TPropsStorage::ReadString(const std::string& section, const std::string& item,
                                      const std::string& def) {
  // Without a reader callback, every read yields an empty string rather than the default.
  return OnReadString ? OnReadString(section, item, def) : std::string();
}

void TPropsStorage::WriteString(const std::string& section, const std::string& item,
                                const std::string& value) {
  if (OnWriteString) OnWriteString(section, item, value);
}

void TPropsStorage::EraseSection(const std::string& section) {
  if (OnEraseSection) OnEraseSection(section);
}

// Prefix holds "Component" plus the delimiter during ObjectsProps, so this gives items like
// "Edit1_Text".
std::string TPropsStorage::GetItemName(const std::string& propName) {
  return Prefix + propName;
}

std::unique_ptr<TPropsStorage> TPropsStorage::CreateStorage() {
  return std::make_unique<TPropsStorage>();
}

std::unique_ptr<TPropsStorage::TInfoLists> TPropsStorage::CreateInfoList(classlib::TCustomForm* form,
                                                                         TStoredItems& items) {
  try {
    // Rewrites each item's text from its component and drops unbound items. This leaves every
    // remaining Component non-null for the loop below.
    UpdateStoredList(form, items, false);
    auto lists = std::make_unique<TInfoLists>();
    for (const TStoredItem& item : items) {
      const std::string name = item.Component->objectName().toStdString();
      // One property list per component name, shared by all items of that component.
      if (!lists->count(name))
        (*lists)[name] = std::make_unique<TPropInfoList>(item.Component, HandledKinds());
    }
    return lists;
  } catch (...) {
    return nullptr;
  }
}

void TPropsStorage::ObjectsProps(classlib::TCustomForm* form, TStoredItems& items, bool store) {
  const std::unique_ptr<TInfoLists> info = CreateInfoList(form, items);
  if (!info) return;
  OwnerComponent = form->Widget();
  // Clears OwnerComponent on every exit, including when a store throws. Component references are
  // written relative to the form only while it is set.
  struct Reset {
    TPropsStorage* s;
    ~Reset() { s->OwnerComponent = nullptr; }
  } reset{this};
  for (const TStoredItem& item : items) {
    std::string comp, prop;
    // Items are parsed again because UpdateStoredList may have rebuilt their text.
    if (!ParseStoredItem(item.Text, comp, prop) || !item.Component) continue;
    Subject = item.Component;
    Prefix = Subject->objectName().toStdString();
    const auto it = info->find(Prefix);
    if (it == info->end()) continue;
    // The delimiter is added only after the lookup, because the info lists are keyed by the bare
    // component name.
    Prefix += sPropNameDelimiter;
    // Find yields null for a property the component lacks, and StoreAnyProperty and
    // LoadAnyProperty then skip it.
    const TPropInfo* descriptor = it->second->Find(prop);
    if (store)
      StoreAnyProperty(descriptor);
    else
      LoadAnyProperty(descriptor);
  }
}

void TPropsStorage::StoreObjectsProps(classlib::TCustomForm* form, TStoredItems& items) {
  ObjectsProps(form, items, true);
}

void TPropsStorage::LoadObjectsProps(classlib::TCustomForm* form, TStoredItems& items) {
  ObjectsProps(form, items, false);
}

void TPropsStorage::StoreProperties(const std::vector<std::string>& names) {
  // These work on the current Subject, Prefix and Section. A name not in Subject's handled
  // properties is skipped.
  const TPropInfoList list(Subject, HandledKinds());
  for (const std::string& name : names) StoreAnyProperty(list.Find(name));
}

void TPropsStorage::LoadProperties(const std::vector<std::string>& names) {
  const TPropInfoList list(Subject, HandledKinds());
  for (const std::string& name : names) LoadAnyProperty(list.Find(name));
}

void TPropsStorage::StoreAnyProperty(const TPropInfo* info) {
  if (!info || !Subject || !IsStoredKind(info->Kind)) return;
  const std::string text = StoreByKind(info);
  // An empty text is not written for non-string kinds, so class kinds, which write their own
  // items, add nothing here. An empty string or char still overwrites the stored value.
  if (text.empty() && !IsStringKind(info->Kind) && info->Kind != TTypeKind::tkWChar) return;
  WriteString(Section, GetItemName(info->Name), Trim(text));
}

void TPropsStorage::LoadAnyProperty(const TPropInfo* info) {
  try {
    if (!info || !Subject || !IsStoredKind(info->Kind)) return;
    // The current value serves as the default, so a missing item loads the value the property
    // already has. Class kinds have no text default.
    const std::string def = info->Kind == TTypeKind::tkClass ? std::string() : StoreByKind(info);
    std::string text;
    // When the current value gives no text (an enum value without a key, a char of 0), nothing is
    // read. LoadByKind then gets an empty text, which leaves those kinds unchanged.
    if (!def.empty() || IsStringKind(info->Kind) || info->Kind == TTypeKind::tkWChar ||
        info->Kind == TTypeKind::tkClass)
      text = Trim(ReadString(Section, GetItemName(info->Name), def));
    // Exceptions from the reader or setter are swallowed, so one bad item never stops the others.
    LoadByKind(text, info);
  } catch (...) {
    // A value that cannot be set leaves the property as it was.
  }
}

std::string TPropsStorage::StoreByKind(const TPropInfo* info) {
  switch (info->Kind) {
    case TTypeKind::tkInteger:
      return StoreIntegerProperty(info);
    case TTypeKind::tkChar:
      return StoreCharProperty(info);
    case TTypeKind::tkWChar:
      return StoreWCharProperty(info);
    case TTypeKind::tkEnumeration:
      return StoreEnumProperty(info);
    case TTypeKind::tkFloat:
      return StoreFloatProperty(info);
    case TTypeKind::tkString:
      return StoreStringProperty(info);
    case TTypeKind::tkLString:
      return StoreLStringProperty(info);
    case TTypeKind::tkSet:
      return StoreSetProperty(info);
    case TTypeKind::tkVariant:
      return StoreVariantProperty(info);
    case TTypeKind::tkClass:
      return StoreClassProperty(info);
    default:
      return {};
  }
}

void TPropsStorage::LoadByKind(const std::string& s, const TPropInfo* info) {
  switch (info->Kind) {
    case TTypeKind::tkInteger:
      LoadIntegerProperty(s, info);
      break;
    case TTypeKind::tkChar:
      LoadCharProperty(s, info);
      break;
    case TTypeKind::tkWChar:
      LoadWCharProperty(s, info);
      break;
    case TTypeKind::tkEnumeration:
      LoadEnumProperty(s, info);
      break;
    case TTypeKind::tkFloat:
      LoadFloatProperty(s, info);
      break;
    case TTypeKind::tkString:
      LoadStringProperty(s, info);
      break;
    case TTypeKind::tkLString:
      LoadLStringProperty(s, info);
      break;
    case TTypeKind::tkSet:
      LoadSetProperty(s, info);
      break;
    case TTypeKind::tkVariant:
      LoadVariantProperty(s, info);
      break;
    case TTypeKind::tkClass:
      LoadClassProperty(s, info);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- kinds

std::string TPropsStorage::StoreIntegerProperty(const TPropInfo* info) {
  const QVariant v = info->Property.read(Subject);
  const int id = info->Property.metaType().id();
  // Unsigned types are printed through the unsigned conversion, so a UInt of 4000000000 is not
  // shown as negative.
  if (id == QMetaType::UInt || id == QMetaType::ULong || id == QMetaType::UShort)
    return std::to_string(v.toULongLong());
  return std::to_string(v.toLongLong());
}

void TPropsStorage::LoadIntegerProperty(const std::string& s, const TPropInfo* info) {
  int64_t value = 0;
  try {
    // Text that is not a number loads as 0.
    value = classlib::StrToInt64(s);
  } catch (const classlib::EConvertError&) {
    value = 0;
  }
  const int id = info->Property.metaType().id();
  const bool unsignedType = id == QMetaType::UInt || id == QMetaType::ULong || id == QMetaType::UShort;
  // The range comes from the declared type. A UShort holding "70000" or a Short holding "40000"
  // loads 0, and Long and ULong are held to 32 bits.
  const int64_t max = id == QMetaType::Short    ? INT16_MAX
                      : id == QMetaType::UShort ? UINT16_MAX
                      : unsignedType            ? UINT32_MAX
                                                : INT32_MAX;
  const int64_t min = id == QMetaType::Short ? INT16_MIN : unsignedType ? 0 : INT32_MIN;
  if (value < min || value > max) value = 0;
  QVariant v(static_cast<qlonglong>(value));
  // The 64-bit variant is converted to the property's own meta type before writing.
  v.convert(info->Property.metaType());
  info->Property.write(Subject, v);
}

std::string TPropsStorage::StoreCharProperty(const TPropInfo* info) {
  // A char of 0 gives empty text, which StoreAnyProperty still writes for this kind.
  const auto c = static_cast<char>(info->Property.read(Subject).toInt());
  return c == '\0' ? std::string() : std::string(1, c);
}

void TPropsStorage::LoadCharProperty(const std::string& s, const TPropInfo* info) {
  if (s.empty()) return;
  // Only the first byte is used, taken as unsigned, so "xyz" loads 'x'.
  QVariant v(static_cast<int>(static_cast<unsigned char>(s[0])));
  v.convert(info->Property.metaType());
  info->Property.write(Subject, v);
}

std::string TPropsStorage::StoreWCharProperty(const TPropInfo* info) {
  const QChar c = info->Property.read(Subject).value<QChar>();
  std::string out;
  // Only the low 8 bits of the code unit are kept, so U+0141 is stored as the text for 0x41.
  platform::AppendUtf8(out, c.unicode() & 0xFF);
  return out;
}

void TPropsStorage::LoadWCharProperty(const std::string& s, const TPropInfo* info) {
  if (s.empty()) return;
  const QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  if (text.isEmpty()) return;
  // The first decoded character is masked to 8 bits, the same as on storing.
  info->Property.write(Subject, QVariant::fromValue(QChar(text[0].unicode() & 0xFF)));
}

std::string TPropsStorage::StoreEnumProperty(const TPropInfo* info) {
  const QVariant v = info->Property.read(Subject);
  if (info->Property.metaType().id() == QMetaType::Bool) return v.toBool() ? "True" : "False";
  // An enumeration value without a key gives empty text, which StoreAnyProperty leaves unwritten.
  const char* key = info->Property.enumerator().valueToKey(static_cast<int>(OrdinalOf(v)));
  return key ? key : std::string();
}

void TPropsStorage::LoadEnumProperty(const std::string& s, const TPropInfo* info) {
  if (info->Property.metaType().id() == QMetaType::Bool) {
    if (platform::EqualNoCase(s, "False"))
      info->Property.write(Subject, false);
    else if (platform::EqualNoCase(s, "True"))
      info->Property.write(Subject, true);
    return;
  }
  const QMetaEnum e = info->Property.enumerator();
  bool found = false;
  int best = 0;
  // When several keys match without regard to case, the lowest value wins. A text matching no key
  // leaves the property unchanged.
  for (int i = 0; i < e.keyCount(); ++i)
    if (platform::EqualNoCase(e.key(i), s) && (!found || e.value(i) < best)) {
      best = e.value(i);
      found = true;
    }
  if (found) info->Property.write(Subject, best);
}

std::string TPropsStorage::StoreFloatProperty(const TPropInfo* info) {
  const double value = info->Property.read(Subject).toDouble();
  // Seven significant digits for float and fifteen for double, in general format.
  const int precision = info->Property.metaType().id() == QMetaType::Float ? 7 : 15;
  std::string text = classlib::FloatToStrF(value, classlib::TFloatFormat::ffGeneral, precision, 0);
  // The locale's decimal separator becomes '.', so stored text does not depend on the locale.
  // Loading reverses this before parsing.
  std::replace(text.begin(), text.end(), classlib::DecimalSeparator(), '.');
  return text;
}

void TPropsStorage::LoadFloatProperty(const std::string& s, const TPropInfo* info) {
  std::string text = s;
  std::replace(text.begin(), text.end(), '.', classlib::DecimalSeparator());
  double value = 0;
  // Unparsable text leaves the property unchanged.
  if (!classlib::TryStrToFloat(text, value)) return;
  QVariant v(value);
  v.convert(info->Property.metaType());
  info->Property.write(Subject, v);
}

std::string TPropsStorage::StoreStringProperty(const TPropInfo* info) {
  return info->Property.read(Subject).toByteArray().toStdString();
}

void TPropsStorage::LoadStringProperty(const std::string& s, const TPropInfo* info) {
  info->Property.write(Subject, QByteArray::fromStdString(s));
}

std::string TPropsStorage::StoreLStringProperty(const TPropInfo* info) {
  return info->Property.read(Subject).toString().toStdString();
}

void TPropsStorage::LoadLStringProperty(const std::string& s, const TPropInfo* info) {
  info->Property.write(Subject, QString::fromStdString(s));
}

std::string TPropsStorage::StoreVariantProperty(const TPropInfo* info) {
  return info->Property.read(Subject).toString().toStdString();
}

void TPropsStorage::LoadVariantProperty(const std::string& s, const TPropInfo* info) {
  // The property receives a variant that holds a variant holding the text.
  info->Property.write(Subject, QVariant::fromValue(QVariant(QString::fromStdString(s))));
}

std::string TPropsStorage::StoreSetProperty(const TPropInfo* info) {
  // Only bits 0 to 31 are checked, and only bits with a key of their own are named. With keys A=1,
  // B=2, C=4, the value 5 gives "[A,C]" and 0 gives "[]".
  const auto value = static_cast<uint64_t>(OrdinalOf(info->Property.read(Subject)));
  const QMetaEnum e = info->Property.enumerator();
  std::string text = "[";
  bool first = true;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(value & (uint64_t(1) << bit))) continue;
    const char* key = e.valueToKey(static_cast<int>(uint32_t(1) << bit));
    if (!key) continue;
    if (!first) text += ',';
    text += key;
    first = false;
  }
  return text + "]";
}

void TPropsStorage::LoadSetProperty(const std::string& s, const TPropInfo* info) {
  const QMetaEnum e = info->Property.enumerator();
  const TSysCharSet delims{' ', ',', '[', ']'};
  uint32_t set = 0;
  // Words are split at spaces, commas and brackets, so "[A, C]" gives A and C. Only single-bit
  // keys count, and unknown words are ignored.
  const int64_t words = WordCount(s, delims);
  for (int64_t i = 1; i <= words; ++i) {
    const std::string word = ExtractWord(i, s, delims);
    for (int k = 0; k < e.keyCount(); ++k) {
      const auto v = static_cast<uint32_t>(e.value(k));
      if (v != 0 && (v & (v - 1)) == 0 && platform::EqualNoCase(e.key(k), word)) set |= v;
    }
  }
  // The set is written whole: "[]" or text naming no key clears every flag.
  info->Property.write(Subject, static_cast<int>(set));
}

std::string TPropsStorage::StoreStringsProperty(const TPropInfo* info) {
  const QStringList list = info->Property.read(Subject).toStringList();
  // A string list gets its own section, "Section.ItemName", with a Count item and items Item0,
  // Item1 and so on. The section is erased first, so an empty list leaves no section behind.
  const std::string section = Section + "." + GetItemName(info->Name);
  EraseSection(section);
  if (!list.isEmpty()) {
    WriteString(section, "Count", std::to_string(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
      WriteString(section, "Item" + std::to_string(i), list[i].toStdString());
  }
  // Returns empty text, so StoreAnyProperty writes nothing more for this property.
  return {};
}

void TPropsStorage::LoadStringsProperty(const std::string&, const TPropInfo* info) {
  const std::string section = Section + "." + GetItemName(info->Name);
  // A missing or non-numeric Count, or a count of zero or less, leaves the list as it is.
  const int count = classlib::StrToIntDef(Trim(ReadString(section, "Count", "0")), 0);
  if (count <= 0) return;
  // The stored count is not trusted: the list ends at the first item that is not there.
  static const std::string missing("\x01\x02missing", 9);
  QStringList list;
  for (int i = 0; i < count; ++i) {
    const std::string item = ReadString(section, "Item" + std::to_string(i), missing);
    // ReadString returns the default for an absent item, so a match means the item is not stored.
    if (item == missing) break;
    list.push_back(QString::fromStdString(item));
  }
  info->Property.write(Subject, list);
}

std::string TPropsStorage::StoreComponentProperty(const TPropInfo* info) {
  QObject* component = ObjectOf(info->Property.read(Subject));
  // A null reference is stored as "(null)". LoadComponentProperty reads that text back as null.
  if (!component) return "(null)";
  std::string text = component->objectName().toStdString();
  QObject* owner = OwnerOf(component);
  // A component owned by the form being stored gets its bare name. A component owned by any other
  // form gets "OwnerName.Name", such as "Form2.Button1".
  if (owner && owner != OwnerComponent) text = OwnerName(owner) + "." + text;
  return text;
}

void TPropsStorage::LoadComponentProperty(const std::string& s, const TPropInfo* info) {
  const std::string text = Trim(s);
  if (text.empty()) return;
  QObject* target = nullptr;
  if (!platform::EqualNoCase(text, "(null)")) {
    const size_t dot = text.find('.');
    // A name with a dot is looked up under the screen form of that name, and one without under
    // OwnerComponent. An unknown owner leaves the property unchanged.
    QObject* owner = dot == std::string::npos ? OwnerComponent : FindTopLevelComponent(text.substr(0, dot));
    if (!owner) return;
    target = FindOwnedComponent(owner, dot == std::string::npos ? text : text.substr(dot + 1));
    const QMetaObject* type = info->Property.metaType().metaObject();
    // A name that finds no component writes null. A component of a type the property cannot hold
    // leaves it unchanged.
    if (target && type && !target->metaObject()->inherits(type)) return;
  }
  // The variant is built with the property's own pointer type from target's address.
  info->Property.write(Subject, QVariant(info->Property.metaType(), &target));
}

void TPropsStorage::StoreObject(QObject* object, const std::string& prefix, const std::string& section) {
  if (!object) return;
  // A fresh storage with the caller's writer callbacks stores every handled property of object
  // under prefix and section, without changing this storage's state.
  std::unique_ptr<TPropsStorage> storage = CreateStorage();
  storage->Subject = object;
  storage->Prefix = prefix;
  storage->Section = section;
  storage->OnWriteString = OnWriteString;
  storage->OnEraseSection = OnEraseSection;
  const TPropInfoList list(object, HandledKinds());
  for (int i = 0; i < list.Count(); ++i) storage->StoreAnyProperty(list.Get(i));
}

void TPropsStorage::LoadObject(QObject* object, const std::string& prefix, const std::string& section) {
  if (!object) return;
  std::unique_ptr<TPropsStorage> storage = CreateStorage();
  storage->Subject = object;
  storage->Prefix = prefix;
  storage->Section = section;
  storage->OnReadString = OnReadString;
  const TPropInfoList list(object, HandledKinds());
  for (int i = 0; i < list.Count(); ++i) storage->LoadAnyProperty(list.Get(i));
}

std::string TPropsStorage::StoreClassProperty(const TPropInfo* info) {
  // String lists and component references are handled before any other object; both of them write
  // or read their own items.
  if (info->Property.metaType().id() == QMetaType::QStringList) return StoreStringsProperty(info);
  if (IsComponentType(info)) return StoreComponentProperty(info);
  QObject* object = ObjectOf(info->Property.read(Subject));
  if (auto* collection = dynamic_cast<TCollectionAccess*>(object)) {
    const std::string name = Prefix + info->Name;
    const std::string section = Section + "." + name;
    EraseSection(section);
    // The item count goes into the outer section as "Name.Count", and each item's properties go
    // into "Section.Name" with prefix "Item0_", "Item1_" and so on. For Section "Form" and Prefix
    // "Grid_", property Items writes "Grid_Items.Count" under "Form".
    WriteString(Section, name + ".Count", std::to_string(collection->ItemCount()));
    for (int i = 0; i < collection->ItemCount(); ++i)
      StoreObject(collection->ItemObject(i), "Item" + std::to_string(i) + sPropNameDelimiter, section);
  }
  // The object's own properties use Prefix plus the property name, with no delimiter between them.
  StoreObject(object, Prefix + info->Name, Section);
  return {};
}

void TPropsStorage::LoadClassProperty(const std::string& s, const TPropInfo* info) {
  if (info->Property.metaType().id() == QMetaType::QStringList) {
    LoadStringsProperty(s, info);
    return;
  }
  if (IsComponentType(info)) {
    LoadComponentProperty(s, info);
    return;
  }
  QObject* object = ObjectOf(info->Property.read(Subject));
  if (auto* collection = dynamic_cast<TCollectionAccess*>(object)) {
    const std::string name = Prefix + info->Name;
    const std::string section = Section + "." + name;
    const int current = collection->ItemCount();
    // A missing or unparsable count keeps the current number of items.
    int n =
        classlib::StrToIntDef(Trim(ReadString(Section, name + ".Count", std::to_string(current))), current);
    // The stored count is limited to 0 through 65536 items.
    n = std::clamp(n, 0, kMaxCollectionItems);
    UpdateScope update(collection);
    // When the count differs, the collection is emptied and rebuilt with n new items. An equal
    // count keeps the existing items and loads over them.
    if (n != current) {
      collection->ClearItems();
      for (int i = 0; i < n; ++i) collection->AddItem();
    }
    for (int i = 0; i < collection->ItemCount(); ++i)
      LoadObject(collection->ItemObject(i), "Item" + std::to_string(i) + sPropNameDelimiter, section);
  }
  // The object's own properties load after its items, under the same prefix as StoreClassProperty
  // writes them.
  LoadObject(object, Prefix + info->Name, Section);
}

}  // namespace kit
