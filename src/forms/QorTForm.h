#pragma once
// The component every window carries: it restores the window's placement from the registry on the
// first show and stores it when the window is destroyed (the client rectangle of the window's
// normal state, and whether it was maximised), and it translates the window's texts on
// the first show (a text "English§<number>" becomes locale text <number> with the English default).
//
// Create it in the form's constructor after the form has assigned its own OnShow and OnDestroy:
// it takes them over and calls them after its own work.
#include <QString>
#include <string>

#include "classlib/Forms.h"

class QorTForm : public classlib::TComponent {
  Q_OBJECT
  Q_PROPERTY(QString KeyBase READ KeyBase WRITE SetKeyBase)
  Q_PROPERTY(int EscapeChar READ EscapeChar WRITE SetEscapeChar)
 public:
  explicit QorTForm(QObject* owner);
  ~QorTForm() override;

  QString KeyBase() const { return keyBase_; }
  void SetKeyBase(const QString& keyBase) { keyBase_ = keyBase; }
  // A Latin-1 character code; 0 switches translation off. Default 167, the "§".
  int EscapeChar() const { return escapeChar_; }
  void SetEscapeChar(int c) { escapeChar_ = c & 0xFF; }
  // The registry key of the form, built on the first show; empty until then.
  const std::string& FormKey() const { return formKey_; }

  void FormShow(QObject* sender);
  void FormDestroy(QObject* sender);
  void LoadFormSettings(const QString& keyBase);
  // Stores the window's placement now (as its destruction does), once it was shown.
  void SaveFormSettings();
  void Localise();
  QString TranslateString(const QString& text) const;

  // The key of a form: "Software\" + keyBase + "\" (unless keyBase ends in one) + "Forms\" + name.
  static std::string FormKeyOf(const QString& keyBase, const QString& formName);

 private:
  classlib::TCustomForm* form_ = nullptr;  // the owner when it is a form
  QString keyBase_;
  std::string formKey_;
  bool firstShow_ = true;
  int escapeChar_ = 167;
  classlib::TNotifyEvent savedOnShow_;
  classlib::TNotifyEvent savedOnDestroy_;
};
