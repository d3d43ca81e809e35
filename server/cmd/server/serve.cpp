// The composition root: builds every service, serves HTTP until the root
// context ends, then shuts down in order.
#include "serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "activity/tracker.h"
#include "api/access.h"
#include "api/activity.h"
#include "api/api.h"
#include "api/browse.h"
#include "api/follows.h"
#include "api/libraries.h"
#include "api/limiter_pacer.h"
#include "api/markers.h"
#include "api/media_list_rows.h"
#include "api/media_lists.h"
#include "api/playback.h"
#include "api/posters.h"
#include "api/rows.h"
#include "api/rematch.h"
#include "api/segments.h"
#include "api/subtitle_automatic.h"
#include "api/trailers.h"
#include "api/unmatched.h"
#include "api/watchlist_endpoints.h"
#include "api/lists_changed.h"
#include "api/search.h"
#include "api/watch.h"
#include "artwork/store.h"
#include "auth/service.h"
#include "auth/signed.h"
#include "backup/backup.h"
#include "commands.h"
#include "net_link.h"
#include "playback/caps_manager.h"
#include "playback/keyframe_finder.h"
#include "playback/manager.h"
#include "playback/keyframes.h"
#include "config/config.h"
#include "core/log_output.h"
#include "core/os_error.h"
#include "core/task_group.h"
#include "core/text.h"
#include "core/wait_clock.h"
#include "db/db.h"
#include "db/migrate.h"
#include "db/queries_title.h"
#include "events/bus.h"
#include "ffexec/leftovers.h"
#include "httpd/server.h"
#include "images/cache.h"
#include "library/library.h"
#include "metadata/matcher.h"
#include "netguard/guard.h"
#include "probe/probe.h"
#include "lists/service.h"
#include "related/refresher.h"
#include "scanner/scanner.h"
#include "opensubtitles/client.h"
#include "settings/store.h"
#include "subtitles/service.h"
#include "tmdb/client.h"
#include "trailers/refresher.h"
#include "updates/updates.h"
#include "upload/limiter.h"
#include "version.h"
#include "watchstate/watchstate.h"
#include "webui/webui.h"

namespace pellucine::cmd {

using namespace std::chrono_literals;

std::string JoinHostPort(std::string_view host, int64_t port) {
  std::string p = std::to_string(port);
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + p;
  return std::string(host) + ":" + p;
}

bool UpgradeReady(const upload::Limiter& limiter, const std::string& play_id, bool remote, int64_t need_bps) {
  if (!remote) return true;
  auto snap = limiter.Snapshot();
  if (!snap.Enforcing) return true;
  // A limit of 0 means none: nothing holds the play back.
  if (snap.ConfiguredBps <= 0) return true;
  return limiter.Available(play_id) >= need_bps + need_bps * 2 / 5;
}

std::function<bool()> BusyCheck(BusySources sources) {
  return [sources = std::move(sources)] {
    if (sources.Plays && sources.Plays() > 0) return true;
    if (sources.Sessions && sources.Sessions() > 0) return true;
    return false;
  };
}

// ---------------------------------------------------------------- shut-down

void ShutdownOrder::Add(std::string name, std::function<void()> step) {
  steps_.emplace_back(std::move(name), std::move(step));
}

void ShutdownOrder::Run() {
  while (done_ < steps_.size()) {
    auto step = std::move(steps_[done_].second);
    ++done_;
    if (step) step();
  }
}

std::vector<std::string> ShutdownOrder::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, step] : steps_) out.push_back(name);
  return out;
}

namespace {

// The playback engine as the activity tracker reaches it.
class EngineSessions final : public activity::Sessions {
 public:
  explicit EngineSessions(playback::Manager& m) : m_(m) {}
  std::optional<activity::SessionInfo> Get(const std::string& id) override {
    auto s = m_.Get(id);
    if (!s) return std::nullopt;
    auto [speed, out_ms, run_start_ms] = s->Progress();
    return activity::SessionInfo{speed, run_start_ms + out_ms, nullptr};
  }
  void ReleasePlay(const std::string& play_id, int64_t user_id) override { m_.ReleasePlay(play_id, user_id); }
  void Stop(const std::string& id) override { m_.Stop(id); }
  void StopPlay(const std::string& play_id, int64_t user_id) override { m_.StopPlay(play_id, user_id); }

