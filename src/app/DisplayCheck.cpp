#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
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

// A connection that succeeded, closed once the application object holds its own.
xcb_connection_t* held = nullptr;

void ReleaseHeld() {
  if (held) xcb_disconnect(held);
  held = nullptr;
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

// libxcb writes a server's refusal to standard error itself. While connections are made, standard
// error goes to a file; the terminal's is kept aside, and Tell() writes there.
std::mutex terminalLock;
int terminal = -1;  // the terminal's standard error while ours is kept
int kept = -1;      // the file standard error goes to meanwhile
int keepers = 0;    // connections being made, or given up on and not yet returned

// Where in the file this connection's words begin; -1 when standard error could not be kept.
off_t KeepStderr() {
  std::lock_guard<std::mutex> lock(terminalLock);
  if (keepers == 0) {
    std::fflush(stderr);
    kept = ::memfd_create("musdex-stderr", MFD_CLOEXEC);
    terminal = kept < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal < 0 || ::dup2(kept, STDERR_FILENO) < 0) {
      if (terminal >= 0) ::close(terminal);
      if (kept >= 0) ::close(kept);
      terminal = kept = -1;
      return -1;
    }
  }
  ++keepers;
  std::fflush(stderr);
  return ::lseek(kept, 0, SEEK_END);
}

// What was written to standard error since `from`; back to the terminal when no other
// connection keeps it.
std::string RestoreStderr(off_t from) {
  std::lock_guard<std::mutex> lock(terminalLock);
  std::string text;
  if (from < 0) return text;
  std::fflush(stderr);
  char buf[4096];
  ssize_t n;
  while ((n = ::pread(kept, buf, sizeof buf, from)) > 0 && text.size() < 65536) {
    text.append(buf, static_cast<size_t>(n));
    from += n;
  }
  if (--keepers == 0) {
    ::dup2(terminal, STDERR_FILENO);
    ::close(terminal);
    ::close(kept);
    terminal = kept = -1;
  }
  return text;
}

// A connection made on a thread of its own, so that a server that never answers costs the bound
// and no more; the thread outlives a connection given up on, and only when xcb_connect() has
// returned, however late, can standard error go back to the terminal.
struct Connecting {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool givenUp = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
  off_t from = -1;  // its words in the kept standard error
};

}  // namespace

XAnswer AskX(const std::string& display, std::chrono::milliseconds bound) {
  auto connecting = std::make_shared<Connecting>();
  connecting->from = KeepStderr();
  try {
    std::thread([connecting, display] {
      // A server that closes the connection before the request is written: the write fails
      // instead of ending the program.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      int screen = 0;
      xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
      std::lock_guard<std::mutex> lock(connecting->lock);
      if (connecting->givenUp) {
        xcb_disconnect(c);
        RestoreStderr(connecting->from);
        return;
      }
      connecting->connection = c;
      connecting->screen = screen;
      connecting->done = true;
      connecting->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    RestoreStderr(connecting->from);
    return {};
  }
  {
    std::unique_lock<std::mutex> lock(connecting->lock);
    if (!connecting->ended.wait_for(lock, bound, [&] { return connecting->done; })) {
      connecting->givenUp = true;
      return {XAnswer::Silent, {}, 0, 0};
    }
  }
  std::string said = RestoreStderr(connecting->from);
  xcb_connection_t* c = connecting->connection;
  const int screen = connecting->screen;
  const int error = xcb_connection_has_error(c);
  if (!error) {
    const int screens = xcb_setup_roots_length(xcb_get_setup(c));
    if (screen < 0 || screen >= screens) {
      xcb_disconnect(c);
      return {XAnswer::NoSuchScreen, {}, screen, screens};
    }
    ReleaseHeld();
    held = c;
    qAddPreRoutine(ReleaseHeld);
    return {XAnswer::Usable, {}, 0, 0};
  }
  xcb_disconnect(c);
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    int number = 0, named = screen;
    char* host = nullptr;
    if (xcb_parse_display(display.c_str(), &host, &number, &named)) std::free(host);
    return {XAnswer::NoSuchScreen, {}, named, 0};
  }
  // A server that answered and refused will refuse again, and one that closed the connection
  // before an answer is as good as unreachable: neither is asked again.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  if (!said.empty()) return {XAnswer::Refused, said.substr(0, said.find('\n')), 0, 0};
  return {};
}

void Tell(const std::string& line) {
  std::lock_guard<std::mutex> lock(terminalLock);
  std::fflush(stderr);
  const std::string text = line + "\n";
  const int fd = terminal >= 0 ? terminal : STDERR_FILENO;
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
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
