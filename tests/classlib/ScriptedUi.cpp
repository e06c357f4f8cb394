/*
 * Test helpers that answer or watch the program's user interface. ScriptedUi bundles scripted
 * prompts, dialogs and modal runs, whose misuse is reported as a non-fatal test failure; its
 * destructor fails the test for any unscripted prompt or any unused script. ShownExceptions hooks
 * the application's exception handler for its lifetime and keeps each message. MessageBoxLook
 * installs a Qt prompter, then polls every 10 ms from inside the modal loop of the first message
 * box. It records that box's text, details, size and fit, saves a picture and closes the box.
 */
#include "ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <exception>

#include "TestEnv.h"
#include "WindowShot.h"
#include "classlib/Forms.h"

namespace testui {

namespace {
// Non-fatal, so a test with an unscripted dialog goes on and reports everything it finds.
void Fail(const std::string& what) {
  ADD_FAILURE() << what;
}
}  // namespace

ScriptedUi::ScriptedUi() : dialogs(Fail), modals(Fail) {}

ScriptedUi::~ScriptedUi() {
  std::string shown;
  // Lists every prompt that was shown, with caption and text, so an unexpected one can be
  // identified from the failure message.
  for (const auto& p : prompts.Shown()) shown += "\n  " + p.caption + ": " + p.text;
  EXPECT_EQ(prompts.Unexpected(), 0u) << "prompts shown without a script:" << shown;
  for (const auto& m : prompts.Mismatches()) ADD_FAILURE() << "prompt mismatch: " << m;
  EXPECT_EQ(prompts.Pending(), 0u) << "scripted prompts never shown";
  EXPECT_EQ(dialogs.Pending(), 0u) << "scripted dialogs never opened";
  EXPECT_EQ(modals.Pending(), 0u) << "scripted modal forms never shown";
}

ShownExceptions::ShownExceptions() {
  // The exception is rethrown to reach its message. Anything not derived from std::exception is
  // recorded as "?".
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
  // Clears the handler instead of restoring an earlier one.
  classlib::Application().OnException = nullptr;
}

struct MessageBoxLook::Look {
  QTimer timer;
};

// qt_ is declared before previous_, so it is already constructed when its address is handed to
// SetPrompter.
MessageBoxLook::MessageBoxLook(const std::string& shot, std::function<void(QWidget& box)> place)
    : previous_(platform::SetPrompter(&qt_)), look_(std::make_unique<Look>()) {
  // The box runs its own event loop: it is looked at and closed from there.
  look_->timer.setInterval(10);
  // Does nothing until a QMessageBox is the active modal widget. Stopping the timer then limits
  // the inspection to that first box.
  QObject::connect(&look_->timer, &QTimer::timeout, [this, shot, place] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    look_->timer.stop();
    seen = true;
    // Strips U+200B, the zero-width spaces that let long names wrap.
    text = box->text().remove(QChar(0x200B)).toStdString();
    detail = box->detailedText().toStdString();
    if (place) {
      place(*box);
      QApplication::processEvents();
    }
    auto* area = box->findChild<QTextEdit*>();
    // Read before the details are shown: the height the box itself allows them.
    if (area) detailsFullHeight = area->maximumHeight();
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();  // "Show Details..."
    // Grown by its details, the box is fitted onto the screen again as soon as it has laid itself out.
    const auto onScreen = [box] {
      const QWindow* window = box->windowHandle();
      return window && box->screen() && box->screen()->availableGeometry().contains(window->frameGeometry());
    };
    // Waits up to 10 s for the details to appear and the frame to fit. The wait's result is not
    // checked; fits is measured again right after.
    testenv::PumpUntil([&] { return area && area->isVisible() && onScreen(); }, std::chrono::seconds(10));
    fits = onScreen();
    if (!fits && box->windowHandle()) {
      const QRect f = box->windowHandle()->frameGeometry(), a = box->screen()->availableGeometry();
      // Gives the frame and then the available area, for example "10,20 800x900 on 0,0 1920x1040".
      grown = QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                  .arg(f.x())
                  .arg(f.y())
                  .arg(f.width())
                  .arg(f.height())
                  .arg(a.x())
                  .arg(a.y())
                  .arg(a.width())
                  .arg(a.height())
                  .toStdString();
    }
    if (area) {
      scrolls = area->isVisible() && area->verticalScrollBar()->maximum() > 0;
      detailsHeight = area->height();
    }
    testshot::Save(box, shot);
    // Accepting ends the box's own event loop, so the code that showed it can continue.
    box->accept();
  });
  look_->timer.start();
}

MessageBoxLook::~MessageBoxLook() {
  // Puts back the prompter that was active before. The polling timer goes when look_ is destroyed,
  // after this body runs.
  platform::SetPrompter(previous_);
}

}  // namespace testui
