// The main window's marking, selection and removal commands.
#include <QAction>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "app/Askremove.h"
#include "app/Main.h"
#include "app/Misc.h"
#include "catalogue/Dbmanager.h"
#include "forms/GroupTreeModel.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"
#include "platform/Drives.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "tools/Selectionwin.h"

namespace {

// The space bar ticks or clears the check box of the current row, whichever column has the focus.
class SpaceToMark : public QObject {
 public:
  explicit SpaceToMark(TMainWin* win) : QObject(win), win_(win) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space ||
        static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
      return false;
    DBRecord* record = win_->ListModel->RecordAt(win_->List->currentIndex().row());
    if (!record) return false;
    classlib::Guarded(win_, [&] {
      win_->ListChange(record, !(record->Flags & MarkedFlag));
      win_->ListModel->RowsChanged(win_->List->currentIndex().row(), win_->List->currentIndex().row());
    });
    return true;
  }

 private:
  TMainWin* win_;
};

// The removal question, asked once per track until the user answers Yes to all.
class RemovalQuestion {
 public:
  RemovalQuestion(TMainWin* owner, bool physical) : ask_(new TAskRemoveWin(owner)), physical_(physical) {
    ask_->FinishCreate();
  }
  // arYes, arNo or arCancel.
  int Ask(const DBRecord& record) {
    if (yesToAll_) return TAskRemoveWin::arYes;
    const std::string question = physical_ ? GetLocaleStr(122, "Do you really want to delete the file '%s'?")
                                           : GetLocaleStr(58, "Do you really want to remove the track '%s'?");
    ask_->Msg->setText(QString::fromStdString(platform::Substitute(question, {record.FileName.view()})));
    const int answer = ask_->Ask();
    if (answer != TAskRemoveWin::arYesToAll) return answer;
    yesToAll_ = true;
    return TAskRemoveWin::arYes;
  }

 private:
  classlib::FormPtr<TAskRemoveWin> ask_;
  bool physical_;
  bool yesToAll_ = false;
};

// One message for the command: the tracks are gone from the catalogue, so it is the only trace of
// the files that stay.
void ReportUndeleted(const std::vector<std::string>& undeleted) {
  if (undeleted.empty()) return;
  const size_t n = undeleted.size();
  const std::string heading = std::to_string(n) + (n == 1 ? " file was" : " files were") +
                              " not deleted, though " + (n == 1 ? "its track was" : "their tracks were") +
                              " removed from the catalogue:";
  std::vector<std::string> entries;
  entries.reserve(n);
  for (const std::string& entry : undeleted) entries.push_back(entry + ".");
  platform::ShowListMessage("Musdex", platform::EntryListMessage(heading, entries), platform::Buttons::Ok,
                            platform::Icon::Warning);
}

}  // namespace

void TMainWin::ConnectMarkCommands() {
  ListModel->SetCheckHandler([this](DBRecord* record, bool checked) {
    classlib::Guarded(this, [&] { ListChange(record, checked); });
  });
  List->installEventFilter(new SpaceToMark(this));
  for (QAction* a : {MarkMenu, Mark641, DeselectMenu, DeselectPopMenu})
    BindCommand(a, [this](QObject* s) { MarkMenuClick(s); });
  BindCommand(MarkedClear, [this](QObject* s) { MarkedClearClick(s); });
  BindCommand(SelectionShow, [this](QObject* s) { SelectionShowClick(s); });
  BindCommand(Addtoselection1, [this](QObject* s) { Addtoselection1Click(s); });
  BindCommand(SelectAllMenu, [this](QObject* s) { SelectAllMenuClick(s); });
  for (QAction* a : {RemoveSelected, DeleteSelected, DeleteButton})
    BindCommand(a, [this](QObject* s) { RemoveSelectedClick(s); });
  for (QAction* a : {MarkedRemove, PhysicallyDelete})
    BindCommand(a, [this](QObject* s) { MarkedRemoveClick(s); });
  for (QAction* a : MarkedExport->actions()) BindCommand(a, [this](QObject* s) { ExportClick(s); });
  // The submenu itself is disabled too, or enabling the window again would enable its item.
  MarkedExport->setEnabled(false);
}

// ---------------------------------------------------------------- marks

void TMainWin::MarkRecord(DBRecord* record) {
  if (!record || (record->Flags & MarkedFlag)) return;
  if (SelectionWin) SelectionWin->AddRecord(record);
  record->Flags |= MarkedFlag;
}

void TMainWin::UnmarkRecord(DBRecord* record) {
  if (!record || !(record->Flags & MarkedFlag)) return;
  if (SelectionWin) SelectionWin->RemoveRecord(record);
  record->Flags &= ~MarkedFlag;
}

void TMainWin::EnableMarkedMenu(bool on) {
  // Marking a million tracks calls this once per track.
  if (markedMenuOn_ == on) return;
  markedMenuOn_ = on;
  for (QAction* a : {MarkedClear, SelectionShow, Play, MarkedRemove, PhysicallyDelete, MarkedCategory})
    EnableCommand(a, on);
  MarkedExport->menuAction()->setEnabled(on);
  MarkedExport->setEnabled(on);
}

void TMainWin::UncheckAll() {
  // The boxes are drawn from the marks, which the caller has cleared.
  ListModel->RowsChanged();
}

void TMainWin::UncheckRecord(DBRecord*) {
  ListModel->RowsChanged();
}

void TMainWin::SelectionShowClick(QObject*) {
  if (!SelectionWin) return;
  SelectionWin->Show();
  SelectionWin->raise();
  SelectionWin->activateWindow();
}

void TMainWin::MarkGroup(const GroupNode* group) {
  if (!group) return;
  for (ListNode* n = group->Tracks.Head; n->Next; n = n->Next) MarkRecord(AsTrackRef(n)->Record);
  for (ListNode* n = group->Children.Head; n->Next; n = n->Next) MarkGroup(AsGroup(n));
}

