/*
 * Serves the admin routes that list, choose, upload and reset the poster of a movie, show or
 * season. registerPosters registers four routes for each kind, and every route calls one shared
 * posterService. target() loads the row and returns a posterTarget that carries closures to list
 * TMDB's posters and to write the row. options() runs the lister and filters what it returns
 * through posterChoices. set, upload and reset all end in apply(). Under one mutex, apply() stores
 * any picture, writes the row, renews the history copy, sweeps unused artwork, logs the change and
 * announces the library change.
 */
#include "api/posters.h"

#include <re2/re2.h>

#include <mutex>
#include <optional>
#include <utility>

#include "api/access.h"
#include "api/api.h"
#include "api/problem.h"
#include "api/rematch.h"
#include "artwork/store.h"
#include "core/byte_io.h"
#include "core/text.h"
#include "db/errors.h"
#include "tmdb/client.h"

namespace pellucine::api {

void Describe(Record<PosterChoice>& r) {
  r.Name("PosterChoice");
  r.Field("path", &PosterChoice::path, {.doc = "Image path; fetch via /api/images/{size}{path}."});
  r.Field("width", &PosterChoice::width);
  r.Field("height", &PosterChoice::height);
  r.Field("language", &PosterChoice::language,
          {.doc = "The language of the words on the poster; absent when it has none.", .omit_empty = true});
}

void Describe(Record<PosterOptions>& r) {
  r.Name("PosterOptions");
  r.Field("posterPath", &PosterOptions::posterPath, {.doc = "The poster shown now.", .omit_empty = true});
  r.Field("posterSource", &PosterOptions::posterSource,
          {.doc = "Set when an admin chose the poster; absent for the match's own.",
           .omit_empty = true,
           .enum_values = {"tmdb", "upload", "url"}});
  r.Field("tmdbPath", &PosterOptions::tmdbPath,
          {.doc = "The match's own poster, which Reset goes back to.", .omit_empty = true});
  r.Field("posters", &PosterOptions::posters, {.doc = "TMDB's posters for the item, English and wordless ones first."});
  r.Field("showPosters", &PosterOptions::showPosters,
          {.doc = "For a season: its show's posters on TMDB. Empty otherwise."});
  r.Field("tmdbAvailable", &PosterOptions::tmdbAvailable,
          {.doc = "False without a TMDB key or when TMDB could not be reached; the lists are then empty, and uploads "
                  "and links still work."});
}

void Describe(Record<PosterResult>& r) {
  r.Name("PosterResult");
  r.Field("posterPath", &PosterResult::posterPath, {.omit_empty = true});
  r.Field("posterSource", &PosterResult::posterSource,
          {.omit_empty = true, .enum_values = {"tmdb", "upload", "url"}});
}

namespace {

// The cap covers both passes of posterChoices together, so English and wordless posters alone can
// fill all 60 places and leave no room for the others.
constexpr size_t kMaxChoices = 60;

const re2::RE2& imagePath() {
  // Accepts a slash, 1 to 64 letters, digits, underscores or hyphens, and a lowercase jpg, jpeg,
  // png or webp extension. For example "/ab_1.jpg" passes, while "/a/b.jpg" and "/x.JPG" fail. The
  // function-local static builds the pattern once, on first use.
  static const re2::RE2 re(R"(^/[A-Za-z0-9_-]{1,64}\.(jpg|jpeg|png|webp)$)");
  return re;
}

}  // namespace

std::vector<PosterChoice> posterChoices(const std::vector<tmdb::Poster>& posters) {
  std::vector<PosterChoice> out;
  // Two passes over the same list. The first keeps posters whose language is "en" or empty, and
  // the second keeps the rest, each in TMDB's order. For example, the languages [fr, en, ""] come
  // out as [en, "", fr].
  for (bool english : {true, false}) {
    for (const auto& p : posters) {
      // Checked before each candidate, so reaching 60 returns at once, even partway through the
      // first pass.
      if (out.size() >= kMaxChoices) return out;
      bool plain = p.Language == "en" || p.Language.empty();
      if (plain != english) continue;
      // Paths that don't match imagePath are dropped quietly and never offered.
      if (!re2::RE2::FullMatch(p.FilePath, imagePath())) continue;
      out.push_back(PosterChoice{p.FilePath, p.Width, p.Height, p.Language});
    }
  }
  return out;
}

core::Status SweepArtwork(const core::Context& ctx, db::TitleQueries q, const artwork::Store* store,
                          const std::string& images_dir) {
  // With no store there is nothing to sweep, and the call reports success.
  if (!store) return {};
  std::vector<std::string> in_use;
  // Every custom poster path any title row holds is kept; a null path becomes an "" entry. If the
  // listing fails, TRY returns before the sweep, so no file is deleted when the list of paths in
  // use is unknown.
  for (auto& p : TRY(q.ListCustomPosters(ctx))) in_use.push_back(p.value_or(""));
  // Only the status half of the sweep's pair is passed on.
  return store->Sweep(in_use, images_dir).second;
}

namespace {

// TMDB's posters of a target: its own, and for a season its show's.
struct PosterLists {
  // The target's own posters; for a season, the season's posters.
  std::vector<tmdb::Poster> first;
  // Filled only for a season, with its show's posters; single() leaves it empty for movies and
  // shows.
  std::vector<tmdb::Poster> second;
};

// One film, series or season as the poster operations see it.
struct posterTarget {
  std::string kind;  // "movie", "show" or "season"
  int64_t id = 0;
  // For a season, the library of its show.
  int64_t libraryId = 0;
  // The row's current path, or "" when it has none.
  std::string posterNow;
  std::string own;  // the match's own poster
  // "" when the match's own poster is shown; otherwise the source that setter last wrote.
  std::string source;
  // Asks TMDB; an error with what could be listed.
  std::function<std::pair<PosterLists, std::optional<core::Error>>(const core::Context&, tmdb::Client&)> lister;
  // Stores the choice; the row's new path and source.
  std::function<core::Result<PosterResult>(const core::Context&, const std::string& source,
                                           const std::string& path)>
      setter;
};

// A poster source's stored path: the path, or "" for none.
template <class Row>
void readPoster(const Row& row, posterTarget& t) {
  // A null path reads as "", so the values below compare as plain strings.
  t.posterNow = row.PosterPath.value_or("");
  t.source = row.PosterSource;
  // With no source, the shown poster is the match's own. Once a source is set, the match's own
  // poster comes from PosterTmdb instead.
  t.own = t.source.empty() ? t.posterNow : row.PosterTmdb.value_or("");
}

std::optional<std::string> pathOrNull(const std::string& path) {
  // An empty path is written as NULL, which is how a reset clears the row's path.
  if (path.empty()) return std::nullopt;
  return path;
}

template <class Row>
PosterResult resultOf(const Row& row) {
  // The reply shows the row as written, with a null path turned into "".
  return PosterResult{row.PosterPath.value_or(""), row.PosterSource};
}

// Puts the result of one TMDB call into the lister's shape: a failure gives empty lists together
// with its error.
std::pair<PosterLists, std::optional<core::Error>> single(core::Result<std::vector<tmdb::Poster>> got) {
  if (!got) return {{}, got.error()};
  return {{std::move(*got), {}}, std::nullopt};
}

// One instance serves every poster route of all three kinds; mu_ makes changes run one at a time.
class posterService {
 public:
  explicit posterService(std::shared_ptr<PosterDeps> deps) : deps_(std::move(deps)) {}

