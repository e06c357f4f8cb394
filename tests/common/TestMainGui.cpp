#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "TestEnv.h"

namespace {

// A modal window that nobody scripted would wait for a person until the test's time-out; end the
// test sooner instead, naming the window. The bound only ends a test that would hang: a scripted
// modal that works for a while on a loaded machine stays far below it.
void WatchForStrandedModals(QApplication& app) {
  auto* timer = new QTimer(&app);
  auto since = std::make_shared<std::chrono::steady_clock::time_point>();
  auto watched = std::make_shared<QWidget*>(nullptr);
  QObject::connect(timer, &QTimer::timeout, [since, watched] {
    QWidget* modal = QApplication::activeModalWidget();
    const auto now = std::chrono::steady_clock::now();
    if (modal != *watched) {
      *watched = modal;
      *since = now;
      return;
    }
    if (modal && now - *since > std::chrono::seconds(120)) {
      std::fprintf(stderr, "A modal window was left open with no scripted answer: \"%s\" (%s)\n",
                   modal->windowTitle().toUtf8().constData(), modal->metaObject()->className());
      std::_Exit(3);
    }
  });
  timer->start(250);
}

}  // namespace

// Fontconfig loses a block of its configuration where the configuration folder's path is long (about
// 93 bytes and more), inside the library, whose symbols Debian strips: told to LeakSanitizer by the
// library's name, so that a long TMPDIR cannot fail a test while every leak of ours is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  testenv::Isolate();
  QApplication app(argc, argv);
  WatchForStrandedModals(app);
  ::testing::InitGoogleTest(&argc, argv);
  testenv::GuardEachTest();
  return RUN_ALL_TESTS();
}
