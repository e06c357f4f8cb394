#include "app/Askremove.h"

TAskRemoveWin::TAskRemoveWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("AskRemoveWin"));
  SetCaption(QString::fromUtf8("Remove record?\u00a7121"));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(405, 86);

  Msg = new QLabel(this);
  Msg->setObjectName(QStringLiteral("Msg"));
  Msg->setGeometry(8, 6, 389, 42);
  Msg->setAlignment(Qt::AlignCenter);
  Msg->setWordWrap(true);

  const auto button = [this](QPushButton*& b, const char* name, const char* text, int left) {
    b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 56, 90, 24);
    b->setAutoDefault(false);
  };
  button(Yes, "Yes", "Yes\u00a7118", 10);
  button(YesAll, "YesAll", "Yes to All\u00a7119", 108);
  button(No, "No", "No\u00a7120", 206);
  button(Cancel, "Cancel", "Cancel\u00a723", 304);
  SetDefaultButton(Yes);
  SetCancelButton(Cancel);

  // Each answer is set before the button's modal result ends the question.
  const auto answer = [this](QPushButton* b, void (TAskRemoveWin::*handler)(QObject*), int result) {
    connect(b, &QPushButton::clicked, this,
            [this, b, handler] { classlib::Guarded(this, [&] { (this->*handler)(b); }); });
    SetButtonModalResult(b, result);
  };
  answer(Yes, &TAskRemoveWin::RemoveClick, classlib::mrOk);
  answer(YesAll, &TAskRemoveWin::YesAllClick, classlib::mrOk);
  answer(No, &TAskRemoveWin::NoClick, classlib::mrCancel);
  answer(Cancel, &TAskRemoveWin::CancelClick, classlib::mrCancel);

  setTabOrder(Cancel, Yes);
  setTabOrder(Yes, YesAll);
  setTabOrder(YesAll, No);
  SetActiveControl(Cancel);

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

int TAskRemoveWin::Ask() {
  // An answer from an earlier question must not carry over to a close box.
  Answer = arCancel;
  ShowModal();
  return Answer;
}

void TAskRemoveWin::FormShow(QObject*) {
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
}

void TAskRemoveWin::RemoveClick(QObject*) {
  Answer = arYes;
}

void TAskRemoveWin::YesAllClick(QObject*) {
  Answer = arYesToAll;
}

void TAskRemoveWin::NoClick(QObject*) {
  Answer = arNo;
}

void TAskRemoveWin::CancelClick(QObject*) {
  Answer = arCancel;
}
