/*
 * Tests the kit's file utilities against real temporary folders. It covers path rules, folder
 * creation, attributes and dates, mask deletion, ClearDir, copying and moving, the file operator,
 * folder browsing, desktop links and byte-range locks. Dialogs and prompts are scripted through
 * ScriptedUi, except in one test that installs the Qt dialog provider and drives the real
 * QFileDialog with timers. The file also defines fstatat for the whole program. It forwards each
 * call to the C library and then runs the afterFstatat hook, which one test uses to swap a folder
 * for a link between a check and the action on it.
 */
#include "kit/FileUtil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Exceptions.h"
#include "classlib/StdCtrls.h"

using namespace kit;
namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// A progress bar that remembers every position it was given.
class RecordingBar : public classlib::TProgressBar {
 public:
  // valueChanged adds each new position here, while the bar itself keeps only the last one.
  std::vector<int> positions;
  void Record() { positions.push_back(value()); }
};

// Lists one level of a folder, sorted, so that comparisons do not depend on the order the
// directory is read in.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs after every fstatat of this program while set: the place where another program may swap
// an entry between the look at it and what is done to it.
std::function<void(const char* name)> afterFstatat;

}  // namespace

// Every fstatat of the program comes here first (the kit is linked into this test), and then goes
// on to the C library's.
extern "C" int fstatat(int dirFd, const char* path, struct stat* st, int flags) noexcept {
  using Fn = int (*)(int, const char*, struct stat*, int);
  // RTLD_NEXT finds the next fstatat after this one, the C library's. Being static, it is looked
  // up on the first call only.
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fstatat"));
  const int rc = next(dirFd, path, st, flags);
  // The hook runs after the real call has filled st. The caller therefore gets the stat of the
  // entry as it was before any swap the hook makes.
  if (afterFstatat) afterFstatat(path);
  return rc;
}

// NormalDir adds "/" unless the path is empty or already ends in one. RemoveBackSlash drops one
// trailing "/", but leaves "/" itself alone.
TEST(FileUtil, PathRules) {
  struct {
    const char* in;
    const char* normal;
    const char* removed;
  } cases[] = {
      {"", "", ""},
      {"/", "/", "/"},
      {"/music", "/music/", "/music"},
      {"/music/", "/music/", "/music"},
      {"a", "a/", "a"},
      {"/music//", "/music//", "/music/"},  // one "/" at a time
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalDir(c.in), c.normal) << c.in;
    EXPECT_EQ(RemoveBackSlash(c.in), c.removed) << c.in;
  }
  struct {
    std::string name;
    bool valid;
  } names[] = {
      {"song.mp3", true},
      {"/music/a|b [live] <1>.mp3", true},  // Linux file names hold these
      {"", false},
      {"/music/", false},
      {"say \"hi\".mp3", false},
      {std::string("nul\0.mp3", 8), false},
  };
  // ValidFileName refuses an empty name, a trailing "/", a double quote and an embedded NUL. The
  // eight-byte string keeps its NUL, which a plain literal would cut off.
  for (const auto& n : names) EXPECT_EQ(ValidFileName(n.name), n.valid) << n.name;
}

TEST(FileUtil, ForceDirectoriesAndNames) {
  const std::string root = testenv::MakeTempDir("force");
  ForceDirectories(root + "/a/b/c/");
  EXPECT_TRUE(DirExists(root + "/a/b/c"));
  // Calling it on a folder that already exists, or on "/", returns without throwing.
  ForceDirectories(root + "/a/b/c");  // already there
  ForceDirectories("/");
  WriteFile(root + "/file", "x");
  // A path that runs through an ordinary file throws EInOutError. DirExists is false for that file
  // and for an empty path.
  EXPECT_THROW(ForceDirectories(root + "/file/sub"), classlib::EInOutError);
  EXPECT_FALSE(DirExists(root + "/file"));
  EXPECT_FALSE(DirExists(""));

  // ShortToLongFileName gives the last part of an existing path, or "" when the path is missing.
  // LongToShortFileName ignores a trailing slash.
  EXPECT_EQ(ShortToLongFileName(root + "/a/b"), "b");
  EXPECT_EQ(LongToShortFileName(root + "/a/b/"), "b");
  EXPECT_EQ(ShortToLongFileName(root + "/missing"), "");
  EXPECT_EQ(ShortToLongPath(root + "/a/b"), root + "/a/b");
  // The existing prefix is kept and the missing parts come out empty, so "/a/missing/c" gives
  // "/a//".
  EXPECT_EQ(LongToShortPath(root + "/a/missing/c"), root + "/a//");
}

