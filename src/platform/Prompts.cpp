#include "Prompts.h"

#include <atomic>
#include <cstdio>

#include "Text.h"

namespace platform {
namespace {

const char* ButtonsText(Buttons b) {
  switch (b) {
    case Buttons::Ok:
      return "OK";
    case Buttons::OkCancel:
      return "OK/Cancel";
    case Buttons::YesNo:
      return "Yes/No";
    case Buttons::YesNoCancel:
      return "Yes/No/Cancel";
    case Buttons::RetryCancel:
      return "Retry/Cancel";
    case Buttons::AbortRetryIgnore:
      return "Abort/Retry/Ignore";
  }
  return "";
}

// Without a window layer there is nobody to ask: print the prompt and take its default.
class StderrPrompter : public Prompter {
 public:
  Answer Ask(const Prompt& prompt) override {
    const Answer a = DefaultAnswerOf(prompt);
    std::fprintf(stderr, "%s: %s [%s] -> %d\n", prompt.caption.c_str(), prompt.text.c_str(),
                 ButtonsText(prompt.buttons), static_cast<int>(a));
    return a;
  }
};

StderrPrompter g_stderrPrompter;
std::atomic<Prompter*> g_prompter{nullptr};

}  // namespace

Prompter& CurrentPrompter() {
  Prompter* p = g_prompter.load();
  return p ? *p : g_stderrPrompter;
}

Prompter* SetPrompter(Prompter* prompter) {
  Prompter* previous = g_prompter.exchange(prompter);
  return previous;
}

std::string MessageText(std::string_view text) {
  const size_t count = CharCount(text);
  if (count <= kMaxMessageChars) return std::string(text);
  const size_t head = (kMaxMessageChars - 1) / 2, tail = kMaxMessageChars - 1 - head;
  const size_t tailStart = CutChars(text, count - tail).size();
  return CutChars(text, head) + "\u2026" + std::string(text.substr(tailStart));
}

Answer ShowMessage(const std::string& caption, const std::string& text, Buttons buttons, Icon icon,
                   Answer defaultAnswer) {
  Prompt p;
  p.caption = caption;
  p.text = MessageText(text);
  p.buttons = buttons;
  p.icon = icon;
  p.defaultAnswer = defaultAnswer;
  return CurrentPrompter().Ask(p);
}

Answer DefaultAnswerOf(const Prompt& prompt) {
  if (prompt.defaultAnswer != mrNone) return prompt.defaultAnswer;
  switch (prompt.buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel:
      return mrOk;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
      return mrYes;
    case Buttons::RetryCancel:
      return mrRetry;
    case Buttons::AbortRetryIgnore:
      return mrAbort;
  }
  return mrOk;
}

ScriptedPrompter::ScriptedPrompter() {
  previous_ = SetPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
  SetPrompter(previous_);
}

void ScriptedPrompter::Expect(const std::string& textPart, Answer answer) {
  expected_.push_back({textPart, answer});
}

Answer ScriptedPrompter::Ask(const Prompt& prompt) {
  shown_.push_back(prompt);
  if (expected_.empty()) {
    ++unexpected_;
    return DefaultAnswerOf(prompt);
  }
  const Expectation e = expected_.front();
  expected_.pop_front();
  if (!e.textPart.empty() && prompt.text.find(e.textPart) == std::string::npos)
    mismatches_.push_back("expected a prompt containing \"" + e.textPart + "\", got \"" + prompt.text + "\"");
  return e.answer;
}

}  // namespace platform
