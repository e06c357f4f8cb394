/*
 * Builds the tag tools window and runs its batch operations. Go collects the records of the chosen
 * scope, sorts them, and picks the operation by the current tab: renaming files, filling tags, or
 * modifying or removing tags. Each operation passes Host->CheckAvailable to the shared tag code,
 * leaves the changed records in changed_ for the host's refresh, and leaves a summary in message_.
 * That summary is shown only after the busy state ends. The search and replace boxes keep
 * histories that are loaded on each show and stored on close, or on destruction while the window
 * is visible.
 */
#include "tools/Id3tools.h"

#include "catalogue/Dbmanager.h"
#include "catalogue/Localetext.h"
#include "classlib/Dialogs.h"
#include "forms/Formtext.h"
#include "tools/Tagops.h"
#include "tools/Toolhost.h"
#include "tracks/Dbrecord.h"

using formtext::CheckBox;
using formtext::LabelFor;
using formtext::Localised;
using formtext::Named;

namespace {

std::vector<std::string> ItemsOf(const QComboBox* combo) {
  std::vector<std::string> items;
  // Only the list items, in list order; text typed in the box but not in the list is not included.
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  return items;
}

// Puts the items in place, keeping what is typed in the box.
void SetItems(QComboBox* combo, const std::vector<std::string>& items) {
  const QString typed = combo->currentText();
  combo->clear();
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
  // Index -1 leaves no item chosen, so the text typed before clear() can be put back as it was.
  combo->setCurrentIndex(-1);
  combo->setEditText(typed);
}

}  // namespace