TEST(FileUtil, AttributesSizesAndDates) {
  const std::string dir = testenv::MakeTempDir("attr");
  WriteFile(dir + "/one.mp3", "12345");
  WriteFile(dir + "/two.mp3", "1");
  WriteFile(dir + "/.hidden", "");
  ::chmod((dir + "/two.mp3").c_str(), 0444);
  EXPECT_EQ(kit::GetFileSize(dir + "/one.mp3"), 5);
  // Masks with "*" and "?" work too. -1 means no file matched.
  EXPECT_EQ(kit::GetFileSize(dir + "/*.mp3"), 5);  // the first match
  EXPECT_EQ(kit::GetFileSize(dir + "/t?o.*"), 1);
  EXPECT_EQ(kit::GetFileSize(dir + "/*.wma"), -1);
  EXPECT_TRUE(HasAttr(dir + "/two.mp3", faReadOnly));
  EXPECT_FALSE(HasAttr(dir + "/one.mp3", faReadOnly));
  // A dot file counts as hidden, and this HasAttr call with faHidden | faArchive holds for it.
  EXPECT_TRUE(HasAttr(dir + "/.hidden", faHidden | faArchive));
  EXPECT_TRUE(HasAttr(dir, faDirectory));
  // For a missing file HasAttr is false even with mask 0, and FileGetAttr gives -1.
  EXPECT_FALSE(HasAttr(dir + "/none", 0));
  EXPECT_EQ(FileGetAttr(dir + "/none"), -1);

  // 2 January 2001, 06:00:00 local time is day 36893.25 of the class library's calendar.
  struct tm local {};
  // tm_year counts from 1900, so 101 is 2001, and tm_mon 0 is January. tm_isdst -1 lets mktime
  // decide daylight saving, so the time is local.
  local.tm_year = 101;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 6;
  local.tm_isdst = -1;
  const time_t when = ::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/one.mp3").c_str(), times, 0), 0);
  // FileDateTime returns a day number with the time of day as its fraction. 06:00 is a quarter
  // day, hence .25.
  EXPECT_NEAR(FileDateTime(dir + "/one.mp3"), 36893.25, 1e-9);
  EXPECT_EQ(FileDateTime(dir + "/none"), NullDate);
}

TEST(FileUtil, DeleteMasks) {
  const std::string dir = testenv::MakeTempDir("del");
  for (const char* n : {"a.tmp", "b.tmp", "c.txt"}) WriteFile(dir + "/" + n, "x");
  fs::create_directory(dir + "/d.tmp");
  // DeleteFiles is true when anything matched. It deletes matching files only, so the folder d.tmp
  // stays, and a second call that matches nothing is false.
  EXPECT_TRUE(DeleteFiles(dir + "/*.tmp"));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"c.txt", "d.tmp"}));  // folders stay
  EXPECT_FALSE(DeleteFiles(dir + "/*.tmp"));                            // nothing matched
  EXPECT_TRUE(DeleteFilesEx({}));
  // An empty list counts as success. The list is false when any mask matches nothing, yet c.txt,
  // which did match, is still deleted.
  EXPECT_FALSE(DeleteFilesEx({dir + "/c.txt", dir + "/nothing*"}));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"d.tmp"}));
}

// outside is read-only and holds a file, and dir/locked has mode 0555. When ClearDir looks at
// "locked", the hook moves the real folder away once and puts a link to outside in its place.
// ClearDir must then fail and leave outside's mode and file as they were.
TEST(FileUtil, ClearDirChangesNothingThroughALinkSwappedIn) {
  const std::string root = testenv::MakeTempDir("swap");
  const std::string outside = root + "/outside", dir = root + "/dir";
  fs::create_directories(outside);
  WriteFile(outside + "/keep.mp3", "keep");
  ::chmod(outside.c_str(), 0555);
  fs::create_directories(dir + "/locked");
  ::chmod((dir + "/locked").c_str(), 0555);
  bool swapped = false;
  afterFstatat = [&](const char* name) {
    // The hook matches the bare entry name. So it fires only when the lookup is made relative to
    // the open folder, and otherwise the ASSERT below fails.
    if (swapped || std::string(name) != "locked") return;
    swapped = true;
    fs::rename(dir + "/locked", root + "/moved");
    fs::create_directory_symlink(outside, dir + "/locked");
  };
  const bool cleared = ClearDir(dir, false);
  afterFstatat = nullptr;
  ASSERT_TRUE(swapped) << "the look at the entry did not go through fstatat";
  EXPECT_FALSE(cleared);  // the link in its place is not a folder to clear
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(ReadFile(outside + "/keep.mp3"), "keep");
  ::chmod(outside.c_str(), 0755);
  ::chmod((root + "/moved").c_str(), 0755);
}

