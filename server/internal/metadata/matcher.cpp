/*
 * Runs automatic matching per library in the background and holds the shared state for it. Run
 * stores its context, starts a one-shot startup timer and a daily ticker that request every
 * library, and turns each scan.finished event that changed files into a request for that library.
 * request merges calls per library into a State under mu_: at most one runLoop per library runs at
 * a time, and a call during a run sets pending so the loop runs again with the merged rematch and
 * announce flags. Progress lives in that state and is also published on the bus; ShowLocks
 * serialises work per library and TMDB id.
 */
#include "metadata/matcher.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "scanner/records.h"

namespace pellucine::metadata {

using namespace std::chrono_literals;

namespace {

// Zero, negative or missing options take defaults: Workers 0 becomes 4, a zero startup delay
// becomes 2s.
Options WithDefaults(Options o) {
  if (o.Workers < 1) o.Workers = 4;
  if (o.StartupDelay <= core::Duration::zero()) o.StartupDelay = 2s;
  if (o.BusyWait <= core::Duration::zero()) o.BusyWait = 60s;
  if (!o.Clock) o.Clock = &core::SystemWaitClock::Instance();
  return o;
}

}  // namespace

void to_json(nlohmann::json& j, const MatchStarted& v) { j = {{"libraryId", v.LibraryID}, {"total", v.Total}}; }

void to_json(nlohmann::json& j, const MatchProgress& v) {
  j = {{"libraryId", v.LibraryID}, {"done", v.Done}, {"total", v.Total}};
  // current is left out of the JSON when empty rather than sent as "".
  if (!v.Current.empty()) j["current"] = v.Current;
}

void to_json(nlohmann::json& j, const MatchFinished& v) {
  j = {{"libraryId", v.LibraryID},
       {"matched", v.Matched},
       {"unmatched", v.Unmatched},
       {"failed", v.Failed},
       {"durationMs", v.DurationMs}};
}

Matcher::Matcher(Queries q, std::shared_ptr<tmdb::Client> tmdb, events::Bus& bus, core::Logger log, Options opts)
    : q_(std::move(q)),
      tmdb_(std::move(tmdb)),
      bus_(bus),
      log_(std::move(log)),
      opts_(WithDefaults(opts)),
      tvs_(10min, 500, opts_.Clock),
      ids_(1h, 5000, opts_.Clock),
      searches_(10min, 2000, opts_.Clock),
      refetched_(6h, 10000, opts_.Clock),
      seasonLists_(10min, 500, opts_.Clock),
      orders_(10min, 200, opts_.Clock),
      flight_(60s) {
  // Until Run sets it, runs end when the Matcher goes.
  ctx_ = loops_.context();
}

Matcher::~Matcher() { loops_.Stop(); }

std::unique_ptr<Matcher> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, events::Bus& bus, core::Logger log,
                             Options opts) {
  return std::make_unique<Matcher>(std::move(q), std::move(tmdb), bus, std::move(log), opts);
}

bool Matcher::Configured() const { return tmdb::Configured(tmdb_.get()); }

// Hints are swapped in whole as a shared pointer to const, so a reader holding the previous set
// keeps it intact.
void Matcher::SetHints(Hints h) { hints_.store(std::make_shared<const Hints>(std::move(h))); }

core::Context Matcher::context() const {
  std::lock_guard lock(mu_);
  return ctx_;
}

Matcher::State& Matcher::stateLocked(int64_t library_id) { return states_[library_id]; }

void Matcher::announce(int64_t library_id) {
  bus_.Publish("library.changed", nlohmann::json(scanner::LibraryChanged{library_id}));
}

void Matcher::Run(const core::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    // Later runs and requests use Run's context instead of the one ending with the Matcher.
    ctx_ = ctx;
  }
  if (!Configured()) log_.Warn("TMDB API key not configured; metadata matching is disabled");
  events::Subscription sub = bus_.Subscribe();
  const core::WaitClock& clock = *opts_.Clock;
  const core::TimePoint start = clock.Now();
  // The one-shot start timer and the daily ticker, on the injected clock.
  loops_.Start("match timer", [this, ctx, &clock](const core::Context&) {
    // Sleep reports false when stopped early, and then no request is made.
    if (clock.Sleep(opts_.StartupDelay, ctx.StopToken())) RequestAll(false);
  });
  loops_.Start("match ticker", [this, ctx, &clock, start](const core::Context&) {
    for (int64_t n = 1;; ++n) {
      // Each tick is start + 24h × n, not the last wake plus a day, so a late tick does not push
      // the later ones: with n = 2 the target stays start + 48h.
      core::TimePoint next = start + std::chrono::duration_cast<core::TimePoint::duration>(24h * n);
      if (!clock.Sleep(next - clock.Now(), ctx.StopToken())) return;
      RequestAll(true);
    }
  });
  while (auto e = sub.queue->Receive(ctx)) {
    // Only scan.finished events that carry a record are handled.
    if (e->Type != "scan.finished" || !e->Record) continue;
    const auto* fin = std::any_cast<scanner::ScanFinished>(e->Record.get());
    // A scan that added, updated and reparsed nothing (0 + 0 + 0) requests no match.
    if (!fin || fin->Added + fin->Updated + fin->Reparsed <= 0) continue;
    // The match announces the library change only when the scan did not announce it.
    request(fin->LibraryID, false, !fin->Announced);
  }
  sub.unsubscribe();
  // Every task ends with ctx: the timers at once, the run loops after their run.
  loops_.WaitAll();
}

