/*
 * Keeps stored lists filled from their sources. Collect gets the entries for a list about to be
 * made, Fetch refreshes a stored list and records the success or failure, and Run wakes on a timer
 * or on Want's signal to refresh due lists a few at a time. Sources are registered by kind in the
 * constructor, and the MDBList source and the importer share one ID resolver. A per-list mark
 * stops two fetches of one list from overlapping. A library generation counter rises on library
 * events from the bus while Run is running.
 */
#include "lists/service.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/stored_time.h"
#include "lists/library.h"
#include "lists/resolve.h"
#include "lists/tmdb.h"

namespace pellucine::lists {

using namespace std::chrono_literals;

void to_json(nlohmann::json& j, const ListsChanged& v) { j = nlohmann::json{{"listId", v.ListID}}; }

// Only a list with an owner has an audience: that owner, privately.
std::optional<events::Audience> ChangedAudience(std::optional<int64_t> owner_id) {
  if (!owner_id) return std::nullopt;
  return events::Audience{.UserID = *owner_id, .Private = true};
}

namespace {

// Once wanted_ passes this many lists it is cleared whole, so some lists may be noted again within
// the hour.
constexpr size_t kMaxWanted = 10000;
// A list shown again within this time is not noted again.
constexpr auto kWantedEvery = 1h;
constexpr int kImportWorkers = 4;

// Converts to the time point's own duration; duration_cast truncates toward zero if that duration
// is coarser.
core::TimePoint::duration D(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<core::TimePoint::duration>(d);
}

// Gives an empty optional when present is false, so zero or empty values are stored as absent.
template <class T>
std::optional<T> Present(const T& v, bool present) {
  if (!present) return std::nullopt;
  return v;
}

}  // namespace

Service::Service(Queries q, std::shared_ptr<tmdb::Client> tmdb, std::shared_ptr<lists::MDBList> mdb,
                 std::shared_ptr<events::Bus> bus, core::Logger log, bool disabled, ChangedHook changed,
                 const core::WaitClock& clock)
    : q_(q),
      tmdb_(tmdb ? std::move(tmdb) : tmdb::New("", "")),
      mdb_(mdb ? std::move(mdb) : NewMDBList("", "")),
      bus_(std::move(bus)),
      log_(std::move(log)),
      disabled_(disabled),
      changed_(std::move(changed)),
      clock_(clock) {
  // One resolver for imports and MDBList lists, so a number is looked up once.
  auto find = std::make_shared<resolver>(tmdb_, &clock_);
  importer_ = std::make_shared<Importer>(db::MediaListQueries(q_), tmdb_, find, kImportWorkers);
  sources["tmdb"] = std::make_shared<TMDB>(tmdb_);
  sources["mdblist"] = std::make_shared<MDBListSource>(mdb_, find);
  sources["library"] = std::make_shared<Library>();
  sources["import"] = importer_;
}

std::unique_ptr<Service> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, std::shared_ptr<lists::MDBList> mdb,
                             std::shared_ptr<events::Bus> bus, core::Logger log, bool disabled, ChangedHook changed,
                             const core::WaitClock* clock) {
  return std::make_unique<Service>(q, std::move(tmdb), std::move(mdb), std::move(bus), std::move(log), disabled,
                                   std::move(changed), clock ? *clock : core::SystemWaitClock::Instance());
}

// A null service reads as generation 0, not running.
std::pair<uint64_t, bool> LibraryGeneration(const Service* s) {
  if (!s) return {0, false};
  return s->LibraryGeneration();
}

core::TimePoint Service::now() const { return Now ? Now() : clock_.Now(); }

std::pair<uint64_t, bool> Service::LibraryGeneration() const {
  return {libGen_.load(), running_.load()};
}

std::string Service::Name(std::string_view kind, const lists::Params& params) const {
  auto it = sources.find(kind);
  // An unknown kind is named by the kind text itself.
  if (it == sources.end()) return std::string(kind);
  return it->second->Name(params);
}

std::pair<bool, std::string> Service::Ready(std::string_view kind) const {
  // Import and library lists need nothing outside. tmdb and mdblist need outside lists turned on
  // and their client keyed. Any other kind is unknown.
  if (kind == "import" || kind == "library") return {true, ""};
  if (kind == "tmdb" || kind == "mdblist") {
    if (disabled_) return {false, "Lists from outside services are turned off on this server"};
    if (kind == "tmdb" && !tmdb::Configured(tmdb_.get())) {
      return {false, "This server has no TMDB key; an admin can add one in Settings"};
    }
    if (kind == "mdblist" && !Configured(mdb_.get())) return {false, std::string(kErrMDBListNoKey.text)};
    return {true, ""};
  }
  return {false, "This server doesn't know that source"};
}

