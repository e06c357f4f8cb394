#pragma once
// The credits panel: while active it hides its children and scrolls its lines up or to the left,
// one pixel a tick of its own threaded timer, with an optional picture beside them. The lines are
// drawn on the timer thread into an off-screen image under a lock; Qt paints widgets only on the
// user-interface thread, so paintEvent shows that image, and the end of a run is posted to the UI
// thread rather than waited for.
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "kit/KitUtils.h"
#include "kit/spare/KitLabel.h"
#include "kit/spare/KitTimer.h"

namespace kit {

class SecretPanelEnums {
  Q_GADGET
 public:
  enum TScrollDirection { sdVertical, sdHorizontal };
  Q_ENUM(TScrollDirection)
  enum TGlyphLayout { glGlyphLeft, glGlyphRight, glGlyphTop, glGlyphBottom };
  Q_ENUM(TGlyphLayout)
  enum TPanelBevel { bvNone, bvLowered, bvRaised };
  Q_ENUM(TPanelBevel)
};
using TScrollDirection = SecretPanelEnums::TScrollDirection;
using TGlyphLayout = SecretPanelEnums::TGlyphLayout;
using TPanelBevel = SecretPanelEnums::TPanelBevel;

using TPanelDrawEvent = std::function<void(QObject* Sender, QPainter& Canvas, TRect Rect)>;

class TSecretPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool AsyncDrawing READ AsyncDrawing WRITE SetAsyncDrawing)
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(kit::KitEnums::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool Cycled READ Cycled WRITE SetCycled)
  Q_PROPERTY(QImage Glyph READ GlyphImage WRITE SetGlyphImage)
  Q_PROPERTY(kit::SecretPanelEnums::TGlyphLayout GlyphLayout READ GlyphLayout WRITE SetGlyphLayout)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
  Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
  Q_PROPERTY(kit::SecretPanelEnums::TScrollDirection ScrollDirection READ ScrollDirection WRITE SetDirection)
  Q_PROPERTY(kit::SecretPanelEnums::TPanelBevel TextStyle READ TextStyle WRITE SetTextStyle)
  Q_PROPERTY(kit::SecretPanelEnums::TPanelBevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(kit::SecretPanelEnums::TPanelBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
  Q_PROPERTY(int Color READ Color WRITE SetColor)

 public:
  explicit TSecretPanel(QWidget* owner = nullptr);
  ~TSecretPanel() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  void Play() { SetActive(true); }
  void Stop() { SetActive(false); }
  bool AsyncDrawing() const { return asyncDrawing_; }
  void SetAsyncDrawing(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool Cycled() const { return cycled_; }
  void SetCycled(bool value) { cycled_ = value; }
  const TBitmap& Glyph() const { return glyph_; }
  void SetGlyph(const TBitmap& glyph);
  QImage GlyphImage() const { return glyph_.Image(); }
  void SetGlyphImage(const QImage& image) { SetGlyph(TBitmap(image)); }
  TGlyphLayout GlyphLayout() const { return glyphLayout_; }
  void SetGlyphLayout(TGlyphLayout value);
  int Interval() const { return static_cast<int>(timer_->Interval()); }
  void SetInterval(int value) { timer_->SetInterval(static_cast<uint32_t>(std::max(value, 0))); }
  QStringList Lines() const { return lines_; }
  void SetLines(const QStringList& lines);
  TScrollDirection ScrollDirection() const { return direction_; }
  void SetDirection(TScrollDirection value);
  TPanelBevel TextStyle() const { return textStyle_; }
  void SetTextStyle(TPanelBevel value);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);

  // One tick: on the timer thread with AsyncDrawing, else on the UI thread. Tests call it directly.
  void TimerExpired(QObject* sender);
  TKitTimer* Timer() const { return timer_; }
  int ScrollPos() const;
  int ScrollLength() const;
  int LineHeight() const;
  TRect TextRect() const;
  QPoint GlyphOrigin() const;
  // A copy of the off-screen image (null while inactive).
  QImage MemoryImage() const;

  TPanelDrawEvent OnPaintClient;
  classlib::TNotifyEvent OnStartPlay;
  classlib::TNotifyEvent OnStopPlay;

 protected:
  virtual void PaintClient(QPainter& canvas, const TRect& rect);
  virtual void StartPlay();
  virtual void StopPlay();
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int InflateWidth() const;
  void RecalcDrawRect();
  void UpdateMemoryImage();
  // False when the panel was freed by the background handler meanwhile.
  bool PaintText(const std::shared_ptr<std::atomic<bool>>& alive);
  void Changed(bool restart);

  // Guards the scroll state and the image; recursive, so that a handler of a synchronised tick may
  // free the panel.
  mutable std::recursive_mutex mutex_;
  bool active_ = false;
  TAlignment alignment_ = TAlignment::taCenter;
  QStringList lines_;
  std::vector<QString> drawnLines_;  // the lines as the timer thread draws them
  bool cycled_ = false;
  int scrollPos_ = 0;
  int scrollLength_ = 0;
  uint8_t lineHeight_ = 1;
  int firstLine_ = 0;
  TKitTimer* timer_ = nullptr;
  TRect textRect_;
  TRect paintRect_;
  QPoint glyphOrigin_;
  QImage memoryImage_;
  QFont imageFont_;
  QColor imageBack_;
  QColor imageText_;
  QColor imageHighlight_;
  TBitmap glyph_;
  std::vector<QPointer<QWidget>> hidden_;
  TPanelBevel textStyle_ = TPanelBevel::bvNone;
  TScrollDirection direction_ = TScrollDirection::sdVertical;
  TGlyphLayout glyphLayout_ = TGlyphLayout::glGlyphLeft;
  bool asyncDrawing_ = true;
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
  TPanelBevel bevelOuter_ = TPanelBevel::bvLowered;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TColor color_ = classlib::clBtnFace;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kit
