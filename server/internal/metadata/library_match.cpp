// One library's match run, the match of one file, and how a file's outcome
// is stored.
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/busy.h"
#include "db/domain.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "metadata/pipeline.h"
#include "scanner/records.h"
#include "scanner/trailers.h"

namespace pellucine::metadata {

using namespace std::chrono_literals;

namespace {

// What a worker reports for one file.
struct Outcome {
  // The file as listed for this run; the retry pass matches it again and failures are logged with
  // its path.
  db::MediaFile file;
  // One of "matched", "unmatched" or "failed"; a worker starts it at "failed", so a thrown
  // exception counts as a failure.
  std::string status;
  // Kept for unmatched outcomes too: an unmatched NoMatchError with noShow set puts the file on
  // the retry list.
  std::optional<core::Error> err;
};


}  // namespace

// Runs fn for indices 0..n-1 on at most limit threads and at least one, each thread taking the
// next free index under the mutex. The first error, or an exception turned into an error, is kept
// and cancels the child context, so no further index is handed out while running calls finish.
// Example: n=3 and limit=8 start 3 threads; limit=0 starts 1; n=0 starts none and returns success.
core::Status forEachLimited(const core::Context& ctx, size_t n, int limit,
                            const std::function<core::Status(const core::Context&, size_t)>& fn) {
  auto [child, cancel] = core::Context::WithCancel(ctx);
  std::mutex mu;
  size_t next = 0;
  std::optional<core::Error> first;
  auto fail = [&](core::Error e) {
    std::lock_guard lock(mu);
    if (!first) first = std::move(e);
    cancel();
  };
  auto run = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::lock_guard lock(mu);
        if (child.Done() || next >= n) return;
        i = next++;
      }
      try {
        if (auto st = fn(child, i); !st) fail(st.error());
      } catch (const std::exception& e) {
        fail(core::Error(e.what()));
      }
    }
  };
  {
    // The jthreads join when this scope ends, so every call of fn has returned before cancel and
    // before first is read.
    std::vector<std::jthread> threads;
    const size_t count = std::min<size_t>(n, static_cast<size_t>(std::max(limit, 1)));
    for (size_t i = 0; i < count; ++i) threads.emplace_back(run);
  }
  // Releases the child context once all threads are done; any error was already stored under the
  // mutex.
  cancel();
  if (first) return core::Fail(*first);
  return {};
}

// Wraps the whole transaction in db::RetryBusy with opts_.BusyWait, so busy handling covers all of
// body rather than single statements.
core::Status Matcher::write(const core::Context& ctx, const Body& body) {
  return db::RetryBusy(ctx, opts_.BusyWait, [&]() -> core::Status {
    return db::Transaction(ctx, q_.db(), [&](Queries& tq) { return body(tq); });
  });
}

// Returns the linked count even when linking also reported an error; that error is logged only
// while ctx is live, so a cancelled run stays quiet.
int64_t Matcher::linkTrailers(const core::Context& ctx, const db::Library& lib) {
  auto r = scanner::LinkTrailers(ctx, q_, lib);
  if (r.Err && !ctx.Done()) log_.Error("link trailers", {{"library", lib.ID}, {"err", *r.Err}});
  return r.Linked;
}

