/*
 * Builds two 32 x 32 cursor pictures from character art, registers them as cursor resources and,
 * when a GUI application exists, installs them in the screen's cursor table under crHand and
 * crDragHand. KitConstStartup acts only on its first call, counted in g_kitConstCount, and
 * KitConstExit only lowers that count. The resource entries are added before the GUI check, so
 * they exist even in a program without a GUI application. The second start-up and exit pair does
 * nothing but keep its own call count.
 */
#include "kit/KitConst.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>

#include "kit/KitRes.h"

namespace kit {

namespace {

// The 0xFF top byte makes both the '#' and the 'o' colour fully opaque in ARGB.
const ArtPalette kCursorColours = {{'#', 0xFF000000u}, {'o', 0xFFFFFFFFu}};

// Rows `first` onward of a 32 x 32 cursor; everything else transparent.
QImage CursorPicture(int first, std::initializer_list<const char*> rows) {
  // A 32 x 32 ARGB32 image filled with 0 is fully transparent, so only the copied art rows become
  // visible.
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(0);
  const QImage art = ImageFromArt(rows, kCursorColours);
  // Art rows are copied at the left edge from row `first` down: the hand's 16 rows at 16 fill rows
  // 16 to 31, and the drag picture's 16 rows at 7 fill rows 7 to 22.
  for (int y = 0; y < art.height(); ++y)
    for (int x = 0; x < art.width(); ++x) image.setPixel(x, first + y, art.pixel(x, y));
  return image;
}

// Start-up calls not yet matched by an exit, one counter per unit.
int g_kitConstCount = 0;
int g_kitCConstCount = 0;

}  // namespace

QImage HandCursorImage() {
  return CursorPicture(16, {
                               "......##................",
                               ".....#oo#...............",
                               ".....#oo#...............",
                               ".....#oo#...............",
                               ".....#oo#...............",
                               ".....#oo#...............",
                               ".##..#oo####............",
                               "#oo#.#oo#o#o##..........",
                               ".#oo##oo#o#o#o#.........",
                               "..#oo#oooooo#o#.........",
                               "..#oo#oooooooo#.........",
                               "...#oooooooooo#.........",
                               "....#ooooooooo#.........",
                               "....#oooooooo#..........",
                               ".....#ooooooo#..........",
                               ".....#ooooooo#..........",
                           });
}

QImage DragCursorImage() {
  return CursorPicture(7, {
                              "..............##........",
                              "..........##.#oo###.....",
                              ".........#oo##oo#oo#....",
                              ".........#oo##oo#oo#.#..",
                              "..........#oo#oo#oo##o#.",
                              "..........#oo#oo#oo#oo#.",
                              "........##.#ooooooo#oo#.",
                              ".......#oo##oooooooooo#.",
                              ".......#ooo#ooooooooo#..",
                              "........#oooooooooooo#..",
                              ".........#ooooooooooo#..",
                              ".........#oooooooooo#...",
                              "..........#ooooooooo#...",
                              "...........#ooooooo#....",
                              "............#oooooo#....",
                              "............#oooooo#....",
                          });
}

void KitConstStartup() {
  // The post-increment means only the call that finds the count at zero registers anything; later
  // calls just raise the count.
  if (g_kitConstCount++ != 0) return;
  TResourceModule& module = HInstance();
  // Hot spot (6, 16) lies on the first row of the hand art, which starts at row 16; the drag hot
  // spot (15, 16) falls on art row 9 of a picture starting at row 7.
  module.Add(ResType::Cursor, "KIT_HANDCUR", {HandCursorImage(), false, QPoint(6, 16)});
  module.Add(ResType::Cursor, "KIT_DRAGCUR", {DragCursorImage(), false, QPoint(15, 16)});
  // A cursor is a window-system object: without a GUI application there is nothing to load into.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Each cursor index is paired with the name registered just above, so Find returns the entry
  // this call added, and its stored hot spot goes into the QCursor.
  for (auto [index, name] : {std::pair{crHand, "KIT_HANDCUR"}, std::pair{crDragHand, "KIT_DRAGCUR"}}) {
    const ResEntry* e = module.Find(ResType::Cursor, name);
    classlib::Screen().SetCursors(index,
                                  QCursor(QPixmap::fromImage(e->image), e->hotSpot.x(), e->hotSpot.y()));
  }
}

void KitConstExit() {
  // The screen object frees its cursors itself.
  if (g_kitConstCount > 0) --g_kitConstCount;
}

void KitCConstStartup() {
  ++g_kitCConstCount;
}

void KitCConstExit() {
  if (g_kitCConstCount > 0) --g_kitCConstCount;
}

int KitCConstCount() {
  return g_kitCConstCount;
}

}  // namespace kit
