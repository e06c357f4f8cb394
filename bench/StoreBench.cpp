// The program's start on a settings store of ours holding 20,000 keys (4,096 categories with their
// names and numbers, the rest other programs' keys) against the start on an empty store of ours
// (its tables without rows, read the same way), in the same run (Release, offscreen). Also the start
// on a store of another program's shape (no indexes, no constraints) of the same size, and without
// any file. The store is read once a run, so each start reads a fresh copy of it.
//
// Two measures: the start as a person has it, the whole program started as a process of its own (this
// program again, running WinMain as the program's entry does, with -nosplash), timed from the launch
// until the main window has painted; and the main window's part of it alone, made, read and shown
// in this process with Qt already running. The goal on the whole start is judged only from the runs
// that could tell, by the share of a core each start had (bench::Verdict); on a busy machine it may be
// left unjudged.
//
// Usage: bench_store [keys]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Timing.h"
#include "app/Main.h"
#include "catalogue/Prefs.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "qorsupport/Qorsupport.h"
#include "updater/Qorupdate.h"

namespace {

// Answers No to the welcome question and OK to anything else.
class NoToEverything : public platform::Prompter {
 public:
  platform::Answer Ask(const platform::Prompt& prompt) override {
    return prompt.buttons == platform::Buttons::Ok ? platform::mrOk : platform::mrNo;
  }
};

bool Make(const std::string& path, bool ours, long keys) {
  const long categories = std::min(keys, 4096L);
  const std::string schema =
      ours ? "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT "
             "NULL,"
             " fold TEXT NOT NULL, UNIQUE(parent, fold)); CREATE TABLE vals(id INTEGER PRIMARY KEY, key "
             "INTEGER NOT"
             " NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB, UNIQUE(key, "
             "fold));"
           : "CREATE TABLE keys(id, parent, name, fold); CREATE TABLE vals(key, name, fold, type, data);";
  const std::string sql =
      keys == 0 ? schema
                : schema +
                      " BEGIN; INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, 'Software', 'software'),"
                      " (2, 1, 'VodAvireved', 'vodavireved'), (3, 2, 'Musdex', 'musdex'), (4, 3, "
                      "'Categories', 'categories'),"
                      " (5, 1, 'Other', 'other');"
                      " INSERT INTO vals(key, name, fold, type, data) VALUES(4, 'Count', 'count', 2, " +
                      std::to_string(categories) +
                      ");"
                      " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(categories - 1) +
                      ") INSERT INTO keys(id, parent, name, fold) SELECT 100 + i, 4, 'Category' || i, "
                      "'category' || i FROM n;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'Name', 'name', 1, 'Name ' "
                      "|| id FROM keys "
                      "WHERE"
                      " id >= 100;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'ID', 'id', 2, id - 99 FROM "
                      "keys WHERE id "
                      ">= 100;"
                      " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(keys - categories - 6) +
                      ") INSERT INTO keys(id, parent, name, fold) SELECT 100000 + i, 5, 'Key' || i, 'key' || "
                      "i FROM n;"
                      " INSERT INTO vals(key, name, fold, type, data) SELECT id, 'Value', 'value', 1, 'text "
                      "' || id FROM keys"
                      " WHERE id >= 100000; COMMIT;";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

// ---------------------------------------------------------------- the start as a process

// The child's side: the descriptor it tells the parent on once the main window has painted.
int g_shownFd = -1;

// Notes the main window's first paint; once that paint is done (the next turn of the loop), tells
// the parent and closes the window, which ends the program as a person's close does.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && MainWin && watched == MainWin && g_shownFd >= 0) {
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, [] {
        const char shown = 's';
        (void)!write(g_shownFd, &shown, 1);
        close(g_shownFd);
        g_shownFd = -1;
        MainWin->close();
      });
    }
    return false;
  }
};

// What the program's entry does, with the person's answers and no update check going out.
int RunTheProgram(int shownFd) {
  g_shownFd = shownFd;
  // The automatic check waits seconds before it goes out, and the close stops it; the run has closed
  // long before. Were it to go, it finds no server: nothing leaves the machine.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  qAddPreRoutine([] {
    static FirstPaint watch;
    qApp->installEventFilter(&watch);
    // Once the loop runs: the program has installed its own prompter by then.
    QTimer::singleShot(0, [] {
      static NoToEverything person;
      platform::SetPrompter(&person);
    });
  });
  static char name[] = "musdex", nosplash[] = "-nosplash";
  char* argv[] = {name, nosplash, nullptr};
  return WinMain(2, argv);
}

