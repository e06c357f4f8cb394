#pragma once
// Drive type and volume label of a path, from the mount holding it.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The numbers the catalogue stores in DBRecord::DriveType.
enum DriveType : int {
  dtUnknown = 0,
  dtNoRootDir = 1,
  dtRemovable = 2,
  dtFixed = 3,
  dtRemote = 4,
  dtCdrom = 5,
};

struct MountEntry {
  std::string mountPoint;        // absolute, no trailing "/" except for the root
  std::string fsType;            // "ext4", "iso9660", "nfs" ...
  std::string device;            // "/dev/sdb1", or the source of a remote mount
  bool removableDevice = false;  // its block device says removable
  std::string label;             // volume label, "" when none
};

// Where the mounts come from; tests install a fake table.
class MountSource {
 public:
  virtual ~MountSource() = default;
  virtual std::vector<MountEntry> Mounts() const = 0;
};

// Reads /proc/self/mountinfo, /sys/block/*/removable and /dev/disk/by-label.
std::unique_ptr<MountSource> MakeSystemMountSource();

// The mounts described by the text of a mountinfo file (fields unescaped, removable flags and labels
// looked up for block devices).
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// A /dev/disk/by-label link name as the label it stands for ("My\x20Disk" -> "My Disk").
std::string LabelFromLinkName(const std::string& linkName);

// Installs a source (nullptr restores the system's); returns the previous one (nullptr for the system's).
std::shared_ptr<const MountSource> SetMountSource(std::shared_ptr<const MountSource> source);

struct DriveInfo {
  std::string mountPoint;  // the record's "drive"
  DriveType type = dtUnknown;
  std::string label;
};

// The mount holding the path (longest mount-point prefix, whole path components).
DriveInfo DriveOf(const std::string& path);
DriveType DriveTypeOf(const std::string& path);
std::string VolumeLabelOf(const std::string& path);
// Every mount of the given type ("another drive of that type").
std::vector<DriveInfo> DrivesOfType(DriveType type);

}  // namespace platform
