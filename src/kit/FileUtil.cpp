/*
 * File-system helpers built on POSIX calls: path text helpers, existence and attribute tests, mask
 * matching, copy, move and recursive delete, byte-range locks, desktop-entry links, a folder
 * dialog wrapper and TKitFileOperator. TKitFileOperator::Execute expands its source masks, then
 * deletes, copies, moves or renames each item through DeleteOne and CopyOrMoveOne. Fail and
 * Confirm set the stopped and aborted flags that end the loop and decide the result. Recursive
 * work does not follow links: CopyTree recreates them, and ClearOpenDir removes entries through
 * directory descriptors.
 */
#include "kit/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "kit/Strutils.h"
#include "kit/spare/KitPrgrss.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"

namespace kit {

namespace {

std::string SystemText(int err) {
  return std::system_category().message(err);
}

[[noreturn]] void RaiseInOut(const std::string& what, int err) {
  throw classlib::EInOutError(what + ": " + SystemText(err), err);
}

// Keeps the trailing slash: "/a/b.mp3" gives "/a/", and a bare name gives "".
std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// The class library's masks know only "*" and "?"; "*.*" matches every name.
bool MaskMatches(const std::string& name, std::string mask) {
  // Brackets and backslashes are escaped so fnmatch treats them as plain characters, and "*.*"
  // becomes "*" so names without a dot match too. Example: the mask "a[1].mp3" matches only that
  // literal name.
  if (mask == "*.*") mask = "*";
  std::string pattern;
  for (char c : mask) {
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// The files a name or mask stands for, sorted; "." and ".." never.
std::vector<std::string> Matches(const std::string& mask) {
  std::vector<std::string> found;
  const std::string dir = ExtractFilePath(mask);
  const std::string pattern = ExtractFileName(mask);
  if (pattern.empty()) return found;
  if (!HasWildcards(pattern)) {
    struct stat st {};
    // A plain name is taken whenever it exists, even as a dangling link, since lstat does not
    // follow links.
    if (::lstat(mask.c_str(), &st) == 0 && pattern != "." && pattern != "..") found.push_back(mask);
    return found;
  }
  // Only the last part of the mask may hold wildcards. The folder part is used as written, or the
  // current folder when it is empty, and an unreadable folder gives no match.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (MaskMatches(name, pattern)) found.push_back(dir + name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

// Counts days since 1970-01-01 in the proleptic Gregorian calendar, in 400-year eras of 146097
// days with years starting in March. Example: (1970,1,1) gives 0 and (1899,12,30) gives -25569.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A descriptor closed on every path out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Clears the folder open as `dirFd` without ever following a link; true when all went.
bool ClearOpenDir(int dirFd) {
  // fdopendir takes over the descriptor and closedir closes it, so it must be closed here only
  // when fdopendir fails.
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return false;
  }
  bool ok = true;
  // errno is reset before each readdir so that a null from readdir can be told apart as end of
  // listing or error.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry that cannot be examined counts as a failure but does not stop the rest of the
    // clearing.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Opened first, never through a link, and changed only through that descriptor: an entry
      // swapped for a link since it was looked at leads nowhere else.
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A folder the user may not write cannot lose its entries: make it writable first.
      struct stat opened {};
      if (sub >= 0 && ::fstat(sub, &opened) == 0 && !(opened.st_mode & S_IWUSR))
        ::fchmod(sub, (opened.st_mode & 07777) | S_IWUSR);
      // The recursive call closes sub; the emptied folder is then removed by name, relative to
      // dirFd.
      if (sub < 0 || !ClearOpenDir(sub) || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      ok = false;
    }
    errno = 0;
  }
  if (errno != 0) ok = false;  // the listing itself ended in an error
  ::closedir(d);
  return ok;
}

std::vector<std::string> SplitFileList(const QString& list) {
  std::vector<std::string> out;
  // Both ';' and '|' separate entries, and empty entries are dropped.
  for (const QString& part : list.split(QRegularExpression(QStringLiteral("[;|]")), Qt::SkipEmptyParts))
    out.push_back(part.toStdString());
  return out;
}

// "name (n).ext", the first n that is free.
std::string CollisionFreeName(const std::string& path) {
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  // A leading dot is not an extension: "song.mp3" yields "song (2).mp3" and ".bashrc" yields
  // ".bashrc (2)".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int64_t n = 2;; ++n) {
    const std::string candidate = dir + stem + " (" + std::to_string(n) + ")" + ext;
    struct stat st {};
    // A name taken by anything, even a dangling link, is skipped; n grows until lstat fails.
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

// Whether path is the folder or lies below it, links and "." or ".." resolved as far as path exists.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  // The folder must exist, but the path need not, since weakly_canonical resolves only its
  // existing prefix. Any error counts as outside.
  const std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const std::filesystem::path target =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  auto t = target.begin();
  // Paths are compared part by part, not as text, so "/a/bc" is not inside "/a/b".
  for (auto r = root.begin(); r != root.end(); ++r, ++t)
    if (t == target.end() || *t != *r) return false;
  return true;
}

// Copies a folder with everything in it; links are copied as links.
void CopyTree(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) RaiseInOut(from, errno);
  if (S_ISLNK(st.st_mode)) {
    // readlink adds no NUL and silently fills the buffer when the target is longer, so a full
    // buffer is retried at twice the size.
    std::string target(PATH_MAX, '\0');
    for (;;) {
      const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
      if (n < 0) RaiseInOut(from, errno);
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (::symlink(target.c_str(), to.c_str()) != 0) RaiseInOut(to, errno);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    CopyFileEx(from, to, true, false);
    return;
  }
  // The owner always gets full rights on the new folder so it can be filled; an existing folder at
  // the target is reused.
  if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0 && !(errno == EEXIST && DirExists(to)))
    RaiseInOut(to, errno);
  // Names are collected and the listing closed before recursing, so no directory handle stays open
  // during the deeper copies.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(from.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  } else {
    RaiseInOut(from, errno);
  }
  for (const std::string& name : names) CopyTree(NormalDir(from) + name, NormalDir(to) + name);
}

// Maps shell folder ids to desktop locations: the desktop, the applications folder for programs
// and the start menu, and autostart under the config folder. Any other id gives "", which LinkPath
// refuses.
std::string SpecialFolderPath(int folder) {
  switch (folder) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
      return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).toStdString();
    case CSIDL_STARTUP:
      return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
             "/autostart";
    default:
      return {};
  }
}

