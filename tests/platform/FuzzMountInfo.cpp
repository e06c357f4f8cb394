// The mount table and volume labels: any text read as a mountinfo file and as a label link name, and
// the mounts found looked up as the catalogue does; and fields of any bytes, escaped as the kernel and
// udev escape them, come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Drives.h"

namespace {

using namespace platform;

class FakeMounts : public MountSource {
 public:
  explicit FakeMounts(std::vector<MountEntry> mounts) : mounts_(std::move(mounts)) {}
  std::vector<MountEntry> Mounts() const override { return mounts_; }

 private:
  std::vector<MountEntry> mounts_;
};

// The kernel's escape of a mountinfo field: blanks, line breaks and backslashes as three octal digits.
std::string EscapeOctal(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned char>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// udev's escape of a label link name, here of every byte.
std::string EscapeHex(std::string_view s) {
  std::string out;
  for (const char c : s) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

bool IsMountPointOf(const std::vector<MountEntry>& mounts, const std::string& point) {
  for (const MountEntry& m : mounts)
    if (m.mountPoint == point) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Unescaping only ever shortens.
  if (LabelFromLinkName(text).size() > text.size()) __builtin_trap();
  if (LabelFromLinkName(EscapeHex(text)) != text) __builtin_trap();

  const std::vector<MountEntry> mounts = ParseMountInfo(text);
  if (mounts.size() > text.size() / 12 + 1) __builtin_trap();  // a line names at least 12 bytes
  const auto previous = SetMountSource(std::make_shared<FakeMounts>(mounts));
  for (const MountEntry& m : mounts) {
    const DriveInfo drive = DriveOf(m.mountPoint + "/track.mp3");
    if (!drive.mountPoint.empty() && !IsMountPointOf(mounts, drive.mountPoint)) __builtin_trap();
  }
  for (int type = dtUnknown; type <= dtCdrom; ++type)
    for (const DriveInfo& drive : DrivesOfType(static_cast<DriveType>(type)))
      if (drive.type != type || !IsMountPointOf(mounts, drive.mountPoint)) __builtin_trap();
  SetMountSource(previous);

  // Three fields of any bytes but NUL (the input cut at its first two NULs), escaped into a line
  // of a block device numbered 0, which nothing else is looked up for.
  const size_t a = text.find('\0');
  const size_t b = a == std::string::npos ? a : text.find('\0', a + 1);
  const std::string point = text.substr(0, a);
  const std::string type = a == std::string::npos ? "ext4" : text.substr(a + 1, b - a - 1);
  const std::string source = b == std::string::npos ? "/dev/sda1" : text.substr(b + 1);
  if (point.empty() || type.empty() || source.empty() || source.find('\0') != std::string::npos) return 0;
  const std::string line = "36 25 0:1 / " + EscapeOctal(point) + " rw,relatime shared:1 - " +
                           EscapeOctal(type) + " " + EscapeOctal(source) + " rw\n";
  const std::vector<MountEntry> one = ParseMountInfo("junk\n" + line + "37 25 0:2 / /x rw");
  if (one.size() != 1 || one[0].mountPoint != point || one[0].fsType != type || one[0].device != source ||
      one[0].removableDevice || !one[0].label.empty())
    __builtin_trap();
  return 0;
}
