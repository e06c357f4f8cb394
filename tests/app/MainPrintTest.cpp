// The main window's Print and Print preview commands, headless: the listing is filled from the
// group tree and printed to a PDF file the scripted print dialog names.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MainStart.h"
#include "NewWindows.h"
#include "PdfTools.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "tools/Dbrep.h"
#include "tracks/Dbrecord.h"

namespace {

class MainPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);  // no update check from a test
    dir = testenv::MakeTempDir("print");
    report.reset(new TDBRep);
    DBRep = report.get();
    TQuickRep::SetPrinterChooser([this](QPrinter& printer, QWidget*) {
      ++printDialogs;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    });
  }
  void TearDown() override {
    win.reset();
    report.reset();
    TQuickRep::SetPrinterChooser({});
    TQuickRep::SetPreviewRunner({});
    Prefs::SetClassesRootLookup({});
  }

  // Starts the window on a catalogue of (album, title) tracks, grouped by album.
  TMainWin& StartWith(const std::vector<std::pair<std::string, std::string>>& tracks) {
    const std::string file = dir + "/Songs.sdx";
    {
      DBManager db;
      for (const auto& [album, title] : tracks) {
        auto r = std::make_unique<DBRecord>();
        r->Album = album;
        r->Title = title;
        r->Artist = "Band";
        r->Directory = "/music/" + album;
        r->FileName = title + ".mp3";
        r->FullPath = r->Directory + "/" + r->FileName;
        db.AppendRecord(std::move(r));
      }
      EXPECT_TRUE(db.Save(file));
    }
    win.reset(
        new TMainWin({QStringLiteral("musdex"), QString::fromStdString(file), QStringLiteral("-nosplash")}));
    win->FinishCreate();
    win->FormCreate(win.get());
    teststart::ShowSettled(*win);
    return *win;
  }

  std::string dir;
  std::string pdf;
  int printDialogs = 0;
  testui::ScriptedUi ui;
  classlib::FormPtr<TDBRep> report;
  classlib::FormPtr<TMainWin> win;
};

TEST_F(MainPrint, PrintsEveryTrackInTreeOrder) {
  TMainWin& w =
      StartWith({{"Gold", "Waterloo"}, {"Arrival", "Fernando"}, {"Jazz", "Mustapha"}, {"Gold", "SOS"}});
  EXPECT_EQ(DBRep->Settings, w.Settings.get()) << "the window hands the listing its settings";
  EXPECT_TRUE(w.Print1691->isEnabled());
  EXPECT_EQ(w.Print1691->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  pdf = dir + "/listing.pdf";
  w.Print1691->trigger();
  ASSERT_TRUE(testenv::PumpUntil([] { return !DBRep->Printing(); }, std::chrono::seconds(60)));
  EXPECT_EQ(printDialogs, 1);
  EXPECT_EQ(DBRep->LastResult(), TQRResult::Done);
  EXPECT_EQ(pdftools::Pages(pdf), 1);
  const std::string text = pdftools::Text(pdf);
  EXPECT_NE(text.find("Database listing - Songs.sdx"), std::string::npos);
  // Groups sorted by album, each group's tracks in their order.
  const size_t fernando = text.find("Fernando"), waterloo = text.find("Waterloo"), sos = text.find("SOS"),
               mustapha = text.find("Mustapha");
  ASSERT_NE(mustapha, std::string::npos);
  EXPECT_LT(fernando, waterloo);
  EXPECT_LT(waterloo, sos);
  EXPECT_LT(sos, mustapha);
}

TEST_F(MainPrint, PreviewShowsTheListing) {
  TMainWin& w = StartWith({{"Gold", "Waterloo"}, {"Arrival", "Fernando"}});
  int pages = -1;
  TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog& dialog) {
    dialog.show();
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    testenv::PumpUntil([&] { return view->pageCount() > 0; });
    pages = view->pageCount();
    dialog.close();
  });
  EXPECT_FALSE(w.Printpreview1701->isVisible()) << "the command is there but not in the menu";
  w.Printpreview1701->trigger();
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(printDialogs, 0);
}

