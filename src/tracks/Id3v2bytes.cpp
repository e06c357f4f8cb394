#include "tracks/Id3v2bytes.h"

#include <zlib.h>

#include <climits>

namespace id3v2 {

bool Inflate(std::string_view data, std::string& out) {
  out.clear();
  if (data.size() > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(kMostInflated);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int result = Z_OK;
  while (result == Z_OK && z.avail_out > 0) result = inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  out.resize(out.size() - z.avail_out);
  return result == Z_STREAM_END || (result == Z_OK && z.avail_out == 0);
}

}  // namespace id3v2
