/*
 * Tests the collection views against a catalogue database built by CatalogueFixture. They cover
 * release ordering of stored parts, the request states of missing films, the film page's short
 * form, and the library list and page. FakeIntegrations serves open requests from the database,
 * lets each test switch Seerr and the movie request target, and counts each read. Fixtures seed
 * films, files, collection links and stored TMDB records, then compare states, ids or the JSON the
 * records produce.
 */
#include "api/collections.h"

#include <gtest/gtest.h>

#include "api/testing_integrations.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// The integrations service as far as collections see it: request targets
// and Seerr as set, open requests read from the database, each read counted.
class FakeIntegrations final : public QuietIntegrations {
 public:
  explicit FakeIntegrations(db::RequestQueries q) : q_(q) {}
  // Only Movies is reported, the one request target openRequestStates reads.
  RequestTargets Requests() const override { return {.Movies = radarr_requests}; }
  bool SeerrConfigured() const override { return seerr; }
  core::Result<std::vector<db::ListOpenRequestsRow>> ListOpenRequests(const core::Context& ctx) override {
    // Counting reads lets a test show that a configured Seerr stops the read before it happens.
    ++reads;
    return q_.ListOpenRequests(ctx);
  }
  bool radarr_requests = true;
  bool seerr = false;
  int reads = 0;

 private:
  db::RequestQueries q_;
};

TEST(CollectionsTest, PartsGoInReleaseOrderWithUndatedOnesLast) {
  auto parts = collectionParts(R"([
    {"id": 4, "title": "Undated", "release_date": ""},
    {"id": 3, "title": "Third", "release_date": "2003-05-15"},
    {"id": 1, "title": "First", "release_date": "1999-03-31"},
    {"id": 5, "title": "Also undated"},
    {"id": 2, "title": "Second", "release_date": "2003-05-15"}])");
  std::vector<int64_t> ids;
  for (const auto& p : parts) ids.push_back(p.ID);
  // 3 and 2 share a date and keep their stored order. 4 has an empty date and 5 has none; both go
  // last, in stored order.
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 2, 4, 5}));
  // Empty text and "not json" fail to parse, an object is not an array, and [1, 2] has non-object
  // elements, so each gives no parts.
  for (const auto& bad : {"", "{}", "not json", "[1, 2]"}) EXPECT_TRUE(collectionParts(bad).empty()) << bad;
}

class CollectionStatesTest : public ::testing::Test {
 protected:
  // The film with TMDB id 30 has a present file in a movie library, so entry 30 is held.
  CollectionStatesTest() : fake_(f_.q()) {
    ann_ = f_.AddUser("ann");
    auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
    auto film = f_.AddMovie(lib, 30, "Held elsewhere");
    f_.MatchMovie(f_.AddFile(lib, "/m/held.mkv").ID, film.ID);
    held_ = film.ID;
  }
  void Request(int64_t tmdb, std::string_view status) {
    auto q = f_.q();
    auto r = CatalogueFixture::Must(q.CreateRequest(f_.ctx(), ann_, "movie", tmdb, "t", std::nullopt, std::nullopt, "[]"));
    // Each request is created first and then moved to the given status.
    CatalogueFixture::Must(q.SetRequestStatus(f_.ctx(), status, std::nullopt, std::nullopt, r.ID));
  }
  std::vector<std::string> States(std::optional<int64_t> user, Integrations* service) {
    std::vector<Requestable> in;
    // The entries are 10, 20, 30 and 40 on every call, so tests read the states by position.
    for (int64_t id : {10, 20, 30, 40}) in.push_back({.mediaType = "movie", .tmdbId = id, .title = "t"});
    auto out = collectionRequestStates(f_.ctx(), {f_.q(), service, user, core::Logger()}, in);
    std::vector<std::string> states;
    for (const auto& e : out) states.push_back(e.state);
    if (out.size() == 4) {
      // The held entry at index 2 also carries the library film's id, set while its library state
      // is resolved.
      EXPECT_EQ(out[2].movieId, held_);
    }
    return states;
  }

  CatalogueFixture f_;
  FakeIntegrations fake_;
  int64_t ann_ = 0;
  int64_t held_ = 0;
};