TEST(FileUtil, ClearDirStaysInside) {
  const std::string root = testenv::MakeTempDir("clear");
  const std::string outside = root + "/outside";
  fs::create_directories(outside);
  WriteFile(outside + "/keep.mp3", "keep");
  const std::string dir = root + "/dir";
  fs::create_directories(dir + "/sub/deeper");
  WriteFile(dir + "/sub/deeper/f", "x");
  WriteFile(dir + "/ro", "x");
  ::chmod((dir + "/ro").c_str(), 0444);
  fs::create_symlink(outside, dir + "/link");
  fs::create_directories(dir + "/locked");
  WriteFile(dir + "/locked/f", "x");
  ::chmod((dir + "/locked").c_str(), 0555);

  // A missing folder is false. A folder named through a link is refused even when the folder
  // itself would be removed, and its contents stay.
  EXPECT_FALSE(ClearDir(root + "/dirlink-missing", false));
  fs::create_directory_symlink(dir, root + "/dirlink");
  EXPECT_FALSE(ClearDir(root + "/dirlink", true));  // a folder given as a link is refused
  EXPECT_TRUE(fs::exists(dir + "/sub/deeper/f"));

  // A trailing slash is accepted. The contents go, including a read-only file, nested folders and
  // the contents of a 0555 folder. The link itself is removed, while the folder it points to
  // stays. With true the folder itself is removed as well.
  EXPECT_TRUE(ClearDir(dir + "/", false));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(ReadFile(outside + "/keep.mp3"), "keep");
  EXPECT_TRUE(ClearDir(dir, true));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(outside + "/keep.mp3"));
}

TEST(FileUtil, CopyFileWritesWholeFilesSafely) {
  const std::string dir = testenv::MakeTempDir("copy");
  std::string body(100000, '\0');
  // i * 7 cut to a char runs through every byte value, so an all-zero copy could not pass.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  WriteFile(dir + "/src.mp3", body);
  ::chmod((dir + "/src.mp3").c_str(), 0750);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (dir + "/src.mp3").c_str(), times, 0);

  RecordingBar bar;
  QObject::connect(&bar, &QProgressBar::valueChanged, [&bar] { bar.Record(); });
  // The missing folder "out" is made, and the mode 0750 and the modification time are carried
  // over.
  CopyFile(dir + "/src.mp3", dir + "/out/copy.mp3", &bar);  // the folder is made
  EXPECT_EQ(ReadFile(dir + "/out/copy.mp3"), body);
  // The bar's maximum is the file size. Its next-to-last position is the full size, and it ends
  // back at 0.
  EXPECT_EQ(bar.maximum(), 100000);
  EXPECT_EQ(bar.value(), 0);
  ASSERT_GE(bar.positions.size(), 3u);
  EXPECT_EQ(bar.positions[bar.positions.size() - 2], 100000);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/out/copy.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  // Into a folder: the source's name is kept.
  CopyFile(dir + "/src.mp3", dir + "/out");
  EXPECT_EQ(ReadFile(dir + "/out/src.mp3"), body);
  // No temporary files stay behind.
  EXPECT_EQ(Names(dir + "/out"), (std::vector<std::string>{"copy.mp3", "src.mp3"}));

  // A file that reports no size is still read to its end.
  CopyFile("/proc/self/status", dir + "/status");
  EXPECT_NE(ReadFile(dir + "/status").find("Pid:"), std::string::npos);
}

