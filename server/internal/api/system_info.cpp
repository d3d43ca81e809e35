// Which server this is, and what the update check found.
#include <memory>

#include "api/access.h"
#include "api/api.h"
#include "auth/service.h"
#include "settings/store.h"
#include "updates/updates.h"

namespace pellucine::api {

namespace {

// The API level apps check before they talk to this server.
constexpr int kServerAPILevel = 37;
// The operating system this build runs on.
constexpr const char* kBuildOS = "linux";

// The getServer handler never sets turnstile, challenge or passkeys, so they keep their default
// values; apiLevel starts as kServerAPILevel.
struct ServerInfo {
  std::string platform;
  std::string host;
  std::string install;
  std::string id;
  std::string name;
  std::string version;
  int64_t apiLevel = kServerAPILevel;
  bool setupRequired = false;
  bool turnstile = false;
  std::string challenge;
  bool casting = false;
  std::string castAppId;
  bool passkeys = false;
};

// Fields marked omit_empty are left out of the JSON when empty; id, name, version, apiLevel,
// setupRequired, turnstile and casting are always sent.
void Describe(Record<ServerInfo>& r) {
  r.Name("ServerInfo");
  r.Field("platform", &ServerInfo::platform, {.doc = "The server's operating system as built", .omit_empty = true});
  r.Field("host", &ServerInfo::host, {.doc = "The container host platform when known", .omit_empty = true});
  r.Field("install", &ServerInfo::install,
          {.doc = "How the server was installed",
           .omit_empty = true,
           .enum_values = {"macos-app", "windows-app", "docker", "deb", "rpm", "binary"}});
  r.Field("id", &ServerInfo::id, {.doc = "The server's stable random id"});
  r.Field("name", &ServerInfo::name, {.doc = "The server's name"});
  r.Field("version", &ServerInfo::version, {.doc = "The build version"});
  r.Field("apiLevel", &ServerInfo::apiLevel, {.doc = "The API level"});
  r.Field("setupRequired", &ServerInfo::setupRequired, {.doc = "No user account exists yet"});
  r.Field("turnstile", &ServerInfo::turnstile,
          {.doc = "A sign-in check is in force, so password sign-in needs a check that only the web page can show"});
  r.Field("challenge", &ServerInfo::challenge, {.doc = "Which sign-in check is in force", .omit_empty = true});
  r.Field("casting", &ServerInfo::casting, {.doc = "The server issues Cast tokens"});
  r.Field("castAppId", &ServerInfo::castAppId, {.doc = "The Cast receiver application's id", .omit_empty = true});
  r.Field("passkeys", &ServerInfo::passkeys,
          {.doc = "Someone has a passkey for the host this request came to", .omit_empty = true});
}

struct ServerInfoOutput {
  ServerInfo body;
};
void Describe(Record<ServerInfoOutput>& r) { r.Body(&ServerInfoOutput::body); }

// Named UpdateDownload in the schema. A size of 0 is left out, so a download whose size is unknown
// sends only its URL.
struct DownloadRec {
  std::string url;
  int64_t size = 0;
};
void Describe(Record<DownloadRec>& r) {
  r.Name("UpdateDownload");
  r.Field("url", &DownloadRec::url, {.doc = "Where to fetch the file"});
  r.Field("size", &DownloadRec::size, {.doc = "Bytes", .omit_empty = true});
}

// Copies updates::Status field by field, plus enabled, which comes from the checker's URL and not
// from the status.
struct UpdateStatus {
  bool enabled = false;
  std::string current;
  bool development = false;
  std::string install;
  std::string source;
  std::optional<core::TimePoint> checked;
  std::string latest;
  bool updateAvailable = false;
  std::string date;
  std::string notes;
  std::optional<DownloadRec> download;
  std::string error;
};

void Describe(Record<UpdateStatus>& r) {
  r.Name("UpdateStatus");
  r.Field("enabled", &UpdateStatus::enabled, {.doc = "Checking for updates is on"});
  r.Field("current", &UpdateStatus::current, {.doc = "This server's version, as built."});
  r.Field("development", &UpdateStatus::development,
          {.doc = "Not a release build, so it is never offered an update."});
  r.Field("install", &UpdateStatus::install,
          {.doc = "How the server was installed, which decides the download, or the command that updates it.",
           .enum_values = {"macos-app", "windows-app", "docker", "deb", "rpm", "binary"}});
  r.Field("source", &UpdateStatus::source,
          {.doc = "The host the release list comes from (updates.url).", .omit_empty = true});
  r.Field("checked", &UpdateStatus::checked,
          {.doc = "When the last check that worked ran; absent before the first.", .omit_empty = true});
  r.Field("latest", &UpdateStatus::latest,
          {.doc = "Newest release for this server: stable releases, and pre-releases too when this is one.",
           .omit_empty = true});
  r.Field("updateAvailable", &UpdateStatus::updateAvailable, {.doc = "Latest is newer than current"});
  r.Field("date", &UpdateStatus::date, {.doc = "Release date of latest (YYYY-MM-DD).", .omit_empty = true});
  r.Field("notes", &UpdateStatus::notes, {.doc = "What changed in latest, as Markdown list items.", .omit_empty = true});
  r.Field("download", &UpdateStatus::download,
          {.doc = "The file for this install; absent for Docker, which pulls the image, and for the deb and rpm "
                  "packages, which apt and dnf update.",
           .omit_empty = true});
  r.Field("error", &UpdateStatus::error,
          {.doc = "Why the most recent check failed; the other fields are from the last one that worked.",
           .omit_empty = true});
}

struct UpdateStatusOutput {
  UpdateStatus body;
};
void Describe(Record<UpdateStatusOutput>& r) { r.Body(&UpdateStatusOutput::body); }

// The download is filled only when the status has one, so Docker and package installs send no
// download field.
UpdateStatusOutput ToOutput(bool enabled, const updates::Status& s) {
  UpdateStatusOutput out;
  UpdateStatus& b = out.body;
  b.enabled = enabled;
  b.current = s.Current;
  b.development = s.Development;
  b.install = s.Install;
  b.source = s.Source;
  b.checked = s.Checked;
  b.latest = s.Latest;
  b.updateAvailable = s.UpdateAvailable;
  b.date = s.Date;
  b.notes = s.Notes;
  if (s.Download) b.download = DownloadRec{s.Download->URL, s.Download->Size};
  b.error = s.Error;
  return out;
}

}  // namespace

// deps is captured by value, so the handler keeps its own copy of the dependencies.
void registerServerInfo(API& api, const SystemDeps& deps) {
  Register<Empty, ServerInfoOutput>(
      api,
      {.method = "GET",
       .path = "/api/server",
       .operation_id = "getServer",
       .summary = "Which server this is",
       .description = "No sign-in needed. Apps call it when a server is found on the network or typed in, to show its "
                      "name and check its API level.",
       .tags = {"system"}},
      [deps](httpd::Request& r, Empty&) -> core::Result<ServerInfoOutput> {
        ServerInfoOutput out;
        ServerInfo& s = out.body;
        s.platform = kBuildOS;
        s.host = deps.Host;
        s.version = deps.Version;
        // The default name covers a server with no settings store; when there is a store,
        // ServerName replaces it.
        s.name = settings::DefaultServerName();
        if (deps.Updates) s.install = deps.Updates->Install;
        if (deps.Settings) {
          // A failure to read the server ID fails the whole request, which would otherwise need no
          // sign-in.
          s.id = TRY(deps.Settings->ServerID(r.ctx));
          s.name = deps.Settings->ServerName(r.ctx);
        }
        // With no accounts service, setupRequired stays false.
        if (deps.Accounts) s.setupRequired = TRY(deps.Accounts->SetupRequired(r.ctx));
        // No sign-in check gate and no passkeys in this build: both stay off.
        if (deps.Cast.Enabled) {
          s.casting = true;
          s.castAppId = deps.Cast.AppID;
        }
        return out;
      });
}

void registerUpdates(API& api, const SystemDeps& deps) {
  std::shared_ptr<updates::Checker> checker = deps.Updates;
  // A server with no checker gets one with an empty URL, so both routes still exist and report
  // checking as off.
  if (!checker) checker = std::make_shared<updates::Checker>("", deps.Version, "");
  // Worked out once here, so the routes keep this value for as long as they are registered.
  const bool enabled = !checker->URL.empty();

  Operation get{.method = "GET",
                .path = "/api/settings/updates",
                .operation_id = "getUpdateStatus",
                .summary = "What the last update check found (admin)",
                .description = "Does not check: only POST /settings/updates/check reaches the internet.",
                .tags = {"settings"}};
  // adminOp changes the operation before it is moved into Register, so it has to come first.
  adminOp(get);
  Register<Empty, UpdateStatusOutput>(api, std::move(get),
                                      [checker, enabled](httpd::Request&, Empty&) -> core::Result<UpdateStatusOutput> {
                                        // Only reads the last stored status, so it answers at once
                                        // and reaches no network.
                                        return ToOutput(enabled, checker->Status());
                                      });

  Operation check{.method = "POST",
                  .path = "/api/settings/updates/check",
                  .operation_id = "checkForUpdates",
                  .summary = "Check for a newer release (admin)",
                  .description = "Reads the release list at updates.url and compares it with this build. A failed "
                                 "check answers 200 with error set and the last answer that worked.",
                  .tags = {"settings"},
                  .errors = {409}};
  adminOp(check);
  Register<Empty, UpdateStatusOutput>(
      api, std::move(check), [checker, enabled](httpd::Request& r, Empty&) -> core::Result<UpdateStatusOutput> {
        // Checking is refused with 409 when no release URL is set, so nothing is fetched.
        if (!enabled) return core::Fail(NewError(409, "checking for updates is off (updates.enabled in config)"));
        // A failed check still returns the status here, with its error text and the fields from
        // the last check that worked, not a failure.
        return ToOutput(true, checker->Check(r.ctx));
      });
}

}  // namespace pellucine::api
