#pragma once
// "File not found": asked when a track's file is missing from a removable medium or a disc. It
// names the file and the medium's path label, lists the mounts of the medium's drive type and lets
// the user insert the medium and pick where it is mounted.
//
// A record keeps its full path, path label and drive type, not where its medium was mounted last
// time. A medium that comes back under another mount point is found by the mount rule below.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "classlib/Forms.h"
#include "forms/QorTForm.h"
#include "platform/Drives.h"

// The mounts a medium may sit in: those of its drive type whose volume label is the path label
// first, then the others in mount-table order.
std::vector<platform::DriveInfo> MediumCandidates(platform::DriveType type, const std::string& pathLabel);

// The track's file under a mount: the mount point joined with the full path less its first 1, 2, 3
// or 4 components (never the file name itself); the first that is an existing file, else "".
std::string FileOnMount(const std::string& mountPoint, const std::string& fullPath);

class TAskMediaWin : public classlib::TForm {
  Q_OBJECT
 public:
  TAskMediaWin(QWidget* owner, platform::DriveType driveType, const std::string& pathLabel,
               const std::string& fullPath);

  QLabel* Label1;
  QLineEdit* File;
  QLabel* Label9;
  QLineEdit* Path;
  QLabel* Label2;
  QComboBox* Drive;
  QPushButton* Ok;
  QPushButton* Cancel;
  QorTForm* QorTForm1;

  void FormShow(QObject* sender);

  // The mount point of the drive chosen in the list, or "" when none is.
  std::string SelectedMount() const;
  // The track's file on the chosen drive (FileOnMount), or "" when it is not there.
  std::string PathOnSelectedDrive() const;
  // The file already sat on one of the listed mounts when the window was made.
  bool Found() const { return found_; }

 private:
  std::string fullPath_;
  bool found_ = false;
  bool shownBefore_ = false;
};
