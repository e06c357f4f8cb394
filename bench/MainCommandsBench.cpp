// The main window's marking and removal commands over a catalogue of a million tracks (Release,
// offscreen): every track marked into the selection by Add to selection on the top folder,
// Marked/Clear of 100,000 and Marked/Remove of 100,000 (with its rebuild of the tree), each against
// a floor measured in the same run; for comparison, marking medium by medium (a relisting each),
// and the old way of removing records one at a time.
//
// Usage: bench_maincommands [records]
#include <QApplication>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "RecordCorpus.h"
#include "Timing.h"
#include "app/Askremove.h"
#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "classlib/Dialogs.h"
#include "forms/GroupTreeModel.h"
#include "forms/TrackListModel.h"
#include "platform/Registry.h"
#include "tools/Selectionwin.h"

namespace {

// Answers every removal question with Yes to all.
class YesToAll : public classlib::ModalRunner {
 public:
  YesToAll() : previous_(classlib::SetModalRunner(this)) {}
  ~YesToAll() override { classlib::SetModalRunner(previous_); }
  int Run(classlib::TCustomForm& form) override {
    if (auto* ask = dynamic_cast<TAskRemoveWin*>(&form)) {
      ask->YesAllClick(ask->YesAll);
      return classlib::mrOk;
    }
    return classlib::mrCancel;
  }

