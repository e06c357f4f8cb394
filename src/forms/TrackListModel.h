#pragma once
// The rows of a track list: record pointers, formatted into cell texts only when a cell is painted.
// The main list shows a Marked column of check boxes first; the selection window's list has none.
// Views must be given an empty list (Clear) before the records they show are freed.
#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "catalogue/Columns.h"

class DBRecord;

class TrackListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Ticking or clearing a box in the Marked column; the handler marks or unmarks the record.
  using CheckHandler = std::function<void(DBRecord* record, bool checked)>;

  explicit TrackListModel(QObject* parent = nullptr);

  // The columns: the Marked column (captioned markedCaption) when withMarked, then one per id.
  void SetColumns(bool withMarked, const QString& markedCaption, const std::vector<ColumnId>& ids,
                  const std::vector<QString>& captions);
  bool HasMarkedColumn() const { return withMarked_; }
  // The ColumnId a list column shows; -1 for the Marked column and outside the columns.
  int ColumnIdAt(int column) const;

  void SetRows(std::vector<DBRecord*> rows);
  void Clear() { SetRows({}); }
  const std::vector<DBRecord*>& Rows() const { return rows_; }
  DBRecord* RecordAt(int row) const;
  // The first row showing the record, or -1.
  int RowOf(const DBRecord* record) const;
  void RemoveRowAt(int row);
  // Sorts the rows by a list column; rows that compare equal keep their order.
  void SortBy(int column, bool descending);
  // The rows' texts or marks changed: repaint.
  void RowsChanged(int first = 0, int last = -1);

  // Without a handler the check boxes only show the marks.
  void SetCheckHandler(CheckHandler handler) { onCheck_ = std::move(handler); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<DBRecord*> rows_;
  bool withMarked_ = false;
  std::vector<ColumnId> ids_;
  std::vector<QString> captions_;  // one per list column
  CheckHandler onCheck_;
};
