/*
 * Scrolls the panel's lines one pixel per tick of a parentless timer that is made disabled at a 30
 * ms interval. SetActive(true) lays out the text and glyph areas through UpdateMemoryImage and
 * RecalcDrawRect, starts the timer and hides the visible children. Each tick advances scrollPos_,
 * and PaintText redraws the off-screen image under mutex_, then queues a repaint. paintEvent draws
 * the frame and client, then copies that image. Setters funnel into Changed, which rebuilds the
 * layout only while active. The shared alive_ flag lets a tick or Stop notice that a handler freed
 * the panel.
 */
#include "kit/spare/SecretPanel.h"

#include <QApplication>
#include <QPainter>

#include "kit/KitCtrls.h"

namespace kit {

TSecretPanel::TSecretPanel(QWidget* owner) : QWidget(owner) {
  timer_ = new TKitTimer(nullptr);
  timer_->SetEnabled(false);
  timer_->SetInterval(30);
  timer_->SetSyncEvent(false);
  // Each tick calls TimerExpired, on the timer thread while sync events are off.
  timer_->SetOnTimer([this](QObject* sender) { TimerExpired(sender); });
}

TSecretPanel::~TSecretPanel() {
  {
    // Waits for a tick of the timer thread; a tick of this thread holds the lock already. Only a
    // tick of this thread can see the panel marked freed, and it then leaves the lock alone.
    std::lock_guard hold(mutex_);
    *alive_ = false;
    // With active_ cleared under the lock, any tick that gets the lock later returns at once.
    active_ = false;
    memoryImage_ = QImage();
  }
  // The timer's end waits for a tick in progress, so no tick outlives the panel's parts.
  delete timer_;
  timer_ = nullptr;
}

// Frame thickness is the border plus one bevel width per bevel that is not bvNone; for example,
// border 2, bevel width 1 and only the outer bevel lowered give 3.
int TSecretPanel::InflateWidth() const {
  int w = borderWidth_;
  if (bevelOuter_ != TPanelBevel::bvNone) w += bevelWidth_;
  if (bevelInner_ != TPanelBevel::bvNone) w += bevelWidth_;
  return w;
}

// paintRect_ is the client inside the frame; the text area keeps a further 3 px margin, then gives
// up one side to the glyph.
void TSecretPanel::RecalcDrawRect() {
  const int w = InflateWidth();
  const TRect client = TRect::FromQRect(rect());
  paintRect_ = client;
  InflateRect(paintRect_, -w, -w);
  TRect t = client;
  InflateRect(t, -(w + 3), -(w + 3));
  const int gw = glyph_.Empty() ? 0 : glyph_.Width(), gh = glyph_.Empty() ? 0 : glyph_.Height();
  QPoint o;
  switch (glyphLayout_) {
    case TGlyphLayout::glGlyphLeft:
      o.setX(t.Left);
      o.setY(std::max((t.Top + t.Bottom - gh) / 2, t.Top));
      if (gw > 0) {
        o.rx() += 3;
        // Example: t.Left 4, w 1 and a glyph 16 wide put the glyph at x 7 and the text from
        // 7+16+1+3 = 27.
        t.Left = o.x() + gw + w + 3;
      }
      break;
    case TGlyphLayout::glGlyphRight:
      o.setY(std::max((t.Top + t.Bottom - gh) / 2, t.Top));
      o.setX(t.Right - gw);
      if (gw > 0) {
        o.setX(std::max(o.x() - 3, t.Left));
        t.Right = o.x() - (w + 3);
      }
      break;
    case TGlyphLayout::glGlyphTop:
      o.setY(t.Top);
      o.setX(std::max((t.Left + t.Right - gw) / 2, t.Left));
      if (gh > 0) {
        o.ry() += 3;
        t.Top = o.y() + gh + w + 6;
      }
      break;
    case TGlyphLayout::glGlyphBottom:
      o.setX(std::max((t.Left + t.Right - gw) / 2, t.Left));
      o.setY(t.Bottom - gh);
      if (gh > 0) {
        o.setY(std::max(o.y() - 3, t.Top));
        t.Bottom = o.y() - (w + 6);
      }
      break;
  }
  // For horizontal scrolling the text area is cut to the height of the lines from firstLine_ to
  // the last non-blank one and centred; height 100 with three lines of 16 gives e = 52, trimming
  // 26 off each edge.
  if (direction_ == TScrollDirection::sdHorizontal) {
    int last = -1;
    for (int i = static_cast<int>(lines_.size()) - 1; i >= 0; --i)
      if (!lines_[i].trimmed().isEmpty()) {
        last = i;
        break;
      }
    const int e = HeightOf(t) - (last + 1 - firstLine_) * lineHeight_;
    if (e > 0) {
      t.Top += e / 2;
      t.Bottom -= e / 2;
    }
  }
  // A collapsed area becomes empty, so UpdateMemoryImage makes no image and ticks draw nothing.
  if (WidthOf(t) <= 0 || HeightOf(t) <= 0) t = TRect{};
  textRect_ = t;
  glyphOrigin_ = o;
}

void TSecretPanel::UpdateMemoryImage() {
  std::lock_guard lock(mutex_);
  // Leading blank lines are skipped; if every line is blank, firstLine_ equals the line count.
  firstLine_ = static_cast<int>(lines_.size());
  for (int i = 0; i < lines_.size(); ++i)
    if (!lines_[i].trimmed().isEmpty()) {
      firstLine_ = i;
      break;
    }
  const QFontMetrics fm(font());
  lineHeight_ = static_cast<uint8_t>(fm.height() + fm.leading());
  // The extra pixel leaves room for the offset shadow copy that PaintText draws.
  if (textStyle_ != TPanelBevel::bvNone) lineHeight_ = static_cast<uint8_t>(lineHeight_ + 1);
  RecalcDrawRect();
  // scrollLength_ is the tick count of one run: horizontally the widest line plus the area width,
  // so the text enters at the right and leaves fully at the left; vertically the area height plus
  // the lines' height, for example 100 + 5 × 16 = 180.
  if (direction_ == TScrollDirection::sdHorizontal) {
    int widest = 0;
    for (int i = firstLine_; i < lines_.size(); ++i)
      widest = std::max(widest, fm.horizontalAdvance(lines_[i]));
    scrollLength_ = widest + WidthOf(textRect_);
  } else {
    scrollLength_ = HeightOf(textRect_) + (static_cast<int>(lines_.size()) - firstLine_) * lineHeight_;
  }
  // Lines, font and colours are snapshotted under the lock so the timer thread never reads the
  // widget's own state.
  drawnLines_.assign(lines_.begin(), lines_.end());
  const QPalette& pal = QApplication::palette();
  imageFont_ = font();
  imageBack_ = classlib::ToQColor(color_, pal);
  imageText_ = palette().color(QPalette::WindowText);
  imageHighlight_ = classlib::ToQColor(classlib::clBtnHighlight, pal);
  memoryImage_ =
      textRect_.IsEmpty() ? QImage() : QImage(WidthOf(textRect_), HeightOf(textRect_), QImage::Format_RGB32);
  if (!memoryImage_.isNull()) memoryImage_.fill(imageBack_);
}

void TSecretPanel::TimerExpired(QObject*) {
  // The flag is copied before locking, so it stays readable even if a handler frees the panel
  // during this tick.
  const auto alive = alive_;
  std::unique_lock lock(mutex_);
  if (!active_) return;
  if (scrollPos_ < scrollLength_) {
    ++scrollPos_;
  } else if (cycled_) {
    scrollPos_ = 0;
  } else {
    // The end of a run is handed to the UI thread, which changes the children there.
    QMetaObject::invokeMethod(
        this, [this] { classlib::Guarded(this, [&] { Stop(); }); }, Qt::QueuedConnection);
    return;
  }
  if (!memoryImage_.isNull() && !PaintText(alive)) {
    // Freed from inside OnPaintClient: the lock went with the panel.
    (void)lock.release();
  }
}

bool TSecretPanel::PaintText(const std::shared_ptr<std::atomic<bool>>& alive) {
  if (drawnLines_.empty() || textRect_.IsEmpty()) return true;
  const TRect t = textRect_;
  // Drawn into a frame of its own, so a handler that frees the panel leaves nothing half drawn.
  QImage frame(memoryImage_.size(), QImage::Format_RGB32);
  {
    QPainter canvas(&frame);
    canvas.save();
    // Translating by the text area's origin lets PaintClient draw the same client background the
    // widget shows, aligned with the frame.
    canvas.translate(-t.Left, -t.Top);
    canvas.setBrush(imageBack_);
    PaintClient(canvas, paintRect_);
    canvas.restore();
    // OnPaintClient may have freed the panel; nothing of it may be touched after this.
    if (!*alive) return false;
    canvas.setFont(imageFont_);
    TRect r{0, 0, WidthOf(t), HeightOf(t)};
    if (direction_ == TScrollDirection::sdHorizontal) {
      // Horizontally the row starts at the right edge and moves left by scrollPos_, and is as wide
      // as the widest line. Vertically it starts at the bottom and rises; height 100 and
      // scrollPos_ 30 put the first line at y 70.
      r.Left = r.Right - scrollPos_;
      r.Right = r.Left + (scrollLength_ - WidthOf(t));
    } else {
      r.Top = r.Bottom - scrollPos_;
    }
    r.Bottom = r.Top + lineHeight_;
    int flags = Qt::TextSingleLine | Qt::TextDontClip | Qt::TextExpandTabs | Qt::AlignTop;
    flags |= alignment_ == TAlignment::taLeftJustify    ? Qt::AlignLeft
             : alignment_ == TAlignment::taRightJustify ? Qt::AlignRight
                                                        : Qt::AlignHCenter;
    const int count = static_cast<int>(drawnLines_.size());
    // The loop runs one row past the last line, drawing a blank row, and cuts each line to 255
    // characters.
    for (int i = firstLine_; i <= count; ++i) {
      const QString text = i == count ? QStringLiteral(" ") : drawnLines_[i].left(255);
      // Rows below the area end the loop; rows wholly above it are skipped.
      if (r.Top >= HeightOf(t)) break;
      if (r.Bottom > 0) {
        if (textStyle_ != TPanelBevel::bvNone) {
          TRect e = r;
          // The highlight copy sits 1 px down-right for lowered text and up-left for raised text,
          // under the text colour.
          const int d = textStyle_ == TPanelBevel::bvLowered ? 1 : -1;
          OffsetRect(e, d, d);
          canvas.setPen(imageHighlight_);
          canvas.drawText(e.ToQRect(), flags, text);
        }
        canvas.setPen(imageText_);
        canvas.drawText(r.ToQRect(), flags, text);
      }
      OffsetRect(r, 0, lineHeight_);
    }
  }
  memoryImage_ = frame;
  const QRect area = t.ToQRect();
  // The repaint is queued because widgets are only updated on the UI thread.
  QMetaObject::invokeMethod(
      this, [this, area] { update(area); }, Qt::QueuedConnection);
  return true;
}

void TSecretPanel::PaintClient(QPainter& canvas, const TRect& rect) {
  // A handler replaces the default fill, which uses the brush the caller set to the background
  // colour.
  if (OnPaintClient) {
    OnPaintClient(this, canvas, rect);
    return;
  }
  canvas.fillRect(rect.ToQRect(), canvas.brush());
}

void TSecretPanel::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  classlib::Guarded(this, [&] {
    TRect r = TRect::FromQRect(rect());
    auto bevel = [&](TPanelBevel kind) {
      if (kind == TPanelBevel::bvNone) return;
      const TColor tl = kind == TPanelBevel::bvLowered ? classlib::clBtnShadow : classlib::clBtnHighlight;
      const TColor br = kind == TPanelBevel::bvLowered ? classlib::clBtnHighlight : classlib::clBtnShadow;
      for (int i = 0; i < bevelWidth_; ++i) DrawBevelFrame(canvas, r, tl, br);
    };
    // The outer bevel, then borderWidth_ frames in the panel colour, then the inner bevel are each
    // drawn with r. The client is then clipped to r as those calls leave it.
    bevel(bevelOuter_);
    for (int i = 0; i < borderWidth_; ++i) DrawBevelFrame(canvas, r, color_, color_);
    bevel(bevelInner_);
    canvas.save();
    canvas.setClipRect(r.ToQRect());
    canvas.setBrush(classlib::ToQColor(color_, QApplication::palette()));
    PaintClient(canvas, r);
    canvas.restore();
    if (!active_) return;
    {
      std::lock_guard lock(mutex_);
      if (!memoryImage_.isNull()) canvas.drawImage(textRect_.Left, textRect_.Top, memoryImage_);
    }
    if (!glyph_.Empty()) {
      std::lock_guard lock(mutex_);
      // The glyph's place is recomputed under the lock, since the timer thread reads the same
      // layout fields.
      RecalcDrawRect();
      DrawBitmapTransparent(canvas, glyphOrigin_.x(), glyphOrigin_.y(), glyph_, glyph_.TransparentColor());
    }
  });
}

