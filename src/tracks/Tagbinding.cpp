// Tag dispatch by extension and the run-time binding of id3lib and libWMATags.
#include "tracks/Tagbinding.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// id3lib's header gives the function types and the enumeration values checked below; the library
// itself is only ever loaded at run time.
#include <id3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"
#include "tracks/Filebytes.h"
#include "tracks/Id3libimage.h"
#include "tracks/Id3v24tag.h"
#include "tracks/Id3v2bytes.h"
#include "tracks/Mp3info.h"
#include "wmatags/WMATags.h"

namespace {

// Frame and field numbers as the binding passes them; the checks below hold them to the
// enumeration of the id3lib the program is built against.
constexpr int kFieldText = 2;
constexpr flags_t kLinkId3v2Only = 2;

static_assert(kFrameLeadArtist == ID3FID_LEADARTIST);
static_assert(kFrameAlbum == ID3FID_ALBUM);
static_assert(kFrameTitle == ID3FID_TITLE);
static_assert(kFrameYear == ID3FID_YEAR);
static_assert(kFrameComment == ID3FID_COMMENT);
static_assert(kFrameTrack == ID3FID_TRACKNUM);
static_assert(kFieldText == ID3FN_TEXT);
static_assert(kLinkId3v2Only == ID3TT_ID3V2);
static_assert(sizeof(unicode_t) == 2);

constexpr size_t kTextLimit = 1024;  // characters of one text
// Tags up to this size are read whole with the audio's start, at once; it costs less than reading
// their frames one by one.
constexpr uint64_t kWholeTagRead = 16 * 1024;

constexpr const char* kDefaultId3Lib = "libid3-3.8.so.3";
constexpr const char* kWmaTagsFile = "libWMATags.so";

struct Id3Lib {
  void* Handle = nullptr;
  decltype(&::ID3Tag_New) TagNew = nullptr;
  decltype(&::ID3Tag_Delete) TagDelete = nullptr;
  decltype(&::ID3Tag_LinkWithFlags) TagLinkWithFlags = nullptr;
  decltype(&::ID3Tag_FindFrameWithID) TagFindFrameWithID = nullptr;
  decltype(&::ID3Frame_GetField) FrameGetField = nullptr;
  decltype(&::ID3Field_GetASCII) FieldGetASCII = nullptr;
  decltype(&::ID3Field_GetUNICODE) FieldGetUNICODE = nullptr;
  decltype(&::ID3Field_Size) FieldSize = nullptr;  // bounds every text request
  // Optional: parses tag bytes we already hold. Linking makes id3lib read the file itself, with a
  // seek per byte, which costs a hundred times what reading the tag does.
  decltype(&::ID3Tag_Parse) TagParse = nullptr;
};

struct WmaTagsLib {
  void* Handle = nullptr;
  decltype(&::WMAT_OpenA) OpenA = nullptr;
  decltype(&::WMAT_Close) Close = nullptr;
  decltype(&::WMAT_GetAttrA) GetAttrA = nullptr;
  decltype(&::WMAT_SetAttrA) SetAttrA = nullptr;
  decltype(&::WMAT_GetIntAttr) GetIntAttr = nullptr;
};

Id3Lib id3;
WmaTagsLib wmat;
std::string id3LibName;   // empty: the default
std::string wmaTagsName;  // empty: the default
bool id3LinkOnly = false;
std::function<void(const std::string& path)> beforeTagChange;

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(handle, name));
  return fn != nullptr;
}

// The folder of the running program, where our own shared libraries lie.
std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string DefaultWmaTagsPath() {
  const std::string dir = ProgramDir();
  return dir.empty() ? std::string(kWmaTagsFile) : dir + "/" + kWmaTagsFile;
}

// The text after the path's last "."; false when there is none.
bool Extension(std::string_view path, std::string_view& ext) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  ext = path.substr(dot + 1);
  return true;
}

bool IsMpegExtension(std::string_view ext) {
  return platform::EqualNoCase(ext, "mp3") || platform::EqualNoCase(ext, "mp2") ||
         platform::EqualNoCase(ext, "ape");
}

bool IsWmaExtension(std::string_view ext) {
  return platform::EqualNoCase(ext, "wma");
}

