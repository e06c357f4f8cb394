#include "classlib/Forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/InputWatch.h"
#include "platform/Prompts.h"

namespace classlib {

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(QObject* owner) : QObject(owner) {
  ownerForm_ = dynamic_cast<TCustomForm*>(owner);
  if (ownerForm_) ownerForm_->Register(this);
}

TComponent::~TComponent() {
  if (ownerForm_) ownerForm_->Unregister(this);
}

void TComponent::SetName(const QString& name) {
  if (ownerForm_ && !name.isEmpty()) {
    QObject* other = ownerForm_->FindComponent(name);
    if (other && other != this) throw EComponentError(FormatText(texts::SDuplicateName, name.toStdString()));
  }
  setObjectName(name);
}

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(QWidget* self) : self_(self) {
  Screen().forms_.push_back(this);
  // A person's input tells the window manager's steps from the person's own moves; without an X
  // server's input to watch, the shape of a move alone tells.
  static const bool watched = WatchInput(TellFormsOfInput);
  Q_UNUSED(watched);
}

TCustomForm::~TCustomForm() {
  delete exposeWatcher_.data();
  if (!destroyed_)
    std::fprintf(stderr, "musdex: form %s destroyed without Free()\n", Name().toUtf8().constData());
  // Forms parented to this one would otherwise go with the QObject tree, without their OnDestroy:
  // free them through the protocol, the last created first, while this form still stands.
  std::vector<QPointer<QWidget>> children;
  for (QObject* o : self_->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && dynamic_cast<TCustomForm*>(w)) children.emplace_back(w);
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (*it) Free(dynamic_cast<TCustomForm*>(it->data()));
  // Components go while the form's own parts still exist, last created first, so that a component
  // can give the form its handlers back.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    delete c;
  }
  auto& forms = Screen().forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  Application().Forget(this);
}

void TCustomForm::Register(TComponent* component) {
  components_.push_back(component);
}

