#pragma once
// Button glyphs and the speed button. A glyph strip holds up to five equally wide cells, one
// picture per button state; the glyph object makes each state's picture once into an image list
// shared by every glyph of that cell size, lays out glyph, caption and drop-down mark in a face and
// draws them. The speed button is a windowless-looking push button drawn through that engine, with
// a flat look, radio-style groups, auto-repeat and a drop-down menu.
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/ImgList.h"
#include "classlib/StdCtrls.h"
#include "kit/KitUtils.h"

class QTimer;

namespace kit {

class KitCtrlsEnums {
  Q_GADGET
 public:
  // The state of a button's face; cell i of a strip pictures state i. rbsInactive (a flat button
  // without the mouse over it) is a painting state only.
  enum TKitButtonState : uint8_t { rbsUp, rbsDisabled, rbsDown, rbsExclusive, rbsInactive };
  Q_ENUM(TKitButtonState)
  enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
  Q_ENUM(TButtonLayout)
  enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };
  Q_ENUM(TButtonStyle)
  enum TKitDropDownMenuPos { dmpBottom, dmpRight };
  Q_ENUM(TKitDropDownMenuPos)
};
using TKitButtonState = KitCtrlsEnums::TKitButtonState;
using TButtonLayout = KitCtrlsEnums::TButtonLayout;
using TButtonStyle = KitCtrlsEnums::TButtonStyle;
using TKitDropDownMenuPos = KitCtrlsEnums::TKitDropDownMenuPos;

// The class library's mouse and keyboard event shapes.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;  // a set of the bits below
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                             ssDouble = 64;
using TMouseEvent =
    std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

// Text flags of the class library's DrawText.
inline constexpr unsigned DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                          DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                          DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
// Draws the text in the rectangle in the pen colour ("&x" underlines x unless DT_NOPREFIX), or
// with DT_CALCRECT only measures it, moving the rectangle's right and bottom edges. Returns the
// text's height.
int DrawText(QPainter& canvas, const QString& text, TRect& rect, unsigned flags);

// One ring of a bevel: top and left edges in the first colour, bottom and right in the second;
// the rectangle shrinks by one pixel on every side.
void DrawBevelFrame(QPainter& canvas, TRect& rect, TColor topLeft, TColor bottomRight);

// An image list of one cell size whose indexes are handed out and taken back; a freed index keeps
// its old picture until it is reused, and the list never shrinks.
class TGlyphList : public classlib::TImageList {
 public:
  TGlyphList(int width, int height);
  int AddWithMask(const TBitmap& image, const TBitmap& mask);
  int AddWithMaskColor(const TBitmap& image, TColor maskColor);
  void ReleaseIndex(int index);
  int UsedCount() const { return usedCount_; }

 private:
  int TakeFreeIndex();
  std::vector<bool> usedIndexes_;
  int usedCount_ = 0;
};

// The glyph lists of every cell size in use.
class TGlyphCache {
 public:
  TGlyphList* ListForSize(int width, int height);
  // Frees the list when no index of it is in use.
  void ReleaseList(TGlyphList* list);
  bool IsEmpty() const { return lists_.empty(); }
  int ListCount() const { return static_cast<int>(lists_.size()); }

 private:
  std::vector<std::unique_ptr<TGlyphList>> lists_;
};

// The one cache of the unit: made by the first glyph object, freed with the last once empty.
TGlyphCache* SharedGlyphCache();

class TKitButtonGlyph {
 public:
  TKitButtonGlyph();
  ~TKitButtonGlyph();
  TKitButtonGlyph(const TKitButtonGlyph&) = delete;
  TKitButtonGlyph& operator=(const TKitButtonGlyph&) = delete;

