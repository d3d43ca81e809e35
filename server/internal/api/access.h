// Who may call what: the network and sign-in links that put the client's
// facts and the signed-in person on each request, the checks operations run
// for signed-in, admin and confirmed-admin access, and the audit of admin
// actions taken away from home.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/api.h"
#include "auth/types.h"
#include "core/error.h"
#include "core/log.h"
#include "netguard/guard.h"

namespace pellucine::api {

// The network guard's link: the request's network facts, and the client
// address the guard believes, for every later link.
Middleware netLink(std::shared_ptr<netguard::Guard> guard);
// The sign-in link: finds who is asking and refuses what needs a sign-in.
// A sign-out with a session that has already ended still reaches its
// handler, so that the stale cookie is cleared.
Middleware authLink(std::shared_ptr<auth::Service> accounts);

// The event stream's links to the accounts service: who holds a stream (as
// the authentication link saw the request) and whether its session still
// stands, so a stream ends when its session does.
void wireEventAuth(EventDeps& deps, std::shared_ptr<auth::Service> accounts);

// The host the request was sent to, as the guard reads it: a believed
// proxy's forwarded host, else the Host header (port included).
std::string requestHost(const httpd::Request& r, const netguard::Guard* guard);

// The request's network facts; nullptr when the guard did not run.
const netguard::Info* netInfo(const httpd::Request& r);
// The signed-in person, when there is one.
std::optional<auth::User> userFrom(const httpd::Request& r);
// The signed-in person's id, when there is one.
std::optional<int64_t> signedInID(const httpd::Request& r);
// The session token the request was authenticated with ("" when none).
std::string sessionToken(const httpd::Request& r);
// Every session token the request carries, valid or not: the bearer token and
// the session cookie, each at most once, empty ones left out.
std::vector<std::string> carriedSessionTokens(const httpd::Request& r);

// 401 "sign in required" without a signed-in person.
core::Result<auth::User> currentUser(const httpd::Request& r);
// Whether the person has the admin flag and admin work is allowed from the
// request's client.
bool effectiveAdmin(const httpd::Request& r, const auth::User& user);
// The signed-in admin, when admin work is allowed from this client.
core::Result<auth::User> requireAdmin(const httpd::Request& r);
// Checks for a signed-in person before the operation reads its input.
void signedInOp(Operation& op);
// Marks the operation admin-only and checks the caller before its input is read.
void adminOp(Operation& op);
// An admin who may act: on a trusted network, or away from home with a
// recent password or passkey confirmation. Away from home the action is
// audited.
using AuditTarget = std::variant<std::monostate, int64_t, std::string>;
// accounts: the service that knows recent confirmations; none: nobody is confirmed.
core::Status requireConfirmed(httpd::Request& r, const std::string& operation, AuditTarget target,
                             auth::Service* accounts);

// The audit record of one request.
struct adminAudit {
  auth::User user;
  std::string operation;
  AuditTarget target;
  std::string message;
  int level = core::level::kInfo;
};
void setAdminAudit(httpd::Request& r, const std::string& operation, AuditTarget target, const std::string& message,
                   int level, const auth::User& user);
void setAdminAuditTarget(httpd::Request& r, AuditTarget target);
Middleware adminAuditLogger(core::Logger log);
// Writes an error of a plain (non-operation) route as problem details.
void writeAdminError(httpd::ResponseWriter& w, const core::Error& err);
void logRemoteAdminSwitch(const httpd::Request& r, bool on, const core::Logger& log);
// The client address and its network class ("local", "tailnet", "remote").
std::pair<std::string, std::string> clientForLog(const httpd::Request& r);

// The problem to answer for a failed backup (a full disk, a data folder the
// server can't write to), or none.
std::optional<core::Error> backupError(const core::Error& err);

// A missing database row as 404 with detail; other errors unchanged.
core::Error notFound(const core::Error& err, const std::string& detail);
// Guards the cells of an exported CSV row against formula injection.
std::vector<std::string>& csvCells(std::vector<std::string>& row);

}  // namespace pellucine::api
