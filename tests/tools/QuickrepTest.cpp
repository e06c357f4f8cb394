/*
 * Checks the report layout arithmetic and the printing run. The layout tests pass band heights to
 * LayoutPages, PageCount, FirstDetailOfPage, PlacePage and DetailsPerPage and compare the placed
 * bands with positions worked out by hand. The report tests drive a TQuickRep subclass whose event
 * handlers each append one letter to a log. They print it to a PDF through QPrinter, then check
 * the log, the PrintTo result and the file's pages and text with pdftools. Every PDF goes into one
 * temporary folder that is made on first use.
 */
#include <gtest/gtest.h>

#include <QPrinter>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "TestEnv.h"
#include "tools/Quickrep.h"

namespace {

// The listing's bands on A4 with 10 mm margins: header 4.8 mm, title 9.8, detail 23.8, footer 5.3.
const TQRPage kA4;
// The heights are in tenths of a millimetre, so the printable height runs from 100 to 2870. Page
// one spends 48 + 98 on header and title, which leaves 2571 above the footer at 2817: room for 10
// details of 238. Later pages have no title and fit 11, since 148 + 11 × 238 = 2766.
const TQRBandHeights kListing{48, 98, 238, 53};

// One row of the table: how many details the report has and how many each page is expected to
// hold.
struct LayoutCase {
  int64_t details;
  std::vector<int> perPage;
};

// Steps across page one's capacity of 10 and the later capacity of 11 at each boundary: 11 details
// spill one onto page two, 21 fill it, and 22 open a third page.
TEST(Layout, PagesAndDetailsPerPage) {
  const LayoutCase cases[] = {
      {0, {}}, {1, {1}}, {10, {10}}, {11, {10, 1}}, {21, {10, 11}}, {22, {10, 11, 1}}, {43, {10, 11, 11, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details);
    const auto pages = LayoutPages(kA4, kListing, c.details);
    ASSERT_EQ(pages.size(), c.perPage.size());
    EXPECT_EQ(PageCount(kA4, kListing, c.details), static_cast<int64_t>(c.perPage.size()));
    // Running zero-based index of the first detail on page i. For 43 details, page 3 starts at 10
    // + 11 = 21, and FirstDetailOfPage must agree with that sum.
    int64_t first = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].Number, static_cast<int>(i + 1));
      EXPECT_EQ(pages[i].Details(), c.perPage[i]);
      EXPECT_EQ(pages[i].FirstDetail, first);
      EXPECT_EQ(FirstDetailOfPage(kA4, kListing, pages[i].Number), first);
      first += c.perPage[i];
    }
  }
}

