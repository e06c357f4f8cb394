// The main window's player, web-search, update and help commands.
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

#include "app/Main.h"
#include "app/Misc.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/GroupTreeModel.h"
#include "forms/TrackListModel.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/SaveChooser.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tools/Selectionwin.h"

// Every item named here stays disabled until this runs, because BindCommand is what makes a
// command runnable; the player, web, update and help commands get their handlers only through this
// method.
void TMainWin::ConnectCommandCommands() {
  BindCommand(Play, [this](QObject* s) { PlayClick(s); });
  BindCommand(PlayinWinAmp911, [this](QObject* s) { PlayinWinAmp911Click(s); });
  BindCommand(EnqueueinWinAmp921, [this](QObject* s) { EnqueueinWinAmp921Click(s); });
  BindCommand(EnqueueWinAmp, [this](QObject* s) { EnqueueWinAmpClick(s); });
  // Binds each item of each given menu to the same handler through a member pointer, so a menu-bar
  // search submenu and its pop-up twin share one handler. Only items already in a menu when this
  // runs are bound; items added later stay disabled.
  const auto searches = [this](std::initializer_list<QMenu*> menus, void (TMainWin::*handler)(QObject*)) {
    for (QMenu* menu : menus)
      for (QAction* a : menu->actions()) BindCommand(a, [this, handler](QObject* s) { (this->*handler)(s); });
  };
  searches({SearchAmazonMenu, SearchonAmazonPopMenu}, &TMainWin::SearchOnAmazon);
  searches({SearchAmazonUk, SearchAmazonUkPop}, &TMainWin::SearchOnAmazonUkClick);
  searches({SearchAmazonGermany, SearchAmazonGermanyPop}, &TMainWin::SearchOnAmazonGermanyClick);
  searches({SearchAmazonFrance, SearchAmazonFrancePop}, &TMainWin::SearchOnAmazonFranceClick);
  searches({SearchonCDDB, LookupatCDDB1811}, &TMainWin::SearchonCDDBClick);
  BindCommand(AmazonUsHome, [this](QObject* s) { AmazonUsHomeClick(s); });
  BindCommand(AmazonUkHome, [this](QObject* s) { AmazonUkHomeClick(s); });
  BindCommand(AmazonGermanyHome, [this](QObject* s) { AmazonGermanyHomeClick(s); });
  BindCommand(AmazonFranceHome, [this](QObject* s) { AmazonFranceHomeClick(s); });
  BindCommand(HomepageMenu, [this](QObject* s) { Homepage1Click(s); });
  BindCommand(Sendagifttotheauthor1751, [this](QObject* s) { Sendagifttotheauthor1751Click(s); });
  BindCommand(Documentation1261, [this](QObject* s) { Documentation1261Click(s); });
  BindCommand(Checkforupdates1731, [this](QObject* s) { Checkforupdates1731Click(s); });
  BindCommand(AutoUpdateMenu, [this](QObject* s) { AutoUpdateMenuClick(s); });
}

// ---------------------------------------------------------------- the player

namespace {

// Tracks of a group in list order, then its subgroups depth first, into one command's report.
void EnqueueTracks(const GroupNode* group, const std::string& command, platform::StartReport& report) {
  // Visits each node that has a successor, so the last node, whose Next is null, ends the list and
  // is never taken as a track; an empty list has that node as its Head.
  for (ListNode* n = group->Tracks.Head; n->Next; n = n->Next)
    report.Run(command, AsTrackRef(n)->Record->FullPath.view());
  // Subgroups come after the group's own tracks, and each subgroup is finished before the next one
  // starts, so the queued order follows the tree depth first.
  for (ListNode* n = group->Children.Head; n->Next; n = n->Next) EnqueueTracks(AsGroup(n), command, report);
}

}  // namespace

void TMainWin::RunCommand(const std::string& commandTemplate, const std::string& path) {
  // Split into arguments before the path goes in; never a shell.
  platform::StartReport report;
  report.Run(commandTemplate, path);
  // Tell reports whatever Run could not start; the call does not wait for the player to finish.
  report.Tell();
}

void TMainWin::PlayClick(QObject* Sender) {
  // Does nothing when no selection window exists.
  if (SelectionWin) SelectionWin->PlayClick(Sender);
}

// Plays only the track of the first selected row; any other selected rows are ignored, and with no
// selection nothing starts.
void TMainWin::PlayinWinAmp911Click(QObject*) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // The player commands are made ready before PlayerPlay is read, as every player handler here
  // does before reading a command.
  Settings->EnsurePlayerCommands();
  RunCommand(Settings->PlayerPlay, ListModel->RecordAt(rows.front())->FullPath.str());
}

void TMainWin::EnqueueinWinAmp921Click(QObject*) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  Settings->EnsurePlayerCommands();
  // One process a track, but one message for whatever failed.
  platform::StartReport report;
  // Rows come in row order, so the tracks are queued in the order they are listed; each gets its
  // own process, but failures are gathered into the one report.
  for (int row : rows) report.Run(Settings->PlayerEnqueue, ListModel->RecordAt(row)->FullPath.view());
  report.Tell();
}

