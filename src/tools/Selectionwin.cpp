/*
 * Shows the tracks marked in the catalogue in their own window and runs commands on them. Each
 * marked record is held twice: as a TrackRef node in nodes_, whose order is the user's order, and
 * in index_, mapping the record to its node so that adding, removing and moving reach the node at
 * once. The model's rows are rebuilt from the nodes lazily: changes set rowsStale_ and queue one
 * Flush for when the event loop returns, and methods that read rows (GetRecord, SelectedRow) flush
 * first. Column widths are read from the registry on construction and written back in FormDestroy;
 * commands reach the catalogue and main window through the SelectionHost.
 */
#include "tools/Selectionwin.h"

#include <sys/stat.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/TrackListModel.h"
#include "forms/TrackListView.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tools/Foldercopy.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

// The destructor resets this only while it still points to the window being destroyed.
TSelectionWin* SelectionWin = nullptr;

namespace {

constexpr const char* kColumnsKey = "Software\\VodAvireved\\Musdex\\Forms\\SelectionWin\\Columns";

// The tag is stored as the action's data only when given; the export items carry their export type
// this way.
QAction* Item(QMenu* menu, const char* name, const char* caption, int tag = -1) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(QString::fromLatin1(name));
  if (tag >= 0) a->setData(tag);
  return a;
}

classlib::TPanel* Panel(QWidget* parent, const char* name) {
  auto* p = new classlib::TPanel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setFrameShape(QFrame::NoFrame);
  return p;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int left) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(left, 6, 80, 24);
  b->setAutoDefault(false);
  return b;
}

