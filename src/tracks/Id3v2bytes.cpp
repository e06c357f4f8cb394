#include "tracks/Id3v2bytes.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace id3v2 {

bool Header::Known() const {
  if (Major < 2 || Major > 4) return false;
  const unsigned defined = Major == 2 ? 0xC0 : Major == 3 ? 0xE0 : 0xF0;
  return (Flags & ~defined) == 0 && !(Major == 2 && (Flags & 0x40));
}

bool ReadHeader(const unsigned char* b, Header& header) {
  header = Header{};
  header.Id3 = std::memcmp(b, "ID3", 3) == 0;
  if (!header.Id3) return false;
  header.Major = b[3];
  header.Minor = b[4];
  header.Flags = b[5];
  header.Size = SyncsafeSize(b + 6);
  return b[3] != 0xFF && b[4] != 0xFF && ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

namespace {

// Where a comment's description ends (behind its terminator), as far as `out` tells it; 0 while
// it does not. Readers take a terminator of two bytes for the UTF-16 encodings and one of one byte
// for Latin-1; UTF-8 is read either way, so both must have been found.
class DescriptionEnd {
 public:
  size_t In(std::string_view out) {
    if (out.empty()) return 0;
    const auto encoding = static_cast<unsigned char>(out[0]);
    const bool narrow = encoding == 0 || encoding == 3;
    const bool wide = encoding == 1 || encoding == 2 || encoding == 3;
    for (; narrow && single_ == 0 && at1_ < out.size(); ++at1_)
      if (out[at1_] == '\0') single_ = at1_ + 1;
    for (; wide && pair_ == 0 && at2_ + 1 < out.size(); at2_ += 2)
      if (out[at2_] == '\0' && out[at2_ + 1] == '\0') pair_ = at2_ + 2;
    if ((narrow && single_ == 0) || (wide && pair_ == 0)) return 0;
    return std::max(single_, pair_);
  }

 private:
  size_t at1_ = 4, at2_ = 4;
  size_t single_ = 0, pair_ = 0;
};

}  // namespace

struct Inflater::Stream {
  z_stream z{};
  bool ready = false;
  ~Stream() {
    if (ready) inflateEnd(&z);
  }
};

namespace {

constexpr uint64_t kLeastBound = uint64_t(1) << 20;
thread_local uint64_t inflatedHere = 0;

}  // namespace

uint64_t InflatedOnThisThread() {
  return inflatedHere;
}

Inflater::Inflater(uint64_t storedSize)
    : stored_(storedSize), left_(static_cast<size_t>(std::max(storedSize, kLeastBound))) {}

void Inflater::Cover(uint64_t storedSize) {
  // What the bound grows by is what the tags together have beyond the least bound, and beyond what
  // the earlier ones brought.
  const uint64_t before = std::max(stored_, kLeastBound);
  stored_ += storedSize;
  left_ += static_cast<size_t>(std::max(stored_, kLeastBound) - before);
}

Inflater::~Inflater() = default;

bool Inflater::Text(std::string_view data, bool comment, std::string& out) {
  out.clear();
  if (data.size() > UINT_MAX) return false;
  if (!stream_) stream_ = std::make_unique<Stream>();
  z_stream& z = stream_->z;
  if (!stream_->ready) {
    if (inflateInit(&z) != Z_OK) return false;
    stream_->ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  DescriptionEnd description;
  int result = Z_OK;
  size_t need = 0;
  for (;;) {
    if (!out.empty() && static_cast<unsigned char>(out[0]) > 3) {
      need = 1;  // no text encoding: no text, and a reader looks no further
    } else if (!comment) {
      need = 1 + kTextBytes;
    } else if (const size_t end = description.In(out); end != 0) {
      need = end + kTextBytes;
    } else if (out.size() >= 4 + kMostDescription) {
      need = 4 + kMostDescription;  // a description without end: the comment has no text
    } else {
      need = std::min(out.size() + kTextBytes, 4 + kMostDescription);
    }
    if (out.size() >= need || result == Z_STREAM_END) break;
    if (left_ == 0) {
      // Spent: enough only when the stream ends here.
      unsigned char probe;
      z.next_out = &probe;
      z.avail_out = 1;
      if (inflate(&z, Z_NO_FLUSH) != Z_STREAM_END || z.avail_out != 1) return false;
      break;
    }
    // A first look at the encoding and language, so that a frame without text costs nothing more.
    const size_t step = std::min({need - out.size(), left_, out.empty() ? size_t{8} : need});
    const size_t had = out.size();
    out.resize(had + step);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    z.avail_out = static_cast<uInt>(step);
    do result = inflate(&z, Z_NO_FLUSH);
    while (result == Z_OK && z.avail_out > 0);
    out.resize(out.size() - z.avail_out);
    left_ -= step - z.avail_out;
    inflatedHere += step - z.avail_out;
    if (result != Z_OK && result != Z_STREAM_END) return false;  // damaged, or cut short
  }
  if (out.size() > need) out.resize(need);
  return true;
}

}  // namespace id3v2
