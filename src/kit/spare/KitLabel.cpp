/*
 * Implements a Qt label that paints its caption twice, first offset in a shadow colour and then in
 * place, and can resize itself to fit. Setters store a value and then repaint, re-measure through
 * AdjustBounds, or both. AdjustBounds and Paint both go through DoDrawText and DrawShadowText,
 * measuring with DT_CALCRECT before drawing. Focus, mouse and enabled-state events keep
 * focusActive_, hot_ and pressing_ current, and the notify callbacks run inside classlib::Guarded.
 * A filter on the top-level window passes Alt+character presses to DialogChar.
 */
#include "kit/spare/KitLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace kit {

// The shadow is drawn first so the real text lies over it. A positive DrawText result is grown by
// s, so the reported height covers the shadow offset as well.
int DrawShadowText(QPainter& canvas, const QString& text, TRect& rect, unsigned format, uint8_t shadowSize,
                   QColor shadowColor, TShadowPosition shadowPos) {
  TRect textRect = rect, shadowRect = rect;
  // The caller has set the text colour on the pen. It is saved here so the second pass can draw in
  // that colour after the shadow pass.
  const QPen saved = canvas.pen();
  canvas.setPen(shadowColor);
  const int s = shadowSize;
  switch (shadowPos) {
    case TShadowPosition::spLeftTop:
      OffsetRect(shadowRect, -s, -s);
      break;
    case TShadowPosition::spLeftBottom:
      OffsetRect(shadowRect, -s, s);
      break;
    case TShadowPosition::spRightBottom:
      OffsetRect(shadowRect, s, s);
      break;
    case TShadowPosition::spRightTop:
      OffsetRect(shadowRect, s, -s);
      break;
  }
  int result = DrawText(canvas, text, shadowRect, format);
  if (result > 0) result += s;
  canvas.setPen(saved);
  DrawText(canvas, text, textRect, format);
  // The rectangle handed back is the union of both passes. For example, with s = 1 and
  // spRightBottom, a text rect ending at (50, 13) gives a union ending at (51, 14).
  rect = {std::min(textRect.Left, shadowRect.Left), std::min(textRect.Top, shadowRect.Top),
          std::max(textRect.Right, shadowRect.Right), std::max(textRect.Bottom, shadowRect.Bottom)};
  return result;
}

TKitCustomLabel::TKitCustomLabel(QWidget* owner) : QWidget(owner) {
  // A new label starts at 65 by 17 and never takes focus itself. The focusChanged connection keeps
  // focusActive_ in step with the application's focus.
  resize(65, 17);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

TKitCustomLabel::~TKitCustomLabel() = default;

void TKitCustomLabel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  update();
}

void TKitCustomLabel::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  AdjustBounds();
}

void TKitCustomLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
  // AdjustBounds returns at once when autoSize_ is off, so only auto-sized labels change size
  // here.
  AdjustBounds();
}

void TKitCustomLabel::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TKitCustomLabel::SetFocusControl(QWidget* control) {
  focusControl_ = control;
  if (control) {
    // Told when it goes, so the label never reaches a freed control.
    connect(control, &QObject::destroyed, this, [this, control] {
      // Each call adds a connection for its own control. The check lets a destroyed control clear
      // the link only while it is still the linked one or the pointer has already gone null.
      if (focusControl_ == control || focusControl_.isNull()) SetFocusControl(nullptr);
    });
  }
  if (showFocus_) update();
}

void TKitCustomLabel::SetLayout(TTextLayout value) {
  if (value == layout_) return;
  layout_ = value;
  update();
}

void TKitCustomLabel::SetShadowColor(TColor value) {
  if (value == shadowColor_) return;
  shadowColor_ = value;
  update();
}

void TKitCustomLabel::SetShadowSize(int value) {
  // The value is clamped before narrowing to a byte, so 300 becomes 255 and -4 becomes 0. The
  // shadow size changes the measured extent, so bounds are recomputed.
  const auto v = static_cast<uint8_t>(std::clamp(value, 0, 255));
  if (v == shadowSize_) return;
  shadowSize_ = v;
  AdjustBounds();
  update();
}

void TKitCustomLabel::SetShadowPos(TShadowPosition value) {
  if (value == shadowPos_) return;
  shadowPos_ = value;
  update();
}

