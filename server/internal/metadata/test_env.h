// What the metadata tests share: a Matcher over a fresh catalogue, the fake
// TMDB, a bus, a manual clock, the watch-state service and a logger whose
// lines the test can read.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/wait_clock.h"
#include "db/stmt.h"
#include "db/testing_fixture.h"
#include "events/bus.h"
#include "metadata/matcher.h"
#include "support/fake_tmdb.h"
#include "tmdb/client.h"
#include "watchstate/watchstate.h"

namespace pellucine::metadata::testing {

struct Env {
  explicit Env(std::string key = "test-key", Options opts = {})
      : client(tmdb::NewWith(key, fake.BaseURL(), nullptr, std::chrono::milliseconds(1), nullptr, nullptr)),
        log(core::level::kDebug, core::Logger::Format::kText, [this](std::string_view line) {
          std::lock_guard lock(mu);
          lines.emplace_back(line);
        }) {
    opts.Clock = &clock;
    watch = std::make_shared<watchstate::Service>(watchstate::Queries(t.q()),
                                                  std::shared_ptr<events::Bus>(std::shared_ptr<void>(), &bus), &clock);
    if (!opts.Watch) opts.Watch = watch;
    m = New(Queries(t.q()), client, bus, log, opts);
  }

  // Log lines holding text.
  int Logged(const std::string& text) {
    std::lock_guard lock(mu);
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  const core::Context& ctx() const { return t.ctx(); }

  testsupport::FakeTMDB fake;
  db::CatalogueFixture t;
  events::Bus bus;
  core::ManualClock clock;
  std::shared_ptr<tmdb::Client> client;
  std::mutex mu;
  std::vector<std::string> lines;
  core::Logger log;
  std::shared_ptr<watchstate::Service> watch;
  std::unique_ptr<Matcher> m;
};

// One number read from the catalogue.
inline int64_t Count(Env& env, const std::string& sql, db::Args args = {}) {
  return db::CatalogueFixture::Must(db::One<int64_t>(env.t.db(), env.ctx(), sql, args));
}

// An episode name reading with a season and episode numbers.
inline parser::Guess Episode(std::string title, int season, std::vector<int> episodes) {
  parser::Guess g;
  g.Kind = parser::Kind::kEpisode;
  g.Title = std::move(title);
  g.Season = season;
  g.Episodes = std::move(episodes);
  return g;
}

}  // namespace pellucine::metadata::testing
