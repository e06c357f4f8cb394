#pragma once
// An immutable UTF-8 text that is one pointer wide: copies share one reference-counted block of
// bytes, so the many records that name the same artist or folder keep that text once. The null
// pointer is the empty text.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class RefString {
 public:
  RefString() noexcept = default;
  RefString(std::string_view text) : block_(Make(text)) {}  // NOLINT: implicit on purpose
  RefString(const std::string& text) : block_(Make(text)) {}
  RefString(const char* text) : block_(text ? Make(std::string_view(text)) : nullptr) {}
  RefString(const RefString& other) noexcept : block_(other.block_) { Retain(block_); }
  RefString(RefString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~RefString() { Release(block_); }

  RefString& operator=(const RefString& other) noexcept {
    Retain(other.block_);
    Release(std::exchange(block_, other.block_));
    return *this;
  }
  RefString& operator=(RefString&& other) noexcept {
    if (this != &other) Release(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }
  RefString& operator=(std::string_view text) { return *this = RefString(text); }
  RefString& operator=(const std::string& text) { return *this = RefString(text); }
  RefString& operator=(const char* text) { return *this = RefString(text); }

  // A text of n bytes whose bytes fill writes (fill(char* bytes) must write exactly n); for a text
  // made of parts without an intermediate copy.
  template <typename Fill>
  static RefString Build(size_t n, Fill&& fill) {
    RefString s;
    if (n == 0) return s;
    s.block_ = Allocate(n);
    fill(Bytes(s.block_));
    return s;
  }

  std::string_view view() const noexcept {
    // The empty text too points at a zero, so its bytes can be handed to memcpy and C functions.
    return block_ ? std::string_view(Bytes(block_), block_->size) : std::string_view("", 0);
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }
  const char* c_str() const noexcept { return block_ ? Bytes(block_) : ""; }
  const char* data() const noexcept { return c_str(); }
  size_t size() const noexcept { return block_ ? block_->size : 0; }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return block_ == nullptr; }
  void clear() noexcept { Release(std::exchange(block_, nullptr)); }
  // True when both share one block (or are both empty): equal without comparing bytes.
  bool SameBlock(const RefString& other) const noexcept { return block_ == other.block_; }
  // How many RefStrings share this text's block; 0 when empty. For tests and diagnostics.
  uint32_t UseCount() const noexcept { return block_ ? block_->refs.load(std::memory_order_relaxed) : 0; }

  friend bool operator==(const RefString& a, const RefString& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const RefString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const RefString& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const RefString& a, const char* b) noexcept {
    return a.view() == (b ? std::string_view(b) : std::string_view());
  }
  friend std::strong_ordering operator<=>(const RefString& a, const RefString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const RefString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const RefString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const RefString& a, const char* b) noexcept {
    return a.view() <=> (b ? std::string_view(b) : std::string_view());
  }

 private:
  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t size;  // bytes, without the terminating zero that follows them
  };

  static char* Bytes(Block* b) noexcept { return reinterpret_cast<char*>(b + 1); }
  static const char* Bytes(const Block* b) noexcept { return reinterpret_cast<const char*>(b + 1); }
  // A block of n bytes (n > 0) with one reference and its terminating zero in place.
  static Block* Allocate(size_t n);
  static Block* Make(std::string_view text);
  static void Free(Block* b) noexcept;
  static void Retain(Block* b) noexcept {
    if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void Release(Block* b) noexcept {
    // The last owner needs no atomic write: nobody else can see the block any more.
    if (b && (b->refs.load(std::memory_order_acquire) == 1 ||
              b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
      Free(b);
  }

  Block* block_ = nullptr;
};

static_assert(sizeof(RefString) == sizeof(void*));

std::string operator+(const RefString& a, const RefString& b);
std::string operator+(const RefString& a, std::string_view b);
std::string operator+(const RefString& a, const std::string& b);
std::string operator+(const RefString& a, const char* b);
std::string operator+(std::string_view a, const RefString& b);
std::string operator+(const std::string& a, const RefString& b);
std::string operator+(std::string&& a, const RefString& b);
std::string operator+(const char* a, const RefString& b);

std::ostream& operator<<(std::ostream& out, const RefString& s);
// What a test failure shows: the text in quotes, as for a std::string.
void PrintTo(const RefString& s, std::ostream* out);

}  // namespace platform

template <>
struct std::hash<platform::RefString> {
  size_t operator()(const platform::RefString& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
};
