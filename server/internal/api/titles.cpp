/*
 * Turns stored movie and show rows into API records, describes the JSON schema of each record, and
 * serves three browse routes: paged movie and show lists for a library, and one movie with its
 * files. The list work finds the library first, then counts all its titles and reads one page of
 * them. getMovie builds its answer in a fixed order: the movie row, its library and that library's
 * roots, its files, its trailers and collection, then the signed-in person's watch state and
 * watchlists, the integrations' view and finally the recording details of each file. describeMovie
 * holds the Movie field list, so Movie and MovieDetail share one schema for those fields.
 */
#include "api/titles.h"

#include <algorithm>

#include "api/access.h"
#include "api/libraries.h"
#include "api/shows.h"
#include "api/watchlists.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "library/library.h"
#include "library/paths.h"
#include "people/people.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<CrewMember>& r) {
  // Schema for one crew credit, the type that crewOf builds from the stored crew text.
  r.Name("CrewMember");
  r.Field("personId", &CrewMember::personId, {.doc = "TMDB person ID"});
  r.Field("name", &CrewMember::name);
  r.Field("job", &CrewMember::job, {.doc = "The job as TMDB words it, such as Director or Screenplay"});
}

namespace {

// The Movie members, for Movie itself and for the page that carries them at
// its top level.
template <class T>
void describeMovie(Record<T>& r) {
  // Recasts a Movie member pointer to a member pointer of T, so the same list works when T is
  // MovieDetail. This compiles only while T is Movie or a class that plainly derives from Movie.
  auto field = [&r]<class V>(std::string name, V Movie::*m, FieldOpts o) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  field("id", &Movie::id, {});
  field("libraryId", &Movie::libraryId, {});
  field("tmdbId", &Movie::tmdbId, {});
  field("imdbId", &Movie::imdbId, {.omit_empty = true});
  field("title", &Movie::title, {});
  field("originalTitle", &Movie::originalTitle, {.omit_empty = true});
  field("year", &Movie::year, {.omit_empty = true});
  field("releaseDate", &Movie::releaseDate, {.doc = "YYYY-MM-DD", .omit_empty = true});
  field("overview", &Movie::overview, {});
  field("tagline", &Movie::tagline, {.omit_empty = true});
  field("runtimeMin", &Movie::runtimeMin, {.doc = "Runtime in minutes", .omit_empty = true});
  field("genres", &Movie::genres, {});
  field("rating", &Movie::rating, {.doc = "TMDB vote average, 0 to 10", .omit_empty = true});
  field("contentRating", &Movie::contentRating, {.doc = "US certification, such as PG-13", .omit_empty = true});
  field("posterPath", &Movie::posterPath,
        {.doc = "Poster image path, fetched through /api/images/{size}{posterPath}", .omit_empty = true});
  field("posterSource", &Movie::posterSource,
        {.doc = "Set only when an admin chose the poster", .omit_empty = true, .enum_values = {"tmdb", "upload", "url"}});
  field("backdropPath", &Movie::backdropPath, {.omit_empty = true});
  // Left at 0 by movieFromDB; listMovies takes it from the query row, and getMovie counts present
  // files.
  field("fileCount", &Movie::fileCount, {.doc = "Present files, where the answer counts them; else 0"});
  field("credits", &Movie::credits, {.doc = "The billed cast"});
  field("watched", &Movie::watched,
        {.doc = "Search and TMDB look-ups only: the signed-in person finished it", .omit_empty = true});
  field("progress", &Movie::progress,
        {.doc = "Search and TMDB look-ups only: the fraction watched while partway through", .omit_empty = true});
}

}  // namespace

void Describe(Record<Movie>& r) {
  r.Name("Movie");
  // The same field list as the top of MovieDetail, so both schemas stay in step when a field is
  // added.
  describeMovie(r);
}

void Describe(Record<Show>& r) {
  r.Name("Show");
  describeShow(r);
}

void Describe(Record<MovieList>& r) {
  r.Name("MovieList");
  r.Field("items", &MovieList::items);
  // Comes from a separate count query. With limit 100 and offset 200, items holds at most the
  // 201st to 300th movies while total may be, say, 450.
  r.Field("total", &MovieList::total, {.doc = "All matched movies of the library, not only this page"});
  r.Field("limit", &MovieList::limit);
  r.Field("offset", &MovieList::offset);
}

