// The shared library as the program sees it: loaded by name, four functions, one parameter block.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "LoopbackServer.h"
#include "TestEnv.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "updater/Qorupdate.h"

using namespace std::chrono_literals;

namespace {

const char* const kKey = "Software\\VodAvireved\\Musdex";
const char* const kAutoKey = "Software\\VodAvireved\\Musdex\\AutoUpdate";

std::string LibraryPath() {
  return testenv::BinDir() + "/libQorUpdate.so";
}

// Bound for what a stop must end at once: below the 15-second network time limits a stop cuts
// short, far above what scheduling alone costs on a loaded machine.
constexpr auto kPromptly = 10s;

// Waits end on the event awaited; the limit only bounds a failing test, so it leaves room for a
// machine under heavy load.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 30s) {
  return testenv::PumpUntil(done, limit);
}

std::vector<QWidget*> UpdateWindows(bool visibleOnly) {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "UpdateWin" && (!visibleOnly || w->isVisible())) found.push_back(w);
  return found;
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");  // put back by keepProxy
    unsetenv("HTTP_PROXY");
    handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    CheckUpdate = reinterpret_cast<decltype(CheckUpdate)>(dlsym(handle, "QUPD_CheckUpdate"));
    CleanUp = reinterpret_cast<decltype(CleanUp)>(dlsym(handle, "QUPD_CleanUp"));
    EnableUpdate = reinterpret_cast<decltype(EnableUpdate)>(dlsym(handle, "QUPD_EnableUpdate"));
    IsEnabled = reinterpret_cast<decltype(IsEnabled)>(dlsym(handle, "QUPD_IsEnabled"));
    ASSERT_TRUE(CheckUpdate && CleanUp && EnableUpdate && IsEnabled);
    params.ProductName = "Musdex";
    params.Version = 0x00010000;
    params.SiteUrl = "https://example.org/";
    params.RegistryKey = kKey;
  }
  void TearDown() override {
    if (CleanUp) CleanUp(&params);
    // The library stays loaded: its window code is registered with Qt for the process's life.
  }
  void Serve(const std::string& description) {
    server = std::make_unique<testnet::LoopbackServer>(testnet::ServeFiles({{"/update.txt", description}}));
    url = server->Url("/update.txt");
    params.UpdateUrl = url.c_str();
  }

  testenv::KeepEnv keepProxy{"http_proxy", "HTTP_PROXY"};
  void* handle = nullptr;
  void (*CheckUpdate)(UpdateParams*, int) = nullptr;
  void (*CleanUp)(UpdateParams*) = nullptr;
  void (*EnableUpdate)(UpdateParams*, bool) = nullptr;
  bool (*IsEnabled)(UpdateParams*) = nullptr;
  UpdateParams params{};
  std::string url;
  std::unique_ptr<testnet::LoopbackServer> server;
};

TEST(ExportsLibrary, ExportsExactlyTheFourFunctions) {
  const std::string out = testenv::TempRoot() + "/nm.txt";
  ASSERT_EQ(testenv::Run("nm -D --defined-only '" + LibraryPath() + "' > '" + out + "'"), 0);
  std::istringstream lines(testenv::ReadFile(out));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (!name.empty()) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"QUPD_CheckUpdate", "QUPD_CleanUp", "QUPD_EnableUpdate",
                                          "QUPD_IsEnabled"}));
}

TEST(ExportsLibrary, ParameterBlockKeepsItsFieldOrder) {
  EXPECT_EQ(offsetof(UpdateParams, ProductName), 0u);
  EXPECT_LT(offsetof(UpdateParams, ProductName), offsetof(UpdateParams, UpdateUrl));
  EXPECT_LT(offsetof(UpdateParams, UpdateUrl), offsetof(UpdateParams, Version));
  EXPECT_EQ(offsetof(UpdateParams, Build), offsetof(UpdateParams, Version) + 4);
  EXPECT_LT(offsetof(UpdateParams, Build), offsetof(UpdateParams, SiteUrl));
  EXPECT_LT(offsetof(UpdateParams, SiteUrl), offsetof(UpdateParams, RegistryKey));
  EXPECT_LT(offsetof(UpdateParams, RegistryKey), offsetof(UpdateParams, Worker));
  EXPECT_EQ(sizeof(UpdateParams), 6 * sizeof(void*));  // 48 bytes on a 64-bit build
}

TEST_F(ExportsTest, EnabledSwitch) {
  EXPECT_TRUE(IsEnabled(&params));
  EXPECT_FALSE(platform::Registry().KeyExists(kAutoKey));  // reading creates nothing
  EnableUpdate(&params, false);
  EXPECT_FALSE(IsEnabled(&params));
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kAutoKey, false));
    EXPECT_EQ(reg.GetDataType("Enabled"), platform::RegDataType::rdInteger);
    EXPECT_EQ(reg.ReadInteger("Enabled"), 0);
  }
  EnableUpdate(&params, true);
  EXPECT_TRUE(IsEnabled(&params));
}

TEST_F(ExportsTest, CleanUpWithoutWorkerIsHarmless) {
  CleanUp(&params);
  CleanUp(&params);
  EXPECT_EQ(params.Worker, nullptr);
}

