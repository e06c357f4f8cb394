/*
 * Builds and runs the program's main window: a tree of track groups on the left, a track list on
 * the right, and menus, a toolbar, pop-ups and a status bar whose commands are bound to handlers
 * through a per-window table. The constructor lays out the widgets, links the database,
 * preferences and exporter objects, restores stored form values, loads the last or requested
 * catalogue, and fills the views. Stored values are read and written by helpers that drop
 * out-of-range or unreadable entries. The close, show and destroy hooks handle saving, first-show
 * setup and teardown. Two entry functions check the display, pick the Qt platform argument and run
 * the application.
 */
#include "app/Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>

#include "app/About.h"
#include "app/DisplayCheck.h"
#include "app/Scanwin.h"
#include "app/Splash.h"
#include "app/Toolcommands.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "classlib/StdCtrls.h"
#include "forms/GroupTreeModel.h"
#include "forms/MainRules.h"
#include "forms/QorLocale.h"
#include "forms/QorTForm.h"
#include "forms/TrackListModel.h"
#include "forms/TrackListView.h"
#include "kit/DropPIDLTarget.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/Dbrep.h"

// The one main window, set by its constructor and cleared by its destructor only if it still
// points at that window.
TMainWin* MainWin = nullptr;

namespace {

// Three registry paths: the form's own values, its list column widths, and the program-wide values
// (grouping, auto-update, last catalogue).
constexpr const char* kFormKey = "\\Software\\VodAvireved\\Musdex\\Forms\\MainWin";
constexpr const char* kColumnsKey = "\\Software\\VodAvireved\\Musdex\\Forms\\MainWin\\Columns";
constexpr const char* kProgramKey = "\\Software\\VodAvireved\\Musdex";
// The same program path without the leading backslash, handed to the update block.
constexpr const char* kRegistryKeyName = "Software\\VodAvireved\\Musdex";
// Default pixel width of the left panel; with the 607-pixel window width the splitter starts at
// {145, 462}.
constexpr int kDefaultLeftWidth = 145;

// Handlers of the bound commands, per window.
std::map<const TMainWin*, std::map<const QAction*, TMainWin::Command>>& Handlers() {
  // Keyed first by window, then by action, so each window's bindings stay separate; the destructor
  // erases its window's entry.
  static std::map<const TMainWin*, std::map<const QAction*, TMainWin::Command>> handlers;
  return handlers;
}

// Menu captions hold non-ASCII characters, so they are decoded as UTF-8 rather than Latin-1.
QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

// ---------------------------------------------------------------- construction

TMainWin::TMainWin(const QStringList& arguments, QWidget* owner) : classlib::TMainForm(owner) {
  // Every column width starts at 80 pixels; stored widths overwrite only the leading columns they
  // cover.
  MainWin = this;
  ColumnWidths.fill(80);
  // The widgets and actions must exist before anything below reads or sets them.
  CreateComponents();

  std::vector<std::string> args;
  // Index 0 is the program path, so only the real arguments are parsed.
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  const StartOptions start = ParseCommandLine(args);
  // The splash is shown and repainted at once, before the slower database and registry work below.
  if (start.splash) {
    splash_ = new TSplashWin(this);
    splash_->FinishCreate();
    splash_->Show();
    splash_->repaint();
  }

  // The desktop opens ".sdx" files with this program.
  RegisterExt("sdx", QCoreApplication::applicationFilePath().toStdString());

  // The database and the exporter both keep a raw pointer to the preferences, which the
  // preferences object must outlive.
  DB = std::make_unique<DBManager>();
  Settings = std::make_unique<Prefs>(DB.get());
  Exporter = std::make_unique<ExportManager>();
  DB->Settings = Settings.get();
  Exporter->Settings = Settings.get();

  // The update block is reset and then filled field by field before the check is made.
  UpdateBlock = UpdateParams{};
  UpdateBlock.ProductName = "Musdex";
  UpdateBlock.UpdateUrl = UpdateDescriptionUrl;
  UpdateBlock.Version = ProgramVersion;
  UpdateBlock.SiteUrl = MakerHomePage;
  UpdateBlock.RegistryKey = kRegistryKeyName;
  // The auto-update menu item's check mark follows whatever the update library reports as enabled.
  QUPD_CheckUpdate(&UpdateBlock, 0);
  AutoUpdateMenu->setChecked(QUPD_IsEnabled(&UpdateBlock));

  // Preferences load first, then the stored form values; a catalogue named on the command line
  // then overrides the stored last file name.
  Settings->Load();
  ReadRegistryValues();
  if (!start.catalogue.empty()) FileName = start.catalogue;

  // The check marks restored from the registry are applied to the grouping, the toolbar, the
  // status bar and auto-update.
  SetGroupByChecks();
  ToolBar->setVisible(ToolbarMenu->isChecked());
  statusBar()->setVisible(StatusBarMenu->isChecked());
  AutoUpdateClick(AutoUpdate);

  // The list and tree share one font built from the stored preference, and the columns are set up
  // before their saved widths are applied.
  List->setFont(ListFontOf(Settings->ListFont));
  Tree->setFont(List->font());
  SetupColumns(List);
  ApplyColumnWidths();

  // FileName is emptied before the load, so afterwards it is non-empty only if the load result put
  // a name back.
  const std::string name = FileName;
  FileName.clear();
  if (!name.empty()) TakeLoadResult(name, DB->Load(name, false), false);
  // A catalogue that could not be read now (a medium away) stays the one to open next time,
  // until the person opens, creates or saves another.
  if (FileName.empty()) keptFileName_ = name;
  // Regrouping comes before filling the tree and status bar, which show the groups it builds.
  RegroupAll();
  FillTree();
  UpdateStatus();
  if (splash_) splash_->Timer->start();
}

TMainWin::~TMainWin() {
  // The window's command handlers are dropped with it so that no stale pointer key stays in the
  // shared table.
  Handlers().erase(this);
  if (MainWin == this) MainWin = nullptr;
}

// Converts a stored font description to a QFont; a zero height leaves the family's default size.
QFont ListFontOf(const ListFontSpec& spec) {
  QFont font(QString::fromStdString(spec.Name));
  // A negative height is the character height in pixels, a positive one the cell height.
  // In 64 bits: the stored height may be any 32-bit value.
  const int64_t pixels = spec.Height < 0 ? -int64_t{spec.Height} : int64_t{spec.Height} * 4 / 5;
  // The size is capped at 200 pixels, so a stored cell height of 300 (240 pixels) becomes 200.
  if (pixels > 0) font.setPixelSize(static_cast<int>(std::min<int64_t>(pixels, 200)));
  font.setBold(spec.Bold);
  font.setItalic(spec.Italic);
  font.setUnderline(spec.Underline);
  font.setStrikeOut(spec.StrikeOut);
  // A Pitch of 2 adds the typewriter style hint; any other value leaves the hint unset.
  if (spec.Pitch == 2) font.setStyleHint(QFont::TypeWriter);
  return font;
}

// Sets the default geometry, builds menus, toolbar, splitter panes, status bar and pop-ups, wires
// the drop target, timer and form hooks, binds every command, then sets each action's starting
// enabled state.
void TMainWin::CreateComponents() {
  SetName(QStringLiteral("MainWin"));
  SetCaption(QStringLiteral("Musdex"));
  SetLeft(186);
  SetTop(107);
  SetWidth(607);
  SetHeight(384);
  // The window never gets narrower than this, whichever edge is dragged.
  setMinimumWidth(150);

  // Menus and toolbar come first because the command bindings and the enabling loop below look up
  // their actions.
  CreateMenus();
  CreateToolBar();

  PanelCenter = new QWidget(this);
  PanelCenter->setObjectName(QStringLiteral("PanelCenter"));
  auto* centerLayout = new QHBoxLayout(PanelCenter);
  centerLayout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, PanelCenter);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  // Neither pane can be dragged to zero width, so the tree and list always stay reachable.
  Splitter1->setChildrenCollapsible(false);
  centerLayout->addWidget(Splitter1);

