/*
 * Tests the layout of browse screens: parsing screen names and their setting keys, merging a
 * stored placement list with a screen's default row order, reading and writing the stored JSON
 * text, checking placements, deciding which entries are shown and why not, and building each
 * screen's catalogue of rows. The Layouts fixture pairs a CatalogueFixture database with RowDeps
 * whose settings store reads that same database, so what SetPerson or SetHousehold stores is what
 * catalogue, arrange and getHome later read. The later tests drive the whole path from a stored
 * layout to the rows a screen sends, and show that the queries behind rows that are not shown
 * never run.
 */
#include "api/screen_layout.h"

#include <gtest/gtest.h>

#include "api/problem.h"
#include "api/screen_rows.h"
#include "db/queries_settings.h"
#include "db/stored_time.h"
#include "db/testing_fixture.h"
#include "settings/store.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// Flattens placements to "id" or "id (hidden)", so one vector comparison checks both the order and
// each hidden flag.
std::vector<std::string> IDs(const std::vector<RowPlacement>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id + (r.hidden ? " (hidden)" : ""));
  return out;
}

// The same flattening for placed rows, whose fields are capitalised.
std::vector<std::string> IDs(const std::vector<placedRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID + (r.Hidden ? " (hidden)" : ""));
  return out;
}

// Yields the HTTP status an APIError carries, or 0 for any other error, so a check against 422 or
// 404 also fails when the error is not an API error at all.
int StatusOf(const core::Error& e) {
  const APIError* api = AsAPIError(e);
  return api ? api->status : 0;
}

// Live TV as a test sets it.
struct FakeLive : LiveTVAccess {
  // A Result rather than a bool, so a case can make the source check itself fail, as the
  // core::Fail case does.
  core::Result<bool> enabled = true;
  std::string access = "admins";
  core::Result<bool> AnySourceEnabled(const core::Context&) override { return enabled; }
  std::string Access(const core::Context&) override { return access; }
};

// A catalogue with a settings store, and the layout operations over it.
class Layouts : public ::testing::Test {
 protected:
  // f_ is declared before deps_, so the fixture's database exists when deps_ is built from it; the
  // settings store is attached afterwards over that same database.
  Layouts() : deps_(BrowseAreaQueries(f_.db())) {
    deps_.Settings = std::make_shared<settings::Store>(db::SettingsQueries(f_.db()));
  }

  // Adds the person to the database so preference rows can refer to their id; elsewhere
  // std::nullopt stands as the viewer when no one is signed in.
  RowViewer Person(const std::string& name) {
    auth::User u;
    u.ID = f_.AddUser(name);
    u.Name = name;
    return u;
  }
  // Must stops the test with the given label on failure, so each helper returns a plain value.
  screenCat Cat(const std::string& screen, int64_t library, const RowViewer& viewer) {
    return CatalogueFixture::Must(catalogue(f_.ctx(), screen, library, viewer, deps_), "catalogue");
  }
  arrangement Arrange(const screenCat& cat) { return CatalogueFixture::Must(arrange(f_.ctx(), cat, deps_), "arrange"); }
  void SetHousehold(const std::string& key, const std::string& text) {
    CatalogueFixture::Must(deps_.Settings->Set(f_.ctx(), key, text));
  }
  // Writes the person's preference row straight through the queries rather than through the
  // settings store, which holds household keys.
  void SetPerson(const RowViewer& v, const std::string& key, const std::string& text) {
    CatalogueFixture::Must(db::SettingsQueries(f_.db()).UpsertUserPreference(f_.ctx(), v->ID, key, text));
  }

  CatalogueFixture f_;
  RowDeps deps_;
};

