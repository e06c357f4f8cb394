#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/Prompts.h"
#include "platform/ShellOpener.h"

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

// xdg-open's exit status tells whether it found a way to open its target.
std::string OpenerFailure(int status) {
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return {};
  switch (WEXITSTATUS(status)) {
    case 1:
      return "its command line was wrong (exit status 1)";
    case 2:
      return "the file to open does not exist (exit status 2)";
    case 3:
      return "no application to open it was found (exit status 3)";
    case 4:
      return "the application could not open it (exit status 4)";
    default:
      return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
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
    return StartWatched(arguments, &error, [failed](int status) {
      const std::string reason = OpenerFailure(status);
      if (!reason.empty()) failed(reason);
    });
  }
};

std::atomic<ProcessLauncher*> g_launcher{nullptr};

ProcessLauncher& Current() {
  static SystemLauncher system;
  ProcessLauncher* installed = g_launcher.load();
  return installed ? *installed : system;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size() &&
                 (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '`' || line[i + 1] == '$')) {
        current += line[++i];
      } else {
        current += c;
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
      current += line[++i];
    } else {
      current += c;
    }
  }
  if (inArgument) out.push_back(std::move(current));
  return out;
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
                  std::function<void(int waitStatus)> ended) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!ended || !app || QThread::currentThread() != app->thread()) return StartDetached(arguments, error);
  const auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  ExecImage image;
  if (const int code = PrepareExec(arguments, image)) return fail(code);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  // One fork only: the child stays ours, so that its exit status can be read.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ExecInChild(image, devNull, report[1]);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  if (child < 0) {
    ::close(report[0]);
    return fail(forkError);
  }
  if (const int code = ReadExecReport(report[0])) {
    Reap(child);
    return fail(code);
  }

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) {
    // Without a descriptor to watch, a thread waits so that no zombie stays; the status is lost.
    std::thread([child] { Reap(child); }).detach();
    return true;
  }
  auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pidfd, child, ended] {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(child, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(pidfd);
    if (done == child) ended(status);
  });
  return true;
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
  std::vector<std::pair<std::string, size_t>> failures;  // each text once, with how often
  bool finished = false;
  bool told = false;
  bool posted = false;

  void Note(const std::string& failure) {
    for (auto& [text, count] : failures)
      if (text == failure) {
        ++count;
        return;
      }
    failures.emplace_back(failure, 1);
  }
  std::string Text() const {
    constexpr size_t kShown = 10;
    std::string out;
    for (size_t i = 0; i < failures.size() && i < kShown; ++i) {
      if (!out.empty()) out += "\n";
      out += failures[i].first;
      if (failures[i].second > 1) out += " (" + std::to_string(failures[i].second) + " times)";
      out += ".";
    }
    if (failures.size() > kShown) out += "\n(and " + std::to_string(failures.size() - kShown) + " more)";
    return out;
  }
  void Show() {
    if (told || failures.empty()) return;
    told = true;
    ShowMessage("Musdex", Text(), Buttons::Ok, Icon::Warning);
  }
  // Shows the message once the event loop is back, where no command is in the middle of its work.
  static void Post(const std::shared_ptr<State>& state) {
    if (state->posted || state->told || state->failures.empty()) return;
    state->posted = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      state->Show();
      return;
    }
    QTimer::singleShot(0, app, [state] {
      try {
        state->Show();
      } catch (...) {
        // A message that cannot be shown must not cross the event loop.
      }
    });
  }
  static StartFailed Later(const std::shared_ptr<State>& state) {
    return [state](const std::string& failure) {
      if (state->told) return;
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
  state_->Show();
}

std::string StartReport::Text() const {
  return state_->Text();
}

RecordingProcessLauncher::RecordingProcessLauncher() : previous_(SetProcessLauncher(this)) {}

RecordingProcessLauncher::~RecordingProcessLauncher() {
  SetProcessLauncher(previous_);
}

bool RecordingProcessLauncher::Start(const std::vector<std::string>& arguments, std::string& error,
                                     const StartFailed& failed) {
  started_.push_back(arguments);
  laters_.push_back(failed);
  if (!answer) error = reason;
  return answer;
}

void RecordingProcessLauncher::FailLater(const std::string& why) {
  for (const StartFailed& f : laters_)
    if (f) f(why);
}

}  // namespace platform
