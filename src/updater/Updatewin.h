#pragma once
// The update window: the message of the day and the offered update on its first page, the
// progress of the download on its second. Its buttons speak to the worker only through the
// worker's events; Abort ends the running transfer.
#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

#include "updater/Qorupdate.h"
#include "updater/Updateinfo.h"

class QCloseEvent;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QWidget;

// Asks where to save the update, the file name preset to suggestedName; "" when cancelled. The
// dialog asks no overwrite question of its own: the resume question takes its place.
using SaveDialogFunc = std::function<std::string(QWidget* parent, const std::string& suggestedName)>;
// Opens the product's web site.
using OpenSiteFunc = std::function<void(const std::string& url)>;

// Replace the save dialog and the site opener (tests); an empty function restores the default.
// Each returns the one installed before.
SaveDialogFunc SetUpdateSaveDialog(SaveDialogFunc dialog);
OpenSiteFunc SetUpdateSiteOpener(OpenSiteFunc opener);

// "1.5 Kb": the size scaled by 1024 while it is at least 1024; "N/A" for 0.
std::string UpdateSizeText(int32_t size);
// "%d.%d.%d.%d" of the four 16-bit parts.
std::string UpdateVersionText(uint32_t version, uint32_t build);
// The name the save dialog starts with: the part of the offered URL after its last "/", without a
// query; "" when nothing usable is left.
std::string SuggestedFileName(const std::string& url);
// The client rectangle of a window of that size whose frame is centred on the available area and,
// where the area is too small, kept with its top-left corner (and so its title bar) on it.
QRect CentredOnScreen(const QSize& client, const QMargins& frame, const QRect& area);

// "%02d:%02d:%02d" (hours not limited to two digits).
std::string DurationText(int64_t seconds);

// What the progress display shows after a piece of the body arrived. Until a whole second has
// passed, or while nothing arrived, there is no speed and no time left to show.
struct ProgressView {
  int position = 0;
  std::string cps;      // bytes per second, "" while unknown
  std::string elapsed;  // "%02d:%02d:%02d"
  std::string eta;      // time left, "" while unknown
};
ProgressView ComputeProgress(int64_t elapsedSeconds, int64_t received, int32_t size);

class TUpdateWin : public QDialog {
  Q_OBJECT

 public:
  explicit TUpdateWin(QWidget* parent = nullptr);
  ~TUpdateWin() override;

  // Stores info and fills the controls from it.
  void SetUpdateInfo(UpdateInfo* info);
  void SetParams(UpdateParams* params) { Params = params; }
  // How Abort ends the running transfer (the worker's client).
  void SetAbortHandler(std::function<void()> abort) { abortHandler_ = std::move(abort); }

  // Save dialog; on a chosen file switches to the second page and signals the start of the download.
  void AskDestination();
  // Progress display after a piece of the body: received bytes of this transfer since startTime.
  void UpdateProgress(int64_t received, int64_t startTime, int64_t now);
  // Closed by the worker: hidden without counting as Dismiss.
  void CloseByWorker();
  // The file chosen by AskDestination.
  const std::string& Destination() const { return destination_; }

  void DismissClick();
  void IgnoreClick();
  void DownloadClick();
  void GoToSiteClick();
  void AbortClick();

  // Controls, named as the form names them.
  QStackedWidget* Pages = nullptr;
  QWidget* FirstPage = nullptr;
  QWidget* SecondPage = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPlainTextEdit* MOTD = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* NewLabel = nullptr;
  QLabel* Version = nullptr;
  QLabel* Size = nullptr;
  QLabel* Notes = nullptr;
  QPushButton* Dismiss = nullptr;
  QPushButton* Ignore = nullptr;
  QPushButton* Download = nullptr;
  QPushButton* GoToSite = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* DlFile = nullptr;
  QLabel* DlCPS = nullptr;
  QLabel* DlTime = nullptr;
  QLabel* DlETA = nullptr;
  QPushButton* Abort = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Esc: Dismiss on the first page, Abort on the second

 private:
  void FormShow();
  // Centres the window on the screen, at every showing.
  void PlaceOnScreen();

  UpdateInfo* Info = nullptr;
  UpdateParams* Params = nullptr;
  std::function<void()> abortHandler_;
  std::string destination_;
  bool closingByWorker_ = false;
};
