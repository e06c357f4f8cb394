#include "platform/ShellOpener.h"

#include <atomic>

#include "platform/ProcessLauncher.h"

namespace platform {

namespace {

class XdgOpener : public ShellOpener {
 public:
  bool Open(const std::string& target) override {
    if (target.empty()) return false;
    // One argument, never through a shell; the name's bytes stay as they are.
    return LaunchProcess({"xdg-open", target});
  }
};

std::atomic<ShellOpener*> g_opener{nullptr};

ShellOpener& Current() {
  static XdgOpener builtin;
  ShellOpener* installed = g_opener.load();
  return installed ? *installed : builtin;
}

}  // namespace

ShellOpener* SetShellOpener(ShellOpener* opener) {
  return g_opener.exchange(opener);
}

bool ShellOpen(const std::string& target) {
  return Current().Open(target);
}

RecordingShellOpener::RecordingShellOpener() : previous_(SetShellOpener(this)) {}

RecordingShellOpener::~RecordingShellOpener() {
  SetShellOpener(previous_);
}

bool RecordingShellOpener::Open(const std::string& target) {
  opened_.push_back(target);
  return true;
}

}  // namespace platform
