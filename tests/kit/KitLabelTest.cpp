/*
 * Tests the shadowed-text drawing and the label built on it: DrawShadowText against plain
 * DrawText, TKitLabel's default and disabled looks, auto-size with margins and right alignment,
 * and the accelerator that moves focus to a linked control. The fixture fixes the palette and an
 * unantialiased 14-pixel font, so text pixels are plain ink or paper and ExpectShadow can compare
 * pixel by pixel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "PixelArt.h"
#include "WindowShot.h"
#include "kit/spare/KitLabel.h"

using namespace kit;
using namespace pixelart;

namespace {

class KitLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFixedPalette();
    QFont f = QApplication::font();
    f.setStyleStrategy(QFont::NoAntialias);
    f.setPixelSize(14);
    QApplication::setFont(f);
  }
};

constexpr QRgb kInk = 0xFF000000u, kRed = 0xFFFF0000u, kPaper = 0xFFFFFFFFu;

QImage Paper() {
  QImage image(60, 30, QImage::Format_RGB32);
  image.fill(kPaper);
  return image;
}

// Every shadow pixel lies at an ink pixel of the plain text moved by (dx, dy), and the shadow is
// drawn wherever the text does not cover it.
void ExpectShadow(const QImage& plain, const QImage& shadowed, int dx, int dy, QRgb shadow) {
  int shadowPixels = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      // Alpha is forced to opaque so only the colour bits are compared.
      const QRgb s = shadowed.pixel(x, y) | 0xFF000000u;
      const bool inkHere = (plain.pixel(x, y) | 0xFF000000u) == kInk;
      const bool inkSource =
          plain.valid(x - dx, y - dy) && (plain.pixel(x - dx, y - dy) | 0xFF000000u) == kInk;
      if (inkHere) {
        ASSERT_EQ(s, kInk) << x << "," << y;
      } else if (inkSource) {
        ASSERT_EQ(s, shadow) << x << "," << y;
        ++shadowPixels;
      } else {
        // A pixel that is neither ink nor shadow must not carry the shadow colour.
        ASSERT_NE(s, shadow) << x << "," << y;
      }
    }
  EXPECT_GT(shadowPixels, 0);
}

TEST_F(KitLabel, ShadowTextOffsetsTowardsEachCorner) {
  QImage plain = Paper();
  {
    QPainter p(&plain);
    p.setPen(QColor(kInk));
    TRect r{10, 8, 60, 30};
    DrawText(p, "Hg", r, DT_LEFT);
  }
  struct Case {
    TShadowPosition pos;
    int dx, dy;
  } cases[] = {{TShadowPosition::spLeftTop, -2, -2},
               {TShadowPosition::spLeftBottom, -2, 2},
               {TShadowPosition::spRightBottom, 2, 2},
               {TShadowPosition::spRightTop, 2, -2}};
  QImage scratch = Paper();
  QPainter measure(&scratch);
  // A zero-size rect at the draw origin, grown by DT_CALCRECT to the text's size.
  TRect size{10, 8, 10, 8};
  const int height = DrawText(measure, "Hg", size, DT_LEFT | DT_CALCRECT);
  measure.end();
  for (const Case& c : cases) {
    QImage shadowed = Paper();
    QPainter p(&shadowed);
    p.setPen(QColor(kInk));
    TRect r{10, 8, 60, 30};
    const int result = DrawShadowText(p, "Hg", r, DT_LEFT, 2, QColor(kRed), c.pos);
    p.end();
    ExpectShadow(plain, shadowed, c.dx, c.dy, kRed);
    // The returned height is the text height plus the 2-pixel shadow.
    EXPECT_EQ(result, height + 2);
    if (c.pos == TShadowPosition::spRightTop) {
      // The rect grows towards the shadow: top 8 - 2 = 6, right 60 + 2 = 62.
      EXPECT_EQ(r.Top, 6);
      EXPECT_EQ(r.Right, 62);
    }
  }
  // Measuring draws nothing and gives the union.
  QImage blank = Paper();
  QPainter p(&blank);
  TRect r{10, 8, 10, 8};
  DrawShadowText(p, "Hg", r, DT_LEFT | DT_CALCRECT, 2, QColor(kRed), TShadowPosition::spRightTop);
  p.end();
  // DT_CALCRECT leaves the image untouched and grows the rect by the shadow on its side.
  EXPECT_EQ(blank, Paper());
  EXPECT_EQ(r.Top, 6);
  EXPECT_EQ(r.Right, size.Right + 2);
}

TEST_F(KitLabel, DefaultAndDisabledLooks) {
  TKitLabel label;
  label.SetCaption("Hg");
  QImage plain = Paper();
  {
    QPainter p(&plain);
    p.setPen(QColor(kInk));
    // The plain text starts one pixel in from the left, where the label draws its text, leaving
    // room for the shadow one pixel up and left.
    TRect r{1, 0, 60, 30};
    DrawText(p, "Hg", r, DT_LEFT | DT_EXPANDTABS);
  }
  // The defaults: the text over a highlight-coloured copy one pixel up and left.
  QImage shot = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  testshot::Save(shot, "spare-label");
  QImage padded = Paper();
  {
    QPainter p(&padded);
    p.drawImage(0, 0, shot);
  }
  ExpectShadow(plain.copy(0, 0, shot.width(), shot.height()), shot, -1, -1, kHighlight);

  // Disabled without a shadow: grey text and a highlight shadow towards the bottom right.
  label.SetShadowSize(0);
  label.setEnabled(false);
  shot = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int grey = 0, light = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y) | 0xFF000000u;
      grey +=
          c == QApplication::palette().color(QPalette::Disabled, QPalette::WindowText).rgb() || c == kShadow;
      light += c == kHighlight;
    }
  EXPECT_GT(grey, 0);
  EXPECT_GT(light, 0);
  // With old-style controls the disabled label has no highlight copy; the global flag is set back
  // after the grab.
  NewStyleControls = false;
  label.update();
  shot = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  NewStyleControls = true;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      // Only the grey text on the face: no shadow.
      const QRgb c = shot.pixel(x, y) | 0xFF000000u;
      ASSERT_TRUE(c == kFace || c == kShadow ||
                  c == QApplication::palette().color(QPalette::Disabled, QPalette::WindowText).rgb());
    }
}

TEST_F(KitLabel, AutoSizeAndMargins) {
  QWidget parent;
  TKitLabel label(&parent);
  const int line = QFontMetrics(QApplication::font()).height();
  label.SetCaption("");
  // An empty caption is measured as one line, plus one pixel for the default shadow.
  EXPECT_EQ(label.height(), line + 1);  // a blank is measured, plus the shadow
  label.SetAlignment(TAlignment::taRightJustify);
  label.move(100, 5);
  label.SetCaption("short");
  const int right = label.geometry().right();
  label.SetCaption("a good deal longer");
  // With right alignment, auto-size keeps the right edge and grows to the left.
  EXPECT_EQ(label.geometry().right(), right);
  label.SetLeftMargin(-5);
  // Negative margins become 0.
  EXPECT_EQ(label.LeftMargin(), 0);
  const int w = label.width();
  label.SetLeftMargin(10);
  EXPECT_EQ(label.width(), w + 10);
}

TEST_F(KitLabel, AcceleratorFocusesItsControl) {
  QWidget form;
  TKitLabel label(&form);
  auto* edit = new QLineEdit(&form);
  edit->move(0, 30);
  label.SetCaption("&Name");
  label.SetFocusControl(edit);
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(label.DialogChar('x'));
  edit->setEnabled(false);
  // A disabled control cannot take focus, so the accelerator is not used.
  EXPECT_FALSE(label.DialogChar('n'));  // cannot take the focus
  edit->setEnabled(true);
  // The accelerator matches either case of its letter.
  EXPECT_TRUE(label.DialogChar('N'));
  label.SetShowAccelChar(false);
  EXPECT_FALSE(label.DialogChar('n'));
  label.SetShowAccelChar(true);

  // The window's Alt+key reaches the label.
  edit->clearFocus();
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_N, Qt::AltModifier, "n");
  QApplication::sendEvent(&form, &alt);
  // Lenient because the window may not be active on every platform.
  EXPECT_TRUE(edit->hasFocus() || QApplication::focusWidget() == edit || !form.isActiveWindow());

  label.SetShowFocus(true);
  edit->setFocus();
  QApplication::processEvents();
  if (QApplication::focusWidget() == edit) {
    EXPECT_TRUE(label.FocusActive());
  }
  delete edit;  // the label lets go of it
  // Deleting the control clears the label's link to it.
  EXPECT_EQ(label.FocusControl(), nullptr);
  EXPECT_FALSE(label.DialogChar('n'));
}

}  // namespace
