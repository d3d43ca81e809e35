#include "api/activity.h"

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/playback.h"
#include "db/testdb.h"
#include "settings/store.h"
#include "upload/limiter.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;

TEST(ActivityConfig, ReadsTheFiveSettingsWithTheirFallbacks) {
  db::TestDB t;
  settings::Store store{db::SettingsQueries(t.db())};
  auto defaults = ActivityConfig(t.ctx(), nullptr);
  EXPECT_EQ(defaults.MinPlay, 120s);
  EXPECT_TRUE(defaults.Group);
  EXPECT_FALSE(defaults.Household);
  EXPECT_EQ(defaults.RetentionDays, 0);
  EXPECT_FALSE(defaults.TrimStats);

  struct Case {
    std::string min_play, group, household, trim, retention;
    core::Duration want_min;
    bool want_group, want_household, want_trim;
    int64_t want_retention;
  };
  const Case cases[] = {
      {"", "", "", "", "", 120s, true, false, false, 0},
      {"0", "0", "1", "1", "30", 0s, false, true, true, 30},
      {"45", "true", "yes", "on", "7", 45s, false, false, false, 7},
      {"-5", "1", "0", "0", "-1", 120s, true, false, false, 0},
      {"12.5", "1", "0", "0", "ten", 120s, true, false, false, 0},
      {" 30", "1", "0", "0", "3 ", 120s, true, false, false, 0},
      {"99999999999999999999", "1", "0", "0", "99999999999999999999", 120s, true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min_play + "|" + c.group + "|" + c.retention);
    ASSERT_TRUE(store.Set(t.ctx(), "activity.min_play_seconds", c.min_play));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.group", c.group));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.household", c.household));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.trim_stats", c.trim));
    ASSERT_TRUE(store.Set(t.ctx(), "activity.retention_days", c.retention));
    auto cfg = ActivityConfig(t.ctx(), &store);
    EXPECT_EQ(cfg.MinPlay, c.want_min);
    EXPECT_EQ(cfg.Group, c.want_group);
    EXPECT_EQ(cfg.Household, c.want_household);
    EXPECT_EQ(cfg.TrimStats, c.want_trim);
    EXPECT_EQ(cfg.RetentionDays, c.want_retention);
  }
}

TEST(ActivityConfig, SavingStoresAndAppliesTheSettings) {
  db::TestDB t;
  settings::Store store{db::SettingsQueries(t.db())};
  activity::Tracker tracker(nullptr, nullptr, core::Logger(), nullptr, nullptr, nullptr, nullptr, nullptr, {});
  uint64_t v = tracker.Version();
  ASSERT_TRUE(saveActivitySettings(t.ctx(), 30, false, 90, true, true, &store, &tracker));
  EXPECT_EQ(*store.Get(t.ctx(), "activity.min_play_seconds", ""), "30");
  EXPECT_EQ(*store.Get(t.ctx(), "activity.group", ""), "0");
  auto cfg = tracker.Config();
  EXPECT_EQ(cfg.MinPlay, 30s);
  EXPECT_FALSE(cfg.Group);
  EXPECT_EQ(cfg.RetentionDays, 90);
  EXPECT_TRUE(cfg.TrimStats);
  EXPECT_TRUE(cfg.Household);
  EXPECT_EQ(tracker.Version(), v + 1);
}

TEST(MarkServerPaced, MarksTheTrackersPlayWhileTheLimiterEnforcesARate) {
  db::TestDB t;
  struct Case {
    const char* name;
    int64_t bps;
    bool enforce, remote;
    std::string play;
    bool want;
  };
  const Case cases[] = {
      {"remote under an enforced rate", 8000000, true, true, "", true},
      {"local client", 8000000, true, false, "", false},
      {"not enforcing", 8000000, false, true, "", false},
      {"enforcing without a rate", 0, true, true, "", false},
      {"no play id", 8000000, true, true, "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    activity::Tracker tracker(nullptr, nullptr, core::Logger(), nullptr, nullptr, nullptr, nullptr, nullptr, {});
    activity::PlayStart start;
    start.UserID = 1;
    auto id = tracker.Begin(core::Context(), start);
    ASSERT_TRUE(id);
    auto limiter = std::make_shared<upload::Limiter>(c.bps, c.enforce);
    PlaybackDeps deps{PlaybackAreaQueries(t.db())};
    deps.Upload = limiter;
    deps.RemoteUpload = [remote = c.remote](const httpd::Request&) { return remote; };
    deps.Activity = std::make_shared<TrackerLink<activity::Tracker>>(
        std::shared_ptr<activity::Tracker>(std::shared_ptr<void>(), &tracker));
    httpd::Request r;
    markServerPaced(r, c.play == "-" ? "" : *id, deps);
    auto [plays, sum] = tracker.Live(1, false);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].ServerPaced, c.want);
    if (c.want) EXPECT_EQ(plays[0].UploadGeneration, limiter->Snapshot().Generation);
  }
  // Without a limiter or a tracker nothing happens, and nothing fails.
  httpd::Request r;
  markServerPaced(r, "0123456789abcdef", PlaybackDeps{PlaybackAreaQueries(t.db())});
}

}  // namespace
}  // namespace pellucine::api
