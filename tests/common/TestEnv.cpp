#include "TestEnv.h"

#include <QCoreApplication>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testenv {
namespace {
std::string g_root;
int g_counter = 0;

void RemoveRoot() {
  if (!g_root.empty()) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
}
}  // namespace

void Isolate() {
  if (!g_root.empty()) return;
  std::string templ = (fs::temp_directory_path() / "musdex-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  g_root = templ;
  std::atexit(RemoveRoot);
  const std::string home = g_root + "/home";
  for (const char* sub : {"/home", "/home/.config", "/home/.local/share", "/home/.cache", "/runtime"})
    fs::create_directories(g_root + sub);
  fs::permissions(g_root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
  setenv("MUSDEX_REGISTRY", (g_root + "/registry.sqlite").c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

const std::string& TempRoot() {
  Isolate();
  return g_root;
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

bool FinishesInChild(const std::function<bool()>& fn, std::chrono::milliseconds limit) {
  const pid_t child = fork();
  if (child < 0) return false;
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
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

}  // namespace testenv