// The busy state of the main window for a scope.
class Busy {
 public:
  // Sets the host busy now and clears it on destruction, so an early return or an exception still
  // ends the busy state; a null host does nothing.
  explicit Busy(SelectionHost* host) : host_(host) {
    if (host_) host_->SetBusy(true);
  }
  ~Busy() {
    if (host_) host_->SetBusy(false);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  SelectionHost* host_;
};

// The name a record's file gets in another folder: its last component only, so that a catalogue
// naming "../x" or an absolute path cannot place a copy outside the folder.
std::string PlainFileName(std::string_view fileName) {
  // Keeps the last component: "a/b/c.mp3" gives "c.mp3", "c.mp3" stays, and "." or ".." give "",
  // which callers treat as no name.
  const size_t slash = fileName.rfind('/');
  std::string name(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace

TSelectionWin::TSelectionWin(QWidget* owner, SelectionHost* host) : classlib::TForm(owner), host_(host) {
  // The node list must be empty and ready before anything can add a record.
  NewList(&nodes_);
  SetName(QStringLiteral("SelectionWin"));
  SetCaption(QString::fromUtf8("Selection\u00a783"));
  resize(411, 364);

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  Selection1 = MainMenu->addMenu(QString::fromUtf8("&Selection\u00a754"));
  Selection1->setObjectName(QStringLiteral("Selection1"));
  Play861 = Item(Selection1, "Play861", "&Play\u00a786");
  CopySelectionToFolder = Item(Selection1, "CopySelectionToFolder", "Copy to &folder...\u00a7112");
  RescanID3Menu = Item(Selection1, "RescanID3Menu", "Re&scan ID3 tag\u00a7114");
  Selection1->addSeparator();
  Clear551 = Item(Selection1, "Clear551", "&Clear\u00a755");
  Selection1->addSeparator();
  CloseMenu = Item(Selection1, "CloseMenu", "Cl&ose this window\u00a7107");
  Exportas621 = MainMenu->addMenu(QString::fromUtf8("&Export as\u00a762"));
  Exportas621->setObjectName(QStringLiteral("Exportas621"));
  // The four export items carry etM3U, etText, etHTML and etCSV as their data and share one
  // handler.
  ExportMenu = Item(Exportas621, "ExportMenu", "&WinAmp playlist...\u00a763", etM3U);
  Textfile1101 = Item(Exportas621, "Textfile1101", "&Text file...\u00a7110", etText);
  HTML1111 = Item(Exportas621, "HTML1111", "&HTML...\u00a7111", etHTML);
  CSV1 = Item(Exportas621, "CSV1", "&CSV...", etCSV);

  ListPopup = new QMenu(this);
  ListPopup->setObjectName(QStringLiteral("ListPopup"));
  PlayinWinAmp911 = Item(ListPopup, "PlayinWinAmp911", "Play in &WinAmp\u00a791");
  EnqueueinWinAmp921 = Item(ListPopup, "EnqueueinWinAmp921", "&Enqueue in WinAmp\u00a792");
  ListPopup->addSeparator();
  Properties681 = Item(ListPopup, "Properties681", "&Properties...\u00a768");
  RescanID3tag1141 = Item(ListPopup, "RescanID3tag1141", "Re&scan ID3 tag\u00a7114");
  ListPopup->addSeparator();
  Rename1041 = Item(ListPopup, "Rename1041", "&Rename\u00a7104");
  Copytofolder1051 = Item(ListPopup, "Copytofolder1051", "&Copy to folder\u00a7105");

  model_ = new TrackListModel(this);
  List = new TrackListView(this);
  List->setObjectName(QStringLiteral("List"));
  List->setModel(model_);
  List->setRootIsDecorated(false);
  List->setItemsExpandable(false);
  List->setUniformRowHeights(true);
  List->setAllColumnsShowFocus(true);
  // One row at most is selected, so SelectedRow's first selected row is the only one.
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  List->header()->setSectionsClickable(true);
  List->header()->setSortIndicatorShown(false);
  List->header()->setStretchLastSection(false);
  // Sizing a column to its contents looks at a thousand rows, not at a million of them; not only
  // at the rows in view, which a hidden window does not have.
  List->header()->setResizeContentsPrecision(1000);
  // The popup opens at the clicked point, mapped from the list's viewport to the screen.
  connect(List, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ListPopup->popup(List->viewport()->mapToGlobal(at)); });
  connect(List->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { classlib::Guarded(this, [&] { ListColumnClick(column); }); });

  PanelRight = Panel(this, "PanelRight");
  PanelRight->setFixedWidth(34);
  PanelButtonsRight = Panel(PanelRight, "PanelButtonsRight");
  PanelButtonsRight->resize(34, 62);
  MoveUp = new QToolButton(PanelButtonsRight);
  MoveUp->setObjectName(QStringLiteral("MoveUp"));
  MoveUp->setArrowType(Qt::UpArrow);
  MoveUp->setGeometry(5, 4, 25, 25);
  MoveDown = new QToolButton(PanelButtonsRight);
  MoveDown->setObjectName(QStringLiteral("MoveDown"));
  MoveDown->setArrowType(Qt::DownArrow);
  MoveDown->setGeometry(5, 33, 25, 25);

  PanelBottom = Panel(this, "PanelBottom");
  PanelBottom->setFixedHeight(36);
  PanelButtonsBottom = Panel(PanelBottom, "PanelButtonsBottom");
  PanelButtonsBottom->resize(264, 36);
  Remove = Button(PanelButtonsBottom, "Remove", "&Remove\u00a775", 4);
  Clear = Button(PanelButtonsBottom, "Clear", "&Clear\u00a784", 92);
  Play = Button(PanelButtonsBottom, "Play", "&Play\u00a785", 180);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(List);
  middle->addWidget(PanelRight);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->setSpacing(0);
  whole->setMenuBar(MainMenu);
  whole->addLayout(middle);
  whole->addWidget(PanelBottom);

  setTabOrder(List, MoveUp);
  setTabOrder(MoveUp, MoveDown);
  setTabOrder(MoveDown, Remove);
  setTabOrder(Remove, Clear);
  setTabOrder(Clear, Play);

  // Connects a button to a member handler, passing the button as the sender.
  const auto click = [this](QAbstractButton* b, void (TSelectionWin::*handler)(QObject*)) {
    connect(b, &QAbstractButton::clicked, this,
            [this, b, handler] { classlib::Guarded(this, [&] { (this->*handler)(b); }); });
  };
  click(MoveUp, &TSelectionWin::MoveUpClick);
  // Both arrows share one handler, which tells the direction by the sender.
  click(MoveDown, &TSelectionWin::MoveUpClick);
  click(Remove, &TSelectionWin::RemoveClick);
  click(Clear, &TSelectionWin::ClearClick);
  click(Play, &TSelectionWin::PlayClick);
  Bind(Play861, &TSelectionWin::PlayClick);
  Bind(CopySelectionToFolder, &TSelectionWin::CopySelectionToFolderClick);
  Bind(RescanID3Menu, &TSelectionWin::RescanID3tag1141Click);
  Bind(Clear551, &TSelectionWin::ClearClick);
  Bind(CloseMenu, &TSelectionWin::CloseMenuClick);
  for (QAction* a : {ExportMenu, Textfile1101, HTML1111, CSV1}) Bind(a, &TSelectionWin::ExportMenuClick);
  Bind(PlayinWinAmp911, &TSelectionWin::PlayinWinAmp911Click);
  Bind(EnqueueinWinAmp921, &TSelectionWin::EnqueueinWinAmp921Click);
  Bind(Properties681, &TSelectionWin::Properties681Click);
  Bind(RescanID3tag1141, &TSelectionWin::RescanID3tag1141Click);
  Bind(Rename1041, &TSelectionWin::Rename1041Click);
  Bind(Copytofolder1051, &TSelectionWin::Copytofolder1051Click);

  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));

