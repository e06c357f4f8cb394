#pragma once
// The kit's file and path routines, the folder browser and the file-operation component.
// Paths follow Linux: "/" separates, there are no drive letters, and "/" is the root that no
// routine strips, creates or removes. Copies go to a temporary file that is renamed over the
// target; moves and renames never replace an existing file.
#include <QFlags>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Forms.h"

class QObject;

namespace kit {

// Days since 30 December 1899, fractions for the time of day (local time).
using TDateTime = double;
// The kit's "no date".
inline constexpr TDateTime NullDate = 0.0;

// File attribute bits as the class library numbers them. On Linux: read-only is "the owner's write
// permission is off", hidden is a name starting with ".", system and volume-label never occur, archive is
// any other plain file.
inline constexpr int faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08,
                     faDirectory = 0x10, faArchive = 0x20, faAnyFile = 0x3F;

// The folder browser, over the class library's folder dialog.
class TBrowseFolderDlg : public classlib::TComponent {
  Q_OBJECT
 public:
  enum TBrowseKind { bfFolders, bfComputers };
  Q_ENUM(TBrowseKind)
  enum TDialogPosition { dpDefault, dpScreenCenter };
  Q_ENUM(TDialogPosition)

 private:
  Q_PROPERTY(TBrowseKind BrowseKind READ BrowseKind WRITE SetBrowseKind)
  Q_PROPERTY(bool DesktopRoot READ DesktopRoot WRITE SetDesktopRoot)
  Q_PROPERTY(QString DialogText READ DialogText WRITE SetDialogText)
  Q_PROPERTY(QString FolderName READ FolderName WRITE SetFolderName)
  Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
  Q_PROPERTY(TDialogPosition Position READ Position WRITE SetPosition)

 public:
  explicit TBrowseFolderDlg(QObject* owner);

  TBrowseKind BrowseKind() const { return browseKind_; }
  void SetBrowseKind(TBrowseKind kind) { browseKind_ = kind; }
  bool DesktopRoot() const { return desktopRoot_; }
  void SetDesktopRoot(bool value) { desktopRoot_ = value; }
  QString DialogText() const { return dialogText_; }
  void SetDialogText(const QString& text) { dialogText_ = text; }
  QString FolderName() const { return folderName_; }
  void SetFolderName(const QString& name) { folderName_ = name; }
  // Kept for callers; Linux desktops have no help contexts, so the dialog gets no Help button.
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int context) { helpContext_ = context; }
  TDialogPosition Position() const { return position_; }
  void SetPosition(TDialogPosition position) { position_ = position; }

  // Fired once the dialog has opened.
  classlib::TNotifyEvent OnInitialized;
  // Fired on every change of the dialog's selection, SelectedPath() holding the folder (empty for
  // anything that is not one).
  classlib::TNotifyEvent OnSelChanged;

  // True when a folder was chosen; FolderName() then holds it without a trailing "/" (the root
  // stays "/"). Browsing for computers finds none (Linux has no network neighbourhood to browse):
  // false without a dialog.
  bool ShowDialog();
  QString SelectedPath() const { return selectedPath_; }

 private:
  TBrowseKind browseKind_ = bfFolders;
  bool desktopRoot_ = true;
  QString dialogText_;
  QString folderName_;
  int helpContext_ = 0;
  TDialogPosition position_ = dpScreenCenter;
  QString selectedPath_;
};

bool BrowseDirectory(std::string& folderName, const std::string& dialogText, int helpContext);
bool BrowseComputer(std::string& computerName, const std::string& dialogText, int helpContext);

// File operations done by the program itself (Linux has no shell operation with its own window):
// replacing an existing file is asked through the prompter unless flNoConfirmation, errors are
// shown there unless flNoErrorUI, flAllowUndo deletes into the desktop's trash, a move never
// replaces a file, and no progress window is shown.
class TKitFileOperator : public classlib::TComponent {
  Q_OBJECT
 public:
  enum TFileOperation { foCopy, foDelete, foMove, foRename };
  Q_ENUM(TFileOperation)
  enum TFileOperFlag {
    flAllowUndo = 1 << 0,
    flConfirmMouse = 1 << 1,
    flFilesOnly = 1 << 2,
    flMultiDest = 1 << 3,
    flNoConfirmation = 1 << 4,
    flNoConfirmMkDir = 1 << 5,
    flRenameOnCollision = 1 << 6,
    flSilent = 1 << 7,
    flSimpleProgress = 1 << 8,
    flNoErrorUI = 1 << 9
  };
  Q_DECLARE_FLAGS(TFileOperFlags, TFileOperFlag)
  Q_FLAG(TFileOperFlags)

