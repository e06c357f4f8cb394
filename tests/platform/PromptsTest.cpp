#include "platform/Prompts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Text.h"

using namespace platform;

TEST(Prompts, DefaultAnswers) {
  struct Case {
    Buttons buttons;
    Answer defaultAnswer, expected;
  } cases[] = {
      {Buttons::Ok, mrNone, mrOk},
      {Buttons::OkCancel, mrNone, mrOk},
      {Buttons::YesNo, mrNone, mrYes},
      {Buttons::YesNoCancel, mrNone, mrYes},
      {Buttons::RetryCancel, mrNone, mrRetry},
      {Buttons::AbortRetryIgnore, mrNone, mrAbort},
      {Buttons::YesNoCancel, mrCancel, mrCancel},
  };
  for (const auto& c : cases) {
    Prompt p;
    p.buttons = c.buttons;
    p.defaultAnswer = c.defaultAnswer;
    EXPECT_EQ(DefaultAnswerOf(p), c.expected);
    // With no window layer installed the stderr prompter answers the default.
    EXPECT_EQ(ShowMessage("Caption", "Text", c.buttons, Icon::Question, c.defaultAnswer), c.expected);
  }
}

// Without a window layer the prompt goes to the terminal: what it names is printable there.
TEST(Prompts, TheStderrPrompterPrintsOnlyPrintableText) {
  std::fflush(stderr);
  const int file = ::memfd_create("prompt", MFD_CLOEXEC);
  ASSERT_GE(file, 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(file, STDERR_FILENO), 0);
  Prompt p;
  p.caption = "Warning\x1b]0;x\x07";
  p.text = "Cannot delete /music/a\x1b[2J\xc2\x9b\xff.mp3";
  p.detail = "/music/b\x9b.mp3\n/music/c\r.mp3";
  p.buttons = Buttons::Ok;
  CurrentPrompter().Ask(p);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string said(4096, '\0');
  said.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(file, said.data(), said.size(), 0))));
  ::close(file);
  EXPECT_EQ(said,
            "Warning?]0;x?: Cannot delete /music/a?[2J??.mp3 [OK] -> 1\n/music/b?.mp3\n/music/c?.mp3\n");
}

TEST(Prompts, ScriptedPrompterAnswersRecordsAndRestores) {
  Prompter* const before = &CurrentPrompter();
  {
    ScriptedPrompter script;
    EXPECT_EQ(&CurrentPrompter(), &script);
    script.Expect("Save changes", mrNo);
    script.Expect("", mrCancel);
    script.Expect("medium", mrRetry);
    EXPECT_EQ(ShowMessage("Musdex", "Save changes to x.sdx?", Buttons::YesNoCancel), mrNo);
    EXPECT_EQ(ShowMessage("Musdex", "anything", Buttons::OkCancel), mrCancel);
    EXPECT_EQ(ShowMessage("Musdex", "something else", Buttons::RetryCancel), mrRetry);  // answered, but noted
    EXPECT_EQ(ShowMessage("Musdex", "surprise", Buttons::YesNo, Icon::Warning, mrNo), mrNo);
    EXPECT_EQ(script.Shown().size(), 4u);
    EXPECT_EQ(script.Shown()[3].text, "surprise");
    EXPECT_EQ(script.Shown()[3].icon, Icon::Warning);
    EXPECT_EQ(script.Unexpected(), 1u);
    EXPECT_EQ(script.Pending(), 0u);
    ASSERT_EQ(script.Mismatches().size(), 1u);
    EXPECT_NE(script.Mismatches()[0].find("medium"), std::string::npos);
    {
      ScriptedPrompter inner;
      EXPECT_EQ(&CurrentPrompter(), &inner);
    }
    EXPECT_EQ(&CurrentPrompter(), &script);
  }
  EXPECT_EQ(&CurrentPrompter(), before);
}

