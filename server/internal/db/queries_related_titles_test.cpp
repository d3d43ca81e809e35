// The scorer's and the refresher's related-title queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/testing_fixture.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs one raw statement with bound arguments straight on the fixture's database and fails the
// test through Must if it errors. The tests use it to set movie columns such as collection_id,
// collection_name and release_date directly.
void Set(CatalogueFixture& f, std::string_view sql, Args args) { CatalogueFixture::Must(Exec(f.db(), f.ctx(), sql, args)); }

// Both titles have tags and related refs, so the empty results below come from the empty id list
// itself, not from an empty table.
TEST(RelatedTitleQueries, EmptyIDListsMatchNothing) {
  CatalogueFixture f;
  auto q = f.q();
  auto m = f.AddMovie(f.AddLibrary("movie", "M", "/m").ID, 10, "A");
  auto s = f.AddShow(f.AddLibrary("tv", "T", "/t").ID, 20, "B");
  ASSERT_TRUE(q.InsertMovieTag(f.ctx(), m.ID, "genre", "Drama", 0));
  ASSERT_TRUE(q.InsertShowTag(f.ctx(), s.ID, "genre", "Drama", 0));
  const std::vector<int64_t> none;
  EXPECT_THAT(q.ListMovieTagsOf(f.ctx(), none).value(), IsEmpty());
  EXPECT_THAT(q.ListShowTagsOf(f.ctx(), none).value(), IsEmpty());
  EXPECT_THAT(q.ListMovieRelatedRefs(f.ctx(), none).value(), IsEmpty());
  EXPECT_THAT(q.ListShowRelatedRefs(f.ctx(), none).value(), IsEmpty());
  // The same lists with the ids (and one that does not exist) do find them.
  EXPECT_EQ(q.ListMovieTagsOf(f.ctx(), {m.ID, 999}).value().size(), 1u);
  EXPECT_EQ(q.ListShowRelatedRefs(f.ctx(), {s.ID, 999}).value().size(), 1u);
}

// Two libraries hold a copy of TMDB id 11 (b and b2). a and b share keyword 7, genre Drama,
// language fr and person 90 with different ranks, and each recommends the other's TMDB id as a rec
// tag. loner shares nothing with anyone.
TEST(RelatedTitleQueries, SignalsOfSharedTags) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m").ID;
  auto other_lib = f.AddLibrary("movie", "N", "/n").ID;
  auto a = f.AddMovie(lib, 10, "A");
  auto b = f.AddMovie(lib, 11, "B");
  auto b2 = f.AddMovie(other_lib, 11, "B");  // a copy in another library
  auto loner = f.AddMovie(lib, 12, "Loner");
  for (auto [id, kind, value, rank] : std::vector<std::tuple<int64_t, const char*, const char*, int64_t>>{
           {a.ID, "keyword", "7", 0}, {a.ID, "genre", "Drama", 0}, {a.ID, "language", "fr", 0},
           {a.ID, "person", "90", 2}, {a.ID, "rec", "11", 3},
           {b.ID, "keyword", "7", 0}, {b.ID, "genre", "Drama", 0}, {b.ID, "language", "fr", 0},
           {b.ID, "person", "90", 6}, {b.ID, "rec", "10", 0},
           {b2.ID, "keyword", "7", 0},
           {loner.ID, "person", "91", 0}}) {
    ASSERT_TRUE(q.InsertMovieTag(f.ctx(), id, kind, value, rank));
  }
  struct Count {
    std::string kind, value;
    int64_t titles;
    bool operator==(const Count&) const = default;
  };
  std::vector<Count> counts;
  // Each count includes a itself. Keyword 7 is on a, b and b2, so 3; genre Drama and language fr
  // are on a and b, so 2. a's person and rec tags produce no row.
  auto count_rows = q.CountMovieTagTitles(f.ctx(), a.ID).value();
  for (auto& r : count_rows) counts.push_back({r.Kind, r.Value, r.Titles});
  // The query's row order is not asserted, so rows are sorted by kind, which is unique within this
  // result.
  std::sort(counts.begin(), counts.end(), [](auto& x, auto& y) { return x.kind < y.kind; });
  EXPECT_EQ(counts, (std::vector<Count>{{"genre", "Drama", 2}, {"keyword", "7", 3}, {"language", "fr", 2}}));
  EXPECT_THAT(q.CountMovieTagTitles(f.ctx(), loner.ID).value(), IsEmpty());  // person tags get no count

  // Genre and language never match; the copy in the other library does.
  std::vector<std::tuple<int64_t, std::string, int64_t, int64_t>> matches;
  // Each match pairs a's rank (RankA) with the other title's rank (RankB) for the same tag, so
  // person 90 gives (2, 6). a never matches itself, and rec tags do not appear as matches.
  auto match_rows = q.ListMovieTagMatches(f.ctx(), a.ID).value();
  for (auto& r : match_rows) matches.emplace_back(r.OtherID, r.Kind, r.RankA, r.RankB);
  // Tuples sort by other id first, then by kind, which gives a fixed order to compare against.
  std::sort(matches.begin(), matches.end());
  EXPECT_THAT(matches, ElementsAre(std::make_tuple(b.ID, "keyword", 0, 0), std::make_tuple(b.ID, "person", 2, 6),
                                   std::make_tuple(b2.ID, "keyword", 0, 0)));

  // Forward: both copies of TMDB id 11; reverse: by the exact decimal text.
  std::vector<std::pair<int64_t, int64_t>> recs;
  // Each returned movie carries the rank of a's rec tag, 3, not a rank of its own. b's rec tag,
  // with rank 0, plays no part here.
  auto rec_rows = q.ListMovieRecommended(f.ctx(), a.ID).value();
  for (auto& r : rec_rows) recs.emplace_back(r.ID, r.Rank);
  std::sort(recs.begin(), recs.end());
  EXPECT_THAT(recs, ElementsAre(std::make_pair(b.ID, 3), std::make_pair(b2.ID, 3)));
  EXPECT_THAT(q.ListMoviesRecommending(f.ctx(), "10").value(), ElementsAre(b.ID));
  // '010' finds nothing even though it denotes the same number as '10'.
  EXPECT_THAT(q.ListMoviesRecommending(f.ctx(), "010").value(), IsEmpty());
}

