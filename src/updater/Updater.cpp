/*
 * Runs one update check on a thread of its own and keeps the check's small state in the registry.
 * The constructor starts a jthread that runs Execute, which calls RunCheck. RunCheck may first
 * wait out the start delay, then creates a QorHTTP client under httpLock_ and fetches the
 * description file with a language parameter. It parses the file against the stored last MOTD and
 * ignored offer, and, when there is something to show, opens TUpdateWin through RunOnUiThread and
 * loops on Info.Events, whose buttons it answers. Stop ends every wait through the stop token and
 * cancels the client under the same lock; the registry helpers swallow every exception and fall
 * back to a default.
 */
#include "updater/Updater.h"

#include <QApplication>
#include <QLocale>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "platform/UiCall.h"
#include "updater/NetUtils.h"
#include "updater/Parseurl.h"
#include "updater/QorHTTP.h"
#include "updater/Updatewin.h"

namespace fs = std::filesystem;

const char* const kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

namespace {

// Milliseconds. It is atomic because SetAutomaticCheckDelay may change it while a worker reads it
// at the start of its wait.
std::atomic<int64_t> g_checkDelayMs{5000};

constexpr const char* kCaption = "AutoUpdate";
constexpr const char* kResumeQuestion = "The destination file already exists.\nShould I try to resume?";
constexpr const char* kDownloadError = "An error occurred while retrieving the update.";

// Whole seconds since the epoch. StartTime and the progress "now" both come from here, so elapsed
// time and speed move in steps of one second.
int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// With no params or no key, the path is just "\AutoUpdate". For example, "Software\\X" becomes
// "Software\\X\\AutoUpdate".
std::string AutoUpdateKeyPath(const UpdateParams* params) {
  const char* key = params && params->RegistryKey ? params->RegistryKey : "";
  return std::string(key) + "\\AutoUpdate";
}

// A key that cannot be opened, or any exception, reads as on; only a readable value of 0 turns the
// check off.
bool ReadUpdateEnabled(const std::string& keyPath) {
  try {
    platform::Registry reg;
    if (!reg.OpenKey(keyPath, false)) return true;
    return reg.ReadInteger("Enabled") != 0;
  } catch (...) {
    return true;
  }
}

// The key is opened with creation allowed, so the first write makes it; a failure is dropped
// without a word.
void WriteUpdateEnabled(const std::string& keyPath, bool on) {
  try {
    platform::Registry reg;
    if (reg.OpenKey(keyPath, true)) reg.WriteInteger("Enabled", on ? 1 : 0);
  } catch (...) {
  }
}

// known becomes true only after both reads succeed; an exception from either leaves the default,
// unknown offer. The values are stored as signed integers and cast back, so every 32-bit pair
// written by IgnoreUpdate reads back bit for bit.
IgnoredOffer ReadIgnoredOffer(const std::string& keyPath) {
  IgnoredOffer ignored;
  try {
    platform::Registry reg;
    if (!reg.OpenKey(keyPath, false)) return ignored;
    const uint32_t version = static_cast<uint32_t>(reg.ReadInteger("IgnoreVersion"));
    const uint32_t build = static_cast<uint32_t>(reg.ReadInteger("IgnoreBuild"));
    ignored = {true, version, build};
  } catch (...) {
  }
  return ignored;
}

// A missing key or any exception gives 0, so every in-range MOTD block numbered 1 or more is still
// new.
int32_t ReadLastMOTD(const std::string& keyPath) {
  try {
    platform::Registry reg;
    if (reg.OpenKey(keyPath, false)) return reg.ReadInteger("LastMOTD");
  } catch (...) {
  }
  return 0;
}

// Opened with creation allowed; called after every parse with the number the parser left in
// Info.Motd.
void WriteLastMOTD(const std::string& keyPath, int32_t motd) {
  try {
    platform::Registry reg;
    if (reg.OpenKey(keyPath, true)) reg.WriteInteger("LastMOTD", motd);
  } catch (...) {
  }
}

std::string ReadProxySettings(const char* targetHost) {
  try {
    platform::Registry reg;
    if (!reg.OpenKey(kInternetSettingsKey, false) ||
        (!reg.ValueExists("ProxyEnable") && !reg.ValueExists("ProxyServer")))
      return ProxyFromEnvironment(targetHost);  // the hive holds no proxy setting at all
    const std::string server = reg.ReadString("ProxyServer");
    if (!reg.ReadBool("ProxyEnable") || server.empty()) return "";
    const size_t entry = server.find("http=");
    if (entry == std::string::npos) return "";  // one proxy for every protocol: not used
    std::string proxy = server.substr(entry + 5);
    if (size_t end = proxy.find(';'); end != std::string::npos) proxy.resize(end);
    return "http://" + proxy;
  } catch (...) {
    return "";
  }
}

// The table is scanned in order, so a territory-specific entry must come before its language's
// AnyTerritory entry. For example, English in Canada meets "ENC" before the "ENU" fallback, while
// English in India falls through to "ENU".
std::string UserLanguageAbbreviation() {
  struct Entry {
    QLocale::Language language;
    QLocale::Territory territory;  // AnyTerritory: the language's usual form
    const char* code;
  };
  static const Entry table[] = {
      {QLocale::English, QLocale::UnitedStates, "ENU"},
      {QLocale::English, QLocale::UnitedKingdom, "ENG"},
      {QLocale::English, QLocale::Australia, "ENA"},
      {QLocale::English, QLocale::Canada, "ENC"},
      {QLocale::English, QLocale::NewZealand, "ENZ"},
      {QLocale::English, QLocale::Ireland, "ENI"},
      {QLocale::English, QLocale::SouthAfrica, "ENS"},
      {QLocale::English, QLocale::AnyTerritory, "ENU"},
      {QLocale::German, QLocale::Austria, "DEA"},
      {QLocale::German, QLocale::Switzerland, "DES"},
      {QLocale::German, QLocale::AnyTerritory, "DEU"},
      {QLocale::French, QLocale::Belgium, "FRB"},
      {QLocale::French, QLocale::Canada, "FRC"},
      {QLocale::French, QLocale::Switzerland, "FRS"},
      {QLocale::French, QLocale::AnyTerritory, "FRA"},
      {QLocale::Spanish, QLocale::Mexico, "ESM"},
      {QLocale::Spanish, QLocale::AnyTerritory, "ESN"},
      {QLocale::Italian, QLocale::Switzerland, "ITS"},
      {QLocale::Italian, QLocale::AnyTerritory, "ITA"},
      {QLocale::Dutch, QLocale::Belgium, "NLB"},
      {QLocale::Dutch, QLocale::AnyTerritory, "NLD"},
      {QLocale::Portuguese, QLocale::Brazil, "PTB"},
      {QLocale::Portuguese, QLocale::AnyTerritory, "PTG"},
      {QLocale::Swedish, QLocale::AnyTerritory, "SVE"},
      {QLocale::Danish, QLocale::AnyTerritory, "DAN"},
      {QLocale::NorwegianBokmal, QLocale::AnyTerritory, "NOR"},
      {QLocale::Finnish, QLocale::AnyTerritory, "FIN"},
      {QLocale::Polish, QLocale::AnyTerritory, "PLK"},
      {QLocale::Czech, QLocale::AnyTerritory, "CSY"},
      {QLocale::Slovak, QLocale::AnyTerritory, "SKY"},
      {QLocale::Slovenian, QLocale::AnyTerritory, "SLV"},
      {QLocale::Croatian, QLocale::AnyTerritory, "HRV"},
      {QLocale::Hungarian, QLocale::AnyTerritory, "HUN"},
      {QLocale::Romanian, QLocale::AnyTerritory, "ROM"},
      {QLocale::Bulgarian, QLocale::AnyTerritory, "BGR"},
      {QLocale::Russian, QLocale::AnyTerritory, "RUS"},
      {QLocale::Ukrainian, QLocale::AnyTerritory, "UKR"},
      {QLocale::Greek, QLocale::AnyTerritory, "ELL"},
      {QLocale::Turkish, QLocale::AnyTerritory, "TRK"},
      {QLocale::Hebrew, QLocale::AnyTerritory, "HEB"},
      {QLocale::Arabic, QLocale::AnyTerritory, "ARA"},
      {QLocale::Japanese, QLocale::AnyTerritory, "JPN"},
      {QLocale::Korean, QLocale::AnyTerritory, "KOR"},
      {QLocale::Chinese, QLocale::Taiwan, "CHT"},
      {QLocale::Chinese, QLocale::HongKong, "ZHH"},
      {QLocale::Chinese, QLocale::AnyTerritory, "CHS"},
      {QLocale::Catalan, QLocale::AnyTerritory, "CAT"},
  };
  const QLocale locale = QLocale::system();
  for (const Entry& e : table) {
    if (e.language == locale.language() &&
        (e.territory == QLocale::AnyTerritory || e.territory == locale.territory()))
      return e.code;
  }
  // A language absent from the table.
  return "eng";
}

std::string DescriptionRequestUrl(const char* updateUrl, const std::string& language) {
  std::string url = updateUrl ? updateUrl : "";
  url += url.find('?') == std::string::npos ? "?lang=" : "&lang=";
  return url + language;
}

Updater::Updater(UpdateParams* params, int manual) : Params(params), Manual(manual) {
  // The thread starts last: its first steps read the fields above.
  thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

// Stop and Join come before the window is touched, because the worker's pending UI calls read
// Window. Off the UI thread, deleteLater hands the deletion to that thread's event loop.
Updater::~Updater() {
  Stop();
  Join();
  if (Window) {
    if (platform::IsUiThread())
      delete Window;
    else
      Window->deleteLater();
    Window = nullptr;
  }
}

void Updater::Stop() {
  thread_.request_stop();
  // The client is made after a check of the stop under the same lock, and a cancelled client fails
  // every transfer it has not begun: no transfer outlives the stop.
  std::lock_guard lock(httpLock_);
  if (Http) Http->Cancel();
}

void Updater::Join() {
  // Every wait of the worker ends on its stop: the delay, the user's answer, calls into the UI
  // thread and the transfers.
  if (thread_.joinable()) thread_.join();
}

// Reached from the window's Abort button through the handler set in OpenUpdateWin. It acts on the
// client only and requests no stop, so the worker goes on from where Get returns inside
// DownloadUpdate.
void Updater::AbortTransfer() {
  std::lock_guard lock(httpLock_);
  if (Http) Http->Abort();
}

// The client is freed under the lock so that a later Stop or AbortTransfer finds null instead of a
// freed object. finished_ is set last, so Finished() is true only once the client is gone.
void Updater::Execute(std::stop_token stop) {
  try {
    RunCheck(stop);
  } catch (...) {
    // A failure of the check shows nothing; it never ends the program.
  }
  {
    std::lock_guard lock(httpLock_);
    delete Http;
    Http = nullptr;
  }
  finished_ = true;
}

// The exchange stores the new delay and yields the old one in a single step.
std::chrono::milliseconds SetAutomaticCheckDelay(std::chrono::milliseconds delay) {
  return std::chrono::milliseconds(g_checkDelayMs.exchange(delay.count()));
}

void Updater::RunCheck(std::stop_token stop) {
  KeyPath = AutoUpdateKeyPath(Params);
  // Bit 0 of Manual marks a check the user asked for; only the automatic check consults the switch
  // and waits.
  if (!(Manual & 1)) {
    if (!ReadUpdateEnabled(KeyPath)) return;
    // The automatic check waits a while, ended early by a stop request.
    std::mutex mutex;
    // The predicate is always false, so the wait ends only at the timeout or on a stop request,
    // and spurious wake-ups simply wait again.
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::milliseconds(g_checkDelayMs.load()), [] { return false; });
  }
  if (stop.stop_requested()) return;

  const char* updateUrl = Params && Params->UpdateUrl ? Params->UpdateUrl : "";
  QorStringList headers;
  QorHTTP* http = nullptr;
  {
    std::lock_guard lock(httpLock_);
    if (stop.stop_requested()) return;  // Stop() found no client to abort
    Http = http = new QorHTTP;
  }
  URL target(updateUrl);
  // The proxy is chosen for the host of the description URL and used for the later download too,
  // which runs on the same client.
  http->Proxy.Assign(ReadProxySettings(target.Host).c_str());
  const std::string url = DescriptionRequestUrl(updateUrl, UserLanguageAbbreviation());
  headers.Add("User-Agent: QorUpdate");
  // Any result but success ends the check quietly, with no window.
  if (http->Get(url.c_str(), true, &headers) != QORHTTP_SUCCESS) return;
  // The member version, which also reads and writes the registry.
  if (!ParseUpdateFile(http->Body, static_cast<size_t>(http->Length))) return;

  // The loop runs only when the window really exists: the UI call can be cut short by a stop, and
  // OpenUpdateWin makes no window without a widget application.
  if (platform::RunOnUiThread([this] { OpenUpdateWin(); }, stop) == platform::UiCallResult::Done && Window) {
    for (bool waiting = true; waiting;) {
      // Wait returns the lowest signalled event, so a pending Dismiss wins over the others; -1 for
      // a stop falls through to default.
      switch (Info.Events.Wait(stop)) {
        case ueIgnore:
          IgnoreUpdate();
          waiting = false;
          break;
        case ueStartDownload:
          // DownloadUpdate returns true only when the user cancelled the resume question; that
          // keeps the loop waiting with the second page showing.
          waiting = DownloadUpdate(stop);
          break;
        // The window shows the save dialog; a chosen path comes back as ueStartDownload on a later
        // pass of the loop.
        case ueDownloadAsked:
          platform::RunOnUiThread(
              [this] {
                if (Window) Window->AskDestination();
              },
              stop);
          break;
        default:  // dismiss, or a stop request
          waiting = false;
          break;
      }
    }
  }
  // Reached on every path after the window call. It does nothing when no window was made, because
  // the lambda checks Window.
  CloseUpdateWin(stop);
}

bool Updater::ParseUpdateFile(const char* body, size_t length) {
  const int32_t lastMotd = ReadLastMOTD(KeyPath);
  const IgnoredOffer ignored = ReadIgnoredOffer(KeyPath);
  // A null body reads as an empty file, which shows nothing.
  const bool show = ::ParseUpdateFile(std::string_view(body ? body : "", body ? length : 0), Info,
                                      Params->Version, Params->Build, lastMotd, ignored);
  WriteLastMOTD(KeyPath, Info.Motd);
  return show;
}

// Stores the offered pair, so IsNotIgnored hides it and every older offer on later checks; the
// casts keep all 32 bits.
void Updater::IgnoreUpdate() {
  try {
    platform::Registry reg;
    if (reg.OpenKey(KeyPath, true)) {
      reg.WriteInteger("IgnoreVersion", static_cast<int32_t>(Info.Version));
      reg.WriteInteger("IgnoreBuild", static_cast<int32_t>(Info.Build));
    }
  } catch (...) {
  }
}

// Runs on the UI thread. The window has no parent and is freed by the destructor; its Abort button
// reaches AbortTransfer through the handler.
void Updater::OpenUpdateWin() {
  // Without a widget application there is nobody to show a window to.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  Window = new TUpdateWin(nullptr);
  Window->SetParams(Params);
  Window->SetUpdateInfo(&Info);
  Window->SetAbortHandler([this] { AbortTransfer(); });
  Window->show();
}

void Updater::CloseUpdateWin(std::stop_token stop) {
  platform::RunOnUiThread(
      [this] {
        if (Window) Window->CloseByWorker();
      },
      stop);
}

bool Updater::DownloadUpdate(std::stop_token stop) {
  // StartTime and Received are reset for each attempt, so progress starts at zero.
  StartTime = Now();
  Received = 0;
  std::string destination;
  // The path is read on the UI thread. A call cut short, or an empty path, returns false and ends
  // the wait loop.
  if (platform::RunOnUiThread([&] { destination = Window ? Window->Destination() : ""; }, stop) !=
          platform::UiCallResult::Done ||
      destination.empty())
    return false;

  bool failed = false;
  std::error_code ec;
  // The error_code overload throws nothing; a failed check reads as no file. Yes keeps the file,
  // which the transfer then resumes.
  if (fs::exists(destination, ec)) {
    platform::Answer answer = platform::mrCancel;
    if (platform::RunOnUiThread(
            [&] {
              answer = platform::ShowMessage(kCaption, kResumeQuestion, platform::Buttons::YesNoCancel,
                                             platform::Icon::Question, platform::mrNo);
            },
            stop) != platform::UiCallResult::Done)
      return false;
    if (answer == platform::mrCancel) return true;  // back to waiting, second page showing
    // A file that cannot be deleted must not be resumed behind the user's back.
    if (answer == platform::mrNo && !fs::remove(destination, ec) && ec) failed = true;
  }

  bool ok = false;
  if (!failed && !stop.stop_requested()) {
    // Runs on the worker thread during Get. Received is atomic because the UI lambda reads it;
    // each call waits for the UI thread unless a stop comes first.
    auto progress = [&](int received) {
      Received = received;
      platform::RunOnUiThread(
          [this] {
            if (Window) Window->UpdateProgress(Received, StartTime, Now());
          },
          stop);
    };
    // Http still holds the client that RunCheck created; the URL is passed as the bytes the
    // description file held.
    ok = Http->Get(Info.Url.c_str(), false, nullptr, destination.c_str(), progress) == QORHTTP_SUCCESS;
  }
  // The window closes before the error message, so the message shows on its own.
  CloseUpdateWin(stop);
  if (!ok) {
    platform::RunOnUiThread([] { platform::ShowMessage(kCaption, kDownloadError); }, stop);
  }
  // Every path past the resume question ends the wait loop.
  return false;
}
