/*
 * Tests the database listing report: its event handlers that fill captions per page and per
 * record, synchronous printing to PDF, printing on a separate thread, cancelling, failures, and
 * the preview shown a run of pages at a time. The fixture builds category Rock (3) holding Indie
 * (12), catalogue records with fixed field values, and a report bound to those settings. Fill
 * copies every catalogue record into the report. Printer choice and preview display go through
 * static TQuickRep hooks that tests replace and TearDown resets, together with the locale text
 * hook. PDF output is read back with pdftools to count pages and search for text.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NewWindows.h"
#include "PdfTools.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Localetext.h"
#include "catalogue/Prefs.h"
#include "classlib/NumText.h"
#include "platform/Prompts.h"
#include "tools/Dbrep.h"

namespace {

// Searching resumes after the end of each match, so overlaps are not counted: "aa" in "aaaa"
// counts 2.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class Listing : public testing::Test {
 protected:
  // The lookup is set before the Prefs is built. Indie (12) under Rock (3) is what yields the
  // caption "Rock/Indie" for category "12".
  void SetUp() override {
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    settings = std::make_unique<Prefs>(&db);
    db.Settings = settings.get();
    CategoryNode* rock = Prefs::NewCategory();
    rock->Name = "Rock";
    rock->ID = 3;
    AddTail(&settings->Categories, rock);
    CategoryNode* indie = Prefs::NewCategory();
    indie->Name = "Indie";
    indie->ID = 12;
    AddTail(&rock->Children, indie);
    report.reset(new TDBRep);
    report->Settings = settings.get();
    // The report's own start-page handler is saved before any test replaces it, so HoldAtPage can
    // still call it and the page captions keep updating.
    ownStartPage = report->OnStartPage;
    dir = testenv::MakeTempDir("listing");
  }
  // LetGo comes first, so a print held in HoldAtPage can move on before CancelPrint waits for the
  // print's thread. Then the static hooks are cleared so the next test starts with their defaults.
  void TearDown() override {
    LetGo();
    report->CancelPrint();
    report.reset();
    TQuickRep::SetPrinterChooser({});
    TQuickRep::SetPreviewRunner({});
    SetLocaleTextHook({});
  }

  // Fills every field the listing prints. FullPath is joined from directory and file name, and the
  // length of 185 seconds is shown as 03:05. The record is also indexed in the catalogue.
  DBRecord* Add(const std::string& artist, const std::string& directory = "/music/", int year = 1999,
                const std::string& category = "") {
    auto r = std::make_unique<DBRecord>();
    r->Artist = artist;
    r->Title = "Title of " + artist;
    r->Album = "Album";
    r->Genre = "Jazz";
    r->Comment = "Comment";
    r->Year = year;
    r->Category = category;
    r->PathLabel = "Disc 1";
    r->Directory = directory;
    r->FileName = artist + ".mp3";
    r->FullPath = AddPart(r->Directory, r->FileName);
    r->FileSize = 1234567;
    r->Length = 185;
    r->LengthText = SharedLengthText(r->Length);
    DBRecord* p = db.AppendRecord(std::move(r));
    db.IndexRecord(p);
    return p;
  }
  // The artists are named "Artist 1" to "Artist n".
  void AddMany(int n) {
    for (int i = 1; i <= n; ++i) Add("Artist " + std::to_string(i));
  }
  // Clears the report first so a refill replaces the earlier records instead of adding to them.
  void Fill() {
    report->ClearRecords();
    for (DBRecord* r : db.Records) report->AddRecord(*r);
  }
  // The print dialog answers with a PDF file.
  void ChoosePdf(const std::string& path) {
    // Counts its calls so tests can check whether a printer was asked for. Answering true means
    // the user accepted the dialog.
    TQuickRep::SetPrinterChooser([this, path](QPrinter& printer, QWidget*) {
      ++chooserCalls;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(path));
      return true;
    });
  }
  // Pumps events for up to 120 seconds until no print runs, and answers false on timeout.
  bool WaitForPrint() {
    return testenv::PumpUntil([this] { return !report->Printing(); }, std::chrono::seconds(120));
  }
  // The next print waits at the start of that page until LetGo(): what the test does
  // meanwhile comes before it, however slowly the test's thread goes.
  void HoldAtPage(int page) {
    // The counter lives in the mutable lambda, so it counts the start-page calls of this handler
    // only. On the page-th call it blocks until goOn is set.
    report->OnStartPage = [this, page, started = 0](QObject* sender) mutable {
      if (ownStartPage) ownStartPage(sender);
      if (++started == page) testenv::WaitFor([this] { return goOn.load(); });
    };
  }
  void LetGo() { goOn = true; }

  // Keeps '.' as the decimal and ',' as the thousands separator for the fixture's life, which
  // gives the size caption "1,234,567".
  classlib::SeparatorScope separators{'.', ','};
  DBManager db;
  std::unique_ptr<Prefs> settings;
  classlib::FormPtr<TDBRep> report;
  std::string dir;
  int chooserCalls = 0;
  classlib::TNotifyEvent ownStartPage;
  // Atomic because the held handler reads it while the test's thread sets it.
  std::atomic<bool> goOn{false};
};

// The handlers are called directly here, without a printer.
TEST_F(Listing, EventsFillTheLabels) {
  // The categories are a known number, text that is no number, and a number with no node.
  Add("Miles", "/music/", 0, "12");
  Add("Ella", "/music/", 1957, "abc");
  Add("Nina", "/music/", 1965, "99");
  Fill();
  bool print = false;
  report->DBRepBeforePrint(report.get(), print);
  EXPECT_TRUE(print);
  EXPECT_EQ(report->RowCount(), 3);
  report->DBRepStartPage(report.get());
  EXPECT_EQ(report->DocTitle->Caption, "Database listing") << "an unsaved catalogue has no name";
  EXPECT_EQ(report->Database->Caption, "");
  EXPECT_EQ(report->Page->Caption, "Page 1");

  bool more = false;
  // Each call moves to the next record and fills its captions. The fourth call, past three
  // records, sets more to false.
  report->DBRepNeedData(report.get(), more);
  ASSERT_TRUE(more);
  EXPECT_EQ(report->Artist->Caption, "Miles");
  EXPECT_EQ(report->Title->Caption, "Title of Miles");
  EXPECT_EQ(report->Album->Caption, "Album");
  EXPECT_EQ(report->Genre->Caption, "Jazz");
  EXPECT_EQ(report->Comment->Caption, "Comment");
  EXPECT_EQ(report->Year->Caption, "") << "year 0 is no year";
  EXPECT_EQ(report->Path->Caption, "Disc 1");
  EXPECT_EQ(report->Category->Caption, "Rock/Indie");
  EXPECT_EQ(report->Duration->Caption, "03:05");
  EXPECT_EQ(report->Size->Caption, "1,234,567");
  report->DBRepNeedData(report.get(), more);
  EXPECT_EQ(report->Year->Caption, "1957");
  EXPECT_EQ(report->Category->Caption, "") << "a category that is not a number is none";
  report->DBRepNeedData(report.get(), more);
  EXPECT_EQ(report->Category->Caption, "") << "an unknown category number";
  report->DBRepNeedData(report.get(), more);
  EXPECT_FALSE(more);

  // The hook answers another page format for text 171 only and passes every other English text
  // through.
  SetLocaleTextHook([](int number, const char* english) {
    return number == 171 ? std::string("Seite %d") : std::string(english);
  });
  SetReportTitle(*report, "Jazz.sdx");
  // Two end-page calls move the next start page from 1 to 3.
  report->DBRepEndPage(report.get());
  report->DBRepEndPage(report.get());
  report->DBRepStartPage(report.get());
  EXPECT_EQ(report->Page->Caption, "Seite 3");
  EXPECT_EQ(report->Database->Caption, "Jazz.sdx");
  EXPECT_EQ(report->DocTitle->Caption, "Database listing") << "the title is filled on page one only";
  // AfterPrint empties the report's records.
  report->DBRepAfterPrint(report.get());
  EXPECT_TRUE(report->Records().empty());
}

// The 22 records print synchronously through PrintTo as 10 on page one, 11 on page two and 1 on
// page three, which holds Artist 21. Page one heads with the title and catalogue name, and later
// pages carry the name without the title.
TEST_F(Listing, PrintsToPdf) {
  Add("An artist whose name is far too long for the place the listing gives it", "/music/", 2001, "12");
  AddMany(21);
  Fill();
  SetReportTitle(*report, "Jazz.sdx");
  const std::string path = dir + "/listing.pdf";
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  ASSERT_EQ(report->PrintTo(printer), TQRResult::Done);
  EXPECT_EQ(pdftools::Pages(path), 3);
  const std::string one = pdftools::Text(path, 1, 1);
  const std::string three = pdftools::Text(path, 3, 3);
  EXPECT_NE(one.find("Database listing - Jazz.sdx"), std::string::npos);
  EXPECT_NE(one.find("Page 1"), std::string::npos);
  EXPECT_EQ(Count(one, "Artist:"), 10);
  EXPECT_NE(one.find("Artist 9"), std::string::npos);
  EXPECT_NE(one.find("Rock/Indie"), std::string::npos);
  EXPECT_NE(one.find("1,234,567"), std::string::npos);
  EXPECT_NE(one.find("Listing printed by Musdex"), std::string::npos);
  EXPECT_NE(three.find("Page 3"), std::string::npos);
  EXPECT_NE(three.find("Jazz.sdx"), std::string::npos);
  EXPECT_NE(three.find("Artist 21"), std::string::npos);
  EXPECT_EQ(three.find("Database listing"), std::string::npos);
  EXPECT_EQ(Count(pdftools::Text(path, 2, 2), "Artist:"), 11);
  // Rendering page one to PNG checks that the file can be drawn.
  EXPECT_TRUE(pdftools::RenderPng(path, 1, testenv::MakeTempDir("page") + "/print-page1"))
      << "poppler draws the page";
  EXPECT_TRUE(report->Records().empty()) << "emptied when the report is done";
}

// With no records, Print, Preview and PrintTo all answer Empty. No printer is asked for, no
// preview opens and no file is written.
TEST_F(Listing, EmptyCatalogueWritesNothing) {
  const std::string path = dir + "/empty.pdf";
  ChoosePdf(path);
  int previews = 0;
  TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog&) { ++previews; });
  report->Print();
  EXPECT_EQ(report->LastResult(), TQRResult::Empty);
  EXPECT_FALSE(report->Printing());
  report->Preview();
  EXPECT_EQ(report->LastResult(), TQRResult::Empty);
  EXPECT_EQ(chooserCalls, 0) << "nothing to print asks for no printer";
  EXPECT_EQ(previews, 0);
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  EXPECT_EQ(report->PrintTo(printer), TQRResult::Empty);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The report keeps the texts it took at AddRecord, so an edit and a cleared catalogue after Fill
// do not reach the PDF.
TEST_F(Listing, TextsAreTakenWhenTheReportIsFilled) {
  DBRecord* r = Add("Before");
  Fill();
  r->Artist = "After";
  db.Clear();  // the records are gone before the print runs
  const std::string path = dir + "/snapshot.pdf";
  ChoosePdf(path);
  report->Print();
  ASSERT_TRUE(WaitForPrint());
  EXPECT_EQ(report->LastResult(), TQRResult::Done);
  const std::string text = pdftools::Text(path);
  EXPECT_NE(text.find("Before"), std::string::npos);
  EXPECT_EQ(text.find("After"), std::string::npos);
}

// With 10 rows on page one and 11 on each later page, 3000 records need 273 pages, since 10 + 11 ×
// 272 = 3002 covers them and 10 + 11 × 271 = 2991 does not. Print returns while that still runs.
TEST_F(Listing, PrintRunsOnItsOwnThreadAndRefusesRefills) {
  AddMany(3000);
  Fill();
  const std::string path = dir + "/long.pdf";
  ChoosePdf(path);
  report->Print();
  ASSERT_TRUE(report->Printing());
  EXPECT_EQ(chooserCalls, 1);
  // While a print runs, a second Print asks for no printer, and AddRecord, ClearRecords and
  // SetCatalogueName refuse with false.
  report->Print();  // ignored while one runs
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_FALSE(report->AddRecord(*db.Records[0]));
  EXPECT_FALSE(report->ClearRecords());
  EXPECT_FALSE(report->SetCatalogueName("other"));
  // Runs events for 600 ms so the progress dialog can show for the picture. No check depends on
  // it.
  testenv::RunEventsFor(std::chrono::milliseconds(600));  // for the picture of the progress only
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) testshot::Save(p, "print-progress");
  ASSERT_TRUE(WaitForPrint());
  EXPECT_EQ(report->LastResult(), TQRResult::Done);
  EXPECT_EQ(pdftools::Pages(path), 273);
  EXPECT_TRUE(report->Records().empty());
  // Once done, the report is empty and accepts records again.
  EXPECT_TRUE(report->AddRecord(*db.Records[0]));
}

// A cancel leaves the earlier content "old" in place whichever way it comes.
TEST_F(Listing, CancellingKeepsTheOldFile) {
  AddMany(3000);
  const std::string path = dir + "/cancelled.pdf";
  testenv::WriteFile(path, "old");
  ChoosePdf(path);
  // From the progress window's Cancel button, and from the program (at its end).
  for (bool fromWindow : {true, false}) {
    Fill();
    // The cancel comes before the third page: the print cannot be over first.
    goOn = false;
    HoldAtPage(3);
    const QWidgetList before = QApplication::topLevelWidgets();
    report->Print();
    ASSERT_TRUE(report->Printing());
    if (fromWindow) {
      // This print's progress, not one of an earlier print whose deletion is still queued.
      const std::vector<QProgressDialog*> progress = testwin::NewWindows<QProgressDialog>(before);
      ASSERT_EQ(progress.size(), 1u);
      auto* cancel = progress[0]->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->text(), "Cancel");
      cancel->click();
      LetGo();
      ASSERT_TRUE(WaitForPrint());
    } else {
      // Let go first: the cancel waits for the print's thread. It has all but two pages still to
      // print when the cancel is made at once.
      LetGo();
      report->CancelPrint();
    }
    EXPECT_FALSE(report->Printing());
    EXPECT_EQ(report->LastResult(), TQRResult::Cancelled);
    EXPECT_TRUE(testenv::ReadFile(path) == "old") << "the old file is kept";
  }
  // Only cancelled.pdf is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left";
}

// Writing into a directory that does not exist makes the print fail. One prompt is expected, and
// its text must name the path.
TEST_F(Listing, AFailedPrintSaysWhy) {
  AddMany(3);
  Fill();
  ChoosePdf(dir + "/missing/listing.pdf");
  platform::ScriptedPrompter prompts;
  prompts.Expect("The listing could not be printed.", platform::mrOk);
  report->Print();
  ASSERT_TRUE(WaitForPrint());
  EXPECT_EQ(report->LastResult(), TQRResult::Failed);
  ASSERT_EQ(prompts.Shown().size(), 1u);
  EXPECT_EQ(prompts.Shown()[0].caption, "Musdex");
  EXPECT_NE(prompts.Shown()[0].text.find("missing/listing.pdf"), std::string::npos)
      << prompts.Shown()[0].text;
  EXPECT_EQ(prompts.Unexpected(), 0u);
}

// A chooser answering false starts no print, yet the records are dropped all the same.
TEST_F(Listing, ClosingTheChooserPrintsNothing) {
  AddMany(3);
  Fill();
  TQuickRep::SetPrinterChooser([](QPrinter&, QWidget*) { return false; });
  report->Print();
  EXPECT_FALSE(report->Printing());
  EXPECT_TRUE(report->Records().empty()) << "the report is done with its records";
}

// Searches every toolbar of the dialog for an action with exactly this text, and answers nullptr
// when there is none.
QAction* FindAction(QPrintPreviewDialog& dialog, const QString& text) {
  for (auto* bar : dialog.findChildren<QToolBar*>())
    for (QAction* a : bar->actions())
      if (a->text() == text) return a;
  return nullptr;
}

// The preview holds PreviewPages pages at once. For 273 pages the first run is pages 1 to 200 and
// the second is 201 to 273, which is 73 pages.
TEST_F(Listing, PreviewShowsALongListingARunOfPagesAtATime) {
  AddMany(3000);  // 273 pages
  Fill();
  SetReportTitle(*report, "Jazz.sdx");
  bool ran = false;
  TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog& dialog) {
    ran = true;
    dialog.resize(1100, 900);
    dialog.show();
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testenv::PumpUntil([&] { return view->pageCount() > 0; }));
    EXPECT_EQ(view->pageCount(), TQuickRep::PreviewPages);
    EXPECT_EQ(dialog.windowTitle(), "Print preview: pages 1 to 200 of 273 - Musdex");
    testshot::Save(&dialog, "print-preview");
    QAction* earlier = FindAction(dialog, "Previous pages");
    QAction* later = FindAction(dialog, "Next pages");
    ASSERT_TRUE(earlier && later);
    EXPECT_FALSE(earlier->isEnabled());
    ASSERT_TRUE(later->isEnabled());
    later->trigger();
    EXPECT_EQ(view->pageCount(), 73);
    EXPECT_EQ(dialog.windowTitle(), "Print preview: pages 201 to 273 of 273 - Musdex");
    EXPECT_TRUE(earlier->isEnabled());
    EXPECT_FALSE(later->isEnabled());
    earlier->trigger();
    EXPECT_EQ(view->pageCount(), 200);
    // Going back from the second run lands on page 200, the last page of the first run.
    EXPECT_EQ(view->currentPage(), 200) << "going back shows the page before the run that was shown";
    // The page box counts pages in the whole listing and moves between runs.
    auto* pageBox = dialog.findChild<QSpinBox*>();
    ASSERT_NE(pageBox, nullptr);
    EXPECT_EQ(pageBox->value(), 200);
    EXPECT_EQ(pageBox->suffix(), " of 273");
    // 250 lies in the second run, so the view switches runs and shows that run's page 50 (250 −
    // 200).
    pageBox->setValue(250);
    EXPECT_EQ(view->pageCount(), 73);
    EXPECT_EQ(view->currentPage(), 50);
    // Page 60 of the second run is page 260 of the whole listing.
    view->setCurrentPage(60);
    EXPECT_EQ(pageBox->value(), 260) << "the box follows the view";
    testshot::Save(&dialog, "print-preview-run2");
    dialog.close();
  });
  report->Preview();
  EXPECT_TRUE(ran);
  EXPECT_EQ(report->LastResult(), TQRResult::Done);
  EXPECT_TRUE(report->Records().empty());
}

// Three pages fit in one run, so there are no run actions and the title is plain. A print started
// from the preview runs on its own thread after the preview closes, held before its first page so
// the test can see that the file does not exist yet.
TEST_F(Listing, PreviewOfAShortListingAndPrintingFromIt) {
  AddMany(22);
  Fill();
  const std::string path = dir + "/from-preview.pdf";
  TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog& dialog) {
    dialog.show();
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    ASSERT_TRUE(testenv::PumpUntil([&] { return view->pageCount() > 0; }));
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(dialog.windowTitle(), "Print preview - Musdex");
    EXPECT_EQ(FindAction(dialog, "Next pages"), nullptr);
    view->setCurrentPage(1);
    testshot::Save(&dialog, "print-preview-short");
    // The dialog's Print button, after its print dialog chose a file.
    dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog.printer()->setOutputFileName(QString::fromStdString(path));
    view->print();
    dialog.accept();
    // The preview is drawn; the print from it waits before its first page.
    HoldAtPage(1);
  });
  report->Preview();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the print runs on its thread after the preview";
  ASSERT_TRUE(report->Printing());
  LetGo();
  ASSERT_TRUE(WaitForPrint());
  EXPECT_EQ(report->LastResult(), TQRResult::Done);
  EXPECT_EQ(pdftools::Pages(path), 3);
}

}  // namespace