TEST(FileUtil, CopyFileRefusals) {
  const std::string dir = testenv::MakeTempDir("refuse");
  WriteFile(dir + "/a.mp3", "audio");
  // Copying a file onto itself is refused, whether named directly, through its folder or through a
  // hard link, and the source stays whole.
  EXPECT_THROW(CopyFile(dir + "/a.mp3", dir + "/a.mp3"), classlib::EFCreateError);
  EXPECT_THROW(CopyFile(dir + "/a.mp3", dir), classlib::EFCreateError);  // the same file through the folder
  fs::create_hard_link(dir + "/a.mp3", dir + "/hard.mp3");
  EXPECT_THROW(CopyFile(dir + "/a.mp3", dir + "/hard.mp3"), classlib::EFCreateError);
  EXPECT_EQ(ReadFile(dir + "/a.mp3"), "audio");
  // A missing source, or a folder given as the source, throws EFOpenError instead.
  EXPECT_THROW(CopyFile(dir + "/missing.mp3", dir + "/b.mp3"), classlib::EFOpenError);
  EXPECT_THROW(CopyFile(dir, dir + "/b.mp3"), classlib::EFOpenError);  // a folder is no file

  WriteFile(dir + "/ro.mp3", "old");
  ::chmod((dir + "/ro.mp3").c_str(), 0444);
  // CopyFile will not replace a read-only target. CopyFileEx with true as its third argument does.
  EXPECT_THROW(CopyFile(dir + "/a.mp3", dir + "/ro.mp3"), classlib::EFCreateError);
  EXPECT_EQ(ReadFile(dir + "/ro.mp3"), "old");
  CopyFileEx(dir + "/a.mp3", dir + "/ro.mp3", true, false);
  EXPECT_EQ(ReadFile(dir + "/ro.mp3"), "audio");
}

TEST(FileUtil, MoveNeverReplaces) {
  const std::string dir = testenv::MakeTempDir("move");
  WriteFile(dir + "/a.mp3", "A");
  WriteFile(dir + "/b.mp3", "B");
  // A move onto an existing file throws EInOutError and keeps both. A move into a folder keeps the
  // source's name.
  EXPECT_THROW(MoveFile(dir + "/a.mp3", dir + "/b.mp3"), classlib::EInOutError);
  EXPECT_EQ(ReadFile(dir + "/a.mp3"), "A");
  EXPECT_EQ(ReadFile(dir + "/b.mp3"), "B");
  fs::create_directory(dir + "/into");
  MoveFile(dir + "/a.mp3", dir + "/into");
  EXPECT_EQ(ReadFile(dir + "/into/a.mp3"), "A");
  EXPECT_FALSE(fs::exists(dir + "/a.mp3"));
  MoveFileEx(dir + "/b.mp3", dir + "/c.mp3", false);
  EXPECT_EQ(ReadFile(dir + "/c.mp3"), "B");
}