 private:
  playback::Manager& m_;
};

// ---------------------------------------------------------------- root context

// Cancels the root context on SIGINT or SIGTERM. The signals are blocked in
// every thread (the mask is set before any other thread starts) and read
// here through a signalfd.
class SignalWatch {
 public:
  SignalWatch(core::CancelFunc cancel) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
    sfd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::jthread([this, cancel] {
      pollfd p[2] = {{sfd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      for (;;) {
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        if (p[0].revents) {
          signalfd_siginfo info;
          (void)!::read(sfd_, &info, sizeof info);
          cancel();
        }
      }
    });
  }
  ~SignalWatch() {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(sfd_);
    ::close(stop_);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  int sfd_ = -1;
  int stop_ = -1;
  std::jthread thread_;
};

// Reads standard input to its end, then cancels the root context, so that a
// parent holding our standard input can end the server by closing it.
class StdinWatch {
 public:
  StdinWatch(core::CancelFunc cancel, core::Logger log) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::jthread([this, cancel, log] {
      pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_, POLLIN, 0}};
      char buf[4096];
      for (;;) {
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        if (p[0].revents) {
          ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
          if (n <= 0) break;
        }
      }
      log.Info("stdin closed; shutting down");
      cancel();
    });
  }
  ~StdinWatch() {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
  }

 private:
  int stop_ = -1;
  std::jthread thread_;
};

core::Status MakeDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return core::WrapFail("create " + dir, core::Error(ec.message()));
  std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  return {};
}

// Takes the data folder for this process: an exclusive lock on a file in it,
// held until the process ends (the descriptor is never closed) and not passed
// to the tools the server starts, so that a leftover FFmpeg cannot keep it.
// A second server on the same folder would stop the first one's FFmpeg
// processes and scan its libraries before failing on the port.
core::Status LockDataDir(const std::string& dir) {
  const std::string path = (std::filesystem::path(dir) / "pellucine.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return core::Fail("another Pellucine server is using the data folder " + dir);
    return core::Fail(core::PathError("lock", path, err));
  }
  return {};
}

// A list as one log value: "[a b c]".
std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

// Ends the process at once without running destructors: used when requests
// or tasks are still running after the deadline, so that nothing is closed
// under them and no destructor waits for them forever.
[[noreturn]] void ExitNow(const std::string& error) {
  core::FlushLogs();
  std::string line = error.empty() ? "" : "error: " + error + "\n";
  if (!line.empty()) (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(error.empty() ? 0 : 1);
}

}  // namespace

// Installs the stored media-token key, or makes, stores and installs a new
// one when none is stored or the stored one is refused.
core::Status LoadMediaKey(const core::Context& ctx, const settings::Store& store, auth::Service& accounts) {
  auto stored = store.Get(ctx, "auth.media_token_key", "");
  if (stored && accounts.SetMediaKey(*stored)) return {};
  std::string key = auth::NewMediaKey();
  if (auto st = store.Set(ctx, "auth.media_token_key", key); !st) return core::WrapFail("store media token key", st.error());
  return accounts.SetMediaKey(key);
}

core::Duration ScanInterval(const core::Context& ctx, const settings::Store& store, core::Duration configured) {
  auto stored = store.Get(ctx, "scan.interval_minutes", "");
  if (stored && !stored->empty()) {
    int64_t minutes = 0;
    auto [end, ec] = std::from_chars(stored->data(), stored->data() + stored->size(), minutes);
    if (ec == std::errc() && end == stored->data() + stored->size() && minutes >= 1) return std::chrono::minutes(minutes);
  }
  return configured;
}

// Every connection costs a descriptor: take all the system allows.
static void RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

