/*
 * Edits a Prefs object in a modal options window: the shown and exported columns, the category
 * tree, the scan pattern, the double-click action, the player commands and the list font.
 * FormCreate copies the settings into the widgets. Category edits change the CategoryNode objects
 * directly and are tracked through flags, added_ and savedNames_. OkClick writes everything back
 * and rebuilds the category lists from the tree. FormDestroy then frees additions that were not
 * kept, or on cancel restores names and frees every addition. OptionsCommand installs the window
 * as the Prefs editor and applies accepted settings to the main window.
 */
#include "app/Prefswnd.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QTreeView>

#include "app/Main.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/Formtext.h"
#include "forms/GroupTreeModel.h"
#include "forms/QorLocale.h"
#include "forms/TrackListModel.h"
#include "platform/Text.h"
#include "tools/Selectionwin.h"

using formtext::LabelFor;
using formtext::Localised;
using formtext::Named;

// ---------------------------------------------------------------- the shown lists

TColumnList::TColumnList(QWidget* parent) : QListWidget(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

void TColumnList::dragEnterEvent(QDragEnterEvent* event) {
  AcceptDrag(event);
}

void TColumnList::dragMoveEvent(QDragMoveEvent* event) {
  AcceptDrag(event);
}

// Without a handler, or when the handler refuses, the drag is ignored and no drop follows.
void TColumnList::AcceptDrag(QDropEvent* event) {
  bool accept = false;
  if (OnDragOver) OnDragOver(this, event->source(), accept);
  if (accept)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TColumnList::dropEvent(QDropEvent* event) {
  // The list moves the item itself; Qt's own move would also take the item off its old place.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  const QPoint at = event->position().toPoint();
  if (OnDragDrop) OnDragDrop(this, event->source(), at.x(), at.y());
}

// ---------------------------------------------------------------- the window

namespace {

QListWidgetItem* ColumnItem(int id) {
  auto* item = new QListWidgetItem(QString::fromStdString(Prefs::GetColumnName(id)));
  // The column id travels in the item's user data, and ColumnIdOf reads it back.
  item->setData(Qt::UserRole, id);
  return item;
}

int ColumnIdOf(const QListWidgetItem* item) {
  return item->data(Qt::UserRole).toInt();
}

void MoveItem(QListWidget* from, int row, QListWidget* to) {
  // A row out of range, such as -1 when nothing is current, moves nothing. A moved item is always
  // appended at the end of the target list.
  if (row < 0 || row >= from->count()) return;
  to->addItem(from->takeItem(row));
}

}  // namespace

TPrefsWin::TPrefsWin(QWidget* owner, Prefs* settings) : classlib::TForm(owner), Settings(settings) {
  SetName(QStringLiteral("PrefsWin"));
  SetCaption(Localised("Options", 36));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(436, 260);

  Pages = Named(new QTabWidget(this), "Pages");
  Pages->setGeometry(8, 8, 420, 214);
  ColumnsPage = Named(new QWidget, "ColumnsPage");
  CategoriesPage = Named(new QWidget, "CategoriesPage");
  MiscPage = Named(new QWidget, "MiscPage");
  Pages->addTab(ColumnsPage, Localised("Columns", 37));
  Pages->addTab(CategoriesPage, Localised("Categories", 73));
  Pages->addTab(MiscPage, Localised("Miscellaneous", 94));

  // ---- Columns: two pages of the same layout
  ColumnPages = Named(new QTabWidget(ColumnsPage), "ColumnPages");
  ColumnPages->setGeometry(4, 4, 406, 178);
  ColDisplayPage = Named(new QWidget, "ColDisplayPage");
  ColExportPage = Named(new QWidget, "ColExportPage");
  ColumnPages->addTab(ColDisplayPage, Localised("Display", 108));
  ColumnPages->addTab(ColExportPage, Localised("Export", 109));
  // Both column pages are built from this one table. Each entry holds object names and the
  // addresses of the members to fill, so the loop sets the display and export fields alike.
  struct ColumnPage {
    QWidget* page;
    const char* avail;
    const char* shown;
    const char* addOne;
    const char* addAll;
    const char* remOne;
    const char* remAll;
    const char* availLabel;
    const char* shownLabel;
    QListWidget** availList;
    TColumnList** shownList;
    QPushButton **one, **all, **back, **backAll;
    QLabel **labelAvail, **labelShown;
  };
  const ColumnPage pages[] = {
      {ColDisplayPage, "AvailCol", "ShownCol", "AddOne", "AddAll", "RemOne", "RemAll", "Label1", "Label2",
       &AvailCol, &ShownCol, &AddOne, &AddAll, &RemOne, &RemAll, &Label1, &Label2},
      {ColExportPage, "ExAvailCol", "ExShownCol", "ExAddOne", "ExAddAll", "ExRemOne", "ExRemAll", "Label3",
       "Label4", &ExAvailCol, &ExShownCol, &ExAddOne, &ExAddAll, &ExRemOne, &ExRemAll, &Label3, &Label4},
  };
  for (const ColumnPage& p : pages) {
    *p.availList = Named(new QListWidget(p.page), p.avail);
    (*p.availList)->setGeometry(8, 22, 158, 100);
    *p.shownList = Named(new TColumnList(p.page), p.shown);
    (*p.shownList)->setGeometry(226, 22, 158, 100);
    *p.labelAvail = LabelFor(p.page, p.availLabel, Localised("A&vailable", 38), *p.availList, 8, 4, 158);
    *p.labelShown = LabelFor(p.page, p.shownLabel, Localised("&Shown", 39), *p.shownList, 226, 4, 158);
    const std::pair<QPushButton**, std::pair<const char*, const char*>> buttons[] = {
        {p.one, {p.addOne, ">"}},
        {p.all, {p.addAll, ">>"}},
        {p.back, {p.remOne, "<"}},
        {p.backAll, {p.remAll, "<<"}}};
    // The four move buttons stack at y 24, 49, 74 and 99, one every 25 pixels.
    int y = 24;
    for (const auto& [slot, nameText] : buttons) {
      *slot = Named(new QPushButton(QString::fromLatin1(nameText.second), p.page), nameText.first);
      (*slot)->setGeometry(176, y, 40, 22);
      (*slot)->setAutoDefault(false);
      y += 25;
    }
    QPushButton* b = *p.one;
    connect(b, &QPushButton::clicked, this, [this, b] { classlib::Guarded(this, [&] { AddOneClick(b); }); });
    b = *p.all;
    connect(b, &QPushButton::clicked, this, [this, b] { classlib::Guarded(this, [&] { AddAllClick(b); }); });
    b = *p.back;
    connect(b, &QPushButton::clicked, this, [this, b] { classlib::Guarded(this, [&] { RemOneClick(b); }); });
    b = *p.backAll;
    connect(b, &QPushButton::clicked, this, [this, b] { classlib::Guarded(this, [&] { RemAllClick(b); }); });
    (*p.shownList)->OnDragOver = [this](QObject* s, QObject* source, bool& accept) {
      ShownColDragOver(s, source, accept);
    };
    (*p.shownList)->OnDragDrop = [this](QObject* s, QObject* source, int x, int y) {
      classlib::Guarded(this, [&] { ShownColDragDrop(s, source, x, y); });
    };
  }
  AutoResizeCol = formtext::CheckBox(ColDisplayPage, "AutoResizeCol", Localised("&Auto resize columns", 103),
                                     true, 8, 128, 300);

  // ---- Categories
  Categories = Named(new QTreeWidget(CategoriesPage), "Categories");
  Categories->setGeometry(8, 8, 268, 172);
  Categories->setHeaderHidden(true);
  Categories->setRootIsDecorated(false);
  Categories->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The chosen category stays visibly chosen while the name field has the focus.
  QPalette colours = Categories->palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  Categories->setPalette(colours);
  CatName = Named(new QLineEdit(CategoriesPage), "CatName");
  CatName->setGeometry(284, 8, 120, 22);
  CatAdd = Named(new QPushButton(Localised("&Add", 74), CategoriesPage), "CatAdd");
  CatAdd->setGeometry(284, 38, 90, 25);
  CatAdd->setAutoDefault(false);
  CatRem = Named(new QPushButton(Localised("&Remove", 75), CategoriesPage), "CatRem");
  CatRem->setGeometry(284, 68, 90, 25);
  CatRem->setAutoDefault(false);
  CatRem->setEnabled(false);
  connect(Categories, &QTreeWidget::currentItemChanged, this,
          [this] { classlib::Guarded(this, [&] { CategoriesClick(Categories); }); });
  connect(CatName, &QLineEdit::textChanged, this,
          [this] { classlib::Guarded(this, [&] { CatNameChange(CatName); }); });
  connect(CatAdd, &QPushButton::clicked, this,
          [this] { classlib::Guarded(this, [&] { CatAddClick(CatAdd); }); });
  connect(CatRem, &QPushButton::clicked, this,
          [this] { classlib::Guarded(this, [&] { CatRemClick(CatRem); }); });

  // ---- Miscellaneous
  Pattern = Named(new QLineEdit(MiscPage), "Pattern");
  Pattern->setGeometry(8, 24, 190, 22);
  Label5 = LabelFor(MiscPage, "Label5", Localised("&Scan pattern", 95), Pattern, 8, 6, 190);
  DCAction = Named(new QComboBox(MiscPage), "DCAction");
  DCAction->setGeometry(210, 24, 194, 22);
  DCAction->addItem(Localised("edit properties", 99));
  DCAction->addItem(Localised("play in WinAmp", 101));
  DCAction->addItem(Localised("enqueue in WinAmp", 102));
  Label6 = LabelFor(MiscPage, "Label6", Localised("&Double-click action", 98), DCAction, 210, 6, 194);
  WinampBox = Named(new QGroupBox(QStringLiteral("WinAmp/Player"), MiscPage), "WinampBox");
  WinampBox->setGeometry(8, 52, 396, 96);
  WinampPlay = Named(new kit::TFilenameEdit(WinampBox), "WinampPlay");
  WinampPlay->setGeometry(130, 24, 256, 22);
  WinampPlay->SetNumGlyphs(1);
  WinampEnqueue = Named(new kit::TFilenameEdit(WinampBox), "WinampEnqueue");
  WinampEnqueue->setGeometry(130, 58, 256, 22);
  WinampEnqueue->SetNumGlyphs(1);
  Label7 = LabelFor(WinampBox, "Label7", Localised("&Play command", 96), WinampPlay, 10, 27, 118);
  Label8 = LabelFor(WinampBox, "Label8", Localised("&Enqueue command", 97), WinampEnqueue, 10, 61, 118);
  ListFont = Named(new QPushButton(Localised("Select font for the lists...", 131), MiscPage), "ListFont");
  ListFont->setGeometry(8, 156, 240, 25);
  ListFont->setAutoDefault(false);
  connect(ListFont, &QPushButton::clicked, this,
          [this] { classlib::Guarded(this, [&] { ListFontClick(ListFont); }); });

  Ok = Named(new QPushButton(Localised("OK", 22), this), "Ok");
  Ok->setGeometry(266, 230, 78, 25);
  Cancel = Named(new QPushButton(Localised("Cancel", 23), this), "Cancel");
  Cancel->setGeometry(350, 230, 78, 25);
  Cancel->setAutoDefault(false);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  SetButtonModalResult(Ok, classlib::mrOk);
  SetButtonModalResult(Cancel, classlib::mrCancel);
  connect(Ok, &QPushButton::clicked, this, [this] { classlib::Guarded(this, [&] { OkClick(Ok); }); });

  // Tab follows the layout, page by page, left to right and top to bottom: the move buttons stand
  // between the two column lists, though they were made after both.
  QWidget* const tabOrder[] = {Pages,      ColumnPages,   AvailCol,   AddOne,   AddAll,   RemOne,   RemAll,
                               ShownCol,   AutoResizeCol, ExAvailCol, ExAddOne, ExAddAll, ExRemOne, ExRemAll,
                               ExShownCol, Categories,    CatName,    CatAdd,   CatRem,   Pattern,  DCAction,
                               WinampPlay, WinampEnqueue, ListFont,   Ok,       Cancel};
  // Each widget in the array is chained after the one before it, from the first entry to the last.
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };

  QorTForm1 = formtext::AddFormComponent(*this);

  // The widgets are filled from the settings before the window is shown.
  FormCreate(this);
}

TPrefsWin::~TPrefsWin() = default;

void TPrefsWin::FormCreate(QObject*) {
  if (!Settings) return;
  const Prefs& s = *Settings;
  auto inList = [](const std::array<ColumnId, MaxColumns>& ids, int count, int id) {
    // Only the first count entries are compared, and never more than MaxColumns, so stale ids past
    // the count do not hide a column.
    for (int i = 0; i < count && i < MaxColumns; ++i)
      if (ids[i] == id) return true;
    return false;
  };
  for (int i = 0; i < s.ColumnCount && i < MaxColumns; ++i) ShownCol->addItem(ColumnItem(s.Columns[i]));
  for (int i = 0; i < s.ExportColumnCount && i < MaxColumns; ++i)
    ExShownCol->addItem(ColumnItem(s.ExportColumns[i]));
  // Every column id not shown goes to the available list in ascending order. Each id therefore
  // sits in exactly one list of each page.
  for (int id = 0; id < ColumnIdCount; ++id) {
    if (!inList(s.Columns, s.ColumnCount, id)) AvailCol->addItem(ColumnItem(id));
    if (!inList(s.ExportColumns, s.ExportColumnCount, id)) ExAvailCol->addItem(ColumnItem(id));
  }
  AutoResizeCol->setChecked(s.ColumnAutoResize);

  // The root item carries no node, so CategoryOf returns null for it: it cannot be renamed or
  // removed, and CatRem stays disabled on it.
  auto* root =
      new QTreeWidgetItem(Categories, QStringList{QString::fromStdString(GetLocaleStr(73, "Categories"))});
  AddCategoryNodes(Categories, root, &Settings->Categories);
  Categories->expandAll();
  // Names are recorded after AddCategoryNodes has cleared the flags; on cancel, FormDestroy puts
  // these names back.
  RememberNames(&Settings->Categories);

  FontDlgFont = ListFontOf(s.ListFont);
  Pattern->setText(QString::fromStdString(s.Pattern));
  WinampPlay->setText(QString::fromStdString(s.PlayerPlay));
  WinampEnqueue->setText(QString::fromStdString(s.PlayerEnqueue));
  Pages->setCurrentWidget(ColumnsPage);
  ColumnPages->setCurrentWidget(ColDisplayPage);
}

void TPrefsWin::RememberNames(ListHead* list) {
  // The node whose Next is null ends the list and is not visited; the walk recurses through every
  // level of children.
  for (ListNode* n = list->Head; n && n->Next; n = n->Next) {
    CategoryNode* c = AsCategory(n);
    savedNames_[c] = c->Name;
    RememberNames(&c->Children);
  }
}

void TPrefsWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  // The combo's items are in the order properties, play, enqueue, so the stored action is used
  // directly as the index.
  if (Settings) DCAction->setCurrentIndex(Settings->DoubleClickAction);
}

