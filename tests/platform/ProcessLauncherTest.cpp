// Command templates split into arguments before "%s" is filled in, and the real detached start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"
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

TEST(ProcessLauncher, JoinedArgumentsSplitBackAsTheyWere) {
  const struct {
    Args args;
    const char* line;
  } cases[] = {
      {{}, ""},
      {{"player", "--add", "%s"}, "player --add %s"},
      {{"/opt/My Player/play", ""}, "\"/opt/My Player/play\" \"\""},
      {{"sh", "-c", "echo \"$1\" `x` \\ 100%"}, "sh -c \"echo \\\"\\$1\\\" \\`x\\` \\\\ 100%\""},
      {{"a\tb", "c\nd", "C:\\x", "it's"}, "\"a\tb\" \"c\nd\" \"C:\\\\x\" it's"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::JoinCommandLine(c.args), c.line);
    EXPECT_EQ(SplitCommandLine(platform::JoinCommandLine(c.args)), c.args) << c.line;
  }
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

// A failure naming a path of 100,000 characters is left to the details, which hold it whole.
TEST(ProcessLauncher, ALongFailureIsShownCutOnce) {
  platform::ScriptedPrompter prompts;
  platform::RecordingProcessLauncher launcher;
  const std::string path = std::string(100000, 'r') + ".mp3";
  const std::string told = "\"" + path + "\" is not an absolute path; it was not handed to \"player\".";
  platform::StartReport report;
  EXPECT_FALSE(report.Run("player \"%s\"", path));
  EXPECT_EQ(report.Message().detail, told);
  prompts.Expect("", platform::mrOk);
  report.Tell();
  ASSERT_EQ(prompts.Shown().size(), 1u);
  EXPECT_EQ(prompts.Shown()[0].text, "(the details name it)");
  EXPECT_EQ(prompts.Shown()[0].detail, told);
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
    EXPECT_EQ(report.Message().text,
              told.substr(0, told.rfind('\n')) + "\n(and 1 more; the details name every one)");
    EXPECT_EQ(report.Message().detail, told);
    for (int i = 0; i < 5; ++i) report.Add("Failure " + std::to_string(i));
    const std::string all = report.Message().detail;
    EXPECT_EQ(all.substr(all.rfind('\n') + 1), "Failure 4.") << all;
    prompts.Expect("", platform::mrOk);
    report.Tell();
    report.Tell();
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].caption, "Musdex");
    EXPECT_EQ(prompts.Shown()[0].icon, platform::Icon::Warning);
    EXPECT_EQ(prompts.Shown()[0].text.substr(0, told.rfind('\n')), told.substr(0, told.rfind('\n')));
    EXPECT_EQ(prompts.Shown()[0].detail, all);
    // A start refused at once has nothing left to fail later.
    launcher.FailLater("opening \"/m/a.mp3\" ended with exit status 9");
  }
  EXPECT_EQ(prompts.Shown().size(), 1u);

  // A command whose starts all worked says nothing.
  launcher.answer = true;
  {
    platform::StartReport report;
    EXPECT_TRUE(report.Run("player --add \"%s\"", "/m/a b.mp3"));
    EXPECT_EQ(report.Message().text, "");
    report.Tell();
  }
  EXPECT_EQ(prompts.Shown().size(), 1u);
  EXPECT_EQ(prompts.Unexpected(), 0u);
}

// Answers every message; while the first is up, the programs the command started fail.
class FailingWhileShown : public platform::Prompter {
 public:
  FailingWhileShown(platform::RecordingProcessLauncher& launcher, std::string reason)
      : launcher_(launcher), reason_(std::move(reason)), previous_(platform::SetPrompter(this)) {}
  ~FailingWhileShown() override { platform::SetPrompter(previous_); }
  platform::Answer Ask(const platform::Prompt& prompt) override {
    shown.push_back(prompt.text);
    if (shown.size() == 1) launcher_.FailLater(reason_);
    return platform::mrOk;
  }
  std::vector<std::string> shown;

