/*
 * Describes the matcher's preview and move records and the candidate list for the API document,
 * provides the TMDB readiness check, candidate search and area wrappers that other file endpoints
 * reuse, and registers five admin endpoints: the library's TMDB search, plus a preview and a move
 * for shows and for movies. Each handler loads its row first (404), then the moves check the
 * target against the current match (422), then readiness (503), and only then is the MatchFixer
 * called. A successful move is announced on the bus as a change to the title's library.
 */
#include "api/rematch.h"

#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/api.h"
#include "api/problem.h"
#include "db/errors.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<metadata::RematchPlan>& r) {
  using P = metadata::RematchPlan;
  r.Name("RematchPlan");
  // The JSON is written by metadata::to_json; the Field names below describe those same keys,
  // which the tests see in this order: files, found, watched, watchedKept.
  r.Encoder([](OJson& out, const P& v) { metadata::to_json(out, v); });
  r.Field("files", &P::Files);
  r.Field("found", &P::Found, {.doc = "Files that land on an episode of the new show; for movies, all of them."});
  r.Field("watched", &P::Watched,
          {.doc = "TV: episodes anyone has watch state on. Movies: people with watch state on it."});
  r.Field("watchedKept", &P::WatchedKept,
          {.doc = "Of those, how many keep their state: episodes with the same season and number in the new show."});
}

void Describe(Record<metadata::RematchResult>& r) {
  using R = metadata::RematchResult;
  r.Name("RematchResult");
  // With omit_empty, folder, showId and movieId drop out when empty or zero, so a show move
  // answers without movieId and a movie move without showId.
  r.Encoder([](OJson& out, const R& v) { metadata::to_json(out, v); });
  r.Field("moved", &R::Moved);
  r.Field("needEpisodes", &R::NeedEpisodes,
          {.doc = "TV files whose episode is not in the new show; they are left unmatched."});
  r.Field("watchedKept", &R::WatchedKept);
  r.Field("watchedCleared", &R::WatchedCleared);
  r.Field("folder", &R::Folder,
          {.doc = "The folder remembered for new files, when remember was set.", .omit_empty = true});
  r.Field("showId", &R::ShowID, {.omit_empty = true});
  r.Field("movieId", &R::MovieID, {.omit_empty = true});
}

void Describe(Record<CandidateList>& r) {
  r.Name("CandidateList");
  r.Field("items", &CandidateList::items);
}

// ---------------------------------------------------------------- shared

core::Status tmdbReady(bool ready) {
  // An empty Status means ready; the fixed detail is what clients and the tests compare verbatim.
  if (!ready) return core::Fail(NewError(503, "TMDB API key not configured"));
  return {};
}

// A missing fixer counts as not ready, so callers can pass deps' pointer straight in without
// checking it for null.
core::Status tmdbReady(const MatchFixer* fixer) { return tmdbReady(fixer && fixer->Ready()); }

core::Result<CandidateList> searchCandidates(const core::Context& ctx, MatchFixer& fixer,
                                             std::string_view library_type, std::string_view query,
                                             std::optional<int> year) {
  auto found = fixer.Search(ctx, library_type, query, year);
  if (!found) {
    // Only the matcher's no-match refusal, such as a TV link pasted into a movie library, becomes
    // 422. Any other failure, such as TMDB answering 500, becomes 502. Both keep the error's own
    // message as the detail.
    if (metadata::IsNoMatch(found.error())) return core::Fail(NewError(422, found.error().message()));
    return core::Fail(NewError(502, found.error().message()));
  }
  // The candidates keep the order the fixer gave them, best first.
  return CandidateList{std::move(*found)};
}

namespace {

// Without the area's services every operation answers 503 first.
void unavailableUnless(Operation& op, bool available) {
  // When the services are there, the operation is returned unchanged.
  if (available) return;
  // This middleware goes in ahead of the ones already present and ignores its next-step argument,
  // so it ends the request with 503 itself.
  op.middlewares.insert(op.middlewares.begin(),
                        [](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
                          WriteProblem(w, APIError{503, "libraries are not available", "", {}, {}});
                        });
}

}  // namespace

// The operation is taken and returned by value, so a Register call can build it inline.
Operation adminArea(Operation op, bool available) {
  unavailableUnless(op, available);
  adminOp(op);
  return op;
}

Operation signedInArea(Operation op, bool available) {
  unavailableUnless(op, available);
  signedInOp(op);
  return op;
}

void libraryChanged(const std::shared_ptr<events::Bus>& bus, int64_t library_id) {
  // Only the library id is published; with no bus, the change simply goes unannounced.
  if (bus) bus->Publish("library.changed", nlohmann::json{{"libraryId", library_id}});
}

// ---------------------------------------------------------------- operations

