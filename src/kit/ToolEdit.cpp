/*
 * Builds a family of line edits with a side button: a base combo edit that can drop a floating
 * popup below or above itself, and file and folder edits that open a chooser dialog from that
 * button, plus helpers that map Qt keys to virtual-key shortcuts, quote and split command lines,
 * paint an edit's text, and cache shared button pictures. The button's click reaches the edit
 * through EditButtonClick, which fires OnButtonClick and then toggles the popup, and the file and
 * folder edits run their dialog after that. While a popup is open the edit watches every mouse
 * press in the application and closes the popup on any press outside itself, its button or the
 * popup. Read-only state is kept as two flags, readOnlyFlag_ and directInput_, so that dropping
 * and closing a popup can lock and restore editing without losing what the caller set.
 */
#include "kit/ToolEdit.h"

#include <sys/stat.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QValidator>

#include "kit/FileUtil.h"
#include "kit/Maxmin.h"
#include "kit/Strutils.h"
#include "platform/Text.h"

namespace kit {

using classlib::ToQColor;

// ---------------------------------------------------------------- keys

uint16_t VirtualKeyOf(int qtKey) {
  // Letters and digits map to their own ASCII codes, so Qt::Key_C gives 'C' and Qt::Key_7 gives
  // '7'; F-keys are offset from VK_F1, so F3 gives VK_F1 + 2.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
  // Keys with no mapping give 0, which callers treat as "no key".
  switch (qtKey) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Shift:
      return 0x10;
    case Qt::Key_Control:
      return 0x11;
    case Qt::Key_Alt:
      return 0x12;
    default:
      return 0;
  }
}

// Combines the mapped key with modifier bits, so Ctrl+Shift+S gives 'S' | scShift | scCtrl; an
// unmapped key gives 0 whatever the modifiers, so it can never match a shortcut.
TShortCut ShortCutOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  TShortCut s = VirtualKeyOf(qtKey);
  if (s == 0) return 0;
  if (modifiers & Qt::ShiftModifier) s |= scShift;
  if (modifiers & Qt::ControlModifier) s |= scCtrl;
  if (modifiers & Qt::AltModifier) s |= scAlt;
  return s;
}

namespace {

// Typed and pasted text in the case the edit asks for.
class CaseValidator : public QValidator {
 public:
  CaseValidator(QObject* parent, TEditCharCase charCase) : QValidator(parent), case_(charCase) {}
  // Rewrites the text in place to the chosen case and always accepts it, so typing or pasting is
  // never refused, only recased.
  State validate(QString& input, int&) const override {
    input = case_ == TEditCharCase::ecUpperCase ? input.toUpper() : input.toLower();
    return Acceptable;
  }

 private:
  TEditCharCase case_;
};

bool NewStyleControls() {
  return true;  // Qt's styles are all of the newer look
}

int SystemFontHeight() {
  return QFontMetrics(QApplication::font()).height();
}

}  // namespace

// ---------------------------------------------------------------- TEditButton

TEditButton::TEditButton(TCustomComboEdit* owner) : TKitSpeedButton(owner), owner_(owner) {
  SetParentShowHint(true);
}

// A press while the popup is open closes it and sets SkipNextClick, so the click that follows this
// press does not at once reopen the popup; otherwise the edit takes focus first so the popup opens
// from a focused edit.
void TEditButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && owner_) {
    SkipNextClick = owner_->GetPopupVisible();
    if (SkipNextClick) {
      owner_->PopupCloseUp(owner_, true);
    } else if (owner_->TabStop() && owner_->isEnabled() && owner_->isVisible() && !owner_->hasFocus()) {
      owner_->setFocus(Qt::MouseFocusReason);
    }
  }
  TKitSpeedButton::MouseDown(button, shift, x, y);
}

// Swallows exactly one click after a press that closed the popup, then clears the flag.
void TEditButton::Click() {
  if (SkipNextClick) {
    SkipNextClick = false;
    return;
  }
  TKitSpeedButton::Click();
}

void TEditButton::Paint(QPainter& canvas) {
  TKitSpeedButton::Paint(canvas);
  // The separator line is left off while the button is pressed down.
  if (ButtonState() == TKitButtonState::rbsDown) return;
  // A line down the left edge parts the button from the text.
  const int h = height();
  canvas.fillRect(QRect(0, 0, 1, h - 1),
                  ToQColor(NewStyleControls() ? classlib::clBtnFace : classlib::clBtnShadow));
  // A second, lighter line one pixel in is drawn only when there is room for it.
  if (h > 3) canvas.fillRect(QRect(1, 1, 1, h - 3), ToQColor(classlib::clBtnHighlight));
}

// ---------------------------------------------------------------- TPopupWindow

TPopupWindow::TPopupWindow(QWidget* owner)
    : QFrame(owner,
             Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      editor_(owner) {
  // The window flags keep the popup frameless, on top and unable to take focus, so keyboard focus
  // stays in the edit while the popup is shown.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void TPopupWindow::CloseUp(bool accept) {
  // Hands the accept or cancel decision to whoever set OnCloseUp; with no handler the popup stays
  // as it is.
  if (OnCloseUp) OnCloseUp(this, accept);
}

void TPopupWindow::Show(QPoint origin) {
  move(origin);
  show();
  raise();
}

void TPopupWindow::Hide() {
  hide();
}

// For a combo edit only the text part is repainted, stopping 2 pixels short of the button host, so
// the button is not redrawn.
void TPopupWindow::InvalidateEditor() {
  if (!editor_) return;
  if (auto* combo = qobject_cast<TCustomComboEdit*>(editor_)) {
    const int hostWidth = combo->ButtonHost ? combo->ButtonHost->width() : 0;
    combo->repaint(QRect(0, 0, combo->width() - hostWidth - 2, combo->height() + 1));
  } else {
    editor_->repaint();
  }
}

// A left-button release closes the popup, accepting its value only when the release point lies
// inside the frame's contents rectangle.
void TPopupWindow::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const bool inside = contentsRect().contains(event->position().toPoint());
  classlib::Guarded(this, [&] { CloseUp(inside); });
}

// ---------------------------------------------------------------- TCustomComboEdit

