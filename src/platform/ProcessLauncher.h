#pragma once
// Starting another program (the external player, the desktop's opener) without a shell: a command
// template is split into arguments first, then "%s" is put in place in each argument, so that a
// file name with blanks, quotes or shell characters stays one argument, byte for byte. The program
// installs nothing; tests install a recording launcher.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prompts.h"

namespace platform {

// The arguments of a command line. Blanks (space, tab, line break) separate arguments outside
// double quotes. Inside double quotes a backslash before '"', '\', '`' or '$' stands for that
// character (the desktop's rule for command lines), any other backslash for itself; outside
// quotes a backslash before a blank, '"' or '\' stands for that character. Quotes may join text
// ("--file="%s"" is one argument); "" is an empty argument; an unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// SplitCommandLine with each character of an argument marked by whether it stood in quotes; ""
// gives an argument with no character.
struct ArgumentChar {
  char c;
  bool quoted;
};
using MarkedArgument = std::vector<ArgumentChar>;
std::vector<MarkedArgument> SplitCommandLineMarked(std::string_view commandLine);

// The command line that SplitCommandLine splits into exactly these arguments: an argument that
// is empty or holds a blank, '"' or '\\' in double quotes, the rest as they are.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The argument with every "%s" replaced by value and "%%" by "%"; any other "%" stays as it is.
std::string FillArgument(std::string_view argument, std::string_view value);

// SplitCommandLine, then FillArgument with the path in each argument.
std::vector<std::string> CommandArguments(std::string_view commandTemplate, std::string_view path);

// Hears of a failure that shows only once a started program has ended (the desktop's opener that
// found no application for its target); called on the thread that started it, from its event loop.
using StartFailed = std::function<void(const std::string& reason)>;

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts arguments[0] with the arguments and returns at once. False, with the reason in `error`,
  // when it could not be started; `failed` (may be empty) hears of a failure found later.
  virtual bool Start(const std::vector<std::string>& arguments, std::string& error,
                     const StartFailed& failed) = 0;
};

// Installs a launcher (nullptr restores the system's); returns the previous (nullptr for the system's).
ProcessLauncher* SetProcessLauncher(ProcessLauncher* launcher);

// The system's way: the program (looked up in PATH when its name has no "/") runs in a session of
// its own, its standard input from /dev/null, with the program's environment; nobody waits for it
// and it leaves no zombie. False, with the reason, when it could not be executed.
bool StartDetached(const std::vector<std::string>& arguments, std::string* error = nullptr);

// StartDetached for a program whose exit status says whether it did its work: `ended` gets its wait
// status, from this thread's event loop, when it ends within `window`. After the window it is no
// longer watched and is reaped quietly (no descriptor, no child kept for it). Without an event loop
// to watch it from (no application object, or another thread), or while kMaxWatchedStarts are
// watched already, it is started as StartDetached and `ended` never runs.
bool StartWatched(const std::vector<std::string>& arguments, std::string* error,
                  std::function<void(int waitStatus)> ended, std::chrono::milliseconds window);
inline constexpr int kMaxWatchedStarts = 8;
// The starts being watched now.
int WatchedStarts();

// How long the desktop's opener is watched for its own failures (it finds no application within a
// second or two; later its exit status may be the application's). Tests shorten it; returns the
// previous length.
std::chrono::milliseconds OpenerWatchWindow();
std::chrono::milliseconds SetOpenerWatchWindow(std::chrono::milliseconds window);

// Starts through the installed launcher. On failure, `failure` (when given) says what failed, naming
// the program and the reason; `failed` hears the same of a failure found later.
bool LaunchProcess(const std::vector<std::string>& arguments, std::string* failure = nullptr,
                   const StartFailed& failed = {});

// Starts the command template with the path for "%s". Refused, with the reason: a template that is
// empty, names no program or has no "%s", and a path that is not absolute (the program could take
// it for an option).
bool RunCommandTemplate(std::string_view commandTemplate, std::string_view path,
                        std::string* failure = nullptr, const StartFailed& failed = {});

// The starts of one command. Whatever fails is told, once: what failed at once in one message when
// the command calls Tell(), what fails only later (the opener's own failure) as soon as it is known,
// in a message of its own when the command has told already.
class StartReport {
 public:
  StartReport();
  ~StartReport();
  StartReport(const StartReport&) = delete;
  StartReport& operator=(const StartReport&) = delete;
  bool Run(std::string_view commandTemplate, std::string_view path);
  bool Open(const std::string& target);
  // Something else of the command that failed.
  void Add(const std::string& failure);
  void Tell();
  // The message as it stands; no text when nothing failed that is not told yet.
  ListMessage Message() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// For tests: records the argument lists it is asked to start and starts nothing; installs itself
// while it lives.
class RecordingProcessLauncher : public ProcessLauncher {
 public:
  RecordingProcessLauncher();
  ~RecordingProcessLauncher() override;
  RecordingProcessLauncher(const RecordingProcessLauncher&) = delete;
  RecordingProcessLauncher& operator=(const RecordingProcessLauncher&) = delete;
  bool Start(const std::vector<std::string>& arguments, std::string& error,
             const StartFailed& failed) override;
  const std::vector<std::vector<std::string>>& Started() const { return started_; }
  // Tells every start so far that it answered true that its program failed after it had started.
  void FailLater(const std::string& reason);
  // What Start answers (true unless a test wants a failing start), and the reason it gives then.
  bool answer = true;
  std::string reason = "refused by the test";

 private:
  std::vector<std::vector<std::string>> started_;
  std::vector<StartFailed> laters_;
  ProcessLauncher* previous_;
};

}  // namespace platform
