#include "catalogue/Qorstrhash.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/Text.h"

// Every entry keeps the hash of its key, so a lookup compares strings only when the hashes agree
// and the table grows without hashing its keys again.

namespace {

constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr size_t kMaxNodeBlock = 4096;
constexpr size_t kMaxKeyBlock = 64 * 1024;

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Lower-cases the ASCII letters A-Z of eight bytes at once; other bytes pass unchanged.
uint64_t FoldAscii8(uint64_t w) {
  const uint64_t heptets = w & kLow7;
  const uint64_t geA = heptets + 0x3f3f3f3f3f3f3f3fULL;  // bit 7 set where byte >= 'A'
  const uint64_t gtZ = heptets + 0x2525252525252525ULL;  // bit 7 set where byte > 'Z'
  const uint64_t upper = ~w & (geA ^ gtZ) & kHigh;
  return w | (upper >> 2);
}

unsigned char FoldAscii1(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Both halves of the 128-bit product folded together: one multiply mixes sixteen bytes.
uint64_t Mum(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// Sixteen bytes at a time, folding ASCII letters when asked; every byte of the key counts. The
// constants have bit 7 set in every byte (and a byte UTF-8 never has), so no word of text cancels
// them and empties the product.
uint64_t HashBytes(std::string_view s, bool fold) {
  constexpr uint64_t k0 = 0xa0f69de4f8bde4afULL, k1 = 0xe783fed1a0b4a8dbULL, k2 = 0x8ebc6af09c88c6e3ULL;
  auto word = [&](size_t at) {
    const uint64_t w = Load8(s.data() + at);
    return fold ? FoldAscii8(w) : w;
  };
  uint64_t h = Mix(s.size() ^ k2);
  size_t i = 0;
  for (; i + 16 <= s.size(); i += 16) h = Mum(word(i) ^ k0, word(i + 8) ^ h ^ k1);
  uint64_t tail[2] = {0, 0};
  for (size_t j = 0; i < s.size(); ++i, ++j) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (fold) c = FoldAscii1(c);
    tail[j / 8] |= uint64_t(c) << (8 * (j % 8));
  }
  return Mix(Mum(tail[0] ^ k0, tail[1] ^ h ^ k1) ^ h);
}

bool EqualAsciiFolded(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (FoldAscii8(Load8(a + i)) != FoldAscii8(Load8(b + i))) return false;
  for (; i < n; ++i)
    if (FoldAscii1(static_cast<unsigned char>(a[i])) != FoldAscii1(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Blocks of entries and of key bytes are chained through a header, newest first.
struct alignas(16) BlockHeader {
  void* next;
};

void* NewBlock(void*& chain, size_t bytes) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->next = chain;
  chain = header;
  return header + 1;
}

void FreeChain(void*& chain) {
  while (chain) {
    auto* header = static_cast<BlockHeader*>(chain);
    chain = header->next;
    std::free(header);
  }
}

}  // namespace

QorStrHash::QorStrHash(uint32_t bucketCount, bool caseSensitive)
    : expected_(bucketCount ? bucketCount : 1), caseSensitive_(caseSensitive) {}

QorStrHash::~QorStrHash() {
  Clear();
}

void QorStrHash::Clear() {
  // Entries that hold shared keys let go of them; the rest are plain bytes.
  for (uint32_t i = 0; i < bucketCount_; ++i)
    if (buckets_[i].Node) buckets_[i].Node->SharedKey.clear();
  FreeChain(nodeBlocks_);
  FreeChain(keyBlocks_);
  nodeBlock_ = nullptr;
  keyBlock_ = nullptr;
  std::free(buckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
  freeNodes_ = nullptr;
  nodeBlockUsed_ = 0;
  nodeBlockCap_ = 0;
  keyBlockUsed_ = 0;
  keyBlockSize_ = 0;
  liveKeyBytes_ = 0;
  deadKeyBytes_ = 0;
  count_ = 0;
}

uint64_t QorStrHash::FullHash(std::string_view key) const {
  if (caseSensitive_) return HashBytes(key, false);
  if (platform::IsAscii(key)) return HashBytes(key, true);
  // Hash the folded text so that every spelling the comparison takes as equal lands together.
  return HashBytes(platform::CaseFold(key), true);
}

uint32_t QorStrHash::Hash(std::string_view key) const {
  return bucketCount_ ? static_cast<uint32_t>(FullHash(key)) & (bucketCount_ - 1) : 0;
}

bool QorStrHash::KeyEquals(const QorStrHashNode* node, std::string_view key) const {
  const char* stored = node->Key;
  const uint32_t len = node->KeyLength;
  if (caseSensitive_) return len == key.size() && std::memcmp(stored, key.data(), len) == 0;
  const std::string_view s(stored, len);
  if (platform::IsAscii(s) && platform::IsAscii(key))
    return len == key.size() && EqualAsciiFolded(stored, key.data(), len);
  return platform::CaseFold(s) == platform::CaseFold(key);
}

uint32_t QorStrHash::FindSlot(uint32_t h, std::string_view key) const {
  if (!buckets_) return bucketCount_;
  const uint32_t mask = bucketCount_ - 1;
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    const QorStrHashSlot& slot = buckets_[i];
    if (!slot.Node) return bucketCount_;
    if (slot.KeyHash == h && KeyEquals(slot.Node, key)) return i;
  }
}

QorStrHashNode* QorStrHash::Find(std::string_view key) const {
  const uint32_t i = FindSlot(static_cast<uint32_t>(FullHash(key)), key);
  return i < bucketCount_ ? buckets_[i].Node : nullptr;
}

void* QorStrHash::Get(std::string_view key) const {
  QorStrHashNode* node = Find(key);
  return node ? node->Data : nullptr;
}

bool QorStrHash::Resize(uint32_t newCount) {
  auto* fresh = static_cast<QorStrHashSlot*>(std::calloc(newCount, sizeof(QorStrHashSlot)));
  if (!fresh) return false;
  const uint32_t mask = newCount - 1;
  for (uint32_t i = 0; i < bucketCount_; ++i) {
    if (!buckets_[i].Node) continue;
    uint32_t j = buckets_[i].KeyHash & mask;
    while (fresh[j].Node) j = (j + 1) & mask;
    fresh[j] = buckets_[i];
  }
  std::free(buckets_);
  buckets_ = fresh;
  bucketCount_ = newCount;
  return true;
}

void QorStrHash::Reserve(size_t entries) {
  // Keep the array at most three quarters full.
  size_t wanted = 8;
  while (wanted < entries + entries / 3 + 1 && wanted < (size_t(1) << 31)) wanted *= 2;
  if (wanted > bucketCount_) Resize(static_cast<uint32_t>(wanted));
}

void QorStrHash::Prefetch(std::string_view key) const {
  if (buckets_) __builtin_prefetch(&buckets_[static_cast<uint32_t>(FullHash(key)) & (bucketCount_ - 1)]);
}

void QorStrHash::PrefetchFullHash(uint64_t fullHash) const {
  if (buckets_) __builtin_prefetch(&buckets_[static_cast<uint32_t>(fullHash) & (bucketCount_ - 1)]);
}

uint64_t QorStrHash::PrefetchHash(std::string_view key) const {
  const uint64_t h = FullHash(key);
  if (buckets_) __builtin_prefetch(&buckets_[static_cast<uint32_t>(h) & (bucketCount_ - 1)]);
  return h;
}

QorStrHashNode* QorStrHash::NewNode() {
  if (freeNodes_) {
    QorStrHashNode* node = freeNodes_;
    freeNodes_ = static_cast<QorStrHashNode*>(node->Data);
    return node;
  }
  // Blocks grow from a handful of entries, so the many small child indexes stay small.
  if (!nodeBlock_ || nodeBlockUsed_ == nodeBlockCap_) {
    const size_t cap = nodeBlock_ ? std::min(kMaxNodeBlock, nodeBlockCap_ * 2) : 2;
    auto* block = static_cast<QorStrHashNode*>(NewBlock(nodeBlocks_, sizeof(QorStrHashNode) * cap));
    if (!block) return nullptr;
    nodeBlock_ = block;
    nodeBlockCap_ = cap;
    nodeBlockUsed_ = 0;
  }
  return new (nodeBlock_ + nodeBlockUsed_++) QorStrHashNode;
}

char* QorStrHash::CopyKey(std::string_view key) {
  const size_t need = key.size() + 1;
  if (!keyBlock_ || keyBlockUsed_ + need > keyBlockSize_) {
    size_t size = keyBlock_ ? std::min(kMaxKeyBlock, keyBlockSize_ * 2) : 48;
    size = std::max(size, need);
    char* block = static_cast<char*>(NewBlock(keyBlocks_, size));
    if (!block) return nullptr;
    keyBlock_ = block;
    keyBlockSize_ = size;
    keyBlockUsed_ = 0;
  }
  char* p = keyBlock_ + keyBlockUsed_;
  keyBlockUsed_ += need;
  if (!key.empty()) std::memcpy(p, key.data(), key.size());
  p[key.size()] = 0;
  liveKeyBytes_ += need;
  return p;
}

QorStrHashNode* QorStrHash::Add(std::string_view key, void* data) {
  if (key.size() >= UINT32_MAX) return nullptr;
  return AddHashed(key, static_cast<uint32_t>(FullHash(key)), data, nullptr);
}

QorStrHashNode* QorStrHash::AddShared(const platform::RefString& key, void* data) {
  return AddShared(key, data, FullHash(key));
}

QorStrHashNode* QorStrHash::AddShared(const platform::RefString& key, void* data, uint64_t fullHash) {
  // The empty text has no block to share; its copy costs one byte.
  return AddHashed(key, static_cast<uint32_t>(fullHash), data, key.empty() ? nullptr : &key);
}

QorStrHashNode* QorStrHash::AddHashed(std::string_view key, uint32_t h, void* data,
                                      const platform::RefString* shared) {
  const uint32_t present = FindSlot(h, key);
  if (present < bucketCount_) return buckets_[present].Node;
  if (!buckets_) {
    // Most child indexes hold a handful of names; the array doubles as entries come.
    if (!Resize(expected_ > 256 ? 16 : 4)) return nullptr;
  } else if ((count_ + 1) * 4 > size_t(bucketCount_) * 3) {
    // Growing can fail; the array still has room until it is full.
    if (!Resize(bucketCount_ * 2) && count_ + 1 >= bucketCount_) return nullptr;
  }
  QorStrHashNode* node = NewNode();
  if (!node) return nullptr;
  char* copy = shared ? const_cast<char*>(shared->c_str()) : CopyKey(key);
  if (!copy) {
    node->Data = freeNodes_;
    freeNodes_ = node;
    return nullptr;
  }
  node->Key = copy;
  if (shared) node->SharedKey = *shared;
  node->Data = data;
  node->KeyHash = h;
  node->KeyLength = static_cast<uint32_t>(key.size());
  const uint32_t mask = bucketCount_ - 1;
  uint32_t i = h & mask;
  while (buckets_[i].Node) i = (i + 1) & mask;
  buckets_[i] = {h, node};
  ++count_;
  return node;
}

void QorStrHash::Unlink(uint32_t slot) {
  QorStrHashNode* node = buckets_[slot].Node;
  if (node->SharedKey.empty()) {
    const size_t size = node->KeyLength + 1;
    liveKeyBytes_ -= size;
    deadKeyBytes_ += size;
  } else {
    node->SharedKey.clear();
  }
  node->Key = nullptr;
  node->Data = freeNodes_;
  freeNodes_ = node;
  --count_;
  // Shift the following entries of the run back, so no lookup stops early at the hole.
  const uint32_t mask = bucketCount_ - 1;
  uint32_t hole = slot;
  for (uint32_t j = (slot + 1) & mask; buckets_[j].Node; j = (j + 1) & mask) {
    const uint32_t home = buckets_[j].KeyHash & mask;
    // The entry may move into the hole unless its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!stays) {
      buckets_[hole] = buckets_[j];
      hole = j;
    }
  }
  buckets_[hole] = {0, nullptr};
  if (count_ == 0) {
    Clear();
  } else if (deadKeyBytes_ > kMaxKeyBlock && deadKeyBytes_ > liveKeyBytes_) {
    CompactKeys();
  }
}

void QorStrHash::Remove(std::string_view key) {
  const uint32_t i = FindSlot(static_cast<uint32_t>(FullHash(key)), key);
  if (i < bucketCount_) Unlink(i);
}

bool QorStrHash::RemoveIf(std::string_view key, const void* data) {
  const uint32_t i = FindSlot(static_cast<uint32_t>(FullHash(key)), key);
  if (i >= bucketCount_ || buckets_[i].Node->Data != data) return false;
  Unlink(i);
  return true;
}

// Copies the live keys into one fresh block and frees the old ones, reclaiming removed keys.
void QorStrHash::CompactKeys() {
  size_t total = 0;
  for (uint32_t i = 0; i < bucketCount_; ++i)
    if (buckets_[i].Node && buckets_[i].Node->SharedKey.empty()) total += buckets_[i].Node->KeyLength + 1;
  void* fresh = nullptr;
  char* block = static_cast<char*>(NewBlock(fresh, std::max<size_t>(total, 8)));
  if (!block) return;
  size_t used = 0;
  for (uint32_t i = 0; i < bucketCount_; ++i) {
    QorStrHashNode* node = buckets_[i].Node;
    if (!node || !node->SharedKey.empty()) continue;
    const size_t size = node->KeyLength + 1;
    std::memcpy(block + used, node->Key, size);
    node->Key = block + used;
    used += size;
  }
  FreeChain(keyBlocks_);
  keyBlocks_ = fresh;
  keyBlock_ = block;
  keyBlockSize_ = std::max<size_t>(total, 8);
  keyBlockUsed_ = used;
  deadKeyBytes_ = 0;
}
