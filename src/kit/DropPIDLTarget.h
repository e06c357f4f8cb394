#pragma once
// The drop target for items dragged from a file manager: it reads the dropped URIs (and, when the
// source offers them, the long-name maps) and offers the items as a read-only list of paths,
// Filenames, valid inside OnDrop (and with GetDataOnEnter inside OnEnter and OnDragOver).
#include <string>
#include <vector>

#include "kit/DropTarget.h"

namespace kit {

class TDropPIDLTarget;

// The dropped items' file-system paths; "" for an item that names no local file.
class TPIDLTargetStrings {
 public:
  explicit TPIDLTargetStrings(const TDropPIDLTarget& owner) : Owner(owner) {}
  int Count() const;
  // Raises "Filename index out of range" outside 0..Count()-1.
  std::string Strings(int index) const;
  std::string operator[](int index) const { return Strings(index); }

 private:
  const TDropPIDLTarget& Owner;
};

class TDropPIDLTarget : public TDropTarget {
  Q_OBJECT
 public:
  explicit TDropPIDLTarget(QObject* owner);

  // The current drop's lists: the parent first, then one URI per item.
  const std::vector<std::string>& IDLists() const { return idLists_; }
  const TPIDLTargetStrings& Filenames() const { return filenames_; }
  // One long name per item, or none.
  const std::vector<std::string>& MappedNames() const { return mappedNames_; }

  uint32_t PasteFromClipboard() override;

 protected:
  bool DoGetData() override;
  void ClearData() override;
  bool HasValidFormats() override;

 private:
  std::vector<std::string> idLists_;
  std::vector<std::string> mappedNames_;
  TPIDLTargetStrings filenames_;
};

}  // namespace kit
