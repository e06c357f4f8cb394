#include "tools/Foldercopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalogue/Localetext.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace {

// Names the question lists before it only counts the rest.
constexpr size_t kNamedFiles = 5;

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

size_t ReadSome(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Whether two regular files of one size hold the same bytes; false when either cannot be read.
bool SameBytes(const std::string& a, const std::string& b, off_t size) {
  Fd fa(a), fb(b);
  if (fa.get() < 0 || fb.get() < 0) return false;
  constexpr size_t kBlock = 1 << 16;
  std::string ba(kBlock, '\0'), bb(kBlock, '\0');
  off_t left = size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(kBlock)));
    if (ReadSome(fa.get(), ba.data(), want) != want || ReadSome(fb.get(), bb.data(), want) != want)
      return false;
    if (std::memcmp(ba.data(), bb.data(), want) != 0) return false;
    left -= static_cast<off_t>(want);
  }
  return true;
}

}  // namespace

CopyTarget CopyTargetOf(const std::string& from, const std::string& target) {
  struct stat dst {};
  if (::lstat(target.c_str(), &dst) != 0) return CopyTarget::Free;
  struct stat src {};
  if (::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return CopyTarget::Other;
  struct stat followed {};
  if (::stat(target.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) return CopyTarget::Other;
  if (followed.st_dev == src.st_dev && followed.st_ino == src.st_ino) return CopyTarget::Same;
  // A link is replaced by the copy, not written through: only a plain file can be the copy already.
  if (!S_ISREG(dst.st_mode) || followed.st_size != src.st_size) return CopyTarget::Other;
  return SameBytes(from, target, src.st_size) ? CopyTarget::Identical : CopyTarget::Other;
}

std::string ReplaceQuestion(const std::string& folder, const std::vector<std::string>& names, bool others) {
  if (names.empty()) return {};
  std::string text;
  if (names.size() == 1) {
    text = platform::Substitute(
        LocaleText(420,
                   "The folder %s already holds a file named %s that differs from the copy.\nReplace it?"),
        {folder, names.front()});
  } else {
    std::string list;
    for (size_t i = 0; i < names.size() && i < kNamedFiles; ++i) list += "\n" + names[i];
    if (names.size() > kNamedFiles)
      list += "\n" + platform::Substitute(LocaleText(421, "and %s more"),
                                          {std::to_string(names.size() - kNamedFiles)});
    text = platform::Substitute(
        LocaleText(422,
                   "The folder %s already holds %s files that differ from the copies of the same names:%s\n"
                   "Replace them?"),
        {folder, std::to_string(names.size()), list});
  }
  if (others) text += "\n" + LocaleText(423, "No copies only the other files.");
  return text;
}

bool MayReplace(const std::string& folder, const std::vector<std::string>& names, bool others) {
  if (names.empty()) return true;
  return platform::ShowMessage("Musdex", ReplaceQuestion(folder, names, others), platform::Buttons::YesNo,
                               platform::Icon::Question) == platform::mrYes;
}
