/*
 * Builds and runs the update window, a fixed-size dialog with two stacked pages: the message lines
 * and the offer, then the download's progress. Dismiss, Ignore and Download do not act themselves;
 * they signal Info->Events for the worker thread, while Visit the site calls the site opener and
 * Abort calls the handler the worker set. The worker calls AskDestination, Destination,
 * UpdateProgress and CloseByWorker on the UI thread. The save dialog and the site opener are
 * replaceable function objects behind seamLock, copied out under the lock and called outside it.
 * Formatting, progress, file-name and centring rules are free functions of plain values.
 */
#include "updater/Updatewin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/SaveChooser.h"
#include "platform/ShellOpener.h"
#include "platform/Text.h"

namespace {

// Guards both replaceable function objects. It is held only while one is copied or replaced, never
// during a call, so a dialog or an opener may call the setters itself without a deadlock.
std::mutex seamLock;

// The start path is the downloads folder, or home when there is none, joined with the suggested
// name, e.g. "/home/u/Downloads/setup.exe". An empty result means cancelled, which AskDestination
// treats as no choice.
std::string DefaultSaveDialog(QWidget* parent, const std::string& suggestedName) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  const QString start = QDir(dir).filePath(QString::fromStdString(suggestedName));
  // The program's own dialogs, when it has installed them.
  if (const platform::SaveFileChooser chooser = platform::CurrentSaveFileChooser())
    return chooser(start.toStdString());
  // The resume question stands in for the dialog's own overwrite question.
  const QString chosen = QFileDialog::getSaveFileName(parent, QString(), start, QString(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  return chosen.toStdString();
}

void DefaultOpenSite(const std::string& url) {
  // The program's opener: the address exactly as given.
  platform::ShellOpenOrTell(url);
}

// A function-local static, made on first use; read and written only under seamLock.
SaveDialogFunc& SaveDialog() {
  static SaveDialogFunc dialog = DefaultSaveDialog;
  return dialog;
}

OpenSiteFunc& SiteOpener() {
  static OpenSiteFunc opener = DefaultOpenSite;
  return opener;
}

QLabel* BoldLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // These show what the server sent: never read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* NamedButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Auto-default is off so that only Download, made default on purpose, answers Enter.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// A null function restores the default. The previous one is returned so a caller, such as a test,
// can put it back.
SaveDialogFunc SetUpdateSaveDialog(SaveDialogFunc dialog) {
  std::lock_guard lock(seamLock);
  SaveDialogFunc previous = SaveDialog();
  SaveDialog() = dialog ? std::move(dialog) : SaveDialogFunc(DefaultSaveDialog);
  return previous;
}

OpenSiteFunc SetUpdateSiteOpener(OpenSiteFunc opener) {
  std::lock_guard lock(seamLock);
  OpenSiteFunc previous = SiteOpener();
  SiteOpener() = opener ? std::move(opener) : OpenSiteFunc(DefaultOpenSite);
  return previous;
}

std::string UpdateSizeText(int32_t size) {
  if (size == 0) return "N/A";
  static const char* const units[] = {"bytes", "Kb", "Mb", "Gb", "Tb"};
  float value = static_cast<float>(size);
  int divisions = 0;
  while (value >= 1024.0f && divisions < 4) {
    value /= 1024.0f;
    ++divisions;
  }
  char text[64];
  std::snprintf(text, sizeof text, divisions == 0 ? "%.0f %s" : "%.1f %s", static_cast<double>(value),
                units[divisions]);
  return text;
}

std::string UpdateVersionText(uint32_t version, uint32_t build) {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", version >> 16, version & 0xFFFF, build >> 16,
                build & 0xFFFF);
  return text;
}

std::string SuggestedFileName(const std::string& url) {
  std::string name = url;
  if (size_t cut = name.find_first_of("?#"); cut != std::string::npos) name.resize(cut);
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name == "." || name == "..") name.clear();
  return platform::CatalogueTextToUtf8(name);  // the URL's bytes, shown to the person
}