void TKitCustomLabel::SetShowAccelChar(bool value) {
  if (value == showAccelChar_) return;
  showAccelChar_ = value;
  update();
}

void TKitCustomLabel::SetShowFocus(bool value) {
  if (value == showFocus_) return;
  showFocus_ = value;
  update();
}

void TKitCustomLabel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
}

void TKitCustomLabel::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  AdjustBounds();
}

void TKitCustomLabel::SetLeftMargin(int value) {
  // Negative margins are treated as 0.
  value = std::max(value, 0);
  if (value == leftMargin_) return;
  leftMargin_ = value;
  AdjustBounds();
  update();
}

void TKitCustomLabel::SetRightMargin(int value) {
  value = std::max(value, 0);
  if (value == rightMargin_) return;
  rightMargin_ = value;
  AdjustBounds();
  update();
}

TColor TKitCustomLabel::GetDefaultFontColor() const {
  return classlib::FromQColor(palette().color(QPalette::WindowText));
}

void TKitCustomLabel::DoDrawText(QPainter& canvas, TRect& rect, unsigned flags) {
  QString text = GetLabelCaption();
  // When measuring, an empty caption or a lone prefix "&" gets a space, so the measure still
  // yields one line's height instead of nothing.
  if ((flags & DT_CALCRECT) && (text.isEmpty() || (showAccelChar_ && text == QLatin1String("&"))))
    text += QLatin1Char(' ');
  if (!showAccelChar_) flags |= DT_NOPREFIX;
  canvas.setFont(font());
  const QPalette& pal = QApplication::palette();
  TColor fontColor = GetDefaultFontColor();
  TColor shadow = shadowColor_;
  uint8_t size = shadowSize_;
  TShadowPosition pos = shadowPos_;
  // Disabled text is grey with a highlight shadow. With no shadow set and NewStyleControls on, a
  // one-pixel right-bottom shadow gives the embossed look.
  if (!isEnabled()) {
    fontColor = classlib::clGrayText;
    shadow = classlib::clBtnHighlight;
    if (size == 0 && NewStyleControls) {
      size = 1;
      pos = TShadowPosition::spRightBottom;
    }
  }
  canvas.setPen(classlib::ToQColor(fontColor, pal));
  DrawShadowText(canvas, text, rect, flags, size, classlib::ToQColor(shadow, pal), pos);
}

void TKitCustomLabel::Paint(QPainter& canvas) {
  // This clears a press held across disabling, so a later release cannot fire OnClick.
  if (!isEnabled()) pressing_ = false;
  const TRect client = TRect::FromQRect(rect());
  if (!transparent_) canvas.fillRect(rect(), classlib::ToQColor(color_, QApplication::palette()));
  // The text area is inset by each margin plus one pixel.
  TRect r{client.Left + leftMargin_ + 1, client.Top, client.Right - rightMargin_ - 1, client.Bottom};
  unsigned flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0);
  flags |= alignment_ == TAlignment::taRightJustify ? DT_RIGHT
           : alignment_ == TAlignment::taCenter     ? DT_CENTER
                                                    : 0;
  // For centred or bottom layouts, the first call overwrites r with the measured extent. Then the
  // horizontal span is restored and r is shifted down. For example, with height 40 and a measured
  // Bottom of 14, tlCenter moves it down 13 and tlBottom moves it down 26.
  if (layout_ != TTextLayout::tlTop) {
    DoDrawText(canvas, r, flags | DT_CALCRECT);
    r.Left = client.Left + leftMargin_;
    r.Right = client.Right - rightMargin_;
    const int dy = layout_ == TTextLayout::tlBottom ? height() - r.Bottom : (height() - r.Bottom) / 2;
    OffsetRect(r, 0, dy);
  }
  DoDrawText(canvas, r, flags);
  // The frame appears only with ShowFocus on, a linked control, and that control holding focus. It
  // is widened one pixel on each side.
  if (showFocus_ && focusControl_ && focusActive_) {
    InflateRect(r, 1, 0);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = r.ToQRect();
    focus.backgroundColor = classlib::ToQColor(color_, QApplication::palette());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &canvas, this);
  }
}

