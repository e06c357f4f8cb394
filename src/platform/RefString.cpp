/*
 * Allocates, fills and frees the shared blocks behind RefString, and builds std::string results
 * when a RefString is joined with other text. Each block is one allocation: a Block header, then
 * the n bytes, then a terminating zero. Make and Allocate hand out blocks with one reference; Free
 * destroys them.
 */
#include "platform/RefString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

namespace platform {

RefString::Block* RefString::Allocate(size_t n) {
  // The size is kept as uint32_t, so longer text is refused rather than cut short.
  if (n >= UINT32_MAX) throw std::length_error("RefString: text too long");
  // For n = 5 this is sizeof(Block) + 6 bytes: header, five bytes and the zero.
  void* memory = ::operator new(sizeof(Block) + n + 1);
  auto* b = new (memory) Block;
  b->refs.store(1, std::memory_order_relaxed);
  b->size = static_cast<uint32_t>(n);
  Bytes(b)[n] = '\0';
  return b;
}

RefString::Block* RefString::Make(std::string_view text) {
  // Empty text gets no block: the null pointer is the empty RefString.
  if (text.empty()) return nullptr;
  Block* b = Allocate(text.size());
  std::memcpy(Bytes(b), text.data(), text.size());
  return b;
}

void RefString::Free(Block* b) noexcept {
  // The Block was made by placement new, so it is destroyed by hand and its memory returned
  // through operator delete.
  b->~Block();
  ::operator delete(static_cast<void*>(b));
}

namespace {

std::string Join(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b);
  return out;
}

}  // namespace

std::string operator+(const RefString& a, const RefString& b) {
  return Join(a, b);
}
std::string operator+(const RefString& a, std::string_view b) {
  return Join(a, b);
}
std::string operator+(const RefString& a, const std::string& b) {
  return Join(a, b);
}
std::string operator+(const RefString& a, const char* b) {
  // A null C string is joined as empty text.
  return Join(a, b ? std::string_view(b) : std::string_view());
}
std::string operator+(std::string_view a, const RefString& b) {
  return Join(a, b);
}
std::string operator+(const std::string& a, const RefString& b) {
  return Join(a, b);
}
std::string operator+(std::string&& a, const RefString& b) {
  // Appends into the moved-in string, reusing its buffer instead of copying it.
  a.append(b.view());
  return std::move(a);
}
std::string operator+(const char* a, const RefString& b) {
  return Join(a ? std::string_view(a) : std::string_view(), b);
}

std::ostream& operator<<(std::ostream& out, const RefString& s) {
  return out << s.view();
}

void PrintTo(const RefString& s, std::ostream* out) {
  *out << '"';
  for (const char c : s.view()) {
    switch (c) {
      case '"':
        *out << "\\\"";
        break;
      case '\\':
        *out << "\\\\";
        break;
      case '\n':
        *out << "\\n";
        break;
      case '\r':
        *out << "\\r";
        break;
      case '\t':
        *out << "\\t";
        break;
      // A zero can sit inside the text because its size is explicit; escaping it keeps it visible.
      case '\0':
        *out << "\\0";
        break;
      default:
        *out << c;
    }
  }
  *out << '"';
}

}  // namespace platform