void TCustomForm::Unregister(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

QString TCustomForm::Name() const {
  return self_->objectName();
}
void TCustomForm::SetName(const QString& name) {
  self_->setObjectName(name);
}
QString TCustomForm::Caption() const {
  return self_->windowTitle();
}
void TCustomForm::SetCaption(const QString& caption) {
  self_->setWindowTitle(caption);
}

void TCustomForm::SetBorderStyle(TBorderStyle style) {
  borderStyle_ = style;
  Qt::WindowFlags flags = self_->windowFlags();
  if (style == TBorderStyle::bsDialog || style == TBorderStyle::bsSingle) {
    flags |= Qt::MSWindowsFixedSizeDialogHint;
    if (style == TBorderStyle::bsDialog)
      flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    self_->setWindowFlags(flags);
    self_->setFixedSize(self_->size());
  } else {
    flags &= ~Qt::MSWindowsFixedSizeDialogHint;
    self_->setWindowFlags(flags);
    self_->setMinimumSize(0, 0);
    self_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

unsigned TCustomForm::BorderIcons() const {
  const Qt::WindowFlags flags = self_->windowFlags();
  unsigned icons = 0;
  if (flags & Qt::WindowSystemMenuHint) icons |= 1u << biSystemMenu;
  if (flags & Qt::WindowMinimizeButtonHint) icons |= 1u << biMinimize;
  if (flags & Qt::WindowMaximizeButtonHint) icons |= 1u << biMaximize;
  if (flags & Qt::WindowContextHelpButtonHint) icons |= 1u << biHelp;
  return icons;
}

void TCustomForm::SetBorderIcons(unsigned icons) {
  Qt::WindowFlags flags = self_->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags.setFlag(Qt::WindowSystemMenuHint, icons & (1u << biSystemMenu));
  flags.setFlag(Qt::WindowCloseButtonHint, icons & (1u << biSystemMenu));
  flags.setFlag(Qt::WindowMinimizeButtonHint, icons & (1u << biMinimize));
  flags.setFlag(Qt::WindowMaximizeButtonHint, icons & (1u << biMaximize));
  flags.setFlag(Qt::WindowContextHelpButtonHint, icons & (1u << biHelp));
  const bool visible = self_->isVisible();
  self_->setWindowFlags(flags);
  if (!visible) return;
  // Changing the flags hides a window; showing it again is no show to the form's handlers.
  reshowing_ = true;
  self_->show();
  reshowing_ = false;
}

bool TCustomForm::HandleAllocated() const {
  return self_->testAttribute(Qt::WA_WState_Created);
}

QWidget* TCustomForm::ActiveControl() const {
  QWidget* focus = self_->focusWidget();
  return focus && focus != self_ ? focus : nullptr;
}

void TCustomForm::SetActiveControl(QWidget* control) {
  if (control) control->setFocus(Qt::OtherFocusReason);
}

// pos() is the frame's position, also while a requested move waits for the window to appear.
int TCustomForm::Left() const {
  return self_->pos().x();
}
int TCustomForm::Top() const {
  return self_->pos().y();
}
int TCustomForm::Width() const {
  return self_->frameGeometry().width();
}
int TCustomForm::Height() const {
  return self_->frameGeometry().height();
}
// A fit that waits for the frame takes the place the program gives now: before the move, whose
// event may run that fit.
void TCustomForm::SetLeft(int value) {
  See({.kind = FormEvent::ProgramPlace});
  QMargins frame;
  if (!KnownFrame(frame)) pendingLeft_ = value;
  asked_.moveLeft(value + self_->geometry().x() - Left());
  self_->move(value, Top());
}
void TCustomForm::SetTop(int value) {
  See({.kind = FormEvent::ProgramPlace});
  QMargins frame;
  if (!KnownFrame(frame)) pendingTop_ = value;
  asked_.moveTop(value + self_->geometry().y() - Top());
  self_->move(Left(), value);
}

// Until the window manager has framed a window its frame is unknown, so a stored outer size would
// become the client size and the window would grow by its frame at every run: the size is set
// now and corrected once the frame is known.
void TCustomForm::SetWidth(int value) {
  See({.kind = FormEvent::ProgramPlace});
  QMargins frame;
  if (!KnownFrame(frame)) {
    pendingWidth_ = value;
    frame = QMargins();
  }
  self_->resize(std::max(0, value - frame.left() - frame.right()), self_->height());
}

void TCustomForm::SetHeight(int value) {
  See({.kind = FormEvent::ProgramPlace});
  QMargins frame;
  if (!KnownFrame(frame)) {
    pendingHeight_ = value;
    frame = QMargins();
  }
  self_->resize(self_->width(), std::max(0, value - frame.top() - frame.bottom()));
}

// Qt reports no frame before the window manager has drawn one, and stale or negative margins
// around a maximised window: only a frame of the window's normal state, none of whose sides is
// negative, counts.
bool TCustomForm::KnownFrame(QMargins& frame) const {
  if (!self_->isVisible() ||
      (self_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    return false;
  // The window's own report is fresh; the widget's copy of it is renewed only when the window moves.
  if (const QWindow* window = self_->windowHandle(); window && window->handle()) {
    frame = window->frameMargins();
  } else {
    const QRect outer = self_->frameGeometry();
    const QRect inner = self_->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) return false;
  return !frame.isNull();
}

void TCustomForm::HandleFrameKnown() {
  // A window manager may tell the frame in steps (reparented first, its extents a moment later): a
  // window still where the last fit left it is fitted again with the frame it tells now.
  if (fitFrame_ && !fitPending_) {
    QMargins now;
    if (KnownFrame(now) && now != *fitFrame_ && self_->geometry() == asked_) fitPending_ = true;
  }
  if (!WaitsForFrame()) return;
  // A window that comes up maximised keeps the normal rectangle it was given: when it is restored,
  // its state changes before its size does, and a fit then would take the maximised size.
  if (Maximized()) fitPending_ = false;
  QMargins frame;
  if (!KnownFrame(frame)) return;
  if (pendingWidth_ >= 0 || pendingHeight_ >= 0) {
    const int width =
        pendingWidth_ >= 0 ? std::max(0, pendingWidth_ - frame.left() - frame.right()) : self_->width();
    const int height =
        pendingHeight_ >= 0 ? std::max(0, pendingHeight_ - frame.top() - frame.bottom()) : self_->height();
    pendingWidth_ = pendingHeight_ = -1;
    // Before the resize: its event comes back here at once, and a fit then takes this size.
    asked_.setSize(QSize(width, height));
    self_->resize(width, height);
  }
  if (pendingLeft_ || pendingTop_) {
    // The frame goes where Left and Top put it, the client inside it.
    QPoint at = self_->geometry().topLeft();
    if (pendingLeft_) at.setX(*pendingLeft_ + frame.left());
    if (pendingTop_) at.setY(*pendingTop_ + frame.top());
    pendingLeft_.reset();
    pendingTop_.reset();
    asked_.moveTopLeft(at);
    if (at != self_->geometry().topLeft()) self_->setGeometry(QRect(at, self_->size()));
  }
  if (fitPending_) {
    fitPending_ = false;
    // The rectangle asked for, not the one Qt reports: while the window manager reparents the
    // window, Qt may report it at 0,0 for a moment, and fitting that put it in the corner for good.
    // A rectangle that lies on the screen with its frame is left where the window manager shows it.
    const QRect fitted = FitOnScreen(asked_, frame);
    if (fitted != asked_) self_->setGeometry(fitted);
    asked_ = fitted;
    fitFrame_ = frame;
  }
}

namespace {
// Tells a form when its window is exposed: a window placed where it asked to be gets no move event
// once a window manager has framed it. The window manager may tell the frame a moment after the
// window shows, so the form is asked again a few times, for two seconds at most.
class ExposeWatcher : public QObject {
 public:
  // `exposed` answers whether the form still waits for its frame.
  ExposeWatcher(QObject* parent, std::function<bool()> exposed)
      : QObject(parent), exposed_(std::move(exposed)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (exposed_() && ++tries_ < 40) timer_.start(50);
    });
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      tries_ = 0;
      timer_.start(0);
    }
    return false;
  }

 private:
  std::function<bool()> exposed_;
  QTimer timer_;
  int tries_ = 0;
};
}  // namespace

void TCustomForm::WatchExpose() {
  if (!WaitsForFrame()) return;
  QWindow* window = self_->windowHandle();
  if (!window || watched_.data() == window) return;
  if (!exposeWatcher_)
    exposeWatcher_ = new ExposeWatcher(self_, [this] {
      HandleFrameKnown();
      return WaitsForFrame() || fitFrame_.has_value();
    });
  if (watched_) watched_->removeEventFilter(exposeWatcher_);
  window->installEventFilter(exposeWatcher_);
  watched_ = window;
}

void TellFormsOfInput(qint64 time) {
  // An input only counts: no form acts on it.
  for (int i = 0; i < Screen().FormCount(); ++i)
    Screen().Forms(i)->See({.kind = FormEvent::Input, .at = time});
}

void TCustomForm::See(FormEvent event) {
  event.fixed = self_->minimumSize() == self_->maximumSize();
  if (const QScreen* screen = self_->screen()) event.area = screen->availableGeometry();
  const FormAction action = place_.Saw(event);
  if (action.unminimise) self_->setWindowState(self_->windowState() & ~Qt::WindowMinimized);
  if (!action.place) return;
  self_->setGeometry(*action.place);
  if (fitPending_) asked_ = *action.place;
  // A window that is being shown asks for the place before it is mapped.
  if (event.kind == FormEvent::Show)
    if (QWindow* window = self_->windowHandle()) window->setGeometry(*action.place);
}

void TCustomForm::TrackNormal(QEvent* event) {
  FormEvent seen{.kind = FormEvent::Move,
                 .client = self_->geometry(),
                 .state = self_->windowState(),
                 .visible = self_->isVisible()};
  if (event->type() == QEvent::WindowStateChange) {
    seen.kind = FormEvent::State;
    seen.old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  }
  See(seen);
}

QRect TCustomForm::NormalBounds() const {
  return place_.Normal(self_->geometry(), self_->windowState(), self_->normalGeometry());
}

bool TCustomForm::Maximized() const {
  return (self_->windowState() & Qt::WindowMaximized) != 0;
}

void TCustomForm::SetNormalBounds(const QRect& bounds) {
  // A size or place set through SetWidth or SetLeft before must not be applied over this one later,
  // nor the place the window was left at.
  pendingWidth_ = pendingHeight_ = -1;
  pendingLeft_.reset();
  pendingTop_.reset();
  fitFrame_.reset();
  See({.kind = FormEvent::ProgramBounds, .client = bounds});
  const Qt::WindowStates states = self_->windowState();
  const Qt::WindowStates other = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
  if (states & other) self_->setWindowState(states & ~other);
  QMargins frame;
  const bool known = KnownFrame(frame);
  asked_ = FitOnScreen(bounds, known ? frame : QMargins());
  self_->setGeometry(asked_);
  See({.kind = FormEvent::ProgramBounds, .client = asked_});
  fitPending_ = !known;
  WatchExpose();
}

// Every show ends here, whatever the form's handlers did to its size and place: the window is
// fitted onto the screen as it will be mapped. Where its frame is not known yet, the fit is made
// again once the window manager has framed it.
void TCustomForm::FitShown() {
  if (self_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  // A window that asks for no place of its own (no dialog, never moved) is the window manager's to
  // place; dialogs are placed by Qt over their owner or the screen as they show.
  if (!qobject_cast<const QDialog*>(self_) && !self_->testAttribute(Qt::WA_Moved)) return;
  QMargins frame;
  const bool known = KnownFrame(frame);
  // While a fit waits for the frame, the place asked for counts, not one Qt reported meanwhile; a
  // rectangle that lies on the screen is left where it shows.
  const QRect client = self_->geometry();
  const QRect wanted(fitPending_ ? asked_.topLeft() : client.topLeft(), client.size());
  asked_ = FitOnScreen(wanted, known ? frame : QMargins());
  if (asked_ != wanted) self_->setGeometry(asked_);
  // A frame known now is the one of the last showing: the fit is checked against the frame the
  // window manager draws for this one.
  fitPending_ = true;
  fitFrame_.reset();
}

void TCustomForm::SetMaximized(bool maximized) {
  const Qt::WindowStates states = self_->windowState();
  self_->setWindowState(maximized ? (states | Qt::WindowMaximized) : (states & ~Qt::WindowMaximized));
}

bool BoundsInRange(int64_t left, int64_t top, int64_t width, int64_t height) {
  // Far enough from the limits of int that no sum of two edges overflows.
  constexpr int64_t kLimit = INT32_MAX / 4;
  if (width <= 0 || height <= 0) return false;
  for (int64_t v : {left, top, width, height, left + width, top + height})
    if (v < -kLimit || v > kLimit) return false;
  return true;
}

bool PlausibleBounds(int64_t left, int64_t top, int64_t width, int64_t height) {
  if (!BoundsInRange(left, top, width, height)) return false;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    if (left < int64_t{g.x()} + g.width() && left + width > g.x() && top < int64_t{g.y()} + g.height() &&
        top + height > g.y())
      return true;
  }
  return false;
}

QRect FitOnScreen(const QRect& client, const QMargins& frame) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty() || client.width() <= 0 || client.height() <= 0) return client;
  const int64_t left = int64_t{client.x()} - frame.left(), top = int64_t{client.y()} - frame.top();
  const int64_t right = int64_t{client.x()} + client.width() + frame.right();
  const int64_t bottom = int64_t{client.y()} + client.height() + frame.bottom();
  QScreen* best = nullptr;
  int64_t bestOverlap = 0, bestDistance = INT64_MAX;
  for (QScreen* s : screens) {
    const QRect a = s->availableGeometry();
    const int64_t w = std::min<int64_t>(right, int64_t{a.x()} + a.width()) - std::max<int64_t>(left, a.x());
    const int64_t h = std::min<int64_t>(bottom, int64_t{a.y()} + a.height()) - std::max<int64_t>(top, a.y());
    const int64_t overlap = w > 0 && h > 0 ? w * h : 0;
    const int64_t dx = (left + right) / 2 - (int64_t{a.x()} + a.width() / 2);
    const int64_t dy = (top + bottom) / 2 - (int64_t{a.y()} + a.height() / 2);
    const int64_t distance = dx * dx + dy * dy;
    if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
      best = s;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  const QRect area = best->availableGeometry();
  const int64_t width =
      std::clamp<int64_t>(client.width(), 1, std::max(1, area.width() - frame.left() - frame.right()));
  const int64_t height =
      std::clamp<int64_t>(client.height(), 1, std::max(1, area.height() - frame.top() - frame.bottom()));
  const int64_t minX = int64_t{area.x()} + frame.left();
  const int64_t minY = int64_t{area.y()} + frame.top();
  const int64_t x = std::clamp<int64_t>(
      client.x(), minX, std::max(minX, int64_t{area.x()} + area.width() - frame.right() - width));
  const int64_t y = std::clamp<int64_t>(
      client.y(), minY, std::max(minY, int64_t{area.y()} + area.height() - frame.bottom() - height));
  return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

void TCustomForm::SetClientSize(int width, int height) {
  See({.kind = FormEvent::ProgramSize, .client = QRect(0, 0, width, height)});
  if (FixedBorder())
    self_->setFixedSize(width, height);
  else
    self_->resize(width, height);
}

void TCustomForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  if (result != mrNone && inModal_) CloseModal(result);
}

void TCustomForm::SetDefaultButton(QPushButton* button) {
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button) button->setDefault(true);
}

