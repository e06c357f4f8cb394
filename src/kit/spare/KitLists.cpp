/*
 * Keeps a list box's items inside a QListWidget and draws them through the list box's own
 * painting. TKitListBoxStrings stores each item's text and caller object in the widget's items.
 * Its changes call the list box's hooks ItemAdded, ItemDeleting and ItemsClearing, which keep the
 * widest-item width behind the horizontal scroll range. The view's delegate sends every row to
 * PaintItem. PaintItem sets the canvas, picks the selection colours and calls DrawItem. Changes
 * made in code run under a per-thread quiet flag, so only user selection changes raise OnClick.
 */
#include "kit/spare/KitLists.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "classlib/Exceptions.h"

namespace kit {

namespace {

// The check list keeps its states in the two roles after this one (KitCheckList.cpp).
constexpr int kObjectRole = Qt::UserRole;

// Draws every item through the list box, which paints it as the class library's owner drawing does.
class ListDelegate : public QStyledItemDelegate {
 public:
  // The delegate is parented to the list box, so Qt deletes it together with the list box.
  explicit ListDelegate(TKitCustomListBox* listBox) : QStyledItemDelegate(listBox), listBox_(listBox) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style's default item painting is never used; only the row, the selected bit and the
    // focus bit reach PaintItem.
    listBox_->PaintItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected,
                        option.state & QStyle::State_HasFocus);
  }
  // With columns, each column is (width + columns - 3) / columns wide: a 121-pixel box with 2
  // columns gives (121 + 2 - 3) / 2 = 60. With effective auto scroll the width is the widest item,
  // which sets the horizontal scroll range; the clamp to 1 covers the -1 that ItemDeleting leaves.
  // Otherwise rows fill the viewport. Heights come per row, so variable owner-drawn heights work.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int viewWidth = listBox_->viewport()->width();
    int width = viewWidth;
    if (listBox_->Columns() > 0)
      width = (listBox_->width() + listBox_->Columns() - 3) / listBox_->Columns();
    else if (listBox_->EffectiveAutoScroll())
      width = std::max(listBox_->WidestItem(), 1);
    return QSize(width, listBox_->RowHeight(index.row()));
  }

 private:
  TKitCustomListBox* listBox_;
};

// Raises the selection notification only for what the user does.
struct QuietScope {
  // Saves the earlier value and restores it on destruction, so a nested scope leaves an outer one
  // quiet, including when an exception unwinds.
  explicit QuietScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~QuietScope() { flag_ = saved_; }
  bool& flag_;
  bool saved_;
};
// One flag per thread, whatever list box is passed, so a quiet change in one list box also
// silences the others on that thread.
bool& QuietFlag(const TKitCustomListBox*) {
  thread_local bool quiet = false;
  return quiet;
}

}  // namespace

// ---------------------------------------------------------------- item list

int TKitListBoxStrings::Count() const {
  return ListBox->count();
}

QString TKitListBoxStrings::Strings(int index) const {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  return ListBox->item(index)->text();
}

void TKitListBoxStrings::SetStrings(int index, const QString& text) {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  // The text is changed in place, then ItemAdded lets the widest width grow; a shorter text leaves
  // the old widest value standing.
  if (!ListBox->Sorted()) {
    ListBox->item(index)->setText(text);
    ListBox->ItemAdded(index);
    return;
  }
  // A sorted list takes the new text to its place, with its object.
  const intptr_t object = Objects(index);
  Delete(index);
  InsertObject(index, text, object);
}

intptr_t TKitListBoxStrings::Objects(int index) const {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  // An item with no object data reads as 0, because an empty QVariant converts to 0.
  return static_cast<intptr_t>(ListBox->item(index)->data(kObjectRole).toLongLong());
}

void TKitListBoxStrings::SetObjects(int index, intptr_t object) {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  ListBox->item(index)->setData(kObjectRole, static_cast<qlonglong>(object));
}

int TKitListBoxStrings::Add(const QString& text) {
  return AddObject(text, 0);
}

int TKitListBoxStrings::AddObject(const QString& text, intptr_t object) {
  // When sorted, the text goes after every equal text, so equal texts keep their arrival order.
  // Otherwise it is appended. ItemAdded runs after the insert so it can measure the new item's
  // text.
  const int index = ListBox->Sorted() ? ListBox->SortedPlace(text) : Count();
  auto* item = new QListWidgetItem(text);
  item->setData(kObjectRole, static_cast<qlonglong>(object));
  QuietScope quiet(QuietFlag(ListBox));
  ListBox->insertItem(index, item);
  ListBox->ItemAdded(index);
  return index;
}

