/*
 * Holds the SQL behind related titles and collections, with one statement per method run through
 * Exec, ExecRows, One or Many; the ScanRow overloads map result columns onto row types. The
 * refresher picks unchecked titles with the ForRelated lists and replaces their tags by deleting
 * and then inserting. It stamps them with SetMovieRelated or SetShowRelatedChecked, and a non-NULL
 * stamp takes them off those lists. The scorer reads tag counts, shared-tag matches,
 * recommendations and per-title info. Collection queries group films by collection_id and cache
 * collection details by id in tmdb_collections.
 */
#include "db/queries_related.h"
#include "db/stmt.h"

namespace pellucine::db {

// Reads six columns by position, so the SELECT that feeds it must return id, name, poster,
// backdrop, parts and fetched_at in that order.
core::Status ScanRow(Row& r, TmdbCollection& out) {
  return r.Scan(out.ID, out.Name, out.PosterPath, out.BackdropPath, out.Parts, out.FetchedAt);
}

// Positional read of ListLibraryCollections' eleven columns, from collection_id through c.parts; a
// column added there needs a field added here at the same place.
core::Status ScanRow(Row& r, ListLibraryCollectionsRow& out) {
  return r.Scan(out.CollectionID, out.CollectionName, out.Movies, out.FirstYear, out.LastYear,
                out.FirstPosterPath, out.FirstBackdropPath, out.TmdbName, out.PosterPath, out.BackdropPath,
                out.Parts);
}

// Writes the collection and the check time together, and std::nullopt for both collection
// arguments clears them. It returns the number of rows changed, so 0 means no film has that id.
core::Result<int64_t> RelatedQueries::SetMovieRelated(const core::Context& ctx, std::optional<int64_t> collection_id,
                                                      const std::optional<std::string>& collection_name,
                                                      const std::optional<std::string>& related_checked_at,
                                                      int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetMovieRelated :execrows
UPDATE movies SET collection_id = ?, collection_name = ?, related_checked_at = ? WHERE id = ?)",
                  {collection_id, collection_name, related_checked_at, id});
}

// Shows carry no collection, so only the check time is written; the row count is 1 for a known id
// and 0 otherwise.
core::Result<int64_t> RelatedQueries::SetShowRelatedChecked(const core::Context& ctx,
                                                            const std::optional<std::string>& related_checked_at,
                                                            int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetShowRelatedChecked :execrows
UPDATE shows SET related_checked_at = ? WHERE id = ?)", {related_checked_at, id});
}

// Removes every tag of every kind for the film, so a refresh can insert its new set from scratch.
core::Status RelatedQueries::DeleteMovieTags(const core::Context& ctx, int64_t movie_id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovieTags :exec
DELETE FROM movie_tags WHERE movie_id = ?)", {movie_id});
}

core::Status RelatedQueries::DeleteShowTags(const core::Context& ctx, int64_t show_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowTags :exec
DELETE FROM show_tags WHERE show_id = ?)", {show_id});
}

// A repeat of the same movie, kind and value keeps the first row and its rank; the later rank is
// dropped without an error.
core::Status RelatedQueries::InsertMovieTag(const core::Context& ctx, int64_t movie_id, const std::string& kind,
                                            const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertMovieTag :exec
INSERT INTO movie_tags (movie_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (movie_id, kind, value) DO NOTHING)", {movie_id, kind, value, rank});
}

// Same rule as for films: the first rank stored for a show, kind and value wins.
core::Status RelatedQueries::InsertShowTag(const core::Context& ctx, int64_t show_id, const std::string& kind,
                                           const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertShowTag :exec
INSERT INTO show_tags (show_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (show_id, kind, value) DO NOTHING)", {show_id, kind, value, rank});
}

