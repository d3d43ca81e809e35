// For tests: the query plans of the statements a query method sends. Run a
// domain over a PlanRecorder, then read Plans(): one text per statement,
// SQLite's EXPLAIN QUERY PLAN detail lines joined by "\n", in run order.
//
//   PlanRecorder rec(t.db().path());
//   BrowseQueries(rec).ListNewEpisodeFiles(...);
//   EXPECT_THAT(rec.Plans().at(0), HasSubstr("media_files_added_idx"));
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "db/conn.h"
#include "db/db.h"

namespace pellucine::db {

class PlanRecorder final : public DBTX {
 public:
  explicit PlanRecorder(const std::string& path) {
    auto c = Conn::Open(FileURI(path), 5000);
    if (!c) {
      ADD_FAILURE() << c.error().message();
      return;
    }
    conn_ = std::shared_ptr<Conn>(std::move(*c));
    sqlite3_trace_v2(conn_->handle(), SQLITE_TRACE_STMT, &PlanRecorder::OnStatement, this);
  }

  // The plan of each query-layer statement run so far.
  std::vector<std::string> Plans() {
    std::vector<std::string> out;
    for (const auto& sql : sent_) {
      std::string plan;
      sqlite3_stmt* st = nullptr;
      std::string text = "EXPLAIN QUERY PLAN " + sql;
      if (sqlite3_prepare_v2(conn_->handle(), text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(conn_->handle());
        out.push_back("");
        continue;
      }
      while (sqlite3_step(st) == SQLITE_ROW) {
        plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        plan += "\n";
      }
      sqlite3_finalize(st);
      out.push_back(plan);
    }
    return out;
  }

 protected:
  core::Result<std::shared_ptr<Conn>> Acquire(const core::Context&) override {
    if (!conn_) return core::Fail("plan recorder has no connection");
    return conn_;
  }

 private:
  // Records each statement with its bound values written in, as it starts.
  static int OnStatement(unsigned, void* self, void* stmt, void* text) {
    if (std::string_view(static_cast<const char*>(text)).starts_with("-- name: ")) {
      if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
        static_cast<PlanRecorder*>(self)->sent_.emplace_back(sql);
        sqlite3_free(sql);
      }
    }
    return 0;
  }

  std::shared_ptr<Conn> conn_;
  std::vector<std::string> sent_;
};

}  // namespace pellucine::db
