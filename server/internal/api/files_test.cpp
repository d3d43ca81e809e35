/*
 * Tests for the file list, the file detail and the trailer helpers, each run against the fixture's
 * database and compared by paths, counts or written JSON. FilesTest builds one LibraryDeps over
 * the fixture's queries and hands the same shared pointer to env_, so a test that sets
 * deps_->Recordings changes what later listLibraryFiles and getFile calls see. Rows are added
 * through the fixture, and the operations are then called with the same inputs the routes pass.
 * The DVR and the trailer switch are replaced by small classes that count their calls, so the
 * tests can check how often and in what order the code reaches them.
 */
#include "api/files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/trailers.h"
#include "db/testing_fixture.h"
#include "probe/media_info.h"
#include "settings/store.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// A library's files over the fixture's database, called as the routes call them.
class FilesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: f_, then deps_, then env_. This is why f_.q() can be
  // used here, and why env_ ends up sharing deps_ rather than holding a copy of its own.
  FilesTest() : deps_(std::make_shared<LibraryDeps>(f_.q())), env_{deps_, nullptr, core::Logger()} {}

  // A failed call fails the test with its message but still returns an empty list, so the caller's
  // own expectations run and report as well.
  MediaFileList List(ListFilesInput in) {
    auto r = listLibraryFiles(f_.ctx(), env_, in);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : MediaFileList{};
  }
  // Keeps the reply's order, so each comparison checks the list's ordering as well as which paths
  // it holds.
  static std::vector<std::string> Paths(const MediaFileList& l) {
    std::vector<std::string> out;
    for (const auto& f : l.items) out.push_back(f.path);
    return out;
  }
  // parsed defaults to an empty JSON object. A set probe_error makes the file count as unreadable
  // while it is present.
  db::MediaFile Add(int64_t lib, const std::string& path, const std::string& parsed = "{}",
                    std::optional<std::string> probe_error = std::nullopt) {
    auto p = CatalogueFixture::FileParams(lib, path);
    p.Parsed = parsed;
    p.ProbeError = std::move(probe_error);
    return f_.AddFile(p);
  }
  // A file marked missing is found only by the "missing" status filter, and it stops counting
  // toward unreadable.
  void Missing(int64_t id) { CatalogueFixture::Must(f_.q().MarkMediaFilesMissing(f_.ctx(), {id})); }

  CatalogueFixture f_;
  std::shared_ptr<LibraryDeps> deps_;
  LibEnv env_;
};

// "foo bar" becomes %foo%bar%, matched without regard to case. It finds "/m/Foo/x bar.mkv" but not
// "/m/bar/foo.mkv", where the words come in the other order. The composed query finds the path
// stored decomposed through the second pattern. A blank query lists every file, in the paths' byte
// order (upper case before lower).
TEST_F(FilesTest, PathWordsMatchInOrderInEitherNormalisationForm) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  Add(lib, "/m/Foo/x bar.mkv");
  Add(lib, "/m/bar/foo.mkv");
  Add(lib, "/m/Ame\xCC\x81lie (2001)/Ame\xCC\x81lie.mkv");  // stored decomposed
  struct Case {
    std::string q;
    std::vector<std::string> paths;
  };
  for (const auto& c : std::vector<Case>{
           {"foo bar", {"/m/Foo/x bar.mkv"}},
           {"BAR  foo", {"/m/bar/foo.mkv"}},
           {"Am\xC3\xA9lie 2001", {"/m/Ame\xCC\x81lie (2001)/Ame\xCC\x81lie.mkv"}},  // asked composed
           {"   ", {"/m/Ame\xCC\x81lie (2001)/Ame\xCC\x81lie.mkv", "/m/Foo/x bar.mkv", "/m/bar/foo.mkv"}},
           {"nothing", {}},
       }) {
    SCOPED_TRACE(c.q);
    auto l = List({.id = lib, .q = c.q});
    EXPECT_EQ(Paths(l), c.paths);
    EXPECT_EQ(l.total, static_cast<int64_t>(c.paths.size()));
  }
  // Words are split on any whitespace, tabs included, and surrounding blanks are dropped. Input
  // made only of blanks gives no patterns, which is why a blank q filters nothing.
  auto p = pathPatterns(" foo\tbar ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, "%foo%bar%");
  EXPECT_FALSE(pathPatterns(" \n "));
}