void TCustomForm::SetCancelButton(QAbstractButton* button) {
  cancelButton_ = button;
}

void TCustomForm::SetButtonModalResult(QAbstractButton* button, TModalResult result) {
  QObject::connect(button, &QAbstractButton::clicked, self_,
                   [this, result] { Guarded(self_, [&] { SetModalResult(result); }); });
}

namespace {
// The named objects under `parent` in tree order; a form parented to this one keeps its own.
void CollectNamed(const QObject* parent, std::vector<QObject*>& list) {
  for (QObject* o : parent->children()) {
    if (o->isWidgetType() && dynamic_cast<TCustomForm*>(o)) continue;
    if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")) &&
        !qobject_cast<QLayout*>(o) && !dynamic_cast<TComponent*>(o))
      list.push_back(o);
    CollectNamed(o, list);
  }
}
}  // namespace

std::vector<QObject*> TCustomForm::Components() const {
  std::vector<QObject*> list;
  CollectNamed(self_, list);
  list.insert(list.end(), components_.begin(), components_.end());
  return list;
}

QObject* TCustomForm::FindComponent(const QString& name) const {
  for (QObject* o : Components())
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

void TCustomForm::FinishCreate() {
  if (loaded_) return;
  loaded_ = true;
  for (QObject* o : Components())
    if (auto* l = dynamic_cast<TLoadable*>(o)) l->Loaded();
}

void TCustomForm::Show() {
  FinishCreate();
  self_->show();
}

void TCustomForm::Hide() {
  self_->hide();
}
bool TCustomForm::Visible() const {
  return self_->isVisible();
}

bool TCustomForm::Close() {
  if (inModal_) return CloseModal(mrCancel);
  return self_->close();
}

TModalResult TCustomForm::ShowModal() {
  if (self_->isVisible()) throw EInvalidOperation(texts::SCannotShowModal);
  FinishCreate();
  modalResult_ = mrNone;
  inModal_ = true;
  // A modal form is used with the normal cursor, also while the program is busy; the busy cursor
  // comes back afterwards unless the form's own code set another one.
  const TCursor savedCursor = Screen().Cursor();
  Screen().SetCursor(crDefault);
  struct Reset {
    bool& flag;
    TCursor cursor;
    unsigned count;
    ~Reset() {
      flag = false;
      Screen().SetCursor(Screen().CursorCount() == count ? cursor : crDefault);
    }
  } reset{inModal_, savedCursor, Screen().CursorCount()};
  const ModalFocusReturn focus(*self_);
  return CurrentModalRunner().Run(*this);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  // Handlers run from a copy: a handler may replace the slot it was called from.
  if (TCloseQueryEvent handler = OnCloseQuery) Guarded(self_, [&] { handler(self_, canClose); });
  return canClose;
}

bool TCustomForm::AllowClose(TCloseAction& action) {
  if (!CloseQuery()) return false;
  // The main form too offers caHide; closing it ends the program whatever the handler leaves.
  action = caHide;
  if (TCloseEvent handler = OnClose) Guarded(self_, [&] { handler(self_, action); });
  return action != caNone;
}

bool TCustomForm::CloseModal(TModalResult result) {
  modalResult_ = result;
  TCloseAction action = caHide;
  if (!AllowClose(action)) {
    modalResult_ = mrNone;
    return false;
  }
  EndModal(result);
  if (action == caFree) Release();
  return true;
}

void TCustomForm::HandleClose(QCloseEvent* event) {
  event->ignore();
  if (inModal_) {
    // The close box of a modal form answers Cancel.
    CloseModal(mrCancel);
    return;
  }
  TCloseAction action = caHide;
  if (!AllowClose(action)) return;
  // Closing the main form ends the program; the application frees the forms afterwards, the main
  // form last.
  if (this == Application().MainForm()) {
    event->accept();
    Application().Terminate();
    return;
  }
  switch (action) {
    case caMinimize:
      self_->showMinimized();
      return;
    case caFree:
      event->accept();
      Release();
      return;
    default:
      event->accept();
  }
}

void TCustomForm::PlaceFirstTime() {
  if (placed_) return;
  placed_ = true;
  if (position_ == TPosition::poScreenCenter || position_ == TPosition::poDesktopCenter) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    self_->move(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2);
  }
}

