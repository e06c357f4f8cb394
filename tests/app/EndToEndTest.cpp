// The program as a person starts it, under a real X server that the test starts: a catalogue named
// on the command line, three MPEG files dragged onto the window from another process by real drag
// and drop, the window closed with Yes to the save question, and the saved catalogue read back.
// And the main window's place, start after start, with a window manager and without one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWindow>
#include "LoopbackServer.h"
#include "TestEnv.h"

#include "catalogue/Dbmanager.h"
#include "classlib/Forms.h"
#include "platform/Registry.h"
#include "tracks/Dbrecord.h"
#include "updater/Qorupdate.h"

extern char** environ;

namespace {

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// A child process that is ended, if still running, when the object goes.
class Child {
 public:
  // What it prints goes to `output` when one is named ("/dev/null" for a window manager's chatter).
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int fd3 = -1,
        const std::string& output = "") {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    if (!output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (endFd_ >= 0) ::close(endFd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Started() const { return pid_ > 0; }
  // True once the process ended; `code` is then its exit code (-1 when killed).
  bool Ended(int& code) {
    int status = 0;
    if (!exited_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (exited_) code = code_;
    return exited_;
  }
  // A descriptor that becomes readable when the process ends; -1 where the kernel gives none.
  int EndFd() {
    if (endFd_ < 0 && pid_ > 0) endFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return endFd_;
  }
  // The exit code, or -1 when the process did not end in time or was killed.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int code = -1;
    while (!Ended(code)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) return -1;
      pollfd p{EndFd(), POLLIN, 0};
      if (p.fd >= 0)
        ::poll(&p, 1, static_cast<int>(left));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return code;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  int endFd_ = -1;
};

std::string Which(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = dirs.find(':', at);
    const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return {};
}

// An X server of the test's own; it tells the display it took through fd 3.
class XServer {
 public:
  explicit XServer(const std::string& xvfb) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  // Empty when the server did not start.
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

// A catalogue of one track, so that no welcome question comes up, and no automatic update check.
void SaveOneSongCatalogue(const std::string& path, const std::string& fileName = "Song.mp3") {
  DBManager db;
  auto r = std::make_unique<DBRecord>();
  r->Directory = "/music";
  r->FileName = fileName;
  r->FullPath = "/music/" + fileName;
  r->Title = "Song";
  db.AppendRecord(std::move(r));
  ASSERT_TRUE(db.Save(path));
  UpdateParams up{};
  up.RegistryKey = "Software\\VodAvireved\\Musdex";
  QUPD_EnableUpdate(&up, false);
}

// Every test here needs an X server to start and the built program with its helper.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = Which("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    openbox = Which("openbox");
    bin = testenv::BinDir();
    ASSERT_TRUE(std::filesystem::exists(bin + "/musdex"));
    ASSERT_TRUE(std::filesystem::exists(bin + "/drag_helper"));
  }
  static constexpr const char* kNoOpenbox =
      "openbox is not installed (the window manager that frames the window)";
  std::string xvfb, openbox, bin;
};

TEST_F(EndToEnd, FilesDraggedOntoTheProgramAreSavedAtClose) {
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";

  // The test's own private profile: the window's place, no update check.
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Forms\\MainWin", true));
    reg.WriteInteger("Left", 0);
    reg.WriteInteger("Top", 0);
    reg.WriteInteger("Width", 640);
    reg.WriteInteger("Height", 480);
    UpdateParams up{};
    up.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&up, false);
  }
  const std::string dir = testenv::MakeTempDir("e2e");
  const std::string catalogue = dir + "/Songs.sdx";
  {
    DBManager db;
    auto r = std::make_unique<DBRecord>();
    r->Directory = "/music/old";
    r->FileName = "Old.mp3";
    r->FullPath = "/music/old/Old.mp3";
    r->Title = "Old";
    db.AppendRecord(std::move(r));
    ASSERT_TRUE(db.Save(catalogue));
  }
  const std::string wav = dir + "/tone.wav";
  ASSERT_EQ(
      testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 22050 " + Quote(wav)),
      0);
  std::vector<std::string> files;
  for (const char* title : {"First", "Second", "Third"}) {
    files.push_back(dir + "/" + title + ".mp3");
    ASSERT_EQ(testenv::Run("lame --quiet -b 64 --tt " + Quote(title) + " " + Quote(wav) + " " +
                           Quote(files.back())),
              0);
  }

  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  const std::map<std::string, std::string> env = {
      {"DISPLAY", server.Display()},
      {"QT_QPA_PLATFORM", "xcb"},
      // The X libraries' own allocations are no leaks of ours; the headless tests check ours.
      {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "detect_leaks=0"},
  };
  Child program({bin + "/musdex", catalogue, "-nosplash"}, env);
  ASSERT_TRUE(program.Started());

  std::vector<std::string> drag = {bin + "/drag_helper", "drag", "Musdex"};
  drag.insert(drag.end(), files.begin(), files.end());
  Child dragger(drag, env);
  ASSERT_EQ(dragger.Wait(std::chrono::seconds(60)), 0) << "the drag did not end in a copy";

  // Closing asks whether to save; Enter answers the default button, Yes.
  Child closer({bin + "/drag_helper", "close", "Musdex"}, env);
  ASSERT_EQ(closer.Wait(std::chrono::seconds(40)), 0);
  Child answer({bin + "/drag_helper", "key", "Warning - Musdex", "Return"}, env);
  ASSERT_EQ(answer.Wait(std::chrono::seconds(40)), 0) << "no save question";
  ASSERT_EQ(program.Wait(std::chrono::seconds(40)), 0) << "the program did not end";

  DBManager saved;
  ASSERT_EQ(saved.Load(catalogue, false), LoadStatus::Loaded);
  std::vector<std::string> titles;
  for (const DBRecord* r : saved.Records) titles.push_back(r->Title.str());
  EXPECT_EQ(titles, (std::vector<std::string>{"Old", "First", "Second", "Third"}));
  for (size_t i = 1; i < saved.Records.size(); ++i) EXPECT_EQ(saved.Records[i]->FullPath.str(), files[i - 1]);
}

// Where the X server shows the main window: the client, the window manager's frame around it
// (the client itself without one), and whether the window manager has it maximised.
struct Shown {
  int x = 0, y = 0, width = 0, height = 0;
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
  bool maximized = false;
  // The same place to a person's eye: the frame where it was, in the same state, and the client of
  // the same size give or take what the window manager's decoration takes from the frame (fluxbox
  // may show a window again without its bottom handle, the client then taller by the handle).
  bool SamePlace(const Shown& o) const {
    return frameX == o.frameX && frameY == o.frameY && maximized == o.maximized &&
           std::abs(width - o.width) <= o.frameWidth - o.width &&
           std::abs(height - o.height) <= o.frameHeight - o.height;
  }
  bool FrameOnScreen() const {
    return frameX >= 0 && frameY >= 0 && frameX + frameWidth <= 1024 && frameY + frameHeight <= 768;
  }
  bool Framed() const { return frameWidth > width && frameHeight > height; }
  std::string Text() const {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
           std::to_string(height) + (maximized ? " maximised" : "") + ", frame " + std::to_string(frameX) +
           "," + std::to_string(frameY) + " " + std::to_string(frameWidth) + "x" +
           std::to_string(frameHeight);
  }
};

// The stored placement of the main window.
struct Stored {
  int left = 0, top = 0, width = 0, height = 0, showCmd = 0;
  bool operator==(const Stored&) const = default;
  std::string Text() const {
    return std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(width) + "x" +
           std::to_string(height) + " ShowCmd " + std::to_string(showCmd);
  }
};

const char* kMainWinKey = "\\Software\\VodAvireved\\Musdex\\Forms\\MainWin";

// Stores the main window's place afresh: nothing else of its stored placement stays.
void StoreMainWindowPlace(int left, int top, int width, int height) {
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());  // as the program left it
  platform::Registry reg;
  reg.DeleteKey(kMainWinKey);
  ASSERT_TRUE(reg.OpenKey(kMainWinKey, true));
  reg.WriteInteger("Width", width);
  reg.WriteInteger("Height", height);
  reg.WriteInteger("Left", left);
  reg.WriteInteger("Top", top);
}

