/*
 * Draws tool-bar style speed buttons onto a QPainter and handles their mouse, mnemonic, menu and
 * group behaviour. TKitButtonGlyph turns a bitmap strip or an image-list entry into one picture
 * per button state, stores them in a TGlyphList picked from a shared TGlyphCache by cell size, and
 * lays out glyph, caption and an optional popup mark inside a client rectangle. TKitSpeedButton is
 * a QWidget that keeps a button state (up, down, exclusive, disabled, inactive), paints into an
 * off-screen buffer through its glyph object, and routes Qt mouse events through MouseDown,
 * MouseMove and MouseUp, with an optional auto-repeat timer and drop-down menu. Buttons with the
 * same non-zero group index under one parent act as a radio group through UpdateExclusive and
 * ButtonPressed. TButtonImage draws one raised button with its own glyph.
 */
#include "kit/KitCtrls.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "kit/Maxmin.h"

namespace kit {

using classlib::clBlack;
using classlib::clBtnFace;
using classlib::clBtnHighlight;
using classlib::clBtnShadow;
using classlib::clBtnText;
using classlib::clWindowFrame;
using classlib::ColorToRGB;
using classlib::TImageList;
using classlib::ToQColor;

namespace {

// Flag bit cleared from a bitmap's transparent colour in GlyphChanged before the colour is kept.
constexpr TColor kPaletteFlag = 0x02000000;

// Sets one pixel in a colour, as the class library's canvas pixel access does.
void SetPixel(QPainter& canvas, int x, int y, TColor color) {
  // A 1 x 1 fill instead of a pen point, so the pixel does not depend on the current pen.
  canvas.fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

// A line from (x1, y1) towards (x2, y2) without its end point, horizontal or vertical.
void LineTo(QPainter& canvas, int x1, int y1, int x2, int y2, TColor color) {
  const QColor c = ToQColor(color);
  // The end point is left out: from x1 = 2 to x2 = 5 the fill covers x 2 to 4, and from x1 = 5
  // back to x2 = 2 it covers 3 to 5. A diagonal pair of points draws nothing.
  if (y1 == y2) {
    if (x2 > x1) canvas.fillRect(QRect(x1, y1, x2 - x1, 1), c);
    if (x2 < x1) canvas.fillRect(QRect(x2 + 1, y1, x1 - x2, 1), c);
  } else if (x1 == x2) {
    if (y2 > y1) canvas.fillRect(QRect(x1, y1, 1, y2 - y1), c);
    if (y2 < y1) canvas.fillRect(QRect(x1, y2 + 1, 1, y1 - y2), c);
  }
}

// The first n characters (code points) of a text.
QString LeftChars(const QString& text, qsizetype n) {
  // Works on code points, so a surrogate pair counts as one character and is never cut in half; a
  // negative n gives an empty string.
  const QList<uint> chars = text.toUcs4();
  if (chars.size() <= n) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), std::max<qsizetype>(0, n));
}

}  // namespace

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Maps DT_ flags onto Qt alignment and text flags. With DT_CALCRECT nothing is drawn: rect keeps
// its top-left and gets the measured width and height, measured against the rect's own width only
// when word-breaking, otherwise against a 1 << 20 wide box so no line wraps. Returns the text
// height either way.
int DrawText(QPainter& canvas, const QString& text, TRect& rect, unsigned flags) {
  int qt = Qt::AlignTop;
  // DT_CENTER wins when both it and DT_RIGHT are set; left is the default.
  if (flags & DT_CENTER)
    qt |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT)
    qt |= Qt::AlignRight;
  else
    qt |= Qt::AlignLeft;
  if (flags & DT_SINGLELINE) {
    qt |= Qt::TextSingleLine;
    // Vertical placement only applies to a single line.
    if (flags & DT_VCENTER) qt = (qt & ~Qt::AlignTop) | Qt::AlignVCenter;
    if (flags & DT_BOTTOM) qt = (qt & ~Qt::AlignTop) | Qt::AlignBottom;
  }
  if (flags & DT_WORDBREAK) qt |= Qt::TextWordWrap;
  if (flags & DT_EXPANDTABS) qt |= Qt::TextExpandTabs;
  // Without DT_NOPREFIX an '&' marks a mnemonic and is not shown itself.
  if (!(flags & DT_NOPREFIX)) qt |= Qt::TextShowMnemonic;
  if (flags & DT_NOCLIP) qt |= Qt::TextDontClip;
  QString shown = text;
  // Carriage returns are removed, so a "\r\n" pair counts as one line break.
  shown.remove(QLatin1Char('\r'));
  if (flags & DT_CALCRECT) {
    const QFontMetrics metrics = canvas.fontMetrics();
    const int width = (flags & DT_WORDBREAK) ? std::max(1, WidthOf(rect)) : 1 << 20;
    // Empty text measures zero wide but one line high.
    const QRect measured = shown.isEmpty() ? QRect(0, 0, 0, metrics.height())
                                           : metrics.boundingRect(QRect(0, 0, width, 1 << 20), qt, shown);
    rect.Right = rect.Left + measured.width();
    rect.Bottom = rect.Top + measured.height();
    return measured.height();
  }
  canvas.drawText(rect.ToQRect(), qt, shown);
  // The height is measured again with the same flags, since drawText does not return it.
  return canvas.fontMetrics().boundingRect(rect.ToQRect(), qt, shown).height();
}

// Draws a one-pixel frame inside rect, left and top in topLeft, right and bottom in bottomRight,
// then shrinks rect by one on each side so a second call draws the next frame just inside. Right
// and Bottom are exclusive, so the outer pixels are at Right - 1 and Bottom - 1.
void DrawBevelFrame(QPainter& canvas, TRect& rect, TColor topLeft, TColor bottomRight) {
  const int right = rect.Right - 1, bottom = rect.Bottom - 1;
  LineTo(canvas, rect.Left, bottom, rect.Left, rect.Top, topLeft);
  LineTo(canvas, rect.Left, rect.Top, right, rect.Top, topLeft);
  LineTo(canvas, right, rect.Top, right, bottom, bottomRight);
  // Ending at Left - 1, with LineTo leaving out its end point, makes the bottom edge reach column
  // Left.
  LineTo(canvas, right, bottom, rect.Left - 1, bottom, bottomRight);
  InflateRect(rect, -1, -1);
}

// ---------------------------------------------------------------- TGlyphList, TGlyphCache

TGlyphList::TGlyphList(int width, int height) : TImageList(width, height) {}

// Reuses the lowest released slot; when none is free it appends a blank masked image, grows
// usedIndexes_ to match and marks the slot taken. Callers then replace the picture at that index.
int TGlyphList::TakeFreeIndex() {
  size_t index = 0;
  while (index < usedIndexes_.size() && usedIndexes_[index]) ++index;
  if (index == usedIndexes_.size()) {
    // The index AddMasked returns becomes the new slot, so usedIndexes_ is resized to index + 1 to
    // cover it.
    index = static_cast<size_t>(AddMasked(TBitmap(), clBlack));
    usedIndexes_.resize(index + 1);
  }
  usedIndexes_[index] = true;
  return static_cast<int>(index);
}

