// HTTP date texts in any form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/Netdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::SystemTime t;
  ParseNetDate(text.c_str(), t);
  return 0;
}
