/*
 * Tests the import list source: Parse and parseLine on raw text, and Fetch, Resolve and Refresh
 * over a World that pairs a seeded catalogue database with the fake TMDB. World's constructor
 * seeds the library rows before it builds the importer, and Import runs Fetch inside env.Drive, as
 * the other TMDB-reaching calls here do. Most assertions count the fake's requests, which shows
 * which titles the library answered, which look-ups were remembered and how searches fall back.
 * The last test checks the library source's validation and its refusal to fetch.
 */
#include "lists/importer.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "db/testing_fixture.h"
#include "lists/library.h"
#include "lists/testing_env.h"
#include "tmdb/test_env.h"

namespace pellucine::lists {

// gtest finds this overload by argument-dependent lookup, so it must stay in Line's namespace;
// failure messages then show all five fields instead of raw bytes.
void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.IMDbID << " " << l.TMDBID << " " << l.MediaType << " \"" << l.Title << "\" " << l.Year << "}";
}

namespace {

using tmdb::testing::Env;

// An importer over the fake TMDB and a library holding the film 603 (with
// a present file and IMDb number tt0133093) and the show 1399 (with a
// present episode file).
struct World {
  // An empty key builds a keyless client (as in TMDBLinksNamedWhenUnknown); workers is passed
  // straight to the Importer.
  explicit World(std::string key = tmdb::testing::kKey, int workers = 4) : env(std::move(key)) {
    auto films = f.AddLibrary("movie", "Films", "/m");
    auto matrix = f.AddMovie(films.ID, 603, "The Matrix", 1999);
    f.MatchMovie(f.AddFile(films.ID, "/m/Matrix.mkv").ID, matrix.ID);
    // The UPDATE has no WHERE clause, so it sets the IMDb number and poster on every movie row;
    // film 603 is the only movie seeded.
    db::CatalogueFixture::Must(
        db::Exec(f.db(), f.ctx(), "UPDATE movies SET imdb_id = 'tt0133093', poster_path = '/matrix.jpg'", {}), "imdb");
    auto series = f.AddLibrary("tv", "Series", "/tv");
    auto show = f.AddShow(series.ID, 1399, "Thrones");
    f.LinkEpisode(f.AddEpisode(f.AddSeason(show.ID, 1), 1).ID, f.AddFile(series.ID, "/tv/Thrones/S01E01.mkv").ID);
    // The resolver shares the fake clock, so env.clock.Advance in
    // OutsideNumbersAreRememberedForThirtyDays moves its notion of time too.
    find = std::make_shared<resolver>(env.client, &env.clock);
    importer = std::make_unique<Importer>(db::MediaListQueries(f.db()), env.client, find, workers);
  }

  // Limit 250 is the import cap itself, so these calls never see fewer entries than the text
  // yields; "all" keeps both films and series.
  core::Result<lists::Result> Import(const std::string& text, const std::string& media_type = "all",
                                     const core::Context& ctx = core::Context()) {
    Request r;
    r.Params.Text = text;
    r.MediaType = media_type;
    r.Limit = 250;
    return env.Drive([&] { return importer->Fetch(ctx, r); });
  }

  // Members are built in declaration order, so f and env exist before the constructor body reads
  // env.client.
  db::CatalogueFixture f;
  Env env;
  std::shared_ptr<resolver> find;
  std::unique_ptr<Importer> importer;
};

// On a parse error this records a non-fatal failure and returns an empty Parsed, so the test's
// later comparisons fail too instead of reading a missing value.
Parsed MustParse(const Importer& im, std::string_view text) {
  auto r = im.Parse(text);
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return {};
  }
  return *r;
}

// Empty text means success; otherwise the error must be an InvalidError, and Describe then returns
// that error's own reason.
std::string Refusal(const core::Status& st) {
  if (st) return "";
  EXPECT_NE(st.error().As<InvalidError>(), nullptr) << st.error().message();
  return Describe(st.error());
}
template <class T>
std::string Refusal(const core::Result<T>& r) {
  if (r) return "";
  // The Result overload rewraps the error as a Status to reuse the same check.
  return Refusal(core::Status(std::unexpected(r.error())));
}