void TCustomForm::HandleHide(QHideEvent* event) {
  if (reshowing_) return;
  fitFrame_.reset();
  See({.kind = FormEvent::Hide,
       .client = self_->geometry(),
       .state = self_->windowState(),
       .visible = false,
       .spontaneous = event->spontaneous()});
}

void TCustomForm::HandleShow(QShowEvent* event) {
  if (event->spontaneous() || reshowing_) return;
  FinishCreate();
  PlaceFirstTime();
  // Shown again: the window asks for the place it was left at, before it is mapped.
  See({.kind = FormEvent::Show, .client = self_->geometry(), .state = self_->windowState()});
  // After the handlers, which restore a stored placement and may size the form to its texts; a
  // handler may free the form.
  struct AfterHandlers {
    TCustomForm* form;
    QPointer<QWidget> alive;
    ~AfterHandlers() {
      if (!alive) return;
      form->FitShown();
      form->WatchExpose();
    }
  } after{this, self_};
  const TNotifyEvent handler = OnShow;
  if (!handler) return;
  try {
    handler(self_);
  } catch (...) {
    // The stop box is modal: it waits until the show event is over.
    std::exception_ptr error = std::current_exception();
    QPointer<QWidget> sender(self_);
    QTimer::singleShot(0, QCoreApplication::instance(), [error, sender] {
      try {
        std::rethrow_exception(error);
      } catch (...) {
        Application().HandleException(sender.data());
      }
    });
  }
}

