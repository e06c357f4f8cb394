// The printed catalogue listing: filling the report, printing 100,000 tracks to a PDF file (time,
// peak memory, pages, file size), and the preview at 100,000 and 1,000,000 tracks (time until its
// first page is shown, time to reach its last page, memory while it is open). Printing and the
// preview may work on Qt's threads, so every time and rate is wall time; each figure is the median
// of three runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "RecordCorpus.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "tools/Dbrep.h"

namespace {

// Resident and peak resident memory of the process, in MiB.
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::char_traits<char>::length(field), nullptr) / 1024;
  return 0;
}
double RssMiB() {
  return StatusMiB("VmRSS:");
}
double PeakMiB() {
  return StatusMiB("VmHWM:");
}
double HeapMiB() {
  return double(mallinfo2().uordblks) / (1 << 20);
}
// Starts the peak over from the present resident size.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Catalogue {
  DBManager db;
  Prefs settings{&db};
};

Catalogue& CatalogueOf(size_t count) {
  // One catalogue at a time, so that the memory figures are of this one.
  static size_t madeCount = 0;
  static std::unique_ptr<Catalogue> made;
  if (!made || madeCount != count) {
    made.reset();
    made = std::make_unique<Catalogue>();
    made->db.Settings = &made->settings;
    // The corpus numbers its tracks' categories 0 to 11.
    for (int32_t id = 1; id <= 11; ++id) {
      CategoryNode* category = Prefs::NewCategory();
      category->Name = "Category " + std::to_string(id);
      category->ID = id;
      AddTail(&made->settings.Categories, category);
    }
    bench::BuildCatalogue(made->db, count);
    madeCount = count;
  }
  return *made;
}