// Only a.mkv counts as unreadable: c.mkv has a probe error but is missing, and x.mkv belongs to
// another library. The count ignores every filter, so it stays 1 in each case below, even the page
// of one file at offset 1, which holds b.mkv.
TEST_F(FilesTest, UnreadableFilesCountPresentOnesWhateverTheFilter) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  Add(lib, "/m/a.mkv", "{}", "Invalid data found when processing input");
  Add(lib, "/m/b.mkv");
  Missing(Add(lib, "/m/c.mkv", "{}", "moov atom not found").ID);
  auto other = f_.AddLibrary("movie", "Other", "/o").ID;
  Add(other, "/o/x.mkv", "{}", "broken");

  struct Case {
    ListFilesInput in;
    std::vector<std::string> paths;
  };
  for (const auto& c : std::vector<Case>{
           {{.id = lib}, {"/m/a.mkv", "/m/b.mkv", "/m/c.mkv"}},
           {{.id = lib, .probe = "failed"}, {"/m/a.mkv", "/m/c.mkv"}},
           {{.id = lib, .status = "missing", .probe = "failed"}, {"/m/c.mkv"}},
           {{.id = lib, .status = "present", .q = "b"}, {"/m/b.mkv"}},
           {{.id = lib, .match = "matched"}, {}},
           {{.id = lib, .limit = 1, .offset = 1}, {"/m/b.mkv"}},
       }) {
    auto l = List(c.in);
    EXPECT_EQ(Paths(l), c.paths);
    EXPECT_EQ(l.unreadable, 1);
  }
  // With the offset past the end, the page is empty while total still counts all three matches,
  // and limit and offset come back as given.
  auto past = List({.id = lib, .limit = 2, .offset = 10});
  EXPECT_TRUE(past.items.empty());
  EXPECT_EQ(past.total, 3);
  EXPECT_EQ(past.limit, 2);
  EXPECT_EQ(past.offset, 10);

  // An unknown library id is a 404 API error, not an empty list.
  auto unknown = listLibraryFiles(f_.ctx(), env_, {.id = 999});
  ASSERT_FALSE(unknown);
  ASSERT_TRUE(AsAPIError(unknown.error()));
  EXPECT_EQ(AsAPIError(unknown.error())->status, 404);
  EXPECT_EQ(unknown.error().message(), "library not found");
}

// Paths are read against the deepest folder that holds the file, so /m/films/more/b.mkv gives
// "b.mkv", not "more/b.mkv". A stored guess is kept only when it parses and has a non-empty kind
// and a string title. Otherwise, as with the text that isn't JSON, the empty kind, the missing
// kind and the numeric title, it becomes kind "unknown" with the file name as its title.
TEST_F(FilesTest, ReadsTheGuessRelativeToTheFolderThatHoldsTheFile) {
  auto lib = f_.AddLibrary("movie", "Films", "/m/films").ID;
  f_.AddFolder(lib, "/m/films/more");
  f_.AddFolder(lib, "/m/extra");
  struct Case {
    std::string path, parsed;
    std::string relative;
    std::string guess;
  };
  const std::vector<Case> cases = {
      {"/m/extra/Heat (1995)/Heat.mkv", R"({"kind":"movie","title":"Heat","year":1995})", "Heat (1995)/Heat.mkv",
       R"({"kind":"movie","title":"Heat","year":1995})"},
      {"/m/films/a.mkv", "not json", "a.mkv", R"({"kind":"unknown","title":"a.mkv"})"},
      {"/m/films/more/b.mkv", R"({"kind":"","title":"B"})", "b.mkv", R"({"kind":"unknown","title":"b.mkv"})"},
      {"/m/films/more/c.mkv", R"({"title":"C"})", "c.mkv", R"({"kind":"unknown","title":"c.mkv"})"},
      {"/m/films/more/d.mkv", R"({"kind":"movie","title":7})", "d.mkv", R"({"kind":"unknown","title":"d.mkv"})"},
  };
  for (const auto& c : cases) Add(lib, c.path, c.parsed);
  auto l = List({.id = lib});
  ASSERT_EQ(l.items.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto it = std::find_if(l.items.begin(), l.items.end(), [&](const MediaFile& f) { return f.path == c.path; });
    ASSERT_NE(it, l.items.end());
    EXPECT_EQ(it->relativePath, c.relative);
    EXPECT_EQ(it->parsed.dump(), c.guess);
  }
  // Without a root the path stays as it is; outside the root it climbs out.
  auto row = *f_.q().GetMediaFile(f_.ctx(), l.items[0].id);
  EXPECT_EQ(mediaFileFromDB("", row).relativePath, row.Path);
  EXPECT_EQ(mediaFileFromDB("/m/films/x", row).relativePath, "../../extra/Heat (1995)/Heat.mkv");
}

