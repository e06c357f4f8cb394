/*
 * Isolates the process, then runs each test under the guard.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
  testenv::Isolate();
  ::testing::InitGoogleTest(&argc, argv);
  testenv::GuardEachTest();
  return RUN_ALL_TESTS();
}