// Each of these overloads reads columns by position, matching its query's SELECT list below.
core::Status ScanRow(Row& r, ListMoviesForRelatedRow& out) { return r.Scan(out.ID, out.TmdbID); }
core::Status ScanRow(Row& r, CountMovieTagTitlesRow& out) { return r.Scan(out.Kind, out.Value, out.Titles); }
// RankA is the asking title's rank for the shared tag (t.rank) and RankB is the other title's
// (o.rank).
core::Status ScanRow(Row& r, ListMovieTagMatchesRow& out) {
  return r.Scan(out.OtherID, out.Kind, out.Value, out.RankA, out.RankB);
}
core::Status ScanRow(Row& r, ListMovieRecommendedRow& out) { return r.Scan(out.ID, out.Rank); }
core::Status ScanRow(Row& r, ListMovieTagsOfRow& out) { return r.Scan(out.MovieID, out.Kind, out.Value); }
core::Status ScanRow(Row& r, ListMovieRelatedRefsRow& out) {
  return r.Scan(out.ID, out.TmdbID, out.LibraryID, out.Title, out.Year, out.Rating);
}
core::Status ScanRow(Row& r, GetMovieRelatedInfoRow& out) {
  return r.Scan(out.ID, out.TmdbID, out.LibraryID, out.Year, out.ReleaseDate, out.CollectionID, out.CollectionName,
                out.RelatedCheckedAt);
}
core::Status ScanRow(Row& r, GetShowRelatedInfoRow& out) {
  return r.Scan(out.ID, out.TmdbID, out.LibraryID, out.Year, out.FirstAirDate, out.RelatedCheckedAt);
}
core::Status ScanRow(Row& r, ListCollectionMoviesRow& out) { return r.Scan(out.ID, out.TmdbID, out.LibraryID); }

// Counts films that are already checked, meaning related_checked_at is non-NULL whatever its
// value.
core::Result<int64_t> RelatedQueries::CountRelatedMovies(const core::Context& ctx) {
  return One<int64_t>(db(), ctx, R"(-- name: CountRelatedMovies :one
SELECT COUNT(*) FROM movies WHERE related_checked_at IS NOT NULL)");
}

core::Result<int64_t> RelatedQueries::CountRelatedShows(const core::Context& ctx) {
  return One<int64_t>(db(), ctx, R"(-- name: CountRelatedShows :one
SELECT COUNT(*) FROM shows WHERE related_checked_at IS NOT NULL)");
}

// A title holds a kind and value at most once, so counting tag rows counts titles.
core::Result<std::vector<CountMovieTagTitlesRow>> RelatedQueries::CountMovieTagTitles(const core::Context& ctx,
                                                                                     int64_t movie_id) {
  // For each of the film's keyword, genre and language tags, this counts how many films in any
  // library carry it, the film itself included. A tag shared with 3 other films gives titles = 4.
  return Many<CountMovieTagTitlesRow>(db(), ctx, R"(-- name: CountMovieTagTitles :many
SELECT t.kind, t.value,
       (SELECT COUNT(*) FROM movie_tags c WHERE c.kind = t.kind AND c.value = t.value) AS titles
FROM movie_tags t
WHERE t.movie_id = ? AND t.kind IN ('keyword', 'genre', 'language'))", {movie_id});
}

core::Result<std::vector<CountShowTagTitlesRow>> RelatedQueries::CountShowTagTitles(const core::Context& ctx,
                                                                                   int64_t show_id) {
  return Many<CountShowTagTitlesRow>(db(), ctx, R"(-- name: CountShowTagTitles :many
SELECT t.kind, t.value,
       (SELECT COUNT(*) FROM show_tags c WHERE c.kind = t.kind AND c.value = t.value) AS titles
FROM show_tags t
WHERE t.show_id = ? AND t.kind IN ('keyword', 'genre', 'language'))", {show_id});
}

// The title's own tags drive (CROSS JOIN keeps that order); the other side
// is found through the value index.
core::Result<std::vector<ListMovieTagMatchesRow>> RelatedQueries::ListMovieTagMatches(const core::Context& ctx,
                                                                                     int64_t movie_id) {
  // Gives one row per shared tag per other film. Two films sharing a keyword and a director give
  // two rows with the same other_id, so callers merge by other_id. Genre and language are not
  // matched here.
  return Many<ListMovieTagMatchesRow>(db(), ctx, R"(-- name: ListMovieTagMatches :many
SELECT o.movie_id AS other_id, t.kind, t.value, t.rank AS rank_a, o.rank AS rank_b
FROM movie_tags t
CROSS JOIN movie_tags o ON o.kind = t.kind AND o.value = t.value AND o.movie_id <> t.movie_id
WHERE t.movie_id = ? AND t.kind IN ('keyword', 'person', 'director'))", {movie_id});
}

core::Result<std::vector<ListShowTagMatchesRow>> RelatedQueries::ListShowTagMatches(const core::Context& ctx,
                                                                                   int64_t show_id) {
  // Shows match on creator where films match on director.
  return Many<ListShowTagMatchesRow>(db(), ctx, R"(-- name: ListShowTagMatches :many
SELECT o.show_id AS other_id, t.kind, t.value, t.rank AS rank_a, o.rank AS rank_b
FROM show_tags t
CROSS JOIN show_tags o ON o.kind = t.kind AND o.value = t.value AND o.show_id <> t.show_id
WHERE t.show_id = ? AND t.kind IN ('keyword', 'person', 'creator'))", {show_id});
}