  PanelLeft = new QWidget(Splitter1);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  auto* leftLayout = new QVBoxLayout(PanelLeft);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  // The six grouping modes wrap into rows rather than hide behind scroll arrows.
  TabGroupBy = new classlib::TTabControl(PanelLeft);
  TabGroupBy->setObjectName(QStringLiteral("TabGroupBy"));
  leftLayout->addWidget(TabGroupBy);

  // The tree shows groups read-only, one selected node at a time, with its pop-up handled by
  // CreatePopups.
  TreeModel = new GroupTreeModel(this);
  Tree = new QTreeView(PanelLeft);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setModel(TreeModel);
  Tree->setHeaderHidden(true);
  Tree->setIndentation(19);
  Tree->setUniformRowHeights(true);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setSelectionMode(QAbstractItemView::SingleSelection);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLayout->addWidget(Tree);

  // The list allows several rows to be selected at once and opens its own pop-up menu on
  // right-click.
  ListModel = new TrackListModel(this);
  List = new TrackListView(Splitter1);
  List->setObjectName(QStringLiteral("List"));
  List->setModel(ListModel);
  List->setRootIsDecorated(false);
  List->setItemsExpandable(false);
  List->setUniformRowHeights(true);
  List->setAllColumnsShowFocus(true);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  List->header()->setSectionsClickable(true);
  List->header()->setSortIndicatorShown(true);
  List->header()->setStretchLastSection(false);
  List->header()->setSectionsMovable(false);
  // Column sizing to contents looks at the rows in view, not at a hundred thousand of them.
  List->header()->setResizeContentsPrecision(0);

  Splitter1->addWidget(PanelLeft);
  Splitter1->addWidget(List);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The left pane keeps its width when the window grows (stretch 0) while the list takes the rest
  // (stretch 1).
  Splitter1->setSizes({kDefaultLeftWidth, 607 - kDefaultLeftWidth});
  setCentralWidget(PanelCenter);

  // Minimum widths of the four status panels in pixels, in the order they are added.
  static const int kPanelWidths[4] = {80, 70, 240, 50};
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    StatusPanels[i]->setMinimumWidth(kPanelWidths[i]);
    StatusPanels[i]->setFrameShape(QFrame::Panel);
    StatusPanels[i]->setFrameShadow(QFrame::Sunken);
    // The last panel takes the rest of the bar, so its text is never cut.
    statusBar()->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
  }
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->setSizeGripEnabled(true);

  // The pop-ups are built after List and Tree exist, since their context-menu signals are
  // connected there.
  CreatePopups();

  // Copy, move and link drops are accepted; both drop callbacks simply forward to member handlers.
  DropPIDLTarget = new kit::TDropPIDLTarget(this);
  DropPIDLTarget->SetName(QStringLiteral("DropPIDLTarget"));
  DropPIDLTarget->SetDragtypes(kit::TDropTarget::dtCopy | kit::TDropTarget::dtMove |
                               kit::TDropTarget::dtLink);
  DropPIDLTarget->SetGetDataOnEnter(false);
  DropPIDLTarget->SetShowImage(true);
  DropPIDLTarget->OnDrop = [this](QObject* s, Qt::KeyboardModifiers k, QPoint p, uint32_t& e) {
    DropPIDLTargetDrop(s, k, p, e);
  };
  DropPIDLTarget->OnGetDropEffect = [this](QObject* s, Qt::KeyboardModifiers k, QPoint p, uint32_t& e) {
    DropPIDLTargetGetDropEffect(s, k, p, e);
  };

  // Repeats every 50 ms, but its handler stops it on the first tick, so it runs once after the
  // first show.
  StartTimer = new QTimer(this);
  StartTimer->setObjectName(QStringLiteral("StartTimer"));
  StartTimer->setInterval(50);
  StartTimer->setSingleShot(false);
  connect(StartTimer, &QTimer::timeout, this,
          [this] { classlib::Guarded(this, [&] { StartTimerTimer(StartTimer); }); });

  // The form's show, close-query and destroy events are routed to the members below.
  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](QObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };

  // Each QorTForm saves its window's settings at close; FormCloseQuery looks them up on every
  // top-level window.
  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));

  // The main window itself is the first entry in the busy-window list.
  busyWindows_.push_back(this);
  // The handlers are bound before the enabling pass below, which relies on the set of bound
  // actions being complete.
  ConnectViewCommands();
  ConnectFileCommands();
  ConnectPrintCommands();
  ConnectMarkCommands();
  ConnectTrackCommands();
  ConnectCommandCommands();
  BindCommand(Exit1, [this](QObject* s) { Exit1Click(s); });
  BindCommand(ToolbarMenu, [this](QObject* s) { ToolbarMenuClick(s); });
  BindCommand(StatusBarMenu, [this](QObject* s) { StatusBarMenuClick(s); });
  BindCommand(About1, [this](QObject* s) { About1Click(s); });
  // The commands of the tool windows.
  BindToolCommands(*this);

  // What starts disabled; the rest is enabled when its handler is bound.
  for (QAction* a : findChildren<QAction*>())
    if (!a->menu() && !a->isSeparator()) a->setEnabled(CommandBound(a));
  // These start disabled even when bound; binding alone enables everything else.
  for (QAction* a : {PropertiesMenu, CategoryMenu, RemoveSelected, DeleteSelected, SelectAllMenu, UpdateMenu,
                     MarkMenu, DeselectMenu, MarkedClear, SelectionShow, Play, MarkedCategory, MarkedRemove,
                     PhysicallyDelete, PropertiesButton})
    a->setEnabled(false);
  // A submenu is disabled through its menu action, since it is a QMenu and not a QAction in the
  // loop above.
  MarkedExport->menuAction()->setEnabled(false);
  Printpreview1701->setVisible(false);
}

