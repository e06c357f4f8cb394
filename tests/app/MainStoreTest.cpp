// The start on a settings store that another program holds: the window comes up within seconds, on
// what is stored when the store can be read and on the defaults when it cannot (then the person is
// told once, and nothing stored is overwritten once the other lets go).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QToolBar>
#include <chrono>
#include <optional>
#include <string>

#include "HiveLock.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "catalogue/Prefs.h"
#include "platform/Registry.h"
#include "updater/Qorupdate.h"

namespace {

// How many values of a name the hive holds, and the first one's number, as another program reads them.
std::pair<int64_t, int64_t> Stored(const std::string& hive, const char* fold) {
  sqlite3* db = nullptr;
  std::pair<int64_t, int64_t> found{-1, -1};
  if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << hive;
    sqlite3_close(db);
    return found;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*), min(data) FROM vals WHERE fold = ?", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    sqlite3_bind_text(stmt, 1, fold, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) == SQLITE_ROW)
      found = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
    else
      ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return found;
}

TEST(MainStore, AStoreHeldElsewhereLetsTheWindowUpWithinSeconds) {
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  for (const auto& lock : testenv::kHiveLocks) {
    SCOPED_TRACE(lock.what);
    const std::string hive = testenv::MakeTempDir("hive") + "/registry.sqlite";
    testenv::ScopedEnv env("MUSDEX_REGISTRY", hive);
    ASSERT_TRUE(testenv::StoredByAnEarlierRun(hive, gmGenre));
    testenv::HiveLock holder(hive, lock.hold);
    ASSERT_TRUE(holder.Held());

    testui::ScriptedUi ui;
    if (!lock.readable)
      ui.prompts.Expect(
          "The settings file \"" + hive +
              "\" is in use by another program. Musdex starts with the default settings; changes "
              "made now will not be saved.",
          platform::mrOk);
    ui.prompts.Expect("Your database is currently empty", platform::mrNo);
    const auto started = std::chrono::steady_clock::now();
    classlib::FormPtr<TMainWin> win(new TMainWin({QStringLiteral("musdex"), QStringLiteral("-nosplash")}));
    // The stored choice may not be readable: no update check goes out from a test.
    QUPD_CleanUp(&win->UpdateBlock);
    win->BindCommand(win->Scandirectory181, [](QObject*) {});
    win->FinishCreate();
    win->FormCreate(win.get());
    win->Show();
    EXPECT_TRUE(win->isVisible());
    // The start may wait once for the other program; one that waited at every read of its
    // settings takes minutes. The bound leaves a loaded machine its time.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(20 * platform::Registry::InUseWaitMs))
        << "the start waited on the store";
    EXPECT_EQ(win->GroupBy, lock.readable ? gmGenre : gmAlbum);
    EXPECT_EQ(win->Settings->Pattern, "*.mp3;*.wma");
    // Told once the window is up, before the welcome question.
    EXPECT_TRUE(testenv::PumpUntil([&] { return ui.prompts.Pending() == 0; }));
    EXPECT_EQ(ui.prompts.Shown().size(), lock.readable ? 1u : 2u);
    EXPECT_EQ(ui.prompts.Unexpected(), 0u);

    // The other program lets go; what this run changed is saved where the store could be read,
    // and never stored over what was where it could not.
    ASSERT_TRUE(holder.Release());
    win->ToolbarMenu->trigger();
    EXPECT_FALSE(win->ToolBar->isVisible());
    // The close makes its writes, saves them and has nothing to tell.
    win->Close();
    EXPECT_FALSE(win->isVisible());
    EXPECT_FALSE(platform::Registry::SavesPending());
    win.reset();
    EXPECT_EQ(Stored(hive, "groupby"), std::make_pair(int64_t{1}, int64_t{gmGenre}));
    EXPECT_EQ(Stored(hive, "viewtoolbar"), lock.readable ? std::make_pair(int64_t{1}, int64_t{0})
                                                         : std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_EQ(ui.prompts.Shown().size(), lock.readable ? 1u : 2u);
  }
  Prefs::SetClassesRootLookup({});
}

}  // namespace