std::string Printf4d(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The text of an id3lib text field, at most `limit` characters; unchanged when the field holds
// none. id3lib copies as many two-byte units as it is allowed (up to the field's size in bytes),
// reading past the text when allowed more units than the text holds, so every request is bounded
// by the field's size. ISO-8859-1 text comes through GetASCII; UTF-16 text comes from GetUNICODE
// as big-endian byte pairs, whatever the byte order in the file.
template <typename Text>
void GetId3FieldText(const ID3Field* field, Text& text, size_t limit = kTextLimit) {
  const size_t size = id3.FieldSize(field);
  if (size == 0) return;
  const size_t asciiLimit = std::min(size, limit);
  std::vector<char> ascii(asciiLimit + 1, '\0');
  size_t n = std::min(id3.FieldGetASCII(field, ascii.data(), asciiLimit), asciiLimit);
  if (n > 0) {
    const std::string_view bytes(ascii.data(), ::strnlen(ascii.data(), n));
    if (!bytes.empty()) text = platform::Latin1ToUtf8(bytes);
    return;
  }
  const size_t unitLimit = std::min(size / 2, limit);
  if (unitLimit == 0) return;
  std::vector<unicode_t> wide(unitLimit + 1, 0);
  n = std::min(id3.FieldGetUNICODE(field, wide.data(), unitLimit), unitLimit);
  std::u16string units;
  units.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b[2];
    std::memcpy(b, &wide[i], 2);
    const char16_t u = static_cast<char16_t>((b[0] << 8) | b[1]);
    if (u == 0) break;
    units.push_back(u);
  }
  // A cut at the limit may split a surrogate pair.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  if (!units.empty()) text = platform::Utf16ToUtf8(units);
}

// One text attribute through a bounded buffer; the library terminates it.
template <typename Text>
void GetWmaAttr(WMAT_HANDLE handle, unsigned char index, Text& text, int size = int(kTextLimit)) {
  std::vector<char> buffer(size_t(size) + 1, '\0');
  const int n = wmat.GetAttrA(handle, index, buffer.data(), size);
  const size_t count = std::clamp(n, 0, size - 1);
  text = std::string(buffer.data(), ::strnlen(buffer.data(), count));
}

// Where id3lib's reading of the extended header ends, counted from the start of the tag's data;
// false when that reading leaves the tag. id3lib does not trust the header's own size: it reads a
// fixed layout, and a version 2.4 header with other than one flag byte makes it write past an array.
bool Id3libExtendedHeaderEnd(int major, int minor, const ByteSpan& raw, size_t& end) {
  end = 0;  // other revisions have no extended header id3lib would read
  if (major == 3 && minor == 0) {
    if (raw.size() < 6) return false;
    end = (raw.Byte(4) | raw.Byte(5)) != 0 ? 14 : 10;  // a CRC follows when any flag is set
  } else if (major == 4 && minor == 0) {
    if (raw.size() < 6 || raw.Byte(4) != 1) return false;
    const unsigned flags = raw.Byte(5);
    end = 6;
    for (const unsigned bit : {0x40u, 0x20u, 0x10u}) {
      if ((flags & bit) == 0) continue;
      if (end >= raw.size()) return false;
      end += 1 + raw.Byte(end);
    }
  }
  return end <= raw.size();
}

// A thread's copy of an unsynchronised tag with the unsynchronisation undone, kept for the next
// one unless it grew large.
constexpr size_t kMostKeptCopy = size_t(2) << 20;
std::string& ResynchronisedCopy() {
  thread_local std::string copy;
  copy.clear();
  return copy;
}

// What is made of one ID3v2 tag for id3lib.
struct TagFit {
  uint64_t Next = 0;  // where a tag behind it would start; 0 when the file ends inside it
  // Whether id3lib could be left to read the tag from the file itself: the tag is sound whole and
  // holds nothing that id3lib mishandles. It trusts the sizes of compressed and encrypted frames
  // (allocating and inflating whatever they state) and of the frames in a compressed data meta
  // frame, corrupting memory, and never finishes some people lists.
  bool Linkable = true;
  // What id3lib is handed (Id3libimage.h): the frames the binding asks for, as id3lib would take
  // them from the file (without the extended header, the unsynchronisation and compression undone,
  // the flags cleared), each cut to what id3lib reads of it; nothing for a tag of version 2.4,
  // which it does not read. Of a damaged tag, the frames before the damage; a compressed frame is
  // inflated by us, an encrypted one left out.
  std::string Image;
};

// The frame of a tag of version 2.2 or 2.3 at `at` of `tag`, for the image: its data as id3lib's
// field parser takes it, of a compressed frame as much as the record takes (within the bound of its file).
// False when it cannot be had: encrypted, or compressed by a damaged stream.
bool PlainFrameData(const ByteSpan& tag, size_t at, int major, size_t headerSize, uint32_t size,
                    unsigned frameFlags, bool comment, id3v2::Inflater& inflater, std::string& plain,
                    std::string_view& data) {
  constexpr unsigned kCompressed = 0x0080, kEncrypted = 0x0040, kGrouped = 0x0020;
  if (major == 3 && (frameFlags & kEncrypted)) return false;
  const bool compressed = major == 3 && (frameFlags & kCompressed);
  // The inflated size leads a compressed frame's data, then the group id.
  const uint32_t lead = (compressed ? 4 : 0) + ((frameFlags & kGrouped) ? 1 : 0);
  if (size < lead) return false;
  data = tag.View(at + headerSize + lead, size - lead);
  if (data.size() != size - lead) return false;
  if (!compressed) return true;
  if (!inflater.Text(data, comment, plain)) return false;
  data = plain;
  return true;
}

