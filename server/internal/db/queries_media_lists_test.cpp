/*
 * Tests the media list queries against a seeded catalogue: list create, read, update and delete;
 * visibility and per-owner counts; due-list selection with its cap and ordering; fetch and failure
 * bookkeeping; entry rules and what survives deleting a user; and entries paired with library
 * titles as rank rows, counts and cards. Most tests build a World, whose constructor seeds
 * libraries, films, shows, files and lists in one fixed order, so the ids compared later follow
 * from that order. The last two tests reopen the same database through a testing::Recorder and
 * check the plan of the statement each query method sends last.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "db/testing_fixture.h"
#include "db/testing_recorder.h"

namespace pellucine::db {
namespace {

using Fixture = CatalogueFixture;

// Runs a raw statement through Exec on the fixture's database and passes the result to
// Fixture::Must under the label "sql"; the tests use it for columns the query methods don't set,
// such as imdb_id, remove_watched and updated_at.
void Sql(Fixture& f, std::string_view sql, Args args = {}) { Fixture::Must(Exec(f.db(), f.ctx(), sql, args), "sql"); }

// A nullopt owner makes a household list; CreatedBy always mirrors the owner, so a household list
// made by a user (as in EntriesAndAccountDeletion) has to set CreatedBy afterwards.
CreateMediaListParams ListParams(std::string_view name, std::optional<int64_t> owner, std::string_view kind = "tmdb") {
  CreateMediaListParams p;
  p.OwnerID = owner;
  p.CreatedBy = owner;
  p.Screen = "home";
  p.Name = std::string(name);
  p.SourceKind = std::string(kind);
  p.Params = "{}";
  p.MediaType = "all";
  p.EntryLimit = 50;
  return p;
}

// A nullopt tmdb_id gives an entry without a TMDB id, which the pairing queries skip.
InsertMediaListEntryParams EntryParams(int64_t list_id, int64_t rank, std::string_view type,
                                       std::optional<int64_t> tmdb_id, std::string_view title = "") {
  InsertMediaListEntryParams p;
  p.ListID = list_id;
  p.Rank = rank;
  p.MediaType = std::string(type);
  p.TmdbID = tmdb_id;
  p.Title = std::string(title);
  return p;
}

// One catalogue and a few lists over it:
// - film 603 in two film libraries: in the first with two present files
//   (1080p, and 2160p HDR) and a missing 4320p one that arrived earliest; in
//   the second with one present file of no known height;
// - film 604 whose only file is missing; films 603 and 604 carry IMDb ids;
// - show 1399 in the series library only, whose one file covers episodes 1
//   and 2 of season 1; show 1400 with a file in season 0 only; show 1401
//   whose only file is missing;
// - a household list fetched from outside holding films 603, 604, a title
//   without TMDB id, shows 1399 and 1401 and film 999 (nowhere in the
//   library); Ann's watchlist saving film 603 after it arrived; an empty list.
struct World {
  // Every id the tests compare is created through this fixture, in the order the constructor below
  // runs.
  Fixture f;
  Library films1, films2, series;
  Movie matrix1, matrix2, other;
  Show got, specials, gone;
  MediaFile f1080, f2160, f4320, copy2, episodes12;
  // Stays 0 until the constructor adds the user.
  int64_t ann = 0;
  MediaList fetched, watchlist, empty;

  // Only the size, arrival time, height and HDR tag differ between the files here; everything else
  // comes from Fixture::FileParams.
  MediaFile File(int64_t library, std::string path, int64_t size, std::string added_at,
                 std::optional<int64_t> height = std::nullopt, std::string hdr = "") {
    auto p = Fixture::FileParams(library, path);
    p.Size = size;
    p.AddedAt = std::move(added_at);
    p.Height = height;
    p.Hdr = std::move(hdr);
    return f.AddFile(p);
  }
  // Marks one file missing through the same query the library code uses, so later counts see it as
  // not present.
  void Missing(const MediaFile& file) { Fixture::Must(f.q().MarkMediaFilesMissing(f.ctx(), {file.ID}), "missing"); }

  World() {
    films1 = f.AddLibrary("movie", "Films", "/m/a");
    films2 = f.AddLibrary("movie", "More films", "/m/b");
    series = f.AddLibrary("tv", "Series", "/m/tv");

    matrix1 = f.AddMovie(films1.ID, 603, "The Matrix", 1999);
    f1080 = File(films1.ID, "/m/a/Matrix.1080p.mkv", 1000, "2024-01-02T00:00:00.000Z", 1080);
    f2160 = File(films1.ID, "/m/a/Matrix.2160p.mkv", 3000, "2024-03-01T00:00:00.000Z", 2160, "hdr10");
    f4320 = File(films1.ID, "/m/a/Matrix.4320p.mkv", 9000, "2023-12-01T00:00:00.000Z", 4320);
    // The missing 4320p file is matched like the others before it is marked missing, so the tests
    // see a matched file being ignored even though its 2023-12-01 arrival is the earliest.
    for (const auto& file : {f1080, f2160, f4320}) f.MatchMovie(file.ID, matrix1.ID);
    Missing(f4320);
    // Same TMDB id 603 in the second film library: a separate film row, which is why the rank and
    // TMDB queries return two rows for 603.
    matrix2 = f.AddMovie(films2.ID, 603, "The Matrix", 1999);
    copy2 = File(films2.ID, "/m/b/Matrix.mkv", 500, "2024-02-01T00:00:00.000Z");
    f.MatchMovie(copy2.ID, matrix2.ID);
    other = f.AddMovie(films2.ID, 604, "Gone Film");
    auto lost = File(films2.ID, "/m/b/Gone.mkv", 100, "2024-01-01T00:00:00.000Z");
    f.MatchMovie(lost.ID, other.ID);
    Missing(lost);
    // Matches by TMDB id, so both rows for 603 get the same IMDb id and ListMoviesByIMDb returns
    // two rows for it.
    Sql(f, "UPDATE movies SET imdb_id = 'tt0133093' WHERE tmdb_id = 603");
    Sql(f, "UPDATE movies SET imdb_id = 'tt0000604' WHERE tmdb_id = 604");

    got = f.AddShow(series.ID, 1399, "Thrones");
    auto s1 = f.AddSeason(got.ID, 1);
    // One file covering two episodes lets the show cards count two episodes while adding the 700
    // bytes only once.
    episodes12 = File(series.ID, "/m/tv/Thrones/S01E01-E02.mkv", 700, "2024-04-01T00:00:00.000Z", 720);
    f.LinkEpisode(f.AddEpisode(s1, 1).ID, episodes12.ID);
    f.LinkEpisode(f.AddEpisode(s1, 2).ID, episodes12.ID);
    specials = f.AddShow(series.ID, 1400, "Specials only");
    // Season 0 holds the specials; ShowCards expects it to count for episodes but not as a season.
    auto s0 = f.AddSeason(specials.ID, 0);
    f.LinkEpisode(f.AddEpisode(s0, 1).ID,
                  File(series.ID, "/m/tv/Specials/S00E01.mkv", 50, "2024-05-01T00:00:00.000Z").ID);
    gone = f.AddShow(series.ID, 1401, "Gone show");
    auto gs1 = f.AddSeason(gone.ID, 1);
    auto gone_file = File(series.ID, "/m/tv/Gone/S01E01.mkv", 60, "2024-05-01T00:00:00.000Z");
    f.LinkEpisode(f.AddEpisode(gs1, 1).ID, gone_file.ID);
    Missing(gone_file);

    ann = f.AddUser("ann");
    auto q = f.q();
    // Household list (no owner) standing for a fetched chart.
    fetched = Fixture::Must(q.CreateMediaList(f.ctx(), ListParams("Charts", std::nullopt)), "list");
    int64_t rank = 0;
    // ++rank starts at 1, so the entries get ranks 1..6 in this order: 603 is rank 1, 1399 is rank
    // 4 and 999 is rank 6; the Ranks test relies on these numbers.
    for (auto [type, id] : std::vector<std::pair<const char*, std::optional<int64_t>>>{
             {"movie", 603}, {"movie", 604}, {"movie", std::nullopt}, {"tv", 1399}, {"tv", 1401}, {"movie", 999}}) {
      Fixture::Must(q.InsertMediaListEntry(f.ctx(), EntryParams(fetched.ID, ++rank, type, id, "t")), "entry");
    }
    watchlist = Fixture::Must(q.CreateMediaList(f.ctx(), ListParams("Watchlist", ann, "watchlist")), "watchlist");
    // Raw SQL so this entry gets a fixed added_at; the test reads it back as SavedAt and as the
    // watchlist entry's AddedAt.
    Sql(f,
        "INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, added_at) "
        "VALUES (?, 0, 'movie', 603, 'The Matrix', '2024-06-01T00:00:00.000Z')",
        {watchlist.ID});
    empty = Fixture::Must(q.CreateMediaList(f.ctx(), ListParams("Empty", ann)), "empty list");
  }
};

// ---------------------------------------------------------------- lists

TEST(MediaListQueries, CreateReadUpdateDelete) {
  // Builds the full World only to have lists and entries to delete at the end.
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  auto p = ListParams("Popular", w.ann);
  p.Screen = "library-4";
  p.MediaType = "movie";
  p.Params = R"({"chart":"popular"})";
  p.SourceUrl = "https://example.invalid/popular";
  p.NextFetchAt = "2026-01-02T00:00:00.000Z";
  auto made = *q.CreateMediaList(ctx, p);
  EXPECT_EQ(made.OwnerID, w.ann);
  EXPECT_EQ(made.Screen, "library-4");
  EXPECT_EQ(made.Failures, 0);
  EXPECT_FALSE(made.Error);
  EXPECT_EQ(made.RemoveWatched, 0);
  // 24 characters is the length of the millisecond UTC form used throughout, e.g.
  // "2024-01-02T00:00:00.000Z".
  EXPECT_EQ(made.CreatedAt.size(), 24u);
  EXPECT_EQ(q.GetMediaList(ctx, made.ID)->Params, R"({"chart":"popular"})");
  // An unknown id surfaces as a kErrNoRows error rather than an empty value.
  EXPECT_TRUE(q.GetMediaList(ctx, 9999).error().Is(kErrNoRows));

  // A watchlist-only column, as the watchlists set it, survives a change.
  Sql(w.f, "UPDATE media_lists SET remove_watched = 1, updated_at = 'old' WHERE id = ?", {made.ID});
  // The update covers name, kind, params, limit, owner, URL and next fetch only; the checks below
  // confirm screen, media type, remove_watched and created_by keep their stored values while
  // updated_at is refreshed.
  UpdateMediaListParams u{.Name = "Top",
                          .SourceKind = "mdblist",
                          .Params = "{}",
                          .EntryLimit = 20,
                          .OwnerID = std::nullopt,
                          .SourceUrl = "https://example.invalid/top",
                          .NextFetchAt = std::nullopt,
                          .ID = made.ID};
  auto changed = *q.UpdateMediaList(ctx, u);
  EXPECT_EQ(changed.Name, "Top");
  EXPECT_EQ(changed.SourceKind, "mdblist");
  EXPECT_FALSE(changed.OwnerID);
  EXPECT_FALSE(changed.NextFetchAt);
  EXPECT_EQ(changed.Screen, "library-4");
  EXPECT_EQ(changed.MediaType, "movie");
  EXPECT_EQ(changed.RemoveWatched, 1);
  EXPECT_EQ(changed.CreatedBy, w.ann);
  EXPECT_NE(changed.UpdatedAt, "old");
  // Updating an id that doesn't exist fails with kErrNoRows instead of silently touching nothing.
  u.ID = 9999;
  EXPECT_TRUE(q.UpdateMediaList(ctx, u).error().Is(kErrNoRows));

  // Deleting a list takes its entries along.
  EXPECT_EQ(*q.DeleteMediaList(ctx, w.fetched.ID), 1);
  EXPECT_EQ(*q.DeleteMediaList(ctx, w.fetched.ID), 0);
  EXPECT_TRUE(q.ListMediaListEntries(ctx, w.fetched.ID)->empty());
  // Counts straight in the table, so entries left behind but hidden by the list query would still
  // fail the test.
  EXPECT_EQ(*One<int64_t>(w.f.db(), ctx, "SELECT count(*) FROM media_list_entries WHERE list_id = ?", {w.fetched.ID}),
            0);
}

TEST(MediaListQueries, VisibleListsAndCounts) {
  // Uses a bare fixture so list ids start from the six lists created below, in the listed order.
  Fixture f;
  auto q = f.q();
  const auto& ctx = f.ctx();
  auto viewer = f.AddUser("viewer");
  auto other = f.AddUser("other");
  std::map<std::string, int64_t> id;
  // Created in this order, so the "old" lists have lower ids than the "new" ones.
  for (auto [name, owner, kind] : std::vector<std::tuple<const char*, std::optional<int64_t>, const char*>>{
           {"household old", std::nullopt, "tmdb"},
           {"own old", viewer, "tmdb"},
           {"someone else's", other, "import"},
           {"own watchlist", viewer, "watchlist"},
           {"own new", viewer, "mdblist"},
           {"household new", std::nullopt, "library"}}) {
    id[name] = Fixture::Must(q.CreateMediaList(ctx, ListParams(name, owner, kind))).ID;
  }
  auto names = [](const std::vector<MediaList>& v) {
    std::vector<std::string> out;
    for (const auto& l : v) out.push_back(l.Name);
    return out;
  };
  // The viewer's own lists (watchlist included) come first, newest id first, then household lists,
  // newest first; "household new" has the highest id yet follows every owned list, and the other
  // user's list never appears.
  EXPECT_EQ(names(*q.ListVisibleMediaLists(ctx, viewer)),
            (std::vector<std::string>{"own new", "own watchlist", "own old", "household new", "household old"}));
  // With no viewer only household lists are visible.
  EXPECT_EQ(names(*q.ListVisibleMediaLists(ctx, std::nullopt)),
            (std::vector<std::string>{"household new", "household old"}));
  EXPECT_EQ(names(*q.ListHouseholdMediaLists(ctx)), (std::vector<std::string>{"household new", "household old"}));

  // Watchlists count towards neither limit; household lists towards nobody's.
  for (int i = 0; i < 23; ++i) Fixture::Must(q.CreateMediaList(ctx, ListParams("more", viewer)));
  for (int i = 0; i < 2; ++i) Fixture::Must(q.CreateMediaList(ctx, ListParams("w", viewer, "watchlist")));
  EXPECT_EQ(*q.CountOwnedMediaLists(ctx, viewer), 25);
  EXPECT_EQ(*q.CountOwnedMediaLists(ctx, other), 1);
  EXPECT_EQ(*q.CountOwnedMediaLists(ctx, std::nullopt), 0);
  // 6 + 23 + 2 = 31 lists exist, and leaving out the 3 watchlists gives 28.
  EXPECT_EQ(*q.CountMediaLists(ctx), 28);
}

TEST(MediaListQueries, DueLists) {
  Fixture f;
  auto q = f.q();
  const auto& ctx = f.ctx();
  const std::string now = "2026-03-01T12:00:00.000Z", since = "2026-02-15T12:00:00.000Z";
  // Household list with the given kind, next fetch time and wanted time; a nullopt leaves that
  // column unset.
  auto add = [&](std::string name, std::string kind, std::optional<std::string> next,
                 std::optional<std::string> wanted) {
    auto p = ListParams(name, std::nullopt, kind);
    p.NextFetchAt = std::move(next);
    p.WantedAt = std::move(wanted);
    return Fixture::Must(q.CreateMediaList(ctx, p)).ID;
  };
  // 150 due lists, the later ones due earlier; two at the same instant.
  std::vector<int64_t> due;
  // Kinds alternate import (even i) and tmdb (odd i). The next fetch falls an hour earlier per
  // list: i=0 gives 02-28T23:00, i=23 gives 02-28T00:00, i=24 gives 02-27T23:00 and i=149 gives
  // 02-22T18:00. Every one is before now, and the shared wanted time of 02-20 is after since.
  for (int i = 0; i < 150; ++i) {
    due.push_back(add("due", i % 2 ? "tmdb" : "import",
                      fmt::format("2026-02-{:02}T{:02}:00:00.000Z", 28 - i / 24, 23 - i % 24),
                      "2026-02-20T00:00:00.000Z"));
  }
  // Same instant as due[0] but created later, so it has a higher id and should follow due[0].
  auto twin = add("twin", "tmdb", "2026-02-28T23:00:00.000Z", "2026-03-01T00:00:00.000Z");  // same as due[0]
  // Never due: no next fetch; never wanted; wanted too long ago; not yet;
  // a kind not asked for; wanted exactly at the cut-off is still due.
  add("library", "library", std::nullopt, now);
  add("unwanted", "tmdb", "2020-01-01T00:00:00.000Z", std::nullopt);
  add("forgotten", "tmdb", "2020-01-01T00:00:00.000Z", "2026-02-15T11:59:59.999Z");
  add("later", "tmdb", "2026-03-01T12:00:00.001Z", now);
  add("mdb", "mdblist", "2020-01-01T00:00:00.000Z", now);
  // Next fetch exactly at now and wanted exactly at since: both bounds are inclusive, so it counts
  // as due.
  auto edge = add("edge", "tmdb", now, since);

  const std::vector<std::string> kinds{"tmdb", "import"};
  // An empty kind list selects nothing, whatever is due.
  EXPECT_TRUE(q.ListDueMediaLists(ctx, now, since, {})->empty());
  auto got = *q.ListDueMediaLists(ctx, now, since, kinds);
  // 152 lists are due (150, the twin and edge), yet only 100 come back: the query caps one pass at
  // 100.
  ASSERT_EQ(got.size(), 100u);
  // Earliest next fetch first: lists added last are due first.
  std::vector<std::pair<std::string, int64_t>> want;
  // The expected order is (next fetch, id) over the same stored values; after sorting, the first
  // 100 run from due[149] up through due[0] and twin, while edge, due latest at now, falls beyond
  // the cap.
  for (auto id : due) want.emplace_back(*Fixture::Must(q.GetMediaList(ctx, id)).NextFetchAt, id);
  want.emplace_back("2026-02-28T23:00:00.000Z", twin);
  want.emplace_back(now, edge);
  std::sort(want.begin(), want.end());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].ID, want[i].second) << i;
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const MediaList& a, const MediaList& b) {
    return std::tie(*a.NextFetchAt, a.ID) < std::tie(*b.NextFetchAt, b.ID);
  }));
  // The twins come in id order, and the rest wait for the next pass.
  auto all = *q.ListDueMediaLists(ctx, "2026-03-02T00:00:00.000Z", since, kinds);
  EXPECT_EQ(all.size(), 100u);
  auto ids = [&](std::vector<std::string> k) {
    std::vector<int64_t> out;
    auto lists = Fixture::Must(q.ListDueMediaLists(ctx, now, since, k));
    for (const auto& l : lists) out.push_back(l.ID);
    return out;
  };
  // With the 150 taken out of the running, only twin (02-28T23:00) and edge (now) remain, in time
  // order.
  Sql(f, "UPDATE media_lists SET next_fetch_at = NULL WHERE name = 'due'");
  EXPECT_EQ(ids(kinds), (std::vector<int64_t>{twin, edge}));
  // The one mdblist list is due once that kind is asked for; the library-kind list, having no next
  // fetch, stays out.
  EXPECT_EQ(ids({"mdblist"}).size(), 1u);
  // Now edge and twin share an instant, and the lower id (twin, created first) comes first.
  Sql(f, "UPDATE media_lists SET next_fetch_at = '2026-02-28T23:00:00.000Z' WHERE id = ?", {edge});
  EXPECT_EQ(ids({"tmdb"}), (std::vector<int64_t>{twin, edge}));
}

TEST(MediaListQueries, FetchBookkeepingAndWanted) {
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  const auto id = w.fetched.ID;
  // Arguments are fetched time, next fetch time and source URL, then the list id, as the checks
  // below read them back.
  ASSERT_TRUE(q.SetMediaListFetched(ctx, "2026-01-01T00:00:00.000Z", "2026-01-02T00:00:00.000Z",
                                    "https://example.invalid/a", id));
  // Marks updated_at so the checks can show neither fetch nor failure bookkeeping touches it.
  Sql(w.f, "UPDATE media_lists SET updated_at = 'mark' WHERE id = ?", {id});
  // Each pass n records an error at 2026-01-0(n+1) midnight with n failures and a retry at 06:00
  // that day, so the third pass leaves 3 failures, an error at 01-04 and a retry at 01-04T06:00.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(q.SetMediaListFailed(ctx, "Couldn't fetch the list", fmt::format("2026-01-0{}T00:00:00.000Z", n + 1),
                                     n, fmt::format("2026-01-0{}T06:00:00.000Z", n + 1), id));
  }
  auto failed = *q.GetMediaList(ctx, id);
  EXPECT_EQ(failed.Failures, 3);
  EXPECT_EQ(failed.Error, "Couldn't fetch the list");
  EXPECT_EQ(failed.ErrorAt, "2026-01-04T00:00:00.000Z");
  EXPECT_EQ(failed.NextFetchAt, "2026-01-04T06:00:00.000Z");
  EXPECT_EQ(failed.FetchedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(failed.SourceUrl, "https://example.invalid/a");
  EXPECT_EQ(failed.UpdatedAt, "mark");
  // Failures leave the previously fetched entries in place; all 6 are still there.
  EXPECT_EQ(q.ListMediaListEntries(ctx, id)->size(), 6u);
  // A failure without a retry time stops the refresh.
  ASSERT_TRUE(q.SetMediaListFailed(ctx, "x", "2026-01-05T00:00:00.000Z", 4, std::nullopt, id));
  EXPECT_FALSE(q.GetMediaList(ctx, id)->NextFetchAt);

  // A success clears the failure count, error and error time, and replaces the fetch time, retry
  // time and URL.
  ASSERT_TRUE(q.SetMediaListFetched(ctx, "2026-01-06T00:00:00.000Z", "2026-01-07T00:00:00.000Z",
                                    "https://example.invalid/b", id));
  auto good = *q.GetMediaList(ctx, id);
  EXPECT_EQ(good.Failures, 0);
  EXPECT_FALSE(good.Error);
  EXPECT_FALSE(good.ErrorAt);
  EXPECT_EQ(good.FetchedAt, "2026-01-06T00:00:00.000Z");
  EXPECT_EQ(good.NextFetchAt, "2026-01-07T00:00:00.000Z");
  EXPECT_EQ(good.SourceUrl, "https://example.invalid/b");
  EXPECT_EQ(good.UpdatedAt, "mark");

  // Only the listed ids get the wanted time; an empty id list is accepted and changes nothing, so
  // the 01-09 call leaves every list as it was.
  ASSERT_TRUE(q.SetMediaListsWanted(ctx, "2026-01-08T00:00:00.000Z", {w.fetched.ID, w.empty.ID}));
  ASSERT_TRUE(q.SetMediaListsWanted(ctx, "2026-01-09T00:00:00.000Z", {}));
  EXPECT_EQ(q.GetMediaList(ctx, w.fetched.ID)->WantedAt, "2026-01-08T00:00:00.000Z");
  EXPECT_EQ(q.GetMediaList(ctx, w.empty.ID)->WantedAt, "2026-01-08T00:00:00.000Z");
  EXPECT_FALSE(q.GetMediaList(ctx, w.watchlist.ID)->WantedAt);
}

TEST(MediaListQueries, EntriesAndAccountDeletion) {
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  // Entries come back in rank order: index 0 is rank 1 (film 603) and index 2 is rank 3, the entry
  // without a TMDB id.
  auto entries = *q.ListMediaListEntries(ctx, w.fetched.ID);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].TmdbID, 603);
  EXPECT_FALSE(entries[2].TmdbID);
  // Entries inserted through InsertMediaListEntry have no added_at; only the watchlist entry,
  // written with raw SQL, carries one.
  EXPECT_FALSE(entries[0].AddedAt);
  EXPECT_EQ(q.ListMediaListEntries(ctx, w.watchlist.ID)->at(0).AddedAt, "2024-06-01T00:00:00.000Z");

  // A rank is used once; a fetched list may hold a title twice.
  EXPECT_FALSE(q.InsertMediaListEntry(ctx, EntryParams(w.fetched.ID, 1, "movie", 700)));
  // The same TMDB id under an unused rank is accepted.
  EXPECT_TRUE(q.InsertMediaListEntry(ctx, EntryParams(w.fetched.ID, 7, "movie", 603)));
  // The media type, the list id and the owner id are all checked by the database: an unknown type,
  // list or user makes the write fail.
  EXPECT_FALSE(q.InsertMediaListEntry(ctx, EntryParams(w.fetched.ID, 8, "music", 603)));
  EXPECT_FALSE(q.InsertMediaListEntry(ctx, EntryParams(9999, 1, "movie", 603)));
  auto bad = ListParams("bad", std::nullopt);
  bad.MediaType = "music";
  EXPECT_FALSE(q.CreateMediaList(ctx, bad));
  EXPECT_FALSE(q.CreateMediaList(ctx, ListParams("nobody's", 9999)));
  ASSERT_TRUE(q.DeleteMediaListEntries(ctx, w.fetched.ID));
  EXPECT_TRUE(q.ListMediaListEntries(ctx, w.fetched.ID)->empty());

  // Ann made a household list and owns two: deleting her keeps the first
  // without a maker and takes her own lists with their entries.
  auto shared = ListParams("shared", std::nullopt);
  shared.CreatedBy = w.ann;
  auto household = *q.CreateMediaList(ctx, shared);
  // Deletes the user with raw SQL, so what follows is the database's own reaction to the delete,
  // not any query method's.
  Sql(w.f, "DELETE FROM users WHERE id = ?", {w.ann});
  auto kept = *q.GetMediaList(ctx, household.ID);
  EXPECT_FALSE(kept.CreatedBy);
  EXPECT_TRUE(q.GetMediaList(ctx, w.watchlist.ID).error().Is(kErrNoRows));
  EXPECT_TRUE(q.GetMediaList(ctx, w.empty.ID).error().Is(kErrNoRows));
  EXPECT_TRUE(q.ListMediaListEntries(ctx, w.watchlist.ID)->empty());
}

TEST(MediaListQueries, RowLayouts) {
  // Row layouts are stored as per-user preferences under the key "rows.home".
  Fixture f;
  auto q = f.q();
  const auto& ctx = f.ctx();
  auto ann = f.AddUser("ann");
  auto bob = f.AddUser("bob");
  EXPECT_TRUE(q.GetUserPreference(ctx, ann, "rows.home").error().Is(kErrNoRows));
  ASSERT_TRUE(q.UpsertUserPreference(ctx, ann, "rows.home", R"(["continue"])"));
  ASSERT_TRUE(q.UpsertUserPreference(ctx, bob, "rows.home", "[]"));
  EXPECT_EQ(*q.GetUserPreference(ctx, ann, "rows.home"), R"(["continue"])");
  // The count is across users: Ann's and Bob's values under the same key.
  EXPECT_EQ(*q.CountUserPreferencesByKey(ctx, "rows.home"), 2);
  ASSERT_TRUE(q.DeleteUserPreference(ctx, ann, "rows.home"));
  // The second delete has nothing left to remove and still succeeds.
  ASSERT_TRUE(q.DeleteUserPreference(ctx, ann, "rows.home"));  // nothing left: no error
  EXPECT_TRUE(q.GetUserPreference(ctx, ann, "rows.home").error().Is(kErrNoRows));
  EXPECT_EQ(*q.GetUserPreference(ctx, bob, "rows.home"), "[]");
}

// ---------------------------------------------------------------- entries paired with the library

TEST(MediaListQueries, EntryCounts) {
  World w;
  auto q = w.f.q();
  // Rows are grouped by list and media type and ordered as the expected vector shows; the empty
  // list and the unknown id 9999 produce no row at all.
  auto got = *q.CountMediaListEntries(w.f.ctx(), {w.fetched.ID, w.watchlist.ID, w.empty.ID, 9999});
  struct Want {
    int64_t list;
    std::string type;
    int64_t entries;
    double not_found;
  };
  // Fetched films: 603, 604, the entry without TMDB id and 999 make 4 entries; its shows 1399 and
  // 1401 make 2, and 1401, whose only file is missing, is not counted as not found.
  const std::vector<Want> want = {
      {w.fetched.ID, "movie", 4, 1}, {w.fetched.ID, "tv", 2, 0}, {w.watchlist.ID, "movie", 1, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].ListID, want[i].list) << i;
    EXPECT_EQ(got[i].MediaType, want[i].type) << i;
    EXPECT_EQ(got[i].Entries, want[i].entries) << i;
    // NotFound is optional; value_or(-1) turns a missing value into a mismatch instead of a crash.
    EXPECT_EQ(got[i].NotFound.value_or(-1), want[i].not_found) << i;
  }
  EXPECT_TRUE(q.CountMediaListEntries(w.f.ctx(), {})->empty());
}

TEST(MediaListQueries, Ranks) {
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  using Row = ListMediaListMovieRanksRow;
  struct Want {
    int64_t list, rank, id, library;
    std::optional<std::string> saved;
    std::string arrived;
  };
  // Compares every field of each row in order; the label and index pinpoint the failing row.
  auto check = [](const std::vector<Row>& got, const std::vector<Want>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].ListID, want[i].list) << what << i;
      EXPECT_EQ(got[i].Rank, want[i].rank) << what << i;
      EXPECT_EQ(got[i].ID, want[i].id) << what << i;
      EXPECT_EQ(got[i].LibraryID, want[i].library) << what << i;
      EXPECT_EQ(got[i].SavedAt, want[i].saved) << what << i;
      EXPECT_EQ(got[i].ArrivedAt, want[i].arrived) << what << i;
    }
  };
  // Film 603 is in both film libraries: two rows, the lower library first;
  // it arrived with its earliest present file (the missing one doesn't
  // count). 604 (only missing), the entry without TMDB id and 999 give nothing.
  const std::vector<int64_t> lists{w.watchlist.ID, w.fetched.ID, w.empty.ID};
  // The input names the watchlist first, yet rows come ordered by list id (fetched was created
  // first), then rank, then library. ArrivedAt is the earliest present file: 2024-01-02 for the
  // first copy, even though the missing file arrived on 2023-12-01. SavedAt is the entry's
  // added_at, unset for the fetched list.
  check(*q.ListMediaListMovieRanks(ctx, lists),
        {{w.fetched.ID, 1, w.matrix1.ID, w.films1.ID, std::nullopt, "2024-01-02T00:00:00.000Z"},
         {w.fetched.ID, 1, w.matrix2.ID, w.films2.ID, std::nullopt, "2024-02-01T00:00:00.000Z"},
         {w.watchlist.ID, 0, w.matrix1.ID, w.films1.ID, "2024-06-01T00:00:00.000Z", "2024-01-02T00:00:00.000Z"},
         {w.watchlist.ID, 0, w.matrix2.ID, w.films2.ID, "2024-06-01T00:00:00.000Z", "2024-02-01T00:00:00.000Z"}},
        "films");
  // Shows: 1399 with its file; 1401's only file is missing.
  check(*q.ListMediaListShowRanks(ctx, lists),
        {{w.fetched.ID, 4, w.got.ID, w.series.ID, std::nullopt, "2024-04-01T00:00:00.000Z"}}, "shows");
  // An empty list of ids returns no rows rather than an error.
  EXPECT_TRUE(q.ListMediaListMovieRanks(ctx, {})->empty());
  EXPECT_TRUE(q.ListMediaListShowRanks(ctx, {})->empty());

  // The second library's copy loses its file: one row.
  w.Missing(w.copy2);
  check(*q.ListMediaListMovieRanks(ctx, {w.fetched.ID}),
        {{w.fetched.ID, 1, w.matrix1.ID, w.films1.ID, std::nullopt, "2024-01-02T00:00:00.000Z"}}, "one copy");
}

TEST(MediaListQueries, MovieCards) {
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  // Includes a film without present files and an id that doesn't exist; sorted below because the
  // test doesn't depend on the row order.
  auto cards = *q.ListMovieCardsByIDs(ctx, {w.matrix1.ID, w.matrix2.ID, w.other.ID, 9999});
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  ASSERT_EQ(cards.size(), 2u);  // 604 has no present file, 9999 no film
  const auto& c = cards[0];
  EXPECT_EQ(c.ID, w.matrix1.ID);
  EXPECT_EQ(c.LibraryID, w.films1.ID);
  EXPECT_EQ(c.TmdbID, 603);
  EXPECT_EQ(c.Title, "The Matrix");
  EXPECT_EQ(c.Year, 1999);
  EXPECT_EQ(c.Genres, "[]");
  // Only present files count: 2 files, 1000 + 3000 = 4000 bytes and a highest height of 2160,
  // leaving out the missing 9000-byte 4320p file.
  EXPECT_EQ(c.FileCount, 2);
  EXPECT_EQ(c.MaxHeight.Int64(), 2160);
  EXPECT_EQ(c.HasHdr.Int64(), 1);
  EXPECT_EQ(c.TotalSize, 4000.0);
  // Unlike ArrivedAt in the rank rows, AddedAt here is the latest present file's arrival (03-01,
  // the 2160p file).
  EXPECT_EQ(std::get<std::string>(c.AddedAt.v), "2024-03-01T00:00:00.000Z");
  const auto& c2 = cards[1];
  EXPECT_EQ(c2.FileCount, 1);
  // No file has a known height, so MaxHeight is NULL, while HasHdr is 0, not NULL, because a
  // present file exists.
  EXPECT_TRUE(c2.MaxHeight.IsNull());
  EXPECT_EQ(c2.HasHdr.Int64(), 0);
  EXPECT_FALSE(c2.HasHdr.IsNull());
  EXPECT_EQ(c2.TotalSize, 500.0);
  EXPECT_TRUE(q.ListMovieCardsByIDs(ctx, {})->empty());

  // By TMDB id: every library's copy with a present file, lowest library first.
  auto items = *q.ListMovieItemsByTMDB(ctx, {604, 603});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].TmdbID, 603);
  EXPECT_EQ(items[0].LibraryID, w.films1.ID);
  EXPECT_EQ(items[0].FileCount, 2);
  EXPECT_EQ(items[0].TotalSize, 4000.0);
  EXPECT_EQ(items[1].LibraryID, w.films2.ID);
  EXPECT_TRUE(q.ListMovieItemsByTMDB(ctx, {})->empty());

  // By IMDb id: files or not, by film id; an absent id matches nothing.
  auto imdb = *q.ListMoviesByIMDb(ctx, {std::string("tt0000604"), std::nullopt, std::string("tt0133093")});
  ASSERT_EQ(imdb.size(), 3u);
  EXPECT_EQ(imdb[0].TmdbID, 603);
  EXPECT_EQ(imdb[1].TmdbID, 603);
  EXPECT_EQ(imdb[2].TmdbID, 604);
  EXPECT_EQ(imdb[2].ImdbID, "tt0000604");
  EXPECT_EQ(imdb[2].Title, "Gone Film");
  EXPECT_TRUE(q.ListMoviesByIMDb(ctx, {std::nullopt})->empty());
}

TEST(MediaListQueries, ShowCards) {
  World w;
  auto q = w.f.q();
  const auto& ctx = w.f.ctx();
  // Show 1401 is asked for too; its only episode file is missing, so it yields no card.
  auto cards = *q.ListShowCardsByIDs(ctx, {w.got.ID, w.specials.ID, w.gone.ID});
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  ASSERT_EQ(cards.size(), 2u);  // 1401 has no present episode file
  // One file covering two episodes: both episodes count, its size once.
  const auto& c = cards[0];
  EXPECT_EQ(c.ID, w.got.ID);
  EXPECT_EQ(c.TmdbID, 1399);
  EXPECT_EQ(c.Title, "Thrones");
  EXPECT_EQ(c.EpisodeCount, 2);
  EXPECT_EQ(c.SeasonCount, 1);
  EXPECT_EQ(c.TotalSize, 700.0);
  EXPECT_EQ(c.MaxHeight.Int64(), 720);
  EXPECT_EQ(c.HasHdr.Int64(), 0);
  EXPECT_EQ(std::get<std::string>(c.AddedAt.v), "2024-04-01T00:00:00.000Z");
  // Specials never count as a season.
  EXPECT_EQ(cards[1].ID, w.specials.ID);
  EXPECT_EQ(cards[1].EpisodeCount, 1);
  EXPECT_EQ(cards[1].SeasonCount, 0);
  EXPECT_EQ(cards[1].TotalSize, 50.0);

  // A second present file of episode 2 adds its size; the missing ones don't.
  auto p = Fixture::FileParams(w.series.ID, "/m/tv/Thrones/S01E02.mkv");
  p.Size = 300;
  auto e2 = w.f.AddFile(p);
  auto episode2 = *One<int64_t>(w.f.db(), ctx, "SELECT id FROM episodes WHERE show_id = ? AND number = 2", {w.got.ID});
  w.f.LinkEpisode(episode2, e2.ID);
  // 1401 is asked for again and still yields nothing.
  auto again = *q.ListShowItemsByTMDB(ctx, {1401, 1399});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].TmdbID, 1399);
  EXPECT_EQ(again[0].LibraryID, w.series.ID);
  EXPECT_EQ(again[0].EpisodeCount, 2);
  EXPECT_EQ(again[0].TotalSize, 1000.0);
  EXPECT_TRUE(q.ListShowCardsByIDs(ctx, {})->empty());
  EXPECT_TRUE(q.ListShowItemsByTMDB(ctx, {})->empty());
}

// ---------------------------------------------------------------- query plans

// The plan of the statement a query method just sent, one step a line.
std::string PlanOf(testing::Recorder& rec) {
  // Asks the recorder for the plan of the last statement it saw and joins the steps with newlines,
  // so starts_with and find can test the text.
  std::string all;
  for (const auto& step : Fixture::Must(rec.Plan(rec.last()))) all += step + "\n";
  return all;
}

TEST(MediaListQueries, MatchesStartFromTheEntriesKey) {
  World w;
  // A second connection to the same database file; the queries below run through it so that their
  // statements are recorded.
  auto rec = Fixture::Must(testing::Recorder::Open(w.f.db().path()));
  ASSERT_TRUE(rec);
  MediaListQueries q(*rec);
  const auto& ctx = w.f.ctx();
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::string title_index;
  };
  // The ids 1 and 2 don't matter here; only the plan of the statement is checked.
  const std::vector<Case> cases = {
      {"films", [&] { return q.ListMediaListMovieRanks(ctx, {1, 2}).has_value(); },
       "SEARCH m USING INDEX movies_tmdb_idx (tmdb_id=?)"},
      {"shows", [&] { return q.ListMediaListShowRanks(ctx, {1, 2}).has_value(); },
       "SEARCH s USING INDEX shows_tmdb_idx (tmdb_id=?)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.run()) << c.name;
    auto all = PlanOf(*rec);
    // Outermost: the entries by their primary key, list by list; then the
    // titles of the entry's TMDB id, through its index.
    EXPECT_TRUE(all.starts_with("SEARCH e USING INDEX sqlite_autoindex_media_list_entries_1 (list_id=?)\n" +
                                c.title_index + "\n"))
        << c.name << ":\n" << all;
    // The separate TMDB index on entries must not appear anywhere in the plan.
    EXPECT_EQ(all.find("media_list_entries_tmdb_idx"), std::string::npos) << c.name << ":\n" << all;
  }
}

// Cards and counts read only the rows of the titles asked for: no step
// reads a whole table, nor every file of a status.
TEST(MediaListQueries, CardsReadOnlyTheirTitles) {
  World w;
  auto rec = Fixture::Must(testing::Recorder::Open(w.f.db().path()));
  ASSERT_TRUE(rec);
  MediaListQueries q(*rec);
  const auto& ctx = w.f.ctx();
  // Each query is run once for its plan; the arguments only need to be well formed.
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"counts", [&] { return q.CountMediaListEntries(ctx, {1, 2}).has_value(); }},
      {"film ranks", [&] { return q.ListMediaListMovieRanks(ctx, {1, 2}).has_value(); }},
      {"show ranks", [&] { return q.ListMediaListShowRanks(ctx, {1, 2}).has_value(); }},
      {"film cards", [&] { return q.ListMovieCardsByIDs(ctx, {1, 2}).has_value(); }},
      {"show cards", [&] { return q.ListShowCardsByIDs(ctx, {1, 2}).has_value(); }},
      {"films by TMDB", [&] { return q.ListMovieItemsByTMDB(ctx, {603}).has_value(); }},
      {"shows by TMDB", [&] { return q.ListShowItemsByTMDB(ctx, {1399}).has_value(); }},
  };
  for (const auto& [name, run] : cases) {
    ASSERT_TRUE(run()) << name;
    auto all = PlanOf(*rec);
    // "SCAN " marks a step that reads a whole table, and "status=?" a step that looks files up by
    // status alone.
    EXPECT_EQ(all.find("SCAN "), std::string::npos) << name << ":\n" << all;
    EXPECT_EQ(all.find("status=?"), std::string::npos) << name << ":\n" << all;
  }
}

}  // namespace
}  // namespace pellucine::db
