#pragma once
// Wall-clock timing of the plain benchmark programs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace bench {

// CPU seconds of every thread of the process so far.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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
struct Contender {
  std::function<void()> prepare;
  std::function<void()> work;
  std::function<void()> after;
  int repeat = 1;
};

// How often to repeat work that takes `once` seconds so that a run lasts at least `least` seconds.
inline int RepeatFor(double once, double least) {
  if (once <= 0) return 1;
  return static_cast<int>(std::min(1000.0, std::max(1.0, std::ceil(least / once))));
}

// Runs enough to draw a verdict from, so that one run's noise does not flip it.
constexpr int kComparedRounds = 9;

// Runs the contenders in turn, round after round (a, b, a, b, ...), so that a machine busy for a
// while slows each of them alike. A figure is the median of a contender's runs; a ratio is the
// median of the ratios within a round, so that neither a slow stretch nor one stray run decides a
// verdict.
class Interleaved {
 public:
  Interleaved(const std::vector<Contender>& contenders, int rounds = kComparedRounds)
      : times_(contenders.size()), cpu_(contenders.size()) {
    for (int round = 0; round < rounds; ++round)
      for (size_t i = 0; i < contenders.size(); ++i) {
        const Contender& c = contenders[i];
        const int repeat = std::max(1, c.repeat);
        if (c.prepare) c.prepare();
        const double cpu = ProcessCpuSeconds();
        times_[i].push_back(Seconds([&] {
                              for (int r = 0; r < repeat; ++r) c.work();
                            }) /
                            repeat);
        cpu_[i].push_back((ProcessCpuSeconds() - cpu) / repeat);
        if (c.after) c.after();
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

 private:
  std::vector<std::vector<double>> times_, cpu_;
};

}  // namespace bench
