// seed-titles: writes titles into a server's database without TMDB, for
// browser tests and benchmarks that need matched films and series. Usage:
//
//   seed-titles <data dir> < titles.json
//
// The input names each title's library and the files it plays:
//
//   {"movies": [{"library": 1, "title": "Alpha", "year": 2001, "genres": ["Drama"],
//                "files": ["/media/Alpha.mkv", {"id": 7}]}],
//    "shows": [{"library": 2, "title": "Beta", "status": "Returning Series",
//               "seasons": [{"number": 1, "episodes": [{"number": 1, "file": "/media/Beta 1.mkv"}]}]}]}
//
// A title's optional `cast` ([{"personId": 7, "name": "Ann", "character": "Eve"}])
// becomes its billed credits and the cast rows a person's page reads.
//
// A file given by `id` is a file the server already has (a scanned one); a
// path adds a present file row of that path (with optional `height`, `hdr`,
// `size` and `addedAt`); a movie may list `trailers` as TMDB gives them
// ([{"key", "name", "type"}]). Titles without `tmdbId` get made-up ones from
// 900000 up. Everything is written in one transaction through the query
// layer, so the server may be running. The output is the ids made:
// {"movies": [{"id", "fileIds"}], "shows": [{"id", "episodes": [{"id", "fileId"}]}]}.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/domain.h"
#include "db/queries_cast.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "db/stored_time.h"

namespace {

using nlohmann::json;
using namespace pellucine;

template <class T>
std::optional<T> opt(const json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  return j[key].get<T>();
}

std::string text(const json& j, const char* key) { return opt<std::string>(j, key).value_or(""); }

std::string genres(const json& j) { return j.contains("genres") ? j["genres"].dump() : "[]"; }

std::string credits(const json& j) { return j.contains("cast") ? j["cast"].dump() : "[]"; }

struct Seeder {
  const core::Context& ctx;
  db::TitleQueries& titles;
  db::MediaFileQueries& files;
  db::CastQueries& cast;
  std::string now = db::FormatTime(std::chrono::system_clock::now());
  int64_t next_tmdb = 900000;

  int64_t tmdb(const json& j) { return opt<int64_t>(j, "tmdbId").value_or(next_tmdb++); }

  // The id of the file an entry names, adding a present row for a path.
  core::Result<int64_t> file(int64_t library, const json& f) {
    if (f.is_object() && f.contains("id")) return f["id"].get<int64_t>();
    const json spec = f.is_string() ? json{{"path", f}} : f;
    db::UpsertMediaFileParams p;
    p.LibraryID = library;
    p.Path = spec.at("path").get<std::string>();
    p.Size = opt<int64_t>(spec, "size").value_or(1 << 30);
    p.Mtime = now;
    p.Parsed = "{}";
    p.Container = "matroska";
    p.VideoCodec = "h264";
    p.AudioCodec = "aac";
    p.Height = opt<int64_t>(spec, "height").value_or(1080);
    p.Width = *p.Height * 16 / 9;
    p.DurationMs = 60 * 60 * 1000;
    p.LastSeenAt = now;
    p.Hdr = text(spec, "hdr");
    p.AddedAt = opt<std::string>(spec, "addedAt").value_or(now);
    auto row = TRY(files.UpsertMediaFile(ctx, p));
    return row.ID;
  }

  // The cast rows of a title's `cast`, in billing order.
  template <class Insert>
  core::Status castRows(const json& j, Insert insert) {
    int64_t billing = 0;
    for (const auto& c : j.value("cast", json::array())) {
      TRY(insert(billing++, c.at("personId").get<int64_t>(), c.at("name").get<std::string>(), text(c, "character"),
                 opt<std::string>(c, "profilePath")));
    }
    return {};
  }

  core::Status match(int64_t file_id, std::optional<int64_t> movie_id) {
    return titles.SetMediaFileMatch(ctx, "matched", movie_id, std::nullopt, std::nullopt, now, 0, file_id);
  }

