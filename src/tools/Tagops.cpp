#include "tools/Tagops.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/Drives.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"
#include "tracks/Tagbinding.h"

namespace {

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

// Changes a record's fields and writes its tags; the fields stay as they were when its file may
// not take them.
template <class Change>
std::string ChangeAndWrite(DBRecord& r, Change change) {
  const DBRecord before = r;
  change(r);
  std::string why;
  if (!WriteRecordTags(r, &why) && !why.empty()) {
    r = before;
  }
  return why;
}

}  // namespace

void SortByPathLabel(std::vector<DBRecord*>& records) {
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

Availability MayChangeTrack(DBRecord& record, const TrackCheck& ensureAvailable) {
  if (record.DriveType == platform::dtCdrom) return Availability::Missing;
  if (ensureAvailable) {
    const Availability reach = ensureAvailable(record);
    if (reach != Availability::Available) return reach;
  }
  return FileExists(record.FullPath.c_str()) ? Availability::Available : Availability::Missing;
}

std::vector<DBRecord*> FillTags(const std::vector<DBRecord*>& records, const FillRequest& request,
                                const TrackCheck& ensureAvailable, std::vector<TrackFailure>* refused) {
  return Walk(records, ensureAvailable, refused, [&](DBRecord& r) {
    return ChangeAndWrite(r, [&](DBRecord& record) {
      FillFromFileName(record, record.FileName.view(), request.Order);
      if (request.ScanDirectory)
        FillFromDirName(record, LastComponent(record.Directory.view()), request.DirOrder);
    });
  });
}

std::vector<DBRecord*> ModifyTags(const std::vector<DBRecord*>& records, const TextFixes& fixes,
                                  const TrackCheck& ensureAvailable, std::vector<TrackFailure>* refused) {
  return Walk(records, ensureAvailable, refused, [&](DBRecord& r) {
    return ChangeAndWrite(r, [&](DBRecord& record) { ApplyFixes(record, fixes); });
  });
}

std::vector<DBRecord*> RemoveAllTags(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable,
                                     std::vector<TrackFailure>* refused) {
  return Walk(records, ensureAvailable, refused, [](DBRecord& r) {
    std::string why;
    RemoveRecordTags(r, &why);
    return why;
  });
}

std::string TagWalkSummary(const std::vector<TrackFailure>& refused) {
  return TrackFailureSummary(refused, "track was left as it was", "tracks were left as they were");
}
