/*
 * Reads the cut-or-copy mark that file managers put on the clipboard, and frees a
 * reference-counted component on its last release.
 */
#include "kit/DropSource.h"

#include <QMimeData>

namespace kit {

uint32_t PreferredDropEffect(const QMimeData* data) {
  if (!data) return deNone;
  if (data->hasFormat(kGnomeCopiedFilesFormat)) {
    // First line "cut" or "copy", then the URIs.
    const QByteArray text = data->data(kGnomeCopiedFilesFormat);
    const QByteArray verb = text.left(text.indexOf('\n')).trimmed();
    if (verb == "cut") return deMove;
    if (verb == "copy") return deCopy;
  }
  if (data->hasFormat(kKdeCutSelectionFormat)) {
    return data->data(kKdeCutSelectionFormat).trimmed() == "1" ? deMove : deCopy;
  }
  return deNone;
}

int TInterfacedComponent::Release() {
  const int count = --refCount_;
  // Deletion happens only when the count reaches zero; the returned count is taken before the
  // object is gone.
  if (count == 0) delete this;
  return count;
}

}  // namespace kit
