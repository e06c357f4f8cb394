/*
 * Tests the About and splash windows. In the About tests, a script queued on the scripted UI runs
 * while ShowModal is open: it checks the form, drives it with synthetic clicks or keys, and closes
 * it. The recording shell opener then shows which pages those clicks opened, and in what order.
 * The splash tests give the splash a parent widget, watch it through a QPointer, and pump events
 * until it has deleted itself.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "app/About.h"
#include "app/Splash.h"
#include "catalogue/Exportmanager.h"
#include "platform/ShellOpener.h"

using namespace classlib;

namespace {

// Sends a left-button press and then a release at the widget's centre through sendEvent. The
// handlers run synchronously, so the window needs neither to be on screen nor focused.
void Click(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

TEST(AboutWin, ShowsVersionAndOpensTheSitePages) {
  testui::ScriptedUi ui;
  platform::RecordingShellOpener opener;
  FormPtr<TAboutWin> win(new TAboutWin(nullptr));
  ui.modals.Expect("AboutWin", [&](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "About - Musdex");
    EXPECT_EQ(form.Widget()->size(), QSize(306, 250));
    EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.BorderIcons(), 0u);
    EXPECT_TRUE(win->Version->text().startsWith("Musdex v1.17\n"));
    EXPECT_EQ(win->Label1->text(), "Visit the website for news, updates and other great software");
    EXPECT_EQ(win->Homepage->text(), MakerHomePage);
    EXPECT_EQ(win->Ok->text(), "OK");
    testshot::Save(form.Widget(), "about");
    Click(win->Homepage);
    Click(win->Image2);
    // Label1 is clicked to show that only Homepage and Image2 open pages, so the opener must
    // record exactly two.
    Click(win->Label1);  // not a link
    // Opening a page must leave the dialog up.
    EXPECT_TRUE(form.Visible());
    win->Ok->click();
    // The script returns mrNone; the mrOk that ShowModal is expected to return comes from the Ok
    // button's click.
    return mrNone;
  });
  EXPECT_EQ(win->ShowModal(), mrOk);
  EXPECT_EQ(opener.Opened(), (std::vector<std::string>{MakerHomePage, ProductPage}));
}

TEST(AboutWin, EnterAndEscapeCloseIt) {
  testui::ScriptedUi ui;
  FormPtr<TAboutWin> win(new TAboutWin(nullptr));
  // Each key runs its own modal session on the same form, so the form must open again after it has
  // closed.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    ui.modals.Expect("AboutWin", [&, key](TCustomForm& form) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(form.Widget(), &press);
      EXPECT_FALSE(form.Visible());
      return mrNone;
    });
    EXPECT_EQ(win->ShowModal(), mrOk);
  }
}

TEST(SplashWin, BorderlessPictureThatClosesAndGoesOnItsTimer) {
  QWidget owner;
  QPointer<TSplashWin> splash = new TSplashWin(&owner);
  splash->Show();
  QApplication::processEvents();
  testshot::Save(splash, "splash");
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(splash->size(), QSize(354, 204));
  EXPECT_EQ(splash->Image1->pixmap().size(), QSize(350, 200));
  EXPECT_EQ(splash->Timer->interval(), 3000);
  EXPECT_FALSE(splash->Timer->isActive());
  // The timer has not been started, so the splash must still exist after 100 ms; PumpUntil returns
  // false when its condition never held.
  EXPECT_FALSE(testenv::PumpUntil([&] { return splash.isNull(); }, std::chrono::milliseconds(100)));

  splash->Timer->setInterval(20);  // the main window starts it; no need to wait the full time here
  splash->Timer->start();
  EXPECT_TRUE(testenv::PumpUntil([&] { return splash.isNull(); }));
}

TEST(SplashWin, GoesBeforeAnyQuestionIsShown) {
  QWidget owner;
  QPointer<TSplashWin> splash = new TSplashWin(&owner);
  splash->Show();
  QWidget plain;  // an ordinary window leaves it up
  plain.show();
  EXPECT_TRUE(splash->Visible());

  QDialog question;
  question.setModal(true);
  question.show();
  // When the modal dialog shows, the splash may be hidden or already deleted; either passes.
  EXPECT_TRUE(splash.isNull() || !splash->Visible());
  EXPECT_TRUE(testenv::PumpUntil([&] { return splash.isNull(); }));
}

}  // namespace
