#include "tracks/Id3v2bytes.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace id3v2 {

bool Inflate(std::string_view data, uint64_t stated, std::string& out) {
  out.clear();
  if (data.size() > UINT_MAX) return false;
  const size_t most = static_cast<size_t>(std::min<uint64_t>(stated, kMostInflated));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // One byte more than is wanted tells a stream that goes on.
  out.resize(most + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int result = Z_OK;
  while (result == Z_OK && z.avail_out > 0) result = inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  const size_t produced = out.size() - z.avail_out;
  out.resize(std::min(produced, most));
  if (stated <= kMostInflated) return result == Z_STREAM_END && produced == stated;
  return produced > most;  // the stream goes on towards the size it states
}

}  // namespace id3v2
