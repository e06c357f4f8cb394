#pragma once
// Small helpers for building the program's dialogs as their form descriptions give them: texts
// marked for the form component's translation, named controls, labels with their control, and the
// caption suffix every dialog carries.
#include <QChar>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"

namespace formtext {

// "English§number": the form component shows locale text number, the English text by default.
inline QString Localised(const char* english, int number) {
  return QString::fromUtf8(english) + QChar(0xA7) + QString::number(number);
}

// The control under its component name (the form component and the form storage find it by it).
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QLabel* LabelFor(QWidget* parent, const char* name, const QString& text, QWidget* buddy, int x, int y,
                        int width) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setGeometry(x, y, width, 16);
  if (buddy) label->setBuddy(buddy);
  return label;
}

inline classlib::TCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text, bool checked,
                                     int x, int y, int width) {
  auto* box = Named(new classlib::TCheckBox(text, parent), name);
  box->setGeometry(x, y, width, 19);
  box->setChecked(checked);
  return box;
}

// The form component every dialog carries, with the program's key.
inline QorTForm* AddFormComponent(classlib::TCustomForm& form) {
  auto* component = new QorTForm(form.Widget());
  component->SetName(QStringLiteral("QorTForm1"));
  component->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
  return component;
}

// " - Musdex" after the caption, unless it is there already.
inline void AppendCaptionSuffix(classlib::TCustomForm& form) {
  if (!form.Caption().contains(QLatin1String(" - Musdex")))
    form.SetCaption(form.Caption() + QLatin1String(" - Musdex"));
}

}  // namespace formtext
