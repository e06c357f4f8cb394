/*
 * Tests the kit button controls through their public calls: TKitButtonGlyph's cell strip, state
 * pictures, grey mapping, shared glyph lists, layout and caption shortening, TButtonImage's framed
 * face, and TKitSpeedButton's mouse handling, groups, auto-repeat, drop-down menus, painting and
 * hot tracking. Pictures are painted into small QImages filled with a known back colour and read
 * back as rows of letters through a legend, so each expectation compares character art. The
 * speed-button tests build a fresh form in SetUp and destroy it with DoDestroy in TearDown. They
 * drive buttons by calling MouseDown, MouseMove and MouseUp directly rather than through real
 * input.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <climits>

#include "PixelArt.h"
#include "ShownErrors.h"
#include "TestEnv.h"
#include "classlib/Forms.h"
#include "kit/KitCtrls.h"

using namespace kit;
using namespace pixelart;

namespace {

// Back colour of every test canvas; kCellLegend reads it as 'z', so a 'z' in the art marks a pixel
// nothing was painted on.
constexpr QRgb kBack = 0xFF123456u;

// Fixture for the glyph tests; a fixed palette keeps the system colours used in bevels and
// disabled pictures the same in every run.
class KitCtrls : public ::testing::Test {
 protected:
  void SetUp() override { UseFixedPalette(); }
};

// Cells of 4 x 4: the cell's colour X with one black pixel and a fuchsia (transparent) corner.
TBitmap Strip(int cells) {
  // One letter per cell, so cells must stay within 1 to 5, the letters in kColours.
  static const char kColours[] = "rgbyc";
  std::vector<std::string> rows = {"", "", "", ""};
  for (int i = 0; i < cells; ++i) {
    const char x = kColours[i];
    rows[0] += std::string(4, x);
    // Each cell's black pixel sits at (1, 1) of the cell; the disabled and inactive pictures below
    // are judged by what becomes of it.
    rows[1] += std::string(1, x) + "#" + std::string(2, x);
    rows[2] += std::string(4, x);
    // The bottom-left pixel of the strip is fuchsia, which the glyph takes as its transparent
    // colour (see StripSizeSetsTheCellCount).
    rows[3] += "m" + std::string(3, x);
  }
  // The c_str pointers stay valid because rows lives until the function returns, after
  // ImageFromArt has read them.
  const char* r[] = {rows[0].c_str(), rows[1].c_str(), rows[2].c_str(), rows[3].c_str()};
  // RGB32 carries no alpha, so transparency can only come from the fuchsia colour key, not from
  // the image itself.
  return TBitmap(ImageFromArt({r[0], r[1], r[2], r[3]},
                              {{'r', 0xFFFF0000u},
                               {'g', 0xFF00FF00u},
                               {'b', 0xFF0000FFu},
                               {'y', 0xFFFFFF00u},
                               {'c', 0xFF00FFFFu},
                               {'#', 0xFF000000u},
                               {'m', 0xFFFF00FFu}},
                              QImage::Format_RGB32));
}

// Letters for reading drawn cells back; keys are colours without the alpha byte.
const std::map<QRgb, char> kCellLegend = Legend({{0xFF0000, 'r'},
                                                 {0x00FF00, 'g'},
                                                 {0x0000FF, 'b'},
                                                 {0xFFFF00, 'y'},
                                                 {0x00FFFF, 'c'},
                                                 {0x4C4C4C, 'R'},  // grey of red: 77 * 255 >> 8
                                                 {0xFF00FF, 'm'},
                                                 {0x123456, 'z'}});

QImage Back(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kBack);
  return image;
}

// The painter lives in an inner scope so it ends before Art reads the image. With each row of four
// letters followed by one separator, art[2] is pixel (2, 0) and art[15] is (0, 3), the fuchsia
// corner.
std::string DrawState(TKitButtonGlyph& glyph, TKitButtonState state) {
  QImage image = Back(4, 4);
  {
    QPainter p(&image);
    glyph.DrawButtonGlyph(p, 0, 0, state);
  }
  return Art(image, kCellLegend);
}

TEST_F(KitCtrls, GlyphCellsServeTheStates) {
  struct Case {
    int cells;
    const char* states;  // the colour at (2, 0) for up, disabled, down, exclusive, inactive
  } cases[] = {{1, "rzrrR"}, {2, "rgrrR"}, {3, "rgbrR"}, {4, "rgbyR"}, {5, "rgbyc"}};
  for (const Case& c : cases) {
    TKitButtonGlyph glyph;
    glyph.SetGlyph(Strip(c.cells));
    ASSERT_EQ(glyph.NumGlyphs(), c.cells);
    for (int s = 0; s < 5; ++s) {
      const std::string art = DrawState(glyph, static_cast<TKitButtonState>(s));
      EXPECT_EQ(art[2], c.states[s]) << c.cells << " cells, state " << s << "\n" << art;
      // The transparent corner is left unpainted for every cell count and state.
      EXPECT_EQ(art[15], 'z') << "the transparent corner, " << c.cells << " cells, state " << s;
    }
    // Below three cells the down state shares the up state's picture.
    EXPECT_EQ(glyph.IndexOf(TKitButtonState::rbsDown) == -1, c.cells < 3);
  }
  // One cell: the disabled picture is embossed from the black pixel, the inactive one grey.
  TKitButtonGlyph glyph;
  glyph.SetGlyph(Strip(1));
  // Only the black pixel leaves a mark, one colour at (1, 1) and another one pixel down and right;
  // every other pixel, red included, stays back.
  EXPECT_EQ(DrawState(glyph, TKitButtonState::rbsDisabled), Rows({"zzzz", "zszz", "zzhz", "zzzz"}));
  // Red turns to its grey 'R', the black pixel stays black and the fuchsia corner stays
  // transparent.
  EXPECT_EQ(DrawState(glyph, TKitButtonState::rbsInactive), Rows({"RRRR", "R#RR", "RRRR", "zRRR"}));
  // Nothing to draw is no error.
  TKitButtonGlyph empty;
  QImage image = Back(4, 4);
  QPainter p(&image);
  // The returned point is the drawn size: (0, 0) here, against (4, 4) for a 4 x 4 picture in
  // ImageListPictures.
  EXPECT_EQ(empty.DrawButtonGlyph(p, 0, 0, TKitButtonState::rbsUp), QPoint(0, 0));
  EXPECT_EQ(empty.CreateButtonGlyph(TKitButtonState::rbsUp), -1);
}

TEST_F(KitCtrls, StripSizeSetsTheCellCount) {
  TKitButtonGlyph glyph;
  int changes = 0;
  // OnChange fires once per SetGlyph call and passes the glyph itself, so five strips give five
  // changes.
  glyph.OnChange = [&](TKitButtonGlyph* sender) {
    EXPECT_EQ(sender, &glyph);
    ++changes;
  };
  TBitmap strip;
  struct Case {
    int width, numGlyphs;
  } cases[] = {{64, 4}, {96, 1}, {48, 3}, {50, 3}, {0, 3}};
  for (const Case& c : cases) {
    strip.SetSize(c.width, 16);
    glyph.SetGlyph(strip);
    EXPECT_EQ(glyph.NumGlyphs(), c.numGlyphs) << c.width;
  }
  EXPECT_EQ(changes, 5);
  // The transparent colour is the strip's (its bottom-left pixel), without the palette flag.
  TBitmap cells = Strip(2);
  glyph.SetGlyph(cells);
  EXPECT_EQ(glyph.TransparentColor, classlib::clFuchsia);
  // A transparent colour set on the bitmap itself wins over the corner pixel.
  cells.SetTransparentColor(classlib::clRed);
  glyph.SetGlyph(cells);
  EXPECT_EQ(glyph.TransparentColor, classlib::clRed);
  // Zero is ignored, so the two cells taken from the strip stay.
  glyph.SetNumGlyphs(0);
  EXPECT_EQ(glyph.NumGlyphs(), 2);
}

TEST_F(KitCtrls, CellCountStaysOneToFive) {
  TKitButtonGlyph glyph;
  glyph.SetGlyph(Strip(2));
  struct Case {
    int asked, kept;
  } cases[] = {{3, 3}, {-1, 3}, {0, 3}, {INT_MIN, 3}, {5, 5}, {6, 5}, {-5, 5}, {1, 1}, {1000, 5}};
  for (const Case& c : cases) {
    glyph.SetNumGlyphs(c.asked);
    EXPECT_EQ(glyph.NumGlyphs(), c.kept) << c.asked;
  }
  // Every count draws cells of a positive width inside the strip.
  glyph.SetNumGlyphs(-3);
  for (const auto state : {TKitButtonState::rbsUp, TKitButtonState::rbsDisabled, TKitButtonState::rbsDown})
    EXPECT_GE(glyph.CreateButtonGlyph(state), 0);
}

TEST_F(KitCtrls, GreyMapping) {
  TKitButtonGlyph glyph;
  glyph.SetGlyph(Strip(1));
  struct Case {
    TColor in, out;
  } cases[] = {{classlib::clRed, 0x4C4C4C},
               {classlib::clLime, 0x959595},
               {classlib::clFuchsia, classlib::clFuchsia},  // the transparent colour stays
               {0xC0C0C0, 0xC0C0C0},                        // the face colour stays
               {classlib::clBtnFace, classlib::clBtnFace},
               {classlib::clWhite, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(glyph.MapColor(c.in), c.out) << std::hex << c.in;
}

TEST_F(KitCtrls, GlyphListsAreSharedAndReused) {
  {
    auto a = std::make_unique<TKitButtonGlyph>();
    auto b = std::make_unique<TKitButtonGlyph>();
    // Making a glyph object brings the shared cache into being.
    ASSERT_NE(SharedGlyphCache(), nullptr);
    a->SetGlyph(Strip(1));
    b->SetGlyph(Strip(2));
    a->CreateButtonGlyph(TKitButtonState::rbsUp);
    a->CreateButtonGlyph(TKitButtonState::rbsDisabled);
    b->CreateButtonGlyph(TKitButtonState::rbsUp);
    // Both glyphs have 4 x 4 cells and their pictures land in one list.
    EXPECT_EQ(a->GlyphList(), b->GlyphList());
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 1);
    TGlyphList* list = b->GlyphList();
    // a's up and disabled pictures (indices 0 and 1) plus b's up picture (index 2).
    EXPECT_EQ(list->UsedCount(), 3);
    a->Invalidate();
    // Invalidating a frees its two indices, leaving b's one.
    EXPECT_EQ(list->UsedCount(), 1);
    // A freed index is taken again before the list grows.
    TKitButtonGlyph c;
    c.SetGlyph(Strip(1));
    // c takes freed index 0 instead of adding a fourth slot, so Count stays 3.
    EXPECT_EQ(c.CreateButtonGlyph(TKitButtonState::rbsUp), 0);
    EXPECT_EQ(list->Count(), 3);
    c.Invalidate();
    b->Invalidate();
    // With no pictures left, the cache also drops the empty list.
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 0);
    // The cache goes with a glyph object that finds it empty, and comes back when needed.
    a.reset();
    // a is destroyed while b and c still exist, yet the cache goes because a finds it empty.
    EXPECT_EQ(SharedGlyphCache(), nullptr);
    EXPECT_EQ(c.CreateButtonGlyph(TKitButtonState::rbsUp), 0);
    EXPECT_NE(SharedGlyphCache(), nullptr);
  }
  // Leaving the scope destroys b and c, and with them the cache made again for c.
  EXPECT_EQ(SharedGlyphCache(), nullptr);
}

TEST_F(KitCtrls, ImageListPictures) {
  classlib::TImageList images(4, 4);
  TBitmap cell = Strip(1);
  // The cell goes in with fuchsia as its mask colour, so its corner draws as transparent.
  images.AddMasked(cell, classlib::clFuchsia);
  TKitButtonGlyph glyph;
  auto draw = [&](TKitButtonState state, int index) {
    QImage image = Back(4, 4);
    QPainter p(&image);
    EXPECT_EQ(glyph.DrawButtonImage(p, 0, 0, &images, index, state),
              index == 0 ? QPoint(4, 4) : QPoint(0, 0));
    p.end();
    return Art(image, kCellLegend);
  };
  EXPECT_EQ(draw(TKitButtonState::rbsUp, 0), Rows({"rrrr", "r#rr", "rrrr", "zrrr"}));
  // Unlike the embossed strip picture, the image-list disabled picture fills every opaque pixel
  // with one colour; only the masked corner stays back.
  EXPECT_EQ(draw(TKitButtonState::rbsDisabled, 0), Rows({"ssss", "ssss", "ssss", "zsss"}));
  EXPECT_EQ(draw(TKitButtonState::rbsInactive, 0), Rows({"RRRR", "R#RR", "RRRR", "zRRR"}));
  // Index 3 does not exist in a one-image list: nothing is drawn and the size is (0, 0).
  EXPECT_EQ(draw(TKitButtonState::rbsUp, 3), Rows({"zzzz", "zzzz", "zzzz", "zzzz"}));
  // The exclusive state still yields an index in the glyph list for an image-list picture.
  EXPECT_GE(glyph.CreateImageGlyph(TKitButtonState::rbsExclusive, &images, 0), 0);
}

TEST_F(KitCtrls, LayoutSharesTheRestEvenly) {
  QImage image = Back(200, 60);
  QPainter p(&image);
  TKitButtonGlyph glyph;
  TBitmap strip;
  strip.SetSize(16, 16);
  glyph.SetGlyph(strip);
  const QString caption = QStringLiteral("Wxyz");
  TRect measure = Rect(0, 0, 1000, 0);
  DrawText(p, caption, measure, DT_CALCRECT | DT_CENTER | DT_VCENTER);
  // tw and th are the caption's measured width and height, the text block the layout places.
  const int tw = WidthOf(measure), th = HeightOf(measure);
  // Margin and spacing both automatic: a third of what glyph and text leave each.
  const int width = 16 + tw + 30;
  QString shown = caption;
  QPoint glyphPos;
  TRect text;
  glyph.CalcButtonLayout(p, Rect(0, 0, width, 40), shown, TButtonLayout::blGlyphLeft, -1, -1, false, glyphPos,
                         text, DT_CENTER, nullptr, -1);
  // The 30 spare pixels are shared in thirds: margin 10 puts the glyph at 10, and spacing 10 puts
  // the text at 10 + 16 + 10 = 36.
  EXPECT_EQ(glyphPos.x(), 10);
  EXPECT_EQ(text.Left, 36);
  EXPECT_EQ(shown, caption);

  // Worked for the 16 x 16 glyph in a 100 x 60 client: left with margin 3 puts the glyph at (3,
  // (60 - 16) / 2 = 22) and the text at 3 + 16 + 4 = 23. Right puts the glyph at 100 - 3 - 16 = 81
  // and ends the text at 81 - 4 = 77. Bottom puts the glyph at 60 - 3 - 16 = 41, with the text
  // ending at 41 - 4 = 37. With automatic margin on top, the block of 16 + 4 + th is centred
  // vertically.
  struct Case {
    TButtonLayout layout;
    int margin, spacing;
    QPoint glyph, text;  // in a 100 x 60 client at (5, 7)
  } cases[] = {
      {TButtonLayout::blGlyphLeft, 3, 4, {3, 22}, {23, 30 - th / 2}},
      {TButtonLayout::blGlyphRight, 3, 4, {81, 22}, {77 - tw, 30 - th / 2}},
      {TButtonLayout::blGlyphTop, 3, 4, {42, 3}, {50 - tw / 2, 23}},
      {TButtonLayout::blGlyphBottom, 3, 4, {42, 41}, {50 - tw / 2, 37 - th}},
      // Spacing automatic: half of what is left after margin and glyph, less half the text.
      {TButtonLayout::blGlyphLeft, 2, -1, {2, 22}, {18 + ((100 - 18) / 2 - tw / 2), 30 - th / 2}},
      // Margin automatic: the whole centred.
      {TButtonLayout::blGlyphTop, -1, 4, {42, 30 - (20 + th) / 2}, {50 - tw / 2, 30 - (20 + th) / 2 + 20}},
  };
  for (const Case& c : cases) {
    shown = caption;
    glyph.CalcButtonLayout(p, Rect(5, 7, 105, 67), shown, c.layout, c.margin, c.spacing, false, glyphPos,
                           text, DT_CENTER, nullptr, -1);
    // Expected positions are client-relative and shifted by the client's (5, 7) origin.
    EXPECT_EQ(glyphPos, c.glyph + QPoint(5, 7))
        << "layout " << c.layout << " m " << c.margin << " s " << c.spacing;
    EXPECT_EQ(QPoint(text.Left, text.Top), c.text + QPoint(5, 7))
        << "layout " << c.layout << " m " << c.margin << " s " << c.spacing;
  }
}

TEST_F(KitCtrls, CaptionsAreShortenedPerLine) {
  QImage image = Back(10, 10);
  QPainter p(&image);
  TKitButtonGlyph glyph;
  // The width is exactly that of "abcde...", so the first line must be cut to it.
  const int width = p.fontMetrics().horizontalAdvance(QStringLiteral("abcde..."));
  // CR-LF and LF both split lines; each line is shortened on its own, trailing spaces and the
  // empty last line are dropped, and the lines are joined with LF.
  EXPECT_EQ(glyph.MinimizeCaption(p, QStringLiteral("abcdefgh\r\nxy  \n"), 255, width),
            QStringLiteral("abcde...\nxy"));
  const QString longCaption(300, QLatin1Char('w'));
  // However wide the room, a caption is cut to the 255-character limit passed in.
  EXPECT_EQ(glyph.MinimizeCaption(p, longCaption, 255, 100000).size(), 255);
  glyph.WordWrap = true;
  // With word wrap the caption is not shortened to the width, but the 255 limit still holds.
  EXPECT_EQ(glyph.MinimizeCaption(p, QStringLiteral("abcdefgh"), 255, width), QStringLiteral("abcdefgh"));
  EXPECT_EQ(glyph.MinimizeCaption(p, longCaption, 255, 1).size(), 255);
}

TEST_F(KitCtrls, DropDownMarkSitsInTheMiddleWithoutCaption) {
  TKitButtonGlyph glyph;
  auto draw = [&](TKitButtonState state) {
    QImage image(11, 8, QImage::Format_RGB32);
    image.fill(kFace);
    QPainter p(&image);
    // No caption and no glyph, with the drop-down mark on: the mark is centred in the whole face.
    glyph.Draw(p, Rect(0, 0, 11, 8), QString(), TButtonLayout::blGlyphTop, -1, 1, true, state, DT_CENTER);
    p.end();
    return Art(image, Legend());
  };
  // The triangle is 7 pixels wide at row 3 (columns 2 to 8 of 11) and narrows by two per row to
  // one pixel at row 6.
  EXPECT_EQ(draw(TKitButtonState::rbsUp), Rows({"...........", "...........", "...........", "..#######..",
                                                "...#####...", "....###....", ".....#.....", "..........."}));
  // Disabled draws the same triangle twice, a second colour one pixel down and right under the
  // first, so its edges show to the lower right.
  EXPECT_EQ(draw(TKitButtonState::rbsDisabled),
            Rows({"...........", "...........", "...........", "..sssssss..", "...ssssshh.", "....ssshh..",
                  ".....shh...", "......h...."}));
}

TEST_F(KitCtrls, ButtonImageFramesTheFace) {
  TButtonImage button;
  button.ButtonSize = QPoint(6, 5);
  QImage image = Back(8, 6);
  {
    QPainter p(&image);
    p.setPen(Qt::red);
    button.Draw(p, 1, 0, -1, -1, TButtonLayout::blGlyphLeft, nullptr, DT_CENTER);
    // Draw leaves the painter's pen as it found it.
    EXPECT_EQ(p.pen().color(), QColor(Qt::red));  // the canvas's settings come back
  }
  // The 6 x 5 face lands at columns 1 to 6 and rows 0 to 4 because it is drawn at (1, 0); the rest
  // stays back.
  EXPECT_EQ(Art(image, kCellLegend),
            Rows({"zsssss#z", "zshhhs#z", "zsh..s#z", "zsssss#z", "z######z", "zzzzzzzz"}));
}

// ---------------------------------------------------------------- speed button

struct ButtonFixture : KitCtrls {
  // Each test gets a new 200 x 100 form; buttons made by Button() have it as parent and go with it
  // in TearDown, as InstancesShareTheDownPattern shows.
  void SetUp() override {
    KitCtrls::SetUp();
    form = std::make_unique<classlib::TForm>();
    form->resize(200, 100);
  }
  void TearDown() override {
    if (form) form->DoDestroy();
  }
  // A 20 x 20 button whose clicks are counted in clicks.
  TKitSpeedButton* Button(int x = 10, int y = 10) {
    auto* b = new TKitSpeedButton(form.get());
    b->setGeometry(x, y, 20, 20);
    b->OnClick = [this](QObject*) { ++clicks; };
    return b;
  }
  // Press and release at (2, 2), well inside the button.
  void Click(TKitSpeedButton* b) {
    b->MouseDown(mbLeft, 0, 2, 2);
    b->MouseUp(mbLeft, 0, 2, 2);
  }
  std::unique_ptr<classlib::TForm> form;
  int clicks = 0;
};

using SpeedButton = ButtonFixture;

TEST_F(SpeedButton, DefaultsAndCheckedSetters) {
  TKitSpeedButton b;
  EXPECT_EQ(b.size(), QSize(25, 25));
  EXPECT_EQ(b.Layout(), TButtonLayout::blGlyphTop);
  EXPECT_EQ(b.Spacing(), 1);
  EXPECT_EQ(b.Margin(), -1);
  EXPECT_EQ(b.InitPause(), 500);
  EXPECT_EQ(b.RepeatInterval(), 100);
  EXPECT_TRUE(b.GrayedInactive());
  EXPECT_TRUE(b.MarkDropDown());
  EXPECT_TRUE(b.ShowHint());
  EXPECT_FALSE(b.ParentShowHint());
  EXPECT_EQ(b.property("Alignment").toInt(), TAlignment::taCenter);
  // Seven becomes the maximum of 5, and zero is ignored, so 5 stays.
  b.SetNumGlyphs(7);
  EXPECT_EQ(b.NumGlyphs(), 5);
  b.SetNumGlyphs(0);
  EXPECT_EQ(b.NumGlyphs(), 5);
  // Margins below -1 become -1, the automatic margin.
  b.SetMargin(-2);
  EXPECT_EQ(b.Margin(), -1);
  b.SetMargin(4);
  EXPECT_EQ(b.Margin(), 4);
  // A button with group index 0 cannot stay down.
  b.SetDown(true);  // not in a group
  EXPECT_FALSE(b.Down());
  // NumGlyphs and Layout are also reachable through the Qt property and enum system.
  EXPECT_TRUE(b.setProperty("NumGlyphs", 2));
  EXPECT_EQ(b.NumGlyphs(), 2);
  EXPECT_EQ(QString(QMetaEnum::fromType<KitCtrlsEnums::TButtonLayout>().valueToKey(b.Layout())),
            QStringLiteral("blGlyphTop"));
}

TEST_F(SpeedButton, ReleaseOnTheBottomRowClicksButNotOnTheRightColumn) {
  auto* b = Button();
  struct Case {
    int x, y;
    bool click;
  } cases[] = {{5, 20, true}, {20, 5, false}, {19, 0, true}, {-1, 5, false}, {5, 21, false}};
  for (const Case& c : cases) {
    clicks = 0;
    b->MouseDown(mbLeft, 0, 2, 2);
    EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsDown);
    // Moving off while pressed puts the button up; moving back on puts it down again.
    b->MouseMove(ssLeft, c.x, c.y);
    EXPECT_EQ(b->ButtonState(), c.click ? TKitButtonState::rbsDown : TKitButtonState::rbsUp);
    b->MouseUp(mbLeft, 0, c.x, c.y);
    EXPECT_EQ(clicks, c.click ? 1 : 0) << c.x << "," << c.y;
    EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsUp);
    EXPECT_FALSE(b->Pressing());
  }
  // The right button neither presses nor clicks.
  b->MouseDown(mbRight, 0, 2, 2);
  b->MouseUp(mbRight, 0, 2, 2);
  EXPECT_EQ(clicks, 0);
}

TEST_F(SpeedButton, GroupsKeepOneButtonDown) {
  auto* a = Button(0, 0);
  auto* b = Button(30, 0);
  auto* other = Button(60, 0);
  // a and b form group 1; other sits alone in group 2 and is already down.
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  other->SetGroupIndex(2);
  other->SetDown(true);
  Click(a);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->ButtonState(), TKitButtonState::rbsExclusive);
  // Clicking the down button of a group keeps it down but still fires OnClick.
  Click(a);  // the down button stays down, and still clicks
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(clicks, 2);
  Click(b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_EQ(a->ButtonState(), TKitButtonState::rbsUp);
  EXPECT_TRUE(other->Down());  // another group
  // AllowAllUp belongs to the group, so setting it on b changes a too, but not other.
  b->SetAllowAllUp(true);      // one group shares one setting
  EXPECT_TRUE(a->AllowAllUp());
  EXPECT_FALSE(other->AllowAllUp());
  // With AllowAllUp the down button may go up, and the click still counts, making 4.
  Click(b);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(clicks, 4);
  a->SetDown(true);
  // Putting b down takes a up, keeping one down button per group.
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
}

TEST_F(SpeedButton, AutoRepeatThroughTheTimerHandler) {
  auto* b = Button();
  b->SetAllowTimer(true);
  b->MouseDown(mbLeft, 0, 2, 2);
  ASSERT_NE(b->AutoRepeatTimer(), nullptr);
  EXPECT_TRUE(b->AutoRepeatTimer()->isActive());
  // The first wait is InitPause (500 ms); after the first expiry the timer switches to
  // RepeatInterval (100 ms).
  EXPECT_EQ(b->AutoRepeatTimer()->interval(), 500);
  // Held for a second: clicks at 500, 600, ..., 1000 ms, then once on release inside.
  for (int i = 0; i < 6; ++i) b->TimerExpired(b->AutoRepeatTimer());
  EXPECT_EQ(b->AutoRepeatTimer()->interval(), 100);
  EXPECT_EQ(clicks, 6);
  // Off the button the timer keeps running but fires no clicks.
  b->MouseMove(ssLeft, 40, 2);  // off the button: no repeats
  b->TimerExpired(b->AutoRepeatTimer());
  EXPECT_EQ(clicks, 6);
  b->MouseMove(ssLeft, 2, 2);
  b->MouseUp(mbLeft, 0, 2, 2);
  EXPECT_EQ(clicks, 7);
  EXPECT_FALSE(b->AutoRepeatTimer()->isActive());
  // Turning the timer off frees it.
  b->SetAllowTimer(false);
  EXPECT_EQ(b->AutoRepeatTimer(), nullptr);
}

TEST_F(SpeedButton, ARaisingClickStopsTheRepeatAndReachesHandleException) {
  auto* b = Button();
  b->SetAllowTimer(true);
  // A 1 ms first pause lets the timer fire within PumpUntil.
  b->SetInitPause(1);
  b->OnClick = [](QObject*) { throw classlib::Exception("no more"); };
  ShownErrors errors;
  auto& shown = errors.texts;
  b->MouseDown(mbLeft, 0, 2, 2);
  // The exception from a timer-driven click is shown through the application's error handling.
  EXPECT_TRUE(testenv::PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<std::string>{"no more"});
  EXPECT_FALSE(b->AutoRepeatTimer()->isActive());
  // Called directly, TimerExpired lets the exception through; only event dispatch catches it.
  EXPECT_THROW(b->TimerExpired(nullptr), classlib::Exception);

  // A click that raises on release: the button is up again and the error shown.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(b, &release);
  // The release goes through Qt dispatch, so its exception is shown as the second error.
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsUp);
  EXPECT_FALSE(b->Pressing());
  // ButtonClick puts the button up before the error passes on.
  EXPECT_THROW(b->ButtonClick(), classlib::Exception);
  EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsUp);
}

TEST_F(SpeedButton, ClickHandsItsModalResultToTheForm) {
  auto* b = Button();
  b->SetModalResult(classlib::mrYes);
  b->ButtonClick();
  // A click hands the button's modal result to its form as well as firing OnClick.
  EXPECT_EQ(form->ModalResult(), classlib::mrYes);
  EXPECT_EQ(clicks, 1);
  b->setEnabled(false);
  // A disabled button ignores ButtonClick.
  b->ButtonClick();
  EXPECT_EQ(clicks, 1);
}

TEST_F(SpeedButton, MenuOpensBelowTheLeftEdgeInsteadOfClicking) {
  form->show();
  auto* b = Button(20, 20);
  b->show();
  auto* menu = new classlib::TPopupMenu(form.get());
  menu->addAction(QStringLiteral("One"));
  b->SetDropDownMenu(menu);
  // By default the menu opens one pixel left of the button and at its bottom edge (y = 20 on a
  // 20-pixel button).
  EXPECT_EQ(b->GetDropDownMenuPos(), QPoint(-1, 20));
  b->MouseDown(mbLeft, 0, 2, 2);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), b->mapToGlobal(QPoint(-1, 20)));
  EXPECT_EQ(menu->PopupComponent(), b);
  EXPECT_TRUE(b->MenuOpen());
  // A press while the menu is open is ignored.
  b->MouseDown(mbLeft, 0, 2, 2);  // ignored while the menu is up
  menu->hide();
  EXPECT_FALSE(b->MenuOpen());
  EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsUp);
  EXPECT_EQ(clicks, 0);
  b->ButtonClick();  // a menu that pops up by itself leaves nothing to press
  EXPECT_EQ(clicks, 0);

  struct Case {
    TKitDropDownMenuPos position;
    classlib::TPopupMenu::TPopupAlignment align;
    QPoint at;
  } cases[] = {{TKitDropDownMenuPos::dmpBottom, classlib::TPopupMenu::paRight, {21, 20}},
               {TKitDropDownMenuPos::dmpBottom, classlib::TPopupMenu::paCenter, {10, 20}},
               {TKitDropDownMenuPos::dmpRight, classlib::TPopupMenu::paLeft, {20, -1}},
               {TKitDropDownMenuPos::dmpRight, classlib::TPopupMenu::paRight, {-1, -1}}};
  for (const Case& c : cases) {
    b->SetMenuPosition(c.position);
    menu->SetAlignment(c.align);
    EXPECT_EQ(b->GetDropDownMenuPos(), c.at);
  }
  // Without automatic pop-up the press clicks; the menu is opened from code.
  menu->SetAutoPopup(false);
  Click(b);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(b->CheckBtnMenuDropDown());
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  delete menu;
  // Deleting the menu clears the button's pointer to it.
  EXPECT_EQ(b->DropDownMenu(), nullptr);
}

// The face of a 6 x 6 button without glyph or caption, by state and look.
TEST_F(SpeedButton, BevelsByStateAndStyle) {
  struct Case {
    const char* name;
    bool flat;
    TButtonStyle style;
    // State 3 is reached by pressing and then moving off, which leaves the button up but hot.
    int state;  // 0 up, 1 pressed, 2 down in a group, 3 up and hot
    std::string art;
  } cases[] = {
      {"up", false, TButtonStyle::bsAutoDetect, 0,
       Rows({"hhhhh#", "h...s#", "h...s#", "h...s#", "hssss#", "######"})},
      {"pressed", false, TButtonStyle::bsNew, 1,
       Rows({"#####h", "#sss.h", "#s...h", "#s...h", "#....h", "hhhhhh"})},
      {"grouped down", false, TButtonStyle::bsNew, 2,
       Rows({"#####h", "#sss.h", "#sh..h", "#s.h.h", "#....h", "hhhhhh"})},
      {"old up", false, TButtonStyle::bsWin31, 0,
       Rows({"######", "#hhhs#", "#h..s#", "#h..s#", "#ssss#", "######"})},
      {"old pressed", false, TButtonStyle::bsWin31, 1,
       Rows({"######", "#ssss#", "#s...#", "#s...#", "#s...#", "######"})},
      {"flat at rest", true, TButtonStyle::bsNew, 0,
       Rows({"......", "......", "......", "......", "......", "......"})},
      {"flat hot", true, TButtonStyle::bsNew, 3,
       Rows({"hhhhhs", "h....s", "h....s", "h....s", "h....s", "ssssss"})},
      {"flat pressed", true, TButtonStyle::bsWin31, 1,
       Rows({"#####h", "#....h", "#....h", "#....h", "#....h", "hhhhhh"})},
      {"old flat hot", true, TButtonStyle::bsWin31, 3,
       Rows({"hhhhh#", "h....#", "h....#", "h....#", "h....#", "######"})},
  };
  for (const Case& c : cases) {
    auto* b = Button();
    b->resize(6, 6);
    b->SetFlat(c.flat);
    b->SetStyle(c.style);
    if (c.state == 1) b->MouseDown(mbLeft, 0, 1, 1);
    if (c.state == 2) {
      b->SetGroupIndex(1);
      b->SetDown(true);
    }
    if (c.state == 3) {
      b->MouseDown(mbLeft, 0, 1, 1);
      b->MouseMove(ssLeft, 10, 10);  // pressed and moved off: up, still hot
    }
    EXPECT_EQ(Art(b->grab().toImage(), Legend()), c.art) << c.name;
    // Each case gets a fresh button, deleted before the next is made.
    delete b;
  }
}

TEST_F(SpeedButton, FlatButtonShowsTheGreyGlyphAtRest) {
  auto* b = Button();
  b->resize(8, 8);
  b->SetFlat(true);
  b->SetGlyph(Strip(1));
  // Flat and at rest, with inactive greying on by default, the 4 x 4 glyph is drawn grey at (2,
  // 2), centred in 8 x 8.
  EXPECT_EQ(Art(b->grab().toImage(), kCellLegend), Rows({"........", "........", "..RRRR..", "..R#RR..",
                                                         "..RRRR..", "...RRR..", "........", "........"}));
  b->SetInactiveGrayed(false);
  EXPECT_EQ(Art(b->grab().toImage(), kCellLegend), Rows({"........", "........", "..rrrr..", "..r#rr..",
                                                         "..rrrr..", "...rrr..", "........", "........"}));
  b->setEnabled(false);
  // Disabled shows only the embossed black pixel, and ButtonState reports rbsDisabled.
  EXPECT_EQ(Art(b->grab().toImage(), kCellLegend), Rows({"........", "........", "........", "...s....",
                                                         "....h...", "........", "........", "........"}));
  EXPECT_EQ(b->ButtonState(), TKitButtonState::rbsDisabled);
}

TEST_F(SpeedButton, InstancesShareTheDownPattern) {
  {
    auto* a = Button();
    a->SetGroupIndex(1);
    a->SetDown(true);
    a->grab();
    // Painting a down button in a group makes the pattern all instances share.
    EXPECT_TRUE(TKitSpeedButton::DownPatternMade());
    form->DoDestroy();
    form.reset();
  }
  // Destroying the form removes the last instance, and the pattern goes with it.
  EXPECT_EQ(TKitSpeedButton::Instances(), 0);
  EXPECT_FALSE(TKitSpeedButton::DownPatternMade());
}

}  // namespace

namespace {

// Needs an active window and the real cursor, because UpdateTracking reads the cursor position.
TEST_F(SpeedButton, HotTrackingFollowsTheCursor) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(testenv::PumpUntil([&] { return form->isActiveWindow(); }));
  auto* b = Button(40, 30);
  b->show();
  b->SetFlat(true);
  std::vector<std::string> events;
  b->OnMouseEnter = [&](QObject*) { events.push_back("enter"); };
  b->OnMouseLeave = [&](QObject*) { events.push_back("leave"); };
  QCursor::setPos(b->mapToGlobal(QPoint(5, 5)));
  b->UpdateTracking();
  EXPECT_TRUE(b->Hot());
  QCursor::setPos(b->mapToGlobal(QPoint(50, 50)));
  b->UpdateTracking();
  EXPECT_FALSE(b->Hot());
  b->setEnabled(false);
  QCursor::setPos(b->mapToGlobal(QPoint(5, 5)));
  b->UpdateTracking();
  // Moving onto a disabled button fires no enter event, so only one enter and one leave are
  // logged.
  EXPECT_FALSE(b->Hot());  // a disabled button never lights up
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
}

}  // namespace