TEST_F(CollectionStatesTest, OpenRequestsCountOnlyWhereTheServerOwnsRequests) {
  Request(10, "approved");
  Request(10, "pending");
  Request(20, "pending");
  Request(30, "approved");
  using V = std::vector<std::string>;
  // 10 has approved and pending requests and downloads, and 20's pending request makes it
  // requested. 30 is available despite its approved request, because the library state is settled
  // first, and 40 has no request.
  EXPECT_EQ(States(ann_, &fake_), (V{"downloading", "requested", "available", "requestable"}));
  EXPECT_EQ(fake_.reads, 1);

  fake_.seerr = true;  // Seerr owns requests: the server's own are not read
  EXPECT_EQ(States(ann_, &fake_), (V{"requestable", "requestable", "available", "requestable"}));
  // The count stays at 1: with Seerr configured, open requests are not read.
  EXPECT_EQ(fake_.reads, 1);

  fake_.seerr = false;
  fake_.radarr_requests = false;  // no Radarr takes requests
  // With no movie request target, requests are still read but no request state is applied.
  EXPECT_EQ(States(ann_, &fake_), (V{"requestable", "requestable", "available", "requestable"}));
  EXPECT_EQ(States(std::nullopt, &fake_), (V{"requestable", "requestable", "available", "requestable"}));
  // No signed-in user, or no service, also leaves every unheld film requestable.
  EXPECT_EQ(States(ann_, nullptr), (V{"requestable", "requestable", "available", "requestable"}));
}

TEST_F(CollectionStatesTest, APendingRequestAfterAnApprovedOneStillDownloads) {
  Request(10, "pending");
  Request(10, "approved");
  // try_emplace never overwrites downloading with requested, so the approved request wins in
  // either list order.
  EXPECT_EQ(States(ann_, &fake_)[0], "downloading");
}

TEST(MovieCollectionTest, HaveCountsPresentFilmsAndPartFollowsReleaseOrder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m").ID;
  auto other = f.AddLibrary("movie", "More", "/o").ID;
  // Each film is linked to collection 77 under a space-padded name, then read back so the returned
  // movie carries its CollectionID.
  auto film = [&](int64_t library, int64_t tmdb, const std::string& path, bool present) {
    auto m = f.AddMovie(library, tmdb, path);
    auto file = f.AddFile(library, path);
    f.MatchMovie(file.ID, m.ID);
    if (!present) f.SetFileStatus(file.ID, "missing");
    CatalogueFixture::Must(q.SetMovieRelated(f.ctx(), 77, std::string("  Stored Name \t"), std::nullopt, m.ID));
    return CatalogueFixture::Must(q.GetMovie(f.ctx(), m.ID));
  };
  auto undated = film(lib, 4, "/m/undated.mkv", true);
  auto second = film(lib, 2, "/m/second.mkv", false);  // only its missing file: not had
  film(other, 1, "/o/first.mkv", true);    // another library's

  auto c = movieCollection(f.ctx(), q, undated);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(*c);
  EXPECT_EQ((*c)->id, 77);
  EXPECT_EQ((*c)->name, "Stored Name");
  // Only undated counts: second's only file is missing, and first is in another library.
  EXPECT_EQ((*c)->have, 1);
  EXPECT_EQ((*c)->part, 0);  // not fetched yet
  EXPECT_EQ((*c)->total, 0);
  // part and total are 0 before the TMDB record is stored, so the JSON omits them.
  EXPECT_EQ(ToJSON(**c), R"({"id":77,"name":"Stored Name","have":1})");

  CatalogueFixture::Must(q.UpsertTMDBCollection(f.ctx(), 77, "The Series", std::nullopt, std::nullopt, R"([
    {"id": 4, "title": "Undated", "release_date": ""},
    {"id": 3, "title": "Third", "release_date": "2003-05-15"},
    {"id": 1, "title": "First", "release_date": "1999-03-31"},
    {"id": 2, "title": "Second", "release_date": "2003-05-15"}])", "2024-01-01T00:00:00.000Z"));
  struct Case {
    const db::Movie* movie;
    int64_t part;
  };
  // The sorted parts are 1, 3, 2, 4. Undated (id 4) is fourth, and second (id 2) is third, after
  // 3, which precedes it in stored order on the same date.
  for (const auto& [movie, part] : std::vector<Case>{{&undated, 4}, {&second, 3}}) {
    auto got = movieCollection(f.ctx(), q, *movie);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->name, "The Series");
    EXPECT_EQ((*got)->total, 4);
    EXPECT_EQ((*got)->part, part) << movie->Title;
    // have stays 1 after the fetch; it depends only on the library's present files.
    EXPECT_EQ((*got)->have, 1);
  }

  // A film never linked to a collection gets no collection.
  auto none = movieCollection(f.ctx(), q, CatalogueFixture::Must(q.GetMovie(f.ctx(), f.AddMovie(lib, 9, "Alone").ID)));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// A movie library whose films belong to TMDB collections.
