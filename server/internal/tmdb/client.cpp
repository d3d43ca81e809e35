/*
 * Client for TMDB's JSON web API: each request method builds a path and query, hands them to get,
 * and decodes the reply into a record type. The API key is trimmed, kept behind a shared mutex and
 * read once per request, so SetAPIKey can change it while requests run. A key shaped like a web
 * token goes in an Authorization header, and any other key goes in the api_key query parameter.
 * get waits on the shared limiter before each attempt and retries timeouts, 429 and 5xx replies
 * with separate limits; it maps 401 and 404 to fixed errors.
 */
#include "tmdb/client.h"

#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "httpx/helpers.h"
#include "tmdb/decode.h"
#include "core/text.h"

namespace pellucine::tmdb {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Every JSON Web Token starts with these: the base64url form of `{"`.
constexpr std::string_view kTokenPrefix = "eyJ";

std::string TrimKey(std::string_view s) { return std::string(core::Trim(s)); }

// A key beginning with "eyJ" is sent as a bearer token; anything else is sent as a query
// parameter.
bool IsToken(std::string_view key) { return key.size() >= kTokenPrefix.size() && key.starts_with(kTokenPrefix); }

// Both names and values are percent-encoded, which also covers an api_key parameter holding the
// key.
std::string Encode(const Values& q) {
  std::string out;
  for (const auto& [k, v] : q) {
    if (!out.empty()) out += '&';
    out += core::PercentEncode(k);
    out += '=';
    out += core::PercentEncode(v);
  }
  return out;
}

// TMDB's own explanation of a failed request, "" when the body has none.
std::string StatusMessage(const std::string& body) {
  // Parsing without exceptions turns a body that is not JSON into a value that is not an object,
  // giving "".
  Json j = Json::parse(core::ValidUTF8(body), nullptr, false);
  if (!j.is_object()) return "";
  auto it = j.find("status_message");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// One generator is shared by all callers, so the mutex serializes its use. n must be at least 1:
// with 0, the range would run to the largest uint64_t.
uint64_t RandomBelow(uint64_t n) {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  return std::uniform_int_distribution<uint64_t>(0, n - 1)(gen);
}

}  // namespace

// The key is trimmed here as well as in SetAPIKey, so stored keys never carry outer spaces; a null
// clock means the system wait clock.
Client::Client(std::string api_key, std::string base_url, std::shared_ptr<Limiter> limiter, core::Duration backoff,
               std::shared_ptr<const httpx::Client> http, const core::WaitClock* clock)
    : apiKey_(TrimKey(api_key)),
      baseURL_(std::move(base_url)),
      http_(std::move(http)),
      limiter_(std::move(limiter)),
      backoff_(backoff),
      clock_(clock ? *clock : core::SystemWaitClock::Instance()) {}

std::shared_ptr<Client> NewWith(std::string_view api_key, std::string_view base_url, std::shared_ptr<Limiter> limiter,
                                core::Duration backoff, std::shared_ptr<const httpx::Client> http,
                                const core::WaitClock* clock) {
  std::string base(base_url.empty() ? kDefaultBaseURL : base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!limiter) limiter = std::make_shared<Limiter>(20, 10, clock);
  // A zero or negative backoff, as passed by New, becomes 1s.
  if (backoff < 1ns) backoff = 1s;
  if (!http) http = std::make_shared<const httpx::Client>(httpx::ClientOptions{.Timeout = 20s});
  return std::make_shared<Client>(std::string(api_key), std::move(base), std::move(limiter), backoff, std::move(http),
                                  clock);
}

std::shared_ptr<Client> New(std::string_view api_key, std::string_view base_url) {
  return NewWith(api_key, base_url, nullptr, 0ns, nullptr);
}

bool Configured(const Client* c) { return c != nullptr && c->Configured(); }

bool Client::Configured() const { return !key().empty(); }

std::string Client::key() const {
  std::shared_lock lock(mu_);
  return apiKey_;
}

void Client::SetAPIKey(std::string_view key) {
  std::string trimmed = TrimKey(key);
  std::unique_lock lock(mu_);
  apiKey_ = std::move(trimmed);
}

core::Status Client::Verify(const core::Context& ctx, std::string_view key) const {
  // The candidate key is tried on a throwaway client sharing the limiter, HTTP client and clock,
  // so the stored key stays as it is whether the check passes or fails.
  Client probe(std::string(key), baseURL_, limiter_, backoff_, http_, &clock_);
  // The reply names the image servers; only its arrival matters here.
  auto reply = TRY(probe.get(ctx, "/configuration", {}));
  (void)reply;
  return {};
}

// The wait is d/2 plus a random part below d, with d = backoff × 2^attempt. With a 1s backoff,
// attempt 1 gives d = 2s and a wait from 1s to just under 3s.
core::Duration Client::backoffFor(int attempt) const {
  core::Duration d = backoff_ * (int64_t{1} << attempt);
  return d / 2 + core::Duration(static_cast<int64_t>(RandomBelow(static_cast<uint64_t>(std::max<int64_t>(d.count(), 1)))));
}

core::Status Client::sleep(const core::Context& ctx, core::Duration d) const {
  // A sleep that completes still fails if the context finished meanwhile, so a retry never starts
  // after cancellation.
  if (clock_.Sleep(d, ctx.StopToken()) && !ctx.Done()) return {};
  return std::unexpected(ctx.Err().value_or(core::Error(core::kCanceled)));
}

core::Result<Json> Client::get(const core::Context& ctx, const std::string& path, Values query) const {
  // The key is read once, so every attempt of this request uses the same key even if SetAPIKey
  // runs meanwhile.
  const std::string k = key();
  if (k.empty()) return core::Fail(kErrTMDBNoKey);
  const bool token = IsToken(k);
  if (!token) query["api_key"] = k;
  httpx::Request req;
  req.URL = baseURL_ + path + "?" + Encode(query);
  req.Header = {{"Accept", "application/json"}};
  if (token) req.Header.emplace_back("Authorization", "Bearer " + k);

  // One attempt counter serves all three retry kinds, so each limit counts every earlier attempt
  // of this request, whatever made it retry.
  for (int attempt = 0;; ++attempt) {
    // Each attempt, retries included, waits its turn on the shared limiter.
    TRY(limiter_->Wait(ctx));
    auto resp = http_->Do(ctx, req, kMaxReply);
    if (!resp) {
      // An oversized reply is returned wrapped as a read failure and is never retried.
      if (resp.error().Is(httpx::kErrReplyTooLarge)) {
        return core::WrapFail("tmdb: read " + path, std::move(resp).error());
      }
      // httpx has already cut the query (and with it the key) from the address.
      core::Error err = core::Error::Wrap("tmdb", httpx::Redact(resp.error()));
      // A timeout is retried only on the first attempt and only while the context is still live.
      if (attempt == 0 && !ctx.Done() && err.Is(core::kDeadlineExceeded)) {
        TRY(sleep(ctx, backoffFor(0)));
        continue;
      }
      return std::unexpected(std::move(err));
    }
    const int status = resp->StatusCode;
    if (status == 200) {
      try {
        return Json::parse(core::ValidUTF8(resp->Body));
      } catch (const Json::exception& e) {
        return core::WrapFail("tmdb: decode " + path, core::Error(e.what()));
      }
    }
    if (status == 401) return core::Fail(kErrTMDBInvalidKey);
    if (status == 404) return core::Fail(kErrTMDBNotFound);
    // A 429 is retried after attempts 0 to 2, so at most four requests; the wait comes from
    // Retry-After when httpx::RetryAfter finds one, else twice the backoff.
    if (status == 429 && attempt < 3) {
      auto [wait, found] = httpx::RetryAfter(resp->Get("Retry-After").value_or(""), clock_.Now(), 30s);
      TRY(sleep(ctx, found ? wait : 2 * backoff_));
      continue;
    }
    // A 5xx is retried after attempts 0 and 1, at most three requests, with the growing randomized
    // backoff.
    if (status >= 500 && attempt < 2) {
      TRY(sleep(ctx, backoffFor(attempt)));
      continue;
    }
    // Any other status fails as, for example, "tmdb: /movie/5 returned 503: <TMDB's message>".
    return core::Fail("tmdb: " + path + " returned " + std::to_string(status) + ": " + StatusMessage(resp->Body));
  }
}

// ---------------------------------------------------------------- requests

namespace {
std::string N(int64_t v) { return std::to_string(v); }

template <class T>
T As(const Json& j) {
  T v;
  from_json(j, v);
  return v;
}

// The one list a wrapper reply holds under key.
template <class T>
std::vector<T> ListOf(const Json& j, const char* key) {
  std::vector<T> out;
  if (!j.is_object()) return out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it) from_json(e, out.emplace_back());
  return out;
}
}  // namespace

