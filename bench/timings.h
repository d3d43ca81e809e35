// Per-call times the benchmarks keep for the summaries they print after the
// table: the samples by benchmark, and their percentiles.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pellucine::bench {

// Each benchmark's per-call times by name, kept until main prints the summary.
inline std::map<std::string, std::vector<double>>& Times() {
  static std::map<std::string, std::vector<double>> t;
  return t;
}

// The sample that percent per cent of the samples are at or under, counting
// whole places (the 99th of 500 is the 496th smallest); 0 when there are none.
template <class T>
T Percentile(std::vector<T> samples, int percent) {
  if (samples.empty()) return T{};
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * static_cast<size_t>(percent) / 100)];
}

}  // namespace pellucine::bench