class LibraryCollectionTest : public ::testing::Test {
 protected:
  LibraryCollectionTest() : deps_(BrowseAreaQueries(f_.db())) { lib_ = f_.AddLibrary("movie", "Films", "/m").ID; }
  // Film creates a movie with a matched file at /<library>/<title>.mkv, marks the file missing
  // when present is false, and links the movie to a collection under a stored name. Poster paths
  // follow the title, so tests can tell which film's art a collection took.
  int64_t Film(int64_t library, int64_t tmdb, const std::string& title, const std::string& released,
               int64_t collection, const std::string& stored_name, bool present = true) {
    auto q = f_.q();
    db::UpsertMovieParams p;
    p.LibraryID = library;
    p.TmdbID = tmdb;
    p.Title = title;
    p.ReleaseDate = released;
    p.Year = tmdb::Year(released);
    p.PosterPath = "/" + title + ".jpg";
    p.Genres = "[]";
    p.Credits = "[]";
    p.Trailers = "[]";
    auto id = CatalogueFixture::Must(q.UpsertMovie(f_.ctx(), p)).ID;
    auto file = f_.AddFile(library, "/" + std::to_string(library) + "/" + title + ".mkv").ID;
    f_.MatchMovie(file, id);
    if (!present) f_.SetFileStatus(file, "missing");
    CatalogueFixture::Must(q.SetMovieRelated(f_.ctx(), collection, stored_name, std::nullopt, id));
    return id;
  }

  CatalogueFixture f_;
  BrowseDeps deps_;
  int64_t lib_ = 0;
};

TEST_F(LibraryCollectionTest, ListedByNameWithLeadingArticlesAsideAndOnlyFromTwoFilms) {
  Film(lib_, 1, "b1", "2001-01-01", 10, "Beta Collection");
  Film(lib_, 2, "b2", "2002-01-01", 10, "Beta Collection");
  Film(lib_, 3, "a1", "1990-01-01", 11, "The Alpha Collection");
  Film(lib_, 4, "a2", "1995-01-01", 11, "The Alpha Collection");
  Film(lib_, 5, "c1", "1980-01-01", 12, "Alone Collection");
  // Alone has only one present film, so it is neither listed nor given a page.
  Film(lib_, 6, "c2", "1981-01-01", 12, "Alone Collection", false);
  auto got = libraryCollections(f_.ctx(), deps_.Queries, lib_);
  ASSERT_TRUE(got) << got.error().message();
  // The Alpha comes first, its leading article set aside. With no TMDB record, each collection
  // takes its earliest film's poster and omits total.
  EXPECT_EQ(ToJSON(*got),
            R"({"items":[{"id":11,"name":"The Alpha Collection","count":2,"posterPath":"/a1.jpg","firstYear":1990,)"
            R"("lastYear":1995},{"id":10,"name":"Beta Collection","count":2,"posterPath":"/b1.jpg","firstYear":2001,)"
            R"("lastYear":2002}]})");
  auto alone = libraryCollection(f_.ctx(), deps_, core::Logger(), std::nullopt, lib_, 12);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().message(), "the library has fewer than two films of this collection");
  ASSERT_TRUE(AsAPIError(alone.error()));
  EXPECT_EQ(AsAPIError(alone.error())->status, 404);
}

