#pragma once
// A hash table of texts to caller data. Keys are compared without case (the program's one case
// fold) unless the table is made case-sensitive, as the path index is: a Linux file system tells
// "A.mp3" and "a.mp3" apart.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/RefString.h"

// One entry. Key is the table's own zero-terminated copy, or the bytes of SharedKey for an entry
// added with AddShared; Data is the caller's and is never freed by the table. An entry keeps its
// address while it is in the table.
struct QorStrHashNode {
  char* Key = nullptr;
  void* Data = nullptr;
  uint32_t KeyHash = 0;           // of the folded key; lets a lookup skip most string compares
  uint32_t KeyLength = 0;         // bytes of Key
  platform::RefString SharedKey;  // holds Key's bytes alive when they are not the table's copy
};

// One place of the bucket array: the entry there (null when free) and its hash, so that a lookup
// reads one cache line of the array instead of walking a chain of entries.
struct QorStrHashSlot {
  uint32_t KeyHash;
  QorStrHashNode* Node;
};

class QorStrHash {
 public:
  // bucketCount is the size the table is expected to need (127, 571, 1021, ...). The bucket array
  // is made on the first Add and grows with the entries, so a table of a million paths keeps its
  // lookups short and an empty child index of a group costs almost nothing.
  explicit QorStrHash(uint32_t bucketCount, bool caseSensitive = false);
  ~QorStrHash();
  QorStrHash(const QorStrHash&) = delete;
  QorStrHash& operator=(const QorStrHash&) = delete;

  // Frees every entry and key copy; the data is not touched. The table stays usable.
  void Clear();
  // Home bucket of a key in the present bucket array (0 while there is none).
  uint32_t Hash(std::string_view key) const;
  // The entry whose key equals the given one (case ignored unless case-sensitive), or null.
  QorStrHashNode* Find(std::string_view key) const;
  // Adds an entry unless the key is present; a present entry is returned unchanged (first spelling
  // and first data stay). Null when the entry could not be allocated.
  QorStrHashNode* Add(std::string_view key, void* data);
  // The same, but the entry keeps a reference to the key's own bytes instead of copying them (the
  // bytes never change, and live as long as the entry does).
  QorStrHashNode* AddShared(const platform::RefString& key, void* data);
  // With the key's FullHash already known (from PrefetchHash).
  QorStrHashNode* AddShared(const platform::RefString& key, void* data, uint64_t fullHash);
  // Removes the key's entry when present.
  void Remove(std::string_view key);
  // Removes the key's entry only when its data is the given pointer; true when it did.
  bool RemoveIf(std::string_view key, const void* data);
  // The data of the key's entry, null when absent.
  void* Get(std::string_view key) const;
  // Makes room for that many entries at once (a catalogue about to be loaded).
  void Reserve(size_t entries);
  // A hint that the key will be looked up soon: starts fetching its place of the bucket array.
  void Prefetch(std::string_view key) const;
  // The same; returns the key's full hash for a later AddShared.
  uint64_t PrefetchHash(std::string_view key) const;
  // The same for a key whose full hash is known.
  void PrefetchFullHash(uint64_t fullHash) const;
  // The hash a key has in this table (folded unless case-sensitive); safe to call from several
  // threads while the table does not change.
  uint64_t FullHash(std::string_view key) const;

  size_t Count() const { return count_; }
  bool CaseSensitive() const { return caseSensitive_; }

  // Size of the bucket array: a power of two, or 0 before the first Add.
  uint32_t BucketCount() const { return bucketCount_; }

 private:
  bool KeyEquals(const QorStrHashNode* node, std::string_view key) const;
  uint32_t FindSlot(uint32_t h, std::string_view key) const;  // bucketCount_ when absent
  bool Resize(uint32_t newCount);
  QorStrHashNode* NewNode();
  QorStrHashNode* AddHashed(std::string_view key, uint32_t h, void* data, const platform::RefString* shared);
  char* CopyKey(std::string_view key);
  void Unlink(uint32_t slot);
  void CompactKeys();

  QorStrHashSlot* buckets_ = nullptr;  // open addressing, linear probing; null until the first Add
  uint32_t bucketCount_ = 0;
  uint32_t expected_;
  bool caseSensitive_;
  size_t count_ = 0;
  // Entries and key copies come from blocks, so an index of a million keys makes a few hundred
  // allocations instead of two million; removed entries are reused, removed keys reclaimed when
  // they outweigh the live ones.
  void* nodeBlocks_ = nullptr;  // chain of blocks, the newest first
  QorStrHashNode* nodeBlock_ = nullptr;
  QorStrHashNode* freeNodes_ = nullptr;  // chained through Data
  size_t nodeBlockUsed_ = 0;
  size_t nodeBlockCap_ = 0;
  void* keyBlocks_ = nullptr;
  char* keyBlock_ = nullptr;
  size_t keyBlockUsed_ = 0;
  size_t keyBlockSize_ = 0;
  size_t liveKeyBytes_ = 0;
  size_t deadKeyBytes_ = 0;
};