  Prefs* settings = host_ ? host_->SelectionSettings() : nullptr;
  // The exporter uses the same settings as the window.
  if (host_ && host_->SelectionExporter()) host_->SelectionExporter()->Settings = settings;
  // Stored widths: "Size0", "Size1", ... up to the first one missing.
  const int columns = settings ? std::clamp<int>(settings->ColumnCount, 0, MaxColumns) : 0;
  // Widths are read at most for the stored column count, clamped to 0..MaxColumns, and for no more
  // than ColumnWidths holds.
  platform::Registry reg;
  if (reg.OpenKey(kColumnsKey, false)) {
    try {
      for (int n = 0; n < columns && n < static_cast<int>(ColumnWidths.size()); ++n) {
        // A width out of a column's range is damaged: as missing.
        const int32_t width = reg.ReadInteger("Size" + std::to_string(n));
        // E.g. a stored -1 or 40000 ends the reading; widths read before it are kept.
        if (width < 0 || width > INT16_MAX) break;
        ColumnWidths[n] = static_cast<int16_t>(width);
      }
    } catch (const std::exception&) {
      // The first missing width ends the reading.
    }
  }
  // The host makes the columns first, so the stored widths apply to them.
  if (host_) host_->SetupColumns(List);
  ApplyColumnWidths();
}

TSelectionWin::~TSelectionWin() {
  // The rows let go of their records before the nodes are freed.
  model_->Clear();
  FreeNodes();
  if (SelectionWin == this) SelectionWin = nullptr;
}

void TSelectionWin::Bind(QAction* item, void (TSelectionWin::*handler)(QObject*)) {
  // Each action passes itself as the sender, which handlers such as RescanID3tag1141Click compare
  // against.
  connect(item, &QAction::triggered, this,
          [this, item, handler] { classlib::Guarded(this, [&] { (this->*handler)(item); }); });
}

// ---------------------------------------------------------------- the nodes and the rows

void TSelectionWin::AddRecord(DBRecord* record) {
  // A record already in the selection is ignored, so each is listed once; a failed allocation
  // leaves it out without a word.
  if (!record || index_.count(record)) return;
  auto* node = new (std::nothrow) TrackRef;
  if (!node) return;
  node->Record = record;
  AddTail(&nodes_, node);
  // A record added at the tail breaks any sorted order shown.
  ForgetSortOrder();
  index_.emplace(record, node);
  // Many adds in a row are shown by one rebuild.
  QueueFlush();
  if (host_) host_->EnableMarkedMenu(true);
}

