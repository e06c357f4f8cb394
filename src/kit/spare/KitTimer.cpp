#include "kit/spare/KitTimer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>

#include "classlib/Exceptions.h"
#include "platform/UiCall.h"

namespace kit {

// What the thread and the component share; the thread keeps it alive after a detach.
struct TKitTimer::Shared {
  std::mutex m;
  std::condition_variable cv;
  bool running = false;     // false: parked at the top of the loop
  bool terminated = false;  // the thread ends at its next look
  uint32_t interval = 1000;
  uint64_t generation = 0;     // changed by every setting, so a wait in progress starts again
  int nice = 0;                // applied by the thread itself
  bool inSyncTick = false;     // a synchronised tick is running on the UI thread
  TKitTimer* owner = nullptr;  // cleared under the lock when the component goes
  std::stop_source stop;
  std::thread::id threadId;
};

namespace {

int NiceOf(TThreadPriority priority) {
  // A Linux thread can lower its priority but not raise it without privileges.
  switch (priority) {
    case TThreadPriority::tpIdle:
      return 19;
    case TThreadPriority::tpLowest:
      return 10;
    case TThreadPriority::tpLower:
      return 5;
    default:
      return 0;
  }
}

}  // namespace

TKitTimer::TKitTimer(QObject* owner) : classlib::TComponent(owner), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

TKitTimer::~TKitTimer() {
  destroying_ = true;
  enabled_ = false;
  {
    std::lock_guard lock(handlerMutex_);
    onTimer_ = nullptr;
  }
  bool detach = false;
  {
    std::lock_guard lock(shared_->m);
    shared_->owner = nullptr;
    shared_->terminated = true;
    shared_->running = false;
    // From the timer's own thread, or from a synchronised tick the thread is waiting for, a join
    // would wait for ourselves: the thread ends by itself without touching the component.
    detach = std::this_thread::get_id() == shared_->threadId || shared_->inSyncTick;
  }
  shared_->stop.request_stop();
  shared_->cv.notify_all();
  if (thread_.joinable()) {
    if (detach)
      thread_.detach();
    else
      thread_.join();
  }
  delete windowTimer_;
}

bool TKitTimer::Active() const {
  std::lock_guard lock(handlerMutex_);
  return interval_ != 0 && enabled_ && static_cast<bool>(onTimer_);
}

void TKitTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TKitTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TKitTimer::SetThreaded(bool value) {
  if (value == threaded_) return;
  threaded_ = value;
  UpdateTimer();
}

void TKitTimer::SetThreadPriority(TThreadPriority value) {
  if (value == priority_) return;
  priority_ = value;
  if (threaded_) UpdateTimer();
}

classlib::TNotifyEvent TKitTimer::OnTimer() const {
  std::lock_guard lock(handlerMutex_);
  return onTimer_;
}

void TKitTimer::SetOnTimer(classlib::TNotifyEvent handler) {
  bool changed = false;
  {
    std::lock_guard lock(handlerMutex_);
    changed = static_cast<bool>(handler) != static_cast<bool>(onTimer_);
    onTimer_ = std::move(handler);
  }
  if (changed) UpdateTimer();
}

bool TKitTimer::ThreadRunning() const {
  std::lock_guard lock(shared_->m);
  return shared_->running && !shared_->terminated;
}

void TKitTimer::StartThread() {
  if (thread_.joinable()) return;
  thread_ = std::thread(&TKitTimer::Execute, shared_);
  std::lock_guard lock(shared_->m);
  shared_->threadId = thread_.get_id();
}

void TKitTimer::UpdateTimer() {
  if (destroying_) return;
  const bool active = Active();
  if (threaded_) {
    if (windowTimer_) windowTimer_->stop();
    if (active) StartThread();
    // Told under the lock: a tick that frees the timer cannot begin before we are done with it.
    std::lock_guard lock(shared_->m);
    shared_->interval = interval_;
    shared_->nice = NiceOf(priority_);
    shared_->running = active;
    ++shared_->generation;
    shared_->cv.notify_all();
    return;
  } else {
    {
      std::lock_guard lock(shared_->m);
      shared_->running = false;
      ++shared_->generation;
    }
    if (!windowTimer_) {
      windowTimer_ = new QTimer();
      QObject::connect(windowTimer_, &QTimer::timeout, windowTimer_,
                       [this] { classlib::Guarded(this, [this] { Timer(); }); });
    }
    windowTimer_->stop();
    if (active) windowTimer_->start(static_cast<int>(std::min<uint32_t>(interval_, 0x7FFFFFFF)));
  }
  shared_->cv.notify_all();
}

void TKitTimer::Timer() {
  classlib::TNotifyEvent handler;
  {
    std::lock_guard lock(handlerMutex_);
    if (!enabled_ || destroying_ || !onTimer_) return;
    handler = onTimer_;
  }
  handler(this);
}

void TKitTimer::Synchronize(const std::function<void()>& method) {
  bool direct = false;
  {
    std::lock_guard lock(shared_->m);
    direct = !thread_.joinable() || !shared_->running || shared_->terminated;
  }
  if (direct || platform::IsUiThread()) {
    method();
    return;
  }
  platform::RunOnUiThread(method, shared_->stop.get_token());
}

void TKitTimer::Execute(std::shared_ptr<Shared> shared) {
  int appliedNice = 0;
  std::unique_lock lock(shared->m);
  while (!shared->terminated) {
    shared->cv.wait(lock, [&] { return shared->terminated || shared->running; });
    if (shared->terminated) break;
    if (shared->nice != appliedNice) {
      appliedNice = shared->nice;
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), appliedNice);
    }
    const uint64_t generation = shared->generation;
    const bool changed = shared->cv.wait_for(lock, std::chrono::milliseconds(shared->interval), [&] {
      return shared->terminated || !shared->running || shared->generation != generation;
    });
    if (changed) continue;  // a setting changed: the wait starts again with the new one
    TKitTimer* owner = shared->owner;
    if (!owner || !owner->enabled_) continue;
    if (owner->syncEvent_) {
      shared->inSyncTick = false;
      lock.unlock();
      platform::RunOnUiThread(
          [&] {
            // The component may have gone while the call waited in the queue.
            TKitTimer* live = nullptr;
            {
              std::lock_guard l(shared->m);
              live = shared->owner;
              shared->inSyncTick = live != nullptr;
            }
            if (live) classlib::Guarded(live, [live] { live->Timer(); });
            std::lock_guard l(shared->m);
            shared->inSyncTick = false;
          },
          shared->stop.get_token());
      lock.lock();
    } else {
      lock.unlock();
      // The component is destroyed either on this thread (we notice below) or by a join that
      // waits for this tick to end, so it lives while its handler runs.
      try {
        owner->Timer();
      } catch (const classlib::EAbort&) {
      } catch (...) {
        // Shown on the UI thread, which owns every window; the timer thread goes on at once.
        std::exception_ptr error = std::current_exception();
        if (QCoreApplication* app = QCoreApplication::instance()) {
          QMetaObject::invokeMethod(
              app,
              [error] {
                try {
                  std::rethrow_exception(error);
                } catch (...) {
                  classlib::Application().HandleException(nullptr);
                }
              },
              Qt::QueuedConnection);
        }
      }
      lock.lock();
    }
  }
}

}  // namespace kit
