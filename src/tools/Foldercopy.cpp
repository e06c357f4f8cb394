/*
 * Decides what is at a copy's destination and asks once whether differing files there may be
 * replaced. CopyTargetOf checks the name with lstat and stat: a missing name is Free, the source's
 * own device and inode is Same, and a plain file of equal size whose bytes match is Identical.
 * Anything else is Other. SameBytes compares two files through Fd handles in 64 KiB blocks.
 * ReplaceQuestion builds the localised question for the collected names, and MayReplace shows it
 * with Yes and No.
 */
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

class Fd {
 public:
  // O_NONBLOCK keeps open from waiting on a FIFO; a failed open leaves fd_ negative, which get()
  // reports and the destructor skips.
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

// Reads until size bytes, end of file or an error, and retries on EINTR; a short file or a failed
// read returns less than size.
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
    // A full block, or what is left for the last one: a size of 100000 reads 65536 and then 34464.
    const size_t want = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(kBlock)));
    // A short read means a file shrank or failed, so the two files are not called equal.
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
  // lstat looks at the name itself, so a dangling link still counts as taken and ends as Other
  // once stat fails below.
  if (::lstat(target.c_str(), &dst) != 0) return CopyTarget::Free;
  struct stat src {};
  if (::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return CopyTarget::Other;
  struct stat followed {};
  if (::stat(target.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) return CopyTarget::Other;
  // Compared after following links, so a link to the source counts as Same.
  if (followed.st_dev == src.st_dev && followed.st_ino == src.st_ino) return CopyTarget::Same;
  // A link is replaced by the copy, not written through: only a plain file can be the copy already.
  if (!S_ISREG(dst.st_mode) || followed.st_size != src.st_size) return CopyTarget::Other;
  return SameBytes(from, target, src.st_size) ? CopyTarget::Identical : CopyTarget::Other;
}

platform::ListMessage ReplaceQuestion(const std::string& folder, const std::vector<std::string>& names,
                                      bool others) {
  if (names.empty()) return {};
  const std::string othersNote = others ? "\n" + LocaleText(423, "No copies only the other files.") : "";
  if (names.size() == 1)
    return {
        platform::Substitute(
            LocaleText(
                420, "The folder %s already holds a file named %s that differs from the copy.\nReplace it?"),
            {folder, names.front()}) +
            othersNote,
        {}};
  // The names stand where the question's third "%s" does.
  const std::string question = LocaleText(
      422,
      "The folder %s already holds %s files that differ from the copies of the same names:%s\nReplace them?");
  // Finds the third "%s": the first find, then two more, each starting two past the last; e.g. in
  // the default text it is the one just before "\nReplace them?".
  size_t at = question.find("%s");
  for (int i = 1; i < 3 && at != std::string::npos; ++i) at = question.find("%s", at + 2);
  const std::string count = std::to_string(names.size());
  // With fewer than three "%s", the list follows the whole question and the third one is filled
  // with an empty string.
  if (at == std::string::npos)
    return platform::EntryListMessage(platform::Substitute(question, {folder, count, ""}), names, othersNote);
  // The head up to the third "%s" gets the folder and the count, the list goes in between, and the
  // rest of the question follows it.
  return platform::EntryListMessage(platform::Substitute(question.substr(0, at), {folder, count}), names,
                                    question.substr(at + 2) + othersNote);
}

bool MayReplace(const std::string& folder, const std::vector<std::string>& names, bool others) {
  // Nothing to replace: no question is shown.
  if (names.empty()) return true;
  return platform::ShowListMessage("Musdex", ReplaceQuestion(folder, names, others), platform::Buttons::YesNo,
                                   platform::Icon::Question) == platform::mrYes;
}