std::string LinkPath(const std::string& displayName, int folder) {
  const std::string dir = SpecialFolderPath(folder);
  if (dir.empty()) throw classlib::EInOutError("Unknown special folder " + std::to_string(folder), ENOENT);
  // A link name must be a single file name, so the .desktop file cannot land outside the chosen
  // folder.
  if (!ValidFileName(displayName) || displayName.find('/') != std::string::npos || displayName == "." ||
      displayName == "..")
    throw classlib::EInOutError("Invalid link name " + displayName, EINVAL);
  return NormalDir(dir) + displayName + ".desktop";
}

// A desktop entry's string value: backslash, line breaks and tabs escaped.
std::string EntryString(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One quoted argument of a desktop entry's Exec line.
std::string ExecArgument(std::string_view s) {
  // Inside the quotes, '"', '`', '$' and '\' get a backslash and '%' is doubled so it is not read
  // as a field code; the whole is then escaped again as a string value. Example: a$b becomes
  // "a\$b", written out as "a\\$b".
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EntryString(quoted);
}

}  // namespace

// ---------------------------------------------------------------- folder browser

TBrowseFolderDlg::TBrowseFolderDlg(QObject* owner) : classlib::TComponent(owner) {}

bool TBrowseFolderDlg::ShowDialog() {
  // The computer kind is always declined, so BrowseComputer returns false and leaves the name as
  // it was.
  if (browseKind_ == bfComputers) return false;
  std::string initial = folderName_.toStdString();
  // Nothing (or nothing there) to start from: the person's own folder.
  if (initial.empty() || !DirExists(initial)) initial = QDir::homePath().toStdString();
  classlib::DialogRequest request;
  request.kind = classlib::DialogKind::Folder;
  request.title = dialogText_.toStdString();
  request.initial = initial;
  request.onOpened = [this] {
    if (OnInitialized) OnInitialized(this);
  };
  request.onSelChanged = [this](const std::string& path) {
    // The selection is kept only while it is an existing folder; otherwise selectedPath_ is
    // emptied.
    selectedPath_ = DirExists(path) ? QString::fromStdString(RemoveBackSlash(path)) : QString();
    if (OnSelChanged) OnSelChanged(this);
  };
  const classlib::DialogAnswer answer = classlib::CurrentDialogProvider().Run(request);
  // Only an existing folder can be confirmed.
  if (!answer.accepted || answer.paths.empty() || !DirExists(answer.paths.front())) return false;
  folderName_ = QString::fromStdString(RemoveBackSlash(answer.paths.front()));
  selectedPath_ = folderName_;
  return true;
}

