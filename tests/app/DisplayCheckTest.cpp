// Without a display the program says so in one line and ends with 1, before Qt's platform plugin
// would abort it with a core.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLibraryInfo>

#include <netinet/in.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "app/DisplayCheck.h"

extern char** environ;

namespace {

using displaycheck::Environment;
using displaycheck::XAnswer;

struct Case {
  const char* name;
  Environment env;
  std::vector<std::string> args;
  std::vector<std::string> reachable;     // displays the fake connection reaches, X and Wayland
  std::vector<std::string> probed;        // X displays it was asked for, in order
  std::string problem;                    // empty: the program goes on
  std::string platform = {};              // the platform the program names to Qt
  std::map<std::string, XAnswer> x = {};  // X displays that answer but cannot be used
  bool qtWayland = false;                 // this Qt has the "wayland" platform
};

XAnswer NoScreen(int screen, int screens) {
  XAnswer a;
  a.kind = XAnswer::NoSuchScreen;
  a.screen = screen;
  a.screens = screens;
  return a;
}
XAnswer Silent() {
  XAnswer a;
  a.kind = XAnswer::Silent;
  return a;
}
XAnswer Refusal(const std::string& reason) {
  XAnswer a;
  a.kind = XAnswer::Refused;
  a.reason = reason;
  return a;
}
const XAnswer kOneScreen = NoScreen(1, 1);
const XAnswer kNoCookie = Refusal("Authorization required, but no authorization protocol specified");

const std::string kLine = "musdex: no display to open a window on (";
const std::string kHint = "; run it under a virtual one: xvfb-run -a musdex -nosplash";

TEST(DisplayCheck, DecidesFromThePlatformAndTheDisplay) {
  const std::optional<std::string> none;
  std::vector<Case> cases = {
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
      {"a reachable DISPLAY",
       {":37", none, none, none},
       {"musdex", "-nosplash"},
       {":37"},
       {":37"},
       "",
       "xcb"},
      {"a Wayland session whose X display is unreachable starts on Wayland",
       {":37", "wayland-3", none, "wayland"},
       {"musdex"},
       {"wayland-3"},
       {":37"},
       "",
       "wayland",
       {},
       true},
      {"a Wayland session whose X server refuses authorisation starts on Wayland",
       {":37", none, none, "wayland"},
       {"musdex"},
       {"wayland-0"},
       {":37"},
       "",
       "wayland",
       {{":37", kNoCookie}},
       true},
      {"a Wayland session whose X display lacks the screen starts on Wayland",
       {":37.1", "wayland-3", none, "wayland"},
       {"musdex"},
       {"wayland-3"},
       {":37.1"},
       "",
       "wayland",
       {{":37.1", kOneScreen}},
       true},
      {"a Wayland session with an unreachable X display and no compositor",
       {":37", "wayland-3", none, "wayland"},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       kLine + "the display \":37\" cannot be reached, no Wayland compositor at \"wayland-3\")" + kHint,
       "",
       {},
       true},
      {"a Wayland session with an unreachable X display on a Qt without Wayland",
       {":37", "wayland-3", none, "wayland"},
       {"musdex", "-nosplash"},
       {"wayland-3"},
       {":37"},
       kLine + "the display \":37\" cannot be reached, this Qt has no \"wayland\" platform)" + kHint},
      {"xcb named with options",
       {":37", none, "xcb:nograb", none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       kLine + "the display \":37\" cannot be reached); run it under a virtual one: QT_QPA_PLATFORM=xcb "
               "xvfb-run -a "
               "musdex -nosplash"},
      {"offscreen is not checked", {none, none, "offscreen", none}, {"musdex"}, {}, {}, "", "offscreen"},
      {"X is preferred in a Wayland session where DISPLAY is set",
       {":37", "wayland-3", none, "wayland"},
       {"musdex"},
       {":37", "wayland-3"},
       {":37"},
       "",
       "xcb"},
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
       "",
       "wayland-egl"},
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
      {"a fallback after X", {":37", none, "xcb;offscreen", none}, {"musdex"}, {}, {":37"}, "", "offscreen"},
      {"X after another platform", {none, none, "vnc;xcb", none}, {"musdex"}, {}, {}, "", "vnc"},
      {"a missing platform before one that works",
       {none, none, "nosuch;offscreen", none},
       {"musdex"},
       {},
       {},
       "",
       "offscreen"},
      // Only the platform chosen goes to Qt, with its options: Qt tries nothing the check found
      // unusable.
      {"Wayland before X, no compositor, X answers",
       {":37", none, "wayland;xcb", none},
       {"musdex"},
       {":37"},
       {":37"},
       "",
       "xcb",
       {},
       true},
      {"X with options that answers",
       {":37", none, "xcb:nograb", none},
       {"musdex"},
       {":37"},
       {":37"},
       "",
       "xcb:nograb"},
      {"X first where it answers",
       {":37", none, "xcb;offscreen", none},
       {"musdex"},
       {":37"},
       {":37"},
       "",
       "xcb"},
      {"-platform rules over QT_QPA_PLATFORM, and is the one handed on",
       {":37", none, "xcb", none},
       {"musdex", "-platform", "offscreen"},
       {":37"},
       {},
       "",
       "offscreen"},
      // A platform drawing on a device of its own needs that device; the check is told why not.
      {"linuxfb without a framebuffer",
       {none, none, "linuxfb", none},
       {"musdex", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set, no framebuffer device at \"/dev/fb0\"); run it under a virtual one: "
               "QT_QPA_PLATFORM=xcb xvfb-run -a musdex -nosplash"},
      {"eglfs without a DRM device, where X answers",
       {":37", none, "eglfs", none},
       {"musdex", "-nosplash"},
       {":37"},
       {":37"},
       kLine +
           "no DRM device in \"/dev/dri\"); run it on that X display: QT_QPA_PLATFORM=xcb musdex -nosplash"},
      {"linuxfb with its device",
       {none, none, "linuxfb:fb=/dev/fb1", none},
       {"musdex"},
       {},
       {},
       "",
       "linuxfb:fb=/dev/fb1"},
      {"eglfs without a device, then X",
       {":37", none, "eglfs;xcb", none},
       {"musdex"},
       {":37"},
       {":37"},
       "",
       "xcb"},
      // An X server that accepts and never answers is told, and Wayland still tried.
      {"a silent X server",
       {":37", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {":37"},
       kLine + "the display \":37\" did not answer within 5 s)" + kHint,
       "",
       {{":37", Silent()}}},
      {"a silent X server in a Wayland session",
       {":37", "wayland-3", none, "wayland"},
       {"musdex"},
       {"wayland-3"},
       {":37"},
       "",
       "wayland",
       {{":37", Silent()}},
       true},
      // What reaches the terminal from the environment and the arguments is printable.
      {"DISPLAY with control characters",
       {":37\x1b[2J\x9b\xc2\x9b", none, none, none},
       {"musdex", "-nosplash"},
       {},
       {":37\x1b[2J\x9b\xc2\x9b"},
       kLine + "the display \":37?[2J??\" cannot be reached)" + kHint},
      {"WAYLAND_DISPLAY and the platform with control characters",
       {none, "w\x1b]0;x\x07", "nosuch\x1b[1m;wayland", none},
       {"musdex", "\x1b[31m\xff.sdx", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set, this Qt has no \"nosuch?[1m\" platform, no Wayland compositor at "
               "\"w?]0;x?\"); run it under a virtual one: QT_QPA_PLATFORM=xcb xvfb-run -a musdex "
               "'?[31m?.sdx' -nosplash",
       "",
       {},
       true},
      {"-platform rules over QT_QPA_PLATFORM",
       {none, none, "offscreen", none},
       {"musdex", "-platform", "xcb", "-nosplash"},
       {},
       {},
       kLine + "DISPLAY is not set)" + kHint},
      {"--platform offscreen",
       {none, none, none, none},
       {"musdex", "--platform", "offscreen"},
       {},
       {},
       "",
       "offscreen"},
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
  // X displays that answer but cannot be used, where no other platform is named.
  struct Unusable {
    const char* name;
    std::string display;
    XAnswer answer;
    std::string why;
  };
  const std::vector<Unusable> unusable = {
      {"a screen the server lacks", ":37.1", kOneScreen,
       "the display \":37.1\" has no screen 1 (its server has 1 screen)"},
      {"a screen the server lacks, of three", ":37.5", NoScreen(5, 3),
       "the display \":37.5\" has no screen 5 (its server has 3 screens)"},
      {"a screen the server lacks, the server's screens not known", ":37.2", NoScreen(2, 0),
       "the display \":37.2\" has no screen 2"},
      {"a server that wants authorisation", ":37", kNoCookie,
       "the display \":37\" refused authorisation (Authorization required, but no authorization protocol "
       "specified)"},
      {"a server that refuses a wrong cookie", ":37", Refusal("Invalid MIT-MAGIC-COOKIE-1 key"),
       "the display \":37\" refused authorisation (Invalid MIT-MAGIC-COOKIE-1 key)"},
      {"a server that refuses without a reason", ":37", Refusal(""),
       "the display \":37\" refused authorisation"},
      {"a server that refuses for another reason", ":37", Refusal("Maximum number of clients reached"),
       "the display \":37\" refused the connection (Maximum number of clients reached)"},
      {"a refusal in words a terminal would act on", ":37",
       Refusal("Protocol\x1b[2J version\rmismatch\x7f" + std::string(300, 'x')),
       "the display \":37\" refused the connection (Protocol?[2J version?mismatch?" + std::string(170, 'x') +
           "...)"},
      {"a refusal with C1 controls, raw and as UTF-8, cut after whole characters", ":37",
       Refusal("No\x9b"
               "2J\xc2\x9b"
               "31m " +
               std::string(188, 'x') + "\xc3\xa9\xe6\x97\xa5" + "tail"),
       "the display \":37\" refused the connection (No?2J?31m " + std::string(188, 'x') +
           "\xc3\xa9\xe6\x97\xa5...)"},
  };
  for (const auto& u : unusable)
    cases.push_back({u.name,
                     {u.display, none, none, none},
                     {"musdex", "-nosplash"},
                     {},
                     {u.display},
                     kLine + u.why + ")" + kHint,
                     "",
                     {{u.display, u.answer}}});
  // The platforms of the Qt the program is built with, less Wayland, which Debian ships apart.
  const std::vector<std::string> installed = {"xcb", "offscreen", "minimal", "vnc", "linuxfb", "eglfs"};
  for (const Case& c : cases) {
    std::vector<std::string> probed;
    const auto reaches = [&](const std::string& display) {
      return std::find(c.reachable.begin(), c.reachable.end(), display) != c.reachable.end();
    };
    displaycheck::Probes probes;
    probes.Installed = [&](const std::string& platform) {
      // In one case, Wayland is there.
      if (platform == "wayland-egl" || (platform == "wayland" && c.qtWayland)) return true;
      return std::find(installed.begin(), installed.end(), platform) != installed.end();
    };
    probes.X = [&](const std::string& display) {
      probed.push_back(display);
      if (const auto special = c.x.find(display); special != c.x.end()) return special->second;
      XAnswer answer;
      if (reaches(display)) answer.kind = XAnswer::Usable;
      return answer;
    };
    probes.Wayland = reaches;
    // No framebuffer and no DRM device, but the one named by hand.
    probes.Devices = [](const std::string& platform) -> std::string {
      if (platform == "linuxfb") return "no framebuffer device at \"/dev/fb0\"";
      if (platform == "eglfs") return "no DRM device in \"/dev/dri\"";
      return {};
    };
    const displaycheck::Start start = displaycheck::Decide(c.env, c.args, probes);
    EXPECT_EQ(start.Problem, c.problem) << c.name;
    EXPECT_EQ(start.Platform, c.platform) << c.name;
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
  bool saw = false;  // standard error said what was waited for; the program was then ended
  // Then, the files it had open: standard error first, each as "fd target".
  std::vector<std::string> files;
};

std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> files;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string fd = entry.path().filename().string();
    const std::string file = fd + " " + std::filesystem::read_symlink(entry.path(), error).string();
    if (fd == "2")
      files.insert(files.begin(), file);
    else
      files.push_back(file);
  }
  return files;
}

// Runs the built program with these environment changes (a missing value removes the variable),
// its standard error read through a pipe; ended as soon as that says `until`, when given.
Ended RunProgram(const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env, std::chrono::seconds limit,
                 const std::string& until = {}) {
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
    if (!until.empty() && ended.err.find(until) != std::string::npos) {
      ended.saw = true;
      ended.files = OpenFiles(pid);
      ::kill(pid, SIGKILL);
      break;
    }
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
                                   std::chrono::seconds(120));
    const std::string name = c.display.value_or("(unset)");
    ASSERT_NE(ended.status, -1) << name << ": the program did not end";
    EXPECT_FALSE(WIFSIGNALED(ended.status)) << name << ": ended by signal " << WTERMSIG(ended.status);
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << name << ": " << ended.status;
    EXPECT_EQ(ended.err, "musdex: no display to open a window on (" + c.why +
                             "); run it under a virtual one: xvfb-run -a " + program + " -nosplash\n")
        << name;
    // Far above a sanitizer build's start on a loaded machine: only a start that waits for the
    // server that is not there comes near it.
    EXPECT_LT(ended.took, std::chrono::seconds(60)) << name;
  }
}

// Wherever no window can open, whatever the cause: one line, status 1, no signal and no core.
TEST(DisplayCheck, TheProgramWithoutAPlatformItCanOpenSaysSoInOneLine) {
  const std::string program = testenv::BinDir() + "/musdex";
  const std::optional<std::string> unset;
  const std::string dir = testenv::MakeTempDir("platforms");
  const std::string kmsConfig = dir + "/kms.json";
  testenv::WriteFile(kmsConfig, "{\"device\": \"" + dir + "/card9\"}");
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> extra;
    std::string names;  // what the line names: the platform missing, or its display
  };
  const Case cases[] = {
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
      // Platforms drawing on a device of their own: the device is looked for before Qt is asked.
      {"linuxfb on a framebuffer that is not there",
       {{"QT_QPA_PLATFORM", "linuxfb:fb=" + dir + "/fb7"}},
       {},
       "the framebuffer device \"" + dir + "/fb7\" cannot be opened (No such file or directory)"},
      {"linuxfb on a device that is no framebuffer",
       {{"QT_QPA_PLATFORM", "linuxfb:fb=/dev/null"}},
       {},
       "\"/dev/null\" is no framebuffer device"},
      {"-platform linuxfb on a framebuffer that is not there",
       {},
       {"-platform", "linuxfb:fb=" + dir + "/fb7"},
       "the framebuffer device \"" + dir + "/fb7\""},
      {"linuxfb on DRM without the DRM device",
       {{"QT_QPA_PLATFORM", "linuxfb"}, {"QT_QPA_FB_DRM", "1"}, {"QT_QPA_EGLFS_KMS_CONFIG", kmsConfig}},
       {},
       "the DRM device \"" + dir + "/card9\" cannot be opened (No such file or directory)"},
      {"eglfs on a DRM device that is not there",
       {{"QT_QPA_PLATFORM", "eglfs"}, {"QT_QPA_EGLFS_KMS_CONFIG", kmsConfig}},
       {},
       "the DRM device \"" + dir + "/card9\" cannot be opened (No such file or directory)"},
  };
  // Where this machine has no framebuffer and no DRM device, the platforms as a person names them.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (::access("/dev/fb0", F_OK) != 0 && ::access("/dev/graphics/fb0", F_OK) != 0)
    all.push_back({"linuxfb", {{"QT_QPA_PLATFORM", "linuxfb"}}, {}, "no framebuffer device at \"/dev/fb0\""});
  else
    std::printf("linuxfb without options left out: this machine has a framebuffer\n");
  if (::access("/dev/dri", F_OK) != 0)
    all.push_back({"eglfs", {{"QT_QPA_PLATFORM", "eglfs"}}, {}, "no DRM device in \"/dev/dri\""});
  else
    std::printf("eglfs without a configuration left out: this machine has DRM devices\n");
  for (const auto& c : all) {
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", unset},
                                                             {"QT_QPA_PLATFORM", unset},
                                                             {"WAYLAND_DISPLAY", unset},
                                                             {"XDG_SESSION_TYPE", unset},
                                                             {"QT_QPA_EGLFS_INTEGRATION", unset},
                                                             {"QT_QPA_FB_DRM", unset},
                                                             {"QT_QPA_EGLFS_KMS_CONFIG", unset},
                                                             {"QT_QPA_KMS_CONFIG", unset}};
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> args{program};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("-nosplash");
    const Ended ended = RunProgram(args, env, std::chrono::seconds(120));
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

// An Xauthority entry for every display of every host: what the server accepts and what a client
// offers.
std::string CookieFile(const std::string& cookie) {
  auto counted = [](const std::string& field) {
    return std::string{static_cast<char>(field.size() >> 8), static_cast<char>(field.size() & 0xff)} + field;
  };
  return std::string("\xff\xff", 2) + counted("") + counted("") + counted("MIT-MAGIC-COOKIE-1") +
         counted(cookie);
}

// An X server of the test's own with one screen, that lets in only clients with its cookie.
class GuardedXServer {
 public:
  GuardedXServer(const std::string& xvfb, const std::string& authFile) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const std::vector<std::string> args = {xvfb,      "-displayfd", "3",          "-auth",     authFile,
                                           "-screen", "0",          "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~GuardedXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  GuardedXServer(const GuardedXServer&) = delete;
  GuardedXServer& operator=(const GuardedXServer&) = delete;
  // Empty when the server did not start.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// An X server that answers but cannot be used: one line, naming why, and status 1; nothing of
// libxcb's or Qt's own.
TEST(DisplayCheck, TheProgramOnAnXDisplayItCannotUseSaysWhyInOneLine) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  const std::string program = testenv::BinDir() + "/musdex";
  const std::string dir = testenv::MakeTempDir("xauth");
  testenv::WriteFile(dir + "/server", CookieFile("0123456789abcdef"));
  testenv::WriteFile(dir + "/wrong", CookieFile("fedcba9876543210"));
  // A Wayland socket that listens; nothing behind it answers. Its folder is short, whatever TMPDIR is.
  const std::string runtime = testenv::MakeShortDir();
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = runtime + "/wayland-musdex";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeListener{listener};
  GuardedXServer server(xvfb, dir + "/server");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::string x = server.Display();
  const std::optional<std::string> unset;
  // Where this Qt has Wayland, the program would start on the socket that does not answer.
  bool qtWayland = false;
  std::error_code error;
  for (const auto& plugin : std::filesystem::directory_iterator(
           QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms", error))
    qtWayland = qtWayland || plugin.path().filename().string().rfind("libqwayland", 0) == 0;
  struct Row {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::string why;
  };
  std::vector<Row> rows = {
      {"a screen the server lacks",
       {{"DISPLAY", x + ".1"}, {"XAUTHORITY", dir + "/server"}},
       "the display \"" + x + ".1\" has no screen 1"},
      {"no cookie",
       {{"DISPLAY", x}, {"XAUTHORITY", dir + "/none"}},
       "the display \"" + x +
           "\" refused authorisation (Authorization required, but no authorization protocol "
           "specified)"},
      {"a wrong cookie",
       {{"DISPLAY", x}, {"XAUTHORITY", dir + "/wrong"}},
       "the display \"" + x + "\" refused authorisation (Invalid MIT-MAGIC-COOKIE-1 key)"},
  };
  if (!qtWayland)
    rows.push_back({"a Wayland session whose X server refuses, on a Qt without Wayland",
                    {{"DISPLAY", x},
                     {"XAUTHORITY", dir + "/none"},
                     {"XDG_SESSION_TYPE", "wayland"},
                     {"XDG_RUNTIME_DIR", runtime},
                     {"WAYLAND_DISPLAY", "wayland-musdex"}},
                    "the display \"" + x +
                        "\" refused authorisation (Authorization required, but no "
                        "authorization protocol specified), this Qt has no \"wayland\" "
                        "platform"});
  for (const Row& row : rows) {
    std::map<std::string, std::optional<std::string>> env = {
        {"QT_QPA_PLATFORM", unset},           {"WAYLAND_DISPLAY", unset},
        {"XDG_SESSION_TYPE", unset},          {"HOME", dir},
        {"XDG_CONFIG_HOME", dir + "/config"}, {"MUSDEX_REGISTRY", dir + "/registry.sqlite"}};
    for (const auto& [k, v] : row.env) env[k] = v;
    const Ended ended = RunProgram({program, "-nosplash"}, env, std::chrono::seconds(120));
    ASSERT_NE(ended.status, -1) << row.name << ": the program did not end";
    EXPECT_FALSE(WIFSIGNALED(ended.status)) << row.name << ": ended by signal " << WTERMSIG(ended.status);
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1)
        << row.name << ": " << ended.status;
    EXPECT_EQ(ended.err, "musdex: no display to open a window on (" + row.why +
                             "); run it under a virtual one: xvfb-run -a " + program + " -nosplash\n")
        << row.name;
  }
}

// An X server of the test's own on an abstract socket with a display number of its own: it
// accepts every connection and, after a while, answers as told, or never; it counts the
// connections it was asked for.
class FakeXServer {
 public:
  enum Answer { Never, Close, Refuse, Accept };
  // With `authority`, a FIFO the client reads as its XAUTHORITY after it connects: a connection
  // it closes it shuts for reading instead, before the client has written its request. The first
  // `closeFirst` connections it closes before any answer, as a server that resets does.
  explicit FakeXServer(Answer answer, std::string reason = {},
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                       std::string authority = {}, int closeFirst = 0)
      : answer_(answer),
        reason_(std::move(reason)),
        delay_(delay),
        authority_(std::move(authority)),
        closeFirst_(closeFirst) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Odd numbers: the rows take :987654 for a display without a server.
    for (int n = 986001 + ::getpid() % 499 * 2; listener_ >= 0 && n < 999000; n += 1000) {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.c_str(), name.size());
      if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
          ::access(name.c_str(), F_OK) != 0) {
        number_ = n;
        break;
      }
    }
    if (number_ < 0 || ::listen(listener_, 8) != 0) return;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeXServer() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      EXPECT_EQ(::write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
      thread_.join();
    }
    if (stop_ >= 0) ::close(stop_);
    if (listener_ >= 0) ::close(listener_);
  }
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;
  // -1 when the server could not be made.
  int Number() const { return number_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    struct Client {
      int fd;
      std::chrono::steady_clock::time_point due;
      bool answered = false;
    };
    std::vector<Client> clients;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      int wait = -1;
      for (auto& c : clients) {
        if (c.answered || answer_ == Never) continue;
        // Left open after the answer: a socket closed with the client's request unread would
        // reset the connection before the client reads the answer.
        if (c.due <= now) {
          if (answer_ == Refuse)
            Reply(c.fd);
          else
            Welcome(c.fd);
          c.answered = true;
          continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count() + 1;
        wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
      }
      pollfd p[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 2, wait) < 0 || p[1].revents) break;
      if (!(p[0].revents & POLLIN)) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const bool closing = ++connections_ <= closeFirst_ || answer_ == Close;
      if (closing && authority_.empty()) {
        ::close(fd);
        continue;
      }
      // It takes no request, which the client learns only when it writes one.
      if (closing) ::shutdown(fd, SHUT_RD);
      if (!authority_.empty() && !LetTheClientOn(fd)) {
        ::close(fd);
        continue;
      }
      if (closing) {
        clients.push_back({fd, {}, true});
        continue;
      }
      // As an X server does, it answers once it has the client's request: the X library takes
      // bytes that come before it has sent its request for something else. A connection made to
      // see whether the server still listens sends none and is closed at once.
      pollfd request{fd, POLLIN, 0};
      char buf[1024];
      if (::poll(&request, 1, 10000) <= 0 || ::read(fd, buf, sizeof buf) <= 0) {
        ::close(fd);
        continue;
      }
      clients.push_back({fd, std::chrono::steady_clock::now() + delay_, false});
    }
    for (const auto& c : clients) ::close(c.fd);
  }
  // Opens the FIFO for writing once the client has it open, and closes it: the client reads no
  // authorisation and goes on. False when the connection was closed first: no X client made it.
  bool LetTheClientOn(int connection) const {
    for (;;) {
      const int fd = ::open(authority_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      pollfd p[2] = {{stop_, POLLIN, 0}, {connection, 0, 0}};
      if (errno != ENXIO || ::poll(p, 2, 10) < 0 || p[0].revents) return true;
      if (p[1].revents & POLLHUP) return false;
    }
  }
  // A refusal as the X protocol has it, in the byte order x86 clients ask for.
  void Reply(int fd) const {
    const size_t padded = (reason_.size() + 3) / 4 * 4;
    std::string reply = {0, static_cast<char>(reason_.size()), 11, 0, 0, 0, static_cast<char>(padded / 4), 0};
    reply += reason_ + std::string(padded - reason_.size(), '\0');
    EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
  }
  // A connection accepted, with one screen of 640x480 and no visuals, little-endian.
  static void Welcome(int fd) {
    std::string reply;
    const auto put = [&](uint64_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) reply += static_cast<char>(value >> (8 * i) & 0xff);
    };
    put(1, 2);                      // success
    put(11, 2);                     // protocol 11.0
    put(0, 2);                      //
    put((32 + 4 + 8 + 40) / 4, 2);  // what follows, in words
    put(1, 4);                      // release
    put(0x00200000, 4);             // resource ids: base and mask
    put(0x001fffff, 4);             //
    put(0, 4);                      // motion buffer
    put(4, 2);                      // vendor's length
    put(0xffff, 2);                 // longest request
    put(1, 1);                      // screens
    put(1, 1);                      // pixmap formats
    put(0, 2);                      // byte and bit order
    put(32, 1);                     // scanline unit and pad
    put(32, 1);                     //
    put(8, 1);                      // keycodes
    put(255, 1);                    //
    put(0, 4);                      //
    reply += "fake";
    put(24, 1);  // pixmap format: depth, bits per pixel, scanline pad
    put(32, 1);
    put(32, 1);
    put(0, 5);
    for (const uint32_t word : {0x100u, 0x20u, 0xffffffu, 0u, 0u}) put(word, 4);  // root, colours, masks
    put(640, 2);
    put(480, 2);
    put(170, 2);
    put(127, 2);
    put(1, 2);     // installed maps
    put(1, 2);     //
    put(0x21, 4);  // root visual
    put(0, 2);     // backing stores, save unders
    put(24, 1);    // root depth
    put(0, 1);     // no depths listed
    EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
  }