void TMainWin::ListChange(DBRecord* record, bool checked) {
  if (!record) return;
  const bool marked = record->Flags & MarkedFlag;
  if (marked && !checked)
    UnmarkRecord(record);
  else if (checked && !marked)
    MarkRecord(record);
}

void TMainWin::MarkMenuClick(QObject* Sender) {
  const bool unmark = Sender == DeselectMenu || Sender == DeselectPopMenu;
  for (int row : SelectedRows()) {
    DBRecord* record = ListModel->RecordAt(row);
    if (unmark)
      UnmarkRecord(record);
    else
      MarkRecord(record);
  }
  ListModel->RowsChanged();
}

void TMainWin::MarkedClearClick(QObject*) {
  for (DBRecord* record : DB->Records) UnmarkRecord(record);
  UncheckAll();
}

void TMainWin::Addtoselection1Click(QObject*) {
  const QModelIndex node = TreePopupNode();
  if (!node.isValid()) return;
  MarkGroup(TreeModel->GroupAt(node));
  // The rows show the new marks: the boxes are drawn from them, so the group already listed is
  // only painted again; the selected one is listed. A group the tree does not select is not
  // listed, so that the tree and the list show the same group.
  const QModelIndex selected = Tree->selectionModel()->currentIndex();
  if (node == QModelIndex(ShownNode) || node != selected || !Tree->selectionModel()->isSelected(node)) {
    ListModel->RowsChanged();
    return;
  }
  ShownNode = node;
  ShowGroup();
  ListClick(List);
}

void TMainWin::SelectAllMenuClick(QObject*) {
  List->selectAll();
  ListClick(List);
}

// ---------------------------------------------------------------- removal

Availability TMainWin::DeleteTrackFile(DBRecord* record, std::string* stays) {
  if (!record || record->DriveType == platform::dtCdrom) return Availability::Missing;
  const Availability reach = CheckAvailable(record);
  if (reach != Availability::Available) return reach;
  const std::string path = record->FullPath.str();
  std::string why = OwnTrackFileProblem(*record);
  if (why.empty()) {
    const int err = platform::RemoveFile(path);
    if (err != 0 && err != ENOENT) why = std::strerror(err);
  }
  if (!why.empty() && stays) *stays = "\"" + path + "\": " + why;
  return reach;
}

void TMainWin::DropRecords(const std::vector<DBRecord*>& records) {
  if (records.empty()) return;
  // The list lets go of the records first; rows that stay keep their selection.
  const std::unordered_set<const DBRecord*> gone(records.begin(), records.end());
  std::unordered_set<const DBRecord*> selected;
  for (int row : SelectedRows()) selected.insert(ListModel->RecordAt(row));
  std::vector<DBRecord*> rows;
  rows.reserve(ListModel->Rows().size());
  for (DBRecord* record : ListModel->Rows())
    if (!gone.count(record)) rows.push_back(record);
  ListModel->SetRows(std::move(rows));
  QItemSelection selection;
  const int last = ListModel->columnCount() - 1;
  for (int r = 0; r < ListModel->rowCount(); ++r)
    if (selected.count(ListModel->RecordAt(r)))
      selection.select(ListModel->index(r, 0), ListModel->index(r, last));
  List->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  for (DBRecord* record : records) UnmarkRecord(record);
  DB->RemoveRecords(records);
}

std::vector<DBRecord*> TMainWin::AskRemovals(const std::vector<DBRecord*>& candidates, bool physical,
                                             std::vector<std::string>& undeleted) {
  RemovalQuestion question(this, physical);
  std::vector<DBRecord*> removed;
  for (DBRecord* record : candidates) {
    const int answer = question.Ask(*record);
    if (answer == TAskRemoveWin::arCancel) break;
    if (answer != TAskRemoveWin::arYes) continue;
    std::string stays;
    // The medium question given up ends the removal: this track stays, those before are gone.
    if (physical && DeleteTrackFile(record, &stays) == Availability::Cancelled) break;
    if (!stays.empty() && std::find(undeleted.begin(), undeleted.end(), stays) == undeleted.end())
      undeleted.push_back(stays);
    removed.push_back(record);
  }
  return removed;
}

void TMainWin::RemoveSelectedClick(QObject* Sender) {
  // Only Edit/Physically delete deletes files; the Delete key and the tool button never do.
  const bool physical = Sender == DeleteSelected;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  std::vector<DBRecord*> candidates;
  for (int row : rows) candidates.push_back(ListModel->RecordAt(row));
  std::vector<std::string> undeleted;
  const std::vector<DBRecord*> removed = AskRemovals(candidates, physical, undeleted);
  DropRecords(removed);
  if (ListModel->rowCount() == 0) List->setEnabled(false);
  if (!removed.empty()) {
    Saved = false;
    UpdateStatus();
  }
  ListClick(List);
  ReportUndeleted(undeleted);
}

void TMainWin::MarkedRemoveClick(QObject* Sender) {
  const bool physical = Sender == PhysicallyDelete;
  std::vector<DBRecord*> removed;
  std::vector<std::string> undeleted;
  {
    BusyScope busy(*this);
    std::vector<DBRecord*> marked;
    for (DBRecord* record : DB->Records)
      if (record->Flags & MarkedFlag) marked.push_back(record);
    removed = AskRemovals(marked, physical, undeleted);
    DropRecords(removed);
  }
  if (!removed.empty()) {
    // The whole tree is rebuilt and shown again, Auto-update or not.
    RecordChanged(nullptr, nullptr);
    Saved = false;
    UpdateStatus();
  }
  ReportUndeleted(undeleted);
}