  // Any kind other than "movie" or "show" is treated as a season. A failed lookup goes through
  // notFound with a message that names what was missing.
  core::Result<posterTarget> target(const core::Context& ctx, const std::string& kind, int64_t id) {
    auto& q = deps_->Queries;
    posterTarget t;
    t.kind = kind;
    t.id = id;
    if (kind == "movie") {
      auto movie = q.GetMovie(ctx, id);
      if (!movie) return core::Fail(notFound(movie.error(), "movie not found"));
      readPoster(*movie, t);
      t.libraryId = movie->LibraryID;
      const int64_t tmdb_id = movie->TmdbID;
      // The lambda captures the TMDB id by value, so listing doesn't need the loaded row
      // afterwards.
      t.lister = [tmdb_id](const core::Context& c, tmdb::Client& tm) { return single(tm.GetMoviePosters(c, tmdb_id)); };
      // The setter holds its own copy of the queries and the id, and returns the written row
      // through resultOf.
      t.setter = [q, id](const core::Context& c, const std::string& source, const std::string& path) mutable
          -> core::Result<PosterResult> { return resultOf(TRY(q.SetMoviePoster(c, source, pathOrNull(path), id))); };
      return t;
    }
    // Shared by the show and season paths. It captures ctx by reference and is used only while
    // target runs.
    auto show_of = [&](int64_t show_id) -> core::Result<db::Show> {
      auto show = q.GetShow(ctx, show_id);
      if (!show) return core::Fail(notFound(show.error(), "show not found"));
      return show;
    };
    if (kind == "show") {
      auto show = TRY(show_of(id));
      readPoster(show, t);
      t.libraryId = show.LibraryID;
      const int64_t tmdb_id = show.TmdbID;
      t.lister = [tmdb_id](const core::Context& c, tmdb::Client& tm) { return single(tm.GetTVPosters(c, tmdb_id)); };
      t.setter = [q, id](const core::Context& c, const std::string& source, const std::string& path) mutable
          -> core::Result<PosterResult> { return resultOf(TRY(q.SetShowPoster(c, source, pathOrNull(path), id))); };
      return t;
    }
    // A season takes its library and TMDB id from its show, so a season whose show is missing
    // fails as well.
    auto season = q.GetSeason(ctx, id);
    if (!season) return core::Fail(notFound(season.error(), "season not found"));
    auto show = TRY(show_of(season->ShowID));
    readPoster(*season, t);
    t.libraryId = show.LibraryID;
    const int64_t tmdb_id = show.TmdbID;
    const int64_t number = season->Number;
    // Both calls are made whatever the first returns. If the show's call succeeds, the result
    // counts as a success even when the season's own call failed; only the show's posters are then
    // listed.
    t.lister = [tmdb_id, number](const core::Context& c, tmdb::Client& tm)
        -> std::pair<PosterLists, std::optional<core::Error>> {
      auto own = tm.GetSeasonPosters(c, tmdb_id, number);
      auto of_show = tm.GetTVPosters(c, tmdb_id);
      PosterLists lists;
      if (own) lists.first = std::move(*own);
      if (of_show) {
        lists.second = std::move(*of_show);
        return {std::move(lists), std::nullopt};
      }
      // When the show's call fails, the errors are joined, the season's first if it failed too.
      // lists keeps whatever the season's call did return.
      std::vector<core::Error> errs;
      if (!own) errs.push_back(own.error());
      errs.push_back(of_show.error());
      return {std::move(lists), core::Error::Join(std::move(errs))};
    };
    t.setter = [q, id](const core::Context& c, const std::string& source, const std::string& path) mutable
        -> core::Result<PosterResult> { return resultOf(TRY(q.SetSeasonPoster(c, source, pathOrNull(path), id))); };
    return t;
  }