namespace {

// year stays 0 when the query omits it, and the handler reads 0 as any year.
struct LibraryCandidatesInput {
  int64_t id = 0;
  std::string q;
  int64_t year = 0;
};
void Describe(Record<LibraryCandidatesInput>& r) {
  r.Path("id", &LibraryCandidatesInput::id, {.doc = "Library ID."});
  r.Query("q", &LibraryCandidatesInput::q, {.doc = "Title to search for.", .required = true, .min_length = 1});
  r.Query("year", &LibraryCandidatesInput::year, {.doc = "Year to narrow the search; 0 for any.", .minimum = 1800});
}

struct RematchPreviewInput {
  int64_t id = 0;
  int64_t tmdbId = 0;
};
void Describe(Record<RematchPreviewInput>& r) {
  r.Path("id", &RematchPreviewInput::id);
  // The minimum of 1 makes tmdbId=0 answer 422 without reaching the readiness check, as the tests
  // show.
  r.Query("tmdbId", &RematchPreviewInput::tmdbId,
          {.doc = "The TMDB show or movie to move to.", .required = true, .minimum = 1});
}

// remember defaults to false when the body leaves it out.
struct RematchBody {
  int64_t tmdbId = 0;
  bool remember = false;
};
void Describe(Record<RematchBody>& r) {
  r.Name("RematchInputBody");
  r.Field("tmdbId", &RematchBody::tmdbId, {.doc = "The TMDB show or movie to move to.", .minimum = 1});
  r.Field("remember", &RematchBody::remember,
          {.doc = "Use it for new files in the files' shared folder.", .omit_empty = true});
}

struct RematchInput {
  int64_t id = 0;
  RematchBody body;
};
void Describe(Record<RematchInput>& r) {
  r.Path("id", &RematchInput::id);
  r.Body(&RematchInput::body);
}

// Each output wraps its record as the whole response body, so the JSON is the record itself with
// no enclosing key.
struct CandidateListOutput {
  CandidateList body;
};
void Describe(Record<CandidateListOutput>& r) { r.Body(&CandidateListOutput::body); }

struct RematchPlanOutput {
  metadata::RematchPlan body;
};
void Describe(Record<RematchPlanOutput>& r) { r.Body(&RematchPlanOutput::body); }

struct RematchResultOutput {
  metadata::RematchResult body;
};
void Describe(Record<RematchResultOutput>& r) { r.Body(&RematchResultOutput::body); }

// A lookup failure goes through notFound with the detail "show not found", which an unknown id
// answers with 404.
core::Result<db::Show> showRow(const core::Context& ctx, RematchQueries& q, int64_t id) {
  auto show = q.GetShow(ctx, id);
  if (!show) return core::Fail(notFound(show.error(), "show not found"));
  return show;
}

core::Result<db::Movie> movieRow(const core::Context& ctx, RematchQueries& q, int64_t id) {
  auto movie = q.GetMovie(ctx, id);
  if (!movie) return core::Fail(notFound(movie.error(), "movie not found"));
  return movie;
}

// A move's failure, with its text for the admin.
core::Error moveFailed(const core::Error& err) { return NewError(502, err.message()); }

}  // namespace

