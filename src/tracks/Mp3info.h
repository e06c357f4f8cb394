#pragma once
// Technical data of an MPEG audio file: the first valid frame header, the frame count in that frame,
// the tags at the end, and from them the bit rate and playing length. Also writes the ID3v1 tag.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tracks/Id3v1tag.h"

class FileBytes;

// Result codes of Mp3Info::Open and Mp3Info::WriteTag.
constexpr int Mp3Ok = 0;
constexpr int Mp3ErrWrite = 1;    // the file cannot be opened (or written) for writing
constexpr int Mp3ErrRead = 2;     // the file cannot be opened for reading
constexpr int Mp3ErrNoFrame = 4;  // no valid frame header was found
constexpr int Mp3ErrNoTag = 8;    // no tag block can be built

// The frame scan looks at offsets 0..Mp3ScanLimit (inclusive) from the start of the audio data.
constexpr uint32_t Mp3ScanLimit = 204800;

// The four header bytes of an MPEG audio frame, the first byte in bits 31-24.
struct FrameHeader {
  uint32_t Word = 0;

  void Load(const uint8_t* bytes);
  bool IsValid() const;
  int GetBitrate() const;     // kbit/s, from the table; 0 for the refused indexes
  int GetSampleRate() const;  // Hz

  int GetVersion() const { return static_cast<int>((Word >> 19) & 3); }  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  int GetLayer() const { return static_cast<int>((Word >> 17) & 3); }    // 1 III, 2 II, 3 I
  int GetBitrateIndex() const { return static_cast<int>((Word >> 12) & 15); }
  int GetSampleRateIndex() const { return static_cast<int>((Word >> 10) & 3); }
  int GetChannelMode() const { return static_cast<int>((Word >> 6) & 3); }
  int GetEmphasis() const { return static_cast<int>(Word & 3); }
  bool IsSingleChannel() const { return GetChannelMode() == 3; }
  // Bytes of a frame per (bit rate / sample rate): 48 for Layer I, 144 for Layer II and MPEG 1
  // Layer III, 72 for MPEG 2 and 2.5 Layer III.
  int SlotFactor() const;
  // Size of the Layer III side information that precedes a Xing header.
  int SideInfoSize() const;
  // Bytes of the frame this header starts, padding included; 0 for a refused header.
  int GetFrameLength() const;
};

// The header in the first frame that counts the stream's frames: "Xing" (variable bit rate), "Info"
// (the same for a constant bit rate) or Fraunhofer's "VBRI". Frames is -1 when there is none or it
// states none.
struct XingHeader {
  enum Kind { None, Xing, Info, Vbri };
  int32_t Frames = -1;
  Kind Type = None;

  // Reads the 12 bytes at the Xing place; true when they start with "Xing" or "Info".
  bool Parse(const uint8_t* bytes);
  // Reads the 18 bytes 32 bytes behind the frame header; true when they start with "VBRI".
  bool ParseVbri(const uint8_t* bytes);
  bool MarksVbr() const { return Type == Xing || Type == Vbri; }
};

// Why a file may not take or lose an ID3v1 tag, as a value; the callers tell it in their words.
enum class TagRefusal : uint8_t {
  None,         // it may
  NoTag,        // a removal finds no tag to cut: nothing to do, and no failure
  CannotRead,   // the file could not be opened, or is no regular file
  OtherFormat,  // the file is another format's (TagReason::Format names it)
  InRiff,       // the MPEG audio is the data chunk of a RIFF/WAVE, RF64 or BW64 file
  NotMpeg,      // no run of frames confirms the file as MPEG audio
  CannotWrite,  // the file cannot be opened, or written, for writing
  InUse,        // another program holds the file's lock
  Changed,      // the file changed after it was analysed
  NoTagBuilt,   // no tag block can be built
};

struct TagReason {
  TagRefusal Refusal = TagRefusal::None;
  const char* Format = nullptr;  // the other format's name, for OtherFormat

  explicit operator bool() const { return Refusal != TagRefusal::None; }
};

enum class TagChange { Write, Remove };

// Read: the file is analysed and let go. Change: it is opened for reading and writing and locked
// before the analysis, and held so until the object lets it go.
enum class Mp3Access { Read, Change };

class Mp3Info {
 public:
  FrameHeader Header;
  XingHeader XingFrames;
  Id3v1Tag Tag;
  // A "Xing" or "VBRI" header stands in the first frame, or the frames walked for want of a count
  // differ in bit rate.
  bool IsVbr = false;
  bool HasTag = false;  // the last 128 bytes hold an ID3v1 tag
  std::string FileName;
  uint64_t FileSize = 0;            // the whole file, tags included
  const char* Container = nullptr;  // the other format the file turned out to be (Mp3ErrNoFrame)
  // The header found starts a run of three frames, each where the one before ends, or of two that
  // end the audio data: the file is MPEG audio, not another format holding a stray sync word.
  // Only such a file takes a tag, and only its length and bit rate mean anything.
  bool Confirmed = false;
  // The MPEG audio is the data chunk of a RIFF/WAVE, RF64 or BW64 file (format 0x55 or 0x50). It is
  // read, but a tag at its end would stand outside the RIFF chunks, so none is written or cut.
  bool InRiff = false;
  // What length and bit rate count: from the first frame to the end of the file or of the RIFF data
  // chunk, less the tags at the end (ID3v1, APE, Lyrics3, an appended ID3v2 tag); where the frames
  // were walked (a count to check, or none to trust), to where they end.
  uint64_t AudioSize = 0;
  // The frame behind one holding a "Xing", "Info" or "VBRI" header, whose own bit rate is whatever
  // made the header fit; Word 0 when there is none.
  FrameHeader StreamHeader;