  // The TMDB client when it holds a key.
  tmdb::Client* tmdbClient() const {
    // Returns nullptr when there is no client, or when the client has no key configured; callers
    // then treat TMDB as unavailable.
    if (!deps_->TMDB || !deps_->TMDB->Configured()) return nullptr;
    return deps_->TMDB.get();
  }

  core::Result<PosterOptions> options(const core::Context& ctx, const std::string& kind, int64_t id) {
    auto t = TRY(target(ctx, kind, id));
    PosterOptions out;
    out.posterPath = t.posterNow;
    out.posterSource = t.source;
    out.tmdbPath = t.own;
    // Without a client, tmdbAvailable stays false and both lists stay empty.
    if (auto* tm = tmdbClient()) {
      auto [lists, err] = t.lister(ctx, *tm);
      // A TMDB failure is only logged, and the reply still succeeds with what could be listed.
      if (err) deps_->Log.Warn("could not list TMDB's posters", {{"kind", kind}, {"id", id}, {"err", *err}});
      // TMDB counts as available on a partial result too. For example, a season whose own posters
      // came back while the show's call failed has a non-empty first list, so the value is true.
      out.tmdbAvailable = !err || !lists.first.empty() || !lists.second.empty();
      out.posters = posterChoices(lists.first);
      out.showPosters = posterChoices(lists.second);
    }
    return out;
  }

