/*
 * Routes each open request through one process-wide opener: the installed one, else a built-in
 * that passes the target to xdg-open as one argument. RecordingShellOpener installs itself when
 * made and restores the previous opener when destroyed, so nested ones must end in reverse order.
 */
#include "platform/ShellOpener.h"

#include <atomic>

namespace platform {

namespace {

class XdgOpener : public ShellOpener {
 public:
  bool Open(const std::string& target, std::string& failure, const StartFailed& failed) override {
    if (target.empty()) {
      failure = "There is nothing to open";
      return false;
    }
    // The opener would take such a target for one of its options.
    if (target[0] == '-') {
      failure = "\"" + target + "\" was not handed to \"xdg-open\": it would be taken for an option";
      return false;
    }
    // One argument, never through a shell; the name's bytes stay as they are.
    return LaunchProcess({"xdg-open", target}, &failure, failed);
  }
};

// Null selects the built-in; the pointer is not owned, so an installed opener must outlive its
// installation.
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

bool ShellOpen(const std::string& target, std::string* failure, const StartFailed& failed) {
  std::string why;
  if (Current().Open(target, why, failed)) return true;
  // An opener that failed without saying why still yields a message naming the target.
  if (failure) *failure = why.empty() ? "\"" + target + "\" could not be opened" : why;
  return false;
}

bool ShellOpenOrTell(const std::string& target) {
  StartReport report;
  const bool opened = report.Open(target);
  report.Tell();
  return opened;
}

RecordingShellOpener::RecordingShellOpener() : previous_(SetShellOpener(this)) {}

RecordingShellOpener::~RecordingShellOpener() {
  SetShellOpener(previous_);
}

// Every target is recorded, refused ones too.
bool RecordingShellOpener::Open(const std::string& target, std::string& why, const StartFailed&) {
  opened_.push_back(target);
  if (!answer) why = failure;
  return answer;
}

}  // namespace platform