core::Result<lists::Result> Service::Collect(const core::Context& ctx, std::string_view kind, const Request& req) {
  auto it = sources.find(kind);
  if (it == sources.end()) return std::unexpected(MakeInvalid("Choose a source: tmdb, mdblist, library or import"));
  auto [ready, reason] = Ready(kind);
  if (!ready) {
    // A disabled outside source gets kErrListsDisabled rather than an invalid-input error.
    if (Outside(kind) && disabled_) return core::Fail(kErrListsDisabled);
    return std::unexpected(MakeInvalid(std::move(reason)));
  }
  // Validation runs after the readiness check, so here an unkeyed source reports the missing key
  // before a bad reference.
  TRY(it->second->Validate(req));
  // Library lists store no entries: their rows are read from the library.
  if (kind == "library") return lists::Result{};
  return it->second->Fetch(ctx, req);
}

namespace {

core::Status insertEntries(const core::Context& ctx, db::MediaListQueries& q, int64_t list_id,
                           const std::vector<Entry>& entries) {
  // Entries are written in the given order. A TMDB number or year below 1, and an empty IMDb
  // number or poster path, are stored as absent.
  for (const auto& e : entries) {
    TRY(q.InsertMediaListEntry(ctx, db::InsertMediaListEntryParams{
                                        .ListID = list_id,
                                        .Rank = e.Rank,
                                        .MediaType = e.MediaType,
                                        .TmdbID = Present(e.TMDBID, e.TMDBID >= 1),
                                        .ImdbID = Present(e.IMDbID, !e.IMDbID.empty()),
                                        .Title = e.Title,
                                        .Year = Present(e.Year, e.Year >= 1),
                                        .PosterPath = Present(e.PosterPath, !e.PosterPath.empty()),
                                    }));
  }
  return {};
}

}  // namespace

core::Result<db::MediaList> Service::Create(const core::Context& ctx, const std::vector<Entry>& entries,
                                            const db::CreateMediaListParams& list, const TxCheck& check) {
  db::MediaList made;
  // The check, the list row and its entries share one transaction. A failing check stops before
  // the list is made.
  TRY(db::Transaction(ctx, q_.db(), [&](db::MediaListQueries& tx) -> core::Status {
    if (check) TRY(check(ctx, tx));
    made = TRY(tx.CreateMediaList(ctx, list));
    return insertEntries(ctx, tx, made.ID, entries);
  }));
  return made;
}

core::Result<std::vector<Entry>> Service::Entries(const core::Context& ctx, int64_t id) {
  return FromRows(TRY(q_.ListMediaListEntries(ctx, id)));
}

bool Service::begin(int64_t id) {
  std::lock_guard lock(mu_);
  // Only the first caller for an id gets true; later callers get false until end erases the mark.
  return fetching_.emplace(id, true).second;
}

void Service::end(int64_t id) {
  std::lock_guard lock(mu_);
  fetching_.erase(id);
}

bool Service::Fetching(int64_t id) const {
  std::lock_guard lock(mu_);
  return fetching_.contains(id);
}

core::Result<db::MediaList> Service::Fetch(const core::Context& ctx, int64_t id, db::MediaList* stored) {
  // A list that is already being fetched is refused, not queued.
  if (!begin(id)) return core::Fail(kErrListFetching);
  // The mark goes on every way out, an exception's included.
  struct Release {
    Service* s;
    int64_t id;
    ~Release() { s->end(id); }
  } release{this, id};
  return fetch(ctx, id, stored);
}

core::Result<db::MediaList> Service::fetch(const core::Context& ctx, int64_t id, db::MediaList* stored) {
  auto list = TRY(q_.GetMediaList(ctx, id));
  // stored receives the row as read, even when the fetch later fails.
  if (stored) *stored = list;
  if (!Fetched(list.SourceKind)) return core::Fail(kErrLibraryListFetch);
  if (Outside(list.SourceKind) && disabled_) return core::Fail(kErrListsDisabled);

  const Params params = DecodeParams(list.Params);
  core::Result<lists::Result> result = lists::Result{};
  // Import lists have no outside source. Their stored entries are refreshed through the importer,
  // keeping the stored URL and format.
  if (list.SourceKind == "import") {
    auto entries = Entries(ctx, id);
    if (!entries) {
      result = std::unexpected(entries.error());
    } else if (auto fresh = importer_->Refresh(ctx, *entries); !fresh) {
      result = std::unexpected(fresh.error());
    } else {
      result = lists::Result{.Entries = std::move(*fresh), .URL = list.SourceUrl, .Format = params.Format};
    }
  } else {
    auto it = sources.find(list.SourceKind);
    if (it == sources.end()) return core::Fail(kErrLibraryListFetch);
    result = it->second->Fetch(ctx, Request{.Params = params,
                                            .MediaType = list.MediaType,
                                            .Limit = static_cast<int>(std::clamp<int64_t>(list.EntryLimit, 0, 1000))});
  }
  const core::TimePoint t = now();

  // Reloads the row so the caller sees what was just written. If the reload fails, the older copy
  // stays.
  auto reread = [&] {
    if (auto again = q_.GetMediaList(ctx, id)) list = std::move(*again);
    if (stored) *stored = list;
  };
  if (!result) {
    // Cut short by the caller: nothing is recorded.
    if (ctx.Done()) return std::unexpected(result.error());
    fail(ctx, result.error(), t, list);
    reread();
    return std::unexpected(result.error());
  }
  // An error from Replace is returned as is and is not counted as a failed fetch.
  bool changed = TRY(Replace(ctx, t, list, *result));
  reread();
  // The hook runs only when the entries changed, and it is given the reloaded row.
  if (changed && changed_) changed_(list);
  return list;
}

