// The title search on a generated catalogue of 50,000 titles (45,000 films
// and 5,000 series) with 150,000 episodes, all with present files: a
// three-letter query, a one-letter query that needs the table scan, and a
// worst case of 30 two-letter terms. Each runs beside a bare FTS5 MATCH of
// the same expression over the film index on the same database in the same
// run; the summary prints p50 and p95 of each and their ratios.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/search.h"
#include "db/db.h"
#include "db/stmt.h"
#include "generated_db.h"
#include "timings.h"

namespace {

using namespace pellucine;

// Together with kShows and kEpisodesPerShow these fill the script's placeholders: 45,000 films,
// 5,000 series and 150,000 episodes.
constexpr int64_t kFilms = 45'000;
constexpr int64_t kShows = 5'000;
constexpr int64_t kEpisodesPerShow = 30;  // three seasons of ten

// Titles of two or three words from a small vocabulary, so that words recur
// as in a real library.
constexpr const char* kWords =
    R"(["Star","Dark","Night","Love","Blood","Last","Lost","City","Road","House","River","Storm","Fire","Ice",)"
    R"("King","Queen","Ghost","Secret","Summer","Winter","Ocean","Iron","Silver","Golden","Wild","Quiet",)"
    R"("Broken","Hidden","Falling","Rising","Empire","Island","Garden","Shadow","Thunder","Mirror","Echo"])";
// Must equal the number of words in kWords. The script picks words by index modulo this count, and
// json_extract past the end gives NULL, which makes the whole concatenated title NULL.
constexpr int kWordCount = 37;

// Thirty two-letter terms, the most a search could ask the scan to test.
std::string ThirtyTerms() {
  // The pairs are joined with single spaces, so the query is 30 terms in 89 characters.
  std::string out;
  const char* pairs[] = {"st", "da", "ni", "lo", "bl", "la", "ci", "ro", "ho", "ri", "ts", "fi", "ic", "ki", "qu",
                         "gh", "se", "su", "wi", "oc", "ir", "si", "go", "wl", "br", "hi", "fa", "em", "is", "ga"};
  for (const char* p : pairs) {
    std::string term(p, 2);
    if (!out.empty()) out += ' ';
    out += term;
  }
  return out;
}

// Placeholder {0} is the film count, {1} the show count, {2} the episodes per show, {3} the word
// array and {4} its length. A film title is word i mod 37 and then word (i / 37) mod 37. When i is
// a multiple of 3 it adds word (i / 7) mod 37, and when i is a multiple of 11 a dash and i mod 9.
// Film 33 becomes "Shadow Star Blood-6", year 1983. Seasons and episodes use fixed counts of 3 and
// 10, which agree only while {2} is 30. Episode files take ids after the films' 1 to {0}, so the
// two sets never collide.
std::string CatalogueScript() {
  return fmt::format(R"(
BEGIN;
INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/bench/films'),
  (2, 'tv', 'Series', '/bench/series');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year)
SELECT i, 1, i,
  json_extract('{3}', '$[' || (i % {4}) || ']') || ' ' || json_extract('{3}', '$[' || ((i / {4}) % {4}) || ']') ||
    CASE WHEN i % 3 = 0 THEN ' ' || json_extract('{3}', '$[' || ((i / 7) % {4}) || ']') ELSE '' END ||
    CASE WHEN i % 11 = 0 THEN '-' || (i % 9) ELSE '' END,
  1950 + i % 70
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO media_files (id, library_id, path, size, mtime, added_at, movie_id, match_status)
SELECT i, 1, '/bench/films/' || i || '.mkv', 1000, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', i,
  'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})
INSERT INTO shows (id, library_id, tmdb_id, title, year)
SELECT i, 2, i, 'The ' || json_extract('{3}', '$[' || (i % {4}) || ']') || ' ' ||
  json_extract('{3}', '$[' || ((i / 5) % {4}) || ']'), 1990 + i % 30
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * 3)
INSERT INTO seasons (id, show_id, number, name) SELECT i, (i - 1) / 3 + 1, (i - 1) % 3 + 1, 'Season' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO episodes (id, season_id, show_id, number, title)
SELECT i, (i - 1) / 10 + 1, (i - 1) / {2} + 1, (i - 1) % 10 + 1,
  json_extract('{3}', '$[' || ((i * 7) % {4}) || ']') || ' of the ' || json_extract('{3}', '$[' || (i % {4}) || ']')
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO media_files (id, library_id, path, size, mtime, added_at, match_status)
SELECT {0} + i, 2, '/bench/series/' || i || '.mkv', 1000, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z',
  'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO episode_files (episode_id, media_file_id) SELECT i, {0} + i FROM n;
COMMIT;
)",
                     kFilms, kShows, kEpisodesPerShow, kWords, kWordCount);
}