Stored ReadStored(const std::string& key = kMainWinKey) {
  Stored s;
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());  // as the program left it
  platform::Registry reg;
  if (!reg.OpenKey(key, false)) return s;
  auto read = [&reg](const char* name) {
    try {
      return reg.ReadInteger(name);
    } catch (...) {
      return -1;
    }
  };
  s = {read("Left"), read("Top"), read("Width"), read("Height"), read("ShowCmd")};
  return s;
}

// The helper that follows one titled window through the X server's events, over a socket.
class Watch {
 public:
  Watch(const std::string& helper, const std::string& title, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    fd_ = fds[0];
    child_ = std::make_unique<Child>(std::vector<std::string>{helper, "watch", title}, env, fds[1]);
    ::close(fds[1]);
  }
  ~Watch() {
    child_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  // The window as it is now, every event before this call seen; nullopt when the helper does not
  // answer by `end`.
  // With `settled`, once the window's program and the window manager are done with what came
  // before.
  std::optional<std::string> Now(std::chrono::steady_clock::time_point end, bool settled = false) {
    if (!Ask(settled ? 's' : '?')) return std::nullopt;
    for (std::optional<std::string> line = Next(end); line; line = Next(end))
      if (line->starts_with("now ")) return line->substr(4);
    return std::nullopt;
  }
  // Asks for the state now ('?'), or once the window's program and the window manager are done
  // with what came before ('s'); told as "now <line>" after the changes on the way.
  bool Ask(char question) { return fd_ >= 0 && ::send(fd_, &question, 1, MSG_NOSIGNAL) == 1; }
  // The next change the helper tells, waiting for it until `end`, or until `alsoFd` (when not -1)
  // becomes readable.
  std::optional<std::string> Next(std::chrono::steady_clock::time_point end, int alsoFd = -1) {
    for (;;) {
      if (const size_t newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      pollfd p[2] = {{fd_, POLLIN, 0}, {alsoFd, POLLIN, 0}};
      if (fd_ < 0 || left <= 0 || ::poll(p, alsoFd >= 0 ? 2 : 1, static_cast<int>(left)) <= 0 ||
          !p[0].revents)
        return std::nullopt;
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  std::unique_ptr<Child> child_;
  int fd_ = -1;
  std::string buffer_;
};

// The program started on a display, with the helper that stands in for the person there.
class Session {
 public:
  Session(const std::string& display, const std::string& catalogue, const std::string& proxy = "")
      : bin_(testenv::BinDir()), catalogue_(catalogue) {
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    env_ = {{"DISPLAY", display},
            {"QT_QPA_PLATFORM", "xcb"},
            // The X libraries' own allocations are no leaks of ours; the headless tests check ours.
            {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "detect_leaks=0"}};
    if (!proxy.empty()) env_["http_proxy"] = proxy;
  }
  const std::map<std::string, std::string>& Env() const { return env_; }

  int Helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv{bin_ + "/drag_helper"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child helper(argv, env_);
    return helper.Wait(std::chrono::seconds(60));
  }

  // What the program prints goes to `output` when one is named.
  void Start(bool splash = false, const std::string& output = "") {
    std::vector<std::string> argv{bin_ + "/musdex", catalogue_};
    if (!splash) argv.push_back("-nosplash");
    program_ = std::make_unique<Child>(argv, env_, -1, output);
  }
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  // Waits until the main window is shown as `wanted` says; the last place seen otherwise.
  std::optional<Shown> WaitShown(const std::function<bool(const Shown&)>& wanted, Shown& last) {
    return WaitShown("Musdex", wanted, last);
  }
  // The titled window's place from now on, as the X server's events tell it.
  std::optional<Shown> WaitShown(const std::string& title, const std::function<bool(const Shown&)>& wanted,
                                 Shown& last) {
    Watch& watch = WatchOf(title);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::optional<std::string> line = watch.Now(end); line; line = watch.Next(end))
      if (Parse(*line, last) && wanted(last)) return last;
    return std::nullopt;
  }

  // The titled window once its program and the window manager are done with every event and
  // request before this call: shown (true) or iconified; nullopt when it is gone.
  std::optional<bool> Settled(const std::string& title, Shown& shown) {
    const std::optional<std::string> line =
        WatchOf(title).Now(std::chrono::steady_clock::now() + std::chrono::seconds(60), true);
    if (!line || *line == "gone" || *line == "unsettled") return std::nullopt;
    return Parse(*line, shown);
  }

  // Waits until no window has the title (or none shows it, with `iconifiedToo`).
  bool WaitGone(const std::string& title, bool iconifiedToo = false) {
    Watch& watch = WatchOf(title);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::optional<std::string> line = watch.Now(end); line; line = watch.Next(end))
      if (*line == "gone" || (iconifiedToo && line->ends_with(" 0"))) return true;
    return false;
  }

  // True when the titled window is shown as `shown` now and nothing moves it until the program
  // and the window manager are done with every event and request before this call, nor in the
  // 300 ms after the call (what the program does on a timer of its own).
  bool Stays(const std::string& title, const Shown& shown, Shown& last) {
    Watch& watch = WatchOf(title);
    const auto floor = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto same = [&](const std::string& line) {
      return Parse(line, last) && last.SamePlace(shown) && last.frameX == shown.frameX &&
             last.frameY == shown.frameY;
    };
    std::optional<std::string> line = watch.Now(end);
    if (!line || !same(*line) || !watch.Ask('s')) return false;
    for (line = watch.Next(end); line; line = watch.Next(end)) {
      const bool settled = line->starts_with("now ");
      if (!same(settled ? line->substr(4) : *line)) return false;
      if (settled) break;
    }
    if (!line) return false;
    for (line = watch.Next(floor); line; line = watch.Next(floor))
      if (!same(*line)) return false;
    return true;
  }

  // Closes the window as its close box does (through the window manager when `byManager`); the
  // exit code of the program.
  int Close(bool byManager = false) {
    if (Helper({byManager ? "wmclose" : "close", "Musdex"}) != 0) return -1;
    const int rc = program_->Wait(std::chrono::seconds(60));
    program_.reset();
    // Once the X server has let the program's windows go, nothing later sees them.
    return WaitGone("Musdex") ? rc : -1;
  }

  // The same where the catalogue may have changed: a save question is answered Yes.
  int CloseSaving() {
    if (Helper({"wmclose", "Musdex"}) != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Watch& question = WatchOf("Warning - Musdex");
    int rc = -1;
    Shown shown;
    // The question's window is told as it comes, until the program ends.
    const int ended = program_->EndFd();
    for (std::optional<std::string> line = question.Now(end);
         !program_->Ended(rc) && std::chrono::steady_clock::now() < end;
         line = question.Next(
             ended >= 0 ? end : std::chrono::steady_clock::now() + std::chrono::milliseconds(100), ended))
      if (line && Parse(*line, shown)) Helper({"key", "Warning - Musdex", "Return"});
    program_.reset();
    return WaitGone("Musdex") ? rc : -1;
  }

 private:
  // A window's place as told by the watcher: false unless it is shown.
  static bool Parse(const std::string& line, Shown& shown) {
    std::istringstream in(line);
    int maximized = 0, viewable = 0;
    if (!(in >> shown.x >> shown.y >> shown.width >> shown.height >> shown.frameX >> shown.frameY >>
          shown.frameWidth >> shown.frameHeight >> maximized >> viewable))
      return false;
    shown.maximized = maximized != 0;
    return viewable != 0;
  }
  Watch& WatchOf(const std::string& title) {
    std::unique_ptr<Watch>& watch = watches_[title];
    if (!watch) watch = std::make_unique<Watch>(bin_ + "/drag_helper", title, env_);
    return *watch;
  }

  std::string bin_, catalogue_;
  std::map<std::string, std::unique_ptr<Watch>> watches_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> program_;
};

TEST_F(EndToEnd, MainWindowComesBackWhereItWasStartAfterStart) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;

  const std::string catalogue = testenv::MakeTempDir("placement") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue));

