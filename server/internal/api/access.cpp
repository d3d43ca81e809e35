/*
 * Controls who may call what. netLink runs the network guard and stores its Info on the request.
 * authLink then reads that Info and the credentials, and either stores the signed-in person's auth
 * or answers 401; the helpers below read both values back. signedInOp and adminOp add middlewares
 * that run currentUser or requireAdmin before a handler, and requireConfirmed adds a
 * trusted-network or recent-confirmation check. adminAuditLogger puts a fresh shared audit record
 * on each request, handlers fill it through setAdminAudit, and it is logged with the response
 * status only once a message is set.
 */
#include "api/access.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "api/reqinfo.h"
#include "auth/middleware.h"
#include "auth/request.h"
#include "auth/service.h"
#include "db/errors.h"

namespace pellucine::api {

namespace {

// requireAdmin's refusal for an admin whose client the guard neither allows nor marks RemoteAdmin,
// including a request with no guard Info at all.
const char* const kAdminOffAway =
    "admin settings are off away from your home network or tailnet; an admin there can turn them on in Settings "
    "\xE2\x80\xBA Security";
// requireAdmin's refusal when the guard marks the client RemoteAdmin but not Admin.
const char* const kAdminNeedsHTTPS = "admin settings away from your home network or tailnet need HTTPS";

using AuditRef = std::shared_ptr<adminAudit>;

// Builds the log attribute "target" from an audit target; an empty target becomes a monostate
// value rather than the placeholder empty string.
core::Attr TargetAttr(const AuditTarget& t) {
  core::Attr a("target", std::string());
  if (std::holds_alternative<int64_t>(t)) a.value = std::get<int64_t>(t);
  else if (std::holds_alternative<std::string>(t)) a.value = std::get<std::string>(t);
  else a.value = std::monostate{};
  return a;
}

// The guard's view of a request; it points into r.
netguard::Request netRequest(const httpd::Request& r) {
  netguard::Request nr;
  nr.RemoteAddr = r.remote_addr;
  nr.TLS = false;  // the server speaks plain HTTP; HTTPS ends at a proxy
  nr.Host = r.host;
  // Every header field is copied as a pair, so repeated headers reach the guard as separate
  // entries.
  for (const auto& [k, v] : r.header.Fields()) nr.Headers.emplace_back(k, v);
  return nr;
}

}  // namespace

std::string requestHost(const httpd::Request& r, const netguard::Guard* guard) {
  return netguard::Host(guard, netRequest(r));
}

const netguard::Info* netInfo(const httpd::Request& r) { return r.Value<netguard::Info>(); }

// Needs both the account's admin flag and the guard's verdict on the request's network facts.
bool effectiveAdmin(const httpd::Request& r, const auth::User& user) {
  return user.IsAdmin && netguard::AdminAllowed(netInfo(r));
}

// Empty when authLink did not store a RequestAuth, as for anonymous or exempt requests.
std::optional<auth::User> userFrom(const httpd::Request& r) {
  const auto* a = r.Value<auth::RequestAuth>();
  return a ? auth::UserFrom(*a) : std::nullopt;
}

std::optional<int64_t> signedInID(const httpd::Request& r) {
  if (auto u = userFrom(r)) return u->ID;
  return std::nullopt;
}

std::string sessionToken(const httpd::Request& r) {
  const auto* a = r.Value<auth::RequestAuth>();
  return a ? auth::SessionTokenFrom(*a) : std::string();
}

// Reads the raw headers rather than the auth result, so it finds tokens that authLink refused.
// Only the first Authorization header is looked at.
std::vector<std::string> carriedSessionTokens(const httpd::Request& r) {
  std::vector<std::string> cookies = r.header.Values("Cookie");
  std::vector<std::string> auths = r.header.Values("Authorization");
  auth::RequestView v;
  if (!auths.empty()) v.Authorization = auths.front();
  for (const auto& c : cookies) v.Cookies.emplace_back(c);
  std::vector<std::string> out;
  // The bearer token comes first; a cookie holding the same token is dropped, so bearer "abc" and
  // cookie "abc" give ["abc"].
  for (auto token : {auth::BearerToken(v), auth::SessionCookieValue(v)}) {
    if (token && !token->empty() && std::find(out.begin(), out.end(), *token) == out.end()) out.push_back(*token);
  }
  return out;
}

// Must wrap authLink and every later link: authLink passes netInfo(r) to its decider, and
// requireAdmin and clientForLog read the same stored Info.
Middleware netLink(std::shared_ptr<netguard::Guard> guard) {
  return [guard](httpd::Handler next) -> httpd::Handler {
    return [guard, next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Info info = guard->Inspect(netRequest(r));
      // The log names the address the guard judged: the client, or the proxy that hides it.
      r.client_ip = info.IP.IsValid() ? info.IP.String() : std::string();
      r.SetValue(std::move(info));
      next(w, r);
    };
  };
}

Middleware authLink(std::shared_ptr<auth::Service> accounts) {
  auth::Routes routes;
  routes.exemptPath = [](std::string_view p) { return exemptPath(p); };
  routes.mediaPath = [](std::string_view p) { return mediaPath(p); };
  routes.offlineRoute = [](std::string_view p) { return offlineRoute(p); };
  // One decider is built per link and shared by every request through the closures.
  auto decider = std::make_shared<auth::Middleware>(*accounts, std::move(routes));
  return [accounts, decider](httpd::Handler next) -> httpd::Handler {
    return [accounts, decider, next](httpd::ResponseWriter& w, httpd::Request& r) {
      auth::RequestView v;
      v.Ctx = r.ctx;
      v.Method = r.method;
      v.Path = r.path;
      std::vector<std::string> cookies = r.header.Values("Cookie");
      std::vector<std::string> auths = r.header.Values("Authorization");
      if (!auths.empty()) v.Authorization = auths.front();
      for (const auto& c : cookies) v.Cookies.emplace_back(c);
      // A query-string access token is offered to the decider alongside the Authorization header
      // and cookies.
      std::string access_token = r.Query("access_token");
      v.AccessToken = access_token;
      v.Net = netInfo(r);
      auth::Decision d = decider->Decide(v);
      switch (d.outcome) {
        // The session cookie is added before next runs, so it is on the headers that any handler
        // writes.
        case auth::Decision::Outcome::kSignedIn:
          if (d.setCookie) w.header().Add("Set-Cookie", *d.setCookie);
          r.SetValue(std::move(d.auth));
          break;
        // The request goes on with no RequestAuth stored, so currentUser later answers 401 for it.
        case auth::Decision::Outcome::kAnonymous:
          break;
        case auth::Decision::Outcome::kRefused:
          // Signing out needs no live session: its answer clears the cookie.
          if (r.method == "POST" && r.path == "/api/auth/logout") break;
          // A session check cut short is no verdict on the credentials.
          if (r.ctx.Done()) return WriteCancelled(w);
          // Any other refused request ends here with the fixed 401 body, and next never runs.
          w.header().Set("Content-Type", auth::kUnauthorizedContentType);
          w.WriteHeader(401);
          (void)w.Write(auth::kUnauthorizedBody);
          return;
      }
      next(w, r);
    };
  };
}

void wireEventAuth(EventDeps& deps, std::shared_ptr<auth::Service> accounts) {
  // Reads what authLink stored; the token is taken even when no user can be built from the auth.
  deps.Viewer = [](const httpd::Request& r) {
    StreamViewer v;
    if (const auto* a = r.Value<auth::RequestAuth>()) {
      if (auto u = auth::UserFrom(*a)) {
        v.UserID = u->ID;
        v.IsAdmin = u->IsAdmin;
      }
      v.Token = auth::SessionTokenFrom(*a);
    }
    return v;
  };
  deps.ValidateSession = [accounts](const core::Context& ctx, const std::string& token) {
    SessionCheck c;
    // An empty token counts as signed out without asking the accounts service.
    if (token.empty()) {
      c.kind = SessionCheck::kSignedOut;
      return c;
    }
    auto u = accounts->ValidateSession(ctx, token);
    if (u) {
      c.kind = SessionCheck::kValid;
      c.UserID = u->ID;
      c.IsAdmin = u->IsAdmin;
    } else if (u.error().Is(auth::kErrNotSignedIn)) {
      c.kind = SessionCheck::kSignedOut;
    }  // anything else (a busy database) is a passing failure: kUnknown
    return c;
  };
}

// The person comes only from authLink's stored auth; nothing is re-validated here.
core::Result<auth::User> currentUser(const httpd::Request& r) {
  auto u = userFrom(r);
  if (!u) return core::Fail(NewError(401, "sign in required"));
  return *u;
}

// Checks run in order: signed in (401), admin flag (403), guard allows admin (success), then the
// RemoteAdmin HTTPS refusal, else the off-away refusal.
core::Result<auth::User> requireAdmin(const httpd::Request& r) {
  auto user = TRY(currentUser(r));
  if (!user.IsAdmin) return core::Fail(NewError(403, "admin only"));
  const netguard::Info* info = netInfo(r);
  if (info && info->Admin) return user;
  if (info && info->RemoteAdmin) return core::Fail(NewError(403, kAdminNeedsHTTPS));
  return core::Fail(NewError(403, kAdminOffAway));
}

void signedInOp(Operation& op) {
  op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request& r, const std::function<void()>& next) {
    auto user = currentUser(r);
    if (user) return next();
    const APIError* e = AsAPIError(user.error());
    // A non-API error is answered as 401 with the error's message.
    WriteProblem(w, e ? *e : APIError{401, user.error().message(), "", {}, {}});
  });
}

