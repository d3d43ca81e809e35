// The HTTP API: its dependency container and New, which builds the router,
// its middleware chain and every operation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/middleware.h"
#include "api/operation.h"
#include "api/problem.h"
#include "api/router.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "events/bus.h"

namespace pellucine::activity {
class Tracker;
}
namespace pellucine::auth {
class Service;
}
namespace pellucine::db {
class DB;
}
namespace pellucine::netguard {
class Guard;
}
namespace pellucine::settings {
class Store;
}
namespace pellucine::updates {
class Checker;
}

namespace pellucine::api {

struct ActivityDeps;  // api/activity.h
struct BrowseDeps;    // api/browse.h
struct FollowDeps;    // api/follows.h
struct LibraryDeps;   // api/libraries.h
struct MediaListDeps;  // api/media_lists.h
struct PlaybackDeps;  // api/playback.h
struct RematchDeps;   // api/rematch.h
struct SearchDeps;     // api/search.h
struct RowDeps;       // api/rows.h
struct UnmatchedDeps;  // api/unmatched.h
struct PosterDeps;    // api/posters.h
struct SegmentDeps;   // api/segments.h
struct WatchDeps;     // api/watch.h
struct WatchlistDeps;  // api/watchlist_endpoints.h
class TrailerSwitch;  // api/trailers.h

// Who holds an event stream, as the authentication link saw the request.
struct StreamViewer {
  int64_t UserID = 0;
  bool IsAdmin = false;
  std::string Token;  // the session token the request was made with
};

// The outcome of re-checking a stream's session.
struct SessionCheck {
  enum Kind { kValid, kSignedOut, kUnknown } kind = kUnknown;  // kUnknown: a passing failure (busy database)
  int64_t UserID = 0;
  bool IsAdmin = false;
};

// A service an area needs that may be absent from a process (the openapi
// command, tests): the area's operations stay in the document and, where
// they need it, answer the area's problem (usually 503) instead. The rule
// for each area is written once, where its dependency set declares it.
template <class S>
class Needed {
 public:
  Needed(int status, std::string detail) : status_(status), detail_(std::move(detail)) {}
  Needed& operator=(std::shared_ptr<S> service) {
    service_ = std::move(service);
    return *this;
  }
  // The service, or the area's problem while it is absent.
  core::Result<S*> Need() const {
    if (!service_) return core::Fail(NewError(status_, detail_));
    return service_.get();
  }
  explicit operator bool() const { return service_ != nullptr; }
  S* operator->() const { return service_.get(); }
  S& operator*() const { return *service_; }
  S* get() const { return service_.get(); }
  const std::shared_ptr<S>& shared() const { return service_; }

 private:
  std::shared_ptr<S> service_;
  int status_;
  std::string detail_;
};

// The system area: health, which server this is, and update checks. Each
// service may be absent; the answers then leave out what it would add.
struct SystemDeps {
  std::string Version;
  std::string Host;
  CastOptions Cast;
  // Whether the metadata matcher's TMDB client holds an API key.
  std::function<bool()> TMDBConfigured;
  std::shared_ptr<auth::Service> Accounts;
  std::shared_ptr<settings::Store> Settings;
  std::shared_ptr<updates::Checker> Updates;
  // The time the health check reports; none: the system clock.
  const core::Clock* Clock = nullptr;
};

// The accounts area: sign-in, sessions and users, all through the accounts
// service. The network guard and the event bus may be absent.
struct AccountDeps {
  Needed<auth::Service> Accounts{503, "auth not configured"};
  std::shared_ptr<netguard::Guard> Guard;
  std::shared_ptr<events::Bus> Bus;
  // The activity tracker, which drops a deleted person's running plays.
  std::shared_ptr<activity::Tracker> Activity;
};

// The backups area: the database it copies, the settings it reads the
// number of kept archives from (absent: 7), and the accounts service that
// confirms an admin away from home (absent: nobody is confirmed).
struct BackupDeps {
  Needed<db::DB> DB{503, "backups not available"};
  std::shared_ptr<settings::Store> Settings;
  std::shared_ptr<auth::Service> Accounts;
  std::string DataDir;
  std::string ConfigFile;
};

// The event stream: the bus (absent: a stream that ends after its opening)
// and its view of sign-in and network trust: the viewer of a request,
// whether admin actions are allowed for it right now, and the accounts
// service's check of a session token (none: the session counts as gone at
// the first tick).
struct EventDeps {
  std::shared_ptr<events::Bus> Bus;
  std::function<StreamViewer(const httpd::Request&)> Viewer;
  std::function<bool(const httpd::Request&)> AdminAllowed;
  std::function<SessionCheck(const core::Context&, const std::string& token)> ValidateSession;
  // How often a quiet stream re-checks its session and sends a keep-alive.
  std::chrono::milliseconds KeepAlive{15000};
  // The time the stream's first ping reports; none: the system clock.
  const core::Clock* Clock = nullptr;
};

// What New builds the API from, filled by serve and read-only afterwards:
// the request chain's links and options, and one dependency set per
// endpoint area. An area's services that a process lacks stay empty.
struct Deps {
  std::string Version;
  std::optional<core::Logger> Log;
  bool HSTS = false;
  CastOptions Cast;

