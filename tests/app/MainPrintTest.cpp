// The main window's Print and Print preview commands, headless: the listing is filled from the
// group tree and printed to a PDF file the scripted print dialog names.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>

#include "PdfTools.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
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
    win->Show();
    win->StartTimer->stop();  // no welcome question
    QApplication::processEvents();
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

}  // namespace
