/*
 * Starts real nginx and tinyproxy processes as test peers. Each constructor makes a temporary
 * folder, holds a loopback port with ReservedPort, writes a configuration that names that port and
 * folder, and spawns the program with its output in a log. It then polls until the port accepts or
 * the process exits, and tries up to three times, each with a fresh port. The ReservedPort stays
 * in reserved_ while the server runs. Destructors stop the process, first with SIGTERM and after
 * about 2 seconds with SIGKILL, and remove the folder.
 */
#include "RealPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testnet {

namespace {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX, and an empty result on
// failure makes the constructors give up unstarted.
std::string MakeDir(const char* hint) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/musdex-" + hint + "-XXXXXX";
  // mkdtemp changes the buffer in place, so it needs a writable copy that ends in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return {};
  return buffer.data();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened yields an empty string, so Log works even before a program wrote
// anything.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the program with its output in `logPath`; it dies with this process.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath) {
  // Everything is prepared before fork: the child of a threaded process must not allocate.
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which the child's copy of memory still holds when
  // execvp runs.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* log = logPath.c_str();
  pid_t pid = fork();
  // The parent returns here with the child's pid, or -1 if fork failed.
  if (pid != 0) return pid;
  // The kernel sends SIGKILL to the child when its parent ends, so no server outlives a crashed
  // test run.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // stdout and stderr are appended to the log, and stdin reads from /dev/null.
  int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  execvp(argv[0], argv.data());
  // _exit after a failed exec ends the child without running the parent's exit handlers in the
  // copy; 127 is the shell's code for a missing program.
  _exit(127);
}

// The wait for SIGTERM to take effect is 100 polls of 20 ms, about 2 seconds. Setting pid to -1
// makes a second Stop do nothing, as when the destructor follows a failed attempt.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool StillRunning(pid_t pid) {
  // waitpid with WNOHANG returns 0 while the child runs. Once it has exited, the call reaps it, so
  // the pid must not be used again.
  return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// Waits for the port while the program still runs; the bound leaves room for a loaded machine.
bool AwaitStart(pid_t& pid, int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // An exited program ends the wait at once instead of after 60 seconds.
    if (!StillRunning(pid)) {
      pid = -1;
      return false;
    }
    if (WaitForPort(port, 50)) return true;
  }
  return false;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, read back with getsockname. If any step
// fails, port_ stays 0.
ReservedPort::ReservedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

ReservedPort::~ReservedPort() {
  if (fd_ >= 0) close(fd_);
}

// The do-while makes at least one attempt even with a time limit of 0. Each try needs a new socket
// because a failed connect leaves the old one unusable.
bool WaitForPort(int port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

NginxServer::NginxServer(const std::string& docRoot) {
  dir_ = MakeDir("nginx");
  if (dir_.empty()) return;
  // Each new ReservedPort destroys the previous one, which frees the port of a failed attempt.
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    reserved_ = std::make_unique<ReservedPort>();
    port_ = reserved_->Port();
    std::string d = dir_;
    std::ostringstream conf;
    // Under root, the configuration names root as the user, so the server keeps the account it was
    // started with.
    if (geteuid() == 0) conf << "user root;\n";
    // master_process off keeps the server in the spawned process, so pid_, Stop and the death
    // signal all act on the process that serves.
    conf << "worker_processes 1;\n"
         << "master_process off;\n"
         << "error_log " << d << "/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format peers '$remote_addr \"$request\" $status host=$http_host range=$http_range "
            "connection=$connection request=$connection_requests';\n"
         << "  access_log " << d << "/access.log peers;\n"
         << "  client_body_temp_path " << d << "/client_body;\n"
         << "  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  keepalive_timeout 10s;\n"
         << "  sendfile off;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << ";\n"
         << "    server_name localhost;\n"
         << "    root " << docRoot << ";\n"
         << "    location / { }\n"
         << "  }\n"
         << "}\n";
    // Every log, temporary path and the pid file lie in the folder, so a run leaves nothing
    // elsewhere and two servers do not collide.
    WriteText(d + "/nginx.conf", conf.str());
    // -p sets the prefix folder, -e the error log before the configuration is read, and -g adds
    // "daemon off" so the server stays in the foreground as the spawned child.
    pid_ = Spawn({"nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log", "-g",
                  "daemon off; pid " + d + "/nginx.pid;"},
                 d + "/stdout.log");
    started_ = AwaitStart(pid_, port_);
    // A failed start is stopped before the next attempt, so no half-started process keeps running.
    if (!started_) Stop(pid_);
  }
}

NginxServer::~NginxServer() {
  Stop(pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload does not throw, so a failed removal cannot raise out of a
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string NginxServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::Log() const {
  // The three logs are joined in this order for a single failure message.
  return ReadText(dir_ + "/stdout.log") + ReadText(dir_ + "/error.log") + ReadText(dir_ + "/access.log");
}

std::string NginxServer::AccessLog() const {
  return ReadText(dir_ + "/access.log");
}

TinyProxy::TinyProxy() {
  dir_ = MakeDir("tinyproxy");
  if (dir_.empty()) return;
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    reserved_ = std::make_unique<ReservedPort>();
    port_ = reserved_->Port();
    std::ostringstream conf;
    if (geteuid() == 0) conf << "User root\nGroup root\n";
    conf << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 30\n"
         << "Allow 127.0.0.1\n"
         << "MaxClients 20\n"
         << "LogLevel Info\n"
         << "LogFile \"" << dir_ << "/tinyproxy.log\"\n";
    WriteText(dir_ + "/tinyproxy.conf", conf.str());
    // -d keeps tinyproxy in the foreground, so pid_ is the process that serves.
    pid_ = Spawn({"tinyproxy", "-d", "-c", dir_ + "/tinyproxy.conf"}, dir_ + "/stdout.log");
    started_ = AwaitStart(pid_, port_);
    if (!started_) Stop(pid_);
  }
}

TinyProxy::~TinyProxy() {
  Stop(pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string TinyProxy::ProxyUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::Log() const {
  return ReadText(dir_ + "/stdout.log") + ReadText(dir_ + "/tinyproxy.log");
}

}  // namespace testnet
