#include "platform/Prompts.h"

#include <gtest/gtest.h>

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