// Every message is cut to 1023 characters where it is shown, keeping its start and its end, and a
// text already cut is not cut again.
TEST(Prompts, LongMessagesAreCutOnceKeepingStartAndEnd) {
  const std::string e = "\xc3\xa9", ellipsis = "\xe2\x80\xa6";
  auto times = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // n lines "<i>...>" of `width` characters, each with its line break.
  auto lines = [&](size_t n, size_t width) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      const std::string start = "<" + std::to_string(i);
      out += start + times(".", width - start.size() - 1) + ">\n";
    }
    return out;
  };
  const struct {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"100,000 characters", times("a", 511) + times("m", 100000 - 1022) + times("z", 511),
       times("a", 511) + ellipsis + times("z", 511)},
      {"100,000 two-byte characters", times("<", 511) + times(e, 100000 - 1022) + times(">", 510) + e,
       times("<", 511) + ellipsis + times(">", 510) + e},
      {"1024 characters", "A" + times("b", 1022) + "C",
       "A" + times("b", 510) + ellipsis + times("b", 510) + "C"},
      {"1023 characters", times(e, 1023), times(e, 1023)},
      {"short", "Line one.\nLine two.", "Line one.\nLine two."},
      // A cut that would join the start of one line to the end of another leaves lines out whole,
      // from the middle; the first stays; a line is cut within itself only where no other is left out.
      {"14 lines of 146", "Summary:\n" + lines(14, 146),
       "Summary:\n" + lines(3, 146) + ellipsis + "\n" + lines(14, 146).substr(11 * 147)},
      {"a first line too long to stand whole", times("s", 600) + "\n" + lines(4, 146),
       times("s", 255) + ellipsis + times("s", 255) + "\n" + lines(2, 146) +
           lines(4, 146).substr(2 * 147, 33) + ellipsis + lines(4, 146).substr(2 * 147 + 113, 33) + "\n" +
           lines(4, 146).substr(3 * 147)},
      {"two long lines", "Summary:\n" + times("a", 600) + "\n" + times("b", 600),
       "Summary:\n" + times("a", 205) + ellipsis + times("a", 205) + "\n" + times("b", 600)},
      {"a cut within the last line", "Summary:\n" + times("x", 2000),
       "Summary:\n" + times("x", 502) + ellipsis + times("x", 511)},
      // The first and the last line fill the message to its last character: nothing of the line
      // between has room, however long it is.
      {"lines of 500, 100,000 and 520", times("a", 500) + "\n" + times("m", 100000) + "\n" + times("z", 520),
       times("a", 500) + "\n" + ellipsis + "\n" + times("z", 520)},
      {"lines of 500, 100,000 and 519", times("a", 500) + "\n" + times("m", 100000) + "\n" + times("z", 519),
       times("a", 500) + "\n" + ellipsis + "\n" + times("z", 519)},
      {"lines of 500, 100,000 and 521", times("a", 500) + "\n" + times("m", 100000) + "\n" + times("z", 521),
       times("a", 500) + "\n" + ellipsis},
  };
  ScriptedPrompter script;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script.Expect("", mrOk);
    ShowMessage("Musdex", c.text, Buttons::Ok, Icon::Warning);
    ASSERT_FALSE(script.Shown().empty());
    EXPECT_EQ(script.Shown().back().text, c.shown);
    EXPECT_LE(CharCount(script.Shown().back().text), kMaxMessageChars);
    // Shown again, it stays as it is.
    script.Expect("", mrOk);
    ShowMessage("Musdex", script.Shown().back().text);
    EXPECT_EQ(script.Shown().back().text, c.shown);
  }
  EXPECT_EQ(script.Unexpected(), 0u);
}