TEST(ScreenLayout, ScreenNames) {
  struct Case {
    std::string name;
    int64_t library;  // -1: refused
  };
  // Only "home" and "library-" followed by a positive decimal with no sign, leading zero or
  // trailing space are accepted; a 20-digit id that overflows int64 is refused, and names are
  // case-sensitive.
  for (const auto& c : std::vector<Case>{{"home", 0},
                                         {"library-5", 5},
                                         {"library-1234567890123", 1234567890123},
                                         {"library-0", -1},
                                         {"library-007", -1},
                                         {"library-+5", -1},
                                         {"library--5", -1},
                                         {"library-", -1},
                                         {"library-5 ", -1},
                                         {"library-99999999999999999999", -1},
                                         {"Home", -1},
                                         {"", -1}}) {
    auto ref = parseScreen(c.name);
    if (c.library < 0) {
      ASSERT_FALSE(ref) << c.name;
      // Every refusal is a 422 with the same message, whatever the fault.
      EXPECT_EQ(StatusOf(ref.error()), 422) << c.name;
      EXPECT_EQ(ref.error().message(), "a screen is home or library-<id>");
      continue;
    }
    ASSERT_TRUE(ref) << c.name;
    EXPECT_EQ(ref->Name, c.name);
    EXPECT_EQ(ref->LibraryID, c.library);
  }
  // The household default key is "rows.default." plus the screen name, while a library's person
  // key uses the numeric id.
  EXPECT_EQ((screenRef{"home", 0}.defaultKey()), "rows.default.home");
  EXPECT_EQ((screenRef{"library-7", 7}.prefKey()), "rows.library.7");
}

TEST(ScreenLayout, TheWorkedMergeExample) {
  const std::vector<std::string> defaults = {"continue", "followed", "list:4", "recentlyAddedShows", "recentlyAired"};
  // Trace: the own list list:9 leads; the stored recentlyAired and continue (hidden) follow in
  // stored order; followed, list:4 and recentlyAddedShows were never placed, so each lands after
  // its nearest placed predecessor in the default order, chaining them after continue; the other
  // list, list:2, comes last and hidden.
  auto merged = mergeRows(std::vector<RowPlacement>{{"recentlyAired", false}, {"continue", true}}, defaults, defaults,
                          {"list:9"}, {"list:2"});
  EXPECT_EQ(IDs(merged), (std::vector<std::string>{"list:9", "recentlyAired", "continue (hidden)", "followed",
                                                   "list:4", "recentlyAddedShows", "list:2 (hidden)"}));
  // Nothing stored: the default order, own lists first, other lists hidden last.
  EXPECT_EQ(IDs(mergeRows(std::nullopt, defaults, defaults, {"list:8", "list:3"}, {"list:2"})),
            (std::vector<std::string>{"list:8", "list:3", "continue", "followed", "list:4", "recentlyAddedShows",
                                      "recentlyAired", "list:2 (hidden)"}));
  // Unknown and repeated placements are dropped.
  EXPECT_EQ(IDs(mergeRows(std::vector<RowPlacement>{{"gone", false}, {"followed", true}, {"followed", false}},
                          {"continue", "followed"}, {"continue", "followed"}, {}, {})),
            (std::vector<std::string>{"continue", "followed (hidden)"}));
}

TEST(ScreenLayout, WatchlistsJoinAsOneBlock) {
  const std::vector<std::string> w = {"list:4", "list:9"};
  struct Case {
    std::vector<std::string> builtins;
    bool home;
    std::vector<std::string> want;
  };
  // On home the watchlist block goes after followed when it is present, otherwise after continue,
  // otherwise first; in the library case shown it leads although recentlyAdded is present.
  for (const auto& c : std::vector<Case>{
           {{"continue", "followed", "recentlyAired"}, true, {"continue", "followed", "list:4", "list:9", "recentlyAired"}},
           {{"continue", "recentlyReleased"}, true, {"continue", "list:4", "list:9", "recentlyReleased"}},
           {{"recentlyReleased"}, true, {"list:4", "list:9", "recentlyReleased"}},
           {{"recentlyAdded", "recentlyAired"}, false, {"list:4", "list:9", "recentlyAdded", "recentlyAired"}},
       })
    EXPECT_EQ(withWatchlists(c.builtins, w, c.home), c.want);
}

