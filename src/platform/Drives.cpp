/*
 * Finds the mount that holds a path and classifies it. ParseMountInfo splits each mountinfo line
 * and unescapes its fields; for block devices it also reads the sysfs removable flag and the
 * by-label link with the same device number. Source() yields the installed MountSource, or else a
 * system one built once, behind a mutex so that SetMountSource may swap it meanwhile. DriveOf
 * picks the longest mount point that holds the normalised path. DrivesOfType lists the non-pseudo
 * mounts that no later mount on the same point covers.
 */
#include "Drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string UnescapeOctal(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // i + 3 < size requires three characters after the backslash. A first digit of 0 to 3 keeps
    // the value within one byte: "\040" gives 32, a space. Anything else keeps the backslash as it
    // is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes label link names with "\x20" style escapes.
std::string UnescapeHex(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\x20" gives hi 2 and lo 0, so 0x20, a space. A non-hex digit leaves the backslash in the
    // text.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      const int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ReadFlag(const std::string& path) {
  std::ifstream in(path);
  int v = 0;
  // A missing file or a non-number reads as false; any nonzero number counts as true.
  return (in >> v) && v != 0;
}

// The removable flag of the disk holding a block device; a partition asks its disk.
bool BlockDeviceRemovable(unsigned major, unsigned minor) {
  const std::string dev = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::error_code ec;
  // A partition's sysfs entry holds a "partition" file, and the removable flag belongs to its
  // disk, so it is read through the parent folder.
  if (std::filesystem::exists(dev + "/partition", ec)) return ReadFlag(dev + "/../removable");
  return ReadFlag(dev + "/removable");
}

class SystemMountSource : public MountSource {
 public:
  std::vector<MountEntry> Mounts() const override {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream all;
    // The whole file is read first so that ParseMountInfo can work on plain text, as it does for
    // fakes.
    all << in.rdbuf();
    return ParseMountInfo(all.str());
  }
};

std::vector<std::pair<dev_t, std::string>> Labels() {
  std::vector<std::pair<dev_t, std::string>> labels;
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return labels;
  // Each by-label link is followed to its device node. Its st_rdev is the number ParseMountInfo
  // compares with makedev(major, minor). A missing folder yields no labels.
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
      labels.emplace_back(st.st_rdev, LabelFromLinkName(name));
  }
  closedir(dir);
  return labels;
}

std::mutex g_mutex;
std::shared_ptr<const MountSource> g_source;  // null: the system's

std::shared_ptr<const MountSource> Source() {
  std::lock_guard lock(g_mutex);
  if (g_source) return g_source;
  // Built on the first call that finds nothing installed, then kept. Returning the shared_ptr
  // keeps an installed source alive while a caller uses it, even if SetMountSource replaces it
  // meanwhile.
  static const std::shared_ptr<const MountSource> system = MakeSystemMountSource();
  return system;
}

bool IsRemoteFs(const std::string& fs) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p"})
    if (fs == t) return true;
  return false;
}

bool IsPseudoFs(const std::string& fs) {
  for (const char* t :
       {"proc",        "sysfs",   "devtmpfs", "devpts",   "cgroup",  "cgroup2",   "securityfs",
        "pstore",      "debugfs", "tracefs",  "configfs", "fusectl", "mqueue",    "hugetlbfs",
        "binfmt_misc", "autofs",  "bpf",      "efivarfs", "nsfs",    "rpc_pipefs"})
    if (fs == t) return true;
  return false;
}