  for (const bool withWindowManager : {true, false}) {
    SCOPED_TRACE(withWindowManager ? "openbox" : "no window manager");
    XServer server(xvfb);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    Session session(server.Display(), catalogue);
    std::unique_ptr<Child> manager;
    if (withWindowManager) {
      manager = std::make_unique<Child>(std::vector<std::string>{openbox, "--sm-disable"}, session.Env());
      ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";
    }

    // Stored larger than the 1024 x 768 screen, with the title bar above it: the window comes up
    // on the screen, and then where it was at every start.
    ASSERT_NO_FATAL_FAILURE(StoreMainWindowPlace(0, 0, 1300, 820));
    std::optional<Shown> first;
    for (int start = 1; start <= 5; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      session.Start();
      Shown last;
      const std::optional<Shown> shown = session.WaitShown(
          [&](const Shown& s) {
            return (!withWindowManager || s.Framed()) && s.FrameOnScreen() && (!first || s.SamePlace(*first));
          },
          last);
      ASSERT_TRUE(shown) << "the window showed at " << last.Text()
                         << (first ? ", before at " + first->Text() : std::string());
      EXPECT_FALSE(shown->maximized);
      if (start == 5 && std::getenv("MUSDEX_SHOTS"))
        session.Helper({"shot", std::string(std::getenv("MUSDEX_SHOTS")) + "/placement-" +
                                    (withWindowManager ? "openbox" : "plain") + ".png"});
      ASSERT_EQ(session.Close(), 0) << "the program did not end";
      const Stored stored = ReadStored();
      EXPECT_EQ(stored, (Stored{shown->x, shown->y, shown->width, shown->height, 1})) << stored.Text();
      first = shown;
    }
    if (!withWindowManager) continue;

    // The search dialog, opened five times from the menu and closed by its close box, does not creep.
    session.Start();
    Shown last;
    std::optional<Shown> searchFirst;
    for (int opening = 1; opening <= 5; ++opening) {
      SCOPED_TRACE("search, opening " + std::to_string(opening));
      // Two items of the Database menu share the access key S: the second press reaches Search.
      for (const char* key : {"Alt_L+d", "s", "s", "Return"})
        ASSERT_EQ(session.Helper({"key", "Musdex", key}), 0);
      const std::optional<Shown> search = session.WaitShown(
          "Search - Musdex",
          [&](const Shown& s) { return s.Framed() && (!searchFirst || s.SamePlace(*searchFirst)); }, last);
      ASSERT_TRUE(search) << "the search dialog showed at " << last.Text()
                          << (searchFirst ? ", before at " + searchFirst->Text() : std::string());
      searchFirst = search;
      ASSERT_EQ(session.Helper({"close", "Search - Musdex"}), 0);
      ASSERT_TRUE(session.WaitGone("Search - Musdex"));
    }
    ASSERT_EQ(session.Close(), 0);
  }
}

