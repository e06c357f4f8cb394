/*
 * Fills a catalogue with made-up tracks grouped into albums. A fixed-seed generator draws every
 * word and number, so each call builds the same corpus for a given count. Each album draws its
 * artist, name, genre, year and track count once, and its tracks share those texts. Each track
 * then draws its own title, size, length and other fields.
 */
#include "RecordCorpus.h"

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "platform/RefString.h"

namespace bench {
namespace {

const char* kWords[] = {"Love",   "Night",  "Blue",    "Heart",  "Road",   "Fire",  "Dream",  "River",
                        "Summer", "Rain",   "Light",   "Shadow", "Golden", "Wild",  "Time",   "Ocean",
                        "Stone",  "Silver", "Moon",    "Star",   "Dance",  "Sweet", "Broken", "Angel",
                        "City",   "Train",  "Highway", "Winter", "Ghost",  "Echo",  "Paper",  "Velvet",
                        "Storm",  "Sugar",  "Mirror",  "Glass"};
const char* kGenres[] = {"Rock",        "Pop",     "Jazz",       "Blues",  "Classical", "Metal", "Hip-Hop",
                         "Electronic",  "Folk",    "Country",    "Reggae", "Soul",      "Funk",  "Punk",
                         "Alternative", "Ambient", "Soundtrack", "Latin",  "Gospel",    "Indie"};

struct Generator {
  // The seed is fixed, and BuildCatalogue makes a new Generator on each call, so the draws repeat
  // from the start every time.
  std::mt19937 rng{12345};
  std::string Words(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      if (i) s += ' ';
      s += kWords[rng() % std::size(kWords)];
    }
    return s;
  }
};

}  // namespace

void BuildCatalogue(DBManager& db, size_t count) {
  Generator gen;
  std::vector<platform::RefString> artists;
  // The index after the words keeps all 20,000 artist names distinct even when the words repeat.
  for (int i = 0; i < 20000; ++i)
    artists.push_back(gen.Words(1 + int(gen.rng() % 3)) + " " + std::to_string(i));
  size_t made = 0;
  int album = 0;
  while (made < count) {
    // The texts of one album are made once and shared by its tracks, as a scan of one folder does.
    const platform::RefString& artist = artists[gen.rng() % artists.size()];
    const platform::RefString albumName = gen.Words(2) + " " + std::to_string(album++);
    const platform::RefString genre = kGenres[gen.rng() % std::size(kGenres)];
    // album has already been counted up for this album, so the album named 0 gets label 1/50 = 0.
    // The album named 49 is the first with "Disc 1", which means the first label covers 49 albums
    // and each later one covers 50.
    const platform::RefString label = "Disc " + std::to_string(album / 50);
    const platform::RefString dir = "/media/music/" + genre + "/" + artist + "/" + albumName;
    const int year = 1960 + int(gen.rng() % 60);
    const int tracks = 10 + int(gen.rng() % 5);
    // The check on made can stop the last album early, so exactly count records are appended.
    for (int t = 1; t <= tracks && made < count; ++t, ++made) {
      auto r = std::make_unique<DBRecord>();
      // Every field below draws from rng in a fixed order. Moving, adding or removing a draw
      // changes all later records.
      r->Title = gen.Words(2 + int(gen.rng() % 3));
      // Pads track numbers below 10, so track 7 gives "07 - <title>.mp3".
      std::string fileName = t < 10 ? "0" : "";
      fileName += std::to_string(t);
      fileName += " - ";
      fileName += r->Title.view();
      fileName += ".mp3";
      r->FileName = fileName;
      r->Directory = dir;
      r->FullPath = AddPart(r->Directory, r->FileName);
      r->PathLabel = label;
      r->Artist = artist;
      r->Album = albumName;
      r->Genre = genre;
      // Three draws in four are nonzero and give an empty comment.
      r->Comment = gen.rng() % 4 ? "" : "Ripped with care";
      r->Category = std::to_string(gen.rng() % 12);
      r->FileSize = 3000000 + gen.rng() % 9000000;
      r->Year = year;
      r->Length = 120 + gen.rng() % 360;
      r->LengthText = SharedLengthText(r->Length);
      r->DriveType = 3;
      r->Bitrate = gen.rng() % 5 ? 192 : 0xFFFF;
      r->Track = static_cast<uint16_t>(t);
      r->FileTime = 0x01D5000000000000ULL + gen.rng();
      db.AppendRecord(std::move(r));
    }
  }
}

}  // namespace bench
