/*
 * Tests the kit's drawing and utility functions by painting into small QImages and comparing them
 * as character art with Art, Rows and Legend. UseFixedPalette is installed before each test so
 * system colours map to fixed values. Canvas makes a filled RGB32 image, and BitmapOf builds a
 * TBitmap from art rows. The drawing cases cover brush patterns, shading, gradients, embossed
 * disabled images, transparent copies, cell text and copies of the parent's background. The rest
 * cover resource lookup, cursor registration, command-line splitting, string and memory helpers,
 * error wrapping, the wait cursor, centring and docking, message boxes and geometry.
 */
#include <gtest/gtest.h>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "PixelArt.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/ImgList.h"
#include "kit/KitConst.h"
#include "kit/KitUtils.h"

using namespace kit;
using namespace pixelart;

namespace {

class KitUtils : public ::testing::Test {
 protected:
  void SetUp() override { UseFixedPalette(); }
};

QImage Canvas(int w, int h, QRgb fill = kFace) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// A bitmap from art: '#' black, 'm' fuchsia, '.' face, 'r' red, 'h' white.
TBitmap BitmapOf(std::initializer_list<const char*> rows) {
  return TBitmap(ImageFromArt(
      rows, {{'#', 0xFF000000u}, {'m', 0xFFFF00FFu}, {'.', kFace}, {'r', 0xFFFF0000u}, {'h', 0xFFFFFFFFu}},
      QImage::Format_RGB32));
}

TEST_F(KitUtils, BrushPatternAndShade) {
  // The two colours alternate like a checkerboard: highlight in the even columns of row 0 and the
  // odd columns of row 1.
  auto pattern = CreateTwoColorsBrushPattern(classlib::clBtnFace, classlib::clBtnHighlight);
  EXPECT_EQ(Art(pattern->Image(), QRect(0, 0, 4, 2), Legend()), Rows({"h.h.", ".h.h"}));

  QImage image = Canvas(10, 4);
  {
    QPainter p(&image);
    ShadeRect(p, Rect(1, 0, 9, 4));
  }
  // Diagonal lines of an 8 x 8 pattern fixed to the origin; the rectangle ends before column 9.
  EXPECT_EQ(Art(image, Legend()), Rows({"...#...#..", "..#...#...", ".#...#....", "....#...#."}));
}

TEST_F(KitUtils, GradientBandsAndRemainder) {
  struct Case {
    TFillDirection direction;
    int colors;
    std::string line;  // top to bottom, or left to right
  } cases[] = {
      // Height 10 in 4 colours: bands of 2 in 0, 85, 170, 255 grey, the 2 left over white.
      {TFillDirection::fdTopToBottom, 4, "0011223333"},
      // Reversed: the bands run from white to black, the rest takes the start colour (black).
      {TFillDirection::fdBottomToTop, 4, "3322110000"},
      // 3 bands of 3 (the middle one 127.5 rounded up), one pixel left over.
      {TFillDirection::fdLeftToRight, 3, "000mmm3333"},
      {TFillDirection::fdRightToLeft, 3, "333nnn0000"},  // 255 - 127.5, rounded away from 0
      {TFillDirection::fdTopToBottom, 1, "0000000000"},
  };
  const auto legend = Legend(
      {{0x000000, '0'}, {0x555555, '1'}, {0xAAAAAA, '2'}, {0xFFFFFF, '3'}, {0x808080, 'm'}, {0x7F7F7F, 'n'}});
  for (const Case& c : cases) {
    const bool vertical =
        c.direction == TFillDirection::fdTopToBottom || c.direction == TFillDirection::fdBottomToTop;
    // The canvas starts fuchsia, so a pixel the gradient misses matches no digit in the legend.
    QImage image = Canvas(vertical ? 1 : 10, vertical ? 10 : 1, 0xFFFF00FFu);
    {
      QPainter p(&image);
      GradientFillRect(p, Rect(0, 0, image.width(), image.height()), classlib::clBlack, classlib::clWhite,
                       c.direction, c.colors);
    }
    // A vertical strip is rotated 90 degrees and then mirrored, so its top-to-bottom column reads
    // left to right as one line. pop_back drops the trailing newline of the art.
    std::string line =
        Art(vertical ? image.transformed(QTransform().rotate(90)).mirrored(true, false) : image, legend);
    line.pop_back();
    EXPECT_EQ(line, c.line) << "direction " << c.direction << ", " << c.colors << " colours";
  }
}

TEST_F(KitUtils, DisabledPicturesAreEmbossed) {
  // Only the outline colour is embossed: highlight offset by one, shadow on top, the rest face.
  const TBitmap source = BitmapOf({"mmmm", "m##m", "mrmm", "mmmm"});
  // With the outline clBlack, the two '#' pixels become shadow in place and highlight one pixel
  // right and down where no shadow covers it. The red and fuchsia pixels become face.
  auto disabled = CreateDisabledBitmap(source, classlib::clBlack);
  EXPECT_EQ(Art(disabled->Image(), Legend()), Rows({"....", ".ss.", "..hh", "...."}));
  // With clRed as the outline, the one red pixel comes out as 's' and every other pixel as 'h',
  // with no offset highlight copy.
  auto flat = CreateDisabledBitmapEx(source, classlib::clRed, classlib::clWhite, classlib::clBlack,
                                     classlib::clBtnShadow, false);
  EXPECT_EQ(Art(flat->Image(), Legend()), Rows({"hhhh", "hhhh", "hshh", "hhhh"}));
  // A two-colour source embosses its black pixels whatever the outline colour.
  TBitmap mono = BitmapOf({"h#", "hh"});
  mono.SetMonochrome(true);
  EXPECT_EQ(Art(CreateDisabledBitmap(mono, classlib::clRed)->Image(), Legend()), Rows({
                                                                                     ".s",
                                                                                     "..",
                                                                                 }));

  // An image list of 3x2 cells. AddMasked treats fuchsia pixels as transparent.
  classlib::TImageList list(3, 2);
  list.AddMasked(BitmapOf({"m#m", "##m"}), classlib::clFuchsia);
  QImage image = Canvas(5, 4);
  {
    QPainter p(&image);
    // Drawn at (1,1), the three opaque pixels become shadow, each highlighted one pixel right and
    // down where no shadow covers it.
    ImageListDrawDisabled(list, p, 1, 1, 0, classlib::clBtnHighlight, classlib::clBtnShadow, true);
    ImageListDrawDisabled(list, p, 1, 1, 7, classlib::clBtnHighlight, classlib::clBtnShadow,
                          true);  // no such
  }
  EXPECT_EQ(Art(image, Legend()), Rows({".....", "..s..", ".ssh.", "..hh."}));
}

TEST_F(KitUtils, TransparentCopiesLeaveTheBackground) {
  const TBitmap strip = BitmapOf({"m#r", "rmm"});
  QImage image = Canvas(8, 4);
  {
    QPainter p(&image);
    // With clFuchsia, the fuchsia pixels are skipped and the face shows through.
    DrawBitmapTransparent(p, 0, 0, strip, classlib::clFuchsia);
    // At x=4 the red pixels are skipped instead and the fuchsia ones are drawn.
    DrawBitmapTransparent(p, 4, 0, strip, classlib::clDefault);  // bottom-left pixel: red
    // The 3x1 source row is stretched to 6x2 at (0,2), so each pixel is doubled both ways. With
    // clNone no colour is skipped.
    StretchBitmapRectTransparent(p, 0, 2, 6, 2, Rect(0, 0, 3, 1), strip, classlib::clNone);
  }
  const auto legend = Legend({{0xFF0000, 'r'}, {0xFF00FF, 'm'}});
  EXPECT_EQ(Art(image, legend), Rows({".#r.m#..", "r....mm.", "mm##rr..", "mm##rr.."}));

  auto changed = ChangeBitmapColor(strip, classlib::clRed, classlib::clWhite);
  EXPECT_EQ(Art(changed->Image(), legend), Rows({"m#h", "hmm"}));
  // With clDefault the red pixels become the icon's transparent gaps.
  auto icon = CreateIconFromBitmap(strip, classlib::clDefault);
  EXPECT_EQ(Art(icon->Image, legend), Rows({"m# ", " mm"}));
  // Converting back fills those gaps with the button face and marks the bitmap transparent.
  auto back = CreateBitmapFromIcon(*icon, classlib::clBtnFace);
  EXPECT_EQ(Art(back->Image(), legend), Rows({"m#.", ".mm"}));
  EXPECT_TRUE(back->Transparent());

  TBitmap cell;
  // The 3-wide strip is split into three 1-wide cells, and cell 2 is its right column, r over m.
  AssignBitmapCell(&strip, &cell, 3, 1, 2);
  EXPECT_EQ(Art(cell.Image(), legend), Rows({"r", "m"}));
  AssignBitmapCell(&strip, &cell, 0, 0, -5);  // counts below 1 are 1, the index 0
  EXPECT_EQ(cell.Width(), 3);
  // The icon's transparent pixel comes out as face, 0xC0C0C0 here, so cell 1 reads '#' over 'm'.
  AssignBitmapCell(icon.get(), &cell, 3, 1, 1);
  EXPECT_EQ(Art(cell.Image(), Legend({{0xC0C0C0, '.'}, {0xFF00FF, 'm'}})), Rows({"#", "m"}));
}

// Unknown names and IDs give null, while OBM_COMBO yields a built-in picture. ResourceNotFound
// throws EResNotFound, and a numeric ID is formatted into the message. A bitmap added under
// TESTBMP is found again by its lower-case name.
TEST_F(KitUtils, ResourcesAndSystemBitmaps) {
  EXPECT_EQ(MakeBitmap("NOSUCHBITMAP"), nullptr);
  EXPECT_EQ(MakeIconID(77), nullptr);
  auto combo = MakeModuleBitmap(nullptr, OBM_COMBO);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Pixel(5, 4), classlib::clBlack);
  try {
    ResourceNotFound(ResName(5001));
    FAIL();
  } catch (const classlib::EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource 5001 not found");
  }
  EXPECT_THROW(ResourceNotFound("FEDITBMP"), classlib::EResNotFound);
  HInstance().Add(ResType::Bitmap, "TESTBMP", {ImageFromArt({"#."}, {{'#', 0xFF000000u}}), true, {}});
  auto bmp = MakeBitmap("testbmp");
  ASSERT_NE(bmp, nullptr);
  EXPECT_TRUE(bmp->Monochrome());
}

