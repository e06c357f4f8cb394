/*
 * Builds a fixed-size about dialog with a framed logo, version and notice labels, a homepage label
 * styled as a link, credits and one OK button. Labels have no click signal, so the logo and the
 * homepage label pass their mouse events through this form's eventFilter, which turns a
 * left-button release into a handler that opens a page. The logo is painted in code when the form
 * is built.
 */
#include "app/About.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <string>

#include "catalogue/Exportmanager.h"
#include "platform/ShellOpener.h"

namespace {

// Each label is a child of parent, so Qt deletes it with the form; the caller keeps the returned
// pointer in its field.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect where, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(where);
  label->setWordWrap(wrap);
  return label;
}

}  // namespace

TAboutWin::TAboutWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("AboutWin"));
  SetCaption(QStringLiteral("About - Musdex"));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetBorderIcons(0);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(306, 250);

  Panel2 = new classlib::TPanel(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  // The panel is 68 pixels square and the image sits 2 pixels in, so the 64 by 64 logo fills its
  // inside exactly.
  Panel2->setGeometry(8, 8, 68, 68);
  Panel2->setFrameShadow(QFrame::Sunken);
  Image2 = new QLabel(Panel2);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setPixmap(Logo());
  Image2->setAlignment(Qt::AlignCenter);
  Image2->setGeometry(2, 2, 64, 64);
  Image2->setCursor(Qt::PointingHandCursor);
  // Without this filter a click on the label would reach nothing; eventFilter turns it into
  // Image2Click.
  Image2->installEventFilter(this);

  // Built from its parts, this gives "v1.17".
  const std::string version = "Musdex v" + std::to_string(1) + "." + std::to_string(17);
  Version = MakeLabel(
      this, "Version",
      QString::fromStdString(version) + QString::fromUtf8("\n\u00a9 VodAvireved. All rights reserved."),
      {86, 18, 212, 40});
  Label1 = MakeLabel(this, "Label1",
                     QStringLiteral("Visit the website for news, updates and other great software"),
                     {8, 84, 290, 32}, true);
  Homepage = MakeLabel(this, "Homepage", QString::fromLatin1(MakerHomePage), {8, 116, 290, 16});
  Homepage->setCursor(Qt::PointingHandCursor);
  QFont link = Homepage->font();
  link.setUnderline(true);
  Homepage->setFont(link);
  // Changing WindowText in this label's own palette turns only its text blue.
  QPalette linkColours = Homepage->palette();
  linkColours.setColor(QPalette::WindowText, Qt::blue);
  Homepage->setPalette(linkColours);
  Homepage->installEventFilter(this);

  Label3 = MakeLabel(this, "Label3", QStringLiteral("Programmer:"), {8, 140, 110, 16});
  Label5 = MakeLabel(this, "Label5", QStringLiteral("The Musdex developers"), {120, 140, 178, 16});
  Label4 =
      MakeLabel(this, "Label4", QStringLiteral("Suggestions, design ideas, nagging:"), {8, 158, 290, 16});
  Label6 = MakeLabel(this, "Label6", QStringLiteral("Everyone who wrote in with a wish or a fault"),
                     {8, 174, 290, 16}, true);
  Label7 =
      MakeLabel(this, "Label7",
                QStringLiteral("Amazon and CDDB are trademarks of their owners, who have no part in Musdex."),
                {8, 192, 290, 30}, true);
  QFont small = Label7->font();
  // The size is scaled from the current font, so a 10-point font becomes 8.5 points.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  Label7->setFont(small);

  Ok = new QPushButton(QStringLiteral("OK"), this);
  Ok->setObjectName(QStringLiteral("Ok"));
  Ok->setGeometry(113, 224, 80, 22);
  // OK is both the default and the cancel button, so Enter and Escape each close the box with
  // mrOk.
  SetDefaultButton(Ok);
  SetCancelButton(Ok);
  SetButtonModalResult(Ok, classlib::mrOk);

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TAboutWin::FormShow(QObject*) {
  // The check keeps a second showing from adding the suffix twice.
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
}

void TAboutWin::HomepageClick(QObject*) {
  platform::ShellOpenOrTell(MakerHomePage);
}

void TAboutWin::Image2Click(QObject*) {
  platform::ShellOpenOrTell(ProductPage);
}

bool TAboutWin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Homepage) classlib::Guarded(this, [&] { HomepageClick(Homepage); });
    if (watched == Image2) classlib::Guarded(this, [&] { Image2Click(Image2); });
  }
  // Every event still goes to the base filter and its answer is returned, so handling a click here
  // does not consume it.
  return classlib::TForm::eventFilter(watched, event);
}

// The logo is a dark 64-pixel square with a lighter disc of radius 28, a dark centre hole of
// radius 6 and a bold white 26-pixel letter centred over them.
QPixmap TAboutWin::Logo() {
  QPixmap logo(64, 64);
  logo.fill(QColor(0x1d, 0x2b, 0x53));
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3a, 0x6e, 0xa5));
  p.drawEllipse(QPoint(32, 32), 28, 28);
  p.setBrush(QColor(0x1d, 0x2b, 0x53));
  p.drawEllipse(QPoint(32, 32), 6, 6);
  p.setPen(Qt::white);
  QFont letter = p.font();
  letter.setPixelSize(26);
  letter.setBold(true);
  p.setFont(letter);
  p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("M"));
  return logo;
}
