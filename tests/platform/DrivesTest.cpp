/*
 * Checks how a path is mapped to its drive through a swappable mount table. Fake tables installed
 * with SetMountSource let DriveOf, DriveTypeOf, VolumeLabelOf and DrivesOfType be checked against
 * known mounts. ParseMountInfo and LabelFromLinkName are fed kernel- and udev-style text, and one
 * test reads the real system table. The expected results show that the deepest mount holding the
 * path by whole components decides, and that type and removable flag set the drive type. A later
 * mount at the same point hides an earlier one.
 */
#include "platform/Drives.h"

#include <gtest/gtest.h>

#include "TestEnv.h"

using namespace platform;

namespace {

class FakeMounts : public MountSource {
 public:
  explicit FakeMounts(std::vector<MountEntry> m) : mounts_(std::move(m)) {}
  std::vector<MountEntry> Mounts() const override { return mounts_; }

 private:
  std::vector<MountEntry> mounts_;
};

// Builds one mount entry; the device is the same for every entry, so only point, type, flag and
// label tell entries apart.
MountEntry M(std::string point, std::string fs, bool removable = false, std::string label = "") {
  MountEntry e;
  e.mountPoint = std::move(point);
  e.fsType = std::move(fs);
  e.device = "/dev/x";
  e.removableDevice = removable;
  e.label = std::move(label);
  return e;
}

// Installs a fake table for one test and puts the previous source back.
struct MountTable {
  explicit MountTable(std::vector<MountEntry> m)
      : previous(SetMountSource(std::make_shared<FakeMounts>(std::move(m)))) {}
  // Restores the source SetMountSource handed back, so the fake table never reaches later tests,
  // even when an assertion ends a test early.
  ~MountTable() { SetMountSource(previous); }
  std::shared_ptr<const MountSource> previous;
};

}  // namespace

