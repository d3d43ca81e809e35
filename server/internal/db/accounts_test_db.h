// For tests: a database file with every migration applied, ready for the
// account queries. Each migration's up section runs as one script, in order.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/db.h"
#include "db/trigram.h"

namespace pellucine::db::testing {

// after/at_pause: runs the SQL at_pause right after migration number `after`
// (to stand for data written by an older server).
inline core::Result<std::unique_ptr<DB>> OpenMigrated(const std::string& path, int after = 0,
                                                      const std::string& at_pause = "") {
  const char* src = std::getenv("PELLUCINE_SOURCE_DIR");
  if (!src) return core::Fail("PELLUCINE_SOURCE_DIR is not set");
  const std::filesystem::path dir = std::filesystem::path(src) / "server/internal/db/migrations";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".sql") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) return core::Fail("open test database");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(raw, sqlite3_close);
  RegisterTrigram(raw);
  // A throwaway file: no need to wait for the disk after each migration.
  sqlite3_exec(raw, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr);
  for (const auto& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const size_t up = text.find("-- +goose Up");
    const size_t down = text.find("-- +goose Down");
    std::string script = text.substr(up, down == std::string::npos ? std::string::npos : down - up);
    char* err = nullptr;
    if (sqlite3_exec(raw, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = f.filename().string() + ": " + (err ? err : "?");
      sqlite3_free(err);
      return core::Fail(msg);
    }
    if (after > 0 && std::stoi(f.filename().string()) == after &&
        sqlite3_exec(raw, at_pause.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return core::Fail("test data: " + std::string(sqlite3_errmsg(raw)));
    }
  }
  guard.reset();
  return Open(path);
}

}  // namespace pellucine::db::testing
