/*
 * Gives the file-manager drop target its data: DoGetData fills the URI list (parent slot first)
 * and an optional long-name map from the drop, and TPIDLTargetStrings turns each item's URI into a
 * path only when asked. PasteFromClipboard loads the same URI list from the clipboard instead.
 */
#include "kit/DropPIDLTarget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "classlib/Exceptions.h"
#include "kit/DropPIDLUtils.h"

namespace kit {

// The first list is the parent slot, so three lists mean two items; no lists, or only the parent,
// give 0.
int TPIDLTargetStrings::Count() const {
  const size_t lists = Owner.IDLists().size();
  return lists < 2 ? 0 : static_cast<int>(lists - 1);
}

std::string TPIDLTargetStrings::Strings(int index) const {
  if (index < 0 || index >= Count()) throw classlib::Exception("Filename index out of range");
  return PathFromIDList(Owner.IDLists()[static_cast<size_t>(index) + 1]);
}

TDropPIDLTarget::TDropPIDLTarget(QObject* owner) : TDropTarget(owner), filenames_(*this) {}

bool TDropPIDLTarget::HasValidFormats() {
  return DataObject() && DataObject()->hasFormat(kUriListFormat);
}

void TDropPIDLTarget::ClearData() {
  idLists_.clear();
  mappedNames_.clear();
}

bool TDropPIDLTarget::DoGetData() {
  ClearData();
  const QMimeData* data = DataObject();
  if (!data || !data->hasFormat(kUriListFormat)) return false;
  if (!ReadShellIDListArray(data->data(kUriListFormat), idLists_)) return false;
  if (data->hasFormat(kNameMapFormat)) {
    mappedNames_ = ReadNameMap(data->data(kNameMapFormat));
  } else if (data->hasFormat(kNameMapWFormat)) {
    mappedNames_ = ReadNameMapW(data->data(kNameMapWFormat));
  }
  // A map that does not give exactly one name per item is dropped, so MappedNames is either
  // complete or empty.
  if (static_cast<int>(mappedNames_.size()) != filenames_.Count()) mappedNames_.clear();
  return true;
}

uint32_t TDropPIDLTarget::PasteFromClipboard() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(kUriListFormat)) return deNone;
  idLists_.clear();
  if (!ReadShellIDListArray(data->data(kUriListFormat), idLists_)) return deNone;
  const uint32_t preferred = TDropTarget::PasteFromClipboard();
  return preferred != deNone ? preferred : deCopy;
}

}  // namespace kit