int TGlyphList::AddWithMask(const TBitmap& image, const TBitmap& mask) {
  const int index = TakeFreeIndex();
  Replace(index, image, &mask);
  // usedCount_ counts live pictures; ReleaseIndex lowers it and ReleaseList frees the list only
  // when it is zero.
  ++usedCount_;
  return index;
}

int TGlyphList::AddWithMaskColor(const TBitmap& image, TColor maskColor) {
  const int index = TakeFreeIndex();
  ReplaceMasked(index, image, maskColor);
  ++usedCount_;
  return index;
}

// Out-of-range or already free indexes are ignored, so releasing twice does not lower usedCount_
// twice. The picture stays in the list and its slot is reused by TakeFreeIndex.
void TGlyphList::ReleaseIndex(int index) {
  if (index < 0 || static_cast<size_t>(index) >= usedIndexes_.size() || !usedIndexes_[index]) return;
  usedIndexes_[index] = false;
  --usedCount_;
}

// Returns a kept list with these cell dimensions, searching from the newest, or creates one. The
// cache owns every list; callers only hold raw pointers.
TGlyphList* TGlyphCache::ListForSize(int width, int height) {
  for (auto it = lists_.rbegin(); it != lists_.rend(); ++it)
    if ((*it)->Width() == width && (*it)->Height() == height) return it->get();
  lists_.push_back(std::make_unique<TGlyphList>(width, height));
  return lists_.back().get();
}

void TGlyphCache::ReleaseList(TGlyphList* list) {
  // A null list or one still holding pictures is kept; erasing destroys the list, so every holder
  // must have released its indexes first.
  if (!list || list->UsedCount() != 0) return;
  std::erase_if(lists_, [list](const std::unique_ptr<TGlyphList>& l) { return l.get() == list; });
}

namespace {
// The cache is created lazily by Cache() and destroyed by a TKitButtonGlyph destructor that finds
// it empty, so the slot can be null between uses.
std::unique_ptr<TGlyphCache>& CacheSlot() {
  static std::unique_ptr<TGlyphCache> cache;
  return cache;
}
TGlyphCache& Cache() {
  if (!CacheSlot()) CacheSlot() = std::make_unique<TGlyphCache>();
  return *CacheSlot();
}
}  // namespace

// Returns null when no cache exists, whereas Cache() would create one.
TGlyphCache* SharedGlyphCache() {
  return CacheSlot().get();
}

// ---------------------------------------------------------------- TKitButtonGlyph

TKitButtonGlyph::TKitButtonGlyph() {
  // Each glyph object makes sure the shared cache exists before it needs a list.
  Cache();
}

TKitButtonGlyph::~TKitButtonGlyph() {
  Invalidate();
  // After this glyph has released its list, a cache reporting empty is destroyed; a later glyph
  // object makes a new one.
  if (CacheSlot() && CacheSlot()->IsEmpty()) CacheSlot().reset();
}

// Drops every cached state picture: each index is released and set back to -1, and the list is
// handed back to the cache, which frees it only when no picture is left in it. The next
// Create...Glyph call rebuilds pictures on demand.
void TKitButtonGlyph::Invalidate() {
  for (int& index : indexes_) {
    if (index != -1 && glyphList_) glyphList_->ReleaseIndex(index);
    index = -1;
  }
  if (glyphList_ && CacheSlot()) CacheSlot()->ReleaseList(glyphList_);
  glyphList_ = nullptr;
}

void TKitButtonGlyph::SetGlyph(const TBitmap& bitmap) {
  Invalidate();
  // Passing the address of glyph_ as sender is what makes GlyphChanged accept the change.
  glyph_ = bitmap;
  GlyphChanged(&glyph_);
}

void TKitButtonGlyph::SetNumGlyphs(int value) {
  // A strip has one to five cells: a count below one would give no cell, or cells of negative
  // width; more than five are the five states'.
  if (value < 1) return;
  value = std::min(value, 5);
  if (value == numGlyphs_) return;
  Invalidate();
  numGlyphs_ = value;
}

void TKitButtonGlyph::GlyphChanged(const void* sender) {
  // Only changes to this object's own bitmap are handled.
  if (sender != &glyph_) return;
  Invalidate();
  if (glyph_.Height() > 0) {
    TransparentColor = glyph_.TransparentColor() & ~kPaletteFlag;
    // A strip whose width is a whole multiple of its height is taken as square cells: 64 x 16
    // gives 4 glyphs, and six or more cells fall back to 1. Other widths keep the current count.
    if (glyph_.Width() % glyph_.Height() == 0) {
      const int n = glyph_.Width() / glyph_.Height();
      SetNumGlyphs(n > 5 ? 1 : n);
    }
  }
  if (OnChange) OnChange(this);
}

// Greys a colour for the inactive look, but keeps the transparent and button-face colours so they
// still mask out. The weights 77, 150 and 29 sum to 256, so >> 8 divides by 256: pure red 255
// gives (77 * 255) >> 8 = 76, set in all three bytes.
TColor TKitButtonGlyph::MapColor(TColor color) const {
  if (color == TransparentColor) return color;
  const TColor rgb = ColorToRGB(color);
  if (rgb == ColorToRGB(clBtnFace)) return color;
  const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  const int grey = (77 * r + 150 * g + 29 * b) >> 8;
  return grey | (grey << 8) | (grey << 16);
}

// Returns the list index of the picture for a state, building it once and caching it in indexes_;
// -1 when there is no usable glyph. The cell at the state's position in the strip is used, or cell
// 0 when the strip has fewer cells.
int TKitButtonGlyph::CreateButtonGlyph(TKitButtonState state) {
  // With fewer than three cells the pressed state reuses the up picture.
  if (state == TKitButtonState::rbsDown && numGlyphs_ < 3) state = TKitButtonState::rbsUp;
  if (indexes_[state] != -1) return indexes_[state];
  if (glyph_.Width() == 0 || glyph_.Height() == 0 || glyph_.Empty()) return -1;
  // Cell width is the strip width over the cell count, e.g. 64 / 4 = 16.
  const int w = glyph_.Width() / numGlyphs_, h = glyph_.Height();
  if (w == 0) return -1;  // a strip narrower than its cell count pictures nothing
  // The list is chosen once per glyph by cell size and may be shared with other glyphs of that
  // size.
  if (!glyphList_) glyphList_ = Cache().ListForSize(w, h);
  TBitmap cell;
  cell.SetSize(w, h);
  // Filling with the button face first leaves any uncovered part of the cell face-coloured.
  cell.Fill(clBtnFace);
  const int source = state < numGlyphs_ ? state : 0;
  auto copyCell = [&] {
    QPainter p(&cell.Image());
    p.drawImage(QPoint(0, 0), glyph_.Image(), QRect(source * w, 0, w, h));
  };
  int index = -1;
  // A one-cell strip has no disabled cell, so one is made with CreateDisabledBitmap and masked by
  // the face colour.
  if (state == TKitButtonState::rbsDisabled && numGlyphs_ == 1) {
    auto disabled = CreateDisabledBitmap(glyph_, clBlack);
    index = glyphList_->AddWithMaskColor(*disabled, ColorToRGB(clBtnFace));
  } else if (state == TKitButtonState::rbsInactive && numGlyphs_ < 5) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) cell.SetPixel(x, y, MapColor(glyph_.Pixel(x, y)));
    index = glyphList_->AddWithMaskColor(cell, TransparentColor);
  } else {
    copyCell();
    index = glyphList_->AddWithMaskColor(cell, TransparentColor);
  }
  indexes_[state] = index;
  return index;
}

