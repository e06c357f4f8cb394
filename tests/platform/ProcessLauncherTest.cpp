// Command templates split into arguments before "%s" is filled in, and the real detached start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/ShellOpener.h"

using platform::CommandArguments;
using platform::SplitCommandLine;
using Args = std::vector<std::string>;

namespace {

TEST(ProcessLauncher, SplitsLikeADesktopCommandLine) {
  const struct {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"player %s", {"player", "%s"}},
      {"  player\t--add   %s  ", {"player", "--add", "%s"}},
      {"\"/opt/My Player/play\" \"%s\"", {"/opt/My Player/play", "%s"}},
      {"\"/opt/a \\\"quoted\\\" one/p\" %s", {"/opt/a \"quoted\" one/p", "%s"}},
      {"\"a\\\\b\" \"c\\d\" \"\\$x\\`\"", {"a\\b", "c\\d", "$x`"}},
      {"/opt/My\\ Player/p %s", {"/opt/My Player/p", "%s"}},
      {"C:\\Winamp\\winamp.exe /ADD %s", {"C:\\Winamp\\winamp.exe", "/ADD", "%s"}},
      {"p --file=\"%s\" x", {"p", "--file=%s", "x"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"open end", {"p", "open end"}},
      {"/music/Guns N' Roses/p %s", {"/music/Guns", "N'", "Roses/p", "%s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(ProcessLauncher, FillsEveryArgumentAfterSplitting) {
  const struct {
    const char* templ;
    const char* path;
    Args args;
  } cases[] = {
      // A path with blanks, quotes and shell characters stays one argument, byte for byte.
      {"player \"%s\"", "/m/a \"b\" $(rm -rf ~) `x`;|&.mp3", {"player", "/m/a \"b\" $(rm -rf ~) `x`;|&.mp3"}},
      {"player %s", "/m/two words.mp3", {"player", "/m/two words.mp3"}},
      // "%d" or "%n" are no formats here.
      {"player %d %n %s %s", "/f", {"player", "%d", "%n", "/f", "/f"}},
      {"p 100%% %s", "/f", {"p", "100%", "/f"}},
      {"p --list=%s,%s", "/x", {"p", "--list=/x,/x"}},
      {"p", "/f", {"p"}},
      {"p %s", "/m/\xe9t\xe9 %s.mp3", {"p", "/m/\xe9t\xe9 %s.mp3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandArguments(c.templ, c.path), c.args) << c.templ;
  // No limit on length.
  const std::string longPath = "/" + std::string(10000, 'a');
  EXPECT_EQ(CommandArguments("p \"%s\"", longPath), (Args{"p", longPath}));
}

TEST(ProcessLauncher, RecordingLauncherTakesTheStartsAndTheShellOpener) {
  platform::RecordingProcessLauncher launcher;
  EXPECT_TRUE(platform::RunCommandTemplate("player --add \"%s\"", "/m/a b.mp3"));
  EXPECT_FALSE(platform::RunCommandTemplate("", "/m/a b.mp3"));
  // The desktop's opener is a program started the same way, with the target as one argument.
  EXPECT_TRUE(platform::ShellOpen("http://x.example/?q=a%20b"));
  ASSERT_EQ(launcher.Started().size(), 2u);
  EXPECT_EQ(launcher.Started()[0], (Args{"player", "--add", "/m/a b.mp3"}));
  EXPECT_EQ(launcher.Started()[1], (Args{"xdg-open", "http://x.example/?q=a%20b"}));
}

TEST(ProcessLauncher, StartsARealProgramWithItsArgumentsIntact) {
  const std::string dir = testenv::MakeTempDir("launch");
  const std::string out = dir + "/args.txt";
  const std::string script = dir + "/fake player";
  // Writes each argument on a line of its own, then a marker once the file is complete.
  testenv::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out +
                                 ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string track = dir + "/it's a \"track\" $HOME `id` \xe9.mp3";
  std::string error;
  ASSERT_TRUE(platform::StartDetached(CommandArguments("\"" + script + "\" --play \"%s\"", track), &error))
      << error;
  ASSERT_TRUE(testenv::PumpUntil([&] {
    struct stat st {};
    return stat(out.c_str(), &st) == 0;
  }));
  EXPECT_EQ(testenv::ReadFile(out), "--play\n" + track + "\n");
}

TEST(ProcessLauncher, AMissingProgramIsAFailure) {
  std::string error;
  EXPECT_FALSE(platform::StartDetached({"no-such-player-anywhere", "/f"}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::StartDetached({"/no/such/player", "/f"}, &error));
  EXPECT_FALSE(platform::StartDetached({}, &error));
  // A file that is there but cannot be executed.
  const std::string dir = testenv::MakeTempDir("launch");
  testenv::WriteFile(dir + "/plain", "not a program");
  EXPECT_FALSE(platform::StartDetached({dir + "/plain"}, &error));
}

TEST(ProcessLauncher, AllThatFailsInOneCommandMakesOneMessage) {
  platform::ScriptedPrompter prompts;
  platform::RecordingProcessLauncher launcher;
  launcher.answer = false;
  launcher.reason = "Permission denied";
  {
    platform::StartReport report;
    for (const char* path : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"})
      EXPECT_FALSE(report.Run("player \"%s\"", path));
    EXPECT_FALSE(report.Run("player \"%s\"", "relative.mp3"));
    EXPECT_FALSE(report.Run("player \"%s\"", ""));
    EXPECT_FALSE(report.Open("--help"));
    EXPECT_FALSE(report.Open(""));
    EXPECT_FALSE(report.Open("https://x.example/"));
    EXPECT_EQ(launcher.Started(), (std::vector<Args>{{"player", "/m/a.mp3"},
                                                     {"player", "/m/b.mp3"},
                                                     {"player", "/m/c.mp3"},
                                                     {"xdg-open", "https://x.example/"}}));
    const std::string told =
        "\"player\" could not be started: Permission denied (3 times).\n"
        "\"relative.mp3\" is not an absolute path; it was not handed to \"player\".\n"
        "\"\" is not an absolute path; it was not handed to \"player\".\n"
        "\"--help\" was not handed to \"xdg-open\": it would be taken for an option.\n"
        "There is nothing to open.\n"
        "\"xdg-open\" could not be started: Permission denied.";
    EXPECT_EQ(report.Text(), told);
    // Beyond ten different failures the rest are counted.
    for (int i = 0; i < 5; ++i) report.Add("Failure " + std::to_string(i));
    const std::string all = report.Text();
    EXPECT_EQ(all.substr(all.rfind('\n') + 1), "(and 1 more)") << all;
    prompts.Expect("", platform::mrOk);
    report.Tell();
    report.Tell();
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].caption, "Musdex");
    EXPECT_EQ(prompts.Shown()[0].icon, platform::Icon::Warning);
    EXPECT_EQ(prompts.Shown()[0].text.substr(0, told.size()), told);
    // Once told, a failure found later is not told again.
    launcher.FailLater("it ended with exit status 9");
  }
  EXPECT_EQ(prompts.Shown().size(), 1u);

  // A command whose starts all worked says nothing.
  launcher.answer = true;
  {
    platform::StartReport report;
    EXPECT_TRUE(report.Run("player --add \"%s\"", "/m/a b.mp3"));
    EXPECT_EQ(report.Text(), "");
    report.Tell();
  }
  EXPECT_EQ(prompts.Shown().size(), 1u);
  EXPECT_EQ(prompts.Unexpected(), 0u);
}

}  // namespace
