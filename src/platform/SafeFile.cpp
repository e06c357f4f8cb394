#include "SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Text.h"

namespace platform {
namespace {

constexpr size_t kBufferSize = 1 << 16;

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + WriteFailureText(err);
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const char* data, size_t size, int& err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The process umask without changing it (umask() itself would race with other threads).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

void SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The temporary files of a target are "." + its name + ".tmp-" + six characters of mkostemp's.
// The name is shortened (on a character boundary) so that the temporary name stays within
// NAME_MAX even for a target whose own name is at the limit.
constexpr const char* kTempMark = ".tmp-";
constexpr size_t kTempUnique = 6;

std::string TempPrefix(const std::string& name) {
  constexpr size_t kNameMax = 255, kDecoration = sizeof(".") - 1 + sizeof(".tmp-XXXXXX") - 1;
  return "." + CutBytes(name, kNameMax - kDecoration) + kTempMark;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A fresh temporary file in dir, named after name, locked for as long as any descriptor of it is
// open, so that a later save of the same target can tell it from one a killed save left behind;
// -1 with errno when it cannot be made.
int MakeTemp(const std::string& dir, const std::string& name, std::string& tempPath) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    tempPath = dir + "/" + TempPrefix(name) + "XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A file system without locks cannot tell; the file is simply not locked there.
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return fd;
    // Between making the file and locking it, another save may have taken it for a left-over and
    // removed it: then make another.
    struct stat mine {
    }, named{};
    if (::fstat(fd, &mine) == 0 && ::lstat(tempPath.c_str(), &named) == 0 && SameFile(mine, named)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporary files of the target's name in dir that no running save holds: those of a
// save that was killed. Only regular files of this user whose lock can be taken at once are removed.
void RemoveLeftTemps(const std::string& dir, const std::string& name, const std::string& keep) {
  const std::string prefix = TempPrefix(name);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (entry.size() != prefix.size() + kTempUnique || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = dir + "/" + e->d_name;
    if (path == keep) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// Closes a descriptor of a temporary file whose lock another descriptor keeps; the close's error,
// which a network file system may only report there, is the write's.
int CloseChecked(int& fd) {
  const int f = fd;
  fd = -1;
  return ::close(f) == 0 ? 0 : errno;
}

// Rename that fails with EEXIST rather than replace; for file systems without renameat2 flags,
// link + unlink (files only).
int NoReplaceRename(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int linkErr = errno;
    struct stat st {};
    // Folders cannot be linked, and some file systems (FAT, sshfs without its link extension)
    // link nothing: check the target is free, then rename (the best such a file system allows).
    const bool cannotLink = linkErr == EPERM || linkErr == ENOSYS || linkErr == EOPNOTSUPP;
    if (cannotLink && ::lstat(from.c_str(), &st) == 0) {
      if (::lstat(to.c_str(), &st) == 0) return EEXIST;
      if (errno != ENOENT) return errno;
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    return linkErr;
  }
  if (::unlink(from.c_str()) != 0) {
    const int unlinkErr = errno;
    ::unlink(to.c_str());
    return unlinkErr;
  }
  return 0;
}

// Copies a regular file whole to a fresh temporary file in the target's folder (mode and times
// kept, synced); the temporary name in temp. False with errno in err and nothing left behind.
bool CopyToTemp(const std::string& from, const std::string& to, std::string& temp, int& err,
                bool& sourceFailed, const CopyProgressFn& progress = {}) {
  sourceFailed = true;
  // Non-blocking, so that opening a pipe never waits for a writer; it is refused below.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return err = errno, false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    err = errno;
    ::close(in);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {  // folders are not copied
    ::close(in);
    return err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL, false;
  }
  sourceFailed = false;
  const int out = MakeTemp(DirOf(to), NameOf(to), temp);
  if (out < 0) {
    err = errno;
    ::close(in);
    return false;
  }
  std::string buf(kBufferSize, '\0');
  bool ok = true;
  uint64_t copied = 0;
  if (progress) progress(0, static_cast<uint64_t>(st.st_size));
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      sourceFailed = true;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n), err)) {
      ok = false;
      break;
    }
    copied += static_cast<uint64_t>(n);
    if (progress) progress(copied, static_cast<uint64_t>(st.st_size));
  }
  ::close(in);
  if (ok) {
    ::fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0) err = errno, ok = false;
  }
  if (::close(out) != 0 && ok) err = errno, ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool CopyAcrossFileSystems(const std::string& from, const std::string& to, std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = ErrnoText(what, err);
    return false;
  };
  std::string temp;
  int err = 0;
  bool sourceFailed = false;
  if (!CopyToTemp(from, to, temp, err, sourceFailed)) {
    // Folders are not carried across file systems.
    return fail(sourceFailed ? from : to, err == EISDIR || err == EINVAL ? EXDEV : err);
  }
  if (const int renameErr = NoReplaceRename(temp, to)) {
    ::unlink(temp.c_str());
    return fail(to, renameErr);
  }
  SyncDir(DirOf(to));
  if (::unlink(from.c_str()) != 0) {
    // The move failed: take the copy back, so the file is not left in two places.
    const int unlinkErr = errno;
    ::unlink(to.c_str());
    SyncDir(DirOf(to));
    return fail(from, unlinkErr);
  }
  return true;
}

std::mutex g_seamMutex;
NoReplaceRenameFn g_rename;
RemoveFileFn g_remove;

}  // namespace

bool DiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

