/*
 * Implements the little-endian sink and source. Typed writes split a value into bytes, lowest
 * first, and pass them through Write, which stops calling DoWrite once one write has failed. Typed
 * reads go through Read, which refuses any request longer than Remaining() and keeps the failure,
 * so every later Read, Take or Skip fails too. A caller can read or write a whole record and check
 * Failed() once at the end.
 */
#include "ByteStream.h"

#include <cstring>

namespace platform {

bool ByteSink::Write(const void* data, size_t size) {
  if (failed_) return false;
  // An empty write succeeds without reaching DoWrite, so a sink never sees a zero size.
  if (size == 0) return true;
  if (!DoWrite(data, size)) failed_ = true;
  return !failed_;
}

bool ByteSink::WriteU16(uint16_t v) {
  // 0x1234 is written as the bytes 0x34, 0x12.
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return Write(b, sizeof b);
}

bool ByteSink::WriteU32(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return Write(b, sizeof b);
}

bool ByteSink::WriteU64(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return Write(b, sizeof b);
}

bool StringSink::DoWrite(const void* data, size_t size) {
  data_.append(static_cast<const char*>(data), size);
  return true;
}

bool ByteSource::Read(void* out, size_t size) {
  if (failed_ || size > Remaining()) {
    failed_ = true;
    return false;
  }
  // Skipping memcpy for a zero size lets a zero-length read pass a null out.
  if (size) std::memcpy(out, data_ + pos_, size);
  pos_ += size;
  return true;
}

std::string_view ByteSource::Take(size_t size) {
  if (failed_ || size > Remaining()) {
    failed_ = true;
    return {};
  }
  std::string_view v(reinterpret_cast<const char*>(data_) + pos_, size);
  pos_ += size;
  return v;
}

bool ByteSource::Skip(size_t size) {
  if (failed_ || size > Remaining()) {
    failed_ = true;
    return false;
  }
  pos_ += size;
  return true;
}

uint8_t ByteSource::ReadU8() {
  uint8_t b = 0;
  return Read(&b, 1) ? b : 0;
}

uint16_t ByteSource::ReadU16() {
  uint8_t b[2];
  if (!Read(b, sizeof b)) return 0;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ByteSource::ReadU32() {
  uint8_t b[4];
  if (!Read(b, sizeof b)) return 0;
  uint32_t v = 0;
  // Builds from the last byte down: the bytes 78 56 34 12 give 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

uint64_t ByteSource::ReadU64() {
  uint8_t b[8];
  if (!Read(b, sizeof b)) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

}  // namespace platform
