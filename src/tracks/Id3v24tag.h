#pragma once
// Our reader of ID3v2.4 tags. id3lib reads tags of versions 2.2 and 2.3 only, while most taggers
// and encoders write 2.4 today; for such a tag this reader finds the frames the binding takes from
// id3lib and gives the record what id3lib would give for the same frames in a 2.3 tag.
#include <cstddef>
#include <string_view>

class ByteSpan;
class DBRecord;

// The frames the binding reads, by id3lib's numbers, in the order the binding looks them up.
constexpr int kFrameLeadArtist = 61;  // TPE1
constexpr int kFrameAlbum = 29;       // TALB
constexpr int kFrameTitle = 47;       // TIT2
constexpr int kFrameYear = 80;        // TYER; in version 2.4 also TDRC, the recording time
constexpr int kFrameComment = 4;      // COMM
constexpr int kFrameTrack = 68;       // TRCK
constexpr int kId3v2Frames[] = {kFrameLeadArtist, kFrameAlbum,   kFrameTitle,
                                kFrameYear,       kFrameComment, kFrameTrack};

// Characters of one ID3v2 text the record takes, and of a year or track text.
constexpr size_t kId3TextLimit = 1024;
constexpr size_t kId3NumberLimit = 10;

// Puts the text of one frame the binding reads into the record, the same way for every reader: an
// empty text leaves the field as it was; a year or track frame gives the decimal value of its first
// ten characters (0 without leading digits, so a frame present without text gives 0), the track its
// low 16 bits.
void SetId3v2Field(DBRecord& record, int frameId, std::string_view text);

// Reads the frames of a version 2.4 tag into the record. `tag` holds the tag from its header on,
// as much of it as the file holds. False, with the record untouched, when it is no version 2.4 tag
// or one whose header is damaged; frames behind a damaged frame are not read, compressed frames are
// inflated (never beyond what the record takes), and encrypted ones are skipped.
bool ReadId3v24Tag(std::string_view tag, DBRecord& record);
// The same of a tag read where it lies: only the frame headers and the frames the record takes
// are read.
bool ReadId3v24Tag(const ByteSpan& tag, DBRecord& record);
