#include "platform/SafeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "TestEnv.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

size_t EntryCount(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace

TEST(SafeFile, CommitReplacesAndKeepsPermissions) {
  const std::string dir = testenv::MakeTempDir();
  const std::string target = dir + "/cat.sdx";
  const struct RestoreMask {
    mode_t old;
    ~RestoreMask() { umask(old); }
  } restoreMask{umask(027)};
  {
    SafeFileWriter w(target);
    ASSERT_TRUE(w.IsOpen());
    std::string big(200000, 'a');  // more than one buffer's worth
    EXPECT_TRUE(w.WriteBytes(big));
    EXPECT_TRUE(w.WriteBytes("end"));
    EXPECT_FALSE(fs::exists(target));  // nothing visible before the commit
    EXPECT_TRUE(w.Commit());
    EXPECT_FALSE(w.Commit());  // once only
  }
  EXPECT_EQ(testenv::ReadFile(target), std::string(200000, 'a') + "end");
  EXPECT_EQ(ModeOf(target), 0640u);  // a new file: 0666 less the umask

  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  {
    SafeFileWriter w(target);
    w.WriteBytes("second");
    EXPECT_TRUE(w.Commit());
  }
  EXPECT_EQ(testenv::ReadFile(target), "second");
  EXPECT_EQ(ModeOf(target), 0604u);
  EXPECT_EQ(EntryCount(dir), 1u);  // no temporary file left behind
}

TEST(SafeFile, AnotherWriterFillsTheTemporaryFileByName) {
  const std::string dir = testenv::MakeTempDir();
  const std::string target = dir + "/listing.pdf";
  testenv::WriteFile(target, "old");
  {
    SafeFileWriter w(target);
    ASSERT_FALSE(w.TempPath().empty());
    testenv::WriteFile(w.TempPath(), "written by name");
    EXPECT_EQ(testenv::ReadFile(target), "old");
  }
  EXPECT_EQ(testenv::ReadFile(target), "old") << "not committed: the old file stays";
  EXPECT_EQ(EntryCount(dir), 1u);
  {
    SafeFileWriter w(target);
    testenv::WriteFile(w.TempPath(), "written by name");
    EXPECT_TRUE(w.Commit());
  }
  EXPECT_EQ(testenv::ReadFile(target), "written by name");
  EXPECT_EQ(EntryCount(dir), 1u);
}

TEST(SafeFile, AbandonedWriterLeavesOldFileAndNoTemp) {
  const std::string dir = testenv::MakeTempDir();
  const std::string target = dir + "/f.txt";
  testenv::WriteFile(target, "old");
  {
    SafeFileWriter w(target);
    w.WriteBytes("new");
  }  // destroyed without commit
  {
    SafeFileWriter w(target);
    w.WriteBytes("new");
    w.Abandon();
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_EQ(testenv::ReadFile(target), "old");
  EXPECT_EQ(EntryCount(dir), 1u);
}

// A save killed half-way leaves its temporary file; the next save of the same file removes it, and
// every other left-over of that file that no running save holds, but nothing else.
TEST(SafeFile, ASaveRemovesWhatKilledSavesOfTheSameFileLeft) {
  const std::string dir = testenv::MakeTempDir();
  const std::string target = dir + "/cat.sdx";
  testenv::WriteFile(target, "old");
  auto names = [&] {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) all.insert(e.path().filename().string());
    return all;
  };

  SafeFileWriter running(target);  // a save still being written
  running.WriteBytes("running");
  const std::set<std::string> kept = names();  // the target and the running save's file

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SafeFileWriter w(target);
    w.WriteBytes(std::string(300000, 'k'));
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(names().size(), kept.size() + 1);  // the killed save's file stays behind

  testenv::WriteFile(dir + "/.cat.sdx.tmp-Ab12Cd", "left by hand");
  std::set<std::string> expected = kept;
  for (const char* name :
       {".cat.sdx.tmp-short", ".cat.sdx.tmp-toolong", ".other.sdx.tmp-Ab12Cd", "cat.sdx.tmp-Ab12Cd"}) {
    testenv::WriteFile(dir + "/" + name, "not a left-over of this file");
    expected.insert(name);
  }
  ASSERT_EQ(mkdir((dir + "/.cat.sdx.tmp-folder").c_str(), 0700), 0);
  expected.insert(".cat.sdx.tmp-folder");
  {
    SafeFileWriter w(target);
    w.WriteBytes("new");
    EXPECT_TRUE(w.Commit());
  }
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(testenv::ReadFile(target), "new");

  EXPECT_TRUE(running.Commit());  // its temporary file was left alone
  EXPECT_EQ(testenv::ReadFile(target), "running");
}

TEST(SafeFile, WritesThroughASymbolicLink) {
  const std::string dir = testenv::MakeTempDir();
  testenv::WriteFile(dir + "/real", "old");
  fs::create_symlink("real", dir + "/link");
  SafeFileWriter w(dir + "/link");
  w.WriteBytes("new");
  ASSERT_TRUE(w.Commit());
  EXPECT_TRUE(fs::is_symlink(dir + "/link"));
  EXPECT_EQ(testenv::ReadFile(dir + "/real"), "new");
}

TEST(SafeFile, FailuresAreReportedAndTheOldFileStaysWhole) {
  const std::string dir = testenv::MakeTempDir();
  // Folder missing: nothing can be written, and Commit says so.
  {
    SafeFileWriter w(dir + "/no/such/folder/f");
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.WriteBytes("x"));
    EXPECT_FALSE(w.Commit());
    EXPECT_FALSE(w.ErrorText().empty());
  }
  // The disk fills up (a file-size limit works even for root): the old file stays, the temp goes.
  const std::string target = dir + "/full.sdx";
  testenv::WriteFile(target, "old contents");
  {
    testenv::FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.Active());
    SafeFileWriter w(target);
    ASSERT_TRUE(w.IsOpen());
    const std::string chunk(50000, 'x');
    for (int i = 0; i < 10; ++i) w.WriteBytes(chunk);
    EXPECT_FALSE(w.Commit());
    // Told as a full disk, as the person knows a quota or a file-size limit too.
    EXPECT_EQ(w.ErrorText(), target + ": the disk is full");
    EXPECT_EQ(w.ErrorNumber(), EFBIG);
  }
  EXPECT_EQ(testenv::ReadFile(target), "old contents");
  // The rename itself fails (a folder stands where the file should go).
  fs::create_directory(dir + "/taken");
  testenv::WriteFile(dir + "/taken/inside", "kept");
  {
    SafeFileWriter w(dir + "/taken");
    w.WriteBytes("x");
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_EQ(testenv::ReadFile(dir + "/taken/inside"), "kept");
  EXPECT_EQ(EntryCount(dir), 2u);  // full.sdx and taken: no temporary files
}