// The window's place through what a window manager does to it, under the named one:
// - quit while maximised, the next start is maximised, and restoring it gives the place the window
//   had before it was maximised, whatever the window manager calls the normal geometry;
// - the fixed-size tag tools window, where the window manager maximises it, closed while
//   maximised, shown again and restored, goes back where it was before, and that place is stored;
// - Options, minimised and closed by the window manager, gives the main window back its keys;
// - the long-name finder, stored near the right edge, opens on the screen at the width it shows
//   with;
// - with nothing stored, the main window comes up with its frame at the designed place (Left and
//   Top are the frame's), start after start;
// - a kept window minimised and then closed through the window manager comes back where it was
//   last left in the normal state, at its next showing and after a restart, and that place is
//   stored.
// The rules behind these are tested apart from any window manager in the table of FormPlace; this
// is the one test of each window manager's real events.
void PlaceUnderWindowManager(const std::string& xvfb, const char* name) {
  const std::string wm = Which(name);
  if (wm.empty()) GTEST_SKIP() << name << " is not installed";
  const std::string catalogue = testenv::MakeTempDir("managed") + "/Songs.sdx";
  // One track whose file name is longer than the long-name finder's 64: the finder shows the
  // selection window with it.
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue, std::string(70, 'a') + ".mp3"));
  platform::Registry::ForgetHive(platform::Registry::DefaultHivePath());
  platform::Registry().DeleteKey(kMainWinKey);
  const std::string formsKey = "\\Software\\VodAvireved\\Musdex\\Forms\\";
  const std::string selection = "Selection - Musdex", selectionKey = formsKey + "SelectionWin";
  const std::string tools = "ID3 Tag tools - Musdex", toolsKey = formsKey + "ID3ToolsWin";
  const std::string finder = "Find long filenames - Musdex";
  platform::Registry().DeleteKey(selectionKey);
  platform::Registry().DeleteKey(toolsKey);
  {
    // Where the finder fits at the width it is built with, and not at the one it shows with.
    platform::Registry reg;
    reg.DeleteKey(formsKey + "FindLongNamesWin");
    ASSERT_TRUE(reg.OpenKey(formsKey + "FindLongNamesWin", true));
    reg.WriteInteger("Left", 1024 - 240);
    reg.WriteInteger("Top", 300);
  }
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), catalogue);
  std::vector<std::string> argv{wm};
  if (std::string(name) == "openbox") argv.push_back("--sm-disable");
  Child manager(argv, session.Env(), -1, "/dev/null");
  ASSERT_EQ(session.Helper({"wm"}), 0) << name << " did not start";
  const auto shot = [&](const std::string& what) {
    if (std::getenv("MUSDEX_SHOTS"))
      session.Helper({"shot", std::string(std::getenv("MUSDEX_SHOTS")) + "/" + what + "-" + name + ".png"});
  };
  // Empty when every key was pressed, else the one that could not be.
  const auto press = [&](const std::vector<std::pair<std::string, std::string>>& keys) -> std::string {
    for (const auto& [window, key] : keys)
      if (const int rc = session.Helper({"key", window, key}); rc != 0)
        return key + " to " + window + ": " + std::to_string(rc);
    return "";
  };
  Shown last;
  // The titled window where the window manager leaves it once it and the program are done with what
  // came before (a window manager may frame a window somewhere first and move it then); empty when
  // it is shown so, else what was seen.
  const auto settledShown = [&](const std::string& title) -> std::string {
    const std::optional<bool> shown = session.Settled(title, last);
    if (!shown) return title + " went";
    return *shown ? "" : title + " is iconified at " + last.Text();
  };

  // The designed place, start after start: the window manager's gravity must not decide where the
  // frame goes.
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("nothing stored, start " + std::to_string(start));
    session.Start();
    ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
    ASSERT_EQ(settledShown("Musdex"), "");
    EXPECT_EQ(std::make_pair(last.frameX, last.frameY), std::make_pair(186, 107)) << last.Text();
    ASSERT_EQ(session.Close(true), 0);
  }
  ASSERT_NO_FATAL_FAILURE(StoreMainWindowPlace(150, 140, 520, 360));

  session.Start();
  const std::optional<Shown> first =
      session.WaitShown([](const Shown& s) { return s.Framed() && s.FrameOnScreen(); }, last);
  ASSERT_TRUE(first) << last.Text();
  ASSERT_TRUE(session.Stays("Musdex", *first, last)) << "moved to " << last.Text();
  ASSERT_EQ(session.Helper({"maximize", "Musdex", "1"}), 0);
  ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.maximized && s.width > 1000; }, last))
      << last.Text();
  ASSERT_EQ(session.Close(true), 0);
  EXPECT_EQ(ReadStored(), (Stored{first->x, first->y, first->width, first->height, 3}))
      << ReadStored().Text() << " instead of " << first->Text();

  session.Start();
  const std::optional<Shown> maximized =
      session.WaitShown([](const Shown& s) { return s.maximized && s.width > 1000; }, last);
  ASSERT_TRUE(maximized) << last.Text();
  // The menu bar can be reached: the window manager drew the frame on the screen.
  EXPECT_TRUE(maximized->FrameOnScreen()) << maximized->Text();
  shot("placement-maximised");
  ASSERT_EQ(settledShown("Musdex"), "");
  ASSERT_EQ(session.Helper({"maximize", "Musdex", "0"}), 0);
  const std::optional<Shown> restored =
      session.WaitShown([&](const Shown& s) { return s.SamePlace(*first); }, last);
  ASSERT_TRUE(restored) << last.Text() << " instead of " << first->Text();
  EXPECT_TRUE(session.Stays("Musdex", *restored, last)) << "moved to " << last.Text();

  // The tag tools window, of a fixed size.
  const auto openTools = [&] { return press({{"Musdex", "Alt_L+t"}, {"Musdex", "i"}}); };
  ASSERT_EQ(openTools(), "");
  ASSERT_TRUE(session.WaitShown(
      tools, [](const Shown& s) { return s.Framed(); }, last))
      << last.Text();
  ASSERT_EQ(settledShown(tools), "");
  const std::optional<Shown> toolsFirst = last;
  std::optional<Shown> toolsLeft = toolsFirst;
  // Maximised where the window manager does that to a window of a fixed size (fluxbox's first-run
  // settings do), closed while maximised, opened again and restored.
  ASSERT_EQ(session.Helper({"maximize", tools, "1"}), 0);
  ASSERT_TRUE(session.Settled(tools, last)) << "the tag tools window went";
  if (std::string(name) == "fluxbox") {
    EXPECT_TRUE(last.maximized) << last.Text();
  }
  if (last.maximized) {
    ASSERT_EQ(session.Helper({"wmclose", tools}), 0);
    ASSERT_TRUE(session.WaitGone(tools));
    ASSERT_EQ(openTools(), "");
    ASSERT_TRUE(session.WaitShown(
        tools, [](const Shown& s) { return s.Framed() || s.maximized; }, last))
        << last.Text();
    ASSERT_EQ(settledShown(tools), "");
    if (last.maximized) {
      ASSERT_EQ(session.Helper({"maximize", tools, "0"}), 0);
    }
    toolsLeft = session.WaitShown(
        tools, [&](const Shown& s) { return s.SamePlace(*toolsFirst); }, last);
    ASSERT_TRUE(toolsLeft) << "restored at " << last.Text() << " instead of " << toolsFirst->Text();
    EXPECT_TRUE(session.Stays(tools, *toolsLeft, last)) << "moved to " << last.Text();
  }
  shot("tag-tools");
  ASSERT_EQ(settledShown(tools), "");
  ASSERT_EQ(session.Helper({"wmclose", tools}), 0);
  ASSERT_TRUE(session.WaitGone(tools));

  // Options, minimised (where the window manager does that to a modal dialog) and closed by the
  // window manager.
  const std::string options = "Options - Musdex";
  ASSERT_EQ(press({{"Musdex", "Alt_L+t"}, {"Musdex", "o"}}), "");
  ASSERT_TRUE(session.WaitShown(
      options, [](const Shown& s) { return s.Framed(); }, last))
      << last.Text();
  // A request before the window manager is done showing the window may be lost.
  ASSERT_EQ(settledShown(options), "");
  ASSERT_EQ(session.Helper({"minimize", options}), 0);
  const std::optional<bool> optionsShown = session.Settled(options, last);
  ASSERT_TRUE(optionsShown) << "Options went";
  if (std::string(name) == "openbox") {
    EXPECT_FALSE(*optionsShown) << "openbox did not minimise Options: " << last.Text();
  }
  ASSERT_EQ(session.Helper({"wmclose", options}), 0);
  ASSERT_TRUE(session.WaitGone(options));

  // The selection window, through the finder, which must open on the screen every time; the main
  // window takes the keys that open it, also just after Options closed.
  const auto openSelection = [&]() -> std::string {
    if (std::string pressed = press({{"Musdex", "Alt_L+d"}, {"Musdex", "l"}}); !pressed.empty())
      return pressed;
    Shown seen;
    if (!session.WaitShown(
            finder, [](const Shown& s) { return s.Framed(); }, seen))
      return "no finder: the main window took no keys";
    // Fitted at once with a frame guessed, and again with the one the window manager drew.
    const std::optional<Shown> onScreen = session.WaitShown(
        finder, [](const Shown& s) { return s.Framed() && s.FrameOnScreen(); }, seen);
    if (!onScreen) return "the finder opened partly off the screen at " + seen.Text();
    if (!session.Stays(finder, *onScreen, seen)) return "the finder moved to " + seen.Text();
    shot("finder");
    return press({{finder, "Return"}});
  };
  ASSERT_EQ(openSelection(), "");
  ASSERT_TRUE(session.WaitShown(
      selection, [](const Shown& s) { return s.Framed(); }, last))
      << last.Text();
  ASSERT_EQ(settledShown(selection), "");
  ASSERT_EQ(session.Helper({"move", selection, "134", "48"}), 0);
  ASSERT_TRUE(session.WaitShown(
      selection, [](const Shown& s) { return s.frameX == 134 && s.frameY == 48; }, last))
      << "the window manager left the window at " << last.Text();
  ASSERT_EQ(settledShown(selection), "");
  const std::optional<Shown> left = last;
  ASSERT_TRUE(left->frameX == 134 && left->frameY == 48) << "the window moved to " << left->Text();
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("selection minimised and closed, showing " + std::to_string(showing));
    ASSERT_EQ(settledShown(selection), "");
    ASSERT_EQ(session.Helper({"minimize", selection}), 0);
    const std::optional<bool> minimised = session.Settled(selection, last);
    ASSERT_TRUE(minimised) << "the selection window went";
    ASSERT_FALSE(*minimised) << "the selection window was not minimised: " << last.Text();
    if (showing == 2) break;
    ASSERT_EQ(session.Helper({"wmclose", selection}), 0);
    ASSERT_TRUE(session.WaitGone(selection));
    ASSERT_EQ(openSelection(), "");
    ASSERT_TRUE(session.WaitShown(
        selection, [&](const Shown& s) { return s.Framed() && s.SamePlace(*left); }, last))
        << "the window showed at " << last.Text() << " instead of " << left->Text();
    EXPECT_TRUE(session.Stays(selection, *left, last)) << "moved to " << last.Text();
    // And the program knows it is there: it asked for that place. A window manager that shows an
    // iconified window where it was need not tell the program otherwise.
    const std::string hintsFile = testenv::MakeTempDir("asked") + "/hints";
    ASSERT_EQ(session.Helper({"hints", selection, hintsFile}), 0);
    std::ifstream in(hintsFile);
    long skip = 0;
    int askedX = 0, askedY = 0;
    for (int field = 0; field < 8; ++field) in >> skip;
    ASSERT_TRUE(in >> askedX >> askedY);
    EXPECT_EQ(askedX, left->x);
    EXPECT_EQ(askedY, left->y);
    shot("placement-minimised-closed");
  }
  // Quit with the selection window minimised.
  ASSERT_EQ(session.CloseSaving(), 0) << "the program did not end";
  EXPECT_EQ(ReadStored(), (Stored{restored->x, restored->y, restored->width, restored->height, 1}))
      << ReadStored().Text() << " instead of " << restored->Text();
  EXPECT_EQ(ReadStored(selectionKey).left, left->x);
  EXPECT_EQ(ReadStored(selectionKey).top, left->y);
  EXPECT_EQ(ReadStored(toolsKey).left, toolsLeft->x) << "tag tools stored at " << ReadStored(toolsKey).Text();
  EXPECT_EQ(ReadStored(toolsKey).top, toolsLeft->y) << "tag tools stored at " << ReadStored(toolsKey).Text();
  session.Start();
  ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
  ASSERT_EQ(openSelection(), "");
  ASSERT_TRUE(session.WaitShown(
      selection, [&](const Shown& s) { return s.Framed() && s.SamePlace(*left); }, last))
      << "after a restart the window showed at " << last.Text() << " instead of " << left->Text();
  ASSERT_EQ(session.CloseSaving(), 0) << "the program did not end";
}

