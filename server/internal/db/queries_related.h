// What a title is like, for related titles: its tags, its collection and
// when its related data was last stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_related.h"
#include "db/records_related_titles.h"

namespace pellucine::db {

// Adds no fields of its own: each method runs one statement on db() with the caller's ctx. Films
// and shows come in matching pairs, against movies/movie_tags and shows/show_tags.
class RelatedQueries : public Domain {
 public:
  using Domain::Domain;

  // Returns the rows changed, 1 when the film exists and 0 otherwise; std::nullopt collection
  // arguments clear the film's collection.
  core::Result<int64_t> SetMovieRelated(const core::Context& ctx, std::optional<int64_t> collection_id,
                                        const std::optional<std::string>& collection_name,
                                        const std::optional<std::string>& related_checked_at, int64_t id);
  // Row count as for films; shows have no collection columns.
  core::Result<int64_t> SetShowRelatedChecked(const core::Context& ctx,
                                              const std::optional<std::string>& related_checked_at, int64_t id);
  // A title's tag set is replaced by deleting and then inserting; there is no update.
  core::Status DeleteMovieTags(const core::Context& ctx, int64_t movie_id);
  core::Status DeleteShowTags(const core::Context& ctx, int64_t show_id);
  // A duplicate (movie, kind, value) keeps the first row. The table refuses kinds not meant for
  // films, such as 'creator', and the call then fails.
  core::Status InsertMovieTag(const core::Context& ctx, int64_t movie_id, const std::string& kind,
                              const std::string& value, int64_t rank);
  // Likewise, 'director' is refused for shows.
  core::Status InsertShowTag(const core::Context& ctx, int64_t show_id, const std::string& kind,
                             const std::string& value, int64_t rank);
  // Collections with at least two films that have a present file in the library; the first poster
  // and backdrop may come from any of its films there.
  core::Result<std::vector<ListLibraryCollectionsRow>> ListLibraryCollections(const core::Context& ctx,
                                                                              int64_t library_id);
  // All of the collection's films in the library, present or not.
  core::Result<std::vector<int64_t>> ListLibraryCollectionMovieIDs(const core::Context& ctx,
                                                                   std::optional<int64_t> collection_id,
                                                                   int64_t library_id);
  // The cached collection row, or kErrNoRows when the id was never cached.
  core::Result<TmdbCollection> GetTMDBCollection(const core::Context& ctx, int64_t id);
  // What the scorer reads of a title, and what the refresher picks.
  core::Result<int64_t> CountRelatedMovies(const core::Context& ctx);
  core::Result<int64_t> CountRelatedShows(const core::Context& ctx);
  // For each tag, how many titles carry it; the count includes the title itself.
  core::Result<std::vector<CountMovieTagTitlesRow>> CountMovieTagTitles(const core::Context& ctx, int64_t movie_id);
  core::Result<std::vector<CountShowTagTitlesRow>> CountShowTagTitles(const core::Context& ctx, int64_t show_id);
  // Shared keyword, person and director tags with other films, one row per tag and other film.
  core::Result<std::vector<ListMovieTagMatchesRow>> ListMovieTagMatches(const core::Context& ctx, int64_t movie_id);
  core::Result<std::vector<ListShowTagMatchesRow>> ListShowTagMatches(const core::Context& ctx, int64_t show_id);
  // Films in the catalogue that this film's rec tags name, with each tag's rank.
  core::Result<std::vector<ListMovieRecommendedRow>> ListMovieRecommended(const core::Context& ctx, int64_t movie_id);
  core::Result<std::vector<ListShowRecommendedRow>> ListShowRecommended(const core::Context& ctx, int64_t show_id);
  // Films whose rec tags hold value; the inverse of ListMovieRecommended.
  core::Result<std::vector<int64_t>> ListMoviesRecommending(const core::Context& ctx, const std::string& value);
  core::Result<std::vector<int64_t>> ListShowsRecommending(const core::Context& ctx, const std::string& value);
  core::Result<std::vector<ListMovieTagsOfRow>> ListMovieTagsOf(const core::Context& ctx,
                                                                const std::vector<int64_t>& ids);
  core::Result<std::vector<ListShowTagsOfRow>> ListShowTagsOf(const core::Context& ctx, const std::vector<int64_t>& ids);
  core::Result<std::vector<ListMovieRelatedRefsRow>> ListMovieRelatedRefs(const core::Context& ctx,
                                                                          const std::vector<int64_t>& ids);
  core::Result<std::vector<ListShowRelatedRefsRow>> ListShowRelatedRefs(const core::Context& ctx,
                                                                        const std::vector<int64_t>& ids);
  // Unchecked films, lowest id first, at most limit.
  core::Result<std::vector<ListMoviesForRelatedRow>> ListMoviesForRelated(const core::Context& ctx, int64_t limit);
  core::Result<std::vector<ListShowsForRelatedRow>> ListShowsForRelated(const core::Context& ctx, int64_t limit);
  core::Result<GetMovieRelatedInfoRow> GetMovieRelatedInfo(const core::Context& ctx, int64_t id);
  core::Result<GetShowRelatedInfoRow> GetShowRelatedInfo(const core::Context& ctx, int64_t id);
  // Films of the collection other than any copy of tmdb_id, dated ones first by release date.
  core::Result<std::vector<ListCollectionMoviesRow>> ListCollectionMovies(const core::Context& ctx,
                                                                          std::optional<int64_t> collection_id,
                                                                          int64_t tmdb_id);
  core::Result<std::optional<std::string>> GetCollectionName(const core::Context& ctx,
                                                             std::optional<int64_t> collection_id);
  // Collection ids with no cache row or one fetched before cutoff.
  core::Result<std::vector<std::optional<int64_t>>> ListCollectionsToFetch(const core::Context& ctx,
                                                                           const std::string& cutoff, int64_t limit);
  // A full write of a fetched collection, replacing every field of an existing row.
  core::Status UpsertTMDBCollection(const core::Context& ctx, int64_t id, const std::string& name,
                                    const std::optional<std::string>& poster_path,
                                    const std::optional<std::string>& backdrop_path, const std::string& parts,
                                    const std::string& fetched_at);
  // Moves only fetched_at of an existing row; the name is stored only when the row is new.
  core::Status MarkTMDBCollectionFetched(const core::Context& ctx, int64_t id, const std::string& name,
                                         const std::string& fetched_at);
};

}  // namespace pellucine::db