TCustomComboEdit::TCustomComboEdit(QWidget* owner) : QLineEdit(owner) {
  // Creating stays true while the child widgets are built so setters such as SetButtonWidth resize
  // directly instead of laying out against a half-made edit.
  Creating = true;
  ButtonHost = new QWidget(this);
  ButtonHost->setObjectName(QStringLiteral("qt_ButtonHost"));
  ButtonHost->resize(21, 17);
  // The button is parented to ButtonHost, so moving or hiding the host moves or hides the button
  // with it.
  Button = new TEditButton(this);
  Button->setParent(ButtonHost);
  Button->setObjectName(QStringLiteral("qt_Button"));
  Button->setGeometry(0, 0, ButtonHost->width(), ButtonHost->height());
  Button->OnClick = [this](QObject* sender) { EditButtonClick(sender); };
  // Every text change is routed through Change, which sends it to the popup while one is open and
  // to OnChange otherwise.
  connect(this, &QLineEdit::textChanged, this, [this] { classlib::Guarded(this, [this] { Change(); }); });
  resize(width(), 21);
  // 32767 is the same limit SetMaxLength uses for "no limit".
  setMaxLength(32767);
  UpdateBtnBounds();
  Creating = false;
}

TCustomComboEdit::~TCustomComboEdit() {
  // A late click must not reach a half-destroyed edit.
  Button->OnClick = nullptr;
  // The filter is installed on the whole application while a popup is open, so it is removed here
  // in case the edit dies with a popup still showing.
  qApp->removeEventFilter(this);
}

void TCustomComboEdit::SetAlignment(TAlignment value) {
  if (alignment_ == value) return;
  alignment_ = value;
  // Text is always centred vertically; only the horizontal part follows the alignment.
  const Qt::Alignment h = value == TAlignment::taRightJustify ? Qt::AlignRight
                          : value == TAlignment::taCenter     ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
  setAlignment(h | Qt::AlignVCenter);
}

void TCustomComboEdit::SetBorderStyle(classlib::TBorderStyle value) {
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  setFrame(value != classlib::TBorderStyle::bsNone);
  UpdateBtnBounds();
}

QString TCustomComboEdit::ButtonHint() const {
  return Button->Hint();
}
void TCustomComboEdit::SetButtonHint(const QString& hint) {
  Button->SetHint(hint);
}

int TCustomComboEdit::ButtonWidth() const {
  return Button->width();
}

// Widths of 0 or 1 hide the button host. After creation a width is applied only if it is narrower
// than the content area; a wider one changes nothing but the host's visibility.
void TCustomComboEdit::SetButtonWidth(int width) {
  if (width == ButtonWidth()) return;
  ButtonHost->setVisible(width > 1);
  if (Creating) {
    ButtonHost->resize(width, ButtonHost->height());
    Button->resize(width, Button->height());
    RecreateGlyph();
  } else if (width < contentsRect().width()) {
    Button->resize(width, Button->height());
    UpdateBtnBounds();
    RecreateGlyph();
  }
}

// The old validator is deleted before a new one is set; for upper or lower case the current text
// is passed back through SetText so it is recased at once.
void TCustomComboEdit::SetCharCase(TEditCharCase value) {
  if (charCase_ == value) return;
  charCase_ = value;
  delete validator();
  if (value != TEditCharCase::ecNormal) {
    setValidator(new CaseValidator(this, value));
    SetText(text());
  } else {
    setValidator(nullptr);
  }
}

// An explicit colour ends colour inheritance from the parent.
void TCustomComboEdit::SetColor(int color) {
  color_ = color;
  parentColor_ = false;
  QPalette p = palette();
  p.setColor(QPalette::Base, ToQColor(color));
  setPalette(p);
}

void TCustomComboEdit::SetParentColor(bool value) {
  parentColor_ = value;
  if (value && parentWidget()) {
    QPalette p = palette();
    // The inherited colour is the parent's window colour, written into this edit's base (text
    // background) role.
    p.setColor(QPalette::Base, parentWidget()->palette().color(QPalette::Window));
    setPalette(p);
  }
}

// Setting Ctl3D directly always ends inheritance, even when the value is unchanged.
void TCustomComboEdit::SetCtl3D(bool value) {
  parentCtl3D_ = false;
  if (ctl3D_ == value) return;
  ctl3D_ = value;
  UpdateBtnBounds();
}

void TCustomComboEdit::SetParentCtl3D(bool value) {
  parentCtl3D_ = value;
  if (!value || !parentWidget()) return;
  const QVariant inherited = parentWidget()->property("Ctl3D");
  // A parent with no "Ctl3D" property counts as 3D.
  const bool ctl3D = !inherited.isValid() || inherited.toBool();
  if (ctl3D_ != ctl3D) {
    ctl3D_ = ctl3D;
    UpdateBtnBounds();
  }
}

void TCustomComboEdit::SetParentFont(bool value) {
  if (value) setFont(QFont());
}

void TCustomComboEdit::SetParentShowHint(bool value) {
  Button->SetParentShowHint(value);
}

void TCustomComboEdit::SetPopupMenu(QMenu* menu) {
  popupMenu_ = menu;
}

