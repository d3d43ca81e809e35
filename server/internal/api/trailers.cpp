/*
 * Builds the trailers of a film page from two sources, and writes the server's YouTube switch.
 * movieTrailers decodes a film's stored TMDB list into youtube entries, but only when a switch is
 * given and it is on. fileTrailers reads the film's trailer files from the database and names them
 * by where they lie. saveTrailersYouTube first stores the setting, then turns the live switch.
 * RefresherSwitch passes each call straight to the refresher it holds.
 */
#include "api/trailers.h"

#include <algorithm>

#include "api/problem.h"
#include "core/path.h"
#include "core/text.h"
#include "settings/store.h"
#include "trailers/refresher.h"
#include "trailers/trailers.h"

namespace pellucine::api {

void Describe(Record<MovieTrailer>& r) {
  r.Name("MovieTrailer");
  r.Field("source", &MovieTrailer::source,
          {.doc = "youtube: key is a YouTube video ID, played by YouTube's own player or app; file: fileId plays "
                  "like any other file. Apps skip sources they do not know."});
  r.Field("name", &MovieTrailer::name, {.doc = "TMDB's name for it (such as \"Official Trailer\"), or the file's"});
  r.Field("fileId", &MovieTrailer::fileId, {.doc = "The trailer file, for source file", .omit_empty = true});
  r.Field("durationMs", &MovieTrailer::durationMs, {.doc = "The trailer file's length", .omit_empty = true});
  r.Field("key", &MovieTrailer::key, {.doc = "The YouTube video ID, for source youtube", .omit_empty = true});
  r.Field("kind", &MovieTrailer::kind, {.doc = "trailer or teaser", .omit_empty = true});
}

bool RefresherSwitch::YouTube() const { return r_.YouTube(); }
bool RefresherSwitch::SwapYouTube(bool on) { return r_.SwapYouTube(on); }
void RefresherSwitch::Wake() { r_.Wake(); }

std::vector<MovieTrailer> movieTrailers(std::string_view stored, const TrailerSwitch* trailers) {
  // With no switch, or with the switch off, the stored text is not decoded at all.
  if (!trailers || !trailers->YouTube()) return {};
  std::vector<MovieTrailer> out;
  for (const auto& t : trailers::Decode(stored)) {
    out.push_back({.source = "youtube",
                   .name = t.Name,
                   .key = t.Key,
                   .kind = core::EqualFoldASCII(t.Type, "Teaser") ? "teaser" : "trailer"});
  }
  return out;
}

namespace {

// Whether the file lies directly in a folder named "trailers", any case.
bool inTrailersFolder(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  // For "/m/Heat/Trailers/x.mkv" the parent's base name is "Trailers", which gives true. For
  // "/m/Heat/trailer.mkv" it is "Heat", which gives false. A path with no slash is never in the
  // folder.
  return core::EqualFoldASCII(core::BaseName(path.substr(0, slash)), "trailers");
}

// The base name without its extension, trimmed; "Trailer" when that leaves nothing.
std::string trailerName(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last dot counts: "/m/t/ Teaser 2.mkv" gives " Teaser 2" and then "Teaser 2", and
  // ".mkv" leaves nothing, so the name is "Trailer".
  if (auto dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  base = core::TrimSpace(base);
  return base.empty() ? "Trailer" : std::string(base);
}

}  // namespace

core::Result<std::vector<MovieTrailer>> fileTrailers(const core::Context& ctx, int64_t movie_id,
                                                     db::MediaFileQueries q) {
  auto rows = TRY(q.ListMovieTrailerFiles(ctx, movie_id));
  // stable_partition moves the files beside the film ahead of the trailers-folder files and keeps
  // the query's order within each side.
  std::stable_partition(rows.begin(), rows.end(), [](const auto& row) { return !inTrailersFolder(row.Path); });
  std::vector<MovieTrailer> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back({.source = "file",
                   .name = inTrailersFolder(row.Path) ? trailerName(row.Path) : "Trailer",
                   .fileId = row.ID,
                   .durationMs = row.DurationMs.value_or(0),
                   .kind = "trailer"});
  }
  return out;
}

core::Status saveTrailersYouTube(const core::Context& ctx, bool on, settings::Store* store, TrailerSwitch* trailers) {
  if (!store) return core::Fail(NewError(503, "settings are not available"));
  // The setting is stored first; if storing fails, the live switch stays as it was.
  TRY(store->Set(ctx, "trailers.youtube", on ? "1" : "0"));
  // SwapYouTube returns the old value, so the refresher is woken only on a change from off to on.
  // Turning it off, or on while already on, wakes nothing, and with no switch the setting is only
  // stored.
  if (trailers && !trailers->SwapYouTube(on) && on) trailers->Wake();
  return {};
}

}  // namespace pellucine::api
