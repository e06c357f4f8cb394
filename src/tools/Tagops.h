#pragma once
// The walks of the tag tools over the tracks of their scope: filling tags from file names, fixing
// tag texts, removing tags, and the order they visit tracks in.
#include <cstddef>
#include <string>
#include <vector>

#include "tools/Renamer.h"
#include "tools/Tagtext.h"

class DBRecord;

// Sorts by path label under the locale's collation, so that the tracks of one medium follow each
// other and the medium is asked for once. Each distinct label is collated once.
void SortByPathLabel(std::vector<DBRecord*>& records);

// Whether a tag walk may change the track's file: not on a CD-ROM, its medium available, and the
// file there. Cancelled when the medium question was given up: the walk ends there.
Availability MayChangeTrack(DBRecord& record, const TrackCheck& ensureAvailable);

struct FillRequest {
  int Order = foTitleArtistAlbum;
  bool ScanDirectory = false;
  int DirOrder = fdArtistAlbum;
};

// Writes the record's tags (WriteRecordTags) once its fields were changed from `before`. A write
// that fails says why in `why` (a general reason when the writer gave none) and puts the record's
// tag fields back as they were, since the file still holds those. After a write the record holds
// what the file's ID3v1 tag now holds (Latin-1 text of at most 30 bytes, tracks 1 to 255; WMA keeps
// what it was given), and the fields that changed to fit it are added to `fitted`, each once.
bool WriteTrackTags(DBRecord& record, const DBRecord& before, std::string& why,
                    std::vector<std::string>* fitted = nullptr);
// Removes the record's tags (RemoveRecordTags); false with the reason when the file kept them. A
// file that had no tag to remove is no failure.
bool RemoveTrackTags(DBRecord& record, std::string& why);
// The note, once for a command, of the fields changed to fit ID3v1; "" for none.
std::string FittedNote(const std::vector<std::string>& fields);

// Each walk binds the tag libraries around itself and returns the tracks it processed; their
// records take their files' new sizes and times. A track whose tags could not be written
// (WriteTrackTags) keeps its tag fields and goes to `refused` with the reason; the fields that a
// write changed to fit ID3v1 go to `fitted`. A cancelled medium question ends the walk; the tracks
// before it stay processed.
std::vector<DBRecord*> FillTags(const std::vector<DBRecord*>& records, const FillRequest& request,
                                const TrackCheck& ensureAvailable,
                                std::vector<TrackFailure>* refused = nullptr,
                                std::vector<std::string>* fitted = nullptr);
std::vector<DBRecord*> ModifyTags(const std::vector<DBRecord*>& records, const TextFixes& fixes,
                                  const TrackCheck& ensureAvailable,
                                  std::vector<TrackFailure>* refused = nullptr,
                                  std::vector<std::string>* fitted = nullptr);
// The records keep their tag fields.
std::vector<DBRecord*> RemoveAllTags(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable,
                                     std::vector<TrackFailure>* refused = nullptr);
// The message after a walk that left tracks alone, and the note on fields fitted to ID3v1; no text
// when there is neither.
platform::ListMessage TagWalkSummary(const std::vector<TrackFailure>& refused,
                                     const std::vector<std::string>& fitted = {});