  using PictureStep = std::function<core::Result<std::string>(const core::Context&, posterTarget&)>;

  core::Result<PosterResult> set(const httpd::Request& r, const std::string& kind, int64_t id, std::string tmdb_path,
                                 std::string url) {
    tmdb_path = std::string(core::TrimSpace(tmdb_path));
    url = std::string(core::TrimSpace(url));
    // Exactly one field must be given after trimming: both empty or both filled gives a 422.
    if (tmdb_path.empty() == url.empty()) return core::Fail(NewError(422, "give tmdbPath or url, one of them"));
    if (!url.empty()) {
      // The store fetches the link and returns a stored name, which gets a leading slash to become
      // the row's path.
      return apply(r, kind, id, "url", [this, url](const core::Context& ctx, posterTarget&) -> core::Result<std::string> {
        auto* store = TRY(artworkStore());
        auto name = store->Fetch(ctx, url);
        if (!name) return core::Fail(pictureError(name.error()));
        return "/" + *name;
      });
    }
    // Choosing the match's own TMDB poster counts as a reset: empty source and no step. A failed
    // lookup here is ignored, because apply looks the target up again and reports the error.
    if (auto t = target(r.ctx, kind, id); t && tmdb_path == t->own) return apply(r, kind, id, "", nullptr);
    return apply(r, kind, id, "tmdb",
                 [this, tmdb_path](const core::Context& ctx, posterTarget& t) -> core::Result<std::string> {
                   auto not_listed = [] { return core::Fail(NewError(422, "not one of TMDB's posters for this")); };
                   // A path that a stored upload could use as its name is refused, so a custom
                   // picture's path can't be passed off as a TMDB poster.
                   if (!re2::RE2::FullMatch(tmdb_path, imagePath()) || artwork::Store::IsName(tmdb_path.substr(1)))
                     return not_listed();
                   auto* tm = tmdbClient();
                   if (!tm) return core::Fail(NewError(503, "TMDB API key not configured"));
                   // The path must be in either list. A match is accepted even if part of the
                   // listing failed; only when nothing matched does a listing error become a 502,
                   // and otherwise the answer is a 422.
                   auto [lists, err] = t.lister(ctx, *tm);
                   for (const auto* list : {&lists.first, &lists.second}) {
                     for (const auto& p : *list) {
                       if (p.FilePath == tmdb_path) return tmdb_path;
                     }
                   }
                   if (err) return core::Fail(NewError(502, err->message()));
                   return not_listed();
                 });
  }

  core::Result<PosterResult> upload(const httpd::Request& r, const std::string& kind, int64_t id, std::string body) {
    // The body is moved into the step; Save reads it through a string reader, and the stored name
    // gets a leading slash to form the path.
    return apply(r, kind, id, "upload",
                 [this, body = std::move(body)](const core::Context&, posterTarget&) -> core::Result<std::string> {
                   auto* store = TRY(artworkStore());
                   core::StringReader in(body);
                   auto name = store->Save(in);
                   if (!name) return core::Fail(pictureError(name.error()));
                   return "/" + *name;
                 });
  }

