#include "platform/UiCall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <clocale>
#include <optional>
#include <string>
#include <thread>

#include "TestEnv.h"

using namespace std::chrono_literals;
using platform::RunOnUiThread;
using platform::UiCallResult;

// The application object goes while a worker without a stop request waits for its posted call:
// the call is thrown away unrun, and the worker must be released instead of waiting for ever.
TEST(UiCall, CallDroppedByTheEventLoopReleasesTheCaller) {
  // The application object takes the C locale from the environment; it is put back at the end.
  const std::string locale = setlocale(LC_ALL, nullptr);
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> app(std::in_place, argc, argv);
  std::atomic<bool> ran{false}, returned{false};
  std::atomic<pid_t> worker_id{0};
  UiCallResult result = UiCallResult::Done;
  std::thread worker([&] {
    worker_id = testenv::ThreadId();
    result = RunOnUiThread([&] { ran = true; });
    returned = true;
  });
  while (worker_id == 0) std::this_thread::sleep_for(1ms);
  // Asleep in its wait, the worker has put its call in the queue.
  EXPECT_TRUE(testenv::WaitUntilBlocked(worker_id));
  app.reset();
  setlocale(LC_ALL, locale.c_str());
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!returned && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  if (!returned) {
    worker.detach();
    FAIL() << "the worker still waits for a call that will never run";
  }
  worker.join();
  EXPECT_EQ(result, UiCallResult::Cancelled);
  EXPECT_FALSE(ran);
}