namespace {

// Adds one named action to a menu; an empty shortcut is left unset.
QAction* Item(QMenu* menu, const char* name, const char* caption, QKeySequence shortcut = {}) {
  auto* a = new QAction(Text(caption), menu);
  a->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  menu->addAction(a);
  return a;
}

// Creates a named menu that is not attached to anything; the caller adds it to its parent.
QMenu* SubMenu(QWidget* parent, const char* name, const char* caption) {
  auto* m = new QMenu(Text(caption), parent);
  m->setObjectName(QString::fromLatin1(name));
  return m;
}

// Stores an integer in the action's data, where TagOf reads it back, so one handler can serve
// several items.
QAction* Tagged(QAction* a, int tag) {
  a->setData(tag);
  return a;
}

// The three search fields of a store or CD database submenu.
void FieldItems(QMenu* menu, const char* prefix) {
  // Tags 0, 1 and 2 let a shared handler tell artist, title and album apart; a prefix "X" gives
  // object names "XArtist", "XTitle" and "XAlbum".
  const std::string p = prefix;
  Tagged(Item(menu, (p + "Artist").c_str(), "Artist\u00a726"), 0);
  Tagged(Item(menu, (p + "Title").c_str(), "Title\u00a725"), 1);
  Tagged(Item(menu, (p + "Album").c_str(), "Album\u00a727"), 2);
}

}  // namespace

