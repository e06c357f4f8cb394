/*
 * Passes a widget's events through a chain of window hooks. Each TKitWindowHook joins the one
 * TControlHook kept for its widget in a program-wide list. That control hook filters the widget's
 * events. It shows each event to the before handlers, newest hook first, then sends the event to
 * the widget again so its own handling runs, then shows it to the after handlers. Control hooks
 * left without window hooks are freed through a posted message, so the freeing happens after the
 * current dispatch has returned.
 */
#include "kit/KitHook.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>

namespace kit {

// ---------------------------------------------------------------- messages

TMessageEvent::TMessageEvent(unsigned msg, intptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam) {}

// The type is registered once, on the first call, and every TMessageEvent shares it.
QEvent::Type TMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

// A message event gives all its fields. Any other Qt event gives only its type number as Msg, and
// the parameters keep their defaults.
TMessage MessageOf(QEvent* event) {
  TMessage msg;
  msg.Event = event;
  if (event->type() == TMessageEvent::EventType()) {
    const auto* m = static_cast<TMessageEvent*>(event);
    msg.Msg = m->Msg;
    msg.WParam = m->WParam;
    msg.LParam = m->LParam;
    msg.Result = m->Result;
  } else {
    msg.Msg = static_cast<unsigned>(event->type());
  }
  return msg;
}

// Only a message event can carry a result back to its sender; for other events msg.Result is
// dropped here.
void WriteBack(const TMessage& msg, QEvent* event) {
  if (event->type() == TMessageEvent::EventType()) static_cast<TMessageEvent*>(event)->Result = msg.Result;
}

// ---------------------------------------------------------------- the program's hook list

class THookList : public QObject {
 public:
  ~THookList() override {
    while (!hooks_.empty()) delete hooks_.back();  // each takes itself out
  }
  bool Contains(TControlHook* hook) const {
    return std::find(hooks_.begin(), hooks_.end(), hook) != hooks_.end();
  }
  void Remove(TControlHook* hook) {
    hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
  }
  // Looks up the control hook by widget and makes one when none is listed. A new hook has no
  // window hooks yet, so SetControl does not install its filter.
  TControlHook* GetControlHook(QWidget* control) {
    for (TControlHook* h : hooks_)
      if (h->Control() == control) return h;
    auto* hook = new TControlHook();
    hooks_.push_back(hook);
    hook->SetControl(control);
    return hook;
  }
  // The hook's address travels in LParam. The event is handled from the event loop, not inside the
  // caller's dispatch.
  void Post(unsigned msg, TControlHook* hook) {
    QCoreApplication::postEvent(this, new TMessageEvent(msg, 0, reinterpret_cast<intptr_t>(hook)));
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != TMessageEvent::EventType()) return QObject::event(e);
    const auto* m = static_cast<TMessageEvent*>(e);
    classlib::Guarded(this, [&] {
      // A control hook freed meanwhile is no longer listed, so a late message does nothing.
      auto* hook = reinterpret_cast<TControlHook*>(m->LParam);
      if (!Contains(hook)) return;
      // The free request is honoured only if no window hook has joined the control hook since the
      // message was posted.
      if (m->Msg == CM_REHOOKCONTROL)
        hook->HookControl();
      else if (m->Msg == CM_FREECONTROLHOOK && !hook->HasHooks())
        delete hook;
    });
    return true;
  }

 private:
  std::vector<TControlHook*> hooks_;
};

// Made lazily by EnsureHookList. GetHookHandle and the window-hook destructors read it without
// making it.
std::unique_ptr<THookList>& GlobalHookList() {
  static std::unique_ptr<THookList> list;
  return list;
}

THookList& EnsureHookList() {
  auto& list = GlobalHookList();
  if (!list) list = std::make_unique<THookList>();
  return *list;
}

}  // namespace

void FreeHookList() {
  GlobalHookList().reset();
}

// ---------------------------------------------------------------- control hook

TControlHook::TControlHook() = default;

