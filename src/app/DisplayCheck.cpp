#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Text.h"

namespace displaycheck {

namespace {

std::optional<std::string> Env(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

// Qt takes its own options with one dash or two.
bool IsOption(const std::string& arg, const char* name) {
  return arg == std::string("-") + name || arg == std::string("--") + name;
}

// The value of the last such option, as Qt takes it.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, const char* name) {
  std::optional<std::string> value;
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (IsOption(args[i], name)) value = args[++i];
  return value;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command again, without the options that would name another display or platform; with
// QT_QPA_PLATFORM=xcb before it when the environment named another platform.
std::string CommandWithout(const std::vector<std::string>& args, bool envNamed, const std::string& runner) {
  std::string command = envNamed ? "QT_QPA_PLATFORM=xcb " : "";
  command += runner + ShellWord(args.empty() ? std::string("musdex") : args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    if ((IsOption(args[i], "display") || IsOption(args[i], "platform")) && i + 1 < args.size()) {
      ++i;
      continue;
    }
    command += " " + ShellWord(args[i]);
  }
  return command;
}

std::string BaseName(const std::string& platform) {
  return platform.substr(0, platform.find(':'));
}

}  // namespace

Environment Environment::Current() {
  return {Env("DISPLAY"), Env("WAYLAND_DISPLAY"), Env("QT_QPA_PLATFORM"), Env("XDG_SESSION_TYPE")};
}

bool PrefersX(const Environment& env, const std::vector<std::string>& args) {
  if (OptionValue(args, "platform") || (env.QpaPlatform && !env.QpaPlatform->empty())) return false;
  return !XDisplay(env, args).empty();
}

std::vector<std::string> Platforms(const Environment& env, const std::vector<std::string>& args) {
  if (const auto named = OptionValue(args, "platform")) return SplitList(*named);
  if (env.QpaPlatform && !env.QpaPlatform->empty()) return SplitList(*env.QpaPlatform);
  const bool waylandNamed = env.WaylandDisplay || env.SessionType == "wayland";
  // Where X cannot be used, a Wayland session still can.
  if (PrefersX(env, args))
    return waylandNamed ? std::vector<std::string>{"xcb", "wayland"} : std::vector<std::string>{"xcb"};
  // Qt tries Wayland first where a Wayland session or display is named.
  if (waylandNamed) return {"wayland", "xcb"};
  return {"xcb"};
}

std::string XDisplay(const Environment& env, const std::vector<std::string>& args) {
  if (const auto named = OptionValue(args, "display")) return *named;
  return env.Display.value_or("");
}

namespace {

// Why the X display cannot be used, in the words of the line.
std::string XProblem(const std::string& display, const XAnswer& answer) {
  const std::string named = "the display \"" + display + "\"";
  switch (answer.kind) {
    case XAnswer::Usable:
      return {};
    case XAnswer::Unreachable:
      break;
    case XAnswer::Silent:
      return named + " did not answer within " + std::to_string(kXAnswerBound.count()) + " s";
    case XAnswer::Refused: {
      // The server's words reach a terminal: printable, and not without end.
      const std::string reason = platform::TerminalText(answer.reason, 200);
      std::string lower;
      for (const char c : reason) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // X refuses at the start of a connection for want of authorisation, almost always; the
      // server's reason says which.
      const bool authorisation = reason.empty() || lower.find("authori") != std::string::npos ||
                                 lower.find("cookie") != std::string::npos;
      return named + (authorisation ? " refused authorisation" : " refused the connection") +
             (reason.empty() ? "" : " (" + reason + ")");
    }
    case XAnswer::NoSuchScreen:
      return named + " has no screen " + std::to_string(answer.screen) +
             (answer.screens <= 0 ? std::string()
                                  : " (its server has " + std::to_string(answer.screens) +
                                        (answer.screens == 1 ? " screen)" : " screens)"));
  }
  return named + " cannot be reached";
}

}  // namespace

Start Decide(const Environment& env, const std::vector<std::string>& args, const Probes& probes) {
  const std::string display = XDisplay(env, args);
  const std::string wayland =
      env.WaylandDisplay && !env.WaylandDisplay->empty() ? *env.WaylandDisplay : "wayland-0";
  std::vector<std::string> missing;
  std::optional<XAnswer> x;  // asked once
  for (const std::string& platform : Platforms(env, args)) {
    const std::string base = BaseName(platform);
    if (!probes.Installed(base)) {
      missing.push_back("this Qt has no \"" + base + "\" platform");
      continue;
    }
    if (base == "xcb") {
      if (display.empty()) {
        missing.push_back("DISPLAY is not set");
        continue;
      }
      if (!x) {
        x = probes.X(display);
        if (x->kind == XAnswer::Usable) return {{}, platform};
        missing.push_back(XProblem(display, *x));
      }
      continue;
    }
    if (base.rfind("wayland", 0) == 0) {
      if (probes.Wayland(wayland)) return {{}, platform};
      missing.push_back("no Wayland compositor at \"" + wayland + "\"");
      continue;
    }
    // A platform that draws on a device of this machine aborts with a core where it has none.
    if (const std::string lacks = probes.Devices ? probes.Devices(platform) : std::string(); !lacks.empty()) {
      missing.push_back(lacks);
      continue;
    }
    // Any other platform Qt has is left to Qt.
    return {{}, platform};
  }
  if (!x && display.empty() &&
      std::find(missing.begin(), missing.end(), "DISPLAY is not set") == missing.end())
    missing.insert(missing.begin(), "DISPLAY is not set");
  else if (!x && !display.empty())
    x = probes.X(display);
  const bool xUsable = x && x->kind == XAnswer::Usable;
  std::string why;
  for (const std::string& m : missing) why += (why.empty() ? "" : ", ") + m;
  const bool envNamed = !OptionValue(args, "platform") && env.QpaPlatform && !env.QpaPlatform->empty();
  const std::string advice =
      xUsable ? "run it on that X display: " + CommandWithout(args, envNamed, "")
              : "run it under a virtual one: " + CommandWithout(args, envNamed, "xvfb-run -a ");
  // The environment, the arguments and the servers' words reach the terminal through it.
  return {platform::TerminalText("musdex: no display to open a window on (" + why + "); " + advice), {}};
}

namespace {

// The platform plugins as Qt finds them: by the keys in their metadata, read without loading them.
bool PlatformInstalled(const std::string& name) {
  QStringList dirs;
  if (const char* own = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); own && *own)
    dirs << QString::fromLocal8Bit(own);
  for (const QString& path : QCoreApplication::libraryPaths()) dirs << path + QStringLiteral("/platforms");
  const QString wanted = QString::fromStdString(name);
  for (const QString& dir : dirs) {
    for (const QString& file : QDir(dir).entryList(QDir::Files)) {
      QPluginLoader plugin(dir + u'/' + file);
      const QJsonArray keys = plugin.metaData()
                                  .value(QStringLiteral("MetaData"))
                                  .toObject()
                                  .value(QStringLiteral("Keys"))
                                  .toArray();
      for (const auto& key : keys)
        if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

bool WaylandListens(const std::string& name) {
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listens;
}

// A connection that succeeded, held by the child that made it until the application object holds
// its own.
struct Holder {
  pid_t pid = -1;
  int release = -1;  // the child lets go when this is closed
};
Holder held;

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ReleaseHeld() {
  if (held.pid < 0) return;
  ::close(held.release);
  Reap(held.pid);
  held = {};
}

void WriteAll(int fd, const char* data, size_t size) {
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// The connection is made in a child process: libxcb writes a server's refusal to standard error
// itself, which the child's own standard error keeps from the terminal, and a connection that does
// not return in time ends with the child, so nothing of it can reach the program's standard
// error later. The child writes to `report` what the server answered ("kind screen screens", a
// line break, the server's words), and holds a connection that can be used until `release` closes.
[[noreturn]] void Connect(const char* display, pid_t parent, int report, int release) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  // A server that closes the connection before the request is written: the write fails instead of
  // ending the child.
  ::signal(SIGPIPE, SIG_IGN);
  const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (quiet >= 0) {
    ::dup2(quiet, STDIN_FILENO);
    ::dup2(quiet, STDOUT_FILENO);
  }
  const int words = ::memfd_create("musdex-x-words", MFD_CLOEXEC);
  ::dup2(words >= 0 ? words : quiet, STDERR_FILENO);
  int screen = 0, screens = 0;
  XAnswer::Kind kind = XAnswer::Unreachable;
  xcb_connection_t* c = xcb_connect(display, &screen);
  const int error = xcb_connection_has_error(c);
  if (!error) {
    screens = xcb_setup_roots_length(xcb_get_setup(c));
    kind = screen >= 0 && screen < screens ? XAnswer::Usable : XAnswer::NoSuchScreen;
  } else if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    kind = XAnswer::NoSuchScreen;
    int number = 0;
    char* host = nullptr;
    if (xcb_parse_display(display, &host, &number, &screen)) std::free(host);
  }
  char head[64];
  const int length = std::snprintf(head, sizeof head, "%d %d %d\n", static_cast<int>(kind), screen, screens);
  WriteAll(report, head, static_cast<size_t>(length));
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; words >= 0 && at < 65536 && (n = ::pread(words, buf, sizeof buf, at)) > 0; at += n)
    WriteAll(report, buf, static_cast<size_t>(n));
  ::close(report);
  while (kind == XAnswer::Usable) {
    const ssize_t r = ::read(release, buf, sizeof buf);
    if (r == 0 || (r < 0 && errno != EINTR)) break;
  }
  xcb_disconnect(c);
  ::_exit(0);
}

// One connection, given until `until` to answer.
XAnswer ConnectOnce(const std::string& display, std::chrono::steady_clock::time_point until) {
  int report[2], release[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return {};
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::close(release[1]);
    Connect(display.c_str(), parent, report[1], release[0]);
  }
  ::close(report[1]);
  ::close(release[0]);
  std::string text;
  bool ended = child > 0;
  while (ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{report[0], POLLIN, 0};
    const int ready = left.count() <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ended = false;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(report[0]);
  if (child > 0 && !ended) {
    // Given up on: nothing of it remains.
    ::kill(child, SIGKILL);
    Reap(child);
    ::close(release[1]);
    return {XAnswer::Silent, {}, 0, 0};
  }
  int kind = XAnswer::Unreachable, screen = 0, screens = 0;
  const size_t eol = text.find('\n');
  if (child < 0 || eol == std::string::npos ||
      std::sscanf(text.c_str(), "%d %d %d", &kind, &screen, &screens) != 3 || kind < XAnswer::Usable ||
      kind > XAnswer::Silent)
    kind = XAnswer::Unreachable;
  if (kind == XAnswer::Usable) {
    ReleaseHeld();
    held = {child, release[1]};
    qAddPreRoutine(ReleaseHeld);
    return {XAnswer::Usable, {}, 0, 0};
  }
  ::close(release[1]);
  if (child > 0) Reap(child);
  if (kind == XAnswer::NoSuchScreen) return {XAnswer::NoSuchScreen, {}, screen, screens};
  std::string said = eol == std::string::npos ? std::string() : text.substr(eol + 1);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  if (!said.empty()) return {XAnswer::Refused, said.substr(0, said.find('\n')), 0, 0};
  return {};
}

// Something accepts connections at this address (abstract when `abstract`).
bool UnixListens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool listens =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
  ::close(fd);
  return listens;
}

bool TcpListens(const std::string& host, int port, std::chrono::steady_clock::time_point until) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool listens = false;
  for (const addrinfo* a = found; a && !listens; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      listens = true;
    } else if (errno == EINPROGRESS) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      listens = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return listens;
}

// Something still listens where libxcb connects for this display: on this machine its abstract
// socket, its socket file, else TCP; elsewhere TCP.
bool XListens(const std::string& display, std::chrono::steady_clock::time_point until) {
  char* parsed = nullptr;
  int number = 0, screen = 0;
  if (!xcb_parse_display(display.c_str(), &parsed, &number, &screen)) return false;
  std::string host = parsed;
  std::free(parsed);
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (UnixListens(socket, true) || UnixListens(socket, false)) return true;
    if (!host.empty()) return false;
    host = "localhost";
  }
  return TcpListens(host, (6000 + number) & 0xffff, until);
}

}  // namespace

