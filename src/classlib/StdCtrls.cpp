#include "classlib/StdCtrls.h"

#include <QPainter>

namespace classlib {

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

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
}

}  // namespace classlib
