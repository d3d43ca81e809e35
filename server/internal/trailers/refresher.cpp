/*
 * Keeps each movie's stored trailer list current in the background. Run waits on the clock until a
 * deadline or a wake signal, then calls RunOnce, and chooses the next deadline from whether that
 * pass filled a batch. RunOnce lists due movies, asks TMDB for each one's videos, picks trailers
 * with Choose and stores them with Encode and a check time. The YouTube switch is an atomic shared
 * between callers and the loop, and the clock reference must outlive the refresher.
 */
#include "trailers/refresher.h"

#include "core/time_text.h"
#include "db/stored_time.h"
#include "trailers/trailers.h"

namespace pellucine::trailers {

using namespace std::chrono_literals;

Refresher::Refresher(Queries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log, bool youtube,
                     const core::WaitClock& clock)
    : q_(q), tmdb_(std::move(tmdb)), log_(std::move(log)), youtube_(youtube), clock_(clock) {}

std::unique_ptr<Refresher> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log, bool youtube,
                               const core::WaitClock* clock) {
  // A null clock means the process-wide system wait clock, whose instance outlives the refresher.
  return std::make_unique<Refresher>(q, std::move(tmdb), std::move(log), youtube,
                                     clock ? *clock : core::SystemWaitClock::Instance());
}

bool YouTube(const Refresher* r) { return r && r->YouTube(); }

void Refresher::SetYouTube(bool on) {
  // SwapYouTube returns the old value, so only an off-to-on change wakes the loop, and on-to-on
  // leaves the timer alone.
  if (!SwapYouTube(on) && on) Wake();
}

void Refresher::Wake() { wake_.Signal(); }

void Refresher::Run(const core::Context& ctx) {
  core::TimePoint deadline = clock_.Now() + std::chrono::duration_cast<core::TimePoint::duration>(Delay);
  while (!ctx.Done()) {
    // A false result means the wait ended early. After shutdown the loop returns; after a wake it
    // sets the deadline Delay from now, so a wake delays the pass rather than running it at once.
    if (!wake_.WaitUntil(ctx, clock_, deadline)) {
      if (ctx.Done()) return;
      if (wake_.Take()) deadline = clock_.Now() + std::chrono::duration_cast<core::TimePoint::duration>(Delay);
      continue;
    }
    bool full = false;
    try {
      auto done = RunOnce(ctx);
      if (done) {
        full = *done;
      } else if (!ctx.Done()) {
        log_.Warn("could not refresh movie trailers", {{"err", done.error()}});
      }
    } catch (const std::exception& e) {
      // A pass must never take the loop down with it.
      log_.Warn("could not refresh movie trailers", {{"err", std::string(e.what())}});
    }
    // With Batch 250, a pass over 250 movies is full, and the next one runs after Delay (5 min). A
    // pass over 249, or a failed pass, waits Every (6 h).
    deadline = clock_.Now() + std::chrono::duration_cast<core::TimePoint::duration>(full ? Delay : Every);
  }
}

core::Result<bool> Refresher::RunOnce(const core::Context& ctx) {
  // When off or without a usable client, a pass asks nothing and reports not full, so Run waits
  // Every.
  if (!YouTube() || !tmdb::Configured(tmdb_.get())) return false;
  const core::TimePoint now = clock_.Now();
  // The cutoffs go in as stored time text, except the release cutoff, which is a date only.
  auto due = TRY(q_.ListMoviesForTrailers(ctx, db::FormatTime(now - 24h * 30), SixMonthsBefore(now),
                                          db::FormatTime(now - 24h * 7), Batch));
  int64_t movies = 0;
  int64_t with_trailers = 0;
  auto report = [&] {
    log_.Info("movie trailers refreshed", {{"movies", movies}, {"with_trailers", with_trailers}});
  };
  for (const auto& m : due) {
    std::vector<Trailer> chosen;
    auto videos = tmdb_->GetMovieVideos(ctx, m.TmdbID);
    if (videos) {
      chosen = Choose(videos->Results);
    } else if (!videos.error().Is(tmdb::kErrTMDBNotFound)) {
      // Films already stored are still reported before the error returns.
      if (movies > 0) report();
      return std::unexpected(videos.error());
    }
    TRY(q_.SetMovieTrailers(ctx, Encode(chosen), db::FormatTime(clock_.Now()), m.ID));
    ++movies;
    if (!chosen.empty()) ++with_trailers;
  }
  if (!due.empty()) report();
  // Exactly Batch rows means more films may be waiting, so Run comes back after Delay instead of
  // Every.
  return static_cast<int64_t>(due.size()) == Batch;
}

std::string SixMonthsBefore(core::TimePoint t) { return core::DateMonthsBefore(t, 6); }

}  // namespace pellucine::trailers