core::Result<std::vector<MovieResult>> Client::SearchMovies(const core::Context& ctx, const std::string& text,
                                                            int64_t year) const {
  Values q{{"query", text}, {"include_adult", "false"}};
  // A year of zero or less leaves the filter out.
  if (year > 0) q["year"] = N(year);
  auto j = TRY(get(ctx, "/search/movie", std::move(q)));
  return ListOf<MovieResult>(j, "results");
}

core::Result<std::vector<TVResult>> Client::SearchTV(const core::Context& ctx, const std::string& text,
                                                     int64_t year) const {
  Values q{{"query", text}, {"include_adult", "false"}};
  // For shows the year filter is the first air date year.
  if (year > 0) q["first_air_date_year"] = N(year);
  auto j = TRY(get(ctx, "/search/tv", std::move(q)));
  return ListOf<TVResult>(j, "results");
}

core::Result<Movie> Client::GetMovie(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/movie/" + N(id),
                   {{"append_to_response", "credits,release_dates,videos,keywords,recommendations"},
                    {"include_video_language", "en,null"}}));
  return As<Movie>(j);
}

core::Result<Videos> Client::GetMovieVideos(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/movie/" + N(id) + "/videos", {{"include_video_language", "en,null"}}));
  return As<Videos>(j);
}

