// How id3lib 3.8.3 reads the fields of the frames the binding reads: a text frame is a text
// encoding byte and a text to the frame's end; a comment is the encoding, a language of three
// bytes, a description ending at its terminator, and the text to the frame's end. An encoding of 1,
// 2 or 3 reads texts two bytes at a time.
#include "tracks/Id3libimage.h"

#include <cstdint>

#include "tracks/Id3v24tag.h"

namespace {

uint8_t Byte(std::string_view s, size_t at) {
  return static_cast<uint8_t>(s[at]);
}

bool Wide(uint8_t encoding) {
  return encoding >= 1 && encoding <= 3;
}

// Where id3lib's reading of a frame's last text field, starting at `at`, stops. A two-byte text
// after a little-endian byte order mark is read in pairs, so an odd byte at its end stays unread;
// a wide text of a single byte is not read at all, and the field fails where it starts.
size_t LastTextEnd(std::string_view data, size_t at, bool wide) {
  const size_t rest = data.size() - at;
  if (!wide || rest == 0) return data.size();
  if (rest < 2) return at;
  if (Byte(data, at) == 0xFF && Byte(data, at + 1) == 0xFE) return at + 2 + (rest - 2) / 2 * 2;
  return data.size();
}

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

int Id3libFrameNumber(std::string_view id) {
  if (id == "TPE1" || id == "TP1") return kFrameLeadArtist;
  if (id == "TALB" || id == "TAL") return kFrameAlbum;
  if (id == "TIT2" || id == "TT2") return kFrameTitle;
  if (id == "TYER" || id == "TYE") return kFrameYear;
  if (id == "COMM" || id == "COM") return kFrameComment;
  if (id == "TRCK" || id == "TRK") return kFrameTrack;
  return 0;
}

bool Id3libFrameData(int frameNumber, std::string_view data, std::string_view& read) {
  read = data;
  if (data.empty()) return true;  // no field read, none failed
  const bool wide = Wide(Byte(data, 0));
  size_t at = 1;
  if (frameNumber == kFrameComment) {
    // A field missing before the last makes the parser go back to the start of the one before.
    if (at == data.size()) return false;
    at += std::min<size_t>(3, data.size() - at);  // the language
    if (at == data.size()) return false;
    if (!wide) {
      const size_t end = data.find('\0', at);
      at = end == std::string_view::npos ? data.size() : end + 1;
    } else {
      if (data.size() - at < 2) return false;  // the description fails without being read
      while (data.size() - at >= 2) {
        const bool terminator = data[at] == '\0' && data[at + 1] == '\0';
        at += 2;
        if (terminator) break;
      }
    }
  }
  read = data.substr(0, LastTextEnd(data, at, wide));
  return true;
}

void AppendId3libFrame(std::string& frames, int major, std::string_view id, std::string_view data) {
  frames.append(id);
  if (major == 2) {
    Put(frames, static_cast<uint32_t>(data.size()), 3);
  } else {
    Put(frames, static_cast<uint32_t>(data.size()), 4);
    frames.append(2, '\0');
  }
  frames.append(data);
}

std::string Id3libTagImage(int major, int minor, const std::string& frames) {
  std::string image = "ID3";
  image += static_cast<char>(major);
  image += static_cast<char>(minor);
  image += '\0';
  const auto n = static_cast<uint32_t>(frames.size());
  for (const int shift : {21, 14, 7, 0}) image += static_cast<char>((n >> shift) & 0x7F);
  image += frames;
  image.append(10, '\0');
  return image;
}
