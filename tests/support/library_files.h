// For black-box tests that lay out a library's folders of one clip and wait
// for its first match run: its files once none waits for a match, and a
// file's id by name.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/server_process.h"

namespace pellucine::testsupport {

// A copy of the clip at each path under root (paths relative to it), with
// the folders they need.
inline void PlaceCopies(const std::filesystem::path& clip, const std::filesystem::path& root,
                        std::initializer_list<std::string> paths) {
  for (const auto& rel : paths) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::filesystem::copy_file(clip, root / rel);
  }
}

// The library's files (GET /api/libraries/{id}/files items) once none is
// pending a match; an empty list when that takes over 30 s.
inline nlohmann::json SettledFiles(int port, const std::string& cookie, int64_t library) {
  using namespace std::chrono_literals;
  const std::string target = "/api/libraries/" + std::to_string(library) + "/files";
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    auto pending = Do(port, "GET", target + "?match=pending", "", {cookie});
    auto all = Do(port, "GET", target, "", {cookie});
    // A file the scan adds between the two reads is listed pending.
    if (pending.status == 200 && all.status == 200 && pending.JSON()["total"] == 0 && all.JSON()["total"] > 0) {
      const auto items = all.JSON()["items"];
      if (std::none_of(items.begin(), items.end(), [](const auto& f) { return f.value("matchStatus", "") == "pending"; }))
        return items;
    }
    std::this_thread::sleep_for(100ms);
  }
  return nlohmann::json::array();
}

// The id of the file with that name among files; 0 when none has it.
inline int64_t IDOf(const nlohmann::json& files, const std::string& name) {
  for (const auto& f : files) {
    if (std::filesystem::path(f["path"].get<std::string>()).filename() == name) return f["id"].get<int64_t>();
  }
  return 0;
}

}  // namespace pellucine::testsupport