bool BrowseDirectory(std::string& folderName, const std::string& dialogText, int helpContext) {
  TBrowseFolderDlg dialog(nullptr);
  dialog.SetDialogText(QString::fromStdString(dialogText));
  dialog.SetFolderName(QString::fromStdString(folderName));
  dialog.SetHelpContext(helpContext);
  if (!dialog.ShowDialog()) return false;
  folderName = dialog.FolderName().toStdString();
  return true;
}

bool BrowseComputer(std::string& computerName, const std::string& dialogText, int helpContext) {
  TBrowseFolderDlg dialog(nullptr);
  dialog.SetBrowseKind(TBrowseFolderDlg::bfComputers);
  dialog.SetDialogText(QString::fromStdString(dialogText));
  dialog.SetFolderName(QString::fromStdString(computerName));
  dialog.SetHelpContext(helpContext);
  if (!dialog.ShowDialog()) return false;
  computerName = dialog.FolderName().toStdString();
  return true;
}

// ---------------------------------------------------------------- file operations

TKitFileOperator::TKitFileOperator(QObject* owner) : classlib::TComponent(owner) {}

// Sets stopped_, which ends Execute's loops and, without aborted_, makes Execute return false.
bool TKitFileOperator::Fail(const std::string& message) {
  stopped_ = true;
  if (!(options_ & flNoErrorUI))
    platform::ShowMessage("Error", message, platform::Buttons::Ok, platform::Icon::Error);
  return false;
}

// Any answer but yes sets both aborted_ and stopped_: the run ends, but Execute does not treat it
// as a failure.
bool TKitFileOperator::Confirm(const std::string& question) {
  const platform::Answer answer = platform::ShowMessage("Confirm", question, platform::Buttons::YesNo,
                                                        platform::Icon::Question, platform::mrYes);
  if (answer == platform::mrYes) return true;
  aborted_ = stopped_ = true;
  return false;
}

bool TKitFileOperator::DeleteOne(const std::string& path) {
  struct stat st {};
  // lstat is used, so a link is deleted itself and never its target.
  if (::lstat(path.c_str(), &st) != 0) return Fail("Cannot delete " + path + ": " + SystemText(errno));
  const bool folder = S_ISDIR(st.st_mode);
  // With flFilesOnly a folder is skipped and counts as done.
  if (folder && (options_ & flFilesOnly)) return true;
  if (options_ & flAllowUndo) {
    if (!QFile::moveToTrash(QString::fromStdString(path)))
      return Fail("Cannot move " + path + " to the trash");
    return true;
  }
  // Folders go through ClearDir, which removes their contents without following links.
  if (folder ? !ClearDir(path, true) : ::unlink(path.c_str()) != 0)
    return Fail("Cannot delete " + path + (folder ? std::string() : ": " + SystemText(errno)));
  return true;
}

