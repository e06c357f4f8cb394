// The main window over a catalogue of a million tracks (Release, offscreen): the start to the first
// group listed against the catalogue's Load plus one full regrouping in the same run, listing a
// group of 100,000 tracks, sorting it by every column, switching the grouping mode, and the
// memory the window itself takes beside its catalogue. Times are wall time, the median of runs taken
// in turn with what they are compared or reported beside. A limit on the listing, the sorts and the
// switches is judged only from the runs that had their core (bench::Verdict).
#include <malloc.h>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Timing.h"
#include "app/Main.h"
#include "catalogue/Dbmanager.h"
#include "catalogue/Prefs.h"
#include "forms/GroupTreeModel.h"
#include "forms/TrackListModel.h"
#include "platform/Registry.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Bytes the heap holds for the program, in every arena and in mapped blocks: unlike the resident
// size it falls back when memory is freed, so the difference of two readings is what was made
// between them and is still held.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Paints what the views show, as a person would see it.
void Settle(TMainWin& w) {
  QApplication::processEvents();
  w.Tree->viewport()->repaint();
  w.List->viewport()->repaint();
}

constexpr size_t kRecords = 1000000;
constexpr size_t kBigGenre = 100000;  // the tracks of the one genre listed whole

// Folders of 10-14 tracks sharing their texts as a scan makes them; one genre holds exactly
// kBigGenre tracks. Titles are mostly distinct, as real ones are.
void BuildCatalogue(DBManager& db) {
  static const char* const words[] = {"Love", "Night", "Blue",  "Heart", "Road",  "Fire",   "Dream", "River",
                                      "Rain", "Light", "Stone", "Moon",  "Star",  "Dance",  "Angel", "City",
                                      "Echo", "Paper", "Storm", "Sugar", "Glass", "Winter", "Ocean", "Ghost"};
  static const char* const genres[] = {"Pop",   "Jazz", "Blues", "Classical", "Metal", "Folk",  "Country",
                                       "Soul",  "Funk", "Punk",  "Ambient",   "Latin", "Indie", "Gospel",
                                       "Disco", "Rap",  "House", "Opera",     "Swing"};
  std::mt19937 rng(2024);
  auto phrase = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + words[rng() % std::size(words)];
    return s;
  };
  std::vector<platform::RefString> artists;
  for (int i = 0; i < 20000; ++i) artists.push_back(phrase(1 + int(rng() % 2)) + " " + std::to_string(i));
  size_t made = 0, rock = 0;
  for (int album = 0; made < kRecords; ++album) {
    const bool isRock = rock < kBigGenre && album % 10 == 0;
    const platform::RefString artist = artists[rng() % artists.size()];
    const platform::RefString name = phrase(2) + " " + std::to_string(album);
    const platform::RefString genre = isRock ? "Rock" : genres[rng() % std::size(genres)];
    const platform::RefString label = "Disc " + std::to_string(album / 40);
    const platform::RefString dir = "/media/music/" + artist.str() + "/" + name.str();
    const int tracks = 10 + int(rng() % 5);
    for (int t = 1; t <= tracks && made < kRecords; ++t) {
      if (isRock && rock == kBigGenre) break;
      auto r = std::make_unique<DBRecord>();
      r->Title = phrase(2 + int(rng() % 2)) + (rng() % 3 ? " " + std::to_string(rng() % 100000) : "");
      r->FileName = (t < 10 ? "0" : "") + std::to_string(t) + " - " + r->Title.str() + ".mp3";
      r->Directory = dir;
      r->FullPath = r->Directory.str() + "/" + r->FileName.str();
      r->PathLabel = label;
      r->Artist = artist;
      r->Album = name;
      r->Genre = genre;
      r->Category = std::to_string(rng() % 12);
      r->FileSize = 3000000 + rng() % 9000000;
      r->Year = 1960 + int(rng() % 60);
      r->Length = 120 + rng() % 360;
      r->LengthText = SharedLengthText(r->Length);
      r->DriveType = 3;
      r->Bitrate = rng() % 5 ? 192 : 0xFFFF;
      r->Track = static_cast<uint16_t>(t);
      r->FileTime = 0x01D5000000000000ULL + rng();
      db.AppendRecord(std::move(r));
      ++made;
      if (isRock) ++rock;
    }
  }
}

void Report(const char* what, double seconds, double limit, const char* against = nullptr, double ratio = 0) {
  if (against)
    std::printf("%-44s %9.1f ms   %5.2fx %s (limit %.1fx)  %s\n", what, seconds * 1e3, ratio, against, limit,
                ratio <= limit ? "ok" : "OVER");
  else
    std::printf("%-44s %9.1f ms   (limit %.0f ms)  %s\n", what, seconds * 1e3, limit * 1e3,
                seconds <= limit ? "ok" : "OVER");
}

// A time on one thread against its limit: "ok" or "OVER" only from the runs that could tell (see
// bench::Verdict), else why not.
void Report(const char* what, double seconds, double limit, const bench::Verdict& verdict, const char* work) {
  std::printf("%-44s %9.1f ms   (limit %.0f ms)  %s\n", what, seconds * 1e3, limit * 1e3,
              verdict.Say(work, "ok", "OVER", 1e3, " ms").c_str());
}

