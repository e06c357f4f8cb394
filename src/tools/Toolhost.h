#pragma once
// What the tool windows use of the main window: its catalogue and settings, its busy state, the
// rows of its list and of the selection, the medium question, and the refresh after records
// changed. The main window implements it; tests give a stand-in.
#include <vector>

class DBManager;
class DBRecord;
class Prefs;
class QWidget;

// What came of making a track's file reachable. Cancelled: the person gave up the medium question,
// which ends the whole command that asked; what it did before stays done.
enum class Availability { Available, Missing, Cancelled };

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The window that owns the tools' dialogs.
  virtual QWidget* OwnerWindow() = 0;
  virtual DBManager* Catalogue() = 0;
  virtual Prefs* Settings() = 0;
  // Nested; the outermost on disables the main, selection and tag-tools windows.
  virtual void SetBusy(bool on) = 0;

  // The records of the main list's rows, of its highlighted rows, and of the selection's rows.
  virtual std::vector<DBRecord*> ListRecords() = 0;
  virtual std::vector<DBRecord*> HighlightedRecords() = 0;
  virtual std::vector<DBRecord*> SelectionRecords() = 0;

  // Makes the record's file reachable (may ask for its medium).
  virtual Availability CheckAvailable(DBRecord& record) = 0;
  // The records' fields or paths changed: regroup them, refill the list, mark the catalogue
  // modified and refresh the status bar.
  virtual void RecordsChanged(const std::vector<DBRecord*>& records) = 0;

  // The selection: emptied (every record unmarked), a record marked (added once), shown. Updates
  // between Begin and End are drawn once.
  virtual void BeginSelectionUpdate() = 0;
  virtual void EndSelectionUpdate() = 0;
  virtual void ClearSelection() = 0;
  virtual void MarkRecord(DBRecord* record) = 0;
  virtual void ShowSelection() = 0;
};

// The host's busy state for a scope.
class HostBusy {
 public:
  explicit HostBusy(ToolHost& host) : host_(host) { host_.SetBusy(true); }
  ~HostBusy() { host_.SetBusy(false); }
  HostBusy(const HostBusy&) = delete;
  HostBusy& operator=(const HostBusy&) = delete;

 private:
  ToolHost& host_;
};

// The selection's update bracket for a scope.
class SelectionUpdate {
 public:
  explicit SelectionUpdate(ToolHost& host) : host_(host) { host_.BeginSelectionUpdate(); }
  ~SelectionUpdate() { host_.EndSelectionUpdate(); }
  SelectionUpdate(const SelectionUpdate&) = delete;
  SelectionUpdate& operator=(const SelectionUpdate&) = delete;

 private:
  ToolHost& host_;
};
