/*
 * The scan's progress window and the ScanProgress object the scan works through: while it runs,
 * the scan sets the file count, reads Cancelled and lets events through with ProcessMessages, and
 * at its end it calls Close. Cancel only sets a flag and disables the button; the close query
 * refuses every close until CloseForScan has marked the scan as ended. InstallScanWinFactory
 * registers MakeScanWinProgress, so each scan gets a new window of its own.
 */
#include "app/Scanwin.h"

#include "catalogue/ScanProgress.h"

TScanWin::TScanWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("ScanWin"));
  SetCaption(QString::fromUtf8("Directory scan\u00a719"));
  SetClientSize(202, 97);
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);

  Panel1 = new classlib::TPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 4, 201, 61);
  // Lowered outer and raised inner bevel: Qt's sunken box with a one-pixel line is that groove.
  Panel1->setFrameShape(QFrame::Box);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);

  Label1 = new QLabel(QString::fromUtf8("Scanning...\u00a765"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(4, 6, 193, 16);
  Label1->setAlignment(Qt::AlignCenter);

  Label2 = new QLabel(QString::fromUtf8("Files processed:\u00a766"), Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(16, 34, 100, 16);

  FileCount = new QLabel(QStringLiteral("0"), Panel1);
  FileCount->setObjectName(QStringLiteral("FileCount"));
  FileCount->setGeometry(120, 34, 57, 16);

  Cancel = new QPushButton(QString::fromUtf8("Cancel\u00a723"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setGeometry(60, 72, 80, 22);
  Cancel->setAutoDefault(false);
  // Registered as the form's cancel button, so Escape presses it and goes through CancelClick like
  // a click.
  SetCancelButton(Cancel);
  connect(Cancel, &QPushButton::clicked, this,
          [this] { classlib::Guarded(this, [&] { CancelClick(Cancel); }); });

  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](QObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TScanWin::FormShow(QObject*) {
  // The check keeps a second showing from appending the program's name twice.
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
}

void TScanWin::CancelClick(QObject*) {
  cancelled_ = true;
  // The flag stays set for the window's life and the scan reads it through Cancelled; the disabled
  // button shows that the request has been taken.
  Cancel->setEnabled(false);
}

void TScanWin::FormCloseQuery(QObject* sender, bool& canClose) {
  // Only CloseForScan sets scanEnded_, so only the scan's own close gets past here with canClose
  // left as it came.
  if (scanEnded_) return;
  // The close box asks the scan to stop; the window stays until the scan has ended.
  canClose = false;
  // Only the first refused close asks for the stop; later ones are just refused.
  if (!cancelled_) CancelClick(sender);
}

void TScanWin::CloseForScan() {
  // Set before Close so that FormCloseQuery lets this close through.
  scanEnded_ = true;
  Close();
}

namespace {

class ScanWinProgress : public ScanProgress {
 public:
  // The window has no owner and is shown as soon as the progress object exists, before the scan
  // reports its first count.
  ScanWinProgress() : win_(new TScanWin(nullptr)) {
    win_->FinishCreate();
    win_->Show();
  }
  void SetFileCount(const std::string& text) override {
    win_->FileCount->setText(QString::fromStdString(text));
  }
  bool Cancelled() const override { return win_->Cancelled(); }
  // Lets the window repaint the count and take the Cancel click between the scan's steps.
  void ProcessMessages() override { classlib::Application().ProcessMessages(); }
  void Close() override { win_->CloseForScan(); }

 private:
  classlib::FormPtr<TScanWin> win_;
};

}  // namespace

std::unique_ptr<ScanProgress> MakeScanWinProgress() {
  return std::make_unique<ScanWinProgress>();
}

void InstallScanWinFactory() {
  SetScanProgressFactory(MakeScanWinProgress);
}
