#include "tools/Renamer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/Dbmanager.h"
#include "platform/Drives.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tools/Tagtext.h"
#include "tracks/Dbrecord.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A name beside the target that nothing else uses, for the two-step rename.
std::string TemporaryNameIn(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::string candidate = AddPart(directory, ".musdex-rename-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter.fetch_add(1)));
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

// The folders a run has made or found, so that each is looked at once.
class FolderMaker {
 public:
  bool Ensure(const std::string& folder, std::string& error) {
    if (known_.count(folder)) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      known_.insert(folder);
      return true;
    }
    if (!RecursiveCreateDir(folder)) {
      error = "the folder " + folder + " could not be made";
      return false;
    }
    known_.insert(folder);
    return true;
  }

 private:
  std::unordered_set<std::string> known_;
};

// Folder texts shared by the records moved into one folder.
class FolderTexts {
 public:
  platform::RefString Get(const std::string& folder) {
    auto it = texts_.find(folder);
    if (it == texts_.end()) it = texts_.emplace(folder, platform::RefString(folder)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, platform::RefString> texts_;
};

}  // namespace

bool MoveTrackFile(const std::string& from, const std::string& to, std::string& error) {
  if (from != to && platform::EqualNoCase(from, to) && SameFile(from, to)) {
    // Only the letter case changes and the target already answers as this very file: the file
    // system ignores case. Step aside to a free name, then take the new one; undo on failure.
    const std::string temp = TemporaryNameIn(DirectoryOf(to));
    if (!platform::RenameNoReplace(from, temp, &error)) return false;
    if (platform::RenameNoReplace(temp, to, &error)) return true;
    std::string ignored;
    platform::RenameNoReplace(temp, from, &ignored);
    return false;
  }
  return platform::RenameNoReplace(from, to, &error);
}

namespace {

// Where the extension a pattern names begins: its last "." (not one a "%" takes) with no
// placeholder behind it; npos when the pattern names none.
size_t PatternExtensionDot(std::string_view pattern) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%') {
      dot = std::string_view::npos;
      ++i;
    } else if (pattern[i] == '.') {
      dot = i;
    }
  }
  return dot;
}

// A name's extension with its ".", "" when it has none.
std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Why a track's file cannot be reached: only a medium that is out of its drive is "not available";
// a folder that is there, or one on a disk that stays, has lost the file itself.
std::string MissingReason(const DBRecord& r) {
  struct stat st {};
  const bool folder = ::stat(r.Directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const bool medium = r.DriveType == platform::dtRemovable || r.DriveType == platform::dtCdrom;
  return folder || !medium ? "its file is missing" : "its medium is not available";
}

// One track's part of a run, worked out before anything moves.
struct Plan {
  DBRecord* Record = nullptr;
  std::string Refused;  // why the track stays as it is ("" when it may move)
  std::string Folder;
  std::string Name;
  std::string Target;  // "" when the track keeps its path
};

}  // namespace

std::string NewFileName(std::string_view pattern, const DBRecord& record, std::string& why) {
  why.clear();
  const size_t dot = PatternExtensionDot(pattern);
  int count = 0;
  std::string stem = ExpandNamePattern(pattern.substr(0, dot), record, count);
  if (count == 0) return {};
  SanitizeFileName(stem);
  if (stem.empty() || stem == "." || stem == "..") {
    why = "the pattern gives it no file name";
    return {};
  }
  std::string named = dot == std::string_view::npos ? std::string() : std::string(pattern.substr(dot));
  SanitizeFileName(named);
  const std::string_view own = Extension(record.FileName.view());
  std::string name = stem + (platform::EqualNoCase(named, own) ? named : std::string(own));
  if (!platform::EqualNoCase(Extension(name), own)) {
    // Only a track whose own name has no extension gets here, with a "." in its new name.
    why = "its new name \"" + name + "\" would give it another extension than its own";
    return {};
  }
  return name;
}

