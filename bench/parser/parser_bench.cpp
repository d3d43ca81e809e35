// Name-parser throughput over ~10k generated library paths, next to a plain
// baseline of one RE2 search per name on the same list.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "parser/parser.h"

namespace {

using pellucine::parser::ParseEpisode;
using pellucine::parser::ParseMovie;

struct Names {
  std::vector<std::string> movies;
  std::vector<std::string> episodes;
};

// Built once on first call by an immediately run lambda into a function-local static, so every
// benchmark parses the same names and the generation stays out of the timed loops.
const Names& Generated() {
  static const Names names = [] {
    const std::vector<std::string> words = {
        "The",    "Last",  "Night",  "City",   "Blade", "Runner", "Dark",  "Star",    "Wars",
        "Office", "House", "Dragon", "Lost",   "Time",  "Killer", "Ocean", "Amélie",  "Pokémon",
        "Crown",  "Mad",   "Men",    "Breaking", "Bad", "Of",     "And",   "Spider-Man", "Nöel"};
    const std::vector<std::string> res = {"", "1080p", "720p", "2160p", "4K", "480p"};
    const std::vector<std::string> src = {"", "BluRay", "WEB-DL", "WEBRip", "HDTV", "REMUX", "DVDRip"};
    const std::vector<std::string> codec = {"", "x264", "x265", "HEVC", "h.264", "DDP5.1.Atmos",
                                            "10bit.HDR"};
    const std::vector<std::string> group = {"", "-GRP", "-NTb", "-FLUX", "-SPARKS"};
    // A fixed seed gives the same names every run; std::mt19937's output sequence is fixed by the
    // standard.
    std::mt19937 rng(42);
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    auto title = [&](char sep) {
      std::string t = pick(words);
      // One to three more words, so titles have two to four.
      for (unsigned i = 1 + rng() % 3; i > 0; --i) t += sep + pick(words);
      return t;
    };
    auto tags = [&](char sep) {
      // Empty parts add nothing; the group follows with no separator since each non-empty one
      // holds its own dash: 1080p, none, x264 and -GRP with '.' give .1080p.x264-GRP.
      std::string t;
      for (const auto& part : {pick(res), pick(src), pick(codec)})
        if (!part.empty()) t += sep + part;
      return t + pick(group);
    };
    Names n;
    // 5000 rounds give 5000 movie and 5000 episode names, 10,000 in all.
    for (int i = 0; i < 5000; ++i) {
      const int year = 1950 + static_cast<int>(rng() % 75);
      const std::string spaced = title(' ');
      const std::string dotted = title('.');
      // i % 5 spreads the movie forms evenly, 1000 each: folder and dotted release with year,
      // dotted release alone, folder with a tmdbid tag, a spaced name with extra words and a bare
      // year, and a bare title with neither year nor tags.
      switch (i % 5) {
        case 0:
          n.movies.push_back(spaced + " (" + std::to_string(year) + ")/" + dotted + "." +
                             std::to_string(year) + tags('.') + ".mkv");
          break;
        case 1:
          n.movies.push_back(dotted + "." + std::to_string(year) + tags('.') + ".mkv");
          break;
        case 2:
          n.movies.push_back("Movies/" + spaced + " (" + std::to_string(year) + ") [tmdbid-" +
                             std::to_string(1000 + i) + "]/" + spaced + ".mp4");
          break;
        case 3:
          n.movies.push_back(spaced + " Directors Cut " + std::to_string(year) + tags(' ') + ".mkv");
          break;
        default:
          n.movies.push_back(spaced + ".avi");
          break;
      }
      const int season = 1 + static_cast<int>(rng() % 12), episode = 1 + static_cast<int>(rng() % 24);
      char se[16];
      // Two-digit fields: season 3, episode 7 gives S03E07.
      std::snprintf(se, sizeof se, "S%02dE%02d", season, episode);
      // 5000 is not a multiple of six, so forms 0 and 1 get 834 names and the rest 833.
      switch (i % 6) {
        case 0:
          n.episodes.push_back(spaced + "/Season " + std::to_string(season) + "/" + dotted + "." + se +
                               ".Episode.Name" + tags('.') + ".mkv");
          break;
        case 1:
          // A second episode number follows unpadded: S03E07 becomes S03E07E8, and episode 24
          // yields E25.
          n.episodes.push_back(spaced + " (" + std::to_string(year) + ")/" + dotted + "." + se + "E" +
                               std::to_string(episode + 1) + tags('.') + ".mkv");
          break;
        case 2:
          n.episodes.push_back(spaced + "/" + std::to_string(season) + "x" +
                               (episode < 10 ? "0" : "") + std::to_string(episode) + " - Title.mkv");
          break;
        case 3:
          // A dated name: i = 3 gives 2003.04.13, with the month 1 to 9 and the day 10 to 18.
          n.episodes.push_back(spaced + "/" + dotted + "." + std::to_string(2000 + i % 24) + ".0" +
                               std::to_string(1 + i % 9) + ".1" + std::to_string(i % 9) + tags('.') +
                               ".mkv");
          break;
        case 4:
          n.episodes.push_back(spaced + "/Season " + std::to_string(season) + "/" +
                               (episode < 10 ? "0" : "") + std::to_string(episode) + " - " + spaced +
                               ".mkv");
          break;
        default:
          // Only the episode's last digit is kept: episode 10 gives S00E00.
          n.episodes.push_back(spaced + "/Specials/" + dotted + ".S00E0" + std::to_string(episode % 10) +
                               ".mkv");
          break;
      }
    }
    return n;
  }();
  return names;
}

void BM_ParseMovie(benchmark::State& state) {
  const auto& names = Generated().movies;
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(ParseMovie(n));
  }
  // Items are names: iterations times 5000.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ParseMovie)->Unit(benchmark::kMillisecond);

void BM_ParseEpisode(benchmark::State& state) {
  const auto& names = Generated().episodes;
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(ParseEpisode(n));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ParseEpisode)->Unit(benchmark::kMillisecond);

// All ~10k names through their parser and into the stored text, as a scan does.
void BM_ParseAndStore(benchmark::State& state) {
  const auto& g = Generated();
  for (auto _ : state) {
    // Adds the JSON serialisation of each parse result to the parse itself, over both lists.
    for (const auto& n : g.movies) benchmark::DoNotOptimize(ParseMovie(n).JSON());
    for (const auto& n : g.episodes) benchmark::DoNotOptimize(ParseEpisode(n).JSON());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(g.movies.size() + g.episodes.size()));
}
BENCHMARK(BM_ParseAndStore)->Unit(benchmark::kMillisecond);

// Baseline: one search per name with a single season/episode pattern.
void BM_BaselineOneRegex(benchmark::State& state) {
  const auto& g = Generated();
  // Compiled once; case-insensitive S, one or two digits, an optional space, dot, underscore or
  // dash, then E and one to three digits. PartialMatch without capture arguments only tests for a
  // match anywhere in the name.
  static const RE2 re(R"((?i)\bS(\d{1,2})[ ._-]?E(\d{1,3}))");
  for (auto _ : state) {
    for (const auto* list : {&g.movies, &g.episodes})
      for (const auto& n : *list) benchmark::DoNotOptimize(RE2::PartialMatch(n, re));
  }
  // Counts both lists, 10,000 names an iteration.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(g.movies.size() + g.episodes.size()));
}
BENCHMARK(BM_BaselineOneRegex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