// Makes what id3lib is handed of the ID3v2 tag at `offset`, whose sound header is h. False when
// the tag is damaged, which leaves it, and any behind it, unread: an unknown version, undefined
// flags, a size of zero. Frames are read up to the first damage: a frame that overruns the tag or
// the file, an id that is not capitals or digits, or an extended header that id3lib would read past
// the tag (then none). Compressed frames are inflated within the bound `inflater` keeps for all
// the file's tags.
bool Id3v2TagFit(FileBytes& file, uint64_t offset, const id3v2::Header& h, id3v2::Inflater& inflater,
                 TagFit& fit) {
  fit = TagFit{};
  const int major = h.Major;
  const unsigned flags = h.Flags;
  const uint64_t stated = h.Size;
  if (!h.Known() || stated == 0 || offset + 10 > file.Size()) return false;
  // A file cut inside its tag keeps the frames it holds, and nothing follows them.
  if (offset + h.End() <= file.Size())
    fit.Next = offset + h.End();
  else
    fit.Linkable = false;
  const ByteSpan raw(file, offset + 10, static_cast<size_t>(std::min(stated, file.Size() - offset - 10)));
  // id3lib reads the extended header raw, by its own idea of its layout, and takes the frames from
  // where that ends; were it to reach beyond the tag, it would take the audio for frames.
  size_t frames = 0;
  if (major > 2 && (flags & 0x40) && !Id3libExtendedHeaderEnd(major, h.Minor, raw, frames)) {
    fit.Linkable = false;
    return true;
  }
  // The frames are read where they lie, a header at a time, and only the ones id3lib is handed
  // whole: a picture costs nothing but its header. An unsynchronised tag is undone first, whole;
  // id3lib undoes it in every version.
  ByteSpan tag = raw.Sub(frames, raw.size());
  if (flags & 0x80) {
    const std::string_view body = tag.View(0, tag.size());
    if (body.size() != tag.size()) return false;  // the file could not be read
    std::string& plain = ResynchronisedCopy();
    id3v2::Resynchronise(body, plain);
    tag = ByteSpan(plain);
  }
  size_t at = 0;
  const size_t idSize = major == 2 ? 3 : 4;
  const size_t headerSize = major == 2 ? 6 : 10;
  // Compression and encryption, which id3lib mishandles. It reads the flags of every version by
  // the 2.3 layout, so the 2.3 compression bit counts in 2.4 tags too.
  const unsigned mishandled = major == 3 ? 0x00C0 : 0x008C;
  std::string kept;  // the frames id3lib is handed
  inflater.Cover(tag.size());
  std::string inflated;
  while (at + headerSize <= tag.size()) {
    unsigned char header[10];
    {
      const std::string_view view = tag.View(at, headerSize);
      if (view.size() != headerSize) {  // the file could not be read
        fit.Linkable = false;
        break;
      }
      std::memcpy(header, view.data(), headerSize);
    }
    if (header[0] == '\0') break;
    uint32_t size = 0;
    if (major == 2)
      size = (uint32_t(header[3]) << 16) | (uint32_t(header[4]) << 8) | header[5];
    else
      size = major == 3 ? id3v2::BigEndian32(header + 4) : id3v2::SyncsafeSize(header + 4);
    const std::string_view id(reinterpret_cast<const char*>(header), idSize);
    if (size > tag.size() - at - headerSize || !id3v2::IsFrameId(id, idSize)) {
      fit.Linkable = false;  // damaged: what lies behind is not read
      break;
    }
    const unsigned frameFlags = major == 2 ? 0 : (unsigned(header[8]) << 8) | header[9];
    if ((frameFlags & mishandled) != 0) fit.Linkable = false;
    if (id == "CDM") fit.Linkable = false;
    // id3lib never finishes a people list in another encoding than ISO-8859-1 or UTF-16, nor a
    // UTF-16 one of an odd number of bytes.
    // The text starts behind the bytes id3lib takes for the encryption and grouping ids.
    const uint32_t skipped = ((frameFlags & 0x0040) ? 1 : 0) + ((frameFlags & 0x0020) ? 1 : 0);
    const uint32_t text = size > skipped ? size - skipped : 0;
    if (id == "IPLS" || id == "IPL") {
      const int encoding = text > 0 ? tag.Byte(at + headerSize + skipped) : 0;
      if (encoding > 2 || (encoding != 0 && (text - 1) % 2 != 0)) fit.Linkable = false;
    }
    std::string_view data, read;
    if (const int number = major < 4 ? Id3libFrameNumber(id) : 0;
        number != 0 && PlainFrameData(tag, at, major, headerSize, size, frameFlags, number == kFrameComment,
                                      inflater, inflated, data)) {
      // A frame whose first byte is no text encoding (one compressed twice, say) holds no text, as
      // our version 2.4 reader has it; id3lib would read its bytes as text.
      if (!data.empty() && static_cast<unsigned char>(data[0]) > 3)
        fit.Linkable = false;
      else if (Id3libFrameData(number, data, read))
        AppendId3libFrame(kept, major, id, read);
    }
    at += headerSize + size;
  }
  // id3lib stops at a frame id that starts with a zero byte, and reads nothing behind it; but it
  // would take a rest too short for a frame header for a frame.
  if (at < tag.size() && tag.Byte(at) != '\0') fit.Linkable = false;
  if (major < 4) {
    // id3lib reads a frame only when ten bytes are left from its start, whatever the size of the
    // frame header, so it would drop a last version 2.2 frame of fewer than four data bytes (a
    // track number) that no padding follows: ten bytes of padding keep it.
    if (!kept.empty()) kept.append(10, '\0');
    fit.Image = Id3libTagImage(major, h.Minor, kept);
  }
  return true;
}