// Builds the menu bar in order File, Edit, View, Marked, Database, Tools, Help; grouping and
// export items carry tags naming their mode or export type.
void TMainWin::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  File1 = SubMenu(this, "File1", "&File\u00a70");
  New = Item(File1, "New", "&New\u00a72", QKeySequence(Qt::CTRL | Qt::Key_N));
  File1->addSeparator();
  Open = Item(File1, "Open", "&Open...\u00a73", QKeySequence(Qt::CTRL | Qt::Key_O));
  Append = Item(File1, "Append", "&Append...\u00a7184");
  Save = Item(File1, "Save", "&Save\u00a74", QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAs = Item(File1, "SaveAs", "Save &As...\u00a75");
  File1->addSeparator();
  Print1691 = Item(File1, "Print1691", "&Print...\u00a7169", QKeySequence(Qt::CTRL | Qt::Key_P));
  Printpreview1701 = Item(File1, "Printpreview1701", "Print previe&w...\u00a7172");
  File1->addSeparator();
  Exit1 = Item(File1, "Exit1", "E&xit\u00a71");
  bar->addMenu(File1);

  EditMenu = SubMenu(this, "EditMenu", "&Edit\u00a767");
  PropertiesMenu = Item(EditMenu, "PropertiesMenu", "&Properties...\u00a768");
  CategoryMenu = Item(EditMenu, "CategoryMenu", "Ca&tegory...\u00a7164");
  EditMenu->addSeparator();
  RemoveSelected = Item(EditMenu, "RemoveSelected", "&Remove from database...\u00a746");
  DeleteSelected = Item(EditMenu, "DeleteSelected", "P&hysically delete...\u00a7123");
  EditMenu->addSeparator();
  SelectAllMenu = Item(EditMenu, "SelectAllMenu", "&Select all\u00a7130", QKeySequence(Qt::CTRL | Qt::Key_A));
  bar->addMenu(EditMenu);

  View1 = SubMenu(this, "View1", "&View\u00a78");
  ToolbarMenu = Item(View1, "ToolbarMenu", "&Toolbar\u00a710");
  ToolbarMenu->setCheckable(true);
  ToolbarMenu->setChecked(true);
  StatusBarMenu = Item(View1, "StatusBarMenu", "&Status bar\u00a79");
  StatusBarMenu->setCheckable(true);
  StatusBarMenu->setChecked(true);
  View1->addSeparator();
  GroupByMenu = SubMenu(View1, "GroupByMenu", "&Group by\u00a714");
  // The exclusive group keeps exactly one grouping mode checked at a time.
  auto* group = new QActionGroup(GroupByMenu);
  group->setExclusive(true);
  // Each grouping item's tag is its mode value, which TagOf returns to the shared handler.
  Albums121 = Tagged(Item(GroupByMenu, "Albums121", "&Albums\u00a712"), gmAlbum);
  Artist1 = Tagged(Item(GroupByMenu, "Artist1", "A&rtists\u00a715"), gmArtist);
  Genre161 = Tagged(Item(GroupByMenu, "Genre161", "&Genre\u00a716"), gmGenre);
  Categories111 = Tagged(Item(GroupByMenu, "Categories111", "&Categories\u00a711"), gmCategory);
  Paths131 = Tagged(Item(GroupByMenu, "Paths131", "&Path labels\u00a7182"), gmPathLabel);
  Paths132 = Tagged(Item(GroupByMenu, "Paths132", "&Paths\u00a713"), gmPath);
  for (QAction* a : GroupByMenu->actions()) {
    a->setCheckable(true);
    group->addAction(a);
  }
  // Albums is the default check; the stored grouping may replace it.
  Albums121->setChecked(true);
  View1->addMenu(GroupByMenu);
  View1->addSeparator();
  UpdateMenu = Item(View1, "UpdateMenu", "&Update\u00a778");
  // Checked by default; a stored AutoUpdate value overrides it in ReadRegistryValues.
  AutoUpdate = Item(View1, "AutoUpdate", "&Auto-update\u00a779");
  AutoUpdate->setCheckable(true);
  AutoUpdate->setChecked(true);
  bar->addMenu(View1);

  MarkedMenu = SubMenu(this, "MarkedMenu", "&Marked\u00a754");
  MarkMenu = Item(MarkedMenu, "MarkMenu", "&Mark selected records\u00a756");
  DeselectMenu = Item(MarkedMenu, "DeselectMenu", "&Unmark selected records\u00a781");
  MarkedClear = Item(MarkedMenu, "MarkedClear", "&Clear\u00a755");
  SelectionShow = Item(MarkedMenu, "SelectionShow", "&Show\u00a757");
  MarkedMenu->addSeparator();
  MarkedExport = SubMenu(MarkedMenu, "MarkedExport", "&Export as\u00a762");
  // The marked and whole-database export submenus use the same four tags, so one handler per
  // submenu can choose the export format.
  WinAmpplaylist631 = Tagged(Item(MarkedExport, "WinAmpplaylist631", "&WinAmp playlist...\u00a763"), etM3U);
  Textfile1101 = Tagged(Item(MarkedExport, "Textfile1101", "&Text file...\u00a7110"), etText);
  HTML1111 = Tagged(Item(MarkedExport, "HTML1111", "&HTML...\u00a7111"), etHTML);
  CSV1 = Tagged(Item(MarkedExport, "CSV1", "&CSV..."), etCSV);
  MarkedMenu->addMenu(MarkedExport);
  MarkedMenu->addSeparator();
  Play = Item(MarkedMenu, "Play", "&Play\u00a786");
  MarkedCategory = Item(MarkedMenu, "MarkedCategory", "Ca&tegory...\u00a7164");
  MarkedMenu->addSeparator();
  MarkedRemove = Item(MarkedMenu, "MarkedRemove", "&Remove...\u00a746");
  PhysicallyDelete = Item(MarkedMenu, "PhysicallyDelete", "P&hysically delete...\u00a7123");
  bar->addMenu(MarkedMenu);

  Database171 = SubMenu(this, "Database171", "&Database\u00a717");
  Addfile451 = Item(Database171, "Addfile451", "&Add file...\u00a745");
  Scandirectory181 = Item(Database171, "Scandirectory181", "&Scan directory...\u00a718");
  Database171->addSeparator();
  RescanID3tag1141 = Item(Database171, "RescanID3tag1141", "R&escan ID3 tags\u00a7114");
  Modifypathlabel1661 = Item(Database171, "Modifypathlabel1661", "&Modify path label...\u00a7166");
  Database171->addSeparator();
  Search = Item(Database171, "Search", "&Search...\u00a790");
  FindDuplicates = Item(Database171, "FindDuplicates", "Find &duplicates...\u00a7186");
  Findlongfilenames = Item(Database171, "Findlongfilenames", "Find &long filenames...\u00a7191");
  Database171->addSeparator();
  DatabaseExport = SubMenu(Database171, "DatabaseExport", "&Export as\u00a762");
  WinAmpplaylist632 = Tagged(Item(DatabaseExport, "WinAmpplaylist632", "&WinAmp playlist...\u00a763"), etM3U);
  Textfile1102 = Tagged(Item(DatabaseExport, "Textfile1102", "&Text file...\u00a7110"), etText);
  HTML1112 = Tagged(Item(DatabaseExport, "HTML1112", "&HTML...\u00a7111"), etHTML);
  CVS1 = Tagged(Item(DatabaseExport, "CVS1", "&CSV..."), etCSV);
  Database171->addMenu(DatabaseExport);
  bar->addMenu(Database171);

  Tools401 = SubMenu(this, "Tools401", "&Tools\u00a740");
  ID3Tagtools1 = Item(Tools401, "ID3Tagtools1", "&ID3 Tag tools...\u00a7132");
  Tools401->addSeparator();
  // Four store search submenus, each filled with the same three field items.
  SearchAmazonMenu = SubMenu(Tools401, "SearchAmazonMenu", "Search on &Amazon.com\u00a7165");
  FieldItems(SearchAmazonMenu, "SearchAmazonMenu");
  SearchAmazonUk = SubMenu(Tools401, "SearchAmazonUk", "Search on A&mazon.co.uk\u00a7177");
  FieldItems(SearchAmazonUk, "SearchAmazonUk");
  SearchAmazonGermany = SubMenu(Tools401, "SearchAmazonGermany", "Search on Ama&zon.de\u00a7178");
  FieldItems(SearchAmazonGermany, "SearchAmazonGermany");
  SearchAmazonFrance = SubMenu(Tools401, "SearchAmazonFrance", "Search on Amazo&n.fr\u00a7179");
  FieldItems(SearchAmazonFrance, "SearchAmazonFrance");
  for (QMenu* m : {SearchAmazonMenu, SearchAmazonUk, SearchAmazonGermany, SearchAmazonFrance})
    Tools401->addMenu(m);
  Tools401->addSeparator();
  SearchonCDDB = SubMenu(Tools401, "SearchonCDDB", "Look up at &CDDB\u00a7181");
  FieldItems(SearchonCDDB, "SearchonCDDB");
  Tools401->addMenu(SearchonCDDB);
  Tools401->addSeparator();
  Settings411 = Item(Tools401, "Settings411", "&Options...\u00a741");
  bar->addMenu(Tools401);

  Help61 = SubMenu(this, "Help61", "&Help\u00a76");
  Documentation1261 = Item(Help61, "Documentation1261", "&Documentation...\u00a7126");
  Help61->addSeparator();
  HomepageMenu = Item(Help61, "HomepageMenu", "&Visit my homepage...\u00a7189");
  Help61->addSeparator();
  AmazonUsHome = Item(Help61, "AmazonUsHome", "Ama&zon.com");
  AmazonUkHome = Item(Help61, "AmazonUkHome", "Amazon.co.u&k");
  AmazonGermanyHome = Item(Help61, "AmazonGermanyHome", "Amazon.&de");
  AmazonFranceHome = Item(Help61, "AmazonFranceHome", "Amazon.&fr");
  Help61->addSeparator();
  Sendagifttotheauthor1751 =
      Item(Help61, "Sendagifttotheauthor1751", "Send a &gift to the author...\u00a7175");
  Help61->addSeparator();
  Checkforupdates1731 = Item(Help61, "Checkforupdates1731", "&Check for updates...\u00a7173");
  // Its check mark is set again from the update library in the constructor.
  AutoUpdateMenu = Item(Help61, "AutoUpdateMenu", "Automatic &update control\u00a7174");
  AutoUpdateMenu->setCheckable(true);
  AutoUpdateMenu->setChecked(true);
  Help61->addSeparator();
  About1 = Item(Help61, "About1", "&About...\u00a77");
  bar->addMenu(Help61);
}