TEST_F(LibraryCollectionTest, MissingFilmsKeepReleaseOrderWithTheirStatesAndWatchlists) {
  auto first = Film(lib_, 1, "First", "1999-03-31", 77, "Stored");
  auto last = Film(lib_, 6, "Last", "2010-01-01", 77, "Stored");
  // Gone's only file here is missing, so TMDB id 3 is not held by this library.
  Film(lib_, 3, "Gone", "2003-05-15", 77, "Stored", false);  // only a missing file here
  // Kept has TMDB id 3 with a present file in another library and no collection, which makes part
  // 3 available.
  auto elsewhere = Film(f_.AddLibrary("movie", "More", "/o").ID, 3, "Kept", "2003-05-15", 0, "");
  // The stored parts in release order are 1, 0, 3, 2, 6, 4. Of these, 1 and 6 are held and 0 has
  // no id, which leaves 3, 2 and 4 as missing.
  CatalogueFixture::Must(f_.q().UpsertTMDBCollection(f_.ctx(), 77, "The Series", std::string("/series.jpg"),
                                                     std::nullopt, R"([
    {"id": 4, "title": "Undated", "overview": "o4", "poster_path": "/4.jpg"},
    {"id": 3, "title": "Third", "release_date": "2003-05-15"},
    {"id": 6, "title": "Last", "release_date": "2010-01-01"},
    {"id": 0, "title": "No id", "release_date": "2000-01-01"},
    {"id": 1, "title": "First", "release_date": "1999-03-31"},
    {"id": 2, "title": "Second", "release_date": "2003-05-15"}])",
                                                     "2024-01-01T00:00:00.000Z"));
  auto ann = f_.AddUser("ann");
  // A watchlist for ann holding TMDB id 2, written straight into the tables.
  auto watchlist = CatalogueFixture::Must(db::One<int64_t>(
      f_.db(), f_.ctx(),
      "INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, media_type) "
      "VALUES (?1, ?1, 'home', 'Watchlist', 'watchlist', 'all') RETURNING id",
      {ann}));
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(),
                                  "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, added_at) "
                                  "VALUES (?, 0, 'movie', 2, 'Second', '2024-01-01T00:00:00.000Z')",
                                  {watchlist}));

  auto got = libraryCollection(f_.ctx(), deps_, core::Logger(), ann, lib_, 77);
  ASSERT_TRUE(got) << got.error().message();
  std::vector<int64_t> movies;
  for (const auto& m : got->movies) movies.push_back(m.id);
  // Only the films with present files, in release order.
  EXPECT_EQ(movies, (std::vector<int64_t>{first, last}));
  EXPECT_EQ(got->name, "The Series");
  EXPECT_EQ(got->count, 2);
  // total counts all six stored parts, the id 0 entry included.
  EXPECT_EQ(got->total, 6);
  EXPECT_EQ(got->posterPath, "/series.jpg");
  // 3 is available with the other library's movie id, and 2 is requestable and on ann's watchlist.
  // 4 has no date, so it has no year.
  EXPECT_EQ(ToJSON(got->missing),
            R"([{"mediaType":"movie","tmdbId":3,"title":"Third","year":2003,"overview":"","state":"available",)"
            R"("movieId":)" + std::to_string(elsewhere) + R"(},)"
            R"({"mediaType":"movie","tmdbId":2,"title":"Second","year":2003,"overview":"","state":"requestable",)"
            R"("watchlisted":true},)"
            R"({"mediaType":"movie","tmdbId":4,"title":"Undated","overview":"o4","posterPath":"/4.jpg",)"
            R"("state":"requestable"}])");

  // Until TMDB's record is stored the page has the library's films alone.
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(), "DELETE FROM tmdb_collections", {}));
  auto bare = libraryCollection(f_.ctx(), deps_, core::Logger(), ann, lib_, 77);
  ASSERT_TRUE(bare) << bare.error().message();
  // With the record deleted, the stored name returns and there is no parts list to derive missing
  // from.
  EXPECT_EQ(bare->name, "Stored");
  EXPECT_EQ(bare->total, 0);
  EXPECT_EQ(bare->movies.size(), 2u);
  EXPECT_TRUE(bare->missing.empty());
}

}  // namespace
}  // namespace pellucine::api