TEST(Importer, SizeAndEncodingLimits) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  std::string exact = "tt0133093\n";
  // "tt0133093\n" is 10 bytes, so 1048566 '#' fill the text to exactly 1 << 20; the padding reads
  // as a comment, so it adds no title.
  exact.append(kMaxImportBytes - exact.size(), '#');
  ASSERT_EQ(exact.size(), 1048576u);
  Request r;
  r.Params.Text = exact;
  EXPECT_EQ(Refusal(im.Validate(r)), "");
  EXPECT_EQ(MustParse(im, exact).Lines, (std::vector<Line>{{.IMDbID = "tt0133093"}}));
  // One byte more, 1048577, is refused by both Validate and Parse with the same sentence.
  r.Params.Text = exact + "#";
  EXPECT_EQ(Refusal(im.Validate(r)), "The import is larger than 1 MB");
  EXPECT_EQ(Refusal(im.Parse(r.Params.Text)), "The import is larger than 1 MB");
  // Text of only whitespace fails Validate before any parsing.
  r.Params.Text = " \n\t ";
  EXPECT_EQ(Refusal(im.Validate(r)), "Paste the list, or choose an IMDb or Letterboxd export");
  EXPECT_EQ(Refusal(im.Parse("The Matrix\xff\n")), "The import isn't text (UTF-8)");
  EXPECT_EQ(Refusal(im.Parse("# only a comment\n\n")),
            "The import names no titles: paste tt IDs, TMDB links or Title (Year) lines, or an IMDb or Letterboxd "
            "export");
  // The header is read as an export, so its empty result gets the export's message, not the
  // pasted-lines one.
  EXPECT_EQ(Refusal(im.Parse("Const,Title\nnothing,here\n")), "The export names no titles");
}

TEST(Importer, LineEndsByteOrderMarkAndNormalisation) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  const std::string plain = "Name,Year,Letterboxd URI\nAmélie,2001,https://boxd.it/1\nHeat,1995,https://boxd.it/2\n";
  std::string windows = "\xEF\xBB\xBF";
  // Each newline becomes a CR LF pair; old_mac below uses a lone CR instead, and both must parse
  // exactly as plain does.
  for (char c : plain) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string old_mac = plain;
  std::replace(old_mac.begin(), old_mac.end(), '\n', '\r');
  auto want = MustParse(im, plain);
  EXPECT_EQ(want.Format, "letterboxd");
  ASSERT_EQ(want.Lines.size(), 2u);
  for (const auto& text : {windows, old_mac}) {
    auto got = MustParse(im, text);
    EXPECT_EQ(got.Format, want.Format);
    EXPECT_EQ(got.Lines, want.Lines);
  }
  // A decomposed é reads as the composed one.
  auto decomposed = MustParse(im, "Ame\xCC\x81lie (2001)\n");
  ASSERT_EQ(decomposed.Lines.size(), 1u);
  EXPECT_EQ(decomposed.Lines[0].Title, "Amélie");
}

TEST(Importer, HeaderSearchInTheFirst21Lines) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  const std::string header = "Date,Name,Year,Letterboxd URI\n";
  const std::string rows = "2024-01-01,Heat,1995,https://boxd.it/2\n2024-01-02,\"Crouching Tiger, Hidden Dragon\",2000,u\n";
  auto at3 = MustParse(im, "\n\n" + header + rows);
  EXPECT_EQ(at3.Format, "letterboxd");
  EXPECT_EQ(at3.Lines, (std::vector<Line>{{.MediaType = "movie", .Title = "Heat", .Year = 1995},
                                          {.MediaType = "movie", .Title = "Crouching Tiger, Hidden Dragon", .Year = 2000}}));
  // On line 22 the header is just another pasted line.
  std::string before;
  for (int i = 0; i < 21; ++i) before += "# note " + std::to_string(i) + "\n";
  auto at22 = MustParse(im, before + header + rows);
  EXPECT_EQ(at22.Format, "lines");
  ASSERT_EQ(at22.Lines.size(), 3u);
  EXPECT_EQ(at22.Lines[0].Title, "Date,Name,Year,Letterboxd URI");
  // Letterboxd's other export names its link column URL.
  EXPECT_EQ(MustParse(im, "Name,Year,URL\nHeat,1995,x\n").Format, "letterboxd");
}