void TKitCustomLabel::AdjustBounds() {
  if (!autoSize_) return;
  // Measuring uses a painter on a 1x1 image, so it can run outside a paint event.
  QImage screen(1, 1, QImage::Format_RGB32);
  QPainter canvas(&screen);
  TRect r{leftMargin_ + 1, 0, width() - rightMargin_ - 1, height()};
  DoDrawText(canvas, r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
  // The margins are added back to the measured text, which gives the widget's new width as
  // r.Right.
  r.Left -= leftMargin_ + 1;
  r.Right += rightMargin_ + 1;
  int left = x();
  // A right-justified label keeps its right edge. For example, with width 100 and a new width of
  // 60, x moves right by 40.
  if (alignment_ == TAlignment::taRightJustify) left += width() - r.Right;
  setGeometry(left, y(), std::max(r.Right, 0), std::max(r.Bottom, 0));
}

bool TKitCustomLabel::DialogChar(QChar key) {
  if (!focusControl_ || !isEnabled() || !showAccelChar_) return false;
  const QString caption = GetLabelCaption();
  QChar accel;
  // The first single "&" marks the accelerator, and "&&" is skipped as a literal ampersand. So
  // "Save && &Quit" yields Q. A trailing "&" has no following character and yields none.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    accel = caption[i + 1];
    break;
  }
  if (accel.isNull() || accel.toUpper() != key.toUpper()) return false;
  // The key is compared without case, and focus passes only to a control that is enabled, visible
  // and accepts focus.
  if (!focusControl_->isEnabled() || !focusControl_->isVisible() ||
      focusControl_->focusPolicy() == Qt::NoFocus)
    return false;
  focusControl_->setFocus(Qt::ShortcutFocusReason);
  return true;
}

void TKitCustomLabel::FocusChanged(QWidget* now) {
  const bool active = focusControl_ && focusControl_ == now;
  if (active == focusActive_) return;
  focusActive_ = active;
  if (showFocus_) update();
}

void TKitCustomLabel::UpdateTracking() {
  const QPoint p = mapFromGlobal(QCursor::pos());
  // Hot means enabled, visible, under the cursor and in the foreground task. Enter or leave fires
  // only when this changes.
  const bool now = isEnabled() && isVisible() && rect().contains(p) && IsForegroundTask();
  if (now == hot_) return;
  hot_ = now;
  classlib::Guarded(this, [&] { hot_ ? MouseEnter() : MouseLeave(); });
}

void TKitCustomLabel::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TKitCustomLabel::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TKitCustomLabel::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  classlib::Guarded(this, [&] { Paint(canvas); });
}

void TKitCustomLabel::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && isEnabled()) pressing_ = true;
}

void TKitCustomLabel::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The press state is read before it is cleared. OnClick fires only when a press started here and
  // was released inside the label.
  const bool wasPressing = pressing_;
  if (event->button() == Qt::LeftButton) pressing_ = false;
  if (wasPressing && rect().contains(event->position().toPoint()))
    classlib::Guarded(this, [&] {
      if (OnClick) OnClick(this);
    });
  UpdateTracking();
}

void TKitCustomLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  classlib::Guarded(this, [&] {
    if (OnDblClick) OnDblClick(this);
  });
}

void TKitCustomLabel::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!hot_ && isEnabled() && IsForegroundTask()) {
    hot_ = true;
    classlib::Guarded(this, [&] { MouseEnter(); });
  }
}

void TKitCustomLabel::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // While a press is held, leaving does not clear hot_. The release then settles the state through
  // UpdateTracking.
  if (hot_ && isEnabled() && !pressing_) {
    hot_ = false;
    classlib::Guarded(this, [&] { MouseLeave(); });
  }
}

void TKitCustomLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) UpdateTracking();
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TKitCustomLabel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  WatchWindow();
  UpdateTracking();
}

void TKitCustomLabel::WatchWindow() {
  QWidget* w = window();
  // The filter follows the label's current top-level window and moves off the old one. A label
  // that is its own window installs no filter.
  if (w == watchedWindow_ || w == this) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = w;
  w->installEventFilter(this);
}

bool TKitCustomLabel::eventFilter(QObject* watched, QEvent* event) {
  // Alt with a character anywhere in the window is the form's accelerator key.
  if (watched == watchedWindow_ &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty() && isVisible()) {
      // ShortcutOverride is let through unhandled, and only the KeyPress itself can trigger the
      // accelerator. The press is consumed only when DialogChar moved focus.
      if (event->type() == QEvent::ShortcutOverride) return false;
      if (DialogChar(key->text().front())) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kit
