#pragma once
// Wall-clock timing of the plain benchmark programs.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// CPU seconds of every thread of the process so far.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds the whole machine has spent busy so far, summed over its CPUs: everything but idle
// time and waiting for I/O, with the time the host gave its other guests; negative when unknown.
inline double MachineBusySeconds() {
  std::FILE* stat = std::fopen("/proc/stat", "r");
  if (!stat) return -1;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  const int read = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                               &idle, &iowait, &irq, &softirq, &steal);
  std::fclose(stat);
  if (read < 7) return -1;
  return static_cast<double>(user + nice + system + irq + softirq + steal) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median of a few runs, so that one stray hiccup or one lucky run does not decide a figure.
inline double Median(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    times.push_back(Seconds(work));
  }
  return Median(times);
}

// The machine's load as a benchmark starts. Work spread over several threads (the catalogue's Load)
// is slowed more by busy CPUs than work on one (a raw read), so their ratio holds only on a quiet
// machine; the line says which it was, and on a busy one what it does to the figures.
inline void PrintMachineLoad(const char* busy = "ratios of work on several threads to work on one run high") {
  double load = 0;
  const unsigned cpus = std::thread::hardware_concurrency();
  if (getloadavg(&load, 1) != 1) return;
  std::printf("load average %.1f on %u CPUs%s%s\n", load, cpus, load >= cpus / 2.0 ? ": busy, so " : "",
              load >= cpus / 2.0 ? busy : "");
}

// One of the things a benchmark compares: what a run needs first and what follows it (neither
// timed: making fresh files, measuring or freeing what the run made), and the timed work. Work that
// ends within a few milliseconds is done `repeat` times a run, so that a run spans many turns of the
// scheduler and its threads get their fair share of a busy machine; its time is that of one.
// `threads` is how many cores the work can keep busy at once: what it needs of the machine for its
// figures to mean what they would on a quiet one. Work done in processes the run starts (a program
// timed until it shows) is not this process's CPU time: `childCpu` gives the CPU seconds they spent
// on the run, read by the work before they go on to what is not timed.
struct Contender {
  std::function<void()> prepare;
  std::function<void()> work;
  std::function<void()> after;
  int repeat = 1;
  unsigned threads = 1;
  std::function<double()> childCpu = nullptr;
};

// CPU seconds process `pid` has spent so far, every thread, while it runs or before it is reaped;
// negative when unknown.
inline double ProcessCpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How often to repeat work that takes `once` seconds so that a run lasts at least `least` seconds.
inline int RepeatFor(double once, double least) {
  if (once <= 0) return 1;
  return static_cast<int>(std::min(1000.0, std::max(1.0, std::ceil(least / once))));
}

// Runs enough to draw a verdict from, so that one run's noise does not flip it.
constexpr int kComparedRounds = 9;

// A run had its cores when the machine left it at least this share of the cores it asked for.
constexpr double kHadItsCores = 0.9;

// The verdict on a goal. Work that lacks cores runs long, so a figure taken on a busy machine is
// pushed one way: a ratio "a / b >= n" of rates is pushed down when a lacked cores and up when b
// did, a time "<= limit" is pushed up. "met" is drawn only from the runs in which nothing that could
// push the figure towards the goal lacked its cores, "missed" only from those in which nothing that
// could push it away did, and else from the runs in which everything had its cores; so a busy
// machine can keep a goal from being judged, never turn its verdict. Goals on work over several
// threads are the ones a busy machine leaves unjudged.
struct Verdict {
  enum { kNotJudged, kMet, kMissed } outcome = kNotJudged;
  double value = 0;     // the median figure of the runs the verdict was drawn from
  size_t runs = 0;      // how many of them
  size_t of = 0;        // of all runs
  size_t shortest = 0;  // the contender that had the smallest share of the cores it asked for
  double cores = 0;     // the cores it had, the median over all runs
  unsigned asked = 1;   // the cores it asked for
  double goal = 0;      // reached at or below it when `atMost`, else at or above it
  bool atMost = false;

