#pragma once
// Every message box goes through one prompter, so that code without widgets can ask, and tests
// can answer from a script instead of waiting for a person.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };

// The answers carry the class library's modal-result numbers.
enum Answer : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

struct Prompt {
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  Answer defaultAnswer = mrNone;  // mrNone: the first button
  // Shown on request, in an area of its own that scrolls: what a short text only sums up. Never cut.
  std::string detail;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual Answer Ask(const Prompt& prompt) = 0;
};

// The installed prompter; until a window layer installs its own, one that prints to stderr and
// answers the default button.
Prompter& CurrentPrompter();
// Installs a prompter (nullptr restores the stderr one); returns the previous.
Prompter* SetPrompter(Prompter* prompter);

// Every message shows at most this many characters. A longer one keeps its start and its end around
// one "\u2026", so that what it says about a long name stays.
constexpr size_t kMaxMessageChars = 1023;
std::string MessageText(std::string_view text);

// Shows the text cut by MessageText; callers never cut it themselves.
Answer ShowMessage(const std::string& caption, const std::string& text, Buttons buttons = Buttons::Ok,
                   Icon icon = Icon::None, Answer defaultAnswer = mrNone);
// The same with a detail area holding `detail` whole.
Answer ShowDetailedMessage(const std::string& caption, const std::string& text, const std::string& detail,
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// A message that names entries (files, commands, tracks), each whole with what befell it, one a
// line: the text names the first few under its heading, each whole or not at all, then how many it
// leaves out (or, when not even the first fits, how many there are); the details name every one.
// An entry never shares a line with another, nor is cut: line breaks inside an entry become spaces.
struct ListMessage {
  std::string text;
  std::string detail;  // empty when the text names every entry
};
// The most entries the text names before it counts the rest; fewer where they would not fit whole.
constexpr size_t kListedEntries = 5;
// `heading` stands above the entries (empty: none), `after` follows them as it is given.
ListMessage EntryListMessage(std::string_view heading, const std::vector<std::string>& entries,
                             std::string_view after = {});
Answer ShowListMessage(const std::string& caption, const ListMessage& message, Buttons buttons = Buttons::Ok,
                       Icon icon = Icon::None, Answer defaultAnswer = mrNone);

// The default answer of a prompt: its defaultAnswer, or the first of its buttons.
Answer DefaultAnswerOf(const Prompt& prompt);

// A prompter for tests: answers from a queue of expectations and records every prompt shown.
// A prompt with no expectation left is recorded, answered by its default and counted as unexpected.
class ScriptedPrompter : public Prompter {
 public:
  ScriptedPrompter();            // installs itself
  ~ScriptedPrompter() override;  // restores the previous prompter
  // Expects a prompt whose text contains `textPart` (empty: any text) and answers it.
  void Expect(const std::string& textPart, Answer answer);
  // The same, and while the prompt is up (before it is answered) runs `whileShown`: what happens
  // meanwhile, as under a real box's own event loop.
  void Expect(const std::string& textPart, Answer answer, std::function<void()> whileShown);
  Answer Ask(const Prompt& prompt) override;
  const std::vector<Prompt>& Shown() const { return shown_; }
  size_t Unexpected() const { return unexpected_; }
  size_t Pending() const { return expected_.size(); }
  const std::vector<std::string>& Mismatches() const { return mismatches_; }

 private:
  struct Expectation {
    std::string textPart;
    Answer answer;
    std::function<void()> whileShown;
  };
  std::deque<Expectation> expected_;
  std::vector<Prompt> shown_;
  std::vector<std::string> mismatches_;
  size_t unexpected_ = 0;
  Prompter* previous_ = nullptr;
};

}  // namespace platform
