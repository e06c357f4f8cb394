/*
 * Implements the support library: an intrusive doubly linked list whose header doubles as two
 * sentinel nodes, string and path helpers, a wildcard matcher over case-folded code points, the
 * length-prefixed string slot of the record stream, a folder-picker hook guarded by a mutex, and
 * desktop file-type registration. The list functions work on the header as a first and a last
 * sentinel, so a walk from Head stops at the node whose Next is null. RegisterExt writes a
 * shared-mime-info package and a desktop entry, each only when its text changed, and then runs the
 * cache tool for each file that changed.
 */
#include "qorsupport/Qorsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

// Passed to posix_spawnp so that each tool run by RunQuietly inherits this process's environment,
// PATH included.
extern char** environ;

namespace {

// The header doubles as two nodes: one at &Head (Next = Head, Prev = Tail = null) that precedes
// the first node, and one at &Tail (Next = Tail = null, Prev = TailPrev) that follows the last.
ListNode* HeadNode(ListHead* list) {
  // The casts work only because ListNode is exactly Next then Prev, and Head/Tail and
  // Tail/TailPrev are adjacent pointer pairs in ListHead; reordering either struct breaks the
  // sentinels.
  return reinterpret_cast<ListNode*>(&list->Head);
}
ListNode* TailNode(ListHead* list) {
  return reinterpret_cast<ListNode*>(&list->Tail);
}

// The order matters: before->Prev->Next must be patched while before->Prev still names the old
// predecessor; swapping the last two lines would make the node point at itself.
void InsertBefore(ListNode* node, ListNode* before) {
  node->Next = before;
  node->Prev = before->Prev;
  before->Prev->Next = node;
  before->Prev = node;
}

// The node's own Next and Prev are left as they were, so after removal it still points into the
// list and must not be unlinked a second time.
void Unlink(ListNode* node) {
  node->Prev->Next = node->Next;
  node->Next->Prev = node->Prev;
}

}  // namespace

// Empty state: Head points at the tail sentinel, whose Next (the Tail field) is null, and TailPrev
// points at the head sentinel, whose Prev (also the Tail field) is null.
void NewList(ListHead* list) {
  list->Head = TailNode(list);
  list->Tail = nullptr;
  list->TailPrev = HeadNode(list);
}

bool IsListEmpty(const ListHead* list) {
  // A null Head is an all-zero header never passed to NewList; otherwise the list is empty when
  // Head is the tail sentinel.
  return list->Head == nullptr || list->Head->Next == nullptr;
}

void AddTail(ListHead* list, ListNode* node) {
  if (list->TailPrev == nullptr) NewList(list);  // an all-zero header counts as a new, empty list
  // Inserting before the tail sentinel makes the node the new TailPrev; on an empty list its Prev
  // becomes the head sentinel, so writing that sentinel's Next sets the header's Head.
  InsertBefore(node, TailNode(list));
}

ListNode* RemTail(ListHead* list) {
  ListNode* last = list->TailPrev;
  if (last == nullptr || last->Prev == nullptr) return nullptr;  // that is the header: the list is empty
  Unlink(last);
  return last;
}

// No header is needed, since the neighbours, sentinels included, are patched directly; the node
// must currently be in a list.
void RemoveNode(ListNode* node) {
  Unlink(node);
}

// Zero-based walk. For a list A, B, index 1 is decremented to 0 at A and returns B at the next
// step; index 2 runs into the tail sentinel and yields null.
ListNode* GetNode(ListHead* list, long index) {
  if (index < 0 || list->Head == nullptr) return nullptr;
  for (ListNode* n = list->Head; n->Next; n = n->Next)
    if (index-- == 0) return n;
  return nullptr;
}

long CountNodes(const ListHead* list) {
  long count = 0;
  if (list->Head == nullptr) return 0;
  for (const ListNode* n = list->Head; n->Next; n = n->Next) ++count;
  return count;
}

// A null before->Prev means before is the head sentinel. Otherwise the node is reinserted ahead of
// its predecessor: A, B, C with NodeUp(C) gives A, C, B.
void NodeUp(ListNode* node) {
  ListNode* before = node->Prev;
  if (before->Prev == nullptr) return;  // already first
  Unlink(node);
  InsertBefore(node, before);
}