TEST(ScreenLayout, StoredText) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> rows;  // none: no layout stored
  };
  // Empty text, text that is not JSON, a JSON object and an id that is not a string all mean no
  // stored layout, while "null" and "[]" are a stored layout with no placements; a placement
  // without hidden is shown.
  for (const auto& c : std::vector<Case>{
           {"", std::nullopt},
           {"not json", std::nullopt},
           {R"({"id":"continue"})", std::nullopt},
           {R"([{"id":5}])", std::nullopt},
           {"null", std::vector<std::string>{}},
           {"[]", std::vector<std::string>{}},
           {R"([{"id":"continue","hidden":true},{"id":"list:3"}])",
            std::vector<std::string>{"continue (hidden)", "list:3"}},
       }) {
    auto rows = storedRows(c.text);
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.text;
    if (rows) {
      EXPECT_EQ(IDs(*rows), *c.rows) << c.text;
    }
  }
  // Encoding writes hidden only when it is true, so a shown row is stored as just its id.
  EXPECT_EQ(encodeRows({}), "[]");
  EXPECT_EQ(encodeRows({{"continue", true}, {"list:3", false}}), R"([{"id":"continue","hidden":true},{"id":"list:3"}])");
}

TEST(ScreenLayout, PlacementsAreCheckedAgainstTheScreen) {
  screenCat cat;
  cat.byID["continue"] = rowDef{"continue", "Continue watching", "continue", "builtin", std::nullopt, ""};
  // Only the key's presence matters to the check, so an empty definition is enough for "live".
  cat.byID["live"] = rowDef{};
  EXPECT_TRUE(checkPlacements({{"continue", true}, {"live", false}}, cat));
  struct Case {
    std::vector<RowPlacement> rows;
    std::string message;
  };
  // Placements are checked in order and the first fault is reported: in the first case the unknown
  // row comes before the repeat, in the second the repeat comes first, and a hidden placement
  // still counts as a repeat. The quoted id has its quote and newline escaped.
  for (const auto& c : std::vector<Case>{
           {{{"continue", false}, {"nope", false}, {"continue", false}}, R"(this screen has no row "nope")"},
           {{{"continue", false}, {"continue", true}, {"nope", false}}, R"(row "continue" is placed twice)"},
           {{{"a\"b\n", false}}, R"(this screen has no row "a\"b\n")"},
       }) {
    auto st = checkPlacements(c.rows, cat);
    ASSERT_FALSE(st);
    EXPECT_EQ(StatusOf(st.error()), 422);
    EXPECT_EQ(st.error().message(), c.message);
  }
}

TEST(ScreenLayout, EntriesShowThirtyRowsAndFollowedBesides) {
  std::vector<placedRow> placed;
  auto add = [&](std::string id, bool hidden = false) {
    placedRow r;
    r.ID = std::move(id);
    r.Kind = "builtin";
    r.Hidden = hidden;
    placed.push_back(r);
  };
  // A hidden row takes no place under the cap and gets no note.
  add("hidden", true);
  for (int i = 0; i < 30; ++i) add("row" + std::to_string(i));
  add("followed");
  add("row30");
  // Trace: entry 0 is hidden; entries 1 to 30 are row0 to row29, filling the 30 shown rows;
  // followed at 31 is shown beyond the cap; row30 at 32 is the first row refused.
  auto entries = layoutEntries(placed, {});
  ASSERT_EQ(entries.size(), placed.size());
  EXPECT_FALSE(entries[0].shown);
  EXPECT_EQ(entries[0].note, "");
  EXPECT_TRUE(entries[30].shown);
  EXPECT_TRUE(entries[31].shown) << "followed";
  EXPECT_FALSE(entries[32].shown);
  EXPECT_EQ(entries[32].note, "Not shown: too many rows");
}