void TKitListBoxStrings::Insert(int index, const QString& text) {
  InsertObject(index, text, 0);
}

void TKitListBoxStrings::InsertObject(int index, const QString& text, intptr_t object) {
  // Index may equal Count, which appends. No sorted place is looked up here, even when Sorted is
  // set.
  if (index < 0 || index > Count()) classlib::ListIndexError(index);
  auto* item = new QListWidgetItem(text);
  item->setData(kObjectRole, static_cast<qlonglong>(object));
  QuietScope quiet(QuietFlag(ListBox));
  ListBox->insertItem(index, item);
  ListBox->ItemAdded(index);
}

void TKitListBoxStrings::Delete(int index) {
  if (index < 0 || index >= Count()) classlib::ListIndexError(index);
  QuietScope quiet(QuietFlag(ListBox));
  // ItemDeleting runs while the item still exists so its width can be measured. If it drops
  // widestItem_ below zero, the full rescan below runs once the item is gone.
  ListBox->ItemDeleting(index);
  delete ListBox->takeItem(index);
  if (ListBox->EffectiveAutoScroll() && ListBox->widestItem_ < 0) ListBox->ResetHorizontalExtent();
}

void TKitListBoxStrings::Clear() {
  QuietScope quiet(QuietFlag(ListBox));
  // Resets the extent before the widget empties, so no stale width survives.
  ListBox->ItemsClearing();
  ListBox->clear();
}

