/*
 * Flattens the catalogue's group tree into a vector of nodes and serves it to Qt views. SetGroups
 * stores the top groups first, then appends each node's children in turn, so every node's children
 * form one contiguous run starting at firstChild. A second pass gives every node its depth-first
 * position. Each model index carries its node's place in nodes_ as its internal id, so parent,
 * rowCount and data look nodes up directly.
 */
#include "forms/GroupTreeModel.h"

#include <QString>

#include "catalogue/Dbmanager.h"

GroupTreeModel::GroupTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void GroupTreeModel::SetGroups(const ListHead* groups) {
  beginResetModel();
  nodes_.clear();
  byPosition_.clear();
  topCount_ = 0;
  if (groups) {
    // The loop stops at the node whose Next is null, so that last link is never taken as a group.
    for (ListNode* n = groups->Head; n && n->Next; n = n->Next)
      nodes_.push_back({AsGroup(n), -1, topCount_++, 0, 0, 0});
    // nodes_ grows while this loop runs, so children appended here are visited in turn; indices
    // are used because push_back may move the elements.
    for (size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i].firstChild = static_cast<int>(nodes_.size());
      int row = 0;
      for (ListNode* n = nodes_[i].group->Children.Head; n && n->Next; n = n->Next)
        nodes_.push_back({AsGroup(n), static_cast<int>(i), row++, 0, 0, 0});
      nodes_[i].childCount = row;
    }
    // Tree order: depth first over the breadth-first runs.
    byPosition_.reserve(nodes_.size());
    std::vector<int> stack;
    // Nodes are pushed in reverse so they pop in row order. Example: tops A and B, with A's
    // children a1 and a2, get positions A 0, a1 1, a2 2, B 3.
    for (int i = topCount_ - 1; i >= 0; --i) stack.push_back(i);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      nodes_[i].position = static_cast<int>(byPosition_.size());
      byPosition_.push_back(i);
      for (int c = nodes_[i].childCount - 1; c >= 0; --c) stack.push_back(nodes_[i].firstChild + c);
    }
  }
  endResetModel();
}

GroupNode* GroupTreeModel::GroupAt(const QModelIndex& index) const {
  // An index from another model carries an id that means nothing in nodes_.
  if (!index.isValid() || index.model() != this) return nullptr;
  return nodes_[index.internalId()].group;
}

QModelIndex GroupTreeModel::IndexOfNode(int node) const {
  return createIndex(nodes_[node].row, 0, static_cast<quintptr>(node));
}

QModelIndex GroupTreeModel::IndexAtPosition(int position) const {
  if (position < 0 || position >= static_cast<int>(byPosition_.size())) return {};
  return IndexOfNode(byPosition_[position]);
}

int GroupTreeModel::PositionOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  return nodes_[index.internalId()].position;
}

QModelIndex GroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row < topCount_ ? IndexOfNode(row) : QModelIndex();
  const Node& p = nodes_[parent.internalId()];
  return row < p.childCount ? IndexOfNode(p.firstChild + row) : QModelIndex();
}

QModelIndex GroupTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int p = nodes_[child.internalId()].parent;
  return p < 0 ? QModelIndex() : IndexOfNode(p);
}

int GroupTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return topCount_;
  return parent.column() == 0 ? nodes_[parent.internalId()].childCount : 0;
}

int GroupTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool GroupTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant GroupTreeModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return QString::fromStdString(nodes_[index.internalId()].group->Name);
}
