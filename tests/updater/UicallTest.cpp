#include "platform/UiCall.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "TestEnv.h"

using namespace std::chrono_literals;
using platform::RunOnUiThread;
using platform::UiCallResult;

namespace {

// Runs the UI thread's event loop until done() or the time is up.
// Waits end on the event awaited; the limit only bounds a failing test, so it leaves room for a
// machine under heavy load.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 30s) {
  return testenv::PumpUntil(done, limit);
}

}  // namespace

TEST(UiCall, CallFromWorkerRunsOnUiThreadAndWaits) {
  QThread* ui = QThread::currentThread();
  std::atomic<bool> finished{false};
  QThread* ranOn = nullptr;
  int value = 0;
  UiCallResult result = UiCallResult::Cancelled;
  std::jthread worker([&](std::stop_token stop) {
    result = RunOnUiThread(
        [&] {
          ranOn = QThread::currentThread();
          value = 42;
        },
        stop);
    // The call has completed before the wait returns.
    EXPECT_EQ(value, 42);
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(result, UiCallResult::Done);
  EXPECT_EQ(ranOn, ui);
}

TEST(UiCall, ExceptionOfTheCallReachesTheCaller) {
  std::atomic<bool> finished{false};
  bool caught = false;
  std::jthread worker([&](std::stop_token stop) {
    try {
      RunOnUiThread([] { throw std::runtime_error("boom"); }, stop);
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  EXPECT_TRUE(caught);
}

TEST(UiCall, StopWhileWaitingCancelsAndTheCallNeverRuns) {
  std::atomic<bool> ran{false}, returned{false};
  std::atomic<pid_t> waiting{0};
  std::atomic<UiCallResult> result{UiCallResult::Done};
  std::jthread worker([&](std::stop_token stop) {
    waiting = testenv::ThreadId();
    result = RunOnUiThread([&] { ran = true; }, stop);
    returned = true;
  });
  // The UI thread does not run its loop: the worker stays in its wait until the stop request.
  while (!waiting) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(testenv::WaitUntilBlocked(waiting));
  worker.request_stop();
  EXPECT_TRUE(testenv::WaitFor([&] { return returned.load(); })) << "the stop alone ends the wait";
  PumpUntil([&] { return returned.load(); });  // a failed stop must not hang the join
  worker.join();
  EXPECT_EQ(result.load(), UiCallResult::Cancelled);
  // The posted call reaches the loop later and does nothing.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(ran.load());
}

TEST(UiCall, StopRequestedBeforeTheCallDoesNotPostIt) {
  std::stop_source source;
  source.request_stop();
  bool ran = false;
  EXPECT_EQ(RunOnUiThread([&] { ran = true; }, source.get_token()), UiCallResult::Cancelled);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(UiCall, OnTheUiThreadRunsDirectly) {
  bool ran = false;
  EXPECT_TRUE(platform::IsUiThread());
  EXPECT_EQ(RunOnUiThread([&] { ran = true; }), UiCallResult::Done);
  EXPECT_TRUE(ran);  // without any event processing
}

TEST(UiCall, WorkerInAStreamOfCallsIsJoinedAtShutdownWithoutHanging) {
  // A worker that keeps calling into the UI thread, as the download's progress display does;
  // the UI thread stops and joins it without serving a single call.
  std::atomic<int> calls{0};
  std::atomic<int> cancelled{0};
  std::atomic<bool> returned{false};
  std::jthread worker([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (RunOnUiThread([&] { ++calls; }, stop) == UiCallResult::Cancelled) ++cancelled;
    }
    returned = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return calls.load() >= 5; }));
  worker.request_stop();
  EXPECT_TRUE(testenv::WaitFor([&] { return returned.load(); })) << "the stop alone ends the worker";
  PumpUntil([&] { return returned.load(); });  // a failed stop must not hang the join
  worker.join();
  const int before = calls.load();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls.load(), before);
}

TEST(UiCall, StopDuringARunningCallWaitsForItsEnd) {
  // A call already running may use the caller's data: the caller is released only after it.
  std::stop_source source;
  std::atomic<bool> finished{false};
  std::atomic<bool> completed{false};
  UiCallResult result = UiCallResult::Cancelled;
  std::jthread worker([&] {
    result = RunOnUiThread(
        [&] {
          source.request_stop();
          std::this_thread::sleep_for(50ms);
          completed = true;
        },
        source.get_token());
    EXPECT_TRUE(completed.load());
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(result, UiCallResult::Done);
}
