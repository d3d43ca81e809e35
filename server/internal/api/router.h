// The HTTP router: routes by method and path pattern ("/api/files/{id}/stream",
// a final "*" for the rest of the path), with a middleware chain around
// everything it serves, unmatched paths included.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "httpd/server.h"

namespace pellucine::api {

using Middleware = std::function<httpd::Handler(httpd::Handler next)>;

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Adds a link to the chain; the first added is the outermost.
  void Use(Middleware m);
  // Registers a handler; a pattern segment "{name}" binds one path segment and
  // a final "*" the rest of the path. HEAD falls back to GET.
  void Handle(const std::string& method, const std::string& pattern, httpd::Handler h);
  // Whether a route exists for method and pattern (as registered).
  bool Has(const std::string& method, const std::string& pattern) const;
  // Serves a request through the chain.
  void Serve(httpd::ResponseWriter& w, httpd::Request& r);
  // A handler for the HTTP server (the router must outlive it).
  httpd::Handler AsHandler();

 struct Node;  // the route tree (router.cpp)

 private:
  void Dispatch(httpd::ResponseWriter& w, httpd::Request& r);
  std::unique_ptr<Node> root_;
  std::vector<Middleware> middlewares_;
  httpd::Handler chain_;
};

}  // namespace pellucine::api
