#pragma once
// The main window's first show, settled before a test acts on it. The show starts the window's
// start timer, which tells what the settings store cannot keep and, on an empty catalogue, asks the
// welcome question. A test that acts at once races it: on a loaded machine the timer fires inside
// whatever event loop the test runs next (a scan, a modal form, a message box), on whatever the
// catalogue holds by then. So every fixture shows the main window through ShowSettled.
#include <gtest/gtest.h>

#include <QTimer>
#include <optional>
#include <string>

#include "TestEnv.h"
#include "app/Main.h"
#include "platform/Prompts.h"

namespace teststart {

// What the welcome question says, for a script that expects it.
inline constexpr char kWelcome[] = "Your database is currently empty";

enum class Welcome {
  Declined,  // answered No here, out of sight of the test's own script
  Scripted,  // answered by the test's own script, like any other prompt
};

// Answers the welcome question No for its lifetime; every other prompt goes to the prompter it
// stands in front of.
class DeclineWelcome : public platform::Prompter {
 public:
  DeclineWelcome() : previous_(platform::SetPrompter(this)) {}
  ~DeclineWelcome() override { platform::SetPrompter(previous_); }
  DeclineWelcome(const DeclineWelcome&) = delete;
  DeclineWelcome& operator=(const DeclineWelcome&) = delete;

  platform::Answer Ask(const platform::Prompt& prompt) override {
    if (prompt.text.find(kWelcome) != std::string::npos) return platform::mrNo;
    // The one the test installed, or the default one when there was none.
    platform::SetPrompter(previous_);
    const platform::Answer answer = platform::CurrentPrompter().Ask(prompt);
    platform::SetPrompter(this);
    return answer;
  }

 private:
  platform::Prompter* previous_;
};

// Shows the window and lets its start settle: returns once the start timer has fired and what it
// asked was answered (bounded generously; a start that never settles fails the test).
inline void ShowSettled(TMainWin& window, Welcome welcome = Welcome::Declined) {
  std::optional<DeclineWelcome> decline;
  if (welcome == Welcome::Declined) decline.emplace();
  window.Show();
  EXPECT_TRUE(testenv::PumpUntil([&] { return !window.StartTimer->isActive(); }))
      << "the main window's start timer had not fired 30 s after its first show";
}

}  // namespace teststart