TID3ToolsWin::TID3ToolsWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("ID3ToolsWin"));
  SetCaption(Localised("ID3 Tag tools", 133));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetClientSize(410, 249);

  ApplyOn = Named(new QComboBox(this), "ApplyOn");
  ApplyOn->setGeometry(96, 8, 201, 22);
  // The item order is the index CollectScope switches on: 0 displayed, 1 highlighted, 2 marked, 3
  // the whole catalogue.
  for (auto [text, number] : {std::pair{"currently displayed items", 135},
                              {"highlighted items", 136},
                              {"marked items", 137},
                              {"all the database", 138}})
    ApplyOn->addItem(Localised(text, number));
  Label1 = LabelFor(this, "Label1", Localised("&Apply on", 134), ApplyOn, 8, 11, 84);

  Pages = Named(new QTabWidget(this), "Pages");
  Pages->setGeometry(8, 38, 394, 172);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  TabSheet3 = Named(new QWidget, "TabSheet3");
  Pages->addTab(TabSheet1, Localised("Rename files", 140));
  Pages->addTab(TabSheet2, Localised("Fill tag", 145));
  Pages->addTab(TabSheet3, Localised("Modify tag", 156));

  // ---- Rename files
  RenFilename = Named(new QLineEdit(QStringLiteral("%a - %t.mp3"), TabSheet1), "RenFilename");
  RenFilename->setGeometry(8, 24, 169, 22);
  Label2 = LabelFor(TabSheet1, "Label2", Localised("&Filename format:", 141), RenFilename, 8, 6, 169);
  RenSourceDir =
      CheckBox(TabSheet1, "RenSourceDir", Localised("&Same as the source file", 143), true, 8, 54, 169);
  RenDir = Named(new kit::TDirectoryEdit(TabSheet1), "RenDir");
  RenDir->setGeometry(8, 96, 169, 22);
  RenDir->SetDialogKind(kit::TDirDialogKind::dkWin32);
  RenDir->SetNumGlyphs(1);
  // Starts disabled because RenSourceDir starts ticked; RenSourceDirClick keeps the two in step
  // afterwards.
  RenDir->setEnabled(false);
  Label3 = LabelFor(TabSheet1, "Label3", Localised("&Destination directory:", 142), RenDir, 8, 78, 169);
  GroupBox1 = Named(new QGroupBox(Localised("Available modifiers", 144), TabSheet1), "GroupBox1");
  GroupBox1->setGeometry(200, 2, 180, 134);
  const struct {
    const char* placeholder;
    const char* field;
    int number;
  } legend[] = {{"%a", "Artist", 26}, {"%b", "Album", 27}, {"%t", "Title", 25}, {"%c", "Comment", 29},
                {"%g", "Genre", 30},  {"%y", "Year", 31},  {"%k", "Track", 185}};
  // Rows are 16 pixels apart from y 18, and each row's labels are named after row + 4, e.g. row 0
  // (%a) gives Label4a, Label4b and Label4c, and row 6 gives Label10a to Label10c.
  int row = 0;
  for (const auto& entry : legend) {
    const int y = 18 + row * 16;
    const std::string n = std::to_string(row + 4);
    auto* key = new QLabel(QString::fromLatin1(entry.placeholder), GroupBox1);
    key->setObjectName(QString::fromStdString("Label" + n + "a"));
    key->setGeometry(10, y, 24, 16);
    auto* equals = new QLabel(QStringLiteral("="), GroupBox1);
    equals->setObjectName(QString::fromStdString("Label" + n + "b"));
    equals->setGeometry(36, y, 10, 16);
    auto* field = new QLabel(Localised(entry.field, entry.number), GroupBox1);
    field->setObjectName(QString::fromStdString("Label" + n + "c"));
    field->setGeometry(50, y, 108, 16);
    ++row;
  }

  // ---- Fill tag
  FillOrder = Named(new QComboBox(TabSheet2), "FillOrder");
  FillOrder->setGeometry(8, 26, 217, 22);
  // The chosen index reaches FillRequest.Order unchanged, so this item order is the order FillTags
  // receives.
  for (auto [text, number] : {std::pair{"Title, artist, album", 147},
                              {"Title, album, artist", 152},
                              {"Artist, title, album", 148},
                              {"Artist, album, title", 149},
                              {"Album, artist, title", 151},
                              {"Album, title, artist", 150}})
    FillOrder->addItem(Localised(text, number));
  Label18 = LabelFor(TabSheet2, "Label18", Localised("Scan the file name using this search &order:", 146),
                     FillOrder, 8, 8, 372);
  FillScanDir =
      CheckBox(TabSheet2, "FillScanDir",
               Localised("Scan the parent &directory name using this search order:", 153), false, 8, 60, 372);
  FillDirOrder = Named(new QComboBox(TabSheet2), "FillDirOrder");
  FillDirOrder->setGeometry(8, 82, 217, 22);
  FillDirOrder->addItem(Localised("Artist, album", 154));
  FillDirOrder->addItem(Localised("Album, artist", 155));
  // Starts disabled because FillScanDir starts unticked; FillScanDirClick enables it.
  FillDirOrder->setEnabled(false);

  // ---- Modify tag
  ModSpace = CheckBox(TabSheet3, "ModSpace", Localised("Convert '&%20' to space", 157), true, 8, 6, 170);
  ModUnderscore =
      CheckBox(TabSheet3, "ModUnderscore", Localised("&Convert '_' to space", 160), false, 8, 26, 170);
  ModDot = CheckBox(TabSheet3, "ModDot", Localised("C&onvert '.' to space", 158), false, 8, 46, 170);
  ModCapitalize =
      CheckBox(TabSheet3, "ModCapitalize", Localised("C&apitalize words", 161), true, 200, 6, 180);
  ModTrim = CheckBox(TabSheet3, "ModTrim", Localised("&Trim spaces", 159), true, 200, 26, 180);
  ModReplace = CheckBox(TabSheet3, "ModReplace", Localised("&Replace", 162), false, 8, 74, 80);
  ModSearch = Named(new QComboBox(TabSheet3), "ModSearch");
  ModSearch->setEditable(true);
  // Typing never adds an item: the lists change only through SetItems, from the stored history or
  // UpdateHistory.
  ModSearch->setInsertPolicy(QComboBox::NoInsert);
  ModSearch->setGeometry(90, 72, 110, 22);
  // These two boxes start disabled because ModReplace starts unticked; ModReplaceClick enables
  // both together.
  ModSearch->setEnabled(false);
  ModReplaceWith = Named(new QComboBox(TabSheet3), "ModReplaceWith");
  ModReplaceWith->setEditable(true);
  ModReplaceWith->setInsertPolicy(QComboBox::NoInsert);
  ModReplaceWith->setGeometry(256, 72, 124, 22);
  ModReplaceWith->setEnabled(false);
  Label23 = LabelFor(TabSheet3, "Label23", Localised("&with", 163), ModReplaceWith, 210, 75, 44);
  ModRemoveTag = CheckBox(TabSheet3, "ModRemoveTag", Localised("Remove ta&g", 176), false, 8, 112, 200);

  Go = Named(new QPushButton(Localised("&Perform the operation", 139), this), "Go");
  Go->setGeometry(225, 218, 177, 25);
  SetDefaultButton(Go);

  // One chain through all three pages in the order they are laid out, ending at Go.
  setTabOrder(ApplyOn, Pages);
  setTabOrder(Pages, RenFilename);
  setTabOrder(RenFilename, RenSourceDir);
  setTabOrder(RenSourceDir, RenDir);
  setTabOrder(RenDir, FillOrder);
  setTabOrder(FillOrder, FillScanDir);
  setTabOrder(FillScanDir, FillDirOrder);
  setTabOrder(FillDirOrder, ModSpace);
  setTabOrder(ModSpace, ModUnderscore);
  setTabOrder(ModUnderscore, ModDot);
  setTabOrder(ModDot, ModCapitalize);
  setTabOrder(ModCapitalize, ModTrim);
  setTabOrder(ModTrim, ModReplace);
  setTabOrder(ModReplace, ModSearch);
  setTabOrder(ModSearch, ModReplaceWith);
  setTabOrder(ModReplaceWith, ModRemoveTag);
  setTabOrder(ModRemoveTag, Go);

  auto click = [this](QAbstractButton* box, void (TID3ToolsWin::*handler)(QObject*)) {
    // Each handler runs inside classlib::Guarded and receives the clicked box as its sender.
    connect(box, &QAbstractButton::clicked, this,
            [this, box, handler] { classlib::Guarded(this, [&] { (this->*handler)(box); }); });
  };
  click(RenSourceDir, &TID3ToolsWin::RenSourceDirClick);
  click(FillScanDir, &TID3ToolsWin::FillScanDirClick);
  click(ModReplace, &TID3ToolsWin::ModReplaceClick);
  click(ModRemoveTag, &TID3ToolsWin::ModRemoveTagClick);
  click(Go, &TID3ToolsWin::GoClick);

  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnClose = [this](QObject* sender, classlib::TCloseAction& action) { FormClose(sender, action); };
  // The program may end with the window open: the histories are kept then too.
  OnDestroy = [this](QObject* sender) {
    classlib::TCloseAction action = classlib::caHide;
    // FormClose ignores its arguments; the Visible check leaves out a window already closed, which
    // stored its histories through OnClose.
    if (Visible()) FormClose(sender, action);
  };

  QorTForm1 = formtext::AddFormComponent(*this);
}

