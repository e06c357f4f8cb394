#pragma once
// Window hooks: a component that watches, changes or swallows the events of any widget without
// the widget's cooperation. Behind every hooked widget stands one control hook, an event filter
// that shows each event to the attached hooks' before-handlers (the last attached first), lets
// the widget handle it unless one of them said Handled, and then shows it to the after-handlers.
//
// The widget's own handling runs inside the filter (the event is sent to the widget once more), so
// that the after-handlers can follow it. Qt keeps an event filter with its widget when the native
// window is made again, so a hook never has to be put back; and a widget is destroyed by a
// deferred-delete event, which (like the destroy message of other systems) always reaches the
// widget and gets no after-handlers.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/Forms.h"

namespace kit {

// A window message of the class library, carried by a Qt event of its own type.
class TMessageEvent : public QEvent {
 public:
  TMessageEvent(unsigned msg, intptr_t wParam, intptr_t lParam);
  static QEvent::Type EventType();
  unsigned Msg;
  intptr_t WParam;
  intptr_t LParam;
  intptr_t Result = 0;
};

// What a hook sees of an event: a TMessageEvent's message and parameters, or a Qt event's type.
// Result is the event's outcome (for Qt events, whether the widget took it).
struct TMessage {
  unsigned Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
  QEvent* Event = nullptr;
};

using THookMessageEvent = std::function<void(QObject* Sender, TMessage& Msg, bool& Handled)>;

class TControlHook;

class TKitWindowHook : public classlib::TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(QWidget* WinControl READ GetWinControl WRITE SetWinControl)
  // True when the hooked widget is the owner form; setting it true hooks the owner form.
  Q_PROPERTY(bool IsForm READ IsForm WRITE ReadForm STORED false)
 public:
  explicit TKitWindowHook(QObject* owner);
  ~TKitWindowHook() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  QWidget* GetWinControl() const;
  void SetWinControl(QWidget* control);
  bool IsForm() const;
  void ReadForm(bool isForm);
  void HookControl();
  void UnhookControl();
  // The hidden object that takes the hooks' deferred work, or INVALID_HANDLE_VALUE (-1) before
  // the first hook was attached.
  static intptr_t GetHookHandle();

  THookMessageEvent BeforeMessage;
  THookMessageEvent AfterMessage;

 protected:
  // Descendants hook without events by overriding these.
  virtual void DoBeforeMessage(TMessage& msg, bool& handled);
  virtual void DoAfterMessage(TMessage& msg, bool& handled);

 private:
  friend class TControlHook;
  TControlHook* DoUnhookControl();
  void ControlGone();

  bool active_ = true;
  QPointer<QWidget> control_;
  TControlHook* controlHook_ = nullptr;
  QMetaObject::Connection gone_;
  bool destroying_ = false;
};

// The event filter of one hooked widget, shared by every hook attached to it.
class TControlHook : public QObject {
  Q_OBJECT
 public:
  TControlHook();
  ~TControlHook() override;
  void AddHook(TKitWindowHook* hook);
  void RemoveHook(TKitWindowHook* hook);
  void SetControl(QWidget* control);
  QWidget* Control() const { return control_; }
  void HookControl();
  void UnhookControl();
  bool HasHooks() const { return !hooks_.empty(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NotifyHooks(bool before, TMessage& msg, bool& handled);

  QPointer<QWidget> control_;
  std::vector<TKitWindowHook*> hooks_;
  bool hooked_ = false;
  bool destroying_ = false;
  std::vector<QEvent*> dispatching_;  // events this filter passes on to the widget itself
};

// The program's control hooks and the hidden object that re-hooks and frees them later.
inline constexpr unsigned CM_REHOOKCONTROL = 0xB052;
inline constexpr unsigned CM_FREECONTROLHOOK = 0xB053;

// The unit's exit: frees every control hook and the hidden object.
void FreeHookList();

// C++ keeps no table of virtual methods a program may read or patch: these find nothing and
// change nothing (null, and index 0 for "no index").
void* GetVirtualMethodAddress(const QMetaObject* cls, int index);
void* SetVirtualMethodAddress(const QMetaObject* cls, int index, void* method);
int FindVirtualMethodIndex(const QMetaObject* cls, void* method);

}  // namespace kit