TEST(ScreenLayout, ListEntriesSayWhyTheyAreNotShown) {
  struct Case {
    std::string source;
    std::optional<std::string> error;
    listCounts counts;
    std::string note;
  };
  // A library-sourced list with nothing matching blames its filter even when an error is set; a
  // fetched list with nothing reports its error; the last case differs from the second only in its
  // counts, and is shown with no note.
  for (const auto& c : std::vector<Case>{
           {"library", "timeout", {0, 0, 0}, "Nothing in the library matches this list's filter"},
           {"tmdb", "timeout", {0, 0, 0}, "This list couldn't be fetched: timeout"},
           {"watchlist", std::nullopt, {3, 0, 0}, "None of these are in your library yet"},
           {"mdblist", std::nullopt, {3, 0, 3}, "Nothing from this list is in your library yet"},
           {"tmdb", "timeout", {5, 2, 0}, ""},
       }) {
    placedRow r;
    r.ID = "list:7";
    r.Kind = "list";
    r.Owner = "me";
    db::MediaList list;
    list.ID = 7;
    list.SourceKind = c.source;
    list.Error = c.error;
    r.List = list;
    // Counts are looked up by the list's id, 7, taken from the row's List.
    auto entries = layoutEntries({r}, {{7, c.counts}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].note, c.note) << c.source;
    EXPECT_EQ(entries[0].shown, c.note.empty()) << c.source;
    EXPECT_EQ(entries[0].listId, 7);
    EXPECT_EQ(entries[0].owner, "me");
  }
}

