/*
 * Checks the conversions between the library's colour values and Qt colours, and how a bitmap
 * picks, stores and applies its transparent colour.
 */
#include <gtest/gtest.h>
#include <QApplication>

#include "classlib/Graphics.h"

using namespace classlib;

namespace {

TEST(ClasslibGraphics, ColoursAndSystemColours) {
  // The library's colour value keeps red in the low byte, so pure red is 0x0000FF and QColor(1, 2,
  // 3) packs as 0x030201.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ToQColor(clNavy), QColor(0, 0, 0x80));
  EXPECT_EQ(FromQColor(QColor(1, 2, 3)), 0x030201);
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x11, 0x22, 0x33));
  // A system colour resolves through the given palette's active group: Button set to 11, 22, 33
  // reads back as 0x332211.
  EXPECT_EQ(ColorToRGB(clBtnFace, palette), 0x332211);
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 0xFF));
  EXPECT_EQ(ToQColor(clHighlight, palette), QColor(0, 0, 0xFF));
}

TEST(ClasslibGraphics, BitmapTransparentColourRules) {
  TBitmap bmp;
  bmp.SetSize(4, 3);
  bmp.Fill(clWhite);
  bmp.SetPixel(0, 2, clFuchsia);  // bottom-left
  // With no colour set, the bitmap's bottom-left pixel gives the transparent colour, reported with
  // 0x02000000 added.
  EXPECT_EQ(bmp.TransparentColor(), clFuchsia | 0x02000000);
  bmp.SetMonochrome(true);
  // A monochrome bitmap reports white instead of its bottom-left pixel.
  EXPECT_EQ(bmp.TransparentColor(), clWhite | 0x02000000);
  bmp.SetMonochrome(false);
  bmp.SetTransparentColor(clBtnFace);  // a system colour comes back as its RGB value
  EXPECT_EQ(bmp.TransparentMode(), TTransparentMode::tmFixed);
  EXPECT_EQ(bmp.TransparentColor(), ColorToRGB(clBtnFace) | 0x02000000);
  bmp.SetTransparentColor(clWhite);
  bmp.SetTransparent(true);
  // With transparency on, the pixmap clears alpha only where a pixel matches the transparent
  // colour.
  const QImage out = bmp.ToPixmap().toImage();
  EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);    // white cleared
  EXPECT_EQ(qAlpha(out.pixel(0, 2)), 255);  // fuchsia stays
}

}  // namespace
