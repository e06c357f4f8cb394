/*
 * Tests TKitWindowHook, which attaches to a control and runs BeforeMessage and AfterMessage
 * callbacks around the control's own handling of each event. Messages go as TMessageEvent with a
 * number and two parameters, and Target answers every one with Result 42, so a test can see
 * whether the control ran. The tests cover the order when two hooks share a control, a before-hook
 * that handles, inactive hooks, failing hooks, deletion and quit events, keys passed to a parent,
 * detaching next to other filters, attaching to the owner form and the method-table helpers.
 */
#include "kit/KitHook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedUi.h"
#include "TestEnv.h"
#include "classlib/Forms.h"

using namespace kit;

namespace {

// Message number the Logger callbacks react to; Target handles any TMessageEvent whatever its
// number.
constexpr unsigned kPing = 0x8001;

// A widget that handles the ping message itself and counts unhandled keys.
class Target : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<std::string>* log = nullptr;
  int keys = 0;

 protected:
  // The control takes every TMessageEvent: it logs, sets Result to 42 and returns true so the
  // event goes no further.
  bool event(QEvent* e) override {
    if (e->type() == TMessageEvent::EventType()) {
      auto* m = static_cast<TMessageEvent*>(e);
      if (log) log->push_back("control");
      m->Result = 42;
      return true;
    }
    return QWidget::event(e);
  }
  // Counts keys that reach this widget and accepts them so they stop here.
  void keyPressEvent(QKeyEvent* e) override {
    ++keys;
    e->accept();
  }
};

// Logs the name with the Result seen so far: r0 before the control has run, r42 after. The log is
// captured by reference and must outlive the hook.
THookMessageEvent Logger(std::vector<std::string>& log, const std::string& name, bool handle = false) {
  return [&log, name, handle](QObject*, TMessage& msg, bool& handled) {
    if (msg.Msg != kPing) return;
    log.push_back(name + " r" + std::to_string(msg.Result));
    if (handle) handled = true;
  };
}

// Sent synchronously; the returned Result is 0 when a before-hook handles the message ahead of the
// control.
intptr_t Ping(QWidget* w) {
  TMessageEvent e(kPing, 1, 2);
  QApplication::sendEvent(w, &e);
  return e.Result;
}

}  // namespace

TEST(KitHook, OrderOfHooksAndTheControl) {
  // -1 while no hook is attached.
  EXPECT_EQ(TKitWindowHook::GetHookHandle(), -1);
  std::vector<std::string> log;
  Target target;
  target.log = &log;
  TKitWindowHook first(nullptr), second(nullptr);
  first.BeforeMessage = Logger(log, "first before");
  first.AfterMessage = Logger(log, "first after");
  second.BeforeMessage = Logger(log, "second before");
  second.AfterMessage = Logger(log, "second after");
  first.SetWinControl(&target);
  second.SetWinControl(&target);
  EXPECT_NE(TKitWindowHook::GetHookHandle(), -1);
  EXPECT_EQ(Ping(&target), 42);
  // The hook attached last runs first, both before and after the control.
  EXPECT_EQ(log, (std::vector<std::string>{"second before r0", "first before r0", "control",
                                           "second after r42", "first after r42"}));

  // A before-hook that handles keeps the message from the earlier hooks, the control and every after-hook.
  log.clear();
  second.BeforeMessage = Logger(log, "second before", true);
  // second's handled flag stops first's before-hook, the control and both after-hooks, so the
  // result stays 0.
  EXPECT_EQ(Ping(&target), 0);
  EXPECT_EQ(log, std::vector<std::string>{"second before r0"});

  // Inactive hooks see nothing; the control works as before.
  log.clear();
  second.SetActive(false);
  first.SetActive(false);
  EXPECT_EQ(Ping(&target), 42);
  EXPECT_EQ(log, std::vector<std::string>{"control"});
  first.SetActive(true);
  log.clear();
  Ping(&target);
  EXPECT_EQ(log, (std::vector<std::string>{"first before r0", "control", "first after r42"}));
}

TEST(KitHook, HookFailuresGoToTheApplication) {
  std::vector<std::string> log;
  testui::ShownExceptions shown;
  Target target;
  target.log = &log;
  TKitWindowHook quiet(nullptr), failing(nullptr);
  quiet.BeforeMessage = Logger(log, "quiet");
  // Attached last, this hook runs first.
  failing.BeforeMessage = [](QObject*, TMessage& msg, bool&) {
    if (msg.Msg == kPing) throw std::runtime_error("hook failed");
  };
  quiet.SetWinControl(&target);
  failing.SetWinControl(&target);
  EXPECT_EQ(Ping(&target), 42);
  // The exception goes to the application's error display; the quiet hook and the control still
  // run and the result is 42.
  EXPECT_EQ(shown.messages, std::vector<std::string>{"hook failed"});
  EXPECT_EQ(log, (std::vector<std::string>{"quiet r0", "control"}));
}

