#pragma once
// Wall-clock timing of the plain benchmark programs.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace bench {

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
// machine; the line says which it was.
inline void PrintMachineLoad() {
  double load = 0;
  const unsigned cpus = std::thread::hardware_concurrency();
  if (getloadavg(&load, 1) != 1) return;
  std::printf(
      "load average %.1f on %u CPUs%s\n", load, cpus,
      load >= cpus / 2.0 ? ": busy, so ratios of work on several threads to work on one run high" : "");
}

// One of the things a benchmark compares: what a run needs first and what follows it (neither
// timed: making fresh files, measuring or freeing what the run made), and the timed work.
struct Contender {
  std::function<void()> prepare;
  std::function<void()> work;
  std::function<void()> after;
};

// Runs enough to draw a verdict from, so that one run's noise does not flip it.
constexpr int kComparedRounds = 9;

// Runs the contenders in turn, round after round (a, b, a, b, ...), so that a machine busy for a
// while slows each of them alike. A figure is the median of a contender's runs; a ratio is the
// median of the ratios within a round, so that neither a slow stretch nor one stray run decides a
// verdict.
class Interleaved {
 public:
  Interleaved(const std::vector<Contender>& contenders, int rounds = kComparedRounds)
      : times_(contenders.size()) {
    for (int round = 0; round < rounds; ++round)
      for (size_t i = 0; i < contenders.size(); ++i) {
        const Contender& c = contenders[i];
        if (c.prepare) c.prepare();
        times_[i].push_back(Seconds(c.work));
        if (c.after) c.after();
      }
  }

  // Wall seconds of contender i, the median of its runs.
  double Median(size_t i) const { return bench::Median(times_[i]); }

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
  std::vector<std::vector<double>> times_;
};

}  // namespace bench
