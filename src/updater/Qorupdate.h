#pragma once
// The whole outside face of the update library libQorUpdate.so: the parameter block the program
// fills and owns, and the four exported functions. Usable from C and C++.
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
class Updater;
extern "C" {
#else
typedef struct Updater Updater;
#endif

#if defined(QORUPDATE_BUILDING)
#define QORUPDATE_API __attribute__((visibility("default")))
#else
#define QORUPDATE_API
#endif

// Filled and owned by the program, zeroed before filling. The block and the texts it points to must
// stay valid and unchanged from the first QUPD_CheckUpdate until QUPD_CleanUp has returned; the
// library copies none of them and writes back only Worker.
typedef struct UpdateParams {
  const char* ProductName;  // shown after " - " in the update window's caption
  const char* UpdateUrl;    // absolute HTTP URL of the update description file
  uint32_t Version;         // major << 16 | minor
  uint32_t Build;           // release << 16 | build
  const char* SiteUrl;      // opened by "Visit the site"
  const char* RegistryKey;  // the program's key, e.g. "Software\\VodAvireved\\Musdex"
  Updater* Worker;          // the running update check, or null; written only by the library
} UpdateParams;

// Ends any previous check as QUPD_CleanUp does, then starts a new one (manual: 1 asked for by the
// user, 0 the automatic check at start-up). Returns at once.
QORUPDATE_API void QUPD_CheckUpdate(UpdateParams* params, int manual);
// Stops, joins and frees the running check (aborting a download in progress); nothing when none.
QORUPDATE_API void QUPD_CleanUp(UpdateParams* params);
// Turns the automatic check at program start on or off.
QORUPDATE_API void QUPD_EnableUpdate(UpdateParams* params, bool on);
// Whether the automatic check is on; every failure reads as on.
QORUPDATE_API bool QUPD_IsEnabled(UpdateParams* params);

#ifdef __cplusplus
}
#endif
