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
  Availability CheckAvailable(DBRecord& record) override;
  void RecordsChanged(const std::vector<DBRecord*>& records) override;
  void BeginSelectionUpdate() override {}
  void EndSelectionUpdate() override;
  void ClearSelection() override;
  void MarkRecord(DBRecord* record) override;
  void ShowSelection() override;

 private:
  TMainWin& win_;
};

// Binds the commands of the dialogs and tool windows: Database/Scan directory, Add file, Search, Find
// duplicates and Find long filenames, Tools/ID3 Tag tools and Tools/Options.
void BindToolCommands(TMainWin& win);
