#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "LoopbackServer.h"
#include "TestEnv.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "updater/Updater.h"
#include "updater/Updatewin.h"

using namespace std::chrono_literals;

namespace {

const char* const kKey = "Software\\VodAvireved\\Musdex";
const char* const kAutoKey = "Software\\VodAvireved\\Musdex\\AutoUpdate";

// Bound for what a stop must end at once: below the 15-second network time limits a stop cuts
// short, far above what scheduling alone costs on a loaded machine.
constexpr auto kPromptly = 10s;
// A start delay far above kPromptly: only a stop that cuts it short ends the check within that bound,
// however slowly a busy machine runs the test.
struct LongStartDelay {
  std::chrono::milliseconds previous = SetAutomaticCheckDelay(120s);
  ~LongStartDelay() { SetAutomaticCheckDelay(previous); }
};

// Waits end on the event awaited; the limit only bounds a failing test, so it leaves room for a
// machine under heavy load.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 30s) {
  return testenv::PumpUntil(done, limit);
}

// Lets every thread come to rest and the UI thread serve what they asked of it.
void Settle() {
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(testenv::WaitUntilBlocked());
    QCoreApplication::processEvents();
  }
}

void WriteInt(const std::string& key, const std::string& name, int32_t value) {
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteInteger(name, value);
}

int32_t ReadInt(const std::string& key, const std::string& name) {
  platform::Registry reg;
  EXPECT_TRUE(reg.OpenKey(key, false));
  return reg.ReadInteger(name);
}

// ---- Registry state and request details ----

TEST(WorkerState, EnabledDefaultsOnWithoutCreatingTheKey) {
  EXPECT_TRUE(ReadUpdateEnabled(kAutoKey));
  EXPECT_FALSE(platform::Registry().KeyExists(kAutoKey));
  WriteUpdateEnabled(kAutoKey, false);
  EXPECT_FALSE(ReadUpdateEnabled(kAutoKey));
  EXPECT_EQ(ReadInt(kAutoKey, "Enabled"), 0);
  WriteUpdateEnabled(kAutoKey, true);
  EXPECT_TRUE(ReadUpdateEnabled(kAutoKey));
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kAutoKey, true));
    reg.WriteString("Enabled", "0");  // another type reads as on
  }
  EXPECT_TRUE(ReadUpdateEnabled(kAutoKey));
}

TEST(WorkerState, IgnoredOfferNeedsBothValues) {
  EXPECT_FALSE(ReadIgnoredOffer(kAutoKey).known);
  WriteInt(kAutoKey, "IgnoreVersion", 0x00010002);
  EXPECT_FALSE(ReadIgnoredOffer(kAutoKey).known);
  WriteInt(kAutoKey, "IgnoreBuild", 0);
  const IgnoredOffer ignored = ReadIgnoredOffer(kAutoKey);
  EXPECT_TRUE(ignored.known);
  EXPECT_EQ(ignored.Version, 0x00010002u);
  EXPECT_EQ(ignored.Build, 0u);
  WriteInt(kAutoKey, "IgnoreVersion", -1);  // stored as a signed 32-bit value
  EXPECT_EQ(ReadIgnoredOffer(kAutoKey).Version, 0xFFFFFFFFu);
}

struct ProxyCase {
  const char* name;
  bool keyExists;
  const char* enable;  // nullptr: missing; "s": a string value; else the integer
  const char* server;  // nullptr: missing
  const char* expected;
};

TEST(WorkerState, ProxySettings) {
  const ProxyCase cases[] = {
      {"http entry among others", true, "1", "ftp=f:21;http=proxy.lan:3128;https=s:443",
       "http://proxy.lan:3128"},
      {"http entry last", true, "1", "http=10.0.0.1:8080", "http://10.0.0.1:8080"},
      {"one proxy for all protocols", true, "1", "proxy.lan:3128", ""},
      {"switched off", true, "0", "http=proxy.lan:3128", ""},
      {"enable missing", true, nullptr, "http=proxy.lan:3128", ""},
      {"enable of another type", true, "s", "http=proxy.lan:3128", ""},
      {"server empty", true, "1", "", ""},
  };
  testenv::KeepEnv keep{"http_proxy", "HTTP_PROXY"};
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  for (const ProxyCase& c : cases) {
    platform::Registry reg;
    reg.DeleteKey(std::string("\\") + kInternetSettingsKey);
    ASSERT_TRUE(reg.OpenKey(kInternetSettingsKey, true));
    if (c.enable && std::string(c.enable) == "s")
      reg.WriteString("ProxyEnable", "1");
    else if (c.enable)
      reg.WriteInteger("ProxyEnable", std::atoi(c.enable));
    if (c.server) reg.WriteString("ProxyServer", c.server);
    reg.CloseKey();
    EXPECT_EQ(ReadProxySettings("example.org"), c.expected) << c.name;
  }
  // A hive without any proxy setting leaves it to the environment.
  platform::Registry().DeleteKey(std::string("\\") + kInternetSettingsKey);
  setenv("http_proxy", "http://envproxy:3128", 1);
  EXPECT_EQ(ReadProxySettings("example.org"), "http://envproxy:3128");
  unsetenv("http_proxy");
  EXPECT_EQ(ReadProxySettings("example.org"), "");
}

