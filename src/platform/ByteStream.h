#pragma once
// Little-endian byte streams for the catalogue file and other binary formats.
// A reader never reads past its end: a short read sets the failure state and yields zeros.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends the bytes; false (and Failed() from then on) when they could not be written.
  bool Write(const void* data, size_t size);
  bool WriteU8(uint8_t v) { return Write(&v, 1); }
  bool WriteU16(uint16_t v);
  bool WriteU32(uint32_t v);
  bool WriteI32(int32_t v) { return WriteU32(static_cast<uint32_t>(v)); }
  bool WriteU64(uint64_t v);
  bool WriteBytes(std::string_view s) { return Write(s.data(), s.size()); }
  bool Failed() const { return failed_; }

 protected:
  virtual bool DoWrite(const void* data, size_t size) = 0;

 private:
  bool failed_ = false;
};

// Collects the bytes in memory.
class StringSink : public ByteSink {
 public:
  const std::string& Data() const { return data_; }
  std::string& Data() { return data_; }

 protected:
  bool DoWrite(const void* data, size_t size) override;

 private:
  std::string data_;
};

// Reads from a block of memory it does not own.
class ByteSource {
 public:
  ByteSource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteSource(std::string_view s) : ByteSource(s.data(), s.size()) {}

  // Copies size bytes; on a short read copies nothing, sets Failed() and returns false.
  bool Read(void* out, size_t size);
  // A view of the next size bytes, or an empty view and Failed() when fewer remain.
  std::string_view Take(size_t size);
  bool Skip(size_t size);
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  uint64_t ReadU64();

  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  bool Failed() const { return failed_; }
  void SetFailed() { failed_ = true; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace platform