// What id3lib may be handed: only a file that starts with an ID3v2 tag has anything for it, and
// id3lib reads every tag that follows the first one directly. `images` gets the tags id3lib itself
// would parse, in their order, when they hold a frame the binding asks for: id3lib stops at a
// revision byte of 0xFF and at a footer, which it does not step over. A tag whose header is damaged
// ends them. `linkable` tells whether id3lib could be left to read the file itself (every tag
// sound whole). A first tag of version 2.4 goes to our own reader alone: `first24` then holds its
// size, as much of it as the file holds. False when there is nothing for id3lib.
bool Id3v2TagFitForId3lib(FileBytes& file, std::vector<std::string>& images, size_t& first24,
                          bool& linkable) {
  struct Trim {
    ~Trim() {
      if (ResynchronisedCopy().capacity() > kMostKeptCopy) std::string().swap(ResynchronisedCopy());
    }
  } trim;
  first24 = 0;
  linkable = true;
  uint64_t offset = 0;
  bool parsed = true;  // id3lib has not stopped yet
  // One bound for the file: stacked tags of compressed frames cost what one tag of their size does.
  id3v2::Inflater inflater(0);
  for (int tags = 0;; ++tags) {
    unsigned char b[10];
    id3v2::Header h;
    const bool sound = file.ReadAt(offset, b, sizeof b) == sizeof b && id3v2::ReadHeader(b, h);
    if (!h.Id3) return tags > 0;
    if (tags == 16) {  // no real file stacks that many
      linkable = false;
      return true;
    }
    if (tags == 0 && h.Major == 4) {
      // id3lib reads no version 2.4 tag.
      first24 = 10 + static_cast<size_t>(std::min<uint64_t>(h.Size, file.Size() - 10));
      return true;
    }
    // id3lib stops at a revision of 0xFF and reads nothing from there on.
    if (!sound && h.Minor == 0xFF) return tags > 0;
    TagFit fit;
    if (!sound || !Id3v2TagFit(file, offset, h, inflater, fit)) {
      linkable = false;
      return tags > 0;
    }
    linkable = linkable && fit.Linkable;
    if (parsed && fit.Image.size() > 20) images.push_back(std::move(fit.Image));  // frames were kept
    parsed = parsed && !h.HasFooter();
    if (fit.Next == 0) return true;
    offset = fit.Next;
  }
}

struct Id3TagDeleter {
  void operator()(ID3Tag* tag) const {
    if (id3.TagDelete) id3.TagDelete(tag);
  }
};

}  // namespace

void SetTagLibraryNames(const std::string& id3lib, const std::string& wmaTags) {
  id3LibName = id3lib;
  wmaTagsName = wmaTags;
}

void SetId3LinkOnly(bool linkOnly) {
  id3LinkOnly = linkOnly;
}

void SetBeforeTagChange(std::function<void(const std::string& path)> hook) {
  beforeTagChange = std::move(hook);
}

