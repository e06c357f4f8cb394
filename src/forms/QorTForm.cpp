#include "forms/QorTForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <climits>

#include "classlib/StdCtrls.h"
#include "forms/QorLocale.h"
#include "platform/Registry.h"
#include "platform/Text.h"

QorTForm::QorTForm(QObject* owner) : classlib::TComponent(owner) {
  form_ = OwnerForm();
  if (!form_) return;
  savedOnShow_ = std::move(form_->OnShow);
  savedOnDestroy_ = std::move(form_->OnDestroy);
  form_->OnShow = [this](QObject* sender) { FormShow(sender); };
  form_->OnDestroy = [this](QObject* sender) { FormDestroy(sender); };
}

QorTForm::~QorTForm() {
  if (!form_) return;
  form_->OnShow = std::move(savedOnShow_);
  form_->OnDestroy = std::move(savedOnDestroy_);
}

std::string QorTForm::FormKeyOf(const QString& keyBase, const QString& formName) {
  std::string key = "Software\\" + keyBase.toStdString();
  if (key.back() != '\\') key += '\\';
  return key + "Forms\\" + formName.toStdString();
}

void QorTForm::FormShow(QObject* sender) {
  if (firstShow_) {
    firstShow_ = false;
    formKey_.clear();
    if (!keyBase_.isEmpty()) LoadFormSettings(keyBase_);
    if (escapeChar_ != 0) Localise();
  }
  // From a copy: the form's handler may free this component, which gives the slot back.
  if (const classlib::TNotifyEvent handler = savedOnShow_) handler(sender);
}

namespace {
// The window state in the values of a window placement record.
constexpr int kShowNormal = 1, kShowMaximized = 3;
}  // namespace

void QorTForm::LoadFormSettings(const QString& keyBase) {
  if (!form_) return;  // without a form there is nothing to place
  formKey_ = FormKeyOf(keyBase, form_->Name());
  const QRect designed = form_->NormalBounds();
  int64_t left = designed.x(), top = designed.y(), width = designed.width(), height = designed.height();
  bool found = false, maximized = false;
  try {
    platform::Registry reg;
    if (!reg.OpenKey(formKey_, false)) return;
    // The first missing value ends the reading; the values read before it stay.
    try {
      if (!form_->FixedBorder()) {
        width = reg.ReadInteger("Width");
        found = true;
        height = reg.ReadInteger("Height");
      }
      left = reg.ReadInteger("Left");
      found = true;
      top = reg.ReadInteger("Top");
      if (!form_->FixedBorder()) maximized = reg.ReadInteger("ShowCmd") == kShowMaximized;
    } catch (...) {
    }
    reg.CloseKey();
  } catch (...) {
    // A hive that cannot be opened leaves the designed placement.
  }
  // A rectangle without area keeps the designed placement, and so does one that no screen shows,
  // unless the window was maximised: that state is kept, with its rectangle fitted onto a screen.
  if (!found || !classlib::BoundsInRange(left, top, width, height)) return;
  if (!maximized && !classlib::PlausibleBounds(left, top, width, height)) return;
  form_->SetNormalBounds(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                               static_cast<int>(height)));
  if (maximized) form_->SetMaximized(true);
}

void QorTForm::FormDestroy(QObject* sender) {
  SaveFormSettings();
  if (const classlib::TNotifyEvent handler = savedOnDestroy_) handler(sender);
}

void QorTForm::SaveFormSettings() {
  if (!formKey_.empty()) {
    try {
      platform::Registry reg;
      if (reg.OpenKey(formKey_, true)) {
        auto write = [&reg](const char* name, int value) {
          try {
            reg.WriteInteger(name, value);
          } catch (...) {
          }
        };
        // The normal rectangle, also of a maximised window, with the state beside it.
        const QRect bounds = form_->NormalBounds();
        if (!form_->FixedBorder()) {
          write("Width", bounds.width());
          write("Height", bounds.height());
        }
        write("Left", bounds.x());
        write("Top", bounds.y());
        if (!form_->FixedBorder()) write("ShowCmd", form_->Maximized() ? kShowMaximized : kShowNormal);
        reg.CloseKey();
      }
    } catch (...) {
      // Registry failures never reach the user.
    }
  }
}

namespace {

// The characters after the escape as the runtime's atol reads them.
int LocaleNumber(const QString& text, int from) {
  int i = from;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10 + (text[i].unicode() - u'0');
    if (n > INT_MAX) n = INT_MAX;
  }
  return static_cast<int>(negative ? -n : n);
}

// A page of a tab widget stands for a tab sheet.
QTabWidget* TabOfPage(QWidget* w) {
  auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

bool HintOnly(const QObject* o) {
  return o->metaObject()->indexOfClassInfo("HintOnly") >= 0;
}

}  // namespace

QString QorTForm::TranslateString(const QString& text) const {
  // The escape is a character of the Windows Latin-1 code page.
  const QString escText =
      QString::fromStdString(platform::Cp1252ToUtf8(std::string(1, static_cast<char>(escapeChar_))));
  const QChar esc = escText.isEmpty() ? QChar(static_cast<char16_t>(escapeChar_)) : escText[0];
  QString s = text;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = s.indexOf(esc, from);
    if (at < 0) return s;
    if (at + 1 < s.size() && s[at + 1] == esc) {
      s.remove(at + 1, 1);
      from = at + 1;
      continue;
    }
    if (at == s.size() - 1) return s;
    const int number = LocaleNumber(s, static_cast<int>(at + 1));
    const std::string fallback = s.left(at).toStdString();
    return QString::fromStdString(GetLocaleStr(number, fallback.c_str()));
  }
}

void QorTForm::Localise() {
  if (!form_) return;
  QWidget* self = form_->Widget();
  self->setWindowTitle(TranslateString(self->windowTitle()));
  for (QObject* o : form_->Components()) {
    if (o == this) continue;
    auto* w = qobject_cast<QWidget*>(o);
    // Menus stand for menu items, which are not controls: their hints stay.
    if (w && !qobject_cast<QMenu*>(w)) w->setToolTip(TranslateString(w->toolTip()));
    if (HintOnly(o)) continue;
    if (auto* label = qobject_cast<QLabel*>(o)) {
      label->setText(TranslateString(label->text()));
    } else if (auto* panel = qobject_cast<classlib::TPanel*>(o)) {
      panel->SetCaption(TranslateString(panel->Caption()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
      button->setText(TranslateString(button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
      group->setTitle(TranslateString(group->title()));
    } else if (auto* action = qobject_cast<QAction*>(o)) {
      action->setText(TranslateString(action->text()));
    } else if (auto* menu = qobject_cast<QMenu*>(o)) {
      menu->setTitle(TranslateString(menu->title()));
    } else if (QTabWidget* tabs = w ? TabOfPage(w) : nullptr) {
      const int index = tabs->indexOf(w);
      if (index >= 0) tabs->setTabText(index, TranslateString(tabs->tabText(index)));
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
      for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, TranslateString(combo->itemText(i)));
    } else if (auto* list = qobject_cast<QListWidget*>(o)) {
      for (int i = 0; i < list->count(); ++i) list->item(i)->setText(TranslateString(list->item(i)->text()));
    } else if (auto* view = qobject_cast<classlib::TListView*>(o)) {
      for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = view->topLevelItem(i);
        item->setText(0, TranslateString(item->text(0)));
      }
      QTreeWidgetItem* header = view->headerItem();
      for (int c = 0; c < view->columnCount(); ++c) header->setText(c, TranslateString(header->text(c)));
    }
  }
}
