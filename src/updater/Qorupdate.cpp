#include "updater/Qorupdate.h"

#include <new>

#include "updater/Allocator.h"
#include "updater/Updater.h"

namespace {

// The library's load and unload steps: the locked heap's lock lives as long as the library.
__attribute__((constructor)) void LibraryAttach() {
  try {
    InitAllocator();
  } catch (...) {
    // Nothing can be raised out of a load; the heap still works without its lock object.
  }
}

__attribute__((destructor)) void LibraryDetach() {
  CleanupAllocator();
}

}  // namespace

extern "C" {

QORUPDATE_API void QUPD_CheckUpdate(UpdateParams* params, int manual) {
  if (!params) return;
  QUPD_CleanUp(params);
  try {
    params->Worker = new Updater(params, manual);
  } catch (...) {
    params->Worker = nullptr;  // no thread: the check is simply not made
  }
}

QORUPDATE_API void QUPD_CleanUp(UpdateParams* params) {
  if (!params || !params->Worker) return;
  delete params->Worker;  // stops it (ending a wait or a download), joins it, frees its window
  params->Worker = nullptr;
}

QORUPDATE_API void QUPD_EnableUpdate(UpdateParams* params, bool on) {
  if (!params) return;
  WriteUpdateEnabled(AutoUpdateKeyPath(params), on);
}

QORUPDATE_API bool QUPD_IsEnabled(UpdateParams* params) {
  if (!params) return true;
  return ReadUpdateEnabled(AutoUpdateKeyPath(params));
}

}  // extern "C"
