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
  const std::string failed = "\"player\" failed: the application could not open it (exit status 4).";
  const struct {
    const char* name;
    bool loopWhileShown;  // a real box runs the event loop while it is up
  } cases[] = {{"the box runs the event loop", true}, {"nothing runs while the box is up", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedPrompter prompts;
    platform::RecordingProcessLauncher launcher;
    bool toldWhileUp = false;
    // The one failure that follows comes while the first message is up; nothing comes after it.
    prompts.Expect("not an absolute path", platform::mrOk, [&] {
      launcher.FailLater("the application could not open it (exit status 4)");
      if (c.loopWhileShown) QCoreApplication::processEvents();
      toldWhileUp = prompts.Shown().size() > 1;
    });
    prompts.Expect("failed", platform::mrOk);
    {
      platform::StartReport report;
      EXPECT_FALSE(report.Run("player \"%s\"", "relative.mp3"));
      EXPECT_TRUE(report.Run("player \"%s\"", "/m/a.mp3"));
      report.Tell();
    }
    EXPECT_FALSE(toldWhileUp);
    ASSERT_TRUE(testenv::PumpUntil([&] { return prompts.Shown().size() == 2; }, std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.Shown().size(), 2u);
    EXPECT_EQ(prompts.Shown()[0].text, refused);
    EXPECT_EQ(prompts.Shown()[1].text, failed);
    EXPECT_EQ(prompts.Unexpected(), 0u);
    EXPECT_EQ(prompts.Mismatches(), std::vector<std::string>{});
  }
}

}  // namespace
