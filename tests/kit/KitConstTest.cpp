/*
 * Tests the kit's hand and drag cursor pictures row by row as text, then checks that start-up
 * registers the cursors with their hot spots and a cursor resource, and that the counted start-up
 * and exit pair keeps its count from going below zero.
 */
#include <gtest/gtest.h>
#include <QCursor>
#include <QPixmap>

#include "classlib/Forms.h"
#include "kit/KitConst.h"
#include "kit/KitRes.h"

using namespace kit;

namespace {

// One character a pixel: '#' black, 'o' white, '.' transparent.
std::string Row(const QImage& image, int y, int columns) {
  std::string out;
  for (int x = 0; x < columns; ++x) {
    const QRgb p = image.pixel(x, y);
    // Any opaque pixel with a nonzero red value is drawn as 'o'.
    out += qAlpha(p) == 0 ? '.' : (qRed(p) == 0 ? '#' : 'o');
  }
  return out;
}

TEST(KitConst, CursorPicturesAndHotSpots) {
  const QImage hand = HandCursorImage();
  ASSERT_EQ(hand.size(), QSize(32, 32));
  // Row 15 is fully transparent, so the hand's drawing begins at row 16.
  EXPECT_EQ(Row(hand, 15, 32), std::string(32, '.'));
  EXPECT_EQ(Row(hand, 16, 24), "......##................");
  EXPECT_EQ(Row(hand, 23, 24), "#oo#.#oo#o#o##..........");
  EXPECT_EQ(Row(hand, 31, 32), ".....#ooooooo#..................");
  const QImage drag = DragCursorImage();
  EXPECT_EQ(Row(drag, 6, 32), std::string(32, '.'));
  EXPECT_EQ(Row(drag, 11, 24), "..........#oo#oo#oo##o#.");
  EXPECT_EQ(Row(drag, 22, 24), "............#oooooo#....");
  EXPECT_EQ(Row(drag, 23, 32), std::string(32, '.'));

  KitConstStartup();
  KitConstStartup();  // only the first start-up acts
  EXPECT_EQ(classlib::Screen().Cursors(crHand).hotSpot(), QPoint(6, 16));
  EXPECT_EQ(classlib::Screen().Cursors(crDragHand).hotSpot(), QPoint(15, 16));
  // The registered cursor's pixmap must match the hand picture pixel for pixel.
  EXPECT_EQ(classlib::Screen().Cursors(crHand).pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            hand);
  ASSERT_NE(HInstance().Find(ResType::Cursor, "kit_handcur"), nullptr);  // names without case
  KitConstExit();
  KitConstExit();

  KitCConstStartup();
  KitCConstStartup();
  KitCConstExit();
  // Two start-ups and one exit leave 1, so these start-ups are counted.
  EXPECT_EQ(KitCConstCount(), 1);
  KitCConstExit();
  KitCConstExit();  // an unmatched exit changes nothing
  EXPECT_EQ(KitCConstCount(), 0);
}

}  // namespace