TEST_F(MainPrint, AnEmptyCatalogueAsksNothingAndPrintsNothing) {
  TMainWin& w = StartWith({});
  pdf = dir + "/empty.pdf";
  w.Print1691->trigger();
  EXPECT_FALSE(DBRep->Printing());
  EXPECT_EQ(printDialogs, 0);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(MainPrint, ClosingDuringAPrintIsRefusedUntilItEnds) {
  std::vector<std::pair<std::string, std::string>> tracks;
  for (int i = 0; i < 300; ++i)
    tracks.push_back({"Album " + std::to_string(i / 12), "Track " + std::to_string(i)});
  TMainWin& w = StartWith(tracks);
  const int64_t pages = PageCount(DBRep->PageSetup, DBRep->Heights(), 300);
  ASSERT_GT(pages, 10);
  // The print stops at its third page until the close has been tried, so the close surely comes
  // while it runs.
  std::atomic<bool> atPageThree{false}, goOn{false};
  std::atomic<int> pagesStarted{0};
  const auto startPage = DBRep->OnStartPage;
  DBRep->OnStartPage = [&, startPage](QObject* sender) {
    startPage(sender);
    if (++pagesStarted != 3) return;
    atPageThree = true;
    testenv::WaitFor([&] { return goOn.load(); });
  };
  // However the test ends, the print goes and the handler is the report's own again.
  struct Release {
    std::atomic<bool>& goOn;
    classlib::TNotifyEvent startPage;
    ~Release() {
      goOn = true;
      DBRep->CancelPrint();
      DBRep->OnStartPage = startPage;
    }
  } release{goOn, startPage};

  enum class Way { Finished, Cancelled, FromPreview };
  for (const Way way : {Way::Finished, Way::Cancelled, Way::FromPreview}) {
    SCOPED_TRACE(static_cast<int>(way));
    pagesStarted = 0;
    atPageThree = goOn = false;
    pdf = dir + "/print" + std::to_string(static_cast<int>(way)) + ".pdf";
    const QWidgetList before = QApplication::topLevelWidgets();
    if (way == Way::FromPreview) {
      TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog& dialog) {
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(QString::fromStdString(pdf));
        dialog.findChild<QPrintPreviewWidget*>()->print();
        dialog.accept();
      });
      w.Printpreview1701->trigger();
    } else {
      w.Print1691->trigger();
    }
    ASSERT_TRUE(DBRep->Printing());
    ASSERT_TRUE(testenv::PumpUntil([&] { return atPageThree.load(); }));
    EXPECT_FALSE(w.isEnabled()) << "the window is busy while the print runs";
    // The progress keeps its Cancel however the busy window takes its dialogs with it. Both are
    // guarded: a progress freed under the test is told at once, never touched. It is this print's,
    // not one of an earlier print whose deletion is still queued.
    const std::vector<QProgressDialog*> made = testwin::NewWindows<QProgressDialog>(before);
    ASSERT_EQ(made.size(), 1u);
    QPointer<QProgressDialog> progress = made[0];
    const QPointer<QPushButton> cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isEnabled());
    ASSERT_TRUE(testenv::PumpUntil([&] { return !progress || progress->isVisible(); }));
    ASSERT_TRUE(progress) << "the progress went while the print ran";
    w.activateWindow();
    ASSERT_TRUE(testenv::PumpUntil([&] { return QApplication::activeWindow() == &w; }));
    // The window manager's close: no question, the window stays, the print goes on, and its
    // progress comes forward.
    w.close();
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(ui.prompts.Shown().empty());
    EXPECT_TRUE(DBRep->Printing());
    EXPECT_TRUE(testenv::PumpUntil([&] { return !progress || QApplication::activeWindow() == progress; }));
    ASSERT_TRUE(progress) << "the progress went at the close";
    if (way == Way::Finished) {
      testshot::Save(&w, "print-busy-main");
      testshot::Save(progress, "print-busy-progress");
    }
    if (way == Way::Cancelled) {
      ASSERT_TRUE(cancel) << "the progress lost its Cancel";
      cancel->click();
    }
    goOn = true;
    ASSERT_TRUE(testenv::PumpUntil([] { return !DBRep->Printing(); }, std::chrono::seconds(120)));
    if (way == Way::Cancelled) {
      EXPECT_EQ(DBRep->LastResult(), TQRResult::Cancelled);
      EXPECT_FALSE(std::filesystem::exists(pdf));
    } else {
      EXPECT_EQ(DBRep->LastResult(), TQRResult::Done);
      EXPECT_EQ(pdftools::Pages(pdf), pages);
    }
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.BusyCount, 0);
  }
  // Once the print is over, a close asks as always.
  w.Saved = false;
  ui.prompts.Expect("Would you like to save the changes to Songs.sdx?", platform::mrCancel);
  w.close();
  QApplication::processEvents();
  EXPECT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_TRUE(w.isVisible());
  ui.prompts.Expect("Would you like to save the changes to Songs.sdx?", platform::mrNo);
  w.close();
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