void Describe(Record<ShowList>& r) {
  r.Name("ShowList");
  r.Field("items", &ShowList::items);
  r.Field("total", &ShowList::total, {.doc = "All matched shows of the library, not only this page"});
  // Like MovieList.total, this is a separate count that does not depend on limit or offset.
  r.Field("limit", &ShowList::limit);
  r.Field("offset", &ShowList::offset);
}

void Describe(Record<MovieDetail>& r) {
  r.Name("MovieDetail");
  // MovieDetail's fields come after the shared Movie fields, so a detail answer carries every
  // Movie field at its top level.
  describeMovie(r);
  r.Field("files", &MovieDetail::files, {.doc = "The movie's present files, by path"});
  r.Field("quality", &MovieDetail::quality,
          {.doc = "Label of the tallest present file", .omit_empty = true, .enum_values = {"", "4K", "1080p", "720p", "SD"}});
  r.Field("hdr", &MovieDetail::hdr, {.doc = "Some present file is HDR"});
  r.Field("totalSize", &MovieDetail::totalSize, {.doc = "Bytes of all present files together"});
  r.Field("addedAt", &MovieDetail::addedAt, {.doc = "When the newest present file arrived", .omit_empty = true});
  r.Field("watch", &MovieDetail::watch, {.doc = "The signed-in person's progress", .omit_empty = true});
  r.Field("managedBy", &MovieDetail::managedBy,
          {.doc = "The Radarr connection that holds the movie", .omit_empty = true, .required = false});
  r.Field("download", &MovieDetail::download,
          {.doc = "The movie's item in that Radarr's download queue, such as an upgrade", .omit_empty = true,
           .required = false});
  r.Field("trailers", &MovieDetail::trailers,
          {.doc = "Trailer files in the library first, then YouTube trailers while they are turned on",
           .omit_empty = true, .required = false});
  r.Field("watchlists", &MovieDetail::watchlists,
          {.doc = "The signed-in person's watchlists that hold the movie, oldest first", .required = false});
  r.Field("crew", &MovieDetail::crew,
          {.doc = "Directors, writers, composers and producers; empty until credits with person IDs are fetched",
           .required = false});
  r.Field("collection", &MovieDetail::collection,
          {.doc = "The TMDB collection the movie belongs to", .omit_empty = true, .required = false});
}

// ---------------------------------------------------------------- conversions

Movie movieFromDB(const db::Movie& row) {
  // Nullable columns become 0 or an empty string, which the omit_empty fields then leave out of
  // the JSON. fileCount, watched and progress are not set here; the caller fills them.
  Movie m;
  m.id = row.ID;
  m.libraryId = row.LibraryID;
  m.tmdbId = row.TmdbID;
  m.imdbId = row.ImdbID.value_or("");
  m.title = row.Title;
  m.originalTitle = row.OriginalTitle.value_or("");
  m.year = row.Year.value_or(0);
  m.releaseDate = row.ReleaseDate.value_or("");
  m.overview = row.Overview;
  m.tagline = row.Tagline.value_or("");
  m.runtimeMin = row.RuntimeMin.value_or(0);
  m.genres = genres(row.Genres);
  m.rating = row.Rating.value_or(0);
  m.contentRating = row.ContentRating.value_or("");
  m.posterPath = row.PosterPath.value_or("");
  m.posterSource = row.PosterSource;
  m.backdropPath = row.BackdropPath.value_or("");
  m.credits = credits(row.Credits);
  return m;
}

// Same mapping as movieFromDB for shows; episodeCount is left for listShows to take from its query
// row.
Show showFromDB(const db::Show& row) {
  Show s;
  s.id = row.ID;
  s.libraryId = row.LibraryID;
  s.tmdbId = row.TmdbID;
  s.title = row.Title;
  s.originalTitle = row.OriginalTitle.value_or("");
  s.year = row.Year.value_or(0);
  s.firstAirDate = row.FirstAirDate.value_or("");
  s.overview = row.Overview;
  s.status = row.Status.value_or("");
  s.genres = genres(row.Genres);
  s.rating = row.Rating.value_or(0);
  s.contentRating = row.ContentRating.value_or("");
  s.posterPath = row.PosterPath.value_or("");
  s.posterSource = row.PosterSource;
  s.backdropPath = row.BackdropPath.value_or("");
  s.lastAirDate = row.LastAirDate.value_or("");
  s.nextAirDate = row.NextAirDate.value_or("");
  s.credits = credits(row.Credits);
  return s;
}