// Negative values clamp to 0, and 0 means no limit, which is passed to Qt as 32767.
void TCustomComboEdit::SetMaxLength(int value) {
  maxLength_ = Max(0, value);
  setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

// The widget is read-only when the caller made it so or when direct input is off; either flag
// alone locks typing.
void TCustomComboEdit::ApplyReadOnly() {
  setReadOnly(readOnlyFlag_ || !directInput_);
}

void TCustomComboEdit::SetReadOnly(bool value) {
  if (readOnlyFlag_ == value) return;
  readOnlyFlag_ = value;
  ApplyReadOnly();
}

void TCustomComboEdit::SetDirectInput(bool value) {
  directInput_ = value;
  ApplyReadOnly();
}

void TCustomComboEdit::SetText(const QString& text) {
  switch (charCase_) {
    case TEditCharCase::ecUpperCase:
      setText(text.toUpper());
      break;
    case TEditCharCase::ecLowerCase:
      setText(text.toLower());
      break;
    default:
      setText(text);
  }
}

const TBitmap& TCustomComboEdit::Glyph() const {
  return Button->Glyph();
}

// A glyph set by hand switches the kind to custom, so RecreateGlyph will not overwrite it.
void TCustomComboEdit::SetGlyph(const TBitmap& bitmap) {
  Button->SetGlyph(bitmap);
  glyphKind_ = TGlyphKind::gkCustom;
}

int TCustomComboEdit::NumGlyphs() const {
  return Button->NumGlyphs();
}

// The built-in kinds fix the glyph count, so the value passed in is used only for custom glyphs.
void TCustomComboEdit::SetNumGlyphs(int value) {
  switch (glyphKind_) {
    case TGlyphKind::gkDropDown:
    case TGlyphKind::gkEllipsis:
      Button->SetNumGlyphs(1);
      break;
    case TGlyphKind::gkDefault:
      Button->SetNumGlyphs(DefaultNumGlyphs);
      break;
    default:
      Button->SetNumGlyphs(value);
  }
}

void TCustomComboEdit::SetGlyphKind(TGlyphKind kind) {
  if (glyphKind_ == kind) return;
  glyphKind_ = kind;
  RecreateGlyph();
  if (kind == TGlyphKind::gkDefault && !Glyph().Empty()) {
    // The default kind widens the button to one glyph's width plus 6 pixels but never narrows it,
    // so a 28-pixel strip of 2 glyphs asks for at least 20.
    SetButtonWidth(Max(Glyph().Width() / NumGlyphs() + 6, ButtonWidth()));
  } else if (kind == TGlyphKind::gkDropDown) {
    SetButtonWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  }
}

// The base edit has no default picture; subclasses return one, and set destroyNeeded when the
// caller must delete it.
TBitmap* TCustomComboEdit::GetDefaultBitmap(bool& destroyNeeded) {
  destroyNeeded = false;
  return nullptr;
}

// Draws three 2-by-2 dots on a 4-pixel-high strip 6 pixels narrower than the button. With a
// 21-pixel button: w = 15, gap = min(3, max(1, (15 - 6) / 2)) = 3, left = (15 - 6 - 6) / 2 = 1, so
// the dots start at x = 1, 6 and 11 on rows 1 and 2.
std::unique_ptr<TBitmap> TCustomComboEdit::MakeEllipsisGlyph() const {
  auto bitmap = std::make_unique<TBitmap>();
  const int w = Max(1, ButtonWidth() - 6);
  bitmap->SetSize(w, 4);
  bitmap->Fill(classlib::clWhite);
  bitmap->SetMonochrome(true);
  constexpr int d = 2;
  const int gap = Min(3, Max(1, (w - 3 * d) / 2));
  const int left = (w - 3 * d - 2 * gap) / 2;
  for (int dot = 0; dot < 3; ++dot)
    for (int y = 1; y < 1 + d; ++y)
      for (int x = 0; x < d; ++x) bitmap->SetPixel(left + dot * (d + gap) + x, y, classlib::clBlack);
  return bitmap;
}

void TCustomComboEdit::RecreateGlyph() {
  switch (glyphKind_) {
    // The default bitmap is deleted at the end of this case only when GetDefaultBitmap said so; a
    // shared bitmap is left to its owner.
    case TGlyphKind::gkDefault: {
      bool destroyNeeded = false;
      TBitmap* bitmap = GetDefaultBitmap(destroyNeeded);
      std::unique_ptr<TBitmap> owned(destroyNeeded ? bitmap : nullptr);
      Button->SetGlyph(bitmap ? *bitmap : TBitmap());
      Button->SetNumGlyphs(DefaultNumGlyphs);
      break;
    }
    case TGlyphKind::gkDropDown: {
      auto arrow = MakeModuleBitmap(nullptr, OBM_COMBO);
      Button->SetGlyph(arrow ? *arrow : TBitmap());
      Button->SetNumGlyphs(1);
      break;
    }
    case TGlyphKind::gkEllipsis:
      Button->SetGlyph(*MakeEllipsisGlyph());
      Button->SetNumGlyphs(1);
      break;
    // A custom glyph was set by the caller and is kept as it is.
    case TGlyphKind::gkCustom:
      break;
  }
}

// The height is the smaller of the system and edit font heights plus 5, so a 16-pixel font gives
// 21.
int TCustomComboEdit::MinHeight() const {
  const int textHeight = Min(SystemFontHeight(), fontMetrics().height());
  return textHeight + 4 * 1 + 1;
}

// With a width of 121, a 21-pixel button and a height of 21, a sunken frame places the button host
// at (98, 2) sized 21 by 17; a flat single frame puts it at (99, 3); no border puts it at (100, 0)
// over the full height.
void TCustomComboEdit::UpdateBtnBounds() {
  const int b = Button->width(), w = width(), h = height();
  // The button sits inside the frame: 2 pixels of a sunken edge, 1 of a flat one.
  QRect r;
  if (!NewStyleControls() || borderStyle_ == classlib::TBorderStyle::bsNone)
    r = QRect(w - b, 0, b, h);
  else if (ctl3D_)
    r = QRect(w - b - 2, 2, b, h - 4);
  else
    r = QRect(w - b - 1, 3, b, h - 4);
  ButtonHost->setGeometry(r);
  Button->setGeometry(0, 0, b, ButtonHost->height());
  // The text margin depends on the host's new width, so it must be reset after the host moves.
  SetEditRect();
}

void TCustomComboEdit::SetEditRect() {
  // The text never runs under the button.
  setTextMargins(0, 0, ButtonHost->isVisibleTo(this) ? ButtonHost->width() + 2 : 0, 0);
}

void TCustomComboEdit::EditButtonClick(QObject*) {
  // Only the caller's read-only flag blocks the button; an edit with direct input off still
  // responds to it.
  if (readOnlyFlag_) return;
  ButtonClick();
}

// OnButtonClick fires before the popup toggles, so a handler can still prepare or replace the
// popup's contents.
void TCustomComboEdit::ButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
  if (!Popup) return;
  if (GetPopupVisible())
    PopupCloseUp(Popup, true);
  else
    PopupDropDown(true);
}

// Resyncs the cached flag with the popup's real visibility.
void TCustomComboEdit::UpdatePopupVisible() {
  popupVisible_ = Popup && Popup->isVisible();
}

