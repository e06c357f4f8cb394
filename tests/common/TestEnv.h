#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

// Gives the process a private HOME, XDG folders and registry hive, removed at exit.
// Called by the test mains before any test runs.
void Isolate();

// Makes every test of the program stand on its own, however many run in one process: each test
// gets a fresh HOME, XDG folders and registry hive, and what a test changes in the process (the
// environment, resource limits, signal dispositions, the C locale, umask, working folder) and leaves
// changed is reported as that test's failure and put back. Called by the test mains.
void GuardEachTest();

// The private folder made by Isolate(); tests put their files under it.
const std::string& TempRoot();

// A new empty folder under TempRoot().
std::string MakeTempDir(const std::string& hint = "t");

// A private folder with a short path (TempRoot() itself, or one under /tmp when TMPDIR is long),
// removed at exit; and a new empty folder under it: for what must stay short whatever TMPDIR is,
// such as the path of a Unix socket (107 bytes at most).
const std::string& ShortRoot();
std::string MakeShortDir();

// Whole-file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Source tree root (for fixture scripts and seed corpora).
std::string SourceDir();

// Folder of the built programs and shared libraries.
std::string BinDir();

// Runs a command line through /bin/sh; returns its exit status. For fixture tools (lame, ffmpeg).
int Run(const std::string& commandLine);

// Lets the event loop run until done() holds; false when the limit passed first. The default limit
// only bounds a failing test: it leaves room for a machine under heavy load.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Lets the event loop run for a fixed stretch: only to give a thread the chance to run into a race
// or to show something on the way, never to wait for what a verdict needs (PumpUntil waits for that).
void RunEventsFor(std::chrono::milliseconds stretch);

// Runs fn in a child process; its wait status (exit 0 when fn gave true, 1 when it gave false or
// threw), or nullopt when it had not ended within the limit (the child is then killed).
std::optional<int> StatusOfChild(const std::function<bool()>& fn, std::chrono::milliseconds limit);

// Runs fn in a child process (a call that may never return); false when fn gave false or threw, or
// had not returned within the limit (the child is then killed). The limit only bounds a failing test.
bool FinishesInChild(const std::function<bool()>& fn,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// Like PumpUntil, without running the event loop: for what other threads bring about.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// The calling thread's id, for WaitUntilBlocked.
pid_t ThreadId();

// Waits (without running the event loop) until the thread `tid` of this process, or every other
// thread when tid is 0, sleeps in a wait: what a test needs before it acts on a worker that must
// be waiting. False when the limit passed first.
bool WaitUntilBlocked(pid_t tid = 0, std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Whether this process has a child (running, stopped, or ended and not yet waited for), and whether
// `pid` is one. Asked of the kernel about this process alone, so no other process's state, or its
// end while it is read, enters a test's verdict.
bool HasChildren();
bool IsChild(pid_t pid);

// Sets (or with nullopt removes) an environment variable for its own lifetime (TZ takes effect
// at once).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Puts the named environment variables back as they were, whatever happened to them meanwhile.
class KeepEnv {
 public:
  KeepEnv(std::initializer_list<const char*> names);
  ~KeepEnv();
  KeepEnv(const KeepEnv&) = delete;
  KeepEnv& operator=(const KeepEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Lowers the file-size limit so that writes past `bytes` fail (EFBIG) for its own lifetime; the old
// limit and signal disposition come back at its end. SIGXFSZ is ignored meanwhile, as the program's
// start (MusdexMain) ignores it: for tests that call library code directly, where the test is the
// host. What the program itself does under a limit is tested by starting it in a child with the
// signal at its default (StoreStartTest), never through this.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return active_; }

 private:
  rlimit old_{};
  struct sigaction oldAction_ {};
  bool active_ = false;
};

}  // namespace testenv
