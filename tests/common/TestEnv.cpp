#include "TestEnv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace testenv {
namespace {
std::string g_root;
std::string g_short;  // g_root, or a folder under /tmp when g_root is long
int g_counter = 0;
int g_shortCounter = 0;

// Socket paths hold 107 bytes; and fontconfig leaks what it reads its user configuration with when
// XDG_CONFIG_HOME is 93 bytes or longer. So the runtime, cache and configuration folders are kept
// short, under /tmp, when TMPDIR is long.
constexpr size_t kShortRoot = 32;

void RemoveRoot() {
  std::error_code ec;
  if (!g_short.empty() && g_short != g_root) fs::remove_all(g_short, ec);
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

// A new folder named by `templ` (ending in XXXXXX); empty when it could not be made, with errno.
std::string MakeUnique(const std::string& templ) {
  std::string path = templ;
  return mkdtemp(path.data()) ? path : std::string();
}

// The tests' own folder: under TMPDIR when it names a folder they can write, else under /tmp, as the
// program falls back for its private copies. A TMPDIR that cannot be used is said once and set to
// /tmp, so that the code under test and the programs the tests start use the same folder.
std::string MakeRoot() {
  const char* tmp = getenv("TMPDIR");
  if (tmp && *tmp) {
    const std::string dir = tmp;
    if (dir[0] == '/') {
      const std::string root = MakeUnique(dir + "/musdex-test-XXXXXX");
      if (!root.empty()) return root;
    }
    const std::string why = dir[0] == '/' ? strerror(errno) : "not an absolute path";
    std::fprintf(stderr, "TMPDIR=\"%s\" cannot be used (%s): the tests use /tmp instead.\n", tmp,
                 why.c_str());
    setenv("TMPDIR", "/tmp", 1);
  }
  const std::string root = MakeUnique("/tmp/musdex-test-XXXXXX");
  if (root.empty()) {
    std::fprintf(stderr, "No temporary folder for the tests: /tmp cannot be written (%s).\n",
                 strerror(errno));
    std::exit(2);
  }
  return root;
}

// A HOME with its XDG data folder and a registry hive below `base`, and the XDG configuration, cache
// and runtime folders below `shortBase`, named in the environment.
void UseHome(const std::string& base, const std::string& shortBase) {
  const std::string home = base + "/home";
  for (const char* sub : {"/home", "/home/.local/share"}) fs::create_directories(base + sub);
  for (const char* sub : {"/config", "/cache", "/runtime"}) fs::create_directories(shortBase + sub);
  fs::permissions(shortBase + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (shortBase + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (shortBase + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (shortBase + "/runtime").c_str(), 1);
  setenv("MUSDEX_REGISTRY", (base + "/registry.sqlite").c_str(), 1);
}

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return vars;
}

// What one test may change in the process and must put back.
struct ProcessState {
  std::map<std::string, std::string> env;
  std::vector<rlimit> limits;
  std::vector<struct sigaction> dispositions;
  std::string locale;
  mode_t mask = 0;
  std::string cwd;

  static ProcessState Take() {
    ProcessState s;
    s.env = Environment();
    for (int r = 0; r < RLIMIT_NLIMITS; ++r) {
      rlimit l{};
      getrlimit(static_cast<__rlimit_resource>(r), &l);
      s.limits.push_back(l);
    }
    for (int sig = 1; sig < SIGRTMIN; ++sig) {
      struct sigaction a {};
      sigaction(sig, nullptr, &a);
      s.dispositions.push_back(a);
    }
    const char* loc = setlocale(LC_ALL, nullptr);
    s.locale = loc ? loc : "";
    s.mask = umask(0);
    umask(s.mask);
    std::error_code ec;
    s.cwd = fs::current_path(ec).string();
    return s;
  }
};

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
  const bool infoA = a.sa_flags & SA_SIGINFO, infoB = b.sa_flags & SA_SIGINFO;
  if (infoA != infoB) return false;
  return infoA ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

// Every test starts at home in a fresh folder; what it leaves changed fails it and is put back.
class TestGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    ++cases_;
    UseHome(TempRoot() + "/case-" + std::to_string(cases_), ShortRoot() + "/" + std::to_string(cases_));
    before_ = ProcessState::Take();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    const ProcessState after = ProcessState::Take();
    std::vector<std::string> changed;
    bool timeZone = false;
    for (const auto& [name, value] : before_.env) {
      auto it = after.env.find(name);
      if (it == after.env.end() || it->second != value) {
        changed.push_back("environment variable " + name);
        setenv(name.c_str(), value.c_str(), 1);
        timeZone |= name == "TZ";
      }
    }
    for (const auto& [name, value] : after.env) {
      if (before_.env.count(name)) continue;
      changed.push_back("environment variable " + name);
      unsetenv(name.c_str());
      timeZone |= name == "TZ";
    }
    if (timeZone) tzset();
    for (int r = 0; r < RLIMIT_NLIMITS; ++r) {
      const rlimit& was = before_.limits[static_cast<size_t>(r)];
      const rlimit& now = after.limits[static_cast<size_t>(r)];
      if (was.rlim_cur == now.rlim_cur && was.rlim_max == now.rlim_max) continue;
      std::string what = "resource limit " + std::to_string(r);
      if (setrlimit(static_cast<__rlimit_resource>(r), &was) != 0) what += " (cannot be raised again)";
      changed.push_back(what);
    }
    for (int sig = 1; sig < SIGRTMIN; ++sig) {
      const struct sigaction& was = before_.dispositions[static_cast<size_t>(sig - 1)];
      const struct sigaction& now = after.dispositions[static_cast<size_t>(sig - 1)];
      if (SameHandler(was, now)) continue;
      // Libraries that talk over sockets (the print system's) ignore SIGPIPE for good on first use.
      if (sig == SIGPIPE && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
      changed.push_back(std::string("the disposition of signal ") + sigabbrev_np(sig));
      sigaction(sig, &was, nullptr);
    }
    if (after.locale != before_.locale) {
      changed.push_back("the C locale");
      setlocale(LC_ALL, before_.locale.c_str());
    }
    if (after.mask != before_.mask) {
      changed.push_back("the umask");
      umask(before_.mask);
    }
    if (after.cwd != before_.cwd) {
      changed.push_back("the working folder");
      std::error_code ec;
      fs::current_path(before_.cwd, ec);
    }
    for (const std::string& what : changed)
      ADD_FAILURE() << "The test left " << what << " changed; a test puts back what it changes.";
  }

 private:
  int cases_ = 0;
  ProcessState before_;
};

}  // namespace

void Isolate() {
  if (!g_root.empty()) return;
  g_root = MakeRoot();
  g_short = g_root;
  if (g_root.size() > kShortRoot) {
    const std::string shortRoot = MakeUnique("/tmp/musdex-XXXXXX");
    if (!shortRoot.empty()) g_short = shortRoot;
  }
  std::atexit(RemoveRoot);
  UseHome(g_root, g_short + "/0");
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void GuardEachTest() {
  Isolate();
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestGuard);
}

const std::string& TempRoot() {
  Isolate();
  return g_root;
}

const std::string& ShortRoot() {
  Isolate();
  return g_short;
}

std::string MakeShortDir() {
  std::string dir = ShortRoot() + "/s" + std::to_string(++g_shortCounter);
  fs::create_directories(dir);
  return dir;
}

std::string MakeTempDir(const std::string& hint) {
  std::string dir = TempRoot() + "/" + hint + "-" + std::to_string(++g_counter);
  fs::create_directories(dir);
  return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceDir() {
  const char* s = getenv("MUSDEX_SOURCE_DIR");
  return s ? s : MUSDEX_SOURCE_DIR_DEFAULT;
}

std::string BinDir() {
  const char* s = getenv("MUSDEX_BIN_DIR");
  if (s) return s;
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

int Run(const std::string& commandLine) {
  int rc = std::system(commandLine.c_str());
  if (rc == -1) return -1;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void RunEventsFor(std::chrono::milliseconds stretch) {
  PumpUntil([] { return false; }, stretch);
}

std::optional<int> StatusOfChild(const std::function<bool()>& fn, std::chrono::milliseconds limit) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    bool ok = false;
    try {
      ok = fn();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);  // skip the parent's exit handlers (they remove the test folder)
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

bool FinishesInChild(const std::function<bool()>& fn, std::chrono::milliseconds limit) {
  const std::optional<int> status = StatusOfChild(fn, limit);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace testenv

namespace testenv {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

bool ChildAnswers(idtype_t type, id_t id) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to the code under test, which waits for it itself.
  while (::waitid(type, id, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT | __WALL) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool HasChildren() {
  return ChildAnswers(P_ALL, 0);
}

bool IsChild(pid_t pid) {
  return pid > 0 && ChildAnswers(P_PID, static_cast<id_t>(pid));
}

pid_t ThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

namespace {

// True when the thread sleeps (state S in /proc), or is gone.
bool Sleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

bool AllSleep(pid_t tid) {
  if (tid != 0) return Sleeps(tid);
  const pid_t self = ThreadId();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
    const pid_t other = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (other != self && !Sleeps(other)) return false;
  }
  return true;
}

}  // namespace

bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Seen asleep twice in a row, so that a moment's wait for a lock on the way does not count.
  int seen = 0;
  while (seen < 2) {
    if (std::chrono::steady_clock::now() > end) return false;
    seen = AllSleep(tid) ? seen + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = getenv(name)) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
  if (name_ == "TZ") tzset();
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
  if (name_ == "TZ") tzset();
}

KeepEnv::KeepEnv(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
}

KeepEnv::~KeepEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
    if (name == "TZ") tzset();
  }
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGXFSZ, &ignore, &oldAction_) != 0) return;
  // Only the soft limit: an unprivileged process could not raise a lowered hard limit again.
  rlimit lowered = old_;
  lowered.rlim_cur = bytes;
  active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  if (!active_) sigaction(SIGXFSZ, &oldAction_, nullptr);
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  setrlimit(RLIMIT_FSIZE, &old_);
  sigaction(SIGXFSZ, &oldAction_, nullptr);
}

}  // namespace testenv