// A film with no year gets year 0, and an unmatched file gets an empty title that the JSON leaves
// out. two.mkv is linked to S2E1, S1E5 and S1E4, and S1E4 is the one named, lowest by season then
// episode whatever the link order. Its title is the show's name. pending.mkv shares that episode
// but is not named because its match status was never set to "matched".
TEST_F(FilesTest, NamesFilmsAndTheLowestEpisodeOfAFile) {
  auto films = f_.AddLibrary("movie", "Films", "/m").ID;
  auto heat = f_.AddMovie(films, 949, "Heat", 1995);
  auto undated = f_.AddMovie(films, 950, "Undated");
  auto a = Add(films, "/m/a.mkv");
  auto b = Add(films, "/m/b.mkv");
  Add(films, "/m/c.mkv");
  f_.MatchMovie(a.ID, heat.ID);
  f_.MatchMovie(b.ID, undated.ID);

  auto tv = f_.AddLibrary("tv", "Series", "/t").ID;
  auto show = f_.AddShow(tv, 1399, "Show");
  auto s1 = f_.AddSeason(show.ID, 1);
  auto s2 = f_.AddSeason(show.ID, 2);
  auto file = Add(tv, "/t/Show/two.mkv");
  f_.LinkEpisode(f_.AddEpisode(s2, 1, "Later").ID, file.ID);
  auto lowest = f_.AddEpisode(s1, 4, "Fourth");
  f_.LinkEpisode(f_.AddEpisode(s1, 5, "Fifth").ID, file.ID);
  f_.LinkEpisode(lowest.ID, file.ID);
  f_.SetMatchStatus(file.ID, "matched");
  auto pending = Add(tv, "/t/Show/pending.mkv");
  f_.LinkEpisode(lowest.ID, pending.ID);  // still pending: not named

  auto l = List({.id = films});
  ASSERT_EQ(l.items.size(), 3u);
  EXPECT_EQ(l.items[0].title, "Heat");
  EXPECT_EQ(l.items[0].year, 1995);
  EXPECT_EQ(l.items[1].title, "Undated");
  EXPECT_EQ(l.items[1].year, 0);
  EXPECT_EQ(l.items[2].title, "");
  EXPECT_FALSE(nlohmann::json::parse(ToJSON(l.items[2])).contains("title"));

  auto t = List({.id = tv});
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_FALSE(t.items[0].episode);  // pending.mkv
  ASSERT_TRUE(t.items[1].episode);
  EXPECT_EQ(t.items[1].title, "Show");
  EXPECT_EQ(ToJSON(*t.items[1].episode), R"({"seasonNumber":1,"episodeNumber":4,"title":"Fourth"})");

  // The detail carries the same lowest episode as ids and numbers, not as the list's episode
  // record. A film's detail has movieId and no episode fields.
  auto d = getFile(f_.ctx(), env_, file.ID);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->episodeId, lowest.ID);
  EXPECT_EQ(d->showId, show.ID);
  EXPECT_EQ(d->seasonNumber, 1);
  EXPECT_EQ(d->episodeNumber, 4);
  EXPECT_FALSE(d->episode);  // the list's naming is not part of a file's detail
  auto film = getFile(f_.ctx(), env_, a.ID);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->movieId, heat.ID);
  EXPECT_FALSE(film->episodeId);
}