bool UnderFolder(const std::string& path, const std::string& folder) {
  // A "/" must follow the prefix, so "/mediafoo" is not under "/media", and a folder is not under
  // itself.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

DriveType TypeOf(const MountEntry& m) {
  // The order matters: an iso9660 image on a removable disk is still dtCdrom, and an NFS mount
  // under /media is dtRemote.
  if (m.fsType == "iso9660" || m.fsType == "udf") return dtCdrom;
  if (IsRemoteFs(m.fsType)) return dtRemote;
  if (m.removableDevice || UnderFolder(m.mountPoint, "/media") || UnderFolder(m.mountPoint, "/run/media"))
    return dtRemovable;
  return dtFixed;
}

DriveInfo InfoOf(const MountEntry& m) {
  return DriveInfo{m.mountPoint, TypeOf(m), m.label};
}

// Absolute and without ".", ".." or doubled slashes; symbolic links resolved where the path exists.
std::string NormalPath(const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ec;
  // weakly_canonical resolves links through the part of the path that exists and normalises the
  // rest. On an error the lexical form is used. Trailing slashes are trimmed, so "/mnt/usb/"
  // matches the mount point "/mnt/usb".
  if (p.is_relative()) p = std::filesystem::absolute(p, ec);
  auto canonical = std::filesystem::weakly_canonical(p, ec);
  std::string s = (ec ? p.lexically_normal() : canonical).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool HoldsPath(const std::string& mountPoint, const std::string& path) {
  // The root holds every absolute path. Any other mount point must equal the path or be a whole
  // leading component of it.
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  return path == mountPoint || UnderFolder(path, mountPoint);
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  std::istringstream in(text);
  std::string line;
  const auto labels = Labels();
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options,
    // separated by spaces alone: other blanks (a carriage return, a form feed) stand unescaped in
    // the fields, only spaces, tabs, line breaks and backslashes are escaped.
    std::vector<std::string> fields;
    // A piece is kept only when end > start, so doubled spaces produce no empty fields.
    for (size_t start = 0; start <= line.size();) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      if (end > start) fields.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    if (fields.size() < 6) continue;
    const std::string &majMin = fields[2], &mountPoint = fields[4];
    // Optional fields start at index 6 and end at a lone "-", which the type and the source
    // follow. A line with no "-", or with nothing after it, is skipped.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    const std::string& fsType = fields[dash + 1];
    const std::string source = dash + 2 < fields.size() ? fields[dash + 2] : std::string();
    MountEntry e;
    e.mountPoint = UnescapeOctal(mountPoint);
    e.fsType = UnescapeOctal(fsType);
    e.device = UnescapeOctal(source);
    unsigned major = 0, minor = 0;
    // Major 0 marks mounts without a block device, such as tmpfs or proc, so no sysfs or label
    // lookup is made. If two labels share a device number, the last one wins.
    if (std::sscanf(majMin.c_str(), "%u:%u", &major, &minor) == 2 && major != 0) {
      e.removableDevice = BlockDeviceRemovable(major, minor);
      for (const auto& [dev, label] : labels)
        if (dev == makedev(major, minor)) e.label = label;
    }
    mounts.push_back(std::move(e));
  }
  return mounts;
}

std::string LabelFromLinkName(const std::string& linkName) {
  return UnescapeHex(linkName);
}

std::unique_ptr<MountSource> MakeSystemMountSource() {
  return std::make_unique<SystemMountSource>();
}

std::shared_ptr<const MountSource> SetMountSource(std::shared_ptr<const MountSource> source) {
  std::lock_guard lock(g_mutex);
  // The caller gets the old source back, which is null when the system's was in use.
  std::swap(g_source, source);
  return source;
}

DriveInfo DriveOf(const std::string& path) {
  const std::string p = NormalPath(path);
  const MountEntry* best = nullptr;
  const auto mounts = Source()->Mounts();
  for (const auto& m : mounts) {
    // A later mount on the same point hides the earlier one, hence ">=".
    if (HoldsPath(m.mountPoint, p) && (!best || m.mountPoint.size() >= best->mountPoint.size())) best = &m;
  }
  // When no mount holds the path, for example a path still relative, the result is dtUnknown with
  // an empty mount point and label.
  if (!best) return DriveInfo{};
  return InfoOf(*best);
}

DriveType DriveTypeOf(const std::string& path) {
  return DriveOf(path).type;
}

std::string VolumeLabelOf(const std::string& path) {
  return DriveOf(path).label;
}

std::vector<DriveInfo> DrivesOfType(DriveType type) {
  std::vector<DriveInfo> out;
  const auto mounts = Source()->Mounts();
  for (size_t i = 0; i < mounts.size(); ++i) {
    const MountEntry& m = mounts[i];
    // Pseudo filesystems such as proc are never reported, whatever type they would classify as.
    if (IsPseudoFs(m.fsType)) continue;
    // Only the last mount on a point is visible.
    bool hidden = false;
    // For example, with /mnt mounted first as ext4 and then as nfs, only the nfs entry is
    // reported.
    for (size_t k = i + 1; k < mounts.size() && !hidden; ++k) hidden = mounts[k].mountPoint == m.mountPoint;
    if (hidden) continue;
    const DriveInfo info = InfoOf(m);
    if (info.type == type) out.push_back(info);
  }
  return out;
}

}  // namespace platform
