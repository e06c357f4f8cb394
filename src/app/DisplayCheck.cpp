#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
    case XAnswer::Refused: {
      // The server's words reach a terminal: no control characters, and not without end.
      constexpr size_t kLongest = 200;
      std::string reason, lower;
      for (const char c : answer.reason.substr(0, kLongest)) {
        const auto u = static_cast<unsigned char>(c);
        reason += u < 0x20 || u == 0x7f ? '?' : c;
        lower += static_cast<char>(std::tolower(u));
      }
      if (answer.reason.size() > kLongest) reason += "...";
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
  const bool prefersX = PrefersX(env, args);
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
        if (x->kind == XAnswer::Usable) return {{}, prefersX ? "xcb" : ""};
        missing.push_back(XProblem(display, *x));
      }
      continue;
    }
    if (base.rfind("wayland", 0) == 0) {
      // Where the program chose X first, it names Wayland too, or Qt would try X again.
      if (probes.Wayland(wayland)) return {{}, prefersX ? "wayland" : ""};
      missing.push_back("no Wayland compositor at \"" + wayland + "\"");
      continue;
    }
    // Any other platform Qt has is left to Qt.
    return {};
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
  return {"musdex: no display to open a window on (" + why + "); " + advice, {}};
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

// What is written to standard error while it lives is kept, not shown.
class StderrKept {
 public:
  StderrKept() {
    std::fflush(stderr);
    file_ = ::memfd_create("musdex-stderr", MFD_CLOEXEC);
    saved_ = file_ >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (saved_ < 0 || ::dup2(file_, STDERR_FILENO) < 0) Restore();
  }
  ~StderrKept() { Restore(); }
  StderrKept(const StderrKept&) = delete;
  StderrKept& operator=(const StderrKept&) = delete;
  // What was written, restoring standard error.
  std::string Text() {
    std::string text;
    if (file_ < 0) return text;
    std::fflush(stderr);
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(file_, buf, sizeof buf, at)) > 0 && text.size() < 65536) {
      text.append(buf, static_cast<size_t>(n));
      at += n;
    }
    Restore();
    return text;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    if (file_ >= 0) ::close(file_);
    saved_ = file_ = -1;
  }
  int file_ = -1;
  int saved_ = -1;
};

XAnswer ProbeX(const std::string& display) {
  // A virtual server resetting between clients refuses connections for a moment.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int screen = 0;
    StderrKept kept;
    // libxcb writes a server's refusal to standard error itself.
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    std::string said = kept.Text();
    if (!xcb_connection_has_error(c)) {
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
    const int error = xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
      int number = 0, named = screen;
      char* host = nullptr;
      if (xcb_parse_display(display.c_str(), &host, &number, &named)) std::free(host);
      return {XAnswer::NoSuchScreen, {}, named, 0};
    }
    // A server that answered and refused will refuse again.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
      said.pop_back();
    if (!said.empty()) {
      const size_t line = said.find('\n');
      return {XAnswer::Refused, said.substr(0, line), 0, 0};
    }
  }
  return {};
}

}  // namespace

Start CheckBeforeStart(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  Probes probes;
  probes.Installed = PlatformInstalled;
  probes.Wayland = WaylandListens;
  probes.X = ProbeX;
  return Decide(Environment::Current(), args, probes);
}

}  // namespace displaycheck
