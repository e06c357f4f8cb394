#pragma once
// The two finders of the main window's Database menu: tracks that agree on chosen fields, and
// tracks with long file names. Each asks its inputs in a small dialog that remembers them.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/KitSpin.h"
#include "kit/Placemnt.h"

class ToolHost;

class TFindDupesWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TFindDupesWin(QWidget* owner);

  QGroupBox* GroupBox1;
  classlib::TCheckBox *File, *Artist, *Title, *Album, *Year, *Genre, *Comment, *Track, *Bitrate, *Length;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;
  kit::TFormStorage* FormStorage1;

  void FormShow(QObject* Sender);
  // The ticked boxes as DupeField bits.
  unsigned Fields() const;
};

class TFindLongNamesWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TFindLongNamesWin(QWidget* owner);

  QLabel* Label1;
  kit::TKitSpinEdit* Len;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;
  kit::TFormStorage* FormStorage1;

  void FormShow(QObject* Sender);
  // The limit: the value truncated towards zero.
  int Limit() const;

 private:
  void FitToTexts();
};

// The client width a window needs for the window manager to show its whole title.
int TitleRoom(const QWidget& window);

// The main window's two commands: the dialog, then the found records into the selection.
void FindDuplicatesClick(ToolHost& host);
void FindlongfilenamesClick(ToolHost& host);
// The walks behind them: the selection emptied, the found records marked, the selection shown.
void RunFindDuplicates(ToolHost& host, unsigned fields);
void RunFindLongNames(ToolHost& host, int limit);
