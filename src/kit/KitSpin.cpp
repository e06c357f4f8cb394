/*
 * Three Qt widgets for stepping a number. A two-part spin button draws its halves, split by a
 * diagonal, into three cached images, one per pressed state, and calls its top or bottom handler
 * on a press and then repeatedly from a timer. An up-down widget wraps two auto-repeating tool
 * buttons. A numeric line edit hosts one of the two and filters keys by value type; either control
 * leads to Step, which changes the value by the increment, clamps it to the bounds, rewrites the
 * text and raises OnChange once.
 */
#include "kit/KitSpin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "classlib/Graphics.h"
#include "classlib/NumText.h"

namespace kit {

namespace {

// The integer nearest to v, ties to even (the processor's default rounding).
int RoundEven(double v) {
  // For example 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int>(std::nearbyint(v));
}

// Pixels on an image as the platform draws them: lines leave out their end point.
struct Pixels {
  QImage& image;
  void Set(int x, int y, QRgb c) {
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) image.setPixel(x, y, c);
  }
  void Line(int x1, int y1, int x2, int y2, QRgb c) {
    // Bresenham stepping, run max(dx, dy) times, so the end point is never set and a zero-length
    // line sets nothing: Line(0,0,3,0) sets (0,0), (1,0) and (2,0).
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx - dy;
    for (int steps = std::max(dx, dy); steps > 0; --steps) {
      Set(x1, y1, c);
      const int e2 = 2 * err;
      if (e2 > -dy) err -= dy, x1 += sx;
      if (e2 < dx) err += dx, y1 += sy;
    }
  }
  void Polyline(std::initializer_list<QPoint> points, QRgb c) {
    // prev points into the initializer list's array, which lives for the whole call.
    const QPoint* prev = nullptr;
    for (const QPoint& p : points) {
      if (prev) Line(prev->x(), prev->y(), p.x(), p.y(), c);
      prev = &p;
    }
  }
  // The glyph with its transparent colour (its bottom-left pixel) replaced by the brush.
  void BrushCopy(int left, int top, const QImage& glyph, QRgb brush) {
    if (glyph.isNull()) return;
    // Any pixel equal to the bottom-left one takes the brush colour, wherever it lies in the
    // glyph.
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    for (int y = 0; y < glyph.height(); ++y)
      for (int x = 0; x < glyph.width(); ++x) {
        const QRgb p = glyph.pixel(x, y);
        Set(left + x, top + y, p == transparent ? brush : p);
      }
  }
};

// Each row must hold six characters; '#' is black and anything else white. In both default glyphs
// the bottom-left is '.', so their white background becomes the button face in BrushCopy.
QImage ArrowImage(const char* const rows[6]) {
  QImage image(6, 6, QImage::Format_RGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) image.setPixel(x, y, rows[y][x] == '#' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return image;
}

}  // namespace

// ---------------------------------------------------------------- spin button

TKitSpinButton::TKitSpinButton(QWidget* parent)
    : QWidget(parent), upGlyph_(DefaultUpGlyph()), downGlyph_(DefaultDownGlyph()) {
  resize(20, 20);
}

TKitSpinButton::~TKitSpinButton() = default;

QImage TKitSpinButton::DefaultUpGlyph() {
  static const char* const rows[6] = {"..##..", ".####.", "######", "..##..", "..##..", "..##.."};
  return ArrowImage(rows);
}

QImage TKitSpinButton::DefaultDownGlyph() {
  static const char* const rows[6] = {"..##..", "..##..", "..##..", "######", ".####.", "..##.."};
  return ArrowImage(rows);
}

void TKitSpinButton::SetUpGlyph(const QImage& glyph) {
  // A null image restores the default glyph.
  upGlyph_ = glyph.isNull() ? DefaultUpGlyph() : glyph;
  GlyphChanged();
}

void TKitSpinButton::SetDownGlyph(const QImage& glyph) {
  downGlyph_ = glyph.isNull() ? DefaultDownGlyph() : glyph;
  GlyphChanged();
}

void TKitSpinButton::GlyphChanged() {
  // redraw_ makes the next paintEvent rebuild all three cached images, even if the size has not
  // changed.
  redraw_ = true;
  update();
}

void TKitSpinButton::SetDown(TSpinButtonState state) {
  if (state == down_) return;
  down_ = state;
  // repaint paints at once rather than queueing, so the new state shows before control returns.
  repaint();
}

// The diagonal runs from the bottom-left (0, height) to the top-right (width, 0), and points below
// it are the lower half. At 20 by 20, (15, 10) gives 10 > 20 - 15 = 5, so it is lower.
bool TKitSpinButton::InLowerHalf(int width, int height, int x, int y) {
  // At width 0 the only point across is x = 0, where the diagonal stands at the bottom.
  const double slope = width > 0 ? static_cast<double>(height) / width : 0.0;
  return y > height - slope * x;
}

bool TKitSpinButton::OverButton(int x, int y) const {
  // The bounds are inclusive, so the pixel column at x = width() and the row at y = height() still
  // count as over the button.
  return x >= 0 && x <= width() && y >= 0 && y <= height();
}

QImage TKitSpinButton::DrawBitmap(int w, int h, TSpinButtonState state, const QImage& upGlyph,
                                  const QImage& downGlyph, const QPalette& palette) {
  // A zero or negative size yields a null image.
  if (w <= 0 || h <= 0) return QImage();
  QImage image(w, h, QImage::Format_RGB32);
  const QRgb face = classlib::ToQColor(classlib::clBtnFace, palette).rgb();
  const QRgb frame = classlib::ToQColor(classlib::clWindowFrame, palette).rgb();
  const QRgb shadow = classlib::ToQColor(classlib::clBtnShadow, palette).rgb();
  const QRgb highlight = classlib::ToQColor(classlib::clBtnHighlight, palette).rgb();
  Pixels px{image};
  image.fill(face);
  // The outline and the split diagonal.
  px.Polyline({{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}}, frame);
  // The end points lie off the image; Set drops them, so the line crosses from corner to corner.
  px.Line(-1, h, w, -1, frame);
  // Upper half.
  px.Polyline({{1, h - 4}, {1, 1}, {w - 3, 1}}, state == sbTopDown ? shadow : highlight);
  if (state != sbTopDown) px.Line(1, h - 3, w - 2, 0, shadow);
  // Lower half.
  px.Polyline({{2, h - 2}, {w - 2, h - 2}, {w - 2, 1}}, state == sbBottomDown ? highlight : shadow);
  px.Line(2, h - 2, w - 1, 1, state == sbBottomDown ? shadow : highlight);
  // The arrows; the upper one moves when pressed.
  const int d = state == sbTopDown ? 2 : 1;
  // Each arrow is centred on its half's quarter point. At 20 by 20 with a 6-pixel glyph, the upper
  // one starts at RoundEven(5 - 3) + 1 = 3, or 4 when pressed, and the lower one at RoundEven(15 -
  // 3) - 1 = 11.
  px.BrushCopy(RoundEven(w / 4.0 - upGlyph.width() / 2.0) + d,
               RoundEven(h / 4.0 - upGlyph.height() / 2.0) + d, upGlyph, face);
  px.BrushCopy(RoundEven(3 * w / 4.0 - downGlyph.width() / 2.0) - 1,
               RoundEven(3 * h / 4.0 - downGlyph.height() / 2.0) - 1, downGlyph, face);
  if (state == sbBottomDown) px.Line(3, h - 2, w - 1, 2, shadow);
  return image;
}

void TKitSpinButton::paintEvent(QPaintEvent*) {
  // A disabled button drops any drag in progress.
  if (!isEnabled()) dragging_ = false;
  // All three images are rebuilt together, so checking the size of one of them is enough.
  if (images_[sbNotDown].size() != size() || redraw_) {
    for (TSpinButtonState s : {sbTopDown, sbBottomDown, sbNotDown})
      images_[s] = DrawBitmap(width(), height(), s, upGlyph_, downGlyph_, palette());
  }
  redraw_ = false;
  QPainter painter(this);
  painter.drawImage(0, 0, images_[down_]);
}

void TKitSpinButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Both the colours and the disabled look depend on these changes, so the cache is redrawn.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) GlyphChanged();
}