TEST(WorkerState, RequestUrlAddsTheLanguage) {
  EXPECT_EQ(DescriptionRequestUrl("http://h/update.txt", "ENU"), "http://h/update.txt?lang=ENU");
  EXPECT_EQ(DescriptionRequestUrl("http://h/update.php?product=musdex", "DEU"),
            "http://h/update.php?product=musdex&lang=DEU");
  const std::string lang = UserLanguageAbbreviation();
  EXPECT_EQ(lang.size(), 3u);
}

// ---- The worker against a scripted server ----

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");  // put back by keepProxy
    unsetenv("HTTP_PROXY");
    params.ProductName = "Musdex";
    params.Version = 0x00010000;
    params.Build = 0;
    params.SiteUrl = "https://example.org/";
    params.RegistryKey = kKey;
  }
  void TearDown() override {
    worker.reset();
    SetUpdateSaveDialog({});
  }
  void Serve(std::map<std::string, std::string> files) {
    server = std::make_unique<testnet::LoopbackServer>(testnet::ServeFiles(std::move(files)));
    url = server->Url("/update.txt");
    params.UpdateUrl = url.c_str();
  }
  void Start(int manual) {
    started = std::chrono::steady_clock::now();
    worker = std::make_unique<Updater>(&params, manual);
  }
  bool WindowShown() {
    return PumpUntil([&] { return worker->Window && worker->Window->isVisible(); });
  }
  bool Finished() {
    return PumpUntil([&] { return worker->Finished(); });
  }

  testenv::KeepEnv keepProxy{"http_proxy", "HTTP_PROXY"};
  UpdateParams params{};
  std::string url;
  std::unique_ptr<testnet::LoopbackServer> server;
  std::unique_ptr<Updater> worker;
  std::chrono::steady_clock::time_point started;
};

TEST_F(WorkerTest, NewMessageOfTheDayShowsTheWindowUntilDismissed) {
  Serve({{"/update.txt", "MOTD 4\r\nHello\r\nENDMOTD\r\n"}});
  Start(1);
  ASSERT_TRUE(WindowShown());
  EXPECT_EQ(worker->Window->MOTD->toPlainText(), "Hello");
  EXPECT_EQ(worker->Window->windowTitle(), "AutoUpdate - Musdex");
  EXPECT_EQ(ReadInt(kAutoKey, "LastMOTD"), 4);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].target.find("/update.txt?lang="), std::string::npos);
  EXPECT_EQ(requests[0].Header("User-Agent"), "QorUpdate");
  EXPECT_FALSE(worker->Finished());
  worker->Window->Dismiss->click();
  ASSERT_TRUE(Finished());
  EXPECT_FALSE(worker->Window->isVisible());
}

TEST_F(WorkerTest, NothingNewShowsNothingAndResetsLastMotd) {
  WriteInt(kAutoKey, "LastMOTD", 9);
  Serve({{"/update.txt", "UPDATE\nVERSION 1.0\nENDUPDATE\n"}});
  Start(1);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(worker->Window, nullptr);
  EXPECT_EQ(ReadInt(kAutoKey, "LastMOTD"), 0);
}

TEST_F(WorkerTest, FailedFetchShowsNothingAndLeavesLastMotd) {
  WriteInt(kAutoKey, "LastMOTD", 5);
  Serve({});
  Start(1);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(worker->Window, nullptr);
  EXPECT_EQ(ReadInt(kAutoKey, "LastMOTD"), 5);
}