TEST(FileUtil, FileOperatorAsksBeforeReplacing) {
  testui::ScriptedUi ui;
  const std::string dir = testenv::MakeTempDir("oper");
  fs::create_directories(dir + "/to");
  WriteFile(dir + "/a.mp3", "new a");
  WriteFile(dir + "/b.mp3", "new b");
  WriteFile(dir + "/to/a.mp3", "old a");
  WriteFile(dir + "/to/b.mp3", "old b");

  TKitFileOperator op(nullptr);
  // ";" separates source files. Each existing target raises its own prompt: No skips that file,
  // Yes replaces it, and Execute still reports success.
  op.SetSource(QString::fromStdString(dir + "/a.mp3;" + dir + "/b.mp3"));
  op.SetDestination(QString::fromStdString(dir + "/to"));
  ui.prompts.Expect("to/a.mp3 already exists", platform::mrNo);
  ui.prompts.Expect("to/b.mp3 already exists", platform::mrYes);
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(op.Aborted());
  EXPECT_EQ(ReadFile(dir + "/to/a.mp3"), "old a");
  EXPECT_EQ(ReadFile(dir + "/to/b.mp3"), "new b");

  // Cancel stops the run and sets Aborted, yet Execute returns true.
  ui.prompts.Expect("to/a.mp3 already exists", platform::mrCancel);
  EXPECT_TRUE(op.Execute());
  EXPECT_TRUE(op.Aborted());
  EXPECT_EQ(ReadFile(dir + "/to/a.mp3"), "old a");

  // flRenameOnCollision adds " (2)" before the extension instead of asking. The "*.mp3" mask picks
  // up both files.
  op.SetOptions(TKitFileOperator::flRenameOnCollision | TKitFileOperator::flNoConfirmMkDir);
  op.SetSource(QString::fromStdString(dir + "/*.mp3"));
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(ReadFile(dir + "/to/a (2).mp3"), "new a");
  EXPECT_EQ(ReadFile(dir + "/to/b (2).mp3"), "new b");

  // A move onto an existing file fails and keeps both, whatever the options say.
  op.SetOperation(TKitFileOperator::foMove);
  op.SetOptions(TKitFileOperator::flNoConfirmation);
  op.SetSource(QString::fromStdString(dir + "/a.mp3"));
  ui.prompts.Expect("already exists", platform::mrOk);
  EXPECT_FALSE(op.Execute());
  EXPECT_EQ(ReadFile(dir + "/a.mp3"), "new a");
  // flNoErrorUI silences the refusal, so no prompt is scripted for it.
  op.SetOptions(TKitFileOperator::flNoConfirmation | TKitFileOperator::flNoErrorUI);
  EXPECT_FALSE(op.Execute());  // no message this time

  op.SetOperation(TKitFileOperator::foRename);
  // For a rename "|" pairs each source with the destination in the same place.
  op.SetSource(QString::fromStdString(dir + "/a.mp3|" + dir + "/b.mp3"));
  op.SetDestination(QString::fromStdString(dir + "/x.mp3|" + dir + "/y.mp3"));
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(ReadFile(dir + "/y.mp3"), "new b");

  op.SetOperation(TKitFileOperator::foDelete);
  op.SetOptions({});
  op.SetSource(QString::fromStdString(dir + "/x.mp3;" + dir + "/y.mp3"));
  // A delete without options asks once for all items. No aborts and keeps them, Yes deletes both.
  ui.prompts.Expect("delete these 2 items", platform::mrNo);
  EXPECT_TRUE(op.Execute());
  EXPECT_TRUE(op.Aborted());
  EXPECT_TRUE(fs::exists(dir + "/x.mp3"));
  ui.prompts.Expect("delete these 2 items", platform::mrYes);
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(fs::exists(dir + "/x.mp3"));
  EXPECT_FALSE(fs::exists(dir + "/y.mp3"));

  // Undoable deletion goes to the trash.
  op.SetOptions(TKitFileOperator::flAllowUndo | TKitFileOperator::flNoConfirmation);
  op.SetSource(QString::fromStdString(dir + "/to"));
  EXPECT_TRUE(op.Execute());
  EXPECT_FALSE(fs::exists(dir + "/to"));
}

TEST(FileUtil, ShellCopyMoveAbortsSilently) {
  testui::ScriptedUi ui;
  const std::string dir = testenv::MakeTempDir("shell");
  WriteFile(dir + "/a.mp3", "A");
  WriteFile(dir + "/b.mp3", "B");
  // The folder "sub" does not exist beforehand and is made by the copy.
  CopyFileEx(dir + "/a.mp3", dir + "/sub/c.mp3", false, true);
  EXPECT_EQ(ReadFile(dir + "/sub/c.mp3"), "A");
  MoveFileEx(dir + "/sub/c.mp3", dir + "/d.mp3", true);
  EXPECT_EQ(ReadFile(dir + "/d.mp3"), "A");
  // The move onto an existing file shows this message, and once it is acknowledged EAbort is
  // thrown with b.mp3 kept.
  ui.prompts.Expect("b.mp3: File exists", platform::mrOk);
  EXPECT_THROW(MoveFileEx(dir + "/d.mp3", dir + "/b.mp3", true), classlib::EAbort);
  EXPECT_EQ(ReadFile(dir + "/b.mp3"), "B");
}

