#pragma once
// The about box: version, the maker's notice, the web site and the credits.
#include <QLabel>
#include <QPushButton>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"

// The product's own page on the maker's web site (the logo opens it).
inline constexpr const char* ProductPage = "https://musdex.example/musdex/";

class TAboutWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TAboutWin(QWidget* owner);

  QLabel* Version;
  QLabel* Label1;
  QLabel* Homepage;
  QLabel* Label3;
  QLabel* Label5;
  QLabel* Label4;
  QLabel* Label6;
  QLabel* Label7;
  classlib::TPanel* Panel2;
  QLabel* Image2;
  QPushButton* Ok;
  QorTForm* QorTForm1;

  void FormShow(QObject* sender);
  void HomepageClick(QObject* sender);
  void Image2Click(QObject* sender);

  // The product's logo.
  static QPixmap Logo();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