// Like CreateButtonGlyph, but the source is entry index of an image list and the glyph list is
// chosen by that image list's size. Disabled and inactive pictures are masked by the face colour;
// other states carry the image list's own mask.
int TKitButtonGlyph::CreateImageGlyph(TKitButtonState state, const TImageList* images, int index) {
  if (state == TKitButtonState::rbsDown) state = TKitButtonState::rbsUp;
  if (indexes_[state] != -1) return indexes_[state];
  if (!images || images->Width() == 0 || images->Height() == 0 || images->Count() == 0) return -1;
  if (!glyphList_) glyphList_ = Cache().ListForSize(images->Width(), images->Height());
  TBitmap picture;
  picture.SetSize(images->Width(), images->Height());
  int result = -1;
  switch (state) {
    case TKitButtonState::rbsDisabled: {
      picture.Fill(clBtnFace);
      {
        QPainter p(&picture.Image());
        ImageListDrawDisabled(*images, p, 0, 0, index, clBtnHighlight, clBtnShadow, true);
      }
      result = glyphList_->AddWithMaskColor(picture, ColorToRGB(clBtnFace));
      break;
    }
    case TKitButtonState::rbsInactive: {
      picture.Fill(clBtnFace);
      {
        QPainter p(&picture.Image());
        images->Draw(p, 0, 0, index);
      }
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, MapColor(picture.Pixel(x, y)));
      result = glyphList_->AddWithMaskColor(picture, ColorToRGB(clBtnFace));
      break;
    }
    default: {
      picture.Fill(clBtnFace);
      TBitmap mask;
      mask.SetSize(images->Width(), images->Height());
      mask.Fill(classlib::clWhite);
      mask.SetMonochrome(true);
      {
        QPainter p(&picture.Image());
        images->Draw(p, 0, 0, index);
        QPainter m(&mask.Image());
        // dsMask draws the entry's mask into the monochrome bitmap, so the stored picture keeps
        // the source's transparency.
        images->Draw(m, 0, 0, index, TImageList::dsMask);
      }
      result = glyphList_->AddWithMask(picture, mask);
    }
  }
  indexes_[state] = result;
  return result;
}

// Returns the cell size drawn, or (0, 0) when nothing was drawn, so DrawEx can place the popup
// mark after it.
QPoint TKitButtonGlyph::DrawButtonGlyph(QPainter& canvas, int x, int y, TKitButtonState state) {
  if (glyph_.Empty() || glyph_.Width() == 0 || glyph_.Height() == 0) return QPoint(0, 0);
  const int index = CreateButtonGlyph(state);
  if (index < 0) return QPoint(0, 0);
  glyphList_->Draw(canvas, x, y, index);
  return QPoint(glyphList_->Width(), glyphList_->Height());
}

// Disabled pictures are drawn straight from the image list, inactive ones through the cached
// greyed copy, the rest directly; the returned size is the image list's size.
QPoint TKitButtonGlyph::DrawButtonImage(QPainter& canvas, int x, int y, const TImageList* images, int index,
                                        TKitButtonState state) {
  if (!images || index < 0 || index >= images->Count()) return QPoint(0, 0);
  if (state == TKitButtonState::rbsDisabled) {
    ImageListDrawDisabled(*images, canvas, x, y, index, clBtnHighlight, clBtnShadow, true);
  } else if (state == TKitButtonState::rbsInactive) {
    const int made = CreateImageGlyph(state, images, index);
    if (made >= 0) glyphList_->Draw(canvas, x, y, made);
  } else {
    images->Draw(canvas, x, y, index);
  }
  return QPoint(images->Width(), images->Height());
}

// Draws a downward triangle with rows of 7, 5, 3 and 1 pixels from y - 1 to y + 2. Disabled marks
// are embossed: highlight one pixel down-right, then shadow on top.
void TKitButtonGlyph::DrawPopupMark(QPainter& canvas, int x, int y, TKitButtonState state) {
  auto triangle = [&](int x0, int y0, TColor color) {
    for (int i = 0; i < 7; ++i) SetPixel(canvas, x0 + i, y0 - 1, color);
    for (int i = 1; i < 6; ++i) SetPixel(canvas, x0 + i, y0, color);
    for (int i = 2; i < 5; ++i) SetPixel(canvas, x0 + i, y0 + 1, color);
    SetPixel(canvas, x0 + 3, y0 + 2, color);
  };
  if (state == TKitButtonState::rbsDisabled) {
    triangle(x + 1, y + 1, clBtnHighlight);
    triangle(x, y, clBtnShadow);
  } else {
    triangle(x, y, clBtnText);
  }
}

// Cuts the caption to length code points, and with word wrap that is all. Otherwise each line is
// shortened by MinimizeText to width, trailing spaces and line breaks are removed, and the result
// is cut to length again.
QString TKitButtonGlyph::MinimizeCaption(QPainter& canvas, const QString& caption, int length,
                                         int width) const {
  const QString cut = LeftChars(caption, length);
  if (WordWrap) return cut;
  QString text = cut;
  // Both CR LF and a lone CR become LF, so the split sees each line break once.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = MinimizeText(line, canvas, width);
  QString joined = lines.join(QLatin1Char('\n'));
  while (!joined.isEmpty() && (joined.back() == QLatin1Char(' ') || joined.back() == QLatin1Char('\n')))
    joined.chop(1);
  return LeftChars(joined, length);
}

