// The main window's catalogue file, scan, add, drop and export commands.
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/GroupTreeModel.h"
#include "forms/MainRules.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"
#include "kit/DropPIDLTarget.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "tracks/Tagbinding.h"

namespace {

// A filter is a description and a pattern separated by '|'; several patterns are separated by ';',
// as in the HTML entry below.
constexpr const char* kCatalogueFilter = "Musdex|*.sdx";

struct ExportFormat {
  const char* filter;
  const char* extension;
};
constexpr ExportFormat kExportFormats[] = {
    {"WinAmp playlist|*.m3u", "m3u"},
    {"Text files|*.txt", "txt"},
    {"HTML files|*.html;*.htm", "html"},
    {"CSV files|*.csv", "csv"},
};

// A file dialog with the window's settings; the chosen path, or "" when cancelled.
std::string RunFileDialog(classlib::DialogKind kind, const std::string& initial, const std::string& filter,
                          const std::string& extension) {
  classlib::DialogRequest request;
  request.kind = kind;
  request.initial = initial;
  request.filter = filter;
  request.defaultExt = extension;
  // A cancelled dialog, or an accepted one that returns no path, both give "".
  const classlib::DialogAnswer answer = classlib::CurrentDialogProvider().Run(request);
  if (!answer.accepted || answer.paths.empty()) return {};
  return answer.paths.front();
}

void Warn(const std::string& text) {
  platform::ShowMessage("Musdex", text, platform::Buttons::Ok, platform::Icon::Warning);
}

}  // namespace

// New, Open and Save share their handlers with the first three tool buttons; every item of the
// export menu goes to ExportClick, which takes its format from the item's Tag.
void TMainWin::ConnectFileCommands() {
  for (QAction* a : {New, ToolButton1}) BindCommand(a, [this](QObject* s) { NewClick(s); });
  for (QAction* a : {Open, ToolButton2}) BindCommand(a, [this](QObject* s) { OpenClick(s); });
  for (QAction* a : {Save, ToolButton3}) BindCommand(a, [this](QObject* s) { SaveClick(s); });
  BindCommand(Append, [this](QObject* s) { AppendClick(s); });
  BindCommand(SaveAs, [this](QObject* s) { SaveAsClick(s); });
  for (QAction* a : DatabaseExport->actions()) BindCommand(a, [this](QObject* s) { ExportClick(s); });
}

// ---------------------------------------------------------------- the catalogue file

void TMainWin::ClearCatalogue() {
  // Every view, and the selection, lets go of the records before they are freed.
  if (SelectionWin) SelectionWin->ClearClick(this);
  ListModel->Clear();
  TreeModel->Clear();
  // The index pointed into the tree that was just cleared; once it is reset, ShowGroup lists
  // nothing until a node is chosen again.
  ShownNode = QPersistentModelIndex();
  DB->Clear();
}

void TMainWin::NewClick(QObject*) {
  if (!QuerySave()) return;
  ClearCatalogue();
  List->setEnabled(false);
  Saved = true;
  FileName.clear();
  // Also dropped, so that exit no longer stores a start-up catalogue that did not load.
  keptFileName_.clear();
  UpdateStatus();
  ListClick(List);
}

void TMainWin::OpenClick(QObject*) {
  if (!QuerySave()) return;
  const std::string name = RunFileDialog(classlib::DialogKind::OpenFile, FileName, kCatalogueFilter, "sdx");
  if (!name.empty()) OpenCatalogue(name);
}

bool TMainWin::OpenCatalogue(const std::string& name) {
  BusyScope busy(*this);
  // The old catalogue is cleared before the load, so a load that fails leaves an empty, untitled
  // catalogue rather than the previous one.
  ClearCatalogue();
  Saved = true;
  FileName.clear();
  keptFileName_.clear();
  const LoadStatus status = DB->Load(name, false);
  TakeLoadResult(name, status, false);
  RegroupAll();
  FillTree();
  UpdateStatus();
  TreeClick(Tree);
  // Only Loaded and Missing count as opened. Damaged returns false even though the tracks read
  // before the damage are shown, and it leaves FileName empty.
  return status == LoadStatus::Loaded || status == LoadStatus::Missing;
}

