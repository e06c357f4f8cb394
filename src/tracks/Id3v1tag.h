#pragma once
// The 128-byte ID3v1 tag (versions 1.0 and 1.1) at the end of an MPEG audio file, and the genre list.
// Texts are UTF-8 here and Latin-1 in the block; the 30-character limit counts the Latin-1 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t Id3v1TagSize = 128;
using Id3v1Block = std::array<uint8_t, Id3v1TagSize>;

constexpr uint32_t Id3Version10 = 0x10000;
constexpr uint32_t Id3Version11 = 0x10001;

// Longest text of a tag field, in encoded bytes.
constexpr size_t Id3v1TextMax = 30;

constexpr int GenreCount = 148;
constexpr uint8_t NoGenre = 255;
extern const char* const GenreNames[GenreCount];

class Id3v1Tag {
 public:
  std::string Title;  // each text: at most 30 Latin-1 characters
  std::string Artist;
  std::string Album;
  std::string Comment;  // a version 1.1 block keeps 28 of them
  int32_t Year = 0;     // 0 = none
  int32_t Track = 0;    // meaningful in version 1.1 only
  uint32_t Version = Id3Version10;
  uint8_t Genre = NoGenre;  // index into GenreNames; NoGenre = none

  // Texts empty, Year 0, Track 0, Genre none, version 1.0.
  void Clear();
  // Fills the fields from a block; false, fields untouched, when it does not start with "TAG".
  bool Parse(const Id3v1Block& block);
  // Writes the block of the fields; always true.
  bool Build(Id3v1Block& block) const;

  std::string GetTitle() const { return Title; }
  std::string GetArtist() const { return Artist; }
  std::string GetAlbum() const { return Album; }
  std::string GetComment() const { return Comment; }
  // Store the text cut so that its Latin-1 form has at most 30 bytes (on a character boundary).
  void SetTitle(std::string_view text);
  void SetArtist(std::string_view text);
  void SetAlbum(std::string_view text);
  void SetComment(std::string_view text);
  // Only 1000..3000 is taken; anything else leaves Year as it was.
  void SetYear(int year);
  // 0..255 gives version 1.1 with that track; anything else version 1.0 and Track -1.
  void SetTrack(int track);
  // Genre := the value's low byte.
  void SetGenreIndex(int index);
  // The name of Genre, "---" when it is not in the list.
  std::string GenreName() const;
  // Genre := the index of the first name equal to `name` ignoring case, none when not listed.
  void GenreName(std::string_view name);
};

// Text up to its first zero, cut so that its Latin-1 encoding fits `maxBytes`, on a character boundary.
std::string CutToLatin1Bytes(std::string_view text, size_t maxBytes);
