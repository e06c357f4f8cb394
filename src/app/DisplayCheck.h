#pragma once
// Whether the program can open a window, found out before the application object is made: Qt's
// platform plugin aborts the program with a core when it cannot open its display.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace displaycheck {

// What Qt reads to choose its platform and the X display.
struct Environment {
  std::optional<std::string> Display;         // DISPLAY
  std::optional<std::string> WaylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> QpaPlatform;     // QT_QPA_PLATFORM
  std::optional<std::string> SessionType;     // XDG_SESSION_TYPE
  static Environment Current();
};

// The platforms Qt tries, in order, each with its options ("xcb", "offscreen", "wayland:opt"):
// a -platform argument, else QT_QPA_PLATFORM, else the desktop's default.
std::vector<std::string> Platforms(const Environment& env, const std::vector<std::string>& args);

// The X display the xcb platform opens: a -display argument, else DISPLAY; empty when neither.
std::string XDisplay(const Environment& env, const std::vector<std::string>& args);

// Connects to an X display; true when it answered.
using XProbe = std::function<bool(const std::string& display)>;

// Empty when a window can be opened, or when the platform is one that cannot be checked here
// (anything but X); else the one line that says which display failed and how to run the program
// on a virtual one. args[0] is the program as started.
std::string Problem(const Environment& env, const std::vector<std::string>& args, const XProbe& probe);

// Problem() for this process with a real connection. A connection that succeeded is kept open
// until the application object has made its own, so that a virtual X server with no other client
// does not reset in between (it refuses connections while it resets).
std::string CheckBeforeStart(int argc, char** argv);

}  // namespace displaycheck
