#pragma once
// "Remove record?": the question asked once per track while tracks are removed from the catalogue
// or deleted from the disk, with Yes, Yes to All, No and Cancel. One window serves a whole removal.
#include <QLabel>
#include <QPushButton>

#include "classlib/Forms.h"
#include "forms/QorTForm.h"

class TAskRemoveWin : public classlib::TForm {
  Q_OBJECT
 public:
  // Ask's answers.
  static constexpr int arYesToAll = 0, arYes = 1, arCancel = 2, arNo = 3;

  explicit TAskRemoveWin(QWidget* owner);

  QLabel* Msg;
  QPushButton* Yes;
  QPushButton* YesAll;
  QPushButton* No;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  // Shows the question (Msg's text) modally: arYesToAll, arYes, arCancel or arNo. Every way out
  // other than the three answering buttons (Cancel, Escape, the close box) answers arCancel.
  int Ask();
  // Sizes the box to show the whole of Msg's text; Ask does it before each question.
  void FitQuestion();

  void FormShow(QObject* sender);
  void RemoveClick(QObject* sender);
  void YesAllClick(QObject* sender);
  void NoClick(QObject* sender);
  void CancelClick(QObject* sender);

 private:
  int Answer = arCancel;
};
