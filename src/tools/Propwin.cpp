/*
 * Builds and runs the single-track properties dialog for one catalogue record, together with
 * FillGenreCombo, which the multi-track dialog also uses. The constructor takes the path, path
 * label and category from the record. FormShow fills the genre list, and ShowRecord then puts the
 * tag fields into the controls. ReadID3Click shows tags read fresh from the typed file without
 * touching the record, and RemoveID3Click strips tags from that file. OkClick refuses a path
 * another record already has, copies every field into the record and writes the tags when the file
 * exists and any tag field is set.
 */
#include "tools/Propwin.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/Formtext.h"
#include "platform/Text.h"
#include "tools/Categoryfield.h"
#include "tools/Propfields.h"
#include "tools/Tagops.h"
#include "tracks/Dbrecord.h"
#include "tracks/Id3v1tag.h"
#include "tracks/Tagbinding.h"

using formtext::LabelFor;
using formtext::Localised;
using formtext::Named;

namespace {

// Regular files only; an empty path or a failed stat gives false.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QString Text(const platform::RefString& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Keeps the shared text when the value stays the same.
void Assign(platform::RefString& field, const std::string& value) {
  if (field.view() != value) field = value;
}

// Example: "/music/a.mp3" gives "/music", "/a.mp3" gives "/", and "a.mp3" with no slash gives an
// empty directory.
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Everything after the last slash, or the whole path when there is none.
std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TagsNotChanged(const std::string& path, const std::string& why) {
  classlib::MessageDlg("The tags of " + path + " were not changed: " + why + ".", classlib::mtWarning,
                       classlib::MsgDlgButtons({classlib::mbOK}));
}

}  // namespace

void FillGenreCombo(QComboBox* combo) {
  std::vector<int> order(GenreCount);
  for (int i = 0; i < GenreCount; ++i) order[i] = i;
  // Sorts genre indexes case-insensitively by name; the stable sort keeps table order for ties,
  // and each item's data is its index in the table.
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return platform::CompareNoCase(GenreNames[a], GenreNames[b]) < 0; });
  // Cleared first, so filling again on a later show does not duplicate items.
  combo->clear();
  for (int i : order) combo->addItem(QString::fromUtf8(GenreNames[i]), i);
}