  // The verdict in words; `work` names `shortest`; the value is shown times `scale`, in `unit`.
  std::string Say(const std::string& work, const char* met = "met", const char* missed = "MISSED",
                  double scale = 1, const char* unit = "") const {
    char text[240];
    if (outcome == kNotJudged)
      std::snprintf(text, sizeof text, "not judged: the machine was busy (%s had %.1f of its %u core%s)",
                    work.c_str(), cores, asked, asked == 1 ? "" : "s");
    else
      std::snprintf(text, sizeof text, "%s (%s%s in %zu of %zu runs)", outcome == kMet ? met : missed,
                    Shown(value * scale, goal * scale, atMost, 3, false).c_str(), unit, runs, of);
    return text;
  }

  // `value` printed with `digits` decimals (`fixed`) or significant digits, or with as many more as
  // it takes to keep it on its side of the goal: rounded, 2.004 against "at most 2" would read "2.00"
  // beside a MISSED.
  static std::string Shown(double value, double goal, bool atMost, int digits, bool fixed = true) {
    char text[400];
    for (;; ++digits) {
      if (fixed)
        std::snprintf(text, sizeof text, "%.*f", digits, value);
      else
        std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (digits >= 17 || Reaches(std::strtod(text, nullptr), goal, atMost) == Reaches(value, goal, atMost))
        return text;
    }
  }

  static bool Reaches(double figure, double goal, bool atMost) {
    return atMost ? figure <= goal : figure >= goal;
  }
};

// Runs the contenders in turn, round after round (a, b, a, b, ...), so that a machine busy for a
// while slows each of them alike. A figure is the median of a contender's runs; a ratio is the
// median of the ratios within a round, so that neither a slow stretch nor one stray run decides a
// verdict.
class Interleaved {
 public:
  Interleaved(const std::vector<Contender>& contenders, int rounds = kComparedRounds)
      : times_(contenders.size()),
        cpu_(contenders.size()),
        cores_(contenders.size()),
        had_(contenders.size()) {
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (const Contender& c : contenders) asked_.push_back(std::min(std::max(1u, c.threads), cpus));
    for (int round = 0; round < rounds; ++round)
      for (size_t i = 0; i < contenders.size(); ++i) {
        const Contender& c = contenders[i];
        const int repeat = std::max(1, c.repeat);
        if (c.prepare) c.prepare();
        const double machine = MachineBusySeconds(), cpu = ProcessCpuSeconds();
        const double wall = Seconds([&] {
          for (int r = 0; r < repeat; ++r) c.work();
        });
        double ownCpu = ProcessCpuSeconds() - cpu;
        const double machineAfter = MachineBusySeconds();
        if (c.childCpu) ownCpu += std::max(0.0, c.childCpu());
        if (c.after) c.after();
        times_[i].push_back(wall / repeat);
        cpu_[i].push_back(ownCpu / repeat);
        // The cores the machine left the work. Work on one thread had its core for the share of the
        // run it was running; work on several had those no other process kept busy, at most those it
        // asked for (the machine's counters tick in hundredths of a second per CPU, so only runs
        // of a fifth of a second or more are told apart well: bench_scan's are).
        double left = asked_[i];
        if (asked_[i] == 1 && wall > 0)
          left = std::min(left, ownCpu / wall);
        else if (machine >= 0 && machineAfter >= 0 && wall > 0)
          left = std::min(left, cpus - std::max(0.0, machineAfter - machine - ownCpu) / wall);
        cores_[i].push_back(std::max(0.0, left));
        had_[i].push_back(left >= kHadItsCores * asked_[i]);
      }
  }

  // Wall seconds of contender i, the median of its runs.
  double Median(size_t i) const { return bench::Median(times_[i]); }
  // CPU seconds of every thread of the process during contender i's work, the median of its runs.
  double CpuMedian(size_t i) const { return bench::Median(cpu_[i]); }