  // Drops every state picture.
  void Invalidate();
  const TBitmap& Glyph() const { return glyph_; }
  // Copies the bitmap into the strip.
  void SetGlyph(const TBitmap& bitmap);
  // The strip for changing in place; tell GlyphChanged(&Strip()) afterwards.
  TBitmap& Strip() { return glyph_; }
  int NumGlyphs() const { return numGlyphs_; }
  // 0 is ignored.
  void SetNumGlyphs(int value);
  // The strip's change: its transparent colour and, for whole cells, its number of cells.
  void GlyphChanged(const void* sender);
  // The grey of a colour for the inactive picture; the transparent and face colours stay.
  TColor MapColor(TColor color) const;
  // The state's picture in GlyphList, made on first use; -1 when there is nothing to draw.
  int CreateButtonGlyph(TKitButtonState state);
  int CreateImageGlyph(TKitButtonState state, const classlib::TImageList* images, int index);
  // Draw a state picture; they return the size drawn, or (0, 0).
  QPoint DrawButtonGlyph(QPainter& canvas, int x, int y, TKitButtonState state);
  QPoint DrawButtonImage(QPainter& canvas, int x, int y, const classlib::TImageList* images, int index,
                         TKitButtonState state);
  // The drop-down triangle, its top row at y - 1.
  void DrawPopupMark(QPainter& canvas, int x, int y, TKitButtonState state);
  // The caption cut to `length` characters and, unless WordWrap, each line shortened with "..." to
  // `width`.
  QString MinimizeCaption(QPainter& canvas, const QString& caption, int length, int width) const;
  void DrawButtonText(QPainter& canvas, const QString& caption, const TRect& textBounds,
                      TKitButtonState state, unsigned textFlags);
  // Where glyph and caption go in the client rectangle; the caption comes back shortened.
  void CalcButtonLayout(QPainter& canvas, const TRect& client, QString& caption, TButtonLayout layout,
                        int margin, int spacing, bool popupMark, QPoint& glyphPos, TRect& textBounds,
                        unsigned textFlags, const classlib::TImageList* images, int index);
  // Lays out and draws everything; returns the text rectangle.
  TRect DrawEx(QPainter& canvas, const TRect& client, const QString& caption, TButtonLayout layout,
               int margin, int spacing, bool popupMark, const classlib::TImageList* images, int index,
               TKitButtonState state, unsigned textFlags);
  TRect Draw(QPainter& canvas, const TRect& client, const QString& caption, TButtonLayout layout, int margin,
             int spacing, bool popupMark, TKitButtonState state, unsigned textFlags);

  TGlyphList* GlyphList() const { return glyphList_; }
  int IndexOf(TKitButtonState state) const { return indexes_[state]; }

  TColor TransparentColor = classlib::clFuchsia;
  bool WordWrap = false;
  TAlignment Alignment = TAlignment::taCenter;  // kept for the owner's text flags
  std::function<void(TKitButtonGlyph* sender)> OnChange;

 private:
  TBitmap glyph_;
  TGlyphList* glyphList_ = nullptr;
  std::array<int, 5> indexes_{-1, -1, -1, -1, -1};
  int numGlyphs_ = 1;
};

// A whole button face drawn onto any canvas.
class TButtonImage {
 public:
  TButtonImage();
  void Invalidate() { glyph_.Invalidate(); }
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  void SetNumGlyphs(int value) { glyph_.SetNumGlyphs(value); }
  bool WordWrap() const { return glyph_.WordWrap; }
  void SetWordWrap(bool value) { glyph_.WordWrap = value; }
  const TBitmap& Glyph() const { return glyph_.Glyph(); }
  void SetGlyph(const TBitmap& bitmap) { glyph_.SetGlyph(bitmap); }
  TAlignment Alignment() const { return glyph_.Alignment; }
  void SetAlignment(TAlignment value) { glyph_.Alignment = value; }
  TKitButtonGlyph& ButtonGlyph() { return glyph_; }

  QPoint ButtonSize{24, 23};
  QString Caption;

  // font null keeps the canvas's font.
  void Draw(QPainter& canvas, int x, int y, int margin, int spacing, TButtonLayout layout, const QFont* font,
            unsigned textFlags);
  void DrawEx(QPainter& canvas, int x, int y, int margin, int spacing, TButtonLayout layout,
              const QFont* font, const classlib::TImageList* images, int index, unsigned textFlags);