// Moves the successor in front of the node rather than the node itself: A, B, C with NodeDown(A)
// unlinks B and inserts it before A, giving B, A, C.
void NodeDown(ListNode* node) {
  ListNode* after = node->Next;
  if (after->Next == nullptr) return;  // already last
  Unlink(after);
  InsertBefore(after, node);
}

// Collects the node pointers, sorts that array and relinks the nodes in the new order; compare
// gets the addresses of two array elements, as qsort would pass them. Ties keep their order
// because the right run is taken first only when compare answers below zero. Lists of zero or one
// node are left untouched.
void SortList(ListHead* list, ListCompare compare) {
  if (list->Head == nullptr) return;
  std::vector<ListNode*> nodes;
  for (ListNode* n = list->Head; n->Next; n = n->Next) nodes.push_back(n);
  if (nodes.size() < 2) return;
  // A plain bottom-up merge sort: stable, and safe whatever the compare function answers.
  std::vector<ListNode*> scratch(nodes.size());
  // Each pass merges neighbouring runs of length width. With 5 nodes: width 1 merges [0,1] and
  // [2,3] and copies [4]; width 2 merges [0..3] and copies [4]; width 4 merges [0..3] with [4];
  // width 8 ends the loop. When lo + width reaches the end, mid and hi both equal the size and the
  // remainder is copied unchanged.
  for (size_t width = 1; width < nodes.size(); width *= 2) {
    for (size_t lo = 0; lo < nodes.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, nodes.size());
      const size_t hi = std::min(lo + 2 * width, nodes.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (compare(&nodes[j], &nodes[i]) < 0)
          scratch[k++] = nodes[j++];
        else
          scratch[k++] = nodes[i++];
      }
      while (i < mid) scratch[k++] = nodes[i++];
      while (j < hi) scratch[k++] = nodes[j++];
    }
    // Every index of scratch was written in this pass, so after the swap nodes holds the merged
    // order and the old array becomes the next pass's scratch.
    nodes.swap(scratch);
  }
  // Resetting the header leaves the nodes' stale links in place; AddTail overwrites each node's
  // Next and Prev as it is appended.
  NewList(list);
  for (ListNode* n : nodes) AddTail(list, n);
}

void stccpy(char* dest, const char* src, size_t size) {
  if (size == 0 || dest == nullptr) return;
  if (src == nullptr) {
    dest[0] = '\0';
    return;
  }
  // strnlen bounds the read to size bytes, so a source without a terminator inside that range is
  // not read further. With size 4 and "abcdef", three bytes "abc" are copied and dest[3] gets the
  // terminator.
  const std::string cut = platform::CutBytes(std::string_view(src, strnlen(src, size)), size - 1);
  std::memcpy(dest, cut.data(), cut.size());
  dest[cut.size()] = '\0';
}

// Examples: ("a", "b") gives "a/b", ("a/", "b") gives "a/b", ("a", "/b") gives "/b", ("", "b")
// gives "b" and ("a", "") gives "a".
std::string AddPart(std::string_view path, std::string_view part) {
  if (part.empty()) return std::string(path);
  if (path.empty() || part.front() == '/') return std::string(part);
  std::string out(path);
  if (out.back() != '/') out += '/';
  out.append(part);
  return out;
}

namespace {

// Works in code points so that a star consumes one character, not one UTF-8 byte. A surrogate pair
// is combined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::u32string Chars(std::string_view s) {
  std::u32string out;
  const std::u16string u16 = platform::Utf8ToUtf16(s);
  for (size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (u16[++i] - 0xDC00);
    out += c;
  }
  return out;
}

// "*" any run (the empty one too); every other character stands for itself ("?" is a legal
// character of file names here). Linear backtracking to the last star.
bool WildMatch(const std::u32string& text, const std::u32string& pat) {
  // starP remembers the last star and starT the text position it began to cover; on a mismatch the
  // star takes one more character and matching resumes after it. Trace "abc" against "a*c": a
  // matches; the star sets starP 1, starT 1; 'c' fails on 'b', so t becomes 2 and p 2; 'c'
  // matches, leaving p at the end.
  size_t t = 0, p = 0;
  size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] != U'*' && pat[p] == text[t]) {
      ++t, ++p;
    } else if (p < pat.size() && pat[p] == U'*') {
      starP = p++;
      starT = t;
    } else if (starP != std::u32string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  // Trailing stars were skipped just above, so they match the empty run at the end of the text.
  return p == pat.size();
}

}  // namespace

