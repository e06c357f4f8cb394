#pragma once
// Updater: the background thread of one update check. It fetches the update description file,
// shows the update window when the file brings something new, and carries out the user's choice:
// dismiss, ignore this update, or download it (with resume). Its state lives in the registry under
// the program's key, subkey "AutoUpdate".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "updater/Qorupdate.h"
#include "updater/Updateinfo.h"

class QorHTTP;
class TUpdateWin;

// "Software\...\Musdex" + "\AutoUpdate".
std::string AutoUpdateKeyPath(const UpdateParams* params);
// The automatic check's switch: true unless the key holds a readable "Enabled" of 0.
bool ReadUpdateEnabled(const std::string& keyPath);
void WriteUpdateEnabled(const std::string& keyPath, bool on);
// The stored ignored offer ("IgnoreVersion", "IgnoreBuild"); unknown when either cannot be read.
IgnoredOffer ReadIgnoredOffer(const std::string& keyPath);
// "LastMOTD", 0 when missing.
int32_t ReadLastMOTD(const std::string& keyPath);
void WriteLastMOTD(const std::string& keyPath, int32_t motd);
// The proxy for the update check: from the Internet Settings key ("http=" entry of ProxyServer when
// ProxyEnable is on) as "http://host:port", "" for none. When that key holds no setting at all, the
// environment's http_proxy for targetHost.
std::string ReadProxySettings(const char* targetHost);
// Internet Settings key read by ReadProxySettings.
extern const char* const kInternetSettingsKey;
// The user's language as a three-letter abbreviation ("ENU", "DEU", ...; "eng" when unknown).
std::string UserLanguageAbbreviation();
// UpdateUrl + "?lang=" (or "&lang=" when the URL has a query already) + the language.
std::string DescriptionRequestUrl(const char* updateUrl, const std::string& language);

// The automatic check's start delay, five seconds. A test sets one that only a stop can cut short
// within the test's bounds, so that no verdict hangs on how fast the machine is; returns the old one.
std::chrono::milliseconds SetAutomaticCheckDelay(std::chrono::milliseconds delay);

class Updater {
 public:
  // Starts the thread once every field is set.
  Updater(UpdateParams* params, int manual);
  // Stops and joins the thread (see Stop), then frees the window. Runs on the UI thread.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Asks the thread to stop: ends its start delay, its wait for the user (as Dismiss), a pending
  // call into the UI thread, and a running transfer (a partial download stays for a later resume).
  void Stop();
  // Waits until the thread has ended.
  void Join();
  // True once the check has ended (with or without showing anything).
  bool Finished() const { return finished_.load(); }

  UpdateParams* Params;
  int Manual;
  TUpdateWin* Window = nullptr;
  UpdateInfo Info;
  std::string KeyPath;
  std::atomic<int64_t> Received{0};
  std::atomic<int64_t> StartTime{0};
  QorHTTP* Http = nullptr;  // guarded by httpLock_

 private:
  void Execute(std::stop_token stop);
  void RunCheck(std::stop_token stop);
  bool ParseUpdateFile(const char* body, size_t length);
  void IgnoreUpdate();
  // The download after the start event; true when the user cancelled at the resume question.
  bool DownloadUpdate(std::stop_token stop);
  void OpenUpdateWin();
  void CloseUpdateWin(std::stop_token stop);
  void AbortTransfer();

  std::mutex httpLock_;
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};
