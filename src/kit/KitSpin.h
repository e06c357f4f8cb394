#pragma once
// The spin controls: a button of two halves split by the diagonal from bottom-left to top-right
// (the upper-left half steps up, the lower-right half down, repeating while held), an up-down
// pair of arrow buttons, and a numeric edit with one of them at its right edge that holds an
// integer, floating or hexadecimal value, optionally clamped to bounds.
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "classlib/Forms.h"

class QTimer;
class QToolButton;

namespace kit {

class TKitSpinButton : public QWidget {
  Q_OBJECT
 public:
  enum TSpinButtonState { sbNotDown, sbTopDown, sbBottomDown };
  Q_ENUM(TSpinButtonState)

 private:
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)
  Q_PROPERTY(QImage UpGlyph READ UpGlyph WRITE SetUpGlyph)
  Q_PROPERTY(QImage DownGlyph READ DownGlyph WRITE SetDownGlyph)
  Q_PROPERTY(QWidget* FocusControl READ FocusControl WRITE SetFocusControl)

 public:
  explicit TKitSpinButton(QWidget* parent = nullptr);
  ~TKitSpinButton() override;

  // The arrow pictures; a null image puts the built-in arrow back.
  QImage UpGlyph() const { return upGlyph_; }
  void SetUpGlyph(const QImage& glyph);
  QImage DownGlyph() const { return downGlyph_; }
  void SetDownGlyph(const QImage& glyph);
  QWidget* FocusControl() const { return focusControl_; }
  void SetFocusControl(QWidget* control) { focusControl_ = control; }
  TSpinButtonState Down() const { return down_; }
  // Shows the state, repainting at once when it changed.
  void SetDown(TSpinButtonState state);

  classlib::TNotifyEvent OnTopClick;
  classlib::TNotifyEvent OnBottomClick;

  // The repeat timer's handler: after the first 400 ms it repeats every 100 ms while a half is held.
  void TimerExpired();
  // The timer, made at the first press; null before it.
  QTimer* RepeatTimer() const { return timer_; }
  // True for a point in the lower-right half.
  static bool InLowerHalf(int width, int height, int x, int y);
  // The whole button pictured in a state, W x H, in the palette's colours.
  static QImage DrawBitmap(int width, int height, TSpinButtonState state, const QImage& upGlyph,
                           const QImage& downGlyph, const QPalette& palette);
  static QImage DefaultUpGlyph();
  static QImage DefaultDownGlyph();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void MouseDown(int x, int y);
  void TopClick();
  void BottomClick();
  void GlyphChanged();
  bool OverButton(int x, int y) const;

  TSpinButtonState down_ = sbNotDown;
  QImage upGlyph_;
  QImage downGlyph_;
  bool dragging_ = false;
  bool leftDown_ = false;
  bool redraw_ = true;
  QImage images_[3];  // indexed by state
  QTimer* timer_ = nullptr;
  TSpinButtonState lastDown_ = sbNotDown;
  QPointer<QWidget> focusControl_;
};

// An up and a down arrow button; a click reports the arrow, the next (up) or the previous (down).
class TKitUpDown : public QWidget {
  Q_OBJECT
 public:
  enum TUDBtnType { btNext, btPrev };
  Q_ENUM(TUDBtnType)
  explicit TKitUpDown(QWidget* parent = nullptr);
  ~TKitUpDown() override;
  std::function<void(QObject* Sender, TUDBtnType Button)> OnClick;
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Click(TUDBtnType button);
  QToolButton* up_;
  QToolButton* down_;
  bool inClick_ = false;
};

class TKitSpinEdit : public QLineEdit {
  Q_OBJECT
 public:
  enum TSpinButtonKind { bkStandard, bkDiagonal };
  Q_ENUM(TSpinButtonKind)
  enum TValueType { vtInt, vtFloat, vtHex };
  Q_ENUM(TValueType)
  enum TAlignment { taLeftJustify, taRightJustify, taCenter };
  Q_ENUM(TAlignment)

 private:
  Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool ArrowKeys READ ArrowKeys WRITE SetArrowKeys)
  Q_PROPERTY(TSpinButtonKind ButtonKind READ ButtonKind WRITE SetButtonKind)
  Q_PROPERTY(int Decimal READ Decimal WRITE SetDecimal)
  Q_PROPERTY(bool EditorEnabled READ EditorEnabled WRITE SetEditorEnabled)
  Q_PROPERTY(double Increment READ Increment WRITE SetIncrement)
  Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(TValueType ValueType READ ValueType WRITE SetValueType)
  Q_PROPERTY(double Value READ GetValue WRITE SetValue)
  Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
  Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
  Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)

 public:
  explicit TKitSpinEdit(QWidget* parent = nullptr);
  ~TKitSpinEdit() override;

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  bool ArrowKeys() const { return arrowKeys_; }
  void SetArrowKeys(bool value);
  TSpinButtonKind ButtonKind() const { return buttonKind_; }
  void SetButtonKind(TSpinButtonKind kind);
  // The kind in effect (Linux desktops always have the newer controls).
  TSpinButtonKind GetButtonKind() const { return buttonKind_; }
  int Decimal() const { return decimal_; }
  void SetDecimal(int decimal);
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool value) { editorEnabled_ = value; }
  double Increment() const { return increment_; }
  void SetIncrement(double value) { increment_ = value; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double value) { maxValue_ = value; }
  double MinValue() const { return minValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  TValueType ValueType() const { return valueType_; }
  void SetValueType(TValueType type);
  // The text read as a number of the value type; MinValue (truncated for the integer types)
  // when it cannot be read. Not clamped.
  double GetValue() const;
  // Clamps (unless both bounds are equal) and writes the text; integer and hexadecimal values are
  // held at the 32-bit range.
  void SetValue(double value);
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t value) { SetValue(value); }
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  // 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  double CheckValue(double value) const;

  using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
  using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;
  using TMouseEvent =
      std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
  classlib::TNotifyEvent OnBottomClick;
  classlib::TNotifyEvent OnTopClick;
  classlib::TNotifyEvent OnChange;
  classlib::TNotifyEvent OnClick;
  classlib::TNotifyEvent OnDblClick;
  classlib::TNotifyEvent OnEnter;
  classlib::TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  virtual bool IsValidChar(QChar key) const;
  virtual void UpClick(QObject* sender);
  virtual void DownClick(QObject* sender);

  TKitSpinButton* SpinButton() const { return button_; }
  TKitUpDown* UpDown() const { return upDown_; }
  int GetButtonWidth() const;
  int GetMinHeight() const;
  // The width of the standard button: the scroll bar's, at most 15 pixels.
  static int StandardButtonWidth();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void Change();

 private:
  void Step(bool up, QObject* sender);
  void RecreateButton();
  void ResizeButton();
  void SetEditRect();
  void UpDownClick(QObject* sender, TKitUpDown::TUDBtnType button);
  bool ClipboardEditAllowed() const { return editorEnabled_ && !isReadOnly(); }

  TAlignment alignment_ = taLeftJustify;
  double minValue_ = 0;
  double maxValue_ = 0;
  double increment_ = 1.0;
  int decimal_ = 2;
  bool changing_ = false;
  bool editorEnabled_ = true;
  TValueType valueType_ = vtInt;
  TKitSpinButton* button_ = nullptr;
  QWidget* buttonWindow_ = nullptr;
  bool arrowKeys_ = true;
  TSpinButtonKind buttonKind_ = bkDiagonal;
  TKitUpDown* upDown_ = nullptr;
  bool autoSelect_ = true;
  int maxLength_ = 0;
  bool destroying_ = false;
};

}  // namespace kit
