#pragma once
// The main window: the catalogue as a group tree beside a track list, the menus, the tool bar and
// the status bar. One class whose members live in one source file per area:
//   Main.cpp         entry, construction, show, close and destruction, command binding
//   MainView.cpp     tree, list, status bar, grouping, busy state
//   MainFile.cpp     catalogue file, scan, add, drop and export
//   MainTrack.cpp    track commands            MainMark.cpp  marking, selection and removal
//   MainCommands.cpp player, web, update and help commands
//   MainPrint.cpp    the printed listing
// A command runs only once its handler is bound (BindCommand); until then its menu item and tool
// button stay disabled, so nothing offers a command whose window or code is not there.
#include <QFont>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Columns.h"
#include "classlib/Forms.h"
#include "tools/Selectionwin.h"
#include "updater/Qorupdate.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabBar;
class QTimer;
class QToolBar;
class QTreeView;
class QWidget;

class DBManager;
class DBRecord;
class ExportManager;
class GroupTreeModel;
class Prefs;
class QorTForm;
class TSplashWin;
class TrackListModel;
struct GroupNode;
struct ListFontSpec;
struct TrackRef;
enum class LoadStatus;
namespace kit {
class TDropPIDLTarget;
}

// Addresses the program hands to the update library and opens from its menus.
inline constexpr const char* UpdateDescriptionUrl = "http://update.musdex.example/musdex.txt";
inline constexpr uint32_t ProgramVersion = 0x10011;  // 1.17

class TMainWin : public classlib::TMainForm, public SelectionHost {
  Q_OBJECT
 public:
  // arguments: the program's command line, the program first.
  explicit TMainWin(const QStringList& arguments, QWidget* owner = nullptr);
  ~TMainWin() override;

  // ---------------------------------------------------------------- the form's components
  QToolBar* ToolBar;
  QAction *ToolButton1, *ToolButton2, *ToolButton3, *ScanButton, *PropertiesButton, *DeleteButton,
      *SearchButton;
  QWidget* PanelCenter;
  QSplitter* Splitter1;
  QWidget* PanelLeft;
  QTabBar* TabGroupBy;
  QTreeView* Tree;
  QTreeView* List;
  std::array<QLabel*, 4> StatusPanels{};  // the status bar's four panels
  QMenu *File1, *EditMenu, *View1, *GroupByMenu, *MarkedMenu, *MarkedExport, *Database171, *DatabaseExport,
      *Tools401, *SearchAmazonMenu, *SearchAmazonUk, *SearchAmazonGermany, *SearchAmazonFrance, *SearchonCDDB,
      *Help61;
  QAction *New, *Open, *Append, *Save, *SaveAs, *Print1691, *Printpreview1701, *Exit1;
  QAction *PropertiesMenu, *CategoryMenu, *RemoveSelected, *DeleteSelected, *SelectAllMenu;
  QAction *ToolbarMenu, *StatusBarMenu, *Albums121, *Artist1, *Genre161, *Categories111, *Paths131, *Paths132,
      *UpdateMenu, *AutoUpdate;
  QAction *MarkMenu, *DeselectMenu, *MarkedClear, *SelectionShow, *WinAmpplaylist631, *Textfile1101,
      *HTML1111, *CSV1, *Play, *MarkedCategory, *MarkedRemove, *PhysicallyDelete;
  QAction *Addfile451, *Scandirectory181, *RescanID3tag1141, *Modifypathlabel1661, *Search, *FindDuplicates,
      *Findlongfilenames, *WinAmpplaylist632, *Textfile1102, *HTML1112, *CVS1;
  QAction *ID3Tagtools1, *Settings411;
  QAction *Documentation1261, *HomepageMenu, *AmazonUsHome, *AmazonUkHome, *AmazonGermanyHome,
      *AmazonFranceHome, *Sendagifttotheauthor1751, *Checkforupdates1731, *AutoUpdateMenu, *About1;
  QMenu *ListPopup, *TreePopup;
  QAction *Mark641, *DeselectPopMenu, *PlayinWinAmp911, *EnqueueinWinAmp921, *Properties682, *RescanID3tag1,
      *Rename, *CopyToFolder;
  QMenu *SearchonAmazonPopMenu, *SearchAmazonUkPop, *SearchAmazonGermanyPop, *SearchAmazonFrancePop,
      *LookupatCDDB1811;
  QAction *Addtoselection1, *EnqueueWinAmp;
  QTimer* StartTimer;
  kit::TDropPIDLTarget* DropPIDLTarget;
  QorTForm* QorTForm1;