void TSecretPanel::StartPlay() {
  if (OnStartPlay) OnStartPlay(this);
}

void TSecretPanel::StopPlay() {
  if (OnStopPlay) OnStopPlay(this);
}

void TSecretPanel::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    {
      std::lock_guard lock(mutex_);
      // The position is rewound and active_ set before the layout is built, so the first tick
      // starts from 0.
      scrollPos_ = 0;
      active_ = true;
    }
    try {
      UpdateMemoryImage();
      timer_->SetEnabled(true);
      StartPlay();
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        active_ = false;
      }
      timer_->SetEnabled(false);
      throw;
    }
    hidden_.clear();
    // Only children visible now are hidden and remembered; QPointer skips any deleted before they
    // are shown again.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isHidden()) {
        hidden_.emplace_back(child);
        child->hide();
      }
  } else {
    {
      // Waits for a drawing in progress on the timer thread.
      std::lock_guard lock(mutex_);
      active_ = false;
      scrollPos_ = 0;
      memoryImage_ = QImage();
    }
    timer_->SetEnabled(false);
    const auto alive = alive_;
    StopPlay();
    // OnStopPlay may have freed the panel, so no children are shown and no repaint is asked.
    if (!*alive) return;
    for (const QPointer<QWidget>& child : hidden_)
      if (child) {
        child->show();
        child->update();
      }
    hidden_.clear();
  }
  update();
}

