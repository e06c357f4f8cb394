#pragma once
// Scripted answers for every prompt, dialog and modal run of a test. Anything unscripted fails the
// test (and is answered by Cancel or the default button) instead of waiting for a person; every
// scripted answer must have been used by the end of the scope.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Dialogs.h"
#include "platform/Prompts.h"

class QWidget;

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
// (without the break opportunities of long names), its details and whether they scroll once shown,
// and whether the box, grown by them, is on the screen whole. A picture of it, details shown, is
// saved as `shot`; then it is closed. `place` may move the box before its details are shown.
class MessageBoxLook {
 public:
  explicit MessageBoxLook(const std::string& shot, std::function<void(QWidget& box)> place = {});
  ~MessageBoxLook();
  MessageBoxLook(const MessageBoxLook&) = delete;
  MessageBoxLook& operator=(const MessageBoxLook&) = delete;

  bool seen = false;
  std::string text, detail;
  bool scrolls = false;
  bool fits = false;          // the box with its frame within the screen's available area
  std::string grown;          // where it was then and the screen's area, when it did not fit
  int detailsHeight = 0;      // the room the details got
  int detailsFullHeight = 0;  // the room the box gives them by itself

 private:
  struct Look;
  classlib::QtPrompter qt_;
  platform::Prompter* previous_;
  std::unique_ptr<Look> look_;
};

}  // namespace testui
