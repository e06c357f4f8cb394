// WMA attributes on TagLib's ASF support. Only the five WMAT_* functions leave this library; no
// exception crosses them.
#include "WMATags.h"

#include <sys/stat.h>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/tstringlist.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

struct WMATFile {
  std::unique_ptr<TagLib::ASF::File> file;
  bool changed = false;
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

// TagLib accepts a file whose header parses even when the data behind it is cut short; writing
// into such a file would only make things worse, so the outer objects are checked first: the
// header object, then the data object, each wholly inside the file.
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

}  // namespace

extern "C" {

WMAT_HANDLE WMAT_OpenA(const char* path) {
  if (!path || !*path) return nullptr;
  try {
    if (!IsWholeAsfFile(path)) return nullptr;
    auto h = std::make_unique<WMATFile>();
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
    if (handle->changed) ok = handle->file->save() ? 1 : 0;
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
    TagLib::ASF::Tag* tag = handle->file->tag();
    const TagLib::String value = FromUtf8(text);
    switch (index) {
      case WMAT_TITLE:
        RemoveAttribute(tag, "Title");
        tag->setTitle(value);
        break;
      case WMAT_ARTIST:
        RemoveAttribute(tag, "Author");
        tag->setArtist(value);
        break;
      case WMAT_ALBUM:
        tag->setAlbum(value);
        break;
      case WMAT_GENRE:
        tag->setGenre(value);
        break;
      case WMAT_COMMENT:
        RemoveAttribute(tag, "Description");
        tag->setComment(value);
        break;
      case WMAT_YEAR:
      case WMAT_TRACK: {
        // Numbers are stored without the blanks of their fixed-width text.
        const std::string t = Trimmed(text);
        const char* name = index == WMAT_YEAR ? kYearName : kTrackName;
        if (index == WMAT_TRACK) RemoveAttribute(tag, kZeroBasedTrackName);
        RemoveAttribute(tag, name);
        if (!t.empty()) tag->setAttribute(name, TagLib::ASF::Attribute(FromUtf8(t.c_str())));
        break;
      }
      default:
        return 0;
    }
    handle->changed = true;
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