namespace {

// Replace's steps inside a transaction: whether the entries changed.
core::Result<bool> replaceIn(const core::Context& ctx, db::MediaListQueries& tx, core::TimePoint now,
                             const db::MediaList& list, const lists::Result& result) {
  bool changed = false;
  // The entries are compared as whole vectors, order included. An identical refetch writes only
  // the fetch time, next fetch and URL.
  auto stored = FromRows(TRY(tx.ListMediaListEntries(ctx, list.ID)));
  if (stored != result.Entries) {
    changed = true;
    TRY(tx.DeleteMediaListEntries(ctx, list.ID));
    TRY(insertEntries(ctx, tx, list.ID, result.Entries));
  }
  auto next = NextFetch(list.SourceKind, now, DecodeParams(list.Params));
  // An empty URL in the result keeps the stored source URL.
  TRY(tx.SetMediaListFetched(ctx, db::FormatTime(now), next, result.URL.empty() ? list.SourceUrl : result.URL,
                             list.ID));
  return changed;
}

}  // namespace

core::Result<bool> Service::Replace(const core::Context& ctx, core::TimePoint now, const db::MediaList& list,
                                    const lists::Result& result) {
  bool changed = false;
  TRY(db::Transaction(ctx, q_.db(), [&](db::MediaListQueries& tx) -> core::Status {
    changed = TRY(replaceIn(ctx, tx, now, list, result));
    return {};
  }));
  return changed;
}

core::Result<db::MediaList> Service::Update(const core::Context& ctx, core::TimePoint now,
                                            const db::UpdateMediaListParams& row, const Change& change) {
  db::MediaList out;
  TRY(db::Transaction(ctx, q_.db(), [&](db::MediaListQueries& tx) -> core::Status {
    out = TRY(tx.UpdateMediaList(ctx, row));
    if (change.ClearEntries) TRY(tx.DeleteMediaListEntries(ctx, out.ID));
    if (change.Fetched) {
      TRY(replaceIn(ctx, tx, now, out, *change.Fetched));
      out = TRY(tx.GetMediaList(ctx, out.ID));
    }
    return {};
  }));
  return out;
}

void Service::fail(const core::Context& ctx, const core::Error& err, core::TimePoint now, const db::MediaList& list) {
  // n counts this failure. The wait is Backoff(n), raised to MDBList's RetryAfter when it is
  // longer: a 1 h backoff against a 3 h RetryAfter waits 3 h.
  const int64_t n = list.Failures + 1;
  core::Duration wait = Backoff(n);
  if (const auto* limit = err.As<MDBListLimitError>()) wait = std::max(wait, limit->RetryAfter);
  std::optional<std::string> next;
  // A list whose interval is not above zero gets no next fetch time.
  if (lists::Every(list.SourceKind, DecodeParams(list.Params)) > core::Duration::zero()) {
    next = db::FormatTime(now + D(wait));
  }
  // If the failure cannot be recorded, that is only logged; the caller still gets the fetch error.
  if (auto st = q_.SetMediaListFailed(ctx, Describe(err), db::FormatTime(now), n, next, list.ID); !st) {
    log_.Warn("could not note a list's failed fetch", {{"list", list.ID}, {"err", st.error()}});
  }
  log_.Info("list fetch failed", {{"list", list.ID}, {"source", list.SourceKind}, {"failures", n}, {"err", err}});
}