RenameResult RenameFiles(DBManager& db, const std::vector<DBRecord*>& records, const RenameRequest& request,
                         const TrackCheck& ensureAvailable) {
  RenameResult result;
  // Every target must lie in the folder the track stays in, or under the folder the pattern spells
  // out; otherwise nothing moves.
  std::string root;
  if (!request.SameDirectory) {
    root = PatternRootFolder(request.DirPattern);
    if (root.empty()) {
      result.Refused = true;
      result.Refusal =
          "The destination directory must be an absolute path (it starts with \"/\"). No file was renamed.";
      return result;
    }
  }
  std::vector<Plan> plans;
  plans.reserve(records.size());
  for (DBRecord* r : records) {
    Plan& plan = plans.emplace_back();
    plan.Record = r;
    plan.Refused = StoredPathProblem(*r);
    if (!plan.Refused.empty()) continue;
    plan.Folder = request.SameDirectory
                      ? r->Directory.str()
                      : NormalPath(ExpandDirPattern(request.DirPattern, *r, request.Unknown));
    const std::string folderRoot = request.SameDirectory ? NormalPath(plan.Folder) : root;
    if (!PathIsUnder(NormalPath(plan.Folder), folderRoot)) {
      result.Refused = true;
      result.Refusal = "The destination directory \"" + plan.Folder + "\" of " + r->FullPath +
                       " lies outside \"" + root + "\". No file was renamed.";
      return result;
    }
    plan.Name = NewFileName(request.NamePattern, *r, plan.Refused);
    if (!plan.Refused.empty()) continue;
    if (plan.Name.empty()) plan.Name = r->FileName.str();
    plan.Target = AddPart(plan.Folder, plan.Name);
    // The name is one plain component, so its target stands right in the folder.
    const std::string normal = NormalPath(plan.Target);
    if (!PathIsUnder(normal, folderRoot) || normal == folderRoot ||
        DirectoryOf(normal) != NormalPath(plan.Folder)) {
      result.Refused = true;
      result.Refusal = "The new path \"" + plan.Target + "\" of " + r->FullPath + " lies outside \"" +
                       folderRoot + "\". No file was renamed.";
      return result;
    }
  }

  FolderMaker folders;
  FolderTexts folderTexts;
  auto fail = [&](DBRecord* r, std::string reason) {
    result.NotRenamed.push_back({r->FullPath.str(), std::move(reason)});
  };
  for (Plan& plan : plans) {
    DBRecord* r = plan.Record;
    if (!plan.Refused.empty()) {
      fail(r, plan.Refused);
      continue;
    }
    if (ensureAvailable) {
      const Availability reach = ensureAvailable(*r);
      if (reach == Availability::Cancelled) break;
      if (reach != Availability::Available) {
        fail(r, MissingReason(*r));
        continue;
      }
    }
    // The medium may have been found under another mount: the track stays in its folder there.
    if (request.SameDirectory && r->Directory.view() != plan.Folder) {
      if (std::string why = StoredPathProblem(*r); !why.empty()) {
        fail(r, why);
        continue;
      }
      plan.Folder = r->Directory.str();
      plan.Target = AddPart(plan.Folder, plan.Name);
    }
    const std::string& target = plan.Target;
    if (target == r->FullPath.view()) continue;
    if (DBRecord* other = db.FindPath(target); other && other != r) {
      fail(r, "another track of the catalogue is " + target);
      continue;
    }
    std::string error;
    if (!request.SameDirectory && !folders.Ensure(plan.Folder, error)) {
      fail(r, error);
      continue;
    }
    if (!MoveTrackFile(r->FullPath.str(), target, error)) {
      fail(r, error);
      continue;
    }
    db.UnindexRecord(r);
    if (!request.SameDirectory && plan.Folder != r->Directory.view())
      r->Directory = folderTexts.Get(plan.Folder);
    r->FileName = plan.Name;
    r->FullPath = target;
    db.IndexRecord(r);
    ++result.Renamed;
    result.Moved.push_back(r);
  }
  return result;
}

platform::ListMessage RenameSummary(const RenameResult& result) {
  if (result.Refused) return {result.Refusal, {}};
  return TrackFailureSummary(result.NotRenamed, "track was not renamed", "tracks were not renamed");
}

platform::ListMessage TrackFailureSummary(const std::vector<TrackFailure>& failures, const std::string& one,
                                          const std::string& many, const std::string& note) {
  const size_t n = failures.size();
  if (n == 0) return {note, {}};
  std::vector<std::string> entries;
  entries.reserve(n);
  for (const TrackFailure& failure : failures) entries.push_back(failure.Path + ": " + failure.Reason);
  return platform::EntryListMessage(n == 1 ? "1 " + one + ":" : std::to_string(n) + " " + many + ":", entries,
                                    note.empty() ? "" : "\n\n" + note);
}
