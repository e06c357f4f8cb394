#pragma once
// "Properties" of one track: its path, path label, tag fields and category, read afresh from the
// file's tags on request; OK stores them in the record and writes the tags to the file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "classlib/Forms.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"

class DBRecord;
class Prefs;

class TPropWin : public classlib::TForm {
  Q_OBJECT
 public:
  TPropWin(QWidget* owner, Prefs* settings, DBRecord* record);

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *TrackLabel, *Label6, *Label7, *Label8, *Label9;
  kit::TFilenameEdit* File;
  QLineEdit* PathName;
  QLineEdit* Artist;
  QLineEdit* Title;
  QLineEdit* Album;
  QLineEdit* Track;
  QLineEdit* Year;
  QComboBox* Genre;
  QPlainTextEdit* Comment;
  kit::TComboEdit* Category;
  QPushButton* ReadID3;
  QPushButton* RemoveID3;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  void FormShow(QObject* Sender);
  void FillGenres();
  void ShowRecord(const DBRecord& record);
  void ReadID3Click(QObject* Sender);
  void RemoveID3Click(QObject* Sender);
  void CategoryButtonClick(QObject* Sender);
  void CategoryChange(QObject* Sender);
  void OkClick(QObject* Sender);

  // The category number chosen; 0 for none.
  int CategoryID = 0;
  // The path the File field names.
  std::string FilePath() const;
  // Remove tag changed a file of the catalogue: its record took the file's new size and time,
  // whatever button closes the dialog.
  bool FilesChanged = false;

 private:
  Prefs* Settings;
  DBRecord* Record;
};

// The genres of the ID3v1 list sorted as a sorted list shows them, each with its index.
void FillGenreCombo(QComboBox* combo);