TEST_F(EndToEnd, PlaceUnderOpenbox) {
  PlaceUnderWindowManager(xvfb, "openbox");
}

TEST_F(EndToEnd, PlaceUnderFluxbox) {
  PlaceUnderWindowManager(xvfb, "fluxbox");
}

// A person's own moves around a maximise, under the named window manager: the main window dragged
// by its title bar (real pointer input through XTest, the window manager grabbing the pointer) to
// the top edge, the left edge and the top-left corner of the work area, maximised and restored each
// time, goes back to where it was dragged, and the next start opens there; a window as wide as the
// screen, dragged at once after a restore, stays where it was dragged.
void PersonsMovesUnderWindowManager(const std::string& xvfb, const char* name) {
  const std::string wm = Which(name);
  if (wm.empty()) GTEST_SKIP() << name << " is not installed";
  const std::string catalogue = testenv::MakeTempDir("dragged") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue));
  ASSERT_NO_FATAL_FAILURE(StoreMainWindowPlace(150, 140, 520, 360));
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), catalogue);
  std::vector<std::string> argv{wm};
  if (std::string(name) == "openbox") argv.push_back("--sm-disable");
  Child manager(argv, session.Env(), -1, "/dev/null");
  ASSERT_EQ(session.Helper({"wm"}), 0) << name << " did not start";
  Shown last;
  // Maximised and restored through the window manager, as its button does: back at `at`, and it
  // stays there.
  const auto maximiseAndRestore = [&](const Shown& at) -> std::string {
    if (session.Helper({"maximize", "Musdex", "1"}) != 0) return "no maximise";
    if (!session.WaitShown([](const Shown& s) { return s.maximized && s.width > 900; }, last))
      return "not maximised: " + last.Text();
    if (!session.Settled("Musdex", last)) return "the window went";
    if (session.Helper({"maximize", "Musdex", "0"}) != 0) return "no restore";
    if (!session.WaitShown([&](const Shown& s) { return s.SamePlace(at); }, last))
      return "restored at " + last.Text() + " instead of " + at.Text();
    if (!session.Stays("Musdex", at, last)) return "moved to " + last.Text() + " from " + at.Text();
    return "";
  };
  // Dragged by the title bar until the frame's corner is at x, y; what it shows then.
  const auto drag = [&](int x, int y) -> std::optional<Shown> {
    if (session.Helper({"dragto", "Musdex", std::to_string(x), std::to_string(y)}) != 0) return std::nullopt;
    if (!session.WaitShown([&](const Shown& s) { return s.frameX == x && s.frameY == y; }, last))
      return std::nullopt;
    if (!session.Settled("Musdex", last) || last.frameX != x || last.frameY != y) return std::nullopt;
    return last;
  };

  session.Start();
  const std::optional<Shown> first =
      session.WaitShown([](const Shown& s) { return s.Framed() && s.FrameOnScreen(); }, last);
  ASSERT_TRUE(first) << last.Text();
  ASSERT_TRUE(session.Settled("Musdex", last)) << "the window went";
  // The frame's top-left corner, where each drag ends: the top edge, the left edge, the corner (away
  // from the edges of fluxbox's message about the wallpaper in the middle, which it snaps to).
  const struct {
    const char* what;
    int x, y;
  } places[] = {{"the top edge", 400, 0}, {"the left edge", 0, 150}, {"the top-left corner", 0, 0}};
  std::optional<Shown> dragged;
  for (const auto& place : places) {
    SCOPED_TRACE(std::string("dragged to ") + place.what);
    dragged = drag(place.x, place.y);
    ASSERT_TRUE(dragged) << "the drag left the window at " << last.Text();
    ASSERT_EQ(maximiseAndRestore(*dragged), "");
  }
  ASSERT_EQ(session.Close(true), 0) << "the program did not end";
  EXPECT_EQ(ReadStored(), (Stored{dragged->x, dragged->y, dragged->width, dragged->height, 1}))
      << ReadStored().Text() << " instead of " << dragged->Text();
  session.Start();
  ASSERT_TRUE(session.WaitShown([&](const Shown& s) { return s.Framed() && s.SamePlace(*dragged); }, last))
      << "the next start showed the window at " << last.Text() << " instead of " << dragged->Text();
  EXPECT_TRUE(session.Stays("Musdex", *dragged, last)) << "moved to " << last.Text();
  ASSERT_EQ(session.Close(true), 0) << "the program did not end";

  // As wide as the screen, restored and dragged down at once.
  ASSERT_NO_FATAL_FAILURE(StoreMainWindowPlace(20, 100, 980, 300));
  session.Start();
  const std::optional<Shown> wide =
      session.WaitShown([](const Shown& s) { return s.Framed() && s.FrameOnScreen(); }, last);
  ASSERT_TRUE(wide) << last.Text();
  ASSERT_TRUE(session.Settled("Musdex", last)) << "the window went";
  ASSERT_EQ(maximiseAndRestore(*wide), "");
  dragged = drag(wide->frameX, 250);
  ASSERT_TRUE(dragged) << "the drag after the restore left the window at " << last.Text();
  EXPECT_TRUE(session.Stays("Musdex", *dragged, last)) << "moved to " << last.Text();
  ASSERT_EQ(session.Close(true), 0) << "the program did not end";
  EXPECT_EQ(ReadStored(), (Stored{dragged->x, dragged->y, dragged->width, dragged->height, 1}))
      << ReadStored().Text() << " instead of " << dragged->Text();
}

