#pragma once
// Opening a web page or a document with the desktop's default application. The program and the
// update library share the installed opener; tests install a recording one.
#include <string>
#include <vector>

namespace platform {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Opens a URL exactly as encoded, or a file path; false when it could not be started.
  virtual bool Open(const std::string& target) = 0;
};

// Installs an opener (nullptr restores the built-in, which starts xdg-open detached); returns the
// previous (nullptr for the built-in).
ShellOpener* SetShellOpener(ShellOpener* opener);
bool ShellOpen(const std::string& target);

// For tests: records what it is asked to open and opens nothing; installs itself while it lives.
class RecordingShellOpener : public ShellOpener {
 public:
  RecordingShellOpener();
  ~RecordingShellOpener() override;
  RecordingShellOpener(const RecordingShellOpener&) = delete;
  RecordingShellOpener& operator=(const RecordingShellOpener&) = delete;
  bool Open(const std::string& target) override;
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;
  ShellOpener* previous_;
};

}  // namespace platform
