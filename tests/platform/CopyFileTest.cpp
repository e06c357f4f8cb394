/*
 * Exercises CopyFileSafe against real temporary folders. It must copy content and permission bits,
 * and refuse an existing destination unless replacing is asked for. It must also refuse a file
 * copied onto itself under any name, a folder, and a missing source. Entry counts after each test
 * show that no temporary or partial file is left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestEnv.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;
using platform::CopyFileSafe;

namespace {

// Counts every entry, files and folders alike, so a leftover temporary or partial copy raises the
// count.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(CopyFileSafe, CopiesBytesAndModeAndLeavesNoTemporaryFile) {
  const std::string src = testenv::MakeTempDir("src"), dst = testenv::MakeTempDir("dst");
  testenv::WriteFile(src + "/a.mp3", std::string(300000, 'x') + "end");
  ::chmod((src + "/a.mp3").c_str(), 0640);
  std::string error;
  ASSERT_TRUE(CopyFileSafe(src + "/a.mp3", dst + "/a.mp3", false, &error)) << error;
  EXPECT_EQ(testenv::ReadFile(dst + "/a.mp3"), testenv::ReadFile(src + "/a.mp3"));
  struct stat st {};
  ASSERT_EQ(::stat((dst + "/a.mp3").c_str(), &st), 0);
  // Only the permission bits are compared; masking with 0777 drops the file type bits that st_mode
  // also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FilesIn(dst), 1u);
}

TEST(CopyFileSafe, ReplacesOnlyWhenAsked) {
  const std::string dir = testenv::MakeTempDir("c");
  testenv::WriteFile(dir + "/new.mp3", "new");
  testenv::WriteFile(dir + "/old.mp3", "old");
  std::string error;
  EXPECT_FALSE(CopyFileSafe(dir + "/new.mp3", dir + "/old.mp3", false, &error));
  EXPECT_NE(error.find("old.mp3"), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(dir + "/old.mp3"), "old");
  EXPECT_TRUE(CopyFileSafe(dir + "/new.mp3", dir + "/old.mp3", true, &error)) << error;
  EXPECT_EQ(testenv::ReadFile(dir + "/old.mp3"), "new");
  EXPECT_EQ(FilesIn(dir), 2u);
}

TEST(CopyFileSafe, RefusesTheFileItselfFoldersAndMissingSources) {
  const std::string dir = testenv::MakeTempDir("c");
  fs::create_directories(dir + "/sub");
  testenv::WriteFile(dir + "/a.mp3", "data");
  ASSERT_EQ(::link((dir + "/a.mp3").c_str(), (dir + "/hard.mp3").c_str()), 0);
  std::string error;
  // The same file is reached by its own path, through a folder and .., and through a hard link; a
  // plain compare of path text would miss the last two.
  for (const std::string& same : {dir + "/a.mp3", dir + "/sub/../a.mp3", dir + "/hard.mp3"}) {
    EXPECT_FALSE(CopyFileSafe(dir + "/a.mp3", same, true, &error)) << same;
    EXPECT_NE(error.find("onto itself"), std::string::npos);
  }
  EXPECT_EQ(testenv::ReadFile(dir + "/a.mp3"), "data");
  EXPECT_FALSE(CopyFileSafe(dir + "/sub", dir + "/copy", true, &error));
  EXPECT_FALSE(CopyFileSafe(dir + "/missing.mp3", dir + "/copy", true, &error));
  EXPECT_NE(error.find("missing.mp3"), std::string::npos);
  EXPECT_FALSE(CopyFileSafe(dir + "/a.mp3", dir + "/no/such/folder/a.mp3", true, &error));
  EXPECT_FALSE(fs::exists(dir + "/copy"));
  // Only a.mp3, hard.mp3 and sub remain, so none of the refused calls made a copy.
  EXPECT_EQ(FilesIn(dir), 3u);
}

}  // namespace