// The movie has a NULL collection_id but does have a collection name. Neither query treats a NULL
// collection argument as matching it, so the list is empty and the name look-up reports
// kErrNoRows.
TEST(RelatedTitleQueries, NullCollectionMatchesNothing) {
  CatalogueFixture f;
  auto q = f.q();
  auto m = f.AddMovie(f.AddLibrary("movie", "M", "/m").ID, 10, "A");
  Set(f, "UPDATE movies SET collection_id = NULL, collection_name = 'Loose' WHERE id = ?", {m.ID});
  EXPECT_THAT(q.ListCollectionMovies(f.ctx(), std::nullopt, 99).value(), IsEmpty());
  EXPECT_TRUE(q.GetCollectionName(f.ctx(), std::nullopt).error().Is(kErrNoRows));
}

// Collection 5 holds movies across two libraries. The second argument, 9, is a TMDB id, so both
// the asking film and its copy in the other library are left out. The movie in collection 6 never
// appears.
TEST(RelatedTitleQueries, CollectionMoviesInDateOrder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m").ID;
  auto other = f.AddLibrary("movie", "N", "/n").ID;
  // Adds a movie titled from its TMDB id, then sets its collection, the name 'Five' and its
  // release date in one update; a nullopt date leaves the movie undated.
  auto add = [&](int64_t library, int64_t tmdb_id, std::optional<std::string> date, int64_t collection = 5) {
    auto m = f.AddMovie(library, tmdb_id, "T" + std::to_string(tmdb_id));
    Set(f, "UPDATE movies SET collection_id = ?, collection_name = 'Five', release_date = ? WHERE id = ?",
        {collection, date, m.ID});
    return m.ID;
  };
  int64_t undated = add(lib, 1, std::nullopt);
  int64_t late = add(lib, 2, "2010-01-01");
  int64_t early_b = add(other, 3, "2001-01-01");
  int64_t early_a = add(lib, 4, "2001-01-01");  // same date, higher id
  int64_t empty = add(lib, 5, "");
  add(lib, 9, "1990-01-01");    // the asking film ...
  add(other, 9, "1990-01-01");  // ... and its copy
  add(lib, 6, "1980-01-01", 6);  // another collection
  std::vector<int64_t> ids;
  auto rows = q.ListCollectionMovies(f.ctx(), 5, 9).value();
  for (auto& r : rows) ids.push_back(r.ID);
  // The empty date comes first because '' sorts before any date as text. The two equal 2001 dates
  // keep id order, since early_b was added first. The undated movie comes last.
  EXPECT_THAT(ids, ElementsAre(empty, early_b, early_a, late, undated));
  // No tmdb_collections row exists here, so the name comes from the movies' collection_name set by
  // the add lambda.
  EXPECT_EQ(q.GetCollectionName(f.ctx(), 5).value(), "Five");
}

