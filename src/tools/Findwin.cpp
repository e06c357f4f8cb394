/*
 * Builds the two finder dialogs and runs the searches they set up. Each Click function creates its
 * dialog, calls FinishCreate and shows it modally. Only on mrOk does it pass the dialog's input
 * (the Fields bits or the Limit) to the matching Run function. That Run function gets the
 * catalogue from the host, stops when there is none, and hands the finder's records to MarkAll.
 * MarkAll empties the selection, marks each record in the order found, and then shows the
 * selection. Each dialog keeps its inputs through its own form storage, and the long-names dialog
 * widens itself on show to fit its texts.
 */
#include "tools/Findwin.h"

#include <QFontMetrics>
#include <algorithm>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "forms/Formtext.h"
#include "tools/Dupes.h"
#include "tools/Toolhost.h"

using formtext::Localised;
using formtext::Named;

namespace {

// Search and Cancel at the bottom right of a dialog of that client width.
void AddButtons(classlib::TForm& form, QPushButton*& ok, QPushButton*& cancel, int width, int y) {
  ok = Named(new QPushButton(Localised("Search", 87), &form), "Ok");
  // Search sits 172 pixels from the right edge and Cancel 88: with 80-pixel buttons that leaves 4
  // between them and 8 at the edge, e.g. width 330 puts them at x 158 and 242.
  ok->setGeometry(width - 172, y, 80, 25);
  form.SetDefaultButton(ok);
  // The modal result set here is what ShowModal returns, which the Click functions compare with
  // mrOk.
  form.SetButtonModalResult(ok, classlib::mrOk);
  cancel = Named(new QPushButton(Localised("Cancel", 23), &form), "Cancel");
  cancel->setGeometry(width - 88, y, 80, 25);
  // Without this, a focused Cancel could take over as default and Enter would cancel instead of
  // search.
  cancel->setAutoDefault(false);
  form.SetCancelButton(cancel);
  form.SetButtonModalResult(cancel, classlib::mrCancel);
}

// The dialog's inputs, kept under its key in the registry (no placement: the form component keeps
// that).
kit::TFormStorage* AddFormStorage(classlib::TForm& form, const char* key, const QStringList& props) {
  auto* storage = new kit::TFormStorage(&form);
  storage->SetName(QStringLiteral("FormStorage1"));
  storage->SetOptions({});
  storage->SetUseRegistry(true);
  storage->SetIniFileName(QString::fromLatin1(key));
  // Each entry names a widget by the object name given through Named or formtext::CheckBox and one
  // of its properties, e.g. "Len.Value" for the spin edit named "Len".
  storage->SetStoredProps(props);
  return storage;
}

void MarkAll(ToolHost& host, const std::vector<DBRecord*>& found) {
  HostBusy busy(host);
  {
    // The inner block ends this SelectionUpdate before ShowSelection runs, so the selection is
    // shown only after every found record has been marked.
    SelectionUpdate update(host);
    host.ClearSelection();
    for (DBRecord* r : found) host.MarkRecord(r);
  }
  host.ShowSelection();
}

}  // namespace

TFindDupesWin::TFindDupesWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("FindDupesWin"));
  SetCaption(Localised("Find duplicates", 187));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(330, 168);

  GroupBox1 = Named(new QGroupBox(Localised("Scope", 188), this), "GroupBox1");
  GroupBox1->setGeometry(8, 4, 314, 124);
  const struct {
    classlib::TCheckBox** box;
    const char* name;
    const char* text;
    int number;
  } boxes[] = {{&File, "File", "&File", 24},          {&Artist, "Artist", "&Artist", 26},
               {&Title, "Title", "&Title", 25},       {&Album, "Album", "Alb&um", 27},
               {&Year, "Year", "&Year", 31},          {&Genre, "Genre", "&Genre", 30},
               {&Comment, "Comment", "C&omment", 29}, {&Track, "Track", "Track", 185},
               {&Bitrate, "Bitrate", "Bitrate", 113}, {&Length, "Length", "Length", 32}};
  int i = 0;
  for (const auto& b : boxes) {
    // Five boxes per column: i 0 to 4 fill column 0 and i 5 to 9 column 1, e.g. i 7 (Track) lands
    // in column 1, row 2, at x 162, y 60.
    const int column = i / 5, row = i % 5;
    *b.box = formtext::CheckBox(GroupBox1, b.name, Localised(b.text, b.number), false, 12 + column * 150,
                                20 + row * 20, 140);
    ++i;
  }
  AddButtons(*this, Ok, Cancel, 330, 136);
  OnShow = [this](QObject* sender) { FormShow(sender); };
  QorTForm1 = formtext::AddFormComponent(*this);
  // The stored props are the check boxes' names, so the ticks are kept for the next time the
  // dialog opens.
  FormStorage1 =
      AddFormStorage(*this, "Software\\VodAvireved\\Musdex\\Forms\\FindDupesWin",
                     {"Album.Checked", "Artist.Checked", "Genre.Checked", "Comment.Checked", "File.Checked",
                      "Title.Checked", "Year.Checked", "Bitrate.Checked", "Length.Checked", "Track.Checked"});
}

void TFindDupesWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
}

unsigned TFindDupesWin::Fields() const {
  // With Artist and Title ticked the result is 2 | 4 = 6; with no box ticked it is 0, every key is
  // then empty, and FindDuplicates reports every record after the first together with the first.
  const std::pair<const classlib::TCheckBox*, unsigned> bits[] = {
      {File, dfFile},   {Artist, dfArtist},   {Title, dfTitle}, {Album, dfAlbum},     {Year, dfYear},
      {Genre, dfGenre}, {Comment, dfComment}, {Track, dfTrack}, {Bitrate, dfBitrate}, {Length, dfLength}};
  unsigned fields = 0;
  for (const auto& [box, bit] : bits)
    if (box->isChecked()) fields |= bit;
  return fields;
}

TFindLongNamesWin::TFindLongNamesWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("FindLongNamesWin"));
  SetCaption(Localised("Find long filenames", 192));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(214, 71);

  Len = Named(new kit::TKitSpinEdit(this), "Len");
  Len->setGeometry(124, 8, 82, 22);
  // 64 is the starting value; "Len.Value" is among the props FormStorage1 keeps.
  Len->SetValue(64);
  Label1 = formtext::LabelFor(this, "Label1", Localised("Minimum length", 193), Len, 8, 11, 112);
  AddButtons(*this, Ok, Cancel, 214, 40);
  OnShow = [this](QObject* sender) { FormShow(sender); };
  QorTForm1 = formtext::AddFormComponent(*this);
  FormStorage1 =
      AddFormStorage(*this, "Software\\VodAvireved\\Musdex\\Forms\\FindLongNamesWin", {"Len.Value"});
}

void TFindLongNamesWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  // Runs after AppendCaptionSuffix, so the width is measured against the caption with its suffix.
  FitToTexts();
}

int TitleRoom(const QWidget& window) {
  // The window manager draws the title in a bold face of its own beside an icon and three buttons.
  QFont font = window.font();
  font.setBold(true);
  // For example, a bold title 200 pixels wide asks for a client width of 320.
  return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 120;
}

// Wide enough for the title and the (localised) label beside the spin edit; never narrower than
// designed.
void TFindLongNamesWin::FitToTexts() {
  // The label's text advance plus 4, never under the designed 112: a 150-pixel text gives 154.
  const int labelWidth = std::max(112, Label1->fontMetrics().horizontalAdvance(Label1->text()) + 4);
  Label1->setGeometry(8, 11, labelWidth, 16);
  // The spin edit stays 4 pixels right of the label; at the designed 112 that is x 124, where the
  // constructor placed it.
  Len->move(8 + labelWidth + 4, 8);
  // right() is the last pixel column, hence the +1, and then the 8-pixel margin; in the designed
  // layout right() is 124 + 82 - 1 = 205, which gives 214 again.
  const int width = std::max({214, Len->geometry().right() + 1 + 8, TitleRoom(*this)});
  // Same offsets from the right edge as AddButtons, so the buttons follow the new width.
  Ok->move(width - 172, 40);
  Cancel->move(width - 88, 40);
  SetClientSize(width, 71);
}

int TFindLongNamesWin::Limit() const {
  return Len->GetAsInteger();
}

void RunFindDuplicates(ToolHost& host, unsigned fields) {
  DBManager* db = host.Catalogue();
  // Without a catalogue nothing is searched and the selection stays as it was.
  if (!db) return;
  MarkAll(host, FindDuplicates(*db, fields));
}

void RunFindLongNames(ToolHost& host, int limit) {
  DBManager* db = host.Catalogue();
  if (!db) return;
  MarkAll(host, FindLongNames(*db, limit));
}

void FindDuplicatesClick(ToolHost& host) {
  classlib::FormPtr<TFindDupesWin> win(new TFindDupesWin(host.OwnerWindow()));
  win->FinishCreate();
  // Cancel or closing the dialog leaves the selection untouched; Fields is read while win still
  // holds the dialog.
  if (win->ShowModal() != classlib::mrOk) return;
  RunFindDuplicates(host, win->Fields());
}

void FindlongfilenamesClick(ToolHost& host) {
  classlib::FormPtr<TFindLongNamesWin> win(new TFindLongNamesWin(host.OwnerWindow()));
  win->FinishCreate();
  if (win->ShowModal() != classlib::mrOk) return;
  RunFindLongNames(host, win->Limit());
}
