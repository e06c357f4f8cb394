#pragma once
// "Choose a category": the user's category tree, for one choice of a category number.
#include <QPushButton>
#include <QTreeWidget>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"

struct ListHead;
struct CategoryNode;
class Prefs;

class TCatWin : public classlib::TForm {
  Q_OBJECT
 public:
  // current: the number chosen so far (0: none), selected when it names a category.
  TCatWin(QWidget* owner, int current, Prefs* settings);

  QTreeWidget* Tree;
  classlib::TPanel* PanelBottom;
  classlib::TPanel* PanelBottomRight;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  // Adds the categories of the list under the node, recursively, selecting the one numbered current.
  void AddCategoryNodes(const ListHead* list, QTreeWidgetItem* parent, int current);
  // Shows the window modally: the number of the category chosen with OK, else 0 (also for the root).
  int Choose();
  void FormShow(QObject* sender);

  // The category a tree item stands for; null for the root.
  static CategoryNode* CategoryOf(const QTreeWidgetItem* item);
};