// The verdict on several times that must each stay within the limit: OVER when one is, ok when all
// are, else not judged (naming the one that was shortest of cores).
bench::Verdict Worst(const std::vector<bench::Verdict>& each) {
  bench::Verdict worst = each.front();
  for (const bench::Verdict& v : each)
    if (v.outcome == bench::Verdict::kMissed &&
        (worst.outcome != bench::Verdict::kMissed || v.value > worst.value))
      worst = v;
  if (worst.outcome == bench::Verdict::kMissed) return worst;
  for (const bench::Verdict& v : each)
    if (v.outcome == bench::Verdict::kNotJudged) return v;
  for (const bench::Verdict& v : each)
    if (v.value > worst.value) worst = v;
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A profile of its own: the person's settings stay as they are.
  const std::string root =
      std::filesystem::temp_directory_path() / ("musdex-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(root + "/config");
  std::filesystem::create_directories(root + "/data");
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("MUSDEX_REGISTRY", (root + "/registry.sqlite").c_str(), 1);
  struct Cleanup {
    std::string root;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  } cleanup{root};
  QApplication app(argc, argv);
  {
    // Every column shown, so every column is sorted: the five of the default settings first (the
    // list is sorted by the first), then the others; no update check.
    platform::Registry reg;
    reg.OpenKey("\\Software\\VodAvireved\\Musdex\\Settings\\Columns", true);
    reg.WriteInteger("Count", ColumnIdCount);
    const int order[ColumnIdCount] = {ciArtist, ciAlbum, ciTitle, ciLength,  ciComment, ciFile, ciPathLabel,
                                      ciGenre,  ciYear,  ciSize,  ciBitrate, ciTrack,   ciPath, ciFileTime};
    for (int i = 0; i < ColumnIdCount; ++i) reg.WriteInteger("Column" + std::to_string(i), order[i]);
    reg.OpenKey("\\Software\\VodAvireved\\Musdex\\AutoUpdate", true);
    UpdateParams p{};
    p.RegistryKey = "Software\\VodAvireved\\Musdex";
    QUPD_EnableUpdate(&p, false);
  }
  // The file type is registered once per profile; a usual start finds it done.
  RegisterExt("sdx", QCoreApplication::applicationFilePath().toStdString());

  const std::string file = root + "/Million.sdx";
  {
    DBManager db;
    BuildCatalogue(db);
    if (!db.Save(file)) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::printf("catalogue: %zu records, %.0f MB\n", kRecords, std::filesystem::file_size(file) / 1e6);
  bench::PrintMachineLoad(
      "ratios of work on several threads to work on one run high, and every time on one thread runs long");

  // The start against its base, the catalogue's Load and one full regrouping, taken in turn; and the
  // heap the catalogue holds without a window, and with one. Each run starts on a trimmed heap with
  // nothing of the run before still held.
  std::optional<DBManager> db;
  std::optional<Prefs> settings;
  classlib::FormPtr<TMainWin> win;
  size_t heapBefore = 0, catalogueHeap = 0, windowHeap = 0;
  const auto fresh = [&] {
    win.reset();
    settings.reset();
    db.reset();
    malloc_trim(0);
    heapBefore = HeapInUse();
  };
  const bench::Interleaved starts({
      {[&] {
         fresh();
         db.emplace();
         settings.emplace(&*db);
         db->Settings = &*settings;
       },
       [&] { db->Load(file, false); }, nullptr},
      {nullptr, [&] { db->Regroup(gmAlbum); }, [&] { catalogueHeap = HeapInUse() - heapBefore; }},
      {fresh,
       [&] {
         win.reset(new TMainWin({"musdex", QString::fromStdString(file), "-nosplash"}));
         win->FinishCreate();
         win->FormCreate(win.get());
         win->Show();
         Settle(*win);
       },
       [&] { windowHeap = HeapInUse() - heapBefore; }},
  });
  const double load = starts.Median(0), regroup = starts.Median(1), start = starts.Median(2);
  TMainWin& w = *win;
  if (w.ListModel->rowCount() == 0) {
    std::fprintf(stderr, "no group listed after the start\n");
    return 1;
  }
  const long resident = ResidentKb();

  std::printf(
      "\ntimes are wall time, the median of %zu runs taken in turn (the start and its base, the sorts of\n"
      "every column, the switches into every mode); the start's ratio is the median of the ratios within\n"
      "a turn\n",
      starts.Rounds());
  std::printf("Load %.1f ms, full regroup %.1f ms\n", load * 1e3, regroup * 1e3);
  Report("start to the first group listed", start, 1.5, "of Load + regroup", starts.Ratio({2}, {0, 1}));
  const size_t records = static_cast<size_t>(w.DB->GetCount());

  // Listing the 100,000 tracks of the big genre, sorted by the sort column.
  w.Genre161->trigger();
  QModelIndex rock;
  for (int r = 0; r < w.TreeModel->rowCount(); ++r)
    if (w.TreeModel->data(w.TreeModel->index(r, 0), Qt::DisplayRole).toString() == "Rock")
      rock = w.TreeModel->index(r, 0);
  const bench::Interleaved listings({{[&] {
                                        w.Tree->setCurrentIndex(QModelIndex());
                                        w.ShownNode = QPersistentModelIndex();
                                        w.ListModel->Clear();
                                        Settle(w);
                                      },
                                      [&] {
                                        w.Tree->setCurrentIndex(rock);
                                        w.TreeClick(w.Tree);
                                        Settle(w);
                                      },
                                      nullptr}});
  std::printf("listed rows: %d (CPU %.1f ms)\n", w.ListModel->rowCount(), listings.CpuMedian(0) * 1e3);
  Report("listing a group of 100,000 tracks", listings.Median(0), 0.050, listings.JudgeAtMost(0, 0.050),
         "the listing");

  // Every column sorted up from the order of the column before, then down, column after column, round
  // after round: a machine busy for a while slows every column alike. Each direction's figure is the
  // median of its runs; the slower direction counts for a column.
  std::vector<bench::Contender> sorts;
  const int columns = w.ListModel->columnCount();
  for (int c = 1; c < columns; ++c) {
    const auto click = [&w, c] {
      w.ListColumnClick(c);
      Settle(w);
    };
    // A click on another column keeps the direction; a second click on it turns it.
    sorts.push_back({[&w] { w.SortDescending = false; }, click, nullptr});
    sorts.push_back({nullptr, click, nullptr});
  }
  const bench::Interleaved sorted(sorts);
  double worstSort = 0;
  std::string worstColumn;
  std::vector<bench::Verdict> sortVerdicts;
  for (size_t i = 0; i < sorts.size(); ++i) sortVerdicts.push_back(sorted.JudgeAtMost(i, 0.150));
  for (int c = 1; c < columns; ++c) {
    const size_t up = 2 * static_cast<size_t>(c - 1);
    const size_t slower = sorted.Median(up) >= sorted.Median(up + 1) ? up : up + 1;
    const double t = sorted.Median(slower);
    const std::string name =
        w.ListModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    std::printf("  sort by %-12s %7.1f ms   (CPU %6.1f ms)\n", name.c_str(), t * 1e3,
                sorted.CpuMedian(slower) * 1e3);
    if (t > worstSort) worstSort = t, worstColumn = name;
  }
  Report(("sorting it, slowest column (" + worstColumn + ")").c_str(), worstSort, 0.150, Worst(sortVerdicts),
         "a sort");

  // Each mode switched into from another mode, then (of which) the catalogue's own regrouping in that
  // mode, mode after mode, round after round.
  QAction* const modes[] = {w.Albums121, w.Artist1, w.Genre161, w.Categories111, w.Paths131, w.Paths132};
  std::vector<bench::Contender> switches;
  std::vector<int> topGroups(std::size(modes));
  for (size_t m = 0; m < std::size(modes); ++m) {
    QAction* const item = modes[m];
    switches.push_back({[&w, item] { (item == w.Albums121 ? w.Artist1 : w.Albums121)->trigger(); },
                        [&w, item] {
                          item->trigger();
                          Settle(w);
                        },
                        nullptr});
    switches.push_back({nullptr, [&w] { w.RegroupAll(); },
                        [&w, &topGroups, m] {
                          w.FillTree();
                          topGroups[m] = w.TreeModel->rowCount();
                        }});
  }
  const bench::Interleaved switched(switches);
  double worstMode = 0;
  std::vector<bench::Verdict> switchVerdicts;
  for (size_t m = 0; m < std::size(modes); ++m) {
    switchVerdicts.push_back(switched.JudgeAtMost(2 * m, 1.0));
    const double t = switched.Median(2 * m), regroupOnly = switched.Median(2 * m + 1);
    std::printf(
        "  group by %-14s %7.1f ms (CPU %6.1f ms), of which regrouping %6.1f ms (%d top-level groups)\n",
        modes[m]->text().remove('&').toStdString().c_str(), t * 1e3, switched.CpuMedian(2 * m) * 1e3,
        regroupOnly * 1e3, topGroups[m]);
    worstMode = std::max(worstMode, t);
  }
  Report("switching the grouping mode, slowest", worstMode, 1.0, Worst(switchVerdicts), "a switch");
  std::printf("\nheap held by the catalogue alone (Load and regrouping): %7.1f MB, %6.1f bytes a record\n",
              catalogueHeap / 1e6, double(catalogueHeap) / double(records));
  std::printf("heap held by the window with its catalogue:           %7.1f MB, %6.1f bytes a record\n",
              windowHeap / 1e6, double(windowHeap) / double(records));
  std::printf("the window's own memory:                              %7.1f MB, %6.1f bytes a record\n",
              (double(windowHeap) - double(catalogueHeap)) / 1e6,
              (double(windowHeap) - double(catalogueHeap)) / double(records));
  std::printf(
      "resident memory of this process:                      %7.0f MB  (with what the earlier loads and "
      "windows\n"
      "  freed and the allocator kept)\n",
      resident / 1024.0);

  win.reset();
  return 0;
}