bool TCustomForm::HandleKey(QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  if (event->key() == Qt::Key_Escape && cancelButton_) {
    ClickCancel();
    return true;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton_ &&
      defaultButton_->isEnabled() && defaultButton_->isVisible()) {
    defaultButton_->click();
    return true;
  }
  return false;
}

void TCustomForm::ClickCancel() {
  if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible()) cancelButton_->click();
}

void TCustomForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (TNotifyEvent handler = OnDestroy) Guarded(self_, [&] { handler(self_); });
}

void TCustomForm::Release() {
  if (releasing_) return;
  releasing_ = true;
  DoDestroy();
  self_->hide();
  self_->deleteLater();
}

void Free(TCustomForm* form) {
  if (!form) return;
  form->DoDestroy();
  delete form;
}

// ---------------------------------------------------------------- TForm

TForm::TForm(QWidget* parent) : QDialog(parent), TCustomForm(this) {}
TForm::~TForm() = default;

TModalResult TForm::ExecModal() {
  QDialog::exec();
  return ModalResult();
}

void TForm::EndModal(TModalResult result) {
  QDialog::done(result);
}

void TForm::done(int result) {
  if (InModal())
    CloseModal(result);
  else if (CloseQuery())
    QDialog::done(result);
}

void TForm::reject() {
  ClickCancel();
}
void TForm::accept() {
  done(mrOk);
}