// The file lies under the extra folder /n, so its relative path starts below /n. The probe is
// stored with Extended set, and the reply drops the stored "extra" member. Empty strings and an
// absent recording or candidate list are left out of the JSON, while matchLocked is written even
// when false.
TEST_F(FilesTest, FileDetailShowsTheProbeWithoutItsExtension) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  f_.AddFolder(lib, "/n");
  probe::MediaInfo info;
  info.Container = "matroska";
  info.FormatName = "matroska,webm";
  info.DurationMs = 2000;
  probe::VideoStream v;
  v.Codec = "h264";
  v.Width = 64;
  v.Height = 36;
  info.Video.push_back(v);
  info.Extended = true;
  auto p = CatalogueFixture::FileParams(lib, "/n/Heat/Heat.mkv");
  p.Probe = *probe::Encode(info);
  p.Container = "matroska";
  p.VideoCodec = "h264";
  p.Width = 64;
  p.Height = 36;
  auto file = f_.AddFile(p);

  auto d = getFile(f_.ctx(), env_, file.ID);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->relativePath, "Heat/Heat.mkv");
  auto j = nlohmann::json::parse(ToJSON(*d));
  EXPECT_EQ(j["probe"]["container"], "matroska");
  EXPECT_EQ(j["probe"]["video"][0]["codec"], "h264");
  EXPECT_FALSE(j["probe"].contains("extra"));
  EXPECT_EQ(j["videoCodec"], "h264");
  EXPECT_EQ(j["width"], 64);
  EXPECT_FALSE(j.contains("audioCodec"));
  EXPECT_FALSE(j.contains("recording"));
  EXPECT_FALSE(j.contains("candidates"));
  EXPECT_EQ(j["matchLocked"], false);

  // An id with no row is a 404 "file not found".
  auto gone = getFile(f_.ctx(), env_, file.ID + 100);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "file not found");
  ASSERT_TRUE(AsAPIError(gone.error()));
  EXPECT_EQ(AsAPIError(gone.error())->status, 404);
}

// A readable list is kept in order, and a candidate with no year is written without one. Text that
// isn't JSON, an object where an array belongs, a tmdbId that isn't a number, or an element that
// isn't an object each drops the whole list.
TEST_F(FilesTest, StoredCandidatesAreShownAndAnUnreadableListIsIgnored) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  auto row = Add(lib, "/m/a.mkv");
  row.MatchCandidates = R"([{"tmdbId":949,"title":"Heat","year":1995,"score":0.93},{"tmdbId":7,"title":"Hea","score":0.5}])";
  EXPECT_EQ(ToJSON(mediaFileFromDB("/m", row).candidates),
            R"([{"tmdbId":949,"title":"Heat","year":1995,"score":0.93},{"tmdbId":7,"title":"Hea","score":0.5}])");
  for (const char* bad : {"{", R"({"tmdbId":1})", R"([{"tmdbId":"one"}])", "[1]"}) {
    row.MatchCandidates = bad;
    EXPECT_TRUE(mediaFileFromDB("/m", row).candidates.empty()) << bad;
  }
}

// The DVR stand-in: provenance for the files it was given.
class FakeRecordings : public FileRecordings {
 public:
  // The method is const, so calls and asked are mutable. They record one entry per request and the
  // ids in the order given. With fail set, it returns an error that the list and the detail pass
  // on.
  core::Result<std::map<int64_t, Provenance>> Metadata(const core::Context&,
                                                       const std::vector<int64_t>& ids) const override {
    ++calls;
    asked = ids;
    if (fail) return core::Fail("database is locked");
    return known;
  }
  std::map<int64_t, Provenance> known;
  bool fail = false;
  mutable int calls = 0;
  mutable std::vector<int64_t> asked;
};

