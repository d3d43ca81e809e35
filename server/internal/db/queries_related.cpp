#include "db/queries_related.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, TmdbCollection& out) {
  return r.Scan(out.ID, out.Name, out.PosterPath, out.BackdropPath, out.Parts, out.FetchedAt);
}

core::Status ScanRow(Row& r, ListLibraryCollectionsRow& out) {
  return r.Scan(out.CollectionID, out.CollectionName, out.Movies, out.FirstYear, out.LastYear,
                out.FirstPosterPath, out.FirstBackdropPath, out.TmdbName, out.PosterPath, out.BackdropPath,
                out.Parts);
}

core::Result<int64_t> RelatedQueries::SetMovieRelated(const core::Context& ctx, std::optional<int64_t> collection_id,
                                                      const std::optional<std::string>& collection_name,
                                                      const std::optional<std::string>& related_checked_at,
                                                      int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetMovieRelated :execrows
UPDATE movies SET collection_id = ?, collection_name = ?, related_checked_at = ? WHERE id = ?)",
                  {collection_id, collection_name, related_checked_at, id});
}

core::Result<int64_t> RelatedQueries::SetShowRelatedChecked(const core::Context& ctx,
                                                            const std::optional<std::string>& related_checked_at,
                                                            int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetShowRelatedChecked :execrows
UPDATE shows SET related_checked_at = ? WHERE id = ?)", {related_checked_at, id});
}

core::Status RelatedQueries::DeleteMovieTags(const core::Context& ctx, int64_t movie_id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovieTags :exec
DELETE FROM movie_tags WHERE movie_id = ?)", {movie_id});
}

core::Status RelatedQueries::DeleteShowTags(const core::Context& ctx, int64_t show_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowTags :exec
DELETE FROM show_tags WHERE show_id = ?)", {show_id});
}

core::Status RelatedQueries::InsertMovieTag(const core::Context& ctx, int64_t movie_id, const std::string& kind,
                                            const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertMovieTag :exec
INSERT INTO movie_tags (movie_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (movie_id, kind, value) DO NOTHING)", {movie_id, kind, value, rank});
}

core::Status RelatedQueries::InsertShowTag(const core::Context& ctx, int64_t show_id, const std::string& kind,
                                           const std::string& value, int64_t rank) {
  return Exec(db(), ctx, R"(-- name: InsertShowTag :exec
INSERT INTO show_tags (show_id, kind, value, rank) VALUES (?, ?, ?, ?)
ON CONFLICT (show_id, kind, value) DO NOTHING)", {show_id, kind, value, rank});
}

// The first film's images come from every film of the collection in the
// library, with or without a present file; the group itself counts only
// films with one. A film without a collection name gives '' rather than
// failing the whole list.
core::Result<std::vector<ListLibraryCollectionsRow>> RelatedQueries::ListLibraryCollections(
    const core::Context& ctx, int64_t library_id) {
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
  return Many<int64_t>(db(), ctx, R"(-- name: ListLibraryCollectionMovieIDs :many
SELECT id FROM movies INDEXED BY movies_collection_idx
WHERE collection_id = ?1 AND library_id = ?2)", {collection_id, library_id});
}

core::Result<TmdbCollection> RelatedQueries::GetTMDBCollection(const core::Context& ctx, int64_t id) {
  return One<TmdbCollection>(db(), ctx, R"(-- name: GetTMDBCollection :one
SELECT )" PELLUCINE_TMDB_COLLECTION_COLUMNS R"( FROM tmdb_collections WHERE id = ?)", {id});
}

}  // namespace pellucine::db