 private:
  Q_PROPERTY(TFileOperation Operation READ Operation WRITE SetOperation)
  Q_PROPERTY(TFileOperFlags Options READ Options WRITE SetOptions)
  Q_PROPERTY(QString ProgressTitle READ ProgressTitle WRITE SetProgressTitle)
  Q_PROPERTY(QString Source READ Source WRITE SetSource)
  Q_PROPERTY(QString Destination READ Destination WRITE SetDestination)

 public:
  explicit TKitFileOperator(QObject* owner);

  TFileOperation Operation() const { return operation_; }
  void SetOperation(TFileOperation operation) { operation_ = operation; }
  TFileOperFlags Options() const { return options_; }
  void SetOptions(TFileOperFlags options) { options_ = options; }
  QString ProgressTitle() const { return progressTitle_; }
  void SetProgressTitle(const QString& title) { progressTitle_ = title; }
  // File lists separated by ";" or "|".
  QString Source() const { return source_; }
  void SetSource(const QString& source) { source_ = source; }
  QString Destination() const { return destination_; }
  void SetDestination(const QString& destination) { destination_ = destination; }
  bool Aborted() const { return aborted_; }

  // True when every file was handled; Aborted() tells whether the user stopped it.
  virtual bool Execute();

 private:
  bool Fail(const std::string& message);
  bool Confirm(const std::string& question);
  bool DeleteOne(const std::string& path);
  bool CopyOrMoveOne(const std::string& from, std::string to, bool move);

  TFileOperation operation_ = foCopy;
  TFileOperFlags options_ = TFileOperFlags(flAllowUndo | flNoConfirmMkDir);
  QString progressTitle_;
  QString source_;
  QString destination_;
  bool aborted_ = false;
  bool stopped_ = false;
};

std::string NormalDir(std::string_view dirName);
std::string RemoveBackSlash(std::string_view dirName);
bool DirExists(const std::string& name);
// Refuses what a Linux file name cannot hold: an empty name or file-name part, NUL, and the
// double quote that separates names in the file edits.
bool ValidFileName(std::string_view fileName);
// Linux has no short (8.3) names: both directions give the name itself when it exists.
std::string ShortToLongFileName(const std::string& shortName);
std::string LongToShortFileName(const std::string& longName);
std::string ShortToLongPath(const std::string& shortName);
std::string LongToShortPath(const std::string& longName);
// Raises EInOutError when a folder cannot be made.
void ForceDirectories(std::string dir);
// Size of the first match of the name (which may hold "*" and "?" in its last part), -1 when none.
int64_t GetFileSize(const std::string& fileName);
TDateTime FileDateTime(const std::string& fileName);
bool HasAttr(const std::string& fileName, int attr);
// The attributes as above, or -1 when the file cannot be found.
int FileGetAttr(const std::string& fileName);
bool DeleteFiles(const std::string& fileMask);
bool DeleteFilesEx(const std::vector<std::string>& fileMasks);
// Never follows a symbolic link: links inside are removed as links, and a folder given as a link
// is refused. The root is never removed.
bool ClearDir(const std::string& path, bool del);
// The temporary folder (with a trailing "/"); the system-wide settings folder "/etc/" stands for
// the Windows folder and "/usr/lib/" for the system folder.
std::string GetTempDir();
std::string GetWindowsDir();
std::string GetSystemDir();
// Advisory byte-range locks on an open descriptor; 0 or the system's error number.
int FileLock(int handle, int64_t offset, int64_t lockSize);
int FileUnlock(int handle, int64_t offset, int64_t lockSize);
// Copies whole files (see the header comment); a progress control registered with the progress
// registry gets the size and the running count, scaled into 32 bits for large files.
void CopyFile(const std::string& fileName, const std::string& destName, QObject* progressControl = nullptr);
void CopyFileEx(const std::string& fileName, const std::string& destName, bool overwriteReadOnly,
                bool shellDialog, QObject* progressControl = nullptr);
void MoveFile(const std::string& fileName, const std::string& destName);
void MoveFileEx(const std::string& fileName, const std::string& destName, bool shellDialog);
void ShellCopyMove(const std::string& fileName, const std::string& destName, bool overwrite, bool move);
// Special folders, as the class library numbers them.
inline constexpr int CSIDL_DESKTOP = 0x0000, CSIDL_PROGRAMS = 0x0002, CSIDL_STARTUP = 0x0007,
                     CSIDL_STARTMENU = 0x000B, CSIDL_DESKTOPDIRECTORY = 0x0010;
// A desktop entry "<name>.desktop" that starts the target, in the folder standing for the special
// folder (desktop, applications menu, autostart). Raises EInOutError on failure.
void CreateFileLink(const std::string& fileName, const std::string& displayName, int folder);
void DeleteFileLink(const std::string& displayName, int folder);

}  // namespace kit

Q_DECLARE_OPERATORS_FOR_FLAGS(kit::TKitFileOperator::TFileOperFlags)