void TKitButtonGlyph::DrawButtonText(QPainter& canvas, const QString& caption, const TRect& textBounds,
                                     TKitButtonState state, unsigned textFlags) {
  const QString text = LeftChars(caption, 255);
  // DT_VCENTER only takes effect when DrawText gets single-line flags.
  const unsigned flags = textFlags | DT_VCENTER | (WordWrap ? DT_WORDBREAK : 0);
  canvas.setBrush(Qt::NoBrush);
  // Disabled text is drawn twice for an engraved look: highlight one pixel down-right, then shadow
  // in place.
  if (state == TKitButtonState::rbsDisabled) {
    TRect shifted = textBounds;
    OffsetRect(shifted, 1, 1);
    canvas.setPen(ToQColor(clBtnHighlight));
    DrawText(canvas, text, shifted, flags);
    canvas.setPen(ToQColor(clBtnShadow));
    TRect place = textBounds;
    DrawText(canvas, text, place, flags);
  } else {
    TRect place = textBounds;
    DrawText(canvas, text, place, flags);
  }
}

// Works out where glyph and caption go in client. It sizes the glyph (a valid image-list entry,
// else one strip cell), shortens the caption to the room left, measures the text, centres both
// across the layout axis, then places them along it from margin and spacing, where -1 means
// automatic. Writes back the shortened caption and returns positions in canvas coordinates.
void TKitButtonGlyph::CalcButtonLayout(QPainter& canvas, const TRect& client, QString& caption,
                                       TButtonLayout layout, int margin, int spacing, bool popupMark,
                                       QPoint& glyphPos, TRect& textBounds, unsigned textFlags,
                                       const TImageList* images, int index) {
  const bool across = layout == TButtonLayout::blGlyphLeft || layout == TButtonLayout::blGlyphRight;
  const QPoint cs(client.Right - client.Left, client.Bottom - client.Top);
  QPoint gs(0, 0);
  if (images && images->Width() > 0 && index >= 0 && index < images->Count())
    gs = QPoint(images->Width(), images->Height());
  else if (!glyph_.Empty())
    gs = QPoint(glyph_.Width() / numGlyphs_, glyph_.Height());

  QPoint ms;
  if (across) {
    // Room for text beside the glyph: e.g. 100 wide, glyph 16, margin 4, spacing -1 and a mark
    // give 100 - 16 - 4 - 0 - 9 = 71.
    ms.setX(cs.x() - gs.x() - (margin != -1 ? margin : 0) - (spacing != -1 ? spacing : 0) -
            (popupMark ? 9 : 0));
    ms.setY(cs.y());
  } else {
    ms.setX(cs.x());
    ms.setY(cs.y() - gs.y() - (margin != -1 ? margin : 0) - (spacing != -1 ? spacing : 0));
  }
  // Clamped at zero so a crowded button gives an empty box instead of a negative one.
  ms = QPoint(Max(0, ms.x()), Max(0, ms.y()));

  caption = MinimizeCaption(canvas, caption, 255, ms.x());
  TRect t{0, 0, 0, 0};
  if (!caption.isEmpty()) {
    t = Rect(0, 0, ms.x(), 0);
    DrawText(canvas, caption, t,
             DT_CALCRECT | DT_CENTER | DT_VCENTER | (WordWrap ? DT_WORDBREAK : 0) | textFlags);
    // The measured text is clipped to the room available.
    t.Bottom = Max(t.Top, t.Top + Min(ms.y(), HeightOf(t)));
    t.Right = Max(t.Left, t.Left + Min(ms.x(), WidthOf(t)));
  }
  QPoint ts(WidthOf(t), HeightOf(t));

  // With no glyph or a glyph on the left the mark follows the text and its 9 pixels go to the
  // text; otherwise 6 pixels go to the glyph and the mark is drawn after it.
  if (popupMark) {
    if (gs.x() == 0 || gs.y() == 0 || layout == TButtonLayout::blGlyphLeft)
      ts.rx() += 9;
    else if (gs.x() > 0)
      gs.rx() += 6;
  }

  QPoint textPos;
  if (across) {
    glyphPos.setY(cs.y() / 2 - gs.y() / 2);
    textPos.setY(cs.y() / 2 - ts.y() / 2);
  } else {
    glyphPos.setX(cs.x() / 2 - gs.x() / 2);
    textPos.setX(cs.x() / 2 - ts.x() / 2);
  }

  // With only one of glyph or text there is nothing to space.
  if (ts.x() == 0 || gs.x() == 0) spacing = 0;

  auto axis = [across](QPoint p) { return across ? p.x() : p.y(); };
  // Both automatic: the leftover length is split in three. E.g. 100 wide, glyph 16, text 40: (100
  // - 56) / 3 = 14, so the glyph sits at 14 and the text at 14 + 16 + 14 = 44.
  if (margin == -1 && spacing == -1) {
    const QPoint total = gs + ts;
    margin = (axis(cs) - axis(total)) / 3;
    spacing = margin;
  } else if (margin == -1) {
    const QPoint total = gs + QPoint(spacing, spacing) + ts;
    margin = axis(cs) / 2 - axis(total) / 2;
  } else if (spacing == -1) {
    const QPoint rest = cs - (QPoint(margin, margin) + gs);
    spacing = axis(rest) / 2 - axis(ts) / 2;
  }

  switch (layout) {
    case TButtonLayout::blGlyphLeft:
      glyphPos.setX(margin);
      textPos.setX(glyphPos.x() + gs.x() + spacing);
      break;
    case TButtonLayout::blGlyphRight:
      glyphPos.setX(cs.x() - margin - gs.x());
      textPos.setX(glyphPos.x() - spacing - ts.x());
      break;
    case TButtonLayout::blGlyphTop:
      glyphPos.setY(margin);
      textPos.setY(glyphPos.y() + gs.y() + spacing);
      break;
    case TButtonLayout::blGlyphBottom:
      glyphPos.setY(cs.y() - margin - gs.y());
      textPos.setY(glyphPos.y() - spacing - ts.y());
      break;
  }

  // Positions were relative to the client's top-left corner.
  glyphPos += QPoint(client.Left, client.Top);
  textBounds = t;
  OffsetRect(textBounds, textPos.x() + client.Left, textPos.y() + client.Top);
}

// Lays out, then draws glyph or image, caption and popup mark. The mark goes right of the glyph
// unless the glyph is on the left or missing, then right of the text, or centred when there is no
// text. Returns the text rectangle.
TRect TKitButtonGlyph::DrawEx(QPainter& canvas, const TRect& client, const QString& caption,
                              TButtonLayout layout, int margin, int spacing, bool popupMark,
                              const TImageList* images, int index, TKitButtonState state,
                              unsigned textFlags) {
  QString shown = caption;
  QPoint glyphPos;
  TRect t;
  CalcButtonLayout(canvas, client, shown, layout, margin, spacing, popupMark, glyphPos, t, textFlags, images,
                   index);
  const bool useImages = images && index >= 0 && index < images->Count() && images->Width() > 0;
  const QPoint drawn = useImages ? DrawButtonImage(canvas, glyphPos.x(), glyphPos.y(), images, index, state)
                                 : DrawButtonGlyph(canvas, glyphPos.x(), glyphPos.y(), state);
  DrawButtonText(canvas, shown, t, state, textFlags);
  if (popupMark) {
    if (layout != TButtonLayout::blGlyphLeft && ((!glyph_.Empty() && glyph_.Width() > 0) || useImages))
      DrawPopupMark(canvas, glyphPos.x() + drawn.x() + 1, glyphPos.y() + drawn.y() / 2, state);
    else if (!shown.isEmpty())
      DrawPopupMark(canvas, t.Right + 3, t.Top + HeightOf(t) / 2, state);
    else
      DrawPopupMark(canvas, (client.Left + client.Right - 7) / 2, t.Top + HeightOf(t) / 2, state);
  }
  return t;
}