TEST(KitHook, DestructionAndQuitAreSpecial) {
  std::vector<unsigned> seen;
  auto* target = new Target();
  QPointer<QWidget> alive(target);
  TKitWindowHook hook(nullptr);
  hook.BeforeMessage = [&](QObject*, TMessage& msg, bool& handled) {
    seen.push_back(msg.Msg);
    handled = true;  // swallows whatever it can
  };
  hook.AfterMessage = [&](QObject*, TMessage& msg, bool&) { seen.push_back(1000000 + msg.Msg); };
  hook.SetWinControl(target);
  QEvent quit(QEvent::Quit);
  QApplication::sendEvent(target, &quit);
  // Quit never reaches the hook.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unsigned(QEvent::Quit)), 0);
  target->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  // DeferredDelete reaches the before-hook once but cannot be swallowed: the widget is deleted
  // anyway, and no after-hook sees it.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unsigned(QEvent::DeferredDelete)), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1000000u + QEvent::DeferredDelete), 0);
  // The hook outlives its control, still active, and takes the next one.
  EXPECT_EQ(hook.GetWinControl(), nullptr);
  EXPECT_TRUE(hook.Active());
  Target next;
  hook.SetWinControl(&next);
  hook.BeforeMessage = nullptr;
  hook.AfterMessage = nullptr;
  EXPECT_EQ(Ping(&next), 42);
}

TEST(KitHook, KeysReachTheParentsOnce) {
  QWidget parentHolder;
  auto* parent = new Target(&parentHolder);
  auto* edit = new QLineEdit(parent);
  int before = 0, after = 0;
  TKitWindowHook hook(nullptr);
  hook.BeforeMessage = [&](QObject*, TMessage& msg, bool&) {
    if (msg.Msg == QEvent::KeyPress) ++before;
  };
  hook.AfterMessage = [&](QObject*, TMessage& msg, bool&) {
    if (msg.Msg == QEvent::KeyPress) ++after;
  };
  hook.SetWinControl(edit);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(edit, &letter);
  EXPECT_EQ(edit->text(), "a");
  // The edit takes the letter itself, so the parent sees no key.
  EXPECT_EQ(parent->keys, 0);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(edit, &f5);  // the edit passes it on to its parent
  EXPECT_EQ(parent->keys, 1);
  // The hook sees each key once before and once after, even F5, which the parent handles as well.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
}

TEST(KitHook, DetachingLeavesOtherFiltersInPlace) {
  struct Counter : QObject {
    int pings = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == TMessageEvent::EventType()) ++pings;
      return false;
    }
  } later;
  std::vector<std::string> log;
  Target target;
  TKitWindowHook hook(nullptr);
  hook.BeforeMessage = Logger(log, "hook");
  hook.SetWinControl(&target);
  target.installEventFilter(&later);
  // later is installed after the hook is attached.
  Ping(&target);  // the one event that finds the hook behind the later filter reaches that twice
  EXPECT_EQ(later.pings, 2);
  Ping(&target);
  EXPECT_EQ(later.pings, 3);
  hook.SetWinControl(nullptr);
  Ping(&target);
  // After detaching, the hook logs nothing more: two entries from the first two pings.
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(later.pings, 4);
  QApplication::processEvents();  // the spare control hook is freed later; nothing may break
  Ping(&target);
  EXPECT_EQ(later.pings, 5);
}

TEST(KitHook, OwnerFormAndMethodTables) {
  classlib::FormPtr<classlib::TForm> form(new classlib::TForm());
  form->SetName("HookForm");
  form->FinishCreate();
  TKitWindowHook* hook = new TKitWindowHook(form->Widget());
  EXPECT_FALSE(hook->IsForm());
  // ReadForm(true) attaches the hook to its owner's form widget and marks it as a form hook.
  hook->ReadForm(true);
  EXPECT_EQ(hook->GetWinControl(), form->Widget());
  EXPECT_TRUE(hook->IsForm());
  auto* other = new TKitWindowHook(form->Widget());
  other->setProperty("IsForm", true);
  EXPECT_TRUE(other->IsForm());

  // On QObject's meta-object the method-table helpers find nothing at index 1 and give null or 0.
  EXPECT_EQ(GetVirtualMethodAddress(&QObject::staticMetaObject, 1), nullptr);
  EXPECT_EQ(SetVirtualMethodAddress(&QObject::staticMetaObject, 1, nullptr), nullptr);
  EXPECT_EQ(FindVirtualMethodIndex(&QObject::staticMetaObject, nullptr), 0);
}
