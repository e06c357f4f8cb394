#pragma once
// "Options": the columns of the track lists and of exports, the user's category tree, the scan
// pattern, the player's commands, the double-click action and the lists' font. Edits a copy of the
// column lists and writes everything back on OK; the category tree is edited on the settings' own
// categories, and Cancel puts them back as they were.
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"
#include "kit/ToolEdit.h"

class Prefs;
struct CategoryNode;
struct ListHead;
struct ListFontSpec;

// A list of columns that can be reordered by dragging its own items (the shown columns).
class TColumnList : public QListWidget {
  Q_OBJECT
 public:
  explicit TColumnList(QWidget* parent);
  std::function<void(QObject* Sender, QObject* Source, bool& Accept)> OnDragOver;
  std::function<void(QObject* Sender, QObject* Source, int X, int Y)> OnDragDrop;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void AcceptDrag(QDropEvent* event);
};

class TPrefsWin : public classlib::TForm {
  Q_OBJECT
 public:
  TPrefsWin(QWidget* owner, Prefs* settings);
  ~TPrefsWin() override;

  QTabWidget* Pages;
  QWidget *ColumnsPage, *CategoriesPage, *MiscPage;
  QTabWidget* ColumnPages;
  QWidget *ColDisplayPage, *ColExportPage;
  QLabel *Label1, *Label2, *Label3, *Label4;
  QListWidget *AvailCol, *ExAvailCol;
  TColumnList *ShownCol, *ExShownCol;
  QPushButton *AddOne, *AddAll, *RemOne, *RemAll, *ExAddOne, *ExAddAll, *ExRemOne, *ExRemAll;
  classlib::TCheckBox* AutoResizeCol;
  QTreeWidget* Categories;
  QLineEdit* CatName;
  QPushButton *CatAdd, *CatRem;
  QLabel *Label5, *Label6, *Label7, *Label8;
  QLineEdit* Pattern;
  QComboBox* DCAction;
  QGroupBox* WinampBox;
  kit::TFilenameEdit* WinampPlay;
  kit::TFilenameEdit* WinampEnqueue;
  QPushButton* ListFont;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void AddOneClick(QObject* Sender);
  void AddAllClick(QObject* Sender);
  void RemOneClick(QObject* Sender);
  void RemAllClick(QObject* Sender);
  void ShownColDragOver(QObject* Sender, QObject* Source, bool& Accept);
  void ShownColDragDrop(QObject* Sender, QObject* Source, int X, int Y);
  void CategoriesClick(QObject* Sender);
  void CatNameChange(QObject* Sender);
  void CatAddClick(QObject* Sender);
  void CatRemClick(QObject* Sender);
  void AddCategoryNodes(QTreeWidget* Tree, QTreeWidgetItem* Parent, ListHead* List);
  void RebuildCategories(ListHead* List, QTreeWidgetItem* Node, bool Accept, int Depth);
  void ListFontClick(QObject* Sender);
  void OkClick(QObject* Sender);
  void FormDestroy(QObject* Sender);

  // The font the font dialog shows and, after OK there, gives; the lists take it on OK only when
  // the font dialog chose it.
  QFont FontDlgFont;
  bool FontChosen = false;
  static CategoryNode* CategoryOf(const QTreeWidgetItem* item);

 private:
  // The lists of the page a column button belongs to.
  void ListsOf(QObject* sender, QListWidget*& avail, QListWidget*& shown) const;
  void RememberNames(ListHead* list);

  Prefs* Settings;
  std::vector<CategoryNode*> added_;                 // made here; freed unless OK accepted them
  std::map<CategoryNode*, std::string> savedNames_;  // the names before this window, for Cancel
  bool accepted_ = false;
};

// The settings' list font from a font of this system, and back.
ListFontSpec ListFontSpecOf(const QFont& font, const ListFontSpec& before);

// Installs the options window as the settings' editor (Prefs::Edit runs it).
void InstallPrefsWindow();

class TMainWin;
// The main window's Options command: the window, then the settings saved and applied to the lists.
void OptionsCommand(TMainWin& win);