bool TForm::event(QEvent* event) {
  // The event may free the form (a deferred delete): nothing of it is touched after that.
  const QEvent::Type type = event->type();
  const bool result = QDialog::event(event);
  if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) TrackNormal(event);
  if (type == QEvent::Move || type == QEvent::Resize) HandleFrameKnown();
  return result;
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  HandleShow(event);
}

void TForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  HandleHide(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  HandleClose(event);
}

// ---------------------------------------------------------------- TMainForm

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), TCustomForm(this) {}
TMainForm::~TMainForm() = default;

TModalResult TMainForm::ExecModal() {
  const Qt::WindowModality saved = windowModality();
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  loop_ = &loop;
  show();
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  setWindowModality(saved);
  return ModalResult();
}

void TMainForm::EndModal(TModalResult) {
  hide();
  if (loop_) loop_->quit();
}

bool TMainForm::event(QEvent* event) {
  // The event may free the form (a deferred delete): nothing of it is touched after that.
  const QEvent::Type type = event->type();
  const bool result = QMainWindow::event(event);
  if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) TrackNormal(event);
  if (type == QEvent::Move || type == QEvent::Resize) HandleFrameKnown();
  return result;
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  HandleShow(event);
}

void TMainForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  HandleHide(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  HandleClose(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------- TApplication

TApplication& Application() {
  static TApplication app;
  return app;
}

void TApplication::HandleException(QObject* sender) {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  try {
    if (OnException) {
      OnException(sender, error);
      return;
    }
    std::string message;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "Unknown exception";
    }
    ShowException(message);
  } catch (...) {
    std::fprintf(stderr, "musdex: exception while showing an exception\n");
  }
}

void TApplication::ShowException(const std::string& message) {
  std::string text = message;
  // The class library ends the shown message with a full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  platform::ShowMessage(title_.toStdString(), text, platform::Buttons::Ok, platform::Icon::Error);
}

void TApplication::Terminate() {
  terminated_ = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::DestroyForms() {
  while (!created_.empty()) {
    TCustomForm* form = created_.back();
    created_.pop_back();
    Free(form);
  }
}

void TApplication::Forget(TCustomForm* form) {
  created_.erase(std::remove(created_.begin(), created_.end(), form), created_.end());
}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    Application().HandleException(receiver);
    return false;
  }
}

