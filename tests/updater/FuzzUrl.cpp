// URL splitting and building back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "updater/Parseurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  URL url(text.c_str());
  const char* built = url.GetText();
  if (std::strlen(built) + 1 > static_cast<size_t>(url.TextSize())) __builtin_trap();
  // Building is stable: what was built parses to the same parts.
  std::string first = built;
  URL again(first.c_str());
  if (url.Scheme && *url.Scheme && url.Host && *url.Host && url.Port != 0 &&
      std::string(again.GetText()) != first)
    __builtin_trap();
  url.FreeHost();
  url.GetText();
  url.Clear();
  return 0;
}
