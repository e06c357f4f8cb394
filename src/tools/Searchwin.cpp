/*
 * Builds the modal search dialog, reads its fields into SearchCriteria and runs the search into
 * the host's selection. The constructor places the edits, the genre list and the category field at
 * fixed positions, gives Ok and Cancel their modal results and sets the tab order. SearchClick
 * shows the dialog and, only when Ok closes it, hands Criteria() and the append box to RunSearch,
 * which marks each matching record inside one selection update and then shows the selection.
 */
#include "tools/Searchwin.h"

#include <algorithm>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "forms/Formtext.h"
#include "platform/Text.h"
#include "tools/Categoryfield.h"
#include "tools/Toolhost.h"
#include "tracks/Id3v1tag.h"

using formtext::Localised;
using formtext::Named;

namespace {

// The genres the search offers: the names of the first 126 genres, sorted without regard to case.
std::vector<std::string> SearchGenres() {
  // Copies the first 126 entries of GenreNames; the stable sort keeps their table order for names
  // that differ only in case.
  std::vector<std::string> names(GenreNames, GenreNames + 126);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareNoCase(a, b) < 0;
  });
  return names;
}

}  // namespace

TSearchWin::TSearchWin(QWidget* owner, Prefs* settings) : classlib::TForm(owner), Settings(settings) {
  SetName(QStringLiteral("SearchWin"));
  SetCaption(Localised("Search", 87));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(403, 249);

  // A maxLength of 0 leaves the edit unlimited; otherwise typing stops there, e.g. four characters
  // for Year and 30 for Artist.
  auto edit = [this](const char* name, int y, int width, int maxLength) {
    auto* e = Named(new QLineEdit(this), name);
    e->setGeometry(96, y, width, 22);
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
  };
  File = edit("File", 8, 299, 0);
  PathName = edit("PathName", 34, 299, 0);
  Artist = edit("Artist", 60, 299, 30);
  Title = edit("Title", 86, 299, 59);
  Album = edit("Album", 112, 299, 30);
  Year = edit("Year", 138, 57, 4);
  Genre = Named(new QComboBox(this), "Genre");
  Genre->setGeometry(232, 138, 163, 22);
  // "*" goes first, at index 0, and stands for any genre; the sorted names follow it.
  Genre->addItem(QStringLiteral("*"));
  for (const std::string& name : SearchGenres()) Genre->addItem(QString::fromStdString(name));
  Comment = edit("Comment", 164, 299, 0);
  Category = CategoryField(this, 96, 190, 299);

  Label1 = formtext::LabelFor(this, "Label1", Localised("&File", 24), File, 8, 11, 84);
  Label2 = formtext::LabelFor(this, "Label2", Localised("&Path label", 77), PathName, 8, 37, 84);
  Label3 = formtext::LabelFor(this, "Label3", Localised("&Artist", 26), Artist, 8, 63, 84);
  Label4 = formtext::LabelFor(this, "Label4", Localised("&Title", 25), Title, 8, 89, 84);
  Label5 = formtext::LabelFor(this, "Label5", Localised("Alb&um", 27), Album, 8, 115, 84);
  Label6 = formtext::LabelFor(this, "Label6", Localised("&Year", 31), Year, 8, 141, 84);
  Label7 = formtext::LabelFor(this, "Label7", Localised("&Genre", 30), Genre, 164, 141, 66);
  Label8 = formtext::LabelFor(this, "Label8", Localised("C&omment", 29), Comment, 8, 167, 84);
  Label9 = formtext::LabelFor(this, "Label9", Localised("&Category", 72), Category, 8, 193, 84);

  AddToSelection = formtext::CheckBox(this, "AddToSelection", Localised("Append results to &selection", 89),
                                      false, 8, 222, 215);
  Ok = Named(new QPushButton(Localised("Search", 87), this), "Ok");
  Ok->setGeometry(232, 219, 80, 25);
  // Enter in any field presses Search.
  SetDefaultButton(Ok);
  SetButtonModalResult(Ok, classlib::mrOk);
  Cancel = Named(new QPushButton(Localised("Cancel", 23), this), "Cancel");
  Cancel->setGeometry(316, 219, 80, 25);
  Cancel->setAutoDefault(false);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  QWidget* order[] = {File,  PathName, Artist,   Title,          Album, Year,
                      Genre, Comment,  Category, AddToSelection, Ok,    Cancel};
  // Chains each widget to the next, so Tab runs from File through Category, the check box and Ok
  // to Cancel.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  Category->OnButtonClick = [this](QObject* sender) { CategoryButtonClick(sender); };
  Category->OnChange = [this](QObject* sender) { CategoryChange(sender); };

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = formtext::AddFormComponent(*this);
}

void TSearchWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  // Each showing starts at "*", so a genre chosen before does not narrow the next search.
  Genre->setCurrentIndex(0);
}

void TSearchWin::CategoryButtonClick(QObject*) {
  ChooseCategory(this, Settings, CategoryID, Category);
}

void TSearchWin::CategoryChange(QObject*) {
  // Clearing the field drops the criterion.
  KeepCategoryText(Category, Settings, CategoryID, true);
}

SearchCriteria TSearchWin::Criteria() const {
  SearchCriteria c;
  c.File = File->text().toStdString();
  c.PathLabel = PathName->text().toStdString();
  c.Artist = Artist->text().toStdString();
  c.Title = Title->text().toStdString();
  c.Album = Album->text().toStdString();
  // With nothing current (index -1) the genre is taken as any.
  c.Genre = Genre->currentIndex() < 0 ? std::string("*") : Genre->currentText().toStdString();
  c.Comment = Comment->text().toStdString();
  const QString category = Category->text();
  // An empty or "*" category text sets no category criterion; otherwise CategoryID, set by the
  // chooser, must match exactly.
  c.CategoryActive = !category.isEmpty() && category != QLatin1String("*");
  c.CategoryID = CategoryID;
  c.Year = Year->text().toStdString();
  return c;
}

void RunSearch(ToolHost& host, const SearchCriteria& criteria, bool append) {
  DBManager* db = host.Catalogue();
  if (!db) return;
  // The host stays busy for the whole walk, including ShowSelection.
  HostBusy busy(host);
  {
    // The update closes at the end of this block, so the selection is shown only after all marks
    // are in.
    SelectionUpdate update(host);
    // Without appending, earlier marks are cleared first, so the selection holds exactly the
    // matches.
    if (!append) host.ClearSelection();
    const RecordMatcher matcher(criteria);
    for (DBRecord* r : db->Records)
      if (matcher.Matches(*r)) host.MarkRecord(r);
  }
  host.ShowSelection();
}

void SearchClick(ToolHost& host) {
  classlib::FormPtr<TSearchWin> win(new TSearchWin(host.OwnerWindow(), host.Settings()));
  win->FinishCreate();
  // Cancel or closing the dialog leaves the selection untouched.
  if (win->ShowModal() != classlib::mrOk) return;
  RunSearch(host, win->Criteria(), win->AddToSelection->isChecked());
}
