#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Prompts.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The program file for a name: as it is when it holds a "/", else the first executable regular
// file of that name in PATH. Empty when there is none.
std::string ResolveProgram(const std::string& name) {
  const auto executable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry is the current folder, which the program never relies on.
    if (end > start) {
      const std::string candidate = path.substr(start, end - start) + "/" + name;
      if (executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// xdg-open's own failures, for the target it was given.
std::string OpenerFailure(int status, const std::string& target) {
  const std::string named = Quoted(target);
  if (WIFSIGNALED(status))
    return "opening " + named + " was ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return {};
  switch (WEXITSTATUS(status)) {
    case 1:
      return "the command line to open " + named + " was wrong (exit status 1)";
    case 2:
      return named + " does not exist (exit status 2)";
    case 3:
      return "no application to open " + named + " was found (exit status 3)";
    case 4:
      return "the application could not open " + named + " (exit status 4)";
    default:
      return "opening " + named + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
}

bool IsOpener(const std::string& program) {
  const size_t slash = program.find_last_of('/');
  return (slash == std::string::npos ? program : program.substr(slash + 1)) == "xdg-open";
}

class SystemLauncher : public ProcessLauncher {
 public:
  bool Start(const std::vector<std::string>& arguments, std::string& error,
             const StartFailed& failed) override {
    // Other programs run as long as they like; their exit status is their own business.
    if (!failed || arguments.empty() || !IsOpener(arguments[0])) return StartDetached(arguments, &error);
    // The opener is watched only while its own failures show; after that its exit status may be
    // the application's, which is none of the program's business.
    const std::string target = arguments.size() > 1 ? arguments.back() : std::string();
    return StartWatched(
        arguments, &error,
        [failed, target](int status) {
          const std::string reason = OpenerFailure(status, target);
          if (!reason.empty()) failed(reason);
        },
        OpenerWatchWindow());
  }
};

std::atomic<ProcessLauncher*> g_launcher{nullptr};
std::atomic<int64_t> g_openerWindowMs{5000};
// Starts watched now; used on the thread of the event loop only.
int g_watched = 0;

ProcessLauncher& Current() {
  static SystemLauncher system;
  ProcessLauncher* installed = g_launcher.load();
  return installed ? *installed : system;
}

}  // namespace

std::vector<MarkedArgument> SplitCommandLineMarked(std::string_view line) {
  std::vector<MarkedArgument> out;
  MarkedArgument current;
  bool inArgument = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size() &&
                 (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '`' || line[i + 1] == '$')) {
        current.push_back({line[++i], true});
      } else {
        current.push_back({c, true});
      }
      continue;
    }
    if (IsBlank(c)) {
      if (inArgument) out.push_back(std::move(current));
      current.clear();
      inArgument = false;
      continue;
    }
    inArgument = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' && i + 1 < line.size() &&
               (IsBlank(line[i + 1]) || line[i + 1] == '"' || line[i + 1] == '\\')) {
      current.push_back({line[++i], false});
    } else {
      current.push_back({c, false});
    }
  }
  if (inArgument) out.push_back(std::move(current));
  return out;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  for (const MarkedArgument& marked : SplitCommandLineMarked(line)) {
    std::string& argument = out.emplace_back();
    for (const ArgumentChar& a : marked) argument += a.c;
  }
  return out;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    const bool plain = !a.empty() && std::none_of(a.begin(), a.end(),
                                                  [](char c) { return IsBlank(c) || c == '"' || c == '\\'; });
    if (plain) {
      line += a;
      continue;
    }
    line += '"';
    for (const char c : a) {
      if (c == '"' || c == '\\' || c == '`' || c == '$') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string FillArgument(std::string_view argument, std::string_view value) {
  std::string out;
  out.reserve(argument.size() + value.size());
  for (size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] == '%' && i + 1 < argument.size()) {
      if (argument[i + 1] == 's') {
        out += value;
        ++i;
        continue;
      }
      if (argument[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += argument[i];
  }
  return out;
}

std::vector<std::string> CommandArguments(std::string_view commandTemplate, std::string_view path) {
  std::vector<std::string> arguments = SplitCommandLine(commandTemplate);
  for (std::string& a : arguments) a = FillArgument(a, path);
  return arguments;
}

ProcessLauncher* SetProcessLauncher(ProcessLauncher* launcher) {
  return g_launcher.exchange(launcher);
}

namespace {

// Everything a child needs to exec, made before the fork: after it, in a program with threads, only
// async-signal-safe calls are allowed.
struct ExecImage {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

// 0, or the errno that tells why the arguments name no program to start.
int PrepareExec(const std::vector<std::string>& arguments, ExecImage& image) {
  if (arguments.empty() || arguments[0].empty()) return ENOENT;
  image.program = ResolveProgram(arguments[0]);
  if (image.program.empty()) return ENOENT;
  image.args = arguments;
  image.argv.reserve(image.args.size() + 1);
  for (std::string& a : image.args) image.argv.push_back(a.data());
  image.argv.push_back(nullptr);
  return 0;
}

// In the child: the program with a clean signal state and no input; a failed exec is reported
// through the pipe, which a successful exec closes unwritten.
[[noreturn]] void ExecInChild(const ExecImage& image, int devNull, int report) {
  if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);  // ignored by Musdex itself; an ignored signal would survive the exec
  ::execve(image.program.c_str(), image.argv.data(), environ);
  const int code = errno;
  WriteAll(report, &code, sizeof code);
  ::_exit(127);
}

// 0 when the exec succeeded, else its errno; closes the pipe's reading end.
int ReadExecReport(int report) {
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report);
  return got == static_cast<ssize_t>(sizeof code) ? code : 0;
}

void Reap(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// What the watching child tells the program about the program it started, one message each.
struct WatchMessage {
  int32_t kind;
  int32_t value;  // errno of a failed start, or the wait status of an end
};
constexpr int32_t kStarted = 0, kNotStarted = 1, kEnded = 2;

void Tell(int fd, int32_t kind, int32_t value) {
  const WatchMessage m{kind, value};
  WriteAll(fd, &m, sizeof m);
}

int64_t Milliseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// In the watching child: true, with the wait status, when the child ends within the window.
bool WaitWithin(pid_t child, int64_t windowMs, int& status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = Milliseconds(now) + windowMs;
  bool ended = false;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      ended = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = deadline - Milliseconds(now);
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    } else {
      const int64_t step = std::min<int64_t>(left, 20);
      const timespec pause{0, static_cast<long>(step * 1000000)};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

// Closes every descriptor above the standard three but keep1 and keep2 (-1 for none): the watcher
// lives on without exec, and must not hold the program's files and pipes open meanwhile.
void CloseAllBut(int keep1, int keep2) {
  const int low = std::min(keep1, keep2), high = std::max(keep1, keep2);
  const auto closeRange = [](int from, int to) {
    if (from > to) return;
    if (::syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(to), 0u) == 0) return;
    rlimit limit{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                         ? static_cast<int>(limit.rlim_cur) - 1
                         : 65535;
    for (int fd = from; fd <= std::min(to, last); ++fd) ::close(fd);
  };
  int from = 3;
  for (const int keep : {low, high}) {
    if (keep < from) continue;
    closeRange(from, keep - 1);
    from = keep + 1;
  }
  closeRange(from, INT32_MAX);
}

// In the child that watches: starts the program in a session of its own, tells whether it started,
// waits for it at most the window and tells its end when it came, then leaves. A program still
// running is handed to init, which reaps it; the program that started it keeps no descriptor and
// no child for it. Only async-signal-safe calls: this is a fork of a program with threads.
[[noreturn]] void WatchInChild(const ExecImage& image, int devNull, int out, int64_t windowMs) {
  ::setsid();
  CloseAllBut(devNull, out);
  // The program may have closed its end by the time the end is told.
  ::signal(SIGPIPE, SIG_IGN);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    Tell(out, kNotStarted, errno);
    ::_exit(0);
  }
  const pid_t child = ::fork();
  if (child == 0) ExecInChild(image, devNull, report[1]);
  const int forkError = errno;
  ::close(report[1]);
  if (child < 0) {
    Tell(out, kNotStarted, forkError);
    ::_exit(0);
  }
  if (const int code = ReadExecReport(report[0])) {
    Reap(child);
    Tell(out, kNotStarted, code);
    ::_exit(0);
  }
  Tell(out, kStarted, 0);
  int status = 0;
  if (WaitWithin(child, windowMs, status)) Tell(out, kEnded, status);
  ::_exit(0);
}

bool ReadMessage(int fd, WatchMessage& m) {
  ssize_t got;
  do {
    got = ::read(fd, &m, sizeof m);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof m);
}

}  // namespace

bool StartDetached(const std::vector<std::string>& arguments, std::string* error) {
  const auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  ExecImage image;
  if (const int code = PrepareExec(arguments, image)) return fail(code);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecInChild(image, devNull, report[1]);
    if (grandchild < 0) {
      const int code = errno;
      WriteAll(report[1], &code, sizeof code);
    }
    // The player is handed to init at once: nobody has to wait for it.
    ::_exit(0);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  if (child < 0) {
    ::close(report[0]);
    return fail(forkError);
  }
  Reap(child);
  if (const int code = ReadExecReport(report[0])) return fail(code);
  return true;
}

bool StartWatched(const std::vector<std::string>& arguments, std::string* error,
                  std::function<void(int waitStatus)> ended, std::chrono::milliseconds window) {
  QCoreApplication* app = QCoreApplication::instance();
  // Each watch holds a descriptor and a child while it lasts: only a few at a time.
  if (!ended || !app || QThread::currentThread() != app->thread() || g_watched >= kMaxWatchedStarts)
    return StartDetached(arguments, error);
  const auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  ExecImage image;
  if (const int code = PrepareExec(arguments, image)) return fail(code);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(errno);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int64_t windowMs = std::max<int64_t>(0, window.count());

  const pid_t watcher = ::fork();
  if (watcher == 0) {
    ::close(out[0]);
    WatchInChild(image, devNull, out[1], windowMs);
  }
  const int forkError = errno;
  ::close(out[1]);
  if (devNull >= 0) ::close(devNull);
  if (watcher < 0) {
    ::close(out[0]);
    return fail(forkError);
  }
  WatchMessage first{};
  if (!ReadMessage(out[0], first) || first.kind != kStarted) {
    ::close(out[0]);
    Reap(watcher);
    return fail(first.kind == kNotStarted && first.value ? first.value : EIO);
  }

  // The next message is the end within the window, or the end of the pipe when the window passed.
  ++g_watched;
  struct Watch {
    int fd;
    pid_t watcher;
    bool over = false;
    // The watcher leaves right after its last word. When the event loop goes away first, the
    // watcher is ended (the program it started runs on) so that no zombie stays behind.
    void Stop(bool heardLastWord) {
      if (over) return;
      over = true;
      ::close(fd);
      if (!heardLastWord) ::kill(watcher, SIGKILL);
      Reap(watcher);
      --g_watched;
    }
  };
  auto watch = std::make_shared<Watch>(Watch{out[0], watcher});
  auto* notifier = new QSocketNotifier(watch->fd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, watch, ended] {
    WatchMessage m{};
    const bool told = ReadMessage(watch->fd, m) && m.kind == kEnded;
    notifier->setEnabled(false);
    notifier->deleteLater();
    watch->Stop(true);
    if (told) ended(m.value);
  });
  QObject::connect(notifier, &QObject::destroyed, [watch] { watch->Stop(false); });
  return true;
}

std::chrono::milliseconds OpenerWatchWindow() {
  return std::chrono::milliseconds(g_openerWindowMs.load());
}

std::chrono::milliseconds SetOpenerWatchWindow(std::chrono::milliseconds window) {
  return std::chrono::milliseconds(g_openerWindowMs.exchange(window.count()));
}

int WatchedStarts() {
  return g_watched;
}

bool LaunchProcess(const std::vector<std::string>& arguments, std::string* failure,
                   const StartFailed& failed) {
  if (arguments.empty() || arguments[0].empty()) {
    if (failure) *failure = "The command names no program";
    return false;
  }
  const std::string program = arguments[0];
  StartFailed later;
  if (failed)
    later = [program, failed](const std::string& reason) { failed(Quoted(program) + " failed: " + reason); };
  std::string reason;
  if (Current().Start(arguments, reason, later)) return true;
  if (failure) *failure = Quoted(program) + " could not be started: " + reason;
  return false;
}

bool RunCommandTemplate(std::string_view commandTemplate, std::string_view path, std::string* failure,
                        const StartFailed& failed) {
  const auto refuse = [&](std::string text) {
    if (failure) *failure = std::move(text);
    return false;
  };
  const std::vector<std::string> arguments = SplitCommandLine(commandTemplate);
  if (arguments.empty()) return refuse("The command line is empty");
  if (arguments[0].empty())
    return refuse("The command line " + Quoted(commandTemplate) + " names no program");
  bool takesPath = false;
  for (const std::string& a : arguments) takesPath = takesPath || FillArgument(a, "x") != FillArgument(a, "");
  if (!takesPath)
    return refuse("The command line " + Quoted(commandTemplate) + " has no \"%s\" for the file");
  if (path.empty() || path[0] != '/')
    return refuse(Quoted(path) + " is not an absolute path; it was not handed to " + Quoted(arguments[0]));
  return LaunchProcess(CommandArguments(commandTemplate, path), failure, failed);
}

// ---------------------------------------------------------------- one command's report

struct StartReport::State {
  std::vector<std::pair<std::string, size_t>> failures;  // not told yet: each text once, with how often
  bool finished = false;                                 // the command has told what failed at once
  bool showing = false;                                  // a message of this command is up
  bool posted = false;

  void Note(const std::string& failure) {
    for (auto& [text, count] : failures)
      if (text == failure) {
        ++count;
        return;
      }
    failures.emplace_back(failure, 1);
  }
  ListMessage Message() const {
    std::vector<std::string> entries;
    entries.reserve(failures.size());
    for (const auto& [text, count] : failures)
      entries.push_back(text + (count > 1 ? " (" + std::to_string(count) + " times)" : "") + ".");
    return EntryListMessage({}, entries);
  }
  // Tells what has not been told; what fails while the message is up comes in the next one.
  static void Show(const std::shared_ptr<State>& state) {
    if (state->showing || state->failures.empty()) return;
    const ListMessage message = state->Message();
    state->failures.clear();
    state->showing = true;
    struct Shown {
      State& s;
      ~Shown() { s.showing = false; }
    } shown{*state};
    ShowListMessage("Musdex", message, Buttons::Ok, Icon::Warning);
    Post(state);
  }
  // Shows the message once the event loop is back, where no command is in the middle of its work.
  static void Post(const std::shared_ptr<State>& state) {
    if (state->posted || state->failures.empty()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      Show(state);
      return;
    }
    state->posted = true;
    QTimer::singleShot(0, app, [state] {
      state->posted = false;
      try {
        Show(state);
      } catch (...) {
        // A message that cannot be shown must not cross the event loop.
      }
    });
  }
  // A failure found after the command told what it had is told in a message of its own.
  static StartFailed Later(const std::shared_ptr<State>& state) {
    return [state](const std::string& failure) {
      state->Note(failure);
      if (state->finished) Post(state);
    };
  }
};

StartReport::StartReport() : state_(std::make_shared<State>()) {}

StartReport::~StartReport() {
  // A command that ended without telling (an exception on its way) still tells.
  state_->finished = true;
  State::Post(state_);
}

bool StartReport::Run(std::string_view commandTemplate, std::string_view path) {
  std::string failure;
  if (RunCommandTemplate(commandTemplate, path, &failure, State::Later(state_))) return true;
  state_->Note(failure);
  return false;
}

bool StartReport::Open(const std::string& target) {
  std::string failure;
  if (ShellOpen(target, &failure, State::Later(state_))) return true;
  state_->Note(failure);
  return false;
}

void StartReport::Add(const std::string& failure) {
  state_->Note(failure);
}

void StartReport::Tell() {
  state_->finished = true;
  State::Show(state_);
}

ListMessage StartReport::Message() const {
  return state_->Message();
}

RecordingProcessLauncher::RecordingProcessLauncher() : previous_(SetProcessLauncher(this)) {}

RecordingProcessLauncher::~RecordingProcessLauncher() {
  SetProcessLauncher(previous_);
}

bool RecordingProcessLauncher::Start(const std::vector<std::string>& arguments, std::string& error,
                                     const StartFailed& failed) {
  started_.push_back(arguments);
  // A start refused at once has nothing left to fail later.
  if (answer) laters_.push_back(failed);
  if (!answer) error = reason;
  return answer;
}

void RecordingProcessLauncher::FailLater(const std::string& why) {
  for (const StartFailed& f : laters_)
    if (f) f(why);
}

}  // namespace platform