// Adds a fixed toolbar of style icons with tooltips and no text.
void TMainWin::CreateToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(16, 16));
  // The toolbar's own visibility toggle and the window's context menu are disabled, so only the
  // View menu item shows or hides it.
  ToolBar->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  addToolBar(Qt::TopToolBarArea, ToolBar);
  QStyle* s = style();
  // Each button is an action owned by the toolbar, named and tipped but with an empty caption.
  auto button = [&](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* a = new QAction(s->standardIcon(icon), QString(), ToolBar);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(QString::fromLatin1(hint));
    ToolBar->addAction(a);
    return a;
  };
  ToolButton1 = button("ToolButton1", QStyle::SP_FileIcon, "New");
  ToolButton2 = button("ToolButton2", QStyle::SP_DialogOpenButton, "Open");
  ToolButton3 = button("ToolButton3", QStyle::SP_DialogSaveButton, "Save");
  ToolBar->addSeparator();
  ScanButton = button("ScanButton", QStyle::SP_DirIcon, "Scan directory");
  ToolBar->addSeparator();
  PropertiesButton = button("PropertiesButton", QStyle::SP_FileDialogInfoView, "Properties");
  DeleteButton = button("DeleteButton", QStyle::SP_TrashIcon, "Delete");
  ToolBar->addSeparator();
  SearchButton = button("SearchButton", QStyle::SP_FileDialogContentsView, "Search");
}

// Builds the list and tree pop-up menus and opens them on right-click at the clicked point.
void TMainWin::CreatePopups() {
  ListPopup = SubMenu(this, "ListPopup", "");
  Mark641 = Item(ListPopup, "Mark641", "&Mark\u00a764");
  DeselectPopMenu = Item(ListPopup, "DeselectPopMenu", "&Deselect\u00a782");
  ListPopup->addSeparator();
  PlayinWinAmp911 = Item(ListPopup, "PlayinWinAmp911", "Play in &WinAmp\u00a791");
  EnqueueinWinAmp921 = Item(ListPopup, "EnqueueinWinAmp921", "&Enqueue in WinAmp\u00a792");
  ListPopup->addSeparator();
  Properties682 = Item(ListPopup, "Properties682", "&Properties...\u00a768");
  RescanID3tag1 = Item(ListPopup, "RescanID3tag1", "Re&scan ID3 tag\u00a7114");
  ListPopup->addSeparator();
  Rename = Item(ListPopup, "Rename", "&Rename\u00a7104");
  CopyToFolder = Item(ListPopup, "CopyToFolder", "&Copy to folder\u00a7105");
  ListPopup->addSeparator();
  SearchonAmazonPopMenu = SubMenu(ListPopup, "SearchonAmazonPopMenu", "Search on &Amazon.com\u00a7165");
  FieldItems(SearchonAmazonPopMenu, "SearchonAmazonPopMenu");
  SearchAmazonUkPop = SubMenu(ListPopup, "SearchAmazonUkPop", "Search on A&mazon.co.uk\u00a7177");
  FieldItems(SearchAmazonUkPop, "SearchAmazonUkPop");
  SearchAmazonGermanyPop = SubMenu(ListPopup, "SearchAmazonGermanyPop", "Search on Ama&zon.de\u00a7178");
  FieldItems(SearchAmazonGermanyPop, "SearchAmazonGermanyPop");
  SearchAmazonFrancePop = SubMenu(ListPopup, "SearchAmazonFrancePop", "Search on Amazo&n.fr\u00a7179");
  FieldItems(SearchAmazonFrancePop, "SearchAmazonFrancePop");
  for (QMenu* m : {SearchonAmazonPopMenu, SearchAmazonUkPop, SearchAmazonGermanyPop, SearchAmazonFrancePop})
    ListPopup->addMenu(m);
  ListPopup->addSeparator();
  LookupatCDDB1811 = SubMenu(ListPopup, "LookupatCDDB1811", "Lookup at &CDDB\u00a7181");
  FieldItems(LookupatCDDB1811, "LookupatCDDB1811");
  ListPopup->addMenu(LookupatCDDB1811);

  TreePopup = SubMenu(this, "TreePopup", "");
  Addtoselection1 = Item(TreePopup, "Addtoselection1", "&Add to selection\u00a793");
  TreePopup->addSeparator();
  EnqueueWinAmp = Item(TreePopup, "EnqueueWinAmp", "&Enqueue in WinAmp\u00a792");

  // The pop-up opens at the click position translated from viewport to screen coordinates.
  connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The pop-up is there only while a row is selected.
    if (ListPopup->isEnabled()) ListPopup->popup(List->viewport()->mapToGlobal(at));
  });
  connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A pop-up whose every command is missing is not offered.
    bool any = false;
    for (QAction* a : TreePopup->actions()) any = any || CommandBound(a);
    if (!any) return;
    // The clicked node is kept as a persistent index, so it stays valid if the model changes while
    // the menu is open.
    popupNode_ = Tree->indexAt(at);
    TreePopup->popup(Tree->viewport()->mapToGlobal(at));
  });
  // A chosen command runs after the menu hides: the node is let go once it has run.
  connect(TreePopup, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, [this] { popupNode_ = QPersistentModelIndex(); }); });
}

