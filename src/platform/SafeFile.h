#pragma once
// Whole-file writes that never lose the old file: the bytes go to a temporary file in the target's
// folder, every write checked, then fsync and rename over the target. Each temporary file is locked
// while it is written; a save removes the unlocked ones of its target, which killed saves left.
#include <functional>
#include <string>

#include "ByteStream.h"

namespace platform {

class SafeFileWriter : public ByteSink {
 public:
  explicit SafeFileWriter(std::string targetPath);
  ~SafeFileWriter() override;  // removes the temporary file unless committed
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The temporary file, for a library that writes the file by name itself (a PDF writer); Commit
  // then renames what it wrote. Empty when no temporary file could be made.
  const std::string& TempPath() const { return temp_; }
  // Flushes, syncs and renames over the target; false (target untouched) on any failure.
  bool Commit();
  void Abandon();
  // Why the last failure happened (errno text), for messages.
  const std::string& ErrorText() const { return error_; }
  // The system's errno value behind it; 0 when there was none.
  int ErrorNumber() const { return errno_; }

 protected:
  bool DoWrite(const void* data, size_t size) override;

 private:
  bool Flush();
  void SetError(int err);
  std::string target_, temp_, error_;
  int errno_ = 0;
  std::string buffer_;
  int fd_ = -1;
  int lockFd_ = -1;  // a second descriptor of the temporary file, holding its lock to the end
  bool committed_ = false;
};

// For writers that save a file their own way (the WMA attribute library), the temporary files the
// safe writer uses: a fresh one beside the target, locked for as long as any descriptor of it is
// open (-1 with errno when none can be made) ...
int MakeLockedTemp(const std::string& targetPath, std::string& tempPath);
// ... and the removal of those of the target's that no running write holds, which killed writes
// left: only regular files of this user named exactly as MakeLockedTemp names them for this target.
void RemoveLeftTemps(const std::string& targetPath, const std::string& keep = "");

// Whether a write failed for want of room: a full disk, a quota or a file-size limit, all "the disk
// is full" as the person knows it.
bool DiskFull(int err);
// The words for why a write failed: "the disk is full" where DiskFull holds; any other failure in the
// system's words.
std::string WriteFailureText(int err);

// Reads a whole file into memory; false with the reason when it cannot, or when it is larger than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr,
                   size_t maxBytes = size_t(1) << 34);

// Renames without ever replacing an existing file (renameat2 RENAME_NOREPLACE, or link + unlink;
// across file systems copy to a temporary name in the target folder, rename, then delete the source).
// A move across file systems is all or nothing: when the source cannot be removed, the copy goes too.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);

// The first, same-file-system step of RenameNoReplace: 0 or an errno value. Tests install one that
// answers EXDEV to walk the copy path on one file system. An empty function restores the system's;
// the previous one is returned.
using NoReplaceRenameFn = std::function<int(const std::string& from, const std::string& to)>;
NoReplaceRenameFn SetNoReplaceRename(NoReplaceRenameFn rename);

// Copies a regular file through a temporary file in the target's folder, so that the target is
// either the old file or the whole copy. An existing target is replaced only when replace is true.
// A copy onto the file itself is refused. Progress, when given, hears the bytes copied so far and
// the file's size before the first block and after each.
using CopyProgressFn = std::function<void(uint64_t copied, uint64_t size)>;
bool CopyFileSafe(const std::string& from, const std::string& to, bool replace, std::string* error = nullptr,
                  const CopyProgressFn& progress = {});

// Deletes a file (unlink): 0, or the errno value of the system's refusal.
int RemoveFile(const std::string& path);

// The unlink RemoveFile makes. Tests install one that refuses as a read-only
// mount or an immutable file would, which root cannot otherwise be made to meet. An empty function
// restores the system's; the previous one is returned.
using RemoveFileFn = std::function<int(const std::string& path)>;
RemoveFileFn SetRemoveFile(RemoveFileFn remove);

}  // namespace platform