// Linear scan with a plain case-insensitive compare (not the locale order used for sorting).
// Returns the first match or -1.
int TKitListBoxStrings::IndexOf(const QString& text) const {
  for (int i = 0; i < Count(); ++i)
    if (QString::compare(ListBox->item(i)->text(), text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QStringList TKitListBoxStrings::Texts() const {
  QStringList out;
  for (int i = 0; i < Count(); ++i) out << ListBox->item(i)->text();
  return out;
}

void TKitListBoxStrings::Assign(const TKitListBoxStrings& source) {
  if (&source == this) return;
  BeginUpdate();
  // The catch ends the update and rethrows, so a failing copy still re-enables painting.
  try {
    Clear();
    for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TKitListBoxStrings::AddStrings(const QStringList& texts) {
  BeginUpdate();
  for (const QString& t : texts) Add(t);
  EndUpdate();
}

void TKitListBoxStrings::BeginUpdate() {
  // Only the outermost call turns painting off.
  if (updateCount_++ == 0) ListBox->setUpdatesEnabled(false);
}

void TKitListBoxStrings::EndUpdate() {
  // An unmatched EndUpdate at count 0 does nothing; the last matching one turns painting back on
  // and repaints.
  if (updateCount_ > 0 && --updateCount_ == 0) {
    ListBox->setUpdatesEnabled(true);
    ListBox->viewport()->update();
  }
}

void TKitListBoxStrings::Exchange(int index1, int index2) {
  if (index1 < 0 || index1 >= Count()) classlib::ListIndexError(index1);
  if (index2 < 0 || index2 >= Count()) classlib::ListIndexError(index2);
  // Swaps text and object data in place instead of moving the items. Each item's selected state
  // therefore stays with its row, and the set of widths is unchanged.
  if (index1 == index2) return;
  BeginUpdate();
  const QString t1 = Strings(index1), t2 = Strings(index2);
  const intptr_t o1 = Objects(index1), o2 = Objects(index2);
  ListBox->item(index1)->setText(t2);
  ListBox->item(index2)->setText(t1);
  SetObjects(index1, o2);
  SetObjects(index2, o1);
  EndUpdate();
}

void TKitListBoxStrings::Move(int curIndex, int newIndex) {
  // newIndex must name an existing row. Deleting first and then inserting leaves the item at row
  // newIndex: moving 0 to 2 in [a, b, c] gives [b, c] and then [b, c, a].
  if (curIndex == newIndex) return;
  if (curIndex < 0 || curIndex >= Count()) classlib::ListIndexError(curIndex);
  if (newIndex < 0 || newIndex >= Count()) classlib::ListIndexError(newIndex);
  BeginUpdate();
  const QString text = Strings(curIndex);
  const intptr_t object = Objects(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, text, object);
  EndUpdate();
}

// ---------------------------------------------------------------- custom list box

TKitCustomListBox::TKitCustomListBox(QWidget* owner) : QListWidget(owner) {
  resize(121, 97);
  setItemDelegate(new ListDelegate(this));
  // Rows may differ in height, which the variable owner-draw style needs.
  setUniformItemSizes(false);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  SetColor(classlib::clWindow);
  ApplySelectionMode();
  // Run inside this constructor, the virtual call reaches this class's CreateItemList, so a
  // subclass must call MakeItems again to get its own item list.
  MakeItems();
  // Selection changes made under a QuietScope are dropped; user changes run OnClick through
  // Guarded.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (QuietFlag(this)) return;
    classlib::Guarded(this, [&] {
      if (OnClick) OnClick(this);
    });
  });
}

TKitCustomListBox::~TKitCustomListBox() = default;

std::unique_ptr<TKitListBoxStrings> TKitCustomListBox::CreateItemList() {
  return std::make_unique<TKitListBoxStrings>(this);
}

void TKitCustomListBox::SetItemTexts(const QStringList& texts) {
  // The outer update spans the clear and the adds, so there is one repaint.
  items_->BeginUpdate();
  items_->Clear();
  items_->AddStrings(texts);
  items_->EndUpdate();
}

void TKitCustomListBox::SetItems(const TKitListBoxStrings& source) {
  items_->Assign(source);
}

void TKitCustomListBox::ScrollToStart() {
  horizontalScrollBar()->setValue(0);
}

void TKitCustomListBox::SetAutoScroll(bool value) {
  // The check is against the effective value. With 2 columns and autoScroll_ false,
  // SetAutoScroll(true) stores true, but the effective value stays false, so the else branch
  // zeroes the extent.
  if (value == EffectiveAutoScroll()) return;
  autoScroll_ = value;
  ScrollToStart();
  if (EffectiveAutoScroll())
    ResetHorizontalExtent();
  else {
    widestItem_ = 0;
    SetHorizontalExtent();
  }
}

void TKitCustomListBox::SetOnDrawItem(TDrawItemEvent handler) {
  // Only a handler appearing or disappearing matters, because GetItemWidth uses the width handler
  // only when both handlers are set.
  const bool changed = static_cast<bool>(handler) != static_cast<bool>(onDrawItem_);
  onDrawItem_ = std::move(handler);
  if (changed) {
    ScrollToStart();
    if (EffectiveAutoScroll()) ResetHorizontalExtent();
  }
}

void TKitCustomListBox::SetOnGetItemWidth(TGetItemWidthEvent handler) {
  const bool changed = static_cast<bool>(handler) != static_cast<bool>(onGetItemWidth_);
  onGetItemWidth_ = std::move(handler);
  if (changed) {
    ScrollToStart();
    if (EffectiveAutoScroll()) ResetHorizontalExtent();
  }
}

void TKitCustomListBox::SetBorderStyle(classlib::TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  setFrameShape(value == classlib::TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TKitCustomListBox::ApplyColumns() {
  // With columns, items run down and then wrap into the next column; Adjust lays them out again on
  // every resize.
  if (columns_ > 0) {
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
  } else {
    setFlow(QListView::TopToBottom);
    setWrapping(false);
  }
  Relayout();
}

void TKitCustomListBox::SetColumns(int value) {
  if (value == columns_) return;
  const bool wasAuto = EffectiveAutoScroll();
  // Negative values become 0. The extent is redone only when the effective auto scroll changes.
  columns_ = value < 0 ? 0 : value;
  ApplyColumns();
  if (wasAuto != EffectiveAutoScroll()) {
    if (EffectiveAutoScroll())
      ResetHorizontalExtent();
    else
      horizontalExtent_ = 0;
  }
}

void TKitCustomListBox::ApplySelectionMode() {
  // Not multi-select gives single selection. Multi with extended gives shift and ctrl ranges.
  // Multi alone toggles each clicked item.
  setSelectionMode(!multiSelect_     ? QAbstractItemView::SingleSelection
                   : extendedSelect_ ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::MultiSelection);
}

void TKitCustomListBox::SetExtendedSelect(bool value) {
  if (value == extendedSelect_) return;
  extendedSelect_ = value;
  ApplySelectionMode();
}

void TKitCustomListBox::SetMultiSelect(bool value) {
  if (value == multiSelect_) return;
  multiSelect_ = value;
  ApplySelectionMode();
}

void TKitCustomListBox::SetGraySelection(bool value) {
  if (value == graySelection_) return;
  graySelection_ = value;
  // Focused painting always uses the highlight colours, so only an unfocused list looks different.
  if (!hasFocus()) viewport()->update();
}

void TKitCustomListBox::SetItemHeight(int value) {
  if (value <= 0 || value == itemHeight_) return;
  itemHeight_ = value;
  Relayout();
}

void TKitCustomListBox::SetStyle(TListBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  Relayout();
}

void TKitCustomListBox::SetTabWidth(int value) {
  // Negative widths become 0, which turns tab expansion off.
  value = std::max(value, 0);
  if (value == tabWidth_) return;
  tabWidth_ = value;
  if (EffectiveAutoScroll()) ResetHorizontalExtent();
  viewport()->update();
}

void TKitCustomListBox::SetColor(TColor color) {
  color_ = color;
  QPalette p = palette();
  // Sets the view's base colour. PaintItem reads color_ itself for item backgrounds.
  p.setColor(QPalette::Base, classlib::ToQColor(color, QApplication::palette()));
  setPalette(p);
}

int TKitCustomListBox::SortedPlace(const QString& text) const {
  // The list box's sort: the locale's order without case; equal texts keep their arrival order.
  const QString key = text.toLower();
  // A binary search for the upper bound, which needs the list already sorted. For [apple, Banana,
  // cherry] and "banana": mid 1 compares equal, so lo becomes 2; mid 2 "cherry" is greater, so hi
  // becomes 2; the result is 2, after the equal item.
  int lo = 0, hi = count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (QString::localeAwareCompare(item(mid)->text().toLower(), key) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TKitCustomListBox::SetSorted(bool value) {
  if (value == sorted_) return;
  sorted_ = value;
  // Turning sorting off leaves the current order, and fewer than two items need no sorting.
  if (!value || count() < 2) return;
  const int top = GetTopIndex(), current = GetItemIndex();
  QuietScope quiet(QuietFlag(this));
  setUpdatesEnabled(false);
  std::vector<QListWidgetItem*> taken;
  while (count() > 0) taken.push_back(takeItem(0));
  // stable_sort keeps equal texts in their earlier order, the same rule SortedPlace follows.
  std::stable_sort(taken.begin(), taken.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
    return QString::localeAwareCompare(a->text().toLower(), b->text().toLower()) < 0;
  });
  for (QListWidgetItem* it : taken) addItem(it);
  setUpdatesEnabled(true);
  SetTopIndex(top);
  SetItemIndex(current);
}

int TKitCustomListBox::GetItemIndex() const {
  // In multi-select this is the focused row, which need not be selected. Single select gives the
  // selected row or -1.
  if (multiSelect_) return currentRow();
  const auto selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

void TKitCustomListBox::SetItemIndex(int index) {
  if (index == GetItemIndex()) return;
  QuietScope quiet(QuietFlag(this));
  // Any out-of-range value, such as -1 or count(), clears both the selection and the current row.
  if (index < 0 || index >= count()) {
    clearSelection();
    setCurrentRow(-1);
    return;
  }
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

int TKitCustomListBox::GetSelCount() const {
  if (!multiSelect_) return -1;  // the list box's answer for a single-selection list
  return static_cast<int>(selectedItems().size());
}

bool TKitCustomListBox::GetSelected(int index) const {
  if (index < 0 || index >= count()) classlib::ListIndexError(index);
  return item(index)->isSelected();
}

void TKitCustomListBox::SetSelected(int index, bool value) {
  // In single selection, true with an out-of-range index clears the selection through
  // SetItemIndex. False deselects only when that index is the selected one.
  if (multiSelect_) {
    if (index < 0 || index >= count()) classlib::ListIndexError(index);
    QuietScope quiet(QuietFlag(this));
    item(index)->setSelected(value);
  } else if (value) {
    SetItemIndex(index);
  } else if (GetItemIndex() == index) {
    SetItemIndex(-1);
  }
}

int TKitCustomListBox::GetTopIndex() const {
  // The item under the viewport's corner pixel; 0 when the list is empty.
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

void TKitCustomListBox::SetTopIndex(int index) {
  if (index == GetTopIndex() || index < 0 || index >= count()) return;
  scrollTo(model()->index(index, 0), QAbstractItemView::PositionAtTop);
}

int TKitCustomListBox::ItemAtPos(QPoint pos, bool existing) const {
  if (!viewport()->rect().contains(pos)) return -1;
  // Scans from the top visible row and stops past the viewport's bottom. A miss gives -1 when
  // existing is set, else count(), the place after the last item.
  for (int i = GetTopIndex(); i < count(); ++i) {
    const QRect r = visualItemRect(item(i));
    if (r.contains(pos)) return i;
    if (r.top() > viewport()->height()) break;
  }
  return existing ? -1 : count();
}

TRect TKitCustomListBox::ItemRect(int index) const {
  // The test reduces to 0 <= index < count(). For index == count() the last item's rectangle is
  // moved down by its own height; anything else gives an empty rectangle.
  if ((index == 0 || index < count()) && index >= 0 && index < count())
    return TRect::FromQRect(visualItemRect(item(index)));
  if (index == count() && index > 0) {
    TRect r = TRect::FromQRect(visualItemRect(item(index - 1)));
    OffsetRect(r, 0, HeightOf(r));
    return r;
  }
  return TRect{};
}

int TKitCustomListBox::TabStopPixels() const {
  if (tabWidth_ == 0) return 0;
  const QFontMetrics fm(font());
  // The tab width is in quarters of the digit 0's width: a tab width of 8 with a 7-pixel digit
  // gives lround(8 * 7 * 0.25) = 14.
  return static_cast<int>(std::lround(tabWidth_ * fm.horizontalAdvance(QLatin1Char('0')) * 0.25));
}

int TKitCustomListBox::TextWidth(const QString& text) const {
  const QFontMetrics fm(font());
  if (tabWidth_ == 0) return fm.horizontalAdvance(text);
  int stops[1] = {std::max(TabStopPixels(), 1)};
  // The tab stop is at least 1 pixel. Only the low 16 bits of the measured width are kept.
  return fm.size(Qt::TextExpandTabs | Qt::TextSingleLine, text, 0, stops).width() & 0xFFFF;
}

void TKitCustomListBox::DefaultDrawText(int x, int y, const QString& text) {
  // Draws only while PaintItem holds a painter. The 1 << 20 wide rectangle with NoWrap keeps the
  // text on one unclipped line.
  if (!canvas_) return;
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::NoWrap);
  if (tabWidth_ != 0) option.setTabStopDistance(std::max(TabStopPixels(), 1));
  const QFontMetrics fm(canvas_->font());
  canvas_->drawText(QRectF(x, y, 1 << 20, fm.height()), text, option);
}

int TKitCustomListBox::GetItemHeight() const {
  if (style_ == TListBoxStyle::lbStandard) return QFontMetrics(font()).height();
  return itemHeight_;
}

int TKitCustomListBox::GetItemWidth(int index) {
  // The width handler counts only for owner-drawn styles with both handlers set; otherwise the
  // measured text includes one extra "x".
  if (style_ != TListBoxStyle::lbStandard && onGetItemWidth_ && onDrawItem_) {
    int width = 0;
    onGetItemWidth_(this, index, width);
    return width;
  }
  return TextWidth(items_->Strings(index) + QLatin1Char('x'));
}

void TKitCustomListBox::SetHorizontalExtent() {
  horizontalExtent_ = widestItem_;
  Relayout();
}

void TKitCustomListBox::ResetHorizontalExtent() {
  widestItem_ = 0;
  // Measures every item, so the cost grows with the list.
  for (int i = 0; i < count(); ++i) widestItem_ = std::max(widestItem_, GetItemWidth(i));
  SetHorizontalExtent();
}

void TKitCustomListBox::ItemAdded(int index) {
  if (!EffectiveAutoScroll()) return;
  // Only grows the extent; shrinking is left to ItemDeleting and the later rescan.
  widestItem_ = std::max(widestItem_, GetItemWidth(index));
  SetHorizontalExtent();
}

void TKitCustomListBox::ItemDeleting(int index) {
  if (!EffectiveAutoScroll()) return;
  // An item at least as wide as the current widest may be the one setting the range, so the width
  // is marked unknown.
  if (GetItemWidth(index) >= widestItem_) {
    ScrollToStart();
    widestItem_ = -1;  // recomputed once the item has gone
  }
}

void TKitCustomListBox::ItemsClearing() {
  if (!EffectiveAutoScroll()) return;
  widestItem_ = 0;
  SetHorizontalExtent();
  ScrollToStart();
}

int TKitCustomListBox::MeasureItemHeight(int index) {
  switch (style_) {
    case TListBoxStyle::lbStandard:
      return QFontMetrics(font()).height();
    case TListBoxStyle::lbOwnerDrawFixed:
      return itemHeight_;
    case TListBoxStyle::lbOwnerDrawVariable:
    default: {
      // The handler starts from the stored height and may change it; results below 1 become 1.
      int height = itemHeight_;
      MeasureItem(index, height);
      return std::max(height, 1);
    }
  }
}

int TKitCustomListBox::RowHeight(int index) {
  // The stored height is the preset, so it stands if the guarded measuring never assigns a value.
  int height = itemHeight_;
  classlib::Guarded(this, [&] { height = MeasureItemHeight(index); });
  return height;
}

void TKitCustomListBox::MeasureItem(int index, int& height) {
  if (OnMeasureItem) OnMeasureItem(this, index, height);
}

void TKitCustomListBox::Relayout() {
  // Makes the view ask the delegate for sizes again, which picks up new heights, widths and
  // columns.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

void TKitCustomListBox::PaintItem(QPainter& painter, const QRect& rect, int index, bool selected,
                                  bool focused) {
  // canvas_ points to this painter only until painting ends, and save and restore keep DrawItem's
  // brush and pen changes from leaking.
  painter.save();
  canvas_ = &painter;
  const QPalette& pal = QApplication::palette();
  painter.setFont(font());
  QColor back = classlib::ToQColor(color_, pal);
  QColor text = palette().color(QPalette::Text);
  if (selected) {
    // With gray selection and no focus, the selection uses the button face colour, and the button
    // text colour if the text would vanish against it.
    if (!graySelection_ || hasFocus()) {
      back = classlib::ToQColor(classlib::clHighlight, pal);
      text = classlib::ToQColor(classlib::clHighlightText, pal);
    } else {
      back = classlib::ToQColor(classlib::clBtnFace, pal);
      if (text == back) text = classlib::ToQColor(classlib::clBtnText, pal);
    }
  }
  painter.setBrush(back);
  painter.setPen(text);
  TOwnerDrawState state = 0;
  if (selected) state |= odSelected;
  if (focused && hasFocus()) state |= odFocused;
  if (!isEnabled()) state |= odDisabled;
  TRect itemRect = TRect::FromQRect(rect);
  // The inset strip is filled with the list colour and cut from the rectangle that DrawItem gets.
  if (ItemInset() > 0) {
    painter.fillRect(QRect(rect.left(), rect.top(), ItemInset(), rect.height()),
                     classlib::ToQColor(color_, pal));
    itemRect.Left += ItemInset();
  }
  classlib::Guarded(this, [&] { DrawItem(index, itemRect, state); });
  // The focus frame is drawn after DrawItem, so it sits on top of the custom drawing.
  if (state & odFocused) {
    QStyleOptionFocusRect focus;
    focus.rect = itemRect.ToQRect();
    focus.state = QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = back;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  canvas_ = nullptr;
  painter.restore();
}

void TKitCustomListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  // A handler replaces the default drawing entirely, including the background.
  if (onDrawItem_) {
    onDrawItem_(this, index, rect, state);
    return;
  }
  canvas_->fillRect(rect.ToQRect(), canvas_->brush());
  if (index < count()) {
    const QFontMetrics fm(canvas_->font());
    // The text is centred but never placed above the top: with Top 0, Bottom 16 and a 13-pixel
    // font, y = max(0, 3 / 2) = 1.
    const int y = std::max(rect.Top, (rect.Top + rect.Bottom - fm.height()) / 2);
    DefaultDrawText(rect.Left + 2, y, items_->Strings(index));
  }
}

void TKitCustomListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  // A new font changes text widths and the standard row height.
  if (event->type() == QEvent::FontChange) {
    if (EffectiveAutoScroll()) ResetHorizontalExtent();
    Relayout();
  }
}

void TKitCustomListBox::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  // The gray selection depends on focus, so the rows are repainted.
  if (graySelection_) viewport()->update();
}

void TKitCustomListBox::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  if (graySelection_) viewport()->update();
}

void TKitCustomListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // Column widths in sizeHint depend on the widget width.
  Relayout();
}

void TKitCustomListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  classlib::Guarded(this, [&] {
    if (OnDblClick) OnDblClick(this);
  });
}

TTextListBox::TTextListBox(QWidget* owner) : TKitCustomListBox(owner) {
  // The text list box tracks its widest item from the start.
  SetAutoScroll(true);
}

}  // namespace kit
