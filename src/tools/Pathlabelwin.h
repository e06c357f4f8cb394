#pragma once
// "Path label": renames a path label of the catalogue. The user picks one of the labels in use and
// types the new one; every track carrying the old label, written exactly so, gets the new one.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "forms/QorTForm.h"

class DBManager;

class TPathLabelWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TPathLabelWin(QWidget* owner);

  QLabel* Label1;
  QComboBox* Labels;
  QLabel* Label2;
  QLineEdit* NewLabel;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  void FormShow(QObject* sender);
};

// The distinct path labels of the catalogue's records in record order; labels that differ only in
// case count as one, spelt as first met. The empty label is one of them.
std::vector<std::string> CollectPathLabels(const DBManager& db);
// Gives every record whose label is exactly oldLabel the new one; returns how many changed.
int RelabelPath(DBManager& db, const std::string& oldLabel, const std::string& newLabel);

// The whole rename command short of the main window's busy state and status: asks with a
// TPathLabelWin and relabels on OK. True when the catalogue changed.
bool ModifyPathLabel(QWidget* owner, DBManager& db);
