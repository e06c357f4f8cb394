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

// Each walk binds the tag libraries around itself and returns the tracks it processed; their
// records take their files' new sizes and times. A track whose file may not take tags
// (WriteRecordTags) is left as it was, record included, and goes to `refused` with the reason. A
// cancelled medium question ends the walk; the tracks before it stay processed.
std::vector<DBRecord*> FillTags(const std::vector<DBRecord*>& records, const FillRequest& request,
                                const TrackCheck& ensureAvailable,
                                std::vector<TrackFailure>* refused = nullptr);
std::vector<DBRecord*> ModifyTags(const std::vector<DBRecord*>& records, const TextFixes& fixes,
                                  const TrackCheck& ensureAvailable,
                                  std::vector<TrackFailure>* refused = nullptr);
// The records keep their tag fields.
std::vector<DBRecord*> RemoveAllTags(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable,
                                     std::vector<TrackFailure>* refused = nullptr);
// The message after a walk that left tracks alone; "" when there were none.
std::string TagWalkSummary(const std::vector<TrackFailure>& refused);