  core::Result<json> movie(const json& m) {
    db::UpsertMovieParams p;
    p.LibraryID = m.at("library").get<int64_t>();
    p.TmdbID = tmdb(m);
    p.Title = m.at("title").get<std::string>();
    p.Year = opt<int64_t>(m, "year");
    p.ReleaseDate = opt<std::string>(m, "releaseDate");
    p.Overview = text(m, "overview");
    p.RuntimeMin = opt<int64_t>(m, "runtimeMin");
    p.Genres = genres(m);
    p.Rating = opt<double>(m, "rating");
    p.PosterPath = opt<std::string>(m, "posterPath");
    p.BackdropPath = opt<std::string>(m, "backdropPath");
    p.Credits = credits(m);
    p.ContentRating = opt<std::string>(m, "contentRating");
    p.Trailers = m.contains("trailers") ? m["trailers"].dump() : "[]";
    auto row = TRY(titles.UpsertMovie(ctx, p));
    TRY(castRows(m, [&](int64_t b, int64_t person, const std::string& name, const std::string& character,
                        const std::optional<std::string>& picture) {
      return cast.InsertMovieCast(ctx, row.ID, b, person, name, character, picture);
    }));
    json ids = json::array();
    for (const auto& f : m.value("files", json::array())) {
      const int64_t id = TRY(file(p.LibraryID, f));
      TRY(match(id, row.ID));
      ids.push_back(id);
    }
    return json{{"id", row.ID}, {"fileIds", ids}};
  }

  core::Result<json> show(const json& s) {
    db::UpsertShowParams p;
    p.LibraryID = s.at("library").get<int64_t>();
    p.TmdbID = tmdb(s);
    p.Title = s.at("title").get<std::string>();
    p.Year = opt<int64_t>(s, "year");
    p.FirstAirDate = opt<std::string>(s, "firstAirDate");
    p.Overview = text(s, "overview");
    p.Status = opt<std::string>(s, "status");
    p.Genres = genres(s);
    p.Rating = opt<double>(s, "rating");
    p.PosterPath = opt<std::string>(s, "posterPath");
    p.BackdropPath = opt<std::string>(s, "backdropPath");
    p.LastAirDate = opt<std::string>(s, "lastAirDate");
    p.NextAirDate = opt<std::string>(s, "nextAirDate");
    p.Credits = credits(s);
    p.ContentRating = opt<std::string>(s, "contentRating");
    auto row = TRY(titles.UpsertShow(ctx, p));
    TRY(castRows(s, [&](int64_t b, int64_t person, const std::string& name, const std::string& character,
                        const std::optional<std::string>& picture) {
      return cast.InsertShowCast(ctx, row.ID, b, person, name, character, picture);
    }));
    json episodes = json::array();
    for (const auto& se : s.value("seasons", json::array())) {
      const auto& eps = se.value("episodes", json::array());
      auto season = TRY(titles.UpsertSeason(ctx, row.ID, se.at("number").get<int64_t>(), text(se, "name"),
                                            text(se, "overview"), opt<std::string>(se, "airDate"),
                                            opt<std::string>(se, "posterPath"), static_cast<int64_t>(eps.size())));
      for (const auto& e : eps) {
        db::UpsertEpisodeParams ep;
        ep.SeasonID = season.ID;
        ep.ShowID = row.ID;
        ep.Number = e.at("number").get<int64_t>();
        ep.Title = text(e, "title");
        ep.Overview = text(e, "overview");
        ep.AirDate = opt<std::string>(e, "airDate");
        ep.StillPath = opt<std::string>(e, "stillPath");
        ep.RuntimeMin = opt<int64_t>(e, "runtimeMin");
        auto episode = TRY(titles.UpsertEpisode(ctx, ep));
        json out{{"id", episode.ID}};
        if (e.contains("file")) {
          const int64_t id = TRY(file(p.LibraryID, e["file"]));
          TRY(match(id, std::nullopt));
          TRY(titles.InsertEpisodeFile(ctx, episode.ID, id));
          out["fileId"] = id;
        }
        episodes.push_back(out);
      }
    }
    return json{{"id", row.ID}, {"episodes", episodes}};
  }
};

int run(const std::string& data_dir) {
  const json in = json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  auto handle = db::OpenBusy(data_dir + "/pellucine.db", std::chrono::seconds(30));
  if (!handle) {
    std::cerr << "seed-titles: " << handle.error().message() << "\n";
    return 1;
  }
  core::Context ctx;
  json out{{"movies", json::array()}, {"shows", json::array()}};
  auto st = db::Transaction(ctx, **handle,
                            [&](db::TitleQueries& titles, db::MediaFileQueries& files,
                                db::CastQueries& cast) -> core::Status {
                              Seeder seed{ctx, titles, files, cast};
                              for (const auto& m : in.value("movies", json::array()))
                                out["movies"].push_back(TRY(seed.movie(m)));
                              for (const auto& s : in.value("shows", json::array()))
                                out["shows"].push_back(TRY(seed.show(s)));
                              return {};
                            });
  if (!st) {
    std::cerr << "seed-titles: " << st.error().message() << "\n";
    return 1;
  }
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seed-titles <data dir> < titles.json\n";
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "seed-titles: " << e.what() << "\n";
    return 1;
  }
}
