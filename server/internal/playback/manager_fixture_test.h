// A session manager on a manual clock with fake mode states, for the tests of
// sessions and of run admission.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/wait_clock.h"
#include "playback/manager.h"
#include "support/temp_dir.h"

namespace pellucine::playback::testing {

using namespace std::chrono_literals;

// A mode state that does what the test sets: runs or not, answers idle
// suspension, and starts up through a function of the test.
class FakeState final : public modeState {
 public:
  std::atomic<bool> live{false};
  std::atomic<int> suspends{0};
  std::atomic<int> idleCalls{0};
  std::atomic<bool> idleAnswer{true};
  DoneSignal suspended;
  // When set, waitStopped holds until it is closed.
  std::shared_ptr<DoneSignal> hold;
  std::function<core::Status(const core::Context&, int64_t first)> onStartup;
  std::function<void()> onCatchUp;

  bool running() const override { return live.load(); }
  void suspend() override {
    ++suspends;
    live.store(false);
    suspended.Close();
  }
  bool suspendIdle(core::TimePoint, core::Duration) override {
    ++idleCalls;
    if (!idleAnswer.load()) return false;
    live.store(false);
    return true;
  }
  void catchUp() override {
    if (onCatchUp) onCatchUp();
  }
  void waitStopped() override {
    if (hold) hold->Wait();
  }
  int64_t Segments() const override { return 100; }
  int64_t segmentAt(int64_t us) const override { return us / 6'000'000; }
  core::Status startup(const core::Context& ctx, int64_t first) override {
    return onStartup ? onStartup(ctx, first) : core::Status{};
  }
};

struct Fixture {
  testsupport::TempDir dir;
  core::ManualClock clock;
  std::mutex logMu;
  std::vector<std::string> lines;
  core::Logger log;
  std::mutex statesMu;
  std::vector<std::shared_ptr<FakeState>> states;
  std::vector<SessionPlan> specs;
  // Applied to every new state before it is handed over.
  std::function<void(FakeState&, const SessionPlan&)> setup;
  std::unique_ptr<Manager> m;

  explicit Fixture(int64_t limit = 8, core::Duration idle = 60s, ManagerHooks hooks = {}) {
    log = core::Logger(core::level::kDebug, core::Logger::Format::kText, [this](std::string_view line) {
      std::lock_guard lock(logMu);
      lines.emplace_back(line);
    });
    NewStateFunc make = [this](Manager&, const std::shared_ptr<Session>&, const core::Context&, const SessionPlan& job)
        -> core::Result<std::shared_ptr<modeState>> {
      auto st = std::make_shared<FakeState>();
      if (setup) setup(*st, job);
      std::lock_guard lock(statesMu);
      states.push_back(st);
      specs.push_back(job);
      return st;
    };
    if (!hooks.newVOD) hooks.newVOD = make;
    if (!hooks.newEvent) hooks.newEvent = make;
    m = std::make_unique<Manager>("ffmpeg", dir.path().string(), idle, limit, log, nullptr, hooks, &clock);
  }

  ~Fixture() {
    // A session still leased or held would keep the manager's final wait
    // asleep on the manual clock: move the clock until the manager is gone.
    std::atomic<bool> gone{false};
    std::thread end([&] {
      m.reset();
      gone.store(true);
    });
    while (!gone.load()) {
      clock.AdvanceToNextDeadline();
      std::this_thread::yield();
    }
    end.join();
  }

  std::shared_ptr<FakeState> state(size_t i) {
    std::lock_guard lock(statesMu);
    return states.at(i);
  }
  size_t made() {
    std::lock_guard lock(statesMu);
    return states.size();
  }

  // Whether a log line holds every text.
  bool Logged(const std::vector<std::string>& texts) {
    std::lock_guard lock(logMu);
    for (const auto& l : lines) {
      bool all = true;
      for (const auto& t : texts) all = all && l.find(t) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  static SessionPlan Play(const std::string& play, int64_t file = 1, int64_t user = 1, bool vod = true) {
    SessionPlan s;
    s.FileID = file;
    s.PlayID = play;
    s.UserID = user;
    s.Mode = "transcode";
    s.Video.copy = true;
    s.Audio.copy = true;
    if (vod) s.VOD = std::make_shared<VODOptions>();
    return s;
  }

  // A started session whose state runs as live says.
  // (The run goes live once the start has returned, as a first run does.)
  std::shared_ptr<Session> StartLive(SessionPlan job, bool live = true) {
    auto s = m->Start(core::Context::Background(), job);
    EXPECT_TRUE(s) << s.error().message();
    if (!s) return nullptr;
    if (auto st = std::dynamic_pointer_cast<FakeState>((*s)->vod ? (*s)->vod : (*s)->event)) st->live.store(live);
    return *s;
  }

  std::shared_ptr<Session> Download(const std::string& id, bool live = true) {
    SessionPlan job = Play("", 7);
    job.SessionID = id;
    setup = [live](FakeState& st, const SessionPlan&) { st.live.store(live); };
    auto s = m->OpenDownload(job);
    setup = nullptr;
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : nullptr;
  }

  // Waits, without sleeping, until no folder removal of name is pending.
  void WaitRemoved(const std::string& name) {
    while (m->removingCount(name) > 0) std::this_thread::yield();
  }

  std::filesystem::path Root() const { return std::filesystem::path(m->root()); }
};

}  // namespace pellucine::playback::testing