TEST_F(KitUtils, DefineCursorFillsTheFirstFreeIndex) {
  // DefineCursor hands out the lowest free screen cursor index from 100 upward. Once 102 to 32767
  // are all taken, it throws EOutOfResources.
  KitConstStartup();
  const TCursor first = DefineCursor(&HInstance(), "KIT_HANDCUR");
  EXPECT_EQ(first, 100);
  EXPECT_EQ(DefineCursor(nullptr, "KIT_DRAGCUR"), 101);
  EXPECT_THROW(DefineCursor(nullptr, "NOCURSOR"), classlib::EResNotFound);
  for (TCursor i = 102; i <= 32767; ++i) classlib::Screen().SetCursors(i, QCursor(Qt::ArrowCursor));
  try {
    DefineCursor(nullptr, "KIT_HANDCUR");
    FAIL();
  } catch (const classlib::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Out of system resources");
  }
}

TEST_F(KitUtils, MinimizeTextCutsTwoCharactersFirst) {
  QImage image = Canvas(10, 10);
  QPainter p(&image);
  const QFontMetrics m = p.fontMetrics();
  const int fiveAndDots = m.horizontalAdvance(QStringLiteral("abcde..."));
  // Guarantees one more character would not fit, so the width below allows exactly five characters
  // and the dots.
  ASSERT_GT(m.horizontalAdvance(QStringLiteral("abcdef...")), fiveAndDots);
  // A wide enough width leaves the text whole, and a width of 1 leaves only the dots.
  EXPECT_EQ(MinimizeText(QStringLiteral("abcdefgh"), p, fiveAndDots), QStringLiteral("abcde..."));
  EXPECT_EQ(MinimizeText(QStringLiteral("abcdefgh"), p, 10000), QStringLiteral("abcdefgh"));
  EXPECT_EQ(MinimizeText(QStringLiteral("abcdefgh"), p, 1), QStringLiteral("..."));
  // Characters outside the basic plane are never cut in half.
  const QString wide = QString::fromUtf8("\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5");
  const QString cut = MinimizeText(wide, p, m.horizontalAdvance(wide) - 1);
  // The result is either just the dots or text starting with a complete surrogate pair, and the
  // kept part never ends on a lone leading surrogate.
  EXPECT_TRUE(cut == QStringLiteral("...") || cut.startsWith(QChar(0xD83C)));
  EXPECT_FALSE(cut.left(cut.size() - 3).endsWith(QChar(0xD83C)));
}