void LoadTagLibraries() {
  if (!id3.Handle) {
    const std::string name = id3LibName.empty() ? kDefaultId3Lib : id3LibName;
    id3.Handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (id3.Handle) {
      const bool all = Bind(id3.Handle, "ID3Tag_New", id3.TagNew) &&
                       Bind(id3.Handle, "ID3Tag_Delete", id3.TagDelete) &&
                       Bind(id3.Handle, "ID3Tag_LinkWithFlags", id3.TagLinkWithFlags) &&
                       Bind(id3.Handle, "ID3Tag_FindFrameWithID", id3.TagFindFrameWithID) &&
                       Bind(id3.Handle, "ID3Frame_GetField", id3.FrameGetField) &&
                       Bind(id3.Handle, "ID3Field_GetASCII", id3.FieldGetASCII) &&
                       Bind(id3.Handle, "ID3Field_GetUNICODE", id3.FieldGetUNICODE) &&
                       Bind(id3.Handle, "ID3Field_Size", id3.FieldSize);
      if (!all)
        UnloadId3Lib();
      else
        Bind(id3.Handle, "ID3Tag_Parse", id3.TagParse);
    }
  }
  if (!wmat.Handle) {
    const std::string name = wmaTagsName.empty() ? DefaultWmaTagsPath() : wmaTagsName;
    wmat.Handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (wmat.Handle) {
      const bool all = Bind(wmat.Handle, "WMAT_OpenA", wmat.OpenA) &&
                       Bind(wmat.Handle, "WMAT_Close", wmat.Close) &&
                       Bind(wmat.Handle, "WMAT_GetAttrA", wmat.GetAttrA) &&
                       Bind(wmat.Handle, "WMAT_SetAttrA", wmat.SetAttrA) &&
                       Bind(wmat.Handle, "WMAT_GetIntAttr", wmat.GetIntAttr);
      if (!all) UnloadWmaTags();
    }
  }
}

void UnloadTagLibraries() {
  UnloadId3Lib();
  UnloadWmaTags();
}

void UnloadId3Lib() {
  if (id3.Handle) ::dlclose(id3.Handle);
  id3 = Id3Lib{};
}

void UnloadWmaTags() {
  if (wmat.Handle) ::dlclose(wmat.Handle);
  wmat = WmaTagsLib{};
}

bool Id3LibLoaded() {
  return id3.Handle != nullptr;
}
bool WmaTagsLoaded() {
  return wmat.Handle != nullptr;
}

namespace {

// A file opened for the tag readers: a regular file, read through its bytes; none when it cannot
// be opened or is not a regular file.
class OpenedFile {
 public:
  explicit OpenedFile(std::string_view path) {
    // Not blocking, so that a pipe with an audio name cannot stall a scan; it is refused below.
    fd_ = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
      bytes_.emplace(fd_, static_cast<uint64_t>(st.st_size));
  }
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  FileBytes* Bytes() { return bytes_ ? &*bytes_ : nullptr; }

