/*
 * Gathers drawing, resource, window and system helpers over Qt and POSIX. Bitmaps, icons and
 * cursors come from resource modules, where a null module means the system or the application
 * module, and a bitmap with a transparent colour is drawn by clearing that colour in a copy. Text
 * is drawn either directly or through one shared scratch picture that only grows and is freed by
 * KitUtilsExit. State shared across calls lives in file-scope statics: the widgets CopyParentImage
 * is copying, the wait-cursor count and saved cursor, and the map of memory blocks to sizes, which
 * alone is guarded by a mutex. StartWait and StopWait must be paired, and AllocMemo blocks must go
 * back through ReallocMemo or FreeMemo so the size map stays right.
 */
#include "kit/KitUtils.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QWidget>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "classlib/ImgList.h"
#include "kit/Maxmin.h"
#include "platform/Text.h"

namespace kit {

using classlib::ColorToRGB;
using classlib::ToQColor;

namespace {

// The palette flag bit: PaletteColor sets it on an RGB value, and PlainRgb clears it before pixels
// are compared.
constexpr TColor kPaletteFlag = 0x02000000;

QRgb Rgb(TColor color) {
  return ToQColor(color).rgb();
}

// The RGB value of a colour without its palette flag.
TColor PlainRgb(TColor color) {
  return ColorToRGB(color & ~kPaletteFlag);
}

// Packs a pixel into a TColor with red in the low byte, green in the next and blue in the third,
// the layout PlainRgb's result is compared against.
TColor PixelRgb(QRgb p) {
  return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

// The source with every pixel of the transparent colour cleared.
QImage WithoutColor(const QImage& src, TColor transparentColor) {
  // Works on an ARGB32 copy so that cleared pixels become fully transparent; alpha is ignored when
  // matching, so a half-transparent pixel of the key colour is cleared too.
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  const TColor key = PlainRgb(transparentColor);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (PixelRgb(line[x]) == key) line[x] = 0;
  }
  return out;
}

// The class library's MulDiv: a * b / c rounded half away from zero; -1 for c = 0.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  // Rounds on magnitudes in 64 bits so a*b cannot overflow; e.g. MulDiv(1, 255, 2): p = 255, q =
  // (510 + 2) / 4 = 128, so 127.5 becomes 128, and the result is -128 when exactly one of p and c
  // is negative.
  const int64_t q = (std::llabs(p) * 2 + std::llabs(c)) / (std::llabs(c) * 2);
  return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

// Widgets whose picture CopyParentImage is rendering right now; a widget in the set is not copied
// again, which stops a render that leads back into CopyParentImage from recursing.
std::set<const QWidget*>& PaintingCopies() {
  static std::set<const QWidget*> widgets;
  return widgets;
}

// Keeps a widget in the set for the lifetime of the mark and removes it on scope exit, including
// when a render throws.
struct PaintCopyMark {
  explicit PaintCopyMark(const QWidget* w) : widget(w) { PaintingCopies().insert(w); }
  ~PaintCopyMark() { PaintingCopies().erase(widget); }
  PaintCopyMark(const PaintCopyMark&) = delete;
  PaintCopyMark& operator=(const PaintCopyMark&) = delete;
  const QWidget* widget;
};

// WriteText's scratch picture: grows, never shrinks.
std::unique_ptr<QImage>& TextBitmap() {
  // Released only by KitUtilsExit; it is kept between calls so that repeated multi-line drawing
  // reuses one allocation.
  static std::unique_ptr<QImage> bitmap;
  return bitmap;
}

// Nesting depth of StartWait calls; the cursor is swapped only on the step from 0 to 1 and
// restored on the step from 1 to 0.
int g_waitCount = 0;
// The cursor in effect before the outermost StartWait.
TCursor g_savedCursor = classlib::crDefault;

// Guards MemoBlocks, which maps each block from AllocMemo or ReallocMemo to its size in bytes.
std::mutex g_memoMutex;
std::map<const void*, int64_t>& MemoBlocks() {
  static std::map<const void*, int64_t> blocks;
  return blocks;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Keeps a docked form aligned when its host changes size.
class FormAligner : public QObject {
 public:
  // Parented to the form, so the aligner is deleted with it; it filters the host's events and
  // aligns once right away.
  FormAligner(QWidget* host, QWidget* form, TAlign align)
      : QObject(form), host_(host), form_(form), align_(align) {
    host->installEventFilter(this);
    Apply();
  }
  // Sets the form's geometry from the host's current size: top and bottom span the full width and
  // keep the form's height, left and right span the full height and keep its width, client fills
  // the host, and none leaves it alone.
  void Apply() {
    const int w = host_->width(), h = host_->height();
    switch (align_) {
      case TAlign::alTop:
        form_->setGeometry(0, 0, w, form_->height());
        break;
      case TAlign::alBottom:
        form_->setGeometry(0, h - form_->height(), w, form_->height());
        break;
      case TAlign::alLeft:
        form_->setGeometry(0, 0, form_->width(), h);
        break;
      case TAlign::alRight:
        form_->setGeometry(w - form_->width(), 0, form_->width(), h);
        break;
      case TAlign::alClient:
        form_->setGeometry(0, 0, w, h);
        break;
      case TAlign::alNone:
        break;
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the host handle its resize as usual; the filter only follows it.
    if (watched == host_ && event->type() == QEvent::Resize) Apply();
    return false;
  }

 private:
  QWidget* host_;
  QWidget* form_;
  TAlign align_;
};

}  // namespace

// The module searched when a null module is passed; it is created on first use.
TResourceModule& SystemModule() {
  static TResourceModule module;
  return module;
}

// ---------------------------------------------------------------- resources, bitmaps and icons

void ResourceNotFound(const ResName& name) {
  // Always throws; MakeModuleBitmap catches this and turns it into a null result, while
  // DefineCursor lets it through.
  throw classlib::EResNotFound(classlib::FormatText(classlib::texts::SResNotFound, name.Display()));
}

namespace {
// The system's combo-box arrow, drawn in the current colours.
const ResEntry* SystemBitmap(const ResName& name) {
  if (name.IsId() && name.Id() == OBM_COMBO) {
    static ResEntry entry;
    // The colours are read at every call and the one static entry is rebuilt, so a pointer handed
    // out earlier shows the newest colours.
    const QRgb face = Rgb(classlib::clBtnFace), text = Rgb(classlib::clBtnText);
    entry.image = ImageFromArt({"...........", "...........", "...#####...", "....###....", ".....#.....",
                                "...........", "..........."},
                               {{'.', face}, {'#', text}}, QImage::Format_RGB32);
    return &entry;
  }
  return SystemModule().Find(ResType::Bitmap, name);
}
}  // namespace

std::unique_ptr<TBitmap> MakeModuleBitmap(const TResourceModule* module, const ResName& name) {
  auto bitmap = std::make_unique<TBitmap>();
  try {
    // A null module means the system bitmaps, where the combo arrow is made on the fly; any other
    // module is searched directly.
    const ResEntry* e = module ? module->Find(ResType::Bitmap, name) : SystemBitmap(name);
    if (!e) ResourceNotFound(name);
    bitmap->Image() = e->image.convertToFormat(QImage::Format_RGB32);
    bitmap->SetMonochrome(e->monochrome);
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TBitmap> MakeBitmap(const ResName& name) {
  return MakeModuleBitmap(&HInstance(), name);
}
std::unique_ptr<TBitmap> MakeBitmapID(int id) {
  return MakeModuleBitmap(&HInstance(), ResName(id));
}

std::unique_ptr<TIcon> MakeModuleIcon(const TResourceModule* module, const ResName& name) {
  // Unlike bitmaps, a null module searches the system module as it is, with no drawn combo arrow;
  // a missing icon gives null without throwing.
  const ResEntry* e = (module ? *module : SystemModule()).Find(ResType::Icon, name);
  if (!e) return nullptr;
  auto icon = std::make_unique<TIcon>();
  icon->Image = e->image.convertToFormat(QImage::Format_ARGB32);
  return icon;
}
std::unique_ptr<TIcon> MakeIcon(const ResName& name) {
  return MakeModuleIcon(&HInstance(), name);
}
std::unique_ptr<TIcon> MakeIconID(int id) {
  return MakeModuleIcon(&HInstance(), ResName(id));
}

namespace {
struct CellGeometry {
  int cols, rows, index, cw, ch;
};
// Clamps the grid to at least one column and row and the index to at least zero; cell sizes use
// integer division, so remainder pixels at the right and bottom never belong to a cell.
CellGeometry CellOf(int width, int height, int cols, int rows, int index) {
  CellGeometry g{std::max(1, cols), std::max(1, rows), std::max(0, index), 0, 0};
  g.cw = width / g.cols;
  g.ch = height / g.rows;
  return g;
}
}  // namespace

void AssignBitmapCell(const TBitmap* source, TBitmap* dest, int cols, int rows, int index) {
  if (!source || !dest) return;
  // E.g. a 64 x 16 strip with 4 columns, 1 row and index 2 gives 16 x 16 cells and copies the
  // source rectangle at (32, 0).
  const CellGeometry g = CellOf(source->Width(), source->Height(), cols, rows, index);
  dest->SetSize(g.cw, g.ch);
  // An empty result, from a zero cell size, gets no drawing but still takes the source's flags.
  if (!dest->Empty()) {
    QPainter p(&dest->Image());
    p.drawImage(QPoint(0, 0), source->Image(),
                QRect((g.index % g.cols) * g.cw, (g.index / g.cols) * g.ch, g.cw, g.ch));
  }
  dest->SetMonochrome(source->Monochrome());
  dest->SetTransparentColor(source->TransparentColor());
  dest->SetTransparent(source->Transparent());
}

void AssignBitmapCell(const TIcon* source, TBitmap* dest, int cols, int rows, int index) {
  if (!source || !dest) return;
  const CellGeometry g = CellOf(source->Width(), source->Height(), cols, rows, index);
  dest->SetSize(g.cw, g.ch);
  if (!dest->Empty()) {
    // The icon is drawn over silver, shifted up and left so the chosen cell lands at the origin
    // and the rest falls outside the destination.
    dest->Fill(classlib::clSilver);
    QPainter p(&dest->Image());
    p.drawImage(QPoint(-(g.index % g.cols) * g.cw, -(g.index / g.cols) * g.ch), source->Image);
  }
  // An icon keeps its own transparency, not a colour's.
  dest->SetTransparent(false);
}

std::unique_ptr<TBitmap> ChangeBitmapColor(const TBitmap& bitmap, TColor color, TColor newColor) {
  auto result = std::make_unique<TBitmap>();
  result->SetSize(bitmap.Width(), bitmap.Height());
  if (result->Empty()) return result;
  // The result starts filled with the new colour and the source is drawn over it with the old
  // colour cleared, so those pixels show the new colour through.
  result->Fill(newColor);
  QPainter p(&result->Image());
  p.drawImage(0, 0, WithoutColor(bitmap.Image(), color));
  return result;
}

std::unique_ptr<TBitmap> CreateBitmapFromIcon(const TIcon& icon, TColor backColor) {
  auto result = std::make_unique<TBitmap>();
  result->SetSize(icon.Width(), icon.Height());
  if (!result->Empty()) {
    result->Fill(backColor);
    QPainter p(&result->Image());
    p.drawImage(0, 0, icon.Image);
  }
  // Pixels the icon left uncovered keep the back colour, which is then declared the transparent
  // colour.
  result->SetTransparentColor(backColor);
  result->SetTransparent(true);
  return result;
}

std::unique_ptr<TIcon> CreateIconFromBitmap(const TBitmap& bitmap, TColor transparentColor) {
  // clDefault takes the bitmap's own transparent colour.
  const TColor key = transparentColor == classlib::clDefault ? bitmap.TransparentColor() : transparentColor;
  auto icon = std::make_unique<TIcon>();
  icon->Image = WithoutColor(bitmap.Image(), key);
  return icon;
}

std::unique_ptr<TBitmap> CreateTwoColorsBrushPattern(TColor color1, TColor color2) {
  auto result = std::make_unique<TBitmap>();
  result->SetSize(8, 8);
  // Pixels where x and y have the same parity get color2, (0, 0) included, and the others keep
  // color1, giving a checkerboard.
  result->Fill(color1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (x % 2 == y % 2) result->SetPixel(x, y, color2);
  return result;
}

// ---------------------------------------------------------------- transparent and special drawing

void StretchBltTransparent(QPainter& dst, int x, int y, int w, int h, const QImage& src, int sx, int sy,
                           int sw, int sh, TColor transparentColor) {
  // Nothing is drawn for a zero or negative size on either side or for a null source.
  if (w < 1 || h < 1 || sw < 1 || sh < 1 || src.isNull()) return;
  const QImage part = WithoutColor(src.copy(sx, sy, sw, sh), transparentColor);
  dst.save();
  // Smoothing is off so that scaled pixels are repeated rather than blended, and no edge mixes
  // with the cleared key pixels.
  dst.setRenderHint(QPainter::SmoothPixmapTransform, false);
  dst.drawImage(QRect(x, y, w, h), part);
  dst.restore();
}

void DrawTransparentBitmap(QPainter& dc, const QImage& bitmap, int x, int y, TColor transparentColor) {
  StretchBltTransparent(dc, x, y, bitmap.width(), bitmap.height(), bitmap, 0, 0, bitmap.width(),
                        bitmap.height(), transparentColor);
}

void StretchBitmapRectTransparent(QPainter& canvas, int x, int y, int w, int h, const TRect& srcRect,
                                  const TBitmap& bitmap, TColor transparentColor) {
  if (bitmap.Empty()) return;
  // Sizes below 1 fall back to the bitmap's own, and an empty source rectangle to the whole
  // bitmap, so callers can pass zeros.
  if (w < 1) w = bitmap.Width();
  if (h < 1) h = bitmap.Height();
  TRect s = srcRect;
  if (WidthOf(s) < 1 || HeightOf(s) < 1) s = Rect(0, 0, bitmap.Width(), bitmap.Height());
  // clNone draws plainly, with no colour removed.
  if (transparentColor == classlib::clNone) {
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(QRect(x, y, w, h), bitmap.Image(), s.ToQRect());
    canvas.restore();
    return;
  }
  TColor key;
  // The key is white for a monochrome bitmap, the bottom-left pixel for clDefault, and otherwise
  // the given colour as RGB.
  if (bitmap.Monochrome())
    key = classlib::clWhite;
  else if (transparentColor == classlib::clDefault)
    key = bitmap.Pixel(0, bitmap.Height() - 1);
  else
    key = ColorToRGB(transparentColor);
  StretchBltTransparent(canvas, x, y, w, h, bitmap.Image(), s.Left, s.Top, WidthOf(s), HeightOf(s), key);
}

void DrawBitmapRectTransparent(QPainter& canvas, int x, int y, const TRect& srcRect, const TBitmap& bitmap,
                               TColor transparentColor) {
  // Same size as the source rectangle, so the part is copied unscaled.
  StretchBitmapRectTransparent(canvas, x, y, WidthOf(srcRect), HeightOf(srcRect), srcRect, bitmap,
                               transparentColor);
}

void DrawBitmapTransparent(QPainter& canvas, int x, int y, const TBitmap& bitmap, TColor transparentColor) {
  StretchBitmapRectTransparent(canvas, x, y, bitmap.Width(), bitmap.Height(),
                               Rect(0, 0, bitmap.Width(), bitmap.Height()), bitmap, transparentColor);
}

TColor PaletteColor(TColor color) {
  return ColorToRGB(color) | kPaletteFlag;
}

int PaletteEntries(const QImage& picture) {
  return picture.colorCount();
}

namespace {
// Sets colour where the mask holds, at an offset, inside the picture.
void Stamp(QImage& image, const std::vector<bool>& mask, int width, int dx, int dy, QRgb colour) {
  // The mask is row-major with width entries per row; its height is its length over width, and a
  // zero width stamps nothing. Pixels landing outside the picture are skipped.
  const int height = width ? static_cast<int>(mask.size()) / width : 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (mask[y * width + x] && image.valid(x + dx, y + dy)) image.setPixel(x + dx, y + dy, colour);
}
}  // namespace

std::unique_ptr<TBitmap> CreateDisabledBitmapEx(const TBitmap& source, TColor outlineColor, TColor backColor,
                                                TColor highlightColor, TColor shadowColor,
                                                bool drawHighlight) {
  auto result = std::make_unique<TBitmap>();
  const int w = source.Width(), h = source.Height();
  result->SetSize(w, h);
  if (result->Empty()) return result;
  // The monochrome mask: set where the source has the outline colour (black in a two-colour
  // source); only those pixels are embossed.
  const TColor outline = source.Monochrome() ? classlib::clBlack : ColorToRGB(outlineColor);
  std::vector<bool> mask(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask[y * w + x] = source.Pixel(x, y) == outline;
  // The highlight is stamped one pixel right and down first, and the shadow goes over it at the
  // original place, so the highlight shows only as an edge below and right of each shape.
  result->Fill(backColor);
  if (drawHighlight) Stamp(result->Image(), mask, w, 1, 1, Rgb(highlightColor));
  Stamp(result->Image(), mask, w, 0, 0, Rgb(shadowColor));
  return result;
}

std::unique_ptr<TBitmap> CreateDisabledBitmap(const TBitmap& source, TColor outlineColor) {
  // Uses the button face, highlight and shadow colours of the current scheme.
  return CreateDisabledBitmapEx(source, outlineColor, classlib::clBtnFace, classlib::clBtnHighlight,
                                classlib::clBtnShadow, true);
}

void ImageListDrawDisabled(const classlib::TImageList& images, QPainter& canvas, int x, int y, int index,
                           TColor highlightColor, TColor grayColor, bool drawHighlight) {
  const QImage picture = images.Picture(index);
  if (picture.isNull()) return;
  // Any pixel with nonzero alpha becomes the colour at full opacity and every other pixel becomes
  // fully transparent, so only the shape of the picture remains.
  auto silhouette = [&](TColor colour) {
    QImage out(picture.size(), QImage::Format_ARGB32);
    const QRgb c = Rgb(colour);
    for (int py = 0; py < picture.height(); ++py)
      for (int px = 0; px < picture.width(); ++px)
        out.setPixel(px, py, qAlpha(picture.pixel(px, py)) ? c : 0);
    return out;
  };
  // Same order as CreateDisabledBitmapEx: the offset highlight first, then the grey silhouette on
  // top.
  if (drawHighlight) canvas.drawImage(x + 1, y + 1, silhouette(highlightColor));
  canvas.drawImage(x, y, silhouette(grayColor));
}

bool IsPaintingCopy(const QWidget* widget) {
  return PaintingCopies().count(widget) != 0;
}

void CopyParentImage(QWidget* control, QPainter& dest) {
  if (!control) return;
  QWidget* parent = control->parentWidget();
  // Skipped when there is no parent or the parent is already being copied higher up the call
  // chain.
  if (!parent || IsPaintingCopy(parent)) return;
  const PaintCopyMark parentMark(parent);
  const QRect self = control->geometry();
  dest.save();
  // Clips to the parent's area in the control's coordinates, so the render cannot paint beyond the
  // parent's edges.
  dest.setClipRect(QRect(-self.x(), -self.y(), parent->width(), parent->height()), Qt::IntersectClip);
  // Draws only the parent's own background and painting within the control's rectangle; its
  // children are drawn by the loop below.
  parent->render(&dest, QPoint(0, 0), QRegion(self), QWidget::DrawWindowBackground);
  dest.restore();
  // Siblings below the control in the stacking order, up to the control itself.
  for (QObject* o : parent->children()) {
    // Children are listed in stacking order, so stopping at the control keeps only the siblings
    // drawn beneath it; later siblings lie above it and are left out.
    if (o == control) break;
    auto* child = qobject_cast<QWidget*>(o);
    // Top-level windows, hidden siblings and siblings that do not overlap the control add nothing.
    if (!child || child->isWindow() || !child->isVisibleTo(parent) || !child->geometry().intersects(self))
      continue;
    if (IsPaintingCopy(child)) continue;
    const PaintCopyMark childMark(child);
    dest.save();
    dest.setClipRect(QRect(child->x() - self.x(), child->y() - self.y(), child->width(), child->height()),
                     Qt::IntersectClip);
    // Each sibling is drawn at its offset from the control, together with its own children.
    child->render(&dest, QPoint(child->x() - self.x(), child->y() - self.y()), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    dest.restore();
  }
}

void ShadeRect(QPainter& dc, const TRect& rect) {
  if (rect.IsEmpty()) return;
  // The eight rows of the 8 x 8 pattern, one bit per pixel, with the leftmost pixel in the highest
  // bit.
  static const uint8_t kRows[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
  QImage pattern(8, 8, QImage::Format_ARGB32);
  // A set bit gives opaque black and a clear bit a transparent pixel, so the pattern darkens only
  // part of what lies underneath.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, (kRows[y] >> (7 - x)) & 1 ? 0xFF000000u : 0u);
  dc.save();
  // The brush origin is fixed at the painter's origin, so adjacent calls line up into one
  // continuous pattern.
  dc.setBrushOrigin(0, 0);
  dc.fillRect(rect.ToQRect(), QBrush(pattern));
  dc.restore();
}

void GradientFillRect(QPainter& canvas, const TRect& rect, TColor startColor, TColor endColor,
                      TFillDirection direction, int colors) {
  if (rect.IsEmpty()) return;
  // Fewer than two colours fill the rectangle with the start colour alone.
  if (colors < 2) {
    canvas.fillRect(rect.ToQRect(), ToQColor(startColor));
    return;
  }
  const bool forward =
      direction == TFillDirection::fdTopToBottom || direction == TFillDirection::fdLeftToRight;
  const bool vertical =
      direction == TFillDirection::fdTopToBottom || direction == TFillDirection::fdBottomToTop;
  // For the bottom-to-top and right-to-left directions the colours are swapped, so bands are
  // always laid out from the top or the left.
  const TColor first = ColorToRGB(forward ? startColor : endColor);
  const TColor last = ColorToRGB(forward ? endColor : startColor);
  const int extent = vertical ? HeightOf(rect) : WidthOf(rect);
  // Allows at least two bands and at most one per pixel; e.g. a 100-pixel extent with 8 colours
  // gives n = 8 and band = 12, the bands cover 96 pixels and the last 4 are filled by the
  // remainder.
  const int n = Max(2, Min(colors, extent));
  const int band = extent / n;
  auto component = [&](int shift, int i) {
    const int a = (first >> shift) & 0xFF, b = (last >> shift) & 0xFF;
    // Interpolates each byte of the RGB value; band 0 gets the first colour and band n - 1 exactly
    // the last, with MulDiv's rounding in between.
    return (a + MulDiv(i, b - a, n - 1)) & 0xFF;
  };
  auto part = [&](int from, int size) {
    return vertical ? Rect(rect.Left, rect.Top + from, rect.Right, rect.Top + from + size)
                    : Rect(rect.Left + from, rect.Top, rect.Left + from + size, rect.Bottom);
  };
  // A band of 0, when the extent is below n (e.g. 1 pixel with n = 2), skips the bands and leaves
  // only the remainder fill.
  if (band > 0)
    for (int i = 0; i < n; ++i)
      canvas.fillRect(part(i * band, band).ToQRect(),
                      QColor(component(0, i), component(8, i), component(16, i)));
  const int rest = extent % n;
  if (rest > 0)
    canvas.fillRect(part(extent - rest, rest).ToQRect(), ToQColor(forward ? endColor : startColor));
}

void PaintInverseRect(QPoint, QPoint) {}
void DrawInvertFrame(const TRect&, int) {}

// ---------------------------------------------------------------- geometry and units

bool PointInRect(QPoint p, const TRect& r) {
  // Inclusive on all four edges, so a point on Right or Bottom counts as inside.
  return p.x() >= r.Left && p.x() <= r.Right && p.y() >= r.Top && p.y() <= r.Bottom;
}

bool PointInPolyRgn(QPoint p, std::span<const QPoint> points) {
  QPolygon polygon;
  for (const QPoint& q : points) polygon << q;
  // Winding fill, so points inside self-overlapping parts of the outline count as inside.
  return polygon.containsPoint(p, Qt::WindingFill);
}

namespace {
QPoint DialogBaseUnits() {
  const QPoint base = GetAveCharSize(QApplication::font());
  // Clamped to at least 1 so that the pixel-to-unit conversions never divide by zero.
  return QPoint(std::max(1, base.x()), std::max(1, base.y()));
}
}  // namespace

// A horizontal dialog unit is a quarter of the average character width and a vertical one an
// eighth of the line height; e.g. with a 7 x 16 base, 8 units give 14 pixels across and 16 down.
// Every division truncates.
int DialogUnitsToPixelsX(uint16_t units) {
  return units * DialogBaseUnits().x() / 4;
}
int DialogUnitsToPixelsY(uint16_t units) {
  return units * DialogBaseUnits().y() / 8;
}
int PixelsToDialogUnitsX(int pixels) {
  return pixels * 4 / DialogBaseUnits().x();
}
int PixelsToDialogUnitsY(int pixels) {
  return pixels * 8 / DialogBaseUnits().y();
}

TRect ScreenWorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, the whole classlib screen size is used as the work area.
  if (!screen) return Rect(0, 0, classlib::Screen().Width(), classlib::Screen().Height());
  return TRect::FromQRect(screen->availableGeometry());
}

QPoint GetAveCharSize(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average advance of the 52 Latin letters, truncated, and the font's full line height.
  return QPoint(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

QPoint GetAveCharSize(QPainter& canvas) {
  return GetAveCharSize(canvas.font());
}

// ---------------------------------------------------------------- text

void WriteText(QPainter& canvas, const TRect& rect, int dx, int dy, const QString& text, TAlignment alignment,
               bool wordWrap) {
  if (rect.IsEmpty()) return;
  const QFontMetrics metrics = canvas.fontMetrics();
  // Text with no wrap and no carriage return is drawn directly; anything else goes through the
  // scratch picture.
  if (!wordWrap && !text.contains(QLatin1Char('\r'))) {
    const int textWidth = metrics.horizontalAdvance(text);
    int x = rect.Left + dx;
    // Right alignment leaves 3 pixels at the right edge; centring uses the midpoint of Left and
    // Right and ignores dx.
    if (alignment == TAlignment::taRightJustify)
      x = rect.Right - textWidth - 3;
    else if (alignment == TAlignment::taCenter)
      x = rect.Left + (rect.Right - rect.Left) / 2 - textWidth / 2;
    canvas.save();
    // The whole cell is filled with the current brush before drawing, so old content is covered
    // even where no text goes.
    canvas.fillRect(rect.ToQRect(), canvas.brush());
    canvas.setClipRect(rect.ToQRect(), Qt::IntersectClip);
    // The layout box is one widest character wider than the measured text, and the clip to the
    // cell does the cutting.
    canvas.drawText(QRect(x, rect.Top + dy, std::max(textWidth, 1) + metrics.maxWidth(), metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    canvas.restore();
    return;
  }
  // Through the shared scratch picture, as wide and high as the largest cell drawn so far.
  auto& bitmap = TextBitmap();
  const int w = WidthOf(rect), h = HeightOf(rect);
  // Grows each side on its own to the largest seen: a 100 x 20 cell and then a 50 x 40 cell leave
  // a 100 x 40 picture.
  if (!bitmap || bitmap->width() < w || bitmap->height() < h) {
    bitmap = std::make_unique<QImage>(std::max(w, bitmap ? bitmap->width() : 0),
                                      std::max(h, bitmap ? bitmap->height() : 0), QImage::Format_RGB32);
  }
  {
    QPainter p(bitmap.get());
    p.setFont(canvas.font());
    p.setPen(canvas.pen());
    QBrush brush = canvas.brush();
    // The brush is forced solid so that the background is fully painted even when the canvas brush
    // is clear or patterned.
    brush.setStyle(Qt::SolidPattern);
    p.fillRect(QRect(0, 0, w, h), brush);
    int flags = Qt::TextExpandTabs | Qt::AlignTop;
    flags |= alignment == TAlignment::taRightJustify ? Qt::AlignRight
             : alignment == TAlignment::taCenter     ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
    if (wordWrap) flags |= Qt::TextWordWrap;
    QString shown = text;
    // Carriage returns are removed, leaving line feeds to break lines.
    shown.remove(QLatin1Char('\r'));
    // The text area stops one pixel short of the right and bottom edges after the offsets, and
    // never goes below zero.
    p.drawText(QRect(dx, dy, std::max(0, w - 1 - dx), std::max(0, h - 1 - dy)), flags, shown);
  }
  // Only the top-left w x h part is copied; the rest of the picture may hold older text.
  canvas.drawImage(QPoint(rect.Left, rect.Top), *bitmap, QRect(0, 0, w, h));
}

void DrawCellTextEx(QPainter& canvas, int, int, const QString& text, const TRect& rect, TAlignment align,
                    TVertAlignment vertAlign, bool wordWrap) {
  const int h = HeightOf(rect);
  const int t = canvas.fontMetrics().height();  // the text height of "W"
  int dy = 2;
  // dy is 2 for top, half the spare height (at least 1) for centred, and the whole spare height
  // (at least 2) for bottom; e.g. h = 20 and t = 14 give 3 centred and 6 at the bottom.
  if (vertAlign == TVertAlignment::vaCenter)
    dy = Max(1, (h - t) / 2);
  else if (vertAlign == TVertAlignment::vaBottomJustify)
    dy = Max(2, h - t);
  WriteText(canvas, rect, 2, dy, text, align, wordWrap);
}

void DrawCellText(QPainter& canvas, int col, int row, const QString& text, const TRect& rect,
                  TAlignment align, TVertAlignment vertAlign) {
  // Centred text also wraps; other alignments draw on one line unless the text holds a carriage
  // return.
  DrawCellTextEx(canvas, col, row, text, rect, align, vertAlign, align == TAlignment::taCenter);
}

void DrawCellBitmap(QPainter& canvas, int, int, const QImage& graphic, const TRect& rect) {
  // Centres on the rectangle using the sums of its edges; e.g. Left 0, Right 20 and a
  // 10-pixel-wide graphic put it at x = 5.
  canvas.drawImage((rect.Left + rect.Right - graphic.width()) / 2,
                   (rect.Top + rect.Bottom - graphic.height()) / 2, graphic);
}

QString MinimizeText(const QString& text, QPainter& canvas, int maxWidth) {
  const QFontMetrics metrics = canvas.fontMetrics();
  // Cut on characters, never inside a surrogate pair.
  const QList<uint> chars = text.toUcs4();
  const int length = static_cast<int>(chars.size());
  QString result = text;
  // Each pass drops one more character and appends "...": for 11 characters the first try keeps 9,
  // then 8, down to "..." alone, which is returned even if it is still too wide. Text that fits
  // comes back unchanged.
  for (int i = 1; i <= length && metrics.horizontalAdvance(result) > maxWidth;) {
    ++i;
    const int keep = Max(0, length - i);
    result =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), keep) + QStringLiteral("...");
  }
  return result;
}

TRotatedFont CreateRotatedFont(const QFont& font, int angle) {
  TRotatedFont result;
  result.Font = font;
  // A family named Default is replaced with the application font's family.
  if (font.family().compare(QStringLiteral("Default"), Qt::CaseInsensitive) == 0)
    result.Font.setFamily(QApplication::font().family());
  // Any weight is reduced to either bold or normal.
  result.Font.setWeight(font.bold() ? QFont::Bold : QFont::Normal);
  // The angle is stored times ten, so 90 becomes 900.
  result.Escapement = angle * 10;
  return result;
}

// ---------------------------------------------------------------- windows, forms and messages

void CenterControl(QWidget* control) {
  if (!control) return;
  int x, y;
  // Windows are centred on the classlib screen by their frame size and child widgets inside their
  // parent; a parentless non-window is left where it is.
  if (control->isWindow()) {
    const QRect frame = control->frameGeometry();
    x = (classlib::Screen().Width() - frame.width()) / 2;
    y = (classlib::Screen().Height() - frame.height()) / 2;
  } else if (QWidget* parent = control->parentWidget()) {
    x = (parent->width() - control->width()) / 2;
    y = (parent->height() - control->height()) / 2;
  } else {
    return;
  }
  // Negative positions, from a control larger than its area, are clamped to 0.
  control->move(Max(0, x), Max(0, y));
}

void CenterWindow(QWidget* window) {
  if (!window) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the size is 0 x 0 and the window ends up at (0, 0).
  const QSize size = screen ? screen->geometry().size() : QSize();
  const QRect frame = window->frameGeometry();
  window->move(Max(0, (size.width() - frame.width()) / 2), Max(0, (size.height() - frame.height()) / 2));
}

void MergeForm(QWidget* host, classlib::TCustomForm* form, TAlign align, bool show) {
  if (!host || !form) return;
  QWidget* w = form->Widget();
  // The form is hidden before reparenting and its final visibility comes from show.
  w->hide();
  form->SetBorderStyle(classlib::TBorderStyle::bsNone);
  // Qt::Widget makes the form a plain child of the host rather than a window.
  w->setParent(host, Qt::Widget);
  if (align != TAlign::alNone)
    new FormAligner(host, w, align);
  else
    w->move(host->contentsRect().topLeft() + w->pos());
  w->setVisible(show);
}

void ShowMDIClientEdge(QWidget* client, bool showEdge) {
  auto* frame = qobject_cast<QFrame*>(client);
  if (!frame) return;
  // Either a sunken styled panel or no frame; the style is set only when it differs.
  const int wanted = showEdge ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame;
  if (frame->frameStyle() != wanted) frame->setFrameStyle(wanted);
}

std::string WindowClassName(const QObject* window) {
  // The Qt meta-object class name of the object, or empty for null.
  return window ? window->metaObject()->className() : std::string();
}

void ShowWinNoAnimate(QWidget* window, int cmdShow) {
  if (!window) return;
  // Command values map to the matching Qt show call, and any value not listed just shows the
  // window.
  switch (cmdShow) {
    case SW_HIDE:
      window->hide();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      window->showMinimized();
      break;
    case SW_SHOWMAXIMIZED:
      window->showMaximized();
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      window->showNormal();
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: {
      // The no-activation attribute is set only for this show and then put back as it was.
      const bool saved = window->testAttribute(Qt::WA_ShowWithoutActivating);
      window->setAttribute(Qt::WA_ShowWithoutActivating, true);
      window->show();
      window->setAttribute(Qt::WA_ShowWithoutActivating, saved);
      break;
    }
    default:
      window->show();
  }
}

void SwitchToWindow(QWidget* window, bool restore) {
  // Null or disabled windows are ignored.
  if (!window || !window->isEnabled()) return;
  window->raise();
  window->activateWindow();
  // Restoring and taking focus happen only for a visible window.
  if (restore && window->isVisible()) {
    if (window->isMinimized()) window->showNormal();
    window->setFocus(Qt::OtherFocusReason);
  }
}

void ActivateWindow(QWidget* window) {
  if (!window) return;
  // SW_SHOW takes the default branch of ShowWinNoAnimate, a plain show.
  ShowWinNoAnimate(window, SW_SHOW);
  window->raise();
  window->activateWindow();
}

QWidget* FindPrevInstance(const std::string&, const std::string&) {
  return nullptr;
}

bool ActivatePrevInstance(const std::string& mainFormClass, const std::string& title) {
  return FindPrevInstance(mainFormClass, title) != nullptr;
}

bool IsForegroundTask() {
  // True while any window of this application is active.
  return QApplication::activeWindow() != nullptr;
}

void KillMessage(QWidget*, int) {}

void Delay(int ms) {
  QElapsedTimer timer;
  timer.start();
  // Events are processed while waiting, with each call given at most the time left and at least 1
  // ms, so timers, painting and input handlers run during the delay and may re-enter the caller.
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents,
                                    static_cast<int>(std::max<int64_t>(1, ms - timer.elapsed())));
  }
}

int MsgBox(const std::string& caption, const std::string& text, unsigned flags) {
  using platform::Buttons;
  using platform::Icon;
  static const Buttons kButtons[] = {Buttons::Ok,          Buttons::OkCancel, Buttons::AbortRetryIgnore,
                                     Buttons::YesNoCancel, Buttons::YesNo,    Buttons::RetryCancel};
  static const platform::Answer kFirst[][3] = {
      {platform::mrOk},
      {platform::mrOk, platform::mrCancel},
      {platform::mrAbort, platform::mrRetry, platform::mrIgnore},
      {platform::mrYes, platform::mrNo, platform::mrCancel},
      {platform::mrYes, platform::mrNo},
      {platform::mrRetry, platform::mrCancel},
  };
  // The lowest four bits choose the button set, an index into both tables; values of 6 and above
  // fall back to the single OK set.
  const unsigned set = flags & 0xF;
  const unsigned kind = set < 6 ? set : 0;
  Icon icon = Icon::None;
  // Icon values other than the four listed leave no icon.
  switch (flags & 0xF0) {
    case MB_ICONHAND:
      icon = Icon::Error;
      break;
    case MB_ICONQUESTION:
      icon = Icon::Question;
      break;
    case MB_ICONEXCLAMATION:
      icon = Icon::Warning;
      break;
    case MB_ICONASTERISK:
      icon = Icon::Information;
      break;
  }
  // The third group of four bits picks the default button by position; e.g. the yes-no-cancel set
  // with position 1 prefers mrNo, and positions of 3 and above prefer none.
  const unsigned defIndex = (flags & 0xF00) >> 8;
  platform::Answer preferred = platform::mrNone;
  if (defIndex < 3 && kFirst[kind][defIndex] != platform::mrNone) preferred = kFirst[kind][defIndex];
  return platform::ShowMessage(caption, text, kButtons[kind], icon, preferred);
}

int MsgDlg(const std::string& text, classlib::TMsgDlgType type, classlib::TMsgDlgButtons buttons,
           int helpContext) {
  return classlib::MessageDlg(text, type, buttons, helpContext);
}

void NotImplemented() {
  classlib::Screen().SetCursor(classlib::crDefault);
  classlib::MessageDlg("Function not yet implemented", classlib::mtInformation,
                       classlib::MsgDlgButtons({classlib::mbOK}));
  classlib::Abort();
}

void Beep() {
  QApplication::beep();
}

// ---------------------------------------------------------------- cursors

void StartWait() {
  // Only the outermost call saves the current cursor and shows the wait cursor; e.g. Start, Start,
  // Stop keeps the wait cursor, and the next Stop restores the saved one.
  if (g_waitCount == 0) {
    g_savedCursor = classlib::Screen().Cursor();
    classlib::Screen().SetCursor(WaitCursor);
  }
  ++g_waitCount;
}

void StopWait() {
  // Unmatched calls are ignored, so the count never goes below zero.
  if (g_waitCount <= 0) return;
  if (--g_waitCount == 0) classlib::Screen().SetCursor(g_savedCursor);
}

namespace {
QCursor CursorOf(const ResEntry& e) {
  // The hot spot comes from the resource entry.
  return QCursor(QPixmap::fromImage(e.image), e.hotSpot.x(), e.hotSpot.y());
}
}  // namespace

std::optional<QCursor> LoadAniCursor(const TResourceModule* module, const ResName& name) {
  // Here a null module searches the application's module, not the system one.
  const ResEntry* e = (module ? *module : HInstance()).Find(ResType::AniCursor, name);
  if (!e) return std::nullopt;
  return CursorOf(*e);
}

TCursor DefineCursor(const TResourceModule* module, const ResName& name) {
  std::optional<QCursor> cursor;
  // A plain cursor is looked for first, then an animated one of the same name; when neither
  // exists, ResourceNotFound throws.
  if (const ResEntry* e = (module ? *module : HInstance()).Find(ResType::Cursor, name))
    cursor = CursorOf(*e);
  else
    cursor = LoadAniCursor(module, name);
  if (!cursor) ResourceNotFound(name);
  // Takes the first free slot from 100 up, so repeated definitions of the same resource get
  // different indexes; when every slot is taken it throws.
  for (TCursor index = 100; index <= 32767; ++index) {
    if (!classlib::Screen().CursorDefined(index)) {
      classlib::Screen().SetCursors(index, *cursor);
      return index;
    }
  }
  throw classlib::EOutOfResources(classlib::texts::SOutOfResources);
}

// ---------------------------------------------------------------- memory, strings and variants

void* AllocMemo(int64_t size) {
  // Zero or negative sizes give null without recording anything.
  if (size <= 0) return nullptr;
  // calloc gives zeroed memory, and the size is recorded so that GetMemoSize and ReallocMemo can
  // find it.
  void* block = std::calloc(1, static_cast<size_t>(size));
  if (!block) throw classlib::EOutOfResources(classlib::texts::SOutOfResources);
  std::lock_guard lock(g_memoMutex);
  MemoBlocks()[block] = size;
  return block;
}

void* ReallocMemo(void* block, int64_t size) {
  // A null block behaves as AllocMemo, and a size of 0 or less as FreeMemo, returning null.
  if (!block) return AllocMemo(size);
  if (size <= 0) {
    FreeMemo(block);
    return nullptr;
  }
  const int64_t old = GetMemoSize(block);
  void* grown = std::realloc(block, static_cast<size_t>(size));
  if (!grown) throw classlib::EOutOfResources(classlib::texts::SOutOfResources);
  // The block stays zero-filled beyond what it held.
  if (size > old) std::memset(static_cast<char*>(grown) + old, 0, static_cast<size_t>(size - old));
  std::lock_guard lock(g_memoMutex);
  // The old address is dropped and the new one recorded, even when realloc kept the block in
  // place.
  MemoBlocks().erase(block);
  MemoBlocks()[grown] = size;
  return grown;
}

void FreeMemo(void*& block) {
  if (!block) return;
  {
    std::lock_guard lock(g_memoMutex);
    if (MemoBlocks().erase(block) == 0) return;  // not one of ours: never handed to free()
  }
  std::free(block);
  // The caller's pointer is cleared only when the block was really freed.
  block = nullptr;
}

int64_t GetMemoSize(const void* block) {
  if (!block) return 0;
  std::lock_guard lock(g_memoMutex);
  auto it = MemoBlocks().find(block);
  // Returns 0 for any pointer not recorded, as well as for null.
  return it == MemoBlocks().end() ? 0 : it->second;
}

bool CompareMem(const void* a, const void* b, int64_t n) {
  // Zero or negative lengths compare equal without touching either pointer.
  if (n <= 0) return true;
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

void HugeInc(void*& p, int64_t n) {
  p = static_cast<char*>(p) + n;
}
void HugeDec(void*& p, int64_t n) {
  p = static_cast<char*>(p) - n;
}
void* HugeOffset(void* p, int64_t n) {
  return static_cast<char*>(p) + n;
}
void HMemCpy(void* dst, const void* src, int64_t n) {
  // memmove copies overlapping ranges correctly; an n of 0 or less copies nothing.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
}
void HugeMove(void* base, int64_t dstIndex, int64_t srcIndex, int64_t count) {
  if (count <= 0) return;
  auto* b = static_cast<char*>(base);
  // Indexes and count are in 4-byte elements: dstIndex 2, srcIndex 0 and count 3 move bytes 0 to
  // 11 onto bytes 8 to 19, overlap included.
  std::memmove(b + dstIndex * 4, b + srcIndex * 4, static_cast<size_t>(count) * 4);
}

std::unique_ptr<char[]> StrPAlloc(const std::string& text) {
  // One extra byte so the terminating NUL is copied too.
  auto buffer = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  return buffer;
}

char* StringToPChar(std::string& text) {
  // Points into the string's own buffer and stays valid only while the string is neither changed
  // nor destroyed.
  return text.data();
}

std::string DropT(const std::string& text) {
  // A lone "T" is kept, while "TForm" becomes "Form".
  if (text.size() > 1 && (text[0] == 'T' || text[0] == 't')) return text.substr(1);
  return text;
}

std::string AnsiUpperFirstChar(const std::string& text) {
  if (text.empty()) return text;
  const QString lower = Q(text).toLower();
  // The first character is taken as two UTF-16 units when it starts a surrogate pair, so the pair
  // is not split.
  const int first = lower.at(0).isHighSurrogate() && lower.size() > 1 ? 2 : 1;
  // Everything is lowered first, so "hELLO" becomes "Hello".
  return (lower.left(first).toUpper() + lower.mid(first)).toStdString();
}

std::string ResStr(const std::string& text) {
  return text;
}

QVariant MakeVariant(std::span<const QVariant> values) {
  // No values give a variant holding nullptr, one value gives itself, and more give a list.
  if (values.empty()) return QVariant::fromValue(nullptr);
  if (values.size() == 1) return values[0];
  return QVariantList(values.begin(), values.end());
}

std::string GetEnvVar(const std::string& name) {
  // An unset variable and an empty one both give an empty string.
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

namespace {
// One parameter from pos: blanks and control characters skipped (and pairs of double quotes),
// then characters above the blank, a double-quoted run taken whole without its quotes.
std::string ReadParam(const std::string& s, size_t& pos) {
  const size_t n = s.size();
  for (;;) {
    while (pos < n && s[pos] != '\0' && static_cast<unsigned char>(s[pos]) <= 32) ++pos;
    // A pair of double quotes with nothing inside is skipped like blanks, so an empty quoted
    // argument never becomes a parameter.
    if (pos + 1 < n && s[pos] == '"' && s[pos + 1] == '"') {
      pos += 2;
      continue;
    }
    break;
  }
  std::string out;
  // Reading stops at a blank; quotes inside a parameter are dropped and the quoted part may hold
  // blanks, so a"b c"d reads as ab cd.
  while (pos<n&& static_cast<unsigned char>(s[pos])> 32) {
    if (s[pos] == '"') {
      ++pos;
      while (pos < n && s[pos] != '"' && s[pos] != '\0') out += s[pos++];
      if (pos < n && s[pos] == '"') ++pos;
    } else {
      out += s[pos++];
    }
  }
  return out;
}
}  // namespace

void SplitCommandLine(const std::string& commandLine, std::string& program, std::string& parameters) {
  program.clear();
  parameters.clear();
  // The text ends at its first NUL, as a character pointer would.
  const std::string text = commandLine.substr(0, commandLine.find('\0'));
  size_t pos = 0;
  std::vector<std::string> params;
  // Reading stops at the first empty parameter, which is the end of the text, since blanks and
  // empty quotes are skipped.
  for (std::string p = ReadParam(text, pos); !p.empty(); p = ReadParam(text, pos))
    params.push_back(std::move(p));
  if (params.empty()) return;
  program = params[0];
  for (size_t i = 1; i < params.size(); ++i) {
    if (i > 1) parameters += ' ';
    // Parameters holding a space are quoted again; e.g. prog "my file" -x gives program prog and
    // parameters "my file" -x.
    parameters += params[i].find(' ') != std::string::npos ? "\"" + params[i] + "\"" : params[i];
  }
}

// ---------------------------------------------------------------- system and errors

namespace {
[[noreturn]] void RaiseOsError(int code, const std::string& text) {
  // The message is the fixed header with the code, a line break and then the text; the code is
  // also kept in the exception.
  std::string message = classlib::FormatText("Win32 Error.  Code: %d.", code);
  message += '\n';
  message += text;
  throw EWin32Error(message, code);
}
}  // namespace

void* LoadDLL(const std::string& name) {
  // Clears any earlier error so that the message read after a failure belongs to this load.
  dlerror();
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
  // rather than at a later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    // Every load failure is reported with ENOENT as the code, and with the loader's own message as
    // the text when there is one.
    RaiseOsError(ENOENT, reason ? reason : std::strerror(ENOENT));
  }
  return handle;
}

bool RegisterServer(const std::string& name) {
  void* handle = LoadDLL(name);
  // Unloads the library on every return path, after the entry has run or when the entry is
  // missing; a load failure throws before this point.
  struct Closer {
    void* h;
    ~Closer() { dlclose(h); }
  } closer{handle};
  using Entry = long (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "DllRegisterServer"));
  // false only when the library has no such entry; the entry's own result is ignored, so true
  // means only that it was called.
  if (!entry) return false;
  entry();
  return true;
}

void FreeUnusedOle() {}

void RaiseWin32Error(int code) {
  // 0 means no error and raises nothing.
  if (code == 0) return;
  RaiseOsError(code, std::strerror(code));
}

void CheckWin32(bool ok) {
  if (ok) return;
  // errno is read right away, before anything else can change it.
  const int code = errno;
  RaiseOsError(code, std::strerror(code));
}

std::string GetWindowsVersion() {
  utsname info{};
  if (uname(&info) != 0) return std::string();
  const std::string release = info.release;
  int parts[3] = {0, 0, 0};
  size_t pos = 0;
  // Reads up to three dot-separated numbers from the release string; a digit run stops once its
  // value reaches 100000, and its remaining digits start the next number.
  for (int i = 0; i < 3 && pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos]));
       ++i) {
    int value = 0;
    while (pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos])) && value < 100000)
      value = value * 10 + (release[pos++] - '0');
    parts[i] = value;
    if (pos < release.size() && release[pos] == '.') ++pos;
  }
  // Whatever follows the numbers, without its leading dashes, dots and plus signs.
  std::string rest = release.substr(pos);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '.' || rest.front() == '+'))
    rest.erase(0, 1);
  auto padded = [](int value, size_t digits) {
    std::string s = std::to_string(value);
    return std::string(s.size() < digits ? digits - s.size() : 0, '0') + s;
  };
  // The minor number is padded to 2 digits and the third to 3, so release 5.4.0-42-generic gives
  // the system name, then 5.04.000 42-generic; trailing blanks left by an empty rest are trimmed.
  std::string out = std::string(info.sysname) + " " + std::to_string(parts[0]) + "." + padded(parts[1], 2) +
                    "." + padded(parts[2], 3) + " " + rest;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// ---------------------------------------------------------------- TScreenCanvas

TScreenCanvas::TScreenCanvas() = default;

TScreenCanvas::~TScreenCanvas() {
  FreeHandle();
}

// The painter is made on first use and kept until FreeHandle; it draws into an off-screen image
// the size of the primary screen, or 1 x 1 without one.
QPainter& TScreenCanvas::Canvas() {
  if (!painter_) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1, 1);
    // The image is reallocated only when the screen size changed, so otherwise its earlier content
    // survives a FreeHandle and Canvas pair.
    if (screen_.size() != size) screen_ = QImage(size, QImage::Format_RGB32);
    painter_ = std::make_unique<QPainter>(&screen_);
    // A new painter starts from the stored origin.
    painter_->translate(origin_);
  }
  return *painter_;
}

void TScreenCanvas::FreeHandle() {
  // Ends the painting; the next Canvas call starts a new painter.
  painter_.reset();
}

void TScreenCanvas::SetOrigin(int x, int y) {
  origin_ = QPoint(x, y);
  if (painter_) {
    // The transform is reset before translating, so each origin replaces the last instead of
    // adding to it.
    painter_->resetTransform();
    painter_->translate(origin_);
  }
}

void KitUtilsExit() {
  // Frees the scratch picture; a later multi-line WriteText makes a new one.
  TextBitmap().reset();
}

}  // namespace kit
