#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "TestEnv.h"
#include "WmaFixture.h"
#include "wmatags/WMATags.h"

namespace {

using wmafixture::DecodedMd5;
using wmafixture::MakeWma;

std::string Attr(WMAT_HANDLE h, unsigned char index) {
  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  const int n = WMAT_GetAttrA(h, index, buffer, sizeof buffer);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  return buffer;
}

// Everything behind the header object: the data object and any index.
std::string BehindHeader(const std::string& bytes) {
  if (bytes.size() < 24) return {};
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[16 + i]);
  return size <= bytes.size() ? bytes.substr(size) : std::string();
}

const wmafixture::Metadata kTagged = {{"title", "Tïtle €"}, {"artist", "Ärtist"}, {"album", "Album"},
                                      {"WM/Year", "1999"},  {"genre", "Rock"},    {"comment", "Comment"},
                                      {"track", "7"}};

TEST(WmaTags, ReadsTheAttributesOfAnFfmpegFile) {
  const std::string f = testenv::MakeTempDir() + "/a.wma";
  MakeWma(f, kTagged);
  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Attr(h, WMAT_TITLE), "Tïtle €");
  EXPECT_EQ(Attr(h, WMAT_ARTIST), "Ärtist");
  EXPECT_EQ(Attr(h, WMAT_ALBUM), "Album");
  EXPECT_EQ(Attr(h, WMAT_YEAR), "1999");
  EXPECT_EQ(Attr(h, WMAT_GENRE), "Rock");
  EXPECT_EQ(Attr(h, WMAT_COMMENT), "Comment");
  EXPECT_EQ(Attr(h, WMAT_TRACK), "7");
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_YEAR), 1999);
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_TRACK), 7);
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_LENGTH), 2);
  EXPECT_GT(WMAT_GetIntAttr(h, WMAT_BITRATE), 0);
  EXPECT_EQ(WMAT_Close(h), 1);
}

TEST(WmaTags, AbsentAttributesAreEmptyAndZero) {
  const std::string f = testenv::MakeTempDir() + "/a.wma";
  MakeWma(f, {});
  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  for (unsigned char i :
       {WMAT_TITLE, WMAT_ARTIST, WMAT_ALBUM, WMAT_YEAR, WMAT_GENRE, WMAT_COMMENT, WMAT_TRACK}) {
    EXPECT_EQ(Attr(h, i), "") << int(i);
    EXPECT_EQ(WMAT_GetIntAttr(h, i), 0) << int(i);
  }
  EXPECT_EQ(Attr(h, 9), "");
  EXPECT_EQ(WMAT_Close(h), 1);
}

TEST(WmaTags, WritesAndClearsAttributesWithoutTouchingTheAudio) {
  const std::string f = testenv::MakeTempDir() + "/a.wma";
  MakeWma(f, kTagged);
  const std::string audio = DecodedMd5(f);
  ASSERT_FALSE(audio.empty());
  const std::string data = BehindHeader(testenv::ReadFile(f));
  ASSERT_GT(data.size(), 1000u);

  // A long comment makes the header grow, so the audio behind it has to move.
  const std::string longComment(3000, 'c');
  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_TITLE, "Neuer Titel ☃"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_ARTIST, "Artist 2"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_ALBUM, "Album 2"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_YEAR, "2004"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_GENRE, "Jazz"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_COMMENT, longComment.c_str()), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_TRACK, "  12"), 1);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_LENGTH, "99"), 0);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_BITRATE, "99"), 0);
  EXPECT_EQ(WMAT_Close(h), 1);
  EXPECT_EQ(DecodedMd5(f), audio);
  EXPECT_EQ(BehindHeader(testenv::ReadFile(f)), data);

  h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Attr(h, WMAT_TITLE), "Neuer Titel ☃");
  EXPECT_EQ(Attr(h, WMAT_ARTIST), "Artist 2");
  EXPECT_EQ(Attr(h, WMAT_ALBUM), "Album 2");
  EXPECT_EQ(Attr(h, WMAT_YEAR), "2004");
  EXPECT_EQ(Attr(h, WMAT_GENRE), "Jazz");
  EXPECT_EQ(Attr(h, WMAT_COMMENT), std::string(1023, 'c'));  // the buffer's limit
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_TRACK), 12);
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_LENGTH), 2);
  for (unsigned char i :
       {WMAT_TITLE, WMAT_ARTIST, WMAT_ALBUM, WMAT_YEAR, WMAT_GENRE, WMAT_COMMENT, WMAT_TRACK})
    EXPECT_EQ(WMAT_SetAttrA(h, i, ""), 1);
  EXPECT_EQ(WMAT_Close(h), 1);
  EXPECT_EQ(DecodedMd5(f), audio);
  EXPECT_EQ(BehindHeader(testenv::ReadFile(f)), data);

  h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  for (unsigned char i :
       {WMAT_TITLE, WMAT_ARTIST, WMAT_ALBUM, WMAT_YEAR, WMAT_GENRE, WMAT_COMMENT, WMAT_TRACK})
    EXPECT_EQ(Attr(h, i), "") << int(i);
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_TRACK), 0);
  EXPECT_EQ(WMAT_GetIntAttr(h, WMAT_LENGTH), 2);
  EXPECT_EQ(WMAT_Close(h), 1);
}

