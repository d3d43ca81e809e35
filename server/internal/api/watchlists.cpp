#include "api/watchlists.h"

namespace pellucine::api {

namespace {
std::string titleKeyOf(std::string_view media_type, int64_t tmdb_id) {
  std::string key(media_type);
  key += '/';
  key += std::to_string(tmdb_id);
  return key;
}
}  // namespace

bool watchlisted::has(std::string_view media_type, int64_t tmdb_id) const {
  if (tmdb_id <= 0) return false;
  return keys.contains(titleKeyOf(media_type, tmdb_id));
}

void watchlisted::add(std::string_view media_type, int64_t tmdb_id) { keys.insert(titleKeyOf(media_type, tmdb_id)); }

core::Result<watchlisted> loadWatchlisted(const core::Context& ctx, db::WatchlistQueries q, int64_t user_id) {
  auto rows = q.ListWatchlistEntries(ctx, user_id);
  if (!rows) return core::Fail(rows.error());
  watchlisted out;
  for (const auto& e : *rows) out.add(e.MediaType, e.TmdbID);
  return out;
}

core::Status markWatchlisted(const core::Context& ctx, db::WatchlistQueries q, std::optional<int64_t> user_id,
                             std::vector<Requestable>& titles) {
  if (!user_id || titles.empty()) return {};
  auto set = TRY(loadWatchlisted(ctx, q, *user_id));
  for (auto& t : titles) t.watchlisted = set.has(t.mediaType, t.tmdbId);
  return {};
}

core::Result<std::vector<int64_t>> watchlistsHolding(const core::Context& ctx, db::WatchlistQueries q,
                                                     int64_t user_id, std::string_view media_type, int64_t tmdb_id) {
  return q.ListWatchlistsHolding(ctx, media_type, tmdb_id, user_id);
}

}  // namespace pellucine::api
