#pragma once
// Wall-clock timing of the plain benchmark programs.
#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few runs, so one stray hiccup does not decide a figure.
inline double Best(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

}  // namespace bench
