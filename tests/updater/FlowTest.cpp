// The whole update flow, driven through the library's four exports as the program calls them:
// description file from nginx, the window, a first download cut short, the resumed second one;
// once directly and once through tinyproxy set in the hive.
#include <gtest/gtest.h>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "LoopbackServer.h"
#include "RealPeers.h"
#include "TestEnv.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "updater/Qorupdate.h"
#include "updater/Updater.h"
#include "updater/Updatewin.h"

using namespace std::chrono_literals;

namespace {

const char* const kKey = "Software\\VodAvireved\\Musdex";

// Waits end on the event awaited; the limit only bounds a failing test, so it leaves room for a
// machine under heavy load.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 30s) {
  return testenv::PumpUntil(done, limit);
}

// A file server that sends only the first part of the file, then drops the connection.
testnet::LoopbackServer::Handler CutShort(const std::string& body, size_t sent) {
  return [body, sent](testnet::Connection& c) {
    testnet::Request r;
    if (!c.ReadRequest(r)) return;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body.substr(0, sent));
    c.ShutdownWrite();
  };
}

class FlowTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");  // put back by keepProxy
    unsetenv("HTTP_PROXY");
    payload.resize(300000);
    uint32_t x = 12345;
    for (char& c : payload) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    docRoot = testenv::MakeTempDir("www");
    testenv::WriteFile(docRoot + "/musdex-2.0.zip", payload);
    target = testenv::MakeTempDir("dl") + "/musdex-2.0.zip";
    nginx = std::make_unique<testnet::NginxServer>(docRoot);
    ASSERT_TRUE(nginx->Started()) << nginx->Log();
    descriptionUrl = nginx->Url("/update.txt");
    params.ProductName = "Musdex";
    params.UpdateUrl = descriptionUrl.c_str();
    params.Version = 0x00010000;
    params.Build = 0;
    params.SiteUrl = "https://example.org/";
    params.RegistryKey = kKey;
    if (GetParam()) {
      proxy = std::make_unique<testnet::TinyProxy>();
      ASSERT_TRUE(proxy->Started()) << proxy->Log();
      platform::Registry reg;
      ASSERT_TRUE(reg.OpenKey(kInternetSettingsKey, true));
      reg.WriteInteger("ProxyEnable", 1);
      reg.WriteString("ProxyServer",
                      "http=127.0.0.1:" + std::to_string(proxy->Port()) + ";https=127.0.0.1:1");
    }
    SetUpdateSaveDialog([this](QWidget*, const std::string& name) {
      EXPECT_EQ(name, "musdex-2.0.zip");
      return target;
    });
  }
  void TearDown() override {
    QUPD_CleanUp(&params);
    SetUpdateSaveDialog({});
  }
  void Describe(const std::string& fileUrl) {
    testenv::WriteFile(docRoot + "/update.txt",
                       "MOTD 1\r\nWelcome\r\nENDMOTD\r\nUPDATE\r\nVERSION 2.0\r\nURL " + fileUrl +
                           "\r\nSIZE " + std::to_string(payload.size()) + "\r\nNOTE Faster\r\nENDUPDATE\r\n");
  }
  TUpdateWin* ShownWindow() {
    TUpdateWin* win = nullptr;
    PumpUntil([&] {
      win = params.Worker ? params.Worker->Window : nullptr;
      return win && win->isVisible();
    });
    return win;
  }
  bool CheckEnded() {
    return PumpUntil([&] { return params.Worker && params.Worker->Finished(); });
  }

  testenv::KeepEnv keepProxy{"http_proxy", "HTTP_PROXY"};
  std::string payload, docRoot, target, descriptionUrl;
  std::unique_ptr<testnet::NginxServer> nginx;
  std::unique_ptr<testnet::TinyProxy> proxy;
  UpdateParams params{};
  platform::ScriptedPrompter prompter;
};

TEST_P(FlowTest, InterruptedDownloadIsResumedToAnIdenticalFile) {
  // First attempt: the server drops the connection after a third of the file.
  testnet::LoopbackServer cut(CutShort(payload, 100000));
  Describe(cut.Url("/musdex-2.0.zip"));
  prompter.Expect("An error occurred while retrieving the update.", platform::mrOk);
  QUPD_CheckUpdate(&params, 1);
  TUpdateWin* win = ShownWindow();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), "AutoUpdate - Musdex");
  win->Download->click();
  ASSERT_TRUE(CheckEnded());
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_FALSE(win->isVisible());
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 100000u);  // the partial file stays
  ASSERT_EQ(cut.Requests().size(), 1u);
  EXPECT_EQ(cut.Requests()[0].HasHeader("Via"), GetParam())
      << "the proxy was " << (GetParam() ? "" : "not ") << "expected on the way";

  // Second check: the file now comes from nginx; the user resumes.
  Describe(nginx->Url("/musdex-2.0.zip"));
  prompter.Expect("Should I try to resume?", platform::mrYes);
  QUPD_CheckUpdate(&params, 1);
  win = ShownWindow();
  ASSERT_NE(win, nullptr);
  win->Download->click();
  ASSERT_TRUE(CheckEnded());
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_EQ(prompter.Unexpected(), 0u);
  EXPECT_EQ(testenv::ReadFile(target), payload);
  EXPECT_NE(nginx->Log().find("\" 206 "), std::string::npos) << nginx->Log();
  if (GetParam()) {
    EXPECT_NE(proxy->Log().find("musdex-2.0.zip"), std::string::npos) << proxy->Log();
  }
  QUPD_CleanUp(&params);
  EXPECT_EQ(params.Worker, nullptr);
}

TEST_P(FlowTest, CleanUpDuringADownloadReturnsPromptly) {
  // A server that sends a little of a big file and then nothing.
  testnet::LoopbackServer slow([](testnet::Connection& c) {
    testnet::Request r;
    if (!c.ReadRequest(r)) return;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(1000, 'a'));
    c.WaitPeerClosed(120000);
  });
  Describe(slow.Url("/musdex-2.0.zip"));
  QUPD_CheckUpdate(&params, 1);
  TUpdateWin* win = ShownWindow();
  ASSERT_NE(win, nullptr);
  win->Download->click();
  ASSERT_TRUE(PumpUntil([&] { return win->ProgressBar->value() >= 1000; }));
  const auto start = std::chrono::steady_clock::now();
  QUPD_CleanUp(&params);
  // Well below the 15-second network time limit that would end the transfer without the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(params.Worker, nullptr);
  EXPECT_EQ(std::filesystem::file_size(target), 1000u);  // kept for a later resume
  EXPECT_EQ(prompter.Shown().size(), 0u);                // closing is no failure to report
}

INSTANTIATE_TEST_SUITE_P(Route, FlowTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Proxy" : "Direct";
                         });

}  // namespace
