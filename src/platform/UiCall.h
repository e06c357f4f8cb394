#pragma once
// Runs a piece of work on the user-interface thread and waits for it, from any thread.
//
// The call is posted to the event loop of the thread that owns the application object; the caller
// waits until it has run. A stop request (the stop token, usually the worker's own) ends the wait
// early: the caller gets UiCallResult::Cancelled and the posted call, when the loop reaches it
// later, does nothing. A call that has already begun running is waited for to its end, since it
// may use the caller's data. This is what lets the UI thread stop and join a worker that is
// waiting for it, without the deadlock of a blocking queued call together with join().
#include <functional>
#include <stop_token>

namespace platform {

enum class UiCallResult { Done, Cancelled };

// True on the thread that owns the application object (and when there is none: then every
// thread counts as the UI thread, since no event loop exists to post to).
bool IsUiThread();

// Runs `call` on the UI thread and waits until it has run. On the UI thread itself it runs
// directly. An exception thrown by the call is thrown again in the caller. When `stop` is
// requested before the call has begun, returns Cancelled at once and the call never runs.
UiCallResult RunOnUiThread(const std::function<void()>& call, std::stop_token stop = {});

}  // namespace platform
