#pragma once
// Scripted answers for every prompt, dialog and modal run of a test. Anything unscripted fails the
// test (and is answered by Cancel or the default button) instead of waiting for a person; every
// scripted answer must have been used by the end of the scope.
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

}  // namespace testui