  core::Result<PosterResult> apply(const httpd::Request& r, const std::string& kind, int64_t id,
                                   const std::string& source, const PictureStep& picture) {
    const core::Context& ctx = r.ctx;
    // The target is loaded before the lock is taken, so a missing row fails without waiting for
    // another change.
    auto t = TRY(target(ctx, kind, id));
    // Every change holds the lock from its picture to its reply, so a sweep
    // never runs between one change storing a picture and its row naming it.
    std::lock_guard lock(mu_);
    std::string path;
    // With no step, path stays "", and the setter writes a NULL path.
    if (picture) path = TRY(picture(ctx, t));
    // If the write fails after a picture was stored, that picture stays unreferenced until a later
    // sweep, which deletes pictures no row names.
    auto result = TRY(t.setter(ctx, source, path));
    // Only movies and shows have a history copy to renew. A failure there is logged and does not
    // fail the change.
    if ((kind == "movie" || kind == "show") && deps_->History) {
      if (auto done = deps_->History(ctx, kind, id, result.posterPath); !done) {
        deps_->Log.Warn("could not update history's copy of a poster",
                        {{"kind", kind}, {"id", id}, {"err", done.error()}});
      }
    }
    // The sweep runs after the row write and inside the lock, so the new picture is already
    // counted as in use. A sweep failure is only logged.
    if (auto swept = SweepArtwork(ctx, deps_->Queries, deps_->Artwork.get(), deps_->ImagesDir); !swept)
      deps_->Log.Warn("could not clear unused posters", {{"err", swept.error()}});
    std::string user;
    // With no signed-in user, the log line carries an empty name.
    if (auto u = currentUser(r)) user = u->Name;
    deps_->Log.Info("poster changed", {{"user", user}, {"kind", kind}, {"id", id}, {"source", source}});
    db::LibraryQueries lq = deps_->Queries;
    // The change is announced only if the library lookup succeeds; a failed lookup is skipped
    // without a message.
    if (auto lib = lq.GetLibrary(ctx, t.libraryId)) libraryChanged(deps_->Bus, lib->ID);
    return result;
  }

 private:
  core::Result<artwork::Store*> artworkStore() const {
    // Links and uploads need the store, so without it they answer 503.
    if (!deps_->Artwork) return core::Fail(NewError(503, "this server keeps no pictures of its own"));
    return deps_->Artwork.get();
  }

  // What the admin is told of a store or fetch failure.
  static core::Error pictureError(const core::Error& err) {
    // Known store and fetch errors become admin-facing 422 or 502 replies; any other error is
    // returned unchanged.
    if (err.Is(artwork::ErrNotPicture))
      return NewError(422, "That file isn't a picture we can use (JPEG, PNG or WebP).");
    if (err.Is(artwork::ErrPictureTooLarge)) return NewError(422, "That picture is too large (20 MB at most).");
    if (const auto* fetch = err.As<artwork::FetchError>()) {
      if (fetch->Blocked)
        return NewError(422, "That link points to this network, which isn't allowed. Upload the picture instead.");
      // A fetch failure gets a generic headline, and the fetch error's own message goes into the
      // errors detail.
      APIError e{502, "We couldn't get a picture from that link.", "", {}, {}};
      e.errors.push_back(ErrorDetail{err.message(), "", ""});
      return NewError(std::move(e));
    }
    return err;
  }