// destroying_ is set first, so HookControl refuses to reinstall the filter while the hooks are
// being removed.
TControlHook::~TControlHook() {
  destroying_ = true;
  if (auto& list = GlobalHookList()) list->Remove(this);
  while (!hooks_.empty()) RemoveHook(hooks_.back());
  UnhookControl();
  control_ = nullptr;
}

// A duplicate hook is not added twice, but HookControl still runs, so adding again reinstalls a
// filter that was removed. SetControl adopts the hook's widget and unhooks any earlier widget.
void TControlHook::AddHook(TKitWindowHook* hook) {
  if (std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) {
    hooks_.push_back(hook);
    hook->controlHook_ = this;
    SetControl(hook->control_);
  }
  HookControl();
}

// The filter goes with the last window hook. The control hook itself stays listed until a
// CM_FREECONTROLHOOK frees it.
void TControlHook::RemoveHook(TKitWindowHook* hook) {
  hook->controlHook_ = nullptr;
  hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
  if (hooks_.empty()) UnhookControl();
}

void TControlHook::SetControl(QWidget* control) {
  if (control == control_) return;
  UnhookControl();
  control_ = control;
  if (!hooks_.empty()) HookControl();
}

// hooked_ stops a second install. A control hook that is being destroyed, or has no widget,
// installs nothing.
void TControlHook::HookControl() {
  if (!control_ || destroying_ || hooked_) return;
  control_->installEventFilter(this);
  hooked_ = true;
}

void TControlHook::UnhookControl() {
  // Only this filter goes; filters others installed meanwhile stay.
  if (control_ && hooked_) control_->removeEventFilter(this);
  hooked_ = false;
}

// Hooks are asked newest first. Any hook detached by an earlier handler is skipped. A throwing
// handler is reported and the rest still run. The first handler that sets handled ends the pass.
void TControlHook::NotifyHooks(bool before, TMessage& msg, bool& handled) {
  if (hooks_.empty() || !control_ || destroying_) return;
  const std::vector<TKitWindowHook*> hooks = hooks_;  // a handler may detach hooks
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if (std::find(hooks_.begin(), hooks_.end(), *it) == hooks_.end()) continue;
    try {
      if (before)
        (*it)->DoBeforeMessage(msg, handled);
      else
        (*it)->DoAfterMessage(msg, handled);
    } catch (...) {
      classlib::Application().HandleException(*it);
    }
    if (handled) break;
  }
}

bool TControlHook::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_ || !hooked_) return false;
  // An event this filter is sending again right now passes straight to the widget.
  if (std::find(dispatching_.begin(), dispatching_.end(), event) != dispatching_.end()) return false;
  TMessage msg = MessageOf(event);
  bool handled = false;
  // Before handlers never see Quit. Quit still goes to the widget and then to the after handlers.
  if (event->type() != QEvent::Quit) NotifyHooks(true, msg, handled);
  // A widget's destruction is never held back, and after it there is nothing to show.
  if (event->type() == QEvent::DeferredDelete) return false;
  if (handled) {
    WriteBack(msg, event);
    return true;
  }
  // The widget's own handling: the event is sent again, and this filter lets it through. The
  // filter first moves to the front, so that filters put on the widget after it run once, in the
  // second sending (only the event that finds it behind one reaches that filter twice).
  watched->installEventFilter(this);
  QPointer<QObject> alive(watched);
  QPointer<TControlHook> self(this);
  dispatching_.push_back(event);
  auto done = [&] {
    if (self)
      dispatching_.erase(std::remove(dispatching_.begin(), dispatching_.end(), event), dispatching_.end());
  };
  bool result = false;
  try {
    // The widget may destroy this hook or itself during sending; the QPointers above record that.
    result = QCoreApplication::sendEvent(watched, event);
  } catch (...) {
    done();
    // After handlers still run when the widget's handling throws, and then the exception goes on.
    if (self && alive) NotifyHooks(false, msg, handled);
    throw;
  }
  done();
  // The hook was freed while sending, so the event counts as handled and is not delivered again.
  if (!self) return true;
  if (event->type() == TMessageEvent::EventType())
    msg.Result = static_cast<TMessageEvent*>(event)->Result;
  else
    msg.Result = result;
  if (alive) NotifyHooks(false, msg, handled);
  WriteBack(msg, event);
  return true;
}