// Before the DVR is set, no file gets a recording. Setting deps_->Recordings reaches env_ through
// the shared pointer. The page then asks once, with both ids in page order, and only b.mkv, which
// the DVR knows, is decorated.
TEST_F(FilesTest, RecordingsAreAskedOnceForThePage) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  auto a = Add(lib, "/m/a.ts");
  auto b = Add(lib, "/m/b.ts");
  EXPECT_FALSE(List({.id = lib}).items[0].recording);  // no DVR: nothing decorated

  auto dvr = std::make_shared<FakeRecordings>();
  dvr->known[b.ID] = Provenance{.channel = "One", .number = "1.1", .adBreaks = "none"};
  deps_->Recordings = dvr;
  auto l = List({.id = lib});
  EXPECT_EQ(dvr->calls, 1);
  EXPECT_EQ(dvr->asked, (std::vector<int64_t>{a.ID, b.ID}));
  ASSERT_EQ(l.items.size(), 2u);
  EXPECT_FALSE(l.items[0].recording);
  ASSERT_TRUE(l.items[1].recording);
  // gaps are written as [] when empty, a zero startedAt is written as the epoch, and the empty
  // ruleId is left out.
  EXPECT_EQ(ToJSON(*l.items[1].recording),
            R"({"channel":"One","number":"1.1","startedAt":"1970-01-01T00:00:00Z","gaps":[],"adBreaks":"none"})");
  EXPECT_TRUE(getFile(f_.ctx(), env_, b.ID)->recording);

  std::vector<MediaFile> none;
  EXPECT_TRUE(decorateRecordingFiles(f_.ctx(), dvr.get(), none));
  EXPECT_EQ(dvr->calls, 2);  // the list and the detail; never for an empty list
  // Once the DVR fails, both the list and the detail fail instead of answering without recordings.
  dvr->fail = true;
  EXPECT_FALSE(listLibraryFiles(f_.ctx(), env_, {.id = lib}));
  EXPECT_FALSE(getFile(f_.ctx(), env_, a.ID));
}

// ---------------------------------------------------------------- trailers

class FakeSwitch : public TrailerSwitch {
 public:
  // SwapYouTube returns the value it replaces, through std::exchange. wakes counts each Wake call.
  explicit FakeSwitch(bool on) : on(on) {}
  bool YouTube() const override { return on; }
  bool SwapYouTube(bool v) override { return std::exchange(on, v); }
  void Wake() override { ++wakes; }
  bool on;
  int wakes = 0;
};

// Trailer files outside a folder named trailers come first, named "Trailer", and a file with no
// duration has no durationMs. A folder named "trailers.x" does not count as one. Files in a
// trailers folder, matched in any case, take their file name without its extension and surrounding
// spaces, or "Trailer" when that leaves nothing. Each group here is in path byte order, and the
// missing Gone.mkv is left out.
TEST_F(FilesTest, TrailerFilesBesideTheFilmComeFirstAndFolderOnesAreNamed) {
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  auto heat = f_.AddMovie(lib, 949, "Heat");
  auto trailer = [&](const std::string& path, std::optional<int64_t> duration, bool present = true) {
    auto p = CatalogueFixture::FileParams(lib, path);
    p.ExtraKind = "trailer";
    p.DurationMs = duration;
    auto row = f_.AddFile(p);
    CatalogueFixture::Must(f_.q().SetMediaFileExtraOf(f_.ctx(), heat.ID, row.ID));
    if (!present) Missing(row.ID);
    return row.ID;
  };
  auto in_folder = trailer("/m/Heat/Trailers/ Teaser Two .mkv", 30000);
  auto beside = trailer("/m/Heat/Heat-trailer.mkv", std::nullopt);
  auto only_ext = trailer("/m/Heat/trailers/.mkv", 1000);
  auto no_ext = trailer("/m/Heat/trailers/Final Cut", 2000);
  trailer("/m/Heat/trailers/Gone.mkv", 1000, false);
  auto named_trailers = trailer("/m/Heat/trailers.x/Z.mkv", 5);  // a folder named otherwise

  auto got = fileTrailers(f_.ctx(), heat.ID, f_.q());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(ToJSON(*got),
            nlohmann::ordered_json::array({
                {{"source", "file"}, {"name", "Trailer"}, {"fileId", beside}, {"kind", "trailer"}},
                {{"source", "file"}, {"name", "Trailer"}, {"fileId", named_trailers}, {"durationMs", 5}, {"kind", "trailer"}},
                {{"source", "file"}, {"name", "Teaser Two"}, {"fileId", in_folder}, {"durationMs", 30000}, {"kind", "trailer"}},
                {{"source", "file"}, {"name", "Trailer"}, {"fileId", only_ext}, {"durationMs", 1000}, {"kind", "trailer"}},
                {{"source", "file"}, {"name", "Final Cut"}, {"fileId", no_ext}, {"durationMs", 2000}, {"kind", "trailer"}},
            }).dump());
}