constexpr char kChildOption[] = "--run-the-program";

// Starts this program again as the program, on the hive, and waits until its main window has
// painted: the seconds from the launch, or a negative number if it ended or hung without showing,
// and the CPU seconds the child had spent by then. The child is left running its close; `Reap` waits
// for it.
struct Launch {
  pid_t pid = -1;
  double seconds = -1;
  double cpu = 0;
};

Launch StartTheProgram(const std::string& hive) {
  Launch run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  // Everything the child needs is made before the fork: between it and exec only plain calls.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("MUSDEX_REGISTRY=", 0) != 0) env.emplace_back(*e);
  env.push_back("MUSDEX_REGISTRY=" + hive);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string fd = std::to_string(fds[1]);
  char self[] = "/proc/self/exe", option[sizeof kChildOption];
  std::copy(kChildOption, kChildOption + sizeof kChildOption, option);
  char* argv[] = {self, option, fd.data(), nullptr};

  const auto launched = std::chrono::steady_clock::now();
  run.pid = fork();
  if (run.pid == 0) {
    close(fds[0]);
    // Qt's notes on the offscreen platform, a run after run, would bury the figures.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
    execve(self, argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (run.pid > 0) {
    pollfd wait{fds[0], POLLIN, 0};
    char shown = 0;
    if (poll(&wait, 1, 60000) == 1 && read(fds[0], &shown, 1) == 1 && shown == 's') {
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
      run.cpu = std::max(0.0, bench::ProcessCpuSeconds(run.pid));
    } else
      kill(run.pid, SIGKILL);  // hung before showing: the figure is lost, the bench goes on
  }
  close(fds[0]);
  return run;
}

// Waits for the child's close; false unless it ended by itself with status 0.
bool Reap(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A profile of its own under `dir`, for this process and the programs it starts: the person's
// settings and desktop (the file type each start registers) stay as they are.
void UseOwnProfile(const std::string& dir) {
  for (const char* sub : {"/home", "/config", "/data", "/runtime"})
    std::filesystem::create_directories(dir + sub);
  chmod((dir + "/runtime").c_str(), 0700);
  setenv("HOME", (dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
  // Registered once per profile, as a person's start finds it: not the first run's to pay for.
  std::error_code ec;
  RegisterExt("sdx", std::filesystem::read_symlink("/proc/self/exe", ec).string());
}

// The offscreen platform's note for every window with a size limit, twice a start; a display's
// platform has none. Everything else goes where it went.
QtMessageHandler g_qtMessages = nullptr;
void WithoutOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (argc == 3 && std::string(argv[1]) == kChildOption) return RunTheProgram(std::atoi(argv[2]));
  const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("bench_store_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ours = dir + "/ours.sqlite", theirs = dir + "/theirs.sqlite",
                    empty = dir + "/empty.sqlite";
  UseOwnProfile(dir);
  if (!Make(ours, true, keys) || !Make(theirs, false, keys) || !Make(empty, true, 0)) return 1;
  bench::PrintMachineLoad();

  // Each start on a copy of the store that no run has read yet.
  int copies = 0;
  std::string hive;
  const auto on = [&](const std::string& store) {
    return [&, store] {
      hive = dir + "/run" + std::to_string(++copies) + ".sqlite";
      if (!store.empty()) std::filesystem::copy_file(store, hive);
    };
  };

  // The start as a person has it, before this process has an application of its own.
  pid_t child = -1;
  int failed = 0;
  double childCpu = 0;
  const auto launch = [&] {
    const Launch run = StartTheProgram(hive);
    child = run.pid;
    childCpu = run.cpu;
    failed += run.seconds < 0;
  };
  const auto startCpu = [&] { return childCpu; };
  const auto reap = [&] {
    failed += !Reap(child);
    std::filesystem::remove(hive);
  };
  const bench::Interleaved whole({
      {on(empty), launch, reap, 1, 1, startCpu},
      {on(ours), launch, reap, 1, 1, startCpu},
      {on(theirs), launch, reap, 1, 1, startCpu},
      {on(""), launch, reap, 1, 1, startCpu},
  });
  constexpr double kGoal = 2;
  const bench::Verdict verdict = whole.JudgeRatioAtMost(1, 0, kGoal);
  // Judged, the ratio of the runs the verdict was drawn from, not of those short of a core.
  const double ratio = verdict.outcome == bench::Verdict::kNotJudged ? whole.Ratio(1, 0) : verdict.value;
  static const char* const started[] = {"the start on the empty store", "the start on the store of ours"};
  std::printf(
      "the start as a person has it: the program started as a process (-nosplash), from the launch until\n"
      "its main window has painted, wall time, the median of %zu runs taken in turn; ratios the median\n"
      "of the ratios within a turn\n",
      whole.Rounds());
  std::printf("  empty store of ours (its tables, no rows):     %.3f s\n", whole.Median(0));
  std::printf(
      "  store of ours, %ld keys:                     %.3f s   ratio to empty %s; goal at most %g: %s\n",
      keys, whole.Median(1), bench::Verdict::Shown(ratio, kGoal, true, 2).c_str(), kGoal,
      failed ? "MISSED (not every start showed its window and ended by itself)"
             : verdict.Say(started[verdict.shortest]).c_str());
  std::printf("  store of another program's shape, %ld keys:  %.3f s   ratio to empty %.2f\n", keys,
              whole.Median(2), whole.Ratio(2, 0));
  std::printf("  no store file at all:                          %.3f s   the store of ours to it %.2f\n",
              whole.Median(3), whole.Ratio(1, 3));
  if (failed) std::printf("  %d runs did not show their window or did not end by themselves\n", failed);

  // The main window's part alone, in this process with Qt running.
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  int qargc = 1;
  char name[] = "bench_store";
  char* qargv[] = {name, nullptr};
  g_qtMessages = qInstallMessageHandler(WithoutOffscreenNotes);
  QApplication app(qargc, qargv);
  NoToEverything person;
  platform::SetPrompter(&person);

  classlib::FormPtr<TMainWin> win;
  size_t categories = 0;
  const auto fresh = [&](const std::string& store) {
    return [&, prepare = on(store)] {
      win.reset();
      prepare();
      setenv("MUSDEX_REGISTRY", hive.c_str(), 1);
    };
  };
  const auto start = [&] {
    win.reset(new TMainWin({QStringLiteral("musdex"), QStringLiteral("-nosplash")}));
    QUPD_CleanUp(&win->UpdateBlock);  // no update check goes out
    win->FinishCreate();
    win->FormCreate(win.get());
    win->Show();
    QApplication::processEvents();
  };
  const auto count = [&] {
    categories = 0;
    for (const ListNode* n = win->Settings->Categories.Head; n && n->Next; n = n->Next) ++categories;
  };
  // The empty store is a store of ours without rows: read the same way as the full one. A start
  // without any file reads nothing and is shown beside them.
  const bench::Interleaved starts({
      {fresh(empty), start, nullptr},
      {fresh(ours), start, count},
      {fresh(theirs), start, nullptr},
      {fresh(""), start, nullptr},
  });
  win.reset();
  std::printf(
      "the main window's part alone (made, its settings read, shown; in this process, Qt running),\n"
      "wall time, the median of %zu runs taken in turn\n",
      starts.Rounds());
  std::printf("  empty store of ours (its tables, no rows):     %.3f s\n", starts.Median(0));
  std::printf("  store of ours, %ld keys (%zu categories):   %.3f s   ratio to empty %.2f\n", keys,
              categories, starts.Median(1), starts.Ratio(1, 0));
  std::printf("  store of another program's shape, %ld keys:  %.3f s   ratio to empty %.2f\n", keys,
              starts.Median(2), starts.Ratio(2, 0));
  std::printf("  no store file at all:                          %.3f s   the store of ours to it %.2f\n",
              starts.Median(3), starts.Ratio(1, 3));
  std::filesystem::remove_all(dir);
  return failed ? 1 : 0;
}
