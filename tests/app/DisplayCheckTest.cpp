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
  std::vector<std::string> reachable;  // displays the fake connection reaches, X and Wayland
  std::vector<std::string> probed;     // X displays it was asked for, in order
  std::string problem;                 // empty: the program goes on
};

const std::string kLine = "musdex: no display to open a window on (";
const std::string kHint = "; run it under a virtual one: xvfb-run -a musdex -nosplash";

TEST(DisplayCheck, DecidesFromThePlatformAndTheDisplay) {
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"no DISPLAY",
       {none, none, none, none},
       {"musdex", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set)" + kHint},
      {"an empty DISPLAY",
       {"", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set)" + kHint},
      {"an unreachable DISPLAY",
       {":987654", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {":987654"},
       kLine + "the display \":987654\" cannot be reached)" + kHint},
      {"a reachable DISPLAY", {":37", none, none, none}, {"musdex", "-nosplash"}, {":37"}, {":37"}, ""},
      {"xcb named with options",
       {":37", none, "xcb:nograb", none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       kLine + "the display \":37\" cannot be reached); run it under a virtual one: QT_QPA_PLATFORM=xcb "
               "xvfb-run -a "
               "musdex -nosplash"},
      {"offscreen is not checked", {none, none, "offscreen", none}, {"musdex"}, {}, {}, ""},
      {"X is preferred in a Wayland session where DISPLAY is set",
       {":37", "wayland-3", none, "wayland"},
       {"musdex"},
       {":37", "wayland-3"},
       {":37"},
       ""},
      {"a Wayland session without DISPLAY on a Qt without Wayland",
       {none, "", none, "wayland"},
       {"musdex", "-nosplash"},
       {},
       {},
       kLine + "this Qt has no \"wayland\" platform, DISPLAY is not set)" + kHint},
      {"a Wayland display without a compositor",
       {none, "wayland-3", "wayland-egl", none},
       {"musdex", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set, no Wayland compositor at \"wayland-3\"); run it under a virtual one: "
               "QT_QPA_PLATFORM=xcb xvfb-run -a musdex -nosplash"},
      {"a Wayland compositor that answers",
       {none, "wayland-3", "wayland-egl", none},
       {"musdex"},
       {"wayland-3"},
       {},
       ""},
      {"a platform this Qt lacks, where X answers",
       {":37", none, "nosuch", none},
       {"musdex", "-nosplash"},
       {":37"},
       {":37"},
       kLine + "this Qt has no \"nosuch\" platform); run it on that X display: QT_QPA_PLATFORM=xcb musdex "
               "-nosplash"},
      {"-platform wayland without DISPLAY",
       {none, none, none, none},
       {"musdex", "-platform", "wayland", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set, this Qt has no \"wayland\" platform)" + kHint},
      {"QT_QPA_PLATFORM rules over the Wayland display",
       {":37", "wayland-3", "xcb", none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       kLine + "the display \":37\" cannot be reached); run it under a virtual one: QT_QPA_PLATFORM=xcb "
               "xvfb-run -a "
               "musdex -nosplash"},
      {"a fallback after X", {":37", none, "xcb;offscreen", none}, {"musdex"}, {}, {":37"}, ""},
      {"X after another platform", {none, none, "vnc;xcb", none}, {"musdex"}, {}, {}, ""},
      {"a missing platform before one that works",
       {none, none, "nosuch;offscreen", none},
       {"musdex"},
       {},
       {},
       ""},
      {"-platform rules over QT_QPA_PLATFORM",
       {none, none, "offscreen", none},
       {"musdex", "-platform", "xcb", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set)" + kHint},
      {"--platform offscreen", {none, none, none, none}, {"musdex", "--platform", "offscreen"}, {}, {}, ""},
      {"-display rules over DISPLAY",
       {":37", none, none, none},
       {"musdex", "-display", ":12", "-nosplash"},
       {":37"},
       {":12"},
       kLine + "the display \":12\" cannot be reached)" + kHint},
      {"the hint keeps the arguments a shell can read back",
       {none, none, none, none},
       {"/opt/my music/musdex", "it's.sdx", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set); run it under a virtual one: xvfb-run -a '/opt/my music/musdex' "
               "'it'\\''s.sdx' -nosplash"},
  };
  // The platforms of the Qt the program is built with, less Wayland, which Debian ships apart.
  const std::vector<std::string> installed = {"xcb", "offscreen", "minimal", "vnc"};
  for (const Case& c : cases) {
    std::vector<std::string> probed;
    const auto reaches = [&](const std::string& display) {
      return std::find(c.reachable.begin(), c.reachable.end(), display) != c.reachable.end();
    };
    displaycheck::Probes probes;
    probes.Installed = [&](const std::string& platform) {
      // In one case, Wayland is there.
      if (platform == "wayland-egl") return true;
      return std::find(installed.begin(), installed.end(), platform) != installed.end();
    };
    probes.X = [&](const std::string& display) {
      probed.push_back(display);
      return reaches(display);
    };
    probes.Wayland = reaches;
    EXPECT_EQ(displaycheck::Problem(c.env, c.args, probes), c.problem) << c.name;
    EXPECT_EQ(probed, c.probed) << c.name;
  }
}

TEST(DisplayCheck, NamesXToQtWhereAnXDisplayIsNamedAndNoPlatform) {
  const std::optional<std::string> none;
  const struct {
    Environment env;
    std::vector<std::string> args;
    bool prefers;
  } cases[] = {
      {{":1", "wayland-0", none, "wayland"}, {"musdex"}, true},
      {{":1", none, none, none}, {"musdex"}, true},
      {{none, none, none, none}, {"musdex", "-display", ":2"}, true},
      {{"", "wayland-0", none, "wayland"}, {"musdex"}, false},
      {{none, "wayland-0", none, "wayland"}, {"musdex"}, false},
      {{":1", none, "wayland", none}, {"musdex"}, false},
      {{":1", none, "", none}, {"musdex"}, true},
      {{":1", none, none, none}, {"musdex", "-platform", "offscreen"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displaycheck::PrefersX(c.env, c.args), c.prefers)
        << c.env.Display.value_or("(unset)") << " " << c.env.QpaPlatform.value_or("(unset)") << " "
        << c.args.size();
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

// Wherever no window can open, whatever the cause: one line, status 1, no signal and no core.
TEST(DisplayCheck, TheProgramWithoutAPlatformItCanOpenSaysSoInOneLine) {
  const std::string program = testenv::BinDir() + "/musdex";
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> extra;
    std::string names;  // what the line names: the platform missing, or its display
  } cases[] = {
      {"a Wayland session named, WAYLAND_DISPLAY empty",
       {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}},
       {},
       "\"wayland"},
      {"a Wayland display without a compositor",
       {{"WAYLAND_DISPLAY", "wayland-musdex-none"}, {"XDG_SESSION_TYPE", "wayland"}},
       {},
       "\"wayland"},
      {"QT_QPA_PLATFORM=wayland", {{"QT_QPA_PLATFORM", "wayland"}}, {}, "\"wayland"},
      {"QT_QPA_PLATFORM=nosuch", {{"QT_QPA_PLATFORM", "nosuch"}}, {}, "this Qt has no \"nosuch\" platform"},
      {"-platform wayland", {}, {"-platform", "wayland"}, "\"wayland"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", unset},
                                                             {"QT_QPA_PLATFORM", unset},
                                                             {"WAYLAND_DISPLAY", unset},
                                                             {"XDG_SESSION_TYPE", unset}};
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> args{program};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("-nosplash");
    const Ended ended = RunProgram(args, env, std::chrono::seconds(20));
    ASSERT_NE(ended.status, -1) << c.name << ": the program did not end";
    EXPECT_FALSE(WIFSIGNALED(ended.status)) << c.name << ": ended by signal " << WTERMSIG(ended.status);
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << c.name << ": " << ended.status;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << c.name << ": " << ended.err;
    EXPECT_EQ(ended.err.rfind("musdex: no display to open a window on (", 0), 0u)
        << c.name << ": " << ended.err;
    EXPECT_NE(ended.err.find("DISPLAY is not set"), std::string::npos) << c.name << ": " << ended.err;
    EXPECT_NE(ended.err.find(c.names), std::string::npos) << c.name << ": " << ended.err;
    EXPECT_NE(ended.err.find("; run it under a virtual one: "), std::string::npos)
        << c.name << ": " << ended.err;
  }
}

}  // namespace
