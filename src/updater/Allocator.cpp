#include "updater/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// A function-local static so the lock exists before the library's load step runs and stays usable
// after its unload step (static destructors of other units may still free).
std::mutex& HeapLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void InitAllocator() {
  (void)HeapLock();
}

void CleanupAllocator() {}

void* LockedAlloc(size_t size) {
  if (size > kMaxLockedBlock) return nullptr;
  void* block;
  {
    std::lock_guard<std::mutex> guard(HeapLock());
    block = std::malloc(size ? size : 1);
  }
  if (block) std::memset(block, 0, size);
  return block;
}

void LockedFree(void* block) {
  if (!block) return;
  std::lock_guard<std::mutex> guard(HeapLock());
  std::free(block);
}

void* LockedRealloc(void* block, size_t size) {
  std::lock_guard<std::mutex> guard(HeapLock());
  if (size > kMaxLockedBlock) {
    std::free(block);
    return nullptr;
  }
  void* moved = std::realloc(block, size ? size : 1);
  if (!moved) std::free(block);
  return moved;
}

char* LockedStrNDup(const char* text, size_t length) {
  if (length == SIZE_MAX) return nullptr;
  char* copy = static_cast<char*>(LockedAlloc(length + 1));
  if (copy && length) std::memcpy(copy, text, length);
  return copy;
}

char* LockedStrDup(const char* text) {
  if (!text) return nullptr;
  return LockedStrNDup(text, std::strlen(text));
}
