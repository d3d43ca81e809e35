#pragma once
// A migrated database in a temporary folder, filled by a generated SQL
// script: the catalogue the read-path benchmarks measure against.
#include <memory>
#include <string>

#include "core/context.h"
#include "db/db.h"
#include "db/testdb.h"
#include "support/temp_dir.h"

namespace pellucine::bench {

struct GeneratedDB {
  testsupport::TempDir dir;
  std::unique_ptr<db::DB> handle;
  std::string error;  // empty when the database was made and filled

  explicit GeneratedDB(const std::string& script) {
    auto opened = db::testing::OpenMigrated((dir / "pellucine.db").string());
    if (!opened) {
      error = opened.error().message();
      return;
    }
    handle = std::move(*opened);
    if (auto st = handle->ExecScript(core::Context(), script); !st) error = st.error().message();
  }
};

}  // namespace pellucine::bench