// Collection 1 has never been fetched and 3 was fetched just before the cutoff, so both are due. 2
// was fetched exactly at the cutoff and 4 after it, so neither is due. 8 is left out because no
// movie names it.
TEST(RelatedTitleQueries, CollectionsToFetchBeforeTheCutoff) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m").ID;
  const std::string cutoff = "2025-01-01T00:00:00.000Z";
  int64_t tmdb_id = 100;
  // Each movie gets its own TMDB id, 101 to 105, and the movie without a collection gets 106.
  for (int64_t coll : {1, 1, 2, 3, 4}) {  // 1 is named twice
    auto m = f.AddMovie(lib, ++tmdb_id, "T");
    Set(f, "UPDATE movies SET collection_id = ? WHERE id = ?", {coll, m.ID});
  }
  f.AddMovie(lib, ++tmdb_id, "No collection");
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 2, "Two", cutoff));                     // equal: fresh
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 3, "Three", "2024-12-31T23:59:59.999Z"));  // earlier: due
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 4, "Four", "2025-02-01T00:00:00.000Z"));   // later: fresh
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 8, "Named by none", "2000-01-01T00:00:00.000Z"));
  auto due = q.ListCollectionsToFetch(f.ctx(), cutoff, 10).value();
  std::sort(due.begin(), due.end());
  // Collection 1 appears once though two movies name it, and the movie with no collection adds no
  // empty entry.
  EXPECT_THAT(due, ElementsAre(std::optional<int64_t>(1), std::optional<int64_t>(3)));
  // The limit caps the due collections: two are due, but only one comes back.
  EXPECT_EQ(q.ListCollectionsToFetch(f.ctx(), cutoff, 1).value().size(), 1u);
}

// The first mark creates the row with the given name, no images and '[]' parts. A later mark on an
// existing row only moves fetched_at, while an upsert replaces every stored field, nulls included.
TEST(RelatedTitleQueries, MarkFetchedKeepsWhatUpsertReplaces) {
  CatalogueFixture f;
  auto q = f.q();
  struct Stored {
    std::string name;
    std::optional<std::string> poster, backdrop;
    std::string parts, fetched;
    bool operator==(const Stored&) const = default;
  };
  // Reads collection 7's stored columns directly, in Stored's field order, and fails the test
  // through Must if the read fails.
  auto read = [&] {
    return CatalogueFixture::Must(One<Stored>(
        f.db(), f.ctx(), "SELECT name, poster_path, backdrop_path, parts, fetched_at FROM tmdb_collections WHERE id = 7",
        {}, [](Row& r, Stored& out) { return r.Scan(out.name, out.poster, out.backdrop, out.parts, out.fetched); }));
  };
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 7, "Stored name", "2025-01-01T00:00:00.000Z"));
  EXPECT_EQ(read(), (Stored{"Stored name", std::nullopt, std::nullopt, "[]", "2025-01-01T00:00:00.000Z"}));
  ASSERT_TRUE(q.UpsertTMDBCollection(f.ctx(), 7, "TMDB name", "/p.jpg", "/b.jpg", R"([{"id":1}])",
                                     "2025-02-01T00:00:00.000Z"));
  EXPECT_EQ(read(), (Stored{"TMDB name", "/p.jpg", "/b.jpg", R"([{"id":1}])", "2025-02-01T00:00:00.000Z"}));
  // 'Other name' is ignored: the stored name and images stay, and only the fetch time moves to
  // March.
  ASSERT_TRUE(q.MarkTMDBCollectionFetched(f.ctx(), 7, "Other name", "2025-03-01T00:00:00.000Z"));
  EXPECT_EQ(read(), (Stored{"TMDB name", "/p.jpg", "/b.jpg", R"([{"id":1}])", "2025-03-01T00:00:00.000Z"}));
  // Passing nullopt images clears the stored paths instead of keeping the old ones.
  ASSERT_TRUE(q.UpsertTMDBCollection(f.ctx(), 7, "Renamed", std::nullopt, std::nullopt, "[]",
                                     "2025-04-01T00:00:00.000Z"));
  EXPECT_EQ(read(), (Stored{"Renamed", std::nullopt, std::nullopt, "[]", "2025-04-01T00:00:00.000Z"}));
}