core::Result<TVShow> Client::GetTV(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/tv/" + N(id), {{"append_to_response", "credits,content_ratings,keywords,recommendations"}}));
  return As<TVShow>(j);
}

core::Result<ReleaseDates> Client::GetMovieReleaseDates(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/movie/" + N(id) + "/release_dates", {}));
  return As<ReleaseDates>(j);
}

core::Result<ContentRatings> Client::GetTVContentRatings(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/tv/" + N(id) + "/content_ratings", {}));
  return As<ContentRatings>(j);
}

core::Result<int64_t> Client::TVDBID(const core::Context& ctx, int64_t id) const {
  auto j = TRY(get(ctx, "/tv/" + N(id) + "/external_ids", {}));
  // Stays 0 when the reply has no usable tvdb_id.
  int64_t tvdb = 0;
  decode::Fields(j).Get("tvdb_id", tvdb);
  return tvdb;
}

core::Result<FindResults> Client::Find(const core::Context& ctx, const std::string& outside_id,
                                       const std::string& source) const {
  // The outside id is percent-encoded because it becomes a path segment.
  auto j = TRY(get(ctx, "/find/" + core::PercentEncode(outside_id), {{"external_source", source}}));
  return As<FindResults>(j);
}

core::Result<Season> Client::GetSeason(const core::Context& ctx, int64_t show_id, int64_t number) const {
  auto j = TRY(get(ctx, "/tv/" + N(show_id) + "/season/" + N(number), {}));
  return As<Season>(j);
}

core::Result<std::vector<EpisodeGroupSummary>> Client::GetEpisodeGroups(const core::Context& ctx,
                                                                        int64_t show_id) const {
  auto j = TRY(get(ctx, "/tv/" + N(show_id) + "/episode_groups", {}));
  return ListOf<EpisodeGroupSummary>(j, "results");
}

core::Result<EpisodeGroup> Client::GetEpisodeGroup(const core::Context& ctx, const std::string& group_id) const {
  auto j = TRY(get(ctx, "/tv/episode_group/" + core::PercentEncode(group_id), {}));
  return As<EpisodeGroup>(j);
}

// The movie, show and season poster calls share this helper and differ only in path.
core::Result<std::vector<Poster>> Client::posters(const core::Context& ctx, const std::string& path) const {
  auto j = TRY(get(ctx, path, {}));
  return ListOf<Poster>(j, "posters");
}

core::Result<std::vector<Poster>> Client::GetMoviePosters(const core::Context& ctx, int64_t id) const {
  return posters(ctx, "/movie/" + N(id) + "/images");
}

core::Result<std::vector<Poster>> Client::GetTVPosters(const core::Context& ctx, int64_t id) const {
  return posters(ctx, "/tv/" + N(id) + "/images");
}

core::Result<std::vector<Poster>> Client::GetSeasonPosters(const core::Context& ctx, int64_t show_id,
                                                           int64_t number) const {
  return posters(ctx, "/tv/" + N(show_id) + "/season/" + N(number) + "/images");
}

}  // namespace pellucine::tmdb