  // The median over the rounds of the summed times of `of` over the summed times of `over`.
  double Ratio(std::initializer_list<size_t> of, std::initializer_list<size_t> over) const {
    std::vector<double> ratios;
    for (size_t round = 0; round < Rounds(); ++round) {
      double a = 0, b = 0;
      for (size_t i : of) a += times_[i][round];
      for (size_t i : over) b += times_[i][round];
      if (b > 0) ratios.push_back(a / b);
    }
    return bench::Median(ratios);
  }
  double Ratio(size_t of, size_t over) const { return Ratio({of}, {over}); }

  size_t Rounds() const { return times_.empty() ? 0 : times_[0].size(); }

  // The fewest runs a verdict is drawn from.
  size_t LeastJudged() const { return std::max<size_t>(std::min<size_t>(3, Rounds()), (Rounds() + 2) / 3); }

  // The goal "contender i's wall seconds <= limit".
  Verdict JudgeAtMost(size_t i, double limit) const {
    return Judge([&](size_t round) { return times_[i][round]; }, limit, true, {}, {i});
  }

  // The goal "the rate of `of` over that of `over` >= least", on the same files in the same round.
  Verdict JudgeRateAtLeast(size_t of, size_t over, double least) const {
    return Judge([&](size_t round) { return times_[over][round] / times_[of][round]; }, least, false, {over},
                 {of});
  }

  // The goal "the time of `of` over that of `over` <= most", in the same round.
  Verdict JudgeRatioAtMost(size_t of, size_t over, double most) const {
    return Judge([&](size_t round) { return times_[of][round] / times_[over][round]; }, most, true, {over},
                 {of});
  }

 private:
  // `figure` of a round, reaching the goal at or below `goal` when `atMost`, else at or above it. A
  // lack of cores moves the figure towards the goal for `towards`, away from it for `away`.
  Verdict Judge(const std::function<double(size_t)>& figure, double goal, bool atMost,
                const std::vector<size_t>& towards, const std::vector<size_t>& away) const {
    const auto reached = [goal, atMost](double f) { return Verdict::Reaches(f, goal, atMost); };
    const auto had = [&](const std::vector<size_t>& which, size_t round) {
      for (size_t i : which)
        if (!had_[i][round]) return false;
      return true;
    };
    const auto from = [&](const std::vector<size_t>& which) {
      std::vector<double> kept;
      for (size_t round = 0; round < Rounds(); ++round)
        if (had(which, round)) kept.push_back(figure(round));
      return kept;
    };
    Verdict v;
    v.of = Rounds();
    v.goal = goal;
    v.atMost = atMost;
    const std::vector<double> forMet = from(towards), forMissed = from(away);
    const bool met = forMet.size() >= LeastJudged() && reached(bench::Median(forMet));
    const bool missed = forMissed.size() >= LeastJudged() && !reached(bench::Median(forMissed));
    // Neither, or both by the noise of a few runs: then the runs in which everything had its cores
    // decide, as they would on a quiet machine.
    std::vector<size_t> all(towards);
    all.insert(all.end(), away.begin(), away.end());
    const std::vector<double> kept = met != missed ? (met ? forMet : forMissed) : from(all);
    if (kept.size() >= LeastJudged()) {
      v.value = bench::Median(kept);
      v.runs = kept.size();
      v.outcome = reached(v.value) ? Verdict::kMet : Verdict::kMissed;
    }
    double least = 2;
    for (size_t i : all) {
      const double cores = bench::Median(cores_[i]);
      if (cores / asked_[i] < least)
        least = cores / asked_[i], v.shortest = i, v.cores = cores, v.asked = asked_[i];
    }
    return v;
  }

  std::vector<std::vector<double>> times_, cpu_, cores_;
  std::vector<std::vector<bool>> had_;
  std::vector<unsigned> asked_;
};

}  // namespace bench