core::Result<MatchFinished> Matcher::matchLibrary(const core::Context& ctx, bool rematch, bool announce,
                                                  const db::Library& lib) {
  // Without a TMDB key nothing is listed, published or written.
  if (!Configured()) return core::Fail(tmdb::kErrTMDBNoKey);
  const core::WaitClock& clock = *opts_.Clock;
  const core::TimePoint began = clock.Now();
  // A rematch lists the files to match again, otherwise only pending ones; both lists are limited
  // to this library.
  auto files = TRY(rematch ? q_.ListFilesToRematch(ctx, lib.ID) : q_.ListPendingMatches(ctx, lib.ID));
  MatchFinished fin{lib.ID};
  // With nothing to match, a finish with zero counts is published and no start, yet ratings, the
  // sweep and trailers still run, and a change is announced only if one of them changed something
  // or the caller asked.
  if (files.empty()) {
    bus_.Publish("match.finished", nlohmann::json(fin));
    int64_t changed = fillContentRatings(ctx, lib);
    const bool swept = sweepFileNamed(ctx, lib);
    changed += linkTrailers(ctx, lib);
    if (changed > 0 || swept || announce) this->announce(lib.ID);
    return fin;
  }

  const core::Logger log = log_.With({{"library", lib.ID}});
  const auto total = static_cast<int64_t>(files.size());
  log.Info("matching started", {{"files", total}});
  // Roots are read once; each file is matched under the root that holds it, found with
  // library::RootOf.
  const std::vector<std::string> rs = roots(ctx, lib);
  // Progress is set before match.started is published, so listeners first see 0 of total.
  setProgress(lib.ID, 0, total, "");
  bus_.Publish("match.started", nlohmann::json(MatchStarted{lib.ID, total}));

  Handoff<db::MediaFile> jobs;
  Handoff<Outcome> results;
  // The feeder owns the workers: it stops handing out files when ctx ends,
  // then closes the jobs, joins every worker and closes the results.
  std::jthread feeder([&] {
    {
      std::vector<std::jthread> workers;
      // opts_.Workers threads share jobs, and each sends one Outcome per file it receives, so the
      // collector counts one result per file handed out.
      for (int i = 0; i < opts_.Workers; ++i) {
        workers.emplace_back([&] {
          while (auto file = jobs.Receive()) {
            Outcome out{*file, "failed", std::nullopt};
            try {
              // A per-file copy of the library whose Path is the root holding the file; lib itself
              // is only read by every worker.
              db::Library at = lib;
              at.Path = library::RootOf(rs, file->Path);
              std::tie(out.status, out.err) = matchFile(ctx, at, *file);
            } catch (const std::exception& e) {
              out.err = core::Error(e.what());
            }
            results.Send(std::move(out));
          }
        });
      }
      for (auto& f : files) {
        // Send gives up once ctx stops; files never handed out are not touched, so a cancelled run
        // leaves them pending.
        if (!jobs.Send(f, ctx.StopToken())) break;
      }
      jobs.Close();
    }
    // Closed only after the workers' scope has joined them, so no worker can send after this.
    results.Close();
  });

  std::vector<db::MediaFile> retry;
  int64_t done = 0;
  core::TimePoint last_progress = began, last_change = began;
  int64_t matched_at_change = 0;
  auto logFailure = [&](const Outcome& o) {
    if (o.err) log.Warn("match error", {{"file", o.file.Path}, {"err", *o.err}});
  };
  // The collector runs on the calling thread and alone touches fin, retry and the timers, so they
  // need no lock.
  while (auto o = results.Receive()) {
    if (o->status == "matched") {
      ++fin.Matched;
    } else if (o->status == "unmatched") {
      ++fin.Unmatched;
      if (o->err) {
        const auto* nm = o->err->As<NoMatchError>();
        // These files are tried once more after the whole pass, when their folder-mates may have
        // matched.
        if (nm && nm->noShow) retry.push_back(o->file);
      }
    } else {
      ++fin.Failed;
      logFailure(*o);
    }
    ++done;
    const core::TimePoint now = clock.Now();
    // Progress is limited to one update per 200 ms plus the last file; e.g. outcomes arriving
    // every 50 ms give roughly one update in five.
    if (now - last_progress > 200ms || done == total) {
      setProgress(lib.ID, done, total, o->file.Path);
      last_progress = now;
    }
    // A change is announced at most every 5 s while the matched count grows, and never for the
    // last file, which is left to the announce after the run.
    if (fin.Matched > matched_at_change && now - last_change >= 5s && done < total) {
      this->announce(lib.ID);
      last_change = now;
      matched_at_change = fin.Matched;
    }
  }
  // Joins after the results are drained; a cancelled run returns the context's error here, so
  // neither the finish event nor the finished log is emitted.
  feeder.join();
  if (ctx.Done()) return core::Fail(ctx.Err().value_or(core::Error(core::kCanceled)));

  // Files whose show was not found by name, once their folder-mates matched.
  for (const auto& file : retry) {
    db::Library at = lib;
    at.Path = library::RootOf(rs, file.Path);
    // Files for which folderShow finds no show from the folder stay unmatched and are not matched
    // again.
    if (!folderShow(ctx, at, file)) continue;
    auto [status, err] = matchFile(ctx, at, file);
    if (ctx.Done()) return core::Fail(ctx.Err().value_or(core::Error(core::kCanceled)));
    // The file was counted unmatched in the main pass, so a new result moves one count across;
    // unmatched again leaves the counts as they were.
    if (status == "failed") {
      --fin.Unmatched;
      ++fin.Failed;
      logFailure(Outcome{file, status, err});
    } else if (status == "matched") {
      --fin.Unmatched;
      ++fin.Matched;
    }
  }

  // Measured on the injected clock and rounded to whole milliseconds.
  const auto dur = std::chrono::round<std::chrono::milliseconds>(clock.Now() - began);
  fin.DurationMs = dur.count();
  log.Info("matching finished",
           {{"matched", fin.Matched}, {"unmatched", fin.Unmatched}, {"failed", fin.Failed}, {"dur", dur}});
  bus_.Publish("match.finished", nlohmann::json(fin));

  int64_t changed = fillContentRatings(ctx, lib);
  changed += linkTrailers(ctx, lib);
  const bool swept = sweepFileNamed(ctx, lib);
  if (announce || fin.Matched + fin.Unmatched + fin.Failed > 0 || changed > 0 || swept) this->announce(lib.ID);
  return fin;
}

