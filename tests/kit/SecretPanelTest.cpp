/*
 * Tests TSecretPanel, a panel that scrolls lines of text upward on a timer. The fixture fixes the
 * palette so that pixel checks can compare against pixelart::kFace. HandDriven gives the panel an
 * interval far too long to fire during a test, so each TimerExpired(nullptr) call advances the
 * scroll by exactly one step. The tests cover the length of a run in cycled and one-shot modes,
 * and text entering from the bottom. They also cover where the glyph is placed and which child
 * widgets are hidden while the panel plays. Finally they check that a real timer thread stops
 * reporting on the UI thread and survives the panel being deleted mid-run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <thread>

#include "PixelArt.h"
#include "TestEnv.h"
#include "WindowShot.h"
#include "kit/KitRes.h"
#include "kit/spare/SecretPanel.h"

using namespace kit;

namespace {

class SecretPanel : public ::testing::Test {
 protected:
  void SetUp() override { pixelart::UseFixedPalette(); }
};

// A panel whose text area is 100 pixels high (inset 1 + 3 on each side), driven by hand.
std::unique_ptr<TSecretPanel> HandDriven(QStringList lines) {
  auto panel = std::make_unique<TSecretPanel>();
  // A height of 108 minus an inset of 1 + 3 on the top and 1 + 3 on the bottom leaves the
  // 100-pixel text area that the tests rely on.
  panel->resize(120, 108);
  panel->SetInterval(100000);  // the thread never ticks by itself within a test
  panel->SetLines(lines);
  return panel;
}

TEST_F(SecretPanel, ARunTicksThroughTheTextAndStops) {
  // Both modes run the same number of ticks and differ only in what the tick past the end does.
  for (bool cycled : {false, true}) {
    auto panel = HandDriven({"one", "two", "three"});
    panel->SetCycled(cycled);
    int stops = 0;
    panel->OnStopPlay = [&](QObject*) { ++stops; };
    panel->Play();
    const int lh = panel->LineHeight();
    EXPECT_EQ(HeightOf(panel->TextRect()), 100);
    // The text starts below the area and must rise until its last line leaves the top, so a run is
    // the area height plus one line height per line. With a line height of 16 and three lines that
    // is 100 + 48 = 148 ticks.
    EXPECT_EQ(panel->ScrollLength(), 100 + 3 * lh);
    for (int i = 0; i < 100 + 3 * lh; ++i) panel->TimerExpired(nullptr);
    EXPECT_EQ(panel->ScrollPos(), 100 + 3 * lh);
    // This is one tick past the end. A cycled panel wraps back to position 0 and keeps playing,
    // while a one-shot panel stops and fires OnStopPlay once.
    panel->TimerExpired(nullptr);
    QApplication::processEvents();
    if (cycled) {
      EXPECT_EQ(panel->ScrollPos(), 0);
      EXPECT_TRUE(panel->Active());
      EXPECT_EQ(stops, 0);
    } else {
      EXPECT_FALSE(panel->Active());
      EXPECT_EQ(stops, 1);
    }
  }
}

TEST_F(SecretPanel, TextRisesFromTheBottom) {
  auto panel = HandDriven({"", "  ", "Credits"});  // leading blank lines are skipped
  panel->Play();
  // Counts the rows that hold any pixel other than the face colour. OR-ing in 0xFF000000 forces
  // the alpha to opaque so that only the colour is compared.
  auto inked = [&](const QImage& image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) | 0xFF000000u) != pixelart::kFace) {
          ++rows;
          break;
        }
    return rows;
  };
  panel->TimerExpired(nullptr);
  EXPECT_EQ(inked(panel->MemoryImage()), 0);  // one pixel of the line's top: still blank space
  // After 21 ticks in total the text has risen at most 21 pixels, so every row above the bottom 21
  // must still be pure face colour.
  for (int i = 0; i < 20; ++i) panel->TimerExpired(nullptr);
  const QImage image = panel->MemoryImage();
  EXPECT_GT(inked(image), 3);
  // Only the bottom rows show anything yet.
  for (int y = 0; y < image.height() - 21; ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y) | 0xFF000000u, pixelart::kFace);
  // Replacing the lines restarts the scroll from the top.
  panel->SetLines({"Other"});
  EXPECT_EQ(panel->ScrollPos(), 0);
}

TEST_F(SecretPanel, GlyphPlacementAndHiddenChildren) {
  auto panel = HandDriven({"x"});
  // The bottom-left pixel is the picture's transparent colour.
  TBitmap glyph(
      ImageFromArt({"rrrr", "mrrr"}, {{'r', 0xFFFF0000u}, {'m', 0xFFFF00FFu}}, QImage::Format_RGB32));
  panel->SetGlyph(glyph);
  auto* visible = new QPushButton("b", panel.get());
  auto* invisible = new QPushButton("c", panel.get());
  invisible->hide();
  panel->show();
  QApplication::processEvents();
  panel->Play();
  // With w = 1, the glyph's left edge is at x 7 and the text area starts at 2 + 4 + 9 = 15.
  const int w = 1;
  EXPECT_EQ(panel->GlyphOrigin().x(), w + 6);
  EXPECT_EQ(panel->TextRect().Left, 2 * w + 4 + 9);
  // Play hides the visible children. Stop at the end shows only those again, so a child that was
  // already hidden stays hidden.
  EXPECT_TRUE(visible->isHidden());
  for (int i = 0; i < 60; ++i) panel->TimerExpired(nullptr);
  QApplication::processEvents();
  const QImage shot = panel->grab().toImage();
  testshot::Save(shot, "spare-secretpanel");
  const QPoint g = panel->GlyphOrigin();
  // The glyph's top-left pixel is red. The pixel below it is the picture's transparent colour, so
  // the face shows through there.
  EXPECT_EQ(shot.pixel(g) | 0xFF000000u, 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(g + QPoint(0, 1)) | 0xFF000000u, pixelart::kFace);
  panel->Stop();
  EXPECT_FALSE(visible->isHidden());
  EXPECT_TRUE(invisible->isHidden());
}

TEST_F(SecretPanel, ThreadedRunEndsOnTheUiThread) {
  // Both drawing modes must deliver OnStopPlay on the thread that runs the test, not on the timer
  // thread.
  for (bool async : {true, false}) {
    TSecretPanel panel;
    panel.resize(80, 30);
    panel.SetAsyncDrawing(async);
    panel.SetInterval(1);
    panel.SetLines({"a", "b"});
    bool stopped = false;
    std::thread::id where;
    panel.OnStopPlay = [&](QObject*) {
      stopped = true;
      where = std::this_thread::get_id();
    };
    panel.show();
    panel.Play();
    ASSERT_TRUE(testenv::PumpUntil([&] { return stopped; })) << async;
    EXPECT_EQ(where, std::this_thread::get_id());
  }
}

TEST_F(SecretPanel, DestroyedWhileTheThreadDraws) {
  // Each round deletes a panel whose 1 ms thread is still cycling. The reset must wait for the
  // thread before the panel's members are destroyed.
  for (int round = 0; round < 5; ++round) {
    auto panel = std::make_unique<TSecretPanel>();
    panel->resize(100, 60);
    panel->SetInterval(1);
    panel->SetCycled(true);
    panel->SetLines({"a", "b", "c"});
    panel->Play();
    testenv::RunEventsFor(std::chrono::milliseconds(15));
    panel.reset();  // the thread stops before the panel's parts go
  }
  // And from the UI side of a synchronised tick: the handler of the stop deletes the panel.
  auto* panel = new TSecretPanel();
  panel->resize(60, 20);
  panel->SetAsyncDrawing(false);
  panel->SetInterval(1);
  panel->SetLines({"a"});
  bool gone = false;
  panel->OnStopPlay = [&](QObject*) {
    // deleteLater defers the delete, so the panel stays valid until the stop handler returns; the
    // processEvents that follows runs the deletion.
    panel->deleteLater();
    gone = true;
  };
  panel->Play();
  ASSERT_TRUE(testenv::PumpUntil([&] { return gone; }));
  QApplication::processEvents();
}

}  // namespace

namespace {

TEST_F(SecretPanel, FreedByItsOwnPaintHandlerDuringASynchronisedTick) {
  auto* panel = new TSecretPanel();
  panel->resize(60, 30);
  panel->SetAsyncDrawing(false);
  panel->SetInterval(1);
  panel->SetCycled(true);
  panel->SetLines({"a"});
  bool gone = false;
  panel->OnPaintClient = [&](QObject*, QPainter&, TRect) {
    // The guard keeps a second paint call from deleting the panel twice.
    if (gone) return;
    gone = true;
    delete panel;
  };
  panel->Play();
  ASSERT_TRUE(testenv::PumpUntil([&] { return gone; }));
  // Events keep running for 30 ms after the delete, so any further tick or paint would reach the
  // freed panel.
  testenv::RunEventsFor(std::chrono::milliseconds(30));
}

}  // namespace
