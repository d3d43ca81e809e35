// How files would play on a device before anyone presses play.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/operation.h"
#include "api/playback.h"
#include "auth/types.h"
#include "core/context.h"
#include "core/error.h"
#include "playback/profile.h"

namespace pellucine::api {

// One plan per playable file among ids, each once, in the order asked; with
// tracks, each plan also lists its audio tracks and every subtitle a play
// could show, without URLs. Nothing is started, cached or recorded.
core::Result<std::vector<OJson>> planPlayback(const core::Context& ctx, const PlaybackDeps& deps,
                                              const std::optional<auth::User>& user, const playback::Profile& profile,
                                              const std::vector<int64_t>& ids, bool tracks);

// POST /api/playback/plans; deps none: it answers 503.
void registerPlans(API& api, std::shared_ptr<const PlaybackDeps> deps);

}  // namespace pellucine::api
