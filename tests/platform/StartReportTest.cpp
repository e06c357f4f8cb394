// What a command's started programs fail at is told, whenever it comes: a failure that comes while
// the command's message is up waits for that message to close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"

namespace {

TEST(StartReport, AFailureThatComesWhileTheMessageIsUpIsToldWhenItCloses) {
  const std::string locale = ::setlocale(LC_ALL, nullptr);
  int argc = 1;
  char name[] = "startreport";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ::setlocale(LC_ALL, locale.c_str());
  const std::string refused = "\"relative.mp3\" is not an absolute path; it was not handed to \"player\".";
  const std::string first = "the application could not open it (exit status 4)";
  const std::string second = "opening it was ended by signal 9";
  const struct {
    const char* name;
    bool atOnce;          // the message up tells what failed at once, while the command runs; else
                          // what failed later, after the command has ended
    bool loopWhileShown;  // a real box runs the event loop while it is up
  } cases[] = {
      {"the command's message, the box running the event loop", true, true},
      {"the command's message, nothing running while the box is up", true, false},
      {"a later failure's message, the box running the event loop", false, true},
      {"a later failure's message, nothing running while the box is up", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedPrompter prompts;
    platform::RecordingProcessLauncher launcher;
    bool toldWhileUp = false;
    // One failure comes while the first message is up; nothing comes after it.
    prompts.Expect(c.atOnce ? "not an absolute path" : first, platform::mrOk, [&] {
      launcher.FailLater(second);
      if (c.loopWhileShown) QCoreApplication::processEvents();
      toldWhileUp = prompts.Shown().size() > 1;
    });
    prompts.Expect(second, platform::mrOk);
    {
      platform::StartReport report;
      if (c.atOnce) {
        EXPECT_FALSE(report.Run("player \"%s\"", "relative.mp3"));
      }
      EXPECT_TRUE(report.Run("player \"%s\"", "/m/a.mp3"));
      EXPECT_TRUE(report.Run("player \"%s\"", "/m/b.mp3"));
      report.Tell();
    }
    if (!c.atOnce) launcher.FailLater(first);
    ASSERT_TRUE(testenv::PumpUntil([&] { return prompts.Shown().size() == 2; }, std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(toldWhileUp);
    ASSERT_EQ(prompts.Shown().size(), 2u);
    EXPECT_EQ(prompts.Shown()[0].text, c.atOnce ? refused : "\"player\" failed: " + first + " (2 times).");
    EXPECT_EQ(prompts.Shown()[1].text, "\"player\" failed: " + second + " (2 times).");
    EXPECT_EQ(prompts.Unexpected(), 0u);
    EXPECT_EQ(prompts.Mismatches(), std::vector<std::string>{});
  }
}

}  // namespace