  // ---------------------------------------------------------------- state
  int ToolbarStyle = 0;
  int GroupBy = gmAlbum;
  std::unique_ptr<DBManager> DB;
  std::unique_ptr<ExportManager> Exporter;
  std::unique_ptr<Prefs> Settings;
  std::string FileName;             // the current catalogue file; empty: untitled
  bool Saved = true;                // whoever changes records sets it false and calls UpdateStatus
  QPersistentModelIndex ShownNode;  // the tree node whose tracks the list shows
  classlib::TCursor SavedCursor = classlib::crDefault;
  int BusyCount = 0;
  int SortColumn = 1;  // list column; 0 is the Marked column
  bool SortDescending = false;
  std::array<int16_t, MaxColumns> ColumnWidths{};
  UpdateParams UpdateBlock{};
  TrackListModel* ListModel;
  GroupTreeModel* TreeModel;

  // ---------------------------------------------------------------- commands
  using Command = std::function<void(QObject* Sender)>;
  // Connects a menu item or tool button to its handler; the handler runs guarded.
  void BindCommand(QAction* item, Command handler);
  bool CommandBound(QAction* item) const;
  // Enables or disables a command; one without a handler stays disabled.
  void EnableCommand(QAction* item, bool on);
  // Runs the item's handler with that sender, when it is bound and enabled.
  void RunCommandOf(QAction* item, QObject* sender);
  // The Tag of a menu item (its export type, grouping mode or search field).
  static int TagOf(const QObject* item);