void TKitSpinButton::TopClick() {
  if (!OnTopClick) return;
  OnTopClick(this);
  // Unless the left button is still held, the half pops back up without a repaint.
  if (!leftDown_) down_ = sbNotDown;
}

void TKitSpinButton::BottomClick() {
  if (!OnBottomClick) return;
  OnBottomClick(this);
  if (!leftDown_) down_ = sbNotDown;
}

void TKitSpinButton::MouseDown(int x, int y) {
  if (!isEnabled()) return;
  // Focus moves to the linked control before the click handler runs.
  if (focusControl_ && focusControl_->focusPolicy() != Qt::NoFocus && focusControl_->isEnabled() &&
      !focusControl_->hasFocus())
    focusControl_->setFocus(Qt::MouseFocusReason);
  // A new press starts only when neither half is down; otherwise the press only resumes dragging.
  if (down_ == sbNotDown) {
    lastDown_ = sbNotDown;
    if (InLowerHalf(width(), height(), x, y)) {
      down_ = sbBottomDown;
      BottomClick();
    } else {
      down_ = sbTopDown;
      TopClick();
    }
    // lastDown_ remembers the pressed half, so mouseMoveEvent can press it again when the pointer
    // returns.
    if (down_ != lastDown_) {
      lastDown_ = down_;
      repaint();
    }
    // The timer is made once, owned by the button, and its timeout runs through classlib::Guarded.
    if (!timer_) {
      timer_ = new QTimer(this);
      connect(timer_, &QTimer::timeout, this,
              [this] { classlib::Guarded(this, [this] { TimerExpired(); }); });
    }
    // The first repeat comes after 400 ms and TimerExpired then shortens the interval to 100 ms.
    // Holding for one second fires the press click and seven repeats, at 400, 500, …, 1000 ms.
    timer_->setInterval(400);
    timer_->start();
  }
  dragging_ = true;
}

