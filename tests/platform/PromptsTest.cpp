#include "platform/Prompts.h"

#include <gtest/gtest.h>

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
