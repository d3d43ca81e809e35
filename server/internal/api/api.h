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
#include "api/router.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "events/bus.h"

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

struct LibraryDeps;  // api/libraries.h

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

// The services the API uses, filled by serve and read-only afterwards.
// Links and services that other packages provide arrive as the seams below.
struct Deps {
  bool AdaptiveHLS = false;
  std::string Version;
  std::string Host;
  std::optional<core::Logger> Log;
  std::shared_ptr<events::Bus> Bus;
  std::string DataDir;
  std::string ConfigFile;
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
  // The trailer refresher's YouTube switch.
  std::function<bool()> TrailersYouTube;
  // Whether the metadata matcher's TMDB client holds an API key.
  std::function<bool()> TMDBConfigured;

  // The event stream's view of sign-in and network trust: the viewer of a
  // request, whether admin actions are allowed for it right now, and the
  // accounts service's check of a session token (no check: the session
  // counts as gone at the first tick).
  std::function<StreamViewer(const httpd::Request&)> EventViewer;
  std::function<bool(const httpd::Request&)> AdminAllowed;
  std::function<SessionCheck(const core::Context&, const std::string& token)> ValidateSession;
  // How often a quiet stream re-checks its session and sends a keep-alive.
  std::chrono::milliseconds EventsKeepAlive{15000};
  // The time the health check and the event stream report; none: the system clock.
  const core::Clock* Clock = nullptr;
  // The catalogue and services of the library endpoints; none: not served.
  std::shared_ptr<LibraryDeps> Libraries;
  // The database handle (backups) and the services of accounts, network
  // trust, settings and updates; each may be absent.
  db::DB* DB = nullptr;
  std::shared_ptr<auth::Service> Accounts;
  std::shared_ptr<netguard::Guard> Guard;
  std::shared_ptr<settings::Store> Settings;
  std::shared_ptr<updates::Checker> Updates;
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

// Endpoint groups.
void registerSystem(API& api, const Deps& deps);
void registerDocs(API& api);
void registerEvents(API& api, const Deps& deps);
void registerServerInfo(API& api, const Deps& deps);
void registerUpdates(API& api, const Deps& deps);
void registerAuth(API& api, const Deps& deps);
void registerBackups(API& api, const Deps& deps);

}  // namespace pellucine::api
