// The main window's track commands: the medium question, properties, rename, copy to a folder,
// rescan of tags, categories and path labels.
#include <sys/stat.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QTreeView>

#include "app/Askmedia.h"
#include "app/Main.h"
#include "app/Misc.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"
#include "platform/Drives.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "tools/Catwin.h"
#include "tools/Foldercopy.h"
#include "tools/Masspropwin.h"
#include "tools/Pathlabelwin.h"
#include "tools/Propwin.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Warn(const std::string& text) {
  platform::ShowMessage("Musdex", text, platform::Buttons::Ok, platform::Icon::Warning);
}

}  // namespace

void TMainWin::ConnectTrackCommands() {
  for (QAction* a : {PropertiesMenu, PropertiesButton, Properties682})
    BindCommand(a, [this](QObject* s) { PropertiesClick(s); });
  BindCommand(Rename, [this](QObject* s) { RenameClick(s); });
  BindCommand(CopyToFolder, [this](QObject* s) { CopyToFolderClick(s); });
  BindCommand(RescanID3tag1, [this](QObject* s) { RescanID3tag1Click(s); });
  BindCommand(RescanID3tag1141, [this](QObject* s) { RescanID3tag1141Click(s); });
  for (QAction* a : {CategoryMenu, MarkedCategory})
    BindCommand(a, [this](QObject* s) { CategoryMenuClick(s); });
  BindCommand(Modifypathlabel1661, [this](QObject* s) { Modifypathlabel1661Click(s); });
}

// ---------------------------------------------------------------- the medium

void TMainWin::MoveRecordPath(DBRecord* record, const std::string& fullPath) {
  if (!record || record->FullPath.view() == fullPath) return;
  // The path index is keyed by the full path: out under the old one, in under the new one, so that
  // no entry outlives the record or names a path it no longer has.
  DB->UnindexRecord(record);
  const size_t slash = fullPath.rfind('/');
  record->FullPath = fullPath;
  if (slash != std::string::npos) {
    record->Directory = slash == 0 ? std::string("/") : fullPath.substr(0, slash);
    record->FileName = fullPath.substr(slash + 1);
  }
  DB->IndexRecord(record);
  Saved = false;
}

Availability TMainWin::CheckAvailable(DBRecord* record) {
  if (!record) return Availability::Missing;
  const std::string path = record->FullPath.str();
  if (IsFile(path)) return Availability::Available;
  // Only an absolute path has a mount to look under, and only media come and go.
  if (path.empty() || path[0] != '/') return Availability::Missing;
  if (record->DriveType != platform::dtRemovable && record->DriveType != platform::dtCdrom)
    return Availability::Missing;
  const auto type = static_cast<platform::DriveType>(record->DriveType);
  if (const std::string folder = record->Directory.str();
      IsDirectory(folder) && platform::DriveTypeOf(folder) == type) {
    // A medium holds the track's folder: only the file is gone, and there is nothing to insert. The
    // track's own medium may still sit in another drive.
    for (const platform::DriveInfo& drive : MediumCandidates(type, record->PathLabel.str())) {
      const std::string found = FileOnMount(drive.mountPoint, path);
      if (found.empty() || found == path) continue;
      MoveRecordPath(record, found);
      UpdateStatus();
      return Availability::Available;
    }
    return Availability::Missing;
  }
  classlib::FormPtr<TAskMediaWin> ask(new TAskMediaWin(this, type, record->PathLabel.str(), path));
  ask->FinishCreate();
  std::string found;
  while (found.empty() && ask->ShowModal() == classlib::mrOk) found = ask->PathOnSelectedDrive();
  // The question is left only by finding the file or by Cancel, which aborts the operation.
  if (found.empty()) return Availability::Cancelled;
  // The medium sits under another mount now; the record follows it there.
  MoveRecordPath(record, found);
  UpdateStatus();
  return Availability::Available;
}

bool TMainWin::EnsureAvailable(DBRecord* record) {
  return CheckAvailable(record) == Availability::Available;
}

// ---------------------------------------------------------------- properties