 private:
  classlib::ModalRunner* previous_;
};

void Settle(TMainWin& w) {
  QApplication::processEvents();
  w.List->viewport()->repaint();
  if (SelectionWin) SelectionWin->GetRecord(0);  // the selection's rows rebuilt
}

void Report(const char* what, double seconds, double target, double floor) {
  std::printf("%-46s %8.1f ms  (target < %4.0f ms) %s   floor %7.1f ms, %5.1fx\n", what, seconds * 1e3,
              target * 1e3, seconds < target ? "ok  " : "OVER", floor * 1e3, seconds / floor);
}

void Mark(TMainWin& w, size_t count) {
  for (size_t i = 0; i < count && i < w.DB->Records.size(); ++i) w.MarkRecord(w.DB->Records[i]);
  Settle(w);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t some = std::min<size_t>(100000, count / 2);
  // A profile of its own: the person's settings stay as they are.
  const std::string root =
      std::filesystem::temp_directory_path() / ("musdex-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(root + "/config");
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("MUSDEX_REGISTRY", (root + "/registry.sqlite").c_str(), 1);
  QApplication app(argc, argv);
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  {
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
    // Grouped by folder: one top folder holds every track.
    platform::Registry reg;
    reg.OpenKey("\\Software\\VodAvireved\\Musdex", true);
    reg.WriteInteger("GroupBy", gmPath);
  }
  const std::string file = root + "/Million.sdx";
  {
    DBManager db;
    bench::BuildCatalogue(db, count);
    if (!db.Save(file)) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }

  classlib::FormPtr<TMainWin> win(new TMainWin({"musdex", QString::fromStdString(file), "-nosplash"}));
  win->FinishCreate();
  win->FormCreate(win.get());
  classlib::FormPtr<TSelectionWin> selection(new TSelectionWin(nullptr, win.get()));
  selection->FinishCreate();
  SelectionWin = selection.get();
  win->AddBusyWindow(selection.get());
  win->Show();
  Settle(*win);
  TMainWin& w = *win;
  std::printf("catalogue: %d records\n\n", w.DB->GetCount());

  // Floors: the least any marking or removal has to do, a flag and a pointer per record.
  std::vector<DBRecord*> floorList;
  const double markFloor = bench::Seconds([&] {
    floorList.reserve(w.DB->Records.size());
    for (DBRecord* r : w.DB->Records) {
      r->Flags |= MarkedFlag;
      floorList.push_back(r);
    }
  });
  for (DBRecord* r : w.DB->Records) r->Flags &= ~MarkedFlag;

  // The top folder listed, then added to the selection from the tree's pop-up.
  w.Tree->setCurrentIndex(w.TreeModel->IndexAtPosition(0));
  w.TreeClick(w.Tree);
  Settle(w);
  const double markAll = bench::Seconds([&] {
    w.Addtoselection1Click(w.Addtoselection1);
    Settle(w);
  });
  if (selection->Count() != w.DB->GetCount()) std::fprintf(stderr, "not every track was marked\n");
  Report("mark every track (Add to selection)", markAll, 2.0, markFloor);
  w.MarkedClearClick(w.MarkedClear);
  Settle(w);

  // Grouped by path label: each medium a group of its own, each listed when it is added.
  w.Paths131->trigger();
  Settle(w);
  const double byMedium = bench::Seconds([&] {
    for (int g = 0; g < w.TreeModel->rowCount(); ++g) {
      w.Tree->setCurrentIndex(w.TreeModel->index(g, 0));
      w.Addtoselection1Click(w.Addtoselection1);
    }
    Settle(w);
  });
  std::printf("%-46s %8.1f ms  (%d media, each listed)\n", "mark every track, medium by medium",
              byMedium * 1e3, w.TreeModel->rowCount());

  w.MarkedClearClick(w.MarkedClear);
  Settle(w);
  Mark(w, some);
  const double clearFloor = bench::Seconds([&] {
    for (DBRecord* r : w.DB->Records) r->Flags &= ~MarkedFlag;
  });
  for (size_t i = 0; i < some; ++i) w.DB->Records[i]->Flags |= MarkedFlag;
  const double clear = bench::Seconds([&] {
    w.MarkedClearClick(w.MarkedClear);
    Settle(w);
  });
  if (selection->Count() != 0) std::fprintf(stderr, "the selection was not emptied\n");
  Report("Marked/Clear of 100,000", clear, 0.5, clearFloor);

  // Marked/Remove of 100,000 spread over the catalogue, with the tree rebuilt after it.
  std::vector<DBRecord*> doomed;
  for (size_t i = 0; i < w.DB->Records.size() && doomed.size() < some; i += 10)
    doomed.push_back(w.DB->Records[i]);
  for (DBRecord* r : doomed) w.MarkRecord(r);
  Settle(w);
  size_t kept = 0;
  const double removeFloor = bench::Seconds([&] {
    const std::unordered_set<const DBRecord*> set(doomed.begin(), doomed.end());
    for (DBRecord* r : w.DB->Records) kept += !set.count(r);
  });
  const int before = w.DB->GetCount();
  YesToAll answers;
  const double remove = bench::Seconds([&] {
    w.MarkedRemoveClick(w.MarkedRemove);
    Settle(w);
  });
  std::printf("\n");
  if (w.DB->GetCount() != before - static_cast<int>(doomed.size()) ||
      static_cast<size_t>(w.DB->GetCount()) != kept)
    std::fprintf(stderr, "removal miscounted\n");
  Report("Marked/Remove of 100,000, tree rebuilt", remove, 1.0, removeFloor);
  const double regroup = bench::Seconds([&] { w.RegroupAll(); });
  std::printf("  of which the full regrouping alone takes about %.1f ms\n", regroup * 1e3);

  // The old way, one RemoveRecord per record, each a search of the record list: timed on 1,000.
  std::vector<DBRecord*> sample;
  for (size_t i = 5; i < w.DB->Records.size() && sample.size() < 1000; i += w.DB->Records.size() / 1000)
    sample.push_back(w.DB->Records[i]);
  w.ListModel->Clear();
  w.TreeModel->Clear();
  w.DB->FreeGroups(&w.DB->Groups);
  const double oneByOne = bench::Seconds([&] {
    for (DBRecord* r : sample) w.DB->RemoveRecord(r);
  });
  std::printf("one record at a time: 1,000 removals %.1f ms, so 100,000 would take about %.1f s\n",
              oneByOne * 1e3, oneByOne * 100);

  selection.reset();
  SelectionWin = nullptr;
  win.reset();
  Prefs::SetClassesRootLookup({});
  std::filesystem::remove_all(root);
  return 0;
}
