#pragma once
// Whether the program can open a window, found out before the application object is made: Qt's
// platform plugin aborts the program with a core when it cannot open its display.
#include <chrono>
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

// The platforms tried, in order, each with its options ("xcb", "offscreen", "wayland:opt"): a
// -platform argument, else QT_QPA_PLATFORM, else X where an X display is named (the program asks Qt
// for it: window placement needs X) and then Wayland where a Wayland session or display is named,
// else the desktop's default.
std::vector<std::string> Platforms(const Environment& env, const std::vector<std::string>& args);

// True when the program chooses the platform for Qt, X first: an X display is named and neither a
// -platform argument nor QT_QPA_PLATFORM names a platform.
bool PrefersX(const Environment& env, const std::vector<std::string>& args);

// The X display the xcb platform opens: a -display argument, else DISPLAY; empty when neither.
std::string XDisplay(const Environment& env, const std::vector<std::string>& args);

// How long an X server is given to answer a connection: a server that accepts it and says
// nothing would hold the start for ever.
constexpr std::chrono::seconds kXAnswerBound{5};

// What an X display answered to a connection.
struct XAnswer {
  enum Kind { Usable, Unreachable, Refused, NoSuchScreen, Silent } kind = Unreachable;
  std::string reason;  // Refused: the server's reason, as it gave it
  int screen = 0;      // NoSuchScreen: the screen named, and how many the server has (0: not known)
  int screens = 0;
};

// What the check asks of the system.
struct Probes {
  std::function<bool(const std::string& platform)> Installed;  // this Qt has the platform plugin
  std::function<XAnswer(const std::string& display)> X;        // a connection to the X display
  std::function<bool(const std::string& display)> Wayland;     // a compositor listens there
  // What a platform (with its options) that draws on a device of this machine lacks to start;
  // empty when nothing is missing or the platform needs no device.
  std::function<std::string(const std::string& platform)> Devices;
};

struct Start {
  // Empty when a window can be opened, or when the platform is one that cannot be checked here;
  // else the one line that says what is missing and how to run the program, printable as it
  // stands whatever the environment and the servers said.
  std::string Problem;
  // The one platform, with its options, the program hands to Qt, so that Qt tries nothing the
  // check found unusable.
  std::string Platform;
};

// args[0] is the program as started.
Start Decide(const Environment& env, const std::vector<std::string>& args, const Probes& probes);

// Decide() for this process with real probes; what libxcb would print of a refusal is kept from
// the terminal (the line says it). A connection to X that succeeded is kept open
// until the application object has made its own, so that a virtual X server with no other client
// does not reset in between (it refuses connections while it resets).
Start CheckBeforeStart(int argc, char** argv);

// The X display, given `bound` to answer; a connection that succeeded is held as
// CheckBeforeStart() says. A refusal is told at once; a connection closed before any answer while
// the display still listens is asked again within the bound. Standard error is never the
// connection's: it is made in a child process, ended when the bound is over.
XAnswer AskX(const std::string& display, std::chrono::milliseconds bound);

// What a platform lacks on this machine (the Devices probe).
std::string DevicesMissing(const std::string& platform);

// Writes the line to standard error, whole.
void Tell(const std::string& line);

}  // namespace displaycheck