TRect TKitButtonGlyph::Draw(QPainter& canvas, const TRect& client, const QString& caption,
                            TButtonLayout layout, int margin, int spacing, bool popupMark,
                            TKitButtonState state, unsigned textFlags) {
  return DrawEx(canvas, client, caption, layout, margin, spacing, popupMark, nullptr, -1, state, textFlags);
}

// ---------------------------------------------------------------- TButtonImage

TButtonImage::TButtonImage() {
  // A TButtonImage uses its glyph as a single picture.
  glyph_.SetNumGlyphs(1);
}

void TButtonImage::Draw(QPainter& canvas, int x, int y, int margin, int spacing, TButtonLayout layout,
                        const QFont* font, unsigned textFlags) {
  DrawEx(canvas, x, y, margin, spacing, layout, font, nullptr, -1, textFlags);
}

void TButtonImage::DrawEx(QPainter& canvas, int x, int y, int margin, int spacing, TButtonLayout layout,
                          const QFont* font, const TImageList* images, int index, unsigned textFlags) {
  // The canvas's font and colours come back whatever happens.
  canvas.save();
  struct Restore {
    QPainter& p;
    ~Restore() { p.restore(); }
  } restore{canvas};
  // Two frames give the raised look; each DrawBevelFrame shrinks r, so the glyph is laid out
  // inside both.
  TRect r = Bounds(x, y, ButtonSize.x(), ButtonSize.y());
  canvas.fillRect(r.ToQRect(), ToQColor(clBtnFace));
  DrawBevelFrame(canvas, r, clBtnShadow, clWindowFrame);
  DrawBevelFrame(canvas, r, clBtnHighlight, clBtnShadow);
  if (font) canvas.setFont(*font);
  glyph_.DrawEx(canvas, r, Caption, layout, margin, spacing, false, images, index, TKitButtonState::rbsUp,
                textFlags);
}

// ---------------------------------------------------------------- TKitSpeedButton

namespace {
// Live speed buttons; the last one destroyed frees the shared down pattern.
int g_speedButtonInstances = 0;
std::unique_ptr<TBitmap>& DownPattern() {
  static std::unique_ptr<TBitmap> pattern;
  return pattern;
}

// Buttons other than right and middle, extra buttons included, count as left.
TMouseButton MouseButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}
}  // namespace

int TKitSpeedButton::Instances() {
  return g_speedButtonInstances;
}
bool TKitSpeedButton::DownPatternMade() {
  return DownPattern() != nullptr;
}

TKitSpeedButton::TKitSpeedButton(QWidget* owner)
    : QWidget(owner), ButtonGlyph(std::make_unique<TKitButtonGlyph>()) {
  // Opaque painting suits Paint, which fills every pixel unless the button is transparent.
  resize(25, 25);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  // Any glyph change repaints the button.
  ButtonGlyph->OnChange = [this](TKitButtonGlyph*) { update(); };
  ++g_speedButtonInstances;
}

TKitSpeedButton::~TKitSpeedButton() {
  ButtonGlyph.reset();
  // The pattern is made lazily in Paint and freed when the last button goes.
  if (--g_speedButtonInstances == 0) DownPattern().reset();
  // The timer is a child and goes with the widget; it must not fire into a half-destroyed button.
  if (autoRepeatTimer_) autoRepeatTimer_->stop();
}

void TKitSpeedButton::SetAlignment(TAlignment value) {
  if (ButtonGlyph->Alignment == value) return;
  ButtonGlyph->Alignment = value;
  update();
}

void TKitSpeedButton::SetAllowAllUp(bool value) {
  if (allowAllUp_ == value) return;
  allowAllUp_ = value;
  UpdateExclusive();
}

void TKitSpeedButton::SetAllowTimer(bool value) {
  // Turning the timer off deletes it; MouseDown makes a new one once it is on again.
  allowTimer_ = value;
  if (!value && autoRepeatTimer_) {
    autoRepeatTimer_->stop();
    delete autoRepeatTimer_;
    autoRepeatTimer_ = nullptr;
  }
}

void TKitSpeedButton::SetGroupIndex(int value) {
  if (groupIndex_ == value) return;
  groupIndex_ = value;
  UpdateExclusive();
}

// Buttons outside a group (index 0) are never down. Going down marks the button exclusive and
// tells its group through UpdateExclusive, which raises the others.
void TKitSpeedButton::SetDown(bool value) {
  if (groupIndex_ == 0) value = false;
  if (value == down_) return;
  // A group button that is down can only be released by another one, unless all may be up.
  if (down_ && !allowAllUp_) return;
  down_ = value;
  if (value) {
    if (buttonState_ == TKitButtonState::rbsUp) update();
    buttonState_ = TKitButtonState::rbsExclusive;
  } else {
    buttonState_ = TKitButtonState::rbsUp;
  }
  Redraw();
  if (value) UpdateExclusive();
  update();
}

void TKitSpeedButton::SetDropDownMenu(classlib::TPopupMenu* menu) {
  QObject::disconnect(menuGone_);
  dropDownMenu_ = menu;
  // The destroyed connection clears the pointer if the menu goes first; the previous connection is
  // dropped so an old menu cannot reset it.
  if (menu) menuGone_ = connect(menu, &QObject::destroyed, this, [this] { SetDropDownMenu(nullptr); });
  if (markDropDown_) update();
}

void TKitSpeedButton::SetCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  // The mnemonic shortcut follows the caption.
  GrabAccelerator();
  update();
}

void TKitSpeedButton::SetFlat(bool value) {
  if (flat_ == value) return;
  flat_ = value;
  update();
}

void TKitSpeedButton::SetGlyph(const TBitmap& bitmap) {
  ButtonGlyph->SetGlyph(bitmap);
  update();
}

void TKitSpeedButton::SetInactiveGrayed(bool value) {
  if (grayedInactive_ == value) return;
  grayedInactive_ = value;
  update();
}

void TKitSpeedButton::SetLayout(TButtonLayout value) {
  if (layout_ == value) return;
  layout_ = value;
  update();
}

void TKitSpeedButton::SetMargin(int value) {
  // -1 means an automatic margin; values below it are refused.
  if (value < -1 || value == margin_) return;
  margin_ = value;
  update();
}