// ---------------------------------------------------------------- TScreen

namespace {
Qt::CursorShape ShapeOf(TCursor c) {
  switch (c) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crSQLWait:
      return Qt::WaitCursor;
    case crDrag:
      return Qt::DragCopyCursor;
    case crMultiDrag:
      return Qt::DragCopyCursor;
    case crNoDrop:
      return Qt::ForbiddenCursor;
    case crNo:
      return Qt::ForbiddenCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}
}  // namespace

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TScreen::TScreen() : custom_(new std::map<TCursor, QCursor>) {}
TScreen::~TScreen() {
  delete custom_;
}

void TScreen::SetCursor(TCursor cursor) {
  ++cursorCount_;
  if (cursor == cursor_) return;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    cursor_ = cursor;
    return;
  }
  if (cursor_ != crDefault) QGuiApplication::restoreOverrideCursor();
  cursor_ = cursor;
  if (cursor != crDefault) QGuiApplication::setOverrideCursor(Cursors(cursor));
}

QCursor TScreen::Cursors(TCursor index) const {
  auto it = custom_->find(index);
  if (it != custom_->end()) return it->second;
  return QCursor(ShapeOf(index));
}

void TScreen::SetCursors(TCursor index, const QCursor& cursor) {
  (*custom_)[index] = cursor;
}

bool TScreen::CursorDefined(TCursor index) const {
  return (index <= 0 && index >= crSizeAll) || custom_->count(index) != 0;
}

TCustomForm* TScreen::Forms(int index) const {
  if (index < 0 || index >= FormCount()) ListIndexError(index);
  return forms_[index];
}

TCustomForm* TScreen::FindForm(const QString& name) const {
  for (TCustomForm* f : forms_)
    if (f->Name().compare(name, Qt::CaseInsensitive) == 0) return f;
  return nullptr;
}

TCustomForm* TScreen::ActiveForm() const {
  QWidget* w = QApplication::activeWindow();
  return w ? dynamic_cast<TCustomForm*>(w) : nullptr;
}

int TScreen::PixelsPerInch() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInch()) : 96;
}

int TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

}  // namespace classlib