// Notes lists as shown, at most once per list per hour, and signals Run if any list noted now is
// already due.
void Service::Want(const core::Context& ctx, const std::vector<db::MediaList>& lists) {
  const core::TimePoint t = now();
  const std::string stamp = db::FormatTime(t);
  std::vector<int64_t> ids;
  bool due = false;
  {
    std::lock_guard lock(mu_);
    for (const auto& l : lists) {
      auto it = wanted_.find(l.ID);
      if (it != wanted_.end() && it->second > t - kWantedEvery) continue;
      wanted_[l.ID] = t;
      ids.push_back(l.ID);
      // NextFetchAt and stamp are compared as text, both in the stored time format.
      if (l.NextFetchAt && *l.NextFetchAt <= stamp) due = true;
    }
    if (wanted_.size() > kMaxWanted) wanted_.clear();
  }
  if (ids.empty()) return;
  // When the write fails, Run is not signalled.
  if (auto st = q_.SetMediaListsWanted(ctx, stamp, ids); !st) {
    log_.Warn("could not note lists shown", {{"err", st.error()}});
    return;
  }
  if (due) wake_.Signal();
}

// Runs until ctx is done. The first pass waits Delay, and each later deadline is Every after the
// previous pass ends, so passes never run back to back.
void Service::Run(const core::Context& ctx) {
  events::Subscription sub;
  std::jthread generations;
  if (bus_) {
    sub = bus_->Subscribe();
    generations = std::jthread([this, queue = sub.queue](std::stop_token st) {
      while (auto e = queue->Receive(st)) {
        if (e->Type == "scan.finished" || e->Type == "match.finished" || e->Type == "library.changed") ++libGen_;
      }
    });
  }
  running_ = true;
  core::TimePoint deadline = clock_.Now() + D(Delay);
  while (!ctx.Done()) {
    if (!wake_.WaitUntil(ctx, clock_, deadline)) {
      if (ctx.Done()) break;
      // When the wait returns false while ctx is still live, a pass starts only if a pending
      // signal can be taken from wake_. Otherwise it waits again for the same deadline.
      if (!wake_.Take()) continue;
    }
    try {
      if (auto n = RunOnce(ctx); !n && !ctx.Done()) log_.Warn("could not refresh lists", {{"err", n.error()}});
    } catch (const std::exception& e) {
      // A pass never takes the loop down with it.
      log_.Warn("could not refresh lists", {{"err", std::string(e.what())}});
    }
    deadline = clock_.Now() + D(Every);
  }
  running_ = false;
  // The event thread is stopped and joined before the subscription is ended.
  if (generations.joinable()) {
    generations.request_stop();
    generations.join();
  }
  if (sub.unsubscribe) sub.unsubscribe();
}

core::Result<int> Service::RunOnce(const core::Context& ctx) {
  std::vector<std::string> kinds;
  // Each pass asks only for kinds that are ready at that moment.
  for (const char* kind : {"tmdb", "mdblist"}) {
    if (Ready(kind).first) kinds.emplace_back(kind);
  }
  // Imports only refresh titles TMDB already found, whether or not outside
  // lists are turned off.
  if (tmdb::Configured(tmdb_.get())) kinds.emplace_back("import");
  if (kinds.empty()) return 0;

  const core::TimePoint t = now();
  auto due = TRY(q_.ListDueMediaLists(ctx, db::FormatTime(t), db::FormatTime(t - D(WantedFor)), kinds));
  // At most Batch lists are taken per pass, and always at least 1.
  due.resize(std::min(due.size(), static_cast<size_t>(std::max(Batch, 1))));
  const int parallel = std::max(Parallel, 1);

  std::mutex mu;
  std::condition_variable_any freed;
  int active = 0;
  int refreshed = 0;
  {
    std::vector<std::jthread> tasks;  // joined when the pass ends, on every way out
    for (const auto& list : due) {
      {
        std::unique_lock lock(mu);
        // Waits for a free slot among Parallel. If ctx stops first, no more lists are started, and
        // those already running finish and are joined.
        if (!freed.wait(lock, ctx.StopToken(), [&] { return active < parallel; })) break;
        ++active;
      }
      // The tasks use mu, active and refreshed by reference; the jthreads are joined at the end of
      // this block, before those variables go out of scope.
      tasks.emplace_back([&, id = list.ID] {
        bool ok = false;
        try {
          // A list whose fetch mark is already held fails here with kErrListFetching and is not
          // counted.
          ok = Fetch(ctx, id).has_value();
        } catch (const std::exception& e) {
          log_.Warn("could not refresh lists", {{"list", id}, {"err", std::string(e.what())}});
        }
        std::lock_guard lock(mu);
        --active;
        if (ok) ++refreshed;
        freed.notify_all();
      });
    }
  }
  if (refreshed > 0) {
    log_.Info("lists refreshed", {{"lists", refreshed}, {"due", static_cast<int64_t>(due.size())}});
  }
  // A stopped ctx makes the pass an error even if some lists were refreshed.
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return refreshed;
}

}  // namespace pellucine::lists