core::Result<std::vector<ListMovieRecommendedRow>> RelatedQueries::ListMovieRecommended(const core::Context& ctx,
                                                                                       int64_t movie_id) {
  // Rec tags hold a tmdb id as text, and the CAST matches it to movies.tmdb_id. A recommended id
  // with no film gives no row, and an id held in two libraries gives two rows with the same rank.
  return Many<ListMovieRecommendedRow>(db(), ctx, R"(-- name: ListMovieRecommended :many
SELECT m.id, t.rank
FROM movie_tags t
CROSS JOIN movies m ON m.tmdb_id = CAST(t.value AS INTEGER)
WHERE t.movie_id = ? AND t.kind = 'rec')", {movie_id});
}

core::Result<std::vector<ListShowRecommendedRow>> RelatedQueries::ListShowRecommended(const core::Context& ctx,
                                                                                     int64_t show_id) {
  return Many<ListShowRecommendedRow>(db(), ctx, R"(-- name: ListShowRecommended :many
SELECT s.id, t.rank
FROM show_tags t
CROSS JOIN shows s ON s.tmdb_id = CAST(t.value AS INTEGER)
WHERE t.show_id = ? AND t.kind = 'rec')", {show_id});
}

core::Result<std::vector<int64_t>> RelatedQueries::ListMoviesRecommending(const core::Context& ctx,
                                                                          const std::string& value) {
  // The reverse lookup: films whose rec tags hold exactly this text, so the caller must pass the
  // id in the form it was stored, such as '42' and not '042'.
  return Many<int64_t>(db(), ctx, R"(-- name: ListMoviesRecommending :many
SELECT movie_id FROM movie_tags WHERE kind = 'rec' AND value = ?)", {value});
}

core::Result<std::vector<int64_t>> RelatedQueries::ListShowsRecommending(const core::Context& ctx,
                                                                         const std::string& value) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListShowsRecommending :many
SELECT show_id FROM show_tags WHERE kind = 'rec' AND value = ?)", {value});
}

core::Result<std::vector<ListMovieTagsOfRow>> RelatedQueries::ListMovieTagsOf(const core::Context& ctx,
                                                                              const std::vector<int64_t>& ids) {
  // The SLICE marker takes the placeholders built by List from ids. Only genre and language tags
  // come back, in no set order.
  return Many<ListMovieTagsOfRow>(db(), ctx, R"(-- name: ListMovieTagsOf :many
SELECT movie_id, kind, value FROM movie_tags
WHERE movie_id IN (/*SLICE:ids*/?) AND kind IN ('genre', 'language'))", {List("ids", ids)});
}

core::Result<std::vector<ListShowTagsOfRow>> RelatedQueries::ListShowTagsOf(const core::Context& ctx,
                                                                            const std::vector<int64_t>& ids) {
  return Many<ListShowTagsOfRow>(db(), ctx, R"(-- name: ListShowTagsOf :many
SELECT show_id, kind, value FROM show_tags
WHERE show_id IN (/*SLICE:ids*/?) AND kind IN ('genre', 'language'))", {List("ids", ids)});
}

core::Result<std::vector<ListMovieRelatedRefsRow>> RelatedQueries::ListMovieRelatedRefs(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Loads display fields for a batch of film ids; an id with no film is simply absent from the
  // result.
  return Many<ListMovieRelatedRefsRow>(db(), ctx, R"(-- name: ListMovieRelatedRefs :many
SELECT id, tmdb_id, library_id, title, year, rating FROM movies WHERE id IN (/*SLICE:ids*/?))",
                                       {List("ids", ids)});
}

core::Result<std::vector<ListShowRelatedRefsRow>> RelatedQueries::ListShowRelatedRefs(const core::Context& ctx,
                                                                                    const std::vector<int64_t>& ids) {
  return Many<ListShowRelatedRefsRow>(db(), ctx, R"(-- name: ListShowRelatedRefs :many
SELECT id, tmdb_id, library_id, title, year, rating FROM shows WHERE id IN (/*SLICE:ids*/?))",
                                      {List("ids", ids)});
}

