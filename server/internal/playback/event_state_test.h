// An event state for tests of the playlist work, with no runs behind it.
#pragma once

#include "playback/event_playlist.h"

namespace pellucine::playback::testing {

class IdleEvent final : public eventState {
 public:
  using eventState::eventState;
  bool running() const override { return false; }
  void suspend() override {}
  bool suspendIdle(core::TimePoint, core::Duration) override { return false; }
  void catchUp() override {}
  void waitStopped() override {}
  core::Status startup(const core::Context&, int64_t) override { return {}; }
};

}  // namespace pellucine::playback::testing
