/*
 * Watches a registered widget's drag events through an event filter and runs them through the drag
 * protocol. DragEnter stores the drag's data and asks the descendant whether it can read it.
 * DragOver and Drop recompute the effect, and DragLeave or the end of a drop forgets the data.
 * GetValidDropEffect adds a scroll bit near an edge, and a 100 ms timer scrolls the widget while
 * that bit stays set. Register and Unregister check a property on the widget that names its
 * target.
 */
#include "kit/DropTarget.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "classlib/Exceptions.h"

namespace kit {

namespace {

// Marks a widget with the drop target it is registered with, so a second target is refused.
constexpr const char* kRegisteredProperty = "musdexDropTarget";

// Copy wins over move, and move over link, when several bits are set; a value holding only
// deScroll, or nothing, maps to IgnoreAction.
Qt::DropAction ActionOf(uint32_t effect) {
  if (effect & deCopy) return Qt::CopyAction;
  if (effect & deMove) return Qt::MoveAction;
  if (effect & deLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Qt's action bits equal the drop-effect bits, so masking keeps copy, move and link and drops
// anything else Qt sets.
uint32_t EffectsOf(Qt::DropActions actions) {
  return static_cast<uint32_t>(actions.toInt()) & (deCopy | deMove | deLink);
}

// Answers a drag or drop event with the effect chosen.
void Answer(QDropEvent* event, uint32_t effect) {
  const Qt::DropAction action = ActionOf(effect);
  if (action == Qt::IgnoreAction) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
  } else {
    event->setDropAction(action);
    event->accept();
  }
}

}  // namespace

TDropTarget::TDropTarget(QObject* owner) : TInterfacedComponent(owner), scrollTimer_(new QTimer(this)) {
  scrollTimer_->setInterval(100);
  connect(scrollTimer_, &QTimer::timeout, this,
          [this] { classlib::Guarded(this, [&] { ScrollTimerTick(); }); });
  // The component's owner frees it; this reference keeps releases by others from doing so.
  AddRef();
}

// Unregister raises when the widget's mark names another object, and an exception must not leave a
// destructor.
TDropTarget::~TDropTarget() {
  try {
    Unregister();
  } catch (...) {
    // Nothing to report while going.
  }
}

// Registering the widget already held does nothing; any other call first releases the previous
// widget, so passing null only unregisters.
void TDropTarget::Register(QWidget* control) {
  if (control == target_) return;
  Unregister();
  if (!control) return;
  const QVariant owner = control->property(kRegisteredProperty);
  if (owner.isValid() && owner.value<QObject*>() != this) {
    throw classlib::Exception("Failed to Register " + control->objectName().toStdString());
  }
  target_ = control;
  control->setProperty(kRegisteredProperty, QVariant::fromValue<QObject*>(this));
  control->installEventFilter(this);
  control->setAcceptDrops(true);
  registered_ = true;
}

void TDropTarget::Unregister() {
  registered_ = false;
  SetScrolling(false);
  if (!target_) return;
  QWidget* control = target_;
  // The check runs before anything is undone, so on a mismatch target_ stays set and the widget
  // keeps its filter.
  if (control->property(kRegisteredProperty).value<QObject*>() != this) {
    throw classlib::Exception("Failed to Unregister " + control->objectName().toStdString());
  }
  control->removeEventFilter(this);
  control->setAcceptDrops(false);
  control->setProperty(kRegisteredProperty, QVariant());
  target_ = nullptr;
}

uint32_t TDropTarget::PasteFromClipboard() {
  return PreferredDropEffect(QGuiApplication::clipboard()->mimeData());
}

void TDropTarget::DoEnter(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect) {
  if (OnEnter) OnEnter(this, shift, point, effect);
}

void TDropTarget::DoDragOver(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect) {
  if (OnDragOver) OnDragOver(this, shift, point, effect);
}

void TDropTarget::DoDrop(Qt::KeyboardModifiers shift, QPoint point, uint32_t& effect) {
  if (OnDrop) OnDrop(this, shift, point, effect);
}

void TDropTarget::DoLeave() {
  if (OnLeave) OnLeave(this);
}

uint32_t TDropTarget::GetValidDropEffect(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered) {
  uint32_t allowed = 0;
  // Only effects that the source offers and Dragtypes allows survive; with Dragtypes empty, every
  // drop gets deNone.
  if (dragTypes_.testFlag(dtCopy)) allowed |= offered & deCopy;
  if (dragTypes_.testFlag(dtMove)) allowed |= offered & deMove;
  if (dragTypes_.testFlag(dtLink)) allowed |= offered & deLink;
  if (OnGetDropEffect) {
    uint32_t effect = allowed;
    OnGetDropEffect(this, shift, point, effect);
    // The handler replaces the key rule, and the scroll bit is always cleared from its answer, so
    // edge scrolling never runs while a handler is set.
    return effect & ~deScroll;
  }
  const bool ctrl = shift.testFlag(Qt::ControlModifier);
  const bool shiftKey = shift.testFlag(Qt::ShiftModifier);
  uint32_t effect = deNone;
  // Shift+Ctrl asks for a link and Shift alone for a move; otherwise copy, move and link are tried
  // in that order. Example: if copy|move is offered and Shift is held, the effect is deMove; with
  // no keys held it is deCopy.
  if (shiftKey && ctrl && (allowed & deLink)) {
    effect = deLink;
  } else if (shiftKey && !ctrl && (allowed & deMove)) {
    effect = deMove;
  } else if (allowed & deCopy) {
    effect = deCopy;
  } else if (allowed & deMove) {
    effect = deMove;
  } else if (allowed & deLink) {
    effect = deLink;
  }
  if (scrollBars_ != 0) {
    const QRect client = ClientRect();
    const int w = client.width(), h = client.height();
    // The margin is one line of the widget's font. Example: a viewport 200 pixels wide with a
    // 16-pixel margin scrolls for x ≤ 16 or x ≥ 184, but only if a horizontal bar was seen at
    // enter.
    const bool nearSide = point.x() <= scrollMargin_ || point.x() >= w - scrollMargin_;
    const bool nearTopOrBottom = point.y() <= scrollMargin_ || point.y() >= h - scrollMargin_;
    if ((nearSide && (scrollBars_ & 1)) || (nearTopOrBottom && (scrollBars_ & 2))) effect |= deScroll;
  }
  return effect;
}

uint32_t TDropTarget::DragEnter(const QMimeData* data, Qt::KeyboardModifiers shift, QPoint point,
                                uint32_t offered) {
  ClearData();
  // The data is stored before HasValidFormats because descendants read it through DataObject(). A
  // refused drag clears it again, so DragOver and Drop answer deNone.
  dataObject_ = data;
  lastPoint_ = point;
  if (!HasValidFormats()) {
    dataObject_ = nullptr;
    return deNone;
  }
  scrollBars_ = 0;
  // Scroll bars and margin are sampled once per drag, so bars that appear during the drag are not
  // used.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target_.data())) {
    if (area->horizontalScrollBar()->isVisibleTo(area)) scrollBars_ |= 1;
    if (area->verticalScrollBar()->isVisibleTo(area)) scrollBars_ |= 2;
  }
  scrollMargin_ = target_ ? QFontMetrics(target_->font()).height() : 0;
  // The result is ignored here; with GetDataOnEnter set, Drop runs the handler without fetching
  // the data again.
  if (getDataOnEnter_) DoGetData();
  uint32_t effect = GetValidDropEffect(shift, point, offered);
  DoEnter(shift, point, effect);
  return effect;
}

uint32_t TDropTarget::DragOver(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered) {
  uint32_t effect = deNone;
  if (dataObject_) {
    effect = GetValidDropEffect(shift, point, offered);
    DoDragOver(shift, point, effect);
    // The timer runs only while the latest effect carries deScroll; lastPoint_ is updated
    // afterwards for the next tick.
    SetScrolling(scrollBars_ != 0 && (effect & deScroll) != 0);
  } else {
    SetScrolling(false);
  }
  lastPoint_ = point;
  return effect;
}

void TDropTarget::DragLeave() {
  ClearData();
  SetScrolling(false);
  dataObject_ = nullptr;
  DoLeave();
}

uint32_t TDropTarget::Drop(Qt::KeyboardModifiers shift, QPoint point, uint32_t offered) {
  if (!dataObject_) return deNone;
  SetScrolling(false);
  // The fetched data goes with the drop, whatever the drop handler does.
  struct Forget {
    TDropTarget* self;
    ~Forget() {
      self->ClearData();
      self->dataObject_ = nullptr;
    }
  } forget{this};
  uint32_t effect = GetValidDropEffect(shift, point, offered);
  // A drop with no effect allowed is no drop (the drag showed it could not land here).
  if ((effect & (deCopy | deMove | deLink)) == 0) return deNone;
  // With GetDataOnEnter set, the data fetched at enter is used as it is; otherwise it is fetched
  // now, and a failed fetch turns the drop into deNone without calling OnDrop. DoDrop may change
  // the effect returned.
  if (getDataOnEnter_ || DoGetData()) {
    DoDrop(shift, point, effect);
  } else {
    effect = deNone;
  }
  return effect;
}

void TDropTarget::ScrollTimerTick() {
  auto* area = qobject_cast<QAbstractScrollArea*>(target_.data());
  if (!area) return;
  const QRect client = ClientRect();
  // Each tick moves one single step per axis: up or left near the low edge, down or right near the
  // high edge, using the last point seen by DragEnter or DragOver.
  if (lastPoint_.y() <= scrollMargin_) {
    area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  } else if (lastPoint_.y() >= client.height() - scrollMargin_) {
    area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  if (lastPoint_.x() <= scrollMargin_) {
    area->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  } else if (lastPoint_.x() >= client.width() - scrollMargin_) {
    area->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
}

QRect TDropTarget::ClientRect() const {
  if (!target_) return {};
  // Events arrive in the outer widget's coordinates, and a scroll area's viewport need not start
  // at the widget's origin.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target_.data())) return area->viewport()->geometry();
  return target_->rect();
}

QPoint TDropTarget::ToClient(QPointF widgetPoint) const {
  // Example: a viewport at (2,2) turns the widget point (10,30) into (8,28).
  return widgetPoint.toPoint() - ClientRect().topLeft();
}

void TDropTarget::SetScrolling(bool on) {
  if (on) {
    // QTimer::start restarts a running timer, so calling it on every move would keep the first
    // tick from coming while the mouse moves.
    if (!scrollTimer_->isActive()) scrollTimer_->start();
  } else {
    scrollTimer_->stop();
  }
}

bool TDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      classlib::Guarded(this, [&] {
        const uint32_t effect = DragEnter(e->mimeData(), e->modifiers(), ToClient(e->position()),
                                          EffectsOf(e->possibleActions()));
        Answer(e, effect);
        // A target that reads the data keeps getting the drag's moves, whose effect may differ.
        if (dataObject_) e->accept();
      });
      // Returning true keeps the widget's own drag handling from running.
      return true;
    }
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      classlib::Guarded(this, [&] {
        Answer(e, DragOver(e->modifiers(), ToClient(e->position()), EffectsOf(e->possibleActions())));
      });
      return true;
    }
    case QEvent::DragLeave:
      classlib::Guarded(this, [&] { DragLeave(); });
      event->accept();
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // The event starts ignored, so it stays refused if the guarded call ends before Answer.
      e->ignore();
      classlib::Guarded(this, [&] {
        Answer(e, Drop(e->modifiers(), ToClient(e->position()), EffectsOf(e->possibleActions())));
      });
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kit
