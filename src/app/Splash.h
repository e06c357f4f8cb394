#pragma once
// The borderless picture shown while the program starts. The main window shows it first thing and
// starts its timer once the catalogue is shown; it then closes itself 3 seconds later and goes.
// It never covers a question: it closes as soon as any modal window or message box appears.
#include <QLabel>
#include <QTimer>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

class TSplashWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TSplashWin(QWidget* owner);

  classlib::TPanel* Panel1;
  QLabel* Image1;
  QTimer* Timer;

  void TimerTimer(QObject* sender);
  void FormClose(QObject* sender, classlib::TCloseAction& action);

  // The 350 by 200 picture.
  static QPixmap Picture();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
