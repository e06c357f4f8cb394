#include "ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <exception>

#include "WindowShot.h"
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

struct MessageBoxLook::Look {
  QTimer timer;
};

MessageBoxLook::MessageBoxLook(const std::string& shot)
    : previous_(platform::SetPrompter(&qt_)), look_(std::make_unique<Look>()) {
  // The box runs its own event loop: it is looked at and closed from there.
  look_->timer.setInterval(10);
  QObject::connect(&look_->timer, &QTimer::timeout, [this, shot] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    look_->timer.stop();
    seen = true;
    text = box->text().remove(QChar(0x200B)).toStdString();
    detail = box->detailedText().toStdString();
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();  // "Show Details..."
    QApplication::processEvents();
    if (auto* area = box->findChild<QTextEdit*>())
      scrolls = area->isVisible() && area->verticalScrollBar()->maximum() > 0;
    testshot::Save(box, shot);
    box->accept();
  });
  look_->timer.start();
}

MessageBoxLook::~MessageBoxLook() {
  platform::SetPrompter(previous_);
}

}  // namespace testui
