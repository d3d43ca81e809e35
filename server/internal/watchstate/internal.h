// Steps shared by the service's changes, its imports and offline reports.
#pragma once

#include <optional>

#include "watchstate/watchstate.h"

namespace pellucine::watchstate::detail {

// One person's guard and state on an item; a missing row is absent.
struct Current {
  std::optional<db::WatchGuard> guard;
  std::optional<db::WatchState> state;
};
core::Result<Current> current(const core::Context& ctx, Queries& q, int64_t user_id, std::string_view item_type,
                              int64_t item_id);

// The person decided the item here: a "local" guard, or a state without any guard.
bool local(const Current& c);

// Each item becomes locally decided under the revision; the first failure stops.
core::Status claim(const core::Context& ctx, Queries& q, int64_t revision, int64_t user_id,
                   std::string_view item_type, const std::vector<int64_t>& ids);

}  // namespace pellucine::watchstate::detail