TEST_F(Layouts, HomeOffersTheRowsOfItsLibraries) {
  auto check = [&](const RowViewer& v, std::vector<std::string> want) {
    // Home's default order grows with its libraries: continue alone, then the two movie rows, then
    // the TV rows, which take their place ahead of the movie rows.
    EXPECT_EQ(Cat("home", 0, v).defaultOrder(), want);
  };
  check(std::nullopt, {"continue"});
  auto films = f_.AddLibrary("movie", "Films", "/f");
  check(std::nullopt, {"continue", "recentlyAddedMovies", "recentlyReleased"});
  f_.AddLibrary("tv", "Series", "/s");
  check(std::nullopt, {"continue", "followed", "recentlyAddedShows", "recentlyAired", "recentlyAddedMovies",
                       "recentlyReleased"});
  auto cat = Cat("home", 0, std::nullopt);
  EXPECT_EQ(cat.byID.at("recentlyAddedShows").Title, "Recently added \u00b7 TV Shows");
  EXPECT_EQ(cat.byID.at("recentlyReleased").Style, "wide");

  auto lib = Cat("library-" + std::to_string(films.ID), films.ID, std::nullopt);
  EXPECT_EQ(lib.defaultOrder(), (std::vector<std::string>{"recentlyAdded", "recentlyReleased"}));
  EXPECT_EQ(lib.byID.at("recentlyAdded").Title, "Recently added");
  // A library id with no library is a 404 before any row is built.
  auto missing = catalogue(f_.ctx(), "library-999", 999, std::nullopt, deps_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(StatusOf(missing.error()), 404);
  EXPECT_EQ(missing.error().message(), "library not found");
}

TEST_F(Layouts, TheLiveRowFollowsSourcesAndAccess) {
  auth::User admin;
  admin.ID = 1;
  admin.IsAdmin = true;
  auth::User member;
  member.ID = 2;
  auto live = std::make_shared<FakeLive>();
  // With no LiveTV dependency the live row is not available.
  EXPECT_FALSE(liveRowAvailable(f_.ctx(), std::nullopt, deps_)) << "no live TV";
  deps_.LiveTV = live;
  struct Case {
    core::Result<bool> enabled;
    std::string access;
    bool household, admin, member;
  };
  // The household viewer (std::nullopt) gets what an admin gets; "none" and a disabled or failing
  // source hide the row from all three viewers.
  for (const auto& c : std::vector<Case>{
           {true, "admins", true, true, false},
           {true, "everyone", true, true, true},
           {true, "none", false, false, false},
           {false, "everyone", false, false, false},
           {core::Fail("no tuners"), "everyone", false, false, false},
       }) {
    live->enabled = c.enabled;
    live->access = c.access;
    EXPECT_EQ(liveRowAvailable(f_.ctx(), std::nullopt, deps_), c.household) << c.access;
    EXPECT_EQ(liveRowAvailable(f_.ctx(), admin, deps_), c.admin) << c.access;
    EXPECT_EQ(liveRowAvailable(f_.ctx(), member, deps_), c.member) << c.access;
  }
  live->enabled = true;
  live->access = "everyone";
  // With no libraries, home offers only continue and, once it is open to the member, live.
  EXPECT_EQ(Cat("home", 0, member).defaultOrder(), (std::vector<std::string>{"continue", "live"}));
}

TEST_F(Layouts, StoredLayoutsAndTheHouseholdDefault) {
  f_.AddLibrary("movie", "Films", "/f");
  f_.AddLibrary("tv", "Series", "/s");
  const std::vector<std::string> base = {"continue",      "followed",           "recentlyAddedShows",
                                         "recentlyAired", "recentlyAddedMovies", "recentlyReleased"};
  auto ann = Person("ann");
  auto bob = Person("bob");

  // "[]" is a layout of its own: the base order, all shown; text that is not
  // JSON is no layout at all.
  SetPerson(ann, "rows.home", "[]");
  // An empty stored array still counts as customized, and gives the base order with every row
  // shown.
  auto got = Arrange(Cat("home", 0, ann));
  EXPECT_TRUE(got.customized);
  EXPECT_EQ(IDs(got.rows), base);
  SetPerson(ann, "rows.home", "{not json");
  EXPECT_FALSE(Arrange(Cat("home", 0, ann)).customized);

  // The household hides recentlyAired: followed by whoever saved nothing.
  SetHousehold("rows.default.home", R"([{"id":"recentlyAired","hidden":true},{"id":"continue"}])");
  // Trace: bob saved nothing, so the household layout applies, recentlyAired (hidden) then
  // continue; the unplaced movie rows follow recentlyAired, their predecessor in the base order,
  // and followed and recentlyAddedShows follow continue.
  got = Arrange(Cat("home", 0, bob));
  EXPECT_FALSE(got.customized);
  EXPECT_EQ(IDs(got.rows), (std::vector<std::string>{"recentlyAired (hidden)", "recentlyAddedMovies", "recentlyReleased",
                                                      "continue", "followed", "recentlyAddedShows"}));
  // The household viewer's own layout is the household default, so it reads as customized.
  EXPECT_TRUE(Arrange(Cat("home", 0, std::nullopt)).customized);

  // A person's own layout keeps their order and shown rows; a row they never
  // placed follows the household order. A saved list that is gone is left
  // out and the stored text stays as it was.
  const std::string mine = R"([{"id":"list:5"},{"id":"recentlyAired"},{"id":"recentlyAddedMovies","hidden":true}])";
  SetPerson(ann, "rows.home", mine);
  // Trace: list:5 no longer exists and is dropped; recentlyReleased follows recentlyAddedMovies,
  // and continue, followed and recentlyAddedShows come after it in the household order.
  got = Arrange(Cat("home", 0, ann));
  EXPECT_TRUE(got.customized);
  EXPECT_EQ(IDs(got.rows),
            (std::vector<std::string>{"recentlyAired", "recentlyAddedMovies (hidden)", "recentlyReleased", "continue",
                                      "followed", "recentlyAddedShows"}));
  // The vanished list is dropped only while arranging; the stored preference is untouched.
  EXPECT_EQ(CatalogueFixture::Must(f_.q().GetUserPreference(f_.ctx(), ann->ID, "rows.home")), mine);
}

TEST_F(Layouts, ARowAddedSinceTheSaveLandsAfterItsNearestPredecessor) {
  f_.AddLibrary("tv", "Series", "/s");
  auto ann = Person("ann");
  SetPerson(ann, "rows.home", R"([{"id":"recentlyAired"},{"id":"continue","hidden":true}])");
  // Trace with only TV: followed lands after continue, and recentlyAddedShows after followed.
  EXPECT_EQ(IDs(Arrange(Cat("home", 0, ann)).rows),
            (std::vector<std::string>{"recentlyAired", "continue (hidden)", "followed", "recentlyAddedShows"}));
  // Films arrive: their rows follow recentlyAired, which precedes them in the base order.
  f_.AddLibrary("movie", "Films", "/f");
  EXPECT_EQ(IDs(Arrange(Cat("home", 0, ann)).rows),
            (std::vector<std::string>{"recentlyAired", "recentlyAddedMovies", "recentlyReleased",
                                      "continue (hidden)", "followed", "recentlyAddedShows"}));
}

TEST_F(Layouts, SeeAllGoesToTheOnlyLibraryOfItsKind) {
  auto one = f_.AddLibrary("movie", "Films", "/f");
  auto tv = f_.AddLibrary("tv", "Series", "/s");
  auto home = Cat("home", 0, std::nullopt);
  // With exactly one library of each kind, home rows link to it; "added", "aired" and "released"
  // are the sort keys used.
  auto link = builtinLink("recentlyAddedMovies", home);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, "library");
  EXPECT_EQ(link->libraryId, one.ID);
  EXPECT_EQ(link->sort, "added");
  ASSERT_TRUE(builtinLink("recentlyAired", home));
  EXPECT_EQ(builtinLink("recentlyAired", home)->sort, "aired");
  EXPECT_EQ(builtinLink("recentlyAired", home)->libraryId, tv.ID);
  EXPECT_FALSE(builtinLink("continue", home));

  f_.AddLibrary("movie", "More films", "/m");
  home = Cat("home", 0, std::nullopt);
  // A second movie library leaves the home movie rows with no single target, so they get no link,
  // while a library's own screen still links to itself.
  EXPECT_FALSE(builtinLink("recentlyAddedMovies", home));
  EXPECT_FALSE(builtinLink("recentlyReleased", home));
  auto lib = Cat("library-" + std::to_string(one.ID), one.ID, std::nullopt);
  ASSERT_TRUE(builtinLink("recentlyReleased", lib));
  EXPECT_EQ(builtinLink("recentlyReleased", lib)->libraryId, one.ID);
  EXPECT_EQ(builtinLink("recentlyReleased", lib)->sort, "released");
}