TEST(Importer, IMDbTitleTypes) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  std::string text = "Position,Const,Created,Title,Title Type,Year\n";
  struct Row {
    std::string cnst, type;
    std::optional<std::string> want;  // none: skipped
  };
  // Kept rows map film-like types to "movie" and series types to "tv"; episodes, games and
  // podcasts are skipped, as is a Const without a tt number, while an empty type keeps an empty
  // media type.
  const std::vector<Row> rows{
      {"tt0000001", "movie", "movie"},      {"tt0000002", "tvEpisode", std::nullopt},
      {"tt0000003", "Video Game", std::nullopt}, {"tt0000004", "TV Mini Series", "tv"},
      {"tt0000005", "tvSeries", "tv"},      {"tt0000006", "Short", "movie"},
      {"tt0000007", "", ""},                {"no number", "movie", std::nullopt},
      {"https://imdb.com/title/tt0000008/", "podcastEpisode", std::nullopt},
      {"x tt0000010 y", "TV Movie", "movie"},
  };
  std::vector<Line> want;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i has Position i + 1, Title "Title i" and year "19" followed by 80 + i, so years run
    // from 1980 to 1989.
    text += std::to_string(i + 1) + "," + rows[i].cnst + ",2024-01-01,Title " + std::to_string(i) + "," +
            rows[i].type + ",19" + std::to_string(80 + i) + "\n";
    if (rows[i].want) {
      // i + 1 padded to seven digits rebuilds each kept row's number, e.g. i = 9 gives tt0000010,
      // taken from the middle of "x tt0000010 y".
      want.push_back({.IMDbID = fmt::format("tt{:07d}", i + 1), .MediaType = *rows[i].want,
                      .Title = "Title " + std::to_string(i), .Year = 1980 + static_cast<int64_t>(i)});
    }
  }
  auto got = MustParse(im, text);
  EXPECT_EQ(got.Format, "imdb");
  EXPECT_EQ(got.Lines, want);
}

TEST(Importer, AtMost250Titles) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  std::string csv = "Const,Title\n", pasted;
  // 300 rows in each format; both are cut to the first 250, so the last kept pasted title is
  // number 249.
  for (int i = 0; i < 300; ++i) {
    csv += "tt" + std::to_string(1000000 + i) + ",T\n";
    pasted += "Title number " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(MustParse(im, csv).Lines.size(), 250u);
  auto lines = MustParse(im, pasted).Lines;
  ASSERT_EQ(lines.size(), 250u);
  EXPECT_EQ(lines.back().Title, "Title number 249");
}

TEST(Importer, PastedLines) {
  struct Case {
    std::string text;
    std::optional<Line> want;
  };
  // A leading count followed by "." or ")" is dropped, but "2001:" stays in the title; a TMDB link
  // wins over a tt number on the same line, and TMDB id 0 names nothing.
  const std::vector<Case> cases{
      {"1. The Matrix (1999)", Line{.Title = "The Matrix", .Year = 1999}},
      {"  12) Heat  ", Line{.Title = "Heat"}},
      {"2001: A Space Odyssey (1968)", Line{.Title = "2001: A Space Odyssey", .Year = 1968}},
      {"https://www.imdb.com/title/tt0133093/?ref_=x", Line{.IMDbID = "tt0133093"}},
      {"tt123 is too short", Line{.Title = "tt123 is too short"}},
      {"https://www.themoviedb.org/movie/603-the-matrix", Line{.TMDBID = 603, .MediaType = "movie"}},
      {"see themoviedb.org/en-US/tv/1399 tt0944947", Line{.TMDBID = 1399, .MediaType = "tv"}},
      {"https://www.themoviedb.org/movie/0", std::nullopt},
      {"# a comment", std::nullopt},
      {"   ", std::nullopt},
      {std::string(200, 'x'), Line{.Title = std::string(200, 'x')}},
      {std::string(201, 'x'), std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(parseLine(cases[i].text), cases[i].want) << cases[i].text;
  }
  // Length counts code points, not bytes.
  std::string two_hundred;
  // Each é is two bytes, so this 400-byte line is still within the 200-character limit.
  for (int i = 0; i < 200; ++i) two_hundred += "é";
  EXPECT_EQ(parseLine(two_hundred), (Line{.Title = two_hundred}));
  EXPECT_EQ(parseLine(two_hundred + "é"), std::nullopt);
}

// All three lines are answered from the library; the IMDb line names the same film as the first
// link, so two entries remain, ranked 1 and 2.
TEST(Importer, LibraryTitlesCostNoTMDBRequest) {
  World w;
  auto r = w.Import(
      "https://www.themoviedb.org/movie/603\n"
      "tt0133093\n"
      "https://www.themoviedb.org/tv/1399-thrones\n");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Format, "lines");
  // The poster comes from the UPDATE in World; Thrones has neither year nor poster because the
  // fixture gives the show none.
  const Entry matrix{.Rank = 1, .MediaType = "movie", .TMDBID = 603, .Title = "The Matrix", .Year = 1999,
                     .PosterPath = "/matrix.jpg"};
  ASSERT_EQ(r->Entries.size(), 2u);  // the IMDb line is the same film
  EXPECT_EQ(r->Entries[0], matrix);
  EXPECT_EQ(r->Entries[1], (Entry{.Rank = 2, .MediaType = "tv", .TMDBID = 1399, .Title = "Thrones"}));
  EXPECT_EQ(w.env.fake.Requests().size(), 0u);

  // By IMDb number the entry keeps the number too.
  auto by_imdb = w.Import("tt0133093\n");
  ASSERT_TRUE(by_imdb);
  EXPECT_EQ(by_imdb->Entries[0].IMDbID, "tt0133093");
  EXPECT_EQ(by_imdb->Entries[0].TMDBID, 603);
  EXPECT_EQ(w.env.fake.Requests().size(), 0u);
}