// b is marked as related-checked and a as cast-checked. Each list leaves out the movie marked for
// it and keeps c, which is marked for neither.
TEST(RelatedTitleQueries, TitlesToFetchAndCastToFill) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "M", "/m").ID;
  auto a = f.AddMovie(lib, 1, "A");
  auto b = f.AddMovie(lib, 2, "B");
  auto c = f.AddMovie(lib, 3, "C");
  ASSERT_TRUE(q.SetMovieRelated(f.ctx(), std::nullopt, std::nullopt, "2025-01-01T00:00:00.000Z", b.ID));
  ASSERT_TRUE(q.MarkMovieCastChecked(f.ctx(), "2025-01-01T00:00:00.000Z", a.ID));
  // Reduces rows to (id, TMDB id) pairs so whole lists can be compared.
  auto ids = [](const std::vector<ListMoviesForRelatedRow>& rows) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (auto& r : rows) out.emplace_back(r.ID, r.TmdbID);
    return out;
  };
  EXPECT_THAT(ids(q.ListMoviesForRelated(f.ctx(), 10).value()), ElementsAre(std::pair{a.ID, 1}, std::pair{c.ID, 3}));
  // A limit of 1 keeps only a, the first of the two unchecked movies.
  EXPECT_THAT(ids(q.ListMoviesForRelated(f.ctx(), 1).value()), ElementsAre(std::pair{a.ID, 1}));
  EXPECT_THAT(ids(q.ListMoviesForCast(f.ctx(), 10).value()), ElementsAre(std::pair{b.ID, 2}, std::pair{c.ID, 3}));
  // Only b, the movie SetMovieRelated touched, is counted.
  EXPECT_EQ(q.CountRelatedMovies(f.ctx()).value(), 1);
  auto info = q.GetMovieRelatedInfo(f.ctx(), b.ID).value();
  EXPECT_EQ(info.RelatedCheckedAt, "2025-01-01T00:00:00.000Z");
  // An unknown id gives a kErrNoRows error, not an empty record, for both movies and shows.
  EXPECT_TRUE(q.GetMovieRelatedInfo(f.ctx(), 999).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetShowRelatedInfo(f.ctx(), 999).error().Is(kErrNoRows));
}

// The forced indexes are accepted (a partial one only under a filter that
// implies its condition) and the tag look-ups go through the value indexes.
TEST(RelatedTitleQueries, PlansUseTheIndexes) {
  CatalogueFixture f;
  const core::Context& ctx = f.ctx();
  // Each case names one query, runs it on whichever of the two query objects owns it, and lists
  // the index names its plan must mention.
  struct Case {
    const char* name;
    std::function<void(RelatedQueries&, CastQueries&)> run;
    std::vector<const char*> indexes;
  } cases[] = {
      {"CountMovieTagTitles", [&](auto& q, auto&) { (void)q.CountMovieTagTitles(ctx, 1); }, {"movie_tags_value_idx"}},
      {"CountShowTagTitles", [&](auto& q, auto&) { (void)q.CountShowTagTitles(ctx, 1); }, {"show_tags_value_idx"}},
      {"ListMovieTagMatches", [&](auto& q, auto&) { (void)q.ListMovieTagMatches(ctx, 1); }, {"movie_tags_value_idx"}},
      {"ListShowTagMatches", [&](auto& q, auto&) { (void)q.ListShowTagMatches(ctx, 1); }, {"show_tags_value_idx"}},
      {"ListMovieRecommended", [&](auto& q, auto&) { (void)q.ListMovieRecommended(ctx, 1); }, {"movies_tmdb_idx"}},
      {"ListShowRecommended", [&](auto& q, auto&) { (void)q.ListShowRecommended(ctx, 1); }, {"shows_tmdb_idx"}},
      {"ListMoviesRecommending", [&](auto& q, auto&) { (void)q.ListMoviesRecommending(ctx, "1"); },
       {"movie_tags_value_idx"}},
      {"ListShowsRecommending", [&](auto& q, auto&) { (void)q.ListShowsRecommending(ctx, "1"); },
       {"show_tags_value_idx"}},
      {"GetCollectionName", [&](auto& q, auto&) { (void)q.GetCollectionName(ctx, 1); }, {"movies_collection_idx"}},
      {"ListCollectionsToFetch", [&](auto& q, auto&) { (void)q.ListCollectionsToFetch(ctx, "x", 5); },
       {"movies_collection_idx"}},
      {"ListMoviesForCast", [&](auto&, auto& c) { (void)c.ListMoviesForCast(ctx, 5); }, {"movies_cast_unchecked_idx"}},
      {"ListShowsForCast", [&](auto&, auto& c) { (void)c.ListShowsForCast(ctx, 5); }, {"shows_cast_unchecked_idx"}},
  };
  // A fresh recorder for each case means Plans() holds only that case's statement. The arguments
  // (1, "x", 5) only need to be valid enough to plan, because no result is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanRecorder rec(f.db().path());
    RelatedQueries related(rec);
    CastQueries cast(rec);
    c.run(related, cast);
    auto plans = rec.Plans();
    // Each query is a single statement, so exactly one plan must be recorded. ASSERT stops the
    // case before plans[0] could be read out of range.
    ASSERT_EQ(plans.size(), 1u);
    for (const char* index : c.indexes) EXPECT_THAT(plans[0], HasSubstr(index));
  }
}

}  // namespace
}  // namespace pellucine::db