void TPrefsWin::ListsOf(QObject* sender, QListWidget*& avail, QListWidget*& shown) const {
  // Only the four export buttons select the export lists; any other sender gets the display lists.
  const bool exportPage =
      sender == ExAddOne || sender == ExAddAll || sender == ExRemOne || sender == ExRemAll;
  avail = exportPage ? ExAvailCol : AvailCol;
  shown = exportPage ? static_cast<QListWidget*>(ExShownCol) : ShownCol;
}

void TPrefsWin::AddOneClick(QObject* sender) {
  QListWidget *avail, *shown;
  ListsOf(sender, avail, shown);
  // The current item must also be selected, so a current row without a selection moves nothing.
  if (avail->currentItem() && avail->currentItem()->isSelected()) MoveItem(avail, avail->currentRow(), shown);
}

void TPrefsWin::AddAllClick(QObject* sender) {
  QListWidget *avail, *shown;
  ListsOf(sender, avail, shown);
  while (avail->count() > 0) MoveItem(avail, 0, shown);
}

void TPrefsWin::RemOneClick(QObject* sender) {
  QListWidget *avail, *shown;
  ListsOf(sender, avail, shown);
  if (shown->currentItem() && shown->currentItem()->isSelected()) MoveItem(shown, shown->currentRow(), avail);
}

