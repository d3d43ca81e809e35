// Test stand-ins for the network and sign-in links of the API's chain.
#pragma once

#include "api/middleware.h"
#include "auth/middleware.h"
#include "netguard/guard.h"

namespace pellucine::api {

// Stand-ins for the network and sign-in links: the header "X-Who" names the
// signed-in person ("admin" or "user"); "X-Away: 1" puts the client away
// from home (admin allowed over HTTPS, but no fresh confirmation).
inline Middleware FakeNet() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Info info;
      bool away = r.header.Get("X-Away") == "1";
      info.IP = *netguard::ParseAddr(away ? "203.0.113.9" : "192.168.1.20");
      info.Trusted = !away;
      info.Admin = true;
      r.SetValue(info);
      next(w, r);
    };
  };
}
inline Middleware FakeAuth() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      std::string who = r.header.Get("X-Who");
      if (!who.empty()) {
        auth::RequestAuth a;
        a.user = auth::User{"0123456789abcdef", "browser", who == "admin" ? 1 : 2, who, who == "admin"};
        r.SetValue(a);
      }
      next(w, r);
    };
  };
}

}  // namespace pellucine::api