 private:
  int fd_ = -1;
  std::optional<FileBytes> bytes_;
};

bool ReadMpegInfoFrom(FileBytes& file, std::string_view path, DBRecord& record) {
  auto info = std::make_unique<Mp3Info>();
  if (info->Open(file, path) != Mp3Ok) return false;
  // A stray sync word in another format's data measures nothing.
  if (info->Confirmed) {
    const int64_t length = info->GetLength();
    record.Length = static_cast<uint32_t>(std::clamp<int64_t>(length, 0, UINT32_MAX));
    record.Bitrate = info->IsVbr ? VbrBitrate : static_cast<uint16_t>(info->GetBitrate());
  }
  if (!info->HasTag) return false;
  record.Title = info->GetTitle();
  record.Artist = info->GetArtist();
  record.Album = info->GetAlbum();
  record.Comment = info->GetComment();
  record.Genre = info->GetGenreName();
  record.Year = info->Tag.Year;
  record.Track = info->Tag.Version == Id3Version11 ? static_cast<uint16_t>(info->Tag.Track) : NoTrack;
  return true;
}

// The frames the binding reads, looked up in id3lib's tag in the binding's order, into the record.
// With `taken`, only the fields not yet taken from an earlier tag; a frame found takes its field,
// a text field only with a text (an empty text leaves the field as it was).
void ReadId3libFrames(const ID3Tag* tag, DBRecord& record, bool* taken) {
  for (size_t i = 0; i < std::size(kId3v2Frames); ++i) {
    const int id = kId3v2Frames[i];
    if (taken && taken[i]) continue;
    const ID3Frame* frame = id3.TagFindFrameWithID(tag, static_cast<ID3_FrameID>(id));
    if (!frame) continue;
    const ID3Field* field = id3.FrameGetField(frame, static_cast<ID3_FieldID>(kFieldText));
    if (!field) continue;
    const bool number = id == kFrameYear || id == kFrameTrack;
    std::string text;
    GetId3FieldText(field, text, number ? kId3NumberLimit : kId3TextLimit);
    if (taken) taken[i] = number || !text.empty();
    SetId3v2Field(record, id, text);
  }
}

// ReadId3v2Tag of a file read through its bytes (null: it cannot be opened).
bool ReadId3v2From(FileBytes* file, std::string_view path, DBRecord& record) {
  if (!id3.Handle) return false;
  std::vector<std::string> images;
  size_t first24 = 0;
  bool linkable = false;
  if (!file || !Id3v2TagFitForId3lib(*file, images, first24, linkable))
    return true;  // nothing id3lib could safely read
  if (first24 != 0) {
    ReadId3v24Tag(ByteSpan(*file, 0, first24), record);
    return true;
  }
  if (images.empty()) return true;  // nothing id3lib would find
  const bool parse = id3.TagParse && !id3LinkOnly;
  if (!parse && !linkable) return true;  // id3lib would go astray reading the file itself
  if (!parse) {
    // id3lib reads the tags of the file into one, and looks frames up across them.
    std::unique_ptr<ID3Tag, Id3TagDeleter> tag(id3.TagNew());
    if (!tag) return false;
    id3.TagLinkWithFlags(tag.get(), std::string(path).c_str(), kLinkId3v2Only);
    ReadId3libFrames(tag.get(), record, nullptr);
    return true;
  }
  // Each tag is parsed on its own, as linking parses it from the file, and each field comes from
  // the first tag that holds its frame: a later tag never fills in a field of the first.
  bool taken[std::size(kId3v2Frames)] = {};
  for (const std::string& image : images) {
    std::unique_ptr<ID3Tag, Id3TagDeleter> tag(id3.TagNew());
    if (!tag) return false;
    const auto* bytes = reinterpret_cast<const uchar*>(image.data());
    id3.TagParse(tag.get(), bytes, bytes + ID3_TAGHEADERSIZE);
    ReadId3libFrames(tag.get(), record, taken);
  }
  return true;
}

// The MPEG way: MPEG data and ID3v1, then the ID3v2 frames over them, all from one opening of the
// file (null: it cannot be opened).
bool ReadMpegTags(FileBytes* file, std::string_view path, DBRecord& record) {
  record.Track = NoTrack;
  if (!file) return ReadId3v2From(file, path, record);
  if (id3.Handle) {
    // A small tag that is to be read comes with the first frame behind it in one read; a large one
    // (pictures) is read a frame header at a time.
    unsigned char b[10];
    id3v2::Header h;
    if (file->ReadAt(0, b, sizeof b) == sizeof b && id3v2::ReadHeader(b, h)) {
      const uint64_t stated = h.Size;
      if (stated <= kWholeTagRead)
        file->View(
            0, static_cast<size_t>(std::min<uint64_t>(10 + stated + 10 + FileBytes::Window, file->Size())));
    }
  }
  ReadMpegInfoFrom(*file, path, record);
  return ReadId3v2From(file, path, record);
}

}  // namespace

bool ReadTags(std::string_view path, DBRecord& record) {
  std::string_view ext;
  if (!Extension(path, ext)) return false;
  if (IsMpegExtension(ext)) {
    OpenedFile file(path);
    return ReadMpegTags(file.Bytes(), path, record);
  }
  if (IsWmaExtension(ext)) return ReadWmaTags(path, record);
  return false;
}

bool ReadTagsOfOpenFile(int fd, uint64_t size, std::string_view path, DBRecord& record) {
  std::string_view ext;
  if (!Extension(path, ext)) return false;
  if (IsMpegExtension(ext)) {
    FileBytes file(fd, size);
    return ReadMpegTags(&file, path, record);
  }
  if (IsWmaExtension(ext)) return ReadWmaTags(path, record);
  return false;
}

void DBRecord::RescanTags() {
  DBRecord fresh;
  ReadTags(FullPath, fresh);
  MergeTags(fresh);
}

bool IsWmaPath(std::string_view path) {
  std::string_view ext;
  return Extension(path, ext) && IsWmaExtension(ext);
}

bool ReadMpegInfo(std::string_view path, DBRecord& record) {
  OpenedFile file(path);
  return file.Bytes() && ReadMpegInfoFrom(*file.Bytes(), path, record);
}

bool ReadId3v2Tag(std::string_view path, DBRecord& record) {
  if (!id3.Handle) return false;
  OpenedFile file(path);
  return ReadId3v2From(file.Bytes(), path, record);
}