void TKitSpinButton::TimerExpired() {
  if (timer_) timer_->setInterval(100);
  // The timer keeps running, but it clicks only while a half is down, a drag is on and the left
  // button is held. Dragging off the button therefore pauses the repeats.
  if (down_ == sbNotDown || !dragging_ || !leftDown_) return;
  try {
    if (down_ == sbBottomDown)
      BottomClick();
    else
      TopClick();
  } catch (...) {
    // The timer stops so a failing handler is not called again, and the exception goes on to the
    // caller.
    if (timer_) timer_->stop();
    throw;
  }
}

void TKitSpinButton::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // leftDown_ is set before MouseDown, so the click handlers see the button as held and the half
  // stays down.
  leftDown_ = true;
  const QPoint p = event->position().toPoint();
  try {
    MouseDown(p.x(), p.y());
  } catch (...) {
    // The button is left released and silent.
    dragging_ = false;
    down_ = lastDown_ = sbNotDown;
    if (timer_) timer_->stop();
    update();
    classlib::Application().HandleException(this);
  }
}

void TKitSpinButton::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!dragging_) return;
  const QPoint p = event->position().toPoint();
  TSpinButtonState next = down_;
  if (OverButton(p.x(), p.y())) {
    const TSpinButtonState half = InLowerHalf(width(), height(), p.x(), p.y()) ? sbBottomDown : sbTopDown;
    // Moving onto the other half never presses it: press the top, drag to the bottom and nothing
    // is down; drag back and the top is down again.
    if (down_ != half) next = lastDown_ == half ? half : sbNotDown;
  } else {
    next = sbNotDown;
  }
  if (next != down_) {
    down_ = next;
    repaint();
  }
}