void TMainWin::TakeLoadResult(const std::string& name, LoadStatus status, bool append) {
  // When appending, the current name never changes, whatever the status; only the messages differ.
  switch (status) {
    case LoadStatus::Loaded:
    case LoadStatus::Missing:
      // A missing file is a new catalogue of that name.
      if (!append) FileName = name;
      break;
    case LoadStatus::NewerVersion:
      break;  // Load has said so
    case LoadStatus::NotCatalogue:
      Warn(platform::Substitute("\"%s\" is not a Musdex catalogue.", {name}));
      break;
    case LoadStatus::Unreadable:
      Warn(platform::Substitute("\"%s\" cannot be read.", {name}));
      break;
    case LoadStatus::Damaged:
      // What loaded stays, under no name: a save must not overwrite the damaged file.
      Warn(platform::Substitute(append
                                    ? "\"%s\" is damaged. The tracks read before the damage were added."
                                    : "\"%s\" is damaged. The tracks read before the damage are shown; save "
                                      "them under a new name.",
                                {name}));
      break;
  }
}

// No save question here, since appending adds to the open catalogue rather than replacing it.
void TMainWin::AppendClick(QObject*) {
  const std::string name = RunFileDialog(classlib::DialogKind::OpenFile, FileName, kCatalogueFilter, "sdx");
  if (name.empty()) return;
  BusyScope busy(*this);
  Saved = false;
  TakeLoadResult(name, DB->Load(name, true), true);
  RegroupAll();
  FillTree();
  UpdateStatus();
  TreeClick(Tree);
}

// The busy state lasts for the whole method, so an error message is shown while the window is
// still busy; false means nothing was written under that name.
bool TMainWin::SaveTo(const std::string& name) {
  std::string error;
  BusyScope busy(*this);
  if (DB->Save(name, &error)) return true;
  platform::ShowMessage(
      "Musdex", platform::Substitute("The catalogue could not be saved to \"%s\":\n%s", {name, error}),
      platform::Buttons::Ok, platform::Icon::Error);
  return false;
}

void TMainWin::SaveClick(QObject* Sender) {
  if (FileName.empty()) {
    SaveAsClick(Sender);
    return;
  }
  // Saved follows the result, so a failed save leaves the catalogue marked unsaved in the status.
  Saved = SaveTo(FileName);
  UpdateStatus();
}

void TMainWin::SaveAsClick(QObject*) {
  const std::string name = RunFileDialog(classlib::DialogKind::SaveFile, FileName, kCatalogueFilter, "sdx");
  if (name.empty()) return;
  std::error_code ec;
  // An error while checking counts as "not there", so no overwrite question is asked.
  if (std::filesystem::exists(name, ec) &&
      platform::ShowMessage("Warning", GetLocaleStr(116, "The selected fle already exists.\nOverwrite?"),
                            platform::Buttons::YesNo, platform::Icon::Question) != platform::mrYes)
    return;
  // The new name is taken only once the catalogue is there.
  Saved = SaveTo(name);
  // A failed save keeps the old name, so a later Save still goes to the previous file.
  if (Saved) {
    FileName = name;
    keptFileName_.clear();
  }
  UpdateStatus();
}

// ---------------------------------------------------------------- scan and single files

void TMainWin::ScanDirectory(const std::string& directory, const std::string& pathLabel, bool readTags) {
  BusyScope busy(*this);
  // BeginScan and EndScan must pair: EndScan runs before an exception is passed on, and also after
  // a normal scan.
  DB->BeginScan();
  try {
    DB->ScanDirectory(directory, Settings->Pattern, pathLabel, readTags, -1);
  } catch (...) {
    DB->EndScan();
    throw;
  }
  DB->EndScan();
  RegroupAll();
  Saved = false;
  UpdateStatus();
  // The tree is rebuilt and the first node in tree order is listed.
  ShowTree(0);
}

DBRecord* TMainWin::AddOneFile(const std::string& path, const std::string& label, bool readTags) {
  // Splits at the last '/'. For example, "/music/a.mp3" gives the folder "/music" and the name
  // "a.mp3"; "/a.mp3" has its slash at 0, so the folder is "/"; a path with no '/' adds nothing.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return nullptr;
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  std::error_code ec;
  // A folder that cannot be entered, or no file there: nothing is added.
  if (!std::filesystem::is_directory(directory, ec) || !std::filesystem::is_regular_file(path, ec))
    return nullptr;
  return DB->AddFile(directory, path.substr(slash + 1), label, readTags, 0, -1);
}

