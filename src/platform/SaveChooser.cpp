/*
 * Holds the one process-wide save chooser behind a mutex; reads return a copy, so a chooser is
 * never called while the lock is held.
 */
#include "platform/SaveChooser.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_lock;

SaveFileChooser& Installed() {
  static SaveFileChooser chooser;
  return chooser;
}

}  // namespace

SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser) {
  std::lock_guard lock(g_lock);
  SaveFileChooser previous = std::move(Installed());
  Installed() = std::move(chooser);
  return previous;
}

SaveFileChooser CurrentSaveFileChooser() {
  std::lock_guard lock(g_lock);
  return Installed();
}

}  // namespace platform
