#include "tracks/Filebytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The windows' memory a thread keeps between files, up to a size: a file read whole now and then
// (an unsynchronised tag) does not hold its memory for good.
struct SpareWindows {
  std::string front, back;
};
thread_local SpareWindows spare;
constexpr size_t kMostKept = size_t(2) << 20;

void Keep(std::string& used, std::string& kept) {
  if (used.capacity() > kept.capacity() && used.capacity() <= kMostKept) {
    used.clear();
    kept.swap(used);
  }
}

}  // namespace

FileBytes::FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {
  front_.swap(spare.front);
  back_.swap(spare.back);
  front_.clear();
  back_.clear();
}

FileBytes::~FileBytes() {
  if (inMemory_) return;
  Keep(front_, spare.front);
  Keep(back_, spare.back);
}

size_t FileBytes::ReadFile(uint64_t offset, char* out, size_t n) {
  ++reads_;
  bytesRead_ += n;
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

std::string_view FileBytes::View(uint64_t offset, size_t n) {
  if (offset >= size_) return {};
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  if (inMemory_) return memory_.substr(static_cast<size_t>(offset), n);

  // The front: what starts inside it or just behind it grows it by the missing bytes, at least a
  // window's worth.
  if (offset <= front_.size()) {
    const uint64_t end = offset + n;
    if (end > front_.size() && !frontEnded_) {
      const size_t have = front_.size();
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(end, have + Window), size_) - have);
      front_.resize(have + want);
      const size_t got = ReadFile(have, front_.data() + have, want);
      front_.resize(have + got);
      frontEnded_ = got < want;
    }
    const std::string_view front(front_);
    return front.substr(static_cast<size_t>(offset), n);
  }

  // Anything else: the back window.
  return Back(offset, n);
}

std::string_view FileBytes::ViewOnce(uint64_t offset, size_t n) {
  if (offset >= size_) return {};
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  if (inMemory_ || offset + n <= front_.size()) return View(offset, n);
  return Back(offset, n);
}

std::string_view FileBytes::Back(uint64_t offset, size_t n) {
  if (offset < backAt_ || offset + n > backAt_ + back_.size()) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(n, Window), size_ - offset));
    back_.resize(want);
    back_.resize(ReadFile(offset, back_.data(), want));
    backAt_ = offset;
  }
  return std::string_view(back_).substr(static_cast<size_t>(offset - backAt_), n);
}

size_t FileBytes::ReadAt(uint64_t offset, void* out, size_t n) {
  const std::string_view bytes = View(offset, n);
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}
