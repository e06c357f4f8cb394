// The main window's tree, list, status bar, grouping and busy state.
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTreeView>
#include <unordered_set>

#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "forms/GroupTreeModel.h"
#include "forms/MainRules.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"

namespace {

// A submenu is usable when it is enabled and one of its commands has a handler.
void EnableMenu(const TMainWin& win, QMenu* menu, bool on) {
  // The submenu counts as usable when any item has a bound command or is itself an enabled
  // submenu. A menu with only unbound items stays disabled even when on is true.
  bool any = false;
  for (QAction* a : menu->actions())
    any = any || win.CommandBound(a) || (a->menu() && a->menu()->isEnabled());
  // Both the item that opens the submenu and the menu itself are switched, so neither can be
  // reached while disabled.
  menu->menuAction()->setEnabled(on && any);
  menu->setEnabled(on && any);
}

}  // namespace

// Each Qt signal goes through classlib::Guarded to a handler. The event filters installed at the
// end feed eventFilter, which needs both views and their viewports: keys arrive at the view, mouse
// presses at the viewport.
void TMainWin::ConnectViewCommands() {
  // All grouping items share one handler, which tells the modes apart by the sender's tag.
  for (QAction* a : GroupByMenu->actions()) BindCommand(a, [this](QObject* s) { GroupByClick(s); });
  BindCommand(UpdateMenu, [this](QObject* s) { UpdateMenuClick(s); });
  BindCommand(AutoUpdate, [this](QObject* s) { AutoUpdateClick(s); });

  connect(Tree, &QAbstractItemView::clicked, this,
          [this] { classlib::Guarded(this, [&] { TreeClick(Tree); }); });
  connect(TabGroupBy, &QTabBar::currentChanged, this,
          [this](int index) { classlib::Guarded(this, [&] { TabGroupByChange(index); }); });
  connect(List, &QAbstractItemView::doubleClicked, this,
          [this] { classlib::Guarded(this, [&] { ListDblClick(List); }); });
  connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { classlib::Guarded(this, [&] { ListClick(List); }); });
  // Emptying or refilling the list drops its selection without a selection signal; the commands
  // on selected rows must follow all the same.
  connect(ListModel, &QAbstractItemModel::modelReset, this,
          [this] { classlib::Guarded(this, [&] { ListClick(List); }); });
  connect(List->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { classlib::Guarded(this, [&] { ListColumnClick(column); }); });
  Tree->installEventFilter(this);
  Tree->viewport()->installEventFilter(this);
  List->installEventFilter(this);
  List->viewport()->installEventFilter(this);
}

