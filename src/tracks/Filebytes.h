#pragma once
// Byte ranges of one file for the tag readers, read through two windows: the front of the file,
// which grows by what is missing as the readers go on, and one window for the rest (the ID3v1 tag
// at the end). The places a reader looks at near each other thus cost one read, and no byte of the
// front is read twice. Bytes already in memory are served as they are. The windows' memory is kept
// by the thread for the next file, so that reading file after file takes none afresh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class FileBytes {
 public:
  // Bytes read at least at a time.
  static constexpr size_t Window = 4096;

  // A file open for reading, of that size; the descriptor stays the caller's.
  FileBytes(int fd, uint64_t size);
  ~FileBytes();
  // Bytes in memory; they must outlive this.
  explicit FileBytes(std::string_view bytes) : size_(bytes.size()), memory_(bytes), inMemory_(true) {}
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  uint64_t Size() const { return size_; }
  // Up to n bytes at offset: fewer where the file ends or a read fails. Valid until the next call.
  std::string_view View(uint64_t offset, size_t n);
  // The same for bytes looked at once on a way through the file: what the front does not hold is
  // read into the back window, so that the front does not grow to hold the whole file.
  std::string_view ViewOnce(uint64_t offset, size_t n);
  // Copies up to n bytes at offset; the count copied.
  size_t ReadAt(uint64_t offset, void* out, size_t n);

  // For tests and benchmarks: reads issued to the file, and the bytes they asked for.
  unsigned Reads() const { return reads_; }
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  // Reads up to n bytes at offset into out; the count read.
  size_t ReadFile(uint64_t offset, char* out, size_t n);
  // Up to n bytes at offset through the back window, filled anew unless it holds them.
  std::string_view Back(uint64_t offset, size_t n);

  int fd_ = -1;
  uint64_t size_ = 0;
  std::string_view memory_;
  bool inMemory_ = false;
  std::string front_;        // the file's first bytes
  bool frontEnded_ = false;  // a read of the front came short: nothing more to be had there
  std::string back_;         // bytes from backAt_
  uint64_t backAt_ = 0;
  unsigned reads_ = 0;
  uint64_t bytesRead_ = 0;
};

// One part of a file (a tag, say), its bytes counted from the part's start: read where a reader
// looks and nowhere else, or given in memory.
class ByteSpan {
 public:
  explicit ByteSpan(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
  ByteSpan(FileBytes& file, uint64_t offset, size_t size) : file_(&file), offset_(offset), size_(size) {}

  size_t size() const { return size_; }
  // Up to n bytes at `at`: fewer where the part ends or a read fails. Valid until the next call.
  std::string_view View(size_t at, size_t n) const {
    if (at >= size_) return {};
    n = std::min(n, size_ - at);
    return file_ ? file_->View(offset_ + at, n) : memory_.substr(at, n);
  }
  // The part of this part of n bytes at `at`, cut where this one ends.
  ByteSpan Sub(size_t at, size_t n) const {
    ByteSpan part = *this;
    at = std::min(at, size_);
    part.offset_ += at;
    if (!file_) part.memory_ = memory_.substr(at);
    part.size_ = std::min(n, size_ - at);
    return part;
  }
  // The byte at `at`; 0 where there is none.
  unsigned char Byte(size_t at) const {
    const std::string_view b = View(at, 1);
    return b.empty() ? 0 : static_cast<unsigned char>(b[0]);
  }

 private:
  FileBytes* file_ = nullptr;
  uint64_t offset_ = 0;
  std::string_view memory_;
  size_t size_ = 0;
};