TEST(FileUtil, BrowseDirectoryThroughTheDialogProvider) {
  testui::ScriptedUi ui;
  const std::string dir = testenv::MakeTempDir("browse");
  std::string folder = dir;
  // The chosen "dir/" comes back without its trailing slash. The request's start folder and title
  // are the ones passed in.
  ui.dialogs.ExpectPath(classlib::DialogKind::Folder, dir + "/");
  EXPECT_TRUE(BrowseDirectory(folder, "Choose", 0));
  EXPECT_EQ(folder, dir);  // no trailing "/"
  EXPECT_EQ(ui.dialogs.Requests().back().initial, dir);
  EXPECT_EQ(ui.dialogs.Requests().back().title, "Choose");

  folder = dir + "/missing";
  ui.dialogs.ExpectCancel(classlib::DialogKind::Folder);
  EXPECT_FALSE(BrowseDirectory(folder, "", 0));
  EXPECT_EQ(folder, dir + "/missing");
  // A missing folder is not used as the start. On cancel the string stays as it was, while a
  // chosen "/" is kept as "/".
  EXPECT_NE(ui.dialogs.Requests().back().initial, dir + "/missing");

  ui.dialogs.ExpectPath(classlib::DialogKind::Folder, "/");
  EXPECT_TRUE(BrowseDirectory(folder, "", 0));
  EXPECT_EQ(folder, "/");

  // A chosen path that is no folder cannot be confirmed.
  testenv::WriteFile(dir + "/file", "");
  // A chosen path that is an ordinary file makes BrowseDirectory return false.
  ui.dialogs.ExpectPath(classlib::DialogKind::Folder, dir + "/file");
  EXPECT_FALSE(BrowseDirectory(folder, "", 0));

  TBrowseFolderDlg dlg(nullptr);
  std::vector<std::string> events;
  dlg.OnInitialized = [&](QObject*) { events.push_back("init"); };
  dlg.OnSelChanged = [&](QObject*) { events.push_back("sel " + dlg.SelectedPath().toStdString()); };
  dlg.SetDesktopRoot(false);
  ui.dialogs.ExpectPath(classlib::DialogKind::Folder, dir);
  // OnInitialized comes first, then one OnSelChanged with the chosen folder.
  EXPECT_TRUE(dlg.ShowDialog());
  // Nothing to start from: the home folder, not the root.
  EXPECT_EQ(ui.dialogs.Requests().back().initial, QDir::homePath().toStdString());
  EXPECT_EQ(events, (std::vector<std::string>{"init", "sel " + dir}));

  std::string computer;
  EXPECT_FALSE(BrowseComputer(computer, "", 0));  // no dialog at all
}

// The real folder dialog: OnInitialized once it is open, OnSelChanged as the person moves about.
TEST(FileUtil, FolderBrowserEventsComeFromTheOpenDialog) {
  const std::string dir = testenv::MakeTempDir("browse");
  fs::create_directories(dir + "/a/b");
  classlib::QtDialogProvider provider;
  // The Qt provider replaces the scripted one and is swapped back right after ShowDialog, so later
  // tests get the previous provider.
  classlib::DialogProvider* previous = classlib::SetDialogProvider(&provider);
  TBrowseFolderDlg dlg(nullptr);
  dlg.SetFolderName(QString::fromStdString(dir));
  std::vector<std::string> events;
  bool openWhenInitialized = false;
  dlg.OnInitialized = [&](QObject*) {
    events.push_back("init");
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // This records whether the dialog was already visible when OnInitialized ran.
    openWhenInitialized = dialog && dialog->isVisible();
  };
  dlg.OnSelChanged = [&](QObject*) { events.push_back("sel " + dlg.SelectedPath().toStdString()); };
  testenv::WriteFile(dir + "/a/notes.txt", "");
  // The person enters a folder, highlights a file and then a folder, as the dialog reports it.
  const auto act = [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(dir + "/a"));
    emit dialog->directoryEntered(QString::fromStdString(dir + "/a"));
    // Highlighting a file reports an empty SelectedPath, shown as "sel ", while a highlighted
    // folder reports its path.
    emit dialog->currentChanged(QString::fromStdString(dir + "/a/notes.txt"));
    emit dialog->currentChanged(QString::fromStdString(dir + "/a/b"));
    static_cast<QDialog*>(dialog)->accept();
  };
  // Once the dialog's own opening work has run.
  QTimer::singleShot(0, [&] { QTimer::singleShot(0, act); });
  const bool chosen = dlg.ShowDialog();
  classlib::SetDialogProvider(previous);
  EXPECT_TRUE(openWhenInitialized);
  EXPECT_EQ(events, (std::vector<std::string>{"init", "sel " + dir + "/a", "sel ", "sel " + dir + "/a/b"}));
  EXPECT_TRUE(chosen);
  // The result is the folder the dialog is in when it is accepted, not the folder highlighted
  // last.
  EXPECT_EQ(dlg.FolderName().toStdString(), dir + "/a");
}

