// Fuzz target for the update description parser: any body must parse without fault, and what it
// keeps must respect the parser's own limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/Updateinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The first bytes pick the program's version and the stored state, so that every path is reached.
  const uint32_t ownVersion = size > 0 ? data[0] % 4 : 0;
  const int32_t lastMotd = size > 1 ? static_cast<int8_t>(data[1]) : 0;
  const IgnoredOffer ignored{size > 2 && (data[2] & 1), size > 3 ? data[3] % 4u : 0u, 0};
  UpdateInfo info;
  const bool show = ParseUpdateFile(body, info, ownVersion << 16, 0, lastMotd, ignored);
  if (show != (!info.Lines.empty() || info.Available)) std::abort();
  if (info.Url.size() > 4 * kMaxOfferText || info.Note.size() > 4 * kMaxOfferText) std::abort();
  if (info.Size < 0 || info.Motd < 0) std::abort();
  return 0;
}
