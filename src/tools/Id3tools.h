#pragma once
// "ID3 Tag tools": one of three batch operations on a chosen set of tracks, renaming and moving
// their files after their tags, filling their tags from file and folder names, or fixing their tag
// texts (or removing the tags). A modeless window that lives as long as the program.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"
#include "platform/Prompts.h"

class DBRecord;
class ToolHost;

class TID3ToolsWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TID3ToolsWin(QWidget* owner = nullptr);
  ~TID3ToolsWin() override;

  QLabel* Label1;
  QComboBox* ApplyOn;
  QTabWidget* Pages;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QPushButton* Go;
  // Rename files
  QLabel* Label2;
  QLineEdit* RenFilename;
  QLabel* Label3;
  kit::TDirectoryEdit* RenDir;
  classlib::TCheckBox* RenSourceDir;
  QGroupBox* GroupBox1;
  // Fill tag
  QLabel* Label18;
  QComboBox* FillOrder;
  classlib::TCheckBox* FillScanDir;
  QComboBox* FillDirOrder;
  // Modify tag
  classlib::TCheckBox* ModSpace;
  classlib::TCheckBox* ModUnderscore;
  classlib::TCheckBox* ModDot;
  classlib::TCheckBox* ModCapitalize;
  classlib::TCheckBox* ModTrim;
  classlib::TCheckBox* ModReplace;
  QComboBox* ModSearch;
  QLabel* Label23;
  QComboBox* ModReplaceWith;
  classlib::TCheckBox* ModRemoveTag;
  QorTForm* QorTForm1;

  // The main window, given when it shows; the window does nothing without one.
  ToolHost* Host = nullptr;

  void FormShow(QObject* Sender);
  void FormClose(QObject* Sender, classlib::TCloseAction& Action);
  void RenSourceDirClick(QObject* Sender);
  void FillScanDirClick(QObject* Sender);
  void ModReplaceClick(QObject* Sender);
  void ModRemoveTagClick(QObject* Sender);
  void GoClick(QObject* Sender);
  void CollectScope();
  void RenameFiles();
  void FillTags();
  void ModifyTags();
  void UpdateHistory();
  void RemoveAllTags();

  // The records of the scope during one operation.
  std::vector<DBRecord*> Records;

 private:
  std::vector<DBRecord*> changed_;  // what the operation changed, for the host's refresh
  platform::ListMessage message_;   // said once the operation is over
};