TEST(FileUtil, DesktopLinks) {
  const std::string dir = testenv::MakeTempDir("link");
  // For CSIDL_PROGRAMS the entry is written to XDG_DATA_HOME/applications/<name>.desktop, and the
  // newline in the name stays in the file name.
  CreateFileLink(dir + "/my \"player\" $1 100%", "Musdex\nPlayer", CSIDL_PROGRAMS);
  const std::string path = std::string(getenv("XDG_DATA_HOME")) + "/applications/Musdex\nPlayer.desktop";
  const std::string entry = ReadFile(path);
  // In Name the newline is written as "\n". Exec quotes the target, escapes its quotes and its "$"
  // with a backslash that is itself escaped, and doubles "%", as the desktop entry format asks.
  EXPECT_NE(entry.find("Name=Musdex\\nPlayer\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"" + dir + "/my \\\\\"player\\\\\" \\\\$1 100%%\"\n"), std::string::npos)
      << entry;
  DeleteFileLink("Musdex\nPlayer", CSIDL_PROGRAMS);
  EXPECT_FALSE(fs::exists(path));
  // A name that leaves the folder is refused, and so is a folder id the function does not handle.
  EXPECT_THROW(CreateFileLink("/bin/true", "../escape", CSIDL_PROGRAMS), classlib::EInOutError);
  EXPECT_THROW(CreateFileLink("/bin/true", "x", 0x7777), classlib::EInOutError);
}

TEST(FileUtil, ByteRangeLocks) {
  const std::string dir = testenv::MakeTempDir("lock");
  WriteFile(dir + "/f", "0123456789");
  const int fd = ::open((dir + "/f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // FileLock and FileUnlock return 0 or an errno value: EINVAL for a negative offset and EBADF for
  // a bad descriptor.
  EXPECT_EQ(FileLock(fd, 2, 4), 0);
  EXPECT_EQ(FileUnlock(fd, 2, 4), 0);
  EXPECT_EQ(FileLock(fd, -1, 4), EINVAL);
  EXPECT_EQ(FileLock(-1, 0, 1), EBADF);
  ::close(fd);
  EXPECT_EQ(GetTempDir().back(), '/');
}

TEST(FileUtil, FolderIntoItselfIsRefusedBeforeAnythingIsMade) {
  testui::ScriptedUi ui;
  const std::string dir = testenv::MakeTempDir("into");
  const std::string music = dir + "/music";
  fs::create_directories(music + "/sub");
  WriteFile(music + "/a.mp3", "a");
  // sublink leads into music/sub, so the refusal has to resolve links to catch this case.
  fs::create_directory_symlink(music + "/sub", dir + "/sublink");
  const struct {
    const char* what;
    TKitFileOperator::TFileOperation operation;
    std::string destination;
    const char* refusal;
  } cases[] = {
      {"into itself", TKitFileOperator::foCopy, music, "Cannot copy"},
      {"into a sub-folder", TKitFileOperator::foCopy, music + "/sub", "Cannot copy"},
      {"as a new sub-folder", TKitFileOperator::foCopy, music + "/sub/new/copy", "Cannot copy"},
      {"through a link into a sub-folder", TKitFileOperator::foCopy, dir + "/sublink/x", "Cannot copy"},
      {"by a path with dots", TKitFileOperator::foCopy, music + "/sub/../sub/y", "Cannot copy"},
      {"moved into a sub-folder", TKitFileOperator::foMove, music + "/sub/new/moved", "Cannot move"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKitFileOperator op(nullptr);
    op.SetOperation(c.operation);
    op.SetSource(QString::fromStdString(music));
    op.SetDestination(QString::fromStdString(c.destination));
    // Each refusal is one prompt that starts "Cannot copy" or "Cannot move" plus the source and "
    // into ", and contains ": Invalid argument". Nothing may be made first, so music keeps its two
    // entries and sub stays empty.
    ui.prompts.Expect(std::string(c.refusal) + " " + music + " into ", platform::mrOk);
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(ui.prompts.Pending(), 0u);
    ASSERT_FALSE(ui.prompts.Shown().empty());
    EXPECT_NE(ui.prompts.Shown().back().text.find(": Invalid argument"), std::string::npos)
        << ui.prompts.Shown().back().text;
    EXPECT_EQ(Names(music), (std::vector<std::string>{"a.mp3", "sub"}));
    EXPECT_TRUE(fs::is_empty(music + "/sub"));
  }

  // Beside itself it is copied whole.
  TKitFileOperator op(nullptr);
  op.SetSource(QString::fromStdString(music));
  op.SetDestination(QString::fromStdString(dir + "/music2"));
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(ReadFile(dir + "/music2/a.mp3"), "a");
  EXPECT_TRUE(fs::is_directory(dir + "/music2/sub"));
}
