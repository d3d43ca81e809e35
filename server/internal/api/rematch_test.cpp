/*
 * Drives the rematch endpoints, and the file search and manual match that share their helpers,
 * over HTTP against a catalogue fixture. The fixture holds one movie library with Heat and one TV
 * library with a show. A FakeFixer stands in for the matcher: tests script its answers and errors
 * through public fields, then check the recorded call strings, the status and detail of each
 * answer, and which library ids were announced through Changed. Cases run in loops under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "api/rematch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "api/api.h"
#include "api/libraries.h"
#include "api/testing_area.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::api {
namespace {


// The matcher's fixing operations as scripted answers; it records what it
// was asked.
class FakeFixer : public MatchFixer {
 public:
  // ready starts true; a test sets it false to make every TMDB step answer 503.
  bool Ready() const override { return ready; }
  core::Result<std::vector<metadata::Candidate>> Search(const core::Context&, std::string_view type,
                                                        std::string_view query, std::optional<int> year) override {
    // An absent year is recorded as 0, so "search movie Ronin 0" means no year was sent.
    Note(fmt::format("search {} {} {}", type, query, year ? *year : 0));
    // A scripted error wins over the scripted candidates.
    if (search_err) return core::Fail(*search_err);
    return found;
  }
  core::Status Apply(const core::Context&, int64_t tmdb_id, std::optional<int64_t>, const std::vector<int64_t>&,
                     const db::Library& lib, const db::MediaFile& file) override {
    Note(fmt::format("apply {} {} {}", tmdb_id, lib.Path, file.ID));
    if (apply_err) return core::Fail(*apply_err);
    return {};
  }
  std::pair<metadata::RematchPlan, core::Status> PreviewShowRematch(const core::Context&, int64_t tmdb_id,
                                                                    const db::Show& show) override {
    Note(fmt::format("preview show {} {}", show.ID, tmdb_id));
    // A failed show preview answers an empty plan alongside the error.
    if (move_err) return {{}, core::Fail(*move_err)};
    return {plan, {}};
  }
  std::pair<metadata::RematchResult, core::Status> RematchShow(const core::Context&, int64_t tmdb_id, bool remember,
                                                               const db::Library& lib, const db::Show& show) override {
    Note(fmt::format("move show {} {} {} {}", show.ID, tmdb_id, remember, lib.ID));
    // A failed show move still hands back the scripted result, so the tests can check that the
    // handler answers only the error.
    if (move_err) return {result, core::Fail(*move_err)};
    return {result, {}};
  }
  // Unlike the other calls this one never fails, because move_err has no effect on the movie
  // preview.
  core::Result<metadata::RematchPlan> PreviewMovieRematch(const core::Context&, const db::Movie& movie) override {
    Note(fmt::format("preview movie {}", movie.ID));
    return plan;
  }
  std::pair<metadata::RematchResult, core::Status> RematchMovie(const core::Context&, int64_t tmdb_id,
                                                                bool remember, const db::Library& lib,
                                                                const db::Movie& movie) override {
    Note(fmt::format("move movie {} {} {} {}", movie.ID, tmdb_id, remember, lib.ID));
    if (move_err) return {result, core::Fail(*move_err)};
    return {result, {}};
  }

  // Calls can be noted while a request is served and the test reads them, so both go through mu.
  // Calls returns a copy taken under the lock.
  void Note(std::string call) {
    std::lock_guard l(mu);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard l(mu);
    return calls;
  }

  bool ready = true;
  std::vector<metadata::Candidate> found;
  // Each error is unset by default; once set, it makes the matching calls fail with it until a
  // test resets it.
  std::optional<core::Error> search_err, apply_err, move_err;
  metadata::RematchPlan plan;
  metadata::RematchResult result;
  std::mutex mu;
  std::vector<std::string> calls;
};

class RematchAPI : public AreaTest {
 protected:
  // The library area and the rematch area get the same fixer and bus. The file endpoints and the
  // rematch endpoints therefore record into one call list and announce through one bus.
  void SetUp() override {
    films_ = f_.AddLibrary("movie", "Films", "/m/films");
    series_ = f_.AddLibrary("tv", "Series", "/m/tv");
    // The TMDB ids 100 and 200 are the current matches that the already-matched cases send back.
    movie_ = f_.AddMovie(films_.ID, 100, "Heat", 1995);
    show_ = f_.AddShow(series_.ID, 200, "Quarry Bay");
    Deps deps;
    auto lib = std::make_shared<LibraryDeps>(f_.q());
    lib->Fixer = fixer_;
    lib->Bus = bus_;
    deps.Libraries = lib;
    deps.Rematch = std::make_shared<RematchDeps>(RematchQueries(f_.q()));
    deps.Rematch->Fixer = fixer_;
    deps.Rematch->Bus = bus_;
    Serve(std::move(deps));
  }

  std::string Show() { return "/api/shows/" + std::to_string(show_.ID) + "/rematch"; }
  std::string Movie() { return "/api/movies/" + std::to_string(movie_.ID) + "/rematch"; }

  db::CatalogueFixture f_;
  db::Library films_, series_;
  db::Movie movie_;
  db::Show show_;
  std::shared_ptr<FakeFixer> fixer_ = std::make_shared<FakeFixer>();
};

// The file search and the library search map errors the same way. A no-match refusal answers 422
// and any other error 502, each with the error's message. No error and no candidates answers 200
// with an empty list.
TEST_F(RematchAPI, SearchFailuresAnswerByTheirKind) {
  auto file = f_.AddFile(films_.ID, "/m/films/Heat (1995)/Heat.mkv");
  const std::string files = "/api/files/" + std::to_string(file.ID) + "/candidates?q=Heat";
  const std::string library = "/api/libraries/" + std::to_string(films_.ID) + "/candidates?q=Heat";
  struct Case {
    std::string name;
    std::optional<core::Error> err;
    int status;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"TMDB down", core::Error("tmdb: the service answered 500"), 502, "tmdb: the service answered 500"},
           {"refused", metadata::noMatch("that link is a TMDB TV show; this is a movie library"), 422,
            "that link is a TMDB TV show; this is a movie library"},
           {"nothing found", std::nullopt, 200, ""},
       }) {
    for (const auto& target : {files, library}) {
      SCOPED_TRACE(c.name + " " + target);
      // search_err is set on every pass, even to nullopt, so an earlier case's error never carries
      // over.
      fixer_->search_err = c.err;
      auto r = Do("GET", target);
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 200) {
        EXPECT_EQ(r.body, R"({"items":[]})");
      } else {
        EXPECT_EQ(Detail(r), c.detail);
      }
    }
  }
}

// Moves turn every failure into 502, even the matcher's no-match error that a search answers with
// 422, and a failed move announces nothing. The successes that follow check the encoded body and
// the single library announced.
TEST_F(RematchAPI, FailedMovesAnswer502AndAnnounceNothing) {
  struct Case {
    std::string name;
    std::string target;
    core::Error err;
  };
  for (const auto& c : std::vector<Case>{
           {"no files", Show(), metadata::noMatch("\"Quarry Bay\" has no files to move")},
           {"no files", Movie(), metadata::noMatch("\"Heat\" has no files to move")},
           {"part-way", Show(), core::Error("write episode link: database is locked")},
           {"part-way", Movie(), core::Error("delete movie: database is locked")},
       }) {
    SCOPED_TRACE(c.name + " " + c.target);
    fixer_->move_err = c.err;
    // The failing result carries a nonzero Moved; the answer is still 502 with only the error's
    // detail.
    fixer_->result = metadata::RematchResult{};
    fixer_->result.Moved = 1;
    auto r = Do("POST", c.target, R"({"tmdbId":999,"remember":true})");
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_EQ(Detail(r), c.err.message());
    EXPECT_TRUE(Changed().empty());
  }

  fixer_->move_err.reset();
  fixer_->result = metadata::RematchResult{};
  fixer_->result.Moved = 2;
  fixer_->result.WatchedKept = 1;
  fixer_->result.Folder = "Heat (1995)";
  fixer_->result.MovieID = 7;
  auto moved = Do("POST", Movie(), R"({"tmdbId":999,"remember":true})");
  ASSERT_EQ(moved.status, 200) << moved.body;
  // Keys follow the record's Field order. folder and movieId appear because they are set, and
  // showId, left at zero, is omitted.
  EXPECT_EQ(moved.body, R"j({"moved":2,"needEpisodes":0,"watchedKept":1,"watchedCleared":0,"folder":"Heat (1995)","movieId":7})j");
  EXPECT_EQ(Changed(), std::vector<int64_t>{films_.ID});
  fixer_->result = metadata::RematchResult{};
  fixer_->result.Moved = 3;
  fixer_->result.NeedEpisodes = 1;
  fixer_->result.ShowID = 8;
  // remember is left out of this body, so the move is recorded with false.
  auto show = Do("POST", Show(), R"({"tmdbId":999})");
  ASSERT_EQ(show.status, 200) << show.body;
  // folder and movieId are omitted here, being empty and zero.
  EXPECT_EQ(show.body, R"({"moved":3,"needEpisodes":1,"watchedKept":0,"watchedCleared":0,"showId":8})");
  EXPECT_EQ(Changed(), std::vector<int64_t>{series_.ID});
  EXPECT_EQ(fixer_->Calls().back(), fmt::format("move show {} 999 false {}", show_.ID, series_.ID));
}

// With the key missing, each case shows which check answers first. A missing row (404), an
// already-matched target or a trailer (422) come before 503, and a bad q, year or tmdbId is
// refused with 422 without reaching the key check. Every case also answers 403 for a plain user,
// and the fixer is never called.
TEST_F(RematchAPI, ChecksRunInTheHandlersOrder) {
  fixer_->ready = false;
  auto trailer = f_.AddTrailer(films_.ID, "/m/films/Heat (1995)/Heat-trailer.mkv");
  struct Case {
    std::string method, target, body;
    int status;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"GET", "/api/shows/999/rematch?tmdbId=5", "", 404, "show not found"},
           {"POST", "/api/shows/999/rematch", R"({"tmdbId":5})", 404, "show not found"},
           {"GET", "/api/movies/999/rematch?tmdbId=5", "", 404, "movie not found"},
           {"POST", "/api/movies/999/rematch", R"({"tmdbId":5})", 404, "movie not found"},
           {"GET", "/api/libraries/999/candidates?q=x", "", 404, "library not found"},
           {"GET", "/api/files/999/candidates", "", 404, "file not found"},
           {"POST", "/api/files/999/match", R"({"tmdbId":5})", 404, "file not found"},
           {"POST", Show(), R"({"tmdbId":200})", 422, "the show is already matched to that TMDB show"},
           {"POST", Movie(), R"({"tmdbId":100})", 422, "the movie is already matched to that TMDB movie"},
           {"POST", "/api/files/" + std::to_string(trailer.ID) + "/match", R"({"tmdbId":5})", 422,
            "this file is a trailer, which goes with its movie and isn't matched"},
           {"GET", Show() + "?tmdbId=5", "", 503, "TMDB API key not configured"},
           {"POST", Show(), R"({"tmdbId":5})", 503, "TMDB API key not configured"},
           {"GET", Movie() + "?tmdbId=5", "", 503, "TMDB API key not configured"},
           {"POST", Movie(), R"({"tmdbId":5})", 503, "TMDB API key not configured"},
           {"GET", "/api/libraries/" + std::to_string(films_.ID) + "/candidates?q=x", "", 503,
            "TMDB API key not configured"},
           {"GET", "/api/libraries/" + std::to_string(films_.ID) + "/candidates?q=", "", 422, ""},
           {"GET", "/api/libraries/" + std::to_string(films_.ID) + "/candidates?q=x&year=1700", "", 422, ""},
           {"GET", Movie() + "?tmdbId=0", "", 422, ""},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = Do(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // An empty detail means only the status is compared.
    if (!c.detail.empty()) {
      EXPECT_EQ(Detail(r), c.detail);
    }
    // The same request as a signed-in non-admin answers 403 in every case, even for ids that do
    // not exist.
    auto member = Do(c.method, c.target, c.body, "user");
    EXPECT_EQ(member.status, 403) << member.body;
  }
  EXPECT_TRUE(fixer_->Calls().empty());
}

// The movie preview's counts do not depend on tmdbId. Two different targets give the same body and
// two identical calls that name only the movie.
TEST_F(RematchAPI, MoviePreviewCountsTheFilmWhateverTheTarget) {
  fixer_->plan = {.Files = 2, .Found = 2, .Watched = 1, .WatchedKept = 1};
  auto a = Do("GET", Movie() + "?tmdbId=5");
  auto b = Do("GET", Movie() + "?tmdbId=123456");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, R"({"files":2,"found":2,"watched":1,"watchedKept":1})");
  EXPECT_EQ(b.body, a.body);
  EXPECT_EQ(fixer_->Calls(), (std::vector<std::string>{fmt::format("preview movie {}", movie_.ID),
                                                       fmt::format("preview movie {}", movie_.ID)}));
  // move_err leaves the movie preview alone but fails the show preview, which answers 502 with the
  // message.
  fixer_->move_err = core::Error("tmdb: the service answered 503");
  auto show = Do("GET", Show() + "?tmdbId=5");
  EXPECT_EQ(show.status, 502) << show.body;
  EXPECT_EQ(Detail(show), "tmdb: the service answered 503");
}

// Without q, the file's parsed title and year are searched. A year in the query replaces the
// parsed year, and q replaces the title and drops the parsed year unless year is also given. When
// Parsed is not valid JSON, the path under the library, odd/x.mkv, is searched with no year.
TEST_F(RematchAPI, FileSearchUsesTheParsedTitleAndYearOnlyWithoutQ) {
  auto p = db::CatalogueFixture::FileParams(films_.ID, "/m/films/Heat (1995)/Heat.mkv");
  p.Parsed = R"({"kind":"movie","title":"Heat","year":1995})";
  auto heat = f_.AddFile(p);
  p = db::CatalogueFixture::FileParams(films_.ID, "/m/films/odd/x.mkv");
  p.Parsed = "{not json";
  auto odd = f_.AddFile(p);
  metadata::Candidate film;
  film.TMDBID = 949;
  film.Title = "Heat";
  film.Year = 1995;
  film.Score = 0.93;
  fixer_->found = {film};
  struct Case {
    int64_t file;
    std::string query;
    std::string call;
  };
  for (const auto& c : std::vector<Case>{
           {heat.ID, "", "search movie Heat 1995"},
           {heat.ID, "?year=2001", "search movie Heat 2001"},
           {heat.ID, "?q=Ronin", "search movie Ronin 0"},
           {heat.ID, "?q=Ronin&year=1998", "search movie Ronin 1998"},
           {odd.ID, "", "search movie odd/x.mkv 0"},
       }) {
    SCOPED_TRACE(c.call);
    auto r = Do("GET", "/api/files/" + std::to_string(c.file) + "/candidates" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    // Each candidate is encoded with its tmdbId, title, year and score.
    EXPECT_EQ(r.body, R"({"items":[{"tmdbId":949,"title":"Heat","year":1995,"score":0.93}]})");
    EXPECT_EQ(fixer_->Calls().back(), c.call);
  }
}

// A manual match the matcher refuses answers 422 with its message and announces nothing. Once
// accepted, the answer is the file read back, with its relative path measured from the folder that
// holds it and none of the listed keys. The movie library is announced once.
TEST_F(RematchAPI, ManualMatchAnswersTheFileAsReadAgain) {
  // /m/more is a second folder of the films library, outside its own path /m/films.
  f_.AddFolder(films_.ID, "/m/more");
  auto file = f_.AddFile(films_.ID, "/m/more/Heat (1995)/Heat.mkv");
  const std::string target = "/api/files/" + std::to_string(file.ID) + "/match";
  // This refusal is a plain error, not a no-match one, yet the file match answers it with 422.
  fixer_->apply_err = core::Error("season and episode numbers are required for this file");
  auto refused = Do("POST", target, R"({"tmdbId":5})");
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(Detail(refused), "season and episode numbers are required for this file");
  EXPECT_TRUE(Changed().empty());

  fixer_->apply_err.reset();
  auto done = Do("POST", target, R"({"tmdbId":5,"season":1,"episodes":[2,3]})");
  ASSERT_EQ(done.status, 200) << done.body;
  // The matcher got the library rooted at the folder that holds the file.
  EXPECT_EQ(fixer_->Calls().back(), fmt::format("apply 5 /m/more {}", file.ID));
  auto body = Json::parse(done.body);
  // relativePath is measured from /m/more, not from the library's /m/films.
  EXPECT_EQ(body["relativePath"], "Heat (1995)/Heat.mkv");
  for (const char* key : {"probe", "episodeId", "showId", "seasonNumber", "episodeNumber", "recording"})
    EXPECT_FALSE(body.contains(key)) << key;
  EXPECT_EQ(Changed(), std::vector<int64_t>{films_.ID});
}

}  // namespace
}  // namespace pellucine::api
