#include "platform/UiCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Shared between the waiting caller and the posted call, which may outlive the caller's wait.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable_any done;
  std::function<void()> call;
  bool started = false;
  bool finished = false;
  bool cancelled = false;
  std::exception_ptr error;
};

// Rides along with the posted call. When the event loop throws the call away unrun (the
// application object goes before reaching it), the last copy's end releases the waiting caller,
// which would otherwise wait for ever.
struct DropNotice {
  std::shared_ptr<PendingCall> pending;
  ~DropNotice() {
    std::lock_guard lock(pending->mutex);
    if (pending->started) return;
    pending->cancelled = true;
    pending->done.notify_all();
  }
};

}  // namespace

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

UiCallResult RunOnUiThread(const std::function<void()>& call, std::stop_token stop) {
  if (stop.stop_requested()) return UiCallResult::Cancelled;
  if (IsUiThread()) {
    call();
    return UiCallResult::Done;
  }
  auto pending = std::make_shared<PendingCall>();
  pending->call = call;
  QCoreApplication* app = QCoreApplication::instance();
  std::shared_ptr<DropNotice> notice(new DropNotice{pending});
  const bool posted = QMetaObject::invokeMethod(
      app,
      [pending, notice] {
        {
          std::lock_guard lock(pending->mutex);
          if (pending->cancelled) return;
          pending->started = true;
        }
        try {
          pending->call();
        } catch (...) {
          pending->error = std::current_exception();
        }
        pending->call = nullptr;  // drop what the call holds on the UI thread
        std::lock_guard lock(pending->mutex);
        pending->finished = true;
        pending->done.notify_all();
      },
      Qt::QueuedConnection);
  notice.reset();  // from here on only the posted call holds it
  if (!posted) return UiCallResult::Cancelled;

  std::unique_lock lock(pending->mutex);
  pending->done.wait(lock, stop, [&] { return pending->finished || pending->cancelled; });
  if (!pending->finished) {
    if (!pending->started) {
      pending->cancelled = true;
      return UiCallResult::Cancelled;
    }
    // Already running: it may touch the caller's data, so it is seen through to its end.
    pending->done.wait(lock, [&] { return pending->finished; });
  }
  if (pending->error) std::rethrow_exception(pending->error);
  return UiCallResult::Done;
}

}  // namespace platform
