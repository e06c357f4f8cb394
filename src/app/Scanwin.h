#pragma once
// The small modeless window shown while a directory tree is scanned: the count of files looked at
// and a Cancel button. Cancel, Escape and the close box all ask the scan to stop; none of them
// hides the window, which goes when the scan has ended.
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "forms/QorTForm.h"

class TScanWin : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TScanWin(QWidget* owner = nullptr);

  classlib::TPanel* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* FileCount;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  bool Cancelled() const { return cancelled_; }
  void FormShow(QObject* sender);
  void CancelClick(QObject* sender);
  void FormCloseQuery(QObject* sender, bool& canClose);
  // The scan's own close at its end, which the close query lets through.
  void CloseForScan();

 private:
  bool cancelled_ = false;
  bool scanEnded_ = false;
};

class ScanProgress;
// The scan's progress object over a new, shown window.
std::unique_ptr<ScanProgress> MakeScanWinProgress();
// Makes the directory scan show this window.
void InstallScanWinFactory();