void TKitSpeedButton::SetMarkDropDown(bool value) {
  if (markDropDown_ == value) return;
  markDropDown_ = value;
  update();
}

void TKitSpeedButton::SetNumGlyphs(int value) {
  if (value > 5) value = 5;
  if (value == ButtonGlyph->NumGlyphs()) return;
  ButtonGlyph->SetNumGlyphs(value);
  update();
}

void TKitSpeedButton::SetSpacing(int value) {
  if (spacing_ == value) return;
  spacing_ = value;
  update();
}

void TKitSpeedButton::SetStyle(TButtonStyle value) {
  if (style_ == value) return;
  style_ = value;
  update();
}

void TKitSpeedButton::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  // A transparent button is not opaque to Qt, so the parent shows beneath it.
  setAttribute(Qt::WA_OpaquePaintEvent, !value);
  update();
}

void TKitSpeedButton::SetWordWrap(bool value) {
  if (ButtonGlyph->WordWrap == value) return;
  ButtonGlyph->WordWrap = value;
  update();
}

void TKitSpeedButton::SetShowHint(bool value) {
  showHint_ = value;
  // An explicit ShowHint stops following the parent.
  parentShowHint_ = false;
}

void TKitSpeedButton::SetParentShowHint(bool value) {
  parentShowHint_ = value;
}

void TKitSpeedButton::SetParentFont(bool value) {
  // Only true has an effect, applying the default font; false leaves the font as it is.
  if (value) setFont(QFont());
}

// Releases the previous shortcut before grabbing the new caption's mnemonic; without one,
// shortcutId_ stays 0.
void TKitSpeedButton::GrabAccelerator() {
  if (shortcutId_) releaseShortcut(shortcutId_);
  shortcutId_ = 0;
  const QKeySequence key = QKeySequence::mnemonic(caption_);
  if (!key.isEmpty()) shortcutId_ = grabShortcut(key);
}

// Builds ahead of time the picture the next paint most likely needs.
void TKitSpeedButton::PrepareGlyph() {
  ButtonGlyph->CreateButtonGlyph(!isEnabled() ? TKitButtonState::rbsDisabled
                                 : flat_      ? TKitButtonState::rbsInactive
                                              : TKitButtonState::rbsUp);
}

void TKitSpeedButton::Loaded() {
  PrepareGlyph();
}

void TKitSpeedButton::SysColorChange() {
  // Cached pictures hold the old system colours, so all are dropped and rebuilt on the next paint.
  ButtonGlyph->Invalidate();
  update();
}

void TKitSpeedButton::Redraw() {
  // repaint paints at once, unlike update, so the pressed look shows before a blocking handler
  // runs.
  repaint();
}

bool TKitSpeedButton::Inside(int x, int y) const {
  return x >= 0 && x < width() && y >= 0 && y <= height();
}

// Draws the frame for up or down, flat or raised, in the bsWin31 or the newer look, and returns r
// shrunk past the frames and one more pixel.
TRect TKitSpeedButton::PaintButtonBevel(QPainter& canvas, TRect r, bool down, bool flat, TButtonStyle style) {
  // Qt's styles are all of the newer look.
  const bool newStyle = style != TButtonStyle::bsWin31;
  if (!down) {
    if (newStyle && flat) {
      DrawBevelFrame(canvas, r, clBtnHighlight, clBtnShadow);
    } else if (newStyle) {
      DrawBevelFrame(canvas, r, clBtnHighlight, clWindowFrame);
      DrawBevelFrame(canvas, r, clBtnFace, clBtnShadow);
    } else if (flat) {
      DrawBevelFrame(canvas, r, clBtnHighlight, clWindowFrame);
    } else {
      DrawBevelFrame(canvas, r, clWindowFrame, clWindowFrame);
      DrawBevelFrame(canvas, r, clBtnHighlight, clBtnShadow);
    }
  } else if (flat) {
    DrawBevelFrame(canvas, r, clWindowFrame, clBtnHighlight);
  } else if (newStyle) {
    DrawBevelFrame(canvas, r, clWindowFrame, clBtnHighlight);
    DrawBevelFrame(canvas, r, clBtnShadow, clBtnFace);
  } else {
    DrawBevelFrame(canvas, r, clWindowFrame, clWindowFrame);
    LineTo(canvas, r.Left, r.Bottom - 1, r.Left, r.Top, clBtnShadow);
    LineTo(canvas, r.Left, r.Top, r.Right, r.Top, clBtnShadow);
  }
  InflateRect(r, -1, -1);
  return r;
}

void TKitSpeedButton::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  Paint(canvas);
}

// Brings buttonState_ in line with the enabled state, paints everything into PaintBuffer and
// copies it in one drawImage. A flat button that is not hot paints as inactive, without a frame
// unless it is down in its group; an exclusive button gets a two-colour dither inside its bevel.
void TKitSpeedButton::Paint(QPainter& canvas) {
  if (!isEnabled()) {
    buttonState_ = TKitButtonState::rbsDisabled;
    pressing_ = false;
  } else if (buttonState_ == TKitButtonState::rbsDisabled) {
    // On re-enabling, the state is rebuilt from down_, since the disabled state overwrote it.
    buttonState_ = down_ && groupIndex_ != 0 ? TKitButtonState::rbsExclusive : TKitButtonState::rbsUp;
  }
  TKitButtonState paintState = buttonState_;
  if (flat_ && !hot_) paintState = TKitButtonState::rbsInactive;

  TRect r = Rect(0, 0, width(), height());
  // The buffer is kept across paints and remade only on resize; expandedTo keeps a zero-size
  // widget from making a null image.
  if (PaintBuffer.size() != size())
    PaintBuffer = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  {
    QPainter buffer(&PaintBuffer);
    buffer.setFont(font());
    buffer.setPen(ToQColor(classlib::clWindowText));
    buffer.fillRect(r.ToQRect(), ToQColor(clBtnFace));
    if (transparent_) CopyParentImage(this, buffer);
    if (paintState != TKitButtonState::rbsInactive || buttonState_ == TKitButtonState::rbsExclusive) {
      r = PaintButtonBevel(
          buffer, r,
          buttonState_ == TKitButtonState::rbsDown || buttonState_ == TKitButtonState::rbsExclusive, flat_,
          style_);
    } else {
      // Skipping the frame keeps the same 2 pixel inset as a hot flat button, so the glyph does
      // not move when the frame appears.
      InflateRect(r, -2, -2);
    }
    if (buttonState_ == TKitButtonState::rbsExclusive && !transparent_ &&
        (!flat_ || paintState == TKitButtonState::rbsInactive)) {
      // The dither brush is shared by all buttons and made on first need.
      if (!DownPattern()) DownPattern() = CreateTwoColorsBrushPattern(clBtnFace, clBtnHighlight);
      // The dither reaches one pixel past the glyph area, up to the inner frame.
      InflateRect(r, 1, 1);
      buffer.setBrushOrigin(0, 0);
      buffer.fillRect(r.ToQRect(), QBrush(DownPattern()->Image()));
      InflateRect(r, -1, -1);
    }
    // Pressed content shifts one pixel down and right.
    if (buttonState_ == TKitButtonState::rbsDown || buttonState_ == TKitButtonState::rbsExclusive)
      OffsetRect(r, 1, 1);
    // With grayedInactive_ off the glyph uses the real state, so an inactive flat button shows its
    // normal picture; a disabled button always uses the disabled one.
    const TKitButtonState glyphState =
        buttonState_ == TKitButtonState::rbsDisabled || !grayedInactive_ ? buttonState_ : paintState;
    // The popup mark shows only with marking on and a menu set.
    PaintGlyph(buffer, r, glyphState, markDropDown_ && dropDownMenu_);
  }
  canvas.drawImage(0, 0, PaintBuffer);
}