core::Result<std::vector<ListMoviesForRelatedRow>> RelatedQueries::ListMoviesForRelated(const core::Context& ctx,
                                                                                       int64_t limit) {
  // Returns unchecked films, lowest id first, at most limit rows. Once each one is stamped by
  // SetMovieRelated with a non-NULL time, the next call moves on to later ids.
  return Many<ListMoviesForRelatedRow>(db(), ctx, R"(-- name: ListMoviesForRelated :many
SELECT id, tmdb_id FROM movies WHERE related_checked_at IS NULL ORDER BY id LIMIT ?)", {limit});
}

core::Result<std::vector<ListShowsForRelatedRow>> RelatedQueries::ListShowsForRelated(const core::Context& ctx,
                                                                                     int64_t limit) {
  return Many<ListShowsForRelatedRow>(db(), ctx, R"(-- name: ListShowsForRelated :many
SELECT id, tmdb_id FROM shows WHERE related_checked_at IS NULL ORDER BY id LIMIT ?)", {limit});
}

core::Result<GetMovieRelatedInfoRow> RelatedQueries::GetMovieRelatedInfo(const core::Context& ctx, int64_t id) {
  // Fetches one film by primary key, with all eight columns the related logic reads, including its
  // current collection.
  return One<GetMovieRelatedInfoRow>(db(), ctx, R"(-- name: GetMovieRelatedInfo :one
SELECT id, tmdb_id, library_id, year, release_date, collection_id, collection_name, related_checked_at
FROM movies WHERE id = ?)", {id});
}

core::Result<GetShowRelatedInfoRow> RelatedQueries::GetShowRelatedInfo(const core::Context& ctx, int64_t id) {
  return One<GetShowRelatedInfoRow>(db(), ctx, R"(-- name: GetShowRelatedInfo :one
SELECT id, tmdb_id, library_id, year, first_air_date, related_checked_at FROM shows WHERE id = ?)", {id});
}

// Dated films first, by date as text (an empty date before any other), then
// undated ones; every copy of the asking film is left out.
core::Result<std::vector<ListCollectionMoviesRow>> RelatedQueries::ListCollectionMovies(
    const core::Context& ctx, std::optional<int64_t> collection_id, int64_t tmdb_id) {
  // Filtering on tmdb_id rather than id drops every library's copy of the asking film, and a NULL
  // collection_id matches nothing. Example: dates '2003-01-01', NULL and '2001-05-01' come out as
  // 2001, 2003, then the undated film.
  return Many<ListCollectionMoviesRow>(db(), ctx, R"(-- name: ListCollectionMovies :many
SELECT id, tmdb_id, library_id FROM movies
WHERE collection_id = ?1 AND tmdb_id <> ?2
ORDER BY release_date IS NULL, release_date, id)", {collection_id, tmdb_id});
}

core::Result<std::optional<std::string>> RelatedQueries::GetCollectionName(const core::Context& ctx,
                                                                           std::optional<int64_t> collection_id) {
  // Takes the name from any one film of the collection, with no ordering, so films that disagree
  // on the name may give either one; a NULL collection_id finds no row.
  return One<std::optional<std::string>>(db(), ctx, R"(-- name: GetCollectionName :one
SELECT collection_name FROM movies INDEXED BY movies_collection_idx WHERE collection_id = ? LIMIT 1)",
                                         {collection_id});
}

// The index is partial (collection_id IS NOT NULL); the filter says so, or
// SQLite refuses the forced index.
core::Result<std::vector<std::optional<int64_t>>> RelatedQueries::ListCollectionsToFetch(const core::Context& ctx,
                                                                                         const std::string& cutoff,
                                                                                         int64_t limit) {
  // A collection is due when it has no cache row (the LEFT JOIN leaves c.id NULL) or its
  // fetched_at sorts as text before cutoff. DISTINCT returns each id once however many films share
  // it, and limit caps the batch.
  return Many<std::optional<int64_t>>(db(), ctx, R"(-- name: ListCollectionsToFetch :many
SELECT DISTINCT m.collection_id
FROM movies m INDEXED BY movies_collection_idx
LEFT JOIN tmdb_collections c ON c.id = m.collection_id
WHERE m.collection_id IS NOT NULL AND (c.id IS NULL OR c.fetched_at < ?1)
LIMIT ?2)", {cutoff, limit});
}

