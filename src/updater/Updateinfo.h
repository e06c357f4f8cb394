#pragma once
// What an update description file offers, how it is read, and the events through which the
// update window's buttons speak to the worker.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Indexes of the worker's four events.
enum UpdateEvent : int { ueDismiss = 0, ueIgnore = 1, ueStartDownload = 2, ueDownloadAsked = 3 };

// Four auto-reset events, initially not signalled.
class UpdateEvents {
 public:
  void Signal(int event);
  // Waits for any of the events and resets the one it returns (the lowest signalled); -1 when a
  // stop was requested first.
  int Wait(std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  unsigned signalled_ = 0;
};

// The offer the user chose to ignore, as stored; known is false when nothing (readable) is stored.
struct IgnoredOffer {
  bool known = false;
  uint32_t Version = 0;
  uint32_t Build = 0;
};

// Texts taken from the file are cut to this many characters.
constexpr size_t kMaxOfferText = 511;

struct UpdateInfo {
  uint32_t Version = 0;  // offered major << 16 | minor
  uint32_t Build = 0;    // offered release << 16 | build
  std::string Url;       // of the offered file, the bytes as the description holds them
  std::string Note;
  int32_t Size = 0;  // bytes; 0 when not given
  bool Available = false;
  UpdateEvents Events;
  std::vector<std::string> Lines;  // message of the day and change log, in file order
  int32_t Motd = 0;                // number of the last MOTD block read
};

// Whether an offer is still wanted: everything up to and including the ignored pair stays hidden,
// anything newer shows (zero release and build numbers included).
bool IsNotIgnored(const IgnoredOffer& ignored, uint32_t version, uint32_t build);

// Reads a description file body into info. ownVersion/ownBuild are the program's, lastMotd the
// number of the last message of the day already shown. True when there is something to show.
bool ParseUpdateFile(std::string_view body, UpdateInfo& info, uint32_t ownVersion, uint32_t ownBuild,
                     int32_t lastMotd, const IgnoredOffer& ignored);
