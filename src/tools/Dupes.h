#pragma once
// The two finders that fill the selection: tracks that agree on chosen fields, and tracks whose
// file names are long.
#include <cstddef>
#include <string>
#include <vector>

class DBManager;
class DBRecord;

// The fields a duplicate key may be made of, in the order they join it.
enum DupeField : unsigned {
  dfFile = 1u << 0,
  dfArtist = 1u << 1,
  dfTitle = 1u << 2,
  dfAlbum = 1u << 3,
  dfYear = 1u << 4,
  dfGenre = 1u << 5,
  dfComment = 1u << 6,
  dfTrack = 1u << 7,
  dfBitrate = 1u << 8,
  dfLength = 1u << 9,
};

// The ticked fields of the record joined into key. Each field ends with a zero byte, which no
// record text holds, so "AB"+"C" and "A"+"BC" make different keys.
void DuplicateKey(const DBRecord& record, unsigned fields, std::string& key);

// The records to mark, in the order they are marked: every record whose key (compared without
// case) occurred before, each followed at its key's first duplicate by the key's first record.
// Leaves DupeFlag set on the first record of each key that had duplicates.
std::vector<DBRecord*> FindDuplicates(const DBManager& db, unsigned fields);

// The records whose file name is longer than limit characters.
std::vector<DBRecord*> FindLongNames(const DBManager& db, int limit);