bool TKitFileOperator::CopyOrMoveOne(const std::string& from, std::string to, bool move) {
  struct stat src {};
  if (::lstat(from.c_str(), &src) != 0) return Fail("Cannot read " + from + ": " + SystemText(errno));
  // A folder copied into itself would be copied again, into its copy, until paths are too long;
  // refused before any folder is made, as the system refuses to move one there.
  if (S_ISDIR(src.st_mode) && IsInsideFolder(to, from))
    return Fail(std::string(move ? "Cannot move " : "Cannot copy ") + from + " into " + to + ": " +
                SystemText(EINVAL));
  const std::string dir = RemoveBackSlash(ExtractFilePath(to));
  if (!dir.empty() && !DirExists(dir)) {
    // Declining the new folder skips this item and, through Confirm, stops the run.
    if (!(options_ & flNoConfirmMkDir) && !Confirm("The folder " + dir + " does not exist. Create it?"))
      return true;
    try {
      ForceDirectories(dir);
    } catch (const classlib::Exception& e) {
      return Fail(e.Message());
    }
  }
  struct stat dst {};
  bool replace = false;
  if (::lstat(to.c_str(), &dst) == 0) {
    const bool same = dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
    // The cases are checked in order: rename on collision first, then the same file, then an
    // existing target of a move, and last a copy asks Yes, No or Cancel. No skips this item;
    // Cancel stops the run.
    if (options_ & flRenameOnCollision) {
      to = CollisionFreeName(to);
    } else if (same) {
      return Fail("Cannot copy " + from + " onto itself");
    } else if (move) {
      return Fail("Cannot move " + from + ": " + to + " already exists");
    } else if (!(options_ & flNoConfirmation)) {
      const platform::Answer answer =
          platform::ShowMessage("Confirm", "The file " + to + " already exists. Replace it?",
                                platform::Buttons::YesNoCancel, platform::Icon::Question, platform::mrYes);
      if (answer == platform::mrNo) return true;
      if (answer != platform::mrYes) {
        aborted_ = stopped_ = true;
        return true;
      }
      replace = true;
    } else {
      replace = true;
    }
  }
  try {
    if (move) {
      std::string error;
      if (!platform::RenameNoReplace(from, to, &error)) {
        struct stat target {};
        // The folder holding the target is compared with the source's device. Only a folder on
        // another file system falls back to copy-then-delete; any other failed rename is an error.
        const bool across =
            ::stat(dir.empty() ? "." : dir.c_str(), &target) == 0 && target.st_dev != src.st_dev;
        if (!S_ISDIR(src.st_mode) || !across) return Fail("Cannot move " + from + ": " + error);
        CopyTree(from, to);  // a folder on another file system: copy, then remove the original
        if (!ClearDir(from, true)) return Fail("Cannot remove " + from + " after moving it");
      }
    } else if (S_ISDIR(src.st_mode) || S_ISLNK(src.st_mode)) {
      // An existing non-folder is removed first because CopyTree makes links with symlink, which
      // fails on an existing name; an existing folder is merged into.
      if (replace && !S_ISDIR(dst.st_mode)) ::unlink(to.c_str());
      CopyTree(from, to);
    } else {
      CopyFileEx(from, to, replace, false);
    }
  } catch (const classlib::Exception& e) {
    return Fail(e.Message());
  }
  return true;
}

bool TKitFileOperator::Execute() {
  aborted_ = stopped_ = false;
  std::vector<std::string> sources;
  // Wildcard entries are expanded and, with flFilesOnly, stripped of folders; plain entries are
  // passed on even if they do not exist.
  for (const std::string& entry : SplitFileList(source_)) {
    if (!HasWildcards(ExtractFileName(entry))) {
      sources.push_back(entry);
      continue;
    }
    for (const std::string& match : Matches(entry))
      if (!(options_ & flFilesOnly) || !DirExists(match)) sources.push_back(match);
  }
  const std::vector<std::string> dests = SplitFileList(destination_);
  // If there is no source at all, the function returns false without any message.
  if (sources.empty()) return false;
  bool ok = true;
  switch (operation_) {
    case foDelete: {
      if (!(options_ & flNoConfirmation)) {
        const std::string question =
            sources.size() == 1
                ? "Are you sure you want to delete " + sources.front() + "?"
                : "Are you sure you want to delete these " + std::to_string(sources.size()) + " items?";
        if (!Confirm(question)) return true;
      }
      for (const std::string& s : sources) {
        ok = DeleteOne(s) && ok;
        if (stopped_) break;
      }
      break;
    }
    case foCopy:
    case foMove: {
      const bool multi = options_ & flMultiDest;
      if (multi ? dests.size() != sources.size() : dests.size() != 1)
        return Fail("The destination does not name one target for each file");
      // Without flMultiDest there is one destination, taken as a folder when it exists as one or
      // when several sources go to it. Example: "a.mp3;b.mp3" to "/x" gives "/x/a.mp3" and
      // "/x/b.mp3".
      const bool intoFolder = !multi && (sources.size() > 1 || DirExists(dests.front()));
      for (size_t i = 0; i < sources.size() && !stopped_; ++i) {
        const std::string to = multi ? dests[i]
                               : intoFolder
                                   ? NormalDir(dests.front()) + ExtractFileName(RemoveBackSlash(sources[i]))
                                   : dests.front();
        ok = CopyOrMoveOne(sources[i], to, operation_ == foMove) && ok;
      }
      break;
    }
    case foRename: {
      if (dests.size() != sources.size())
        return Fail("The destination does not name one target for each file");
      for (size_t i = 0; i < sources.size() && !stopped_; ++i) {
        std::string error;
        if (!platform::RenameNoReplace(sources[i], dests[i], &error))
          ok = Fail("Cannot rename " + sources[i] + ": " + error);
      }
      break;
    }
  }
  // Failures make ok false. A stop caused by Fail alone also gives false, while a user's abort
  // returns ok as it stands.
  return ok && !(stopped_ && !aborted_);
}