TEST_F(Layouts, ArrangedRowsSendWhatIsShownAndHasSomething) {
  f_.AddLibrary("movie", "Films", "/f");
  deps_.LiveTV = std::make_shared<FakeLive>();
  // FakeLive defaults to enabled with admin access, and the household viewer passes that check, so
  // live is in the catalogue.
  auto cat = Cat("home", 0, std::nullopt);  // continue, live, recentlyAddedMovies, recentlyReleased
  SetHousehold("rows.default.home", R"([{"id":"recentlyReleased","hidden":true}])");
  auto layout = CatalogueFixture::Must(screenLayout(f_.ctx(), std::nullopt, cat, deps_), "layout");
  HomeData home;
  BrowseItem film;
  film.kind = "movie";
  film.id = 3;
  film.title = "Film";
  home.recentlyAddedMovies.push_back(film);
  home.recentlyReleased = home.recentlyAddedMovies;

  auto ids = [](const std::vector<ScreenRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // With empty_rows false the empty continue row is dropped, recentlyReleased is hidden by the
  // household, and live is sent without data.
  auto rows = CatalogueFixture::Must(homeRows(f_.ctx(), deps_, layout.placed, layout.entries, false, cat, home, {}, layout.lists));
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"live", "recentlyAddedMovies"}));
  OJson live;
  Codec<ScreenRow>::Encode(live, rows[0]);
  // Empty arrays are omitted, so a live row encodes as only id, style and title.
  EXPECT_EQ(live.dump(), R"({"id":"live","style":"live","title":"Live TV"})");
  ASSERT_TRUE(rows[1].seeAll);
  EXPECT_EQ(rows[1].title, "Recently added \u00b7 Movies");

  // With empty_rows true, continue is sent although it holds nothing.
  rows = CatalogueFixture::Must(homeRows(f_.ctx(), deps_, layout.placed, layout.entries, true, cat, home, {}, layout.lists));
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"continue", "live", "recentlyAddedMovies"}));
  OJson empty;
  Codec<ScreenRow>::Encode(empty, rows[0]);
  EXPECT_EQ(empty.dump(), R"({"id":"continue","style":"continue","title":"Continue watching"})");

  // A library screen never sends an empty row.
  auto tv = f_.AddLibrary("tv", "Series", "/s");
  auto lib_cat = Cat("library-" + std::to_string(tv.ID), tv.ID, std::nullopt);
  auto lib_layout = CatalogueFixture::Must(screenLayout(f_.ctx(), std::nullopt, lib_cat, deps_), "layout");
  LibraryRows data;
  data.recentlyAdded = home.recentlyAddedMovies;
  // Library screens take no empty_rows flag; only recentlyAdded has data here, so it is the only
  // row sent.
  rows = CatalogueFixture::Must(libraryScreenRows(f_.ctx(), deps_, lib_layout.placed, lib_layout.entries, lib_cat, data, lib_layout.lists));
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"recentlyAdded"}));
  EXPECT_EQ(rows[0].seeAll->libraryId, tv.ID);
}