TEST_F(ExportsTest, AutomaticCheckSwitchedOffTouchesNoNetwork) {
  Serve("MOTD 1\nhello\nENDMOTD\n");
  EnableUpdate(&params, false);
  CheckUpdate(&params, 0);
  EXPECT_NE(params.Worker, nullptr);
  EXPECT_TRUE(testenv::WaitUntilBlocked());  // a connection would have been accepted by now
  CleanUp(&params);
  EXPECT_EQ(params.Worker, nullptr);
  EXPECT_EQ(server->Accepts(), 0);
}

// That the stop cuts the delay short is the worker's test (with a delay only a stop can end in time);
// the library's own delay is too short to tell that apart from a busy machine.
TEST_F(ExportsTest, AutomaticCheckEndsPromptlyDuringItsDelay) {
  Serve("MOTD 1\nhello\nENDMOTD\n");
  CheckUpdate(&params, 0);
  EXPECT_TRUE(testenv::WaitUntilBlocked());  // the worker waits out its delay
  const auto start = std::chrono::steady_clock::now();
  CleanUp(&params);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
  EXPECT_EQ(server->Accepts(), 0);
}

TEST_F(ExportsTest, ManualCheckShowsTheWindowAndASecondCheckReplacesIt) {
  Serve("MOTD 3\nhello\nENDMOTD\n");
  CheckUpdate(&params, 1);
  ASSERT_TRUE(PumpUntil([] { return UpdateWindows(true).size() == 1; }));
  Updater* first = params.Worker;
  EXPECT_NE(first, nullptr);
  // The second check frees the first one's window although it still waits for the user.
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kAutoKey, true));
    reg.WriteInteger("LastMOTD", 0);
  }
  const auto start = std::chrono::steady_clock::now();
  CheckUpdate(&params, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
  EXPECT_TRUE(UpdateWindows(false).empty());
  ASSERT_TRUE(PumpUntil([] { return UpdateWindows(true).size() == 1; }));
  CleanUp(&params);
  EXPECT_EQ(params.Worker, nullptr);
  EXPECT_TRUE(UpdateWindows(false).empty());
}

TEST_F(ExportsTest, ClosingTheWindowDoesNotEndTheProgram) {
  Serve("MOTD 5\nhello\nENDMOTD\n");
  bool lastClosed = false;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastClosed = true; });
  CheckUpdate(&params, 1);
  ASSERT_TRUE(PumpUntil([] { return UpdateWindows(true).size() == 1; }));
  QWidget* win = UpdateWindows(true)[0];
  EXPECT_EQ(win->parent(), nullptr);
  EXPECT_FALSE(win->testAttribute(Qt::WA_QuitOnClose));
  win->close();
  EXPECT_TRUE(PumpUntil([] { return UpdateWindows(true).empty(); }));
  EXPECT_FALSE(lastClosed);
}

// The library's message boxes reach the prompter the program installed: the library and the program
// share one platform library, not a copy each.
TEST_F(ExportsTest, MessagesGoThroughTheProgramsPrompter) {
  const std::string target = testenv::MakeTempDir("dl") + "/musdex-2.0.zip";
  testenv::WriteFile(target, "partial");
  // The offer points back at this server, where the file is missing.
  server = std::make_unique<testnet::LoopbackServer>([](testnet::Connection& c) {
    testnet::Request r;
    while (c.ReadRequest(r)) {
      if (r.target.rfind("/update.txt", 0) == 0) {
        const std::string body =
            "UPDATE\nVERSION 2.0\nURL http://" + r.Header("Host") + "/musdex-2.0.zip\nENDUPDATE\n";
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      } else {
        c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      }
    }
  });
  url = server->Url("/update.txt");
  params.UpdateUrl = url.c_str();

  platform::ScriptedPrompter prompter;
  prompter.Expect("Should I try to resume?", platform::mrNo);
  prompter.Expect("An error occurred while retrieving the update.", platform::mrOk);
  CheckUpdate(&params, 1);
  ASSERT_TRUE(PumpUntil([] { return UpdateWindows(true).size() == 1; }));
  auto* download = UpdateWindows(true)[0]->findChild<QPushButton*>("Download");
  ASSERT_NE(download, nullptr);
  // The library's own save dialog: pick the existing file.
  bool chosen = false;
  QTimer picker;
  QObject::connect(&picker, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept, which checks the name
      chosen = true;
    }
  });
  picker.start(10);
  download->click();
  ASSERT_TRUE(PumpUntil([&] { return prompter.Shown().size() == 2; }));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(prompter.Shown()[0].caption, "AutoUpdate");
  EXPECT_EQ(prompter.Shown()[0].buttons, platform::Buttons::YesNoCancel);
  EXPECT_EQ(prompter.Shown()[0].defaultAnswer, platform::mrNo);
  EXPECT_EQ(prompter.Unexpected(), 0u);
  EXPECT_EQ(prompter.Pending(), 0u);
  EXPECT_FALSE(std::filesystem::exists(target));  // No: deleted before the fresh download
  CleanUp(&params);
}

}  // namespace