void TSecretPanel::Changed(bool restart) {
  // While inactive nothing is rebuilt; SetActive(true) rebuilds the layout anyway.
  if (!active_) return;
  if (restart) {
    std::lock_guard lock(mutex_);
    scrollPos_ = 0;
  }
  UpdateMemoryImage();
  update();
}

void TSecretPanel::SetAsyncDrawing(bool value) {
  if (value == asyncDrawing_) return;
  asyncDrawing_ = value;
  // Without async drawing the timer delivers synchronised ticks, so they run on the UI thread.
  timer_->SetSyncEvent(!value);
}

void TSecretPanel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  {
    std::lock_guard lock(mutex_);
    alignment_ = value;
  }
  if (active_) update();
}

void TSecretPanel::SetGlyph(const TBitmap& glyph) {
  {
    std::lock_guard lock(mutex_);
    glyph_ = glyph;
  }
  Changed(false);
}

void TSecretPanel::SetGlyphLayout(TGlyphLayout value) {
  if (value == glyphLayout_) return;
  glyphLayout_ = value;
  Changed(false);
}

void TSecretPanel::SetLines(const QStringList& lines) {
  lines_ = lines;
  Changed(true);
}

void TSecretPanel::SetDirection(TScrollDirection value) {
  if (value == direction_) return;
  {
    std::lock_guard lock(mutex_);
    direction_ = value;
  }
  Changed(true);
}