  Answer answer_;
  std::string reason_;
  std::chrono::milliseconds delay_;
  std::string authority_;
  int closeFirst_ = 0;
  int listener_ = -1;
  int stop_ = -1;
  int number_ = -1;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Whatever an X server does with the connection, the program says so in one line and in time,
// and what it prints of the server's words and of DISPLAY is printable. A server that answered is
// asked once; one that closed the connection before any answer is asked again within the bound
// (it may have been resetting). Once the check has given up on X, what the program writes reaches
// its standard error.
TEST(DisplayCheck, TheProgramTellsAServerThatDoesNotServeInTimeAndOnce) {
  const std::string program = testenv::BinDir() + "/musdex";
  const std::string dir = testenv::MakeTempDir("fakex");
  const std::optional<std::string> unset;
  const std::string split =
      "No\x9b"
      "2J\xc2\x9b"
      "31m " +
      std::string(188, 'x') + "\xc3\xa9\xe6\x97\xa5tail";
  const std::chrono::milliseconds now(0);
  struct Row {
    const char* name;
    FakeXServer::Answer answer;
    std::string reason;
    std::chrono::milliseconds delay;
    std::string display;                        // "N" stands for the server's number; as DISPLAY
    std::string why;                            // "N" as above; empty where the program goes on
    bool closedFirst = false;                   // the server shuts its side before the client writes
    int closeFirst = 0;                         // connections the server closes before it answers as told
    std::optional<std::string> platforms = {};  // QT_QPA_PLATFORM
    std::string handed = {};                    // the platform Qt is handed, where the program goes on
  };
  const std::vector<Row> rows = {
      {"a server that accepts and never answers", FakeXServer::Never, "", now, ":N",
       "the display \":N\" did not answer within 5 s"},
      {"a server that never answers, then another platform", FakeXServer::Never, "", now, ":N", "", false, 0,
       "xcb;offscreen", "offscreen"},
      {"a server that answers after a while, within the bound", FakeXServer::Refuse,
       "Maximum number of clients reached", std::chrono::milliseconds(1500), ":N",
       "the display \":N\" refused the connection (Maximum number of clients reached)"},
      {"a server that refuses authorisation", FakeXServer::Refuse,
       "Authorization required, but no authorization protocol specified", now, ":N",
       "the display \":N\" refused authorisation (Authorization required, but no authorization protocol "
       "specified)"},
      {"a server that accepts and closes", FakeXServer::Close, "", now, ":N",
       "the display \":N\" cannot be reached"},
      {"a server that takes no request", FakeXServer::Close, "", now, ":N",
       "the display \":N\" cannot be reached", true},
      {"a server that closes the first connection and answers the next", FakeXServer::Accept, "", now, ":N",
       "", false, 1, unset, "xcb"},
      {"a server that takes no first request and answers the next", FakeXServer::Accept, "", now, ":N", "",
       true, 1, unset, "xcb"},
      {"a server that closes the first connection and refuses the next", FakeXServer::Refuse,
       "Maximum number of clients reached", now, ":N",
       "the display \":N\" refused the connection (Maximum number of clients reached)", false, 1},
      {"a reason with C1 controls and a character the cut would split", FakeXServer::Refuse, split, now, ":N",
       "the display \":N\" refused the connection (No?2J?31m " + std::string(188, 'x') +
           "\xc3\xa9\xe6\x97\xa5...)"},
      {"DISPLAY with control characters", FakeXServer::Never, "", now,
       ":N\x1b[2J\x1b]0;title\x07\x9b\xc2\x9b", "the display \":N?[2J?]0;title???\" cannot be reached"},
      {"a display number with leading zeros", FakeXServer::Refuse, "Maximum number of clients reached", now,
       ":00N", "the display \":00N\" refused the connection (Maximum number of clients reached)"},
  };
  const std::string marker = "qt.qpa.plugin: init_platform called with pluginNamesWithArguments ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string authority = dir + "/authority";
    ::unlink(authority.c_str());
    if (row.closedFirst) {
      ASSERT_EQ(::mkfifo(authority.c_str(), 0600), 0);
    }
    FakeXServer server(row.answer, row.reason, row.delay, row.closedFirst ? authority : "", row.closeFirst);
    ASSERT_GE(server.Number(), 0) << "no display number free";
    const auto named = [&](std::string text) {
      for (size_t at; (at = text.find('N')) != std::string::npos && text.compare(at, 3, "No?") != 0;)
        text.replace(at, 1, std::to_string(server.Number()));
      return text;
    };
    const std::string display = named(row.display);
    const bool goesOn = row.why.empty();
    const Ended ended = RunProgram({program, "-nosplash"},
                                   {{"DISPLAY", display},
                                    {"XAUTHORITY", authority},
                                    {"QT_QPA_PLATFORM", row.platforms},
                                    {"QT_LOGGING_RULES", goesOn ? "qt.qpa.plugin.debug=true" : unset},
                                    {"WAYLAND_DISPLAY", unset},
                                    {"XDG_SESSION_TYPE", unset},
                                    {"HOME", dir},
                                    {"XDG_CONFIG_HOME", dir + "/config"},
                                    {"MUSDEX_REGISTRY", dir + "/registry.sqlite"}},
                                   std::chrono::seconds(60), goesOn ? " platformPluginPath " : "");
    if (goesOn) {
      // Qt's own first line reaches standard error, and nothing before it.
      EXPECT_TRUE(ended.saw) << ended.err.substr(0, 2000);
      EXPECT_EQ(ended.err.rfind(marker + "\"" + row.handed + "\" platformPluginPath ", 0), 0u) << ended.err;
      // Standard error is the pipe it was started with, and nothing keeps words of its own aside.
      EXPECT_EQ(ended.files.empty() ? "" : ended.files[0].substr(0, 7), ended.saw ? "2 pipe:" : "");
      for (const std::string& file : ended.files) EXPECT_EQ(file.find("memfd:"), std::string::npos) << file;
    } else {
      ASSERT_NE(ended.status, -1) << "the program did not end";
      EXPECT_FALSE(WIFSIGNALED(ended.status)) << "ended by signal " << WTERMSIG(ended.status);
      EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << ended.status;
      EXPECT_EQ(ended.err, "musdex: no display to open a window on (" + named(row.why) +
                               "); run it under a virtual one: xvfb-run -a " + program + " -nosplash\n")
          << ended.took.count() << " ms";
    }
    if (display.find('\x1b') != std::string::npos) {
      EXPECT_EQ(server.Connections(), 0);
    } else if (row.answer == FakeXServer::Close || row.closeFirst > 0) {
      EXPECT_GE(server.Connections(), 2) << "not asked again";
    } else if (!goesOn) {
      EXPECT_EQ(server.Connections(), 1) << "a server that answered is asked once";
    }
  }
}

