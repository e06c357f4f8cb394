#include "forms/TrackListView.h"

#include <QScrollBar>
#include <QSignalBlocker>

void TrackListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The columns do not move at all, not even for a moment: the view follows the bar's signals.
  QScrollBar* across = horizontalScrollBar();
  const int x = across->value();
  const QSignalBlocker still(across);
  QTreeView::scrollTo(index, hint);
  across->setValue(x);
}