TEST_F(KitUtils, CellTextWrapsOnlyWhenCentred) {
  // Rows of the cell with ink: a wrapped text covers more than one line height.
  auto inkRows = [](TAlignment align) {
    // The cell is 60 pixels wide, too narrow for the whole phrase on one line. Centred text wraps
    // onto more lines, while left-justified text stays on one line and is clipped.
    QImage image = Canvas(60, 80, kWindow);
    QPainter p(&image);
    p.setBrush(QColor(kWindow));
    p.setPen(QColor(kText));
    DrawCellText(p, 0, 0, QStringLiteral("one two three four"), Rect(0, 0, 60, 80), align,
                 TVertAlignment::vaTopJustify);
    p.end();
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != kWindow) {
          if (first < 0) first = y;
          last = y;
        }
    // Counts the rows from the first to the last that hold ink, measuring the height the text
    // covers.
    return last - first + 1;
  };
  const int lineHeight = QFontMetrics(QApplication::font()).height();
  EXPECT_GT(inkRows(TAlignment::taCenter), lineHeight + 2);
  EXPECT_LE(inkRows(TAlignment::taLeftJustify), lineHeight);
}

TEST_F(KitUtils, SplitCommandLine) {
  struct Case {
    std::string line, program, parameters;
  } cases[] = {
      {"\"/opt/My Player/player\" /a \"/music/x y.mp3\"", "/opt/My Player/player", "/a \"/music/x y.mp3\""},
      {"", "", ""},
      {"   \t ", "", ""},
      {"prog", "prog", ""},
      {"\"\"\"\" prog  a  b", "prog", "a b"},  // pairs of quotes are skipped
      {"pro\"g x\"y z", "prog xy", "z"},       // a quoted run inside an item
      {"prog \"unterminated arg", "prog", "\"unterminated arg\""},
      {std::string("prog a\0b", 8), "prog", "a"},                        // the text ends at a NUL
      {"prog " + std::string(600, 'x'), "prog", std::string(600, 'x')},  // no length limit
  };
  for (const Case& c : cases) {
    // Both outputs start as "old", so every case also shows they are overwritten, even for empty
    // input.
    std::string program = "old", parameters = "old";
    SplitCommandLine(c.line, program, parameters);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(parameters, c.parameters) << c.line;
  }
}

