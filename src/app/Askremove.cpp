/*
 * Asks whether to remove a record, offering Yes, Yes to All, No and Cancel. The caller puts the
 * question in Msg and calls Ask, which resets Answer, grows the box to fit the text, runs it
 * modally and returns Answer. Each button's click handler sets Answer before the button's modal
 * result closes the form, so Answer and not the modal result tells Yes from Yes to All.
 */
#include "app/Askremove.h"

#include <QFontMetrics>
#include <algorithm>

#include "classlib/Dialogs.h"
#include "platform/Prompts.h"

namespace {

// These are the message area's base size; FitQuestion grows the height from kMsgHeight.
constexpr int kMsgWidth = 389, kMsgHeight = 42;

}  // namespace

TAskRemoveWin::TAskRemoveWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("AskRemoveWin"));
  SetCaption(QString::fromUtf8("Remove record?\u00a7121"));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(405, 86);

  Msg = new QLabel(this);
  Msg->setObjectName(QStringLiteral("Msg"));
  Msg->setGeometry(8, 6, kMsgWidth, kMsgHeight);
  Msg->setAlignment(Qt::AlignCenter);
  Msg->setWordWrap(true);

  const auto button = [this](QPushButton*& b, const char* name, const char* text, int left) {
    b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 56, 90, 24);
    // With autoDefault off, a focused button does not become the default.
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
  // Yes and Yes to All both end with mrOk, and No and Cancel with mrCancel; only Answer tells the
  // pair apart.
  answer(YesAll, &TAskRemoveWin::YesAllClick, classlib::mrOk);
  answer(No, &TAskRemoveWin::NoClick, classlib::mrCancel);
  answer(Cancel, &TAskRemoveWin::CancelClick, classlib::mrCancel);

  setTabOrder(Cancel, Yes);
  setTabOrder(Yes, YesAll);
  setTabOrder(YesAll, No);
  // Focus starts on Cancel even though Yes is the default button.
  SetActiveControl(Cancel);

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TAskRemoveWin::FitQuestion() {
  // The whole question shows, however long the file name: the box grows downwards for it.
  const QString question = QString::fromStdString(platform::MessageText(Msg->text().toStdString()));
  Msg->setText(classlib::BreakableText(question, Msg->fontMetrics(), kMsgWidth));
  // If the wrapped text needs 70 pixels, extra is 28: the message becomes 70 high, the buttons
  // move to 84 and the client height to 114. Shorter text never shrinks the box below its base
  // size.
  const int extra = std::max(0, Msg->heightForWidth(kMsgWidth) - kMsgHeight);
  Msg->setGeometry(8, 6, kMsgWidth, kMsgHeight + extra);
  for (QPushButton* b : {Yes, YesAll, No, Cancel}) b->move(b->x(), 56 + extra);
  SetClientSize(405, 86 + extra);
}

int TAskRemoveWin::Ask() {
  // An answer from an earlier question must not carry over to a close box.
  Answer = arCancel;
  // FitQuestion reads the text already in Msg, so the caller must set it before Ask.
  FitQuestion();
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
