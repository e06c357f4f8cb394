#include "platform/UiCall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using platform::RunOnUiThread;
using platform::UiCallResult;

// The application object goes while a worker without a stop request waits for its posted call:
// the call is thrown away unrun, and the worker must be released instead of waiting for ever.
TEST(UiCall, CallDroppedByTheEventLoopReleasesTheCaller) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> app(std::in_place, argc, argv);
  std::atomic<bool> ran{false}, returned{false};
  std::atomic<int> posted{0};
  UiCallResult result = UiCallResult::Done;
  std::thread worker([&] {
    posted = 1;
    result = RunOnUiThread([&] { ran = true; });
    returned = true;
  });
  while (posted == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // let the call reach the queue
  app.reset();
  for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(10ms);
  if (!returned) {
    worker.detach();
    FAIL() << "the worker still waits for a call that will never run";
  }
  worker.join();
  EXPECT_EQ(result, UiCallResult::Cancelled);
  EXPECT_FALSE(ran);
}
