#pragma once
// "Directory scan": the directory to scan, a description of its medium (the path label) and
// whether tags are read. The folder browser opens by itself once the dialog shows; cancelling it
// closes the dialog.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"

class TPathWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TPathWin(QWidget* owner);

  QLabel* Label2;
  kit::TDirectoryEdit* Directory;
  QLabel* Label1;
  QLineEdit* PathName;
  classlib::TCheckBox* ID3;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;
  QTimer* Timer;

  void FormShow(QObject* Sender);
  void TimerTimer(QObject* Sender);
  void DirectoryChange(QObject* Sender);
  void FormDestroy(QObject* Sender);
};

// The state of the read-tags box both dialogs share ("ReadID3"; ticked when nothing is stored).
bool LoadReadID3();
void StoreReadID3(bool readTags);
// What both dialogs do on showing: the edit's browse dialog opens once the dialog is up (never
// inside the show event), and afterwards the timer starts the check for a cancelled browse.
void BrowseOnceShown(classlib::TForm& form, kit::TCustomComboEdit* edit, QTimer* timer);
// The timer's check: a dialog whose edit is still empty was cancelled, and closes.
void CloseWhenNothingChosen(classlib::TForm& form, QTimer* timer, const QString& chosen);
// The timer of a dialog: disabled, 200 ms, calls the handler once started.
QTimer* CheckTimer(classlib::TForm& form, std::function<void()> handler);

// The description proposed for a directory: the label of the volume that holds it. Nothing for a
// path that is not an absolute directory that exists.
bool ProposedPathLabel(const std::string& directory, std::string& label);

class TMainWin;
// The main window's Scan directory command: the dialog, then the scan on OK.
void ScanDirectoryCommand(TMainWin& win);
