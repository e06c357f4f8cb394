#include "tracks/Id3v2bytes.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace id3v2 {

bool Inflate(std::string_view data, size_t most, std::string& out) {
  out.clear();
  most = std::min(most, kMostInflated);
  if (data.size() > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(most);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(most);
  int result = Z_OK;
  while (result == Z_OK && z.avail_out > 0) {
    result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream is cut short
  }
  const bool full = z.avail_out == 0 && (result == Z_OK || result == Z_STREAM_END);
  out.resize(most - z.avail_out);
  inflateEnd(&z);
  return full || result == Z_STREAM_END;
}

}  // namespace id3v2
