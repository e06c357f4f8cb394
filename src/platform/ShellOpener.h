#pragma once
// Opening a web page or a document with the desktop's default application. The program and the
// update library share the installed opener; tests install a recording one.
#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"

namespace platform {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Opens a URL exactly as encoded, or a file path. False, with what failed (the program and the
  // reason) in `failure`, when it could not be started; `failed` hears of a failure found later.
  virtual bool Open(const std::string& target, std::string& failure, const StartFailed& failed) = 0;
};

// Installs an opener (nullptr restores the built-in, which starts xdg-open through the process
// launcher and watches it for its own failures a short while); returns the previous (nullptr for
// the built-in).
ShellOpener* SetShellOpener(ShellOpener* opener);
bool ShellOpen(const std::string& target, std::string* failure = nullptr, const StartFailed& failed = {});
// ShellOpen for a command of its own: a failure is told to the person, once.
bool ShellOpenOrTell(const std::string& target);

// For tests: records what it is asked to open and opens nothing; installs itself while it lives.
class RecordingShellOpener : public ShellOpener {
 public:
  RecordingShellOpener();
  ~RecordingShellOpener() override;
  RecordingShellOpener(const RecordingShellOpener&) = delete;
  RecordingShellOpener& operator=(const RecordingShellOpener&) = delete;
  bool Open(const std::string& target, std::string& failure, const StartFailed& failed) override;
  const std::vector<std::string>& Opened() const { return opened_; }
  // What Open answers (true unless a test wants a failing start), and what failed then.
  bool answer = true;
  std::string failure = "\"xdg-open\" could not be started: refused by the test";

 private:
  std::vector<std::string> opened_;
  ShellOpener* previous_;
};

}  // namespace platform
