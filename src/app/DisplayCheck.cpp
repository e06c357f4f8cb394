#include "app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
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

// The same command under a virtual X server, without the options that would name another display.
std::string VirtualCommand(const std::vector<std::string>& args) {
  std::string command = "xvfb-run -a " + ShellWord(args.empty() ? std::string("musdex") : args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    if ((IsOption(args[i], "display") || IsOption(args[i], "platform")) && i + 1 < args.size()) {
      ++i;
      continue;
    }
    command += " " + ShellWord(args[i]);
  }
  return command;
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

std::vector<std::string> Platforms(const Environment& env, const std::vector<std::string>& args) {
  if (const auto named = OptionValue(args, "platform")) return SplitList(*named);
  if (env.QpaPlatform && !env.QpaPlatform->empty()) return SplitList(*env.QpaPlatform);
  // Depending on its version, Qt prefers Wayland where a Wayland session or display is named.
  if ((env.WaylandDisplay && !env.WaylandDisplay->empty()) || env.SessionType == "wayland")
    return {"wayland", "xcb"};
  return {"xcb"};
}

std::string XDisplay(const Environment& env, const std::vector<std::string>& args) {
  if (const auto named = OptionValue(args, "display")) return *named;
  return env.Display.value_or("");
}

std::string Problem(const Environment& env, const std::vector<std::string>& args, const XProbe& probe) {
  const std::string display = XDisplay(env, args);
  bool triedX = false;
  for (const std::string& platform : Platforms(env, args)) {
    // Only X is checked; any other platform is left to Qt.
    if (platform.substr(0, platform.find(':')) != "xcb") return {};
    if (display.empty()) continue;
    if (!triedX && probe(display)) return {};
    triedX = true;
  }
  const std::string why =
      display.empty() ? "DISPLAY is not set" : "the display \"" + display + "\" cannot be reached";
  return "musdex: no display to open a window on (" + why +
         "); run it under a virtual one: " + VirtualCommand(args);
}

std::string CheckBeforeStart(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const XProbe connect = [](const std::string& display) {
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
  return Problem(Environment::Current(), args, connect);
}

}  // namespace displaycheck
