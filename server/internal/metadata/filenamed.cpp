// Episodes made from file names: for files whose show TMDB knows but whose
// season or episode it does not list (yet), so that they play, keep their
// watch state and sit in order until TMDB lists them.
#include "core/path.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "watchstate/watchstate.h"

namespace pellucine::metadata {

std::string fileTitle(std::string_view path) {
  std::string_view base = core::BaseName(path);
  if (auto dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return library::NFC(core::ValidUTF8(base));
}

Matcher::EpisodeMatch Matcher::linkOrName(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib,
                                          const db::MediaFile& file, const parser::Guess& g) {
  EpisodeMatch out;
  auto linked = linkGuess(ctx, tmdb_show_id, lib, g);
  if (linked) {
    out.episodes = std::move(*linked);
    return out;
  }
  auto made = fileNamed(ctx, tmdb_show_id, linked.error(), lib, file, g);
  if (!made) {
    out.err = made.error();
    return out;
  }
  // The file stays unmatched with the message, linked to the named rows.
  out.episodes = std::move(*made);
  out.err = linked.error();
  return out;
}

core::Result<std::vector<int64_t>> Matcher::fileNamed(const core::Context& ctx, int64_t tmdb_show_id,
                                                      const core::Error& err, const db::Library& lib,
                                                      const db::MediaFile& file, const parser::Guess& g) {
  const auto* nm = err.As<NoMatchError>();
  if (!nm || !nm->unlisted || !g.AirDate.empty() || !g.Season || *g.Season < 1 || *g.Season > 1899 ||
      g.Episodes.empty() || *std::min_element(g.Episodes.begin(), g.Episodes.end()) < 1) {
    return std::vector<int64_t>{};
  }
  std::map<int64_t, std::vector<int64_t>> numbers;
  numbers[*g.Season] = std::vector<int64_t>(g.Episodes.begin(), g.Episodes.end());
  return linkFileNamed(ctx, tmdb_show_id, numbers, file.Path, lib);
}

core::Status Matcher::retireFileNamed(const core::Context& ctx, const std::vector<int64_t>& old_ids,
                                      const std::vector<int64_t>& new_ids) {
  // Without the watch-state service the rows stay for the sweep, which
  // removes them without moving their state.
  if (old_ids.empty() || !opts_.Watch) return {};
  const auto gone = TRY(q_.ListFilelessFileNamedEpisodes(ctx, old_ids));
  if (gone.empty()) return {};
  std::vector<watchstate::Move> moves;
  std::vector<int64_t> ids;
  std::vector<int64_t> seasons;
  for (const auto& row : gone) {
    const auto at = static_cast<size_t>(std::find(old_ids.begin(), old_ids.end(), row.ID) - old_ids.begin());
    moves.push_back({row.ID, at < new_ids.size() ? new_ids[at] : 0});
    ids.push_back(row.ID);
    if (std::find(seasons.begin(), seasons.end(), row.SeasonID) == seasons.end()) seasons.push_back(row.SeasonID);
  }
  TRY(opts_.Watch->Move(ctx, "episode", moves));
  TRY(q_.DeleteFilelessFileNamedEpisodes(ctx, ids));
  return q_.DeleteEmptyFileNamedSeasons(ctx, seasons);
}

bool Matcher::sweepFileNamed(const core::Context& ctx, const db::Library& lib) {
  auto episodes = q_.SweepFileNamedEpisodes(ctx, lib.ID);
  if (!episodes) {
    if (!ctx.Done()) log_.Warn("remove file-named episodes without files", {{"library", lib.ID}, {"err", episodes.error()}});
    return false;
  }
  auto seasons = q_.SweepFileNamedSeasons(ctx, lib.ID);
  if (!seasons) {
    if (!ctx.Done()) log_.Warn("remove empty file-named seasons", {{"library", lib.ID}, {"err", seasons.error()}});
    return *episodes > 0;
  }
  return *episodes + *seasons > 0;
}

}  // namespace pellucine::metadata
