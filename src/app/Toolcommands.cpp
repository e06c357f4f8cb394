/*
 * Binds the main window's tool commands and gives the tool windows a MainToolHost, through which
 * they read the catalogue, the settings and the lists and report back what they changed. Each main
 * window's host and tag tools window live in a static map keyed by the window's address.
 * BindToolCommands makes the map entry, and the window's destroyed signal removes it.
 * RecordsChanged is the path back from the tools: it regroups the changed records or rebuilds the
 * tree, then marks the catalogue unsaved.
 */
#include "app/Toolcommands.h"

#include <QPointer>
#include <map>

#include "app/Filewin.h"
#include "app/Main.h"
#include "app/Pathwin.h"
#include "app/Prefswnd.h"
#include "catalogue/Dbmanager.h"
#include "forms/TrackListModel.h"
#include "tools/Findwin.h"
#include "tools/Id3tools.h"
#include "tools/Searchwin.h"
#include "tools/Selectionwin.h"
#include "tracks/Dbrecord.h"

namespace {

// Regrouping one record at a time pays while few changed; beyond this the tree is made afresh.
constexpr size_t kRegroupOneByOne = 2000;

struct ToolWindows {
  std::unique_ptr<MainToolHost> host;
  // QPointer turns null once the window is destroyed, so the next click makes a new one.
  QPointer<TID3ToolsWin> tagTools;
};

std::map<const TMainWin*, ToolWindows>& Windows() {
  // Made on first use and shared by every main window.
  static std::map<const TMainWin*, ToolWindows> windows;
  return windows;
}

void ID3TagtoolsClick(TMainWin& win) {
  ToolWindows& tools = Windows()[&win];
  if (!tools.tagTools) {
    // One window for the program's run, owned by the main window and disabled with it while busy.
    tools.tagTools = classlib::Application().CreateForm<TID3ToolsWin>(&win);
    tools.tagTools->Host = tools.host.get();
    win.AddBusyWindow(tools.tagTools);
  }
  // Whether the window is new or already existed, these bring it to the front with focus.
  tools.tagTools->Show();
  tools.tagTools->raise();
  tools.tagTools->activateWindow();
}

}  // namespace

QWidget* MainToolHost::OwnerWindow() {
  return &win_;
}

DBManager* MainToolHost::Catalogue() {
  return win_.DB.get();
}

Prefs* MainToolHost::Settings() {
  return win_.Settings.get();
}

void MainToolHost::SetBusy(bool on) {
  win_.SetBusy(on);
}

std::vector<DBRecord*> MainToolHost::ListRecords() {
  return win_.ListModel->Rows();
}

std::vector<DBRecord*> MainToolHost::HighlightedRecords() {
  std::vector<DBRecord*> records;
  // Rows with no record are skipped, so the result can be shorter than the selection.
  for (int row : win_.SelectedRows())
    if (DBRecord* r = win_.RecordAt(row)) records.push_back(r);
  return records;
}

std::vector<DBRecord*> MainToolHost::SelectionRecords() {
  // Empty when no selection window exists.
  return SelectionWin ? SelectionWin->Records() : std::vector<DBRecord*>();
}

Availability MainToolHost::CheckAvailable(DBRecord& record) {
  return win_.CheckAvailable(&record);
}

void MainToolHost::EndSelectionUpdate() {
  // The list's check boxes follow the marks once, however many changed.
  win_.UncheckAll();
  // The Marked menu is enabled only when the selection window exists and holds at least one
  // record.
  win_.EnableMarkedMenu(SelectionWin && SelectionWin->Count() > 0);
}

void MainToolHost::ClearSelection() {
  if (SelectionWin)
    SelectionWin->ClearClick(SelectionWin);
  else
    win_.MarkedClearClick(&win_);
}

void MainToolHost::MarkRecord(DBRecord* record) {
  win_.MarkRecord(record);
}

void MainToolHost::ShowSelection() {
  win_.SelectionShowClick(&win_);
}

void MainToolHost::RecordsChanged(const std::vector<DBRecord*>& records) {
  if (!records.empty()) {
    // For example, 2500 changed records (more than 2000) rebuild the whole tree, as does any count
    // while AutoUpdate is checked; 10 records with AutoUpdate unchecked are each unlinked and
    // regrouped, and ShowGroup then runs once.
    if (records.size() > kRegroupOneByOne || win_.AutoUpdate->isChecked()) {
      win_.UpdateMenuClick(&win_);
    } else {
      for (DBRecord* r : records) {
        // Each record is unlinked from its track reference before it is regrouped under the
        // current GroupBy.
        win_.DB->UnlinkTrackRef(r);
        win_.DB->Regroup(win_.GroupBy, r);
      }
      win_.ShowGroup();
    }
  }
  // Reached even for an empty list, so any report marks the catalogue unsaved and refreshes the
  // status.
  win_.Saved = false;
  win_.UpdateStatus();
}

void BindToolCommands(TMainWin& win) {
  ToolWindows& tools = Windows()[&win];
  tools.host = std::make_unique<MainToolHost>(win);
  // Erasing on destroy frees the host, which holds the window, so the map keeps no entry for a
  // window that is gone.
  QObject::connect(&win, &QObject::destroyed, [w = &win] { Windows().erase(w); });
  win.BindCommand(win.Settings411, [&win](QObject*) { OptionsCommand(win); });
  win.BindCommand(win.Scandirectory181, [&win](QObject*) { ScanDirectoryCommand(win); });
  win.BindCommand(win.ScanButton, [&win](QObject*) { ScanDirectoryCommand(win); });
  win.BindCommand(win.Addfile451, [&win](QObject*) { AddFileCommand(win); });
  win.BindCommand(win.ID3Tagtools1, [&win](QObject*) { ID3TagtoolsClick(win); });
  // Captured by reference: std::map keeps its elements in place, so the host stays put until the
  // window's entry is erased.
  ToolHost& host = *tools.host;
  win.BindCommand(win.Search, [&host](QObject*) { SearchClick(host); });
  win.BindCommand(win.SearchButton, [&host](QObject*) { SearchClick(host); });
  win.BindCommand(win.FindDuplicates, [&host](QObject*) { FindDuplicatesClick(host); });
  win.BindCommand(win.Findlongfilenames, [&host](QObject*) { FindlongfilenamesClick(host); });
}
