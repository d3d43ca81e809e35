// What one scan covers: the whole library, or at most 256 paths of it.
#pragma once

#include <string>
#include <vector>

namespace pellucine::scanner {

inline constexpr size_t kMaxScopePaths = 256;

struct Scope {
  bool full = false;
  std::vector<std::string> paths;  // collapsed; empty when full

  static Scope Whole() { return Scope{true, {}}; }
  // A partial scope of the paths, collapsed (full when more than 256 remain).
  static Scope Paths(const std::vector<std::string>& paths);

  // Folds another scope into this one: the paths of both collapsed, or the
  // whole library when either is full or more than 256 paths remain.
  void Merge(const Scope& other);
};

// The paths lexically cleaned, without those below another of them, sorted
// in byte order.
std::vector<std::string> Collapse(const std::vector<std::string>& paths);

}  // namespace pellucine::scanner