void TKitSpeedButton::PaintGlyph(QPainter& canvas, const TRect& rect, TKitButtonState state, bool mark) {
  // Alignment's value picks the flag: 0 left, 1 right, 2 centre.
  static const unsigned kFlags[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  ButtonGlyph->Draw(canvas, rect, caption_, layout_, margin_, spacing_, mark, state,
                    kFlags[ButtonGlyph->Alignment]);
}

void TKitSpeedButton::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TKitSpeedButton::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

// Recomputes hot_ from whether the widget under the cursor is this button, calling the enter or
// leave hook only on a change; flat buttons repaint since their frame depends on hot_.
void TKitSpeedButton::UpdateTracking() {
  const bool now = isEnabled() && QApplication::widgetAt(QCursor::pos()) == this && IsForegroundTask();
  if (now == hot_) return;
  hot_ = now;
  if (now) {
    if (flat_) Redraw();
    MouseEnter();
  } else {
    if (flat_) update();
    MouseLeave();
  }
}

// Every button under the same parent is told about this one; ButtonPressed ignores other groups
// and the sender itself.
void TKitSpeedButton::UpdateExclusive() {
  if (groupIndex_ == 0 || !parentWidget()) return;
  for (QObject* o : parentWidget()->children())
    if (auto* b = qobject_cast<TKitSpeedButton*>(o)) b->ButtonPressed(groupIndex_, this);
}

void TKitSpeedButton::ButtonPressed(int groupIndex, TKitSpeedButton* sender) {
  if (groupIndex != groupIndex_ || !sender || sender == this) return;
  // A down button is released only when the sender is now down.
  if (sender->down_ && down_) {
    down_ = false;
    buttonState_ = TKitButtonState::rbsUp;
    Redraw();
  }
  // One group shares one setting.
  allowAllUp_ = sender->allowAllUp_;
}

// Client point where the menu opens: below the button for dmpBottom, else beside it, placed by the
// menu's alignment.
QPoint TKitSpeedButton::GetDropDownMenuPos() const {
  if (!dropDownMenu_) return QPoint(0, 0);
  const auto align = dropDownMenu_->Alignment();
  using A = classlib::TPopupMenu;
  if (menuPosition_ == TKitDropDownMenuPos::dmpBottom) {
    if (align == A::paLeft) return QPoint(-1, height());
    if (align == A::paRight) return QPoint(width() + 1, height());
    return QPoint(width() / 2, height());
  }
  if (align == A::paLeft) return QPoint(width(), -1);
  if (align == A::paRight) return QPoint(-1, -1);
  return QPoint(width() / 2, height());
}

bool TKitSpeedButton::CheckMenuDropDown(QPoint clientPoint, bool manual) {
  if (!dropDownMenu_) return false;
  // A mouse press opens the menu only when it auto-pops; a manual call always does.
  if (!manual && !dropDownMenu_->AutoPopup()) return false;
  // Other mouse captures end before the menu takes the mouse.
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber != this) grabber->releaseMouse();
  dropDownMenu_->SetPopupComponent(this);
  const QPoint at = mapToGlobal(clientPoint);
  dropDownMenu_->Popup(at.x(), at.y());
  return true;
}

bool TKitSpeedButton::CheckBtnMenuDropDown() {
  return CheckMenuDropDown(GetDropDownMenuPos(), true);
}

// A left press on an enabled button shows it down, sets pressing_, tries the drop-down menu and
// starts the auto-repeat timer at initPause_. menuOpen_ covers the menu attempt, so presses and
// clicks are ignored while a menu is open.
void TKitSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (menuOpen_) return;
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
  if (!hot_ && isEnabled()) {
    hot_ = true;
    Redraw();
  }
  if (button != mbLeft || !isEnabled()) return;
  if (!down_) {
    buttonState_ = TKitButtonState::rbsDown;
    Redraw();
  }
  pressing_ = true;
  menuOpen_ = true;
  bool opened = false;
  try {
    opened = CheckMenuDropDown(GetDropDownMenuPos(), false);
  } catch (...) {
    menuOpen_ = false;
    throw;
  }
  if (opened) {
    // The menu runs on its own; the press ends when it closes, without a click. A press that
    // closes the menu over the button is not taken as a new press.
    QPointer<TKitSpeedButton> self(this);
    // The connection is single-shot, so each opening handles exactly one close.
    connect(
        dropDownMenu_.data(), &QMenu::aboutToHide, this,
        [self, button, shift, x, y] {
          if (!self) return;
          // If the menu closes with the cursor over the button, the press that closed it is
          // dropped; a zero-delay timer clears the flag when no such press arrives.
          self->dropNextPress_ =
              self->Inside(self->mapFromGlobal(QCursor::pos()).x(), self->mapFromGlobal(QCursor::pos()).y());
          // menuOpen_ is still true here, so ending the press does not fire Click.
          classlib::Guarded(self, [&] { self->DoMouseUp(button, shift, x, y); });
          self->menuOpen_ = false;
          QTimer::singleShot(0, self, [self] {
            if (self) self->dropNextPress_ = false;
          });
        },
        Qt::SingleShotConnection);
  } else {
    menuOpen_ = false;
  }
  if (allowTimer_) {
    // Made once and kept; later presses reuse it.
    if (!autoRepeatTimer_) {
      autoRepeatTimer_ = new QTimer(this);
      connect(autoRepeatTimer_, &QTimer::timeout, this,
              [this] { classlib::Guarded(this, [this] { TimerExpired(autoRepeatTimer_); }); });
    }
    // The first expiry comes after initPause_; TimerExpired then switches to repeatInterval_.
    autoRepeatTimer_->setInterval(initPause_);
    autoRepeatTimer_->start();
  }
}