// ---------------------------------------------------------------- commands

void TMainWin::BindCommand(QAction* item, Command handler) {
  // A null action is ignored; binding an action again only replaces its handler.
  if (!item) return;
  auto& mine = Handlers()[this];
  // The triggered signal is connected only on the first binding, so a rebound action still runs
  // its handler once per click.
  const bool first = mine.find(item) == mine.end();
  mine[item] = std::move(handler);
  // bound_ is the set CommandBound and EnableCommand check.
  bound_.insert(item);
  if (first)
    connect(item, &QAction::triggered, this, [this, item] {
      classlib::Guarded(this, [&] {
        auto& handlers = Handlers()[this];
        const auto it = handlers.find(item);
        // From a copy: the handler may bind commands anew.
        if (it != handlers.end() && it->second) Command(it->second)(item);
      });
    });
  // A bound command is enabled immediately; the constructor's pass then disables those that must
  // start off.
  item->setEnabled(true);
}

// True once BindCommand has been called for the action, even if its handler was later replaced.
bool TMainWin::CommandBound(QAction* item) const {
  return bound_.count(item) > 0;
}

// An unbound action can never be enabled through this call.
void TMainWin::EnableCommand(QAction* item, bool on) {
  if (item) item->setEnabled(on && CommandBound(item));
}

// Runs an action's handler directly, as if chosen, but only when the action is enabled and has a
// non-empty handler.
void TMainWin::RunCommandOf(QAction* item, QObject* sender) {
  if (!item || !item->isEnabled()) return;
  auto& handlers = Handlers()[this];
  const auto it = handlers.find(item);
  if (it == handlers.end() || !it->second) return;
  // The handler is copied before the call so that a handler which rebinds commands does not
  // destroy the function running.
  const Command handler = it->second;
  handler(sender);
}

// An action's tag comes from its data; any other object's from its "Tag" property; a null object
// gives 0.
int TMainWin::TagOf(const QObject* item) {
  const auto* a = qobject_cast<const QAction*>(item);
  if (a) return a->data().toInt();
  return item ? item->property("Tag").toInt() : 0;
}

// ---------------------------------------------------------------- registry

namespace {

// Stored pixel sizes beyond these are damaged; far from int's limits, so sums with them do not overflow.
constexpr int32_t kMaxStoredSplitter = 32767;
// Column widths above this bound are treated as damaged, like the splitter bound above.
constexpr int32_t kMaxStoredColumnWidth = 32767;

// Reads one value in its own guard: a missing or mistyped one leaves the field empty.
template <typename T, typename Read>
void ReadOne(std::optional<T>& field, Read read) {
  // Only std::exception is caught; the field keeps its previous (empty) value on failure.
  try {
    field = read();
  } catch (const std::exception&) {
  }
}

}  // namespace

// Reads stored form, column and program values into optionals, dropping out-of-range entries so
// that the caller keeps its defaults.
MainStoredValues ReadMainStoredValues(int columnCount) {
  MainStoredValues v;
  try {
    platform::Registry reg;
    if (reg.OpenKey(kFormKey, false)) {
      ReadOne(v.SplitterLeft, [&] { return reg.ReadInteger("SplitterLeft"); });
      // A left width below 0 or above 32767 is discarded as if it were missing.
      if (v.SplitterLeft && (*v.SplitterLeft < 0 || *v.SplitterLeft > kMaxStoredSplitter))
        v.SplitterLeft.reset();
      ReadOne(v.ViewToolbar, [&] { return reg.ReadBool("ViewToolbar"); });
      ReadOne(v.ViewStatusBar, [&] { return reg.ReadBool("ViewStatusBar"); });
      ReadOne(v.ToolbarStyle, [&] { return reg.ReadInteger("ToolbarStyle"); });
    }
    // At most min(columnCount, MaxColumns) widths are read; a throw from a read ends the loop at
    // that column.
    if (reg.OpenKey(kColumnsKey, false)) {
      try {
        // The first missing (or damaged) width ends the reading.
        for (int i = 0; i < columnCount && i < MaxColumns; ++i) {
          // Stops at the first bad width, so with Size0=90, Size1=-5, Size2=70 only 90 is kept.
          const int32_t width = reg.ReadInteger("Size" + std::to_string(i));
          if (width < 0 || width > kMaxStoredColumnWidth) break;
          v.ColumnWidths.push_back(static_cast<int16_t>(width));
        }
      } catch (const std::exception&) {
      }
    }
    if (reg.OpenKey(kProgramKey, false)) {
      // Any stored mode outside gmAlbum..gmPath is replaced by gmAlbum rather than dropped.
      ReadOne(v.GroupBy, [&] {
        const int mode = reg.ReadInteger("GroupBy");
        // A damaged value means albums.
        return mode >= gmAlbum && mode <= gmPath ? mode : gmAlbum;
      });
      ReadOne(v.AutoUpdate, [&] { return reg.ReadBool("AutoUpdate"); });
      // A name the system cannot take as a path is damaged: dropped, never shown or opened.
      v.FileName = reg.ReadString("FileName");
      // A name as long as PATH_MAX or longer, or one holding a NUL byte, is emptied.
      if (v.FileName.size() >= PATH_MAX || v.FileName.find('\0') != std::string::npos) v.FileName.clear();
    }
  } catch (const std::exception&) {
    // A hive that cannot be opened leaves every default.
  }
  return v;
}

