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

}  // namespace pellucine::api