namespace {

// What every message that names entries keeps to, whatever it is given: within the bound; under its
// heading the first entries, each whole on a line of its own, in their order; then a line that
// counts exactly those left out (or, when none is named, all of them); the details name every one.
void ExpectEntriesWholeOrNotAtAll(const ListMessage& message, const std::string& heading,
                                  const std::vector<std::string>& entries) {
  EXPECT_LE(CharCount(message.text), kMaxMessageChars);
  const size_t n = entries.size();
  size_t named = 0;
  if (!heading.empty() && CharCount(heading) + 30 > kMaxMessageChars) {
    // A heading too long to stand whole is cut like any message; no entry stands beside it.
    for (const std::string& entry : entries) EXPECT_EQ(message.text.find(entry), std::string::npos);
  } else {
    size_t at = 0;
    if (!heading.empty()) {
      ASSERT_EQ(message.text.substr(0, heading.size() + 1), heading + (n ? "\n" : ""));
      at = heading.size() + 1;
    }
    // An entry stands whole on its line: followed by a line break or by the end of the text.
    const auto standsAt = [&](size_t pos, const std::string& entry) {
      return message.text.compare(pos, entry.size(), entry) == 0 &&
             (pos + entry.size() == message.text.size() || message.text[pos + entry.size()] == '\n');
    };
    for (; named < n && standsAt(at, entries[named]); ++named) at += entries[named].size() + 1;
    if (named == n) {
      EXPECT_EQ(message.detail, "");
      return;
    }
    const std::string close = named > 0 ? "(and " + std::to_string(n - named) + " more;"
                              : n == 1  ? std::string("(the details name it)")
                                        : "(the details name all " + std::to_string(n) + ")";
    EXPECT_EQ(message.text.compare(at, close.size(), close), 0) << message.text.substr(at, 80);
  }
  std::string all;
  for (const std::string& entry : entries) all += (all.empty() ? "" : "\n") + entry;
  EXPECT_EQ(message.detail, all);
}

}  // namespace

// A message that names entries names the first few whole, then how many more; its details name
// every one whole, one a line. No entry shares a line with another, however long or whatever it
// holds, and none is cut: where not even the first fits, the text says how many there are.
TEST(Prompts, EntryListsNameEveryEntryWholeInTheDetails) {
  const std::string e = "\xc3\xa9";
  auto entries = [](size_t n, size_t width, const std::string& fill = ".") {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
      std::string entry = "<" + std::to_string(i);
      for (size_t c = entry.size() + 1; c < width; ++c) entry += fill;
      out.push_back(entry + ">");
    }
    return out;
  };
  auto lines = [](const std::vector<std::string>& list, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : "\n") + list[i];
    return out;
  };
  const std::vector<std::string> few = entries(5, 145), many = entries(14, 145), wide = entries(3, 2000);
  const std::vector<std::string> broken = {
      "two\nlines", "cr\rhere", "tab\tstays", "nel\xc2\x85", "ls\xe2\x80\xa8ps\xe2\x80\xa9", "vt\vff\f"};
  // As long as the heading of the files that were not deleted.
  const std::string heading = std::string(78, 'h') + ":";
  // Five entries of 176 under this heading and the count of nine more fill the text to its bound.
  const std::string fills = std::string(96, 'h') + ":";
  const std::vector<std::string> of176 = entries(14, 176), of800 = entries(14, 800),
                                 of1500 = entries(14, 1500), twoByte176 = entries(14, 176, e);
  const struct {
    const char* what;
    std::string heading;
    std::vector<std::string> entries;
    std::string after, text, detail;
  } cases[] = {
      {"none", "Heading:", {}, "", "Heading:", ""},
      {"as many as are named", "Heading:", few, "", "Heading:\n" + lines(few, 0, 5), ""},
      {"more than are named", "Heading:", many, "",
       "Heading:\n" + lines(many, 0, 5) + "\n(and 9 more; the details name every one)", lines(many, 0, 14)},
      {"no heading", "", many, "", lines(many, 0, 5) + "\n(and 9 more; the details name every one)",
       lines(many, 0, 14)},
      {"what follows is kept after the list", "Heading:", many, "\n\nA note.",
       "Heading:\n" + lines(many, 0, 5) + "\n(and 9 more; the details name every one)\n\nA note.",
       lines(many, 0, 14)},
      {"what follows takes room from the list", "Heading:", few, "\n\n" + std::string(300, 'n'),
       "Heading:\n" + lines(few, 0, 4) + "\n(and 1 more; the details name every one)\n\n" +
           std::string(300, 'n'),
       lines(few, 0, 5)},
      {"line ends within entries", "Heading:", broken, "",
       "Heading:\ntwo lines\ncr here\ntab\tstays\nnel \nls ps \n(and 1 more; the details name every one)",
       "two lines\ncr here\ntab\tstays\nnel \nls ps \nvt ff "},
      {"one too long", "Heading:", {wide[0]}, "", "Heading:\n(the details name it)", wide[0]},
      {"the first too long", "Heading:", wide, "", "Heading:\n(the details name all 3)", lines(wide, 0, 3)},
      {"a later one too long",
       "Heading:",
       {few[0], wide[1], few[2]},
       "",
       "Heading:\n" + few[0] + "\n(and 2 more; the details name every one)",
       few[0] + "\n" + wide[1] + "\n" + few[2]},
      {"a heading that leaves no room", std::string(990, 'h'), few, "",
       std::string(990, 'h') + "\n(the details name all 5)", lines(few, 0, 5)},
      {"14 of 176", heading, of176, "",
       heading + "\n" + lines(of176, 0, 5) + "\n(and 9 more; the details name every one)",
       lines(of176, 0, 14)},
      {"14 of 176 filling the text to its last character", fills, of176, "",
       fills + "\n" + lines(of176, 0, 5) + "\n(and 9 more; the details name every one)", lines(of176, 0, 14)},
      {"14 of 176 one character over", "h" + fills, of176, "",
       "h" + fills + "\n" + lines(of176, 0, 4) + "\n(and 10 more; the details name every one)",
       lines(of176, 0, 14)},
      {"14 of 176 two-byte characters", fills, twoByte176, "",
       fills + "\n" + lines(twoByte176, 0, 5) + "\n(and 9 more; the details name every one)",
       lines(twoByte176, 0, 14)},
      {"14 of 800", heading, of800, "",
       heading + "\n" + of800[0] + "\n(and 13 more; the details name every one)", lines(of800, 0, 14)},
      {"14 of 1,500", heading, of1500, "", heading + "\n(the details name all 14)", lines(of1500, 0, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ListMessage message = EntryListMessage(c.heading, c.entries, c.after);
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.detail, c.detail);
    EXPECT_LE(CharCount(message.text), kMaxMessageChars);
    if (c.after.empty() && c.what != std::string("line ends within entries"))
      ExpectEntriesWholeOrNotAtAll(message, c.heading, c.entries);
    ScriptedPrompter script;
    script.Expect("", mrNo);
    EXPECT_EQ(ShowListMessage("Musdex", message, Buttons::YesNo, Icon::Question, mrNo), mrNo);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, c.text);  // never cut again
    EXPECT_EQ(script.Shown()[0].detail, c.detail);
    EXPECT_EQ(script.Shown()[0].defaultAnswer, mrNo);
  }
}

