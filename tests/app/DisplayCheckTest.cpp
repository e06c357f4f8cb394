// Without a display the program says so in one line and ends with 1, before Qt's platform plugin
// would abort it with a core.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "app/DisplayCheck.h"

extern char** environ;

namespace {

using displaycheck::Environment;

struct Case {
  const char* name;
  Environment env;
  std::vector<std::string> args;
  std::vector<std::string> reachable;  // displays the fake connection reaches
  std::vector<std::string> probed;     // displays it was asked for, in order
  std::string problem;                 // empty: the program goes on
};

const std::string kHint = "; run it under a virtual one: xvfb-run -a musdex -nosplash";

TEST(DisplayCheck, DecidesFromThePlatformAndTheDisplay) {
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"no DISPLAY",
       {none, none, none, none},
       {"musdex", "-nosplash"},
       {},
       {},
       "musdex: no display to open a window on (DISPLAY is not set)" + kHint},
      {"an empty DISPLAY",
       {"", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {},
       "musdex: no display to open a window on (DISPLAY is not set)" + kHint},
      {"an unreachable DISPLAY",
       {":987654", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {":987654"},
       "musdex: no display to open a window on (the display \":987654\" cannot be reached)" + kHint},
      {"a reachable DISPLAY", {":37", none, none, none}, {"musdex", "-nosplash"}, {":37"}, {":37"}, ""},
      {"xcb named with options",
       {":37", none, "xcb:nograb", none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       "musdex: no display to open a window on (the display \":37\" cannot be reached)" + kHint},
      {"offscreen is not checked", {none, none, "offscreen", none}, {"musdex"}, {}, {}, ""},
      {"wayland is not checked", {none, "wayland-3", "wayland", none}, {"musdex"}, {}, {}, ""},
      {"a Wayland display may be Qt's choice", {":37", "wayland-3", none, none}, {"musdex"}, {}, {}, ""},
      {"a Wayland session may be Qt's choice", {none, none, none, "wayland"}, {"musdex"}, {}, {}, ""},
      {"QT_QPA_PLATFORM rules over the Wayland display",
       {":37", "wayland-3", "xcb", none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       "musdex: no display to open a window on (the display \":37\" cannot be reached)" + kHint},
      {"a fallback after X", {":37", none, "xcb;offscreen", none}, {"musdex"}, {}, {":37"}, ""},
      {"X after another platform", {none, none, "vnc;xcb", none}, {"musdex"}, {}, {}, ""},
      {"-platform rules over QT_QPA_PLATFORM",
       {none, none, "offscreen", none},
       {"musdex", "-platform", "xcb", "-nosplash"},
       {},
       {},
       "musdex: no display to open a window on (DISPLAY is not set)" + kHint},
      {"--platform offscreen", {none, none, none, none}, {"musdex", "--platform", "offscreen"}, {}, {}, ""},
      {"-display rules over DISPLAY",
       {":37", none, none, none},
       {"musdex", "-display", ":12", "-nosplash"},
       {":37"},
       {":12"},
       "musdex: no display to open a window on (the display \":12\" cannot be reached)" + kHint},
      {"the hint keeps the arguments a shell can read back",
       {none, none, none, none},
       {"/opt/my music/musdex", "it's.sdx", "-nosplash"},
       {},
       {},
       "musdex: no display to open a window on (DISPLAY is not set); run it under a virtual one: "
       "xvfb-run -a '/opt/my music/musdex' 'it'\\''s.sdx' -nosplash"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> probed;
    const std::string problem = displaycheck::Problem(c.env, c.args, [&](const std::string& display) {
      probed.push_back(display);
      return std::find(c.reachable.begin(), c.reachable.end(), display) != c.reachable.end();
    });
    EXPECT_EQ(problem, c.problem) << c.name;
    EXPECT_EQ(probed, c.probed) << c.name;
  }
}

struct Ended {
  int status = -1;  // raw wait status; -1 when the program did not end in time (then killed)
  std::string err;
  std::chrono::milliseconds took{0};
};

// Runs the built program with these environment changes (a missing value removes the variable),
// its standard error read through a pipe.
Ended RunProgram(const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env, std::chrono::seconds limit) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [k, v] : env)
    if (v) envText.push_back(k + "=" + *v);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Ended ended;
  if (spawned != 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "cannot start " << args[0];
    return ended;
  }
  const auto end = start + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the program's end closed the pipe
    ended.err.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  bool reaped = false;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    ::poll(nullptr, 0, 20);
  }
  if (reaped) {
    ended.status = status;
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ended.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return ended;
}

TEST(DisplayCheck, TheProgramWithoutADisplaySaysSoAndEnds) {
  const std::string program = testenv::BinDir() + "/musdex";
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> display;
    std::string why;
  } cases[] = {
      {unset, "DISPLAY is not set"},
      {":987654", "the display \":987654\" cannot be reached"},
  };
  for (const auto& c : cases) {
    const Ended ended = RunProgram({program, "-nosplash"},
                                   {{"DISPLAY", c.display},
                                    {"QT_QPA_PLATFORM", unset},
                                    {"WAYLAND_DISPLAY", unset},
                                    {"XDG_SESSION_TYPE", unset}},
                                   std::chrono::seconds(20));
    const std::string name = c.display.value_or("(unset)");
    ASSERT_NE(ended.status, -1) << name << ": the program did not end";
    EXPECT_FALSE(WIFSIGNALED(ended.status)) << name << ": ended by signal " << WTERMSIG(ended.status);
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << name << ": " << ended.status;
    EXPECT_EQ(ended.err, "musdex: no display to open a window on (" + c.why +
                             "); run it under a virtual one: xvfb-run -a " + program + " -nosplash\n")
        << name;
    EXPECT_LT(ended.took, std::chrono::seconds(5)) << name;
  }
}

}  // namespace
