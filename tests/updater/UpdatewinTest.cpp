/*
 * Tests the update window TUpdateWin and the functions that compute its texts and position. The
 * fixture fills UpdateParams and UpdateInfo with an offer and hands the parameters to the window;
 * a test calls SetUpdateInfo, shows the window and checks the controls. Buttons and keys do not
 * act on their own: they post events into info.Events, which Fired reads back one at a time, -1
 * when none is waiting. The save dialog and the site opener are replaced through setters and reset
 * in TearDown. CentredOnScreen, UpdateSizeText, SuggestedFileName, ComputeProgress and
 * DurationText are checked with tables of inputs and results.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>
#include <stop_token>

#include "updater/Updatewin.h"

// This lets gtest print a QRect in failure messages as "x,y wxh".
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Polls the window's events without waiting (a stopped token makes Wait return at once).
int Fired(UpdateInfo& info) {
  std::stop_source stopped;
  stopped.request_stop();
  return info.Events.Wait(stopped.get_token());
}

// sendEvent delivers the key at once, so its effect can be checked on the next line.
void PressKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

class UpdateWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.ProductName = "Musdex";
    params.SiteUrl = "https://example.org/musdex";
    params.RegistryKey = "Software\\VodAvireved\\Musdex";
    info.Available = true;
    info.Version = 0x00020001;
    info.Build = 0x00030004;
    info.Url = "http://example.org/dl/musdex-2.1.zip?x=1";
    info.Note = "Faster scans";
    info.Size = 1536;
    info.Lines = {"Hello", "", "World"};
    win.SetParams(&params);
  }
  void TearDown() override {
    // Empty functions replace the test's lambdas, so later tests never call one that captured a
    // finished test.
    SetUpdateSaveDialog({});
    SetUpdateSiteOpener({});
  }

  UpdateParams params{};
  UpdateInfo info;
  TUpdateWin win;
};

TEST_F(UpdateWinTest, OfferFillsTheControls) {
  win.SetUpdateInfo(&info);
  win.show();
  EXPECT_EQ(win.windowTitle(), "AutoUpdate - Musdex");
  EXPECT_EQ(win.Pages->currentWidget(), win.FirstPage);
  // The lines are joined with newlines, and the empty middle line is kept.
  EXPECT_EQ(win.MOTD->toPlainText(), "Hello\n\nWorld");
  EXPECT_TRUE(win.MOTD->isReadOnly());
  EXPECT_EQ(win.Version->text(), "2.1.3.4");
  // 1536 / 1024 = 1.5, so the size is shown in Kb with one decimal.
  EXPECT_EQ(win.Size->text(), "1.5 Kb");
  EXPECT_EQ(win.Notes->text(), "Faster scans");
  EXPECT_EQ(win.ProgressBar->maximum(), 1536);
  EXPECT_TRUE(win.Download->isVisible());
  EXPECT_TRUE(win.Ignore->isVisible());
  EXPECT_TRUE(win.GoToSite->isVisible());
  EXPECT_TRUE(win.NewLabel->isVisible());
  EXPECT_EQ(win.parent(), nullptr);
  // The window alone never keeps the program alive.
  EXPECT_FALSE(win.testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(UpdateWinTest, FixedTextsOfBothPages) {
  // Before SetUpdateInfo, the title has no product name and the progress bar has its default
  // maximum of 100.
  EXPECT_EQ(win.windowTitle(), "AutoUpdate");
  EXPECT_EQ(win.objectName(), "UpdateWin");
  EXPECT_EQ(win.GroupBox1->title(), "Message Of The Day");
  EXPECT_EQ(win.GroupBox2->title(), "Update Information");
  const std::pair<const char*, const char*> labels[] = {
      {"Label1", "Version:"},
      {"Label2", "Size:"},
      {"Label3", "Notes:"},
      {"Version", "n/a"},
      {"Size", "n/a"},
      {"Notes", "---"},
      {"NewLabel", "New!"},
      {"Label4", "Download in progress..."},
      {"Label5", "File:"},
      {"LabelCPS", "CPS:"},
      {"Label6", "Elapsed time:"},
      {"Label7", "ETA:"},
  };
  for (const auto& [name, text] : labels) {
    auto* label = win.findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text(), text) << name;
  }
  const std::pair<const char*, const char*> buttons[] = {
      {"Dismiss", "Dismiss"},   {"Ignore", "Ignore this update"},
      {"Download", "Download"}, {"GoToSite", "Visit the site"},
      {"Abort", "Abort"},
  };
  for (const auto& [name, text] : buttons) {
    auto* button = win.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), text) << name;
  }
  for (const char* bold : {"Label1", "Label2", "Label3", "Label4"})
    EXPECT_TRUE(win.findChild<QLabel*>(bold)->font().bold()) << bold;
  EXPECT_EQ(win.ProgressBar->maximum(), 100);
}

TEST_F(UpdateWinTest, ServerTextsAreShownAsPlainText) {
  // The label is set to plain text, so markup is shown as typed and no image is loaded.
  info.Note = "<img src=\"http://tracker/x.png\"><b>Faster</b>";
  win.SetUpdateInfo(&info);
  EXPECT_EQ(win.Notes->textFormat(), Qt::PlainText);
  EXPECT_EQ(win.Notes->text().toStdString(), info.Note);
}

TEST_F(UpdateWinTest, MessageOfTheDayAloneShowsOnlyDismiss) {
  info.Available = false;
  win.SetUpdateInfo(&info);
  win.show();
  EXPECT_EQ(win.Version->text(), "n/a");
  EXPECT_EQ(win.Size->text(), "n/a");
  EXPECT_EQ(win.Notes->text(), "---");
  EXPECT_TRUE(win.Dismiss->isVisible());
  EXPECT_FALSE(win.Download->isVisible());
  EXPECT_FALSE(win.Ignore->isVisible());
  EXPECT_FALSE(win.GoToSite->isVisible());
  EXPECT_FALSE(win.NewLabel->isVisible());
}

TEST_F(UpdateWinTest, OfferWithoutUrlOrSizeHidesDownload) {
  // Without a URL and a size there is nothing to download. The size reads "N/A", and a maximum of
  // 0 turns the Qt progress bar into a busy indicator.
  info.Url.clear();
  info.Size = 0;
  win.SetUpdateInfo(&info);
  win.show();
  EXPECT_FALSE(win.Download->isVisible());
  EXPECT_TRUE(win.Ignore->isVisible());
  EXPECT_EQ(win.Size->text(), "N/A");
  EXPECT_EQ(win.ProgressBar->maximum(), 0);
}

TEST_F(UpdateWinTest, ButtonsSignalTheWorkersEvents) {
  win.SetUpdateInfo(&info);
  win.show();
  win.Dismiss->click();
  EXPECT_EQ(Fired(info), ueDismiss);
  win.Ignore->click();
  EXPECT_EQ(Fired(info), ueIgnore);
  win.Download->click();
  EXPECT_EQ(Fired(info), ueDownloadAsked);
  // Each click posts exactly one event; the fourth read finds none.
  EXPECT_EQ(Fired(info), -1);
  // Esc on the first page is Dismiss; Enter is Download.
  PressKey(&win, Qt::Key_Escape);
  EXPECT_EQ(Fired(info), ueDismiss);
  PressKey(&win, Qt::Key_Return);
  EXPECT_EQ(Fired(info), ueDownloadAsked);
  EXPECT_TRUE(win.isVisible());  // only the worker closes it
}

TEST_F(UpdateWinTest, CaptionCloseCountsAsDismissButAWorkerCloseDoesNot) {
  win.SetUpdateInfo(&info);
  win.show();
  // A close from the caption counts as Dismiss, while CloseByWorker hides the window without
  // posting anything.
  win.close();
  EXPECT_FALSE(win.isVisible());
  EXPECT_EQ(Fired(info), ueDismiss);
  win.show();
  win.CloseByWorker();
  EXPECT_FALSE(win.isVisible());
  EXPECT_EQ(Fired(info), -1);
}

TEST_F(UpdateWinTest, VisitTheSiteOpensTheSiteAndStays) {
  std::string opened;
  // The opener receives the SiteUrl parameter, and the window stays open without posting an event.
  SetUpdateSiteOpener([&](const std::string& url) { opened = url; });
  win.SetUpdateInfo(&info);
  win.show();
  win.GoToSite->click();
  EXPECT_EQ(opened, "https://example.org/musdex");
  EXPECT_TRUE(win.isVisible());
  EXPECT_EQ(Fired(info), -1);
}

TEST_F(UpdateWinTest, CancelledSaveDialogKeepsTheFirstPage) {
  std::string suggested;
  // The dialog gets the window as parent and a name taken from the URL. An empty return means the
  // user cancelled.
  SetUpdateSaveDialog([&](QWidget* parent, const std::string& name) {
    EXPECT_EQ(parent, &win);
    suggested = name;
    return std::string();
  });
  win.SetUpdateInfo(&info);
  win.show();
  win.AskDestination();
  // The suggestion is the last path segment of the URL, without the query.
  EXPECT_EQ(suggested, "musdex-2.1.zip");
  EXPECT_EQ(win.Pages->currentWidget(), win.FirstPage);
  EXPECT_EQ(Fired(info), -1);
}

TEST_F(UpdateWinTest, ChosenFileStartsTheDownloadOnTheSecondPage) {
  // The path holds a space; DlFile shows only the file name, while Destination keeps the full
  // path.
  SetUpdateSaveDialog([](QWidget*, const std::string&) { return std::string("/tmp/some dir/musdex.zip"); });
  int aborts = 0;
  win.SetAbortHandler([&] { ++aborts; });
  win.SetUpdateInfo(&info);
  win.show();
  win.AskDestination();
  EXPECT_EQ(win.Pages->currentWidget(), win.SecondPage);
  EXPECT_EQ(win.DlFile->text(), "musdex.zip");
  EXPECT_EQ(win.Destination(), "/tmp/some dir/musdex.zip");
  EXPECT_EQ(Fired(info), ueStartDownload);
  // Esc on the second page is Abort.
  PressKey(&win, Qt::Key_Escape);
  // Esc and the Abort button both call the abort handler directly and post no event.
  EXPECT_EQ(aborts, 1);
  win.Abort->click();
  EXPECT_EQ(aborts, 2);
  EXPECT_EQ(Fired(info), -1);
}

TEST_F(UpdateWinTest, ProgressDisplay) {
  info.Size = 2000;
  win.SetUpdateInfo(&info);
  win.show();
  // Resumed: 500 new bytes in 5 seconds, the time left counted against the whole size.
  win.UpdateProgress(500, 1000, 1005);
  EXPECT_EQ(win.ProgressBar->value(), 500);
  EXPECT_EQ(win.DlCPS->text(), "100");
  EXPECT_EQ(win.DlTime->text(), "00:00:05");
  EXPECT_EQ(win.DlETA->text(), "00:00:15");
  // In the first second nothing is divided by zero and nothing made up.
  win.UpdateProgress(700, 1005, 1005);
  EXPECT_EQ(win.DlCPS->text(), "");
  EXPECT_EQ(win.DlETA->text(), "");
  EXPECT_EQ(win.DlTime->text(), "00:00:00");
}

// Centred on the screen at every showing, also after it was moved away or into the corner, with
// its frame on the screen.
TEST_F(UpdateWinTest, CentredOnTheScreenAtEveryShowing) {
  // availableGeometry leaves out panels, so the window must fit the usable area.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  win.SetUpdateInfo(&info);
  // The window is moved to the corner, near the right edge and partly off screen; each later
  // showing must centre it again.
  for (const QPoint& movedTo : {QPoint(0, 0), QPoint(area.right() - 50, area.top() + 40), QPoint(-1, -20)}) {
    win.show();
    const QMargins frame = win.windowHandle()->frameMargins();
    // The window's outer rectangle, client plus frame, must be centred within 1 pixel and lie
    // wholly inside the area.
    const QRect outer = win.geometry().marginsAdded(frame);
    EXPECT_LE(std::abs(outer.center().x() - area.center().x()), 1) << outer.x() << "," << outer.y();
    EXPECT_LE(std::abs(outer.center().y() - area.center().y()), 1) << outer.x() << "," << outer.y();
    EXPECT_TRUE(area.contains(outer)) << outer.x() << "," << outer.y();
    win.CloseByWorker();
    win.move(movedTo);
  }
}

TEST(UpdateWinPlace, CentredOnScreenTable) {
  // CentredOnScreen centres the outer rectangle and returns the client rectangle. For the "frame"
  // row the outer size is 402x325, so outer x = (1000 - 402) / 2 = 299 and client x = 300, while
  // outer y = 237 and client y = 237 + 20 = 257. An outer size larger than the area is placed at
  // the area's top or left edge: 30 + 20 = 50.
  const QMargins frame(1, 20, 1, 5);
  struct Row {
    const char* what;
    QSize client;
    QMargins frame;
    QRect area;
    QRect placed;
  } rows[] = {
      {"no frame", QSize(400, 300), QMargins(), QRect(0, 0, 1000, 800), QRect(300, 250, 400, 300)},
      {"frame", QSize(400, 300), frame, QRect(0, 0, 1000, 800), QRect(300, 257, 400, 300)},
      {"area beside a panel", QSize(400, 300), frame, QRect(100, 30, 1000, 800), QRect(400, 287, 400, 300)},
      {"second screen", QSize(400, 300), frame, QRect(1920, 0, 1280, 1024), QRect(2360, 369, 400, 300)},
      {"taller than the area", QSize(400, 900), frame, QRect(0, 30, 1000, 800), QRect(300, 50, 400, 900)},
      {"larger than the area", QSize(1200, 900), frame, QRect(50, 30, 1000, 800), QRect(51, 50, 1200, 900)},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CentredOnScreen(row.client, row.frame, row.area), row.placed) << row.what;
}

struct SizeCase {
  int32_t size;
  const char* text;
};

// Sizes below 1024 are shown in bytes; larger ones get one decimal in Kb, Mb or Gb. 0 gives "N/A",
// and 2147483647, just under 2 Gb, rounds to "2.0 Gb".
TEST(UpdateWinTexts, SizeText) {
  for (const SizeCase& c : {SizeCase{0, "N/A"},
                            {1000, "1000 bytes"},
                            {1023, "1023 bytes"},
                            {1024, "1.0 Kb"},
                            {1536, "1.5 Kb"},
                            {1048576, "1.0 Mb"},
                            {1073741824, "1.0 Gb"},
                            {2147483647, "2.0 Gb"}})
    EXPECT_EQ(UpdateSizeText(c.size), c.text) << c.size;
}

TEST(UpdateWinTexts, SuggestedFileName) {
  // The query is ignored, a trailing slash or ".." gives an empty name, and a byte above 0x7F is
  // read as Windows-1252 and written as UTF-8 (0xE9 becomes C3 A9).
  EXPECT_EQ(SuggestedFileName("http://h/a/b/setup.exe"), "setup.exe");
  EXPECT_EQ(SuggestedFileName("http://h/get?file=a/b"), "get");
  EXPECT_EQ(SuggestedFileName("setup.exe"), "setup.exe");
  EXPECT_EQ(SuggestedFileName("http://h/dir/"), "");
  EXPECT_EQ(SuggestedFileName("http://h/caf\xE9.zip"), "caf\xC3\xA9.zip");  // Windows-1252 bytes
  EXPECT_EQ(SuggestedFileName("http://h/.."), "");
}

// ComputeProgress must give blank CPS and ETA for all-zero input, a finite ETA for a very slow
// transfer, and 00:00:00 when more bytes arrived than announced.
TEST(UpdateWinTexts, ProgressNeverDividesByZeroOrOverflows) {
  ProgressView v = ComputeProgress(0, 0, 0);
  EXPECT_EQ(v.cps, "");
  EXPECT_EQ(v.eta, "");
  v = ComputeProgress(100000, 1, 2147483647);  // very slow: a huge time left, still a number
  EXPECT_FALSE(v.eta.empty());
  v = ComputeProgress(2, 3000, 1000);  // more than announced: nothing left, not negative
  EXPECT_EQ(v.eta, "00:00:00");
  // 360000 seconds is 100 hours; the hour field grows past two digits and does not wrap.
  EXPECT_EQ(DurationText(360000), "100:00:00");
}

}  // namespace