namespace {

// Puts records back into the path index however the edit ends: the dialog may have changed their
// full paths, and none may stay out of the index.
class Reindex {
 public:
  explicit Reindex(DBManager& db) : db_(db) {}
  ~Reindex() {
    for (DBRecord* r : records_) db_.IndexRecord(r);
  }
  Reindex(const Reindex&) = delete;
  Reindex& operator=(const Reindex&) = delete;
  void Take(DBRecord* record) {
    db_.UnindexRecord(record);
    records_.push_back(record);
  }

 private:
  DBManager& db_;
  std::vector<DBRecord*> records_;
};

}  // namespace

// A dialog left without OK whose Remove tag changed files: their records took the new sizes.
void TMainWin::MarkFilesChanged() {
  Saved = false;
  ListModel->RowsChanged();
  UpdateStatus();
}

bool TMainWin::EditRecord(DBRecord* record, TrackRef*, int row) {
  if (!record) return false;
  classlib::FormPtr<TPropWin> dialog(new TPropWin(this, Settings.get(), record));
  dialog->FinishCreate();
  Reindex reindex(*DB);
  reindex.Take(record);
  if (dialog->ShowModal() != classlib::mrOk) {
    if (dialog->FilesChanged) MarkFilesChanged();
    return false;
  }
  // The record's own reference leaves its old group before it is grouped anew, whoever asked:
  // a reference left behind would outlive the record.
  RecordChanged(record, record->Ref, row);
  Saved = false;
  UpdateStatus();
  return true;
}

bool TMainWin::EditRecords() {
  classlib::FormPtr<TMassPropWin> dialog(new TMassPropWin(this, Settings.get()));
  dialog->FinishCreate();
  const std::vector<int> rows = SelectedRows();
  Reindex reindex(*DB);
  for (int row : rows) {
    DBRecord* record = ListModel->RecordAt(row);
    reindex.Take(record);
    dialog->AddRecord(record);
  }
  if (dialog->ShowModal() != classlib::mrOk) {
    if (dialog->FilesChanged) MarkFilesChanged();
    return false;
  }
  for (int i = 0; DBRecord* record = dialog->GetRecord(i); ++i)
    RecordChanged(record, record->Ref, i < static_cast<int>(rows.size()) ? rows[i] : -1);
  Saved = false;
  UpdateStatus();
  return true;
}

void TMainWin::PropertiesClick(QObject*) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Single edits do not refresh the tree one by one; it is refreshed once afterwards.
  const bool autoUpdate = AutoUpdate->isChecked();
  AutoUpdate->setChecked(false);
  bool confirmed = false;
  try {
    confirmed = rows.size() >= 2 ? EditRecords()
                                 : EditRecord(ListModel->RecordAt(rows.front()), nullptr, rows.front());
  } catch (...) {
    AutoUpdate->setChecked(autoUpdate);
    throw;
  }
  AutoUpdate->setChecked(autoUpdate);
  if (!confirmed) return;
  // Listed again where it was: the last fully visible row stays in view.
  const int top = List->indexAt(QPoint(1, 1)).row();
  const int rowHeight = std::max(1, List->sizeHintForRow(0));
  const int visible = std::max(1, List->viewport()->height() / rowHeight);
  ShowGroup();
  if (ListModel->rowCount() > 0) {
    const int keep = top < 0 ? 0 : std::min(top + visible - 1, ListModel->rowCount() - 1);
    List->scrollTo(ListModel->index(keep, 0));
  }
  ListClick(List);
  if (AutoUpdate->isChecked()) UpdateMenuClick(this);
}

// ---------------------------------------------------------------- rename and copy

void TMainWin::RenameClick(QObject*) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const int row = rows.front();
  RenameRecord(ListModel->RecordAt(row));
  ListModel->RowsChanged(row, row);
}

void TMainWin::RenameRecord(DBRecord* record) {
  if (!record || record->DriveType == platform::dtCdrom) return;
  if (const std::string why = StoredPathProblem(*record); !why.empty()) {
    Warn(std::string(record->FullPath.view()) + " is not renamed: " + why + ".");
    return;
  }
  if (!EnsureAvailable(record)) return;
  std::string name = record->FileName.str();
  if (!classlib::InputQuery("Musdex", GetLocaleStr(106, "Enter the new name"), name)) return;
  if (name == record->FileName.view()) return;
  const std::string refused = CheckNewFileName(name);
  if (!refused.empty()) {
    Warn(refused);
    return;
  }
  const std::string from = record->FullPath.str();
  const size_t slash = from.rfind('/');
  const std::string to = AddPart(slash == 0 ? std::string("/") : from.substr(0, slash), name);
  std::string error;
  // Never over an existing file.
  if (!platform::RenameNoReplace(from, to, &error)) {
    Warn(platform::Substitute("\"%s\" could not be renamed to \"%s\":\n%s", {from, name, error}));
    return;
  }
  MoveRecordPath(record, to);
  UpdateStatus();
}

