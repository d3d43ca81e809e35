// The API's side of the activity tracker: the activity settings and the mark
// a paced media answer leaves on its play.
#pragma once

#include <memory>
#include <string>

#include "activity/tracker.h"
#include "api/middleware.h"
#include "core/context.h"
#include "core/error.h"

namespace pellucine::settings {
class Store;
}

namespace pellucine::api {

struct Deps;

// The five activity settings from the store (absent: the defaults). A flag
// is on only when its text is exactly "1"; a minimum play or retention that
// is not a whole number of 0 or more takes its default, as does a key that
// cannot be read.
activity::Config ActivityConfig(const core::Context& ctx, const settings::Store* store);

// Stores the five settings one by one (the first failure is returned, keys
// written before it stay), then hands what the store now holds to the tracker
// when there is one.
core::Status saveActivitySettings(const core::Context& ctx, int64_t min_play_seconds, bool group_plays,
                                  int64_t retention_days, bool trim_stats, bool household,
                                  const settings::Store* store, activity::Tracker* tracker);

}  // namespace pellucine::api