core::Status RelatedQueries::UpsertTMDBCollection(const core::Context& ctx, int64_t id, const std::string& name,
                                                  const std::optional<std::string>& poster_path,
                                                  const std::optional<std::string>& backdrop_path,
                                                  const std::string& parts, const std::string& fetched_at) {
  // Overwrites every cached field on conflict, so a poster passed as std::nullopt clears a stored
  // one.
  return Exec(db(), ctx, R"(-- name: UpsertTMDBCollection :exec
INSERT INTO tmdb_collections (id, name, poster_path, backdrop_path, parts, fetched_at)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (id) DO UPDATE SET name = excluded.name, poster_path = excluded.poster_path,
  backdrop_path = excluded.backdrop_path, parts = excluded.parts, fetched_at = excluded.fetched_at)",
              {id, name, poster_path, backdrop_path, parts, fetched_at});
}

// A cached collection keeps its name, images and parts; only the fetch time moves.
core::Status RelatedQueries::MarkTMDBCollectionFetched(const core::Context& ctx, int64_t id, const std::string& name,
                                                       const std::string& fetched_at) {
  // The name only matters when no row exists yet; on conflict it is not written.
  return Exec(db(), ctx, R"(-- name: MarkTMDBCollectionFetched :exec
INSERT INTO tmdb_collections (id, name, fetched_at) VALUES (?, ?, ?)
ON CONFLICT (id) DO UPDATE SET fetched_at = excluded.fetched_at)", {id, name, fetched_at});
}

// The first film's images come from every film of the collection in the
// library, with or without a present file; the group itself counts only
// films with one. A film without a collection name gives '' rather than
// failing the whole list.
core::Result<std::vector<ListLibraryCollectionsRow>> RelatedQueries::ListLibraryCollections(
    const core::Context& ctx, int64_t library_id) {
  // Groups a library's films that have a present file by collection and keeps groups of two or
  // more; MAX picks the largest non-NULL name in the group. The first_* subqueries sort
  // release_date ascending, and SQLite puts NULL first, so an undated film wins over dated ones.
  // The c.* columns are NULL for a collection that was never cached.
  return Many<ListLibraryCollectionsRow>(db(), ctx, R"(-- name: ListLibraryCollections :many
SELECT m.collection_id,
  CAST(COALESCE(MAX(m.collection_name), '') AS TEXT) AS collection_name,
  COUNT(*) AS movies,
  MIN(m.year) AS first_year,
  MAX(m.year) AS last_year,
  (SELECT fm.poster_path FROM movies fm INDEXED BY movies_collection_idx
   WHERE fm.collection_id = m.collection_id AND fm.library_id = ?1
   ORDER BY fm.release_date, fm.id LIMIT 1) AS first_poster_path,
  (SELECT bm.backdrop_path FROM movies bm INDEXED BY movies_collection_idx
   WHERE bm.collection_id = m.collection_id AND bm.library_id = ?1
   ORDER BY bm.release_date, bm.id LIMIT 1) AS first_backdrop_path,
  c.name AS tmdb_name, c.poster_path, c.backdrop_path, c.parts
FROM movies m INDEXED BY movies_collection_idx
LEFT JOIN tmdb_collections c ON c.id = m.collection_id
WHERE m.collection_id IS NOT NULL AND m.library_id = ?1
  AND EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = m.id AND f.status = 'present')
GROUP BY m.collection_id
HAVING COUNT(*) >= 2)", {library_id});
}

core::Result<std::vector<int64_t>> RelatedQueries::ListLibraryCollectionMovieIDs(
    const core::Context& ctx, std::optional<int64_t> collection_id, int64_t library_id) {
  // Lists every film of the collection in the library with no file-status filter, unlike
  // ListLibraryCollections; a NULL collection_id gives an empty list.
  return Many<int64_t>(db(), ctx, R"(-- name: ListLibraryCollectionMovieIDs :many
SELECT id FROM movies INDEXED BY movies_collection_idx
WHERE collection_id = ?1 AND library_id = ?2)", {collection_id, library_id});
}

core::Result<TmdbCollection> RelatedQueries::GetTMDBCollection(const core::Context& ctx, int64_t id) {
  // The column list is spliced in from PELLUCINE_TMDB_COLLECTION_COLUMNS by string-literal
  // concatenation; an id with no cache row gives kErrNoRows.
  return One<TmdbCollection>(db(), ctx, R"(-- name: GetTMDBCollection :one
SELECT )" PELLUCINE_TMDB_COLLECTION_COLUMNS R"( FROM tmdb_collections WHERE id = ?)", {id});
}

}  // namespace pellucine::db