core::Status Serve() {
  // 1-3: configuration, logger, directories.
  RaiseOpenFileLimit();
  auto cfg = TRY(config::Load());
  core::Logger log = core::NewLogger(cfg.Log.Level, cfg.Log.Format);
  TRY(MakeDir(cfg.DataDir));
  // Before anything else reads or changes the data folder.
  TRY(LockDataDir(cfg.DataDir));
  std::string transcode_dir = cfg.Transcode.Dir.empty() ? cfg.DataDir + "/transcode" : cfg.Transcode.Dir;
  TRY(MakeDir(transcode_dir));

  // 4-5: FFmpeg processes an earlier run left behind, then tracking of ours.
  const std::string processes_dir = cfg.DataDir + "/processes";
  if (int n = ffexec::KillLeftovers(processes_dir); n > 0) {
    log.Warn("stopped ffmpeg processes an earlier run left behind", {{"count", n}});
  }
  const ffexec::Tracker tracker = TRY_WRAP(ffexec::Tracker::Open(processes_dir), "create " + processes_dir);

  // The one clock of this process: every service that reads the time is given it.
  const core::SystemWaitClock& clock = core::SystemWaitClock::Instance();

  // 6-7: the root context, before any other thread starts so that every
  // thread inherits the blocked signals.
  auto [root, stop_root] = core::Context::WithCancel(core::Context::Background());
  SignalWatch signals(stop_root);
  std::unique_ptr<StdinWatch> stdin_watch;
  if (const char* v = std::getenv("PELLUCINE_EXIT_ON_STDIN_EOF"); v && std::string_view(v) == "1") {
    stdin_watch = std::make_unique<StdinWatch>(stop_root, log);
  }

  // What the shut-down steps stop or close lives here, ahead of the steps, so
  // that it outlives them on every way out.
  core::TaskGroup tasks(root);
  std::unique_ptr<db::DB> database;
  auto bus = std::make_shared<events::Bus>();
  probe::Prober prober;
  std::unique_ptr<metadata::Matcher> matcher;
  std::unique_ptr<scanner::Scanner> library_scanner;
  std::unique_ptr<trailers::Refresher> trailer_refresher;
  std::unique_ptr<related::Refresher> related_refresher;
  std::unique_ptr<lists::Service> list_service;
  std::unique_ptr<playback::CapsManager> caps;
  std::unique_ptr<playback::Manager> sessions;  // holds the capabilities once built
  std::shared_ptr<playback::Keyframes> keyframes;
  std::unique_ptr<subtitles::Service> online_subtitles;
  std::shared_ptr<api::automaticSubtitlePlays> automatic_subtitles;
  // Shut-down, in this order: background tasks end (the root context is
  // cancelled: an early error return leaves it live) and are waited for, the
  // keyframe index closes, the playback session manager (with the transcoder
  // detection it holds) goes, the scanner goes,
  // then the database closes.
  ShutdownOrder shutdown;
  shutdown.Add("stop background tasks", [&] {
    stop_root();
    tasks.WaitAll();
    tasks.JoinFinished();
  });
  shutdown.Add("close the keyframe index", [&] {
    if (keyframes) keyframes->Close();
  });
  shutdown.Add("stop automatic subtitle downloads", [&] {
    if (automatic_subtitles) automatic_subtitles->Close();
  });
  shutdown.Add("close the online subtitles", [&] { online_subtitles.reset(); });
  shutdown.Add("stop playback sessions and transcoder detection", [&] {
    sessions.reset();
    caps.reset();
  });
  shutdown.Add("release the scanner", [&] { library_scanner.reset(); });
  shutdown.Add("release the matcher", [&] { matcher.reset(); });
  shutdown.Add("close the database", [&] {
    if (database) database->Close();
  });

  // 8-10: the database.
  database = TRY(db::Open(cfg.DBPath()));
  TRY(db::Migrate(root, *database));

  // 11: libraries seeded from the configuration.
  TRY(library::EnsureFromConfig(root, library::SeedQueries(*database), cfg.Libraries.Movies, cfg.Libraries.TV, log));

  // 12: the settings store (the event bus is above).
  auto store = std::make_shared<settings::Store>(db::SettingsQueries(*database));

  // 14: the transcoding hardware, which capability detection starts from.
  auto hardware = store->HardwarePreference(root, cfg.Transcode.HWAccel, cfg.Transcode.HWDevice);
  if (hardware.Err) return core::WrapFail("hardware preference", *hardware.Err);

  // 13, 15: the one TMDB client. A key saved in the web client wins over the
  // configured one; a failed read keeps the configured one.
  std::string tmdb_key = cfg.TMDB.APIKey;
  if (auto saved = store->Get(root, "tmdb.api_key", ""); saved && !saved->empty()) tmdb_key = *saved;
  std::shared_ptr<tmdb::Client> tmdb_client = tmdb::New(tmdb_key, cfg.TMDB.BaseURL);

  // The one watch-state service, for the progress, mark and hide endpoints
  // and the matcher's hand-on of file-named episodes; library merges carry
  // watch state with watchstate::Fold in their own transaction.
  auto watch_state = std::make_shared<watchstate::Service>(watchstate::Queries(*database), bus, &clock, log);

  // 18: the metadata matcher, started; it matches what the scans find.
  metadata::Options match_opts;
  match_opts.Watch = watch_state;
  match_opts.Workers = 4;
  match_opts.Clock = &clock;
  matcher = metadata::New(metadata::Queries(*database), tmdb_client, *bus, log, match_opts);
  tasks.Start("matcher", [m = matcher.get()](const core::Context& ctx) { m->Run(ctx); });

  // 19-21: the media prober and the library scanner, started.
  prober.Path = cfg.FFmpeg.FFprobe;
  prober.Tracking = &tracker;
  scanner::Options scan_opts;
  scan_opts.Workers = static_cast<int>(cfg.Scan.Workers);
  scan_opts.StableFor = cfg.Scan.StableFor;
  scan_opts.Interval = ScanInterval(root, *store, cfg.Scan.Interval);
  // A scan leaves announcing its changes to the match run that follows it.
  scan_opts.MatchesAfter = [m = matcher.get()] { return m->Configured(); };
  library_scanner = std::make_unique<scanner::Scanner>(scanner::Queries(*database), prober, *bus, log, scan_opts);
  library_scanner->SetClock(&clock);
  tasks.Start("scanner", [s = library_scanner.get()](const core::Context& ctx) { s->Run(ctx); });

  // 24: the trailer refresher, on unless "trailers.youtube" is exactly "0".
  auto youtube = store->Get(root, "trailers.youtube", "");
  trailer_refresher = trailers::New(trailers::Queries(*database), tmdb_client, log, !youtube || *youtube != "0", &clock);
  tasks.Start("trailers", [r = trailer_refresher.get()](const core::Context& ctx) { r->Run(ctx); });

  // 25: the related-title refresher: what page views find due, titles and
  // casts never fetched, and TMDB's collections.
  related_refresher = related::New(related::RefresherQueries(*database), tmdb_client, log, &clock);
  tasks.Start("related", [r = related_refresher.get()](const core::Context& ctx) { r->Run(ctx); });

  // 26-27: the MDBList client with its saved key (a failed read leaves it
  // empty), and the list service with its refresh loop, which refreshes
  // imports even while outside lists are turned off. Tests point the client
  // at a fake through PELLUCINE_MDBLIST_BASE_URL.
  std::string mdblist_key;
  if (auto saved = store->Get(root, "lists.mdblist.api_key", "")) mdblist_key = *saved;
  const char* mdblist_base = std::getenv("PELLUCINE_MDBLIST_BASE_URL");
  list_service = lists::New(lists::Queries(*database), tmdb_client,
                            lists::NewMDBList(mdblist_key, mdblist_base ? mdblist_base : ""), bus, log,
                            !cfg.Lists.Enabled, api::ListsChangedPublisher(bus), &clock);
  tasks.Start("lists", [s = list_service.get()](const core::Context& ctx) { s->Run(ctx); });

  // 28-29: the custom artwork store, and the image cache that serves its pictures in sizes.
  std::shared_ptr<artwork::Store> artwork_store = artwork::Store::New(cfg.DataDir + "/artwork");
  std::shared_ptr<images::Cache> image_cache =
      images::Cache::New(cfg.DataDir + "/images", cfg.TMDB.ImageBaseURL)->WithCustom(artwork_store);
  // 30: pictures no title uses any more go before the API takes requests.
  if (auto swept = api::SweepArtwork(root, db::TitleQueries(*database), artwork_store.get(), image_cache->Dir());
      !swept) {
    log.Warn("could not clear unused posters", {{"err", swept.error()}});
  }

  // 33-34: what the transcoder can do, detected in the background for that
  // hardware and cached in transcoder.json, so a restart reuses the result.
  playback::CapsManager::Options caps_opts;
  caps_opts.tracking = &tracker;
  caps = std::make_unique<playback::CapsManager>(root, cfg.FFmpeg.FFmpeg, log, std::move(caps_opts));
  caps->SetAdapterScanner(NewAdapterScanner());
  caps->detectInBackground(hardware.Value.Backend, hardware.Value.Device, cfg.DataDir + "/transcoder.json", true);

  // The playback session manager takes the capabilities over; old session
  // folders go before its loop starts.
  sessions = std::make_unique<playback::Manager>(cfg.FFmpeg.FFmpeg, transcode_dir, cfg.Transcode.IdleTimeout,
                                                 cfg.Transcode.MaxSessions, log, std::move(caps));
  playback::ResourceLimits storage;
  storage.MaxCacheBytes = cfg.Transcode.MaxCacheBytes;
  storage.MaxSessionBytes = cfg.Transcode.MaxSessionBytes;
  storage.MinFreeBytes = cfg.Transcode.MinFreeBytes;
  storage.EventAhead = cfg.Transcode.EventAhead;
  storage.EventKeepBehind = cfg.Transcode.EventKeepBehind;
  sessions->SetResourceLimits(std::move(storage));
  sessions->SetDownloadLimit(cfg.Transcode.MaxDownloadSessions);
  sessions->SetTracking(&tracker);
  if (auto st = sessions->Clean(); !st) return core::WrapFail("clear old transcode sessions", st.error());
  tasks.Start("playback", [m = sessions.get()](const core::Context& ctx) { m->Run(ctx); });

  // The keyframe index, with its cache files in the data directory.
  keyframes = playback::NewKeyframes(cfg.FFmpeg.FFprobe, cfg.DataDir + "/keyframes", log, &tracker);

  // Online subtitles: the one OpenSubtitles client (no key configured, no
  // provider) and the service with its stored account.
  auto subtitle_provider = opensubtitles::NewWith(cfg.OpenSubtitles.APIKey, std::string("Pellucine v") + version::kVersion,
                                                  cfg.OpenSubtitles.BaseURL, nullptr);
  log.Info("online subtitles", {{"available", subtitle_provider->Configured()}});
  online_subtitles = std::make_unique<subtitles::Service>(db::SubtitleQueries(*database), store, subtitle_provider,
                                                          cfg.DataDir + "/subtitles-downloaded", log);
  online_subtitles->Load(root);

  // 36: the remote upload limiter, from the stored policy or the configured one.
  auto policy = store->Upload(root, {cfg.Network.RemoteUploadBps, cfg.Network.EnforceUpload});
  if (policy.Err) return core::WrapFail("load remote upload policy", *policy.Err);
  auto limiter = std::make_shared<upload::Limiter>(policy.Value.Bps, policy.Value.Enforce);

  // 37-38: the activity tracker, which returns a play's upload reservation
  // when the play ends; its loop closes what the last run left open.
  auto plays = std::make_shared<activity::Tracker>(
      database.get(), bus, log, std::make_shared<EngineSessions>(*sessions), nullptr, &clock,
      [limiter](const std::string& play_id) { limiter->Release(play_id); },
      [limiter](const std::string& play_id, bool remote, int64_t need_bps) {
        return UpgradeReady(*limiter, play_id, remote, need_bps);
      },
      api::ActivityConfig(root, store.get()));
  tasks.Start("activity", [plays](const core::Context& ctx) { plays->Run(ctx); });
  // Whether anything plays or records, for background work that waits for a
  // quiet server; live TV and recordings join it when they exist.
  std::function<bool()> busy = BusyCheck({[plays] { return plays->Playing(); },
                                          [m = sessions.get()] { return static_cast<int>(m->Sessions().size()); }});

  // 61-62: the network guard and its remote-admin switch.
  auto guard = std::make_shared<netguard::Guard>(cfg.Network.TrustedProxyPrefixes, cfg.Network.AdminPrefixes,
                                                 cfg.Network.AdminExcluded, log);
  TRY(ApplyRemoteAdmin(root, *store, *guard, cfg.Network.RemoteAdmin));

  // 44, 47-49: the accounts service, its media-token key and the session reaper.
  auto accounts = std::make_shared<auth::Service>(auth::Queries(*database), cfg.Auth.SessionTTL,
                                                  cfg.Auth.SecureCookies, &clock);
  if (cfg.Auth.DeviceSessionTTL > core::Duration::zero()) accounts->SetDeviceTTL(cfg.Auth.DeviceSessionTTL);
  TRY(LoadMediaKey(root, *store, *accounts));
  tasks.Start("sessions", [accounts, log](const core::Context& ctx) {
    while (!ctx.WaitFor(1h)) {
      if (auto st = accounts->Reap(ctx); !st && !ctx.Done()) log.Warn("reap sessions", {{"err", st.error()}});
    }
  });
  if (auto required = accounts->SetupRequired(root); !required || *required)
    log.Info("no accounts yet: open the web UI to create the first admin");

  // 50: the nightly backups.
  tasks.Start("backup", [db = database.get(), data_dir = cfg.DataDir, file = cfg.File, store, log](const core::Context& ctx) {
    backup::KeepFunc keep = [store](const core::Context& c) -> core::Result<int64_t> {
      auto text = TRY(store->Get(c, "backup.keep", "7"));
      return backup::ParseKeep(text);
    };
    backup::RunNightly(ctx, *db, data_dir, file, keep, log);
  });

  // 52: the update checker.
  auto checker = std::make_shared<updates::Checker>(cfg.Updates.Enabled ? cfg.Updates.URL : "", version::kVersion,
                                                    cfg.Updates.Install);

  // 63: the API: its request chain, then one dependency set per endpoint area.
  api::Deps deps;
  deps.Version = version::kVersion;
  deps.Log = log;
  deps.HSTS = cfg.Auth.SecureCookies;
  deps.Cast.Enabled = cfg.Cast.Enabled;
  deps.Cast.AppID = cfg.Cast.AppID;
  deps.Cast.URL = cfg.Cast.URL;
  deps.Cast.ReceiverOrigins = cfg.Cast.ReceiverOrigins;
  deps.Cast.Host = cfg.Host;
  deps.Cast.Port = static_cast<int>(cfg.Port);
  deps.Audit = api::adminAuditLogger(log);
  deps.Auth = api::authLink(accounts);
  WireNet(deps, guard);
  deps.Trailers = std::make_shared<api::RefresherSwitch>(*trailer_refresher);
  deps.Upload = api::LimiterPacer(limiter);
  deps.Activity = plays;
  deps.ActivityViews = std::make_shared<api::ActivityDeps>();
  deps.ActivityViews->Upload = limiter;
  // Not owned: the engine outlives the API, which serve stops first.
  deps.ActivityViews->Engine = std::shared_ptr<playback::Manager>(std::shared_ptr<void>(), sessions.get());

  deps.System.Version = version::kVersion;
  deps.System.Host = cfg.Updates.Host;
  deps.System.Cast = deps.Cast;
  deps.System.Accounts = accounts;
  deps.System.Settings = store;
  deps.System.Updates = checker;
  deps.System.Clock = &clock;
  deps.System.TMDBConfigured = [m = matcher.get()] { return m->Configured(); };

  deps.Accounts.Accounts = accounts;
  deps.Accounts.Guard = guard;
  deps.Accounts.Bus = bus;

  // Not owned: the handle outlives the API, which serve stops first.
  deps.Backups.DB = std::shared_ptr<db::DB>(std::shared_ptr<void>(), database.get());
  deps.Backups.Settings = store;
  deps.Backups.Accounts = accounts;
  deps.Backups.DataDir = cfg.DataDir;
  deps.Backups.ConfigFile = cfg.File;

  deps.Events.Bus = bus;
  deps.Events.Clock = &clock;
  api::wireEventAuth(deps.Events, accounts);


  deps.Libraries = std::make_shared<api::LibraryDeps>(api::LibraryAreaQueries(*database));
  deps.Libraries->Scanner = std::make_shared<api::ScannerLink<scanner::Scanner>>(*library_scanner);
  deps.Libraries->Matcher = std::make_shared<api::MatcherLink<metadata::Matcher>>(*matcher);
  deps.Libraries->DeleteSetting = [store](const core::Context& ctx, const std::string& key) {
    return store->Set(ctx, key, "");  // an empty value deletes the key
  };
  deps.Libraries->Bus = bus;
  deps.Libraries->Accounts = accounts;
  auto fixer = std::make_shared<api::FixerLink<metadata::Matcher>>(*matcher);
  deps.Libraries->Fixer = fixer;
  deps.Rematch = std::make_shared<api::RematchDeps>(api::RematchQueries(*database));
  deps.Rematch->Fixer = fixer;
  deps.Rematch->Bus = bus;
  deps.Unmatched = std::make_shared<api::UnmatchedDeps>(api::UnmatchedAreaQueries(*database));
  deps.Unmatched->Matcher = std::make_shared<api::GroupLink<metadata::Matcher>>(*matcher);
  deps.Unmatched->Bus = bus;
  deps.Segments = std::make_shared<api::SegmentDeps>(api::SegmentAreaQueries(*database));
  deps.Segments->DB = database.get();
  deps.Segments->Log = log;
  deps.Posters = std::make_shared<api::PosterDeps>(api::PosterQueries(*database));
  deps.Posters->Artwork = artwork_store;
  deps.Posters->TMDB = tmdb_client;
  deps.Posters->ImagesDir = image_cache->Dir();
  deps.Posters->Bus = bus;
  deps.Posters->Log = log;
  deps.Posters->History = [plays](const core::Context& ctx, std::string_view kind, int64_t id,
                                  const std::string& path) { return plays->RenewPoster(ctx, kind, id, path); };
  deps.Browse = std::make_shared<api::BrowseDeps>(api::BrowseAreaQueries(*database));
  deps.Browse->Trailers = deps.Trailers;
  deps.Browse->Recordings = deps.Libraries->Recordings;
  // Not owned: the refresher outlives the API, which serve stops first.
  deps.Browse->Related = std::shared_ptr<related::Refresher>(std::shared_ptr<void>(), related_refresher.get());
  deps.Watch = std::make_shared<api::WatchDeps>(api::WatchAreaQueries(*database));
  deps.Watch->Watch = watch_state;
  deps.Watch->Activity = plays;
  deps.Watch->Engine = std::shared_ptr<playback::Manager>(std::shared_ptr<void>(), sessions.get());
  deps.Watch->Log = log;
  deps.Playback = std::make_shared<api::PlaybackDeps>(api::PlaybackAreaQueries(*database));
  deps.Playback->Upload = limiter;
  deps.Playback->RemoteUpload = deps.UploadInfo.remote;
  deps.Playback->Activity = std::make_shared<api::TrackerLink<activity::Tracker>>(plays);
  deps.Playback->Bus = bus;
  deps.Playback->Log = log;
  auto download = [](const db::DownloadedSubtitle& d) {
    return api::SubtitleDownload{d.ID, d.Path, d.Language, d.Release, d.HearingImpaired, d.Forced};
  };
  deps.Playback->OnlineSubtitles = [s = online_subtitles.get(), download](
                                       const core::Context& ctx, int64_t file_id,
                                       int64_t id) -> core::Result<api::SubtitleDownload> {
    return download(TRY(s->Get(ctx, file_id, id)));
  };
  deps.Playback->OnlineSubtitleList = [s = online_subtitles.get(), download](const core::Context& ctx,
                                                                              int64_t file_id) {
    std::vector<api::SubtitleDownload> out;
    for (const auto& d : s->List(ctx, file_id)) out.push_back(download(d));
    return out;
  };
  // Not owned: the engine and the subtitle service outlive the API, which serve stops first.
  deps.Playback->Capabilities = [m = sessions.get()](const core::Context& ctx) { return m->caps().CapabilitiesContext(ctx); };
  deps.Playback->OnlineSubtitleService = std::shared_ptr<subtitles::Service>(std::shared_ptr<void>(), online_subtitles.get());
  deps.Playback->Known = [plays](const std::string& play_id, int64_t user_id, int64_t file_id) {
    return plays->Known(play_id, user_id, file_id);
  };
  deps.Playback->ValidateSignIn = [accounts](const core::Context& ctx, const std::string& sign_in_id) {
    return accounts->ValidateSignIn(ctx, sign_in_id);
  };
  deps.Playback->Settings = store;
  // Starting playback: the engine, the tracker, the watch claim, the markers and media tokens.
  deps.Playback->Engine = std::shared_ptr<playback::Manager>(std::shared_ptr<void>(), sessions.get());
  deps.Playback->Plays = plays;
  deps.Playback->Watch = deps.Watch;
  auto markers = std::make_shared<api::MarkerDeps>(api::MarkerQueries(*database));
  markers->DB = database.get();
  markers->Chapters = [prober](const core::Context& ctx, const std::string& path) { return prober.Chapters(ctx, path); };
  markers->Log = log;
  deps.Playback->Markers = markers;
  deps.Playback->Accounts = accounts;
  deps.Playback->Keyframes = [prober](const std::string& path, std::optional<int64_t> start_us) {
    return playback::NewKeyframeFinder(prober, path, start_us);
  };
  deps.Playback->Version = deps.Version;
  automatic_subtitles = std::make_shared<api::automaticSubtitlePlays>(&clock, root);
  deps.Playback->AutomaticSubtitles = automatic_subtitles;
  deps.Search = std::make_shared<api::SearchDeps>(api::SearchAreaQueries(*database));
  deps.Follows = std::make_shared<api::FollowDeps>(api::FollowAreaQueries(*database));
  deps.Follows->Bus = bus;
  deps.Follows->Clock = &clock;
  deps.Rows = std::make_shared<api::RowDeps>(api::BrowseAreaQueries(*database));
  deps.Rows->Clock = &clock;
  deps.Rows->Log = log;
  deps.Rows->Settings = store;
  deps.Rows->Bus = bus;
  // One set of list caches and fetch limits for every area that shows lists.
  deps.Rows->ListState = std::make_shared<api::listsState>(&clock);
  deps.Rows->Lists = std::shared_ptr<lists::Service>(std::shared_ptr<void>(), list_service.get());
  deps.Rows->Integrations = deps.Browse->Integrations;
  deps.Browse->ListState = deps.Rows->ListState;
  deps.Browse->Lists = deps.Rows->Lists;
  deps.MediaLists = std::make_shared<api::MediaListDeps>(api::BrowseAreaQueries(*database));
  deps.MediaLists->Lists = deps.Rows->Lists;
  deps.MediaLists->State = deps.Rows->ListState;
  deps.MediaLists->Bus = bus;
  deps.MediaLists->TMDB = tmdb_client;
  deps.MediaLists->Integrations = deps.Browse->Integrations;
  deps.MediaLists->Log = log;
  deps.MediaLists->Clock = &clock;
  // Watchlists are lists: the same services, as the watchlist area's own set.
  deps.Watchlists = std::make_shared<api::WatchlistDeps>(*deps.MediaLists);
  deps.Images = image_cache->Handler();
  deps.ImagesDir = image_cache->Dir();
  auto assembly = api::New(std::move(deps));
  // The web client takes every path that no API route matched.
  httpd::Handler web = webui::Handler();
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    assembly->router->Handle(method, "/*", web);
  }

  // 64: what the owner may want to check in the log.
  log.Info("network", {{"trusted_proxies", ListText(cfg.Network.TrustedProxies)},
                       {"admin_networks", ListText(cfg.Network.AdminNetworks)},
                       {"secure_cookies", cfg.Auth.SecureCookies}});
  log.Info("updates", {{"enabled", cfg.Updates.Enabled}, {"url", cfg.Updates.URL}, {"install", cfg.Updates.Install},
                       {"host", cfg.Updates.Host}});
  log.Info("lists", {{"enabled", cfg.Lists.Enabled}, {"mdblist", lists::Configured(list_service->MDBList().get())}});
  log.Info("cast", {{"enabled", cfg.Cast.Enabled}, {"app_id", cfg.Cast.AppID}, {"url", cfg.Cast.URL},
                    {"receiver_origins", ListText(cfg.Cast.ReceiverOrigins)}});

  // 66-68: the HTTP server.
  auto [base, cancel_base] = core::Context::WithCancel(core::Context::Background());
  httpd::ServerOptions opts;
  opts.addr = JoinHostPort(cfg.Host, cfg.Port);
  opts.handler = assembly->router->AsHandler();
  opts.base_context = base;
  opts.read_header_timeout = 10s;
  opts.idle_timeout = 120s;
  opts.error_log = [log](std::string_view msg) { log.Error("http server", {{"err", std::string(msg)}}); };
  httpd::Server server(std::move(opts));
  if (auto st = server.Listen(); !st) {
    if (st.error().message().find("address already in use") == std::string::npos) return st;
    return core::Fail(st.error().message() + " (another program uses port " + std::to_string(cfg.Port) +
                      "; PELLUCINE_PORT or port in the configuration file chooses another)");
  }

  auto [wake, wake_up] = core::Context::WithCancel(root);
  std::mutex http_mu;
  std::optional<core::Error> http_err;
  log.Info("server listening", {{"addr", JoinHostPort(cfg.Host, cfg.Port)}, {"version", version::kVersion}, {"data_dir", cfg.DataDir}});
  std::jthread http_task([&server, &http_mu, &http_err, wake_up] {
    auto st = server.Serve();
    if (!st && !st.error().Is(httpd::kServerClosed)) {
      std::lock_guard lock(http_mu);
      http_err = st.error();
    }
    wake_up();
  });
  wake.Wait();
  {
    std::lock_guard lock(http_mu);
    if (http_err && !root.Done()) {
      // Early return: the listener failed; the releases above run.
      server.Close();
      http_task.join();
      cancel_base();
      return core::Fail(*http_err);
    }
  }

  // Shut-down, in order.
  log.Info("shutting down");
  cancel_base();
  auto [deadline, cancel_deadline] = core::Context::WithTimeout(core::Context::Background(), 15s);
  core::Status result = server.Shutdown(deadline);
  bool http_stopped = result.has_value();
  if (http_stopped) http_task.join();
  // Awaited tasks, each until the same deadline, with the warning logged when
  // one is late. Only tasks that serve starts are named here: waiting for a
  // name never started is a programming error.
  struct Awaited {
    const char* name;
    const char* warning;
  };
  const std::vector<Awaited> awaited = {
      {"playback", "playback sessions did not stop in time"},
      {"lists", "the list refresh did not stop in time"},
  };
  for (const auto& [name, warning] : awaited) {
    if (!tasks.Wait(name, deadline)) log.Warn(warning);
  }
  // The other tasks end with the root context too; they are waited for here
  // so that none of them runs against a closed database.
  bool tasks_stopped = tasks.WaitAll(deadline);
  // After the playback loop has ended, so that no scan's ffprobe outlives the
  // server: here already, since a late task below ends the process at once
  // (the shut-down list closes it again, which does nothing).
  keyframes->Close();
  cancel_deadline();
  if (!http_stopped || !tasks_stopped) {
    if (!tasks_stopped) log.Warn("background tasks did not stop in time");
    ExitNow(http_stopped ? "" : result.error().message());
  }
  shutdown.Run();
  return result;
}

}  // namespace pellucine::cmd