TEST_F(EndToEnd, PersonsMovesUnderOpenbox) {
  PersonsMovesUnderWindowManager(xvfb, "openbox");
}

TEST_F(EndToEnd, PersonsMovesUnderFluxbox) {
  PersonsMovesUnderWindowManager(xvfb, "fluxbox");
}

// What a person does under a window manager: the window dragged away from the corners and the
// program quit by the window manager's close; then start after start, with the splash and without
// it, the window comes up where it was left and stays there. The same for a dialog.
TEST_F(EndToEnd, WindowsMovedByTheWindowManagerComeBackWhereTheyWereLeft) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;

  const std::string catalogue = testenv::MakeTempDir("moved") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue));
  platform::Registry().DeleteKey("\\Software\\VodAvireved\\Musdex\\Forms\\SearchWin");
  // A size that fits the screen, so that only the place is in question.
  ASSERT_NO_FATAL_FAILURE(StoreMainWindowPlace(40, 50, 560, 400));
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), catalogue);
  Child manager({openbox, "--sm-disable"}, session.Env());
  ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";

  // Dragged by the window manager to 300,150 and quit by its close.
  session.Start();
  Shown last;
  ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
  ASSERT_EQ(session.Helper({"move", "Musdex", "300", "150"}), 0);
  const std::optional<Shown> left =
      session.WaitShown([](const Shown& s) { return s.frameX == 300 && s.frameY == 150; }, last);
  ASSERT_TRUE(left) << "the window manager left the window at " << last.Text();
  ASSERT_EQ(session.Close(true), 0) << "the program did not end";
  ASSERT_EQ(ReadStored(), (Stored{left->x, left->y, left->width, left->height, 1})) << ReadStored().Text();

  for (int start = 1; start <= 10; ++start) {
    const bool splash = start % 2 == 0;
    SCOPED_TRACE("start " + std::to_string(start) + (splash ? " with the splash" : " with -nosplash"));
    session.Start(splash);
    const std::optional<Shown> shown =
        session.WaitShown([&](const Shown& s) { return s.Framed() && s.SamePlace(*left); }, last);
    ASSERT_TRUE(shown) << "the window showed at " << last.Text() << " instead of " << left->Text();
    EXPECT_TRUE(session.Stays("Musdex", *left, last)) << "moved to " << last.Text();
    if (start == 10 && std::getenv("MUSDEX_SHOTS"))
      session.Helper({"shot", std::string(std::getenv("MUSDEX_SHOTS")) + "/placement-moved.png"});
    ASSERT_EQ(session.Close(true), 0) << "the program did not end";
    EXPECT_EQ(ReadStored(), (Stored{last.x, last.y, last.width, last.height, 1})) << ReadStored().Text();
  }

  // The search dialog, dragged to 250,200 and closed by the window manager, then opened ten times.
  session.Start();
  ASSERT_TRUE(session.WaitShown([&](const Shown& s) { return s.SamePlace(*left); }, last)) << last.Text();
  const auto openSearch = [&] {
    // Two items of the Database menu share the access key S: the second press reaches Search.
    for (const char* key : {"Alt_L+d", "s", "s", "Return"})
      if (session.Helper({"key", "Musdex", key}) != 0) return false;
    return true;
  };
  ASSERT_TRUE(openSearch());
  ASSERT_TRUE(session.WaitShown(
      "Search - Musdex", [](const Shown& s) { return s.Framed(); }, last))
      << last.Text();
  ASSERT_EQ(session.Helper({"move", "Search - Musdex", "250", "200"}), 0);
  const std::optional<Shown> searchLeft = session.WaitShown(
      "Search - Musdex", [](const Shown& s) { return s.frameX == 250 && s.frameY == 200; }, last);
  ASSERT_TRUE(searchLeft) << "the window manager left the search dialog at " << last.Text();
  ASSERT_EQ(session.Helper({"wmclose", "Search - Musdex"}), 0);
  ASSERT_TRUE(session.WaitGone("Search - Musdex"));
  for (int opening = 1; opening <= 10; ++opening) {
    SCOPED_TRACE("search, opening " + std::to_string(opening));
    ASSERT_TRUE(openSearch());
    const std::optional<Shown> search = session.WaitShown(
        "Search - Musdex", [&](const Shown& s) { return s.Framed() && s.SamePlace(*searchLeft); }, last);
    ASSERT_TRUE(search) << "the search dialog showed at " << last.Text() << " instead of "
                        << searchLeft->Text();
    EXPECT_TRUE(session.Stays("Search - Musdex", *searchLeft, last)) << "moved to " << last.Text();
    if (opening == 10 && std::getenv("MUSDEX_SHOTS"))
      session.Helper({"shot", std::string(std::getenv("MUSDEX_SHOTS")) + "/placement-search-moved.png"});
    ASSERT_EQ(session.Helper({"wmclose", "Search - Musdex"}), 0);
    ASSERT_TRUE(session.WaitGone("Search - Musdex"));
  }
  ASSERT_EQ(session.Close(true), 0);
}

