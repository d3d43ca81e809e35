/*
 * Exercises the name parser end to end by running tables of library-relative paths through
 * ParseMovie, ParseEpisode and MatchFolder, plus direct checks on the internal helpers cleanTitle,
 * validDate and squash. Each parse row compares the serialised Guess JSON byte for byte, so key
 * order and the leaving out of absent fields are part of what is asserted. Every parse test builds
 * its clock first and passes it in, because whether a number counts as a release year depends on
 * the current year. Failure messages stream the input path so a failing row can be found in its
 * table.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "parser/internal.h"
#include "parser/parser.h"

namespace pellucine::parser {
namespace {

using namespace std::chrono;

// Mid-June 2024: the current year is 2024 in every time zone.
core::FakeClock Clock2024() {
  // Noon on 15 June 2024. With this clock the movie table accepts 2025 as a year and keeps 2026 in
  // the title, so the accepted limit is the current year plus one.
  return core::FakeClock(sys_days{year{2024} / June / 15} + hours{12});
}

// One table row: an input path and the exact JSON text the parse must produce. Both pointers refer
// to string literals, so the arrays hold no owned memory.
struct NameCase {
  const char* path;
  const char* want;  // the stored JSON text
};

// The rows show that when a folder supplies title and year, the release tags (resolution, source,
// tags) are read from that folder's name and not the file's. fileTitle and fileYear appear only
// when the file name disagrees with the folder.
TEST(ParseMovie, Table) {
  const auto clock = Clock2024();
  // The year rows show that a number standing alone as the whole title stays the title with no
  // year. A trailing number equal to the bracketed year is dropped as a duplicate. Under the 2024
  // clock, 2026 is past the limit and so remains part of the title.
  const NameCase cases[] = {
      // The folder gives title, year and tags; the file repeats the same name.
      {"Movie Title (2019)/Movie.Title.2019.1080p.BluRay.x264-GRP.mkv",
       R"j({"kind":"movie","title":"Movie Title","year":2019})j"},
      {"Movie.Title.2019.1080p.BluRay.x264-GRP.mkv",
       R"j({"kind":"movie","title":"Movie Title","year":2019,"resolution":"1080p","source":"BluRay","tags":["X264","group:GRP"]})j"},
      {"Movie Title (2019)/Other Name (2018).mkv",
       R"j({"kind":"movie","title":"Movie Title","year":2019,"fileTitle":"Other Name","fileYear":2018})j"},
      {"Movie Title (2019)/Movie Title.mkv", R"j({"kind":"movie","title":"Movie Title","year":2019})j"},
      {"Movies/Film (2001) 2160p REMUX/film.mkv",
       R"j({"kind":"movie","title":"Film","year":2001,"resolution":"2160p","source":"Remux"})j"},
      // Years: a title that is itself a year, a year inside the title, the
      // limit of next year.
      {"1917.mkv", R"j({"kind":"movie","title":"1917"})j"},
      {"2012 1080p.mkv", R"j({"kind":"movie","title":"2012","resolution":"1080p"})j"},
      {"1917 (2019).mkv", R"j({"kind":"movie","title":"1917","year":2019})j"},
      {"2001 A Space Odyssey (1968).mkv",
       R"j({"kind":"movie","title":"2001 A Space Odyssey","year":1968})j"},
      {"Near Film 2025.mkv", R"j({"kind":"movie","title":"Near Film","year":2025})j"},
      {"Far Film 2026.mkv", R"j({"kind":"movie","title":"Far Film 2026"})j"},
      {"Film 2019 (2019).mkv", R"j({"kind":"movie","title":"Film","year":2019})j"},
      // Editions are cut from the end of the title.
      {"Blade Runner The Final Cut (1982).mkv",
       R"j({"kind":"movie","title":"Blade Runner","year":1982})j"},
      {"Alien Directors Cut 1979.mkv", R"j({"kind":"movie","title":"Alien","year":1979})j"},
      {"Extended Edition (2001).mkv", R"j({"kind":"movie","title":"Extended Edition","year":2001})j"},
      // Tags and release groups.
      {"Movie.2020.WEB-DL.mkv",
       R"j({"kind":"movie","title":"Movie","year":2020,"source":"WEB-DL","tags":["group:DL"]})j"},
      {"Film.2019.UHD.BluRay.DDP5.1.Dolby.Vision.h.264-GRP.mkv",
       R"j({"kind":"movie","title":"Film","year":2019,"resolution":"2160p","source":"BluRay","tags":["DDP51","DOLBYVISION","H264","group:GRP"]})j"},
      {"Film_2019_Dolby_Vision_x265-GRP.mkv",
       R"j({"kind":"movie","title":"Film","year":2019,"tags":["DOLBY VISION","X265","group:GRP"]})j"},
      {"Some Film.mkv", R"j({"kind":"movie","title":"Some Film"})j"},
      {"The.Office.(US).mkv", R"j({"kind":"movie","title":"The Office (US)"})j"},
      {"Film [Extended] (2010).mkv", R"j({"kind":"movie","title":"Film","year":2010})j"},
      // IDs: the folder's win, imdb values are lower-cased, bad values skipped.
      {"Film (2001) [tmdbid-123]/Film.2001 {IMDB=TT0123456} [tmdbid-999].mkv",
       R"j({"kind":"movie","title":"Film","year":2001,"tmdbId":123,"imdbId":"tt0123456"})j"},
      {"Film [tmdbid-0] [tmdb-77] (imdb-nm123).mkv",
       R"j({"kind":"movie","title":"Film","tmdbId":77})j"},
      // An underscore counts as a space here (MatchFolder differs).
      {"Movie_2019/film.mkv", R"j({"kind":"movie","title":"Movie","year":2019,"fileTitle":"film"})j"},
      // Empty and odd paths still give a movie.
      {"", R"j({"kind":"movie","title":""})j"},
      {"/", R"j({"kind":"movie","title":""})j"},
      // Stray bytes read as U+FFFD and never throw.
      {"Caf\xe9 (2001)/caf\xe9.mkv", "{\"kind\":\"movie\",\"title\":\"Caf\xEF\xBF\xBD\",\"year\":2001}"},
      {"\xff\xfe\xfd.mkv", "{\"kind\":\"movie\",\"title\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {"Film\xc3 (2010) [tmdbid-5\xff].mkv",
       "{\"kind\":\"movie\",\"title\":\"Film\xEF\xBF\xBD\",\"year\":2010}"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so every row runs and all failures are reported together.
    EXPECT_EQ(ParseMovie(c.path, clock).JSON(), c.want) << c.path;
  }
}

// The folder name holds a base letter followed by a combining mark. The byte comparison asserts
// that Title carries the single precomposed character instead, not merely a sequence that renders
// alike.
TEST(ParseMovie, NormalisesToComposedForm) {
  const auto clock = Clock2024();
  // "Ame" + combining acute accent + "lie".
  Guess g = ParseMovie("Ame\xCC\x81lie (2001)/x.mkv", clock);
  EXPECT_EQ(g.Title, "Am\xC3\xA9lie");
  EXPECT_EQ(g.Year, 2001);
}

// The clock here is midnight on 1 June 2030, so the limit is 2031. 2026 falls within it and
// becomes Year, while 2032 exceeds it and leaves Year empty.
TEST(ParseMovie, NextYearFollowsTheClock) {
  core::FakeClock clock(sys_days{year{2030} / June / 1});
  EXPECT_EQ(ParseMovie("Far Film 2026.mkv", clock).Year, 2026);
  EXPECT_EQ(ParseMovie("Far Film 2032.mkv", clock).Year, std::nullopt);
}

// When no episode number or date can be read, kind becomes "unknown" but a season taken from the
// folder is still reported, as with Specials giving season 0. A bare leading number such as "05
// Title" counts as an episode only under a season folder; directly under the show folder it gives
// unknown.
TEST(ParseEpisode, Table) {
  const auto clock = Clock2024();
  // Spelled forms with no season, such as ep05 or Part 2, default to season 1. A range like
  // E01-E03 expands to every number between its ends. A reversed range, or one as long as 1-60,
  // keeps only its first number. A day.month.year date whose first two fields are both 12 or less
  // gives airDate and airDateAlt for the two readings. An impossible date such as 30 February
  // reads as nothing.
  const NameCase cases[] = {
      // Season folders and specials.
      {"Show/Season 1/01 - Pilot.mkv",
       R"j({"kind":"episode","title":"Show","season":1,"episodes":[1],"episodeTitle":"Pilot"})j"},
      {"Show/Specials/Show.S00E01.mkv",
       R"j({"kind":"episode","title":"Show","season":0,"episodes":[1]})j"},
      {"Show/Specials/Bonus.mkv", R"j({"kind":"unknown","title":"Show","season":0})j"},
      {"Show/S3/05 Title.mkv",
       R"j({"kind":"episode","title":"Show","season":3,"episodes":[5],"episodeTitle":"Title"})j"},
      {"Show/Series 02/Show 4x05.mkv", R"j({"kind":"episode","title":"Show","season":4,"episodes":[5]})j"},
      {"Show/Season 2019/Show E07.mkv",
       R"j({"kind":"episode","title":"Show","season":2019,"episodes":[7]})j"},
      {"Show/05 Title.mkv", R"j({"kind":"unknown","title":"Show"})j"},
      // S01E01 and its runs.
      {"Show (2010)/Show.S02E03E04.720p.mkv",
       R"j({"kind":"episode","title":"Show","year":2010,"season":2,"episodes":[3,4],"resolution":"720p"})j"},
      {"Show/Show.S01E01E02E03.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[1,2,3]})j"},
      {"Show/Show.S01E01-E03.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[1,2,3]})j"},
      {"Show/Show.S01E01E03.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[1,3]})j"},
      {"Show/Show.S01E05-E03.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[5]})j"},
      {"Show/Show.S01E01-E60.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[1]})j"},
      {"Show/Show.S2019E05.mkv", R"j({"kind":"episode","title":"Show","season":2019,"episodes":[5]})j"},
      {"The Office (US)/Season 2/The.Office.US.S02E01.Pilot.720p.WEB-DL.x264-GRP.mkv",
       R"j({"kind":"episode","title":"The Office (US)","season":2,"episodes":[1],"episodeTitle":"Pilot","resolution":"720p","source":"WEB-DL","tags":["X264","group:GRP"]})j"},
      // 1x01 and spelled forms.
      {"Show/3x07.mkv", R"j({"kind":"episode","title":"Show","season":3,"episodes":[7]})j"},
      {"Show/Show Season 2 Episode 5.mkv",
       R"j({"kind":"episode","title":"Show","season":2,"episodes":[5]})j"},
      {"Show/Show ep05 The Title.mkv",
       R"j({"kind":"episode","title":"Show","season":1,"episodes":[5],"episodeTitle":"The Title"})j"},
      // Dated episodes.
      {"Daily Show/Daily.Show.2021.03.04.mkv",
       R"j({"kind":"episode","title":"Daily Show","airDate":"2021-03-04"})j"},
      {"News/News 05.04.2021.mkv",
       R"j({"kind":"episode","title":"News","airDate":"2021-04-05","airDateAlt":"2021-05-04"})j"},
      {"News/News 13.04.2021.mkv", R"j({"kind":"episode","title":"News","airDate":"2021-04-13"})j"},
      {"News/News.2020.25.12.mkv", R"j({"kind":"episode","title":"News","airDate":"2020-12-25"})j"},
      {"News/News 20210304 Guests.mkv",
       R"j({"kind":"episode","title":"News","episodeTitle":"Guests","airDate":"2021-03-04"})j"},
      {"News/News 2021.02.30.mkv", R"j({"kind":"unknown","title":"News"})j"},
      {"News/Season 1/News 2020-02-29.mkv",
       R"j({"kind":"episode","title":"News","season":1,"airDate":"2020-02-29"})j"},
      // Parts.
      {"Doc/Doc Part 1-3.mkv", R"j({"kind":"episode","title":"Doc","season":1,"episodes":[1,2,3]})j"},
      {"Doc/Doc Part 1-60.mkv", R"j({"kind":"episode","title":"Doc","season":1,"episodes":[1]})j"},
      {"Doc/Doc pt2.mkv", R"j({"kind":"episode","title":"Doc","season":1,"episodes":[2]})j"},
      // Show folder rules.
      {"The Complete Works/Episode 1.mkv",
       R"j({"kind":"episode","title":"The Complete Works","season":1,"episodes":[1]})j"},
      {"Show.Complete.1080p/Show.S01E01.mkv",
       R"j({"kind":"episode","title":"Show","season":1,"episodes":[1]})j"},
      {"Show.S01E02.mkv", R"j({"kind":"episode","title":"Show","season":1,"episodes":[2]})j"},
      {"Show.S01E01.1080p/Show.S01E01.1080p.mkv",
       R"j({"kind":"episode","title":"Show","season":1,"episodes":[1],"resolution":"1080p"})j"},
      {"Show (2010)/Other.Name.S01E01.mkv",
       R"j({"kind":"episode","title":"Show","year":2010,"season":1,"episodes":[1],"fileTitle":"Other Name"})j"},
      {"Show (2010)/Show (2011) S01E01.mkv",
       R"j({"kind":"episode","title":"Show","year":2010,"season":1,"episodes":[1],"fileYear":2011})j"},
      // IDs come from the show folder only.
      {"Show [tvdbid-81189]/Season 1/Show S01E01 [tmdbid-5].mkv",
       R"j({"kind":"episode","title":"Show","season":1,"episodes":[1],"tvdbId":81189})j"},
      // Nothing readable: kind unknown, tags from the whole name.
      {"Show/Behind.The.Magic.1080p.mkv", R"j({"kind":"unknown","title":"Show","resolution":"1080p"})j"},
      {"Loose File.mkv", R"j({"kind":"unknown","title":"Loose File"})j"},
      {"", R"j({"kind":"unknown","title":""})j"},
      // Stray bytes read as U+FFFD and never throw.
      {"Sh\xffow/Season 1/Sh\xffow.S01E02.mkv",
       "{\"kind\":\"episode\",\"title\":\"Sh\xEF\xBF\xBDow\",\"season\":1,\"episodes\":[2]}"},
      {"\xc0\xaf/\xed\xa0\x80 S01E01.mkv",
       "{\"kind\":\"episode\",\"title\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"season\":1,\"episodes\":[1]}"},
  };
  for (const auto& c : cases) {
    // Same byte-exact comparison as the movie table, against ParseEpisode.
    EXPECT_EQ(ParseEpisode(c.path, clock).JSON(), c.want) << c.path;
  }
}

// Release-style names with groups, brackets and country codes read as a
// person reads them: no stray dots, hyphens, brackets or group names.
TEST(ReleaseNames, Table) {
  const auto clock = Clock2024();
  // Movie rows: a bracket group that opens the name is dropped as a release group. A bracketed
  // resolution becomes the resolution field. A parenthesised edition is removed, while a
  // parenthesised country code stays in the title.
  const NameCase movies[] = {
      {"Stone.Orchard.(Director.Cut).[1080p].mkv",
       R"j({"kind":"movie","title":"Stone Orchard","resolution":"1080p"})j"},
      {"[Grp].Some.Film.(2011).[720p].mkv",
       R"j({"kind":"movie","title":"Some Film","year":2011,"resolution":"720p"})j"},
      {"[AB]_Glass_Harbor_(2016)_[1080p].mkv",
       R"j({"kind":"movie","title":"Glass Harbor","year":2016,"resolution":"1080p"})j"},
      {"Night.Ferry.(UK).2009.720p.mkv",
       R"j({"kind":"movie","title":"Night Ferry (UK)","year":2009,"resolution":"720p"})j"},
      {"Red.Canyon.(Extended.Edition).2003.mkv", R"j({"kind":"movie","title":"Red Canyon","year":2003})j"},
      {"[Grp] Cold Springs (2019)/Cold.Springs.2019.mkv",
       R"j({"kind":"movie","title":"Cold Springs","year":2019})j"},
  };
  for (const auto& c : movies) EXPECT_EQ(ParseMovie(c.path, clock).JSON(), c.want) << c.path;

  // A country code in square brackets after the title is rewritten in parentheses ("Iron Coast
  // [US]" gives "Iron Coast (US)"). The same code in front of the title is dropped as a group. In
  // the last row the folder name wins over a group-prefixed file name.
  const NameCase episodes[] = {
      {"[Kumo].Lantern.Keepers.S01E03.[720p].mkv",
       R"j({"kind":"episode","title":"Lantern Keepers","season":1,"episodes":[3],"resolution":"720p"})j"},
      {"[AB]_River_Town_-_S02E05_[1080p].mkv",
       R"j({"kind":"episode","title":"River Town","season":2,"episodes":[5],"resolution":"1080p"})j"},
      {"[US] Harbor Lights 1x04.mkv", R"j({"kind":"episode","title":"Harbor Lights","season":1,"episodes":[4]})j"},
      {"Harbor.Lights.(UK).S01E02.The.Storm.mkv",
       R"j({"kind":"episode","title":"Harbor Lights (UK)","season":1,"episodes":[2],"episodeTitle":"The Storm"})j"},
      {"[Grp] Iron Coast [US] 2x11 [480p].mkv",
       R"j({"kind":"episode","title":"Iron Coast (US)","season":2,"episodes":[11],"resolution":"480p"})j"},
      {"[Grp]_Salt_Road_-_ep07_[720p].mkv",
       R"j({"kind":"episode","title":"Salt Road","season":1,"episodes":[7],"resolution":"720p"})j"},
      {"[Grp].Morning.Desk.2021.03.04.[720p].mkv",
       R"j({"kind":"episode","title":"Morning Desk","airDate":"2021-03-04","resolution":"720p"})j"},
      {"Deep.Seas.(UK).Part.2.mkv", R"j({"kind":"episode","title":"Deep Seas (UK)","season":1,"episodes":[2]})j"},
      {"Quiet Hills (US)/Season 1/[Grp] Quiet Hills (US) - S01E07 - The Well [1080p].mkv",
       R"j({"kind":"episode","title":"Quiet Hills (US)","season":1,"episodes":[7],"episodeTitle":"The Well","resolution":"1080p"})j"},
      {"Quiet Hills/[AB] Quiet.Hills.S01E08.mkv",
       R"j({"kind":"episode","title":"Quiet Hills","season":1,"episodes":[8]})j"},
  };
  for (const auto& c : episodes) EXPECT_EQ(ParseEpisode(c.path, clock).JSON(), c.want) << c.path;
}

// For "tv" the result is the first path element, even when a leading slash is present. It is empty
// at the root or when that folder itself reads as an episode, as with S01E01 or a date. For
// "movie" the whole folder path is returned only when its last element has a parenthesised year.
// An underscore year or a tmdbid alone does not count, unlike in ParseMovie. Non-UTF-8 bytes come
// back unchanged.
TEST(MatchFolder, Table) {
  struct Case {
    const char* type;
    // Library type text, as MatchFolder takes it ("tv" or "movie").
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"tv", "Show/Season 1/e.mkv", "Show"},
      {"tv", "/Show/e.mkv", "Show"},
      {"tv", "e.mkv", ""},
      {"tv", "Show.S01E01/e.mkv", ""},
      {"tv", "News 2021-03-04/e.mkv", ""},
      {"movie", "Movies/Film (2001)/film.mkv", "Movies/Film (2001)"},
      {"movie", "Film/film.mkv", ""},
      {"movie", "film (2001).mkv", ""},
      {"movie", "Movie_2019/film.mkv", ""},
      {"movie", "Film (2001) [tmdbid-2002]/f.mkv", "Film (2001) [tmdbid-2002]"},
      {"movie", "Film [tmdbid-2002]/f.mkv", ""},
      {"movie", "Caf\xe9 (2001)/f.mkv", "Caf\xe9 (2001)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchFolder(c.type, c.path), c.want) << c.type << " " << c.path;
}

// Runs of underscores and of non-breaking spaces each collapse to one space. Dots become spaces
// only when the name reads as dotted, which is judged before bracket groups are removed. Bracketed
// resolutions go, while a trailing country code is kept and normalised to parentheses.
TEST(Helpers, CleanTitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"The.Office.(US)", "The Office (US)"},
      {"Movie [1080p] (UK)", "Movie (UK)"},
      {"Some.Dotted.Name", "Some Dotted Name"},
      {"Under_scored__name", "Under scored name"},
      {" -(Title[ ", "Title"},
      {"a\u00a0\u00a0b", "a b"},
      // Dotted or not is read around bracket groups, before they go.
      {"[Grp].Paper.Moons.-.03.[720p]", "Paper Moons - 03"},
      {"[Grp] Paper.Moons", "Paper.Moons"},
      {"Stone.Orchard.(Director.Cut).[1080p]", "Stone Orchard"},
      // A group that opens the name is a release group, country code or not.
      {"[AB]_Paper_Moons_001", "Paper Moons 001"},
      {"(US) Paper Moons", "Paper Moons"},
      {"[Grp][UK].Paper.Moons", "Paper Moons"},
      {"-[NZ]- Paper Moons [NZ]", "Paper Moons (NZ)"},
      // Dots, hyphens and brackets that pair with nothing leave both ends.
      {"..Paper Moons.-", "Paper Moons"},
      {"Paper Moons (", "Paper Moons"},
      {"Paper Moons US)", "Paper Moons US"},
      {"Paper Moons (US) ]", "Paper Moons (US)"},
      {"Paper Moons (US) -{", "Paper Moons (US)"},
      {"[AB]", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(internal::cleanTitle(in), want) << in;
}

// The result is "yyyy-mm-dd" with month and day zero-padded ("2" gives "02"), or empty when the
// date does not exist. 1900 is rejected as a century year that is not a leap year, while 2000 is
// accepted because it is divisible by 400. Month 0, day 0 and 31 April are all rejected.
TEST(Helpers, ValidDate) {
  EXPECT_EQ(internal::validDate("2020", "2", "29"), "2020-02-29");
  EXPECT_EQ(internal::validDate("1900", "2", "29"), "");
  EXPECT_EQ(internal::validDate("2000", "02", "29"), "2000-02-29");
  EXPECT_EQ(internal::validDate("2021", "04", "31"), "");
  EXPECT_EQ(internal::validDate("2021", "00", "10"), "");
  EXPECT_EQ(internal::validDate("2021", "12", "0"), "");
}

TEST(Helpers, SquashComparesLettersAndDigitsOnly) {
  // Punctuation and spacing vanish and case is folded, so both spellings squash to the same key.
  EXPECT_EQ(internal::squash("Spider-Man: No Way Home"), internal::squash("spider man no way home"));
  // Folding and filtering also apply to non-ASCII letters: the capital with diaeresis lower-cases,
  // accented letters are kept, and spaces are removed.
  EXPECT_EQ(internal::squash("Ÿ Café 2"), "ÿcafé2");
}

}  // namespace
}  // namespace pellucine::parser