// Reads PlayerEnqueue without making the player commands ready itself, so a caller must call
// EnsurePlayerCommands first, as EnqueueWinAmpClick does; a null group does nothing.
void TMainWin::EnqueueGroup(const GroupNode* group) {
  if (!group) return;
  platform::StartReport report;
  EnqueueTracks(group, Settings->PlayerEnqueue, report);
  report.Tell();
}

void TMainWin::EnqueueWinAmpClick(QObject*) {
  // The node the tree pop-up was opened over, else the selected one; with neither, the command
  // does nothing.
  const QModelIndex node = TreePopupNode();
  if (!node.isValid()) return;
  Settings->EnsurePlayerCommands();
  EnqueueGroup(TreeModel->GroupAt(node));
}

// ---------------------------------------------------------------- the web

std::string TMainWin::SelectedField(int field) const {
  const std::vector<int> rows = SelectedRows();
  // Only the first selected row counts; with no selection the result is "", and so is any field
  // number other than artist, title or album. For example, field 2 with a selected row gives that
  // row's album.
  const DBRecord* record = rows.empty() ? nullptr : ListModel->RecordAt(rows.front());
  if (!record) return {};
  switch (field) {
    case sfArtist:
      return record->Artist.str();
    case sfTitle:
      return record->Title.str();
    case sfAlbum:
      return record->Album.str();
    default:
      return {};
  }
}

void TMainWin::StoreSearch(QObject* Sender, int store) {
  // The Sender's Tag picks the field, so an item tagged as title searches the store for the first
  // selected track's title.
  const std::string text = SelectedField(TagOf(Sender));
  // An empty field, or no selection, opens nothing and shows no message.
  if (!text.empty()) platform::ShellOpenOrTell(StoreSearchUrl(store, text));
}

void TMainWin::SearchOnAmazon(QObject* Sender) {
  StoreSearch(Sender, wsUs);
}

void TMainWin::SearchOnAmazonUkClick(QObject* Sender) {
  StoreSearch(Sender, wsUk);
}

void TMainWin::SearchOnAmazonGermanyClick(QObject* Sender) {
  StoreSearch(Sender, wsGermany);
}

void TMainWin::SearchOnAmazonFranceClick(QObject* Sender) {
  StoreSearch(Sender, wsFrance);
}

void TMainWin::SearchonCDDBClick(QObject* Sender) {
  const int field = TagOf(Sender);
  const std::string text = SelectedField(field);
  // Unlike the store searches, the field number also goes into the address, so the lookup knows
  // which field the text is.
  if (!text.empty()) platform::ShellOpenOrTell(CddbSearchUrl(text, field));
}

void TMainWin::AmazonUsHomeClick(QObject*) {
  platform::ShellOpenOrTell(StoreHomeUrl(wsUs));
}

void TMainWin::AmazonUkHomeClick(QObject*) {
  platform::ShellOpenOrTell(StoreHomeUrl(wsUk));
}

void TMainWin::AmazonGermanyHomeClick(QObject*) {
  platform::ShellOpenOrTell(StoreHomeUrl(wsGermany));
}

void TMainWin::AmazonFranceHomeClick(QObject*) {
  platform::ShellOpenOrTell(StoreHomeUrl(wsFrance));
}

void TMainWin::Homepage1Click(QObject*) {
  platform::ShellOpenOrTell(MakerHomePage);
}

void TMainWin::Sendagifttotheauthor1751Click(QObject*) {
  platform::ShellOpenOrTell(GiftPageUrl());
}

void TMainWin::Documentation1261Click(QObject*) {
  // Beside the program, whatever the current folder.
  const std::string path =
      AddPart(QCoreApplication::applicationDirPath().toStdString(), DocumentationFileName);
  // Only a regular file is opened; a missing path, or a folder at that path, gives the warning
  // naming the path that was tried.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    platform::ShellOpenOrTell(path);
  else
    platform::ShowMessage("Musdex", MissingDocumentationText(path), platform::Buttons::Ok,
                          platform::Icon::Warning);
}

// ---------------------------------------------------------------- updates

void TMainWin::Checkforupdates1731Click(QObject*) {
  // UpdateBlock is the parameter block shared with the update library; AutoUpdateMenuClick hands
  // it over as well.
  QUPD_CheckUpdate(&UpdateBlock, 1);
}

void TMainWin::AutoUpdateMenuClick(QObject*) {
  // The item has toggled its own check mark.
  QUPD_EnableUpdate(&UpdateBlock, AutoUpdateMenu->isChecked());
}

void InstallSaveFileChooser() {
  // Cancel, or an answer without a path, gives ""; when several paths come back, the first is
  // taken.
  platform::SetSaveFileChooser([](const std::string& suggested) {
    classlib::DialogRequest request;
    request.kind = classlib::DialogKind::SaveFile;
    request.initial = suggested;
    // The update window's resume question takes the place of an overwrite question.
    request.overwritePrompt = false;
    const classlib::DialogAnswer answer = classlib::CurrentDialogProvider().Run(request);
    return answer.accepted && !answer.paths.empty() ? answer.paths.front() : std::string();
  });
}