TID3ToolsWin::~TID3ToolsWin() = default;

void TID3ToolsWin::FormShow(QObject*) {
  // Histories reload on every show, so another window's changes to the stored lists appear here.
  SetItems(ModSearch, LoadHistory(SearchHistoryKey));
  SetItems(ModReplaceWith, LoadHistory(ReplaceHistoryKey));
  formtext::AppendCaptionSuffix(*this);
  // Every combo box and the tabs return to their first entry on each show, so the previous scope
  // and page are not kept.
  ApplyOn->setCurrentIndex(0);
  Pages->setCurrentIndex(0);
  FillOrder->setCurrentIndex(0);
  FillDirOrder->setCurrentIndex(0);
}

void TID3ToolsWin::FormClose(QObject*, classlib::TCloseAction&) {
  StoreHistory(SearchHistoryKey, ItemsOf(ModSearch));
  StoreHistory(ReplaceHistoryKey, ItemsOf(ModReplaceWith));
}

void TID3ToolsWin::RenSourceDirClick(QObject*) {
  RenDir->setEnabled(!RenSourceDir->isChecked());
}

void TID3ToolsWin::FillScanDirClick(QObject*) {
  FillDirOrder->setEnabled(FillScanDir->isChecked());
}

void TID3ToolsWin::ModReplaceClick(QObject*) {
  ModSearch->setEnabled(ModReplace->isChecked());
  ModReplaceWith->setEnabled(ModReplace->isChecked());
}

void TID3ToolsWin::ModRemoveTagClick(QObject*) {
  // Removing the tag leaves no texts to fix, so those boxes are disabled; ModSearch and
  // ModReplaceWith keep whatever state ModReplace gave them.
  const bool fixes = !ModRemoveTag->isChecked();
  for (QCheckBox* box : {ModSpace, ModDot, ModUnderscore, ModTrim, ModReplace, ModCapitalize})
    box->setEnabled(fixes);
}

void TID3ToolsWin::GoClick(QObject*) {
  // No host: the click does nothing and shows no message.
  if (!Host) return;
  // Cleared first, so an earlier summary is never shown again.
  message_ = {};
  {
    HostBusy busy(*Host);
    CollectScope();
    // An empty scope runs nothing, tells the host nothing and shows no message.
    if (!Records.empty()) {
      changed_.clear();
      // The cases follow the order of the addTab calls.
      switch (Pages->currentIndex()) {
        case 0:
          RenameFiles();
          break;
        case 1:
          FillTags();
          break;
        case 2:
          ModifyTags();
          break;
        default:
          break;
      }
      // The host hears once per operation, even when changed_ is empty.
      Host->RecordsChanged(changed_);
      changed_.clear();
      // Both lists are emptied so no record pointers are held between operations.
      Records.clear();
    }
  }
  // Said once the windows are usable again.
  if (!message_.text.empty())
    classlib::MessageDlg(message_, classlib::mtWarning, classlib::MsgDlgButtons({classlib::mbOK}));
}

