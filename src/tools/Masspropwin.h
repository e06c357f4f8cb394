#pragma once
// "Properties" of several tracks at once: a field whose box is ticked is written to every track on
// OK, an unticked one is left alone. A field starts ticked with the common value only when all
// tracks agree on it.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"

class DBRecord;
class Prefs;

class TMassPropWin : public classlib::TForm {
  Q_OBJECT
 public:
  TMassPropWin(QWidget* owner, Prefs* settings);

  classlib::TCheckBox *DoPathLabel, *DoArtist, *DoTitle, *DoAlbum, *DoTrack, *DoYear, *DoGenre, *DoComment,
      *DoCategory;
  QLineEdit* PathName;
  QLineEdit* Artist;
  QLineEdit* Title;
  QLineEdit* Album;
  QLineEdit* Track;
  QLineEdit* Year;
  QComboBox* Genre;
  QPlainTextEdit* Comment;
  kit::TComboEdit* Category;
  QPushButton* RemoveID3;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  // Compares the record with those added before and fills or disables each field; then keeps it.
  void AddRecord(DBRecord* record);
  DBRecord* GetRecord(int index) const;
  int RecordCount() const { return static_cast<int>(Records.size()); }
  void FormShow(QObject* Sender);
  void FillGenres();
  // Each box enables its control exactly when it is ticked.
  void DoFieldClick(QObject* Sender);
  void CategoryButtonClick(QObject* Sender);
  void CategoryChange(QObject* Sender);
  void OkClick(QObject* Sender);
  void RemoveID3Click(QObject* Sender);

  std::string CommonGenre;
  int CommonCategory = -1;
  // Remove tag changed files of the tracks: their records took the files' new sizes and times,
  // whatever button closes the dialog.
  bool FilesChanged = false;

 private:
  // The field of a box: untick it, disable its control, empty its text.
  void DisableField(classlib::TCheckBox* box);
  QWidget* ControlOf(const classlib::TCheckBox* box) const;

  Prefs* Settings;
  std::vector<DBRecord*> Records;
};