XAnswer AskX(const std::string& display, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  std::chrono::milliseconds pause{10};
  for (bool again = false;; again = true) {
    const XAnswer answer = ConnectOnce(display, until);
    // The bound ran out while it was asked again: it closed the connection, and that is told.
    if (again && answer.kind == XAnswer::Silent) return {};
    // A server that answered will answer the same again. One that closed the connection without an
    // answer while it still listens may have been resetting (an X server does when its last client
    // leaves, closing connections it has not answered yet): it is asked again.
    if (answer.kind != XAnswer::Unreachable || !XListens(display, until) ||
        std::chrono::steady_clock::now() + pause >= until)
      return answer;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(500));
  }
}

void Tell(const std::string& line) {
  std::fflush(stderr);
  const std::string text = line + "\n";
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

namespace {

std::string Errno(int error) {
  return std::strerror(error);
}

// Qt's KMS support opens the device its configuration names, else the first DRM card it finds.
std::string DrmMissing() {
  QString config = qEnvironmentVariable("QT_QPA_EGLFS_KMS_CONFIG");
  if (config.isEmpty()) config = qEnvironmentVariable("QT_QPA_KMS_CONFIG");
  std::string device;
  if (!config.isEmpty()) {
    QFile file(config);
    if (file.open(QIODevice::ReadOnly))
      device = QJsonDocument::fromJson(file.readAll())
                   .object()
                   .value(QStringLiteral("device"))
                   .toString()
                   .toStdString();
  }
  std::vector<std::string> cards;
  if (!device.empty()) {
    cards.push_back(device);
  } else if (DIR* dir = ::opendir("/dev/dri")) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.rfind("card", 0) == 0 &&
          name.find_first_not_of("0123456789", 4) == std::string::npos)
        cards.push_back("/dev/dri/" + name);
    }
    ::closedir(dir);
    std::sort(cards.begin(), cards.end());
  }
  if (cards.empty()) return "no DRM device in \"/dev/dri\"";
  int firstError = 0;
  for (const std::string& card : cards) {
    const int fd = ::open(card.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return {};
    }
    if (!firstError) firstError = errno;
  }
  return "the DRM device \"" + cards.front() + "\" cannot be opened (" + Errno(firstError) + ")";
}

