/*
 * Builds the category chooser: a tree of the Prefs category list under one root item, above a
 * panel with OK and Cancel. Each category item stores its CategoryNode's address in its user data;
 * Choose runs the window modally and maps the current item back through CategoryOf. The tree holds
 * raw addresses into settings->Categories, so that list must not change while the window is open.
 */
#include "tools/Catwin.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "catalogue/Prefs.h"
#include "forms/QorLocale.h"

TCatWin::TCatWin(QWidget* owner, int current, Prefs* settings) : classlib::TForm(owner) {
  SetName(QStringLiteral("CatWin"));
  SetCaption(QString::fromUtf8("Choose a category\u00a780"));
  resize(308, 285);

  Tree = new QTreeWidget(this);
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setHeaderHidden(true);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The chosen category stays visibly chosen while the buttons have the focus.
  QPalette colours = Tree->palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  Tree->setPalette(colours);

  PanelBottom = new classlib::TPanel(this);
  PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
  PanelBottom->setFrameShape(QFrame::NoFrame);
  PanelBottom->setFixedHeight(36);
  PanelBottomRight = new classlib::TPanel(PanelBottom);
  PanelBottomRight->setObjectName(QStringLiteral("PanelBottomRight"));
  PanelBottomRight->setFrameShape(QFrame::NoFrame);
  PanelBottomRight->setFixedSize(176, 36);

  Ok = new QPushButton(QString::fromUtf8("OK\u00a722"), PanelBottomRight);
  Ok->setObjectName(QStringLiteral("Ok"));
  Ok->setGeometry(8, 6, 80, 24);
  SetDefaultButton(Ok);
  SetButtonModalResult(Ok, classlib::mrOk);
  Cancel = new QPushButton(QString::fromUtf8("Cancel\u00a723"), PanelBottomRight);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setGeometry(92, 6, 80, 24);
  Cancel->setAutoDefault(false);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  auto* bottom = new QHBoxLayout(PanelBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch();
  bottom->addWidget(PanelBottomRight);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->setSpacing(0);
  whole->addWidget(Tree);
  whole->addWidget(PanelBottom);

  // The root carries no user data, so CategoryOf yields null for it and Choose answers 0.
  auto* root = new QTreeWidgetItem(Tree, QStringList{QString::fromStdString(GetLocaleStr(73, "Categories"))});
  // Without settings only the root is shown.
  if (settings) AddCategoryNodes(&settings->Categories, root, current);
  Tree->expandAll();
  SetActiveControl(Tree);

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TCatWin::AddCategoryNodes(const ListHead* list, QTreeWidgetItem* parent, int current) {
  // The n check covers an all-zero header, whose Head is null; otherwise the walk ends at the tail
  // sentinel, whose Next is null. Recursion goes as deep as the categories are nested.
  for (const ListNode* n = list->Head; n && n->Next; n = n->Next) {
    const CategoryNode* category = AsCategory(n);
    auto* item = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(category->Name)});
    // The address is kept as a number and cast back in CategoryOf.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(category)));
    // A current of 0 selects nothing; should two categories share the number, the one added last
    // stays selected.
    if (current != 0 && category->ID == current) Tree->setCurrentItem(item);
    AddCategoryNodes(&category->Children, item, current);
  }
}

CategoryNode* TCatWin::CategoryOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<CategoryNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

int TCatWin::Choose() {
  if (ShowModal() != classlib::mrOk) return 0;
  // currentItem is the selected category or the one preselected in the constructor.
  const CategoryNode* category = CategoryOf(Tree->currentItem());
  return category ? category->ID : 0;
}

void TCatWin::FormShow(QObject*) {
  // The check keeps the suffix from being added again when the window is shown a second time.
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
  if (Tree->currentItem()) Tree->scrollToItem(Tree->currentItem());
}
