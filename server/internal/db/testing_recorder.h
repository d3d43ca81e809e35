// For tests and benchmarks: a handle of one connection of its own that
// remembers the statements query methods sent, as SQLite prepared them (list
// parameters expanded), so that a method's own SQL can be explained or run
// elsewhere.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/conn.h"
#include "db/db.h"

namespace pellucine::db::testing {

class Recorder : public DBTX {
 public:
  // A recorder whose every query fails with the open error, if any.
  explicit Recorder(const std::string& path) {
    auto c = Conn::Open(FileURI(path), 5000);
    if (!c) {
      error_ = c.error();
      return;
    }
    conn_ = std::shared_ptr<Conn>(std::move(*c));
    sqlite3_trace_v2(conn_->handle(), SQLITE_TRACE_STMT, &Recorder::Trace, this);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  static core::Result<std::unique_ptr<Recorder>> Open(const std::string& path) {
    auto r = std::make_unique<Recorder>(path);
    if (!r->conn_) return std::unexpected(r->error_);
    return r;
  }

  // The text of the last query method's statement, with its parameters.
  const std::string& last() const { return last_; }
  // Every query method's statement so far, its bound values written in.
  const std::vector<std::string>& sent() const { return sent_; }

  // Each step of a statement's plan, outer to inner.
  core::Result<std::vector<std::string>> Plan(const std::string& sql) const {
    if (!conn_) return std::unexpected(error_);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn_->handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
      return core::Fail(sqlite3_errmsg(conn_->handle()));
    }
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return out;
  }

 protected:
  core::Result<std::shared_ptr<Conn>> Acquire(const core::Context&) override {
    if (!conn_) return std::unexpected(error_);
    return conn_;
  }

 private:
  static int Trace(unsigned, void* self, void* stmt, void*) {
    auto* st = static_cast<sqlite3_stmt*>(stmt);
    const char* sql = sqlite3_sql(st);
    if (!sql || !std::string_view(sql).starts_with("-- name:")) return 0;
    auto* r = static_cast<Recorder*>(self);
    r->last_ = sql;
    if (char* expanded = sqlite3_expanded_sql(st)) {
      r->sent_.emplace_back(expanded);
      sqlite3_free(expanded);
    }
    return 0;
  }

  std::shared_ptr<Conn> conn_;
  core::Error error_;
  std::string last_;
  std::vector<std::string> sent_;
};

}  // namespace pellucine::db::testing
