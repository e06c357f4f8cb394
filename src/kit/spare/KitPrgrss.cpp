/*
 * Keeps a list of progress-control classes, each with the names of its maximum, minimum and
 * position properties, built on first use. Each setter takes the newest entry whose class the
 * control's class inherits, finds that property by name ignoring case, and writes the number only
 * when the property holds an integer, a floating value or a variant. The list lives in a static
 * slot: FreeProgressList empties it, and ProgressList builds it again on the next call.
 */
#include "kit/spare/KitPrgrss.h"

#include <QMetaProperty>
#include <memory>
#include <vector>

#include "classlib/StdCtrls.h"
#include "platform/Text.h"

namespace kit {

namespace {

struct ProgressEntry {
  const QMetaObject* controlClass;
  std::string props[3];  // maximum, minimum, progress
};

enum Role { kMax, kMin, kProgress };

// The slot is kept apart from ProgressList so that unregistering and freeing can look at the list
// without creating it.
std::unique_ptr<std::vector<ProgressEntry>>& ListSlot() {
  static std::unique_ptr<std::vector<ProgressEntry>> list;
  return list;
}

std::vector<ProgressEntry>& ProgressList() {
  auto& list = ListSlot();
  if (!list) {
    list = std::make_unique<std::vector<ProgressEntry>>();
    list->push_back({&classlib::TProgressBar::staticMetaObject, {"Max", "Min", "Position"}});
  }
  return *list;
}

int FindEntry(const QMetaObject* cls) {
  const auto& list = ProgressList();
  // The search runs from the end, so a later registration wins. A subclass registered after its
  // base is matched before the base entry.
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    if (cls->inherits(list[i].controlClass)) return i;
  return -1;
}

// Published property names are found without regard to case.
int FindProperty(const QMetaObject* cls, const std::string& name) {
  for (int i = 0; i < cls->propertyCount(); ++i)
    if (platform::EqualNoCase(cls->property(i).name(), name)) return i;
  return -1;
}

bool SetProp(QObject* control, Role role, int32_t value) {
  if (!control) return false;
  const int entry = FindEntry(control->metaObject());
  if (entry < 0) return false;
  // Role is the index into props, so kMax, kMin and kProgress must stay in the order of the
  // initialiser at the built-in entry.
  const std::string& name = ProgressList()[entry].props[role];
  const int index = FindProperty(control->metaObject(), name);
  if (index < 0) return false;
  QMetaProperty prop = control->metaObject()->property(index);
  switch (prop.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return prop.write(control, QVariant(value));
    // Floating and variant properties take the number as it is.
    case QMetaType::Float:
    case QMetaType::Double:
      return prop.write(control, QVariant(static_cast<double>(value)));
    case QMetaType::QVariant:
      return prop.write(control, QVariant(value));
    // Any other property type, such as a string or an enum, is left unwritten and reported as
    // false.
    default:
      return false;
  }
}

std::string Cut63(const std::string& name) {
  return platform::CutChars(name, 63);
}

}  // namespace

void RegisterProgressControl(const QMetaObject* controlClass, const std::string& maxProp,
                             const std::string& minProp, const std::string& progressProp) {
  if (!controlClass) return;
  ProgressList().push_back({controlClass, {Cut63(maxProp), Cut63(minProp), Cut63(progressProp)}});
}

void UnRegisterProgressControl(const QMetaObject* controlClass) {
  auto& list = ListSlot();
  // A list that was never built has nothing to remove, and this call does not build it.
  if (!list || !controlClass) return;
  // Removes each entry whose registered class inherits the given class, which can include the
  // built-in progress bar entry.
  std::erase_if(*list, [&](const ProgressEntry& e) { return e.controlClass->inherits(controlClass); });
}

bool SupportsProgressControl(const QObject* control) {
  return control && FindEntry(control->metaObject()) >= 0;
}

bool SetProgressMax(QObject* control, int32_t value) {
  return SetProp(control, kMax, value);
}
bool SetProgressMin(QObject* control, int32_t value) {
  return SetProp(control, kMin, value);
}
bool SetProgressValue(QObject* control, int32_t value) {
  return SetProp(control, kProgress, value);
}

void FreeProgressList() {
  ListSlot().reset();
}

}  // namespace kit
