/*
 * Tests RequestQueries against a Household fixture that supplies users, two film libraries, and a
 * series with seasons, episodes and files. The tests cover request status changes and list
 * filters, problem reports that resolve only once, and what deleting a user or an integration does
 * to rows pointing at them. They also cover the TMDB look-ups across libraries and season
 * availability by date, and check through a plan recorder that the look-ups use the TMDB id
 * indexes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_household.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects row ids in list order so ElementsAre can compare them with the expected request ids.
std::vector<int64_t> IDs(const std::vector<GetRequestRow>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

// Creates an integration with placeholder connection details and returns its id; Must fails the
// test if creation fails.
int64_t AddIntegration(CatalogueFixture& f, std::string_view kind, std::string_view name) {
  return CatalogueFixture::Must(
             f.q().CreateIntegration(f.ctx(), kind, name, "http://app", "key", "token", "[]", "[]"))
      .ID;
}

// Creates five requests: ann's movie 99, bob's show 98, and ann's movies 97, 99 again and 96. Each
// then gets a different status, so the list filters below can be checked against all of them.
TEST(RequestQueries, StatusesListsAndCounts) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto movie = q.CreateRequest(ctx, h.ann, "movie", 99, "Wanted", 2020, std::string("/w.jpg"), "[]").value();
  EXPECT_EQ(movie.Status, "pending");
  EXPECT_EQ(movie.Seasons, "[]");
  auto tv = q.CreateRequest(ctx, h.bob, "tv", 98, "Series", std::nullopt, std::nullopt, "[1,2]").value();
  auto failed = q.CreateRequest(ctx, h.ann, "movie", 97, "Broken", std::nullopt, std::nullopt, "[]").value();
  auto cancelled = q.CreateRequest(ctx, h.ann, "movie", 99, "Wanted", 2020, std::nullopt, "[]").value();
  auto declined = q.CreateRequest(ctx, h.ann, "movie", 96, "No", std::nullopt, std::nullopt, "[]").value();
  int64_t radarr = AddIntegration(h.f, "radarr", "Radarr");

  // Carried out: the integration is kept from then on; a NULL note clears the note.
  ASSERT_TRUE(q.SetRequestStatus(ctx, "approved", std::nullopt, radarr, movie.ID));
  ASSERT_TRUE(q.SetRequestStatus(ctx, "failed", std::string("app down"), radarr, failed.ID));
  ASSERT_TRUE(q.SetRequestStatus(ctx, "cancelled", std::nullopt, std::nullopt, cancelled.ID));
  // DecideRequest leaves the status untouched, so declining takes this call plus the
  // SetRequestStatus that follows.
  ASSERT_TRUE(q.DecideRequest(ctx, h.admin, declined.ID));
  ASSERT_TRUE(q.SetRequestStatus(ctx, "declined", std::string("no"), std::nullopt, declined.ID));
  // No integration is passed this time, yet radarr stays stored, while the note becomes 'again'.
  ASSERT_TRUE(q.SetRequestStatus(ctx, "failed", std::string("again"), std::nullopt, movie.ID));
  auto m = q.GetRequest(ctx, movie.ID).value();
  EXPECT_EQ(m.IntegrationID, radarr);
  EXPECT_EQ(m.Note, "again");
  EXPECT_EQ(m.UserName, "ann");
  ASSERT_TRUE(q.SetRequestStatus(ctx, "failed", std::nullopt, std::nullopt, movie.ID));
  m = q.GetRequest(ctx, movie.ID).value();
  EXPECT_FALSE(m.Note.has_value());
  EXPECT_EQ(m.IntegrationID, radarr);

  // Deciding records who and when and never touches the status.
  ASSERT_TRUE(q.DecideRequest(ctx, h.admin, tv.ID));
  auto t = q.GetRequest(ctx, tv.ID).value();
  EXPECT_EQ(t.Status, "pending");
  EXPECT_EQ(t.DecidedBy, h.admin);
  EXPECT_TRUE(t.DecidedAt.has_value());
  ASSERT_TRUE(q.SetRequestSeasons(ctx, "[1,2,3]", tv.ID));
  EXPECT_EQ(q.GetRequest(ctx, tv.ID).value().Seasons, "[1,2,3]");

  // Open: pending, approved, failed, oldest first; cancelled only by id.
  EXPECT_THAT(IDs(CatalogueFixture::Must(q.ListOpenRequests(ctx))), ElementsAre(movie.ID, tv.ID, failed.ID));
  EXPECT_EQ(q.GetRequest(ctx, cancelled.ID).value().Status, "cancelled");
  // Both movie and cancelled have TMDB id 99, but only movie comes back. Asking for 'tv' with the
  // same id finds nothing, because the media type must match too.
  EXPECT_THAT(IDs(CatalogueFixture::Must(q.ListRequestsForMedia(ctx, "movie", 99))), ElementsAre(movie.ID));
  EXPECT_TRUE(CatalogueFixture::Must(q.ListRequestsForMedia(ctx, "tv", 99)).empty());
  // Returns ann's non-cancelled requests newest first (declined, failed, movie) and skips the
  // cancelled one.
  EXPECT_THAT(IDs(CatalogueFixture::Must(q.ListUserRequests(ctx, h.ann, 200))),
              ElementsAre(declined.ID, failed.ID, movie.ID));
  EXPECT_THAT(IDs(CatalogueFixture::Must(q.ListUserRequests(ctx, h.ann, 1))), ElementsAre(declined.ID));
  // Only tv is still pending; every other request was moved to another status.
  EXPECT_EQ(q.CountPendingRequests(ctx).value(), 1);
  EXPECT_TRUE(q.GetRequest(ctx, 9999).error().Is(kErrNoRows));
  EXPECT_FALSE(q.SetRequestStatus(ctx, "lost", std::nullopt, std::nullopt, tv.ID));  // not a status word
}

TEST(RequestQueries, ProblemReportsResolveOnce) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto p = q.CreateProblem(ctx, h.ann, "movie", h.film_a.ID, h.film_a_file.ID, "audio", "no sound", "aac").value();
  EXPECT_EQ(p.Status, "open");
  auto other = q.CreateProblem(ctx, h.bob, "episode", h.e1.ID, std::nullopt, "other", "", "").value();
  // p names a media file and other does not. The list gives the older report, p, first, with its
  // requester's name.
  auto open = q.ListOpenProblems(ctx).value();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].ID, p.ID);
  EXPECT_EQ(open[0].UserName, "ann");
  EXPECT_EQ(open[0].MediaFileID, h.film_a_file.ID);
  EXPECT_EQ(q.CountOpenProblems(ctx).value(), 2);
  // The first resolve changes one row; repeating it, or naming an unknown id, changes none.
  EXPECT_EQ(q.ResolveProblem(ctx, h.admin, p.ID).value(), 1);
  EXPECT_EQ(q.ResolveProblem(ctx, h.admin, p.ID).value(), 0);
  EXPECT_EQ(q.ResolveProblem(ctx, h.admin, 9999).value(), 0);
  EXPECT_EQ(q.CountOpenProblems(ctx).value(), 1);
  EXPECT_EQ(q.ListOpenProblems(ctx).value().at(0).ID, other.ID);
  // 'smell' is not an accepted kind, so creating the report fails.
  EXPECT_FALSE(q.CreateProblem(ctx, h.ann, "movie", 1, std::nullopt, "smell", "", ""));
}

// Deleting a user removes their requests and problem reports. Deleting a decider or resolver only
// blanks the reference and keeps the time. Deleting an integration blanks integration_id but
// leaves the request's status.
TEST(RequestQueries, DeletingPeopleAndIntegrations) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  int64_t sonarr = AddIntegration(h.f, "sonarr", "Sonarr");
  auto mine = q.CreateRequest(ctx, h.ann, "tv", 21, "Show", std::nullopt, std::nullopt, "[1]").value();
  auto bobs = q.CreateRequest(ctx, h.bob, "tv", 22, "Other", std::nullopt, std::nullopt, "[1]").value();
  ASSERT_TRUE(q.DecideRequest(ctx, h.admin, bobs.ID));
  ASSERT_TRUE(q.SetRequestStatus(ctx, "approved", std::nullopt, sonarr, bobs.ID));
  ASSERT_TRUE(q.CreateProblem(ctx, h.ann, "movie", h.film_a.ID, std::nullopt, "video", "", ""));
  auto report = q.CreateProblem(ctx, h.bob, "movie", h.film_a.ID, std::nullopt, "video", "", "").value();
  ASSERT_EQ(q.ResolveProblem(ctx, h.admin, report.ID).value(), 1);

  ASSERT_TRUE(q.DeleteUser(ctx, h.ann));
  EXPECT_TRUE(q.GetRequest(ctx, mine.ID).error().Is(kErrNoRows));
  // ann's report was the only open one, because bob's was resolved, so removing hers leaves none.
  EXPECT_EQ(q.CountOpenProblems(ctx).value(), 0);
  ASSERT_TRUE(q.DeleteUser(ctx, h.admin));
  auto b = q.GetRequest(ctx, bobs.ID).value();
  EXPECT_FALSE(b.DecidedBy.has_value());
  EXPECT_TRUE(b.DecidedAt.has_value());
  // Resolved reports are not in ListOpenProblems, so resolved_by is read with raw SQL.
  auto resolved_by = CatalogueFixture::Must(
      One<std::optional<int64_t>>(h.f.db(), ctx, "SELECT resolved_by FROM problems WHERE id = ?", {report.ID}));
  EXPECT_FALSE(resolved_by.has_value());

  ASSERT_TRUE(q.DeleteIntegration(ctx, sonarr));
  ASSERT_TRUE(q.DeleteIntegration(ctx, sonarr));  // absent: no error
  auto open = q.ListOpenRequests(ctx).value();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].ID, bobs.ID);
  EXPECT_FALSE(open[0].IntegrationID.has_value());
  EXPECT_EQ(open[0].Status, "approved");
}

TEST(RequestQueries, LibraryLookUpsByTMDB) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  // The film stands in two libraries: the lower movie id wins.
  auto m = q.GetLibraryMovieByTMDB(ctx, 11).value();
  EXPECT_EQ(m.ID, std::min(h.film_a.ID, h.film_b.ID));
  EXPECT_EQ(m.LibraryID, h.films_a.ID);
  // Each copy of the film has one present file, so both count.
  EXPECT_EQ(q.CountPresentMovieFilesByTMDB(ctx, 11).value(), 2);
  // Every file missing: not found, and nothing counts.
  EXPECT_TRUE(q.GetLibraryMovieByTMDB(ctx, 12).error().Is(kErrNoRows));
  EXPECT_EQ(q.CountPresentMovieFilesByTMDB(ctx, 12).value(), 0);
  auto s = q.GetLibraryShowByTMDB(ctx, 21).value();
  EXPECT_EQ(s.ID, h.show.ID);
  EXPECT_EQ(s.LibraryID, h.series.ID);
  EXPECT_TRUE(q.GetLibraryShowByTMDB(ctx, 22).error().Is(kErrNoRows));

  // A file for the file-named episode: it still never counts as available.
  h.f.LinkEpisode(h.named.ID, h.File(h.series.ID, "/series/Show/S01E09.mkv").ID);
  using Row = std::tuple<int64_t, int64_t, int64_t>;  // number, available, aired
  struct Case {
    std::string name;
    std::optional<std::string> date;
    std::vector<Row> want;
  };
  // Season 1: episode one aired 2024-01-01, two has an air date of '' (counts
  // as aired), three airs 2024-03-01; season 2's only episode has no date.
  for (const auto& tc : std::vector<Case>{
           {"february", "2024-02-01", {{1, 3, 2}, {2, 0, 0}}},
           {"march", "2024-03-01", {{1, 3, 3}, {2, 0, 0}}},
           {"no date", std::nullopt, {{1, 3, 0}, {2, 0, 0}}},
       }) {
    SCOPED_TRACE(tc.name);
    std::vector<Row> got;
    // The cutoff is inclusive: on 2024-03-01 the third episode counts, which takes season 1 from 2
    // to 3 aired. Season 2's undated episode never counts, and available stays 3 whatever the
    // date.
    for (const auto& r : CatalogueFixture::Must(q.ListSeasonAvailabilityByTMDB(ctx, tc.date, 21)))
      got.emplace_back(r.Number, r.AvailableCount, r.AiredCount);
    // Seasons come back in no set order, so rows are sorted by season number first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, tc.want);
  }
  // An unknown show yields an empty list, not an error.
  EXPECT_TRUE(CatalogueFixture::Must(q.ListSeasonAvailabilityByTMDB(ctx, std::string("2024-02-01"), 22)).empty());

  // At most three of the show's present files.
  EXPECT_EQ(CatalogueFixture::Must(q.ListShowFilePaths(ctx, h.show.ID)).size(), 3u);
  // Three more episodes with their own files give the show more than three present paths, so only
  // the limit keeps the result at three.
  for (int i = 2; i <= 4; ++i) {
    auto e = h.f.AddEpisode(h.s2, i);
    h.f.LinkEpisode(e.ID, h.File(h.series.ID, "/series/Show/S02E0" + std::to_string(i) + ".mkv").ID);
  }
  auto paths = CatalogueFixture::Must(q.ListShowFilePaths(ctx, h.show.ID));
  EXPECT_EQ(paths.size(), 3u);
  std::sort(paths.begin(), paths.end());
  // After sorting, std::unique returns end only when no two paths are equal, which shows the paths
  // are distinct.
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
}

// The recorder captures one plan per call, in call order. '(tmdb_id=?)' in each plan shows the
// TMDB index serving the equality look-up.
TEST(RequestQueries, LookUpsUseTheTMDBIndexes) {
  Household h;
  PlanRecorder rec(h.f.db().path());
  RequestQueries q(rec);
  auto& ctx = h.f.ctx();
  ASSERT_TRUE(q.CountPresentMovieFilesByTMDB(ctx, 11));
  ASSERT_TRUE(q.GetLibraryMovieByTMDB(ctx, 11));
  ASSERT_TRUE(q.GetLibraryShowByTMDB(ctx, 21));
  ASSERT_TRUE(q.ListSeasonAvailabilityByTMDB(ctx, std::nullopt, 21));
  auto plans = rec.Plans();
  ASSERT_EQ(plans.size(), 4u);
  EXPECT_THAT(plans[0], HasSubstr("movies_tmdb_idx (tmdb_id=?)"));
  EXPECT_THAT(plans[1], HasSubstr("movies_tmdb_idx (tmdb_id=?)"));
  EXPECT_THAT(plans[2], HasSubstr("shows_tmdb_idx (tmdb_id=?)"));
  EXPECT_THAT(plans[3], HasSubstr("shows_tmdb_idx (tmdb_id=?)"));
}

}  // namespace
}  // namespace pellucine::db