TPropWin::TPropWin(QWidget* owner, Prefs* settings, DBRecord* record)
    : classlib::TForm(owner), Settings(settings), Record(record) {
  SetName(QStringLiteral("PropWin"));
  SetCaption(Localised("Properties", 71));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(406, 265);

  auto edit = [this](const char* name, int x, int y, int width) {
    auto* e = Named(new QLineEdit(this), name);
    e->setGeometry(x, y, width, 22);
    return e;
  };
  File = Named(new kit::TFilenameEdit(this), "File");
  File->setGeometry(88, 8, 310, 22);
  File->SetNumGlyphs(1);
  PathName = edit("PathName", 88, 34, 310);
  Artist = edit("Artist", 88, 60, 310);
  Title = edit("Title", 88, 86, 310);
  Album = edit("Album", 88, 112, 206);
  Track = edit("Track", 346, 112, 52);
  Year = edit("Year", 88, 138, 52);
  Year->setMaxLength(4);
  Genre = Named(new QComboBox(this), "Genre");
  Genre->setGeometry(206, 138, 192, 22);
  Comment = Named(new QPlainTextEdit(this), "Comment");
  Comment->setGeometry(88, 164, 310, 40);
  Comment->setTabChangesFocus(true);
  Category = CategoryField(this, 88, 210, 310);

  Label1 = LabelFor(this, "Label1", Localised("&File", 24), File, 8, 11, 78);
  Label2 = LabelFor(this, "Label2", Localised("&Path label", 77), PathName, 8, 37, 78);
  Label3 = LabelFor(this, "Label3", Localised("&Artist", 26), Artist, 8, 63, 78);
  Label4 = LabelFor(this, "Label4", Localised("&Title", 25), Title, 8, 89, 78);
  Label5 = LabelFor(this, "Label5", Localised("Alb&um", 27), Album, 8, 115, 78);
  TrackLabel = LabelFor(this, "TrackLabel", Localised("Track", 185), Track, 302, 115, 42);
  Label6 = LabelFor(this, "Label6", Localised("&Year", 31), Year, 8, 141, 78);
  Label7 = LabelFor(this, "Label7", Localised("&Genre", 30), Genre, 150, 141, 54);
  Label8 = LabelFor(this, "Label8", Localised("Co&mment", 29), Comment, 8, 167, 78);
  Label9 = LabelFor(this, "Label9", Localised("Ca&tegory", 72), Category, 8, 213, 78);

  auto button = [this](const char* name, const QString& text, int x, int width) {
    auto* b = Named(new QPushButton(text, this), name);
    b->setGeometry(x, 237, width, 25);
    b->setAutoDefault(false);
    return b;
  };
  ReadID3 = button("ReadID3", Localised("Read &ID3 tag", 124), 8, 100);
  RemoveID3 = button("RemoveID3", Localised("&Remove tag", 43), 112, 100);
  Ok = button("Ok", Localised("OK", 22), 238, 78);
  Cancel = button("Cancel", Localised("Cancel", 23), 320, 78);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  QWidget* order[] = {File,  PathName, Artist,   Title,   Album,     Track, Year,
                      Genre, Comment,  Category, ReadID3, RemoveID3, Ok,    Cancel};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  auto click = [this](QPushButton* b, void (TPropWin::*handler)(QObject*)) {
    connect(b, &QPushButton::clicked, this,
            [this, b, handler] { classlib::Guarded(this, [&] { (this->*handler)(b); }); });
  };
  click(ReadID3, &TPropWin::ReadID3Click);
  click(RemoveID3, &TPropWin::RemoveID3Click);
  click(Ok, &TPropWin::OkClick);
  Category->OnButtonClick = [this](QObject* sender) { CategoryButtonClick(sender); };
  Category->OnChange = [this](QObject* sender) { CategoryChange(sender); };

  // Without a record only the category text is set, from CategoryID's starting value.
  if (Record) {
    File->setText(Text(Record->FullPath));
    PathName->setText(Text(Record->PathLabel));
    CategoryID = CategoryNumber(Record->Category.view());
  }
  Category->SetText(CategoryPathText(Settings, CategoryID));

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = formtext::AddFormComponent(*this);
}

std::string TPropWin::FilePath() const {
  // A browsed name with a blank arrives between double quotes; the path is what lies between.
  return platform::StripQuotes(File->text().toStdString());
}

void TPropWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  FillGenres();
  // Genres are refilled at each show, and the record's tags go into the controls then, after the
  // list exists to select from.
  if (Record) ShowRecord(*Record);
}

void TPropWin::FillGenres() {
  FillGenreCombo(Genre);
  Genre->setCurrentIndex(-1);
}

void TPropWin::ShowRecord(const DBRecord& r) {
  Artist->setText(Text(r.Artist));
  Title->setText(Text(r.Title));
  Album->setText(Text(r.Album));
  Comment->setPlainText(Text(r.Comment));
  // The first case-insensitive match wins; when none matches, the selection is left as it was,
  // which after FillGenres is none.
  for (int i = 0; i < Genre->count(); ++i) {
    if (platform::EqualNoCase(Genre->itemText(i).toStdString(), r.Genre.view())) {
      Genre->setCurrentIndex(i);
      break;
    }
  }
  // A year outside 1000..3000 leaves the edit's text unchanged rather than clearing it.
  if (r.Year >= 1000 && r.Year <= 3000) Year->setText(QString::number(r.Year));
  Track->setText(QString::fromStdString(TrackText(r.Track)));
}

void TPropWin::ReadID3Click(QObject*) {
  const std::string path = FilePath();
  if (!FileExists(path)) return;
  // Reads into a blank record from the typed path, not the record's own, so nothing is stored
  // until OK copies the controls.
  DBRecord fresh;
  {
    TagLibraryScope tags;
    ReadTags(path, fresh);
  }
  ShowRecord(fresh);
}

