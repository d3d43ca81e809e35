// For the tests of the account-side queries that read the catalogue: one
// household on a CatalogueFixture. Two film libraries hold the same film
// (TMDB 11), each with a present file, the first also with a missing one; a
// film whose only file is missing (TMDB 12); a series (TMDB 21) with a file
// holding episodes 1 and 2 of season 1, a file of episode 3, a missing file
// of season 2's episode 1 and a file-named episode without a file; two
// people and an administrator.
#pragma once

#include "db/testing_fixture.h"

namespace pellucine::db {

struct Household {
  CatalogueFixture f;
  Library films_a, films_b, series;
  Movie film_a, film_b, gone_film;
  MediaFile film_a_file, film_a_missing, film_b_file, gone_file;
  Show show;
  Season s1, s2;
  Episode e1, e2, e3, s2e1, named;
  MediaFile two_episodes, third, s2_missing;
  int64_t ann = 0, bob = 0, admin = 0;

  Household() {
    films_a = f.AddLibrary("movie", "Films", "/films");
    films_b = f.AddLibrary("movie", "Films 4K", "/films4k");
    series = f.AddLibrary("tv", "Series", "/series");
    film_a = f.AddMovie(films_a.ID, 11, "Film");
    film_b = f.AddMovie(films_b.ID, 11, "Film");
    gone_film = f.AddMovie(films_a.ID, 12, "Gone");
    film_a_file = File(films_a.ID, "/films/Film.mkv", film_a.ID);
    film_a_missing = File(films_a.ID, "/films/Film.old.mkv", film_a.ID, true);
    film_b_file = File(films_b.ID, "/films4k/Film.mkv", film_b.ID);
    gone_file = File(films_a.ID, "/films/Gone.mkv", gone_film.ID, true);

    show = f.AddShow(series.ID, 21, "Show");
    s1 = f.AddSeason(show.ID, 1);
    s2 = f.AddSeason(show.ID, 2);
    e1 = f.AddEpisode(s1, 1, "One", "2024-01-01");
    e2 = f.AddEpisode(s1, 2, "Two", "");
    e3 = f.AddEpisode(s1, 3, "Three", "2024-03-01");
    s2e1 = f.AddEpisode(s2, 1, "Later", std::nullopt);
    named = f.AddEpisode(s1, 9, "From a file name");
    CatalogueFixture::Must(Exec(f.db(), f.ctx(), "UPDATE episodes SET file_named = 1 WHERE id = ?", {named.ID}));
    two_episodes = File(series.ID, "/series/Show/S01E01-E02.mkv");
    third = File(series.ID, "/series/Show/S01E03.mkv");
    s2_missing = File(series.ID, "/series/Show/S02E01.mkv", std::nullopt, true);
    f.LinkEpisode(e1.ID, two_episodes.ID);
    f.LinkEpisode(e2.ID, two_episodes.ID);
    f.LinkEpisode(e3.ID, third.ID);
    f.LinkEpisode(s2e1.ID, s2_missing.ID);

    ann = f.AddUser("ann");
    bob = f.AddUser("bob");
    admin = f.AddAdmin("root");
  }

  MediaFile File(int64_t library_id, std::string_view path, std::optional<int64_t> movie_id = std::nullopt,
                 bool missing = false) {
    auto file = f.AddFile(library_id, path);
    if (movie_id) f.MatchMovie(file.ID, *movie_id);
    if (missing) CatalogueFixture::Must(f.q().MarkMediaFilesMissing(f.ctx(), {file.ID}), "mark missing");
    return file;
  }
};

}  // namespace pellucine::db