TEST_F(WorkerTest, IgnoreStoresTheOffer) {
  Serve({{"/update.txt", "UPDATE\nVERSION 1.2\nURL http://x/f.zip\nENDUPDATE\n"}});
  Start(1);
  ASSERT_TRUE(WindowShown());
  worker->Window->Ignore->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(ReadInt(kAutoKey, "IgnoreVersion"), 0x00010002);
  EXPECT_EQ(ReadInt(kAutoKey, "IgnoreBuild"), 0);
  EXPECT_FALSE(worker->Window->isVisible());
  // The same offer again stays hidden: a zero build number still counts as ignored.
  worker = std::make_unique<Updater>(&params, 1);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(worker->Window, nullptr);
}

TEST_F(WorkerTest, AutomaticCheckSwitchedOffMakesNoNetworkAccess) {
  WriteInt(kAutoKey, "Enabled", 0);
  Serve({{"/update.txt", "MOTD 1\nx\nENDMOTD\n"}});
  Start(0);
  ASSERT_TRUE(Finished());
  EXPECT_TRUE(testenv::WaitUntilBlocked());  // a connection would have been accepted by now
  EXPECT_EQ(server->Accepts(), 0);
}

TEST_F(WorkerTest, AutomaticCheckStoppedDuringItsDelayEndsAtOnce) {
  const LongStartDelay delay;
  Serve({{"/update.txt", "MOTD 1\nx\nENDMOTD\n"}});
  Start(0);
  EXPECT_TRUE(testenv::WaitUntilBlocked());  // the worker waits out its delay
  worker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  EXPECT_EQ(server->Accepts(), 0);
}

TEST_F(WorkerTest, StopWhileTheWindowWaitsEndsTheWaitAndFreesTheWindow) {
  Serve({{"/update.txt", "MOTD 1\nx\nENDMOTD\n"}});
  Start(1);
  ASSERT_TRUE(WindowShown());
  QPointer<TUpdateWin> window = worker->Window;
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
  EXPECT_TRUE(window.isNull());
}

TEST_F(WorkerTest, StopDuringAConnectToAnUnreachableServerEndsAtOnce) {
  testnet::UnansweredPort unanswered;
  ASSERT_TRUE(unanswered.Ready());
  url = "http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/update.txt";
  params.UpdateUrl = url.c_str();
  Start(1);
  EXPECT_TRUE(testenv::WaitUntilBlocked());  // the worker waits in its connect
  EXPECT_FALSE(worker->Finished());
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

class DownloadTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    payload.resize(50000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
    dir = testenv::MakeTempDir("dl");
    target = dir + "/musdex-1.2.zip";
  }
  void Offer(const std::string& filePath, int64_t announced) {
    files["/update.txt"] = "UPDATE\nVERSION 1.2\nURL " + server->Url(filePath) + "\nSIZE " +
                           std::to_string(announced) + "\nENDUPDATE\n";
  }
  void StartOffer(const std::string& filePath = "/musdex-1.2.zip") {
    server = std::make_unique<testnet::LoopbackServer>([this](testnet::Connection& c) { handler(c); });
    url = server->Url("/update.txt");
    params.UpdateUrl = url.c_str();
    Offer(filePath, static_cast<int64_t>(payload.size()));
    files["/musdex-1.2.zip"] = payload;
    handler = testnet::ServeFiles(files);
    Start(1);
  }
  void ChooseTarget(const std::string& path) {
    SetUpdateSaveDialog([path](QWidget*, const std::string&) { return path; });
  }

  std::string payload, dir, target;
  std::map<std::string, std::string> files;
  testnet::LoopbackServer::Handler handler;
  platform::ScriptedPrompter prompter;
};

TEST_F(DownloadTest, SaveDialogCancelledThenDownloadCompletes) {
  StartOffer();
  ASSERT_TRUE(WindowShown());
  bool asked = false;
  SetUpdateSaveDialog([&](QWidget*, const std::string& name) {
    EXPECT_EQ(name, "musdex-1.2.zip");
    asked = true;
    return std::string();
  });
  worker->Window->Download->click();
  ASSERT_TRUE(PumpUntil([&] { return asked; }));
  Settle();
  EXPECT_EQ(worker->Window->Pages->currentWidget(), worker->Window->FirstPage);
  EXPECT_FALSE(worker->Finished());
  ChooseTarget(target);
  worker->Window->Download->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(testenv::ReadFile(target), payload);
  EXPECT_FALSE(worker->Window->isVisible());
  EXPECT_EQ(worker->Window->ProgressBar->value(), static_cast<int>(payload.size()));
  EXPECT_EQ(prompter.Shown().size(), 0u);
}