 private:
  TKitButtonGlyph glyph_;
};

// A push button with a glyph strip, a caption, a flat look that lights up under the mouse,
// radio-style groups among the buttons of one parent, auto-repeat while held and a drop-down menu.
class TKitSpeedButton : public QWidget, public classlib::TLoadable {
  Q_OBJECT
  Q_CLASSINFO("HintOnly", "true")
  Q_PROPERTY(kit::KitEnums::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
  Q_PROPERTY(bool AllowTimer READ AllowTimer WRITE SetAllowTimer)
  Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
  Q_PROPERTY(bool Down READ Down WRITE SetDown)
  Q_PROPERTY(classlib::TPopupMenu* DropDownMenu READ DropDownMenu WRITE SetDropDownMenu)
  Q_PROPERTY(kit::KitCtrlsEnums::TKitDropDownMenuPos MenuPosition READ MenuPosition WRITE SetMenuPosition)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
  Q_PROPERTY(QImage Glyph READ GlyphImage WRITE SetGlyphImage)
  Q_PROPERTY(bool GrayedInactive READ GrayedInactive WRITE SetInactiveGrayed)
  Q_PROPERTY(int InitPause READ InitPause WRITE SetInitPause)
  Q_PROPERTY(kit::KitCtrlsEnums::TButtonLayout Layout READ Layout WRITE SetLayout)
  Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
  Q_PROPERTY(bool MarkDropDown READ MarkDropDown WRITE SetMarkDropDown)
  Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
  Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
  Q_PROPERTY(int RepeatInterval READ RepeatInterval WRITE SetRepeatInterval)
  Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
  Q_PROPERTY(kit::KitCtrlsEnums::TButtonStyle Style READ Style WRITE SetStyle)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
  Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(bool Visible READ IsShown WRITE setVisible)
  Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)

 public:
  explicit TKitSpeedButton(QWidget* owner = nullptr);
  ~TKitSpeedButton() override;