bool Id3v2TagKeptFromId3lib(std::string_view path) {
  OpenedFile file(path);
  std::vector<std::string> images;
  size_t first24 = 0;
  bool linkable = false;
  return file.Bytes() && Id3v2TagFitForId3lib(*file.Bytes(), images, first24, linkable) && first24 == 0 &&
         !linkable;
}

bool ReadWmaTags(std::string_view path, DBRecord& record) {
  if (!wmat.Handle) return false;
  // Whether the library may read on several threads at once is not known: one file at a time.
  static std::mutex reading;
  std::lock_guard<std::mutex> lock(reading);
  WMAT_HANDLE h = wmat.OpenA(std::string(path).c_str());
  if (!h) return false;
  GetWmaAttr(h, WMAT_ARTIST, record.Artist);
  GetWmaAttr(h, WMAT_ALBUM, record.Album);
  GetWmaAttr(h, WMAT_TITLE, record.Title);
  GetWmaAttr(h, WMAT_COMMENT, record.Comment);
  GetWmaAttr(h, WMAT_GENRE, record.Genre);
  std::string year;
  GetWmaAttr(h, WMAT_YEAR, year, 10);
  record.Year = platform::DecimalValue(year);
  record.Length = static_cast<uint32_t>(std::max(0, wmat.GetIntAttr(h, WMAT_LENGTH)));
  record.Bitrate = static_cast<uint16_t>(wmat.GetIntAttr(h, WMAT_BITRATE) & 0xFFFF);
  record.Track = static_cast<uint16_t>(wmat.GetIntAttr(h, WMAT_TRACK) & 0xFFFF);
  wmat.Close(h);
  return true;
}

namespace {

// Sets the reason of a failure, when the caller asked for one; false for the caller to return.
bool Fail(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return false;
}

constexpr const char* kNotMpeg = "its file is not MPEG audio";
constexpr const char* kNoTagType = "only MPEG and WMA files take tags";
constexpr const char* kCannotRead = "its file cannot be read";
constexpr const char* kCannotWrite = "its file cannot be written";

// The words of a reason why a file may not take or lose an ID3v1 tag; "" when it may.
std::string TagReasonText(const TagReason& reason) {
  switch (reason.Refusal) {
    case TagRefusal::None:
    case TagRefusal::NoTag:
      return {};
    case TagRefusal::CannotRead:
      return kCannotRead;
    case TagRefusal::OtherFormat:
      return std::string("its file holds ") + reason.Format + " data, not MPEG audio";
    case TagRefusal::InRiff:
      return "its MPEG audio lies inside a RIFF/WAVE file, where an ID3v1 tag would stand outside the RIFF "
             "chunks";
    case TagRefusal::NotMpeg:
      return kNotMpeg;
    case TagRefusal::CannotWrite:
      return kCannotWrite;
    case TagRefusal::InUse:
      return "its file is in use";
    case TagRefusal::Changed:
      return "another program changed its file meanwhile";
    case TagRefusal::NoTagBuilt:
      return "no ID3v1 tag could be built";
  }
  return kCannotWrite;
}

// Why a file named ".wma" cannot be opened by the WMA library.
std::string WmaOpenProblem(std::string_view path) {
  OpenedFile file(path);
  if (!file.Bytes()) return kCannotRead;
  static constexpr unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (file.Bytes()->View(0, 16) == std::string_view(reinterpret_cast<const char*>(kAsfHeader), 16))
    return "its WMA data is damaged or cut short";
  Mp3Info info;
  if (info.Open(*file.Bytes(), path) == Mp3Ok && info.Confirmed)
    return "its file holds MPEG audio, not WMA data";
  return "its file is not WMA data";
}

}  // namespace

bool WriteTags(const DBRecord& record, std::string* why) {
  std::string_view ext;
  if (!Extension(record.FullPath, ext)) return Fail(why, kNoTagType);
  if (IsWmaExtension(ext)) return WriteWmaTags(record, why);
  // An ID3v1 tag belongs only at the end of an MPEG file; appended to anything else it would
  // damage the file.
  if (!IsMpegExtension(ext)) return Fail(why, kNoTagType);
  Mp3Info info;
  info.Open(std::string(record.FullPath), Mp3Access::Change);
  const TagReason refused = info.MayChangeTag(TagChange::Write);
  if (!refused && beforeTagChange) beforeTagChange(info.FileName);
  const std::string track = record.Track == NoTrack ? std::string() : Printf4d("%4d", record.Track);
  const std::string year = Printf4d("%04d", record.Year);
  if (!why) {
    // Without a caller to tell the reason to, a file that is no MPEG audio is left silently, and a
    // write that fails shows its message.
    if (refused.Refusal == TagRefusal::CannotRead || Mp3Info::ResultCode(refused) == Mp3ErrNoFrame)
      return false;
    return info.WriteTag(record.Title, record.Artist, record.Album, year, record.Comment, track,
                         record.Genre) == Mp3Ok;
  }
  if (refused) return Fail(why, TagReasonText(refused));
  errno = 0;
  const TagReason failed =
      info.PutTag(record.Title, record.Artist, record.Album, year, record.Comment, track, record.Genre);
  if (!failed) return true;
  // A write that failed part way tells its errno: a full disk, a quota or a file-size limit.
  const int err = errno;
  if (failed.Refusal == TagRefusal::CannotWrite && platform::DiskFull(err))
    return Fail(why, "its file cannot be written: " + platform::WriteFailureText(err));
  return Fail(why, TagReasonText(failed));
}