void TPrefsWin::RemAllClick(QObject* sender) {
  QListWidget *avail, *shown;
  ListsOf(sender, avail, shown);
  while (shown->count() > 0) MoveItem(shown, 0, avail);
}

void TPrefsWin::ShownColDragOver(QObject* sender, QObject* source, bool& accept) {
  // Only drags out of the same list are accepted. The shown lists can therefore be reordered by
  // drag but not filled by it.
  accept = source == sender;
}

void TPrefsWin::ShownColDragDrop(QObject* sender, QObject*, int x, int y) {
  auto* list = qobject_cast<QListWidget*>(sender);
  if (!list || list->count() == 0) return;
  const int from = list->currentRow();
  if (from < 0) return;
  const QModelIndex under = list->indexAt(QPoint(x, y));
  // A drop below the last item goes to the end: with 4 items, row 0 dropped on empty space moves
  // to row 3.
  const int to = under.isValid() ? under.row() : list->count() - 1;
  if (to == from) return;
  // After takeItem the rows below shift up by one, and the item is inserted at the target index of
  // the shortened list.
  QListWidgetItem* item = list->takeItem(from);
  list->insertItem(to, item);
  list->setCurrentItem(item);
}

CategoryNode* TPrefsWin::CategoryOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  // The node pointer is stored as an integer in the item's user data. An item with no such data,
  // like the root, gives null.
  return reinterpret_cast<CategoryNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