// Windows that live across showings, with nothing stored for them: shown for the first time where
// the window manager puts them, dragged away and closed through the window manager, they come back
// where they were left at every later showing and after a restart.
TEST_F(EndToEnd, KeptWindowsComeBackWhereTheyWereLeftFromTheirFirstShowing) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;

  // One track whose file name is longer than the long-name finder's 64: the finder shows the
  // selection window with it.
  const std::string catalogue = testenv::MakeTempDir("kept") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue, std::string(70, 'a') + ".mp3"));
  const std::string formsKey = "\\Software\\VodAvireved\\Musdex\\Forms\\";
  const struct {
    const char* title;
    const char* form;
    std::vector<std::vector<std::string>> open;  // the keys a person presses, each to a window
    int dragX, dragY;
  } windows[] = {
      {"Selection - Musdex",
       "SelectionWin",
       {{"Musdex", "Alt_L+d"}, {"Musdex", "l"}, {"Find long filenames - Musdex", "Return"}},
       134,
       48},
      {"ID3 Tag tools - Musdex", "ID3ToolsWin", {{"Musdex", "Alt_L+t"}, {"Musdex", "i"}}, 301, 257},
  };
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), catalogue);
  Child manager({openbox, "--sm-disable"}, session.Env());
  ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";

  for (const auto& w : windows) {
    SCOPED_TRACE(w.title);
    {
      platform::Registry reg;
      reg.DeleteKey(formsKey + w.form);
    }
    // Empty when every key was pressed, else the one that could not be.
    const auto open = [&]() -> std::string {
      for (const auto& press : w.open)
        if (const int rc = session.Helper({"key", press[0], press[1]}); rc != 0)
          return press[1] + " to " + press[0] + ": " + std::to_string(rc);
      return "";
    };
    const auto close = [&] { return session.Helper({"wmclose", w.title}) == 0 && session.WaitGone(w.title); };
    session.Start();
    Shown last;
    ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
    ASSERT_EQ(open(), "");
    ASSERT_TRUE(session.WaitShown(
        w.title, [](const Shown& s) { return s.Framed(); }, last))
        << last.Text();
    ASSERT_EQ(session.Helper({"move", w.title, std::to_string(w.dragX), std::to_string(w.dragY)}), 0);
    const std::optional<Shown> left = session.WaitShown(
        w.title, [&](const Shown& s) { return s.frameX == w.dragX && s.frameY == w.dragY; }, last);
    ASSERT_TRUE(left) << "the window manager left the window at " << last.Text();
    ASSERT_TRUE(close());
    for (int start = 1; start <= 2; ++start) {
      for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE("start " + std::to_string(start) + ", showing " + std::to_string(showing));
        if (start == 2 && showing == 1) {
          ASSERT_EQ(session.CloseSaving(), 0) << "the program did not end";
          EXPECT_EQ(ReadStored(formsKey + w.form).left, left->x);
          EXPECT_EQ(ReadStored(formsKey + w.form).top, left->y);
          session.Start();
          ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
        }
        ASSERT_EQ(open(), "");
        const std::optional<Shown> shown = session.WaitShown(
            w.title, [&](const Shown& s) { return s.Framed() && s.SamePlace(*left); }, last);
        ASSERT_TRUE(shown) << "the window showed at " << last.Text() << " instead of " << left->Text();
        EXPECT_TRUE(session.Stays(w.title, *left, last)) << "moved to " << last.Text();
        ASSERT_TRUE(close());
      }
    }
    ASSERT_EQ(session.CloseSaving(), 0) << "the program did not end";
  }
}

// In a Wayland session with an X server at hand (as under XWayland), the program takes X, where
// it can place its windows, and says nothing about the Wayland it does not use.
TEST_F(EndToEnd, AWaylandSessionWithAnXDisplayUsesXWithoutAWord) {
  const std::string catalogue = testenv::MakeTempDir("wayland") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue));
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::string runtime = testenv::MakeTempDir("runtime");
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  const std::string output = testenv::MakeTempDir("said") + "/output";
  for (const char* desktop : {"KDE", "GNOME"}) {
    SCOPED_TRACE(desktop);
    Session session(server.Display(), catalogue);
    session.SetEnv("XDG_SESSION_TYPE", "wayland");
    session.SetEnv("WAYLAND_DISPLAY", "wayland-musdex-none");
    session.SetEnv("XDG_RUNTIME_DIR", runtime);
    session.SetEnv("XDG_CURRENT_DESKTOP", desktop);
    session.SetEnv("QT_QPA_PLATFORM", "");
    session.Start(false, output);
    Shown last;
    ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.width > 0; }, last)) << "no window on X";
    ASSERT_EQ(session.Close(), 0) << "the program did not end";
    EXPECT_EQ(testenv::ReadFile(output), "");
  }
}

// In a process that shows windows of its own: true once this process and the window manager are
// done with everything before the call, as the watcher tells it for the titled window, and half a
// second of this process's own timers has passed.
bool SettledHere(const std::string& title) {
  const auto floor = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  Watch watch(testenv::BinDir() + "/drag_helper", title, {});
  bool settled = false;
  if (watch.Ask('s'))
    testenv::PumpUntil(
        [&] {
          const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
          for (std::optional<std::string> line = watch.Next(soon); line; line = watch.Next(soon))
            if (line->starts_with("now ")) {
              settled = *line != "now unsettled";
              return true;
            }
          return false;
        },
        std::chrono::milliseconds(60000));
  while (std::chrono::steady_clock::now() < floor) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return settled;
}

// A width set while the window manager has not yet framed the window is an outer width: once the
// frame is known, the window has that width, also where the restored place had to be moved for
// the frame to fit on the screen.
TEST_F(EndToEnd, AWidthSetBeforeTheFrameIsKnownSurvivesTheFit) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), "");
  Child manager({openbox, "--sm-disable"}, session.Env());
  ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";

  // In a process of its own: this one has no display of its own.
  const std::string display = server.Display();
  EXPECT_TRUE(testenv::FinishesInChild(
      [&] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        int argc = 1;
        char name[] = "placement";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        auto* form = new classlib::TForm;
        form->SetName(QStringLiteral("WidthWin"));
        form->Widget()->setWindowTitle(QStringLiteral("Width - placement"));
        // At the corner, the title bar would be off the screen: the place is fitted once it is framed.
        form->SetNormalBounds(QRect(0, 0, 400, 300));
        form->SetWidth(520);
        form->Show();
        QMargins frame;
        const bool fitted = testenv::PumpUntil(
            [&] {
              const QWindow* window = form->Widget()->windowHandle();
              frame = window ? window->frameMargins() : QMargins();
              return frame.top() > 0 && form->Widget()->geometry().top() >= frame.top();
            },
            std::chrono::milliseconds(50000));
        // Whatever the fit does, it has done once this program and the window manager are done with
        // what came before, and after half a second of its own timers: the width must stay.
        const bool settled = SettledHere("Width - placement");
        const QRect client = form->Widget()->geometry();
        const bool kept = client.width() == 520 - frame.left() - frame.right();
        if (!fitted || !settled || !kept)
          std::fprintf(stderr, "client %d,%d %dx%d, frame %d %d %d %d, fitted %d, settled %d\n", client.x(),
                       client.y(), client.width(), client.height(), frame.left(), frame.top(), frame.right(),
                       frame.bottom(), fitted ? 1 : 0, settled ? 1 : 0);
        classlib::Free(form);
        return fitted && settled && kept;
      },
      std::chrono::milliseconds(150000)))
      << "the width set before the frame was known was lost";
}

// An openbox theme of the test's own, "Wide", under `data`, whose window borders are this wide, and
// the configuration that takes it.
void WriteOpenboxTheme(const std::string& data, const std::string& config, int border) {
  const std::string dir = data + "/themes/Wide/openbox-3";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/themerc") << "border.width: " << border << "\n";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                           "<theme><name>Wide</name></theme></openbox_config>\n";
}