  // ---------------------------------------------------------------- life cycle (Main.cpp)
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void StartTimerTimer(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void FormDestroy(QObject* Sender);
  // The save question; true when the caller may go on.
  bool QuerySave();
  void Exit1Click(QObject* Sender);
  void ToolbarMenuClick(QObject* Sender);
  void StatusBarMenuClick(QObject* Sender);
  void About1Click(QObject* Sender);
  // Further windows that the busy state disables with this one (selection, tag tools).
  void AddBusyWindow(QWidget* window);

  // ---------------------------------------------------------------- tree, list, status (MainView.cpp)
  void SetBusy(bool on) override;
  // SetBusy on for a scope; off again however the scope ends.
  class BusyScope {
   public:
    explicit BusyScope(TMainWin& win) : win_(win) { win_.SetBusy(true); }
    ~BusyScope() { win_.SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    TMainWin& win_;
  };
  void UpdateStatus() override;
  // Sets the columns of a track list view from the settings; only the main list gets the Marked
  // column. The view's model is a TrackListModel.
  void SetupColumns(QTreeView* view) override;
  void ApplyColumnWidths();
  // Shows the catalogue's group tree afresh; no node is selected and ShownNode is cleared.
  void FillTree();
  // Lists the tracks of ShownNode's group and its subgroups, sorted; an empty list without one.
  void ShowGroup();
  // Appends the records of a group and, depth first, of its subgroups.
  void AddGroupTracks(const GroupNode* group, std::vector<DBRecord*>& rows) const;
  // Puts a changed record into the group tree again (oldRef: its reference to drop first).
  void RecordChanged(DBRecord* record, TrackRef* oldRef, int row = -1);
  DBRecord* RecordAt(int index) const;
  // Rebuilds the group tree of GroupBy; the views are reset first.
  void RegroupAll();
  void UpdateMenuClick(QObject* Sender);
  void AutoUpdateClick(QObject* Sender);
  void GroupByClick(QObject* Sender);
  void TabGroupByChange(int index);
  void TreeClick(QObject* Sender);
  void TreeKeyUp(int key);
  // The node the tree's pop-up acts on: the one it was opened over, else the selected one.
  QModelIndex TreePopupNode() const;
  void ListClick(QObject* Sender);
  void ListMouseUp(QObject* Sender);
  void ListKeyDown(int key);
  void ListColumnClick(int column);
  // The double-click action of the settings (Properties, Play or Enqueue).
  void ListDblClick(QObject* Sender);
  // The selected rows of the main list, in row order.
  std::vector<int> SelectedRows() const;

  // ---------------------------------------------------------------- file, scan, add, drop, export
  // (MainFile.cpp)
  void NewClick(QObject* Sender);
  void OpenClick(QObject* Sender);
  // Replaces the catalogue by the file without a question; false when it did not load.
  bool OpenCatalogue(const std::string& name);
  void AppendClick(QObject* Sender);
  void SaveClick(QObject* Sender);
  void SaveAsClick(QObject* Sender);
  // The scan once its directory, path label and tag choice are known.
  void ScanDirectory(const std::string& directory, const std::string& pathLabel, bool readTags);
  void AddFileByPath(const std::string& path, const std::string& label, bool readTags);
  // Files dropped on the window: catalogues are opened (after the save question), music files that
  // match the scan pattern are added; the tag libraries are loaded once and the tree rebuilt once.
  void DropFiles(const std::vector<std::string>& paths);
  // The drop target's events: the paths are taken now and worked through once the drop is over.
  void DropPIDLTargetDrop(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint Point, uint32_t& Effect);
  void DropPIDLTargetGetDropEffect(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint Point,
                                   uint32_t& Effect);
  void ExportClick(QObject* Sender) override;

  // ---------------------------------------------------------------- marking, selection and removal
  // (MainMark.cpp). MarkedFlag is the one truth of "marked": the selection holds one entry per
  // marked record and the main list's check boxes are drawn from the flag.
  void MarkRecord(DBRecord* record);
  void UnmarkRecord(DBRecord* record);
  void EnableMarkedMenu(bool on) override;
  void UncheckAll() override;
  void UncheckRecord(DBRecord* record) override;
  void SelectionShowClick(QObject* Sender);
  // Marks the tracks of the group and, depth first, of its subgroups.
  void MarkGroup(const GroupNode* group);
  // A check box of the main list was ticked or cleared.
  void ListChange(DBRecord* record, bool checked);
  void MarkMenuClick(QObject* Sender);
  void MarkedClearClick(QObject* Sender);
  void Addtoselection1Click(QObject* Sender);
  void SelectAllMenuClick(QObject* Sender);
  void RemoveSelectedClick(QObject* Sender);
  void MarkedRemoveClick(QObject* Sender);
  // Deletes the record's file from the disk when that is safe: never on a CD-ROM, only when the
  // file is reachable and the path is the record's own regular file. Cancelled when the medium
  // question was given up, which ends the removal. When a file that was to go is still there,
  // `stays` gets "\"path\": why".
  Availability DeleteTrackFile(DBRecord* record, std::string* stays = nullptr);

  // ---------------------------------------------------------------- track commands (MainTrack.cpp)
  // Whether the record's file is there, after asking for its medium where that applies; Cancelled
  // when the question was given up, which ends a command working through many records. A medium
  // found under another mount moves the record there (path index, folder and full path).
  Availability CheckAvailable(DBRecord* record) override;
  // True when CheckAvailable found the file.
  bool EnsureAvailable(DBRecord* record);
  bool EditRecord(DBRecord* record, TrackRef* ref, int row) override;
  bool EditRecords();
  void MarkFilesChanged();
  void RenameRecord(DBRecord* record) override;
  void CopyRecordToFolder(DBRecord* record) override;
  Availability RescanRecord(DBRecord* record) override;
  // Gives the record a new full path (folder and file name follow it), keeping the path index right.
  void MoveRecordPath(DBRecord* record, const std::string& fullPath);
  void PropertiesClick(QObject* Sender);
  void RenameClick(QObject* Sender);
  void CopyToFolderClick(QObject* Sender);
  void RescanID3tag1Click(QObject* Sender);
  void RescanID3tag1141Click(QObject* Sender);
  void CategoryMenuClick(QObject* Sender);
  void Modifypathlabel1661Click(QObject* Sender);

  // ---------------------------------------------------------------- player, web, update and help
  // (MainCommands.cpp)
  // Starts the player command with the path for "%s" and returns at once; a start that fails, or a
  // path that is not absolute, is told in a message.
  void RunCommand(const std::string& commandTemplate, const std::string& path) override;
  void EnqueueGroup(const GroupNode* group);
  // Artist, title or album (0, 1, 2) of the first selected row's record; "" without one.
  std::string SelectedField(int field) const;
  void PlayClick(QObject* Sender);
  void PlayinWinAmp911Click(QObject* Sender);
  void EnqueueinWinAmp921Click(QObject* Sender);
  void EnqueueWinAmpClick(QObject* Sender);
  // The store searches: the Sender's Tag is the field, its menu the store.
  void SearchOnAmazon(QObject* Sender);
  void SearchOnAmazonUkClick(QObject* Sender);
  void SearchOnAmazonGermanyClick(QObject* Sender);
  void SearchOnAmazonFranceClick(QObject* Sender);
  void SearchonCDDBClick(QObject* Sender);
  void AmazonUsHomeClick(QObject* Sender);
  void AmazonUkHomeClick(QObject* Sender);
  void AmazonGermanyHomeClick(QObject* Sender);
  void AmazonFranceHomeClick(QObject* Sender);
  void Homepage1Click(QObject* Sender);
  void Sendagifttotheauthor1751Click(QObject* Sender);
  void Documentation1261Click(QObject* Sender);
  void Checkforupdates1731Click(QObject* Sender);
  void AutoUpdateMenuClick(QObject* Sender);

  // ---------------------------------------------------------------- SelectionHost
  Prefs* SelectionSettings() override { return Settings.get(); }
  ExportManager* SelectionExporter() override { return Exporter.get(); }

  // ---------------------------------------------------------------- printed listing (MainPrint.cpp)
  // Fills the listing with every track, group by group in tree order.
  void FillReport();
  void AddGroupToReport(const GroupNode* group);
  void Print1691Click(QObject* Sender);
  void Printpreview1701Click(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void CreateToolBar();
  void CreatePopups();
  void ConnectViewCommands();
  void ConnectFileCommands();
  void ConnectPrintCommands();
  // Fills the listing and names its catalogue; false while an earlier print is still running.
  bool PrepareReport();
  // A print goes on on its own thread once its command has returned; the window stays busy until
  // it has ended, so that a close cannot drop it.
  void HoldBusyWhilePrinting();
  void EndPrintBusy();
  void ConnectMarkCommands();
  void ConnectTrackCommands();
  void ConnectCommandCommands();
  // Asks about each candidate in turn (deleting the file of each one answered Yes when physical);
  // the records to remove, up to a Cancel of that question or of the medium question. Files that
  // were to be deleted and stay go to `undeleted`, each once.
  std::vector<DBRecord*> AskRemovals(const std::vector<DBRecord*>& candidates, bool physical,
                                     std::vector<std::string>& undeleted);
  // Removes the records from the list's rows, the selection and the catalogue in one pass.
  void DropRecords(const std::vector<DBRecord*>& records);
  void StoreSearch(QObject* Sender, int store);
  void ReadRegistryValues();
  void WriteRegistryValues();
  void SetGroupByChecks();
  // Empties the catalogue after resetting the views.
  void ClearCatalogue();
  // What Load found, shown to the person; the file becomes the current one only when it loaded.
  void TakeLoadResult(const std::string& name, LoadStatus status, bool append);
  bool SaveTo(const std::string& name);
  // Shows the tree afresh and lists the node at that place in tree order (the first when gone).
  void ShowTree(int position);
  void SortList();
  // Adds one file without regrouping; the record, or null when nothing was added.
  DBRecord* AddOneFile(const std::string& path, const std::string& label, bool readTags);

  std::set<const QAction*> bound_;
  std::vector<QPointer<QWidget>> busyWindows_;
  std::vector<QPointer<QWidget>> busyDisabled_;
  bool printBusy_ = false;  // a running print holds the busy state
  std::vector<QMetaObject::Connection> printEnds_;
  bool firstShow_ = true;
  QPersistentModelIndex popupNode_;  // the tree node under the mouse while the tree's pop-up is open
  std::string keptFileName_;         // the catalogue named at start that did not load; stored again at exit
  bool markedMenuOn_ = false;        // the Marked commands are enabled
  QPointer<TSplashWin> splash_;
};

extern TMainWin* MainWin;

// The settings' list font as a font of this system.
QFont ListFontOf(const ListFontSpec& spec);

// What the main window keeps in the registry, read without the window. A value that is missing or
// damaged (out of its range, a path the system cannot take) is absent: the window keeps its default.
struct MainStoredValues {
  std::optional<int> SplitterLeft;
  std::optional<bool> ViewToolbar;
  std::optional<bool> ViewStatusBar;
  std::optional<int32_t> ToolbarStyle;
  std::vector<int16_t> ColumnWidths;  // from column 0 up to the first missing width
  std::optional<int> GroupBy;
  std::optional<bool> AutoUpdate;
  std::string FileName;
};
MainStoredValues ReadMainStoredValues(int columnCount);

// Lets code without dialogs of its own (the update library) ask where to save a file through the
// program's dialog provider.
void InstallSaveFileChooser();

// The program: locale, application object, main window, message loop. Returns the exit code.
int WinMain(int argc, char** argv);

// What main() runs: the process made ready (a write past a file-size limit fails and is told,
// never kills), the display checked, then WinMain with the platform the check chose.
int MusdexMain(int argc, char** argv);