  // Reads the file's data; Mp3Ok, Mp3ErrRead or Mp3ErrNoFrame. Shows nothing. Whatever the result,
  // nothing of a file opened before stays: a failed open leaves no file to write into.
  int Open(const std::string& path, Mp3Access access = Mp3Access::Read);
  // The same analysis of a file's bytes held in memory (FileName stays empty).
  int OpenData(std::string_view bytes);
  // The same analysis of a file already open, read through its bytes; FileName := path.
  int Open(FileBytes& file, std::string_view path);
  // Lets the file held for a change go (its lock and descriptor); nothing more is written.
  void Close() { held_.Close(); }

  int GetBitrate() const;  // kbit/s, constant or the average of a VBR file
  int64_t GetFrameCount() const;
  int64_t GetLength() const;  // seconds

  std::string GetTitle() const { return Tag.GetTitle(); }
  std::string GetArtist() const { return Tag.GetArtist(); }
  std::string GetAlbum() const { return Tag.GetAlbum(); }
  std::string GetComment() const { return Tag.GetComment(); }
  std::string GetGenreName() const { return Tag.GenreName(); }

  // Whether the file as analysed may take (Write) or lose (Remove) an ID3v1 tag, and if not why:
  // opened for a change that holds its lock, MPEG audio confirmed, of no other format, not inside
  // RIFF. A removal from a file without a tag gives NoTag.
  TagReason MayChangeTag(TagChange change) const;

  // Writes an ID3v1 tag of these texts into the file opened for a change: over the tag the analysis
  // found, or behind the data when it found none; nothing else of the file changes, and nothing at
  // all when the file is no longer as analysed. Empty texts keep the cleared value. Afterwards, and
  // after a failure, the object's size and tag are the file's, so a further change lands right; a
  // refusal leaves them as they were. A result other than Mp3Ok is shown with ShowRefusal before it
  // is returned.
  int WriteTag(std::string_view title, std::string_view artist, std::string_view album,
               std::string_view yearText, std::string_view comment, std::string_view trackText,
               std::string_view genreName);
  // WriteTag without the message, for callers that tell the reason their own way.
  TagReason PutTag(std::string_view title, std::string_view artist, std::string_view album,
                   std::string_view yearText, std::string_view comment, std::string_view trackText,
                   std::string_view genreName);
  // Cuts the tag the analysis found from the file opened for a change.
  TagReason StripTag();

  // The result code of WriteTag for a reason.
  static int ResultCode(const TagReason& reason);

  // Message box for a result code; nothing for codes without a text.
  static void ShowError(int code, const std::string& caption);
  // Message box for a reason: ShowError of its code, or the reason's own words where the codes
  // have none (in use, changed meanwhile).
  static void ShowRefusal(const TagReason& reason, const std::string& caption);

 private:
  // The end tags, container, frame scan and frame count steps, into the fields above.
  int Analyse(FileBytes& file);
  // True when the file held is still the one analysed: its path names it; its size, modification
  // and change times are those it had when analysed or last changed here; and its last bytes are
  // those read then.
  bool StillAsAnalysed() const;
  // After a change made here, or one that failed part way: size, tag and stamp as the file has them.
  void TakeChangedFile();

  // The file held for a change; closed when it goes.
  struct HeldFile {
    int Fd = -1;
    bool Writable = false;  // open for reading and writing
    bool Locked = false;    // and its lock taken
    uint64_t Size = 0;      // size, modification and change times (ns) as analysed or last changed here
    int64_t Time = 0;
    int64_t ChangeTime = 0;  // which no program can set back

    HeldFile() = default;
    HeldFile(HeldFile&& other) noexcept { *this = std::move(other); }
    HeldFile& operator=(HeldFile&& other) noexcept;
    ~HeldFile() { Close(); }
    void Close();
    bool TakeStamp();  // Size and Time := the file's now
  };

  int opened_ = Mp3ErrRead;  // what the last Open gave
  int64_t frames_ = -1;      // the stated count where the frames bear it out, or the frames walked
  uint64_t ticks_ = 0;       // the playing time of the frames walked, in 1/14,112,000 s; 0: none
  int averageRate_ = 0;      // kbit/s, the mean of the frames walked; 0 when none were
  Id3v1Block last_{};        // the file's last bytes as analysed or last changed here
  size_t lastSize_ = 0;
  HeldFile held_;
};