void TSecretPanel::SetTextStyle(TPanelBevel value) {
  if (value == textStyle_) return;
  {
    std::lock_guard lock(mutex_);
    textStyle_ = value;
  }
  Changed(false);
}

void TSecretPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  Changed(false);
  update();
}

void TSecretPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Changed(false);
  update();
}

void TSecretPanel::SetBevelWidth(int value) {
  // Bevel width is kept at least 1 and border width at least 0.
  bevelWidth_ = std::max(value, 1);
  Changed(false);
  update();
}

void TSecretPanel::SetBorderWidth(int value) {
  borderWidth_ = std::max(value, 0);
  Changed(false);
  update();
}

void TSecretPanel::SetColor(TColor value) {
  color_ = value;
  Changed(false);
  update();
}

void TSecretPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Changed(false);
}

void TSecretPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) Changed(false);
}

int TSecretPanel::ScrollPos() const {
  std::lock_guard lock(mutex_);
  return scrollPos_;
}

int TSecretPanel::ScrollLength() const {
  std::lock_guard lock(mutex_);
  return scrollLength_;
}

int TSecretPanel::LineHeight() const {
  std::lock_guard lock(mutex_);
  return lineHeight_;
}

TRect TSecretPanel::TextRect() const {
  std::lock_guard lock(mutex_);
  return textRect_;
}

QPoint TSecretPanel::GlyphOrigin() const {
  std::lock_guard lock(mutex_);
  return glyphOrigin_;
}

QImage TSecretPanel::MemoryImage() const {
  std::lock_guard lock(mutex_);
  // A deep copy, so the caller's image shares no data with the one ticks replace.
  return memoryImage_.copy();
}

}  // namespace kit
