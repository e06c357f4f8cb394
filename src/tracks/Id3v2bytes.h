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

// The most of a compressed frame that is inflated: more than any text the record takes (1024
// characters behind a comment's description) needs.
constexpr size_t kMostInflated = 64 * 1024;

// Inflates the zlib stream of a compressed frame into `out`: the whole of it, or its first
// kMostInflated bytes when it gives more. The inflated size a frame states is not trusted (it may
// state gigabytes, or less than its stream gives): the stream decides. False when the stream is
// damaged or cut short.
bool Inflate(std::string_view data, std::string& out);

}  // namespace id3v2
