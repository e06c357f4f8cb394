#pragma once
// "Search": the criteria that put matching tracks into the selection, and the main window's
// command that runs it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"
#include "tools/Searchcriteria.h"

class Prefs;
class ToolHost;

class TSearchWin : public classlib::TForm {
  Q_OBJECT
 public:
  TSearchWin(QWidget* owner, Prefs* settings);

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
  QLineEdit* File;
  QLineEdit* PathName;
  QLineEdit* Artist;
  QLineEdit* Title;
  QLineEdit* Album;
  QLineEdit* Year;
  QComboBox* Genre;
  QLineEdit* Comment;
  kit::TComboEdit* Category;
  classlib::TCheckBox* AddToSelection;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  void FormShow(QObject* Sender);
  void CategoryButtonClick(QObject* Sender);
  void CategoryChange(QObject* Sender);
  // What the dialog's fields ask for.
  SearchCriteria Criteria() const;

  // The category number chosen with the chooser; 0 for none.
  int CategoryID = 0;

 private:
  Prefs* Settings;
};

// The main window's Search command: the dialog, then the matching records into the selection.
void SearchClick(ToolHost& host);
// The walk behind it: every record passing the criteria is marked, the selection emptied first
// unless appending, and shown at the end.
void RunSearch(ToolHost& host, const SearchCriteria& criteria, bool append);
