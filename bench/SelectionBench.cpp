// The selection window with a million records: marking every track into it, taking a tenth out
// one by one, sorting it by size, and clearing a selection of 100,000. Each figure includes the
// rebuild of the list's rows that follows.
//
// Usage: bench_selection [records]   (runs under QT_QPA_PLATFORM=offscreen when no display is set)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "RecordCorpus.h"
#include "Timing.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Exportmanager.h"
#include "catalogue/Prefs.h"
#include "tools/Selectionwin.h"
#include "tracks/Dbrecord.h"

namespace {

// The host gives the window its settings and exporter. Its callbacks do nothing, availability
// always answers Missing, and edits return false.
class BenchHost : public SelectionHost {
 public:
  explicit BenchHost(DBManager& db) : settings(&db) {
    // Column 1 holds the size, which is why ListColumnClick(1) below sorts by size.
    settings.Columns[0] = ciFile;
    settings.Columns[1] = ciSize;
    settings.ColumnCount = 2;
  }
  Prefs* SelectionSettings() override { return &settings; }
  ExportManager* SelectionExporter() override { return &exporter; }
  void SetBusy(bool) override {}
  void UpdateStatus() override {}
  void SetupColumns(QTreeView*) override {}
  void ExportClick(QObject*) override {}
  void EnableMarkedMenu(bool) override {}
  void UncheckAll() override {}
  void UncheckRecord(DBRecord*) override {}
  Availability CheckAvailable(DBRecord*) override { return Availability::Missing; }
  bool EditRecord(DBRecord*, TrackRef*, int) override { return false; }
  void RenameRecord(DBRecord*) override {}
  void CopyRecordToFolder(DBRecord*) override {}
  Availability RescanRecord(DBRecord*) override { return Availability::Missing; }
  void RunCommand(const std::string&, const std::string&) override {}

  Prefs settings;
  ExportManager exporter;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // A non-numeric argument reads as 0 and gives an empty catalogue.
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  // The lookup finds nothing for any name. It is reset just before returning.
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  DBManager db;
  bench::BuildCatalogue(db, count);
  BenchHost host(db);
  TSelectionWin win(nullptr, &host);
  std::printf("catalogue of %zu records\n\n", count);

  const double markAll = bench::Seconds([&] {
    for (DBRecord* r : db.Records) {
      // The record is flagged before it is added, as marking a track does.
      r->Flags |= MarkedFlag;
      win.AddRecord(r);
    }
    win.GetRecord(0);  // the rows rebuilt
  });
  std::printf("mark every track into the selection %7.3f s  %d rows  (target < 2 s)\n", markAll, win.Count());

  const double sort = bench::Seconds([&] { win.ListColumnClick(1); });
  std::printf("sort the selection by size          %7.3f s\n", sort);

  const double unmark = bench::Seconds([&] {
    // Stepping by 10 takes out 100,000 of a million records, leaving 900,000 rows.
    for (size_t i = 0; i < db.Records.size(); i += 10) {
      db.Records[i]->Flags &= ~MarkedFlag;
      win.RemoveRecord(db.Records[i]);
    }
    win.GetRecord(0);
  });
  std::printf("take every tenth track out          %7.3f s  %d rows left\n", unmark, win.Count());

  // This setup stays outside the timing: the window is emptied, then refilled with up to the first
  // 100,000 records. The rows are rebuilt so the timed clear starts from a built list.
  win.ClearClick(nullptr);
  for (size_t i = 0; i < db.Records.size() && i < 100000; ++i) win.AddRecord(db.Records[i]);
  win.GetRecord(0);
  const double clear = bench::Seconds([&] { win.ClearClick(nullptr); });
  std::printf("clear a selection of 100,000        %7.3f s  (target < 0.5 s)\n", clear);
  Prefs::SetClassesRootLookup({});
  return 0;
}