void TPrefsWin::AddCategoryNodes(QTreeWidget* tree, QTreeWidgetItem* parent, ListHead* list) {
  for (ListNode* n = list->Head; n && n->Next; n = n->Next) {
    CategoryNode* c = AsCategory(n);
    auto* item = parent ? new QTreeWidgetItem(parent, QStringList{QString::fromStdString(c->Name)})
                        : new QTreeWidgetItem(tree, QStringList{QString::fromStdString(c->Name)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
    // Every listed category starts this window with neither the added nor the removed flag.
    c->Flags &= ~(CategoryRemovedFlag | CategoryAddedFlag);
    AddCategoryNodes(tree, item, &c->Children);
  }
}

void TPrefsWin::CategoriesClick(QObject*) {
  const CategoryNode* c = CategoryOf(Categories->currentItem());
  if (c) CatName->setText(QString::fromStdString(c->Name));
  CatRem->setEnabled(c != nullptr);
}

void TPrefsWin::CatNameChange(QObject*) {
  QTreeWidgetItem* item = Categories->currentItem();
  CategoryNode* c = CategoryOf(item);
  if (!c) return;
  // The name is cut to CategoryNameMax, and the tree item shows the cut name.
  c->Name = platform::CutChars(CatName->text().toStdString(), CategoryNameMax);
  item->setText(0, QString::fromStdString(c->Name));
}

void TPrefsWin::CatAddClick(QObject*) {
  CategoryNode* c = Prefs::NewCategory();
  // When no node can be made, nothing is added to the tree or to added_.
  if (!c) return;
  // The new node is remembered so that FormDestroy can free it if it is not kept.
  added_.push_back(c);
  c->Flags |= CategoryAddedFlag;
  c->Name = "---";
  QTreeWidgetItem* parent =
      Categories->currentItem() ? Categories->currentItem() : Categories->topLevelItem(0);
  auto* item = new QTreeWidgetItem(parent, QStringList{QStringLiteral("---")});
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
  parent->setExpanded(true);
  Categories->setCurrentItem(item);
  Categories->scrollToItem(item);
  // Setting the text also triggers CatNameChange, which gives the new node the same "---".
  CatName->setText(QStringLiteral("---"));
}

void TPrefsWin::CatRemClick(QObject*) {
  QTreeWidgetItem* item = Categories->currentItem();
  CategoryNode* c = CategoryOf(item);
  if (!c) return;
  // Only this node is flagged. Its descendants' items are deleted with it, so the rebuild leaves
  // them out of every list.
  c->Flags |= CategoryRemovedFlag;
  delete item;  // with its descendants
  CatRem->setEnabled(false);
}

void TPrefsWin::RebuildCategories(ListHead* list, QTreeWidgetItem* node, bool accept, int depth) {
  // The list is emptied and refilled in the tree's order, so the categories take on the tree's
  // shape.
  NewList(list);
  const int count = node ? node->childCount() : Categories->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = node ? node->child(i) : Categories->topLevelItem(i);
    CategoryNode* c = CategoryOf(child);
    if (!c) {
      // The root has no node, so its children become entries of this same list, the top level.
      RebuildCategories(list, child, accept, depth + 1);  // the root
      continue;
    }
    NewList(&c->Children);
    // On accept, new categories get ID 0 before OkClick calls AssignCategoryIDs.
    if (accept && (c->Flags & CategoryAddedFlag)) c->ID = 0;
    c->Flags &= ~(CategoryRemovedFlag | CategoryAddedFlag);
    AddTail(list, c);
    RebuildCategories(&c->Children, child, accept, depth + 1);
  }
}

void TPrefsWin::ListFontClick(QObject*) {
  QFont font = FontDlgFont;
  // Cancelling the font dialog keeps both the earlier font and FontChosen unchanged.
  if (!classlib::FontDialog(font)) return;
  FontDlgFont = font;
  FontChosen = true;
}

void TPrefsWin::OkClick(QObject*) {
  if (!Settings) return;
  Prefs& s = *Settings;
  auto store = [](const QListWidget* list, std::array<ColumnId, MaxColumns>& ids, int16_t& count) {
    count = 0;
    // At most MaxColumns ids are stored, and count ends as the number kept.
    for (int i = 0; i < list->count() && i < MaxColumns; ++i)
      ids[static_cast<size_t>(count++)] = static_cast<ColumnId>(ColumnIdOf(list->item(i)));
  };
  store(ShownCol, s.Columns, s.ColumnCount);
  store(ExShownCol, s.ExportColumns, s.ExportColumnCount);
  s.ColumnAutoResize = AutoResizeCol->isChecked();
  // Removed categories are purged before the rebuild, because RebuildCategories clears the removed
  // flag on every node it reaches.
  s.PurgeRemovedCategories();
  RebuildCategories(&s.Categories, nullptr, true, 0);
  s.AssignCategoryIDs();
  s.Pattern = Pattern->text().toStdString();
  s.DoubleClickAction = static_cast<int16_t>(DCAction->currentIndex());
  s.PlayerPlay = WinampPlay->text().toStdString();
  s.PlayerEnqueue = WinampEnqueue->text().toStdString();
  // The font is replaced only when one was chosen in this window; ListFontSpecOf keeps the old
  // values it does not set.
  if (FontChosen) s.SetListFont(ListFontSpecOf(FontDlgFont, s.ListFont));
  // FormDestroy reads this flag to tell OK from cancel.
  accepted_ = true;
}

void TPrefsWin::FormDestroy(QObject*) {
  // After OK, an addition that still carries its flag was removed again before OK. Its item was
  // gone, so the rebuild never reached it to clear the flag.
  if (accepted_) {
    // Accepted additions have lost their flag; the rest were removed again before OK.
    for (CategoryNode* c : added_)
      if (c->Flags & CategoryAddedFlag) Prefs::FreeCategory(c);
    return;
  }
  // Cancel: every category is as it was before this window, renames and removals included.
  for (CategoryNode* c : added_) Prefs::FreeCategory(c);
  // The category lists need no restoring, because only OkClick rebuilds them.
  for (auto& [c, name] : savedNames_) {
    c->Name = name;
    c->Flags &= ~(CategoryRemovedFlag | CategoryAddedFlag);
  }
}

ListFontSpec ListFontSpecOf(const QFont& font, const ListFontSpec& before) {
  ListFontSpec spec = before;
  spec.Name = font.family().toStdString();
  // A pixel size is stored as a negative height, and a point size goes through SetSize. With
  // neither, the old height stays.
  if (font.pixelSize() > 0)
    spec.Height = -font.pixelSize();
  else if (font.pointSize() > 0)
    spec.SetSize(font.pointSize());
  spec.Bold = font.bold();
  spec.Italic = font.italic();
  spec.Underline = font.underline();
  spec.StrikeOut = font.strikeOut();
  // A fixed-pitch font sets Pitch to 2; any other font keeps the old pitch.
  spec.Pitch = font.fixedPitch() ? 2 : before.Pitch;
  return spec;
}

void InstallPrefsWindow() {
  // Prefs::Edit gets its result from this editor: true only when the window closes with OK.
  Prefs::SetEditor([](Prefs& prefs) {
    classlib::FormPtr<TPrefsWin> win(new TPrefsWin(nullptr, &prefs));
    win->FinishCreate();
    return win->ShowModal() == classlib::mrOk;
  });
}

void OptionsCommand(TMainWin& win) {
  InstallPrefsWindow();
  Prefs& settings = *win.Settings;
  // Nothing is applied when the window was cancelled.
  if (!settings.Edit()) return;
  if (settings.RecordsChanged) {
    // A removed category was cleared from tracks: that is a change of the catalogue.
    settings.RecordsChanged = false;
    win.Saved = false;
    win.ListModel->RowsChanged();
    win.UpdateStatus();
  }
  settings.Save();
  win.List->setFont(ListFontOf(settings.ListFont));
  win.Tree->setFont(win.List->font());
  // The shown node's position is taken now, because FillTree below clears ShownNode.
  const bool hadNode = win.ShownNode.isValid();
  const int position = hadNode ? win.TreeModel->PositionOf(win.ShownNode) : -1;
  // The current widths are read before the columns are set up again, so ApplyColumnWidths can put
  // the user's widths back.
  for (int c = 1; c < win.ListModel->columnCount() && c - 1 < MaxColumns; ++c)
    win.ColumnWidths[static_cast<size_t>(c - 1)] = static_cast<int16_t>(win.List->header()->sectionSize(c));
  const bool columnsChanged = settings.ColumnsChanged();
  // Setting up the columns also moves a sort column that is gone back to the first.
  if (columnsChanged) win.SetupColumns(win.List);
  win.ApplyColumnWidths();
  if (columnsChanged) {
    win.FillTree();
    if (SelectionWin) SelectionWin->RefreshList();  // its columns from the settings too
  }
  // The node at the old position is selected again if the tree is still long enough, and TreeClick
  // then shows its group.
  if (hadNode && position >= 0 && position < win.TreeModel->NodeCount()) {
    win.Tree->setCurrentIndex(win.TreeModel->IndexAtPosition(position));
    win.TreeClick(win.Tree);
  }
}
