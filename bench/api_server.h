// The API under load: the router and full middleware chain of api::New,
// served on 127.0.0.1 from a thread of its own.
#pragma once

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "api/api.h"
#include "auth/middleware.h"
#include "core/log.h"
#include "httpd/server.h"
#include "netguard/guard.h"

namespace pellucine::bench {

// Signs every request in from the home network as the person whose id the
// X-Who header holds (1 without it): the sign-in itself is not measured.
inline api::Middleware SignedInByHeader() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Info info;
      info.Trusted = info.Home = true;
      r.SetValue(info);
      const std::string who = r.header.Get("X-Who");
      const int64_t id = who.empty() ? 1 : std::atoll(who.c_str());
      auth::RequestAuth a;
      a.user = auth::User{"0123456789abcdef", "browser", id, "player" + std::to_string(id), false};
      r.SetValue(a);
      next(w, r);
    };
  };
}

class APIServer {
 public:
  // The dependencies every benchmark starts from: the real logger, as in production.
  static api::Deps BaseDeps() {
    api::Deps deps;
    deps.Version = "bench";
    deps.Log = core::NewLogger("info", "text");
    return deps;
  }

  explicit APIServer(api::Deps deps) : assembly_(api::New(std::move(deps))), server_(Options(*assembly_)) {}
  ~APIServer() { Stop(); }

  bool Start() {
    if (!server_.Listen()) return false;
    serving_ = std::jthread([this] { (void)server_.Serve(); });
    return true;
  }
  void Stop() {
    server_.Close();
    if (serving_.joinable()) serving_.join();
  }
  std::string Addr() const { return server_.Addr(); }

 private:
  static httpd::ServerOptions Options(api::Assembly& a) {
    httpd::ServerOptions o;
    o.addr = "127.0.0.1:0";
    o.handler = a.router->AsHandler();
    o.max_connections_per_ip = 4096;  // every load connection comes from 127.0.0.1
    return o;
  }

  std::unique_ptr<api::Assembly> assembly_;
  httpd::Server server_;
  std::jthread serving_;
};

}  // namespace pellucine::bench