// The text and each pattern are case-folded before matching. An empty segment, as in "a;;b", a
// trailing ";" or an empty patterns string, matches only empty text.
bool MatchStr(std::string_view text, std::string_view patterns) {
  const std::u32string folded = Chars(platform::CaseFold(text));
  size_t start = 0;
  for (;;) {
    const size_t end = patterns.find(';', start);
    const std::string_view one =
        patterns.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (WildMatch(folded, Chars(platform::CaseFold(one)))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

uint64_t GetFileSize(const std::string& path) {
  struct stat st {};
  // Directories, other non-regular entries and stat failures all give 0, so 0 does not tell an
  // empty file from a missing one.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool FPutString(std::string_view text, platform::ByteSink& out) {
  // The size check keeps size + 1 within 32 bits. "abc" is written as the count 4, then 'a', 'b',
  // 'c' and a zero byte: eight bytes in all.
  if (text.size() >= 0xFFFFFFFFu) return false;
  out.WriteU32(static_cast<uint32_t>(text.size() + 1));
  out.WriteBytes(text);
  out.WriteU8(0);
  return !out.Failed();
}

// The whole declared slot is consumed even when a zero byte ends the text early, so the next read
// starts at the following slot. A count of 0 gives empty text and true.
bool FGetString(std::string& text, platform::ByteSource& in, size_t maxChars) {
  text.clear();
  const uint32_t n = in.ReadU32();
  if (in.Failed()) return false;
  if (n > in.Remaining()) {  // never trust the length: it must fit in what is left
    in.SetFailed();
    return false;
  }
  std::string_view bytes = in.Take(n);
  const size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  text = platform::CutChars(platform::CatalogueTextToUtf8(bytes), maxChars);
  return true;
}

void SysTimeToText(const platform::SystemTime& time, std::string& date, std::string& timeText) {
  // Cut to 19 characters each, matching the header's promise of under 20.
  date = platform::CutChars(platform::LocaleDateText(time), 19);
  timeText = platform::CutChars(platform::LocaleTimeText(time), 19);
}

namespace {
// Guards only the handler variable: AskDirectory copies the handler under the lock and calls the
// copy after releasing it, so a long modal picker holds no lock and a concurrent replacement
// leaves the running copy alive.
std::mutex g_askMutex;
AskDirectoryFn g_askDirectory;
}  // namespace

void SetAskDirectoryHandler(AskDirectoryFn handler) {
  std::lock_guard lock(g_askMutex);
  g_askDirectory = std::move(handler);
}

bool AskDirectory(std::string& path) {
  AskDirectoryFn handler;
  {
    std::lock_guard lock(g_askMutex);
    handler = g_askDirectory;
  }
  if (!handler) return false;
  const std::string chosen = handler(path);
  // An empty answer counts as cancelled and leaves path unchanged.
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

bool RecursiveCreateDir(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // Errors land in ec instead of throwing; success is judged by whether the path is a directory
  // afterwards, so one that already existed counts as success.
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool RecursiveDeleteKey(const std::string& keyPath) {
  if (keyPath.empty()) return false;
  try {
    platform::Registry reg;
    // A missing leading backslash is added; a RegistryError from constructing or deleting yields
    // false.
    return reg.DeleteKey(keyPath.front() == '\\' ? keyPath : "\\" + keyPath);
  } catch (const platform::RegistryError&) {
    return false;
  }
}

namespace {

std::string DataHome() {
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise $HOME/.local/share, and with
  // HOME unset just "/.local/share".
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

// Quotes one argument of a desktop entry's Exec line, then escapes it as a desktop string value.
std::string DesktopExecArg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string XmlEscape(const std::string& s) {
  // Covers the characters that matter in element text and in the double-quoted attributes the
  // package uses.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes the file only when its contents differ; true when it now holds them.
bool WriteIfChanged(const std::string& path, const std::string& contents, bool& changed) {
  // Up to 1 MiB of the old file is read for comparison; a failed read simply forces a write.
  // changed is set only after a successful commit, so a failed write leaves it false.
  changed = false;
  std::string old;
  if (platform::ReadWholeFile(path, old, nullptr, 1 << 20) && old == contents) return true;
  platform::SafeFileWriter w(path);
  w.WriteBytes(contents);
  if (!w.Commit()) return false;
  changed = true;
  return true;
}

// MIME types already named by the existing entry, so one entry serves every registered extension.
std::vector<std::string> ExistingMimeTypes(const std::string& desktopPath) {
  std::vector<std::string> types;
  std::string old;
  // A missing or unreadable entry gives no types, and the new entry then names only the current
  // type.
  if (!platform::ReadWholeFile(desktopPath, old, nullptr, 1 << 20)) return types;
  size_t pos = 0;
  while (pos < old.size()) {
    size_t eol = old.find('\n', pos);
    if (eol == std::string::npos) eol = old.size();
    const std::string line = old.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.rfind("MimeType=", 0) != 0) continue;
    // 9 is the length of "MimeType="; empty items are skipped, so "MimeType=a;b;" yields a and b.
    size_t s = 9;
    while (s < line.size()) {
      size_t e = line.find(';', s);
      if (e == std::string::npos) e = line.size();
      if (e > s) types.push_back(line.substr(s, e - s));
      s = e + 1;
    }
  }
  return types;
}

// The tool is looked up on PATH, its output and errors go to /dev/null, and the wait is retried on
// EINTR so that the child is reaped. A failed spawn and the exit status are both ignored. The char
// pointers borrow from argv's strings, which outlive the call.
void RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Musdex ignores SIGXFSZ; the tools it runs get the default back, as from a shell.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The default set from setsigdefault takes effect only with POSIX_SPAWN_SETSIGDEF among the
  // flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

bool RegisterExt(const std::string& extension, const std::string& programPath) {
  // The extension becomes part of a file name and a glob: letters, digits and a few marks only.
  if (extension.empty() || extension.size() > 32) return false;
  for (char c : extension) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  // The path is written into one line of the desktop entry, so a line break would start a new key.
  if (programPath.empty() || programPath.find_first_of("\n\r") != std::string::npos) return false;

  // The lowercase form names the files and the glob: "Abc" gives type application/x-musdex-abc,
  // package musdex-abc.xml and glob *.abc.
  const std::string ext = platform::ToLower(extension);
  const std::string mimeType =
      ext == "sdx" ? "application/x-musdex-catalogue" : "application/x-musdex-" + ext;
  const std::string comment = ext == "sdx" ? "Musdex catalogue" : "Musdex " + ext + " file";
  const std::string dataHome = DataHome();
  const std::string packages = dataHome + "/mime/packages";
  const std::string applications = dataHome + "/applications";
  if (!RecursiveCreateDir(packages) || !RecursiveCreateDir(applications)) return false;

  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      XmlEscape(mimeType) + "\">\n    <comment>" + XmlEscape(comment) + "</comment>\n    <glob pattern=\"*." +
      XmlEscape(ext) + "\"/>\n  </mime-type>\n</mime-info>\n";
  bool mimeChanged = false;
  if (!WriteIfChanged(packages + "/musdex-" + ext + ".xml", xml, mimeChanged)) return false;

  const std::string desktopPath = applications + "/musdex.desktop";
  // Keeping the types already listed lets one desktop entry serve every registered extension; a
  // type already present is not added twice and a new one goes last.
  std::vector<std::string> types = ExistingMimeTypes(desktopPath);
  if (std::find(types.begin(), types.end(), mimeType) == types.end()) types.push_back(mimeType);
  std::string typeList;
  for (const auto& t : types) typeList += t + ";";
  const std::string desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Musdex\n"
      "Exec=" +
      DesktopExecArg(programPath) + " %f\nMimeType=" + typeList + "\nTerminal=false\n";
  bool desktopChanged = false;
  if (!WriteIfChanged(desktopPath, desktop, desktopChanged)) return false;

  // The desktop reads its caches, not the files: refresh them, so that it really opens the type
  // with the program. A missing tool leaves the files in place.
  if (mimeChanged) RunQuietly({"update-mime-database", dataHome + "/mime"});
  if (desktopChanged) RunQuietly({"update-desktop-database", applications});
  // Reports success even when a cache tool failed or was missing, since the files were written.
  return true;
}