void TKitSpinButton::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // leftDown_ is cleared on every left release, dragging or not.
  if (event->button() == Qt::LeftButton) leftDown_ = false;
  if (!dragging_) return;
  dragging_ = false;
  const QPoint p = event->position().toPoint();
  // Released outside, down_ is already sbNotDown from mouseMoveEvent; lastDown_ stays set until
  // the next press resets it.
  if (OverButton(p.x(), p.y())) {
    down_ = lastDown_ = sbNotDown;
    repaint();
  }
}

// ---------------------------------------------------------------- up-down

TKitUpDown::TKitUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* b : {up_, down_}) {
    // Auto-repeat sends clicked again while held, and NoFocus keeps the focus on the edit.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { classlib::Guarded(this, [this] { Click(btNext); }); });
  connect(down_, &QToolButton::clicked, this, [this] { classlib::Guarded(this, [this] { Click(btPrev); }); });
}

TKitUpDown::~TKitUpDown() {
  // The handler is dropped first, so clicks during the children's destruction find none.
  OnClick = nullptr;
}

void TKitUpDown::Click(TUDBtnType button) {
  // A click that arrives while a handler runs is ignored. Reset clears the flag on every exit,
  // including a throw.
  if (inClick_) return;
  inClick_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inClick_};
  if (OnClick) OnClick(this, button);
}

void TKitUpDown::resizeEvent(QResizeEvent*) {
  // On an odd height the lower button gets the extra pixel: 21 gives 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

// ---------------------------------------------------------------- spin edit

TKitSpinEdit::TKitSpinEdit(QWidget* parent) : QLineEdit(parent) {
  setText(QStringLiteral("0"));
  // Dropped text would pass by the key filter.
  setAcceptDrops(false);
  connect(this, &QLineEdit::textChanged, this, [this] { classlib::Guarded(this, [this] { Change(); }); });
  // Layouts keep the field tall enough for its text.
  setMinimumHeight(GetMinHeight());
  // The button is built now, before any resize, and placed again on each resizeEvent.
  RecreateButton();
}

TKitSpinEdit::~TKitSpinEdit() {
  // destroying_ stops RecreateButton from building a new button, and changing_ silences Change,
  // while the buttons are deleted before the base class goes.
  destroying_ = true;
  changing_ = true;
  delete buttonWindow_;
  delete upDown_;
}

int TKitSpinEdit::StandardButtonWidth() {
  // The style's scroll bar width, but never more than 15 pixels.
  return std::min(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent), 15);
}

void TKitSpinEdit::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  const Qt::Alignment h = alignment == taRightJustify ? Qt::AlignRight
                          : alignment == taCenter     ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
  setAlignment(h | Qt::AlignVCenter);
}

void TKitSpinEdit::SetArrowKeys(bool value) {
  arrowKeys_ = value;
  ResizeButton();
}

void TKitSpinEdit::SetButtonKind(TSpinButtonKind kind) {
  const TSpinButtonKind old = buttonKind_;
  buttonKind_ = kind;
  // The old stored kind is compared with the effective kind from GetButtonKind, and the button is
  // rebuilt only when that changes.
  if (old != GetButtonKind()) {
    RecreateButton();
    ResizeButton();
    SetEditRect();
  }
}

void TKitSpinEdit::SetDecimal(int decimal) {
  // Reformatting shows the new number of decimals: with 3, "1.5" becomes "1.500".
  decimal = std::clamp(decimal, 0, 255);
  if (decimal == decimal_) return;
  decimal_ = decimal;
  SetValue(GetValue());
}

void TKitSpinEdit::SetMaxLength(int length) {
  maxLength_ = std::max(length, 0);
  // Zero means no limit, passed to QLineEdit as 32767.
  setMaxLength(maxLength_ == 0 ? 32767 : maxLength_);
}

// Text that does not parse gives the lower bound: as is for floats, truncated for integers. Hex
// text is parsed with a "$" in front. Empty text also gives the lower bound.
double TKitSpinEdit::GetValue() const {
  const std::string t = text().toStdString();
  switch (valueType_) {
    case vtFloat: {
      double v = 0;
      if (classlib::TryStrToFloat(t, v)) return v;
      return minValue_;
    }
    case vtHex: {
      int32_t v = 0;
      if (classlib::TryStrToInt("$" + t, v)) return v;
      break;
    }
    case vtInt: {
      int32_t v = 0;
      if (classlib::TryStrToInt(t, v)) return v;
      break;
    }
  }
  return std::trunc(minValue_);
}

