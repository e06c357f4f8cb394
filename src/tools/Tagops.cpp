/*
 * Changes the tags of a batch of tracks and reports what came of it. FillTags, ModifyTags and
 * RemoveAllTags each pass their records through Walk, which refuses stored paths that may not be
 * used, makes the file reachable through MayChangeTrack, applies one change and gathers the tracks
 * that were processed; a track refused, with its reason, goes into refused. For edits,
 * ChangeAndWrite keeps a copy of the record so WriteTrackTags can put the tag fields back when
 * writing fails, or otherwise take in what the written ID3v1 tag really holds, naming each altered
 * field in fitted. TagWalkSummary and FittedNote turn those two lists into the message for the
 * user.
 */
#include "tools/Tagops.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "catalogue/Localetext.h"
#include "platform/Drives.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"
#include "tracks/Id3v1tag.h"
#include "tracks/Mp3info.h"
#include "tracks/Tagbinding.h"

namespace {

// True only for an existing regular file; a directory, or a path stat cannot read, gives false.
bool FileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Visits the tracks that may be changed. fn changes one track and says why it could not ("" when
// it could); such a track is listed in refused.
template <class Fn>
std::vector<DBRecord*> Walk(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable,
                            std::vector<TrackFailure>* refused, Fn fn) {
  TagLibraryScope libraries;
  std::vector<DBRecord*> processed;
  auto refuse = [&](const DBRecord& r, std::string why) {
    if (refused) refused->push_back({r.FullPath.str(), std::move(why)});
  };
  for (DBRecord* r : records) {
    // Before the medium is asked for: a stored path that may not be trusted is never used.
    if (std::string why = StoredPathProblem(*r); !why.empty()) {
      refuse(*r, std::move(why));
      continue;
    }
    const Availability reach = MayChangeTrack(*r, ensureAvailable);
    // Cancelled ends the whole walk, so the tracks after it are neither processed nor refused; any
    // other result that is not Available skips just this track and leaves no entry in refused.
    if (reach == Availability::Cancelled) break;
    if (reach != Availability::Available) continue;
    if (std::string why = fn(*r); !why.empty()) {
      refuse(*r, std::move(why));
      continue;
    }
    processed.push_back(r);
  }
  return processed;
}

// Changes a record's fields and writes its tags; the tag fields stay as they were when the write
// fails.
template <class Change>
std::string ChangeAndWrite(DBRecord& r, std::vector<std::string>* fitted, Change change) {
  // The copy is taken before the change so a failed write can restore the tag fields from it.
  const DBRecord before = r;
  change(r);
  std::string why;
  WriteTrackTags(r, before, why, fitted);
  return why;
}

void RestoreTagFields(DBRecord& r, const DBRecord& before) {
  r.Title = before.Title;
  r.Artist = before.Artist;
  r.Album = before.Album;
  r.Comment = before.Comment;
  r.Genre = before.Genre;
  r.Year = before.Year;
  r.Track = before.Track;
}

// A field name as the windows label it, without its accelerator.
std::string FieldName(int number, const char* english) {
  std::string name = LocaleText(number, english);
  // Every '&' is dropped, so "&Title" becomes "Title".
  name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
  return name;
}

// The record takes what the written ID3v1 tag holds; the fields that differ are named in fitted.
// The genre is left: the windows offer only the tag's own genres, and a genre the list lacks reads
// back as "---" whatever was written.
void TakeWrittenTag(DBRecord& r, std::vector<std::string>* fitted) {
  // WMA files are not read back, so their fields stay as the change set them and nothing is named
  // in fitted.
  if (IsWmaPath(r.FullPath.view())) return;
  Mp3Info info;
  if (info.Open(r.FullPath.str()) != Mp3Ok || !info.HasTag) return;
  const Id3v1Tag& tag = info.Tag;
  auto note = [&](int number, const char* english) {
    if (!fitted) return;
    const std::string name = FieldName(number, english);
    // fitted is shared across the walk, so a field is named only once however many tracks it
    // changed on.
    if (std::find(fitted->begin(), fitted->end(), name) == fitted->end()) fitted->push_back(name);
  };
  auto text = [&](platform::RefString& field, const std::string& held, int number, const char* english) {
    if (field.view() == held) return;
    field = held;
    note(number, english);
  };
  text(r.Title, tag.Title, 25, "Title");
  text(r.Artist, tag.Artist, 26, "Artist");
  text(r.Album, tag.Album, 27, "Album");
  if (r.Year != tag.Year) {
    r.Year = tag.Year;
    note(31, "Year");
  }
  text(r.Comment, tag.Comment, 29, "Comment");
  // Only an ID3v1.1 tag carries a track number; with any other version the record takes NoTrack,
  // and a track number it had is reported as fitted.
  const uint16_t track = tag.Version == Id3Version11 ? static_cast<uint16_t>(tag.Track) : NoTrack;
  if (r.Track != track) {
    r.Track = track;
    note(185, "Track");
  }
}

}  // namespace

void SortByPathLabel(std::vector<DBRecord*>& records) {
  // Each distinct label is ranked once by collation, then a stable sort orders the records by
  // rank. With labels B, A, B the ranks are A=0 and B=1, so the records become A, B, B, the two Bs
  // keeping their first order.
  std::unordered_map<std::string_view, size_t> rank;
  for (const DBRecord* r : records) rank.emplace(r->PathLabel.view(), 0);
  std::vector<std::string_view> labels;
  labels.reserve(rank.size());
  for (const auto& [label, unused] : rank) labels.push_back(label);
  std::sort(labels.begin(), labels.end(),
            [](std::string_view a, std::string_view b) { return platform::Collate(a, b) < 0; });
  for (size_t i = 0; i < labels.size(); ++i) rank[labels[i]] = i;
  std::stable_sort(records.begin(), records.end(), [&](const DBRecord* a, const DBRecord* b) {
    return rank.find(a->PathLabel.view())->second < rank.find(b->PathLabel.view())->second;
  });
}

bool WriteTrackTags(DBRecord& record, const DBRecord& before, std::string& why,
                    std::vector<std::string>* fitted) {
  why.clear();
  if (!WriteRecordTags(record, &why)) {
    // A failed write always leaves a reason, so Walk lists the track in refused.
    if (why.empty()) why = "its tags could not be written";
    RestoreTagFields(record, before);
    return false;
  }
  TakeWrittenTag(record, fitted);
  return true;
}

bool RemoveTrackTags(DBRecord& record, std::string& why) {
  why.clear();
  // False without a reason: there was no tag to remove.
  return RemoveRecordTags(record, &why) || why.empty();
}

std::string FittedNote(const std::vector<std::string>& fields) {
  if (fields.empty()) return {};
  std::string list;
  // Names are joined with ", ", so {"Title", "Year"} gives "Title, Year".
  for (const std::string& field : fields) list += (list.empty() ? "" : ", ") + field;
  return platform::Substitute(LocaleText(430,
                                         "These fields were changed to what the ID3v1 tag can hold (Latin-1 "
                                         "text of at most 30 characters, tracks 1 to 255): %s."),
                              {list});
}

Availability MayChangeTrack(DBRecord& record, const TrackCheck& ensureAvailable) {
  // Tracks on a CD-ROM drive are never changed, and ensureAvailable is not called for them, so no
  // medium is asked for.
  if (record.DriveType == platform::dtCdrom) return Availability::Missing;
  if (ensureAvailable) {
    const Availability reach = ensureAvailable(record);
    if (reach != Availability::Available) return reach;
  }
  // Even after ensureAvailable says Available, a regular file must exist at the full path.
  return FileExists(record.FullPath.c_str()) ? Availability::Available : Availability::Missing;
}

std::vector<DBRecord*> FillTags(const std::vector<DBRecord*>& records, const FillRequest& request,
                                const TrackCheck& ensureAvailable, std::vector<TrackFailure>* refused,
                                std::vector<std::string>* fitted) {
  return Walk(records, ensureAvailable, refused, [&](DBRecord& r) {
    return ChangeAndWrite(r, fitted, [&](DBRecord& record) {
      FillFromFileName(record, record.FileName.view(), request.Order);
      // The directory's last component is parsed after the file name, and only when the request
      // asks for it.
      if (request.ScanDirectory)
        FillFromDirName(record, LastComponent(record.Directory.view()), request.DirOrder);
    });
  });
}

std::vector<DBRecord*> ModifyTags(const std::vector<DBRecord*>& records, const TextFixes& fixes,
                                  const TrackCheck& ensureAvailable, std::vector<TrackFailure>* refused,
                                  std::vector<std::string>* fitted) {
  return Walk(records, ensureAvailable, refused, [&](DBRecord& r) {
    return ChangeAndWrite(r, fitted, [&](DBRecord& record) { ApplyFixes(record, fixes); });
  });
}

std::vector<DBRecord*> RemoveAllTags(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable,
                                     std::vector<TrackFailure>* refused) {
  return Walk(records, ensureAvailable, refused, [](DBRecord& r) {
    std::string why;
    RemoveTrackTags(r, why);
    return why;
  });
}

platform::ListMessage TagWalkSummary(const std::vector<TrackFailure>& refused,
                                     const std::vector<std::string>& fitted) {
  return TrackFailureSummary(refused, "track was left as it was", "tracks were left as they were",
                             FittedNote(fitted));
}
