#pragma once
// A timer component whose ticks come from a thread of its own (by default) or from an ordinary
// timer of the event loop. The thread waits on a condition with a timed wait, so pausing it never
// stops it at an arbitrary point; a synchronised tick runs on the user-interface thread through
// the platform's cancellable call, so destroying the timer never waits on a tick that waits on us.
#include <QMetaType>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "classlib/Forms.h"

namespace kit {

class KitTimerEnums {
  Q_GADGET
 public:
  enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
  Q_ENUM(TThreadPriority)
};
using TThreadPriority = KitTimerEnums::TThreadPriority;

class TKitTimer : public classlib::TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(int Interval READ IntervalProperty WRITE SetIntervalProperty)
  Q_PROPERTY(bool SyncEvent READ SyncEvent WRITE SetSyncEvent)
  Q_PROPERTY(bool Threaded READ Threaded WRITE SetThreaded)
  Q_PROPERTY(kit::KitTimerEnums::TThreadPriority ThreadPriority READ ThreadPriority WRITE SetThreadPriority)

 public:
  explicit TKitTimer(QObject* owner = nullptr);
  ~TKitTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  // The published range is 0..2147483647.
  int IntervalProperty() const { return static_cast<int>(interval_ & 0x7FFFFFFFu); }
  void SetIntervalProperty(int value) { SetInterval(static_cast<uint32_t>(value < 0 ? 0 : value)); }
  bool SyncEvent() const { return syncEvent_; }
  void SetSyncEvent(bool value) { syncEvent_ = value; }
  bool Threaded() const { return threaded_; }
  void SetThreaded(bool value);
  TThreadPriority ThreadPriority() const { return priority_; }
  void SetThreadPriority(TThreadPriority value);
  classlib::TNotifyEvent OnTimer() const;
  void SetOnTimer(classlib::TNotifyEvent handler);

  // Runs the method on the UI thread and waits, or directly when the thread is not running.
  // Exceptions come back to the caller.
  void Synchronize(const std::function<void()>& method);
  // The tick: OnTimer when enabled, not being destroyed and assigned.
  virtual void Timer();

  // For tests: whether the thread is running its loop, and the window timer.
  bool ThreadRunning() const;
  bool WindowTimerActive() const { return windowTimer_ && windowTimer_->isActive(); }
  bool Destroying() const { return destroying_; }

 private:
  struct Shared;
  void UpdateTimer();
  void StartThread();
  static void Execute(std::shared_ptr<Shared> shared);
  bool Active() const;

  std::atomic<bool> enabled_{true};
  uint32_t interval_ = 1000;
  std::atomic<bool> syncEvent_{true};
  bool threaded_ = true;
  TThreadPriority priority_ = TThreadPriority::tpNormal;
  std::atomic<bool> destroying_{false};
  mutable std::mutex handlerMutex_;
  classlib::TNotifyEvent onTimer_;
  QTimer* windowTimer_ = nullptr;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kit
