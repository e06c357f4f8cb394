#pragma once
// The byte rules every ID3v2 reader shares: the synchronisation-safe size, undoing
// unsynchronisation, and inflating a compressed frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace id3v2 {

// A 28-bit size stored 7 bits a byte; the high bits are the caller's to check.
inline uint32_t SyncsafeSize(const unsigned char* b) {
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
         uint32_t(b[3] & 0x7F);
}

// Each 0xFF 0x00 of unsynchronised data stands for 0xFF; appended to `out`.
inline void Resynchronise(std::string_view data, std::string& out) {
  out.reserve(out.size() + data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') ++i;
  }
}

// The most a compressed frame is inflated to: more than any text the record takes (1024 characters
// behind a comment's description) needs, whatever size the frame states.
constexpr size_t kMostInflated = 64 * 1024;

// The first `most` bytes (at most kMostInflated) of the zlib stream `data` into `out`. False when
// the stream is damaged or ends before it gives them and before its own end.
bool Inflate(std::string_view data, size_t most, std::string& out);

}  // namespace id3v2
