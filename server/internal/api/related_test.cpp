/*
 * Tests relatedRows against a catalogue fixture holding one film library and one series library.
 * Related data is stored through related::StoreMovie and StoreShow at a fixed kNow, so it counts
 * as freshly fetched. Film and Series each add a title with a file, store its recommendations and
 * any collection, and return its library id. Rows calls relatedRows with no viewer, and IDs and
 * Items reduce results to "id:count" strings and card ids for compact comparisons. The cases cover
 * the three-card threshold, the cap of 20, titles whose file is missing, the collection row,
 * shows, queueing of due titles and the 404.
 */
#include "api/related.h"

#include <gtest/gtest.h>

#include "db/testing_fixture.h"
#include "related/refresher.h"
#include "related/similar.h"
#include "related/tags.h"
#include "support/fake_tmdb.h"
#include "tmdb/limiter.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;

const core::TimePoint kNow = db::ParseTime("2025-06-10T12:00:00.000Z");

class RelatedRowsTest : public ::testing::Test {
 protected:
  // deps_ is built from f_'s database, which works because f_ is declared before deps_ and so is
  // constructed first.
  RelatedRowsTest() : deps_(BrowseAreaQueries(f_.db())) {
    // The fake clock reads kNow, the same time the related data is stored with, so seeded titles
    // are not due.
    deps_.Clock = &clock_;
    films_ = f_.AddLibrary("movie", "Films", "/films").ID;
    series_ = f_.AddLibrary("tv", "Series", "/tv").ID;
  }
  // A film with a file (present or not) whose related data was fetched now:
  // TMDB recommends recs (TMDB ids) and puts it in collection.
  int64_t Film(int64_t tmdb_id, std::vector<int64_t> recs = {}, std::optional<tmdb::CollectionRef> collection = {},
               bool present = true) {
    auto id = f_.AddMovie(films_, tmdb_id, "Film " + std::to_string(tmdb_id)).ID;
    auto file = f_.AddFile(films_, "/films/" + std::to_string(tmdb_id) + ".mkv").ID;
    f_.MatchMovie(file, id);
    // A missing file keeps the film in the database and in others' recommendations, but it gets no
    // card.
    if (!present) f_.SetFileStatus(file, "missing");
    tmdb::Movie m;
    m.ID = tmdb_id;
    // recs hold TMDB ids, yet Similar and card ids are library ids, so storing maps one to the
    // other.
    for (auto r : recs) m.Recommendations.Results.push_back({r});
    m.Collection = std::move(collection);
    CatalogueFixture::Must(related::StoreMovie(f_.ctx(), f_.q(), id, &m, kNow));
    return id;
  }
  int64_t Series(int64_t tmdb_id, std::vector<int64_t> recs = {}) {
    auto id = f_.AddShow(series_, tmdb_id, "Show " + std::to_string(tmdb_id)).ID;
    auto file = f_.AddFile(series_, "/tv/" + std::to_string(tmdb_id) + ".mkv").ID;
    // Gives the show a season, an episode and a linked file, much as Film gives a film a matched
    // file.
    f_.LinkEpisode(f_.AddEpisode(f_.AddSeason(id, 1), 1).ID, file);
    tmdb::TVShow s;
    s.ID = tmdb_id;
    for (auto r : recs) s.Recommendations.Results.push_back({r});
    CatalogueFixture::Must(related::StoreShow(f_.ctx(), f_.q(), id, &s, kNow));
    return id;
  }
  std::vector<ScreenRow> Rows(std::string_view kind, int64_t id) {
    auto got = relatedRows(f_.ctx(), kind, id, deps_, std::nullopt);
    // A failure still fails the test but returns no rows, so later checks still run.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<ScreenRow>{};
  }
  static std::vector<std::string> IDs(const std::vector<ScreenRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id + ":" + std::to_string(r.items.size()));
    return out;
  }
  static std::vector<int64_t> Items(const ScreenRow& row) {
    std::vector<int64_t> out;
    for (const auto& c : row.items) out.push_back(c.id);
    return out;
  }

  CatalogueFixture f_;
  core::FakeClock clock_{kNow};
  BrowseDeps deps_;
  int64_t films_ = 0, series_ = 0;
};