  TAlignment Alignment() const { return ButtonGlyph->Alignment; }
  void SetAlignment(TAlignment value);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value);
  bool AllowTimer() const { return allowTimer_; }
  void SetAllowTimer(bool value);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  classlib::TPopupMenu* DropDownMenu() const { return dropDownMenu_; }
  void SetDropDownMenu(classlib::TPopupMenu* menu);
  TKitDropDownMenuPos MenuPosition() const { return menuPosition_; }
  void SetMenuPosition(TKitDropDownMenuPos value) { menuPosition_ = value; }
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  // The strip of the glyph object.
  const TBitmap& Glyph() const { return ButtonGlyph->Glyph(); }
  void SetGlyph(const TBitmap& bitmap);
  // For changing the strip in place; the button repaints through GlyphChanged.
  TBitmap& GlyphStrip() { return ButtonGlyph->Strip(); }
  void GlyphStripChanged() { ButtonGlyph->GlyphChanged(&ButtonGlyph->Strip()); }
  QImage GlyphImage() const { return Glyph().Image(); }
  void SetGlyphImage(const QImage& image) { SetGlyph(TBitmap(image)); }
  bool GrayedInactive() const { return grayedInactive_; }
  void SetInactiveGrayed(bool value);
  int InitPause() const { return initPause_; }
  void SetInitPause(int value) { initPause_ = static_cast<uint16_t>(value); }
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  int Margin() const { return margin_; }
  // Values below -1 are ignored.
  void SetMargin(int value);
  bool MarkDropDown() const { return markDropDown_; }
  void SetMarkDropDown(bool value);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }
  int NumGlyphs() const { return ButtonGlyph->NumGlyphs(); }
  // Above 5 becomes 5; 0 changes nothing.
  void SetNumGlyphs(int value);
  int RepeatInterval() const { return repeatInterval_; }
  void SetRepeatInterval(int value) { repeatInterval_ = static_cast<uint16_t>(value); }
  int Spacing() const { return spacing_; }
  void SetSpacing(int value);
  TButtonStyle Style() const { return style_; }
  void SetStyle(TButtonStyle value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  bool WordWrap() const { return ButtonGlyph->WordWrap; }
  void SetWordWrap(bool value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint) { setToolTip(hint); }
  bool IsShown() const { return !isHidden(); }
  bool ParentFont() const { return !testAttribute(Qt::WA_SetFont); }
  void SetParentFont(bool value);

  bool Hot() const { return hot_; }
  bool Pressing() const { return pressing_; }
  bool MenuOpen() const { return menuOpen_; }
  TKitButtonState ButtonState() const { return buttonState_; }
  QTimer* AutoRepeatTimer() const { return autoRepeatTimer_; }

  // Presses the button from code: down for 20 ms, then the click.
  void ButtonClick();
  // Opens the attached menu at its place.
  bool CheckBtnMenuDropDown();
  bool CheckMenuDropDown(QPoint clientPoint, bool manual);
  QPoint GetDropDownMenuPos() const;
  void UpdateTracking();
  void UpdateExclusive();
  void DoMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // The auto-repeat timer's handler; a click that raises disables the timer and passes on.
  void TimerExpired(QObject* sender);
  // The parent form's ModalResult, then OnClick.
  virtual void Click();
  // The class library's mouse methods; the Qt events land here.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void Loaded() override;
  // The glyph object forgets its pictures (colours changed) and the button repaints.
  void SysColorChange();

  // A button-pressed notice from a button of the group.
  void ButtonPressed(int groupIndex, TKitSpeedButton* sender);

  classlib::TNotifyEvent OnClick;
  classlib::TNotifyEvent OnDblClick;
  classlib::TNotifyEvent OnMouseEnter;
  classlib::TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Live speed buttons, and whether the shared down pattern exists (for the unit's bookkeeping).
  static int Instances();
  static bool DownPatternMade();

 protected:
  // Paints the face through PaintBuffer onto the control's canvas.
  virtual void Paint(QPainter& canvas);
  virtual void PaintGlyph(QPainter& canvas, const TRect& rect, TKitButtonState state, bool mark);
  void MouseEnter();
  void MouseLeave();
  // Inside: 0 <= x < width and 0 <= y <= height.
  bool Inside(int x, int y) const;
  void Redraw();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  std::unique_ptr<TKitButtonGlyph> ButtonGlyph;
  QImage PaintBuffer;
  TKitButtonState buttonState_ = TKitButtonState::rbsUp;

 private:
  void PrepareGlyph();
  void GrabAccelerator();
  TRect PaintButtonBevel(QPainter& canvas, TRect r, bool down, bool flat, TButtonStyle style);

  int groupIndex_ = 0;
  TButtonStyle style_ = TButtonStyle::bsAutoDetect;
  bool down_ = false;
  bool pressing_ = false;
  bool flat_ = false;
  bool hot_ = false;
  bool allowAllUp_ = false;
  TButtonLayout layout_ = TButtonLayout::blGlyphTop;
  int spacing_ = 1;
  int margin_ = -1;
  int modalResult_ = 0;
  bool transparent_ = false;
  bool markDropDown_ = true;
  QPointer<classlib::TPopupMenu> dropDownMenu_;
  QMetaObject::Connection menuGone_;
  TKitDropDownMenuPos menuPosition_ = TKitDropDownMenuPos::dmpBottom;
  bool grayedInactive_ = true;
  bool menuOpen_ = false;
  QTimer* autoRepeatTimer_ = nullptr;
  bool allowTimer_ = false;
  uint16_t initPause_ = 500;
  uint16_t repeatInterval_ = 100;
  bool showHint_ = true;
  bool parentShowHint_ = false;
  QString caption_;
  int shortcutId_ = 0;
  // Set while the press that closed the button's menu over the button is still to come.
  bool dropNextPress_ = false;
};

}  // namespace kit