void adminOp(Operation& op) {
  // Metadata that is not a JSON object is replaced by one, dropping its old value.
  OJson meta = op.metadata.is_object() ? op.metadata : OJson::object();
  meta["pelc.adminOnly"] = true;
  op.metadata = std::move(meta);
  op.middlewares.push_back([](httpd::ResponseWriter& w, httpd::Request& r, const std::function<void()>& next) {
    auto admin = requireAdmin(r);
    if (!admin) {
      const APIError* e = AsAPIError(admin.error());
      APIError out;
      // The status comes from an API error, else 403. The detail is always the error's message.
      out.status = e ? e->status : 403;
      out.detail = admin.error().message();
      WriteProblem(w, out);
      return;
    }
    next();
  });
}

// Does nothing unless adminAuditLogger put a record on the request. Each call overwrites every
// field, so the last call decides what is logged.
void setAdminAudit(httpd::Request& r, const std::string& operation, AuditTarget target, const std::string& message,
                   int level, const auth::User& user) {
  AuditRef* rec = r.Value<AuditRef>();
  if (!rec || !*rec) return;
  (*rec)->user = user;
  (*rec)->operation = operation;
  (*rec)->target = std::move(target);
  (*rec)->message = message;
  (*rec)->level = level;
}

void setAdminAuditTarget(httpd::Request& r, AuditTarget target) {
  AuditRef* rec = r.Value<AuditRef>();
  // Changes only a record that already has a message, that is, one that will be logged.
  if (!rec || !*rec || (*rec)->message.empty()) return;
  (*rec)->target = std::move(target);
}

