#include "tools/Renamer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/Dbmanager.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tools/Tagtext.h"
#include "tracks/Dbrecord.h"

namespace {

constexpr size_t kListedFailures = 10;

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

RenameResult RenameFiles(DBManager& db, const std::vector<DBRecord*>& records, const RenameRequest& request,
                         const TrackCheck& ensureAvailable) {
  RenameResult result;
  std::string root;
  if (!request.SameDirectory) {
    // Every destination must lie under the folder the pattern spells out, or nothing moves.
    root = PatternRootFolder(request.DirPattern);
    if (root.empty()) {
      result.Refused = true;
      result.Refusal =
          "The destination directory must be an absolute path (it starts with \"/\"). No file was renamed.";
      return result;
    }
    for (DBRecord* r : records) {
      const std::string folder = NormalPath(ExpandDirPattern(request.DirPattern, *r, request.Unknown));
      if (!PathIsUnder(folder, root)) {
        result.Refused = true;
        result.Refusal = "The destination directory \"" + folder + "\" of " + r->FullPath +
                         " lies outside \"" + root + "\". No file was renamed.";
        return result;
      }
    }
  }

  FolderMaker folders;
  FolderTexts folderTexts;
  auto fail = [&](DBRecord* r, std::string reason) {
    result.NotRenamed.push_back({r->FullPath.str(), std::move(reason)});
  };
  for (DBRecord* r : records) {
    if (ensureAvailable && !ensureAvailable(*r)) {
      fail(r, "its medium is not available");
      continue;
    }
    std::string folder;
    if (request.SameDirectory) {
      folder = r->Directory.str();
    } else {
      folder = NormalPath(ExpandDirPattern(request.DirPattern, *r, request.Unknown));
    }

    int count = 0;
    std::string name = ExpandNamePattern(request.NamePattern, *r, count);
    if (count > 0)
      SanitizeFileName(name);
    else
      name = r->FileName.str();
    if (name.empty() || name == "." || name == "..") {
      fail(r, "the pattern gives it no file name");
      continue;
    }

    const std::string target = AddPart(folder, name);
    if (target == r->FullPath.view()) continue;
    if (DBRecord* other = db.FindPath(target); other && other != r) {
      fail(r, "another track of the catalogue is " + target);
      continue;
    }
    std::string error;
    if (!request.SameDirectory && !folders.Ensure(folder, error)) {
      fail(r, error);
      continue;
    }
    if (!MoveTrackFile(r->FullPath.str(), target, error)) {
      fail(r, error);
      continue;
    }
    db.UnindexRecord(r);
    if (!request.SameDirectory && folder != r->Directory.view()) r->Directory = folderTexts.Get(folder);
    r->FileName = name;
    r->FullPath = target;
    db.IndexRecord(r);
    ++result.Renamed;
    result.Moved.push_back(r);
  }
  return result;
}

std::string RenameSummary(const RenameResult& result) {
  if (result.Refused) return result.Refusal;
  const size_t n = result.NotRenamed.size();
  if (n == 0) return {};
  std::string text =
      n == 1 ? std::string("1 track was not renamed:") : std::to_string(n) + " tracks were not renamed:";
  for (size_t i = 0; i < n && i < kListedFailures; ++i)
    text += "\n" + result.NotRenamed[i].Path + ": " + result.NotRenamed[i].Reason;
  if (n > kListedFailures) text += "\n(and " + std::to_string(n - kListedFailures) + " more)";
  return text;
}