double TKitSpinEdit::CheckValue(double value) const {
  // Equal bounds, such as both 0, mean no limits at all.
  if (maxValue_ == minValue_) return value;
  if (value < minValue_) return minValue_;
  if (value > maxValue_) return maxValue_;
  return value;
}

void TKitSpinEdit::SetValue(double value) {
  const double v = CheckValue(value);
  std::string t;
  if (valueType_ == vtFloat) {
    t = classlib::FloatToStrF(v, classlib::TFloatFormat::ffFixed, 15, decimal_);
  } else {
    // Integer texts hold 32 bits: larger values stop at the range's ends.
    const double r =
        std::isnan(v) ? 0.0 : std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX));
    const auto n = static_cast<int32_t>(r);
    // A negative value is passed to IntToHex as its 32-bit pattern: -1 as 4294967295.
    t = valueType_ == vtHex ? classlib::IntToHex(static_cast<uint32_t>(n), 1) : classlib::IntToStr(n);
  }
  setText(QString::fromStdString(t));
}

int32_t TKitSpinEdit::GetAsInteger() const {
  const double v = GetValue();
  if (std::isnan(v)) return 0;
  // This truncates toward zero, unlike SetValue's rounding: 2.7 gives 2 and -2.7 gives -2.
  return static_cast<int32_t>(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

void TKitSpinEdit::SetValueType(TValueType type) {
  if (type == valueType_) return;
  valueType_ = type;
  // The text is reformatted under the new type first. The increment is then rounded for integer
  // types, and a result of 0 becomes 1, so 0.4 steps by 1.
  SetValue(GetValue());
  if (type == vtInt || type == vtHex) {
    increment_ = std::nearbyint(increment_);
    if (increment_ == 0) increment_ = 1;
  }
}

void TKitSpinEdit::Change() {
  // Texts set while changing_ is on raise no OnChange.
  if (!changing_ && OnChange) OnChange(this);
}

void TKitSpinEdit::Step(bool up, QObject* sender) {
  (void)sender;
  if (isReadOnly()) {
    QApplication::beep();
    return;
  }
  const QString old = text();
  // changing_ silences the textChanged call to Change inside SetValue and is cleared again even on
  // a throw. Change then runs once, and only if the text differs ignoring case: stepping up at the
  // upper bound leaves the text alone, so only OnTopClick fires.
  changing_ = true;
  try {
    SetValue(GetValue() + (up ? increment_ : -increment_));
  } catch (...) {
    changing_ = false;
    throw;
  }
  changing_ = false;
  if (text().compare(old, Qt::CaseInsensitive) != 0) {
    setModified(true);
    Change();
  }
  if (const classlib::TNotifyEvent handler = up ? OnTopClick : OnBottomClick) handler(this);
}

void TKitSpinEdit::UpClick(QObject* sender) {
  Step(true, sender);
}

void TKitSpinEdit::DownClick(QObject* sender) {
  Step(false, sender);
}

bool TKitSpinEdit::IsValidChar(QChar key) const {
  const char16_t code = key.unicode();
  // Signs and digits pass anywhere in the text. Floats also allow one decimal separator and one E,
  // and hex allows A–F in either case.
  bool valid = code == '+' || code == '-' || (code >= '0' && code <= '9');
  if (valueType_ == vtFloat) {
    const QChar sep = QLatin1Char(classlib::DecimalSeparator());
    if (key == sep && !text().contains(sep)) valid = true;
    if ((code == 'e' || code == 'E') && !text().toUpper().contains(QLatin1Char('E'))) valid = true;
  }
  if (valueType_ == vtHex && ((code >= 'A' && code <= 'F') || (code >= 'a' && code <= 'f'))) valid = true;
  // Control characters pass, and so does U+007F, the text X11 gives the Delete key.
  valid = valid || code < 32 || code == 127;
  // With the editor off, only control characters other than backspace pass, such as Ctrl+C's code
  // 3.
  if (!editorEnabled_ && valid && (code >= 32 || code == 8)) valid = false;
  return valid;
}

void TKitSpinEdit::keyPressEvent(QKeyEvent* event) {
  try {
    int key = event->key();
    if (OnKeyDown) OnKeyDown(this, key, event->modifiers());
    // The key is read again after OnKeyDown, and a zero key is swallowed.
    if (key == 0) return event->accept();
    // With arrowKeys_ on, Up and Down step the value and never reach the line edit.
    if (arrowKeys_ && (key == Qt::Key_Up || key == Qt::Key_Down)) {
      if (key == Qt::Key_Up)
        UpClick(this);
      else
        DownClick(this);
      return event->accept();
    }
    // Paste and cut shortcuts are swallowed when ClipboardEditAllowed returns false.
    if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && !ClipboardEditAllowed())
      return event->accept();
    const QString typed = event->text();
    // OnKeyPress may change the character: a null one swallows the key, and a different one is
    // inserted in place of the typed one.
    if (typed.size() == 1) {
      QChar ch = typed[0];
      if (!IsValidChar(ch)) {
        QApplication::beep();
        return event->accept();
      }
      if (OnKeyPress) {
        OnKeyPress(this, ch);
        if (ch.isNull()) return event->accept();
        if (ch != typed[0]) {
          insert(QString(ch));
          return event->accept();
        }
      }
    } else if (typed.size() > 1) {
      for (QChar ch : typed)
        if (!IsValidChar(ch)) {
          QApplication::beep();
          return event->accept();
        }
    }
  } catch (...) {
    // An exception from any handler is reported and the key is swallowed.
    classlib::Application().HandleException(this);
    return event->accept();
  }
  // Enter and Escape go on to the form, whose default and cancel buttons act on them.
  QLineEdit::keyPressEvent(event);
}

void TKitSpinEdit::keyReleaseEvent(QKeyEvent* event) {
  int key = event->key();
  classlib::Guarded(this, [&] {
    if (OnKeyUp) OnKeyUp(this, key, event->modifiers());
  });
  if (key == 0) return event->accept();
  QLineEdit::keyReleaseEvent(event);
}

void TKitSpinEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Focus by mouse keeps the caret where the click put it; with autoSelect_ off, any selection is
  // cleared.
  if (autoSelect_ && event->reason() != Qt::MouseFocusReason)
    selectAll();
  else if (!autoSelect_)
    deselect();
  classlib::Guarded(this, [this] {
    if (OnEnter) OnEnter(this);
  });
}

void TKitSpinEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  classlib::Guarded(this, [this] {
    if (OnExit) OnExit(this);
    // Leaving the field clamps and reformats a value beyond the bounds.
    const double v = GetValue();
    if (CheckValue(v) != v) SetValue(v);
  });
}

void TKitSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // The resize that follows comes back here at the minimum height and places the button then.
  if (height() < GetMinHeight()) {
    resize(width(), GetMinHeight());
    return;
  }
  ResizeButton();
  SetEditRect();
}

void TKitSpinEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange ||
      event->type() == QEvent::StyleChange) {
    // Only a font change alters the minimum height; the other changes pass the enabled state to
    // the buttons and lay them out again.
    if (event->type() == QEvent::FontChange) setMinimumHeight(GetMinHeight());
    if (upDown_) upDown_->setEnabled(isEnabled());
    if (button_) button_->setEnabled(isEnabled());
    ResizeButton();
    SetEditRect();
  }
}

void TKitSpinEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  classlib::Guarded(this, [&] {
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
  });
}

void TKitSpinEdit::mouseMoveEvent(QMouseEvent* event) {
  QLineEdit::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  classlib::Guarded(this, [&] {
    if (OnMouseMove) OnMouseMove(this, event->button(), event->modifiers(), p.x(), p.y());
  });
}

void TKitSpinEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection: not into a field that takes no typing.
  if (event->button() == Qt::MiddleButton && !ClipboardEditAllowed()) return event->accept();
  QLineEdit::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  classlib::Guarded(this, [&] {
    // OnClick fires only for a left release inside the field; OnMouseUp fires for every release.
    if (event->button() == Qt::LeftButton && rect().contains(p) && OnClick) OnClick(this);
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
  });
}

void TKitSpinEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  classlib::Guarded(this, [this] {
    if (OnDblClick) OnDblClick(this);
  });
}

void TKitSpinEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // With clipboard edits not allowed, Qt's standard paste, cut and delete actions are disabled by
  // their object names.
  if (!ClipboardEditAllowed())
    for (QAction* action : menu->actions())
      if (action->objectName() == QLatin1String("edit-paste") ||
          action->objectName() == QLatin1String("edit-cut") ||
          action->objectName() == QLatin1String("edit-delete"))
        action->setEnabled(false);
  menu->exec(event->globalPos());
  // The menu is deleted as soon as exec returns.
  delete menu;
}

void TKitSpinEdit::RecreateButton() {
  // A button is never rebuilt while the edit is being destroyed.
  if (destroying_) return;
  delete buttonWindow_;  // with the spin button in it
  buttonWindow_ = nullptr;
  button_ = nullptr;
  delete upDown_;
  upDown_ = nullptr;
  // The standard kind uses the up-down pair; every other kind puts a square spin button, as wide
  // as the edit is high, in a holder widget.
  if (GetButtonKind() == bkStandard) {
    upDown_ = new TKitUpDown(this);
    upDown_->setGeometry(0, 0, StandardButtonWidth(), height());
    // The handlers capture this; the buttons are children of the edit and are deleted with it.
    upDown_->OnClick = [this](QObject* sender, TKitUpDown::TUDBtnType b) { UpDownClick(sender, b); };
    upDown_->show();
  } else {
    buttonWindow_ = new QWidget(this);
    buttonWindow_->setGeometry(0, 0, height(), height());
    button_ = new TKitSpinButton(buttonWindow_);
    // Pressing the spin button moves the focus to the edit.
    button_->SetFocusControl(this);
    button_->OnTopClick = [this](QObject* sender) { UpClick(sender); };
    button_->OnBottomClick = [this](QObject* sender) { DownClick(sender); };
    button_->setGeometry(buttonWindow_->rect());
    buttonWindow_->show();
  }
  ResizeButton();
}

void TKitSpinEdit::UpDownClick(QObject* sender, TKitUpDown::TUDBtnType button) {
  // The up-down buttons take no focus, so the edit takes it here before stepping.
  if (focusPolicy() != Qt::NoFocus && isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  if (button == TKitUpDown::btNext)
    UpClick(sender);
  else
    DownClick(sender);
}

void TKitSpinEdit::ResizeButton() {
  // The button sits inside the frame at the right edge. With height 22 and frame 2, inner is 18,
  // so the spin button is 18 by 18 at x = width() - 20.
  const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
  const int inner = std::max(height() - 2 * frame, 0);
  if (upDown_) {
    const int w = StandardButtonWidth();
    upDown_->setGeometry(width() - frame - w, frame, w, inner);
  } else if (buttonWindow_) {
    buttonWindow_->setGeometry(width() - frame - inner, frame, inner, inner);
    button_->setGeometry(buttonWindow_->rect());
  }
}

int TKitSpinEdit::GetButtonWidth() const {
  // The width of whichever button exists; with none, the standard width.
  if (upDown_) return upDown_->width();
  if (button_) return button_->width();
  return StandardButtonWidth();
}

void TKitSpinEdit::SetEditRect() {
  // The text never runs under the button.
  setTextMargins(0, 0, GetButtonWidth() + 2, 0);
}

int TKitSpinEdit::GetMinHeight() const {
  return fontMetrics().height() + 4 + 1;
}

}  // namespace kit
