/*
 * Checks the scan window TScanWin while a testui::ScriptedUi fixture member lives for each test:
 * its captions, counter and fixed size once shown without a parent, and that the Cancel button,
 * Escape and the close box each set Cancelled and disable Cancel while leaving the window visible.
 * After cancelling, only CloseForScan hides the window. Freeing the window writes its left and top
 * under its form key in the registry, and no width.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>

#include "ScriptedUi.h"
#include "app/Scanwin.h"
#include "platform/Registry.h"

using namespace classlib;

namespace {

class ScanWinTest : public ::testing::Test {
 protected:
  testui::ScriptedUi ui;
};

TEST_F(ScanWinTest, ShowsLocalisedCaptionWithSuffixAndFixedSize) {
  FormPtr<TScanWin> win(new TScanWin);
  EXPECT_EQ(win->Widget()->parentWidget(), nullptr);
  win->Show();
  EXPECT_EQ(win->Caption(), "Directory scan - Musdex");
  EXPECT_EQ(win->Label1->text(), "Scanning...");
  EXPECT_EQ(win->Label2->text(), "Files processed:");
  EXPECT_EQ(win->Cancel->text(), "Cancel");
  EXPECT_EQ(win->FileCount->text(), "0");
  EXPECT_EQ(win->Widget()->size(), QSize(202, 97));
  // Equal minimum and maximum sizes mean the person cannot resize the window.
  EXPECT_EQ(win->Widget()->minimumSize(), win->Widget()->maximumSize());
  // Show opens the window without a modal loop, so InModal stays false.
  EXPECT_FALSE(win->InModal());
}

enum class Way { Button, Escape, CloseBox };

class ScanWinCancel : public ScanWinTest, public ::testing::WithParamInterface<Way> {};

TEST_P(ScanWinCancel, CancelsWithoutHiding) {
  FormPtr<TScanWin> win(new TScanWin);
  win->Show();
  EXPECT_FALSE(win->Cancelled());
  switch (GetParam()) {
    case Way::Button:
      win->Cancel->click();
      break;
    case Way::Escape: {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(win->Widget(), &esc);
      break;
    }
    case Way::CloseBox:
      win->Widget()->close();
      break;
  }
  EXPECT_TRUE(win->Cancelled());
  EXPECT_FALSE(win->Cancel->isEnabled());
  // Cancelling only records the request and disables the button. The scan still owns the window.
  EXPECT_TRUE(win->Visible());
  // Once cancelled, the close box still leaves the window to the scan.
  win->Widget()->close();
  EXPECT_TRUE(win->Visible());
  win->CloseForScan();
  EXPECT_FALSE(win->Visible());
}

// The name generator gives each instance a readable suffix, such as
// Ways/ScanWinCancel.CancelsWithoutHiding/Escape.
INSTANTIATE_TEST_SUITE_P(Ways, ScanWinCancel, ::testing::Values(Way::Button, Way::Escape, Way::CloseBox),
                         [](const ::testing::TestParamInfo<Way>& i) {
                           return i.param == Way::Button   ? "Button"
                                  : i.param == Way::Escape ? "Escape"
                                                           : "CloseBox";
                         });

TEST_F(ScanWinTest, StoresOnlyItsPositionWhenFreed) {
  auto* win = new TScanWin;
  win->Show();
  // The stored position is the client's, the frame not counted.
  win->Widget()->setGeometry(QRect(QPoint(33, 44), win->Widget()->size()));
  win->CloseForScan();
  // Free is called directly, not through FormPtr, because freeing is the step that writes the
  // stored position.
  Free(win);
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\VodAvireved\\Musdex\\Forms\\ScanWin", false));
  EXPECT_EQ(reg.ReadInteger("Left"), 33);
  EXPECT_EQ(reg.ReadInteger("Top"), 44);
  // A missing Width shows that the fixed size is never stored.
  EXPECT_FALSE(reg.ValueExists("Width"));
}

}  // namespace
