#include "classlib/StdCtrls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <algorithm>

namespace classlib {

namespace {
constexpr int kTabPadding = 8;  // on each side of a tab's caption
}  // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
}

void TPanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

void TPopupMenu::Popup(int x, int y) {
  const int width = sizeHint().width();
  if (alignment_ == paRight)
    x -= width;
  else if (alignment_ == paCenter)
    x -= width / 2;
  popup(QPoint(x, y));
}

TTabControl::TTabControl(QWidget* parent) : QTabBar(parent) {
  setUsesScrollButtons(false);
  setExpanding(false);
  setDrawBase(false);
  // Hover is tracked by QTabBar's own single-row layout, which is not the one shown.
  setAttribute(Qt::WA_Hover, false);
  // The layout gives the height for the width; a fixed height would be the one-row hint.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int TTabControl::RowHeight() const {
  int height = 0;
  for (int i = 0; i < count(); ++i) height = std::max(height, tabSizeHint(i).height());
  return height;
}

int TTabControl::TabWidth(int index) const {
  // Narrower than QTabBar's own tabs, whose padding would take a row of its own for some captions.
  QString caption = tabText(index);
  caption.remove(QLatin1Char('&'));
  return fontMetrics().horizontalAdvance(caption) + 2 * kTabPadding;
}

std::vector<QRect> TTabControl::TabRects(int width) const {
  std::vector<QRect> rects;
  const int height = RowHeight();
  std::vector<int> rowStarts;
  int x = 0;
  for (int i = 0; i < count(); ++i) {
    const int w = TabWidth(i);
    if (i == 0 || (x > 0 && x + w > width)) {
      rowStarts.push_back(i);
      x = 0;
    }
    rects.emplace_back(x, static_cast<int>(rowStarts.size() - 1) * height, w, height);
    x += w;
  }
  // With more than one row, each row is stretched across the width, its spare room shared out.
  if (rowStarts.size() < 2) return rects;
  rowStarts.push_back(count());
  for (size_t r = 0; r + 1 < rowStarts.size(); ++r) {
    const int first = rowStarts[r], end = rowStarts[r + 1];
    const int used = rects[end - 1].right() + 1;
    const int spare = std::max(0, width - used);
    int left = 0;
    for (int i = first; i < end; ++i) {
      const int extra = spare * (i - first + 1) / (end - first) - spare * (i - first) / (end - first);
      rects[i].moveLeft(left);
      rects[i].setWidth(rects[i].width() + extra);
      left = rects[i].right() + 1;
    }
  }
  return rects;
}

int TTabControl::TabAtPoint(const QPoint& point) const {
  const std::vector<QRect> rects = TabRects(width());
  for (int i = 0; i < static_cast<int>(rects.size()); ++i)
    if (rects[i].contains(point)) return i;
  return -1;
}

QSize TTabControl::sizeHint() const {
  int width = 0;
  for (int i = 0; i < count(); ++i) width += TabWidth(i);
  return {width, RowHeight()};
}

QSize TTabControl::minimumSizeHint() const {
  int width = 0;
  for (int i = 0; i < count(); ++i) width = std::max(width, TabWidth(i));
  return {width, RowHeight()};
}

int TTabControl::heightForWidth(int width) const {
  const std::vector<QRect> rects = TabRects(width);
  return rects.empty() ? RowHeight() : rects.back().bottom() + 1;
}

void TTabControl::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const std::vector<QRect> rects = TabRects(width());
  const auto draw = [&](int i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    option.rect = rects[i];
    option.state &= ~QStyle::State_MouseOver;
    const bool first = i == 0 || rects[i - 1].top() != rects[i].top();
    const bool last = i + 1 == count() || rects[i + 1].top() != rects[i].top();
    option.position = first && last ? QStyleOptionTab::OnlyOneTab
                      : first       ? QStyleOptionTab::Beginning
                      : last        ? QStyleOptionTab::End
                                    : QStyleOptionTab::Middle;
    option.selectedPosition = QStyleOptionTab::NotAdjacent;
    if (!first && i - 1 == currentIndex()) option.selectedPosition = QStyleOptionTab::PreviousIsSelected;
    if (!last && i + 1 == currentIndex()) option.selectedPosition = QStyleOptionTab::NextIsSelected;
    // The shape, kept to its own row, and the whole caption: QTabBar would elide it to the width
    // of its own one-row layout.
    painter.save();
    painter.setClipRect(option.rect);
    painter.drawControl(QStyle::CE_TabBarTabShape, option);
    painter.restore();
    painter.drawItemText(option.rect.adjusted(kTabPadding, 0, -kTabPadding, 0),
                         Qt::AlignCenter | Qt::TextShowMnemonic, option.palette, isTabEnabled(i), tabText(i),
                         QPalette::WindowText);
  };
  // The selected tab last, over its neighbours.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) draw(i);
  if (currentIndex() >= 0 && currentIndex() < count()) draw(currentIndex());
}

void TTabControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const int index = TabAtPoint(event->position().toPoint());
  if (index >= 0 && isTabEnabled(index)) setCurrentIndex(index);
  event->accept();
}

void TTabControl::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}

void TTabControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void TTabControl::resizeEvent(QResizeEvent* event) {
  QTabBar::resizeEvent(event);
  const std::vector<QRect> rects = TabRects(width());
  const int rows = rects.empty() ? 1 : rects.back().bottom() / std::max(1, RowHeight()) + 1;
  // Another number of rows asks the layout for another height.
  if (rows != rows_) {
    rows_ = rows;
    updateGeometry();
  }
}

void TTabControl::tabLayoutChange() {
  QTabBar::tabLayoutChange();
  updateGeometry();
  update();
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
}

}  // namespace classlib