// The frame is added before centring and removed from the result, because setGeometry takes the
// client rectangle. For example, client 400x300, frame (8,30,8,8) and area 0,0,1920x1040 give an
// outer size of 416x338, corner (752,351) and a client rectangle at (760,381).
QRect CentredOnScreen(const QSize& client, const QMargins& frame, const QRect& area) {
  const int outerWidth = client.width() + frame.left() + frame.right();
  const int outerHeight = client.height() + frame.top() + frame.bottom();
  int x = area.x() + (area.width() - outerWidth) / 2;
  int y = area.y() + (area.height() - outerHeight) / 2;
  // Too large for the area: the title bar stays on it.
  x = std::max(x, area.x());
  y = std::max(y, area.y());
  return QRect(QPoint(x + frame.left(), y + frame.top()), client);
}

namespace {
// The window's own frame once a window manager has drawn it; before that the frame of another
// window of the program, which the window manager draws alike.
QMargins FrameOf(const QWidget* self) {
  // A frame counts only for a shown, native, non-maximised, non-full-screen window; negative
  // margins read as unknown.
  const auto known = [](const QWidget* w) {
    const QWindow* window = w->windowHandle();
    if (!window || !window->handle() || !w->isVisible() || w->isMaximized() || w->isFullScreen())
      return QMargins();
    const QMargins m = window->frameMargins();
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
  };
  QMargins frame = known(self);
  if (!frame.isNull()) return frame;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != self && !(frame = known(w)).isNull()) return frame;
  return QMargins();
}
}  // namespace

// Hours are not wrapped. For example, 3725 gives "01:02:05", 90000 gives "25:00:00", and a
// negative value reads as 0.
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// For example, 5 s, 10240 bytes and a size of 51200 give a speed of 2048, cps "2048", 40960 bytes
// left and an ETA of "00:00:20". With size 0 nothing is left, so the ETA is "00:00:00". Before the
// first whole second, cps and ETA stay empty. The remaining time is capped at 1e12 s before the
// cast.
ProgressView ComputeProgress(int64_t elapsedSeconds, int64_t received, int32_t size) {
  ProgressView view;
  if (elapsedSeconds < 0) elapsedSeconds = 0;
  if (received < 0) received = 0;
  view.position = static_cast<int>(std::min<int64_t>(received, std::numeric_limits<int>::max()));
  view.elapsed = DurationText(elapsedSeconds);
  // Speed needs a whole second and some bytes; before that nothing is divided.
  if (elapsedSeconds > 0 && received > 0) {
    const float speed = static_cast<float>(received) / static_cast<float>(elapsedSeconds);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(speed));
    view.cps = text;
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(size) - received);
    const double remaining = static_cast<double>(left) / static_cast<double>(speed);
    view.eta = DurationText(remaining >= 1e12 ? static_cast<int64_t>(1e12) : static_cast<int64_t>(remaining));
  }
  return view;
}