// One million is 10 on page one plus 999,990 at 11 per page, which needs 90,909 more pages (the
// last holds 2), 90,910 in all. That last page starts at 10 + 11 × 90,908 = 999,998.
TEST(Layout, AMillionTracksIsAboutNinetyThousandPages) {
  EXPECT_EQ(PageCount(kA4, kListing, 1'000'000), 90'910);
  EXPECT_EQ(FirstDetailOfPage(kA4, kListing, 90'910), 999'998);
}

// Band tops on page one: header at the 100 top margin, title at 100 + 48, detail i at 246 + 238 ×
// i, and footer at 2870 − 53 = 2817 however much the details leave free. Page two has no title, so
// its details start at 148 and 386, and their third field counts from 0 again.
TEST(Layout, PlacesBandsBetweenHeaderAndFooter) {
  const auto pages = LayoutPages(kA4, kListing, 12);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<TQRPlacedBand> first = {{rbPageHeader, 100}, {rbTitle, 148}};
  for (int i = 0; i < 10; ++i) first.push_back({rbDetail, 246 + 238 * i, i});
  first.push_back({rbPageFooter, 2817});
  EXPECT_EQ(pages[0].Bands, first);
  const std::vector<TQRPlacedBand> second = {
      {rbPageHeader, 100}, {rbDetail, 148, 0}, {rbDetail, 386, 1}, {rbPageFooter, 2817}};
  EXPECT_EQ(pages[1].Bands, second);
  // A full second page ends its last detail above the footer.
  const auto full = PlacePage(kA4, kListing, 2, 10, 11);
  EXPECT_LE(full.Bands[11].Top + kListing.Detail, full.Bands.back().Top);
}

// A detail of 5000 is taller than the whole page, yet each page still takes one, so the count
// keeps advancing: three details give three pages.
TEST(Layout, ABandTallerThanThePageStillMovesOn) {
  const TQRBandHeights tall{48, 98, 5000, 53};
  EXPECT_EQ(DetailsPerPage(kA4, tall, 1), 1);
  EXPECT_EQ(PageCount(kA4, tall, 3), 3);
}

// A report that logs its events: B before print, S start page, N/n need data (more/no more),
// E end page, A after print.
class LoggingReport : public TQuickRep {
 public:
  // Builds the four bands with the listing's heights so this report paginates like kListing. The
  // handlers share row_ and page_, and BeforePrint resets both, so each PrintTo starts from row 0
  // and page 1.
  explicit LoggingReport(int rows) : rows_(rows) {
    TQRBand* header = AddBand("Header", rbPageHeader, 48);
    pageLabel_ = header->AddLabel({.Name = "Page", .Width = 500, .Caption = ""});
    AddBand("Title", rbTitle, 98)->AddLabel({.Name = "Heading", .Width = 1000, .Caption = "Heading"});
    rowLabel_ = AddBand("Detail", rbDetail, 238)->AddLabel({.Name = "Row", .Width = 1000, .Caption = ""});
    AddBand("Footer", rbPageFooter, 53)->AddLabel({.Name = "Foot", .Width = 500, .Caption = "Foot"});
    BeforePrint = [this](QObject*, bool& print) {
      log += 'B';
      print = printIt;
      row_ = 0;
      page_ = 1;
    };
    // The header text is set at every page start, while page_ only advances in OnEndPage, so each
    // page shows its own number.
    OnStartPage = [this](QObject*) {
      log += 'S';
      pageLabel_->Caption = "Page " + std::to_string(page_);
    };
    // When row_ reaches failAt the data source throws, which lets a test fail it mid-print; the
    // default −1 never matches. Otherwise it answers "more" while rows remain and puts the 1-based
    // row number into the detail label.
    OnNeedData = [this](QObject*, bool& more) {
      if (row_ == failAt) throw std::runtime_error("no data");
      more = row_ < rows_;
      log += more ? 'N' : 'n';
      if (more) rowLabel_->Caption = "Row " + std::to_string(++row_);
    };
    OnEndPage = [this](QObject*) {
      log += 'E';
      ++page_;
    };
    AfterPrint = [this](QObject*) { log += 'A'; };
  }
  // Reports rows_, the same count that OnNeedData delivers.
  int64_t ExpectedDetails() const override { return rows_; }

  std::string log;
  // Read by BeforePrint; false makes PrintTo skip the run.
  bool printIt = true;
  // Row index at which OnNeedData throws; −1 disables it.
  int failAt = -1;

 private:
  int rows_;
  int row_ = 0;
  int page_ = 1;
  TQRLabel* pageLabel_;
  TQRLabel* rowLabel_;
};

// Path for a named PDF in one temporary folder shared by every test in this file; the static is
// set on the first call only.
std::string Pdf(const std::string& name) {
  static const std::string dir = testenv::MakeTempDir("pdf");
  return dir + "/" + name;
}

void ToPdf(QPrinter& printer, const std::string& path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
}

// Trace for 11 rows: B, then the first N before page one starts (S), then ten more N for rows 2 to
// 11. Row 11 no longer fits, so E and S open page two, then n, E and A follow. Zero rows give only
// B, n and A, with no page and no file.
TEST(Report, EventsComeInTheFrameworksOrder) {
  const struct {
    int rows;
    std::string log;
    int pages;
  } cases[] = {
      {0, "BnA", 0},
      {1, "BNSnEA", 1},
      {10, "BNS" + std::string(9, 'N') + "nEA", 1},
      {11, "BNS" + std::string(10, 'N') + "ESnEA", 2},
      {21, "BNS" + std::string(10, 'N') + "ES" + std::string(10, 'N') + "nEA", 2},
      {22, "BNS" + std::string(10, 'N') + "ES" + std::string(11, 'N') + "ESnEA", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    classlib::FormPtr<LoggingReport> report(new LoggingReport(c.rows));
    QPrinter printer;
    const std::string path = Pdf("order" + std::to_string(c.rows) + ".pdf");
    ToPdf(printer, path);
    // A report with no rows returns Empty rather than Done.
    EXPECT_EQ(report->PrintTo(printer), c.rows ? TQRResult::Done : TQRResult::Empty);
    EXPECT_EQ(report->log, c.log);
    if (c.pages == 0) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "an empty report writes no file";
    } else {
      EXPECT_EQ(pdftools::Pages(path), c.pages);
    }
  }
}

// 22 rows give pages of 10, 11 and 1, so page one ends at Row 10 and page three holds only Row 22
// under its own page number.
TEST(Report, PagesCarryTheirOwnTexts) {
  classlib::FormPtr<LoggingReport> report(new LoggingReport(22));
  QPrinter printer;
  const std::string path = Pdf("texts.pdf");
  ToPdf(printer, path);
  ASSERT_EQ(report->PrintTo(printer), TQRResult::Done);
  const std::string one = pdftools::Text(path, 1, 1);
  const std::string three = pdftools::Text(path, 3, 3);
  EXPECT_NE(one.find("Page 1"), std::string::npos);
  EXPECT_NE(one.find("Heading"), std::string::npos);
  EXPECT_NE(one.find("Row 10"), std::string::npos);
  EXPECT_EQ(one.find("Row 11"), std::string::npos);
  EXPECT_NE(one.find("Foot"), std::string::npos);
  EXPECT_NE(three.find("Page 3"), std::string::npos);
  EXPECT_NE(three.find("Row 22"), std::string::npos);
  EXPECT_NE(three.find("Foot"), std::string::npos);
  EXPECT_EQ(three.find("Heading"), std::string::npos) << "the title is on page one only";
}

// When BeforePrint sets print to false, nothing follows B: no data requests, no pages, no
// AfterPrint and no output file.
TEST(Report, NotPrintingWhenBeforePrintSaysSo) {
  classlib::FormPtr<LoggingReport> report(new LoggingReport(5));
  report->printIt = false;
  QPrinter printer;
  const std::string path = Pdf("skipped.pdf");
  ToPdf(printer, path);
  EXPECT_EQ(report->PrintTo(printer), TQRResult::Skipped);
  EXPECT_EQ(report->log, "B");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// First a print cancelled by the page callback, then one whose data source throws at row 40; both
// target a file that already holds the text "old".
TEST(Report, CancelledOrFailedPrintKeepsTheOldFile) {
  const std::string path = Pdf("kept.pdf");
  testenv::WriteFile(path, "old");
  {
    classlib::FormPtr<LoggingReport> report(new LoggingReport(100));
    QPrinter printer;
    ToPdf(printer, path);
    // The callback answers true for pages 1 and 2 and false from page 3 on.
    EXPECT_EQ(report->PrintTo(printer, [](int page) { return page < 3; }), TQRResult::Cancelled);
    EXPECT_EQ(report->log.back(), 'A') << "AfterPrint ends a cancelled print too";
  }
  {
    classlib::FormPtr<LoggingReport> report(new LoggingReport(100));
    report->failAt = 40;
    QPrinter printer;
    ToPdf(printer, path);
    EXPECT_THROW(report->PrintTo(printer), std::runtime_error);
  }
  EXPECT_TRUE(testenv::ReadFile(path) == "old") << "the old file is kept";
  // No temporary file is left behind either.
  int files = 0;
  // Counts entries in the shared PDF folder whose name contains "kept". Only the original file may
  // match, so leftover partial output would push the count above 1.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    files += entry.path().filename().string().find("kept") != std::string::npos;
  EXPECT_EQ(files, 1);
}

// The output path names a folder that does not exist, so the file cannot be written and PrintTo
// reports Failed instead of throwing.
TEST(Report, AFileThatCannotBeWrittenFails) {
  classlib::FormPtr<LoggingReport> report(new LoggingReport(3));
  QPrinter printer;
  ToPdf(printer, Pdf("missing-folder/out.pdf"));
  EXPECT_EQ(report->PrintTo(printer), TQRResult::Failed);
}

// 43 rows paginate as 10, 11, 11 and 11. Pages 2 and 3 hold rows 11 to 32, so Row 32 must appear
// and Row 33, the first on page 4, must not.
TEST(Report, PrintsTheChosenPageRange) {
  classlib::FormPtr<LoggingReport> report(new LoggingReport(43));
  QPrinter printer;
  const std::string path = Pdf("range.pdf");
  ToPdf(printer, path);
  printer.setPrintRange(QPrinter::PageRange);
  printer.setFromTo(2, 3);
  ASSERT_EQ(report->PrintTo(printer), TQRResult::Done);
  EXPECT_EQ(pdftools::Pages(path), 2);
  const std::string text = pdftools::Text(path);
  EXPECT_NE(text.find("Page 2"), std::string::npos);
  EXPECT_NE(text.find("Row 32"), std::string::npos);
  EXPECT_EQ(text.find("Row 33"), std::string::npos);
}

}  // namespace