void TSelectionWin::RemoveRecord(DBRecord* record) {
  const auto found = index_.find(record);
  if (found == index_.end()) return;
  // The rows let go of the record at once: its owner may free it next. They are rebuilt once the
  // event loop is back, so that unmarking many records costs one rebuild.
  if (model_->rowCount() > 0) {
    // Remembers the current row's record before the rows are cleared, so Flush can select it
    // again; only the first removal of a burst sets it.
    const QModelIndex current = List->currentIndex();
    if (!keepSelected_ && current.isValid()) keepSelected_ = model_->RecordAt(current.row());
    model_->Clear();
  }
  // The removed record is forgotten as the one to reselect, so Flush never looks for a record its
  // owner may have freed.
  if (keepSelected_ == record) keepSelected_ = nullptr;
  TrackRef* node = found->second;
  RemoveNode(node);
  delete node;
  index_.erase(found);
  QueueFlush();
  // The marked-records menu is disabled only when the last record leaves.
  if (index_.empty() && host_) host_->EnableMarkedMenu(false);
}

DBRecord* TSelectionWin::GetRecord(int index) {
  // Rows are rebuilt first, so the index refers to the nodes' current order.
  Flush();
  return model_->RecordAt(index);
}

std::vector<DBRecord*> TSelectionWin::Records() const {
  std::vector<DBRecord*> records;
  records.reserve(index_.size());
  // The walk stops at the node whose Next is null, which holds no record; records come out in node
  // order.
  for (const ListNode* n = nodes_.Head; n->Next; n = n->Next)
    records.push_back(static_cast<const TrackRef*>(n)->Record);
  return records;
}

void TSelectionWin::QueueFlush() {
  rowsStale_ = true;
  // Only one rebuild is queued at a time: a thousand AddRecord calls in one event lead to one
  // Flush.
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TSelectionWin::Flush() {
  flushQueued_ = false;
  // A direct Flush before the queued one has done the work, and the queued one then does nothing.
  if (!rowsStale_) return;
  rowsStale_ = false;
  // The record to show selected after the rebuild: the remembered one, otherwise the current
  // row's.
  const DBRecord* keep = keepSelected_;
  if (!keep) {
    const QModelIndex current = List->currentIndex();
    if (current.isValid()) keep = model_->RecordAt(current.row());
  }
  keepSelected_ = nullptr;
  model_->SetRows(Records());
  // Columns sized to their contents are sized again once there are contents.
  FitColumns();
  // SelectRow ignores a row out of range.
  if (keep) SelectRow(model_->RowOf(keep));
}

void TSelectionWin::FitColumns() {
  const Prefs* settings = host_ ? host_->SelectionSettings() : nullptr;
  // Fitting needs auto-resize on and at least one row; otherwise columns keep their widths.
  if (settings && settings->ColumnAutoResize && model_->rowCount() > 0)
    for (int c = 0; c < model_->columnCount(); ++c) List->resizeColumnToContents(c);
}

void TSelectionWin::RefreshList() {
  // The columns may have changed: the sorted one may now be another.
  ForgetSortOrder();
  if (host_) host_->SetupColumns(List);
  ApplyColumnWidths();
  // Forces a rebuild even when no record changed, since the columns may have.
  rowsStale_ = true;
  Flush();
}

int TSelectionWin::SelectedRow() {
  Flush();
  const QModelIndexList rows = List->selectionModel()->selectedRows();
  // -1 when no row is selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TSelectionWin::SelectRow(int row) {
  // An out-of-range row, such as -1 for an empty list, is ignored.
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, 0);
  List->selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  List->scrollTo(index);
}

void TSelectionWin::FreeNodes() {
  while (ListNode* n = RemTail(&nodes_)) delete static_cast<TrackRef*>(n);
  index_.clear();
}

// ---------------------------------------------------------------- the form

void TSelectionWin::FormShow(QObject*) {
  // The suffix is added once, so showing the window again does not repeat it.
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
  FormResize();
  // The rows now in view may be wider than those measured while the window was hidden.
  FitColumns();
}

void TSelectionWin::resizeEvent(QResizeEvent* event) {
  classlib::TForm::resizeEvent(event);
  FormResize();
}

void TSelectionWin::FormResize() {
  // Centres the button panels: a right panel 300 high puts the 62-high buttons at y 119.
  PanelButtonsRight->move(0, (PanelRight->height() - PanelButtonsRight->height()) / 2);
  PanelButtonsBottom->move((PanelBottom->width() - PanelButtonsBottom->width()) / 2, 0);
}

