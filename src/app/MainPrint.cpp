// The printed listing's commands: the listing is filled from the group tree, then printed on its
// own thread or previewed.
#include <QProgressDialog>
#include <vector>

#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "tools/Dbrep.h"

void TMainWin::ConnectPrintCommands() {
  BindCommand(Print1691, [this](QObject* s) { Print1691Click(s); });
  BindCommand(Printpreview1701, [this](QObject* s) { Printpreview1701Click(s); });
}

void TMainWin::FillReport() {
  if (!DBRep || !DBRep->ClearRecords()) return;
  for (ListNode* n = DB->Groups.Head; n->Next; n = n->Next) AddGroupToReport(AsGroup(n));
}

void TMainWin::AddGroupToReport(const GroupNode* group) {
  std::vector<DBRecord*> rows;
  AddGroupTracks(group, rows);
  for (const DBRecord* record : rows) DBRep->AddRecord(*record);
}

bool TMainWin::PrepareReport() {
  if (!DBRep) return false;
  // The running print keeps its texts; asking again only brings its progress forward.
  if (DBRep->Printing()) {
    DBRep->Print();
    return false;
  }
  {
    BusyScope busy(*this);
    FillReport();
  }
  SetReportTitle(*DBRep, FileName.substr(FileName.find_last_of('/') + 1));
  return true;
}

void TMainWin::Print1691Click(QObject*) {
  if (PrepareReport()) DBRep->Print();
  HoldBusyWhilePrinting();
}

void TMainWin::Printpreview1701Click(QObject*) {
  // The preview's own Print button starts the print once the preview has closed.
  if (PrepareReport()) DBRep->Preview();
  HoldBusyWhilePrinting();
}

void TMainWin::HoldBusyWhilePrinting() {
  if (printBusy_ || !DBRep || !DBRep->Printing()) return;
  printBusy_ = true;
  SetBusy(true);
  printEnds_.push_back(connect(DBRep, &TQuickRep::PrintDone, this, [this] { EndPrintBusy(); }));
  printEnds_.push_back(connect(DBRep, &QObject::destroyed, this, [this] { EndPrintBusy(); }));
  // Qt disables the dialogs of a disabled window too: the print's progress keeps its Cancel.
  for (const QPointer<QWidget>& w : busyWindows_)
    if (w)
      for (QProgressDialog* progress : w->findChildren<QProgressDialog*>(Qt::FindDirectChildrenOnly))
        progress->setEnabled(true);
}

void TMainWin::EndPrintBusy() {
  for (const QMetaObject::Connection& c : printEnds_) disconnect(c);
  printEnds_.clear();
  if (!printBusy_) return;
  printBusy_ = false;
  SetBusy(false);
}
