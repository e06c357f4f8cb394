#pragma once
// Renaming and moving the files of tracks after patterns built from their tags. A run never loses
// or misplaces a file: targets are checked against the pattern's folder before anything moves, an
// existing file is never replaced, a failed track stays as it was, and the catalogue's path index
// follows every move.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prompts.h"
#include "tools/Toolhost.h"

class DBManager;
class DBRecord;

// Asks that a track's file be reachable (its medium in a drive): Missing skips the track,
// Cancelled ends the run.
using TrackCheck = std::function<Availability(DBRecord& record)>;

struct RenameRequest {
  std::string NamePattern = "%a - %t.mp3";
  bool SameDirectory = true;  // keep each file in its folder
  std::string DirPattern;     // the destination folder otherwise
  std::string Unknown = "Unknown";
};

// A track a command left as it was, and why.
struct TrackFailure {
  std::string Path;  // the track's file
  std::string Reason;
};

struct RenameResult {
  bool Refused = false;  // nothing was moved
  std::string Refusal;   // the one message that says why
  size_t Renamed = 0;
  std::vector<DBRecord*> Moved;  // the records whose path changed
  std::vector<TrackFailure> NotRenamed;
};

// Renames the records' files in the order given, up to a cancelled medium question.
// ensureAvailable may be empty (every track is).
// A new name keeps the extension of the file's own name whatever the pattern ends in, so that a
// rename never changes what the file is taken for. A record whose stored path is untrusted
// (StoredPathProblem) is left as it is, and so is every file when a target would leave its folder.
RenameResult RenameFiles(DBManager& db, const std::vector<DBRecord*>& records, const RenameRequest& request,
                         const TrackCheck& ensureAvailable);

// The message at the end of a run: how many tracks were not renamed and why (no text when all were).
platform::ListMessage RenameSummary(const RenameResult& result);
// "1 <one>:" or "N <many>:", then the tracks with their reasons, and `note` in a paragraph of its
// own; only the note for none.
platform::ListMessage TrackFailureSummary(const std::vector<TrackFailure>& failures, const std::string& one,
                                          const std::string& many, const std::string& note = {});

// The name a pattern gives a track, with the extension of its file's own name (the pattern's own
// spelling when the two differ only in case). Empty when the pattern names nothing of the track
// (count 0: the file keeps its name); why says so when no usable name is left.
std::string NewFileName(std::string_view pattern, const DBRecord& record, std::string& why);

// Moves a file without ever replacing another; a change of letter case alone on a file system that
// ignores case goes through a temporary name. False with the reason when the file stays.
bool MoveTrackFile(const std::string& from, const std::string& to, std::string& error);