void TSelectionWin::ApplyColumnWidths() {
  const Prefs* settings = host_ ? host_->SelectionSettings() : nullptr;
  // With auto-resize the fitted widths win and stored widths are not applied; a stored width of 0
  // is never applied.
  if (!settings || settings->ColumnAutoResize) return;
  for (int c = 0; c < model_->columnCount() && c < static_cast<int>(ColumnWidths.size()); ++c) {
    // A column never stored keeps the width the columns were made with.
    if (ColumnWidths[c] > 0) List->header()->resizeSection(c, ColumnWidths[c]);
  }
}

void TSelectionWin::FormDestroy(QObject*) {
  platform::Registry reg;
  if (reg.OpenKey(kColumnsKey, true)) {
    try {
      // Writes "Size0", "Size1", ... for every model column, the keys the constructor reads back.
      for (int c = 0; c < model_->columnCount(); ++c) {
        reg.WriteInteger("Size" + std::to_string(c), List->header()->sectionSize(c));
      }
    } catch (const std::exception&) {
      // The first failing write ends the writing.
    }
  }
  model_->Clear();
  FreeNodes();
}

// ---------------------------------------------------------------- commands

void TSelectionWin::RemoveClick(QObject*) {
  const int row = SelectedRow();
  if (row < 0) return;
  DBRecord* record = model_->RecordAt(row);
  // Unmarks the record and drops its node and row directly, without a queued rebuild.
  record->Flags &= ~MarkedFlag;
  const auto found = index_.find(record);
  if (found != index_.end()) {
    RemoveNode(found->second);
    delete found->second;
    index_.erase(found);
  }
  model_->RemoveRowAt(row);
  // Selects the same row, or the new last row: removing row 4 of 5 selects row 3; removing the
  // only row gives -1, which is ignored.
  SelectRow(std::min(row, model_->rowCount() - 1));
  // The host is told after the window's own state is updated.
  if (host_) host_->UncheckRecord(record);
  if (index_.empty() && host_) host_->EnableMarkedMenu(false);
}

void TSelectionWin::ClearClick(QObject*) {
  ForgetSortOrder();
  model_->Clear();
  // The rows are emptied directly, so a rebuild already queued finds nothing stale.
  rowsStale_ = false;
  keepSelected_ = nullptr;
  while (ListNode* n = RemTail(&nodes_)) {
    auto* node = static_cast<TrackRef*>(n);
    // Each record's mark is cleared as its node is freed.
    node->Record->Flags &= ~MarkedFlag;
    delete node;
  }
  index_.clear();
  if (host_) {
    host_->UncheckAll();
    host_->EnableMarkedMenu(false);
  }
}

void TSelectionWin::PlayClick(QObject*) {
  if (index_.empty()) return;
  const std::string playlist = TempPlayListPath();
  // No folder for the play list, or a failed export, ends Play with a warning.
  if (playlist.empty() || !ExportTo(playlist, etM3U)) {
    platform::ShowMessage(
        "Musdex",
        playlist.empty() ? std::string("There is no folder to write the play list to.")
                         : platform::Substitute("The play list \"%s\" could not be written.", {playlist}),
        platform::Buttons::Ok, platform::Icon::Warning);
    return;
  }
  // What a player could take for an address or a directive is left out, and said once.
  const ExportManager* exporter = host_->SelectionExporter();
  // Tracks the exporter left out of the play list are shown together in one message.
  const std::vector<std::string> leftOut = exporter ? exporter->LeftOut() : std::vector<std::string>();
  if (!leftOut.empty())
    platform::ShowListMessage("Musdex", LeftOutMessage(leftOut, "the play list"), platform::Buttons::Ok,
                              platform::Icon::Warning);
  // When every track was left out, e.g. 3 of 3, there is nothing to play and the list is not
  // opened.
  if (leftOut.size() >= index_.size()) return;  // nothing left to play
  platform::ShellOpenOrTell(playlist);
}

bool TSelectionWin::ExportTo(const std::string& fileName, ExportType type) {
  ExportManager* exporter = host_ ? host_->SelectionExporter() : nullptr;
  if (!exporter) return false;
  Busy busy(host_);
  // The exported order is the nodes' order, that is, the order shown after the last rebuild.
  return exporter->Export(fileName, Records(), type);
}

