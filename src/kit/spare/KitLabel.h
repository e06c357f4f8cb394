#pragma once
// The shadowed label: a windowless text that draws its caption over a one-colour shadow offset
// towards a corner, sits see-through on its parent when asked, shows a focus rectangle while the
// control it labels has the focus, hands the focus to that control on its accelerator key and
// reports the mouse coming and going.
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "kit/KitCtrls.h"
#include "kit/KitUtils.h"

namespace kit {

class KitLabelEnums {
  Q_GADGET
 public:
  enum TShadowPosition : uint8_t { spLeftTop, spLeftBottom, spRightBottom, spRightTop };
  Q_ENUM(TShadowPosition)
  enum TTextLayout { tlTop, tlCenter, tlBottom };
  Q_ENUM(TTextLayout)
};
using TShadowPosition = KitLabelEnums::TShadowPosition;
using TTextLayout = KitLabelEnums::TTextLayout;

// The class library's new-style-controls flag: disabled text gets its embossed shadow.
inline bool NewStyleControls = true;

// Draws the text in the shadow colour offset by `shadowSize` towards `shadowPos`, then in the
// painter's pen colour in place. With DT_CALCRECT nothing is drawn. The rectangle becomes the union
// of both; the result is the text height plus the shadow size (0 when nothing was measured).
int DrawShadowText(QPainter& canvas, const QString& text, TRect& rect, unsigned format, uint8_t shadowSize,
                   QColor shadowColor, TShadowPosition shadowPos);

class TKitCustomLabel : public QWidget, public classlib::TLoadable {
  Q_OBJECT
  Q_PROPERTY(kit::KitEnums::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(QWidget* FocusControl READ FocusControl WRITE SetFocusControl)
  Q_PROPERTY(kit::KitLabelEnums::TTextLayout Layout READ Layout WRITE SetLayout)
  Q_PROPERTY(int ShadowColor READ ShadowColor WRITE SetShadowColor)
  Q_PROPERTY(int ShadowSize READ ShadowSize WRITE SetShadowSize)
  Q_PROPERTY(kit::KitLabelEnums::TShadowPosition ShadowPos READ ShadowPos WRITE SetShadowPos)
  Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
  Q_PROPERTY(bool ShowFocus READ ShowFocus WRITE SetShowFocus)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(bool Visible READ IsShown WRITE setVisible)

 public:
  explicit TKitCustomLabel(QWidget* owner = nullptr);
  ~TKitCustomLabel() override;

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  QWidget* FocusControl() const { return focusControl_; }
  void SetFocusControl(QWidget* control);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor value);
  int ShadowSize() const { return shadowSize_; }
  void SetShadowSize(int value);
  TShadowPosition ShadowPos() const { return shadowPos_; }
  void SetShadowPos(TShadowPosition value);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  bool ShowFocus() const { return showFocus_; }
  void SetShowFocus(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  int LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(int value);
  int RightMargin() const { return rightMargin_; }
  void SetRightMargin(int value);
  bool IsShown() const { return !isHidden(); }

  bool Hot() const { return hot_; }
  bool Pressing() const { return pressing_; }
  bool FocusActive() const { return focusActive_; }

  // The accelerator key of the form: true when it focused FocusControl.
  bool DialogChar(QChar key);
  void AdjustBounds();
  void UpdateTracking();
  // Draws the caption into rect (measures it with DT_CALCRECT).
  void DoDrawText(QPainter& canvas, TRect& rect, unsigned flags);
  virtual TColor GetDefaultFontColor() const;
  virtual QString GetLabelCaption() const { return caption_; }

  classlib::TNotifyEvent OnMouseEnter;
  classlib::TNotifyEvent OnMouseLeave;
  classlib::TNotifyEvent OnClick;
  classlib::TNotifyEvent OnDblClick;

 protected:
  virtual void Paint(QPainter& canvas);
  virtual void MouseEnter();
  virtual void MouseLeave();
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FocusChanged(QWidget* now);
  void WatchWindow();

  QPointer<QWidget> focusControl_;
  QPointer<QWidget> watchedWindow_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool autoSize_ = true;
  TTextLayout layout_ = TTextLayout::tlTop;
  TColor shadowColor_ = classlib::clBtnHighlight;
  uint8_t shadowSize_ = 1;
  TShadowPosition shadowPos_ = TShadowPosition::spLeftTop;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  bool showFocus_ = false;
  bool focusActive_ = false;
  bool hot_ = false;
  bool pressing_ = false;
  bool transparent_ = false;
  int leftMargin_ = 0;
  int rightMargin_ = 0;
  QString caption_;
  TColor color_ = classlib::clBtnFace;
};

class TKitLabel : public TKitCustomLabel {
  Q_OBJECT
 public:
  using TKitCustomLabel::TKitCustomLabel;
};

}  // namespace kit
