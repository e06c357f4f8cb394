// The program as a person starts it, under a real X server that the test starts: a catalogue named
// on the command line, three MPEG files dragged onto the window from another process by real drag
// and drop, the window closed with Yes to the save question, and the saved catalogue read back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "platform/Registry.h"
#include "tracks/Dbrecord.h"
#include "updater/Qorupdate.h"

extern char** environ;

namespace {

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// A child process that is ended, if still running, when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int fd3 = -1) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // The exit code, or -1 when the process did not end in time (it is then killed) or was killed.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

std::string Which(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = dirs.find(':', at);
    const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return {};
}

TEST(EndToEnd, FilesDraggedOntoTheProgramAreSavedAtClose) {
  const std::string xvfb = Which("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string bin = testenv::BinDir();
  ASSERT_TRUE(std::filesystem::exists(bin + "/musdex"));
  ASSERT_TRUE(std::filesystem::exists(bin + "/drag_helper"));

  // The X server tells the display it took through fd 3.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child server({xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, fds[1]);
  ::close(fds[1]);
  ASSERT_TRUE(server.Started());
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";

  // The test's own private profile: the window's place, no update check.
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Forms\\MainWin", true));
    reg.WriteInteger("Left", 0);
    reg.WriteInteger("Top", 0);
    reg.WriteInteger("Width", 640);
    reg.WriteInteger("Height", 480);
    UpdateParams up{};
    up.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&up, false);
  }
  const std::string dir = testenv::MakeTempDir("e2e");
  const std::string catalogue = dir + "/Songs.sdx";
  {
    DBManager db;
    auto r = std::make_unique<DBRecord>();
    r->Directory = "/music/old";
    r->FileName = "Old.mp3";
    r->FullPath = "/music/old/Old.mp3";
    r->Title = "Old";
    db.AppendRecord(std::move(r));
    ASSERT_TRUE(db.Save(catalogue));
  }
  const std::string wav = dir + "/tone.wav";
  ASSERT_EQ(
      testenv::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -ac 1 -ar 22050 " + Quote(wav)),
      0);
  std::vector<std::string> files;
  for (const char* title : {"First", "Second", "Third"}) {
    files.push_back(dir + "/" + title + ".mp3");
    ASSERT_EQ(testenv::Run("lame --quiet -b 64 --tt " + Quote(title) + " " + Quote(wav) + " " +
                           Quote(files.back())),
              0);
  }

  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  const std::map<std::string, std::string> env = {
      {"DISPLAY", ":" + number},
      {"QT_QPA_PLATFORM", "xcb"},
      // The X libraries' own allocations are no leaks of ours; the headless tests check ours.
      {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "detect_leaks=0"},
  };
  Child program({bin + "/musdex", catalogue, "-nosplash"}, env);
  ASSERT_TRUE(program.Started());

  std::vector<std::string> drag = {bin + "/drag_helper", "drag", "Musdex"};
  drag.insert(drag.end(), files.begin(), files.end());
  Child dragger(drag, env);
  ASSERT_EQ(dragger.Wait(std::chrono::seconds(60)), 0) << "the drag did not end in a copy";

  // Closing asks whether to save; Enter answers the default button, Yes.
  Child closer({bin + "/drag_helper", "close", "Musdex"}, env);
  ASSERT_EQ(closer.Wait(std::chrono::seconds(40)), 0);
  Child answer({bin + "/drag_helper", "key", "Warning - Musdex", "Return"}, env);
  ASSERT_EQ(answer.Wait(std::chrono::seconds(40)), 0) << "no save question";
  ASSERT_EQ(program.Wait(std::chrono::seconds(40)), 0) << "the program did not end";

  DBManager saved;
  ASSERT_EQ(saved.Load(catalogue, false), LoadStatus::Loaded);
  std::vector<std::string> titles;
  for (const DBRecord* r : saved.Records) titles.push_back(r->Title.str());
  EXPECT_EQ(titles, (std::vector<std::string>{"Old", "First", "Second", "Third"}));
  for (size_t i = 1; i < saved.Records.size(); ++i) EXPECT_EQ(saved.Records[i]->FullPath.str(), files[i - 1]);
}

}  // namespace