std::vector<CrewMember> crewOf(std::string_view stored) {
  std::vector<CrewMember> out;
  // Each crew entry's name and job are moved out of the temporary vector that people::Crew
  // returns, not copied.
  for (auto& c : people::Crew(stored)) out.push_back({c.PersonID, std::move(c.Name), std::move(c.Job)});
  return out;
}

// ---------------------------------------------------------------- operations' work

core::Result<MovieList> listMovies(const core::Context& ctx, BrowseAreaQueries& q, int64_t library_id,
                                   int64_t limit, int64_t offset) {
  // Finding the library first makes a bad library ID fail here, before the count or page queries
  // run.
  auto lib = TRY(getLibrary(ctx, q, library_id));
  // The count and the page are two separate queries, so total can differ from what a full walk
  // through the pages would return.
  MovieList out{.total = TRY(q.CountMovies(ctx, lib.ID)), .limit = limit, .offset = offset};
  for (const auto& row : TRY(q.ListMovies(ctx, lib.ID, limit, offset))) {
    out.items.push_back(movieFromDB(row.Movie));
    out.items.back().fileCount = row.FileCount;
  }
  return out;
}

core::Result<ShowList> listShows(const core::Context& ctx, BrowseAreaQueries& q, int64_t library_id, int64_t limit,
                                 int64_t offset) {
  auto lib = TRY(getLibrary(ctx, q, library_id));
  ShowList out{.total = TRY(q.CountShows(ctx, lib.ID)), .limit = limit, .offset = offset};
  for (const auto& row : TRY(q.ListShows(ctx, lib.ID, limit, offset))) {
    out.items.push_back(showFromDB(row.Show));
    out.items.back().episodeCount = row.EpisodeCount;
  }
  return out;
}

core::Result<MovieDetail> getMovie(const core::Context& ctx, BrowseDeps& deps, std::optional<int64_t> user_id,
                                   int64_t id) {
  auto& q = deps.Queries;
  auto row = q.GetMovie(ctx, id);
  // Only a missing row becomes 404; any other database error is passed on unchanged.
  if (!row) {
    if (row.error().Is(db::kErrNoRows)) return core::Fail(NewError(404, "movie not found"));
    return core::Fail(row.error());
  }
  auto lib = TRY(q.GetLibrary(ctx, row->LibraryID));
  auto rows = TRY(q.ListMovieFiles(ctx, row->ID));
  // The library's roots let each file be shown against the root that holds it, through RootOf
  // below.
  auto roots = TRY(library::Roots(ctx, q, lib));

  MovieDetail out;
  static_cast<Movie&>(out) = movieFromDB(*row);
  out.crew = crewOf(row->Crew);
  int64_t tallest = 0;
  for (const auto& f : rows) {
    // Files that are not present count toward nothing: not files, size, HDR, newest arrival or
    // quality. The integrations' path list below still takes every row.
    if (f.Status != "present") continue;
    MediaFileDetail d;
    static_cast<MediaFile&>(d) = mediaFileFromDB(library::RootOf(roots, f.Path), f);
    if (f.Probe) d.probe = probeReply(*f.Probe);
    out.totalSize += f.Size;
    if (!f.Hdr.empty()) out.hdr = true;
    // Keeps the newest arrival time; an AddedAt value that does not parse is skipped and does not
    // clear a time found earlier.
    if (auto added = db::ParseTimePtr(f.AddedAt); added && (!out.addedAt || *added > *out.addedAt)) {
      out.addedAt = added;
    }
    // A file with no stored height counts as 0 here, so it never raises the quality label.
    tallest = std::max(tallest, f.Height.value_or(0));
    out.files.push_back(std::move(d));
  }
  out.fileCount = static_cast<int64_t>(out.files.size());
  out.quality = qualityLabel(tallest);

  // Trailers from library files come first, then the ones movieTrailers returns are appended,
  // which gives the order the schema describes.
  out.trailers = TRY(fileTrailers(ctx, row->ID, q));
  for (auto& t : movieTrailers(row->Trailers, deps.Trailers.get())) out.trailers.push_back(std::move(t));
  out.collection = TRY(movieCollection(ctx, q, *row));

  // Anonymous requests skip this block, so watch and watchlists stay empty. A person with no
  // stored watch state gets no watch field and no error.
  if (user_id) {
    if (auto st = q.GetWatchState(ctx, *user_id, "movie", row->ID)) {
      out.watch = watchFromDB(*st);
    } else if (!st.error().Is(db::kErrNoRows)) {
      return core::Fail(st.error());
    }
    out.watchlists = TRY(watchlistsHolding(ctx, q, *user_id, "movie", row->TmdbID));
  }

  if (deps.Integrations) {
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const auto& f : rows) paths.push_back(f.Path);
    // Both the name and the queue item come from the one lookup; when it returns nothing,
    // managedBy and download stay unset.
    if (auto held = deps.Integrations->Movie(ctx, roots, row->TmdbID, paths)) {
      out.managedBy = held->Name;
      out.download = held->Queued;
    }
  }

  // decorateRecordingFiles works on plain MediaFile values, so the detail files are sliced into a
  // copy. Only the recording member is copied back, matched by index, which relies on the copy
  // keeping the same order and count.
  std::vector<MediaFile> plain(out.files.begin(), out.files.end());
  TRY(decorateRecordingFiles(ctx, deps.Recordings.get(), plain));
  for (size_t i = 0; i < plain.size(); ++i) out.files[i].recording = std::move(plain[i].recording);
  return out;
}