 private:
  platform::RecordingProcessLauncher& launcher_;
  std::string reason_;
  platform::Prompter* previous_;
};

TEST(ProcessLauncher, WhatFailsAfterTheMessageIsToldInAMessageOfItsOwnOnce) {
  const std::string locale = ::setlocale(LC_ALL, nullptr);
  int argc = 1;
  char name[] = "launcher";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ::setlocale(LC_ALL, locale.c_str());
  const std::string refused = "\"relative.mp3\" is not an absolute path; it was not handed to \"player\".";
  const std::string status4 = "\"player\" failed: the application could not open it (exit status 4)";
  const auto command = [](platform::StartReport& report) {
    EXPECT_FALSE(report.Run("player \"%s\"", "relative.mp3"));
    EXPECT_TRUE(report.Run("player \"%s\"", "/m/a.mp3"));
    EXPECT_TRUE(report.Run("player \"%s\"", "/m/b.mp3"));
    report.Tell();
  };
  {
    platform::ScriptedPrompter prompts;
    platform::RecordingProcessLauncher launcher;
    {
      platform::StartReport report;
      prompts.Expect("not an absolute path", platform::mrOk);
      command(report);
      ASSERT_EQ(prompts.Shown().size(), 1u);
      EXPECT_EQ(prompts.Shown()[0].text, refused);
      // The players fail once the command has told: told from the event loop, all in one message.
      prompts.Expect("failed", platform::mrOk);
      launcher.FailLater("the application could not open it (exit status 4)");
      EXPECT_EQ(prompts.Shown().size(), 1u);
      ASSERT_TRUE(testenv::PumpUntil([&] { return prompts.Shown().size() == 2; }));
      EXPECT_EQ(prompts.Shown()[1].text, status4 + " (2 times).");
    }
    // The command has ended; what fails after that is told too, and nothing told before comes again.
    prompts.Expect("signal", platform::mrOk);
    launcher.FailLater("opening it was ended by signal 9");
    ASSERT_TRUE(testenv::PumpUntil([&] { return prompts.Shown().size() == 3; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.Shown().size(), 3u);
    EXPECT_EQ(prompts.Shown()[2].text, "\"player\" failed: opening it was ended by signal 9 (2 times).");
    EXPECT_EQ(prompts.Unexpected(), 0u);
  }
  // Failures that come while the first message is up are told once it is closed.
  platform::RecordingProcessLauncher launcher;
  FailingWhileShown prompts(launcher, "the application could not open it (exit status 4)");
  {
    platform::StartReport report;
    command(report);
  }
  ASSERT_TRUE(testenv::PumpUntil([&] { return prompts.shown.size() == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts.shown, (std::vector<std::string>{refused, status4 + " (2 times)."}));
}

// ---------------------------------------------------------------- the watched opener

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process the test started, however far it was handed on: its end is awaited on a handle of the
// test's own, never by looking the pid up among other processes. Made while the process is sure to
// run, so that the pid names it.
class ProcessEnd {
 public:
  explicit ProcessEnd(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;
  bool Valid() const { return fd_ >= 0; }
  bool Ended() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_;
};

TEST(ChildrenOfThisProcess, AreToldByTheKernelAlone) {
  EXPECT_FALSE(testenv::HasChildren()) << "a test before this one left a child behind";
  EXPECT_FALSE(testenv::IsChild(::getpid()));
  EXPECT_FALSE(testenv::IsChild(::getppid()));
  EXPECT_FALSE(testenv::IsChild(0));
  EXPECT_FALSE(testenv::IsChild(-1));
  // Children of the main thread and of another thread alike; an ended child counts until waited for.
  for (const bool fromThread : {false, true}) {
    pid_t child = -1;
    const auto start = [&child] {
      child = ::fork();
      if (child == 0) {
        ::pause();
        ::_exit(0);
      }
    };
    if (fromThread)
      std::thread(start).join();
    else
      start();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(testenv::HasChildren()) << fromThread;
    EXPECT_TRUE(testenv::IsChild(child)) << fromThread;
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(testenv::IsChild(child)) << fromThread;
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(testenv::IsChild(child)) << fromThread;
    EXPECT_FALSE(testenv::HasChildren()) << fromThread;
  }
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Shell lines that wait until the test lets go, or its folder is gone with a test that stopped early.
std::string WaitForRelease(const std::string& dir) {
  return "while [ ! -e \"" + dir + "/release\" ] && [ -d \"" + dir + "\" ]; do sleep 0.05; done\n";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A fake xdg-open first in PATH, an event loop to watch it from, and a watch window of its own.
class WatchedOpenerTest : public ::testing::Test {
 protected:
  WatchedOpenerTest()
      : app(argc, argv),
        bin(testenv::MakeTempDir("bin")),
        dir(testenv::MakeTempDir("opened")),
        path("PATH", bin + ":/usr/bin:/bin") {}
  ~WatchedOpenerTest() override {
    // An opener waiting for its release is let go even when the test stopped early.
    testenv::WriteFile(dir + "/release", "");
    platform::SetOpenerWatchWindow(previousWindow);
  }

  // The opener's body; $1 is its target. It notes its pid and its parent (the watcher, when watched),
  // and "done" once it is about to leave.
  void FakeOpener(const std::string& body) {
    testenv::WriteFile(bin + "/xdg-open", "#!/bin/sh\nexec >/dev/null 2>&1\necho $PPID >> \"" + dir +
                                              "/parents\"\necho $$ >> \"" + dir + "/pids\"\n" + body + "\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
  }
  // Opens the target; what fails later is kept under its target.
  bool Open(const std::string& target) {
    std::string failure;
    const bool opened = platform::ShellOpen(
        target, &failure, [this, target](const std::string& reason) { failedLater[target] = reason; });
    if (!opened) failures.push_back(failure);
    return opened;
  }
  void Window(std::chrono::milliseconds window) { previousWindow = platform::SetOpenerWatchWindow(window); }
  std::vector<pid_t> Pids() { return Numbers(dir + "/pids"); }
  std::vector<pid_t> Parents() { return Numbers(dir + "/parents"); }
  static std::vector<pid_t> Numbers(const std::string& file) {
    std::vector<pid_t> out;
    std::istringstream in(Exists(file) ? testenv::ReadFile(file) : "");
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }

  // The application object takes the environment's C locale; the test puts the old one back.
  struct LocaleKept {
    std::string saved = ::setlocale(LC_ALL, nullptr);
    ~LocaleKept() { ::setlocale(LC_ALL, saved.c_str()); }
  } locale;
  static inline int argc = 1;
  static inline char name[] = "launcher";
  static inline char* argv[] = {name, nullptr};
  QCoreApplication app;
  std::string bin, dir;
  testenv::ScopedEnv path;
  std::chrono::milliseconds previousWindow = platform::OpenerWatchWindow();
  std::map<std::string, std::string> failedLater;
  std::vector<std::string> failures;
};

TEST_F(WatchedOpenerTest, TheOpenersOwnFailuresNameWhatCouldNotBeOpened) {
  // Each opener ends at once; however slowly a busy machine runs it, it ends within its window.
  Window(600s);
  // The status to leave with comes after the target: "xdg-open <target> <status>" in the fake.
  FakeOpener("case \"$1\" in *signal*) kill -9 $$ ;; esac\nexit \"${1##*.}\"");
  const struct {
    std::string target;
    std::string reason;
  } cases[] = {
      {"/music/Wrong line.1", "the command line to open \"/music/Wrong line.1\" was wrong (exit status 1)"},
      {"/music/gone.mp3.2", "\"/music/gone.mp3.2\" does not exist (exit status 2)"},
      {"https://x.example/?q=a%20b&s=.3",
       "no application to open \"https://x.example/?q=a%20b&s=.3\" was found (exit status 3)"},
      {"/doc/Rereva Ruvu.txt.4", "the application could not open \"/doc/Rereva Ruvu.txt.4\" (exit status 4)"},
      {"/music/odd.7", "opening \"/music/odd.7\" ended with exit status 7"},
      {"/music/signal.9", "opening \"/music/signal.9\" was ended by signal 9"},
      {"/music/fine.0", ""},
      // Named whole: the message that tells it is cut where it is shown.
      {"/music/" + std::string(100000, 'x') + ".2",
       "\"/music/" + std::string(100000, 'x') + ".2\" does not exist (exit status 2)"},
  };
  for (const auto& c : cases) ASSERT_TRUE(Open(c.target)) << c.target.substr(0, 100);
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  for (const auto& c : cases) {
    if (c.reason.empty()) {
      EXPECT_EQ(failedLater.count(c.target), 0u) << c.target;
    } else {
      EXPECT_EQ(failedLater[c.target], "\"xdg-open\" failed: " + c.reason) << c.target.substr(0, 100);
    }
  }
  EXPECT_FALSE(testenv::HasChildren());
}

TEST_F(WatchedOpenerTest, AnOpenerThatEndsAfterItsWindowIsReapedQuietly) {
  Window(300ms);
  // In its generic mode the opener runs the application and leaves with its status, much later.
  FakeOpener(WaitForRelease(dir) + ": > \"" + dir + "/done\"\nexit 4");
  const size_t descriptors = OpenDescriptors();
  ASSERT_TRUE(Open("/music/a.mp3"));
  EXPECT_EQ(platform::WatchedStarts(), 1);
  // The window passes: no longer watched, no descriptor and no child kept for it.
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_FALSE(testenv::HasChildren());
  // The opener waits for its release, so its pid still names it.
  ASSERT_TRUE(testenv::PumpUntil([&] { return Pids().size() == 1; }));
  const ProcessEnd opener(Pids()[0]);
  ASSERT_TRUE(opener.Valid());
  EXPECT_FALSE(opener.Ended());

  testenv::WriteFile(dir + "/release", "");
  ASSERT_TRUE(testenv::PumpUntil([&] { return opener.Ended(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Exists(dir + "/done"));
  EXPECT_TRUE(failedLater.empty());
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(testenv::HasChildren());
}

TEST_F(WatchedOpenerTest, TheWatcherHoldsNoneOfTheProgramsFilesOpen) {
  Window(60s);
  FakeOpener(WaitForRelease(dir));
  // A pipe of the program's own, such as one to a program it runs and waits for.
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ASSERT_TRUE(Open("/music/a.mp3"));
  ASSERT_EQ(platform::WatchedStarts(), 1);
  ::close(pipe[1]);
  // The reader sees the end at once: nobody else holds the writing end.
  pollfd p{pipe[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  char c;
  EXPECT_EQ(::read(pipe[0], &c, 1), 0);
  ::close(pipe[0]);
  testenv::WriteFile(dir + "/release", "");
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  EXPECT_TRUE(failedLater.empty());
}

TEST_F(WatchedOpenerTest, NoDescriptorAboveTheWatchersOwnReachesTheWatcherOrTheOpener) {
  Window(60s);
  // The opener tells whether it got descriptor 200, then waits to be let go.
  FakeOpener("if [ -e /proc/$$/fd/200 ]; then echo got; else echo none; fi > \"" + dir + "/fd.tmp\"\nmv \"" +
             dir + "/fd.tmp\" \"" + dir + "/fd\"\n" + WaitForRelease(dir));
  // A file of the program's own, high above the watcher's pipe, inheritable by an exec.
  ASSERT_EQ(::fcntl(200, F_GETFD), -1) << "descriptor 200 is taken already";
  const int file = ::open((dir + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, 200), 200);
  ::close(file);
  struct Closed {
    ~Closed() { ::close(200); }
  } closed;
  ASSERT_TRUE(Open("/music/a.mp3"));
  ASSERT_EQ(platform::WatchedStarts(), 1);
  ASSERT_TRUE(testenv::PumpUntil([&] { return Exists(dir + "/fd"); }));
  EXPECT_EQ(testenv::ReadFile(dir + "/fd"), "none\n");
  const std::vector<pid_t> watchers = Parents();
  ASSERT_EQ(watchers.size(), 1u);
  ASSERT_TRUE(testenv::IsChild(watchers[0]));
  EXPECT_FALSE(Exists("/proc/" + std::to_string(watchers[0]) + "/fd/200"));
  testenv::WriteFile(dir + "/release", "");
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  EXPECT_TRUE(failedLater.empty());
}

TEST(WatchedOpener, TheWatchEndsWithItsEventLoop) {
  const std::string bin = testenv::MakeTempDir("bin"), dir = testenv::MakeTempDir("opened");
  testenv::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  testenv::WriteFile(bin + "/xdg-open", "#!/bin/sh\nexec >/dev/null 2>&1\n" + WaitForRelease(dir) + ": > \"" +
                                            dir + "/done\"\n");
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const std::string locale = ::setlocale(LC_ALL, nullptr);
  int argc = 1;
  char name[] = "launcher";
  char* argv[] = {name, nullptr};
  // What the first application object leaves open for good is no part of the count.
  { QCoreApplication warm(argc, argv); }
  const size_t descriptors = OpenDescriptors();
  bool failed = false;
  {
    QCoreApplication app(argc, argv);
    ASSERT_TRUE(platform::ShellOpen("/music/a.mp3", nullptr, [&](const std::string&) { failed = true; }));
    EXPECT_EQ(platform::WatchedStarts(), 1);
  }
  ::setlocale(LC_ALL, locale.c_str());
  // Nothing kept for it; the opener itself runs on.
  EXPECT_EQ(platform::WatchedStarts(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_FALSE(testenv::HasChildren());
  testenv::WriteFile(dir + "/release", "");
  EXPECT_TRUE(testenv::WaitFor([&] { return Exists(dir + "/done"); }));
  EXPECT_FALSE(failed);
}

TEST_F(WatchedOpenerTest, AGroupOfManyTracksKeepsFewDescriptors) {
  // Each opener runs its application in the foreground, for longer than the test.
  FakeOpener("exec sleep 100");
  // The watched ones must still be watched when the test ends them; 1,100 starts on a busy machine
  // can take longer than a minute.
  Window(600s);
  const size_t descriptors = OpenDescriptors();
  constexpr int kTracks = 1100;
  int started = 0;
  for (int i = 0; i < kTracks; ++i) started += Open("/music/track " + std::to_string(i) + ".mp3");
  EXPECT_EQ(started, kTracks);
  EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(platform::WatchedStarts(), platform::kMaxWatchedStarts);
  EXPECT_LE(OpenDescriptors(), descriptors + platform::kMaxWatchedStarts);
  // Files can still be written meanwhile.
  platform::SafeFileWriter out(dir + "/catalogue.sdx");
  ASSERT_TRUE(out.IsOpen());
  out.WriteBytes("saved");
  EXPECT_TRUE(out.Commit());

  // Every opener started; only the watched ones have a child of this process for a parent.
  ASSERT_TRUE(testenv::PumpUntil([&] { return Pids().size() == static_cast<size_t>(kTracks); }));
  std::vector<pid_t> watchers = Parents();
  std::sort(watchers.begin(), watchers.end());
  watchers.erase(std::unique(watchers.begin(), watchers.end()), watchers.end());
  std::erase_if(watchers, [](pid_t p) { return !testenv::IsChild(p); });
  EXPECT_EQ(watchers.size(), static_cast<size_t>(platform::kMaxWatchedStarts));
  // Ended by the test, the watched ones are told so.
  for (pid_t p : Pids()) ::kill(p, SIGTERM);
  ASSERT_TRUE(testenv::PumpUntil([] { return platform::WatchedStarts() == 0; }));
  EXPECT_EQ(failedLater.size(), static_cast<size_t>(platform::kMaxWatchedStarts));
  EXPECT_EQ(failedLater["/music/track 0.mp3"],
            "\"xdg-open\" failed: opening \"/music/track 0.mp3\" was ended by signal 15");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_FALSE(testenv::HasChildren());
}

}  // namespace