std::string OutputDir() {
  static const std::string dir = [] {
    // A folder of this run's own, removed at the end.
    std::string d = (std::filesystem::temp_directory_path() / "musdex-bench-print.XXXXXX").string();
    if (!::mkdtemp(d.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return d;
  }();
  return dir;
}

void Fill(TDBRep& report, Catalogue& c) {
  report.ClearRecords();
  for (const DBRecord* r : c.db.Records) report.AddRecord(*r);
  SetReportTitle(report, "catalogue.sdx");
}

void BM_FillReport(benchmark::State& state) {
  Catalogue& c = CatalogueOf(size_t(state.range(0)));
  classlib::FormPtr<TDBRep> report(new TDBRep);
  report->Settings = &c.settings;
  double rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    report->ClearRecords();
    const double before = RssMiB();
    state.ResumeTiming();
    Fill(*report, c);
    rows = RssMiB() - before;
  }
  state.counters["report_MiB"] = rows;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PrintPdf(benchmark::State& state) {
  Catalogue& c = CatalogueOf(size_t(state.range(0)));
  classlib::FormPtr<TDBRep> report(new TDBRep);
  report->Settings = &c.settings;
  const std::string path = OutputDir() + "/listing.pdf";
  double peak = 0, base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(*report, c);
    base = RssMiB();
    ResetPeak();
    state.ResumeTiming();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    if (report->PrintTo(printer) != TQRResult::Done) state.SkipWithError("print failed");
    state.PauseTiming();
    peak = PeakMiB();
    state.ResumeTiming();
  }
  const auto pages = PageCount(report->PageSetup, report->Heights(), state.range(0));
  state.counters["pages"] = double(pages);
  state.counters["pdf_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["peak_MiB"] = peak;
  state.counters["peak_over_filled_MiB"] = peak - base;
  state.counters["pages_per_s"] =
      benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}

// From Preview() until its first page is painted; then from the page box's jump to the last page
// until that page is shown. Memory: the heap the open preview holds, and the peak resident growth
// of the first run of each size (later runs reuse what the first one freed).
void BM_Preview(benchmark::State& state) {
  Catalogue& c = CatalogueOf(size_t(state.range(0)));
  classlib::FormPtr<TDBRep> report(new TDBRep);
  report->Settings = &c.settings;
  static std::map<int64_t, double> firstPeak;
  double first = 0, last = 0, open = 0, openLast = 0;
  for (auto _ : state) {
    Fill(*report, c);
    malloc_trim(0);
    const double baseRss = RssMiB(), baseHeap = HeapMiB();
    ResetPeak();
    QElapsedTimer clock;
    TQuickRep::SetPreviewRunner([&](QPrintPreviewDialog& dialog) {
      dialog.show();
      auto* view = dialog.findChild<QPrintPreviewWidget*>();
      while (view->pageCount() == 0) QApplication::processEvents();
      dialog.repaint();
      first = clock.nsecsElapsed() / 1e9;
      open = HeapMiB() - baseHeap;
      if (auto* box = dialog.findChild<QSpinBox*>()) {
        clock.restart();
        box->setValue(box->maximum());
        dialog.repaint();
        last = clock.nsecsElapsed() / 1e9;
        openLast = HeapMiB() - baseHeap;
      }
      dialog.close();
    });
    clock.start();
    report->Preview();
    state.SetIterationTime(first);
    if (!firstPeak.count(state.range(0))) firstPeak[state.range(0)] = PeakMiB() - baseRss;
  }
  TQuickRep::SetPreviewRunner({});
  state.counters["first_page_s"] = first;
  state.counters["last_page_s"] = last;
  state.counters["heap_open_MiB"] = open;
  state.counters["heap_at_last_MiB"] = openLast;
  state.counters["peak_rss_MiB"] = firstPeak[state.range(0)];
}

// What showing the whole listing in Qt's preview would cost: it records every page before the first
// is shown and keeps them all.
void BM_QtWholePreview(benchmark::State& state) {
  Catalogue& c = CatalogueOf(size_t(state.range(0)));
  classlib::FormPtr<TDBRep> report(new TDBRep);
  report->Settings = &c.settings;
  double heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(*report, c);
    malloc_trim(0);
    const double base = HeapMiB();
    state.ResumeTiming();
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewWidget view(&printer);
    QObject::connect(&view, &QPrintPreviewWidget::paintRequested,
                     [&](QPrinter* target) { report->PrintTo(*target); });
    view.show();
    while (view.pageCount() == 0) QApplication::processEvents();
    view.repaint();
    heap = HeapMiB() - base;
  }
  state.counters["heap_open_MiB"] = heap;
}

// The floor: Qt's PDF engine drawing as many texts and lines as the listing's pages hold, with no
// report around them.
void BM_PdfFloor(benchmark::State& state) {
  classlib::FormPtr<TDBRep> report(new TDBRep);
  const auto pages = PageCount(report->PageSetup, report->Heights(), state.range(0));
  const std::string path = OutputDir() + "/floor.pdf";
  for (auto _ : state) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(1200);
    QPainter painter(&writer);
    QFont plain(QStringLiteral("Arial")), bold(plain);
    plain.setPointSizeF(10);
    bold.setPointSizeF(10);
    bold.setBold(true);
    for (int64_t p = 0; p < pages; ++p) {
      if (p) writer.newPage();
      for (int d = 0; d < 11; ++d) {
        const double y = 600 + d * 1124;
        painter.drawLine(QPointF(500, y), QPointF(9000, y));
        painter.drawLine(QPointF(500, y + 1080), QPointF(9000, y + 1080));
        for (int i = 0; i < 10; ++i) {
          painter.setFont(bold);
          painter.drawText(QPointF(100 + i * 900, y + 200 + (i % 4) * 250), QStringLiteral("Caption:"));
          painter.setFont(plain);
          painter.drawText(QPointF(500 + i * 900, y + 200 + (i % 4) * 250),
                           QStringLiteral("Value %1 %2").arg(i).arg(p * 11 + d));
        }
      }
      painter.drawText(QPointF(500, 400), QStringLiteral("catalogue.sdx"));
      painter.drawText(QPointF(9000, 400), QStringLiteral("Page %1").arg(p + 1));
      painter.drawText(QPointF(4500, 13500), QStringLiteral("Listing printed by Musdex"));
    }
  }
  state.counters["pages"] = double(pages);
  state.counters["pages_per_s"] =
      benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time, the median of three runs.
void WallMedian(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_FillReport)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(WallMedian);
BENCHMARK(BM_PrintPdf)->Arg(100'000)->Unit(benchmark::kSecond)->UseRealTime()->Apply(WallMedian);
BENCHMARK(BM_PdfFloor)->Arg(100'000)->Unit(benchmark::kSecond)->UseRealTime()->Apply(WallMedian);
BENCHMARK(BM_QtWholePreview)->Arg(100'000)->Unit(benchmark::kSecond)->UseRealTime()->Apply(WallMedian);
BENCHMARK(BM_Preview)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(WallMedian);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Prefs::SetClassesRootLookup([](const std::string&) { return std::optional<std::string>(); });
  benchmark::Initialize(&argc, argv);
  std::printf(
      "Time and rates are wall time (real_time, or manual_time for the preview: until a page shows),\n"
      "each the median of 3 runs; the CPU column is the benchmark thread's CPU time.\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(OutputDir());
  return 0;
}