TEST_F(RelatedRowsTest, MoreLikeThisNeedsThreeCardsAndHoldsTwenty) {
  struct Case {
    int similar;
    std::vector<std::string> rows;
  };
  // Cases share one fixture, so base moves on by 1000 each time to give every case unused TMDB
  // ids.
  int64_t base = 1000;
  // Zero or two similar titles give no row, three reach the threshold, and 25 are cut to 20.
  for (const auto& c : std::vector<Case>{{0, {}}, {2, {}}, {3, {"similar:3"}}, {25, {"similar:20"}}}) {
    std::vector<int64_t> recs;
    for (int i = 0; i < c.similar; ++i) recs.push_back(base + 1 + i);
    for (auto r : recs) Film(r);
    auto film = Film(base, recs);
    auto rows = Rows("movie", film);
    EXPECT_EQ(IDs(rows), c.rows) << c.similar;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].title, "More like this");
      EXPECT_EQ(rows[0].style, "poster");
      auto service = related::Movie(f_.ctx(), f_.q(), film, kNow).value().Similar;
      // Only the first items.size() entries of the service's list are compared, since the row
      // keeps at most 20 of them in that order.
      service.resize(rows[0].items.size());
      EXPECT_EQ(Items(rows[0]), service) << "the service's order";
    }
    base += 1000;
  }
}

TEST_F(RelatedRowsTest, ATitleGoneFromTheLibraryIsSkippedAndNotCounted) {
  auto gone = Film(2, {}, {}, false);
  auto a = Film(3), b = Film(4);
  auto film = Film(1, {2, 3, 4});
  // The missing film is still among the three stored similar titles, yet only two have cards, so
  // the row falls below three and is dropped.
  EXPECT_EQ(related::Movie(f_.ctx(), f_.q(), film, kNow).value().Similar.size(), 3u) << "the service still names it";
  EXPECT_TRUE(Rows("movie", film).empty());
  auto c = Film(5);
  // A fifth, present film brings the cards back to three, and the missing film is not among them.
  auto more = Film(6, {2, 3, 4, 5});
  auto rows = Rows("movie", more);
  ASSERT_EQ(IDs(rows), std::vector<std::string>{"similar:3"});
  for (auto id : Items(rows[0])) EXPECT_NE(id, gone);
  (void)a, (void)b, (void)c;
}

TEST_F(RelatedRowsTest, AFilmsCollectionComesFirstFromOneCard) {
  tmdb::CollectionRef saga{77, "Saga"};
  // The row holds only the other film of the collection, never the page's own title.
  auto sequel = Film(2, {}, saga);
  auto first = Film(1, {}, saga);
  auto rows = Rows("movie", first);
  ASSERT_EQ(IDs(rows), std::vector<std::string>{"collection:1"});
  EXPECT_EQ(rows[0].title, "Saga");
  EXPECT_EQ(rows[0].style, "poster");
  EXPECT_EQ(Items(rows[0]), std::vector<int64_t>{sequel});
}

TEST_F(RelatedRowsTest, AShowHasNoCollectionRow) {
  for (int64_t t : {11, 12, 13}) Series(t);
  auto show = Series(10, {11, 12, 13});
  EXPECT_EQ(IDs(Rows("show", show)), std::vector<std::string>{"similar:3"});
  // A show with no recommendations yields no rows at all.
  EXPECT_TRUE(Rows("show", Series(20)).empty());
}

TEST_F(RelatedRowsTest, ADueTitleIsQueuedOnceWithoutAskingTMDB) {
  testsupport::FakeTMDB fake;
  // A refresher wired to a fake TMDB server lets the test check both the queue and that no request
  // was made.
  auto refresher = related::New(related::RefresherQueries(f_.db()),
                                tmdb::NewWith("key", fake.BaseURL(), std::make_shared<tmdb::Limiter>(1e6, 1000), 1ms,
                                              nullptr),
                                core::Logger());
  deps_.Related = std::shared_ptr<related::Refresher>(std::move(refresher));
  auto never_fetched = f_.AddMovie(films_, 500, "Never fetched").ID;
  auto fresh = Film(501);
  // Asking twice for each title checks that the due one is queued only once and the fresh one not
  // at all.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Rows("movie", never_fetched).empty());
    EXPECT_TRUE(Rows("movie", fresh).empty());
  }
  // Asking for up to ten entries returns just the never-fetched movie.
  auto queued = deps_.Related->take(10);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "movie");
  EXPECT_EQ(queued[0].id, never_fetched);
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(RelatedRowsTest, AnUnknownTitleIsNotFound) {
  for (std::string kind : {"movie", "show"}) {
    // No movie or show in this fixture has id 999.
    auto got = relatedRows(f_.ctx(), kind, 999, deps_, std::nullopt);
    ASSERT_FALSE(got);
    const APIError* e = AsAPIError(got.error());
    ASSERT_NE(e, nullptr) << got.error().message();
    EXPECT_EQ(e->status, 404);
    EXPECT_EQ(e->detail, kind + " not found");
  }
}

}  // namespace
}  // namespace pellucine::api