core::Status requireConfirmed(httpd::Request& r, const std::string& operation, AuditTarget target,
                             auth::Service* accounts) {
  auto admin = TRY(requireAdmin(r));
  // On a trusted network there is no audit and no confirmation check.
  if (netguard::Trusted(netInfo(r))) return {};
  // Recorded before the confirmation check, so a confirmed admin's action is logged at info level.
  setAdminAudit(r, operation, target, "admin action away from home", core::level::kInfo, admin);
  if (accounts && accounts->Confirmed(admin)) return {};
  // Overwrites the info record, so a refused action is logged only at debug level with this
  // message.
  setAdminAudit(r, operation, target, "admin action needs password confirmation", core::level::kDebug, admin);
  return core::Fail(NewTypedError(403, "confirm-password", "enter your password to continue"));
}

std::pair<std::string, std::string> clientForLog(const httpd::Request& r) {
  const netguard::Info* info = netInfo(r);
  // Without guard Info the raw peer address is classified; an unparsable peer gives an empty ip.
  if (!info) {
    netguard::Addr peer = netguard::remoteAddr(r.remote_addr);
    return {peer.IsValid() ? peer.String() : "", netguard::Classify(peer)};
  }
  std::string ip = netguard::ClientIP(info);
  // A proxied client is always "remote", whatever its address looks like.
  if (info->Proxied) return {ip, "remote"};
  return {ip, netguard::Classify(info->IP)};
}

