/*
 * Builds and runs the multi-track properties dialog: each field row pairs a tick box with its
 * control, and ControlOf maps one to the other for every handler. AddRecord is called once per
 * track before the dialog is shown. The first record fills the controls, and each later record
 * unticks and clears any field whose value differs, so only shared values survive. FormShow then
 * fills the genre list and selects the remembered common genre and category. OkClick copies every
 * ticked field into each record and writes tags to files that exist, gathering refusals into one
 * message; RemoveID3Click strips tags from every existing file and unticks all fields.
 */
#include "tools/Masspropwin.h"

#include <sys/stat.h>

#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/Formtext.h"
#include "tools/Categoryfield.h"
#include "tools/Propfields.h"
#include "tools/Propwin.h"
#include "tools/Renamer.h"
#include "tools/Tagops.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

using formtext::Localised;
using formtext::Named;

namespace {

// True only for a non-empty path naming a regular file; a directory or a failed stat gives false,
// so records whose files are gone skip the tag step.
bool FileExists(const platform::RefString& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QString Text(const platform::RefString& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The files whose tags were left alone, and the fields fitted to ID3v1, said once for the whole
// dialog.
void ShowRefused(const std::vector<TrackFailure>& refused, const std::vector<std::string>& fitted = {}) {
  const platform::ListMessage message =
      TrackFailureSummary(refused, "file kept its tags", "files kept their tags", FittedNote(fitted));
  // Nothing is shown when the summary has no text; any refusal makes it a warning, while fitted
  // fields alone make it information.
  if (!message.text.empty())
    classlib::MessageDlg(message, refused.empty() ? classlib::mtInformation : classlib::mtWarning,
                         classlib::MsgDlgButtons({classlib::mbOK}));
}

// One text for every record, so that they share it.
platform::RefString Shared(const QString& text) {
  // Converts the edit's UTF-16 text to UTF-8 bytes, once per field for the whole OK.
  return platform::RefString(text.toStdString());
}

}  // namespace

TMassPropWin::TMassPropWin(QWidget* owner, Prefs* settings) : classlib::TForm(owner), Settings(settings) {
  SetName(QStringLiteral("MassPropWin"));
  SetCaption(Localised("Properties", 71));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(407, 243);

  // Factories for the tick boxes and single-line edits, which differ only in name, text, number
  // and place.
  auto box = [this](const char* name, const char* text, int number, int x, int y, int width) {
    auto* b = formtext::CheckBox(this, name, Localised(text, number), true, x, y, width);
    b->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
    return b;
  };
  auto edit = [this](const char* name, int x, int y, int width) {
    auto* e = Named(new QLineEdit(this), name);
    e->setGeometry(x, y, width, 22);
    return e;
  };
  DoPathLabel = box("DoPathLabel", "&Path label", 77, 8, 9, 96);
  PathName = edit("PathName", 110, 8, 289);
  DoArtist = box("DoArtist", "&Artist", 26, 8, 33, 96);
  Artist = edit("Artist", 110, 32, 289);
  DoTitle = box("DoTitle", "&Title", 25, 8, 57, 96);
  Title = edit("Title", 110, 56, 289);
  DoAlbum = box("DoAlbum", "Alb&um", 27, 8, 81, 96);
  Album = edit("Album", 110, 80, 289);
  DoTrack = box("DoTrack", "Track", 185, 8, 105, 96);
  Track = edit("Track", 110, 104, 56);
  DoYear = box("DoYear", "&Year", 31, 200, 105, 80);
  Year = edit("Year", 286, 104, 56);
  // Four characters are enough for the years that YearFromText accepts.
  Year->setMaxLength(4);
  DoGenre = box("DoGenre", "&Genre", 30, 8, 129, 96);
  Genre = Named(new QComboBox(this), "Genre");
  Genre->setGeometry(110, 128, 200, 22);
  DoComment = box("DoComment", "Co&mment", 29, 8, 153, 96);
  Comment = Named(new QPlainTextEdit(this), "Comment");
  Comment->setGeometry(110, 152, 289, 36);
  Comment->setTabChangesFocus(true);
  DoCategory = box("DoCategory", "Ca&tegory", 72, 8, 193, 96);
  Category = CategoryField(this, 110, 192, 289);

  auto button = [this](const char* name, const QString& text, int x) {
    auto* b = Named(new QPushButton(text, this), name);
    b->setGeometry(x, 216, 90, 24);
    b->setAutoDefault(false);
    return b;
  };
  RemoveID3 = button("RemoveID3", Localised("&Remove tag", 43), 8);
  Ok = button("Ok", Localised("OK", 22), 215);
  Cancel = button("Cancel", Localised("Cancel", 23), 309);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  QWidget* order[] = {DoPathLabel, PathName, DoArtist,   Artist,   DoTitle,   Title,   DoAlbum,
                      Album,       DoTrack,  Track,      DoYear,   Year,      DoGenre, Genre,
                      DoComment,   Comment,  DoCategory, Category, RemoveID3, Ok,      Cancel};
  // Chains focus pairwise in the listed order, each box just before its control and the buttons
  // last.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Every field box shares DoFieldClick, which finds the box's control through ControlOf.
  for (classlib::TCheckBox* b :
       {DoPathLabel, DoArtist, DoTitle, DoAlbum, DoTrack, DoYear, DoGenre, DoComment, DoCategory})
    connect(b, &QCheckBox::clicked, this, [this, b] { classlib::Guarded(this, [&] { DoFieldClick(b); }); });
  connect(RemoveID3, &QPushButton::clicked, this,
          [this] { classlib::Guarded(this, [&] { RemoveID3Click(RemoveID3); }); });
  connect(Ok, &QPushButton::clicked, this, [this] { classlib::Guarded(this, [&] { OkClick(Ok); }); });
  Category->OnButtonClick = [this](QObject* sender) { CategoryButtonClick(sender); };
  Category->OnChange = [this](QObject* sender) { CategoryChange(sender); };

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = formtext::AddFormComponent(*this);
}

// Linear search of the nine box-to-control pairs; a box not listed gives nullptr, which
// DoFieldClick checks but DisableField does not, so DisableField must only be given these boxes.
QWidget* TMassPropWin::ControlOf(const classlib::TCheckBox* box) const {
  const std::pair<const classlib::TCheckBox*, QWidget*> pairs[] = {
      {DoPathLabel, PathName}, {DoArtist, Artist},   {DoTitle, Title},
      {DoAlbum, Album},        {DoTrack, Track},     {DoYear, Year},
      {DoGenre, Genre},        {DoComment, Comment}, {DoCategory, Category}};
  for (const auto& [b, control] : pairs)
    if (b == box) return control;
  return nullptr;
}

void TMassPropWin::DisableField(classlib::TCheckBox* box) {
  box->setChecked(false);
  QWidget* control = ControlOf(box);
  control->setEnabled(false);
  // Clears whichever kind of control it is, so the emptied text is what AddRecord compares later
  // records against.
  if (auto* e = qobject_cast<QLineEdit*>(control))
    e->clear();
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
    memo->clear();
  else if (auto* combo = qobject_cast<QComboBox*>(control))
    combo->setCurrentIndex(-1);
}

void TMassPropWin::AddRecord(DBRecord* record) {
  if (!record) return;
  const DBRecord& r = *record;
  // Whether this is the first record is fixed before the push at the end.
  const bool first = Records.empty();

  const std::pair<classlib::TCheckBox*, const platform::RefString*> texts[] = {{DoAlbum, &r.Album},
                                                                               {DoArtist, &r.Artist},
                                                                               {DoTitle, &r.Title},
                                                                               {DoComment, &r.Comment},
                                                                               {DoPathLabel, &r.PathLabel}};
  // Example: a first album "Abba" fills the edit; a second "Abba" matches and keeps the box
  // ticked; a third "" disables it. After that the cleared edit never matches a non-empty album,
  // so the field stays off. A first record with an empty text also disables its field, through the
  // else branch.
  for (const auto& [box, field] : texts) {
    QWidget* control = ControlOf(box);
    auto* line = qobject_cast<QLineEdit*>(control);
    // Comment is the only one of these five controls that is a QPlainTextEdit, hence the cast when
    // it is not a line edit.
    const QString shown = line ? line->text() : static_cast<QPlainTextEdit*>(control)->toPlainText();
    if (first && !field->empty()) {
      if (line)
        line->setText(Text(*field));
      else
        static_cast<QPlainTextEdit*>(control)->setPlainText(Text(*field));
    } else if (field->empty() || Text(*field) != shown) {
      DisableField(box);
    }
  }

  if (first) {
    // A first year outside 101..2999 leaves the edit empty but the box ticked; the next record
    // then finds the edit empty and disables the field.
    if (r.Year > 100 && r.Year < 3000) Year->setText(QString::number(r.Year));
  } else if (Year->text().isEmpty() || Year->text() != QString::number(r.Year)) {
    DisableField(DoYear);
  }

  // The first non-empty genre is kept as text rather than put in the combo, because the list is
  // filled only at show time and FormShow selects this text then.
  if (first && !r.Genre.empty())
    CommonGenre = r.Genre.str();
  else if (r.Genre.empty() || r.Genre.view() != CommonGenre)
    DisableField(DoGenre);

  // A first category of "0" falls to the else branch, where 0 differs from the starting -1, so the
  // field starts disabled; a later record keeps it only if its number equals the common one.
  if (first && r.Category.view() != "0") {
    CommonCategory = CategoryNumber(r.Category.view());
  } else if (CategoryNumber(r.Category.view()) != CommonCategory) {
    // Not shared: no number is common until the chooser gives one.
    CommonCategory = -1;
    DoCategory->setChecked(false);
    Category->setEnabled(false);
  }

  // Track numbers are never shared: any second record disables the field, even with the same
  // number.
  if (first)
    Track->setText(QString::fromStdString(TrackText(r.Track)));
  else
    DisableField(DoTrack);

  Records.push_back(record);
}

DBRecord* TMassPropWin::GetRecord(int index) const {
  // Out-of-range indexes, negative ones included, give nullptr.
  return index >= 0 && index < RecordCount() ? Records[static_cast<size_t>(index)] : nullptr;
}

void TMassPropWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  FillGenres();
  // findText gives -1 when no item matches the remembered genre, leaving nothing selected.
  if (Genre->isEnabled()) Genre->setCurrentIndex(Genre->findText(QString::fromStdString(CommonGenre)));
  if (Category->isEnabled()) Category->SetText(CategoryPathText(Settings, CommonCategory));
}

void TMassPropWin::FillGenres() {
  // Refilling is kept from changing whether the combo is enabled, and the selection is cleared.
  const bool enabled = Genre->isEnabled();
  FillGenreCombo(Genre);
  Genre->setCurrentIndex(-1);
  Genre->setEnabled(enabled);
}

void TMassPropWin::DoFieldClick(QObject* sender) {
  auto* box = static_cast<classlib::TCheckBox*>(sender);
  if (QWidget* control = ControlOf(box)) control->setEnabled(box->isChecked());
}

void TMassPropWin::CategoryButtonClick(QObject*) {
  ChooseCategory(this, Settings, CommonCategory, Category);
}

void TMassPropWin::CategoryChange(QObject*) {
  KeepCategoryText(Category, Settings, CommonCategory, false);
}

void TMassPropWin::OkClick(QObject*) {
  // The texts are made once and shared by every record.
  const platform::RefString pathLabel = Shared(PathName->text()), title = Shared(Title->text()),
                            artist = Shared(Artist->text()), album = Shared(Album->text()),
                            comment = Shared(Comment->toPlainText()), genre = Shared(Genre->currentText()),
                            category = std::to_string(CommonCategory);
  // Parsed once for all records; an unparsable year gives 0 and an unparsable track NoTrack, and
  // those are what ticked boxes write.
  const int32_t year = YearFromText(Year->text().toStdString());
  const uint16_t track = TrackFromText(Track->text().toStdString());
  std::vector<TrackFailure> refused;
  std::vector<std::string> fitted;
  {
    // One tag library scope spans the whole loop and ends before any message box appears.
    TagLibraryScope tags;
    for (DBRecord* r : Records) {
      // The record as it was is passed to WriteTrackTags beside the changed one.
      const DBRecord before = *r;
      if (DoYear->isChecked()) r->Year = year;
      if (DoPathLabel->isChecked()) r->PathLabel = pathLabel;
      // A ticked genre with nothing selected leaves each record's genre as it was.
      if (DoGenre->isChecked() && Genre->currentIndex() >= 0) r->Genre = genre;
      if (DoTitle->isChecked()) r->Title = title;
      if (DoArtist->isChecked()) r->Artist = artist;
      if (DoAlbum->isChecked()) r->Album = album;
      if (DoComment->isChecked()) r->Comment = comment;
      // Without a category the tracks share, a ticked box has nothing to write.
      if (DoCategory->isChecked() && CommonCategory >= 0) r->Category = category;
      if (DoTrack->isChecked()) r->Track = track;
      std::string why;
      // Records of missing files still take the new values; only the tag write is skipped. Each
      // refusal keeps the path and the reason.
      if (FileExists(r->FullPath) && !WriteTrackTags(*r, before, why, &fitted))
        refused.push_back({r->FullPath.str(), why});
    }
  }
  ShowRefused(refused, fitted);
  // Closes with OK even when some files were refused, since the records have already changed.
  SetModalResult(classlib::mrOk);
}

void TMassPropWin::RemoveID3Click(QObject*) {
  std::vector<TrackFailure> refused;
  {
    TagLibraryScope tags;
    for (DBRecord* r : Records) {
      if (!FileExists(r->FullPath)) continue;
      // Size and time are kept to tell whether the removal updated the record.
      const uint32_t size = r->FileSize;
      const uint64_t time = r->FileTime;
      std::string why;
      if (!RemoveTrackTags(*r, why)) refused.push_back({r->FullPath.str(), why});
      // The record took its file's new size: the catalogue file no longer matches, whatever closes
      // the dialog.
      if (r->FileSize != size || r->FileTime != time) FilesChanged = true;
    }
  }
  ShowRefused(refused);
  // Unticking every box and disabling its control means a later OK sets no record field from the
  // dialog's controls.
  for (classlib::TCheckBox* b :
       {DoPathLabel, DoArtist, DoTitle, DoAlbum, DoTrack, DoYear, DoGenre, DoComment, DoCategory}) {
    b->setChecked(false);
    DoFieldClick(b);
  }
}