TEST(SafeFile, ReadWholeFileIsBounded) {
  const std::string dir = testenv::MakeTempDir();
  testenv::WriteFile(dir + "/f", "0123456789");
  std::string out, error;
  EXPECT_TRUE(ReadWholeFile(dir + "/f", out, &error));
  EXPECT_EQ(out, "0123456789");
  EXPECT_TRUE(ReadWholeFile(dir + "/f", out, &error, 10));
  EXPECT_FALSE(ReadWholeFile(dir + "/f", out, &error, 9));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ReadWholeFile(dir + "/missing", out, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile(dir, out, &error));
  // Neither a device that never ends nor a pipe without a writer is read, and neither blocks.
  EXPECT_FALSE(ReadWholeFile("/dev/zero", out, &error));
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(dir + "/pipe", out, &error));
  // Files that state no size are read to their end, and still bounded.
  EXPECT_TRUE(ReadWholeFile("/proc/self/status", out, &error));
  EXPECT_NE(out.find("Umask"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile("/proc/self/status", out, &error, 16));
}

TEST(SafeFile, RenameNeverReplaces) {
  const std::string dir = testenv::MakeTempDir();
  testenv::WriteFile(dir + "/a", "A");
  testenv::WriteFile(dir + "/b", "B");
  std::string error;
  EXPECT_FALSE(RenameNoReplace(dir + "/a", dir + "/b", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(testenv::ReadFile(dir + "/a"), "A");
  EXPECT_EQ(testenv::ReadFile(dir + "/b"), "B");
  EXPECT_TRUE(RenameNoReplace(dir + "/a", dir + "/c", &error));
  EXPECT_FALSE(fs::exists(dir + "/a"));
  EXPECT_EQ(testenv::ReadFile(dir + "/c"), "A");
  EXPECT_FALSE(RenameNoReplace(dir + "/missing", dir + "/d", &error));
  EXPECT_FALSE(fs::exists(dir + "/d"));
}

TEST(SafeFile, RenameAcrossFileSystems) {
  const std::string dir = testenv::MakeTempDir();
  struct stat a {
  }, b{};
  if (stat(dir.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs another file system: /dev/shm on one other than " << dir;
  const std::string other = "/dev/shm/musdex-test-" + std::to_string(getpid());
  fs::create_directory(other);
  testenv::WriteFile(dir + "/song.mp3", "music");
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  utimensat(AT_FDCWD, (dir + "/song.mp3").c_str(), times, 0);
  chmod((dir + "/song.mp3").c_str(), 0640);
  testenv::WriteFile(other + "/taken.mp3", "other");
  std::string error;
  // An existing target is not replaced, and the source stays.
  EXPECT_FALSE(RenameNoReplace(dir + "/song.mp3", other + "/taken.mp3", &error));
  EXPECT_EQ(testenv::ReadFile(other + "/taken.mp3"), "other");
  EXPECT_TRUE(fs::exists(dir + "/song.mp3"));
  EXPECT_TRUE(RenameNoReplace(dir + "/song.mp3", other + "/song.mp3", &error)) << error;
  EXPECT_FALSE(fs::exists(dir + "/song.mp3"));
  EXPECT_EQ(testenv::ReadFile(other + "/song.mp3"), "music");
  struct stat st {};
  stat((other + "/song.mp3").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntryCount(other), 2u);  // no temporary copy left
  fs::remove_all(other);
}

// A file name near the system's limit still gets a temporary file beside it.
TEST(SafeFile, LongFileNamesCanBeWritten) {
  const std::string dir = testenv::MakeTempDir();
  for (size_t length : {size_t{1}, size_t{200}, size_t{240}, size_t{255}}) {
    const std::string target = dir + "/" + std::string(length, 'n');
    testenv::WriteFile(target, "old");
    SafeFileWriter writer(target);
    ASSERT_TRUE(writer.IsOpen()) << length << ": " << writer.ErrorText();
    writer.WriteBytes("new");
    EXPECT_TRUE(writer.Commit()) << length << ": " << writer.ErrorText();
    EXPECT_EQ(testenv::ReadFile(target), "new") << length;
    EXPECT_EQ(EntryCount(dir), 1u) << length;
    fs::remove(target);
  }
}

TEST(SafeFile, LongFileNamesMoveAcrossFileSystems) {
  const std::string dir = testenv::MakeTempDir();
  struct stat a {
  }, b{};
  if (stat(dir.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs another file system: /dev/shm on one other than " << dir;
  const std::string other = "/dev/shm/musdex-test-long-" + std::to_string(getpid());
  fs::create_directory(other);
  const std::string name(255, 'm');
  testenv::WriteFile(dir + "/" + name, "music");
  std::string error;
  EXPECT_TRUE(RenameNoReplace(dir + "/" + name, other + "/" + name, &error)) << error;
  EXPECT_EQ(testenv::ReadFile(other + "/" + name), "music");
  EXPECT_FALSE(fs::exists(dir + "/" + name));
  EXPECT_EQ(EntryCount(other), 1u);
  fs::remove_all(other);
}

// RemoveFile tells the system's refusal as its errno; an installed remover stands in until restored.
TEST(SafeFile, RemoveFileTellsTheRefusal) {
  const std::string dir = testenv::MakeTempDir("remove");
  testenv::WriteFile(dir + "/a.mp3", "x");
  fs::create_directories(dir + "/folder");
  EXPECT_EQ(RemoveFile(dir + "/a.mp3"), 0);
  EXPECT_FALSE(fs::exists(dir + "/a.mp3"));
  EXPECT_EQ(RemoveFile(dir + "/a.mp3"), ENOENT);
  EXPECT_EQ(RemoveFile(dir + "/folder"), EISDIR);
  EXPECT_NE(RemoveFile("/proc/version"), 0);

  testenv::WriteFile(dir + "/b.mp3", "x");
  std::vector<std::string> asked;
  const RemoveFileFn previous = SetRemoveFile([&](const std::string& path) {
    asked.push_back(path);
    return EROFS;
  });
  EXPECT_EQ(RemoveFile(dir + "/b.mp3"), EROFS);
  EXPECT_TRUE(fs::exists(dir + "/b.mp3"));
  SetRemoveFile(previous);
  EXPECT_EQ(asked, std::vector<std::string>{dir + "/b.mp3"});
  EXPECT_EQ(RemoveFile(dir + "/b.mp3"), 0);
  fs::remove_all(dir);
}