  // Shared with the caller of registerPosters and read by every route.
  std::shared_ptr<PosterDeps> deps_;
  // Held by apply from the picture step to the reply.
  std::mutex mu_;
};

struct PosterIDInput {
  int64_t id = 0;
};
// The id comes from the {id} segment of the route path.
void Describe(Record<PosterIDInput>& r) { r.Path("id", &PosterIDInput::id); }

struct SetPosterBody {
  std::string tmdbPath;
  std::string url;
};
void Describe(Record<SetPosterBody>& r) {
  r.Name("SetPosterInputBody");
  r.Field("tmdbPath", &SetPosterBody::tmdbPath, {.doc = "One of the paths the posters route listed.", .omit_empty = true});
  r.Field("url", &SetPosterBody::url,
          {.doc = "A link to a JPEG, PNG or WebP picture on the internet. The server copies it once.",
           .omit_empty = true});
}

struct SetPosterInput {
  int64_t id = 0;
  SetPosterBody body;
};
void Describe(Record<SetPosterInput>& r) {
  r.Path("id", &SetPosterInput::id);
  r.Body(&SetPosterInput::body);
}

struct UploadPosterInput {
  int64_t id = 0;
  std::string body;
};
void Describe(Record<UploadPosterInput>& r) {
  r.Path("id", &UploadPosterInput::id);
  // The whole request body is the picture's bytes, without any JSON wrapping.
  r.RawBody(&UploadPosterInput::body, {.doc = "The picture's bytes: JPEG, PNG or WebP, 20 MB at most."});
}

struct PosterOptionsOutput {
  PosterOptions body;
};
void Describe(Record<PosterOptionsOutput>& r) { r.Body(&PosterOptionsOutput::body); }

struct PosterResultOutput {
  PosterResult body;
};
void Describe(Record<PosterResultOutput>& r) { r.Body(&PosterResultOutput::body); }

struct Kind {
  std::string word;        // "movie"
  std::string Word;        // "Movie"
  std::string part;        // "/movies/{id}"
  std::string possessive;  // "a movie's"
};

}  // namespace

void registerPosters(API& api, std::shared_ptr<PosterDeps> deps) {
  // The routes are registered even when deps is null. available is passed to adminArea, and the
  // service holds the null pointer.
  const bool available = deps != nullptr;
  auto service = std::make_shared<posterService>(deps);
  for (const Kind& k : std::vector<Kind>{{"movie", "Movie", "/movies/{id}", "a movie's"},
                                         {"show", "Show", "/shows/{id}", "a show's"},
                                         {"season", "Season", "/seasons/{id}", "a season's"}}) {
    // Drops the trailing "'s": "a movie's" becomes "a movie".
    const std::string owner = k.possessive.substr(0, k.possessive.size() - 2);  // "a movie"
    // Copied so that each handler captures its own kind string.
    const std::string kind = k.word;
    Register<PosterIDInput, PosterOptionsOutput>(
        api,
        adminArea({.method = "GET", .path = "/api" + k.part + "/posters", .operation_id = "get" + k.Word + "Posters",
                   .summary = "The posters an admin can choose for " + owner,
                   .description = "The poster shown now, the match's own, and TMDB's other posters. Admins only.",
                   .tags = {"posters"}, .errors = {404}},
                  available),
        [service, kind](httpd::Request& r, PosterIDInput& in) -> core::Result<PosterOptionsOutput> {
          return PosterOptionsOutput{TRY(service->options(r.ctx, kind, in.id))};
        });
    Register<SetPosterInput, PosterResultOutput>(
        api,
        adminArea({.method = "PUT", .path = "/api" + k.part + "/poster", .operation_id = "set" + k.Word + "Poster",
                   .summary = "Choose " + k.possessive + " poster: one of TMDB's, or a picture at a link",
                   .description = "A link is fetched once and the picture kept on the server; links into the "
                                  "server's own network are refused. The choice stays through refreshes from TMDB. "
                                  "Admins only.",
                   .tags = {"posters"}, .errors = {404, 502, 503}},
                  available),
        [service, kind](httpd::Request& r, SetPosterInput& in) -> core::Result<PosterResultOutput> {
          return PosterResultOutput{TRY(service->set(r, kind, in.id, in.body.tmdbPath, in.body.url))};
        });
    // max_body_bytes caps the upload at artwork::kMaxBytes before the handler runs.
    Register<UploadPosterInput, PosterResultOutput>(
        api,
        adminArea({.method = "POST", .path = "/api" + k.part + "/poster/upload",
                   .operation_id = "upload" + k.Word + "Poster",
                   .summary = "Upload a picture as " + k.possessive + " poster",
                   .description = "The request body is the picture itself. It is kept as a JPEG of at most 2000 by "
                                  "3000. Admins only.",
                   .tags = {"posters"}, .max_body_bytes = artwork::kMaxBytes, .errors = {404, 413, 503}},
                  available),
        [service, kind](httpd::Request& r, UploadPosterInput& in) -> core::Result<PosterResultOutput> {
          return PosterResultOutput{TRY(service->upload(r, kind, in.id, std::move(in.body)))};
        });
    Register<PosterIDInput, PosterResultOutput>(
        api,
        adminArea({.method = "DELETE", .path = "/api" + k.part + "/poster", .operation_id = "reset" + k.Word + "Poster",
                   .summary = "Go back to the match's own poster for " + owner, .tags = {"posters"},
                   .errors = {404}},
                  available),
        [service, kind](httpd::Request& r, PosterIDInput& in) -> core::Result<PosterResultOutput> {
          // Reset is apply with an empty source and no step, which writes a NULL path and clears
          // the custom choice.
          return PosterResultOutput{TRY(service->apply(r, kind, in.id, "", nullptr))};
        });
  }
}

}  // namespace pellucine::api
