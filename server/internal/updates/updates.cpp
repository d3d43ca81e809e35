/*
 * Turns a release list fetched over HTTP into an update status for this installation. Fetch
 * downloads and parses the list, Compare picks the newest usable release and compares its rank
 * with the running version, and Check stores the outcome in last_ under mu_, which Status reads
 * back. Rank and IsPrerelease share one version pattern. A download link is offered only when it
 * has the same scheme and host as the list itself.
 */
#include "updates/updates.h"

#include <re2/re2.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "httpx/client.h"
#include "version.h"

namespace pellucine::updates {

namespace {

using Json = nlohmann::json;

const RE2& VersionPattern() {
  // Accepts an optional leading v, three numeric parts and an optional alpha, beta or rc label
  // whose number, with or without a dot, may be absent; "1.2" and "dev-abc" do not match.
  static const RE2 re(R"(^v?(\d+)\.(\d+)\.(\d+)(?:-(alpha|beta|rc)\.?(\d+)?)?$)");
  return re;
}

bool ParseNumber(const std::string& s, int64_t& out) {
  // An empty capture, such as a label with no number, counts as 0; a value too large for int64_t
  // fails, so Rank rejects the whole version.
  if (s.empty()) {
    out = 0;
    return true;
  }
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Scheme and host (with port) of an address, when it parses.
struct Site {
  std::string scheme;
  std::string host;
};

std::optional<Site> SiteOf(std::string_view url) {
  auto u = boost::urls::parse_uri_reference(url);
  if (!u) return std::nullopt;
  // The scheme is lowercased; host and port stay as encoded, so Compare matches hosts exactly as
  // written.
  return Site{core::AsciiLower(std::string(u->scheme())), std::string(u->encoded_host_and_port())};
}

std::string HostOf(std::string_view url) {
  auto s = SiteOf(url);
  // An address that does not parse gives an empty host.
  return s ? s->host : "";
}

std::string TrimV(std::string_view v) { return std::string(v.starts_with("v") ? v.substr(1) : v); }

std::string NormalizeInstall(std::string_view install) {
  for (std::string_view k : kInstallKinds)
    if (install == k) return std::string(install);
  // Unknown kinds, such as "snap", fall back to "binary".
  return "binary";
}

std::string BuildPlatform() {
  std::string p = version::kPlatform;
  // Compare uses Platform directly as the binary asset key, whose parts are joined by '-', so each
  // '/' becomes '-'.
  std::replace(p.begin(), p.end(), '/', '-');
  return p;
}

// Member readers that treat a missing member or null as empty and refuse a
// member of the wrong type.
bool ReadString(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadBool(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool ReadInt(const Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    // JSON integers above INT64_MAX are held as unsigned; they are refused rather than wrapped.
    if (it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  }
  // Floating-point numbers and every other type are refused.
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

}  // namespace

core::Result<Manifest> ParseManifest(std::string_view body) {
  // Parsing without exceptions marks invalid JSON as discarded instead of throwing.
  Json doc = Json::parse(body, nullptr, false);
  auto bad = [] { return core::Fail("not a release list"); };
  if (doc.is_discarded()) return bad();
  Manifest m;
  // A body of plain null, or an object whose releases member is missing or null, is an empty list,
  // not an error.
  if (doc.is_null()) return m;
  if (!doc.is_object()) return bad();
  auto rel = doc.find("releases");
  if (rel == doc.end() || rel->is_null()) return m;
  if (!rel->is_array()) return bad();
  for (const Json& r : *rel) {
    Release out;
    // A null entry becomes an empty Release; its empty version has no rank, so Compare skips it.
    if (r.is_null()) {
      m.Releases.push_back(std::move(out));
      continue;
    }
    if (!r.is_object() || !ReadString(r, "version", out.Version) || !ReadString(r, "date", out.Date) ||
        !ReadString(r, "notes", out.Notes) || !ReadBool(r, "yanked", out.Yanked))
      return bad();
    // A null assets member is treated as absent, and a null asset entry becomes an empty Asset
    // under its key.
    if (auto a = r.find("assets"); a != r.end() && !a->is_null()) {
      if (!a->is_object()) return bad();
      for (const auto& [key, asset] : a->items()) {
        Asset x;
        if (!asset.is_null()) {
          if (!asset.is_object() || !ReadString(asset, "url", x.URL) || !ReadInt(asset, "size", x.Size)) return bad();
        }
        out.Assets[key] = std::move(x);
      }
    }
    m.Releases.push_back(std::move(out));
  }
  return m;
}

std::optional<int64_t> Rank(std::string_view version) {
  std::string major, minor, patch, label, num;
  if (!RE2::FullMatch(version, VersionPattern(), &major, &minor, &patch, &label, &num)) return std::nullopt;
  int64_t M = 0, m = 0, p = 0, n = 0;
  if (!ParseNumber(major, M) || !ParseNumber(minor, m) || !ParseNumber(patch, p) || !ParseNumber(num, n))
    return std::nullopt;
  // The caps keep each part inside its own decimal slot of the rank.
  if (M > 209 || m > 99 || p > 999 || n > 29) return std::nullopt;
  // Stable releases get suffix 99, above every pre-release: alpha 0–29, beta 30–59, rc 60–89. For
  // example 2.5.1 gives 20000000 + 500000 + 100 + 99 = 20500199, and 1.2.3-rc.2 gives 10200300 +
  // 62 = 10200362.
  int64_t suffix = 99;
  if (label == "alpha") suffix = n;
  else if (label == "beta") suffix = n + 30;
  else if (label == "rc") suffix = n + 60;
  return M * 10000000 + m * 100000 + p * 100 + suffix;
}

bool IsPrerelease(std::string_view version) {
  std::string major, minor, patch, label;
  // Only the label matters, so "1.2.3-rc.30" is a pre-release even though Rank refuses it.
  return RE2::FullMatch(version, VersionPattern(), &major, &minor, &patch, &label) && !label.empty();
}

Checker::Checker(std::string url, std::string version, std::string install, const core::Clock& clock,
                 std::string platform)
    : URL(std::move(url)),
      Version(std::move(version)),
      Install(NormalizeInstall(install)),
      Platform(platform.empty() ? BuildPlatform() : std::move(platform)),
      clock_(clock) {
  httpx::ClientOptions opts;
  // Each request waits at most ten seconds, and the user agent carries the running version.
  opts.Timeout = std::chrono::seconds(10);
  opts.UserAgent = "Pellucine/" + Version;
  client_ = std::make_unique<httpx::Client>(std::move(opts));
  // Until a check succeeds, Status reports only the fields Base fills, with Checked unset.
  last_ = Base();
}

Checker::~Checker() = default;

updates::Status Checker::Base() const {
  updates::Status s;
  s.Current = Version;
  // A running version without a rank, such as "dev-abc", is a development build and is never
  // offered an update.
  s.Development = !Rank(Version).has_value();
  s.Install = Install;
  s.Source = HostOf(URL);
  return s;
}

updates::Status Checker::Status() const {
  std::lock_guard lock(mu_);
  return last_;
}

core::Result<Manifest> Checker::Fetch(const core::Context& ctx) const {
  std::string host = HostOf(URL);
  httpx::Request req;
  req.URL = URL;
  req.Header = {{"User-Agent", "Pellucine/" + Version}, {"Accept", "application/json"}};
  // The reply is read up to kMaxListBytes; a longer one fails with kErrReplyTooLarge, which is
  // reported as unreadable rather than unreachable.
  auto resp = client_->Do(ctx, req, kMaxListBytes);
  auto unreadable = [&] { return core::Fail("the release list at " + host + " could not be read"); };
  if (!resp) {
    if (resp.error().Is(httpx::kErrReplyTooLarge)) return unreadable();
    return core::Fail(core::Error(kErrUnreachable, std::string(kErrUnreachable.text) + " at " + host));
  }
  // Any status other than 200 counts as unreachable, and the message names the code.
  if (resp->StatusCode != 200)
    return core::Fail(core::Error(kErrUnreachable, std::string(kErrUnreachable.text) + " at " + host + " (HTTP " +
                                                       std::to_string(resp->StatusCode) + ")"));
  auto m = ParseManifest(resp->Body);
  if (!m) return unreadable();
  return m;
}

updates::Status Checker::Compare(const Manifest& m) const {
  updates::Status s = Base();
  s.Checked = clock_.Now();
  std::optional<int64_t> current = Rank(Version);
  bool current_pre = IsPrerelease(Version);

  // arch is the part after the first '-': "linux-amd64" gives "amd64", and a platform without '-'
  // gives an empty arch.
  std::string arch = Platform.substr(Platform.find('-') == std::string::npos ? Platform.size() : Platform.find('-') + 1);
  std::string required_key;
  // deb, rpm and windows-app consider only releases whose matching package lies on the list's
  // site. macos-app, windows-app and binary look for a download link, deb and rpm get none, and
  // docker needs neither.
  if (Install == "deb" || Install == "rpm") required_key = Install + "-" + arch;
  else if (Install == "windows-app") required_key = "windows-app-" + arch;
  std::string asset_key;
  if (Install == "macos-app") asset_key = "macos";
  else if (Install == "windows-app") asset_key = "windows-app-" + arch;
  else if (Install == "binary") asset_key = Platform;

  auto site = SiteOf(URL);
  // An asset counts only when both addresses parse and their scheme and host-with-port are equal.
  auto same_site = [&](const std::string& url) {
    auto a = SiteOf(url);
    return site && a && a->scheme == site->scheme && a->host == site->host;
  };

  const Release* best = nullptr;
  int64_t best_rank = 0;
  for (const Release& r : m.Releases) {
    auto rank = Rank(r.Version);
    // Skipped: versions without rank, yanked releases, pre-releases unless the running version is
    // one, and releases whose required asset is absent or on another site.
    if (!rank || r.Yanked) continue;
    if (IsPrerelease(r.Version) && !current_pre) continue;
    if (!required_key.empty()) {
      auto it = r.Assets.find(required_key);
      if (it == r.Assets.end() || !same_site(it->second.URL)) continue;
    }
    // Only a strictly greater rank replaces the best, so among equal ranks the first listed wins.
    if (!best || *rank > best_rank) {
      best = &r;
      best_rank = *rank;
    }
  }
  if (!best) return s;
  s.Latest = TrimV(best->Version);
  s.Date = best->Date;
  s.Notes = best->Notes;
  // Latest can be set while UpdateAvailable stays false, for development builds or when nothing
  // ranks above the running version.
  s.UpdateAvailable = !s.Development && current && *current < best_rank;
  if (!asset_key.empty()) {
    auto it = best->Assets.find(asset_key);
    // A missing or off-site asset leaves Download empty while Latest is still set.
    if (it != best->Assets.end() && same_site(it->second.URL)) s.Download = updates::Download{it->second.URL, it->second.Size};
  }
  return s;
}

updates::Status Checker::Check(const core::Context& ctx) {
  // The network fetch runs before the lock is taken, so Status callers are not held up by it.
  auto m = Fetch(ctx);
  std::lock_guard lock(mu_);
  // A successful compare starts from Base, which clears any earlier Error; a failure sets only
  // Error and keeps the previous result, Checked included.
  if (m) last_ = Compare(*m);
  else last_.Error = m.error().message();
  return last_;
}

}  // namespace pellucine::updates
