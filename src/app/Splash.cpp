/*
 * The splash window: frameless, kept on top, fixed at 354 by 204, with a picture painted in code.
 * A single-shot 3-second timer closes it, and an event filter on the whole application closes it
 * as soon as a modal window is shown. FormClose stops the timer, removes the filter and sets
 * caFree, so the window goes once it has closed.
 */
#include "app/Splash.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

TSplashWin::TSplashWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("SplashWin"));
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(354, 204);
  // Fixed size keeps the 2-pixel frame around the picture: 2 + 350 + 2 = 354 and 2 + 200 + 2 =
  // 204.
  setFixedSize(354, 204);

  Panel1 = new classlib::TPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 354, 204);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setLineWidth(1);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(Picture());
  Image1->setGeometry(2, 2, 350, 200);

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  // 3000 ms, single shot: it fires once, and TimerTimer closes the window.
  Timer->setInterval(3000);
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, this, [this] { classlib::Guarded(this, [&] { TimerTimer(Timer); }); });

  OnClose = [this](QObject* sender, classlib::TCloseAction& action) { FormClose(sender, action); };
  // Installed on the application, not on this window, so it sees the Show events of every widget.
  qApp->installEventFilter(this);
}

void TSplashWin::TimerTimer(QObject*) {
  Close();
}

void TSplashWin::FormClose(QObject*, classlib::TCloseAction& action) {
  // Stopping the timer and removing the filter keeps either from reaching a window that caFree is
  // about to free.
  Timer->stop();
  qApp->removeEventFilter(this);
  action = classlib::caFree;
}

bool TSplashWin::eventFilter(QObject* watched, QEvent* event) {
  // A question shown while the splash is up would sit under it: the splash goes first.
  if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // Visible() keeps a second modal window from closing a splash that has already gone.
    if (widget->isWindow() && widget->isModal() && Visible()) Close();
  }
  // Always false, so the Show event still reaches its widget.
  return false;
}

QPixmap TSplashWin::Picture() {
  QPixmap picture(350, 200);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 200);
  sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
  sky.setColorAt(1, QColor(0x3a, 0x6e, 0xa5));
  // The pixmap starts with no defined content, and this gradient fill covers every pixel.
  p.fillRect(picture.rect(), sky);
  // A disc behind the name.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(QPoint(290, 100), 80, 80);
  p.setBrush(QColor(0x1d, 0x2b, 0x53));
  // A small disc in the sky's top colour, drawn over the centre of the faint large one.
  p.drawEllipse(QPoint(290, 100), 12, 12);
  p.setPen(Qt::white);
  QFont title = p.font();
  title.setPixelSize(44);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(24, 40, 300, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Musdex"));
  // p.font() is still the bold 44-pixel title here, hence the explicit setBold(false).
  QFont line = p.font();
  line.setPixelSize(15);
  line.setBold(false);
  p.setFont(line);
  p.drawText(QRect(26, 100, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("The catalogue of your music"));
  line.setPixelSize(12);
  p.setFont(line);
  p.drawText(QRect(26, 160, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 1.17"));
  return picture;
}