TEST(WmaTags, AFailedWriteLeavesTheFileAsItWas) {
  const std::string dir = testenv::MakeTempDir();
  const std::string f = dir + "/a.wma";
  MakeWma(f, kTagged);
  const std::string before = testenv::ReadFile(f);

  // Writes past this size fail, as on a full disk: the header cannot grow.
  int closed = -1;
  {
    testenv::FileSizeLimit limit(before.size() + 100);
    ASSERT_TRUE(limit.Active());
    WMAT_HANDLE h = WMAT_OpenA(f.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WMAT_SetAttrA(h, WMAT_COMMENT, std::string(3000, 'c').c_str()), 1);
    closed = WMAT_Close(h);
  }

  EXPECT_EQ(closed, 0);
  EXPECT_EQ(testenv::ReadFile(f), before);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "a copy was left behind";
}

// A write killed part way leaves its hidden copy beside the track; the next write of that track
// removes it, and nothing that only looks like it.
TEST(WmaTags, TheNextWriteRemovesTheCopyAKilledWriteLeft) {
  const std::string dir = testenv::MakeTempDir();
  const std::string f = dir + "/a.wma";
  MakeWma(f, kTagged);
  const std::string before = testenv::ReadFile(f);
  auto hidden = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string()[0] == '.') names.insert(entry.path().filename().string());
    return names;
  };

  // Killed (by the file-size signal) while it copies the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0}, half{before.size() / 2, before.size() / 2};
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &half);
    WMAT_HANDLE h = WMAT_OpenA(f.c_str());
    if (h) {
      WMAT_SetAttrA(h, WMAT_TITLE, "Killed");
      WMAT_Close(h);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::set<std::string> left = hidden();
  ASSERT_EQ(left.size(), 1u);
  const std::string leftName = *left.begin();
  ASSERT_EQ(leftName.rfind(".a.wma.", 0), 0u) << leftName;
  EXPECT_EQ(testenv::ReadFile(f), before);

  // Names of the same shape that are not this track's copies, a folder, and a copy a running
  // write holds.
  const std::string unique = leftName.substr(leftName.size() - 6);
  const std::string prefix = leftName.substr(0, leftName.size() - 6);
  const std::set<std::string> kept = {
      prefix + unique.substr(1), prefix + unique + "x", ".b.wma" + prefix.substr(6) + unique,
      leftName.substr(1),        prefix + "Folder",     prefix + "Runnin"};
  for (const std::string& name : kept) {
    if (name == prefix + "Folder")
      std::filesystem::create_directory(dir + "/" + name);
    else
      testenv::WriteFile(dir + "/" + name, "mine");
  }
  const int running = ::open((dir + "/" + prefix + "Runnin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);

  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_TITLE, "Next"), 1);
  EXPECT_EQ(WMAT_Close(h), 1);
  ::close(running);
  std::set<std::string> keptHidden;
  for (const std::string& name : kept)
    if (name[0] == '.') keptHidden.insert(name);
  EXPECT_EQ(hidden(), keptHidden);
  for (const std::string& name : kept) {
    if (name != prefix + "Folder") {
      EXPECT_EQ(testenv::ReadFile(dir + "/" + name), "mine") << name;
    }
  }
  EXPECT_EQ(BehindHeader(testenv::ReadFile(f)), BehindHeader(before));
}

