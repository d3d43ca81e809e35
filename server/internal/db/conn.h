// One SQLite connection of the pool, with its cache of prepared statements.
// Internal to the package.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/context.h"
#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellucine::db {

// A prepared statement borrowed from a connection's cache (reset when done)
// or owned outright (finalized when done).
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3_stmt* s, bool owned) : s_(s), owned_(owned) {}
  Stmt(Stmt&& o) noexcept : s_(std::exchange(o.s_, nullptr)), owned_(o.owned_) {}
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt() { Release(); }
  sqlite3_stmt* get() const { return s_; }
  void Release();

 private:
  sqlite3_stmt* s_ = nullptr;
  bool owned_ = false;
};

class Conn {
 public:
  // Opens one connection on the URI file name and applies the settings every
  // connection shares.
  static core::Result<std::unique_ptr<Conn>> Open(const std::string& uri, int busy_ms);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* handle() const { return db_; }
  // A statement for sql, from the cache when cacheable and not in use.
  core::Result<Stmt> Prepare(std::string_view sql, bool cacheable);
  // Runs every statement of sql in turn, without arguments.
  core::Status Run(std::string_view sql);
  // The connection's last error as a SqliteError.
  core::Error Err(int rc) const;

  // Set when the connection is in a state that must not go back to the pool.
  bool broken = false;

  static constexpr size_t kMaxCached = 256;

 private:
  explicit Conn(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Interrupts the statements of one connection when a context ends, until
// Stop. Stop makes sure no interrupt arrives afterwards.
struct StatementWatch {
  std::mutex mu;
  sqlite3* db = nullptr;
  core::Context::Registration reg;

  static std::shared_ptr<StatementWatch> Start(const core::Context& ctx, sqlite3* db);
  void Stop();
};

// The caller's context error when an interrupt came from it, else the error.
core::Error ContextOr(const core::Context& ctx, core::Error err);

}  // namespace pellucine::db