void TKitSpeedButton::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
  if (!pressing_) return;
  TKitButtonState next = buttonState_;
  // A button already down stays exclusive; otherwise the pressed look follows the cursor in and
  // out.
  if (down_)
    next = TKitButtonState::rbsExclusive;
  else
    next = Inside(x, y) ? TKitButtonState::rbsDown : TKitButtonState::rbsUp;
  if (next != buttonState_) {
    buttonState_ = next;
    Redraw();
  }
}

void TKitSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  // Auto-repeat stops before the release is handled.
  if (autoRepeatTimer_) autoRepeatTimer_->stop();
  DoMouseUp(button, shift, x, y);
}

// Ends a left press: a plain button comes back up, a group button toggles when released inside,
// and Click fires on a release inside unless a menu is open.
void TKitSpeedButton::DoMouseUp(TMouseButton button, TShiftState, int x, int y) {
  // Hot tracking is brought up to date whatever the click does.
  struct Track {
    TKitSpeedButton* b;
    ~Track() { b->UpdateTracking(); }
  } track{this};
  // Releases without a left press still bring tracking up to date through Track.
  if (!pressing_ || button != mbLeft) return;
  pressing_ = false;
  const bool click = Inside(x, y);
  if (groupIndex_ == 0) {
    buttonState_ = TKitButtonState::rbsUp;
    // hot_ is cleared so the UpdateTracking on exit re-evaluates hover and calls the enter hook
    // again if the cursor is still there.
    hot_ = false;
    if (click)
      Redraw();
    else
      update();
  } else if (click) {
    SetDown(!down_);
    if (down_) Redraw();
  } else {
    // Released outside, a group button keeps its down look.
    if (down_) buttonState_ = TKitButtonState::rbsExclusive;
    Redraw();
  }
  if (click && !menuOpen_) Click();
}

void TKitSpeedButton::TimerExpired(QObject*) {
  // Every expiry after the first uses repeatInterval_; clicks repeat only while the button shows
  // pressed, so moving off pauses them without stopping the timer.
  if (autoRepeatTimer_) autoRepeatTimer_->setInterval(repeatInterval_);
  // The press holds the mouse until it is released.
  if (buttonState_ != TKitButtonState::rbsDown || !pressing_) return;
  try {
    Click();
  } catch (...) {
    // The timer stops before rethrowing so a failing handler is not called again and again.
    if (autoRepeatTimer_) autoRepeatTimer_->stop();
    throw;
  }
}

void TKitSpeedButton::Click() {
  // The modal result goes to the form before the OnClick handler runs.
  if (auto* form = dynamic_cast<classlib::TCustomForm*>(window())) form->SetModalResult(modalResult_);
  if (OnClick) OnClick(this);
}

// Clicks from code: shows the press, waits, then clicks. Ignored while disabled, while a menu is
// open, or with an auto-popup menu attached.
void TKitSpeedButton::ButtonClick() {
  if (menuOpen_ || !isEnabled()) return;
  if (dropDownMenu_ && dropDownMenu_->AutoPopup()) return;
  if (!down_) {
    buttonState_ = TKitButtonState::rbsDown;
    Redraw();
  }
  // The press shows for 20 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (groupIndex_ == 0) {
    // Up puts the button back up even if Click throws.
    struct Up {
      TKitSpeedButton* b;
      ~Up() {
        b->buttonState_ = TKitButtonState::rbsUp;
        b->Redraw();
      }
    } up{this};
    Click();
  } else {
    // The state is reset before SetDown so the toggle paints from the normal state.
    buttonState_ = TKitButtonState::rbsUp;
    SetDown(!down_);
    Click();
  }
}

// ---------------------------------------------------------------- Qt events

bool TKitSpeedButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ToolTip: {
      bool show = showHint_;
      // When following the parent, a parent without a ShowHint property counts as showing hints.
      if (parentShowHint_ && parentWidget()) {
        const QVariant inherited = parentWidget()->property("ShowHint");
        show = !inherited.isValid() || inherited.toBool();
      }
      if (!show) {
        e->ignore();
        return true;
      }
      break;
    }
    case QEvent::Shortcut: {
      auto* se = static_cast<QShortcutEvent*>(e);
      // Only this button's own mnemonic is handled; it clicks directly, without the pressed look.
      if (se->shortcutId() == shortcutId_) {
        if (isEnabled()) classlib::Guarded(this, [this] { Click(); });
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::event(e);
}

void TKitSpeedButton::mousePressEvent(QMouseEvent* e) {
  // Drops the press that closed this button's menu, flagged by the menu-close handler in
  // MouseDown.
  if (dropNextPress_) {
    dropNextPress_ = false;
    return;
  }
  const QPoint p = e->position().toPoint();
  const TMouseButton button = MouseButtonOf(e->button());
  classlib::Guarded(this,
                    [&] { MouseDown(button, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  // Right presses start no press, so tracking is refreshed at once.
  if (button == mbRight) classlib::Guarded(this, [this] { UpdateTracking(); });
}

void TKitSpeedButton::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  classlib::Guarded(this, [&] { MouseMove(ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TKitSpeedButton::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const TMouseButton button = MouseButtonOf(e->button());
  classlib::Guarded(this, [&] { MouseUp(button, ShiftStateOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  if (button == mbRight) classlib::Guarded(this, [this] { UpdateTracking(); });
}

// A double click runs as a press flagged ssDouble; OnDblClick fires only if the button is down
// afterwards.
void TKitSpeedButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (menuOpen_) return;
  const QPoint p = e->position().toPoint();
  classlib::Guarded(this, [&] {
    MouseDown(MouseButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()) | ssDouble, p.x(),
              p.y());
    if (down_ && OnDblClick) OnDblClick(this);
  });
}

void TKitSpeedButton::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  // The button becomes hot only when enabled and the application is in the foreground.
  if (!hot_ && isEnabled() && IsForegroundTask()) {
    hot_ = true;
    if (flat_) Redraw();
    classlib::Guarded(this, [this] { MouseEnter(); });
  }
}

void TKitSpeedButton::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // A pressed button stays hot after the cursor leaves; the release updates tracking.
  if (hot_ && isEnabled() && !pressing_) {
    hot_ = false;
    if (flat_) update();
    classlib::Guarded(this, [this] { MouseLeave(); });
  }
}

void TKitSpeedButton::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  switch (e->type()) {
    case QEvent::EnabledChange:
      // Enabling or disabling changes which picture is needed, so it is prepared and the button
      // repainted at once.
      PrepareGlyph();
      classlib::Guarded(this, [this] { UpdateTracking(); });
      Redraw();
      break;
    case QEvent::FontChange:
      update();
      break;
    case QEvent::PaletteChange:
      // A palette change is handled as a system colour change, rebuilding cached pictures.
      SysColorChange();
      break;
    default:
      break;
  }
}

void TKitSpeedButton::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The cursor may already be over the button when it appears.
  classlib::Guarded(this, [this] { UpdateTracking(); });
}

}  // namespace kit