TEST_F(KitUtils, SmallStringAndMemoryRoutines) {
  struct Case {
    std::string in, dropT, upperFirst;
  } cases[] = {{"TForm", "Form", "Tform"},
               {"t", "t", "T"},
               {"", "", ""},
               {"ärger", "ärger", "Ärger"},
               {"xYZ", "xYZ", "Xyz"}};
  for (const Case& c : cases) {
    // DropT removes the leading 'T' of "TForm" but leaves a lone "t". AnsiUpperFirstChar
    // upper-cases the first character, non-ASCII 'ä' included, and lower-cases the rest ("xYZ"
    // gives "Xyz").
    EXPECT_EQ(DropT(c.in), c.dropT);
    EXPECT_EQ(AnsiUpperFirstChar(c.in), c.upperFirst);
  }
  EXPECT_EQ(ResStr("Browse"), "Browse");

  // AllocMemo returns a zero-filled block whose size GetMemoSize reports. ReallocMemo keeps the
  // contents and zero-fills the growth.
  void* block = AllocMemo(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetMemoSize(block), 16);
  EXPECT_TRUE(CompareMem(block, std::string(16, '\0').data(), 16));
  static_cast<char*>(block)[0] = 'a';
  block = ReallocMemo(block, 64);
  EXPECT_EQ(static_cast<char*>(block)[0], 'a');
  EXPECT_EQ(static_cast<char*>(block)[63], '\0');
  int local = 0;
  // A pointer that AllocMemo did not return has size 0, and FreeMemo leaves it as is. On a real
  // block, FreeMemo sets the pointer to null.
  EXPECT_EQ(GetMemoSize(&local), 0);
  void* foreign = &local;
  FreeMemo(foreign);  // not a block: left alone
  EXPECT_EQ(foreign, &local);
  FreeMemo(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(AllocMemo(0), nullptr);
  EXPECT_TRUE(CompareMem(nullptr, nullptr, 0));

  int32_t values[] = {1, 2, 3, 4, 5};
  // The expected values are those of moving elements 0 to 3 up to 1 to 4 with overlap, leaving {1,
  // 1, 2, 3, 4}.
  HugeMove(values, 1, 0, 4);
  EXPECT_EQ(values[4], 4);
  EXPECT_EQ(values[1], 1);
  void* p = values;
  // Steps are in bytes: 8 bytes are two int32_t values, so p moves to values[2]. HugeDec(4) backs
  // up one element, and HugeOffset(4) points at values[2] again without moving p.
  HugeInc(p, 8);
  EXPECT_EQ(p, &values[2]);
  HugeDec(p, 4);
  EXPECT_EQ(HugeOffset(p, 4), &values[2]);
  auto copy = StrPAlloc("text");
  EXPECT_STREQ(copy.get(), "text");
  int* object = new int(3);
  FreeAndNil(object);
  EXPECT_EQ(object, nullptr);

  // No values give a null variant, one value gives that value, and several give a list.
  EXPECT_TRUE(MakeVariant({}).isNull());
  const QVariant one[] = {QVariant(7)};
  EXPECT_EQ(MakeVariant(one), QVariant(7));
  const QVariant two[] = {QVariant(1), QVariant(QStringLiteral("a"))};
  EXPECT_EQ(MakeVariant(two).toList().size(), 2);

  // A 5000-character value shows there is no fixed buffer limit. An unset variable reads as empty.
  const std::string longValue(5000, 'v');
  testenv::ScopedEnv value("KIT_TEST_VALUE", longValue);
  EXPECT_EQ(GetEnvVar("KIT_TEST_VALUE"), longValue);
  EXPECT_EQ(GetEnvVar("KIT_TEST_UNSET_VALUE"), "");
}

TEST_F(KitUtils, ErrorsAndLibraries) {
  // Code 0 raises nothing. A nonzero code throws EWin32Error carrying the code and the strerror
  // text.
  EXPECT_NO_THROW(RaiseWin32Error(0));
  try {
    RaiseWin32Error(ENOENT);
    FAIL();
  } catch (const EWin32Error& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_EQ(std::string(e.what()), std::string("Win32 Error.  Code: 2.\n") + std::strerror(ENOENT));
  }
  // CheckWin32(false) raises from the current errno, set here first.
  errno = EACCES;
  EXPECT_THROW(CheckWin32(false), EWin32Error);
  EXPECT_NO_THROW(CheckWin32(true));
  EXPECT_THROW(LoadDLL("libno-such-library.so"), EWin32Error);
  EXPECT_FALSE(RegisterServer("libm.so.6"));
  // The version string starts with "Linux ".
  EXPECT_EQ(GetWindowsVersion().rfind("Linux ", 0), 0u);
  EXPECT_EQ(WindowClassName(nullptr), "");
  QWidget w;
  EXPECT_EQ(WindowClassName(&w), "QWidget");
}

TEST_F(KitUtils, WaitCursorNests) {
  using classlib::Screen;
  Screen().SetCursor(classlib::crCross);
  StopWait();  // without StartWait: nothing
  EXPECT_EQ(Screen().Cursor(), classlib::crCross);
  StartWait();
  StartWait();
  EXPECT_EQ(Screen().Cursor(), classlib::crHourGlass);
  StopWait();
  EXPECT_EQ(Screen().Cursor(), classlib::crHourGlass);
  StopWait();
  EXPECT_EQ(Screen().Cursor(), classlib::crCross);
  StopWait();
  EXPECT_EQ(Screen().Cursor(), classlib::crCross);
  // Restores the default cursor for the tests that follow.
  Screen().SetCursor(classlib::crDefault);
}

TEST_F(KitUtils, CentringAndDocking) {
  // A window wider than the screen is pinned to left 0 but still centred vertically.
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  QWidget wide;
  wide.resize(screen.width() + 300, 100);
  CenterWindow(&wide);
  EXPECT_EQ(wide.frameGeometry().left(), 0);
  EXPECT_EQ(wide.frameGeometry().top(), (screen.height() - wide.frameGeometry().height()) / 2);

  QWidget parent;
  parent.resize(201, 100);
  auto* child = new QWidget(&parent);
  child->resize(50, 120);
  CenterControl(child);
  EXPECT_EQ(child->pos(), QPoint(75, 0));  // (201 - 50) / 2; a negative top becomes 0

  QWidget host;
  host.resize(300, 200);
  auto* form = new classlib::TForm;
  form->resize(80, 40);
  host.show();
  // Docks the form into the host as a bottom-aligned child at full width with its own height. 200
  // minus 40 puts its top at 160, and it follows the host when resized.
  MergeForm(&host, form, TAlign::alBottom, true);
  EXPECT_EQ(form->parentWidget(), &host);
  EXPECT_FALSE(form->isWindow());
  EXPECT_EQ(form->geometry(), QRect(0, 160, 300, 40));
  host.resize(400, 300);
  EXPECT_EQ(form->geometry(), QRect(0, 260, 400, 40));
  form->DoDestroy();
}

TEST_F(KitUtils, MessageBoxesGoThroughThePrompter) {
  testui::ScriptedUi ui;
  ui.prompts.Expect("Really?", platform::mrNo);
  // The Windows-style flags become the prompter's buttons, icon and default answer, and
  // MB_DEFBUTTON2 on Yes/No selects No.
  EXPECT_EQ(MsgBox("Musdex", "Really?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), platform::mrNo);
  ASSERT_EQ(ui.prompts.Shown().size(), 1u);
  EXPECT_EQ(ui.prompts.Shown()[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(ui.prompts.Shown()[0].icon, platform::Icon::Question);
  EXPECT_EQ(ui.prompts.Shown()[0].defaultAnswer, platform::mrNo);
  EXPECT_EQ(ui.prompts.Shown()[0].caption, "Musdex");

  classlib::Screen().SetCursor(classlib::crHourGlass);
  ui.prompts.Expect("Function not yet implemented", platform::mrOk);
  // NotImplemented shows its fixed prompt, throws EAbort and leaves the cursor at default.
  EXPECT_THROW(NotImplemented(), classlib::EAbort);
  EXPECT_EQ(classlib::Screen().Cursor(), classlib::crDefault);
}

// A parent that paints itself red, with a blue sibling below the see-through control and a
// green one above it.
class RedParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::red);
  }
};
class Block : public QWidget {
 public:
  Block(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), colour_);
  }

 private:
  QColor colour_;
};