// A form shown again knows the frame of its last showing before the window manager frames it anew,
// and may be exposed before Qt knows the new one: fitted with the old frame, it is fitted again with
// the frame drawn this time. Left at the left edge of the screen, and shown again once the window
// manager draws wider borders, its frame is on the screen; so too when the borders grow while it
// shows.
TEST_F(EndToEnd, AFormShownAgainIsFittedToTheFrameDrawnThisTime) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;
  const std::string dir = testenv::MakeTempDir("frame"), config = dir + "/rc.xml";
  WriteOpenboxTheme(dir, config, 1);
  XServer server(xvfb);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  Session session(server.Display(), "");
  std::map<std::string, std::string> env = session.Env();
  env["XDG_DATA_HOME"] = dir;
  Child manager({openbox, "--sm-disable", "--config-file", config}, env, -1, "/dev/null");
  ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";

  // In a process of its own: this one has no display of its own.
  const std::string display = server.Display();
  const std::string wm = openbox;
  EXPECT_TRUE(testenv::FinishesInChild(
      [&] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        int argc = 1;
        char name[] = "placement";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        const std::string title = "Frame - placement";
        // A window of the normal kind: openbox moves a dialog onto the screen itself.
        auto* form = new classlib::TMainForm;
        form->SetName(QStringLiteral("FrameWin"));
        form->Widget()->setWindowTitle(QString::fromStdString(title));
        const auto seen = [&](int showing) {
          const QRect client = form->Widget()->geometry();
          const QMargins frame = form->Widget()->windowHandle()->frameMargins();
          std::fprintf(stderr, "showing %d: client %d,%d %dx%d, frame %d %d %d %d\n", showing, client.x(),
                       client.y(), client.width(), client.height(), frame.left(), frame.top(), frame.right(),
                       frame.bottom());
          return frame;
        };
        // The left border off the screen: fitted beside it.
        form->SetNormalBounds(QRect(0, 200, 400, 300));
        form->Show();
        const bool firstSettled = SettledHere(title);
        const QMargins before = seen(1);
        form->Hide();
        WriteOpenboxTheme(dir, config, 12);
        Child reconfigure({wm, "--reconfigure"}, {{"DISPLAY", display}}, -1, "/dev/null");
        const bool reconfigured = reconfigure.Wait(std::chrono::seconds(30)) == 0;
        form->Show();
        const bool settled = SettledHere(title);
        const QMargins frame = seen(2);
        const bool onScreen = form->Widget()->geometry().left() >= frame.left();
        // Wider still while it shows: the window still where the fit left it is fitted again.
        WriteOpenboxTheme(dir, config, 24);
        Child again({wm, "--reconfigure"}, {{"DISPLAY", display}}, -1, "/dev/null");
        const bool reconfiguredAgain = again.Wait(std::chrono::seconds(30)) == 0;
        const bool settledAgain = SettledHere(title);
        const QMargins wider = seen(3);
        const bool stillOnScreen = form->Widget()->geometry().left() >= wider.left();
        if (!firstSettled || !settled || !settledAgain || !reconfigured || !reconfiguredAgain)
          std::fprintf(stderr, "not settled or reconfigured\n");
        // Without a wider border each time the test tells nothing.
        if (frame.left() <= before.left() || wider.left() <= frame.left())
          std::fprintf(stderr, "the border grew no wider\n");
        classlib::Free(form);
        return firstSettled && settled && settledAgain && reconfigured && reconfiguredAgain &&
               frame.left() > before.left() && wider.left() > frame.left() && onScreen && stillOnScreen;
      },
      std::chrono::milliseconds(150000)))
      << "the form shown again was fitted with the frame of its last showing";
}

// Help/Check for updates with an update on offer: the update window opens centred on the screen,
// its title bar on it, at every check of a session and after a restart.
TEST_F(EndToEnd, UpdateWindowOpensCentredAtEveryCheck) {
  if (openbox.empty()) GTEST_SKIP() << kNoOpenbox;

  const std::string catalogue = testenv::MakeTempDir("update") + "/Songs.sdx";
  ASSERT_NO_FATAL_FAILURE(SaveOneSongCatalogue(catalogue));
  // The program's update server is reached through a proxy on this machine that offers version 2.0.
  testnet::LoopbackServer server(testnet::ServeFiles(
      {{"/musdex.txt",
        "UPDATE\nVERSION 2.0\nURL http://update.musdex.example/musdex-2.0.zip\nSIZE 1536\n"
        "NOTE Faster scans\nENDUPDATE\n"}}));
  XServer display(xvfb);
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
  Session session(display.Display(), catalogue, server.Url(""));
  Child manager({openbox, "--sm-disable"}, session.Env());
  ASSERT_EQ(session.Helper({"wm"}), 0) << "openbox did not start";

  const std::string title = "AutoUpdate - Musdex";
  for (int start = 1; start <= 2; ++start) {
    session.Start();
    Shown last;
    ASSERT_TRUE(session.WaitShown([](const Shown& s) { return s.Framed(); }, last)) << last.Text();
    for (int check = 1; check <= 2; ++check) {
      SCOPED_TRACE("start " + std::to_string(start) + ", check " + std::to_string(check));
      for (const char* key : {"Alt_L+h", "c"}) ASSERT_EQ(session.Helper({"key", "Musdex", key}), 0);
      // Centred: the middle of the frame is the middle of the 1024 x 768 screen, give or take the
      // rounding of odd sizes and a frame that differs from the main window's by a few pixels.
      const std::optional<Shown> shown = session.WaitShown(
          title,
          [](const Shown& s) {
            const int dx = s.frameX + s.frameWidth / 2 - 512, dy = s.frameY + s.frameHeight / 2 - 384;
            return s.Framed() && s.FrameOnScreen() && std::abs(dx) <= 4 && std::abs(dy) <= 4;
          },
          last);
      ASSERT_TRUE(shown) << "the update window showed at " << last.Text();
      if (check == 1) {
        // A window of a fixed size asks for no minimise or maximise button nor function, and for
        // one size; the window manager then offers no maximising.
        const std::string hintsFile = testenv::MakeTempDir("hints") + "/hints";
        ASSERT_EQ(session.Helper({"hints", title, hintsFile}), 0);
        std::ifstream in(hintsFile);
        long functions = 0, decorations = 0;
        int minW = 0, minH = 0, maxW = 0, maxH = 0, maximise = 0, minimise = 0;
        ASSERT_TRUE(in >> functions >> decorations >> minW >> minH >> maxW >> maxH >> maximise >> minimise);
        constexpr long kFuncMinimize = 8, kFuncMaximize = 16, kDecorMinimize = 32, kDecorMaximize = 64;
        EXPECT_GE(functions, 0) << "no Motif functions asked";
        constexpr long kAll = 1;  // would turn the bits after it into the ones left out
        EXPECT_EQ(functions & (kAll | kFuncMinimize | kFuncMaximize), 0) << functions;
        EXPECT_GE(decorations, 0) << "no Motif decorations asked";
        EXPECT_EQ(decorations & (kAll | kDecorMinimize | kDecorMaximize), 0) << decorations;
        EXPECT_GT(minW, 0);
        EXPECT_EQ(minW, maxW);
        EXPECT_EQ(minH, maxH);
        EXPECT_EQ(maximise, 0) << "the window manager offers to maximise the window";
      }
      if (start == 2 && check == 2 && std::getenv("MUSDEX_SHOTS"))
        session.Helper({"shot", std::string(std::getenv("MUSDEX_SHOTS")) + "/update-window.png"});
      ASSERT_EQ(session.Helper({"key", title, "Escape"}), 0);
      ASSERT_TRUE(session.WaitGone(title));
    }
    ASSERT_EQ(session.Close(true), 0) << "the program did not end";
  }
}

}  // namespace
