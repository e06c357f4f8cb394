/*
 * Serves a vector of record pointers as a flat table; the model never deletes them. List columns
 * map onto ColumnIds, shifted by one when a Marked column leads. CellText produces cell text only
 * when a view asks. Replacing or sorting rows resets the model, removing one row sends row-removal
 * notifications, and ticking a box goes through the check handler.
 */
#include "forms/TrackListModel.h"

#include "forms/MainRules.h"
#include "tracks/Dbrecord.h"

TrackListModel::TrackListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Captions pair with ids by position: missing ones become empty and extra ones are dropped. With
// withMarked, 3 ids and 2 captions, captions_ holds markedCaption, both captions and an empty one,
// so the list has 4 columns.
void TrackListModel::SetColumns(bool withMarked, const QString& markedCaption,
                                const std::vector<ColumnId>& ids, const std::vector<QString>& captions) {
  beginResetModel();
  withMarked_ = withMarked;
  ids_ = ids;
  captions_.clear();
  if (withMarked) captions_.push_back(markedCaption);
  for (size_t i = 0; i < ids.size(); ++i) captions_.push_back(i < captions.size() ? captions[i] : QString());
  endResetModel();
}

int TrackListModel::ColumnIdAt(int column) const {
  // With the Marked column, list column 0 gives i = -1 and so -1, and list column 2 gives ids_[1].
  const int i = column - (withMarked_ ? 1 : 0);
  return i >= 0 && i < static_cast<int>(ids_.size()) ? ids_[i] : -1;
}

void TrackListModel::SetRows(std::vector<DBRecord*> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

DBRecord* TrackListModel::RecordAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row] : nullptr;
}

int TrackListModel::RowOf(const DBRecord* record) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == record) return static_cast<int>(i);
  return -1;
}

void TrackListModel::RemoveRowAt(int row) {
  // Rows outside the range are ignored. Unlike a reset, row-removal notifications let views keep
  // persistent indexes on the other rows.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TrackListModel::SortBy(int column, bool descending) {
  // Persistent indexes (the selection) are the caller's: a reset drops them, and the caller puts
  // back what it needs by record.
  beginResetModel();
  SortRecords(rows_, ColumnIdAt(column), descending);
  endResetModel();
}

void TrackListModel::RowsChanged(int first, int last) {
  if (rows_.empty()) return;
  // Only last is clamped. With 10 rows, RowsChanged(3) repaints rows 3 to 9 in every column.
  if (last < 0 || last >= static_cast<int>(rows_.size())) last = static_cast<int>(rows_.size()) - 1;
  emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrackListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
  const DBRecord* r = RecordAt(index.row());
  if (!r) return {};
  const bool marked = withMarked_ && index.column() == 0;
  if (role == Qt::DisplayRole) {
    // The Marked column shows only its check box, never text.
    if (marked) return {};
    return QString::fromStdString(CellText(*r, ColumnIdAt(index.column())));
  }
  if (role == Qt::CheckStateRole && marked) return (r->Flags & MarkedFlag) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TrackListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  DBRecord* r = RecordAt(index.row());
  // The model stores nothing itself. The handler changes the record, and dataChanged makes the
  // view read the flag back through data.
  if (!r || role != Qt::CheckStateRole || !withMarked_ || index.column() != 0 || !onCheck_) return false;
  onCheck_(r, value.toInt() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < static_cast<int>(captions_.size()) ? captions_[section] : QVariant();
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Checkable only when setData can take the change, that is when a handler is set.
  if (withMarked_ && index.column() == 0 && onCheck_) f |= Qt::ItemIsUserCheckable;
  return f;
}
