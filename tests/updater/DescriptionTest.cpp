/*
 * Checks how ParseUpdateFile reads an update description and decides whether to show it, and how
 * UpdateEvents hands out signals. Each Case holds an input body, the last message number already
 * seen and an ignored offer, together with the expected return value and UpdateInfo fields. The
 * parameterised test runs every case against an own version of 1.0 build 0 and compares all six
 * results. Standalone tests then cover offer fields, byte handling, truncation and saturation, and
 * event order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "updater/Updateinfo.h"

namespace {

constexpr uint32_t kOwnVersion = 0x00010000;  // 1.0
constexpr uint32_t kOwnBuild = 0x00000000;    // .0.0

// body, lastMotd and ignored are inputs; show through motd are the expected results.
struct Case {
  const char* name;
  std::string body;
  // A block is taken only when its number exceeds this; a block without a number counts as 0, so
  // it shows when this is -1 and stays hidden when this is 0.
  int32_t lastMotd;
  // Offers at or below this version and build are hidden; in the ignored cases only a strictly
  // newer version or build is shown.
  IgnoredOffer ignored;
  // Expected return value; it is also true for a new message when no offer is available.
  bool show;
  bool available;
  uint32_t version;
  uint32_t build;
  // Expected shown lines in file order: message lines, then changelog lines written after a
  // VERSION line, with empty lines kept.
  std::vector<std::string> lines;
  // Expected Motd; it keeps the earlier number when a block is skipped or already seen.
  int32_t motd;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Builds a minimal offer with CR LF line ends, so a case only varies the version text.
std::string Offer(const std::string& version) {
  return "UPDATE\r\nVERSION " + version + "\r\nURL http://h/f.zip\r\nENDUPDATE\r\n";
}

// A default IgnoredOffer, used wherever no ignored offer should hide anything.
const IgnoredOffer kNone{};

std::vector<Case> Cases() {
  // In the low-16-bit case, 70000 is 0x11170 and keeps 0x1170, while 65537 keeps 0x0001, which
  // gives Version 0x11700001.
  return {
      {"newer minor", Offer("1.2"), 0, kNone, true, true, 0x00010002, 0, {}, 0},
      {"two parts equal four", Offer("1.2.0.0"), 0, kNone, true, true, 0x00010002, 0, {}, 0},
      {"same version", Offer("1.0.0.0"), 0, kNone, false, false, 0x00010000, 0, {}, 0},
      {"newer build", Offer("1.0.0.1"), 0, kNone, true, true, 0x00010000, 1, {}, 0},
      {"older", Offer("0.9.9.9"), 0, kNone, false, false, 0x00000009, 0x00090009, {}, 0},
      {"colon separator", "UPDATE\nVERSION:1.2\nENDUPDATE\n", 0, kNone, true, true, 0x00010002, 0, {}, 0},
      {"last version line counts",
       "UPDATE\nVERSION 1.2\nVERSION 0.9\nENDUPDATE\n",
       0,
       kNone,
       false,
       false,
       0x00000009,
       0,
       {},
       0},
      {"lower case keywords", "update\nversion 1.2\nendupdate\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"leading blank", " UPDATE\nVERSION 1.2\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"keyword with trailing text", "UPDATE \nVERSION 1.2\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"version outside block", "VERSION 1.2\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"unterminated block", "UPDATE\nVERSION 2.0", 0, kNone, true, true, 0x00020000, 0, {}, 0},
      {"version line too short", "UPDATE\nVERSION1\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"motd new",
       "MOTD 8\nhello\n\nworld\nENDMOTD\n",
       7,
       kNone,
       true,
       false,
       0,
       0,
       {"hello", "", "world"},
       8},
      {"motd already seen", "MOTD 7\nhello\nENDMOTD\n", 7, kNone, false, false, 0, 0, {}, 7},
      {"motd five characters", "MOTD8\nhello\nENDMOTD\n", -1, kNone, false, false, 0, 0, {}, 0},
      {"motd without number, last negative",
       "MOTD  \nhello\nENDMOTD\n",
       -1,
       kNone,
       true,
       false,
       0,
       0,
       {"hello"},
       0},
      {"motd without number, last zero", "MOTD x\nhello\nENDMOTD\n", 0, kNone, false, false, 0, 0, {}, 0},
      {"line ends CR LF, CR, LF",
       "MOTD 1\ra\r\nb\nc\rENDMOTD",
       0,
       kNone,
       true,
       false,
       0,
       0,
       {"a", "b", "c"},
       1},
      {"no line end is one line", "MOTD 1 a b c", 0, kNone, false, false, 0, 0, {}, 1},
      {"NUL ends the text", std::string("MOTD 1\na\0b\nc\n", 13), 0, kNone, true, false, 0, 0, {"a"}, 1},
      {"changelog before version is not shown",
       "UPDATE\nCHANGELOG\nfix one\nENDCHANGELOG\nVERSION 1.2\nENDUPDATE\n",
       0,
       kNone,
       true,
       true,
       0x00010002,
       0,
       {},
       0},
      {"changelog after version joins motd in file order",
       "MOTD 3\nnews\nENDMOTD\nUPDATE\nVERSION 1.2\nCHANGELOG\nfix one\n\nfix two\nENDCHANGELOG\nENDUPDATE\n",
       0,
       kNone,
       true,
       true,
       0x00010002,
       0,
       {"news", "fix one", "", "fix two"},
       3},
      {"changelog of an old offer",
       "UPDATE\nVERSION 0.5\nCHANGELOG\nold\nENDCHANGELOG\n",
       0,
       kNone,
       false,
       false,
       0x00000005,
       0,
       {},
       0},
      {"ignored offer stays hidden",
       Offer("1.2"),
       0,
       {true, 0x00010002, 0},
       false,
       false,
       0x00010002,
       0,
       {},
       0},
      {"older than ignored stays hidden",
       Offer("1.1.5.5"),
       0,
       {true, 0x00010002, 0},
       false,
       false,
       0x00010001,
       0x00050005,
       {},
       0},
      {"newer build than ignored zero build shows",
       Offer("1.2.0.1"),
       0,
       {true, 0x00010002, 0},
       true,
       true,
       0x00010002,
       1,
       {},
       0},
      {"newer version than ignored shows",
       Offer("1.3"),
       0,
       {true, 0x00010002, 3},
       true,
       true,
       0x00010003,
       0,
       {},
       0},
      {"version parts keep their low 16 bits",
       Offer("70000.65537.2.12345678901234567890"),
       0,
       kNone,
       true,
       true,
       0x11700001,
       0x00020AD2,
       {},
       0},
      // A number beyond the range would hide every later message: its block is ignored.
      {"motd number out of range is ignored",
       "MOTD 2147483647999\nx\nENDMOTD\n",
       0,
       kNone,
       false,
       false,
       0,
       0,
       {},
       0},
      {"motd number far out of range is ignored",
       "MOTD 99999999999999999999\nx\nENDMOTD\n",
       -1,
       kNone,
       false,
       false,
       0,
       0,
       {},
       0},
      {"motd just out of range is ignored",
       "MOTD 2147483648\nx\nENDMOTD\n",
       0,
       kNone,
       false,
       false,
       0,
       0,
       {},
       0},
      {"largest motd number is taken",
       "MOTD 2147483647\nx\nENDMOTD\n",
       0,
       kNone,
       true,
       false,
       0,
       0,
       {"x"},
       std::numeric_limits<int32_t>::max()},
      {"block after an ignored one counts",
       "MOTD 2147483647999\nx\nENDMOTD\nMOTD 8\ny\nENDMOTD\n",
       7,
       kNone,
       true,
       false,
       0,
       0,
       {"y"},
       8},
      {"ignored block keeps the number before it",
       "MOTD 8\ny\nENDMOTD\nMOTD 2147483647999\nx\nENDMOTD\n",
       7,
       kNone,
       true,
       false,
       0,
       0,
       {"y"},
       8},
  };
}

// The fixture adds nothing; it only binds Case as the parameter type.
class DescriptionCases : public ::testing::TestWithParam<Case> {};

TEST_P(DescriptionCases, Parse) {
  const Case& c = GetParam();
  UpdateInfo info;
  // Each case starts from a fresh UpdateInfo, so fields a body never sets must come back with
  // their default values.
  const bool show = ParseUpdateFile(c.body, info, kOwnVersion, kOwnBuild, c.lastMotd, c.ignored);
  EXPECT_EQ(show, c.show);
  EXPECT_EQ(info.Available, c.available);
  EXPECT_EQ(info.Version, c.version);
  EXPECT_EQ(info.Build, c.build);
  EXPECT_EQ(info.Lines, c.lines);
  EXPECT_EQ(info.Motd, c.motd);
}

// gtest test names allow only letters, digits and underscores, so every other character becomes
// '_': "newer minor" becomes newer_minor.
INSTANTIATE_TEST_SUITE_P(Table, DescriptionCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// The description has no MOTD block, so the true return comes from the newer offer alone.
TEST(Description, OfferFieldsAreTaken) {
  UpdateInfo info;
  ASSERT_TRUE(
      ParseUpdateFile("UPDATE\nVERSION 2.1.3.4\nURL http://example.org/dl/app-2.1.zip\nNOTE Faster: yes\n"
                      "SIZE 1536\nENDUPDATE\n",
                      info, kOwnVersion, kOwnBuild, 0, kNone));
  EXPECT_EQ(info.Url, "http://example.org/dl/app-2.1.zip");
  EXPECT_EQ(info.Note, "Faster: yes");
  EXPECT_EQ(info.Size, 1536);
  EXPECT_EQ(info.Version, 0x00020001u);
  EXPECT_EQ(info.Build, 0x00030004u);
}

// The URL is sent as the bytes the file holds; texts shown to the person are converted from
// Windows-1252 when they are not UTF-8.
TEST(Description, TheUrlKeepsItsBytes) {
  UpdateInfo info;
  // The same byte stays raw in Url but is turned into a two-byte UTF-8 sequence in Note.
  ASSERT_TRUE(ParseUpdateFile("UPDATE\nVERSION 2\nURL http://h/caf\xE9.zip\nNOTE caf\xE9\nENDUPDATE\n", info,
                              kOwnVersion, kOwnBuild, 0, kNone));
  EXPECT_EQ(info.Url, "http://h/caf\xE9.zip");
  EXPECT_EQ(info.Note, "caf\xC3\xA9");
}

// Url and Note are cut to 511 characters, and a SIZE too large for int32_t is clamped to its
// maximum.
TEST(Description, TextsAreCutAndNumbersSaturate) {
  UpdateInfo info;
  const std::string longUrl = "http://h/" + std::string(600, 'a');
  ASSERT_TRUE(ParseUpdateFile("UPDATE\nVERSION 9\nURL " + longUrl + "\nNOTE " + std::string(700, 'n') +
                                  "\nSIZE 123456789012345678901234567890\nENDUPDATE\n",
                              info, kOwnVersion, kOwnBuild, 0, kNone));
  EXPECT_EQ(info.Url, longUrl.substr(0, 511));
  EXPECT_EQ(info.Note.size(), 511u);
  EXPECT_EQ(info.Size, std::numeric_limits<int32_t>::max());
}

TEST(Description, SizeWithoutDigitsIsZeroAndSignIsNotANumber) {
  UpdateInfo info;
  // The return value is not checked because the block has no VERSION; a leading minus sign gives
  // no digits, so Size reads as 0.
  ParseUpdateFile("UPDATE\nSIZE -5\nENDUPDATE\n", info, kOwnVersion, kOwnBuild, 0, kNone);
  EXPECT_EQ(info.Size, 0);
}

TEST(Description, NonUtf8LinesAreReadAsWindows1252) {
  UpdateInfo info;
  ASSERT_TRUE(ParseUpdateFile("MOTD 1\nCaf\xE9\nENDMOTD\n", info, kOwnVersion, kOwnBuild, 0, kNone));
  ASSERT_EQ(info.Lines.size(), 1u);
  EXPECT_EQ(info.Lines[0], "Caf\xC3\xA9");
}

// The stop is requested before any wait, so each Wait returns at once: -1 when nothing is pending,
// otherwise one pending event. ueIgnore comes back before ueDownloadAsked although it was
// signalled second. Each event is cleared when it is returned.
TEST(Description, EventsAreAutoResetAndLowestFirst) {
  UpdateEvents events;
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(events.Wait(stopped.get_token()), -1);  // nothing signalled
  events.Signal(ueDownloadAsked);
  events.Signal(ueIgnore);
  EXPECT_EQ(events.Wait(stopped.get_token()), ueIgnore);
  EXPECT_EQ(events.Wait(stopped.get_token()), ueDownloadAsked);
  EXPECT_EQ(events.Wait(stopped.get_token()), -1);
}

}  // namespace
