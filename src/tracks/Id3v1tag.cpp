/*
 * Reads and writes the fixed-layout ID3v1 block at a file's end and maps its genre byte to names.
 * Parse fills an Id3v1Tag from a block whose first three bytes are "TAG", converting each Latin-1
 * text field to UTF-8. The setters cut texts so that their Latin-1 form fits the field, and Build
 * writes the fields back into a zero-filled block. The track byte and the version decide between a
 * 30-byte comment (1.0) and a 28-byte comment followed by a zero and a track byte (1.1).
 */
#include "tracks/Id3v1tag.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

// Indexed by the block's genre byte; GenreName gives "---" for a byte at or beyond GenreCount.
const char* const GenreNames[GenreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "Acapella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Trash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};

namespace {

// Start offsets of the fields behind "TAG": three 30-byte texts, a 4-byte year, then the comment
// up to byte 127, which holds the genre.
constexpr size_t TitleAt = 3, ArtistAt = 33, AlbumAt = 63, YearAt = 93, CommentAt = 97;

// The text of a fixed field: without the blanks and zeros at the field's end, then ended by any
// zero inside (blanks before such a zero stay: they are not at the field's end).
std::string FieldText(const Id3v1Block& block, size_t offset, size_t width) {
  // Trailing blanks and zeros are trimmed first, then the text is cut at any zero left inside. So
  // "Ab \0c" gives "Ab " and "Ab\0 c  " gives "Ab".
  const char* p = reinterpret_cast<const char*>(block.data()) + offset;
  size_t n = width;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  std::string_view raw(p, n);
  const size_t zero = raw.find('\0');
  if (zero != std::string_view::npos) raw = raw.substr(0, zero);
  return platform::Latin1ToUtf8(raw);
}

// Trailing blanks are dropped to match how FieldText reads them. The copy stops at width, and the
// bytes behind a shorter text keep the zeros Build filled in.
void PutField(Id3v1Block& block, size_t offset, size_t width, const std::string& text) {
  std::string bytes = platform::Utf8ToLatin1(text);
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  std::memcpy(block.data() + offset, bytes.data(), std::min(bytes.size(), width));
}

}  // namespace

// The text is cut to maxBytes characters, then shortened one character at a time until its Latin-1
// form has at most maxBytes bytes.
std::string CutToLatin1Bytes(std::string_view text, size_t maxBytes) {
  // The stored text ends at its first zero, as the block ends it.
  text = text.substr(0, text.find('\0'));
  std::string cut = platform::CutChars(text, maxBytes);
  while (platform::Utf8ToLatin1(cut).size() > maxBytes)
    cut = platform::CutChars(cut, platform::CharCount(cut) - 1);
  return cut;
}

// The track is reset to 0 and the version to 1.0, so a cleared tag builds with a 30-byte comment
// and no track byte.
void Id3v1Tag::Clear() {
  Title.clear();
  Artist.clear();
  Album.clear();
  Comment.clear();
  Year = 0;
  Track = 0;
  Genre = NoGenre;
  Version = Id3Version10;
}

bool Id3v1Tag::Parse(const Id3v1Block& block) {
  // A block without the marker returns false and leaves every field as it was.
  if (std::memcmp(block.data(), "TAG", 3) != 0) return false;
  Title = FieldText(block, TitleAt, 30);
  Artist = FieldText(block, ArtistAt, 30);
  Album = FieldText(block, AlbumAt, 30);
  Year = platform::DecimalValue(std::string_view(reinterpret_cast<const char*>(block.data()) + YearAt, 4));
  // A 1.1 tag needs byte 125 zero and byte 126 nonzero, so a zero track byte is read as a 1.0 tag
  // with a 30-byte comment.
  if (block[125] == 0 && block[126] != 0) {
    Version = Id3Version11;
    Track = block[126];
    Comment = FieldText(block, CommentAt, 28);
  } else {
    Version = Id3Version10;
    Comment = FieldText(block, CommentAt, 30);
  }
  Genre = block[127];
  return true;
}

bool Id3v1Tag::Build(Id3v1Block& block) const {
  block.fill(0);
  std::memcpy(block.data(), "TAG", 3);
  PutField(block, TitleAt, 30, Title);
  PutField(block, ArtistAt, 30, Artist);
  PutField(block, AlbumAt, 30, Album);
  PutField(block, CommentAt, 30, Comment);
  // A year of 0 is stored as four blanks, and a shorter year is padded on the left, so 987 becomes
  // " 987".
  std::string year = "    ";
  if (Year != 0) {
    year = std::to_string(Year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), ' ');
  }
  std::memcpy(block.data() + YearAt, year.data(), 4);
  // The track bytes are written after the comment, so in a 1.1 tag they replace the comment's last
  // two bytes.
  if (Version == Id3Version11) {
    block[125] = 0;
    block[126] = static_cast<uint8_t>(Track & 0xFF);
  }
  block[127] = Genre;
  return true;
}

void Id3v1Tag::SetTitle(std::string_view text) {
  Title = CutToLatin1Bytes(text, Id3v1TextMax);
}
void Id3v1Tag::SetArtist(std::string_view text) {
  Artist = CutToLatin1Bytes(text, Id3v1TextMax);
}
void Id3v1Tag::SetAlbum(std::string_view text) {
  Album = CutToLatin1Bytes(text, Id3v1TextMax);
}
void Id3v1Tag::SetComment(std::string_view text) {
  Comment = CutToLatin1Bytes(text, Id3v1TextMax);
}

// A year outside 1000..3000 leaves the stored year unchanged.
void Id3v1Tag::SetYear(int year) {
  if (year >= 1000 && year <= 3000) Year = year;
}

void Id3v1Tag::SetTrack(int track) {
  if (track >= 0 && track <= 255) {
    Track = track;
    Version = Id3Version11;
  } else {
    // An out-of-range track makes the tag 1.0, so Build writes no track byte.
    Track = -1;
    Version = Id3Version10;
  }
}

void Id3v1Tag::SetGenreIndex(int index) {
  // Only the low byte is kept, so 256 becomes 0 and -1 becomes 255.
  Genre = static_cast<uint8_t>(index & 0xFF);
}

std::string Id3v1Tag::GenreName() const {
  return Genre < GenreCount ? GenreNames[Genre] : "---";
}

// The first name that matches without regard to case wins, and an unknown name leaves NoGenre.
void Id3v1Tag::GenreName(std::string_view name) {
  Genre = NoGenre;
  for (int i = 0; i < GenreCount; ++i) {
    if (platform::EqualNoCase(name, GenreNames[i])) {
      Genre = static_cast<uint8_t>(i);
      return;
    }
  }
}
