// Every message that names tracks, files or commands with what befell them names each whole: the
// first few in the message, every one in its details, one a line, never cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "catalogue/Exportmanager.h"
#include "classlib/Dialogs.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "tools/Foldercopy.h"
#include "tools/Renamer.h"
#include "tools/Tagops.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// `n` paths of `length` characters, told apart by their starts and their ends; one holds a line break.
std::vector<std::string> LongPaths(size_t n, size_t length) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < n; ++i) {
    const std::string start = "music/" + std::to_string(i) + (i == 2 ? "/two\nlines/" : "/");
    const std::string end = "/end" + std::to_string(i) + ".mp3";
    paths.push_back(start + std::string(length - start.size() - end.size(), 'd') + end);
  }
  return paths;
}

std::string Flat(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// Each path whole in a line of its own, in order: in the details, or in the message where it
// names every one. The message names at most the first few, each whole or not at all, then counts
// exactly those it leaves out, or all of them where it names none.
void CheckNamesEveryOne(const platform::Prompt& shown, const std::vector<std::string>& paths) {
  EXPECT_LE(platform::CharCount(shown.text), platform::kMaxMessageChars);
  const std::vector<std::string> text = Lines(shown.text);
  // Where the message names every one, it needs no details.
  const std::vector<std::string> entries = shown.detail.empty() ? text : Lines(shown.detail);
  size_t first = entries.size();
  for (size_t i = 0; i < paths.size(); ++i) {
    size_t found = entries.size();
    for (size_t j = 0; j < entries.size(); ++j)
      if (entries[j].find(Flat(paths[i])) != std::string::npos) {
        EXPECT_EQ(found, entries.size()) << "named twice: " << i;
        found = j;
      }
    ASSERT_LT(found, entries.size()) << "not named whole: " << i;
    if (i == 0) first = found;
    EXPECT_EQ(found, first + i);
  }
  if (shown.detail.empty()) return;
  EXPECT_EQ(entries.size(), paths.size());
  size_t named = 0;
  for (const std::string& line : text)
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string start = entries[i].substr(0, entries[i].find("/d") + 2);
      if (line.find(start) == std::string::npos) continue;
      EXPECT_EQ(line, entries[i]) << "cut";
      EXPECT_EQ(i, named) << "out of order";
      ++named;
    }
  EXPECT_LE(named, platform::kListedEntries);
  const size_t n = paths.size();
  const std::string count = named > 0
                                ? "(and " + std::to_string(n - named) + " more; the details name every one)"
                            : n == 1 ? std::string("(the details name it)")
                                     : "(the details name all " + std::to_string(n) + ")";
  EXPECT_NE(shown.text.find(count), std::string::npos) << shown.text;
}

// Shows the message a caller gives for these paths, through the scripted prompter.
using Caller = std::function<void(const std::vector<std::string>& paths)>;

TEST(ListMessages, EveryCallerNamesEveryEntryWholeInItsDetails) {
  platform::RecordingProcessLauncher launcher;
  const struct {
    const char* name;
    Caller show;
  } callers[] = {
      {"the launcher's report",
       [](const std::vector<std::string>& paths) {
         platform::StartReport report;
         for (const std::string& path : paths) EXPECT_FALSE(report.Run("player \"%s\"", path));
         report.Tell();
       }},
      {"the renamer's report",
       [](const std::vector<std::string>& paths) {
         RenameResult result;
         for (const std::string& path : paths) result.NotRenamed.push_back({path, "File exists"});
         classlib::MessageDlg(RenameSummary(result), classlib::mtWarning,
                              classlib::MsgDlgButtons({classlib::mbOK}));
       }},
      {"a tag walk's report, with its note",
       [](const std::vector<std::string>& paths) {
         std::vector<TrackFailure> refused;
         for (const std::string& path : paths) refused.push_back({path, "Permission denied"});
         classlib::MessageDlg(TagWalkSummary(refused, {"Title"}), classlib::mtWarning,
                              classlib::MsgDlgButtons({classlib::mbOK}));
       }},
      {"the files a copy would replace",
       [](const std::vector<std::string>& paths) { MayReplace("/x", paths, true); }},
      {"the tracks an export left out",
       [](const std::vector<std::string>& paths) {
         std::vector<std::string> leftOut;
         for (const std::string& path : paths)
           leftOut.push_back("\"" + path + "\": its stored folder is not absolute");
         platform::ShowListMessage("Musdex", LeftOutMessage(leftOut, "\"/x/list.m3u\""),
                                   platform::Buttons::Ok, platform::Icon::Warning);
       }},
  };
  const struct {
    size_t n, length;
  } sizes[] = {{1, 60}, {5, 145}, {14, 145}, {40, 300}, {3, 1500}, {14, 176}, {14, 800}, {14, 1500}};
  for (const auto& caller : callers) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(caller.name) + ", " + std::to_string(size.n) + " of " +
                   std::to_string(size.length));
      const std::vector<std::string> paths = LongPaths(size.n, size.length);
      platform::ScriptedPrompter prompts;
      prompts.Expect("", platform::mrOk);
      caller.show(paths);
      ASSERT_EQ(prompts.Shown().size(), 1u);
      CheckNamesEveryOne(prompts.Shown()[0], paths);
    }
  }
}

// The launcher's report as a person sees it: the first few in the box, all of them in the details,
// which scroll.
TEST(ListMessages, TheDetailsAreInTheBoxAndScroll) {
  platform::RecordingProcessLauncher launcher;
  const std::vector<std::string> paths = LongPaths(14, 145);
  testui::MessageBoxLook look("launcher-report-details");
  {
    platform::StartReport report;
    for (const std::string& path : paths) EXPECT_FALSE(report.Run("player \"%s\"", path));
    report.Tell();
  }
  ASSERT_TRUE(look.seen);
  EXPECT_NE(look.text.find("(and 10 more; the details name every one)"), std::string::npos) << look.text;
  EXPECT_EQ(Lines(look.detail).size(), paths.size());
  EXPECT_NE(look.detail.find(Flat(paths[13])), std::string::npos);
  EXPECT_TRUE(look.scrolls);
}

}  // namespace