// Applies the stored values; anything missing keeps the defaults set when the menus and components
// were built.
void TMainWin::ReadRegistryValues() {
  const MainStoredValues v = ReadMainStoredValues(Settings->ColumnCount);
  // The list gets the remaining width, at least 1: with a 607-wide window and 200 stored, {200,
  // 407}; with 700 stored, {700, 1}.
  if (v.SplitterLeft)
    Splitter1->setSizes(
        {*v.SplitterLeft, static_cast<int>(std::max<int64_t>(1, int64_t{Width()} - *v.SplitterLeft))});
  if (v.ViewToolbar) ToolbarMenu->setChecked(*v.ViewToolbar);
  if (v.ViewStatusBar) StatusBarMenu->setChecked(*v.ViewStatusBar);
  if (v.ToolbarStyle) ToolbarStyle = *v.ToolbarStyle;
  // Only the widths read are copied; later entries keep 80.
  std::copy(v.ColumnWidths.begin(), v.ColumnWidths.end(), ColumnWidths.begin());
  if (v.GroupBy) GroupBy = *v.GroupBy;
  if (v.AutoUpdate) AutoUpdate->setChecked(*v.AutoUpdate);
  // Unlike the other values, FileName is always assigned, empty when not stored.
  FileName = v.FileName;
}

