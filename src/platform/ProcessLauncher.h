#pragma once
// Starting another program (the external player, the desktop's opener) without a shell: a command
// template is split into arguments first, then "%s" is put in place in each argument, so that a
// file name with blanks, quotes or shell characters stays one argument, byte for byte. The program
// installs nothing; tests install a recording launcher.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments of a command line. Blanks (space, tab, line break) separate arguments outside
// double quotes. Inside double quotes a backslash before '"', '\', '`' or '$' stands for that
// character (the desktop's rule for command lines), any other backslash for itself; outside
// quotes a backslash before a blank, '"' or '\' stands for that character. Quotes may join text
// ("--file="%s"" is one argument); "" is an empty argument; an unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument with every "%s" replaced by value and "%%" by "%"; any other "%" stays as it is.
std::string FillArgument(std::string_view argument, std::string_view value);

// SplitCommandLine, then FillArgument with the path in each argument.
std::vector<std::string> CommandArguments(std::string_view commandTemplate, std::string_view path);

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts arguments[0] with the arguments and returns at once; false when it could not be started.
  virtual bool Start(const std::vector<std::string>& arguments) = 0;
};

// Installs a launcher (nullptr restores the system's); returns the previous (nullptr for the system's).
ProcessLauncher* SetProcessLauncher(ProcessLauncher* launcher);

// The system's way: the program (looked up in PATH when its name has no "/") runs in a session of
// its own, its standard input from /dev/null, with the program's environment; nobody waits for it
// and it leaves no zombie. False, with the reason, when it could not be executed.
bool StartDetached(const std::vector<std::string>& arguments, std::string* error = nullptr);

// Starts through the installed launcher.
bool LaunchProcess(const std::vector<std::string>& arguments);

// Starts the command template with the path for "%s"; an empty template starts nothing (false).
bool RunCommandTemplate(std::string_view commandTemplate, std::string_view path);

// For tests: records the argument lists it is asked to start and starts nothing; installs itself
// while it lives.
class RecordingProcessLauncher : public ProcessLauncher {
 public:
  RecordingProcessLauncher();
  ~RecordingProcessLauncher() override;
  RecordingProcessLauncher(const RecordingProcessLauncher&) = delete;
  RecordingProcessLauncher& operator=(const RecordingProcessLauncher&) = delete;
  bool Start(const std::vector<std::string>& arguments) override;
  const std::vector<std::vector<std::string>>& Started() const { return started_; }
  // What Start answers (true unless a test wants a failing start).
  bool answer = true;

 private:
  std::vector<std::vector<std::string>> started_;
  ProcessLauncher* previous_;
};

}  // namespace platform