void TMainWin::AddFileByPath(const std::string& path, const std::string& label, bool readTags) {
  DBRecord* record;
  {
    // The tag libraries are held only around the add, so they are released before the tree and
    // list are updated.
    TagLibraryScope tags;
    record = AddOneFile(path, label, readTags);
  }
  if (!record) return;
  // A null oldRef means the record has no earlier place in the tree, so it is only put in.
  RecordChanged(record, nullptr, -1);
  Saved = false;
  ShowGroup();
  UpdateStatus();
}

// ---------------------------------------------------------------- drop

void TMainWin::DropFiles(const std::vector<std::string>& paths) {
  // Created at the first music file and released before a catalogue opens and at the end, so the
  // tag libraries are loaded at most once per run of files between catalogues.
  std::unique_ptr<TagLibraryScope> tags;
  bool added = false;
  // The files added so far join the tree once.
  auto showAdded = [&] {
    if (!added) return;
    added = false;
    Saved = false;
    if (AutoUpdate->isChecked())
      UpdateMenuClick(this);
    else
      ShowGroup();
    UpdateStatus();
  };
  for (const std::string& path : paths) {
    // A path with no '.' anywhere in it is skipped without a message.
    if (path.find('.') == std::string::npos) continue;
    if (IsCatalogueName(path)) {
      // showAdded sets Saved false first, so the save question that follows also covers the tracks
      // just dropped.
      showAdded();
      tags.reset();
      // A dropped catalogue replaces the open one as Open does: after the save question.
      if (QuerySave()) OpenCatalogue(path);
      continue;
    }
    if (!MatchStr(path, Settings->Pattern)) continue;
    if (!tags) tags = std::make_unique<TagLibraryScope>();
    if (DBRecord* record = AddOneFile(path, "", true)) {
      // Each added record is grouped on its own; the views are refreshed only once, in showAdded.
      DB->Regroup(GroupBy, record);
      added = true;
    }
  }
  tags.reset();
  showAdded();
}

void TMainWin::DropPIDLTargetDrop(QObject*, Qt::KeyboardModifiers, QPoint, uint32_t& Effect) {
  // The drop is accepted at once; questions and reading tags wait until the drag is over, so that
  // the file manager is not held by them.
  std::vector<std::string> paths;
  const kit::TPIDLTargetStrings& names = DropPIDLTarget->Filenames();
  for (int i = 0; i < names.Count(); ++i) paths.push_back(names[i]);
  Effect = kit::TDropTarget::dtCopy;
  // The paths are copied into the delayed call, which runs from the event loop after this handler
  // has returned, guarded as the commands are.
  QTimer::singleShot(0, this, [this, paths] { classlib::Guarded(this, [&] { DropFiles(paths); }); });
}

void TMainWin::DropPIDLTargetGetDropEffect(QObject*, Qt::KeyboardModifiers, QPoint, uint32_t& Effect) {
  // The program only ever copies.
  Effect = kit::TDropTarget::dtCopy;
}

// ---------------------------------------------------------------- export

void TMainWin::ExportClick(QObject* Sender) {
  const auto* item = qobject_cast<const QAction*>(Sender);
  // Only a menu item can start an export; any other sender does nothing.
  if (!item) return;
  // The marked tracks are exported by the selection window, which holds them.
  const bool whole = item->parent() == DatabaseExport;
  if (!whole && !SelectionWin) return;
  // The format is kept between calls and shared by both menus; a Tag outside etM3U..etCSV keeps
  // the previous format for the dialog.
  static ExportFormat last = kExportFormats[etM3U];
  const int tag = TagOf(Sender);
  if (tag >= etM3U && tag <= etCSV) last = kExportFormats[tag];
  const std::string name = RunFileDialog(classlib::DialogKind::SaveFile, "", last.filter, last.extension);
  if (name.empty()) return;
  bool written;
  {
    BusyScope busy(*this);
    // The window is busy only while writing; the result message comes after the busy state has
    // ended.
    written = whole ? Exporter->Export(name, DB->Records, static_cast<ExportType>(tag))
                    : SelectionWin->ExportTo(name, static_cast<ExportType>(tag));
  }
  if (!written)
    platform::ShowMessage(
        "Musdex", platform::Substitute("\"%s\" could not be written: %s.", {name, Exporter->ErrorText()}),
        platform::Buttons::Ok, platform::Icon::Error);
  else if (!Exporter->LeftOut().empty())
    platform::ShowListMessage("Musdex", LeftOutMessage(Exporter->LeftOut(), "\"" + name + "\""),
                              platform::Buttons::Ok, platform::Icon::Warning);
}