void TMainWin::CopyToFolderClick(QObject*) {
  const std::vector<int> rows = SelectedRows();
  if (!rows.empty()) CopyRecordToFolder(ListModel->RecordAt(rows.front()));
}

void TMainWin::CopyRecordToFolder(DBRecord* record) {
  if (!record) return;
  if (const std::string why = StoredPathProblem(*record); !why.empty()) {
    Warn(std::string(record->FullPath.view()) + " is not copied: " + why + ".");
    return;
  }
  if (!EnsureAvailable(record)) return;
  std::string folder;
  if (!classlib::FolderDialog("Copy to folder", folder) || folder.empty()) return;
  const std::string name = PlainFileName(record->FileName.view());
  if (name.empty()) return;
  const std::string target = AddPart(folder, name);
  const CopyTarget there = CopyTargetOf(record->FullPath.str(), target);
  // The same bytes are there already; another file is replaced only when the person says so.
  if (there == CopyTarget::Identical) return;
  const bool replace = there == CopyTarget::Other;
  if (replace && !MayReplace(folder, {name}, false)) return;
  std::string error;
  bool copied;
  {
    BusyScope busy(*this);
    // Through a temporary file in the folder; never onto the file itself.
    copied = platform::CopyFileSafe(record->FullPath.str(), target, replace, &error);
  }
  if (!copied)
    Warn(platform::Substitute("\"%s\" could not be copied to \"%s\":\n%s",
                              {record->FullPath.view(), target, error}));
}

// ---------------------------------------------------------------- tags

Availability TMainWin::RescanRecord(DBRecord* record) {
  const Availability reach = CheckAvailable(record);
  if (reach != Availability::Available) return reach;
  record->RescanTags();
  // A size or time taken before the file changed is repaired here too.
  record->TakeFileState();
  Saved = false;
  return reach;
}

void TMainWin::RescanID3tag1Click(QObject*) {
  {
    TagLibraryScope tags;
    for (int row : SelectedRows())
      if (RescanRecord(ListModel->RecordAt(row)) == Availability::Cancelled) break;
  }
  ShowGroup();
  UpdateStatus();
  ListClick(List);
}

void TMainWin::RescanID3tag1141Click(QObject*) {
  BusyScope busy(*this);
  {
    TagLibraryScope tags;
    // By index: the medium question runs the event loop, and nothing may change the list meanwhile.
    for (size_t i = 0; i < DB->Records.size(); ++i)
      if (RescanRecord(DB->Records[i]) == Availability::Cancelled) break;
  }
  ShowGroup();
  UpdateStatus();
  ListClick(List);
}

// ---------------------------------------------------------------- categories and path labels

void TMainWin::CategoryMenuClick(QObject* Sender) {
  std::vector<int> rows;
  if (Sender == CategoryMenu) {
    rows = SelectedRows();
  } else if (Sender == MarkedCategory) {
    // The marked tracks of the shown group.
    for (int r = 0; r < ListModel->rowCount(); ++r)
      if (ListModel->RecordAt(r)->Flags & MarkedFlag) rows.push_back(r);
  }
  // A category chosen for no track would change nothing.
  if (rows.empty()) return;
  classlib::FormPtr<TCatWin> chooser(new TCatWin(this, -1, Settings.get()));
  chooser->FinishCreate();
  const int id = chooser->Choose();
  if (id != 0) {
    const std::string text = std::to_string(id);
    for (int row : rows) {
      ListModel->RecordAt(row)->Category = text;
      Saved = false;
    }
    ListModel->RowsChanged();
  }
  UpdateStatus();
}

void TMainWin::Modifypathlabel1661Click(QObject*) {
  bool changed;
  {
    BusyScope busy(*this);
    changed = ModifyPathLabel(this, *DB);
  }
  if (!changed) return;
  Saved = false;
  ListModel->RowsChanged();
  UpdateStatus();
}
