#pragma once
// The windows an action brings about, told apart from those of earlier runs: a window closed with
// WA_DeleteOnClose stays a top-level widget until its queued deletion is done, and
// QApplication::topLevelWidgets() lists them in no particular order.
#include <QApplication>
#include <QWidget>
#include <vector>

namespace testwin {

// The top-level widgets of type W that were not among `before`.
template <class W>
std::vector<W*> NewWindows(const QWidgetList& before) {
  std::vector<W*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<W*>(w); window && !before.contains(w)) found.push_back(window);
  return found;
}

}  // namespace testwin