std::pair<std::string, std::optional<core::Error>> Matcher::matchFile(const core::Context& ctx,
                                                                      const db::Library& lib,
                                                                      const db::MediaFile& file) {
  // The stored guess of the file; a folder override id takes precedence over any id found below.
  parser::Guess g = guessOf(file);
  std::optional<int64_t> id = folderOverride(ctx, lib, file);
  std::optional<core::Error> err;
  if (!id) {
    auto h = hints();
    // Hints are asked only when the guess carries no TMDB, TVDB or IMDB id, and their answer
    // replaces both numeric ids.
    if (h && *h && g.TMDBID == 0 && g.TVDBID == 0 && g.IMDBID.empty()) {
      auto [tmdb_id, tvdb_id] = (*h)(lib, file.Path);
      g.TMDBID = tmdb_id;
      g.TVDBID = tvdb_id;
    }
    // An error from nameID ends matching for this file; an id of zero or less leaves id unset for
    // matchMovie or matchEpisode.
    auto named = nameID(ctx, lib, g);
    if (!named) {
      err = named.error();
    } else if (*named > 0) {
      id = *named;
    }
  }

  std::optional<int64_t> movie;
  std::vector<int64_t> episodes;
  std::vector<Candidate> candidates;
  if (!err) {
    if (lib.Type == "movie") {
      auto m = matchMovie(ctx, id, lib, g);
      movie = m.movie;
      candidates = std::move(m.candidates);
      err = std::move(m.err);
    } else if (lib.Type == "tv") {
      auto e = matchEpisode(ctx, id, lib, file, g);
      episodes = std::move(e.episodes);
      candidates = std::move(e.candidates);
      err = std::move(e.err);
    } else {
      err = unsupportedType(lib.Type);
    }
  }
  // A busy database is stored as neither failed nor unmatched: leftBusy notes the file for a later
  // run.
  if (err && db::IsBusy(*err)) return leftBusy(ctx, *err, file);

  std::string status;
  std::optional<std::string> message;
  // Not-found and no-match errors make the file unmatched with their message, any other error
  // makes it failed; with no error, a movie or at least one episode means matched.
  if (err && !err->Is(tmdb::kErrTMDBNotFound) && !IsNoMatch(*err)) {
    status = "failed";
    message = err->message();
  } else if (err) {
    status = "unmatched";
    message = err->message();
  } else {
    status = movie || !episodes.empty() ? "matched" : "unmatched";
  }
  // A busy failure while saving is treated like a busy match; any other save failure reports
  // failed with the save error.
  if (auto st = record(ctx, file.ID, status, movie, message, false, episodes, candidates); !st) {
    if (db::IsBusy(st.error())) return leftBusy(ctx, st.error(), file);
    return {"failed", st.error()};
  }
  return {status, err};
}