Middleware adminAuditLogger(core::Logger log) {
  return [log](httpd::Handler next) -> httpd::Handler {
    return [log, next](httpd::ResponseWriter& w, httpd::Request& r) {
      // A fresh record per request, shared so that handlers' writes through setAdminAudit are seen
      // here after next returns.
      auto rec = std::make_shared<adminAudit>();
      r.SetValue<AuditRef>(rec);
      // Wraps the writer so the status the handler sent can be logged.
      httpd::StatusRecorder sw(w);
      next(sw, r);
      if (rec->message.empty()) return;
      auto [ip, network] = clientForLog(r);
      std::vector<core::Attr> attrs = {{"user", rec->user.Name},     {"user_id", rec->user.ID},
                                       {"operation", rec->operation}, TargetAttr(rec->target),
                                       {"ip", ip},                    {"network", network},
                                       {"status", sw.status()}};
      log.Log(rec->level, rec->message, attrs);
    };
  };
}

void writeAdminError(httpd::ResponseWriter& w, const core::Error& err) {
  const APIError* e = AsAPIError(err);
  w.header().Set("Content-Type", "application/problem+json");
  if (e) {
    // Headers carried by the error are set before WriteHeader, which is too late for them
    // otherwise.
    for (const auto& [k, v] : e->headers) w.header().Set(k, v);
    w.WriteHeader(e->status);
    nlohmann::ordered_json j;
    if (!e->type.empty()) j["type"] = e->type;
    j["title"] = httpd::StatusText(e->status);
    j["status"] = e->status;
    j["detail"] = e->detail;
    (void)w.Write(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return;
  }
  // Errors that are not API errors become a bare 500 with no title or type.
  w.WriteHeader(500);
  nlohmann::ordered_json j;
  j["status"] = 500;
  j["detail"] = err.message();
  (void)w.Write(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void logRemoteAdminSwitch(const httpd::Request& r, bool on, const core::Logger& log) {
  auto user = userFrom(r);
  auto [ip, network] = clientForLog(r);
  // Without a signed-in person the user fields log as "" and 0.
  log.Info(on ? "remote admin turned on" : "remote admin turned off",
           {{"user", user ? user->Name : std::string()},
            {"user_id", user ? user->ID : int64_t{0}},
            {"operation", "updateSettings"},
            {"ip", ip},
            {"network", network}});
}

core::Error notFound(const core::Error& err, const std::string& detail) {
  // Only a no-rows error is rewritten; every other error passes through unchanged.
  if (err.Is(db::kErrNoRows)) return NewError(404, detail);
  return err;
}

// Edits the cells in place and returns the same row. An empty cell is left unchanged.
std::vector<std::string>& csvCells(std::vector<std::string>& row) {
  // Leading white space (any Unicode space) and byte-order marks are skipped
  // before looking at the first character, as spreadsheets do.
  auto skip = [](const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // ASCII space and the controls tab through carriage return.
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        ++i;
        continue;
      }
      std::string_view rest(s.data() + i, s.size() - i);
      // Each entry is compared as a whole byte sequence at position i; the first match advances i
      // by its length.
      static const std::string_view kMultiByte[] = {
          "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
          "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
          "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
          "\xEF\xBB\xBF"};
      bool matched = false;
      for (auto m : kMultiByte) {
        if (rest.starts_with(m)) {
          i += m.size();
          matched = true;
          break;
        }
      }
      // The first byte that starts neither kind of space ends the scan, and its index is returned.
      if (!matched) break;
    }
    return i;
  };
  for (auto& cell : row) {
    // A tab, carriage return or line feed anywhere in the cell is enough to prefix it.
    bool guard = cell.find_first_of("\t\r\n") != std::string::npos;
    if (!guard) {
      size_t i = skip(cell);
      // For example "  =SUM(A1)" skips to index 2, finds '=', and becomes "'  =SUM(A1)"; "-5"
      // becomes "'-5" as well.
      guard = i < cell.size() && (cell[i] == '=' || cell[i] == '+' || cell[i] == '-' || cell[i] == '@');
    }
    if (guard) cell.insert(cell.begin(), '\'');
  }
  return row;
}

}  // namespace pellucine::api