// ---------------------------------------------------------------- paths

std::string NormalDir(std::string_view dirName) {
  std::string out(dirName);
  // An empty name stays empty rather than becoming "/".
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string RemoveBackSlash(std::string_view dirName) {
  std::string out(dirName);
  // The root "/" keeps its slash.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool DirExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ValidFileName(std::string_view fileName) {
  if (fileName.empty() || fileName.find('\0') != std::string_view::npos ||
      fileName.find('"') != std::string_view::npos)
    return false;
  // A name ending in '/' is also refused, because its file-name part is empty.
  return !ExtractFileName(fileName).empty();
}

std::string ShortToLongFileName(const std::string& shortName) {
  struct stat st {};
  if (shortName.empty() || ::lstat(shortName.c_str(), &st) != 0) return {};
  // Returns the last part of an existing path, or "" when nothing is there; a link is enough,
  // since lstat does not follow it.
  return ExtractFileName(RemoveBackSlash(shortName));
}

std::string LongToShortFileName(const std::string& longName) {
  return ShortToLongFileName(longName);
}

std::string ShortToLongPath(const std::string& shortName) {
  const size_t first = shortName.find('/');
  // A path without '/' is returned as written; otherwise each non-empty part is replaced by what
  // ShortToLongFileName gives for the path up to that part.
  if (first == std::string::npos) return shortName;
  std::string result = shortName.substr(0, first);
  size_t start = first + 1;
  while (start <= shortName.size()) {
    size_t end = shortName.find('/', start);
    if (end == std::string::npos) end = shortName.size();
    const std::string part = shortName.substr(start, end - start);
    result += '/';
    if (!part.empty()) result += ShortToLongFileName(shortName.substr(0, end));
    start = end + 1;
  }
  return result;
}

std::string LongToShortPath(const std::string& longName) {
  return ShortToLongPath(longName);
}

void ForceDirectories(std::string dir) {
  dir = RemoveBackSlash(dir);
  if (dir.empty() || dir == "/" || DirExists(dir)) return;
  // Every missing folder from the top down.
  std::vector<std::string> missing;
  // Walks up from the deepest folder collecting the missing ones, then creates them from the top
  // down. Example: with only /a present, "/a/b/c" makes /a/b, then /a/b/c. A relative path stops
  // at its first part.
  for (std::string d = dir; !d.empty() && d != "/" && !DirExists(d);) {
    missing.push_back(d);
    const std::string parent = RemoveBackSlash(ExtractFilePath(d));
    if (parent == d) break;
    d = parent;
  }
  // EEXIST is accepted when a folder now stands there, so a folder made by someone else in between
  // is not an error.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0777) != 0 && !(errno == EEXIST && DirExists(*it))) RaiseInOut(*it, errno);
}

int64_t GetFileSize(const std::string& fileName) {
  for (const std::string& match : Matches(fileName)) {
    struct stat st {};
    // stat reports a link's target, and lstat answers for a dangling link. Only the first match of
    // a mask is measured, and -1 means no match.
    if (::stat(match.c_str(), &st) == 0 || ::lstat(match.c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

TDateTime FileDateTime(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0) return NullDate;
  struct tm local {};
  const time_t t = st.st_mtim.tv_sec;
  if (!::localtime_r(&t, &local)) return NullDate;
  // The modification time becomes a day count from 1899-12-30 plus the fraction of the local day.
  // Example: noon on 1970-01-02 gives 25570.5.
  const int64_t days = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday)) -
                       DaysFromCivil(1899, 12, 30);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  const double fraction = seconds / 86400.0;
  // For days before that origin, the time is subtracted, so -1.25 means 6:00 on the day before it.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

int FileGetAttr(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || (::stat(fileName.c_str(), &st) != 0 && ::lstat(fileName.c_str(), &st) != 0))
    return -1;
  // Every non-folder is faArchive. faReadOnly is added when the owner lacks write permission, and
  // faHidden for names starting with '.', other than "." and "..".
  int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  const std::string name = ExtractFileName(RemoveBackSlash(fileName));
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  return attr;
}

bool HasAttr(const std::string& fileName, int attr) {
  const int have = FileGetAttr(fileName);
  // True only when every bit of attr is set; a missing file gives false.
  return have >= 0 && (have & attr) == attr;
}

bool DeleteFiles(const std::string& fileMask) {
  bool any = false;
  for (const std::string& match : Matches(fileMask)) {
    struct stat st {};
    // Folders are skipped. The first failed unlink returns false at once, and a mask that matches
    // no file also gives false.
    if (::lstat(match.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    any = true;
    if (::unlink(match.c_str()) != 0) return false;
  }
  return any;
}

bool DeleteFilesEx(const std::vector<std::string>& fileMasks) {
  // Stops at the first mask that fails; an empty list gives true.
  return std::all_of(fileMasks.begin(), fileMasks.end(), [](const std::string& m) { return DeleteFiles(m); });
}

bool ClearDir(const std::string& path, bool del) {
  const std::string dir = RemoveBackSlash(path);
  if (dir.empty()) return false;
  // O_NOFOLLOW refuses a link as the folder to clear.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (!ClearOpenDir(fd)) return false;
  // The root is cleared but never removed, and del false keeps the emptied folder.
  if (!del || dir == "/") return true;
  return ::rmdir(dir.c_str()) == 0;
}

std::string GetTempDir() {
  return NormalDir(QDir::tempPath().toStdString());
}

std::string GetWindowsDir() {
  return "/etc/";
}

std::string GetSystemDir() {
  return "/usr/lib/";
}

namespace {
int RangeLock(int handle, int64_t offset, int64_t lockSize, short type) {
  if (offset < 0 || lockSize < 0) return EINVAL;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = lockSize;
  // F_SETLK never waits: a conflicting lock returns its errno at once. The result is 0 on success,
  // and a lockSize of 0 reaches to the end of the file.
  return ::fcntl(handle, F_SETLK, &lock) == 0 ? 0 : errno;
}
}  // namespace

int FileLock(int handle, int64_t offset, int64_t lockSize) {
  return RangeLock(handle, offset, lockSize, F_WRLCK);
}

int FileUnlock(int handle, int64_t offset, int64_t lockSize) {
  return RangeLock(handle, offset, lockSize, F_UNLCK);
}

// ---------------------------------------------------------------- copy and move

void CopyFile(const std::string& fileName, const std::string& destName, QObject* progressControl) {
  CopyFileEx(fileName, destName, false, false, progressControl);
}

void CopyFileEx(const std::string& fileName, const std::string& destName, bool overwriteReadOnly,
                bool shellDialog, QObject* progressControl) {
  if (shellDialog) {
    ShellCopyMove(fileName, destName, overwriteReadOnly, false);
    return;
  }
  std::string dest = destName;
  // A folder as destination receives the file under its own name.
  if (DirExists(dest)) dest = NormalDir(dest) + ExtractFileName(fileName);

  struct stat src {};
  {
    // Non-blocking, so that a pipe never holds the copy up; only plain files are copied.
    Fd in(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || !S_ISREG(src.st_mode))
      throw classlib::EFOpenError(classlib::FormatText(classlib::texts::SFOpenError, fileName));
  }
  struct stat dst {};
  const bool destExists = ::stat(dest.c_str(), &dst) == 0;
  // Device and inode identify the same file even under another name or through a link.
  if (destExists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
    throw classlib::EFCreateError("Cannot copy " + fileName + " onto itself");
  ForceDirectories(ExtractFilePath(dest));
  // An existing target without the owner's write bit is refused unless overwriteReadOnly is set.
  if (destExists && !overwriteReadOnly && !(dst.st_mode & S_IWUSR))
    throw classlib::EFCreateError(classlib::FormatText(classlib::texts::SFCreateError, dest));

  // Progress numbers are 32-bit: large files report in units of 2^shift bytes.
  platform::CopyProgressFn progress;
  if (progressControl) {
    const auto size = static_cast<uint64_t>(src.st_size);
    // Example: 5 GiB (5368709120 bytes) needs shift 2, so the bar runs to 1342177280 in 4-byte
    // units; copied is clamped to the size first.
    int shift = 0;
    while ((size >> shift) > static_cast<uint64_t>(INT32_MAX)) ++shift;
    SetProgressMax(progressControl, static_cast<int32_t>(size >> shift));
    SetProgressMin(progressControl, 0);
    progress = [progressControl, size, shift](uint64_t copied, uint64_t) {
      SetProgressValue(progressControl, static_cast<int32_t>(std::min(copied, size) >> shift));
    };
  }
  std::string error;
  const bool copied = platform::CopyFileSafe(fileName, dest, true, &error, progress);
  // The bar is reset to 0 whether or not the copy succeeded.
  if (progressControl) SetProgressValue(progressControl, 0);
  if (!copied) throw classlib::EWriteError(error);
}

void MoveFile(const std::string& fileName, const std::string& destName) {
  // The destination is made absolute and normalized before the test for a folder.
  std::string dest = std::filesystem::absolute(destName).lexically_normal().string();
  if (DirExists(dest)) dest = NormalDir(dest) + ExtractFileName(fileName);
  std::string error;
  if (!platform::RenameNoReplace(fileName, dest, &error)) {
    const int err = errno;
    // errno is read right after the rename attempt, and EIO is used when it is 0.
    throw classlib::EInOutError(error, err ? err : EIO);
  }
}

void MoveFileEx(const std::string& fileName, const std::string& destName, bool shellDialog) {
  if (shellDialog)
    ShellCopyMove(fileName, destName, true, true);
  else
    MoveFile(fileName, destName);
}

void ShellCopyMove(const std::string& fileName, const std::string& destName, bool overwrite, bool move) {
  TKitFileOperator op(nullptr);
  TKitFileOperator::TFileOperFlags flags = TKitFileOperator::flNoConfirmMkDir;
  // Moves and overwriting copies never ask before replacing, and a missing target folder is always
  // created without asking.
  if (overwrite || move) flags |= TKitFileOperator::flNoConfirmation;
  op.SetOptions(flags);
  op.SetSource(QString::fromStdString(fileName));
  op.SetDestination(QString::fromStdString(destName));
  // A move that stays in the same folder is done as a rename.
  if (!move)
    op.SetOperation(TKitFileOperator::foCopy);
  else if (ExtractFilePath(fileName) == ExtractFilePath(destName))
    op.SetOperation(TKitFileOperator::foRename);
  else
    op.SetOperation(TKitFileOperator::foMove);
  // A failure and a declined question both end in classlib::Abort.
  if (!op.Execute() || op.Aborted()) classlib::Abort();
}

// ---------------------------------------------------------------- desktop links

void CreateFileLink(const std::string& fileName, const std::string& displayName, int folder) {
  const std::string path = LinkPath(displayName, folder);
  ForceDirectories(ExtractFilePath(path));
  // A write error or a failed Commit raises with the writer's error text.
  platform::SafeFileWriter out(path);
  if (!out.IsOpen()) throw classlib::EInOutError("Cannot create " + path + ": " + out.ErrorText(), EIO);
  out.WriteBytes("[Desktop Entry]\nType=Application\nName=" + EntryString(displayName) +
                 "\nExec=" + ExecArgument(fileName) + "\n");
  if (out.Failed() || !out.Commit())
    throw classlib::EInOutError("Cannot create " + path + ": " + out.ErrorText(), EIO);
}

// Errors, including a missing link, are ignored; only an invalid name or folder raises, from
// LinkPath.
void DeleteFileLink(const std::string& displayName, int folder) {
  ::unlink(LinkPath(displayName, folder).c_str());
}

}  // namespace kit