// Qt's linuxfb opens the device its "fb=" option names, else /dev/fb0 or /dev/graphics/fb0,
// read-write where it may, else read-only.
std::string FramebufferMissing(const std::string& platform) {
  std::string device;
  for (size_t at = platform.find(':'); at != std::string::npos;) {
    const size_t end = platform.find(':', at + 1);
    const std::string option = platform.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (option.rfind("fb=", 0) == 0) device = option.substr(3);
    at = end;
  }
  if (device.empty()) {
    for (const char* known : {"/dev/fb0", "/dev/graphics/fb0"})
      if (device.empty() && ::access(known, F_OK) == 0) device = known;
    if (device.empty()) return "no framebuffer device at \"/dev/fb0\"";
  }
  int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the framebuffer device \"" + device + "\" cannot be opened (" + Errno(errno) + ")";
  fb_fix_screeninfo info{};
  const bool framebuffer = ::ioctl(fd, FBIOGET_FSCREENINFO, &info) == 0;
  ::close(fd);
  return framebuffer ? std::string() : "\"" + device + "\" is no framebuffer device";
}

}  // namespace

std::string DevicesMissing(const std::string& platform) {
  const std::string base = BaseName(platform);
  if (base == "linuxfb")
    return qEnvironmentVariableIntValue("QT_QPA_FB_DRM") != 0 ? DrmMissing() : FramebufferMissing(platform);
  if (base == "eglfs") {
    // Its other integrations (on X, say) are left to Qt.
    const QString integration = qEnvironmentVariable("QT_QPA_EGLFS_INTEGRATION");
    if (integration.isEmpty() || integration.startsWith(QStringLiteral("eglfs_kms"))) return DrmMissing();
  }
  return {};
}

Start CheckBeforeStart(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  Probes probes;
  probes.Installed = PlatformInstalled;
  probes.Wayland = WaylandListens;
  probes.X = [](const std::string& display) { return AskX(display, kXAnswerBound); };
  probes.Devices = DevicesMissing;
  return Decide(Environment::Current(), args, probes);
}

}  // namespace displaycheck
