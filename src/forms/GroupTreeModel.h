#pragma once
// The catalogue's group tree as a tree model: one row per GroupNode, its Name as text. The shape is
// taken when the groups are set, so the model never walks lists that changed behind it; set the
// groups again after every rebuild of the tree, and Clear before the groups are freed.
#include <QAbstractItemModel>
#include <vector>

struct GroupNode;
struct ListHead;

class GroupTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit GroupTreeModel(QObject* parent = nullptr);

  // The top level of the tree to show (null: none).
  void SetGroups(const ListHead* groups);
  void Clear() { SetGroups(nullptr); }
  GroupNode* GroupAt(const QModelIndex& index) const;
  // Every node counts; tree order is depth first, parents before children.
  int NodeCount() const { return static_cast<int>(nodes_.size()); }
  QModelIndex IndexAtPosition(int position) const;
  int PositionOf(const QModelIndex& index) const;  // -1 for an invalid index

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

 private:
  // Nodes in breadth-first order, so the children of a node are one contiguous run.
  struct Node {
    GroupNode* group;
    int parent;      // node index, -1 at the top
    int row;         // place among its siblings
    int firstChild;  // node index of the first child
    int childCount;
    int position;  // place in tree order
  };
  QModelIndex IndexOfNode(int node) const;
  std::vector<Node> nodes_;
  int topCount_ = 0;
  std::vector<int> byPosition_;  // tree order -> node index
};