void TPropWin::RemoveID3Click(QObject*) {
  const std::string path = FilePath();
  if (!FileExists(path)) return;
  // The record's own file, another track's of the catalogue, or a file outside it that the record
  // names once OK is pressed.
  DBManager* db = Settings ? Settings->DB : nullptr;
  DBRecord typed;
  // Target order: the dialog's record when the typed path is its own, else the catalogue's record
  // of that path, else a temporary record built from the path's parts.
  DBRecord* target = Record && path == Record->FullPath.view() ? Record : db ? db->FindPath(path) : nullptr;
  if (!target) {
    target = &typed;
    typed.FullPath = path;
    typed.Directory = DirectoryPart(path);
    typed.FileName = NamePart(path);
  }
  const uint32_t size = target->FileSize;
  const uint64_t time = target->FileTime;
  std::string refused;
  {
    TagLibraryScope tags;
    RemoveTrackTags(*target, refused);
  }
  // A record that took its file's new size no longer matches the catalogue file, whatever closes the
  // dialog.
  if (target != &typed && (target->FileSize != size || target->FileTime != time)) FilesChanged = true;
  // Only a non-empty reason brings up the warning.
  if (!refused.empty()) TagsNotChanged(path, refused);
}

void TPropWin::CategoryButtonClick(QObject*) {
  ChooseCategory(this, Settings, CategoryID, Category);
}

void TPropWin::CategoryChange(QObject*) {
  // Only the chooser changes the category: neither typing nor clearing does.
  KeepCategoryText(Category, Settings, CategoryID, false);
}

void TPropWin::OkClick(QObject*) {
  // Without a record, OK does nothing and the dialog stays open.
  if (!Record) return;
  const std::string path = FilePath();
  DBManager* db = Settings ? Settings->DB : nullptr;
  if (DBRecord* other = db ? db->FindPath(path) : nullptr; other && other != Record) {
    // Two records of one file would break the catalogue's index: the dialog stays open.
    classlib::MessageDlg("Another track of the catalogue already is " + path + ".", classlib::mtWarning,
                         classlib::MsgDlgButtons({classlib::mbOK}));
    return;
  }
  DBRecord& r = *Record;
  const DBRecord before = r;
  // Taken as parsed, so a blank or invalid year stores 0 and an invalid track NoTrack.
  r.Year = YearFromText(Year->text().toStdString());
  r.Track = TrackFromText(Track->text().toStdString());
  // A changed path moves the record to that file, with the directory and name split from it.
  if (path != r.FullPath.view()) {
    r.FullPath = path;
    r.Directory = DirectoryPart(path);
    r.FileName = NamePart(path);
    // Another file: its size and time, not those of the one named before.
    if (FileExists(path)) r.TakeFileState();
  }
  Assign(r.PathLabel, PathName->text().toStdString());
  Assign(r.Title, Title->text().toStdString());
  Assign(r.Artist, Artist->text().toStdString());
  Assign(r.Album, Album->text().toStdString());
  Assign(r.Comment, Comment->toPlainText().toStdString());
  Assign(r.Genre, Genre->currentIndex() >= 0 ? Genre->currentText().toStdString() : std::string());
  Assign(r.Category, std::to_string(CategoryID));
  // Path label, track and category are not part of this test, so a record with only those set
  // writes no tags.
  const bool noTags = r.Genre.empty() && r.Title.empty() && r.Artist.empty() && r.Album.empty() &&
                      r.Comment.empty() && r.Year == 0;
  if (!noTags && FileExists(path)) {
    std::string refused;
    std::vector<std::string> fitted;
    {
      TagLibraryScope tags;
      // Fitted field names are collected so that one note can list them all.
      WriteTrackTags(r, before, refused, &fitted);
    }
    if (!refused.empty())
      TagsNotChanged(path, refused);
    else if (!fitted.empty())
      classlib::MessageDlg(FittedNote(fitted), classlib::mtInformation,
                           classlib::MsgDlgButtons({classlib::mbOK}));
  }
  // The dialog closes with OK even if the tag write was refused, since the record already holds
  // the new values.
  SetModalResult(classlib::mrOk);
}