bool WriteWmaTags(const DBRecord& record, std::string* why) {
  if (!wmat.Handle) return Fail(why, "the WMA tag library is not available");
  WMAT_HANDLE h = wmat.OpenA(std::string(record.FullPath).c_str());
  if (!h) return why ? Fail(why, WmaOpenProblem(record.FullPath)) : false;
  bool set = true;
  set &= wmat.SetAttrA(h, WMAT_ARTIST, record.Artist.c_str()) != 0;
  set &= wmat.SetAttrA(h, WMAT_ALBUM, record.Album.c_str()) != 0;
  set &= wmat.SetAttrA(h, WMAT_TITLE, record.Title.c_str()) != 0;
  set &= wmat.SetAttrA(h, WMAT_COMMENT, record.Comment.c_str()) != 0;
  set &= wmat.SetAttrA(h, WMAT_GENRE, record.Genre.c_str()) != 0;
  set &= wmat.SetAttrA(h, WMAT_YEAR, Printf4d("%04d", record.Year).c_str()) != 0;
  if (record.Track != NoTrack)
    set &= wmat.SetAttrA(h, WMAT_TRACK, Printf4d("%4d", record.Track).c_str()) != 0;
  const bool closed = wmat.Close(h) != 0;
  return (set && closed) || Fail(why, "its WMA attributes could not be saved");
}

bool RemoveTags(std::string_view path, std::string* why) {
  std::string_view ext;
  if (!Extension(path, ext)) return Fail(why, kNoTagType);
  if (IsWmaExtension(ext)) return ClearWmaTags(path, why);
  // Only MPEG files carry an ID3v1 tag; the last 128 bytes of any other file are its own.
  if (!IsMpegExtension(ext)) return Fail(why, kNoTagType);
  return StripId3v1Tag(path, why);
}

bool ClearWmaTags(std::string_view path, std::string* why) {
  if (!wmat.Handle) return Fail(why, "the WMA tag library is not available");
  WMAT_HANDLE h = wmat.OpenA(std::string(path).c_str());
  if (!h) return why ? Fail(why, WmaOpenProblem(path)) : false;
  bool set = true;
  for (const unsigned char index :
       {WMAT_ARTIST, WMAT_ALBUM, WMAT_TITLE, WMAT_COMMENT, WMAT_GENRE, WMAT_YEAR, WMAT_TRACK})
    set &= wmat.SetAttrA(h, index, "") != 0;
  const bool closed = wmat.Close(h) != 0;
  return (set && closed) || Fail(why, "its WMA attributes could not be saved");
}

bool StripId3v1Tag(std::string_view path, std::string* why) {
  Mp3Info info;
  info.Open(std::string(path), Mp3Access::Change);
  if (beforeTagChange && !info.MayChangeTag(TagChange::Remove)) beforeTagChange(info.FileName);
  const TagReason failed = info.StripTag();
  if (failed.Refusal == TagRefusal::NoTag) return false;  // nothing to cut
  return !failed || Fail(why, TagReasonText(failed));
}

namespace {

template <typename Change>
bool ChangeRecordTags(DBRecord& record, std::string* refused, Change change) {
  const std::string problem = StoredPathProblem(record);
  if (!problem.empty()) {
    if (refused) *refused = problem;
    return false;
  }
  std::string why;
  const bool changed = change(why);
  if (refused) *refused = why;
  record.TakeFileState();
  return changed;
}

}  // namespace

bool WriteRecordTags(DBRecord& record, std::string* refused) {
  return ChangeRecordTags(record, refused, [&](std::string& why) { return WriteTags(record, &why); });
}

bool RemoveRecordTags(DBRecord& record, std::string* refused) {
  return ChangeRecordTags(record, refused,
                          [&](std::string& why) { return RemoveTags(record.FullPath, &why); });
}