// ---------------------------------------------------------------- routes

namespace {

struct PageInput {
  int64_t id = 0;
  int64_t limit = 100;
  int64_t offset = 0;
};
void Describe(Record<PageInput>& r) {
  r.Path("id", &PageInput::id, {.doc = "Library ID."});
  // Limits each page to between 1 and 500 movies or shows, 100 when not given; offset cannot be
  // negative.
  r.Query("limit", &PageInput::limit, {.minimum = 1, .maximum = 500, .default_json = "100"});
  r.Query("offset", &PageInput::offset, {.minimum = 0, .default_json = "0"});
}

struct MovieIDInput {
  int64_t id = 0;
};
void Describe(Record<MovieIDInput>& r) { r.Path("id", &MovieIDInput::id, {.doc = "Movie ID."}); }

struct ListMoviesOutput {
  MovieList body;
};
void Describe(Record<ListMoviesOutput>& r) { r.Body(&ListMoviesOutput::body); }

struct ListShowsOutput {
  ShowList body;
};
void Describe(Record<ListShowsOutput>& r) { r.Body(&ListShowsOutput::body); }

struct GetMovieOutput {
  MovieDetail body;
};
void Describe(Record<GetMovieOutput>& r) { r.Body(&GetMovieOutput::body); }

}  // namespace

// Every route is built through browseOp with the same deps. getMovie takes signedInID, so one
// route serves both signed-in and anonymous viewers. The show pages are registered last, after the
// list routes.
void registerBrowse(API& api, std::shared_ptr<BrowseDeps> deps) {
  Register<PageInput, ListMoviesOutput>(
      api,
      browseOp({.method = "GET", .path = "/api/libraries/{id}/movies", .operation_id = "listMovies",
                .summary = "List matched movies in a library", .tags = {"browse"}, .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, PageInput& in) -> core::Result<ListMoviesOutput> {
        return ListMoviesOutput{TRY(listMovies(r.ctx, deps->Queries, in.id, in.limit, in.offset))};
      });
  Register<MovieIDInput, GetMovieOutput>(
      api,
      browseOp({.method = "GET", .path = "/api/movies/{id}", .operation_id = "getMovie",
                .summary = "Get a movie with its files", .tags = {"browse"}, .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, MovieIDInput& in) -> core::Result<GetMovieOutput> {
        return GetMovieOutput{TRY(getMovie(r.ctx, *deps, signedInID(r), in.id))};
      });
  Register<PageInput, ListShowsOutput>(
      api,
      browseOp({.method = "GET", .path = "/api/libraries/{id}/shows", .operation_id = "listShows",
                .summary = "List matched shows in a library", .tags = {"browse"}, .errors = {401, 404}},
               deps),
      [deps](httpd::Request& r, PageInput& in) -> core::Result<ListShowsOutput> {
        return ListShowsOutput{TRY(listShows(r.ctx, deps->Queries, in.id, in.limit, in.offset))};
      });
  registerShowPages(api, deps);
}

}  // namespace pellucine::api
