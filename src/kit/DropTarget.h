#pragma once
// Makes a widget a target of drag and drop. The component keeps the data of the drag in progress,
// decides the drop effect from the accepted drag types, the keys held and an optional event,
// scrolls the widget while the mouse rests near its edge, and fires its events on enter, drag
// over, leave and drop. Reading the dropped data is left to descendants.
#include <QFlags>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>

#include "kit/DropSource.h"

class QTimer;
class QWidget;

namespace kit {

// (Sender, keys held, point in the widget's client coordinates, in/out effect)
using TDropTargetEvent =
    std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint Point, uint32_t& Effect)>;

class TDropTarget : public TInterfacedComponent {
  Q_OBJECT
 public:
  enum TDragType { dtCopy = 1, dtMove = 2, dtLink = 4 };
  Q_DECLARE_FLAGS(TDragTypes, TDragType)
  Q_FLAG(TDragTypes)

 private:
  Q_PROPERTY(TDragTypes Dragtypes READ Dragtypes WRITE SetDragtypes)
  Q_PROPERTY(bool GetDataOnEnter READ GetDataOnEnter WRITE SetGetDataOnEnter)
  Q_PROPERTY(bool ShowImage READ ShowImage WRITE SetShowImage)

 public:
  explicit TDropTarget(QObject* owner);
  ~TDropTarget() override;

  // Makes the widget the target (null: none). Raises "Failed to Register <name>" when the widget
  // already is another target's.
  void Register(QWidget* control);
  void Unregister();
  bool Registered() const { return registered_; }
  QWidget* Target() const { return target_; }

  TDragTypes Dragtypes() const { return dragTypes_; }
  void SetDragtypes(TDragTypes types) { dragTypes_ = types; }
  bool GetDataOnEnter() const { return getDataOnEnter_; }
  void SetGetDataOnEnter(bool value) { getDataOnEnter_ = value; }
  // Qt draws the drag picture at the source, so this only records the wish.
  bool ShowImage() const { return showImage_; }
  void SetShowImage(bool value) { showImage_ = value; }

  TDropTargetEvent OnEnter;
  TDropTargetEvent OnDragOver;
  TDropTargetEvent OnDrop;
  classlib::TNotifyEvent OnLeave;
  // Replaces the key rule for the effect.
  TDropTargetEvent OnGetDropEffect;

  // The data of the drag in progress, or null.
  const QMimeData* DataObject() const { return dataObject_; }
  QPoint LastPoint() const { return lastPoint_; }
  int ScrollMargin() const { return scrollMargin_; }
  // Bit 0: the widget has a horizontal scroll bar; bit 1: a vertical one.
  unsigned ScrollBars() const { return scrollBars_; }
  QTimer* ScrollTimer() const { return scrollTimer_; }

  // The effect of what the clipboard holds, as the data's source prefers it; 0 when it says nothing.
  virtual uint32_t PasteFromClipboard();

 protected:
  virtual void DoEnter(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect);
  virtual void DoDragOver(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect);
  virtual void DoDrop(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect);
  virtual void DoLeave();
  // Fetches the data from DataObject(); true when it is usable.
  virtual bool DoGetData() = 0;
  virtual void ClearData() = 0;
  // The data offers a format the descendant reads.
  virtual bool HasValidFormats() = 0;
  virtual uint32_t GetValidDropEffect(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The drag protocol, each answering the effect.
  uint32_t DragEnter(const QMimeData* data, Qt::KeyboardModifiers shift, QPoint point, uint32_t offered);
  uint32_t DragOver(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered);
  void DragLeave();
  uint32_t Drop(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered);
  void ScrollTimerTick();
  // The widget's client area (a scroll area's viewport) in the widget's coordinates.
  QRect ClientRect() const;
  QPoint ToClient(QPointF widgetPoint) const;
  void SetScrolling(bool on);

  QPointer<QWidget> target_;
  bool registered_ = false;
  TDragTypes dragTypes_;
  bool getDataOnEnter_ = false;
  bool showImage_ = true;
  QPointer<const QMimeData> dataObject_;
  QPoint lastPoint_;
  int scrollMargin_ = 0;
  unsigned scrollBars_ = 0;
  QTimer* scrollTimer_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDropTarget::TDragTypes)

}  // namespace kit