// The key with a space is dropped. A type of "TEASER" becomes kind "teaser", and "Featurette"
// becomes "trailer". With the switch off, no switch at all, or a stored list that isn't JSON,
// there are no YouTube trailers.
TEST_F(FilesTest, YouTubeTrailersOnlyWhileTheSwitchIsOn) {
  const std::string stored =
      R"([{"key":"abc_1","name":"Official Trailer","type":"Trailer"},)"
      R"({"key":"def-2","name":"First Look","type":"TEASER"},)"
      R"({"key":"bad key","name":"Dropped","type":"Trailer"},)"
      R"({"key":"ghi3","name":"Clip","type":"Featurette"}])";
  FakeSwitch on(true), off(false);
  EXPECT_EQ(ToJSON(movieTrailers(stored, &on)),
            nlohmann::ordered_json::array({
                {{"source", "youtube"}, {"name", "Official Trailer"}, {"key", "abc_1"}, {"kind", "trailer"}},
                {{"source", "youtube"}, {"name", "First Look"}, {"key", "def-2"}, {"kind", "teaser"}},
                {{"source", "youtube"}, {"name", "Clip"}, {"key", "ghi3"}, {"kind", "trailer"}},
            }).dump());
  EXPECT_TRUE(movieTrailers(stored, &off).empty());
  EXPECT_TRUE(movieTrailers(stored, nullptr).empty());
  EXPECT_TRUE(movieTrailers("not json", &on).empty());

  // What a film page offers with the switch off: its trailer files only.
  auto lib = f_.AddLibrary("movie", "Films", "/m").ID;
  auto heat = f_.AddMovie(lib, 949, "Heat");
  auto p = CatalogueFixture::FileParams(lib, "/m/Heat/Heat-trailer.mkv");
  p.ExtraKind = "trailer";
  auto file = f_.AddFile(p);
  CatalogueFixture::Must(f_.q().SetMediaFileExtraOf(f_.ctx(), heat.ID, file.ID));
  // Joins the two sources as a film page would. With the switch off, only the file is offered.
  auto offered = *fileTrailers(f_.ctx(), heat.ID, f_.q());
  for (auto& t : movieTrailers(stored, &off)) offered.push_back(t);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].source, "file");
}

TEST_F(FilesTest, SavingTheSwitchStoresItAndWakesTheRefresherWhenItTurnsOn) {
  settings::Store store{db::SettingsQueries(f_.db())};
  FakeSwitch sw(false);
  struct Step {
    bool on;
    std::string stored;
    int wakes;
  };
  // Each step saves a value. Turning the switch on from off wakes the refresher, so the second
  // "on" and both "off" steps add no wake, and the last step adds the second one. The stored value
  // follows each save as "1" or "0".
  for (const auto& s : std::vector<Step>{{true, "1", 1}, {true, "1", 1}, {false, "0", 1}, {false, "0", 1}, {true, "1", 2}}) {
    ASSERT_TRUE(saveTrailersYouTube(f_.ctx(), s.on, &store, &sw));
    EXPECT_EQ(sw.on, s.on);
    EXPECT_EQ(*store.Get(f_.ctx(), "trailers.youtube", ""), s.stored);
    EXPECT_EQ(sw.wakes, s.wakes);
  }
  // With no switch, the value is only stored.
  EXPECT_TRUE(saveTrailersYouTube(f_.ctx(), false, &store, nullptr));  // no refresher: only stored
  EXPECT_EQ(*store.Get(f_.ctx(), "trailers.youtube", ""), "0");

  sw.on = false;
  // Without a store, the save is refused with a 503 before anything else happens, so the switch
  // stays off and is not woken.
  auto refused = saveTrailersYouTube(f_.ctx(), true, nullptr, &sw);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(AsAPIError(refused.error()));
  EXPECT_EQ(AsAPIError(refused.error())->status, 503);
  EXPECT_EQ(refused.error().message(), "settings are not available");
  EXPECT_FALSE(sw.on);  // nothing applied
  EXPECT_EQ(sw.wakes, 2);
}

}  // namespace
}  // namespace pellucine::api
