// The server's one way to TMDB's API version 3. Every request of every caller
// goes through get, which owns the key, the shared rate limit, the retries,
// the reply size limit and the mapping of statuses to errors. The key never
// appears in an error text: errors name the request path only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "core/wait_clock.h"
#include "httpx/client.h"
#include "tmdb/limiter.h"
#include "tmdb/records.h"

namespace pellucine::tmdb {

inline constexpr core::Code kErrTMDBNoKey{"tmdb: no API key configured"};
inline constexpr core::Code kErrTMDBInvalidKey{"tmdb: invalid API key"};
inline constexpr core::Code kErrTMDBNotFound{"tmdb: not found"};

// TMDB's public API root.
inline constexpr std::string_view kDefaultBaseURL = "https://api.themoviedb.org/3";
// A reply is never read beyond this many bytes.
inline constexpr int64_t kMaxReply = 4 << 20;

// Query parameters; encoded with the keys in ascending order.
using Values = std::map<std::string, std::string>;

// One entry of a list, chart, collection or summary, flattened.
struct ListItem {
  std::string MediaType{};  // "movie" or "tv"
  int64_t ID = 0;           // at least 1
  std::string Title{};      // a movie's title, a show's name
  std::string Date{};       // a movie's release date, a show's first air date
  std::string PosterPath{};
  double Popularity = 0;
};

// One page of list items, the page it is and the reply's page count.
struct ListPage {
  std::vector<ListItem> Items;
  int64_t Page = 1;
  int64_t TotalPages = 0;
};

class Client {
 public:
  // Use New or NewWith.
  Client(std::string api_key, std::string base_url, std::shared_ptr<Limiter> limiter, core::Duration backoff,
         std::shared_ptr<const httpx::Client> http, const core::WaitClock* clock);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Whether a key is set; background jobs skip their pass while it is not.
  bool Configured() const;
  // Trims and replaces the key; requests that start afterwards use it.
  void SetAPIKey(std::string_view key);
  // Checks a candidate key without storing it: nothing for an accepted key,
  // kErrTMDBInvalidKey for a refused one, kErrTMDBNoKey for an empty one,
  // any other failure as it comes. Shares this client's rate limit.
  core::Status Verify(const core::Context& ctx, std::string_view key) const;

  // Titles, seasons, searches, look-ups and images.
  core::Result<std::vector<MovieResult>> SearchMovies(const core::Context& ctx, const std::string& text,
                                                      int64_t year) const;
  core::Result<std::vector<TVResult>> SearchTV(const core::Context& ctx, const std::string& text, int64_t year) const;
  core::Result<Movie> GetMovie(const core::Context& ctx, int64_t id) const;
  core::Result<Videos> GetMovieVideos(const core::Context& ctx, int64_t id) const;
  core::Result<TVShow> GetTV(const core::Context& ctx, int64_t id) const;
  core::Result<ReleaseDates> GetMovieReleaseDates(const core::Context& ctx, int64_t id) const;
  core::Result<ContentRatings> GetTVContentRatings(const core::Context& ctx, int64_t id) const;
  // The show's TVDB id; 0 when TMDB has none.
  core::Result<int64_t> TVDBID(const core::Context& ctx, int64_t id) const;
  // Titles by an outside id; source is "imdb_id" or "tvdb_id".
  core::Result<FindResults> Find(const core::Context& ctx, const std::string& outside_id,
                                 const std::string& source) const;
  core::Result<Season> GetSeason(const core::Context& ctx, int64_t show_id, int64_t number) const;
  core::Result<std::vector<EpisodeGroupSummary>> GetEpisodeGroups(const core::Context& ctx, int64_t show_id) const;
  core::Result<EpisodeGroup> GetEpisodeGroup(const core::Context& ctx, const std::string& group_id) const;
  core::Result<std::vector<Poster>> GetMoviePosters(const core::Context& ctx, int64_t id) const;
  core::Result<std::vector<Poster>> GetTVPosters(const core::Context& ctx, int64_t id) const;
  core::Result<std::vector<Poster>> GetSeasonPosters(const core::Context& ctx, int64_t show_id, int64_t number) const;

  // Lists and charts. Media types are "movie" and "tv" ("all" too for
  // Trending); any other fails before a request is made. Pages start at 1.
  core::Result<ListPage> Trending(const core::Context& ctx, const std::string& media_type, const std::string& window,
                                  int64_t page) const;
  core::Result<ListPage> Chart(const core::Context& ctx, const std::string& media_type, const std::string& chart,
                               int64_t page) const;
  // The caller's query plus include_adult=false; query itself is not changed.
  core::Result<ListPage> Discover(const core::Context& ctx, const std::string& media_type, const Values& query,
                                  int64_t page) const;
  core::Result<ListPage> List(const core::Context& ctx, int64_t number, int64_t page) const;
  // A collection's parts, each as a movie.
  core::Result<std::vector<ListItem>> Collection(const core::Context& ctx, int64_t id) const;
  core::Result<std::vector<Genre>> Genres(const core::Context& ctx, const std::string& media_type) const;
  // One title as a list item; kErrTMDBNotFound when the reply makes none.
  core::Result<ListItem> Summary(const core::Context& ctx, const std::string& media_type, int64_t id) const;
  core::Result<CollectionDetails> GetCollection(const core::Context& ctx, int64_t id) const;

 private:
  std::string key() const;
  // One request: the decoded JSON reply of GET path with query.
  core::Result<nlohmann::json> get(const core::Context& ctx, const std::string& path, Values query) const;
  core::Result<std::vector<Poster>> posters(const core::Context& ctx, const std::string& path) const;
  core::Result<ListPage> page(const core::Context& ctx, const std::string& path, Values query,
                              const std::string& default_type, int64_t page) const;
  core::Duration backoffFor(int attempt) const;
  core::Status sleep(const core::Context& ctx, core::Duration d) const;

  mutable std::shared_mutex mu_;
  std::string apiKey_;
  const std::string baseURL_;
  const std::shared_ptr<const httpx::Client> http_;
  const std::shared_ptr<Limiter> limiter_;
  const core::Duration backoff_;
  const core::WaitClock& clock_;
};

// The client with the defaults: no limiter, backoff or HTTP client given.
std::shared_ptr<Client> New(std::string_view api_key, std::string_view base_url);
// The key is trimmed; an empty base URL is TMDB's, trailing "/" are cut; no
// limiter is a new one of 20 a second with a burst of 10; a backoff below
// 1 ns is 1 s; no HTTP client is one with a 20 s limit per request; no clock
// is the system clock (it times the limiter of its own and the retry waits).
std::shared_ptr<Client> NewWith(std::string_view api_key, std::string_view base_url, std::shared_ptr<Limiter> limiter,
                                core::Duration backoff, std::shared_ptr<const httpx::Client> http,
                                const core::WaitClock* clock = nullptr);

// False for an absent client, else whether it has a key.
bool Configured(const Client* c);

}  // namespace pellucine::tmdb
