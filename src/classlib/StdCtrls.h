#pragma once
// The few class-library controls Qt has no direct counterpart for. Other controls map onto Qt's
// own: TLabel QLabel, TButton QPushButton, TRadioButton QRadioButton,
// TSpeedButton and TToolButton QToolButton, TGroupBox QGroupBox, TMenuItem QAction (a submenu
// QMenu), TTabSheet a page of a QTabWidget, TComboBox QComboBox, TListBox QListWidget,
// TEdit QLineEdit, TTreeView QTreeWidget.
//
// A control that derives from one of those Qt classes but is no such control to the form
// component (the kit's speed buttons and button edits) declares Q_CLASSINFO("HintOnly", "true"):
// the form component then translates only its hint.
#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTabBar>
#include <QTreeWidget>
#include <vector>

namespace classlib {

// A frame with a centred caption and the class library's two bevels.
class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
 public:
  explicit TPanel(QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

// A check box whose state is published under the class library's name, so property storage
// writes "<Name>_Checked".
class TCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
 public:
  using QCheckBox::QCheckBox;
};

// A progress bar whose range and position are published under the class library's names.
class TProgressBar : public QProgressBar {
  Q_OBJECT
  Q_PROPERTY(int Max READ maximum WRITE setMaximum)
  Q_PROPERTY(int Min READ minimum WRITE setMinimum)
  Q_PROPERTY(int Position READ value WRITE setValue)
 public:
  using QProgressBar::QProgressBar;
};

// A pop-up menu with the class library's alignment and automatic pop-up switch. Popup shows it
// at a screen point and returns at once; the menu runs on its own until it closes.
class TPopupMenu : public QMenu {
  Q_OBJECT
  Q_PROPERTY(TPopupAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoPopup READ AutoPopup WRITE SetAutoPopup)
 public:
  enum TPopupAlignment { paLeft, paRight, paCenter };
  Q_ENUM(TPopupAlignment)
  using QMenu::QMenu;
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment value) { alignment_ = value; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool value) { autoPopup_ = value; }
  // The component that opened the menu last.
  QObject* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(QObject* component) { popupComponent_ = component; }
  // x is the menu's left edge, right edge or middle by Alignment.
  void Popup(int x, int y);

 private:
  TPopupAlignment alignment_ = paLeft;
  bool autoPopup_ = true;
  QPointer<QObject> popupComponent_;
};

// A tab control with MultiLine set: the tabs wrap into as many rows as the width needs, each row
// filling the width, so every tab stays in sight and whole however narrow the control is.
class TTabControl : public QTabBar {
  Q_OBJECT
 public:
  explicit TTabControl(QWidget* parent = nullptr);
  // The width a tab needs for its whole caption.
  int TabWidth(int index) const;
  // Where each tab lies when the control is that wide.
  std::vector<QRect> TabRects(int width) const;
  // The tab at a point of the control, or -1.
  int TabAtPoint(const QPoint& point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void tabLayoutChange() override;

 private:
  int RowHeight() const;
  int rows_ = 1;
};

// A report-style list: items with sub-items in columns, no tree.
class TListView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TListView(QWidget* parent = nullptr);
};

}  // namespace classlib