  // The network guard's link: classifies the client and sets its address on
  // the request (Request::client_ip); none means every request passes as is.
  Middleware Net;
  // The admin audit link, the authentication link (built with exemptPath,
  // mediaPath and offlineRoute) and their kin, when those services exist.
  Middleware Audit;
  Middleware Auth;
  // The remote upload limiter and what its link needs to know of a request.
  std::shared_ptr<UploadPacer> Upload;
  UploadHooks UploadInfo;
  // The sign-in check's providers and the one in force.
  std::vector<ChallengeSources> ChallengeProviders;
  std::function<std::string()> ActiveChallenge;
  // The trailer refresher's YouTube switch (api/trailers.h), which the
  // security headers read; none: no refresher, YouTube trailers are off.
  std::shared_ptr<TrailerSwitch> Trailers;
  // The activity tracker: running plays, their history and statistics.
  std::shared_ptr<activity::Tracker> Activity;
  // The rest of what the activity endpoints show (their tracker is Activity
  // when they name none); none: plays alone.
  std::shared_ptr<ActivityDeps> ActivityViews;

  // The endpoint areas.
  SystemDeps System;
  AccountDeps Accounts;
  BackupDeps Backups;
  EventDeps Events;
  // The catalogue and services of the library endpoints; none: they answer 503.
  std::shared_ptr<LibraryDeps> Libraries;
  // Searching TMDB for a library and moving a show's or film's files to
  // another title; none: they answer 503.
  std::shared_ptr<RematchDeps> Rematch;
  // Unmatched-file groups, ignoring and season line-ups; none: they answer 503.
  std::shared_ptr<UnmatchedDeps> Unmatched;
  // A file's skip segments edited by hand; none: they answer 503.
  std::shared_ptr<SegmentDeps> Segments;
  // Posters chosen by admins and the custom artwork store; none: they answer 503.
  std::shared_ptr<PosterDeps> Posters;
  // The catalogue's cards and grids; none: they answer 503.
  std::shared_ptr<BrowseDeps> Browse;
  // The Home and library rows and their layouts; none: they answer 503.
  std::shared_ptr<RowDeps> Rows;
  // The playback endpoints' services; none: no file stream or subtitle routes.
  std::shared_ptr<PlaybackDeps> Playback;
  // Followed shows and their new episodes; none: they answer 503.
  std::shared_ptr<FollowDeps> Follows;
  // Progress reports, watched marks and Continue watching; none: they answer 503.
  std::shared_ptr<WatchDeps> Watch;
  // Title search and titles by TMDB id; none: they answer 503.
  std::shared_ptr<SearchDeps> Search;
  // Media lists: making, changing, sharing and refreshing them; none: they answer 503.
  std::shared_ptr<MediaListDeps> MediaLists;
  // A person's own watchlists; none: they answer 503.
  std::shared_ptr<WatchlistDeps> Watchlists;

  // The image cache's handler, mounted at GET /api/images/{size}/{file}
  // outside the operations (none: no image route), and its folder.
  httpd::Handler Images;
  std::string ImagesDir;
};

// The router that serve mounts and the API that holds the document.
struct Assembly {
  std::unique_ptr<Router> router;
  std::unique_ptr<API> api;
  Deps deps;
};

// Builds the chain and every operation; never fails.
std::unique_ptr<Assembly> New(Deps deps);

// The document's name of a record from its own name and its package.
std::string schemaName(const std::string& name, const std::string& package);

// The 3.1 document as OpenAPI 3.0 JSON (two-space indent, sorted members).
core::Result<std::string> OpenAPI30(const API& api);
// Replaces every "const" member by a one-element "enum", at any depth.
void constToEnum(Json& v);
// The document as YAML.
std::string ToYAML(const Json& doc);

// Endpoint areas, each registered with its own dependency set.
void registerSystem(API& api, const SystemDeps& deps);
void registerDocs(API& api);
void registerEvents(API& api, const EventDeps& deps);
void registerServerInfo(API& api, const SystemDeps& deps);
void registerUpdates(API& api, const SystemDeps& deps);
void registerAuth(API& api, const AccountDeps& deps);
void registerBackups(API& api, const BackupDeps& deps);

}  // namespace pellucine::api
