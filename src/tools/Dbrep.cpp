/*
 * Lays out the printed listing as four bands built in the constructor and fills it in two phases.
 * Before printing, AddRecord copies each record's texts into a Row and caches category paths.
 * During the print, the TQuickRep events run in order: BeforePrint resets the counters, StartPage
 * fills the header, NeedData moves one Row into the detail labels per call, EndPage advances the
 * page number and AfterPrint frees the rows. The fill methods refuse while Printing(), so the rows
 * stay fixed while the events read them.
 */
#include "tools/Dbrep.h"

#include <utility>

#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "classlib/Exceptions.h"
#include "classlib/NumText.h"
#include "tracks/Dbrecord.h"

namespace {

// Locale numbers of the listing's texts.
constexpr int DocTitleTextId = 170;  // "Database listing"
constexpr int PageTextId = 171;      // "Page %d"

// Lengths below are in tenths of millimetres.
constexpr int BandWidth = 1900;
constexpr int LabelHeight = 45;

// The label is built by value and handed to the band; the returned pointer is what the event
// handlers later fill. Every label is 45, that is 4.5 mm, high.
TQRLabel* AddText(TQRBand* band, const char* name, int left, int top, int width, double size, bool bold,
                  const char* caption = "") {
  TQRLabel label;
  label.Name = name;
  label.Left = left;
  label.Top = top;
  label.Width = width;
  label.Height = LabelHeight;
  label.FontSize = size;
  label.Bold = bold;
  label.Caption = caption;
  return band->AddLabel(std::move(label));
}

// A caption in bold and the value label right of it, which is returned.
TQRLabel* AddField(TQRBand* band, const char* caption, int captionLeft, int top, const char* name, int left,
                   int width) {
  // The bold caption spans from captionLeft to the value's left edge: for Artist, 21 to 138, then
  // the value runs 828 more to 966, short of the Album caption at 974.
  AddText(band, "", captionLeft, top, left - captionLeft, 10, true, caption);
  return AddText(band, name, left, top, width, 10, false);
}

}  // namespace

TDBRep* DBRep = nullptr;

TDBRep::TDBRep(QWidget* owner) : TQuickRep(owner) {
  setObjectName(QStringLiteral("DBRep"));
  PageSetup = TQRPage{};  // A4 portrait, 10 mm margins
  FontName = QStringLiteral("Arial");

  TQRBand* header = AddBand("QRBand4", rbPageHeader, 48);
  Database = AddText(header, "Database", 0, 0, BandWidth, 8, false);
  Database->AlignToBand = true;
  Page = AddText(header, "Page", 0, 0, BandWidth, 8, false);
  Page->AlignToBand = true;
  Page->Alignment = taRightJustify;

  TQRBand* title = AddBand("QRBand1", rbTitle, 98);
  DocTitle = AddText(title, "DocTitle", 0, 10, BandWidth, 12, true);
  DocTitle->Height = 60;
  DocTitle->AlignToBand = true;
  DocTitle->Alignment = taCenter;
  title->AddShape({"QRShape1", 24, 85, 1852});

  TQRBand* detail = AddBand("QRBand2", rbDetail, 238);
  detail->AddShape({"QRShape2", 24, 5, 1852});
  detail->AddShape({"QRShape3", 24, 233, 1852});
  Artist = AddField(detail, "Artist:", 21, 21, "Artist", 138, 828);
  Album = AddField(detail, "Album:", 974, 21, "Album", 1111, 775);
  Title = AddField(detail, "Title:", 21, 74, "Title", 138, 828);
  Genre = AddField(detail, "Genre:", 974, 74, "Genre", 1111, 511);
  Year = AddField(detail, "Year:", 1630, 74, "Year", 1736, 151);
  Duration = AddField(detail, "Duration:", 21, 127, "Duration", 191, 310);
  Size = AddField(detail, "Size:", 508, 127, "Size", 614, 352);
  Comment = AddField(detail, "Comment:", 974, 127, "Comment", 1164, 722);
  Path = AddField(detail, "Path:", 21, 180, "Path", 127, 839);
  Category = AddField(detail, "Category:", 974, 180, "Category", 1154, 733);

  TQRBand* footer = AddBand("QRBand3", rbPageFooter, 53);
  QRLabel1 = AddText(footer, "QRLabel1", 0, 4, BandWidth, 8, false, "Listing printed by Musdex");
  QRLabel1->AlignToBand = true;
  QRLabel1->Alignment = taCenter;
  QRLabel1->Italic = true;

  BeforePrint = [this](QObject* sender, bool& print) { DBRepBeforePrint(sender, print); };
  OnStartPage = [this](QObject* sender) { DBRepStartPage(sender); };
  OnNeedData = [this](QObject* sender, bool& more) { DBRepNeedData(sender, more); };
  OnEndPage = [this](QObject* sender) { DBRepEndPage(sender); };
  AfterPrint = [this](QObject* sender) { DBRepAfterPrint(sender); };
  // Cancels first because ClearRecords refuses while Printing() holds.
  OnDestroy = [this](QObject*) {
    CancelPrint();
    ClearRecords();
    catalogueName_.clear();
  };
}