void TCustomComboEdit::DoChange() {
  if (OnChange) OnChange(this);
}

void TCustomComboEdit::Change() {
  if (GetPopupVisible())
    PopupChange();
  else
    DoChange();
}

void TCustomComboEdit::SelectAll() {
  if (directInput_) selectAll();
}

// Places the popup below the edit, or above it when it would run off the bottom of the screen.
// With the edit at global (100, 1000), height 21 and a 200x150 popup on a 1080-high screen, 1021 +
// 150 > 1080, so y becomes 1000 - 150 = 850. Right alignment lines up right edges: a 121-wide edit
// gives x = 100 - (200 - 121) = 21. The last two checks clamp x into the screen.
void TCustomComboEdit::PopupDropDown(bool disableEdit) {
  if (!Popup || GetReadOnly() || GetPopupVisible()) return;
  const QPoint p = mapToGlobal(QPoint(0, 0));
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QSize area =
      screen ? screen->geometry().size() : QSize(classlib::Screen().Width(), classlib::Screen().Height());
  const int pw = Popup->width(), ph = Popup->height();
  int y = p.y() + height();
  if (y + ph > area.height()) y = p.y() - ph;
  int x;
  if (PopupAlign == TPopupAlign::epaRight) {
    x = p.x() - (pw - width());
    if (x < 0) x = p.x();
  } else {
    x = p.x();
    if (x + pw > area.width()) x -= pw - width();
  }
  if (x < 0) x = 0;
  if (x + pw > area.width()) x = area.width() - pw;
  // An empty edit passes a null value to the popup rather than an empty string.
  SetPopupValue(text().isEmpty() ? QVariant::fromValue(nullptr) : QVariant(text()));
  if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  ShowPopup(QPoint(x, y));
  popupVisible_ = true;
  // Clicks outside edit, button and popup close the popup.
  qApp->installEventFilter(this);
  // disableEdit locks typing only while the popup is open; PopupCloseUp restores it through
  // SetDirectInput.
  if (disableEdit) setReadOnly(true);
}

// The popup value is read before hiding so the popup's state is taken as the user left it.
void TCustomComboEdit::PopupCloseUp(QObject*, bool accept) {
  if (!GetPopupVisible()) return;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  qApp->removeEventFilter(this);
  const QVariant value = GetPopupValue();
  HidePopup();
  // The visible flag is cleared when this function leaves by any path, including an exception from
  // AcceptValue or a change handler.
  struct Closed {
    bool& visible;
    ~Closed() { visible = false; }
  } closed{popupVisible_};
  try {
    if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  } catch (...) {
    // A focus handler that fails does not keep the popup open.
  }
  // Reapplies the read-only state that PopupDropDown may have forced on.
  SetDirectInput(directInput_);
  update();
  QVariant accepted = value;
  // A value is taken only when the close was an accept, the AcceptPopup hook agrees, and the edit
  // may be modified.
  if (accept && AcceptPopup(accepted) && EditCanModify()) {
    AcceptValue(accepted);
    if (editFocused_) SelectAll();
  }
}

bool TCustomComboEdit::AcceptPopup(QVariant&) {
  return true;
}

// A null value becomes empty text. Equal text is a no-op, so closing a popup on the value it was
// given fires no change; otherwise the text is marked modified and OnChange fires.
void TCustomComboEdit::AcceptValue(const QVariant& value) {
  const QString s = value.isNull() ? QString() : value.toString();
  if (text() == s) return;
  SetText(s);
  setModified(true);
  UpdatePopupVisible();
  DoChange();
}

QVariant TCustomComboEdit::GetPopupValue() const {
  return Popup ? Popup->GetValue() : QVariant(QString());
}

void TCustomComboEdit::SetPopupValue(const QVariant& value) {
  if (Popup) Popup->SetValue(value);
}

void TCustomComboEdit::ShowPopup(QPoint origin) {
  if (Popup) Popup->Show(origin);
}

void TCustomComboEdit::HidePopup() {
  if (Popup) Popup->Hide();
}

// Walks up the parent chain, so the button, its host and any child of the popup all count as part
// of this edit.
bool TCustomComboEdit::PartOfThis(QObject* object) const {
  for (QObject* o = object; o; o = o->parent())
    if (o == this || o == Popup) return true;
  return false;
}

// ---------------------------------------------------------------- Qt events

void TCustomComboEdit::keyPressEvent(QKeyEvent* event) {
  // OnKeyDown may set key to 0 to swallow the key before anything else sees it.
  classlib::Guarded(this, [&] {
    uint16_t key = VirtualKeyOf(event->key());
    const TShiftState shift = ShiftStateOf(event->modifiers());
    if (OnKeyDown && key) {
      OnKeyDown(this, key, shift);
      if (key == 0) return;
    }
    // The click shortcut triggers the button only when one is set and the button has a width.
    if (ShortCutOf(event->key(), event->modifiers()) == clickKey_ && clickKey_ != 0 && ButtonWidth() > 0) {
      EditButtonClick(this);
      return;
    }
    QString typed = event->text();
    // OnKeyPress sees single-character input: setting it to null swallows it, and changing it
    // sends a copy of the event with the new character to the line edit.
    if (OnKeyPress && typed.size() == 1) {
      QChar c = typed.at(0);
      OnKeyPress(this, c);
      if (c.isNull()) return;
      if (c != typed.at(0)) {
        QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(c));
        QLineEdit::keyPressEvent(&changed);
        return;
      }
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    // While the popup is open Enter closes it accepting and Escape closes it cancelling, and
    // neither reaches the form.
    if ((enter || escape) && GetPopupVisible()) {
      PopupCloseUp(this, enter);
      return;
    }
    // Enter and Escape go on to the form, whose default or cancel button acts.
    QLineEdit::keyPressEvent(event);
  });
}

void TCustomComboEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  uint16_t key = VirtualKeyOf(event->key());
  if (OnKeyUp && key) classlib::Guarded(this, [&] { OnKeyUp(this, key, ShiftStateOf(event->modifiers())); });
}

