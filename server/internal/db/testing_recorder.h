// For tests and benchmarks: a handle of one connection of its own that
// remembers the last statement a query method sent, as SQLite prepared it
// (list parameters expanded), so that the method's own SQL can be explained
// or run elsewhere.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/conn.h"
#include "db/db.h"

namespace pellucine::db::testing {

class Recorder final : public DBTX {
 public:
  static core::Result<std::unique_ptr<Recorder>> Open(const std::string& path) {
    std::unique_ptr<Recorder> r(new Recorder());
    r->conn_ = TRY(Conn::Open(FileURI(path), 5000));
    sqlite3_trace_v2(r->conn_->handle(), SQLITE_TRACE_STMT, &Recorder::Trace, r.get());
    return r;
  }

  // The text of the last query method's statement.
  const std::string& last() const { return last_; }

  // Each step of a statement's plan, outer to inner.
  core::Result<std::vector<std::string>> Plan(const std::string& sql) const {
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
  core::Result<std::shared_ptr<Conn>> Acquire(const core::Context&) override { return conn_; }

 private:
  Recorder() = default;
  static int Trace(unsigned, void* self, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string_view(sql).starts_with("-- name:")) static_cast<Recorder*>(self)->last_ = sql;
    return 0;
  }
  std::shared_ptr<Conn> conn_;
  std::string last_;
};

}  // namespace pellucine::db::testing