TUpdateWin::TUpdateWin(QWidget* parent) : QDialog(parent) {
  setObjectName("UpdateWin");
  setWindowTitle("AutoUpdate");
  // The window alone never keeps the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  // A window of a fixed size: the window manager is asked for a title, a menu and a close button
  // only, never for Qt's defaults.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The window takes the layout's size and cannot be resized.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  Pages = new QStackedWidget(this);
  Pages->setObjectName("Pages");
  Pages->setMinimumSize(373, 234);
  outer->addWidget(Pages);

  // First page: message of the day and the offer.
  FirstPage = new QWidget(Pages);
  FirstPage->setObjectName("FirstPage");
  auto* first = new QVBoxLayout(FirstPage);
  GroupBox1 = new QGroupBox("Message Of The Day", FirstPage);
  GroupBox1->setObjectName("GroupBox1");
  auto* motdLayout = new QVBoxLayout(GroupBox1);
  MOTD = new QPlainTextEdit(GroupBox1);
  MOTD->setObjectName("MOTD");
  MOTD->setReadOnly(true);
  MOTD->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  motdLayout->addWidget(MOTD);
  first->addWidget(GroupBox1, 1);

  GroupBox2 = new QGroupBox("Update Information", FirstPage);
  GroupBox2->setObjectName("GroupBox2");
  auto* offer = new QGridLayout(GroupBox2);
  offer->addWidget(BoldLabel("Label1", "Version:", GroupBox2), 0, 0);
  Version = NamedLabel("Version", "n/a", GroupBox2);
  offer->addWidget(Version, 0, 1);
  NewLabel = NamedLabel("NewLabel", "New!", GroupBox2);
  {
    QFont font = NewLabel->font();
    font.setBold(true);
    font.setItalic(true);
    font.setPointSize(10);
    NewLabel->setFont(font);
    QPalette palette = NewLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    NewLabel->setPalette(palette);
    NewLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Hidden until SetUpdateInfo finds an offer.
    NewLabel->setVisible(false);
  }
  offer->addWidget(NewLabel, 0, 2);
  offer->addWidget(BoldLabel("Label2", "Size:", GroupBox2), 1, 0);
  Size = NamedLabel("Size", "n/a", GroupBox2);
  offer->addWidget(Size, 1, 1, 1, 2);
  offer->addWidget(BoldLabel("Label3", "Notes:", GroupBox2), 2, 0);
  Notes = NamedLabel("Notes", "---", GroupBox2);
  Notes->setWordWrap(true);
  offer->addWidget(Notes, 2, 1, 1, 2);
  offer->setColumnStretch(1, 1);
  first->addWidget(GroupBox2);

  auto* buttons = new QHBoxLayout;
  Dismiss = NamedButton("Dismiss", "Dismiss", FirstPage);
  Ignore = NamedButton("Ignore", "Ignore this update", FirstPage);
  Download = NamedButton("Download", "Download", FirstPage);
  GoToSite = NamedButton("GoToSite", "Visit the site", FirstPage);
  Download->setDefault(true);
  // These three appear only with an offer; Dismiss is always there.
  Ignore->setVisible(false);
  Download->setVisible(false);
  GoToSite->setVisible(false);
  buttons->addWidget(Dismiss);
  buttons->addWidget(Ignore);
  buttons->addStretch(1);
  buttons->addWidget(GoToSite);
  buttons->addWidget(Download);
  first->addLayout(buttons);
  Pages->addWidget(FirstPage);

  // Second page: download progress.
  SecondPage = new QWidget(Pages);
  SecondPage->setObjectName("SecondPage");
  auto* second = new QVBoxLayout(SecondPage);
  second->addWidget(BoldLabel("Label4", "Download in progress...", SecondPage));
  ProgressBar = new QProgressBar(SecondPage);
  ProgressBar->setObjectName("ProgressBar");
  // A placeholder range; SetUpdateInfo sets the maximum to the offered size in bytes.
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  second->addWidget(ProgressBar);
  auto* details = new QGridLayout;
  details->addWidget(NamedLabel("Label5", "File:", SecondPage), 0, 0);
  DlFile = NamedLabel("DlFile", QString(), SecondPage);
  details->addWidget(DlFile, 0, 1);
  details->addWidget(NamedLabel("LabelCPS", "CPS:", SecondPage), 1, 0);
  DlCPS = NamedLabel("DlCPS", QString(), SecondPage);
  details->addWidget(DlCPS, 1, 1);
  details->addWidget(NamedLabel("Label6", "Elapsed time:", SecondPage), 2, 0);
  DlTime = NamedLabel("DlTime", QString(), SecondPage);
  details->addWidget(DlTime, 2, 1);
  details->addWidget(NamedLabel("Label7", "ETA:", SecondPage), 3, 0);
  DlETA = NamedLabel("DlETA", QString(), SecondPage);
  details->addWidget(DlETA, 3, 1);
  details->setColumnStretch(1, 1);
  second->addLayout(details);
  second->addStretch(1);
  auto* abortRow = new QHBoxLayout;
  Abort = NamedButton("Abort", "Abort", SecondPage);
  abortRow->addStretch(1);
  abortRow->addWidget(Abort);
  second->addLayout(abortRow);
  Pages->addWidget(SecondPage);

  // With this as the context, each connection ends with the window.
  connect(Dismiss, &QPushButton::clicked, this, [this] { DismissClick(); });
  connect(Ignore, &QPushButton::clicked, this, [this] { IgnoreClick(); });
  connect(Download, &QPushButton::clicked, this, [this] { DownloadClick(); });
  connect(GoToSite, &QPushButton::clicked, this, [this] { GoToSiteClick(); });
  connect(Abort, &QPushButton::clicked, this, [this] { AbortClick(); });
}

TUpdateWin::~TUpdateWin() = default;