// ---------------------------------------------------------------- window hook

TKitWindowHook::TKitWindowHook(QObject* owner) : classlib::TComponent(owner) {}

// The control hook is remembered before detaching, because SetActive clears controlHook_. The
// control hook is queued for freeing once nothing uses it.
TKitWindowHook::~TKitWindowHook() {
  TControlHook* old = controlHook_;
  SetActive(false);
  SetWinControl(nullptr);
  if (old && !old->HasHooks() && GlobalHookList()) GlobalHookList()->Post(CM_FREECONTROLHOOK, old);
  destroying_ = true;
  QObject::disconnect(gone_);
}

void TKitWindowHook::SetActive(bool value) {
  if (value == active_) return;
  if (value)
    HookControl();
  else
    UnhookControl();
}

QWidget* TKitWindowHook::GetWinControl() const {
  return controlHook_ ? controlHook_->Control() : control_.data();
}

// The hook stays active across the change. It follows the new widget's destruction through
// ControlGone.
void TKitWindowHook::SetWinControl(QWidget* control) {
  if (control == GetWinControl()) return;
  const bool wasActive = active_;
  TControlHook* old = DoUnhookControl();
  QObject::disconnect(gone_);
  control_ = control;
  if (control) gone_ = connect(control, &QObject::destroyed, this, [this] { ControlGone(); });
  if (old && !old->HasHooks() && GlobalHookList()) GlobalHookList()->Post(CM_FREECONTROLHOOK, old);
  if (wasActive) HookControl();
}

// active_ is restored after detaching, so a widget set later with SetWinControl is hooked at once.
void TKitWindowHook::ControlGone() {
  const bool wasActive = active_;
  TControlHook* old = DoUnhookControl();
  control_ = nullptr;
  if (old && !old->HasHooks() && GlobalHookList()) GlobalHookList()->Post(CM_FREECONTROLHOOK, old);
  active_ = wasActive;
}

bool TKitWindowHook::IsForm() const {
  QWidget* control = GetWinControl();
  return control && OwnerForm() && control == OwnerForm()->Widget();
}

void TKitWindowHook::ReadForm(bool isForm) {
  if (isForm && OwnerForm()) SetWinControl(OwnerForm()->Widget());
}

// active_ turns true even without a widget; attaching happens once SetWinControl supplies one.
void TKitWindowHook::HookControl() {
  if (control_ && !destroying_) EnsureHookList().GetControlHook(control_)->AddHook(this);
  active_ = true;
}

TControlHook* TKitWindowHook::DoUnhookControl() {
  TControlHook* old = controlHook_;
  if (old) old->RemoveHook(this);
  active_ = false;
  return old;
}

void TKitWindowHook::UnhookControl() {
  DoUnhookControl();
  active_ = false;
}

// The list's address, or -1 while no list exists.
intptr_t TKitWindowHook::GetHookHandle() {
  const auto& list = GlobalHookList();
  return list ? reinterpret_cast<intptr_t>(list.get()) : intptr_t(-1);
}

void TKitWindowHook::DoBeforeMessage(TMessage& msg, bool& handled) {
  if (BeforeMessage) BeforeMessage(this, msg, handled);
}

void TKitWindowHook::DoAfterMessage(TMessage& msg, bool& handled) {
  if (AfterMessage) AfterMessage(this, msg, handled);
}

// ---------------------------------------------------------------- virtual-method tables

void* GetVirtualMethodAddress(const QMetaObject*, int) {
  return nullptr;
}

void* SetVirtualMethodAddress(const QMetaObject*, int, void*) {
  return nullptr;
}

int FindVirtualMethodIndex(const QMetaObject*, void*) {
  return 0;
}

}  // namespace kit
