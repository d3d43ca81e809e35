// The 99th percentile of a benchmark's per-iteration times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

inline double P99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * 0.99))];
}