TEST(Drives, TypeAndLabelOfPaths) {
  MountTable table({
      M("/", "ext4"), M("/mnt/cd", "iso9660", false, "AUDIO CD"), M("/mnt/dvd", "udf"),
      M("/net/music", "nfs4"), M("/net/share", "cifs"), M("/net/ssh", "fuse.sshfs"), M("/net/vm", "9p"),
      M("/mnt/usb", "vfat", true, "STICK"), M("/media/user/DISK", "ext4", false, "DISK"),
      M("/run/media/user/Photos", "exfat"),
      M("/mnt/usb/inner", "ext4"),  // a fixed mount inside a removable one
      M("/mnt/dvd", "ext4"),        // mounted over the earlier one: the later wins
  });
  struct Case {
    std::string path, mountPoint;
    DriveType type;
    std::string label;
  } cases[] = {
      {"/home/u/a.mp3", "/", dtFixed, ""},
      {"/mnt/cd/track01.mp3", "/mnt/cd", dtCdrom, "AUDIO CD"},
      {"/mnt/cd", "/mnt/cd", dtCdrom, "AUDIO CD"},
      {"/mnt/cdrom/x.mp3", "/", dtFixed, ""},  // whole components only
      {"/mnt/dvd/x.mp3", "/mnt/dvd", dtFixed, ""},
      {"/net/music/a/b.mp3", "/net/music", dtRemote, ""},
      {"/net/share/x", "/net/share", dtRemote, ""},
      {"/net/ssh/x", "/net/ssh", dtRemote, ""},
      {"/net/vm/x", "/net/vm", dtRemote, ""},
      {"/mnt/usb/song.wma", "/mnt/usb", dtRemovable, "STICK"},
      {"/media/user/DISK/x", "/media/user/DISK", dtRemovable, "DISK"},
      {"/run/media/user/Photos/x", "/run/media/user/Photos", dtRemovable, ""},
      {"/mnt/usb/inner/x.mp3", "/mnt/usb/inner", dtFixed, ""},
      {"/mnt/usb/./inner/../song.mp3", "/mnt/usb", dtRemovable, "STICK"},
  };
  for (const auto& c : cases) {
    const DriveInfo d = DriveOf(c.path);
    EXPECT_EQ(d.mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(d.type, c.type) << c.path;
    EXPECT_EQ(d.label, c.label) << c.path;
    EXPECT_EQ(DriveTypeOf(c.path), c.type) << c.path;
    EXPECT_EQ(VolumeLabelOf(c.path), c.label) << c.path;
  }
  const auto remote = DrivesOfType(dtRemote);
  // nfs4, cifs, fuse.sshfs and 9p all count as remote, and the list keeps table order, so the
  // first is /net/music.
  ASSERT_EQ(remote.size(), 4u);
  EXPECT_EQ(remote[0].mountPoint, "/net/music");
  // Only /mnt/cd counts: the later ext4 mount at /mnt/dvd hides the udf one, so that point neither
  // types its paths as a CD nor appears here.
  const auto cds = DrivesOfType(dtCdrom);
  ASSERT_EQ(cds.size(), 1u);
  EXPECT_EQ(cds[0].label, "AUDIO CD");
}

TEST(Drives, MountInfoParsing) {
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "90 28 0:50 / /media/u/My\\040Music\\134x rw master:7 shared:9 - vfat /dev/sdz1 rw\n"
      "91 28 0:51 / /srv/nas rw - nfs4 host:/export\\040dir rw\n"
      "broken line\n"
      "92 28 0:52 / /no/separator rw\n";
  const auto mounts = ParseMountInfo(text);
  // The broken line and the line without a lone - separator are dropped; the other four keep file
  // order.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].mountPoint, "/proc");
  EXPECT_EQ(mounts[0].fsType, "proc");
  EXPECT_EQ(mounts[1].mountPoint, "/");
  EXPECT_EQ(mounts[1].device, "/dev/vda");
  // \040 is an octal space and \134 an octal backslash, so the escaped backslash survives as one
  // literal backslash.
  EXPECT_EQ(mounts[2].mountPoint, "/media/u/My Music\\x");
  EXPECT_EQ(mounts[2].fsType, "vfat");
  EXPECT_EQ(mounts[3].device, "host:/export dir");
  EXPECT_EQ(mounts[3].fsType, "nfs4");

  // The kernel escapes only spaces, tabs, line breaks and backslashes: other blanks stand in a
  // field as they are, and only spaces separate fields.
  const auto raw = ParseMountInfo("36 35 8:1 / /mnt/a\rb\fc\vd rw - ext4 /dev/sd\rb1 rw\n");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].mountPoint, "/mnt/a\rb\fc\vd");
  EXPECT_EQ(raw[0].fsType, "ext4");
  EXPECT_EQ(raw[0].device, "/dev/sd\rb1");

  EXPECT_EQ(LabelFromLinkName("My\\x20Disk\\x2fA"), "My Disk/A");
  // A \x escape cut short is kept as written rather than decoded.
  EXPECT_EQ(LabelFromLinkName("odd\\x2"), "odd\\x2");
}

TEST(Drives, SystemTable) {
  // The real table always has the root and /proc; the test folder lies on some mount.
  const DriveInfo proc = DriveOf("/proc/self/status");
  EXPECT_EQ(proc.mountPoint, "/proc");
  EXPECT_EQ(DriveOf("/").mountPoint, "/");
  // Whatever file system holds the test folder, it must map to some known type.
  EXPECT_NE(DriveOf(testenv::TempRoot()).type, dtUnknown);
}

// "/media" and "/run/media" count as folders, not as text prefixes.
TEST(Drives, RemovableFoldersAreWholeComponents) {
  // /mediafoo and /run/mediax only share text with the removable folders, and /media itself is
  // fixed. /media/u/Sticky falls back to /media, since Stick is not a prefix of it by whole
  // component.
  MountTable table({M("/", "ext4"), M("/mediafoo", "ext4"), M("/media", "ext4"), M("/run/mediax/u/D", "ext4"),
                    M("/media/u/Stick", "vfat")});
  const struct {
    std::string path, mountPoint;
    DriveType type;
  } cases[] = {
      {"/mediafoo/x.mp3", "/mediafoo", dtFixed},
      {"/media/x.mp3", "/media", dtFixed},
      {"/run/mediax/u/D/x.mp3", "/run/mediax/u/D", dtFixed},
      {"/media/u/Stick/x.mp3", "/media/u/Stick", dtRemovable},
      {"/media/u/Stick/", "/media/u/Stick", dtRemovable},
      {"/media/u/Sticky/x.mp3", "/media", dtFixed},
  };
  for (const auto& c : cases) {
    const DriveInfo d = DriveOf(c.path);
    EXPECT_EQ(d.mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(d.type, c.type) << c.path;
  }
}