// Writes each group of values in its own try, so a failure in one key still lets the others be
// written.
void TMainWin::WriteRegistryValues() {
  try {
    platform::Registry reg;
    if (reg.OpenKey(kFormKey, true)) {
      try {
        // The current width of the left panel is stored, which the next start gives to the
        // splitter.
        reg.WriteInteger("SplitterLeft", PanelLeft->width());
        reg.WriteBool("ViewToolbar", ToolbarMenu->isChecked());
        reg.WriteBool("ViewStatusBar", StatusBarMenu->isChecked());
        reg.WriteInteger("ToolbarStyle", ToolbarStyle);
      } catch (const std::exception&) {
      }
    }
    if (reg.OpenKey(kColumnsKey, true)) {
      try {
        // Header section 0 is skipped and section c is saved as "Size" c-1, so stored width i
        // belongs to section i+1.
        for (int c = 1; c < ListModel->columnCount(); ++c)
          reg.WriteInteger("Size" + std::to_string(c - 1), List->header()->sectionSize(c));
      } catch (const std::exception&) {
      }
    }
    if (reg.OpenKey(kProgramKey, true)) {
      try {
        reg.WriteInteger("GroupBy", GroupBy);
        reg.WriteBool("AutoUpdate", AutoUpdate->isChecked());
        // An empty FileName falls back to the catalogue that could not be opened at start, keeping
        // it for the next run.
        reg.WriteString("FileName", FileName.empty() ? keptFileName_ : FileName);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------- life cycle

void TMainWin::FormCreate(QObject*) {
  // Registers the window with the drop target; WinMain calls this once after creating the forms.
  DropPIDLTarget->Register(this);
}

// Hands the preferences to the report form on each show; the remaining setup runs only on the
// first show.
void TMainWin::FormShow(QObject*) {
  if (DBRep) DBRep->Settings = Settings.get();
  if (!firstShow_) return;
  firstShow_ = false;
  // The first group node is selected and shown as if clicked, so the list is not empty on start.
  if (TreeModel->NodeCount() > 0) {
    Tree->setCurrentIndex(TreeModel->IndexAtPosition(0));
    TreeClick(Tree);
  }
  StartTimer->start();
  // Signals are blocked while the tabs are rebuilt, so removing and adding tabs does not regroup
  // the list.
  const QSignalBlocker block(TabGroupBy);
  while (TabGroupBy->count() > 0) TabGroupBy->removeTab(0);
  for (QAction* a : GroupByMenu->actions()) {
    QString caption = a->text();
    caption.remove(QLatin1Char('&'));  // tabs take no access keys of their own
    TabGroupBy->addTab(caption);
  }
  // GroupBy is used directly as the tab index, so tab order must follow the menu order and mode
  // numbering.
  TabGroupBy->setCurrentIndex(GroupBy);
}

// Runs once after the first show: reports settings that cannot be saved, then offers a scan if the
// catalogue is empty.
void TMainWin::StartTimerTimer(QObject*) {
  // Stopping on the first tick turns the repeating timer into a one-time delay.
  StartTimer->stop();
  // Settings that this run cannot save are told once the window is up, not under the splash.
  if (splash_ && platform::Registry::Access() != platform::StoreAccess::Usable) splash_->Close();
  platform::Registry::TellOnceIfNotSaved();
  // A catalogue that already has records gets no welcome question.
  if (DB->GetCount() > 0) return;
  // The question must not sit under the splash.
  if (splash_) splash_->Close();
  // The question offers a scan; without the scan command there is nothing to offer.
  if (!CommandBound(Scandirectory181)) return;
  const std::string text =
      GetLocaleStr(129,
                   "Welcome to Musdex!\n\nYour database is currently empty.\nWould you like "
                   "to scan a directory\nfor tracks to add?");
  const std::string caption = GetLocaleStr(128, "Welcome") + " - Musdex";
  // Yes runs the scan command through RunCommandOf, which checks that it is enabled.
  if (platform::ShowMessage(caption, text, platform::Buttons::YesNo, platform::Icon::Question) ==
      platform::mrYes)
    RunCommandOf(Scandirectory181, this);
}

// Refuses to close while busy, otherwise asks about unsaved changes and writes every stored value
// before the registry's final save.
void TMainWin::FormCloseQuery(QObject*, bool& CanClose) {
  // A busy window is disabled, and a disabled window is not closed: the work under way (a scan,
  // the tag tools) marks the catalogue modified only when it ends, so the save question would
  // let what it found go unsaved, and a print would be dropped unfinished.
  if (BusyCount > 0) {
    CanClose = false;
    // What keeps the window open comes forward: the print's progress, with its Cancel.
    if (printBusy_ && DBRep && DBRep->Printing()) DBRep->Print();
    return;
  }
  // False if the person cancels or if a chosen save did not succeed.
  CanClose = QuerySave();
  if (!CanClose) return;
  // Every write of the close is made now, while this window shows: the place of every window and
  // this window's own values. Only then does the store save and decide what to tell; nothing is
  // saved after it (the windows write the same again as they go).
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QorTForm* form : window->findChildren<QorTForm*>()) form->SaveFormSettings();
  // Written after every form's settings, and both before the store's final save.
  WriteRegistryValues();
  platform::Registry::SaveBeforeClose();
}

// Returns true when nothing is unsaved, when the person chooses not to save, or when a chosen save
// succeeds.
bool TMainWin::QuerySave() {
  if (Saved) return true;
  // With no '/' the search gives npos, and npos+1 is 0, so the whole name is kept;
  // "/music/rock.sdx" gives "rock.sdx".
  const std::string file = FileName.substr(FileName.find_last_of('/') + 1);
  // An untitled catalogue has no name to put in the question.
  const std::string text =
      FileName.empty()
          ? GetLocaleStr(194, "Would you like to save the changes to the untitled catalogue?")
          : platform::Substitute(GetLocaleStr(35, "Would you like to save the changes to %s?"), {file});
  const std::string caption = GetLocaleStr(127, "Warning") + " - Musdex";
  // Yes saves, No discards, and Cancel or any other answer keeps the window open.
  switch (platform::ShowMessage(caption, text, platform::Buttons::YesNoCancel, platform::Icon::Question)) {
    case platform::mrYes:
      SaveClick(this);
      // A save that fails or is cancelled leaves Saved false, so the close is refused.
      return Saved;
    case platform::mrNo:
      return true;
    default:
      return false;
  }
}

// Releases the update block, saves the stored values, unregisters the drop target, then frees the
// data objects.
void TMainWin::FormDestroy(QObject*) {
  QUPD_CleanUp(&UpdateBlock);
  WriteRegistryValues();
  DropPIDLTarget->Unregister();
  // The views let go of the records and groups before they are freed.
  ListModel->Clear();
  // The shown node is a persistent index into the tree model, so it is reset after the model is
  // cleared.
  TreeModel->Clear();
  ShownNode = QPersistentModelIndex();
  // The exporter and database, which hold pointers to the preferences, are freed before the
  // preferences.
  Exporter.reset();
  DB.reset();
  Settings.reset();
}

void TMainWin::Exit1Click(QObject*) {
  Close();
}

void TMainWin::ToolbarMenuClick(QObject*) {
  ToolBar->setVisible(ToolbarMenu->isChecked());
}

void TMainWin::StatusBarMenuClick(QObject*) {
  statusBar()->setVisible(StatusBarMenu->isChecked());
}

void TMainWin::About1Click(QObject*) {
  // The about window is shown modally and freed when the FormPtr goes out of scope.
  classlib::FormPtr<TAboutWin> about(new TAboutWin(this));
  about->FinishCreate();
  about->ShowModal();
}

// A null window is ignored.
void TMainWin::AddBusyWindow(QWidget* window) {
  if (window) busyWindows_.push_back(window);
}

// ---------------------------------------------------------------- the program

int WinMain(int argc, char** argv) {
  // Sets up the locale text first, so every caption and message built afterwards can be looked up.
  InitLocale("Musdex_", 0);
  SetLocaleTextHook([](int number, const char* english) { return GetLocaleStr(number, english); });
  int result = 0;
  {
    // The application object lives in this block, so it outlives DestroyForms and is destroyed
    // after it.
    classlib::TQtApplication app(argc, argv);
    try {
      classlib::InstallQtPrompter();
      InstallSaveFileChooser();
      InstallScanWinFactory();
      classlib::Application().SetTitle(QStringLiteral("Musdex"));
      const QStringList arguments = QCoreApplication::arguments();
      // The main window is created first, then the report and selection forms, which other code
      // reaches through globals.
      TMainWin* win = classlib::Application().CreateForm<TMainWin>(arguments);
      DBRep = classlib::Application().CreateForm<TDBRep>();
      // The selection lives until the end; it goes before the main window, whose records it holds.
      SelectionWin = classlib::Application().CreateForm<TSelectionWin>(nullptr, win);
      // The selection window joins the busy-window list.
      win->AddBusyWindow(SelectionWin);
      // The drop target is registered before the window is shown.
      win->FormCreate(win);
      win->Show();
      result = app.exec();
      (void)result;
    } catch (...) {
      classlib::Application().HandleException();
    }
    // The locale data is released before the forms are destroyed.
    CleanupLocale();
    classlib::Application().DestroyForms();
  }
  return 0;
}

// Prepares the process and the Qt platform argument, then runs WinMain; returns 1 if the display
// check finds a problem.
int MusdexMain(int argc, char** argv) {
  // First, before anything writes: SIGXFSZ would end the program at the first write past a
  // file-size limit (ulimit -f), mid-save, losing the run's changes and leaving a journal. Ignored,
  // the write fails with EFBIG, and the save says the disk is full and keeps the old file. Here
  // rather than in the libraries, which leave process-wide state to their host.
  std::signal(SIGXFSZ, SIG_IGN);
  // Qt would abort with a core and advise a reinstall; one line says what is wrong instead.
  const displaycheck::Start start = displaycheck::CheckBeforeStart(argc, argv);
  // A reported problem is printed and the program ends before Qt starts.
  if (!start.Problem.empty()) {
    displaycheck::Tell(start.Problem);
    return 1;
  }
  // Qt is handed the one platform the check chose, so that it tries none the check found
  // unusable (each would print lines of its own). As an argument, so that programs the player
  // starts do not inherit the choice; Qt takes it out of the arguments again, and the last
  // -platform counts, so the person's own go.
  static char name[] = "musdex", option[] = "-platform";
  // Qt needs writable char* arguments, hence the static arrays; the name stands in for argv[0]
  // when there is none.
  std::vector<char*> args{argc > 0 ? argv[0] : name};
  std::string platform = start.Platform;
  // The chosen platform's buffer is a local string that stays alive until WinMain returns.
  if (!platform.empty()) args.insert(args.end(), {option, platform.data()});
  for (int i = 1; i < argc; ++i) {
    // When a platform was chosen, a "-platform" or "--platform" that has a following argument is
    // dropped together with that argument; otherwise every argument is copied unchanged.
    const bool named = std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
    if (named && !platform.empty() && i + 1 < argc) {
      ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  // The count excludes the null pointer added next, as argv conventions require.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return WinMain(count, args.data());
}
