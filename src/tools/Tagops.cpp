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

template <class Fn>
std::vector<DBRecord*> Walk(const std::vector<DBRecord*>& records, const TrackCheck& ensureAvailable, Fn fn) {
  TagLibraryScope libraries;
  std::vector<DBRecord*> processed;
  for (DBRecord* r : records) {
    if (!MayChangeTrack(*r, ensureAvailable)) continue;
    fn(*r);
    processed.push_back(r);
  }
  return processed;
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

bool MayChangeTrack(DBRecord& record, const TrackCheck& ensureAvailable) {
  if (record.DriveType == platform::dtCdrom) return false;
  if (ensureAvailable && !ensureAvailable(record)) return false;
  return FileExists(record.FullPath.c_str());
}

std::vector<DBRecord*> FillTags(const std::vector<DBRecord*>& records, const FillRequest& request,
                                const TrackCheck& ensureAvailable) {
  return Walk(records, ensureAvailable, [&](DBRecord& r) {
    FillFromFileName(r, r.FileName.view(), request.Order);
    if (request.ScanDirectory) FillFromDirName(r, LastComponent(r.Directory.view()), request.DirOrder);
    WriteTags(r);
  });
}

std::vector<DBRecord*> ModifyTags(const std::vector<DBRecord*>& records, const TextFixes& fixes,
                                  const TrackCheck& ensureAvailable) {
  return Walk(records, ensureAvailable, [&](DBRecord& r) {
    ApplyFixes(r, fixes);
    WriteTags(r);
  });
}

std::vector<DBRecord*> RemoveAllTags(const std::vector<DBRecord*>& records,
                                     const TrackCheck& ensureAvailable) {
  return Walk(records, ensureAvailable, [](DBRecord& r) { RemoveTags(r.FullPath.view()); });
}
