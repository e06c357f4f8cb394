#pragma once
// The byte rules every ID3v2 reader shares: the tag header, numbers and frame ids, undoing
// unsynchronisation, and inflating a compressed frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace id3v2 {

// A 32-bit number stored most significant byte first.
inline uint32_t BigEndian32(const unsigned char* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// A 28-bit size stored 7 bits a byte; the high bits are the caller's to check.
inline uint32_t SyncsafeSize(const unsigned char* b) {
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
         uint32_t(b[3] & 0x7F);
}

// Whether the first `size` bytes of `id` (4, or 3 in version 2.2) are capitals and digits.
inline bool IsFrameId(std::string_view id, size_t size = 4) {
  if (id.size() < size) return false;
  for (size_t i = 0; i < size; ++i)
    if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) return false;
  return true;
}

// What the ten bytes of a tag header say.
struct Header {
  bool Id3 = false;  // the bytes start with "ID3"
  int Major = 0;     // the version: 2, 3, 4 for the known ones
  int Minor = 0;     // the revision
  unsigned Flags = 0;
  uint32_t Size = 0;  // of what follows the header, a footer not counted

  bool HasFooter() const { return Major >= 4 && (Flags & 0x10) != 0; }
  // Bytes from the start of the header to the end of the tag.
  uint64_t End() const { return 10 + uint64_t{Size} + (HasFooter() ? 10 : 0); }
  // Whether a reader knows what the tag holds: versions 2 to 4, no flag their versions leave
  // undefined, and no version 2.2 compression of the whole tag, which nobody ever defined.
  bool Known() const;
};

// Reads a tag header from ten bytes; false when they are none whose tag's end is known: no "ID3",
// a version or revision of 0xFF (which none ever has), or a size that is not synchronisation-safe.
bool ReadHeader(const unsigned char* bytes, Header& header);

// Each 0xFF 0x00 of unsynchronised data stands for 0xFF; appended to `out`.
inline void Resynchronise(std::string_view data, std::string& out) {
  out.reserve(out.size() + data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') ++i;
  }
}

// The bytes of a text the record may take: 1024 characters in any encoding with their byte order
// mark, whether Latin-1, UTF-16 or UTF-8.
constexpr size_t kTextBytes = 4 * 1024 + 8;
// The most of a comment's description looked through for its end.
constexpr size_t kMostDescription = 64 * 1024;
// The most of a compressed frame that is ever inflated.
constexpr size_t kMostInflated = 1 + 3 + kMostDescription + kTextBytes;

// Inflates the compressed frames of the tags of one file, each as far as a reader of its text needs
// it, and all together no further than a bound of the order of the tags' stored size: at least
// 1 MiB, else their size together. So a small file of many compressed frames costs little memory
// and time, and tags stacked one behind the other cost no more than one tag of their size. The
// inflated size a frame states is not trusted (it may state gigabytes, or less than its stream
// gives): the stream decides.
class Inflater {
 public:
  // The bound for a tag of that stored size.
  explicit Inflater(uint64_t storedSize);
  // Raises the bound by another tag's stored size, for a file's tags read one after the other.
  void Cover(uint64_t storedSize);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the zlib stream of a compressed text frame into `out`: the encoding byte and
  // kTextBytes of text; of a comment (`comment`), first its language and its description up to
  // the terminator (two bytes wide or one), at most kMostDescription bytes of it. False when the
  // stream is damaged or cut short before the text is had, or the tag's bound is reached first.
  bool Text(std::string_view data, bool comment, std::string& out);

  // What is left of the bound.
  size_t Left() const { return left_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;  // made at the first frame, used for every other
  uint64_t stored_;                 // of the tags covered
  size_t left_;
};

// For tests: the bytes inflated on this thread so far.
uint64_t InflatedOnThisThread();

}  // namespace id3v2
