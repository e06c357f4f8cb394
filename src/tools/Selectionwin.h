#pragma once
// "Selection": the user's working set of tracks, the records marked in the main window. It lists
// them with the main list's columns, in an order of its own that the user changes by moving rows or
// sorting, and plays, exports, copies or rescans them. One window lives from start-up to the end;
// closing it only hides it.
//
// The selection is the list of nodes; the list view shows their records through a TrackListModel.
// A record is found by an index, not by a walk, and bulk changes rebuild the rows once.
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/Columns.h"
#include "catalogue/Dbmanager.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "tools/Toolhost.h"

class DBRecord;
class ExportManager;
class Prefs;
class TrackListModel;

// What the selection window asks of the main window.
class SelectionHost {
 public:
  virtual ~SelectionHost() = default;
  virtual Prefs* SelectionSettings() = 0;
  virtual ExportManager* SelectionExporter() = 0;
  virtual void SetBusy(bool on) = 0;
  virtual void UpdateStatus() = 0;
  // The columns of a track list from the settings (the selection's list has no Marked column).
  virtual void SetupColumns(QTreeView* view) = 0;
  // Asks for the file name of an export menu item (its data is the export type) and calls ExportTo.
  virtual void ExportClick(QObject* Sender) = 0;
  virtual void EnableMarkedMenu(bool on) = 0;
  virtual void UncheckAll() = 0;
  virtual void UncheckRecord(DBRecord* record) = 0;
  // Makes the record's file reachable (may ask for its medium).
  virtual Availability CheckAvailable(DBRecord* record) = 0;
  virtual bool EditRecord(DBRecord* record, TrackRef* ref, int row) = 0;
  virtual void RenameRecord(DBRecord* record) = 0;
  virtual void CopyRecordToFolder(DBRecord* record) = 0;
  // Reads the file's tags afresh when the file is reachable; what came of reaching it.
  virtual Availability RescanRecord(DBRecord* record) = 0;
  // Starts a player command; "%s" in the template stands for the file. Tells what failed.
  virtual void RunCommand(const std::string& commandTemplate, const std::string& path) = 0;
};

class TSelectionWin : public classlib::TForm {
  Q_OBJECT
 public:
  TSelectionWin(QWidget* owner, SelectionHost* host);
  ~TSelectionWin() override;

  // ---------------------------------------------------------------- components
  QMenuBar* MainMenu;
  QMenu *Selection1, *Exportas621;
  QAction *Play861, *CopySelectionToFolder, *RescanID3Menu, *Clear551, *CloseMenu;
  QAction *ExportMenu, *Textfile1101, *HTML1111, *CSV1;
  QMenu* ListPopup;
  QAction *PlayinWinAmp911, *EnqueueinWinAmp921, *Properties681, *RescanID3tag1141, *Rename1041,
      *Copytofolder1051;
  QTreeView* List;
  classlib::TPanel *PanelRight, *PanelButtonsRight, *PanelBottom, *PanelButtonsBottom;
  QToolButton *MoveUp, *MoveDown;
  QPushButton *Remove, *Clear, *Play;
  QorTForm* QorTForm1;

  // ---------------------------------------------------------------- for the main window
  // Adds the record at the end (once; a record already there stays where it is). The caller sets
  // its MarkedFlag.
  void AddRecord(DBRecord* record);
  // Takes the record out; the caller clears its MarkedFlag.
  void RemoveRecord(DBRecord* record);
  DBRecord* GetRecord(int index);
  int Count() const { return static_cast<int>(index_.size()); }
  bool Contains(const DBRecord* record) const { return index_.count(record) != 0; }
  // The records in the selection's order.
  std::vector<DBRecord*> Records() const;
  // New columns from the settings, and the rows afresh.
  void RefreshList();
  bool ExportTo(const std::string& fileName, ExportType type);

  // ---------------------------------------------------------------- handlers
  void FormShow(QObject* Sender);
  void FormResize();
  void FormDestroy(QObject* Sender);
  void RemoveClick(QObject* Sender);
  void ClearClick(QObject* Sender);
  void PlayClick(QObject* Sender);
  void MoveUpClick(QObject* Sender);
  void ListColumnClick(int column);
  void ExportMenuClick(QObject* Sender);
  void CopySelectionToFolderClick(QObject* Sender);
  void RescanID3tag1141Click(QObject* Sender);
  void CloseMenuClick(QObject* Sender);
  void Properties681Click(QObject* Sender);
  void Rename1041Click(QObject* Sender);
  void Copytofolder1051Click(QObject* Sender);
  void PlayinWinAmp911Click(QObject* Sender);
  void EnqueueinWinAmp921Click(QObject* Sender);
  void ApplyColumnWidths();

  int SortColumn = -1;
  bool SortDescending = false;
  std::array<int16_t, 15> ColumnWidths{};  // stored widths by list column; 0: none stored

  // Where the selection is written to be played: TempPlayList.m3u in the user's runtime folder
  // (the cache folder when there is none), never beside the program.
  static std::string TempPlayListPath();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Bind(QAction* item, void (TSelectionWin::*handler)(QObject*));
  // The rows left the order of the sort arrow (moved, added, a new list): the arrow goes.
  void ForgetSortOrder();
  // The selected row, or -1; the rows are brought up to date first.
  int SelectedRow();
  void SelectRow(int row);
  // Rows rebuilt from the nodes now, when they are out of date.
  void Flush();
  // Sizes the columns to their cells, when the settings ask for that and there are rows.
  void FitColumns();
  // Rows to be rebuilt once the event loop is back (many adds or removals in a row).
  void QueueFlush();
  void FreeNodes();

  SelectionHost* host_;
  TrackListModel* model_;
  ListHead nodes_;
  std::unordered_map<const DBRecord*, TrackRef*> index_;
  bool rowsStale_ = false;
  bool flushQueued_ = false;
  const DBRecord* keepSelected_ = nullptr;
};

extern TSelectionWin* SelectionWin;
