#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

class SystemLauncher : public ProcessLauncher {
 public:
  bool Start(const std::vector<std::string>& arguments) override { return StartDetached(arguments); }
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

bool StartDetached(const std::vector<std::string>& arguments, std::string* error) {
  const auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  if (arguments.empty() || arguments[0].empty()) return fail(ENOENT);
  const std::string program = ResolveProgram(arguments[0]);
  if (program.empty()) return fail(ENOENT);

  // Everything the children need is made before the fork: after it, in a program with threads,
  // only async-signal-safe calls are allowed.
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::execve(program.c_str(), argv.data(), environ);
      const int code = errno;
      WriteAll(report[1], &code, sizeof code);
      ::_exit(127);
    }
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
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof code)) return fail(code);
  return true;
}

bool LaunchProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  return Current().Start(arguments);
}

bool RunCommandTemplate(std::string_view commandTemplate, std::string_view path) {
  return LaunchProcess(CommandArguments(commandTemplate, path));
}

RecordingProcessLauncher::RecordingProcessLauncher() : previous_(SetProcessLauncher(this)) {}

RecordingProcessLauncher::~RecordingProcessLauncher() {
  SetProcessLauncher(previous_);
}

bool RecordingProcessLauncher::Start(const std::vector<std::string>& arguments) {
  started_.push_back(arguments);
  return answer;
}

}  // namespace platform