TEST(WmaTags, WritingThroughALinkKeepsTheLinkAndTheFileMode) {
  const std::string dir = testenv::MakeTempDir();
  const std::string f = dir + "/a.wma";
  MakeWma(f, kTagged);
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  const std::string link = dir + "/link.wma";
  ASSERT_EQ(::symlink("a.wma", link.c_str()), 0);
  WMAT_HANDLE h = WMAT_OpenA(link.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WMAT_SetAttrA(h, WMAT_TITLE, "Linked"), 1);
  EXPECT_EQ(WMAT_Close(h), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Attr(h, WMAT_TITLE), "Linked");
  EXPECT_EQ(Attr(h, WMAT_ARTIST), "Ärtist");  // what was not set stays
  EXPECT_EQ(WMAT_Close(h), 1);
}

TEST(WmaTags, NothingIsWrittenWithoutASet) {
  const std::string f = testenv::MakeTempDir() + "/a.wma";
  MakeWma(f, kTagged);
  const std::string before = testenv::ReadFile(f);
  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  Attr(h, WMAT_TITLE);
  EXPECT_EQ(WMAT_Close(h), 1);
  EXPECT_EQ(testenv::ReadFile(f), before);
}

TEST(WmaTags, TextIsCutOnACharacterBoundaryAndAlwaysTerminated) {
  const std::string f = testenv::MakeTempDir() + "/a.wma";
  MakeWma(f, {{"title", "aé€𝄞z"}});  // 1 + 2 + 3 + 4 + 1 bytes
  WMAT_HANDLE h = WMAT_OpenA(f.c_str());
  ASSERT_NE(h, nullptr);
  const struct {
    int size;
    const char* text;
  } cases[] = {{1, ""},    {2, "a"},    {3, "a"},     {4, "aé"},    {6, "aé"},
               {7, "aé€"}, {10, "aé€"}, {11, "aé€𝄞"}, {12, "aé€𝄞z"}};
  for (const auto& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    const int n = WMAT_GetAttrA(h, WMAT_TITLE, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.size;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer at size " << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(WMAT_GetAttrA(h, WMAT_TITLE, &untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(WMAT_Close(h), 1);
}

TEST(WmaTags, RefusesMissingForeignAndTruncatedFiles) {
  const std::string dir = testenv::MakeTempDir();
  const std::string good = dir + "/good.wma";
  MakeWma(good, kTagged);
  const std::string bytes = testenv::ReadFile(good);
  ASSERT_GT(bytes.size(), 5000u);

  testenv::WriteFile(dir + "/text.wma", "this is no audio file at all, just a line of text\n");
  testenv::WriteFile(dir + "/empty.wma", "");
  testenv::WriteFile(dir + "/guid.wma", bytes.substr(0, 16));
  testenv::WriteFile(dir + "/header-cut.wma", bytes.substr(0, 200));
  testenv::WriteFile(dir + "/half.wma", bytes.substr(0, bytes.size() / 2));
  testenv::WriteFile(dir + "/last-byte.wma", bytes.substr(0, bytes.size() - 1));
  // An attribute list that states more entries than its object holds.
  const std::string extendedContent("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
  const size_t at = bytes.find(extendedContent);
  ASSERT_NE(at, std::string::npos);
  std::string counted = bytes;
  counted[at + 24] = counted[at + 25] = '\xFF';
  testenv::WriteFile(dir + "/count.wma", counted);
  // A header that states one object more than it holds, the one behind the data object an attribute
  // list of 65,535 entries, which TagLib would read (and write back into the header); and one that
  // states one object fewer.
  std::string more = bytes + extendedContent + std::string("\x1A\0\0\0\0\0\0\0\xFF\xFF", 10);
  more[24] = static_cast<char>(static_cast<uint8_t>(more[24]) + 1);
  testenv::WriteFile(dir + "/more-objects.wma", more);
  std::string fewer = bytes;
  fewer[24] = static_cast<char>(static_cast<uint8_t>(fewer[24]) - 1);
  testenv::WriteFile(dir + "/fewer-objects.wma", fewer);
  // A content description whose text lengths run past its end, and an attribute whose value TagLib
  // would read by its type (a double word) where the list gives it the length of its text: TagLib
  // would read on into the objects behind.
  const std::string contentDescription("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                                       16);
  const size_t description = bytes.find(contentDescription);
  ASSERT_NE(description, std::string::npos);
  std::string longer = bytes;
  longer[description + 24] = static_cast<char>(static_cast<uint8_t>(longer[description + 24]) + 2);
  testenv::WriteFile(dir + "/description-lengths.wma", longer);
  std::string retyped = bytes;
  const size_t nameLength = static_cast<uint8_t>(bytes[at + 26]) | static_cast<uint8_t>(bytes[at + 27]) << 8;
  retyped[at + 28 + nameLength] = '\x03';  // the first attribute's type
  testenv::WriteFile(dir + "/attribute-type.wma", retyped);
  const char* bad[] = {"text.wma",
                       "empty.wma",
                       "guid.wma",
                       "header-cut.wma",
                       "half.wma",
                       "last-byte.wma",
                       "count.wma",
                       "more-objects.wma",
                       "fewer-objects.wma",
                       "description-lengths.wma",
                       "attribute-type.wma",
                       "missing.wma",
                       ""};
  for (const char* name : bad) {
    const std::string path = dir + "/" + name;  // "" names the folder itself
    const std::string before = name[0] && std::string(name) != "missing.wma" ? testenv::ReadFile(path) : "";
    WMAT_HANDLE h = WMAT_OpenA(path.c_str());
    EXPECT_EQ(h, nullptr) << name;
    if (h) WMAT_Close(h);
    if (!before.empty()) {
      EXPECT_EQ(testenv::ReadFile(path), before) << name;
    }
  }
  EXPECT_EQ(WMAT_OpenA(nullptr), nullptr);
  EXPECT_EQ(WMAT_OpenA(""), nullptr);
}

// Found by fuzzing: a 4 KB file whose content description states texts longer than the object.
// TagLib read on through the header into the audio, took seconds and a few hundred MB, and a
// write made the file 316 KB.
TEST(WmaTags, RefusesAHeaderTagLibWouldReadOutOfStep) {
  const std::string found =
      testenv::SourceDir() + "/tests/fuzz/corpus/fuzz_readtags/taglib-walk-content-description.wma";
  const std::string path = testenv::MakeTempDir() + "/found.wma";
  testenv::WriteFile(path, testenv::ReadFile(found));
  EXPECT_EQ(WMAT_OpenA(path.c_str()), nullptr);
  EXPECT_EQ(testenv::ReadFile(path), testenv::ReadFile(found));
}

TEST(WmaTags, NullHandleIsHarmless) {
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(WMAT_GetAttrA(nullptr, WMAT_TITLE, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(WMAT_SetAttrA(nullptr, WMAT_TITLE, "x"), 0);
  EXPECT_EQ(WMAT_GetIntAttr(nullptr, WMAT_LENGTH), 0);
  EXPECT_EQ(WMAT_Close(nullptr), 0);
}

TEST(WmaTags, ExportsOnlyItsFiveFunctions) {
  const std::string lib = testenv::BinDir() + "/libWMATags.so";
  const std::string out = testenv::MakeTempDir() + "/symbols.txt";
  ASSERT_EQ(testenv::Run("nm -D --defined-only " + wmafixture::ShellQuote(lib) + " > " + out), 0);
  std::set<std::string> names;
  char line[512];
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  while (std::fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  std::fclose(f);
  EXPECT_EQ(names, (std::set<std::string>{"WMAT_OpenA", "WMAT_Close", "WMAT_GetAttrA", "WMAT_SetAttrA",
                                          "WMAT_GetIntAttr"}));
}

}  // namespace