void TID3ToolsWin::CollectScope() {
  Records.clear();
  switch (ApplyOn->currentIndex()) {
    case 0:
      Records = Host->ListRecords();
      break;
    case 1:
      Records = Host->HighlightedRecords();
      break;
    case 2:
      Records = Host->SelectionRecords();
      break;
    case 3:
      // Without a catalogue Records stays empty and GoClick does nothing.
      if (DBManager* db = Host->Catalogue()) Records = db->Records;
      break;
    default:
      break;
  }
  // Every operation walks the records in this sorted order, whichever scope they came from.
  SortByPathLabel(Records);
}

void TID3ToolsWin::RenameFiles() {
  DBManager* db = Host->Catalogue();
  // Without a catalogue changed_ and message_ stay empty, so the host gets an empty list and
  // nothing is shown.
  if (!db) return;
  RenameRequest request;
  request.NamePattern = RenFilename->text().toStdString();
  request.SameDirectory = RenSourceDir->isChecked();
  request.DirPattern = RenDir->text().toStdString();
  request.Unknown = LocaleText(UnknownTextId, "Unknown");
  const RenameResult result =
      ::RenameFiles(*db, Records, request, [this](DBRecord& r) { return Host->CheckAvailable(r); });
  // Only the moved records count as changed for the host's refresh.
  changed_ = result.Moved;
  message_ = RenameSummary(result);
}

void TID3ToolsWin::FillTags() {
  FillRequest request;
  // The page's two combo indices are passed on as they are; FormShow resets both to 0.
  request.Order = FillOrder->currentIndex();
  request.ScanDirectory = FillScanDir->isChecked();
  request.DirOrder = FillDirOrder->currentIndex();
  std::vector<TrackFailure> refused;
  std::vector<std::string> fitted;
  changed_ = ::FillTags(
      Records, request, [this](DBRecord& r) { return Host->CheckAvailable(r); }, &refused, &fitted);
  message_ = TagWalkSummary(refused, fitted);
}

void TID3ToolsWin::ModifyTags() {
  // A ticked Remove tag overrides every text fix on the page.
  if (ModRemoveTag->isChecked()) {
    RemoveAllTags();
    return;
  }
  TextFixes fixes;
  fixes.Percent20 = ModSpace->isChecked();
  fixes.Dots = ModDot->isChecked();
  fixes.Underscores = ModUnderscore->isChecked();
  fixes.Trim = ModTrim->isChecked();
  fixes.Replace = ModReplace->isChecked();
  fixes.Capitalize = ModCapitalize->isChecked();
  fixes.Search = ModSearch->currentText().toStdString();
  // Both texts are read even when Replace is off; fixes.Replace tells ModifyTags whether to use
  // them.
  fixes.ReplaceWith = ModReplaceWith->currentText().toStdString();
  std::vector<TrackFailure> refused;
  std::vector<std::string> fitted;
  changed_ = ::ModifyTags(
      Records, fixes, [this](DBRecord& r) { return Host->CheckAvailable(r); }, &refused, &fitted);
  message_ = TagWalkSummary(refused, fitted);
  // The history grows only when a replace was asked for and some record actually changed.
  if (fixes.Replace && !changed_.empty()) UpdateHistory();
}

void TID3ToolsWin::UpdateHistory() {
  // An empty search replaced nothing and is not remembered; neither is an empty replacement.
  std::vector<std::string> search = ItemsOf(ModSearch), replace = ItemsOf(ModReplaceWith);
  ::UpdateHistory(search, ModSearch->currentText().toStdString());
  if (!ModSearch->currentText().isEmpty())
    ::UpdateHistory(replace, ModReplaceWith->currentText().toStdString());
  // SetItems keeps what is typed in each box while the lists are replaced.
  SetItems(ModSearch, search);
  SetItems(ModReplaceWith, replace);
}

void TID3ToolsWin::RemoveAllTags() {
  std::vector<TrackFailure> refused;
  // The records keep their fields; their sizes changed.
  changed_ = ::RemoveAllTags(
      Records, [this](DBRecord& r) { return Host->CheckAvailable(r); }, &refused);
  // Only failures are reported here; unlike the other operations there is no list of fitted texts.
  message_ = TagWalkSummary(refused);
}