void TCustomComboEdit::mousePressEvent(QMouseEvent* event) {
  classlib::Guarded(this, [&] {
    // With a popup attached a left press takes focus first and stops here when focus is refused;
    // an open popup is closed without accepting.
    if (event->button() == Qt::LeftButton && Popup) {
      if (isEnabled()) setFocus(Qt::MouseFocusReason);
      if (!hasFocus()) return;
      if (GetPopupVisible()) PopupCloseUp(this, false);
    }
    const QPoint p = event->position().toPoint();
    if (OnMouseDown)
      OnMouseDown(this,
                  event->button() == Qt::RightButton    ? mbRight
                  : event->button() == Qt::MiddleButton ? mbMiddle
                                                        : mbLeft,
                  ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    QLineEdit::mousePressEvent(event);
  });
}

void TCustomComboEdit::mouseMoveEvent(QMouseEvent* event) {
  QLineEdit::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  if (OnMouseMove)
    classlib::Guarded(
        this, [&] { OnMouseMove(this, ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y()); });
}

void TCustomComboEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  classlib::Guarded(this, [&] {
    if (OnMouseUp)
      OnMouseUp(this,
                event->button() == Qt::RightButton    ? mbRight
                : event->button() == Qt::MiddleButton ? mbMiddle
                                                      : mbLeft,
                ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    // OnClick fires only for a left release inside the edit, so dragging out and releasing does
    // not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(p) && OnClick) OnClick(this);
  });
}

void TCustomComboEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  if (OnDblClick) classlib::Guarded(this, [&] { OnDblClick(this); });
}

void TCustomComboEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  editFocused_ = true;
  // With auto-select on, selection happens only when the left button is not held, so clicking into
  // the edit places the caret instead of selecting all; a read-only-by-direct-input edit is
  // deselected instead.
  if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton)) {
    if (directInput_)
      selectAll();
    else
      deselect();
  } else if (!autoSelect_ && event->reason() != Qt::MouseFocusReason) {
    deselect();
  }
  if (OnEnter) classlib::Guarded(this, [this] { OnEnter(this); });
}

void TCustomComboEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  editFocused_ = false;
  classlib::Guarded(this, [this] {
    // Losing focus always cancels an open popup before OnExit runs.
    PopupCloseUp(this, false);
    if (OnExit) OnExit(this);
  });
}

void TCustomComboEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // Too short a height is raised to MinHeight; the resize re-enters this handler, which then lays
  // out the button.
  if (height() < MinHeight()) {
    resize(width(), MinHeight());  // the resize comes back here
    return;
  }
  UpdateBtnBounds();
}

void TCustomComboEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // A font change alters the text area, so margins are reapplied.
  if (event->type() == QEvent::FontChange) SetEditRect();
}

bool TCustomComboEdit::event(QEvent* event) {
  // With hints off, tooltip events are consumed so no tooltip appears.
  if (event->type() == QEvent::ToolTip && !showHint_) {
    event->ignore();
    return true;
  }
  return QLineEdit::event(event);
}

bool TCustomComboEdit::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse press on a widget outside this edit and its popup closes the popup without
  // accepting; the event still passes on to its target.
  if (event->type() == QEvent::MouseButtonPress && GetPopupVisible() && watched->isWidgetType() &&
      !PartOfThis(watched)) {
    classlib::Guarded(this, [this] { PopupCloseUp(this, false); });
  }
  return QLineEdit::eventFilter(watched, event);
}

// A caller-supplied menu replaces the line edit's own context menu.
void TCustomComboEdit::contextMenuEvent(QContextMenuEvent* event) {
  if (popupMenu_) {
    popupMenu_->popup(event->globalPos());
    return;
  }
  QLineEdit::contextMenuEvent(event);
}

// ---------------------------------------------------------------- file dialogs

TOpenDialog::TOpenDialog(QObject* owner) : classlib::TComponent(owner) {}

bool TOpenDialog::Execute() {
  classlib::DialogRequest request;
  request.kind = Kind();
  request.title = Title;
  request.filter = Filter;
  request.filterIndex = FilterIndex;
  request.defaultExt = DefaultExt;
  // Flag options are turned into plain booleans for the dialog request.
  request.multiSelect = (Options & ofAllowMultiSelect) != 0;
  request.overwritePrompt = (Options & ofOverwritePrompt) != 0;
  // A bare name opens in the initial folder; a name with a folder opens there.
  if (!FileName.empty() && FileName.find('/') == std::string::npos && !InitialDir.empty())
    request.initial = InitialDir + (InitialDir.back() == '/' ? "" : "/") + FileName;
  else if (!FileName.empty())
    request.initial = FileName;
  else
    request.initial = InitialDir;
  const classlib::DialogAnswer answer = classlib::CurrentDialogProvider().Run(request);
  // A cancelled dialog or one that returns no paths leaves FileName, Files and FilterIndex
  // untouched.
  if (!answer.accepted || answer.paths.empty()) return false;
  Files = answer.paths;
  FileName = answer.paths.front();
  FilterIndex = answer.filterIndex;
  return true;
}