// CopyParentImage paints, into the control's painter, what the parent and the siblings created
// before the control show at its position. Red parent and blue sibling appear, and the green
// sibling created after the control is left out.
TEST_F(KitUtils, CopyParentImageShowsWhatLiesBelow) {
  RedParent parent;
  parent.resize(20, 10);
  auto* below = new Block(&parent, Qt::blue);
  below->setGeometry(2, 2, 4, 4);
  auto* control = new QWidget(&parent);
  control->setGeometry(1, 1, 6, 4);
  auto* above = new Block(&parent, Qt::green);
  above->setGeometry(0, 0, 3, 3);
  // The buffer starts cyan, so any pixel the copy misses would match no letter in the legend.
  QImage buffer = Canvas(6, 4, 0xFF00FFFFu);
  {
    QPainter p(&buffer);
    CopyParentImage(control, p);
  }
  EXPECT_EQ(Art(buffer, Legend({{0xFF0000, 'r'}, {0x0000FF, 'b'}, {0x00FF00, 'g'}})),
            Rows({"rrrrrr", "rbbbbr", "rbbbbr", "rbbbbr"}));
  // The painting-copy flag is cleared once the copy returns.
  EXPECT_FALSE(IsPaintingCopy(&parent));
}

}  // namespace

namespace {

TEST_F(KitUtils, Geometry) {
  struct Case {
    QPoint p;
    bool inRect, inTriangle;
  } cases[] = {{{0, 0}, true, true},
               {{10, 5}, true, false},
               {{11, 5}, false, false},
               {{2, 1}, true, true},
               {{-1, 0}, false, false}};
  const QPoint triangle[] = {{0, 0}, {8, 0}, {0, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(PointInRect(c.p, Rect(0, 0, 10, 5)), c.inRect) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(PointInPolyRgn(c.p, triangle), c.inTriangle) << c.p.x() << "," << c.p.y();
  }
  EXPECT_EQ(WidthOf(Rect(3, 4, 10, 20)), 7);
  EXPECT_EQ(HeightOf(Rect(3, 4, 10, 20)), 16);
  const QPoint base = GetAveCharSize(QApplication::font());
  // A horizontal dialog unit is a quarter of the average character width and a vertical one an
  // eighth of its height. So 8 units give twice the width and exactly one height.
  EXPECT_EQ(DialogUnitsToPixelsX(8), 8 * base.x() / 4);
  EXPECT_EQ(DialogUnitsToPixelsY(8), base.y());
  EXPECT_EQ(PixelsToDialogUnitsX(base.x()), 4);
  EXPECT_FALSE(ScreenWorkArea().IsEmpty());

  // A picture centred in a cell, halves truncated toward zero.
  QImage image = Canvas(6, 5);
  {
    QPainter p(&image);
    // A 2x2 picture in a 5x5 cell gets offsets of (5-2)/2 = 1 on each axis, landing at (1,1).
    DrawCellBitmap(p, 0, 0, BitmapOf({"##", "##"}).Image(), Rect(0, 0, 5, 5));
  }
  EXPECT_EQ(Art(image, Legend()), Rows({"......", ".##...", ".##...", "......", "......"}));

  // Escapement is in tenths of a degree, so 90 gives 900. The family named "Default" resolves to
  // the application font's family.
  const TRotatedFont turned = CreateRotatedFont(QFont(QStringLiteral("Default")), 90);
  EXPECT_EQ(turned.Escapement, 900);
  EXPECT_EQ(turned.Font.family(), QApplication::font().family());
}

}  // namespace
