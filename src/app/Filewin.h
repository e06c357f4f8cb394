#pragma once
// "Add file": one file to add, a description of its medium and whether its tags are read. The file
// dialog opens by itself once the dialog shows; cancelling it closes the dialog.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"

class TFileWin : public classlib::TForm {
  Q_OBJECT
 public:
  // pattern: the scan pattern, the file dialog's filter of "User files".
  TFileWin(QWidget* owner, const std::string& pattern);

  QLabel* Label2;
  kit::TFilenameEdit* File;
  QLabel* Label1;
  QLineEdit* PathName;
  classlib::TCheckBox* ID3;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;
  QTimer* Timer;

  void FormShow(QObject* Sender);
  void TimerTimer(QObject* Sender);
  void FileChange(QObject* Sender);
  void FormDestroy(QObject* Sender);
};

class TMainWin;
// The main window's Add file command: the dialog, then the file added on OK.
void AddFileCommand(TMainWin& win);
