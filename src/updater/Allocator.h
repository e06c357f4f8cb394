#pragma once
// The update library keeps its texts, bodies and header lines on one process-wide, mutex-locked
// heap, so that any thread of the library may allocate and free them.
#include <cstddef>

// Prepares the allocator's lock (called when the library is loaded). Raises std::runtime_error
// with "Can't create a mutex for the allocator!" when it cannot.
void InitAllocator();
// Releases the lock (called when the library is unloaded). Allocation keeps working afterwards.
void CleanupAllocator();

// The largest block handed out: nothing of the library needs more, so a larger size is a corrupt
// length and is refused like a failed allocation.
constexpr size_t kMaxLockedBlock = 256u * 1024 * 1024;

// A zero-filled block of `size` bytes, or null when memory runs out.
void* LockedAlloc(size_t size);
// Frees a block from LockedAlloc/LockedRealloc; null is ignored.
void LockedFree(void* block);
// The block at its new size (it may move; bytes beyond the old size are not cleared), or null when
// memory runs out, in which case the old block has been freed.
void* LockedRealloc(void* block, size_t size);

// A copy of `text` on the locked heap; null for null or when memory runs out.
char* LockedStrDup(const char* text);
// A NUL-terminated copy of `length` bytes of `text`; null when memory runs out.
char* LockedStrNDup(const char* text, size_t length);