struct Catalogue : bench::GeneratedDB {
  std::unique_ptr<api::SearchDeps> deps;

  // The script runs in the base constructor, and deps is built only when it left error empty; on
  // failure deps stays null, which is why each benchmark checks error first.
  Catalogue() : GeneratedDB(CatalogueScript()) {
    if (error.empty()) deps = std::make_unique<api::SearchDeps>(api::SearchAreaQueries(*handle));
  }
};

Catalogue& Shared() {
  // Built once on first use and shared by both benchmark families, so generation stays outside the
  // timed loops and both sides query the same data.
  static Catalogue c;
  return c;
}

struct Query {
  const char* name;
  std::string text;
};
const std::vector<Query>& Queries() {
  // Indexed by the benchmark argument; DenseRange(0, 2) runs each of the three entries, and main
  // walks the same list for the summary.
  static const std::vector<Query> q = {
      {"three letters", "sto"},
      {"one letter, with the scan", "z"},
      {"thirty two-letter terms", ThirtyTerms()},
  };
  return q;
}

// The expression search sends to the index for the query.
std::string Expression(const std::string& text) {
  auto q = api::parseSearch(text);
  // Picks the expression by whether the parsed query has index terms, so the bare MATCH gets what
  // search would send for the same text.
  return q.index.empty() ? q.startsMatch() : q.indexMatch();
}

void Search(benchmark::State& state) {
  auto& c = Shared();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const auto& query = Queries()[static_cast<size_t>(state.range(0))];
  // The "search: " prefix must match the key main looks up. The reference stays valid because
  // std::map never moves its elements when others are inserted.
  auto& times = bench::Times()[std::string("search: ") + query.name];
  core::Context ctx;
  size_t found = 0;
  for (auto _ : state) {
    // Each call is also timed by hand because the summary needs every sample, not the framework's
    // mean.
    auto start = std::chrono::steady_clock::now();
    auto r = api::searchLibrary(ctx, query.text, api::kSearchLimit, *c.deps, int64_t{1});
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    // Only the last iteration's count survives; on a fixed catalogue each iteration returns the
    // same.
    found = r->movies.size() + r->shows.size() + r->episodes.size();
  }
  state.counters["results"] = static_cast<double>(found);
}
// MinTime(1) keeps each query running for at least a second, so there are enough samples for a
// p95.
BENCHMARK(Search)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1);

void BareMatch(benchmark::State& state) {
  auto& c = Shared();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const auto& query = Queries()[static_cast<size_t>(state.range(0))];
  // Built once outside the loop, so only the statement is timed.
  const std::string expression = Expression(query.text);
  auto& times = bench::Times()[std::string("match: ") + query.name];
  core::Context ctx;
  size_t rows = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Only the film index is queried, while search also returns series and episodes.
    auto r = db::Many<int64_t>(*c.handle, ctx, "SELECT rowid FROM movies_search WHERE movies_search MATCH ?",
                               {expression});
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    rows = r->size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BareMatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

// Its own main instead of BENCHMARK_MAIN, so the percentile summary can print after every
// benchmark has run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = bench::Times();
  for (const auto& q : Queries()) {
    const auto& search = t[std::string("search: ") + q.name];
    const auto& match = t[std::string("match: ") + q.name];
    // A query skipped by an error on either side has no samples and is left out.
    if (search.empty() || match.empty()) continue;
    const double s50 = bench::Percentile(search, 50), s95 = bench::Percentile(search, 95);
    const double m50 = bench::Percentile(match, 50), m95 = bench::Percentile(match, 95);
    // A ratio prints as 0 when the bare percentile is 0, which avoids dividing by zero.
    std::printf("%s: search p50 %.2f ms, p95 %.2f ms; bare MATCH p50 %.2f ms, p95 %.2f ms; ratio p50 %.1fx, p95 %.1fx\n",
                q.name, s50, s95, m50, m95, m50 > 0 ? s50 / m50 : 0, m95 > 0 ? s95 / m95 : 0);
  }
  return 0;
}
