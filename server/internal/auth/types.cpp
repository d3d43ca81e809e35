/*
 * Turns the account records into the JSON the API returns. A user becomes a three-key object. A
 * session keeps its client fields only when they are non-empty, and its three times are rendered
 * by JSONTime as UTC text with trailing fraction zeros trimmed.
 */
#include "auth/types.h"

#include <nlohmann/json.hpp>

namespace pellucine::auth {
// RFC 3339 in UTC, with as many fraction digits as needed.
std::string JSONTime(core::TimePoint t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  // Nanoseconds past the whole second. floor rounds down, so this is never negative, even for
  // times before the epoch.
  const auto ns = duration_cast<nanoseconds>(t - secs).count();
  const std::time_t tt = system_clock::to_time_t(system_clock::time_point(duration_cast<system_clock::duration>(secs.time_since_epoch())));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (ns != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
    // Nine digits with trailing zeros cut: 500000000 ns gives ".5". Since ns is nonzero, the trim
    // always stops at a nonzero digit before the dot.
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

void to_json(nlohmann::json& j, const User& u) {
  j = nlohmann::ordered_json{{"id", u.ID}, {"name", u.Name}, {"isAdmin", u.IsAdmin}};
}

void to_json(nlohmann::json& j, const Session& s) {
  nlohmann::ordered_json o;
  o["id"] = s.ID;
  o["userId"] = s.UserID;
  o["userName"] = s.UserName;
  o["kind"] = s.Kind;
  // Adds a key only for a non-empty value, so absent client details are left out instead of being
  // sent as empty strings.
  auto opt = [&](const char* key, const std::string& v) {
    if (!v.empty()) o[key] = v;
  };
  opt("name", s.Name);
  opt("product", s.Product);
  opt("platform", s.Platform);
  opt("version", s.Version);
  opt("model", s.Model);
  opt("deviceId", s.DeviceID);
  opt("userAgent", s.UserAgent);
  opt("lastIp", s.LastIP);
  o["createdAt"] = JSONTime(s.CreatedAt);
  o["lastSeenAt"] = JSONTime(s.LastSeenAt);
  o["expiresAt"] = JSONTime(s.ExpiresAt);
  o["current"] = s.Current;
  j = o;
}

}  // namespace pellucine::auth