void Matcher::RequestAll(bool rematch) {
  auto libs = q_.ListLibraries(context());
  if (!libs) {
    log_.Error("list libraries", {{"err", libs.error()}});
    return;
  }
  for (const auto& lib : *libs) Request(lib.ID, rematch);
}

void Matcher::Request(int64_t library_id, bool rematch) { request(library_id, rematch, false); }

void Matcher::request(int64_t library_id, bool rematch, bool announce) {
  // Without TMDB nothing runs, but a requested announcement is still published.
  if (!Configured()) {
    if (announce) this->announce(library_id);
    return;
  }
  {
    std::lock_guard lock(mu_);
    State& st = stateLocked(library_id);
    // Flags are ORed, so a rematch or announce asked by any merged request survives.
    st.rematch = st.rematch || rematch;
    st.announce = st.announce || announce;
    // A run in progress only marks pending; its loop picks the request up when it ends.
    if (st.running) {
      st.pending = true;
      return;
    }
    st.running = true;
  }
  loops_.Start("match run", [this, library_id](const core::Context&) { runLoop(library_id); });
}

void Matcher::runLoop(int64_t library_id) {
  for (;;) {
    core::Context ctx = context();
    bool rematch = false, announce = false;
    {
      std::lock_guard lock(mu_);
      State& st = stateLocked(library_id);
      // Swapping takes the flags and resets them to false, so requests that arrive during this run
      // set fresh ones for the next.
      std::swap(rematch, st.rematch);
      std::swap(announce, st.announce);
    }
    try {
      auto lib = q_.GetLibrary(ctx, library_id);
      if (!lib) {
        log_.Error("match: load library", {{"library", library_id}, {"err", lib.error()}});
      } else {
        // run_, when set, replaces matchLibrary as the work done per pass.
        auto r = run_ ? run_(ctx, rematch, announce, *lib) : matchLibrary(ctx, rematch, announce, *lib);
        // Cancellation and a stopped context are not logged; any other failure is logged and, if
        // asked, the change still announced.
        if (!r && !r.error().Is(core::kCanceled) && !ctx.Done()) {
          log_.Error("match failed", {{"library", library_id}, {"err", r.error()}});
          if (announce) this->announce(library_id);
        }
      }
    } catch (const std::exception& e) {
      log_.Error("match failed", {{"library", library_id}, {"err", std::string(e.what())}});
    }
    std::lock_guard lock(mu_);
    State& st = stateLocked(library_id);
    // A request during the run loops again at once, unless the context has ended.
    if (st.pending && !ctx.Done()) {
      st.pending = false;
      continue;
    }
    // Leaving clears every flag, so the next request starts a new loop.
    st.running = st.pending = st.rematch = st.announce = false;
    return;
  }
}

void Matcher::setProgress(int64_t library_id, int64_t done, int64_t total, const std::string& current) {
  MatchProgress p{library_id, done, total, current};
  {
    std::lock_guard lock(mu_);
    stateLocked(library_id).progress = p;
  }
  bus_.Publish("match.progress", nlohmann::json(p));
}

std::pair<MatchProgress, bool> Matcher::Progress(int64_t library_id) const {
  std::lock_guard lock(mu_);
  auto it = states_.find(library_id);
  // A library that has never run or is not running reports no progress.
  if (it == states_.end() || !it->second.running) return {MatchProgress{}, false};
  return {it->second.progress, true};
}

Matcher::Hints Matcher::ChainHints(std::vector<Hints> chain) {
  // Hints are tried in order; null ones are skipped and the first pair other than (0, 0) wins.
  return [chain = std::move(chain)](const db::Library& lib, const std::string& path) -> std::pair<int64_t, int64_t> {
    for (const auto& h : chain) {
      if (!h) continue;
      auto ids = h(lib, path);
      if (ids.first != 0 || ids.second != 0) return ids;
    }
    return {0, 0};
  };
}

std::function<void()> Matcher::ShowLocks::lock(int64_t library_id, int64_t tmdb_id) {
  const auto key = std::make_pair(library_id, tmdb_id);
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mu_);
    auto& slot = locks_[key];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
    // users is raised under mu_ before waiting on the entry's mutex, so a holder's release cannot
    // erase an entry someone is waiting on.
    ++entry->users;
  }
  entry->mu.lock();
  // The returned function unlocks and drops the map entry when its last user releases; two callers
  // on one key leave it until both have released.
  return [this, key, entry] {
    entry->mu.unlock();
    std::lock_guard lock(mu_);
    if (--entry->users == 0) locks_.erase(key);
  };
}

size_t Matcher::ShowLocks::size() const {
  // Counts keys currently held or waited on.
  std::lock_guard lock(mu_);
  return locks_.size();
}

}  // namespace pellucine::metadata
