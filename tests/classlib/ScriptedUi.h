#pragma once
// Scripted answers for every prompt, dialog and modal run of a test. Anything unscripted fails the
// test (and is answered by Cancel or the default button) instead of waiting for a person; every
// scripted answer must have been used by the end of the scope.
#include <memory>
#include <string>
#include <vector>

#include "classlib/Dialogs.h"
#include "platform/Prompts.h"

namespace testui {

class ScriptedUi {
 public:
  ScriptedUi();
  ~ScriptedUi();
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  platform::ScriptedPrompter prompts;
  classlib::ScriptedDialogs dialogs;
  classlib::ScriptedModalRunner modals;
};

// Keeps the messages of the exceptions that reach the application's display, for the scope.
class ShownExceptions {
 public:
  ShownExceptions();
  ~ShownExceptions();
  ShownExceptions(const ShownExceptions&) = delete;
  ShownExceptions& operator=(const ShownExceptions&) = delete;

  std::vector<std::string> messages;
};

// The program's own message boxes for the scope, the first looked at from its event loop: its text
// (without the break opportunities of long names), its details and whether they scroll once shown.
// A picture of it, details shown, is saved as `shot`; then it is closed.
class MessageBoxLook {
 public:
  explicit MessageBoxLook(const std::string& shot);
  ~MessageBoxLook();
  MessageBoxLook(const MessageBoxLook&) = delete;
  MessageBoxLook& operator=(const MessageBoxLook&) = delete;

  bool seen = false;
  std::string text, detail;
  bool scrolls = false;

 private:
  struct Look;
  classlib::QtPrompter qt_;
  platform::Prompter* previous_;
  std::unique_ptr<Look> look_;
};

}  // namespace testui