// Qt is handed the one platform the check chose, so it tries none that the check found unusable
// (a Wayland platform without a compositor prints lines of its own before Qt goes on to X).
TEST(DisplayCheck, QtIsHandedOnlyThePlatformTheCheckChose) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  const std::string program = testenv::BinDir() + "/musdex";
  const std::string dir = testenv::MakeTempDir("chosen");
  testenv::WriteFile(dir + "/server", CookieFile("0123456789abcdef"));
  const std::string runtime = dir + "/runtime";  // no compositor there
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  GuardedXServer server(xvfb, dir + "/server");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    std::optional<std::string> platforms;  // QT_QPA_PLATFORM
    std::vector<std::string> extra;
    std::string handed;
  } rows[] = {
      {"Wayland before X, no compositor", "wayland;xcb", {}, "xcb"},
      {"X with options before another", "xcb:nograb;offscreen", {}, "xcb:nograb"},
      {"the person's -platform list, a missing one first", unset, {"-platform", "nosuch;xcb"}, "xcb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {program};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    args.push_back("-nosplash");
    const std::string marker = "qt.qpa.plugin: init_platform called with pluginNamesWithArguments ";
    const Ended ended = RunProgram(args,
                                   {{"DISPLAY", server.Display()},
                                    {"XAUTHORITY", dir + "/server"},
                                    {"QT_QPA_PLATFORM", row.platforms},
                                    {"QT_LOGGING_RULES", "qt.qpa.plugin.debug=true"},
                                    {"WAYLAND_DISPLAY", unset},
                                    {"XDG_SESSION_TYPE", unset},
                                    {"XDG_RUNTIME_DIR", runtime},
                                    {"HOME", dir},
                                    {"XDG_CONFIG_HOME", dir + "/config"},
                                    {"MUSDEX_REGISTRY", dir + "/registry.sqlite"}},
                                   std::chrono::seconds(60), " platformPluginPath ");
    ASSERT_TRUE(ended.saw) << ended.err.substr(0, 2000);
    // Qt's first line is the platform it was handed; nothing of another platform before it.
    EXPECT_EQ(ended.err.rfind(marker + "\"" + row.handed + "\" platformPluginPath ", 0), 0u) << ended.err;
  }
}

