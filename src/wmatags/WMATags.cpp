// WMA attributes on TagLib's ASF support. Only the five WMAT_* functions leave this library; no
// exception crosses them.
#include "WMATags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/tstringlist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SafeFile.h"

struct WMATFile {
  std::string path;
  std::unique_ptr<TagLib::ASF::File> file;
  // What was set since the open, in order; replayed on the copy that is saved.
  std::vector<std::pair<unsigned char, std::string>> sets;
};

namespace {

const char* const kYearName = "WM/Year";
const char* const kTrackName = "WM/TrackNumber";
const char* const kZeroBasedTrackName = "WM/Track";

uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

const unsigned char kExtendedContentGuid[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                                0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const unsigned char kHeaderExtensionGuid[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kMetadataGuid[16] = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                         0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
const unsigned char kMetadataLibraryGuid[16] = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                                0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

const unsigned char kContentDescriptionGuid[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// TagLib reads the content description, the attribute lists and the header extension field by
// field, by the lengths and counts inside them and not by the objects' sizes; where those disagree,
// it reads on into the next objects, the audio and past the file (a few bytes could make it spend
// seconds and rewrite a small file as a large one). So each such object has to end exactly where
// TagLib's reading of it ends.

// Whether the attribute list at `at` (a count, then the attributes) ends exactly at `end`. kind 0:
// extended content description; 1: metadata; 2: metadata library.
bool AttributesFit(const unsigned char* b, size_t at, size_t end, int kind) {
  if (end - at < 2) return false;
  uint64_t count = LittleEndian(b + at, 2);
  at += 2;
  for (; count > 0; --count) {
    // Name length, type and value size, and where the name starts.
    const size_t fixed = kind == 0 ? 6 : 12;
    if (end - at < fixed) return false;
    const uint64_t nameLength = LittleEndian(b + at + (kind == 0 ? 0 : 4), 2);
    if (end - at < fixed + nameLength) return false;
    const uint64_t type = kind == 0 ? LittleEndian(b + at + 2 + nameLength, 2) : LittleEndian(b + at + 6, 2);
    const uint64_t size = kind == 0 ? LittleEndian(b + at + 4 + nameLength, 2) : LittleEndian(b + at + 8, 4);
    // What TagLib reads of the value: numbers by their type, texts and bytes by the size; nothing
    // for a type it does not know.
    uint64_t value = 0;
    switch (type) {
      case 0:  // text
      case 1:  // bytes
      case 6:  // GUID
        value = size;
        break;
      case 2:  // Boolean
        value = kind == 0 ? 4 : 2;
        break;
      case 3:  // double word
        value = 4;
        break;
      case 4:  // quad word
        value = 8;
        break;
      case 5:  // word
        value = 2;
        break;
    }
    const uint64_t total = fixed + nameLength + value;
    if (total > end - at) return false;
    at += static_cast<size_t>(total);
  }
  return at == end;
}

// The first `objects` objects in bytes[begin, end) (all of them in the header extension), each
// wholly inside and read by TagLib exactly to its end. The header's own count has to end exactly at
// its end too: TagLib reads as many objects as it states, on into the audio and whatever follows.
bool ObjectsFit(const std::string& bytes, size_t begin, size_t end, uint64_t objects, bool inExtension) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = begin;
  for (; at < end && objects > 0; --objects) {
    if (end - at < 24) return false;
    const uint64_t size = LittleEndian(b + at + 16, 8);
    if (size < 24 || size > end - at) return false;
    const unsigned char* guid = b + at;
    const size_t objectEnd = at + static_cast<size_t>(size);
    const auto is = [&](const unsigned char* g) { return std::memcmp(guid, g, 16) == 0; };
    if (!inExtension && is(kContentDescriptionGuid)) {
      // Five lengths, then the five texts.
      if (size < 34) return false;
      uint64_t texts = 0;
      for (int i = 0; i < 5; ++i) texts += LittleEndian(b + at + 24 + 2 * i, 2);
      if (texts != size - 34) return false;
    } else if (!inExtension && is(kExtendedContentGuid)) {
      if (!AttributesFit(b, at + 24, objectEnd, 0)) return false;
    } else if (inExtension && (is(kMetadataGuid) || is(kMetadataLibraryGuid))) {
      if (!AttributesFit(b, at + 24, objectEnd, is(kMetadataGuid) ? 1 : 2)) return false;
    } else if (!inExtension && is(kHeaderExtensionGuid)) {
      // Eighteen reserved bytes, the size of the objects inside, and those objects.
      if (size < 46 || LittleEndian(b + at + 42, 4) != size - 46) return false;
      if (!ObjectsFit(bytes, at + 46, objectEnd, UINT64_MAX, true)) return false;
    }
    at = objectEnd;
  }
  return at == end && (inExtension || objects == 0);
}

// TagLib accepts a file whose header parses even when the data behind it is cut short; writing
// into such a file would only make things worse, so the outer objects are checked first: the
// header object, then the data object, each wholly inside the file, and the objects inside the
// header.
bool IsWholeAsfFile(const char* path) {
  static const unsigned char headerGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const unsigned char dataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  unsigned char head[30];
  if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, headerGuid, 16) == 0) {
    const uint64_t headerSize = LittleEndian(head + 16, 8);
    unsigned char data[24];
    if (headerSize >= sizeof head && headerSize <= fileSize && fileSize - headerSize >= 50 &&
        std::fseek(f, static_cast<long>(headerSize), SEEK_SET) == 0 &&
        std::fread(data, 1, sizeof data, f) == sizeof data && std::memcmp(data, dataGuid, 16) == 0) {
      const uint64_t dataSize = LittleEndian(data + 16, 8);
      ok = dataSize >= 50 && dataSize <= fileSize - headerSize;
    }
    if (ok) {  // the header's size is known to lie within the file now
      std::string header(static_cast<size_t>(headerSize), '\0');
      ok = std::fseek(f, 0, SEEK_SET) == 0 &&
           std::fread(header.data(), 1, header.size(), f) == header.size() &&
           ObjectsFit(header, sizeof head, header.size(), LittleEndian(head + 24, 4), false);
    }
  }
  std::fclose(f);
  return ok;
}

TagLib::String FromUtf8(const char* text) {
  return TagLib::String(std::string(text), TagLib::String::UTF8);
}

std::string ToUtf8(const TagLib::String& s) {
  return s.to8Bit(true);
}

// Decimal value of the leading digits after blanks; 0 when there are none.
int LeadingNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  long long v = 0;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    any = true;
    if (v < 1000000000) v = v * 10 + (s[i] - '0');
  }
  return any ? static_cast<int>(v) : 0;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(const TagLib::String& a, const char* b) {
  const std::string x = a.to8Bit(true);
  if (x.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string ValueText(const TagLib::ASF::Attribute& a) {
  switch (a.type()) {
    case TagLib::ASF::Attribute::UnicodeType:
      return ToUtf8(a.toString());
    case TagLib::ASF::Attribute::DWordType:
      return std::to_string(a.toUInt());
    case TagLib::ASF::Attribute::QWordType:
      return std::to_string(a.toULongLong());
    case TagLib::ASF::Attribute::WordType:
      return std::to_string(a.toUShort());
    default:
      return {};
  }
}

// The first value of an extended attribute; writers differ in the case of the names.
std::string AttributeText(const TagLib::ASF::Tag* tag, const char* name) {
  for (const auto& entry : tag->attributeListMap())
    if (SameName(entry.first, name) && !entry.second.isEmpty()) return ValueText(entry.second.front());
  return {};
}

void RemoveAttribute(TagLib::ASF::Tag* tag, const char* name) {
  TagLib::StringList names;
  for (const auto& entry : tag->attributeListMap())
    if (SameName(entry.first, name)) names.append(entry.first);
  for (const auto& n : names) tag->removeItem(n);
}

// Title, author and description belong in the content description object; some writers put them
// among the extended attributes instead, so those are read when the object holds nothing.
std::string DescriptionText(const TagLib::ASF::Tag* tag, const TagLib::String& value, const char* name) {
  return value.isEmpty() ? AttributeText(tag, name) : ToUtf8(value);
}

std::string TrackText(const TagLib::ASF::Tag* tag) {
  if (!tag->contains(kTrackName) && !tag->contains(kZeroBasedTrackName)) return {};
  return std::to_string(tag->track());
}

std::string TextOf(WMATFile* h, unsigned char index) {
  TagLib::ASF::Tag* tag = h->file->tag();
  TagLib::ASF::Properties* props = h->file->audioProperties();
  switch (index) {
    case WMAT_TITLE:
      return DescriptionText(tag, tag->title(), "Title");
    case WMAT_ARTIST:
      return DescriptionText(tag, tag->artist(), "Author");
    case WMAT_ALBUM:
      return ToUtf8(tag->album());
    case WMAT_YEAR:
      return AttributeText(tag, kYearName);
    case WMAT_GENRE:
      return ToUtf8(tag->genre());
    case WMAT_COMMENT:
      return DescriptionText(tag, tag->comment(), "Description");
    case WMAT_LENGTH:
      return props ? std::to_string(props->lengthInSeconds()) : std::string();
    case WMAT_BITRATE:
      return props ? std::to_string(props->bitrate()) : std::string();
    case WMAT_TRACK:
      return TrackText(tag);
    default:
      return {};
  }
}

// Longest prefix of at most maxBytes bytes that does not end inside a UTF-8 sequence.
size_t CutPoint(const std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s.size();
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Sets one text attribute in the tag; false for an index that is not written.
bool ApplyAttr(TagLib::ASF::Tag* tag, unsigned char index, const char* text) {
  const TagLib::String value = FromUtf8(text);
  switch (index) {
    case WMAT_TITLE:
      RemoveAttribute(tag, "Title");
      tag->setTitle(value);
      return true;
    case WMAT_ARTIST:
      RemoveAttribute(tag, "Author");
      tag->setArtist(value);
      return true;
    case WMAT_ALBUM:
      tag->setAlbum(value);
      return true;
    case WMAT_GENRE:
      tag->setGenre(value);
      return true;
    case WMAT_COMMENT:
      RemoveAttribute(tag, "Description");
      tag->setComment(value);
      return true;
    case WMAT_YEAR:
    case WMAT_TRACK: {
      // Numbers are stored without the blanks of their fixed-width text.
      const std::string t = Trimmed(text);
      const char* name = index == WMAT_YEAR ? kYearName : kTrackName;
      if (index == WMAT_TRACK) RemoveAttribute(tag, kZeroBasedTrackName);
      RemoveAttribute(tag, name);
      if (!t.empty()) tag->setAttribute(name, TagLib::ASF::Attribute(FromUtf8(t.c_str())));
      return true;
    }
    default:
      return false;
  }
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to size bytes; the count read, -1 on an error.
ssize_t ReadSome(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Size of the header object, from the first 24 bytes; 0 when they cannot be read.
uint64_t HeaderSize(int fd) {
  unsigned char head[24];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return 0;
  return LittleEndian(head + 16, 8);
}

// True when everything behind the header object (the audio and any index) is the same in both.
bool SameBehindHeader(const char* a, const char* b) {
  Fd fa(::open(a, O_RDONLY | O_CLOEXEC)), fb(::open(b, O_RDONLY | O_CLOEXEC));
  struct stat sa, sb;
  if (fa.fd < 0 || fb.fd < 0 || ::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0) return false;
  const uint64_t ha = HeaderSize(fa.fd), hb = HeaderSize(fb.fd);
  const uint64_t na = static_cast<uint64_t>(sa.st_size), nb = static_cast<uint64_t>(sb.st_size);
  if (ha == 0 || hb == 0 || ha > na || hb > nb || na - ha != nb - hb) return false;
  if (::lseek(fa.fd, static_cast<off_t>(ha), SEEK_SET) < 0 ||
      ::lseek(fb.fd, static_cast<off_t>(hb), SEEK_SET) < 0)
    return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (uint64_t left = na - ha; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, ba.size()));
    if (ReadSome(fa.fd, ba.data(), want) != static_cast<ssize_t>(want) ||
        ReadSome(fb.fd, bb.data(), want) != static_cast<ssize_t>(want) ||
        std::memcmp(ba.data(), bb.data(), want) != 0)
      return false;
    left -= want;
  }
  return true;
}

// TagLib rewrites the header in place, moving the audio behind it and not telling when a write
// fails; a full disk or a crash in the middle would leave the audio damaged. So the attributes are
// written into a copy beside the file, the copy is checked to hold the same audio, and only then
// does it take the file's place. The original stays as it was whenever anything fails.
bool SaveSafely(const std::string& path, const std::vector<std::pair<unsigned char, std::string>>& sets) {
  char* resolved = ::realpath(path.c_str(), nullptr);  // a link stays a link to the file
  if (!resolved) return false;
  const std::string real(resolved);
  std::free(resolved);
  Fd in(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;

  const size_t slash = real.rfind('/');
  // Locked while this write runs, so that a later write can tell a copy a killed one left.
  std::string temp;
  Fd out(platform::MakeLockedTemp(real, temp));
  if (out.fd < 0) return false;
  platform::RemoveLeftTemps(real, temp);
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadSome(in.fd, buffer.data(), buffer.size());
    if (n < 0 || !WriteAll(out.fd, buffer.data(), static_cast<size_t>(n))) ok = false;
    if (n <= 0 || !ok) break;
  }
  ok = ok && ::fchmod(out.fd, st.st_mode & 07777) == 0;
  if (ok && ::fchown(out.fd, st.st_uid, st.st_gid) != 0) {
    // Only the owner's own files can keep their group; the file stays usable all the same.
  }
  if (ok) {
    TagLib::ASF::File copy(temp.c_str(), false);
    ok = copy.isOpen() && copy.isValid() && !copy.readOnly() && copy.tag();
    for (size_t i = 0; ok && i < sets.size(); ++i)
      ok = ApplyAttr(copy.tag(), sets[i].first, sets[i].second.c_str());
    ok = ok && copy.save();
  }
  ok = ok && ::fsync(out.fd) == 0 && IsWholeAsfFile(temp.c_str()) &&
       SameBehindHeader(real.c_str(), temp.c_str()) && ::rename(temp.c_str(), real.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  Fd dir(::open(real.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
  return true;
}

}  // namespace

extern "C" {

WMAT_HANDLE WMAT_OpenA(const char* path) {
  if (!path || !*path) return nullptr;
  try {
    if (!IsWholeAsfFile(path)) return nullptr;
    auto h = std::make_unique<WMATFile>();
    h->path = path;
    h->file = std::make_unique<TagLib::ASF::File>(path, true, TagLib::AudioProperties::Average);
    if (!h->file->isOpen() || !h->file->isValid() || !h->file->tag()) return nullptr;
    return h.release();
  } catch (...) {
    return nullptr;
  }
}

int WMAT_Close(WMAT_HANDLE handle) {
  if (!handle) return 0;
  int ok = 1;
  try {
    if (!handle->sets.empty()) {
      handle->file.reset();  // its view of the file is not needed for the copy
      ok = SaveSafely(handle->path, handle->sets) ? 1 : 0;
    }
  } catch (...) {
    ok = 0;
  }
  delete handle;
  return ok;
}

int WMAT_GetAttrA(WMAT_HANDLE handle, unsigned char index, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!handle) return 0;
  try {
    const std::string text = TextOf(handle, index);
    const size_t n = CutPoint(text, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  } catch (...) {
    buffer[0] = '\0';
    return 0;
  }
}

int WMAT_SetAttrA(WMAT_HANDLE handle, unsigned char index, const char* text) {
  if (!handle || !text || handle->file->readOnly()) return 0;
  try {
    // Kept in the open file too, so that what is read back before the close is what was set.
    if (!ApplyAttr(handle->file->tag(), index, text)) return 0;
    handle->sets.emplace_back(index, text);
    return 1;
  } catch (...) {
    return 0;
  }
}

int WMAT_GetIntAttr(WMAT_HANDLE handle, unsigned char index) {
  if (!handle) return 0;
  try {
    switch (index) {
      case WMAT_LENGTH:
      case WMAT_BITRATE: {
        TagLib::ASF::Properties* props = handle->file->audioProperties();
        if (!props) return 0;
        return index == WMAT_LENGTH ? props->lengthInSeconds() : props->bitrate();
      }
      case WMAT_TRACK:
        return static_cast<int>(handle->file->tag()->track());
      default:
        return LeadingNumber(TextOf(handle, index));
    }
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
