/*
 * Builds the server's HTTP surface: New fills defaulted dependencies, lets the list services share
 * caches, installs the middleware chain on a new router, wraps it in the API that records
 * operations for the OpenAPI document, and registers the docs and every endpoint group. The health
 * endpoint and its schema are defined here too.
 */
#include "api/activity.h"
#include "api/api.h"
#include "api/browse.h"
#include "api/collections.h"
#include "api/files.h"
#include "api/follows.h"
#include "api/libraries.h"
#include "api/lists_changed.h"
#include "api/media_lists.h"
#include "api/people.h"
#include "api/playback.h"
#include "api/posters.h"
#include "api/preferences.h"
#include "api/related.h"
#include "api/rematch.h"
#include "api/search.h"
#include "api/segments.h"
#include "api/rows.h"
#include "api/screen_layout.h"
#include "api/plans.h"
#include "api/subtitle_automatic.h"
#include "api/titles.h"
#include "api/trailers.h"
#include "api/unmatched.h"
#include "api/watch.h"
#include "api/watchlist_endpoints.h"

namespace pellucine::api {

std::unique_ptr<Assembly> New(Deps deps) {
  auto a = std::make_unique<Assembly>();
  // Every later step reads *deps.Log, so an empty logger is filled in first.
  if (!deps.Log) deps.Log = core::Logger();
  // Playback gets its own tracker of automatic subtitle plays when none was given.
  if (deps.Playback && !deps.Playback->AutomaticSubtitles) {
    deps.Playback->AutomaticSubtitles = std::make_shared<automaticSubtitlePlays>();
  }
  // One set of list caches and fetch limits with the list rows.
  auto listServices = [&deps](MediaListDeps& ml) {
    // Taking the rows' ListState keeps list rows and media lists on one cache; without rows a new
    // state runs on the list's own clock.
    if (!ml.State) ml.State = deps.Rows ? deps.Rows->ListState : std::make_shared<listsState>(ml.Clock);
    if (!ml.Lists) {
      // The lists service queries the same database and announces changes on the bus.
      ml.Lists = lists::New(lists::Queries(ml.Queries.db()), nullptr, nullptr, ml.Bus, ml.Log, false,
                            ListsChangedPublisher(ml.Bus));
    }
  };
  if (deps.MediaLists) listServices(*deps.MediaLists);
  // Watchlists borrow the media lists' state and service before listServices runs, so they build
  // their own only when no media lists exist; this relies on media lists being filled first.
  if (auto& wl = deps.Watchlists) {
    if (!wl->State && deps.MediaLists) wl->State = deps.MediaLists->State;
    if (!wl->Lists && deps.MediaLists) wl->Lists = deps.MediaLists->Lists;
    listServices(*wl);
  }
  // Stored after the defaults above; the account and activity fallbacks further down stay local to
  // registration.
  a->deps = deps;
  a->router = std::make_unique<Router>();
  Router& r = *a->router;
  const core::Logger& log = *deps.Log;

  // The chain, outermost first.
  r.Use(requestIDLink());
  // Sits right after the request id, so an exception from any later link or handler becomes an
  // empty 500.
  r.Use(recoverLink());
  if (deps.Net) r.Use(deps.Net);
  r.Use(apiCORS(deps.Cast));
  // Cast receiver origins are trusted only while Cast is on.
  r.Use(sameOrigin(deps.Cast.Enabled ? deps.Cast.ReceiverOrigins : std::vector<std::string>{}, log));
  SecurityOptions sec;
  sec.hsts = deps.HSTS;
  sec.providers = deps.ChallengeProviders;
  sec.active_provider = deps.ActiveChallenge;
  // The policy admits the Cast sender only when Cast is on and has an app id.
  sec.cast = deps.Cast.Enabled && !deps.Cast.AppID.empty();
  // Trailer settings are read per request; without trailers youtube stays empty.
  if (auto t = deps.Trailers) sec.youtube = [t] { return t->YouTube(); };
  r.Use(securityHeaders(std::move(sec)));
  r.Use(requestLog(log));
  if (deps.Audit) r.Use(deps.Audit);
  r.Use(compress());
  // Upload pacing is the innermost link, inside Auth.
  if (deps.Auth) r.Use(deps.Auth);
  if (deps.Upload) r.Use(uploadMiddleware(deps.Upload, deps.UploadInfo));

  // schemaName gives each schema its package-based name in the document.
  Config cfg;
  cfg.version = deps.Version;
  cfg.namer = schemaName;
  cfg.log = log;
  a->api = std::make_unique<API>(r, std::move(cfg));
  API& api = *a->api;
  registerDocs(api);

  registerSystem(api, deps.System);
  AccountDeps accounts = deps.Accounts;
  if (!accounts.Activity) accounts.Activity = deps.Activity;
  registerAuth(api, accounts);
  registerUpdates(api, deps.System);
  registerBackups(api, deps.Backups);
  registerEvents(api, deps.Events);
  registerLibrarySettings(api, deps.Libraries);
  registerLibraries(api, deps.Libraries);
  registerLibraryFolders(api, deps.Libraries);
  registerFiles(api, deps.Libraries);
  registerRematch(api, deps.Rematch);
  registerUnmatched(api, deps.Unmatched);
  registerIgnore(api, deps.Unmatched);
  registerSeasonLineUps(api, deps.Unmatched);
  registerSegments(api, deps.Segments);
  registerPosters(api, deps.Posters);
  registerBrowse(api, deps.Browse);
  registerRows(api, deps.Rows, deps.Browse);
  registerScreenRows(api, deps.Rows);
  registerMediaLists(api, deps.MediaLists);
  registerWatchlists(api, deps.Watchlists);
  registerPlayback(api, deps.Playback);
  registerPreferences(api, deps.Playback);
  registerFollows(api, deps.Follows);
  registerShowTracks(api, deps.Playback);
  registerRelated(api, deps.Browse);
  registerPeople(api, deps.Browse);
  registerCollections(api, deps.Browse);
  registerSearch(api, deps.Search);
  registerTitlesByTMDB(api, deps.Search);
  registerSubtitles(api, deps.Playback);
  registerSubtitleTiming(api, deps.Playback);
  registerPlans(api, deps.Playback);
  // Activity views default to empty deps, and their tracker falls back to the shared activity
  // tracker, as accounts do above.
  ActivityDeps activity = deps.ActivityViews ? *deps.ActivityViews : ActivityDeps{};
  if (!activity.Tracker) activity.Tracker = deps.Activity;
  registerActivity(api, activity);
  registerWatch(api, deps.Watch);
  // Images go straight onto the router rather than through Register.
  if (deps.Images) r.Handle("GET", "/api/images/{size}/{file}", deps.Images);
  return a;
}

namespace {

// Body of GET /api/health.
struct Health {
  std::string status = "ok";
  std::string version;
  core::TimePoint time;
  bool tmdbConfigured = false;
};

// status is declared constant, so the document allows only "ok".
void Describe(Record<Health>& r) {
  r.Name("Health");
  r.Field("status", &Health::status, {.doc = "Overall server status", .const_value = "ok"});
  r.Field("version", &Health::version, {.doc = "The server's build version"});
  r.Field("time", &Health::time, {.doc = "The server's current time in UTC"});
  r.Field("tmdbConfigured", &Health::tmdbConfigured, {.doc = "The metadata matcher has a TMDB API key"});
}

struct HealthOutput {
  Health body;
};
void Describe(Record<HealthOutput>& r) { r.Body(&HealthOutput::body); }

}  // namespace

void registerSystem(API& api, const SystemDeps& deps) {
  std::string version = deps.Version;
  auto tmdb = deps.TMDBConfigured;
  // A null clock falls back to the process-wide system clock.
  const core::Clock* clock = deps.Clock ? deps.Clock : &core::SystemClock::Instance();
  Register<Empty, HealthOutput>(
      api,
      {.method = "GET", .path = "/api/health", .operation_id = "getHealth", .summary = "Health check", .tags = {"system"}},
      [version, tmdb, clock](httpd::Request&, Empty&) -> core::Result<HealthOutput> {
        HealthOutput out;
        out.body.version = version;
        out.body.time = clock->Now();
        // False when no TMDB hook was given.
        out.body.tmdbConfigured = tmdb && tmdb();
        return out;
      });
  registerServerInfo(api, deps);
}

}  // namespace pellucine::api