TEST(Importer, OutsideNumbersAreRememberedForThirtyDays) {
  World w;
  // The second pass must be served from what the first one remembered, so the /find counts below
  // stay at 1.
  for (int i = 0; i < 2; ++i) {
    auto r = w.Import("tt7777777\ntt9000001\n");
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->Entries.size(), 2u);
    // A number TMDB doesn't know still yields a movie entry titled by the number itself, with no
    // TMDB id.
    EXPECT_EQ(r->Entries[0], (Entry{.Rank = 1, .MediaType = "movie", .IMDbID = "tt7777777", .Title = "tt7777777"}));
    EXPECT_EQ(r->Entries[1].TMDBID, 1001);
    EXPECT_EQ(r->Entries[1].Title, "The Lantern Keeper");
    EXPECT_EQ(r->Entries[1].IMDbID, "tt9000001");
  }
  EXPECT_EQ(w.env.fake.Count("/find/tt7777777"), 1);
  EXPECT_EQ(w.env.fake.Count("/find/tt9000001"), 1);
  // 721 hours is 30 days and one hour, just past the remembered period, so the next import asks
  // again.
  w.env.clock.Advance(std::chrono::hours(721));
  ASSERT_TRUE(w.Import("tt7777777\n"));
  EXPECT_EQ(w.env.fake.Count("/find/tt7777777"), 2);

  // A failed look-up is not remembered.
  w.env.fake.Script("/find/tt6666666", {{.status = 401}});
  ASSERT_TRUE(w.Import("tt6666666\n"));
  ASSERT_TRUE(w.Import("tt6666666\n"));
  EXPECT_EQ(w.env.fake.Count("/find/tt6666666"), 2);
}