void registerRematch(API& api, std::shared_ptr<RematchDeps> deps) {
  // deps is null when the area's services are absent. Every operation then gets the 503
  // middleware, and the handlers below use deps without a null check, depending on that middleware
  // to answer first.
  const bool available = deps != nullptr;

  Register<LibraryCandidatesInput, CandidateListOutput>(
      api,
      adminArea({.method = "GET", .path = "/api/libraries/{id}/candidates", .operation_id = "searchLibraryCandidates",
                 .summary = "Search TMDB for shows or movies, by the library's type", .tags = {"files"},
                 .errors = {404, 502, 503}},
                available),
      [deps](httpd::Request& r, LibraryCandidatesInput& in) -> core::Result<CandidateListOutput> {
        // The library is loaded before readiness, so an unknown id answers 404 even without a TMDB
        // key. Its Type decides whether shows or movies are searched.
        auto lib = TRY(getLibrary(r.ctx, deps->Queries, in.id));
        TRY(tmdbReady(deps->Fixer.get()));
        std::optional<int> year;
        // Only a positive year is passed on; the default 0 becomes no year at all.
        if (in.year >= 1) year = static_cast<int>(in.year);
        return CandidateListOutput{TRY(searchCandidates(r.ctx, *deps->Fixer, lib.Type, in.q, year))};
      });

  Register<RematchPreviewInput, RematchPlanOutput>(
      api,
      adminArea({.method = "GET", .path = "/api/shows/{id}/rematch", .operation_id = "previewShowRematch",
                 .summary = "Preview moving a show's files to another TMDB show",
                 .description = "Saves nothing. Counts the files that keep their season and episode in the other "
                                "show, and the watched episodes that carry over.",
                 .tags = {"files"}, .errors = {404, 502, 503}},
                available),
      [deps](httpd::Request& r, RematchPreviewInput& in) -> core::Result<RematchPlanOutput> {
        // Loading the row before readiness makes an unknown show answer 404 rather than 503.
        auto show = TRY(showRow(r.ctx, deps->Queries, in.id));
        TRY(tmdbReady(deps->Fixer.get()));
        // The fixer answers a plan and a status together, and the plan is used only when the
        // status holds no error.
        auto [plan, err] = deps->Fixer->PreviewShowRematch(r.ctx, in.tmdbId, show);
        // Every preview failure becomes 502 with the fixer's message.
        if (!err) return core::Fail(moveFailed(err.error()));
        return RematchPlanOutput{plan};
      });

  Register<RematchInput, RematchResultOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/shows/{id}/rematch", .operation_id = "rematchShow",
                 .summary = "Move a show's files to another TMDB show",
                 .description = "Each file keeps its season and episode numbers and is locked; files whose episode "
                                "the other show lacks are left unmatched. Watch state moves to the episode with the "
                                "same numbers. The old show is removed.",
                 .tags = {"files"}, .errors = {404, 502, 503}},
                available),
      [deps](httpd::Request& r, RematchInput& in) -> core::Result<RematchResultOutput> {
        auto show = TRY(showRow(r.ctx, deps->Queries, in.id));
        // This check runs before readiness, so moving a show onto its own TMDB id answers 422 even
        // without a key, and the fixer is never called.
        if (in.body.tmdbId == show.TmdbID)
          return core::Fail(NewError(422, "the show is already matched to that TMDB show"));
        TRY(tmdbReady(deps->Fixer.get()));
        // The show's library goes to the matcher together with the show. remember asks it to keep
        // the target for new files in the files' shared folder.
        auto lib = TRY(deps->Queries.GetLibrary(r.ctx, show.LibraryID));
        // On failure the returned result is dropped. Every failure, including the matcher's
        // no-match error that a search would answer with 422, becomes 502.
        auto [result, err] = deps->Fixer->RematchShow(r.ctx, in.body.tmdbId, in.body.remember, lib, show);
        if (!err) return core::Fail(moveFailed(err.error()));
        // The change is announced only after a successful move, so a failure, even one part-way
        // through, publishes nothing.
        libraryChanged(deps->Bus, show.LibraryID);
        return RematchResultOutput{result};
      });

  Register<RematchPreviewInput, RematchPlanOutput>(
      api,
      adminArea({.method = "GET", .path = "/api/movies/{id}/rematch", .operation_id = "previewMovieRematch",
                 .summary = "Preview moving a movie's files to another TMDB movie", .tags = {"files"},
                 .errors = {404, 503}},
                available),
      [deps](httpd::Request& r, RematchPreviewInput& in) -> core::Result<RematchPlanOutput> {
        // As with shows, an unknown movie answers 404 before the key is checked.
        auto movie = TRY(movieRow(r.ctx, deps->Queries, in.id));
        TRY(tmdbReady(deps->Fixer.get()));
        // The TMDB id is checked but takes no part: the counts are the film's own.
        return RematchPlanOutput{TRY(deps->Fixer->PreviewMovieRematch(r.ctx, movie))};
      });

  Register<RematchInput, RematchResultOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/movies/{id}/rematch", .operation_id = "rematchMovie",
                 .summary = "Move a movie's files to another TMDB movie",
                 .description = "The files are locked to the other movie and watch state moves with them. The old "
                                "movie is removed.",
                 .tags = {"files"}, .errors = {404, 502, 503}},
                available),
      [deps](httpd::Request& r, RematchInput& in) -> core::Result<RematchResultOutput> {
        // The movie's current TMDB id is compared with the target before readiness, giving 422 for
        // a move onto itself.
        auto movie = TRY(movieRow(r.ctx, deps->Queries, in.id));
        if (in.body.tmdbId == movie.TmdbID)
          return core::Fail(NewError(422, "the movie is already matched to that TMDB movie"));
        TRY(tmdbReady(deps->Fixer.get()));
        auto lib = TRY(deps->Queries.GetLibrary(r.ctx, movie.LibraryID));
        // The movie is handed over with its library, as for shows, and a failure likewise answers
        // 502 with the fixer's text.
        auto [result, err] = deps->Fixer->RematchMovie(r.ctx, in.body.tmdbId, in.body.remember, lib, movie);
        if (!err) return core::Fail(moveFailed(err.error()));
        // The movie's library is announced, once, only on success.
        libraryChanged(deps->Bus, movie.LibraryID);
        return RematchResultOutput{result};
      });
}

}  // namespace pellucine::api
