// For the package's tests: a database in a temporary folder, opened like the
// server's and migrated to the full schema.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/db.h"
#include "db/migrate.h"
#include "db/queries.h"
#include "support/temp_dir.h"

namespace pellucine::db {

class TestDB {
 public:
  TestDB() {
    auto opened = Open((dir_ / "pellucine.db").string());
    if (!opened) {
      ADD_FAILURE() << opened.error().message();
      return;
    }
    db_ = std::move(*opened);
    if (auto st = Migrate(ctx_, *db_); !st) ADD_FAILURE() << st.error().message();
  }

  DB& db() { return *db_; }
  Queries q() { return Queries(*db_); }
  const core::Context& ctx() const { return ctx_; }
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  core::Context ctx_;
  std::unique_ptr<DB> db_;
};

}  // namespace pellucine::db
