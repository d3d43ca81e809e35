#include "api/activity.h"

#include <charconv>
#include <limits>

#include "api/api.h"
#include "settings/store.h"

namespace pellucine::api {

namespace {

// A whole number of 0 or more, or def.
int64_t wholeOr(const std::string& text, int64_t def, int64_t max = std::numeric_limits<int64_t>::max()) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) return def;
  return v;
}

}  // namespace

activity::Config ActivityConfig(const core::Context& ctx, const settings::Store* store) {
  activity::Config cfg;
  if (!store) return cfg;
  auto get = [&](const char* key, const char* def) {
    auto v = store->Get(ctx, key, def);
    return v ? *v : std::string(def);
  };
  // Seconds beyond what a duration holds count as unreadable.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  cfg.MinPlay = std::chrono::seconds(wholeOr(get("activity.min_play_seconds", "120"), 120, kMaxSeconds));
  cfg.Group = get("activity.group", "1") == "1";
  cfg.Household = get("activity.household", "0") == "1";
  cfg.TrimStats = get("activity.trim_stats", "0") == "1";
  cfg.RetentionDays = wholeOr(get("activity.retention_days", "0"), 0);
  return cfg;
}

core::Status saveActivitySettings(const core::Context& ctx, int64_t min_play_seconds, bool group_plays,
                                  int64_t retention_days, bool trim_stats, bool household,
                                  const settings::Store* store, activity::Tracker* tracker) {
  if (!store) return core::Fail(NewError(503, "settings are not available"));
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  TRY(store->Set(ctx, "activity.min_play_seconds", std::to_string(min_play_seconds)));
  TRY(store->Set(ctx, "activity.group", flag(group_plays)));
  TRY(store->Set(ctx, "activity.retention_days", std::to_string(retention_days)));
  TRY(store->Set(ctx, "activity.trim_stats", flag(trim_stats)));
  TRY(store->Set(ctx, "activity.household", flag(household)));
  if (tracker) tracker->SetConfig(ActivityConfig(ctx, store));
  return {};
}

}  // namespace pellucine::api
