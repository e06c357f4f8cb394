#include "ScriptedUi.h"

#include <gtest/gtest.h>

#include <exception>

#include "classlib/Forms.h"

namespace testui {

namespace {
void Fail(const std::string& what) {
  ADD_FAILURE() << what;
}
}  // namespace

ScriptedUi::ScriptedUi() : dialogs(Fail), modals(Fail) {}

ScriptedUi::~ScriptedUi() {
  std::string shown;
  for (const auto& p : prompts.Shown()) shown += "\n  " + p.caption + ": " + p.text;
  EXPECT_EQ(prompts.Unexpected(), 0u) << "prompts shown without a script:" << shown;
  for (const auto& m : prompts.Mismatches()) ADD_FAILURE() << "prompt mismatch: " << m;
  EXPECT_EQ(prompts.Pending(), 0u) << "scripted prompts never shown";
  EXPECT_EQ(dialogs.Pending(), 0u) << "scripted dialogs never opened";
  EXPECT_EQ(modals.Pending(), 0u) << "scripted modal forms never shown";
}

ShownExceptions::ShownExceptions() {
  classlib::Application().OnException = [this](QObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      messages.push_back(ex.what());
    } catch (...) {
      messages.push_back("?");
    }
  };
}

ShownExceptions::~ShownExceptions() {
  classlib::Application().OnException = nullptr;
}

}  // namespace testui
