#include "tools/Dupes.h"

#include <charconv>

#include "catalogue/Dbmanager.h"
#include "catalogue/Qorstrhash.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"

namespace {

// The table starts at the size the finder always used and grows with the catalogue.
constexpr uint32_t kDupeBuckets = 2137;

void AppendNumber(std::string& key, long long value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  key.append(buf, end);
}

}  // namespace

void DuplicateKey(const DBRecord& r, unsigned fields, std::string& key) {
  key.clear();
  auto text = [&](unsigned field, const platform::RefString& value) {
    if (!(fields & field)) return;
    key.append(value.view());
    key += '\0';
  };
  auto number = [&](unsigned field, long long value) {
    if (!(fields & field)) return;
    AppendNumber(key, value);
    key += '\0';
  };
  text(dfFile, r.FileName);
  text(dfArtist, r.Artist);
  text(dfTitle, r.Title);
  text(dfAlbum, r.Album);
  number(dfYear, r.Year);
  text(dfGenre, r.Genre);
  text(dfComment, r.Comment);
  number(dfTrack, r.Track);
  number(dfBitrate, r.Bitrate);
  text(dfLength, r.LengthText);
}

std::vector<DBRecord*> FindDuplicates(const DBManager& db, unsigned fields) {
  std::vector<DBRecord*> found;
  QorStrHash seen(kDupeBuckets);
  std::string key;
  for (DBRecord* r : db.Records) {
    DuplicateKey(*r, fields, key);
    // One lookup: Add hands back the entry already there, holding the first record of the key.
    QorStrHashNode* node = seen.Add(key, r);
    auto* first = node ? static_cast<DBRecord*>(node->Data) : r;
    if (first == r) {
      r->Flags &= ~DupeFlag;
      continue;
    }
    found.push_back(r);
    if (!(first->Flags & DupeFlag)) {
      first->Flags |= DupeFlag;
      found.push_back(first);
    }
  }
  return found;
}

std::vector<DBRecord*> FindLongNames(const DBManager& db, int limit) {
  std::vector<DBRecord*> found;
  if (limit < 0) return db.Records;
  const size_t bound = static_cast<size_t>(limit);
  for (DBRecord* r : db.Records) {
    // A name of at most `bound` bytes has at most that many characters: count only longer ones.
    if (r->FileName.size() > bound && platform::CharCount(r->FileName.view()) > bound) found.push_back(r);
  }
  return found;
}
