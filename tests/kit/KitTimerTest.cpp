/*
 * Tests a timer that ticks either from a worker thread or from an event-loop timer. It checks
 * which thread runs the handler, that idle settings produce no ticks, that deleting the timer
 * inside or during a tick neither hangs nor crashes, and that exceptions from ticks reach the
 * application's error display. Assigning the handler with SetOnTimer is what starts the worker
 * here. SetSyncEvent decides whether each tick is handed to the UI thread, as it is unless set to
 * false, or run on the worker. SetThreaded(false) moves ticking to the window timer. PumpUntil and
 * RunEventsFor drive the UI event loop, so synchronised ticks get delivered.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "ShownErrors.h"
#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "kit/spare/KitTimer.h"

using namespace kit;

namespace {

TEST(KitTimer, SynchronisedTicksRunOnTheUiThread) {
  TKitTimer timer;
  EXPECT_FALSE(timer.ThreadRunning());  // nothing runs before a handler is assigned
  timer.SetInterval(10);
  // Atomic because, in the other tests, handlers of this shape run off the UI thread.
  std::atomic<int> ticks = 0;
  std::thread::id where;
  timer.SetOnTimer([&](QObject* sender) {
    EXPECT_EQ(sender, &timer);
    where = std::this_thread::get_id();
    ++ticks;
  });
  EXPECT_TRUE(timer.ThreadRunning());
  ASSERT_TRUE(testenv::PumpUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(where, std::this_thread::get_id());
}

// Three idle setups (a zero interval, a disabled timer, no handler) are each tried with the worker
// and with the window timer. None may start either one, and 80 ms of events must give no tick.
TEST(KitTimer, IdleInputsGiveNoTicks) {
  struct Case {
    uint32_t interval;
    bool enabled;
    bool handler;
  } cases[] = {{0, true, true}, {10, false, true}, {10, true, false}};
  for (bool threaded : {true, false}) {
    for (const Case& c : cases) {
      TKitTimer timer;
      timer.SetThreaded(threaded);
      timer.SetInterval(c.interval);
      timer.SetEnabled(c.enabled);
      std::atomic<int> ticks = 0;
      if (c.handler) timer.SetOnTimer([&](QObject*) { ++ticks; });
      EXPECT_FALSE(timer.ThreadRunning());
      EXPECT_FALSE(timer.WindowTimerActive());
      testenv::RunEventsFor(std::chrono::milliseconds(80));
      EXPECT_EQ(ticks, 0) << threaded << " " << c.interval << c.enabled << c.handler;
    }
  }
}

TEST(KitTimer, ThreadTicksAndWindowTicks) {
  TKitTimer timer;
  timer.SetInterval(10);
  // false makes the handler run on the worker thread, and offUiThread records where the latest
  // tick ran.
  timer.SetSyncEvent(false);
  std::atomic<int> ticks = 0;
  std::atomic<bool> offUiThread = false;
  const auto ui = std::this_thread::get_id();
  timer.SetOnTimer([&](QObject*) {
    offUiThread = std::this_thread::get_id() != ui;
    ++ticks;
  });
  ASSERT_TRUE(testenv::PumpUntil([&] { return ticks >= 2; }));
  EXPECT_TRUE(offUiThread);

  // Switching to the window timer parks the thread; the event loop's ticks take over.
  timer.SetThreaded(false);
  EXPECT_FALSE(timer.ThreadRunning());
  EXPECT_TRUE(timer.WindowTimerActive());
  // The count is reset so the wait below counts only window-timer ticks, which run on the UI
  // thread.
  ticks = 0;
  ASSERT_TRUE(testenv::PumpUntil([&] { return ticks >= 2; }));
  EXPECT_FALSE(offUiThread);
}

TEST(KitTimer, DestroyedInsideItsOwnSynchronisedTick) {
  // Created with new because the handler itself deletes it.
  auto* timer = new TKitTimer(nullptr);
  timer->SetInterval(5);
  std::atomic<bool> gone = false;
  // The tick is synchronised, so the delete runs on the UI thread while the worker waits for that
  // tick to finish.
  timer->SetOnTimer([&](QObject*) {
    delete timer;
    gone = true;
  });
  ASSERT_TRUE(testenv::PumpUntil([&] { return gone.load(); }));
  testenv::RunEventsFor(
      std::chrono::milliseconds(50));  // the thread ends after its wait without touching the timer
}

TEST(KitTimer, DestroyedInsideItsOwnThreadTick) {
  auto* timer = new TKitTimer(nullptr);
  timer->SetInterval(5);
  // Here the tick runs on the worker, so the timer is deleted from its own worker thread.
  timer->SetSyncEvent(false);
  std::atomic<bool> deleting = false, gone = false;
  timer->SetOnTimer([&](QObject*) {
    // The exchange guard stops a second tick, started before the delete took effect, from deleting
    // again.
    if (deleting.exchange(true)) return;
    delete timer;
    gone = true;  // the last thing this thread does with the test's variables
  });
  ASSERT_TRUE(testenv::PumpUntil([&] { return gone.load(); }));
  testenv::RunEventsFor(std::chrono::milliseconds(50));
}

// In each mode the timer is destroyed while its worker is busy. Unsynchronised, the handler is
// mid-sleep. Synchronised, the worker is blocked waiting for the UI thread. Destruction must
// return promptly in both.
TEST(KitTimer, DestroyedWhileATickRunsOrWaits) {
  for (bool sync : {false, true}) {
    auto timer = std::make_unique<TKitTimer>(nullptr);
    timer->SetInterval(1);
    timer->SetSyncEvent(sync);
    std::atomic<int> ticks = 0;
    timer->SetOnTimer([&](QObject*) {
      ++ticks;
      if (!sync) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    if (sync) {
      // The thread now waits for the UI thread, which destroys the timer instead of serving it.
      EXPECT_TRUE(testenv::WaitUntilBlocked());
    } else {
      ASSERT_TRUE(testenv::PumpUntil([&] { return ticks >= 1; }));
    }
    QElapsedTimer t;
    t.start();
    timer.reset();
    EXPECT_LT(t.elapsed(), 30000);  // not a wait for some time limit
    testenv::RunEventsFor(std::chrono::milliseconds(20));
  }
}

TEST(KitTimer, FailingTicksReachTheApplication) {
  ShownErrors shown;
  for (bool sync : {true, false}) {
    TKitTimer timer;
    timer.SetInterval(5);
    timer.SetSyncEvent(sync);
    std::atomic<int> ticks = 0;
    timer.SetOnTimer([&](QObject*) {
      // The first tick aborts through classlib::Abort and the second throws. Only the second is
      // expected among the shown texts.
      if (++ticks == 1) classlib::Abort();
      if (ticks == 2) throw classlib::Exception("tick failed");
    });
    ASSERT_TRUE(testenv::PumpUntil([&] { return ticks >= 3; }));  // the timer goes on
    // Ticking stops here, so no further failing tick adds to the shared texts before the next
    // mode.
    timer.SetEnabled(false);
    // shown is shared by both passes, so the synchronised pass waits for one text and the threaded
    // pass for the second.
    testenv::PumpUntil([&] { return shown.texts.size() >= (sync ? 1u : 2u); });
  }
  EXPECT_EQ(shown.texts, std::vector<std::string>({"tick failed", "tick failed"}));
}

// With no handler assigned no worker runs, so Synchronize calls the function on the calling thread
// at once and lets its exception propagate.
TEST(KitTimer, SynchronizeRunsDirectlyWithoutARunningThread) {
  TKitTimer timer;
  bool ran = false;
  timer.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THROW(timer.Synchronize([] { throw classlib::Exception("x"); }), classlib::Exception);
}

}  // namespace
