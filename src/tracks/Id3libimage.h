#pragma once
// What id3lib is handed of an ID3v2.2 or 2.3 tag. id3lib's parser does not go from frame to frame by
// the frames' sizes but by where its reading of a frame's fields stops, which in a damaged frame can
// be inside it; it then takes the frame's own bytes for the next frame header, and such a header can
// make it allocate gigabytes or corrupt memory. So it is given a tag of our making: only the frames
// the binding reads, each cut to the bytes id3lib's field parser reads of it, so that its walk never
// leaves the frame boundaries.
#include <string>
#include <string_view>

// id3lib's number of the frame the binding reads under this id (3 characters in version 2.2, 4 in
// 2.3), 0 for any other frame.
int Id3libFrameNumber(std::string_view id);

// The bytes of a frame's data (behind its header and any grouping id) that id3lib's field parser
// reads; false when it fails before the frame's last field, which would leave its walk inside the
// frame: such a frame is not handed over.
bool Id3libFrameData(int frameNumber, std::string_view data, std::string_view& read);

// Appends a frame of the given version (2 or 3) without flags to a tag being built.
void AppendId3libFrame(std::string& frames, int major, std::string_view id, std::string_view data);

// A tag of the given version and revision around the frames, without flags; then 10 spare bytes,
// since id3lib's in-memory parser copies the tag's whole size from behind the header.
std::string Id3libTagImage(int major, int minor, const std::string& frames);
