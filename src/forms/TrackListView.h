#pragma once
// The view of a track list. Rows are chosen whole, so choosing one (a click, the arrow keys) scrolls
// it into view from top to bottom only: the columns stay where the person scrolled them.
#include <QTreeView>

class TrackListView : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
};
