/*
 * Helps find a track whose removable medium is not where its recorded path points.
 * MediumCandidates orders the mounts of the medium's drive type with label matches first, and
 * FileOnMount looks for the file under one mount by dropping leading path components. The
 * constructor lists the mounts and preselects the first candidate holding the file, setting
 * found_, or else the first candidate. FormShow widens the form when the text needs it and, on the
 * first showing only, confirms by itself if the file was found. The caller then reads the choice
 * through SelectedMount or PathOnSelectedDrive.
 */
#include "app/Askmedia.h"

#include <sys/stat.h>

#include <QTimer>
#include <algorithm>

#include "platform/Text.h"

std::vector<platform::DriveInfo> MediumCandidates(platform::DriveType type, const std::string& pathLabel) {
  std::vector<platform::DriveInfo> mounts = platform::DrivesOfType(type);
  // stable_partition keeps mount-table order inside both groups; an empty pathLabel makes the
  // predicate false for every mount, so the order is left unchanged. Labels are compared without
  // regard to case.
  std::stable_partition(mounts.begin(), mounts.end(), [&](const platform::DriveInfo& d) {
    return !pathLabel.empty() && platform::EqualNoCase(d.label, pathLabel);
  });
  return mounts;
}

std::string FileOnMount(const std::string& mountPoint, const std::string& fullPath) {
  if (mountPoint.empty()) return {};
  // The components' starts; "/a/b/c.mp3" has three.
  std::vector<size_t> starts;
  // Consecutive slashes start no empty component; for "/a//b/c.mp3" starts holds 1, 4 and 6.
  for (size_t i = 0; i < fullPath.size(); ++i) {
    if (fullPath[i] != '/' && (i == 0 || fullPath[i - 1] == '/')) starts.push_back(i);
  }
  const std::string base = mountPoint.back() == '/' ? mountPoint : mountPoint + '/';
  // drop stays below starts.size(), so the file name is always kept and a one-component path tries
  // nothing. For mount "/media/usb" and path "/media/OLD/music/x.mp3" the tries are
  // "/media/usb/OLD/music/x.mp3", then "/media/usb/music/x.mp3", then "/media/usb/x.mp3".
  for (size_t drop = 1; drop <= 4 && drop < starts.size(); ++drop) {
    const std::string candidate = base + fullPath.substr(starts[drop]);
    struct stat st {};
    // Only a regular file counts; a directory or a failed stat moves on to the next drop.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
}

TAskMediaWin::TAskMediaWin(QWidget* owner, platform::DriveType driveType, const std::string& pathLabel,
                           const std::string& fullPath)
    : classlib::TForm(owner), fullPath_(fullPath) {
  SetName(QStringLiteral("AskMediaWin"));
  SetCaption(QString::fromUtf8("File not found\u00a7115"));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(292, 165);

  Label1 = new QLabel(QString::fromUtf8("The following file is on a removable media which couldn't\n"
                                        "be found. Please insert the volume and click on Ok; click\n"
                                        "on Cancel to abort the operation.\u00a751"),
                      this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 6, 280, 48);

  File = new QLineEdit(this);
  File->setObjectName(QStringLiteral("File"));
  File->setReadOnly(true);
  File->setGeometry(8, 58, 276, 22);

  Label9 = new QLabel(QString::fromUtf8("Path label\u00a777"), this);
  Label9->setObjectName(QStringLiteral("Label9"));
  Label9->setGeometry(8, 90, 72, 16);
  Path = new QLineEdit(this);
  Path->setObjectName(QStringLiteral("Path"));
  Path->setReadOnly(true);
  Path->setGeometry(82, 87, 202, 22);
  Label9->setBuddy(Path);

  Label2 = new QLabel(QString::fromUtf8("Location\u00a752"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(8, 118, 72, 16);
  Drive = new QComboBox(this);
  Drive->setObjectName(QStringLiteral("Drive"));
  Drive->setGeometry(82, 115, 202, 22);
  Label2->setBuddy(Drive);

  Ok = new QPushButton(QString::fromUtf8("OK\u00a722"), this);
  Ok->setObjectName(QStringLiteral("Ok"));
  Ok->setGeometry(64, 140, 80, 22);
  SetDefaultButton(Ok);
  SetButtonModalResult(Ok, classlib::mrOk);
  Cancel = new QPushButton(QString::fromUtf8("Cancel\u00a723"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setGeometry(152, 140, 80, 22);
  Cancel->setAutoDefault(false);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  setTabOrder(Drive, Ok);
  setTabOrder(Ok, Cancel);
  setTabOrder(Cancel, File);
  setTabOrder(File, Path);
  SetActiveControl(Drive);

  const size_t slash = fullPath.rfind('/');
  // Only the file name shows; a path with no slash is shown whole.
  File->setText(QString::fromStdString(slash == std::string::npos ? fullPath : fullPath.substr(slash + 1)));
  Path->setText(QString::fromStdString(pathLabel));

  // The list shows the mounts of the medium's type as the mount table has them; the preselection
  // follows the candidates' order, so a mount labelled like the medium is tried first.
  for (const platform::DriveInfo& d : platform::DrivesOfType(driveType)) {
    QString text = QString::fromStdString(d.mountPoint);
    if (!d.label.empty()) text += QStringLiteral(" (%1)").arg(QString::fromStdString(d.label));
    // The item data holds the bare mount point, so findData and SelectedMount work on it and not
    // on the display text.
    Drive->addItem(text, QString::fromStdString(d.mountPoint));
  }
  std::string chosen;
  // The loop stops at the first candidate holding the file; if none does, chosen keeps the first
  // candidate, which is a labelled mount when one exists. With no candidates chosen stays empty.
  for (const platform::DriveInfo& d : MediumCandidates(driveType, pathLabel)) {
    if (!FileOnMount(d.mountPoint, fullPath).empty()) {
      found_ = true;
      chosen = d.mountPoint;
      break;
    }
    if (chosen.empty()) chosen = d.mountPoint;
  }
  Drive->setCurrentIndex(Drive->findData(QString::fromStdString(chosen)));
  // OK with no drive chosen would name no place to look.
  Ok->setEnabled(Drive->currentIndex() >= 0);
  // OK follows the selection, so it is disabled whenever the list has no current item.
  connect(Drive, &QComboBox::currentIndexChanged, this, [this](int index) { Ok->setEnabled(index >= 0); });

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TAskMediaWin::FormShow(QObject*) {
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
  // The explanation keeps its own line breaks; where the font (or a translation) needs more room
  // than the form has, the form grows instead of cutting the lines.
  const int wider = Label1->sizeHint().width() - Label1->width();
  // With a size hint of 320 on a 280-pixel label, wider is 40: the form grows from 292 to 332, the
  // four fields widen by 40 and each button moves 20, keeping the pair centred.
  if (wider > 0) {
    SetClientSize(Widget()->width() + wider, Widget()->height());
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(File),
                       static_cast<QWidget*>(Path), static_cast<QWidget*>(Drive)}) {
      w->resize(w->width() + wider, w->height());
    }
    Ok->move(Ok->x() + wider / 2, Ok->y());
    Cancel->move(Cancel->x() + wider / 2, Cancel->y());
  }
  // Only the first showing confirms by itself: shown again, the user has to say where the medium is.
  const bool first = !shownBefore_;
  shownBefore_ = true;
  if (found_ && first) {
    // The zero-delay timer fires once the event loop runs after the show; the check skips the
    // result when the form is no longer modal or visible by then.
    QTimer::singleShot(0, this, [this] {
      if (InModal() && Visible()) SetModalResult(classlib::mrOk);
    });
  }
}

std::string TAskMediaWin::SelectedMount() const {
  // With no current item this gives "", never the data of some other item.
  return Drive->currentIndex() < 0 ? std::string() : Drive->currentData().toString().toStdString();
}

std::string TAskMediaWin::PathOnSelectedDrive() const {
  // The file is looked for on disk at each call, so a medium inserted after the choice is still
  // found.
  return FileOnMount(SelectedMount(), fullPath_);
}