TEST(Importer, TitlesPickTheYear) {
  World w;
  struct Case {
    std::string line, media_type;
    int64_t want_id;  // 0: not found
    std::vector<std::string> searches;  // the searches made, as path?year
  };
  // Each search is recorded as path?year; only film searches carry a year here, and a search with
  // a year that finds nothing within one year is repeated without it.
  const std::vector<Case> cases{
      {"Harbor of Glass (2021)", "all", 1004, {"/search/movie?2021"}},
      // No film of 1988: asked again without the year, and 1987 is one off.
      {"Harbor of Glass (1988)", "movie", 1005, {"/search/movie?1988", "/search/movie?"}},
      // Nothing within a year among films; series next.
      {"Harbor of Glass (1999)", "all", 0, {"/search/movie?1999", "/search/movie?", "/search/tv?"}},
      {"Harbor of Glass", "all", 1004, {"/search/movie?"}},
      {"Copper Lane", "all", 2104, {"/search/movie?", "/search/tv?"}},
      {"Copper Lane (2012)", "tv", 2102, {"/search/tv?"}},
  };
  for (const auto& c : cases) {
    // Reset clears the recorded requests, so each case's search list holds only its own.
    w.env.fake.Reset();
    auto r = w.Import(c.line + "\n", c.media_type);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->Entries.size(), 1u) << c.line;
    EXPECT_EQ(r->Entries[0].TMDBID, c.want_id) << c.line;
    std::vector<std::string> searches;
    for (const auto& l : w.env.fake.Requests()) {
      auto q = testsupport::ParseQuery(l.query);
      // Film searches carry "year" and series searches "first_air_date_year", so both names are
      // checked.
      std::string year = q.contains("year") ? q["year"] : q.contains("first_air_date_year") ? q["first_air_date_year"] : "";
      searches.push_back(l.path + "?" + year);
    }
    EXPECT_EQ(searches, c.searches) << c.line;
  }
  // Not found: the line's title and year stay.
  w.env.fake.Reset();
  // Nothing found: the entry keeps the line's title and year and has no TMDB id.
  auto none = w.Import("Nothing Like It (1950)\n", "movie");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Entries[0], (Entry{.Rank = 1, .MediaType = "movie", .Title = "Nothing Like It", .Year = 1950}));
  // With no items even year 0 has no first item to return.
  EXPECT_TRUE(bestYear({}, 0) == std::nullopt);
}

TEST(Importer, TMDBLinksNamedWhenUnknown) {
  World w;
  auto r = w.Import("https://www.themoviedb.org/movie/4242\nhttps://www.themoviedb.org/movie/1002\n");
  ASSERT_TRUE(r) << r.error().message();
  // A link TMDB doesn't know is named by its kind and number and loses its id, while 1002 is found
  // with its year.
  EXPECT_EQ(r->Entries[0], (Entry{.Rank = 1, .MediaType = "movie", .Title = "TMDB movie 4242"}));
  EXPECT_EQ(r->Entries[1].TMDBID, 1002);
  EXPECT_EQ(r->Entries[1].Year, 2022);

  World keyless("");
  auto k = keyless.Import("https://www.themoviedb.org/tv/4243\n");
  ASSERT_TRUE(k);
  // Without a key no request is made at all, and the entry keeps TMDB id 4243 under the show's
  // generic name.
  EXPECT_EQ(k->Entries[0], (Entry{.Rank = 1, .MediaType = "tv", .TMDBID = 4243, .Title = "TMDB show 4243"}));
  EXPECT_EQ(keyless.env.fake.Requests().size(), 0u);

  // A "tv" import of a Letterboxd export keeps nothing, without an error.
  auto tv = w.Import("Name,Year,Letterboxd URI\nHeat,1995,u\n", "tv");
  ASSERT_TRUE(tv) << tv.error().message();
  EXPECT_TRUE(tv->Entries.empty());
  EXPECT_EQ(tv->Format, "letterboxd");
}

TEST(Importer, EntriesKeepTheLinesOrder) {
  World w;
  // The first lines are answered last.
  w.env.fake.SetDelay("/movie/1001", std::chrono::milliseconds(300));
  w.env.fake.SetDelay("/movie/1002", std::chrono::milliseconds(150));
  auto r = w.Import(
      "https://www.themoviedb.org/movie/1001\nhttps://www.themoviedb.org/movie/1002\n"
      "https://www.themoviedb.org/movie/1004\nhttps://www.themoviedb.org/tv/2001\n");
  ASSERT_TRUE(r) << r.error().message();
  std::vector<int64_t> ids;
  for (const auto& e : r->Entries) ids.push_back(e.TMDBID);
  EXPECT_EQ(ids, (std::vector<int64_t>{1001, 1002, 1004, 2001}));
  // Four requests, one per link, none repeated.
  EXPECT_EQ(w.env.fake.Requests().size(), 4u);
}