namespace {

const char* const kBrowse = "Browse";
const char* const kAllFiles = "All files (*.*)|*.*";

std::string S(const QString& s) {
  return s.toStdString();
}
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The folder part with its "/", and the name part, of a path.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False for an empty path, a path stat cannot read, or a directory.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// A folder that does not exist is refused unless sdAllowCreate is set; it is created only with
// sdPerformCreate, and with sdPrompt only after the person answers Yes. With sdAllowCreate alone
// the missing folder is returned uncreated.
bool SelectDirectory(std::string& directory, TSelectDirOpts options, int) {
  std::string chosen = directory;
  if (!classlib::FolderDialog("Select Directory", chosen)) return false;
  if (!DirExists(chosen)) {
    if (!(options & sdAllowCreate)) return false;
    if (options & sdPerformCreate) {
      if ((options & sdPrompt) &&
          classlib::MessageDlg(platform::Substitute("The folder \"%s\" does not exist. Create it?", {chosen}),
                               classlib::mtConfirmation,
                               classlib::MsgDlgButtons({classlib::mbYes, classlib::mbNo})) != classlib::mrYes)
        return false;
      ForceDirectories(chosen);
    }
  }
  directory = chosen;
  return true;
}

// Text that names an existing file is kept whole even if it contains spaces; otherwise only the
// program part of a command line is returned.
std::string CommandFileName(const std::string& text) {
  if (IsFile(text)) return text;
  std::string program, parameters;
  SplitCommandLine(text, program, parameters);
  return program;
}

// Names with a space are wrapped in double quotes unless already starting with one, so "my
// file.txt" comes back quoted and "a.txt" unchanged.
std::string QuoteFileName(const std::string& name) {
  if (name.find(' ') != std::string::npos && (name.empty() || name.front() != '"')) return "\"" + name + "\"";
  return name;
}

// ---------------------------------------------------------------- TFileDirEdit

TFileDirEdit::TFileDirEdit(QWidget* owner) : TCustomComboEdit(owner) {
  // Creating lets SetGlyphKind size the button directly while the edit is still being built.
  Creating = true;
  SetGlyphKind(TGlyphKind::gkDefault);
  Creating = false;
}

// The picture belongs to the shared cache, so the edit must not delete it.
TBitmap* TFileDirEdit::GetDefaultBitmap(bool& destroyNeeded) {
  destroyNeeded = false;
  return FileEditBitmap();
}

void TFileDirEdit::SetAcceptFiles(bool value) {
  if (acceptFiles_ == value) return;
  setAcceptDrops(value);
  acceptFiles_ = value;
}

void TFileDirEdit::DoBeforeDialog(QString& name, bool& action) {
  if (OnBeforeDialog) OnBeforeDialog(this, name, action);
}

void TFileDirEdit::DoAfterDialog(QString& name, bool& action) {
  if (OnAfterDialog) OnAfterDialog(this, name, action);
}

// The file list is cleared first; in single mode only the first dropped name is taken.
void TFileDirEdit::DropFiles(const QStringList& names) {
  if (names.isEmpty()) return;
  ClearFileList();
  for (const QString& name : names) {
    ReceptFileDir(name);
    if (!multipleDirs_) break;
  }
  if (OnDropFiles) OnDropFiles(this);
}

void TFileDirEdit::dragEnterEvent(QDragEnterEvent* event) {
  // Drags carrying URLs are accepted only when file dropping is on; everything else goes to the
  // line edit's own handling.
  if (acceptFiles_ && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    TCustomComboEdit::dragEnterEvent(event);
}

void TFileDirEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptFiles_ && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    TCustomComboEdit::dragMoveEvent(event);
}

void TFileDirEdit::dropEvent(QDropEvent* event) {
  if (!acceptFiles_ || !event->mimeData()->hasUrls()) {
    TCustomComboEdit::dropEvent(event);
    return;
  }
  QStringList names;
  // Only local file URLs are kept; other URLs are dropped silently.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  event->acceptProposedAction();
  classlib::Guarded(this, [&] { DropFiles(names); });
}

// ---------------------------------------------------------------- TFilenameEdit

TFilenameEdit::TFilenameEdit(QWidget* owner) : TFileDirEdit(owner) {
  CreateEditDialog();
}

// Replaces the dialog with one of the chosen kind; the first dialog gets default title, filter and
// options, and each later one copies all settings from the old dialog before the old one is
// deleted.
void TFilenameEdit::CreateEditDialog() {
  TOpenDialog* next = nullptr;
  switch (dialogKind_) {
    case TFileDialogKind::dkSave:
      next = new TSaveDialog(this);
      break;
    case TFileDialogKind::dkOpenPicture:
      next = new TOpenPictureDialog(this);
      break;
    case TFileDialogKind::dkSavePicture:
      next = new TSavePictureDialog(this);
      break;
    default:
      next = new TOpenDialog(this);
  }
  if (!dialog_) {
    next->Title = kBrowse;
    next->Filter = kAllFiles;
    next->Options = TOpenDialog::ofHideReadOnly;
  } else {
    next->DefaultExt = dialog_->DefaultExt;
    next->FileEditStyle = dialog_->FileEditStyle;
    next->FileName = dialog_->FileName;
    next->Filter = dialog_->Filter;
    next->FilterIndex = dialog_->FilterIndex;
    next->InitialDir = dialog_->InitialDir;
    next->HistoryList = dialog_->HistoryList;
    next->Files = dialog_->Files;
    next->Options = dialog_->Options;
    next->Title = dialog_->Title;
    delete dialog_;
  }
  dialog_ = next;
}

void TFilenameEdit::SetDialogKind(TFileDialogKind kind) {
  if (dialogKind_ == kind) return;
  dialogKind_ = kind;
  CreateEditDialog();
}

QString TFilenameEdit::DefaultExt() const {
  return Q(dialog_->DefaultExt);
}
void TFilenameEdit::SetDefaultExt(const QString& ext) {
  dialog_->DefaultExt = S(ext);
}
QString TFilenameEdit::Filter() const {
  return Q(dialog_->Filter);
}
void TFilenameEdit::SetFilter(const QString& filter) {
  dialog_->Filter = S(filter);
}
QString TFilenameEdit::InitialDir() const {
  return Q(dialog_->InitialDir);
}
void TFilenameEdit::SetInitialDir(const QString& dir) {
  dialog_->InitialDir = S(dir);
}
QString TFilenameEdit::DialogTitle() const {
  return Q(dialog_->Title);
}
void TFilenameEdit::SetDialogTitle(const QString& title) {
  dialog_->Title = S(title);
}
// These report whether the title and filter differ from the defaults set when the first dialog was
// made.
bool TFilenameEdit::IsCustomTitle() const {
  return dialog_->Title != kBrowse;
}
bool TFilenameEdit::IsCustomFilter() const {
  return dialog_->Filter != kAllFiles;
}

void TFilenameEdit::SetOptions(int options) {
  const auto value = static_cast<TOpenDialog::TOpenOptions>(options);
  if (dialog_->Options == value) return;
  dialog_->Options = value;
  // Multi-select on the dialog also turns on multiple names for dropping; turning it off clears
  // any collected file list.
  multipleDirs_ = (value & TOpenDialog::ofAllowMultiSelect) != 0;
  if (!multipleDirs_) ClearFileList();
}

// The file name is the program part of the text, so quoting and parameters are dropped.
QString TFilenameEdit::FileName() const {
  return Q(CommandFileName(S(text())));
}

// Empty names are allowed; any other name whose program part is not valid throws, and the text
// keeps its old value.
void TFilenameEdit::SetFileName(const QString& name) {
  const std::string value = S(name);
  if (!value.empty() && !ValidFileName(CommandFileName(value)))
    throw EComboEditError(platform::Substitute("Invalid file name - %s", {value}));
  SetText(Q(QuoteFileName(value)));
  ClearFileList();
}

void TFilenameEdit::ClearFileList() {
  dialog_->Files.clear();
}

void TFilenameEdit::ReceptFileDir(const QString& name) {
  if (!multipleDirs_) {
    SetFileName(name);
    return;
  }
  // SetFileName clears the list, so the first name is shown and only then pushed; pushing first
  // would lose it.
  if (dialog_->Files.empty()) SetFileName(name);
  dialog_->Files.push_back(S(name));
}

// The base click runs first, firing OnButtonClick and toggling any popup, before the dialog opens.
void TFilenameEdit::ButtonClick() {
  TCustomComboEdit::ButtonClick();
  QString name = Q(CommandFileName(S(text())));
  bool action = true;
  DoBeforeDialog(name, action);
  if (!action) return;
  try {
    const std::string path = S(name);
    // A valid starting name points the dialog at its existing folder and preselects the full path;
    // failures here are ignored so the dialog still opens.
    if (ValidFileName(path)) {
      const std::string folder = FolderOf(path);
      if (!folder.empty() && DirExists(folder)) dialog_->InitialDir = folder;
      const std::string file = NameOf(path);
      dialog_->FileName = file.empty() || !ValidFileName(file) ? std::string() : path;
    }
  } catch (...) {
    // A starting name that cannot be prepared still lets the dialog open.
  }
  dialog_->HelpContext = 0;
  DisableSysErrors();
  // System errors are re-enabled on both the normal and the exception path.
  try {
    action = dialog_->Execute();
  } catch (...) {
    EnableSysErrors();
    throw;
  }
  EnableSysErrors();
  if (action) name = Q(dialog_->FileName);
  if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  // OnAfterDialog may rewrite the name or cancel; only then is the text set, quoted when it
  // contains spaces.
  DoAfterDialog(name, action);
  if (action) {
    SetText(Q(QuoteFileName(S(name))));
    // The next browse starts in the folder of the file the dialog returned.
    dialog_->InitialDir = FolderOf(dialog_->FileName);
  }
}

QString TFilenameEdit::GetLongName() const {
  return Q(ShortToLongFileName(S(FileName())));
}

QString TFilenameEdit::GetShortName() const {
  return Q(LongToShortFileName(S(FileName())));
}

// ---------------------------------------------------------------- TDirectoryEdit

TDirectoryEdit::TDirectoryEdit(QWidget* owner) : TFileDirEdit(owner) {
  dialogOptions_ = 0;
}

void TDirectoryEdit::ButtonClick() {
  TCustomComboEdit::ButtonClick();
  QString folder = text();
  bool action = true;
  DoBeforeDialog(folder, action);
  if (!action) return;
  // The start folder falls back from the text to the last folder chosen and then to the home
  // folder.
  if (folder.isEmpty()) folder = initialDir_;
  // Nothing usable to start from: the person's own folder, not the root of the file system.
  if (folder.isEmpty() || !DirExists(S(folder))) folder = QDir::homePath();
  std::string chosen = S(folder);
  DisableSysErrors();
  try {
    action = dialogKind_ == TDirDialogKind::dkWin32 ? BrowseDirectory(chosen, S(dialogText_), 0)
                                                    : SelectDirectory(chosen, dialogOptions_, 0);
  } catch (...) {
    EnableSysErrors();
    throw;
  }
  EnableSysErrors();
  folder = Q(chosen);
  if (isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
  DoAfterDialog(folder, action);
  if (!action) return;
  QString current = text();
  // Selected text is removed first; with multiple folders and text left over, the new folder is
  // appended after a ';', otherwise it replaces the text.
  if (hasSelectedText()) current.remove(selectionStart(), selectedText().size());
  SetText(!current.isEmpty() && multipleDirs_ ? current + QLatin1Char(';') + folder : folder);
  // Only a folder that exists is remembered as the next starting point.
  if (!folder.isEmpty() && DirExists(S(folder))) initialDir_ = folder;
}

void TDirectoryEdit::ReceptFileDir(const QString& name) {
  const std::string path = S(name);
  // A dropped file contributes its folder, so "/tmp/a.txt" adds "/tmp/".
  const QString taken = IsFile(path) ? Q(FolderOf(path)) : name;
  if (text().isEmpty() || !multipleDirs_)
    SetText(taken);
  else
    SetText(text() + QLatin1Char(';') + taken);
}

// Applies the conversion to the whole text, or with multiple folders to each ';'-separated piece,
// joining the results with ';' and skipping the separator for empty pieces. The loop ends only
// because ExtractSubstr moves pos past each piece.
QString TDirectoryEdit::Convert(std::string (*convert)(const std::string&)) const {
  const std::string all = S(text());
  if (!multipleDirs_) return Q(convert(all));
  std::string result;
  int64_t pos = 1;
  const TSysCharSet delims{';'};
  while (pos <= static_cast<int64_t>(all.size())) {
    const std::string piece = convert(ExtractSubstr(all, pos, delims));
    if (!result.empty() && !piece.empty()) result += ';';
    result += piece;
  }
  return Q(result);
}

QString TDirectoryEdit::GetLongName() const {
  return Convert(&ShortToLongPath);
}

QString TDirectoryEdit::GetShortName() const {
  return Convert(&LongToShortPath);
}

// ---------------------------------------------------------------- unit routines

QPoint EditorTextMargins(const TCustomComboEdit* editor) {
  // A null editor has no margins.
  if (!editor) return QPoint(0, 0);
  int inset;
  if (NewStyleControls()) {
    // The inset is 0 without a border, 1 for a 3D border and 2 for a flat one, added to the edit's
    // left text margin.
    inset = editor->BorderStyle() == classlib::TBorderStyle::bsNone ? 0 : editor->Ctl3D() ? 1 : 2;
    return QPoint(editor->textMargins().left() + inset, inset);
  }
  inset = editor->BorderStyle() == classlib::TBorderStyle::bsNone
              ? 0
              : Min(SystemFontHeight(), editor->fontMetrics().height()) / 4;
  return QPoint(inset, inset);
}

bool PaintComboEdit(TCustomComboEdit* editor, const QString& text, TAlignment alignment, bool standardPaint,
                    QPainter& canvas) {
  if (!editor) return false;
  // Returns false to leave painting to the edit itself: for a null editor, or for standard
  // painting outside a paint-to-copy pass.
  if (standardPaint && !IsPaintingCopy(editor)) return false;
  canvas.save();
  canvas.setFont(editor->font());
  QColor textColour = editor->palette().color(QPalette::Text);
  // Disabled edits draw grey text unless their background is already grey.
  if (!editor->isEnabled() && NewStyleControls() && editor->Color() != classlib::clGrayText)
    textColour = ToQColor(classlib::clGrayText);
  TRect r = TRect::FromQRect(editor->rect());
  // A flat single border is drawn by hand, and the fill then starts one pixel inside it.
  if ((!NewStyleControls() || !editor->Ctl3D()) &&
      editor->BorderStyle() == classlib::TBorderStyle::bsSingle) {
    canvas.setPen(ToQColor(classlib::clWindowFrame));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRect(r.Left, r.Top, WidthOf(r) - 1, HeightOf(r) - 1));
    InflateRect(r, -1, -1);
  }
  canvas.fillRect(r.ToQRect(), ToQColor(editor->Color()));
  const QPoint margins = EditorTextMargins(editor);
  int left;
  // While a popup is open the text is always left aligned.
  if (editor->GetPopupVisible()) {
    left = margins.x();
  } else {
    const int textWidth = canvas.fontMetrics().horizontalAdvance(text) + (editor->ButtonWidth() > 0 ? 1 : 0);
    const int clientWidth = WidthOf(r);
    switch (alignment) {
      case TAlignment::taRightJustify:
        // Right alignment clears the button: a 121-wide client, 21-pixel button, 40-pixel text (39
        // plus 1 for the button) and inset 1 give left = 121 - 21 - 40 - 1 - 2 = 57.
        left = clientWidth - editor->ButtonWidth() - textWidth - margins.x() - 2;
        break;
      case TAlignment::taCenter:
        left = (clientWidth - editor->ButtonWidth() - textWidth) / 2;
        break;
      default:
        left = margins.x();
    }
  }
  canvas.setClipRect(r.ToQRect(), Qt::IntersectClip);
  canvas.setPen(textColour);
  // The very wide box keeps the text on one line; the clip rectangle bounds it instead.
  canvas.drawText(QRect(r.Left + left, r.Top + margins.y(), 1 << 15, HeightOf(r)),
                  Qt::AlignLeft | Qt::AlignTop, text);
  canvas.restore();
  return true;
}

namespace {
// Each picture lives in its own function-local slot, so it is built on first use and released only
// by FreeSharedBitmaps.
std::unique_ptr<TBitmap>& FileBitmapSlot() {
  static std::unique_ptr<TBitmap> bitmap;
  return bitmap;
}
std::unique_ptr<TBitmap>& DateBitmapSlot() {
  static std::unique_ptr<TBitmap> bitmap;
  return bitmap;
}

const ArtPalette kPictureColours = {{'m', 0xFFFF00FFu}, {'#', 0xFF000000u}, {'y', 0xFFFFFF00u},
                                    {'w', 0xFFFFFFFFu}, {'r', 0xFFFF0000u}, {'s', 0xFF808080u}};

// The slot owns the bitmap and returns a raw pointer, which callers must not keep past
// FreeSharedBitmaps. The resource is registered under the name only if none exists yet.
TBitmap* SharedPicture(std::unique_ptr<TBitmap>& slot, const char* name,
                       std::initializer_list<const char*> art) {
  if (slot) return slot.get();
  if (!HInstance().Find(ResType::Bitmap, name))
    HInstance().Add(ResType::Bitmap, name,
                    {ImageFromArt(art, kPictureColours, QImage::Format_RGB32), false, {}});
  slot = MakeBitmap(name);
  return slot.get();
}
}  // namespace

TBitmap* FileEditBitmap() {
  return SharedPicture(FileBitmapSlot(), "FEDITBMP",
                       {
                           "mmmmmmmmmmmmmm",
                           "mm####mmmmmmmm",
                           "m#wyyw#mmmmmmm",
                           "#yyyyyy######m",
                           "#wwwwwwwwwwww#",
                           "#wyyyyyyyyyyy#",
                           "#wyyyyyyyyyyy#",
                           "#wyyyyyyyyyyy#",
                           "#wyyyyyyyyyyy#",
                           "#wyyyyyyyyyyy#",
                           "##############",
                           "mmmmmmmmmmmmmm",
                       });
}

// One strip holds both glyphs side by side, each 14 pixels wide.
TBitmap* DateEditBitmap() {
  // An enabled and a disabled calendar.
  return SharedPicture(DateBitmapSlot(), "DEDITBMP",
                       {
                           "mmmmmmmmmmmmmmmmmmmmmmmmmmmm",
                           "m############mmssssssssssssm",
                           "m#rrrrrrrrrr#mmssssssssssssm",
                           "m#rrrrrrrrrr#mmssssssssssssm",
                           "m############mmssssssssssssm",
                           "m#ww#ww#ww#w#mmswwswwswwswsm",
                           "m############mmssssssssssssm",
                           "m#ww#ww#ww#w#mmswwswwswwswsm",
                           "m############mmssssssssssssm",
                           "m#ww#ww#ww#w#mmswwswwswwswsm",
                           "m############mmssssssssssssm",
                           "mmmmmmmmmmmmmmmmmmmmmmmmmmmm",
                       });
}

// Frees both cached pictures; the next FileEditBitmap or DateEditBitmap call builds them again,
// reusing the resources already registered.
void FreeSharedBitmaps() {
  FileBitmapSlot().reset();
  DateBitmapSlot().reset();
}

}  // namespace kit
