// For tests: the query plans of the statements a query method sends. Run a
// domain over a PlanRecorder, then read Plans(): one text per statement,
// SQLite's EXPLAIN QUERY PLAN detail lines joined by "\n", in run order.
//
//   PlanRecorder rec(t.db().path());
//   BrowseQueries(rec).ListNewEpisodeFiles(...);
//   EXPECT_THAT(rec.Plans().at(0), HasSubstr("media_files_added_idx"));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/testing_recorder.h"

namespace pellucine::db {

class PlanRecorder final : public testing::Recorder {
 public:
  using testing::Recorder::Recorder;

  // The plan of each query-layer statement run so far.
  std::vector<std::string> Plans() {
    std::vector<std::string> out;
    for (const auto& sql : sent()) {
      auto steps = Plan(sql);
      if (!steps) ADD_FAILURE() << steps.error().message();
      std::string plan;
      for (const auto& step : steps.value_or(std::vector<std::string>{})) plan += step + "\n";
      out.push_back(plan);
    }
    return out;
  }
};

}  // namespace pellucine::db