TDBRep::~TDBRep() {
  // The handlers read this object's fields on the print thread: stop it before they go.
  CancelPrint();
  // Clears the global only when it names this report, so a second listing's destruction leaves the
  // first one's pointer alone.
  if (DBRep == this) DBRep = nullptr;
}

bool TDBRep::ClearRecords() {
  if (Printing()) return false;
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<Row>().swap(records_);
  categoryPaths_.clear();
  return true;
}

bool TDBRep::AddRecord(const DBRecord& record) {
  if (Printing()) return false;
  Row row;
  row.Artist = record.Artist;
  row.Album = record.Album;
  row.Title = record.Title;
  row.Genre = record.Genre;
  row.Comment = record.Comment;
  row.PathLabel = record.PathLabel;
  row.LengthText = record.LengthText;
  row.Year = record.Year;
  // The file size as number text with no decimals.
  row.Size = classlib::FloatToStrF(record.FileSize, classlib::TFloatFormat::ffNumber, 20, 0);
  // 0 is no category, also when a category not yet numbered carries 0.
  const int32_t number = classlib::StrToIntDef(record.Category.view(), 0);
  if (number != 0 && Settings) {
    // One lookup per number: the path is fetched only when the number is first seen, and a missing
    // path is stored as empty so it is not asked for again. Without Settings the row's category
    // stays empty.
    auto [at, made] = categoryPaths_.try_emplace(number);
    if (made) {
      const char* path = Settings->GetCategoryPath(number);
      at->second = path ? path : "";
    }
    row.Category = at->second;
  }
  records_.push_back(std::move(row));
  return true;
}

bool TDBRep::SetCatalogueName(const std::string& name) {
  if (Printing()) return false;
  catalogueName_ = name;
  return true;
}

void TDBRep::DBRepBeforePrint(QObject*, bool& PrintReport) {
  PrintReport = true;
  pageNumber_ = 1;
  rowIndex_ = 0;
  // The row count is taken once when the print begins; NeedData also checks the vector's size.
  rowCount_ = static_cast<int>(records_.size());
}

void TDBRep::DBRepStartPage(QObject*) {
  Database->Caption = catalogueName_;
  // Page 3 with the default text prints "Page 3".
  Page->Caption = classlib::FormatText(LocaleText(PageTextId, "Page %d").c_str(), pageNumber_);
  // The title is filled only before the first page; later pages leave it as set.
  if (pageNumber_ == 1) {
    DocTitle->Caption = LocaleText(DocTitleTextId, "Database listing");
    if (!catalogueName_.empty()) DocTitle->Caption += " - " + catalogueName_;
  }
}

void TDBRep::DBRepNeedData(QObject*, bool& MoreData) {
  // Either bound ends the data, so MoreData false tells the report that the detail band is done.
  if (rowIndex_ >= rowCount_ || rowIndex_ >= static_cast<int>(records_.size())) {
    MoreData = false;
    return;
  }
  const Row& row = records_[rowIndex_];
  Artist->Caption = row.Artist.view();
  Album->Caption = row.Album.view();
  Title->Caption = row.Title.view();
  Genre->Caption = row.Genre.view();
  Comment->Caption = row.Comment.view();
  // A year of 0 prints as a blank field.
  if (row.Year == 0)
    Year->Caption.clear();
  else
    Year->Caption = std::to_string(row.Year);
  Path->Caption = row.PathLabel.view();
  Category->Caption = row.Category.view();
  Duration->Caption = row.LengthText.view();
  Size->Caption = row.Size.view();
  ++rowIndex_;
  MoreData = true;
}

void TDBRep::DBRepEndPage(QObject*) {
  // Runs after each page, so the next StartPage shows the following number.
  ++pageNumber_;
}

void TDBRep::DBRepAfterPrint(QObject*) {
  // On the print thread: the report is still Printing(), so nothing else fills it meanwhile.
  std::vector<Row>().swap(records_);
  categoryPaths_.clear();
}

void SetReportTitle(TDBRep& report, const std::string& name) {
  // The refusal while printing is not reported to the caller.
  report.SetCatalogueName(name);
}
