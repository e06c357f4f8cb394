#pragma once
// Shared pieces of the kit's drag and drop: a component with its own reference count, the drop
// effects, and the names of the data formats the drop targets read. Drag and drop is Qt's, so
// there is no OLE to start or stop; the formats are MIME types.
#include <QString>
#include <atomic>
#include <cstdint>

#include "classlib/Forms.h"

class QMimeData;

namespace kit {

// Drop effects, with the values of the shell's (Qt's copy, move and link actions have the same bits).
inline constexpr uint32_t deNone = 0, deCopy = 1, deMove = 2, deLink = 4, deScroll = 0x80000000u;

// The dropped items: a list of URIs, as every Linux file manager offers them.
inline const QString kUriListFormat = QStringLiteral("text/uri-list");
// Long names for dropped items, NUL-separated and ended by an empty text (8-bit and UTF-16).
inline const QString kNameMapFormat = QStringLiteral("FileNameMap");
inline const QString kNameMapWFormat = QStringLiteral("FileNameMapW");
// How a file manager marks files it put on the clipboard as cut or copied.
inline const QString kGnomeCopiedFilesFormat = QStringLiteral("x-special/gnome-copied-files");
inline const QString kKdeCutSelectionFormat = QStringLiteral("application/x-kde-cutselection");

// The effect the data's source prefers: deMove for cut files, deCopy for copied ones, 0 when the
// data does not say.
uint32_t PreferredDropEffect(const QMimeData* data);

// A component that counts references to itself; the last Release frees it.
class TInterfacedComponent : public classlib::TComponent {
  Q_OBJECT
 public:
  explicit TInterfacedComponent(QObject* owner) : classlib::TComponent(owner) {}
  int RefCount() const { return refCount_.load(); }
  int AddRef() { return ++refCount_; }
  int Release();

 private:
  std::atomic<int> refCount_{0};
};

}  // namespace kit
