#include "forms/QorTForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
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

void QorTForm::LoadFormSettings(const QString& keyBase) {
  if (!form_) return;  // without a form there is nothing to place
  formKey_ = FormKeyOf(keyBase, form_->Name());
  try {
    platform::Registry reg;
    if (!reg.OpenKey(formKey_, false)) return;
    // Each value is applied as soon as it is read; the first missing one ends the reading.
    try {
      if (!form_->FixedBorder()) {
        form_->SetWidth(reg.ReadInteger("Width"));
        form_->SetHeight(reg.ReadInteger("Height"));
      }
      form_->SetLeft(reg.ReadInteger("Left"));
      form_->SetTop(reg.ReadInteger("Top"));
    } catch (...) {
    }
    reg.CloseKey();
  } catch (...) {
    // A hive that cannot be opened leaves the designed placement.
  }
  PullOntoScreen();
}

// A position stored on a monitor that is gone would leave the window where nobody can reach it.
void QorTForm::PullOntoScreen() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return;
  const QRect r(form_->Left(), form_->Top(), std::max(1, form_->Width()), std::max(1, form_->Height()));
  for (QScreen* s : screens)
    if (s->availableGeometry().intersects(r)) return;
  QScreen* nearest = screens.front();
  long best = LONG_MAX;
  for (QScreen* s : screens) {
    const QPoint d = s->availableGeometry().center() - r.center();
    const long dist = static_cast<long>(d.x()) * d.x() + static_cast<long>(d.y()) * d.y();
    if (dist < best) {
      best = dist;
      nearest = s;
    }
  }
  const QRect area = nearest->availableGeometry();
  const int left = std::clamp(r.left(), area.left(), std::max(area.left(), area.right() + 1 - r.width()));
  const int top = std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height()));
  form_->SetLeft(left);
  form_->SetTop(top);
}

void QorTForm::FormDestroy(QObject* sender) {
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
        if (!form_->FixedBorder()) {
          write("Width", form_->Width());
          write("Height", form_->Height());
        }
        write("Left", form_->Left());
        write("Top", form_->Top());
        reg.CloseKey();
      }
    } catch (...) {
      // Registry failures never reach the user.
    }
  }
  if (const classlib::TNotifyEvent handler = savedOnDestroy_) handler(sender);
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