// The lines show even without an offer; the offer fields change only when Available is set. A size
// of 0 leaves a 0..0 range, which Qt shows as a busy bar. Download shows only when there is a URL.
void TUpdateWin::SetUpdateInfo(UpdateInfo* info) {
  Info = info;
  if (!Info) return;
  QStringList lines;
  for (const std::string& line : Info->Lines) lines << QString::fromStdString(line);
  MOTD->setPlainText(lines.join('\n'));
  if (!Info->Available) return;
  Version->setText(QString::fromStdString(UpdateVersionText(Info->Version, Info->Build)));
  Notes->setText(QString::fromStdString(Info->Note));
  Size->setText(QString::fromStdString(UpdateSizeText(Info->Size)));
  ProgressBar->setMaximum(std::max<int32_t>(0, Info->Size));
  Download->setVisible(!Info->Url.empty());
  GoToSite->setVisible(true);
  Ignore->setVisible(true);
  NewLabel->setVisible(true);
}

// Each non-spontaneous show returns to the first page and sets the caption again.
void TUpdateWin::FormShow() {
  Pages->setCurrentWidget(FirstPage);
  const char* product = Params && Params->ProductName ? Params->ProductName : "";
  setWindowTitle(QString("AutoUpdate - ") + QString::fromUtf8(product));
}

// Without a primary screen the window keeps the place it has.
void TUpdateWin::PlaceOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The size the layout gives the shown page, not the one from before it was filled.
  if (layout()) layout()->activate();
  setGeometry(CentredOnScreen(size(), FrameOf(this), screen->availableGeometry()));
}

void TUpdateWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show from the window system, such as a restore from minimised, keeps the page and the place.
  if (event->spontaneous()) return;
  // Not left to the window manager, which may put a window without a place of its own in the corner.
  PlaceOnScreen();
  FormShow();
}

void TUpdateWin::closeEvent(QCloseEvent* event) {
  // The caption's close button counts as Dismiss; a close by the worker does not.
  if (!closingByWorker_ && Info) Info->Events.Signal(ueDismiss);
  // Not QDialog's: that would run reject(), which here means Dismiss or Abort.
  event->accept();
}

// Escape arrives here: on the progress page it aborts the transfer, otherwise it dismisses.
void TUpdateWin::reject() {
  if (Pages->currentWidget() == SecondPage)
    AbortClick();
  else
    DismissClick();
}

// The flag is set only for the close, so closeEvent sends nothing; it is cleared afterwards so
// that a later caption close counts as Dismiss again.
void TUpdateWin::CloseByWorker() {
  closingByWorker_ = true;
  close();
  hide();
  closingByWorker_ = false;
}

void TUpdateWin::DismissClick() {
  if (Info) Info->Events.Signal(ueDismiss);
}

void TUpdateWin::IgnoreClick() {
  if (Info) Info->Events.Signal(ueIgnore);
}

void TUpdateWin::DownloadClick() {
  if (Info) Info->Events.Signal(ueDownloadAsked);
}

void TUpdateWin::GoToSiteClick() {
  // A missing or empty site URL does nothing. The opener is copied under the lock and called
  // outside it.
  if (!Params || !Params->SiteUrl || !*Params->SiteUrl) return;
  OpenSiteFunc opener;
  {
    std::lock_guard lock(seamLock);
    opener = SiteOpener();
  }
  opener(Params->SiteUrl);
}

void TUpdateWin::AbortClick() {
  if (abortHandler_) abortHandler_();
}

// Runs on the UI thread after the worker received ueDownloadAsked. Only a chosen path stores
// destination_ for Destination(), switches to the progress page and signals the start; a cancel
// sends no event.
void TUpdateWin::AskDestination() {
  if (!Info) return;
  SaveDialogFunc dialog;
  {
    std::lock_guard lock(seamLock);
    dialog = SaveDialog();
  }
  const std::string chosen = dialog(this, SuggestedFileName(Info->Url));
  if (chosen.empty()) return;  // first page stays; the worker waits again
  destination_ = chosen;
  DlFile->setText(QFileInfo(QString::fromStdString(chosen)).fileName());
  Pages->setCurrentWidget(SecondPage);
  Info->Events.Signal(ueStartDownload);
}

// Both times are whole seconds from the worker's clock. The position is held to the bar's maximum,
// so with a 0..0 bar it stays at 0.
void TUpdateWin::UpdateProgress(int64_t received, int64_t startTime, int64_t now) {
  const ProgressView view = ComputeProgress(now - startTime, received, Info ? Info->Size : 0);
  ProgressBar->setValue(std::min(view.position, ProgressBar->maximum()));
  DlCPS->setText(QString::fromStdString(view.cps));
  DlTime->setText(QString::fromStdString(view.elapsed));
  DlETA->setText(QString::fromStdString(view.eta));
}