// ./run says what the program would say before it installs or builds anything, in the same words;
// where only an X client could tell (a screen, authorisation, another platform), it leaves the
// verdict to the program, and it never refuses a start the program would make.
TEST(DisplayCheck, TheRunScriptAgreesWithTheProgram) {
  const std::string program = testenv::BinDir() + "/musdex";
  const std::string dir = testenv::MakeTempDir("run");
  // The script, in a tree where installing is a stub that says the check let it through.
  ASSERT_EQ(::mkdir((dir + "/.ci").c_str(), 0700), 0);
  testenv::WriteFile(dir + "/run", testenv::ReadFile(testenv::SourceDir() + "/run"));
  testenv::WriteFile(dir + "/.ci/install-deps", "#!/bin/sh\necho 'let through' >&2\nexit 3\n");
  ASSERT_EQ(::chmod((dir + "/.ci/install-deps").c_str(), 0700), 0);
  // A display whose server's socket is there (an abstract one); nothing behind it answers.
  FakeXServer server(FakeXServer::Never);
  ASSERT_GE(server.Number(), 0) << "no display number free";
  const std::string present = ":" + std::to_string(server.Number());
  // A display served only on this machine's TCP port 6000 + its number, modulo 65536, as the X
  // library reaches a local display that has no socket.
  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeTcp{tcp};
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof loopback;
  ASSERT_EQ(::bind(tcp, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(::listen(tcp, 4), 0);
  ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&loopback), &length), 0);
  const int port = ntohs(loopback.sin_port);
  ASSERT_GT(port, 6000);
  const std::string overTcp = ":" + std::to_string(port - 6000 + 65536 * 15);
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> args;
    bool refused;  // both refuse, in the same words; else the script lets the program decide
  } rows[] = {
      {"no DISPLAY", {}, {"-nosplash"}, true},
      {"an empty DISPLAY", {{"DISPLAY", ""}}, {"-nosplash"}, true},
      {"a display without a server", {{"DISPLAY", ":987654"}}, {"-nosplash"}, true},
      {"a screen of a display without a server", {{"DISPLAY", ":987654.3"}}, {}, true},
      {"-display names it", {}, {"-display", ":987654", "-nosplash"}, true},
      {"-display names one whose server is there", {{"DISPLAY", ":987654"}}, {"-display", present}, false},
      // The display number as the X library reads it: in decimal, leading zeros and all.
      {"a display whose server is there, with a leading zero",
       {{"DISPLAY", ":0" + present.substr(1)}},
       {},
       false},
      {"a display whose server is there, with leading zeros and a screen",
       {{"DISPLAY", ":000" + present.substr(1) + ".0"}},
       {},
       false},
      {"a display without a server, with a leading zero", {{"DISPLAY", ":0987654"}}, {"-nosplash"}, true},
      {"a display served over TCP alone", {{"DISPLAY", overTcp}}, {}, false},
      {"a display number past what the script reads", {{"DISPLAY", ":98765432109876543210"}}, {}, false},
      // What reaches the terminal is printable, and the same from both.
      {"arguments with control characters and broken UTF-8",
       {},
       {"\x1b[2J\x9b\xc2\x9b\xc3\xa9\xe6\x97\xa5\xff\xe2\x82.sdx", "-nosplash"},
       true},
      {"arguments a shell must have quoted", {}, {"it's my.sdx", "-nosplash"}, true},
      {"QT_QPA_PLATFORM names X in a Wayland session",
       {{"DISPLAY", ":987654"}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-musdex-none"}},
       {"-nosplash"},
       true},
      {"QT_QPA_PLATFORM names X with options", {{"QT_QPA_PLATFORM", "xcb:nograb"}}, {}, true},
      {"a Wayland session where X cannot be used",
       {{"DISPLAY", ":987654"}, {"XDG_SESSION_TYPE", "wayland"}},
       {"-nosplash"},
       false},
      {"a Wayland display named", {{"WAYLAND_DISPLAY", "wayland-musdex-none"}}, {}, false},
      {"another platform after X", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, {}, false},
      {"-platform", {}, {"-platform", "offscreen"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", unset},
                                                             {"QT_QPA_PLATFORM", unset},
                                                             {"WAYLAND_DISPLAY", unset},
                                                             {"XDG_SESSION_TYPE", unset}};
    for (const auto& [k, v] : row.env) env[k] = v;
    std::vector<std::string> script = {"/bin/bash", dir + "/run"};
    script.insert(script.end(), row.args.begin(), row.args.end());
    const Ended run = RunProgram(script, env, std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    if (!row.refused) {
      EXPECT_EQ(WEXITSTATUS(run.status), 3) << run.err;
      EXPECT_EQ(run.err, "let through\n");
      continue;
    }
    std::vector<std::string> started = {program};
    started.insert(started.end(), row.args.begin(), row.args.end());
    const Ended ended = RunProgram(started, env, std::chrono::seconds(120));
    ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
    EXPECT_EQ(WEXITSTATUS(ended.status), 1) << ended.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
    std::string said = ended.err;
    const size_t at = said.find(" " + program);
    ASSERT_NE(at, std::string::npos) << said;
    said.replace(at + 1, program.size(), "./run");
    EXPECT_EQ(run.err, said);
  }
}

// A Wayland compositor of the test's own, without a screen, on a socket the test made: listening
// before the compositor runs, so that a client may come at once and wait for it.
class HeadlessCompositor {
 public:
  HeadlessCompositor(const std::string& weston, const std::string& runtime, const std::string& name) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runtime + "/" + name;
    if (listener < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
      ::close(listener);
      return;
    }
    // Handed over as a service manager hands a socket over (fd 3, for this process id).
    std::vector<std::string> envText = {"XDG_RUNTIME_DIR=" + runtime, "LISTEN_FDS=1", "HOME=" + runtime};
    // No helper programs of its own (an on-screen keyboard, a desktop shell) to outlive it.
    const std::string config = runtime + "/weston.ini";
    testenv::WriteFile(config, "[input-method]\npath=\n");
    if (const char* p = std::getenv("PATH")) envText.push_back(std::string("PATH=") + p);
    const std::vector<std::string> args = {
        "/bin/sh", "-c",
        "LISTEN_PID=$$ exec \"$0\" --backend=headless-backend.so --idle-time=0 --shell=kiosk-shell.so "
        "--config=\"$1\" --modules=systemd-notify.so",
        weston, config};
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, listener, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(listener);
  }
  ~HeadlessCompositor() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  HeadlessCompositor(const HeadlessCompositor&) = delete;
  HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// In a Wayland session whose X display cannot be used, the program opens its window on Wayland.
TEST(DisplayCheck, TheProgramInAWaylandSessionWhoseXCannotBeUsedStartsOnWayland) {
  const char* weston = "/usr/bin/weston";
  if (::access(weston, X_OK) != 0) GTEST_SKIP() << "weston is not installed";
  bool qtWayland = false;
  std::error_code error;
  for (const auto& plugin : std::filesystem::directory_iterator(
           QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms", error))
    qtWayland = qtWayland || plugin.path().filename().string().rfind("libqwayland", 0) == 0;
  if (!qtWayland) GTEST_SKIP() << "this Qt has no Wayland platform (Debian's qt6-wayland)";
  const std::string program = testenv::BinDir() + "/musdex";
  const std::string dir = testenv::MakeTempDir("wayland");
  // The compositor's socket lies here: short, whatever TMPDIR is.
  const std::string runtime = testenv::MakeShortDir();
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  HeadlessCompositor compositor(weston, runtime, "wayland-musdex");
  ASSERT_TRUE(compositor.Started());
  const std::optional<std::string> unset;
  const Ended ended = RunProgram({program, "-nosplash"},
                                 {{"DISPLAY", ":987654"},
                                  {"XDG_SESSION_TYPE", "wayland"},
                                  {"WAYLAND_DISPLAY", "wayland-musdex"},
                                  {"XDG_RUNTIME_DIR", runtime},
                                  {"QT_QPA_PLATFORM", unset},
                                  {"WAYLAND_DEBUG", "client"},
                                  {"HOME", dir},
                                  {"XDG_CONFIG_HOME", dir + "/config"},
                                  {"MUSDEX_REGISTRY", dir + "/registry.sqlite"}},
                                 std::chrono::seconds(60), ".set_title(\"Musdex\")");
  // The client's own account of the protocol: a top-level window titled as the main window.
  EXPECT_TRUE(ended.saw) << ended.err.substr(0, 2000);
  EXPECT_NE(ended.err.find("get_toplevel"), std::string::npos);
  EXPECT_EQ(ended.err.find("musdex: no display"), std::string::npos);
}

}  // namespace
