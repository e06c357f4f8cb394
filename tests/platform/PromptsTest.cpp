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

// A message that names entries names the first few whole, then how many more; its details name
// every one whole, one a line. No entry shares a line with another, however long or whatever it
// holds; a first too long for the message is cut there within itself.
TEST(Prompts, EntryListsNameEveryEntryWholeInTheDetails) {
  const std::string ellipsis = "\xe2\x80\xa6";
  auto entries = [](size_t n, size_t width) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
      const std::string start = "<" + std::to_string(i);
      out.push_back(start + std::string(width - start.size() - 1, '.') + ">");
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
      {"one too long",
       "Heading:",
       {wide[0]},
       "",
       "Heading:\n" + wide[0].substr(0, 481) + ellipsis + wide[0].substr(2000 - 482) +
           "\n(the details name it)",
       wide[0]},
      {"the first too long", "Heading:", wide, "",
       "Heading:\n" + wide[0].substr(0, 481) + ellipsis + wide[0].substr(2000 - 482) +
           "\n(and 2 more; the details name every one)",
       lines(wide, 0, 3)},
      {"a later one too long",
       "Heading:",
       {few[0], wide[1], few[2]},
       "",
       "Heading:\n" + few[0] + "\n(and 2 more; the details name every one)",
       few[0] + "\n" + wide[1] + "\n" + few[2]},
      {"a heading that leaves no room", std::string(990, 'h'), few, "",
       std::string(990, 'h') + "\n(the details name them)", lines(few, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ListMessage message = EntryListMessage(c.heading, c.entries, c.after);
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.detail, c.detail);
    EXPECT_LE(CharCount(message.text), kMaxMessageChars);
    ScriptedPrompter script;
    script.Expect("", mrNo);
    EXPECT_EQ(ShowListMessage("Musdex", message, Buttons::YesNo, Icon::Question, mrNo), mrNo);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, c.text);  // never cut again
    EXPECT_EQ(script.Shown()[0].detail, c.detail);
    EXPECT_EQ(script.Shown()[0].defaultAnswer, mrNo);
  }
}
