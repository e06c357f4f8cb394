#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <algorithm>
#include <chrono>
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
  if (PrefersX(env, args)) return {"xcb"};
  // Qt tries Wayland first where a Wayland session or display is named.
  if (env.WaylandDisplay || env.SessionType == "wayland") return {"wayland", "xcb"};
  return {"xcb"};
}

std::string XDisplay(const Environment& env, const std::vector<std::string>& args) {
  if (const auto named = OptionValue(args, "display")) return *named;
  return env.Display.value_or("");
}

std::string Problem(const Environment& env, const std::vector<std::string>& args, const Probes& probes) {
  const std::string display = XDisplay(env, args);
  const std::string wayland =
      env.WaylandDisplay && !env.WaylandDisplay->empty() ? *env.WaylandDisplay : "wayland-0";
  std::vector<std::string> missing;
  bool triedX = false, xAnswered = false;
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
      if (!triedX) {
        triedX = true;
        if (probes.X(display)) return {};
        missing.push_back("the display \"" + display + "\" cannot be reached");
      }
      continue;
    }
    if (base.rfind("wayland", 0) == 0) {
      if (probes.Wayland(wayland)) return {};
      missing.push_back("no Wayland compositor at \"" + wayland + "\"");
      continue;
    }
    // Any other platform Qt has is left to Qt.
    return {};
  }
  if (!triedX && display.empty() &&
      std::find(missing.begin(), missing.end(), "DISPLAY is not set") == missing.end())
    missing.insert(missing.begin(), "DISPLAY is not set");
  else if (!triedX && !display.empty())
    xAnswered = probes.X(display);
  std::string why;
  for (const std::string& m : missing) why += (why.empty() ? "" : ", ") + m;
  const bool envNamed = !OptionValue(args, "platform") && env.QpaPlatform && !env.QpaPlatform->empty();
  const std::string advice =
      xAnswered ? "run it on that X display: " + CommandWithout(args, envNamed, "")
                : "run it under a virtual one: " + CommandWithout(args, envNamed, "xvfb-run -a ");
  return "musdex: no display to open a window on (" + why + "); " + advice;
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

}  // namespace

std::string CheckBeforeStart(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  Probes probes;
  probes.Installed = PlatformInstalled;
  probes.Wayland = WaylandListens;
  probes.X = [](const std::string& display) {
    // A virtual server resetting between clients refuses connections for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
      if (!xcb_connection_has_error(c)) {
        ReleaseHeld();
        held = c;
        qAddPreRoutine(ReleaseHeld);
        return true;
      }
      xcb_disconnect(c);
    }
    return false;
  };
  return Problem(Environment::Current(), args, probes);
}

}  // namespace displaycheck