TEST_F(DownloadTest, ResumeYesAsksForTheRest) {
  testenv::WriteFile(target, payload.substr(0, 1000));
  StartOffer();
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  prompter.Expect("Should I try to resume?", platform::mrYes);
  worker->Window->Download->click();
  ASSERT_TRUE(Finished());
  ASSERT_EQ(prompter.Shown().size(), 1u);
  EXPECT_EQ(prompter.Shown()[0].caption, "AutoUpdate");
  EXPECT_EQ(prompter.Shown()[0].text, "The destination file already exists.\nShould I try to resume?");
  EXPECT_EQ(prompter.Shown()[0].defaultAnswer, platform::mrNo);
  EXPECT_EQ(testenv::ReadFile(target), payload);
  EXPECT_EQ(server->Requests().back().Header("Range"), "bytes=1000-");
  // The bar counts only the new bytes.
  EXPECT_EQ(worker->Window->ProgressBar->value(), static_cast<int>(payload.size() - 1000));
}

TEST_F(DownloadTest, ResumeNoStartsAfresh) {
  testenv::WriteFile(target, std::string(70000, 'x'));
  StartOffer();
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  prompter.Expect("Should I try to resume?", platform::mrNo);
  worker->Window->Download->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(testenv::ReadFile(target), payload);
  EXPECT_FALSE(server->Requests().back().HasHeader("Range"));
}

TEST_F(DownloadTest, ResumeCancelKeepsTheSecondPageUntilClosed) {
  testenv::WriteFile(target, "partial");
  StartOffer();
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  prompter.Expect("Should I try to resume?", platform::mrCancel);
  worker->Window->Download->click();
  ASSERT_TRUE(PumpUntil([&] { return prompter.Shown().size() == 1; }));
  Settle();
  EXPECT_FALSE(worker->Finished());
  EXPECT_TRUE(worker->Window->isVisible());
  EXPECT_EQ(worker->Window->Pages->currentWidget(), worker->Window->SecondPage);
  EXPECT_EQ(testenv::ReadFile(target), "partial");
  worker->Window->close();  // the caption's close button
  ASSERT_TRUE(Finished());
  EXPECT_EQ(server->Requests().size(), 1u);  // the description only
}

TEST_F(DownloadTest, FailedDownloadIsReported) {
  StartOffer("/missing.zip");
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  prompter.Expect("An error occurred while retrieving the update.", platform::mrOk);
  worker->Window->Download->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_EQ(prompter.Unexpected(), 0u);
  EXPECT_FALSE(worker->Window->isVisible());
}

TEST_F(DownloadTest, AbortEndsTheTransferAsAFailureAndKeepsThePartialFile) {
  server = std::make_unique<testnet::LoopbackServer>([this](testnet::Connection& c) {
    testnet::Request r;
    while (c.ReadRequest(r)) {
      if (r.target.rfind("/update.txt", 0) == 0) {
        const std::string body = files["/update.txt"];
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        continue;
      }
      // The file: a little, then nothing more until the client goes.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(700, 'p'));
      c.WaitPeerClosed(10000);
      return;
    }
  });
  url = server->Url("/update.txt");
  params.UpdateUrl = url.c_str();
  Offer("/musdex-1.2.zip", 50000);
  Start(1);
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  worker->Window->Download->click();
  ASSERT_TRUE(PumpUntil([&] { return worker->Window->ProgressBar->value() == 700; }));
  EXPECT_EQ(worker->Window->Pages->currentWidget(), worker->Window->SecondPage);
  EXPECT_FALSE(worker->Window->DlFile->text().isEmpty());
  prompter.Expect("An error occurred while retrieving the update.", platform::mrOk);
  worker->Window->Abort->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_FALSE(worker->Window->isVisible());
  EXPECT_EQ(std::filesystem::file_size(target), 700u);
}

TEST_F(DownloadTest, FileThatCannotBeDeletedIsReportedNotResumed) {
  // A non-empty folder in the chosen file's place cannot be deleted.
  std::filesystem::create_directories(target);
  testenv::WriteFile(target + "/keep", "keep");
  StartOffer();
  ASSERT_TRUE(WindowShown());
  ChooseTarget(target);
  prompter.Expect("Should I try to resume?", platform::mrNo);
  prompter.Expect("An error occurred while retrieving the update.", platform::mrOk);
  worker->Window->Download->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_EQ(testenv::ReadFile(target + "/keep"), "keep");
  EXPECT_EQ(server->Requests().size(), 1u);
}

}  // namespace
