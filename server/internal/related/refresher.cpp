/*
 * Runs the related-titles refresher: Want queues titles, and Run wakes on a schedule to call
 * RunOnce, which handles queued titles first and fills the rest of a per-pass budget from database
 * lists of titles and due collections. A title refresh fetches TMDB data, then writes related and
 * people data through one db::Transaction; titles or collections TMDB no longer knows are still
 * marked checked. The queue is a set against duplicates plus a vector for order, both under mu_.
 */
#include "related/refresher.h"

#include <nlohmann/json.hpp>

#include "db/stored_time.h"
#include "people/people.h"
#include "related/similar.h"
#include "related/tags.h"

namespace pellucine::related {

using namespace std::chrono_literals;

namespace {

// Truncates a setting to the time point's resolution so it can be added to clock_.Now().
core::TimePoint::duration D(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<core::TimePoint::duration>(d);
}

std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

// Now and the waits share one clock held by reference, so the clock must outlive the refresher.
Refresher::Refresher(RefresherQueries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log,
                     const core::WaitClock& clock)
    : Now([&clock] { return clock.Now(); }), q_(q), tmdb_(std::move(tmdb)), log_(std::move(log)), clock_(clock) {}

std::unique_ptr<Refresher> New(RefresherQueries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log,
                               const core::WaitClock* clock) {
  return std::make_unique<Refresher>(q, std::move(tmdb), std::move(log),
                                     clock ? *clock : core::SystemWaitClock::Instance());
}

void Want(Refresher* r, std::string_view kind, int64_t id) {
  if (r) r->Want(kind, id);
}

void Refresher::Want(std::string_view kind, int64_t id) {
  {
    std::lock_guard lock(mu_);
    want w{std::string(kind), id};
    // Past kMaxWanted or on a duplicate nothing is added, but the wake still fires, outside the
    // lock.
    if (wanted_.size() < kMaxWanted && wanted_.insert(w).second) order_.push_back(std::move(w));
  }
  wake_.Signal();
}

std::vector<want> Refresher::take(size_t n) {
  std::lock_guard lock(mu_);
  n = std::min(n, order_.size());
  // Taken titles leave wanted_ too, so a page view can queue them again at once.
  std::vector<want> out(std::make_move_iterator(order_.begin()), std::make_move_iterator(order_.begin() + n));
  order_.erase(order_.begin(), order_.begin() + n);
  for (const auto& w : out) wanted_.erase(w);
  return out;
}

bool Refresher::Queued() {
  std::lock_guard lock(mu_);
  return !order_.empty();
}

void Refresher::Run(const core::Context& ctx) {
  core::TimePoint deadline = clock_.Now() + D(Delay);
  while (!ctx.Done()) {
    // A false wait never runs a pass: a pending wake only pulls the deadline to at most Soon
    // ahead, so a burst of Wants leads to one pass.
    if (!wake_.WaitUntil(ctx, clock_, deadline)) {
      if (ctx.Done()) return;
      // A wake brings a far pass near; a near one stays.
      if (wake_.Take()) deadline = std::min(deadline, clock_.Now() + D(Soon));
      continue;
    }
    bool more = false;
    try {
      auto done = RunOnce(ctx);
      if (done) {
        more = *done;
      } else if (!ctx.Done()) {
        log_.Warn("could not fetch related titles' data", {{"err", done.error()}});
      }
    } catch (const std::exception& e) {
      // A pass must never take the loop down with it.
      log_.Warn("could not fetch related titles' data", {{"err", std::string(e.what())}});
    }
    // Work left brings the next pass after Delay; otherwise it waits Every unless woken.
    deadline = clock_.Now() + D(more ? Delay : Every);
  }
}

core::Result<bool> Refresher::RunOnce(const core::Context& ctx) {
  if (!tmdb::Configured(tmdb_.get())) return false;
  // Each title or collection costs one unit, queued titles first: with Batch 200 and 5 queued, 195
  // remain; if related movies return 195 rows, budget hits 0 and the other lists are not queried.
  int64_t budget = Batch;
  int64_t fetched = 0;
  int64_t filled = 0;
  auto report = [&] {
    if (fetched > 0) log_.Info("related titles' data filled in", {{"titles", fetched}});
    if (filled > 0) log_.Info("cast person IDs filled in", {{"titles", filled}});
  };
  // The max keeps a negative Batch from casting to a huge size_t.
  for (const auto& w : take(static_cast<size_t>(std::max<int64_t>(Batch, 0)))) {
    // Titles taken but not handled are not queued again: the next page view
    // queues them anew.
    TRY(refreshWanted(ctx, w.kind, w.id));
    --budget;
  }

  auto pass = [&]() -> core::Status {
    // Each list is limited to what is left of the budget.
    auto titles = [&](auto list, auto refresh, int64_t& counter) -> core::Status {
      if (budget <= 0) return {};
      auto rows = TRY(list(budget));
      budget -= static_cast<int64_t>(rows.size());
      for (const auto& row : rows) {
        TRY(refresh(row.ID, row.TmdbID));
        ++counter;
      }
      return {};
    };
    auto movie = [&](int64_t id, int64_t tmdb_id) { return refreshMovie(ctx, id, tmdb_id); };
    auto show = [&](int64_t id, int64_t tmdb_id) { return refreshShow(ctx, id, tmdb_id); };
    TRY(titles([&](int64_t n) { return q_.ListMoviesForRelated(ctx, n); }, movie, fetched));
    TRY(titles([&](int64_t n) { return q_.ListShowsForRelated(ctx, n); }, show, fetched));
    TRY(titles([&](int64_t n) { return q_.ListMoviesForCast(ctx, n); }, movie, filled));
    TRY(titles([&](int64_t n) { return q_.ListShowsForCast(ctx, n); }, show, filled));
    if (budget <= 0) return {};
    // The cutoff is 30 days before Now, in stored-time form.
    auto due = TRY(q_.ListCollectionsToFetch(ctx, db::FormatTime(Now() - 24h * 30), budget));
    budget -= static_cast<int64_t>(due.size());
    for (const auto& id : due) TRY(refreshCollection(ctx, id));
    return {};
  };
  auto st = pass();
  // Counts are logged even when the pass failed part-way.
  report();
  if (!st) return std::unexpected(st.error());
  // True when the budget ran out or titles were queued meanwhile, so Run waits only Delay.
  return budget <= 0 || Queued();
}

core::Status Refresher::refreshWanted(const core::Context& ctx, std::string_view kind, int64_t id) {
  if (kind == "show") {
    auto info = q_.GetShowRelatedInfo(ctx, id);
    // A title deleted since it was queued is no error.
    if (!info) return info.error().Is(db::kErrNoRows) ? core::Status{} : std::unexpected(info.error());
    if (!Due(info->RelatedCheckedAt, info->FirstAirDate.value_or(""), Now())) return {};
    return refreshShow(ctx, info->ID, info->TmdbID);
  }
  if (kind == "movie") {
    auto info = q_.GetMovieRelatedInfo(ctx, id);
    if (!info) return info.error().Is(db::kErrNoRows) ? core::Status{} : std::unexpected(info.error());
    if (!Due(info->RelatedCheckedAt, info->ReleaseDate.value_or(""), Now())) return {};
    return refreshMovie(ctx, info->ID, info->TmdbID);
  }
  return {};
}

core::Status Refresher::refreshMovie(const core::Context& ctx, int64_t movie_id, int64_t tmdb_id) {
  auto movie = tmdb_->GetMovie(ctx, tmdb_id);
  // Any other fetch error returns before the transaction, so stored data stays as it was.
  if (!movie && !movie.error().Is(tmdb::kErrTMDBNotFound)) return std::unexpected(movie.error());
  // A film TMDB no longer knows is stored as checked, with no tags and its credits kept.
  const tmdb::Movie* m = movie ? &*movie : nullptr;
  const core::TimePoint now = Now();
  // The TMDB fetch happens before the transaction, so no network wait runs inside it; one now
  // stamps both stores.
  return db::Transaction(ctx, q_.db(), [&](RefresherQueries tx) -> core::Status {
    TRY(related::StoreMovie(ctx, tx, movie_id, m, now));
    return people::StoreMovie(ctx, tx, movie_id, m, now);
  });
}

core::Status Refresher::refreshShow(const core::Context& ctx, int64_t show_id, int64_t tmdb_id) {
  auto show = tmdb_->GetTV(ctx, tmdb_id);
  if (!show && !show.error().Is(tmdb::kErrTMDBNotFound)) return std::unexpected(show.error());
  const tmdb::TVShow* s = show ? &*show : nullptr;
  const core::TimePoint now = Now();
  return db::Transaction(ctx, q_.db(), [&](RefresherQueries tx) -> core::Status {
    TRY(related::StoreShow(ctx, tx, show_id, s, now));
    return people::StoreShow(ctx, tx, show_id, s, now);
  });
}

core::Status Refresher::refreshCollection(const core::Context& ctx, std::optional<int64_t> collection_id) {
  if (!collection_id) return {};
  auto coll = tmdb_->GetCollection(ctx, *collection_id);
  const std::string t = db::FormatTime(Now());
  if (!coll) {
    if (!coll.error().Is(tmdb::kErrTMDBNotFound)) return std::unexpected(coll.error());
    // Marked fetched under the name the library knows, so it is not asked
    // for again for 30 days.
    std::string name;
    // A missing row leaves the name empty; other read errors abort.
    auto stored = q_.GetCollectionName(ctx, collection_id);
    if (stored) {
      name = stored->value_or("");
    } else if (!stored.error().Is(db::kErrNoRows)) {
      return std::unexpected(stored.error());
    }
    return q_.MarkTMDBCollectionFetched(ctx, *collection_id, name, t);
  }
  nlohmann::json parts = nlohmann::json::array();
  // The replace handler makes dump substitute invalid UTF-8 instead of throwing; empty image paths
  // go in as nullopt.
  for (const auto& p : coll->Parts) parts.push_back(p);
  return q_.UpsertTMDBCollection(ctx, *collection_id, coll->Name, NonEmpty(coll->PosterPath),
                                 NonEmpty(coll->BackdropPath),
                                 parts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), t);
}

}  // namespace pellucine::related