// The bound holds whatever the parts are: a heading, a note or entries of any length, any number.
TEST(Prompts, EntryListsStayWithinTheBoundForAnyInput) {
  const std::string huge(100000, 'x'), wideChars = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "\xe2\x80\xa6";
    return s;
  }();
  std::vector<std::string> thousands;
  for (int i = 0; i < 100000; ++i) thousands.push_back(std::to_string(i));
  const struct {
    const char* what;
    std::string heading;
    std::vector<std::string> entries;
    std::string after;
  } cases[] = {
      {"a heading of 100,000", huge, {"<first entry>", "<second entry>"}, ""},
      {"a note of 100,000", "Heading:", {"<first entry>", "<second entry>"}, "\n\n" + huge},
      {"a heading and a note of 100,000", huge, {"<first entry>", "<second entry>"}, "\n\n" + huge},
      {"an entry of 100,000", "Heading:", {huge}, ""},
      {"entries of 50,000 three-byte characters", "Heading:", {wideChars, wideChars}, ""},
      {"100,000 entries", "Heading:", thousands, ""},
      {"100,000 entries without a heading", "", thousands, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ListMessage message = EntryListMessage(c.heading, c.entries, c.after);
    EXPECT_LE(CharCount(message.text), kMaxMessageChars);
    if (c.after.empty()) ExpectEntriesWholeOrNotAtAll(message, c.heading, c.entries);
    ScriptedPrompter script;
    script.Expect("", mrOk);
    ShowListMessage("Musdex", message);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_LE(CharCount(script.Shown()[0].text), kMaxMessageChars);
    EXPECT_EQ(script.Shown()[0].detail, message.detail);
  }
}