TEST(Importer, CancellingMidwayFailsWithTheCancellation) {
  // Two workers and forty links at 100 ms each would take about 2 s uninterrupted, so the time
  // bound shows the remaining lines were not all fetched.
  World w("k3y", 2);
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "https://www.themoviedb.org/movie/" + std::to_string(5000 + i) + "\n";
    w.env.fake.SetDelay("/movie/" + std::to_string(5000 + i), std::chrono::milliseconds(100));
  }
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  // The canceller fires once three requests have arrived; jthread joins when the test ends.
  std::jthread canceller([&, cancel = cancel] {
    while (w.env.fake.Requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto r = w.Import(text, "all", ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kCanceled)) << r.error().message();
  EXPECT_LT(w.env.fake.Requests().size(), 40u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(Importer, RefreshRenewsFoundEntries) {
  World w;
  std::vector<Entry> stored{
      {.Rank = 1, .MediaType = "movie", .TMDBID = 1001, .IMDbID = "tt9000001", .Title = "Old", .Year = 1900},
      {.Rank = 2, .MediaType = "movie", .Title = "Never found", .Year = 2000},
      {.Rank = 3, .MediaType = "tv", .TMDBID = 4244, .Title = "Gone", .PosterPath = "/gone.jpg"},
  };
  // Only the two entries with a TMDB id are looked up; the entry never found is returned
  // unchanged.
  auto r = w.env.Drive([&] { return w.importer->Refresh(core::Context(), stored); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)[0], (Entry{.Rank = 1, .MediaType = "movie", .TMDBID = 1001, .IMDbID = "tt9000001",
                            .Title = "The Lantern Keeper", .Year = 2019, .PosterPath = "/lantern-keeper.jpg"}));
  EXPECT_EQ((*r)[1], stored[1]);
  EXPECT_EQ((*r)[2], stored[2]);  // unknown to TMDB: kept as stored
  EXPECT_EQ(w.env.fake.Requests().size(), 2u);

  w.env.fake.SetBadKey(true);
  // Unlike Resolve, Refresh fails on a refused key.
  auto refused = w.env.Drive([&] { return w.importer->Refresh(core::Context(), stored); });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(tmdb::kErrTMDBInvalidKey));
  // With no client, Refresh fails with the no-key error without any Drive.
  Importer keyless(std::nullopt, nullptr, nullptr, 1);
  EXPECT_TRUE(keyless.Refresh(core::Context(), stored).error().Is(tmdb::kErrTMDBNoKey));
}

TEST(Importer, Names) {
  Importer im(std::nullopt, nullptr, nullptr, 1);
  Params p;
  // No format, as in pasted lines, gives the generic name.
  EXPECT_EQ(im.Name(p), "your list");
  p.Format = "imdb";
  EXPECT_EQ(im.Name(p), "an IMDb export");
  p.Format = "letterboxd";
  EXPECT_EQ(im.Name(p), "a Letterboxd export");
}

TEST(LibrarySource, ValidateAndNeverFetch) {
  Library src;
  struct Case {
    int64_t library;
    std::string sort, filter;
    int64_t decade;
    std::string want;
  };
  // Words are matched case-sensitively ("Added" and "HDR" fail); decades run from 1870 to 2100 in
  // steps of 10, and the genre is never checked.
  const std::vector<Case> cases{
      {3, "added", "4k", 1990, ""},
      {3, "", "", 0, ""},
      {0, "", "", 0, "Choose a library"},
      {3, "Added", "", 0, "Sort by title, added, year, rating, released, runtime or aired"},
      {3, "", "HDR", 0, "Filter by continuing, ended, 4k, hdr or unwatched"},
      {3, "", "", 1995, "A decade is a year ending in 0, such as 1990"},
      {3, "", "", 1860, "A decade is a year ending in 0, such as 1990"},
      {3, "", "", 2110, "A decade is a year ending in 0, such as 1990"},
      {3, "", "", 1870, ""},
  };
  for (const auto& c : cases) {
    Request r;
    r.Params.LibraryID = c.library;
    r.Params.Sort = c.sort;
    r.Params.Filter = c.filter;
    r.Params.Decade = c.decade;
    r.Params.Genre = "anything at all";
    EXPECT_EQ(Refusal(src.Validate(r)), c.want) << c.sort << c.filter << c.decade;
  }
  // Fetch fails even for an empty request.
  auto f = src.Fetch(core::Context(), Request{});
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Is(kErrLibraryListFetch));
  EXPECT_EQ(src.Name(Params{}), "your library");
}

}  // namespace
}  // namespace pellucine::lists