bool TMainWin::eventFilter(QObject* watched, QEvent* event) {
  // Tree keys are handled on release, after the view has moved its current node, so TreeKeyUp sees
  // the new node.
  if (watched == Tree && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    classlib::Guarded(this, [&] { TreeKeyUp(key); });
  } else if (watched == List && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Only these three keys are taken from the list. Returning true stops the view from also
    // acting on them; other keys go on to the base filter and the view's own navigation.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete) {
      classlib::Guarded(this, [&] { ListKeyDown(key); });
      return true;
    }
  } else if (watched == Tree->viewport() &&
             (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
             static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    // A right click selects no node: the tree and the list keep showing the same group. The
    // pop-up still comes, for the node under the mouse.
    return true;
  } else if (watched == List->viewport() && event->type() == QEvent::MouseButtonRelease) {
    // The release is not consumed, so the view still gets it, and ListMouseUp then updates the
    // commands for the resulting selection.
    classlib::Guarded(this, [&] { ListMouseUp(List); });
  }
  return classlib::TMainForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- busy state

void TMainWin::SetBusy(bool on) {
  if (on) {
    // Nested calls only count. With BusyCount going 0, 1, 2, 1, 0, only the first call saves the
    // cursor and disables windows, and only the last restores them.
    if (BusyCount++ != 0) return;
    SavedCursor = classlib::Screen().Cursor();
    busyDisabled_.clear();
    // Only windows enabled at this moment are disabled and remembered, so a window that was
    // already disabled stays so afterwards. QPointer skips windows destroyed in the meantime.
    for (const QPointer<QWidget>& w : busyWindows_)
      if (w && w->isEnabled()) {
        w->setEnabled(false);
        busyDisabled_.push_back(w);
      }
    classlib::Screen().SetCursor(classlib::crHourGlass);
  } else {
    if (--BusyCount != 0) return;
    for (const QPointer<QWidget>& w : busyDisabled_)
      if (w) w->setEnabled(true);
    busyDisabled_.clear();
    // The cursor saved by the outermost call is put back.
    classlib::Screen().SetCursor(SavedCursor);
  }
}

// ---------------------------------------------------------------- status bar

void TMainWin::UpdateStatus() {
  // The totals are refreshed before they are shown.
  DB->UpdateStats();
  // The first panel stays blank while the catalogue is saved.
  StatusPanels[0]->setText(Saved ? QString() : QString::fromStdString(GetLocaleStr(69, "Modified")));
  StatusPanels[1]->setText(QString::fromStdString(SizeStatusText(DB->TotalBytes)));
  StatusPanels[2]->setText(
      QString::fromStdString(LengthStatusText(DB->TotalSeconds, GetLocaleStr(183, "total track length"))));
  StatusPanels[3]->setText(
      QString::fromStdString(CountStatusText(DB->RecordCount, GetLocaleStr(70, "files in database"))));
  // Search and select-all need at least one record.
  const bool any = DB->RecordCount > 0;
  EnableCommand(Search, any);
  EnableCommand(SearchButton, any);
  EnableCommand(SelectAllMenu, any);
}

// ---------------------------------------------------------------- columns

void TMainWin::SetupColumns(QTreeView* view) {
  // Only a view whose model is a TrackListModel gets columns; a null view or any other model
  // returns unchanged.
  auto* model = view ? qobject_cast<TrackListModel*>(view->model()) : nullptr;
  if (!model) return;
  std::vector<ColumnId> ids;
  std::vector<QString> captions;
  // The stored count is clamped to 0..MaxColumns, so Columns is never read past its end, even with
  // damaged settings.
  const int count = std::clamp<int>(Settings->ColumnCount, 0, MaxColumns);
  for (int i = 0; i < count; ++i) {
    ids.push_back(Settings->Columns[i]);
    captions.push_back(QString::fromStdString(Prefs::GetColumnName(Settings->Columns[i])));
  }
  // Only the main list has the extra marked column at index 0, so the setting columns are shifted
  // by one there.
  const bool withMarked = view == List;
  model->SetColumns(withMarked, QString::fromStdString(GetLocaleStr(117, "Marked")), ids, captions);
  QHeaderView* header = view->header();
  const int first = withMarked ? 1 : 0;
  // The marked column gets its hinted width. The other columns are either fitted to their content
  // or set to 70 pixels each.
  if (withMarked) header->resizeSection(0, header->sectionSizeHint(0));
  for (int c = first; c < model->columnCount(); ++c) {
    if (Settings->ColumnAutoResize)
      view->resizeColumnToContents(c);
    else
      header->resizeSection(c, 70);
  }
  if (view == List) {
    // A sort column beyond the new columns moves to 1, the first setting column, or to 0 when the
    // model has a single column. For example, SortColumn 5 with three columns becomes 1.
    if (SortColumn >= model->columnCount()) SortColumn = model->columnCount() > 1 ? 1 : 0;
    header->setSortIndicator(SortColumn, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

void TMainWin::ApplyColumnWidths() {
  // Widths are applied only to fixed columns; with auto-resize, ShowGroup fits them to their
  // content.
  if (Settings->ColumnAutoResize) return;
  // ColumnWidths[0] belongs to list column 1, because column 0 is the marked column; the bound c -
  // 1 < MaxColumns keeps the index inside the array.
  for (int c = 1; c < ListModel->columnCount() && c - 1 < MaxColumns; ++c)
    List->header()->resizeSection(c, ColumnWidths[c - 1]);
}

// ---------------------------------------------------------------- tree

void TMainWin::RegroupAll() {
  // The views let go of the old groups before they are freed.
  ListModel->Clear();
  // ShownNode is cleared together with the tree, so it never points to a freed group.
  TreeModel->Clear();
  ShownNode = QPersistentModelIndex();
  DB->Regroup(GroupBy, nullptr);
}

// The database's groups are shown with no node displayed yet, and the list stays empty and
// disabled until TreeClick shows a group.
void TMainWin::FillTree() {
  ListModel->Clear();
  TreeModel->SetGroups(&DB->Groups);
  ShownNode = QPersistentModelIndex();
  List->setEnabled(false);
}

void TMainWin::TreeClick(QObject*) {
  // The list is rebuilt only when the current node is also selected and differs from the one
  // shown. Clicking the shown node again keeps the list and its selection.
  const QModelIndex selected = Tree->selectionModel()->currentIndex();
  if (selected.isValid() && Tree->selectionModel()->isSelected(selected) &&
      selected != QModelIndex(ShownNode)) {
    BusyScope busy(*this);
    ShownNode = selected;
    ShowGroup();
  }
  // The commands follow the list's selection in every case, including right after a refill.
  ListClick(List);
}

QModelIndex TMainWin::TreePopupNode() const {
  // A node recorded under the mouse for the pop-up takes precedence over the selected node; with
  // neither, the result is invalid.
  if (popupNode_.isValid()) return popupNode_;
  const QModelIndex selected = Tree->selectionModel()->currentIndex();
  return selected.isValid() && Tree->selectionModel()->isSelected(selected) ? selected : QModelIndex();
}

void TMainWin::TreeKeyUp(int key) {
  // Only the up and down arrows change the node here; other keys leave the list as it is.
  if (key == Qt::Key_Up || key == Qt::Key_Down) TreeClick(Tree);
}

void TMainWin::ShowTree(int position) {
  FillTree();
  if (TreeModel->NodeCount() > 0) {
    // A remembered position past the end of the new tree falls back to the first node; position 7
    // in a 5-node tree selects node 0.
    const QModelIndex node = TreeModel->IndexAtPosition(position < TreeModel->NodeCount() ? position : 0);
    Tree->setCurrentIndex(node);
    Tree->scrollTo(node);
  }
  // FillTree cleared ShownNode, so this click always shows the group of the new current node.
  TreeClick(Tree);
}

void TMainWin::UpdateMenuClick(QObject*) {
  // The shown node's position is taken before RegroupAll frees it, and a negative result becomes
  // 0.
  const int position = std::max(0, TreeModel->PositionOf(ShownNode));
  RegroupAll();
  ShowTree(position);
}

void TMainWin::AutoUpdateClick(QObject*) {
  // The item toggles its own check mark; Update is for refreshing by hand.
  EnableCommand(UpdateMenu, !AutoUpdate->isChecked());
}

void TMainWin::SetGroupByChecks() {
  const QList<QAction*> items = GroupByMenu->actions();
  // A mode outside the menu's range leaves every check mark as it was.
  if (GroupBy >= 0 && GroupBy < items.size()) items[GroupBy]->setChecked(true);
}

void TMainWin::GroupByClick(QObject* Sender) {
  BusyScope busy(*this);
  const int mode = TagOf(Sender);
  // A tag outside gmAlbum..gmPath falls back to gmAlbum.
  GroupBy = mode >= gmAlbum && mode <= gmPath ? mode : gmAlbum;
  SetGroupByChecks();
  RegroupAll();
  FillTree();
  // The blocker keeps this tab change from calling TabGroupByChange and starting a second regroup.
  const QSignalBlocker block(TabGroupBy);
  TabGroupBy->setCurrentIndex(GroupBy);
}

void TMainWin::TabGroupByChange(int index) {
  const QList<QAction*> items = GroupByMenu->actions();
  // A tab's index is both the grouping mode and the menu item's index; choosing the tab of the
  // current mode does nothing.
  if (index >= 0 && index < items.size() && index != GroupBy) GroupByClick(items[index]);
}

void TMainWin::RecordChanged(DBRecord* record, TrackRef* oldRef, int row) {
  // An old reference that is still its record's own Ref is unlinked through the database. Any
  // other reference is removed from the tree and freed here.
  if (oldRef) {
    DBRecord* owner = oldRef->Record;
    if (owner && owner->Ref == oldRef) {
      DB->UnlinkTrackRef(owner);
    } else {
      RemoveNode(oldRef);
      FreeTrackRef(oldRef);
    }
  }
  if (!record) {
    // The whole tree is rebuilt: the views must not keep the freed groups, Auto-update or not.
    UpdateMenuClick(this);
    return;
  }
  // With a record, only its row is repainted here. The full tree rebuild happens only when
  // Auto-update is checked; otherwise it waits for the Update command.
  DB->Regroup(GroupBy, record);
  if (row >= 0) ListModel->RowsChanged(row, row);
  if (AutoUpdate->isChecked()) UpdateMenuClick(this);
}

// ---------------------------------------------------------------- list

void TMainWin::AddGroupTracks(const GroupNode* group, std::vector<DBRecord*>& rows) const {
  // Each list ends with a node whose Next is null, and that node is not visited. The group's own
  // tracks come first, then each child group's tracks, depth first.
  for (ListNode* n = group->Tracks.Head; n->Next; n = n->Next) rows.push_back(AsTrackRef(n)->Record);
  for (ListNode* n = group->Children.Head; n->Next; n = n->Next) AddGroupTracks(AsGroup(n), rows);
}

void TMainWin::ShowGroup() {
  std::vector<DBRecord*> rows;
  // An invalid ShownNode yields no group, and so an empty list.
  if (const GroupNode* group = TreeModel->GroupAt(ShownNode)) AddGroupTracks(group, rows);
  SortRecords(rows, ListModel->ColumnIdAt(SortColumn), SortDescending);
  const bool any = !rows.empty();
  ListModel->SetRows(std::move(rows));
  // An empty group leaves the list disabled.
  List->setEnabled(any);
  if (any && Settings->ColumnAutoResize)
    for (int c = 1; c < ListModel->columnCount(); ++c) List->resizeColumnToContents(c);
}

DBRecord* TMainWin::RecordAt(int index) const {
  return ListModel->RecordAt(index);
}

std::vector<int> TMainWin::SelectedRows() const {
  std::vector<int> rows;
  // A row can appear in more than one range, so the rows are sorted and duplicates dropped. The
  // result is ascending and has no repeats.
  for (const QItemSelectionRange& range : List->selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TMainWin::ListClick(QObject*) {
  const bool selected = List->selectionModel()->hasSelection();
  for (QAction* a : {PropertiesMenu, RemoveSelected, DeleteSelected, MarkMenu, DeselectMenu, CategoryMenu,
                     PropertiesButton, DeleteButton})
    EnableCommand(a, selected);
  for (QMenu* m : {SearchAmazonMenu, SearchAmazonUk, SearchAmazonGermany, SearchAmazonFrance, SearchonCDDB})
    EnableMenu(*this, m, selected);
  bool any = false;
  // The pop-up is enabled only when there is a selection and at least one item has a bound
  // command.
  for (QAction* a : ListPopup->actions()) any = any || CommandBound(a);
  ListPopup->setEnabled(selected && any);
}

void TMainWin::ListMouseUp(QObject* Sender) {
  ListClick(Sender);
}

void TMainWin::ListKeyDown(int key) {
  // Return and Enter behave like a double click.
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    ListDblClick(List);
  else if (key == Qt::Key_Delete)
    // The Delete key removes from the catalogue only; it never deletes a file.
    RunCommandOf(RemoveSelected, List);
}

void TMainWin::ListDblClick(QObject* Sender) {
  // The setting picks the command; any other value does nothing.
  switch (Settings->DoubleClickAction) {
    case daProperties:
      RunCommandOf(PropertiesMenu, Sender);
      break;
    case daPlay:
      RunCommandOf(PlayinWinAmp911, Sender);
      break;
    case daEnqueue:
      RunCommandOf(EnqueueinWinAmp921, Sender);
      break;
    default:
      break;
  }
}

void TMainWin::ListColumnClick(int column) {
  // Clicking the sorted column again reverses its direction, while a new column keeps the current
  // direction.
  if (column == SortColumn)
    SortDescending = !SortDescending;
  else
    SortColumn = column;
  SortList();
}

void TMainWin::SortList() {
  List->header()->setSortIndicator(SortColumn, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  // With no rows, only the header's indicator changes.
  if (ListModel->rowCount() == 0) return;
  // The selection and the current row follow their records through the new order.
  const std::vector<int> selectedRows = SelectedRows();
  // Records are kept by pointer, because their row numbers change with the sort.
  std::unordered_set<const DBRecord*> selected;
  for (int r : selectedRows) selected.insert(ListModel->RecordAt(r));
  const DBRecord* current = ListModel->RecordAt(List->currentIndex().row());
  ListModel->SortBy(SortColumn, SortDescending);
  QItemSelection selection;
  const std::vector<DBRecord*>& rows = ListModel->Rows();
  const int last = ListModel->columnCount() - 1;
  int currentRow = -1;
  // Each run of adjacent selected rows becomes one range. For example, rows A,B,C,D with B and C
  // selected, sorted to C,A,B,D, give the ranges 0..0 and 2..2.
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (rows[r] == current) currentRow = r;
    if (!selected.count(rows[r])) continue;
    int end = r;
    while (end + 1 < static_cast<int>(rows.size()) && selected.count(rows[end + 1])) {
      ++end;
      if (rows[end] == current) currentRow = end;
    }
    // Each range spans every column, so whole rows are selected.
    selection.select(ListModel->index(r, 0), ListModel->index(end, last));
    r = end;
  }
  if (currentRow >= 0)
    List->selectionModel()->setCurrentIndex(ListModel->index(currentRow, 0), QItemSelectionModel::NoUpdate);
  List->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