std::string WriteFailureText(int err) {
  if (DiskFull(err)) return "the disk is full";
  return std::strerror(err);
}

NoReplaceRenameFn SetNoReplaceRename(NoReplaceRenameFn rename) {
  std::lock_guard lock(g_seamMutex);
  std::swap(g_rename, rename);
  return rename;
}

int MakeLockedTemp(const std::string& targetPath, std::string& tempPath) {
  return MakeTemp(DirOf(targetPath), NameOf(targetPath), tempPath);
}

void RemoveLeftTemps(const std::string& targetPath, const std::string& keep) {
  RemoveLeftTemps(DirOf(targetPath), NameOf(targetPath), keep);
}

SafeFileWriter::SafeFileWriter(std::string targetPath) : target_(std::move(targetPath)) {
  // Write through a symbolic link to the file it names, so the link survives the rename.
  std::error_code ec;
  if (std::filesystem::is_symlink(target_, ec)) {
    const auto real = std::filesystem::weakly_canonical(target_, ec);
    if (!ec) target_ = real.string();
  }
  fd_ = MakeTemp(DirOf(target_), NameOf(target_), temp_);
  if (fd_ < 0) {
    SetError(errno);
    temp_.clear();
    return;
  }
  lockFd_ = ::dup(fd_);  // keeps the lock while the file is closed and renamed
  RemoveLeftTemps(DirOf(target_), NameOf(target_), temp_);
}

SafeFileWriter::~SafeFileWriter() {
  if (!committed_) Abandon();
}

bool SafeFileWriter::DoWrite(const void* data, size_t size) {
  if (fd_ < 0 || committed_) return false;
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= kBufferSize) return Flush();
  return true;
}

bool SafeFileWriter::Flush() {
  if (fd_ < 0) return false;
  int err = 0;
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size(), err);
  buffer_.clear();
  if (!ok) SetError(err);
  return ok;
}

void SafeFileWriter::SetError(int err) {
  errno_ = err;
  error_ = ErrnoText(target_, err);
}

bool SafeFileWriter::Commit() {
  if (committed_) return false;
  if (fd_ < 0 || Failed()) {
    if (error_.empty()) error_ = target_ + ": write failed";
    Abandon();
    return false;
  }
  auto fail = [&](int err) {
    SetError(err);
    Abandon();
    return false;
  };
  if (!Flush()) {
    Abandon();
    return false;
  }
  struct stat st {};
  const mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  // Best effort: FAT and similar file systems refuse modes they cannot hold, and the file as made
  // (0600, or what the file system imposes) is never more open than asked.
  (void)::fchmod(fd_, mode);
  if (::fsync(fd_) != 0) return fail(errno);
  if (const int err = CloseChecked(fd_)) return fail(err);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  committed_ = true;
  temp_.clear();
  if (lockFd_ >= 0) CloseChecked(lockFd_);
  SyncDir(DirOf(target_));
  return true;
}

void SafeFileWriter::Abandon() {
  // Removed while still locked, so no other save removes it first.
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  if (fd_ >= 0) CloseChecked(fd_);
  if (lockFd_ >= 0) CloseChecked(lockFd_);
  buffer_.clear();
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error, size_t maxBytes) {
  out.clear();
  auto fail = [&](int err) {
    // A read's own words: a file too large to read is no full disk.
    if (error) *error = path + ": " + std::strerror(err);
    out.clear();
    return false;
  };
  // Non-blocking, so that a named pipe cannot hang the caller; only regular files are read (a
  // device such as /dev/zero would never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(EFBIG);
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  // Read to the end rather than trust the size: files in /proc say 0, others may grow.
  char buf[kBufferSize];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return fail(EFBIG);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error) {
  NoReplaceRenameFn installed;
  {
    std::lock_guard lock(g_seamMutex);
    installed = g_rename;
  }
  const int err = installed ? installed(from, to) : NoReplaceRename(from, to);
  if (err == 0) return true;
  if (err == EXDEV) return CopyAcrossFileSystems(from, to, error);
  if (error) *error = ErrnoText(err == EEXIST ? to : from, err);
  return false;
}

bool CopyFileSafe(const std::string& from, const std::string& to, bool replace, std::string* error,
                  const CopyProgressFn& progress) {
  struct stat src {
  }, dst{};
  if (::stat(from.c_str(), &src) == 0 && ::stat(to.c_str(), &dst) == 0 && src.st_dev == dst.st_dev &&
      src.st_ino == dst.st_ino) {
    if (error) *error = to + ": the file would be copied onto itself";
    return false;
  }
  std::string temp;
  int err = 0;
  bool sourceFailed = false;
  if (!CopyToTemp(from, to, temp, err, sourceFailed, progress)) {
    if (error) *error = ErrnoText(sourceFailed ? from : to, err);
    return false;
  }
  const int renameErr =
      replace ? (::rename(temp.c_str(), to.c_str()) == 0 ? 0 : errno) : NoReplaceRename(temp, to);
  if (renameErr != 0) {
    ::unlink(temp.c_str());
    if (error) *error = ErrnoText(to, renameErr);
    return false;
  }
  SyncDir(DirOf(to));
  return true;
}

RemoveFileFn SetRemoveFile(RemoveFileFn remove) {
  std::lock_guard lock(g_seamMutex);
  std::swap(g_remove, remove);
  return remove;
}

int RemoveFile(const std::string& path) {
  RemoveFileFn installed;
  {
    std::lock_guard lock(g_seamMutex);
    installed = g_remove;
  }
  if (installed) return installed(path);
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