// What is not shown is not read: the queries behind a hidden row would fail
// here, and the request still succeeds.
TEST_F(Layouts, RowsThatAreNotShownGatherNothing) {
  auto tv = f_.AddLibrary("tv", "Series", "/s");
  auto show = f_.AddShow(tv.ID, 1, "Show");
  auto ep = f_.AddEpisode(f_.AddSeason(show.ID, 1), 1, "Pilot", "2020-01-01");
  auto file = f_.AddFile(tv.ID, "/s/a.mkv");
  f_.SetMatchStatus(file.ID, "matched");
  f_.LinkEpisode(ep.ID, file.ID);
  auto ann = Person("ann");
  // Only the recently aired row reads an episode's rating; only the followed row reads follows.
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(), "ALTER TABLE episodes DROP COLUMN rating", {}));
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(), "DROP TABLE show_follows", {}));

  // The third argument selects the arranged response, as the assertion messages name it; the fixed
  // response reads recently aired episodes regardless and fails.
  auto fixed = getHome(f_.ctx(), ann, false, false, deps_);
  EXPECT_FALSE(fixed) << "the fixed rows read recently aired episodes";
  SetPerson(ann, "rows.home", R"([{"id":"recentlyAired","hidden":true},{"id":"followed","hidden":true}])");
  auto arranged = getHome(f_.ctx(), ann, true, false, deps_);
  ASSERT_TRUE(arranged) << arranged.error().message();
  // With both rows hidden neither query runs; the fixed arrays stay empty and only
  // recentlyAddedShows is sent, while the totals still count the episode.
  EXPECT_TRUE(arranged->recentlyAired.empty());
  EXPECT_TRUE(arranged->recentlyAddedShows.empty());  // arranged: the fixed arrays go empty
  ASSERT_EQ(arranged->rows.size(), 1u);
  EXPECT_EQ(arranged->rows[0].id, "recentlyAddedShows");
  EXPECT_EQ(arranged->totals.episodes, 1);

  SetPerson(ann, "rows.home", R"([{"id":"recentlyAired","hidden":true}])");
  // Showing followed again brings back the follows query, and with it the failure.
  EXPECT_FALSE(getHome(f_.ctx(), ann, true, false, deps_)) << "a shown followed row reads follows";
}

TEST_F(Layouts, WithoutArrangedFollowsAreNeverRead) {
  f_.AddLibrary("tv", "Series", "/s");
  auto ann = Person("ann");
  CatalogueFixture::Must(db::Exec(f_.db(), f_.ctx(), "DROP TABLE show_follows", {}));
  // The fixed response does not read follows, while the arranged one does, because followed is
  // shown by default once a TV library exists.
  auto fixed = getHome(f_.ctx(), ann, false, false, deps_);
  ASSERT_TRUE(fixed) << fixed.error().message();
  EXPECT_FALSE(getHome(f_.ctx(), ann, true, false, deps_));
}

}  // namespace
}  // namespace pellucine::api
