#pragma once
// The main window's commands that open the tool windows, and the main window as their host.
#include <memory>
#include <vector>

#include "tools/Toolhost.h"

class TMainWin;
class TID3ToolsWin;

// The tool windows over the main window.
class MainToolHost : public ToolHost {
 public:
  explicit MainToolHost(TMainWin& win) : win_(win) {}
  QWidget* OwnerWindow() override;
  DBManager* Catalogue() override;
  Prefs* Settings() override;
  void SetBusy(bool on) override;
  std::vector<DBRecord*> ListRecords() override;
  std::vector<DBRecord*> HighlightedRecords() override;
  std::vector<DBRecord*> SelectionRecords() override;
  bool EnsureAvailable(DBRecord& record) override;
  void RecordsChanged(const std::vector<DBRecord*>& records) override;
  void BeginSelectionUpdate() override {}
  void EndSelectionUpdate() override {}
  void ClearSelection() override {}
  void MarkRecord(DBRecord*) override {}
  void ShowSelection() override {}

 private:
  TMainWin& win_;
};

// Binds the commands whose windows are there: Database/Scan directory and Add file, Tools/Options
// and Tools/ID3 Tag tools.
void BindToolCommands(TMainWin& win);