std::pair<std::string, core::Error> Matcher::leftBusy(const core::Context& ctx, const core::Error& busy,
                                                      const db::MediaFile& file) {
  // Stored on the file by NotePendingMatch; the returned error carries the wait and the busy cause
  // for the log.
  static constexpr const char* kBusyNote =
      "The database was busy when this was matched, so the match was not saved. It is tried again within a day.";
  // A failed note is logged only when it failed for a reason other than busy and ctx has not
  // ended.
  if (auto st = q_.NotePendingMatch(ctx, std::string(kBusyNote), file.ID);
      !st && !db::IsBusy(st.error()) && !ctx.Done()) {
    log_.Warn("note a match left for later", {{"file", file.Path}, {"err", st.error()}});
  }
  // With BusyWait at 60 s this reads "the database stayed locked for 1m0s, the match is left for
  // the next run: " followed by the busy cause.
  return {"failed", core::Error::Wrap("the database stayed locked for " + core::FormatDuration(opts_.BusyWait) +
                                          ", the match is left for the next run",
                                      busy)};
}

core::Status Matcher::record(const core::Context& ctx, int64_t file_id, std::string_view status,
                             std::optional<int64_t> movie_id, const std::optional<std::string>& message, bool locked,
                             std::vector<int64_t> episode_ids, const std::vector<Candidate>& candidates) {
  std::optional<std::string> candidates_json;
  if (!candidates.empty()) {
    auto list = nlohmann::ordered_json::array();
    // At most the first five candidates are kept, in the given order.
    for (size_t i = 0; i < candidates.size() && i < 5; ++i) list.push_back(candidates[i]);
    // A compact dump; invalid UTF-8 in candidate text is replaced rather than thrown on.
    candidates_json = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  std::optional<std::string> matched_at;
  // Only a matched file gets a matched time.
  if (status == "matched") matched_at = db::FormatTime(opts_.Clock->Now());
  // Read before the transaction so that the episodes made from the file name can be kept or handed
  // on.
  auto file_named = TRY(q_.ListFileNamedEpisodesForFile(ctx, file_id));
  // A file left without a title keeps the episodes its name made.
  if (status != "matched" && !movie_id && episode_ids.empty()) episode_ids = file_named;
  TRY(write(ctx, [&](Queries& q) -> core::Status {
    // Deleting the episode links before inserting leaves the file linked to exactly episode_ids,
    // also when the same file is recorded again.
    TRY(q.SetMediaFileMatch(ctx, status, movie_id, candidates_json, message, matched_at, locked ? 1 : 0, file_id));
    // A match locked by hand also clears the ignored mark.
    if (locked) TRY(q.SetMediaFileIgnored(ctx, 0, file_id));
    TRY(q.DeleteEpisodeFilesForFile(ctx, file_id));
    for (int64_t ep : episode_ids) TRY(q.InsertEpisodeFile(ctx, ep, file_id));
    return recordArrivals(ctx, q, file_id, episode_ids);
  }));
  // The new match stands even when handing on fails; the sweep removes what is left.
  if (!file_named.empty()) {
    if (auto st = retireFileNamed(ctx, file_named, episode_ids); !st && !ctx.Done())
      log_.Warn("hand on file-named episodes", {{"file", file_id}, {"err", st.error()}});
  }
  return {};
}

core::Status Matcher::recordArrivals(const core::Context& ctx, Queries& q, int64_t file_id,
                                     const std::vector<int64_t>& episode_ids) {
  if (episode_ids.empty()) return {};
  const core::TimePoint now = opts_.Clock->Now();
  // Read within the caller's transaction, like the arrival writes below.
  const std::string added = TRY(q.GetMediaFileAddedAt(ctx, file_id));
  // A file without a readable added time counts as old.
  bool quiet = true;
  // Quiet when the file was added at least seven days ago: added 24 h ago gives 0, exactly 168 h
  // ago gives 1.
  if (auto t = db::ParseTimePtr(added)) quiet = now - *t >= std::chrono::hours(24 * 7);
  const std::string at = db::FormatTime(now);
  for (int64_t ep : episode_ids) {
    TRY(q.RecordEpisodeArrival(ctx, at, quiet ? 1 : 0, ep));
    TRY(q.AdoptEpisodeArrival(ctx, ep));
  }
  return {};
}

}  // namespace pellucine::metadata