std::string TSelectionWin::TempPlayListPath() {
  std::string dir;
  // The runtime folder is used only when it is an absolute path; otherwise the generic cache
  // location.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    dir = runtime;
  } else {
    dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
  }
  if (dir.empty()) return {};
  // The play list goes into a subfolder, which the next line makes owner-only if missing.
  dir = AddPart(dir, "Musdex");
  ::mkdir(dir.c_str(), 0700);
  return AddPart(dir, "TempPlayList.m3u");
}

void TSelectionWin::MoveUpClick(QObject* Sender) {
  const int row = SelectedRow();
  if (row < 0) return;
  DBRecord* record = model_->RecordAt(row);
  TrackRef* node = index_.at(record);
  // Any sender but MoveDown moves up, so the menu-less call also moves up.
  const bool up = Sender != MoveDown;
  // The first row cannot go up nor the last down.
  if (up ? row == 0 : row == model_->rowCount() - 1) return;
  if (up) {
    NodeUp(node);
  } else {
    NodeDown(node);
  }
  ForgetSortOrder();
  // Rebuilds now, with the moved record kept selected at its new row.
  rowsStale_ = true;
  keepSelected_ = record;
  Flush();
}

void TSelectionWin::ListColumnClick(int column) {
  // Clicking the sorted column turns its direction; another column keeps the last direction.
  if (column == SortColumn) {
    SortDescending = !SortDescending;
  } else {
    SortColumn = column;
  }
  // Rows are rebuilt first so the sort works on the current records.
  Flush();
  const int selected = SelectedRow();
  const DBRecord* keep = selected >= 0 ? model_->RecordAt(selected) : nullptr;
  model_->SortBy(column, SortDescending);
  // The nodes follow the rows' new order.
  NewList(&nodes_);
  for (DBRecord* record : model_->Rows()) AddTail(&nodes_, index_.at(record));
  List->header()->setSortIndicatorShown(true);
  List->header()->setSortIndicator(column, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (keep) SelectRow(model_->RowOf(keep));
}

void TSelectionWin::ForgetSortOrder() {
  // The rows are no longer known to be in the arrow's order; a click on any column sorts afresh,
  // in the direction last used.
  if (SortColumn < 0) return;
  SortColumn = -1;
  List->header()->setSortIndicatorShown(false);
}

void TSelectionWin::ExportMenuClick(QObject* Sender) {
  // The sending action is passed on; its data tells the export type.
  if (host_) host_->ExportClick(Sender);
}

void TSelectionWin::CopySelectionToFolderClick(QObject*) {
  if (index_.empty() || !host_) return;
  std::string folder;
  // A cancelled dialog or an empty folder copies nothing.
  if (!classlib::FolderDialog("Copy to folder", folder) || folder.empty()) return;
  Busy busy(host_);
  std::vector<DBRecord*> records = Records();
  // Medium by medium, so that each medium is asked for once.
  std::stable_sort(records.begin(), records.end(), [](const DBRecord* a, const DBRecord* b) {
    // Stable, so files of one medium keep their selection order.
    return platform::Collate(a->PathLabel.view(), b->PathLabel.view()) < 0;
  });
  // Before anything is copied: one question for every file of the folder a copy would replace.
  std::vector<std::string> replaced;
  std::unordered_set<std::string> planned;
  size_t others = 0;
  for (const DBRecord* record : records) {
    const std::string name = PlainFileName(record->FileName.view());
    // Nameless records, untrusted paths and names already planned are left out of the count, so
    // each name is weighed once, for its first record.
    if (name.empty() || !StoredPathProblem(*record).empty() || !planned.insert(name).second) continue;
    // Other means a different file already has the name and would be replaced; Free means the name
    // is unused there.
    const CopyTarget there = CopyTargetOf(record->FullPath.str(), AddPart(folder, name));
    if (there == CopyTarget::Other)
      replaced.push_back(name);
    else if (there == CopyTarget::Free)
      ++others;
  }
  // One answer covers every name in replaced.
  const bool replace = MayReplace(folder, replaced, others > 0);
  const std::unordered_set<std::string> asked(replaced.begin(), replaced.end());
  std::unordered_map<std::string, const DBRecord*> written;
  std::vector<std::string> notCopied;
  for (DBRecord* record : records) {
    // A stored path that may not be trusted is never copied from, nor its medium asked for.
    if (const std::string why = StoredPathProblem(*record); !why.empty()) {
      notCopied.push_back(std::string(record->FullPath.view()) + ": " + why);
      continue;
    }
    // The host asks for the medium when needed; the records sorted by path label ask for each
    // medium in turn.
    const Availability reach = host_->CheckAvailable(record);
    // The medium question given up ends the copying; the copies made stay.
    if (reach == Availability::Cancelled) break;
    // An unavailable medium skips the track without a report.
    if (reach != Availability::Available) continue;
    const std::string name = PlainFileName(record->FileName.view());
    const std::string target = AddPart(folder, name);
    std::string error;
    if (name.empty()) {
      error = std::string(record->FullPath.view()) + ": no file name";
    } else if (written.count(name)) {
      // Two media with a file of the same name: the first copy stays.
      error = target + ": already copied from " + std::string(written[name]->FullPath.view());
    } else if (CopyTargetOf(record->FullPath.str(), target) == CopyTarget::Identical) {
      written.emplace(name, record);
      continue;
    } else if (asked.count(name) && !replace) {
      // Replacing is allowed only for a name the question covered, and only when the answer
      // allowed it.
      continue;  // kept, as the answer said
    } else if (platform::CopyFileSafe(std::string(record->FullPath.view()), target,
                                      replace && asked.count(name), &error)) {
      written.emplace(name, record);
      continue;
    }
    notCopied.push_back(error);
  }
  // The message appears only when some track was not copied.
  if (notCopied.empty()) return;
  platform::ShowListMessage("Musdex", platform::EntryListMessage("These tracks were not copied:", notCopied),
                            platform::Buttons::Ok, platform::Icon::Warning);
}

void TSelectionWin::RescanID3tag1141Click(QObject* Sender) {
  if (!host_) return;
  const int selected = SelectedRow();
  std::vector<DBRecord*> records;
  // The menu item rescans the whole selection; the popup item only the selected row.
  if (Sender == RescanID3Menu) {
    records = Records();
  } else if (selected >= 0) {
    records.push_back(model_->RecordAt(selected));
  }
  {
    TagLibraryScope tags;
    for (DBRecord* record : records)
      if (host_->RescanRecord(record) == Availability::Cancelled) break;
  }
  // The status is updated after the loop, even when a medium question was cancelled.
  host_->UpdateStatus();
}

void TSelectionWin::CloseMenuClick(QObject*) {
  Close();
}

void TSelectionWin::Properties681Click(QObject*) {
  const int row = SelectedRow();
  if (row < 0 || !host_) return;
  host_->EditRecord(model_->RecordAt(row), nullptr, -1);
  // The row is repainted, since editing may have changed its tags.
  model_->RowsChanged(row, row);
}

void TSelectionWin::Rename1041Click(QObject*) {
  const int row = SelectedRow();
  if (row < 0 || !host_) return;
  host_->RenameRecord(model_->RecordAt(row));
  // The row is repainted, since the rename may have changed the record's path.
  model_->RowsChanged(row, row);
}

void TSelectionWin::Copytofolder1051Click(QObject*) {
  const int row = SelectedRow();
  if (row >= 0 && host_) host_->CopyRecordToFolder(model_->RecordAt(row));
}

void TSelectionWin::PlayinWinAmp911Click(QObject*) {
  const int row = SelectedRow();
  Prefs* settings = host_ ? host_->SelectionSettings() : nullptr;
  if (row < 0 || !settings) return;
  // The player commands are made sure of before the selected track's path is run with one.
  settings->EnsurePlayerCommands();
  host_->RunCommand(settings->PlayerPlay, std::string(model_->RecordAt(row)->FullPath.view()));
}

void TSelectionWin::EnqueueinWinAmp921Click(QObject*) {
  const int row = SelectedRow();
  Prefs* settings = host_ ? host_->SelectionSettings() : nullptr;
  if (row < 0 || !settings) return;
  settings->EnsurePlayerCommands();
  host_->RunCommand(settings->PlayerEnqueue, std::string(model_->RecordAt(row)->FullPath.view()));
}
