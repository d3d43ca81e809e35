// What the middleware chain records about a request for later links,
// handlers and log lines.
#pragma once

#include <string>

#include "httpd/server.h"

namespace pellucine::api {

// The request's id: the client's X-Request-Id, or one made by the server.
struct RequestID {
  std::string id;
};

// The request id, "" when the chain gave none.
std::string ReqID(const httpd::Request& r);

// The client address for logs: the address a trusted classifier put on the
// request when it is a valid IP, else the peer address as received (with port).
std::string ClientIP(const httpd::Request& r);

}  // namespace pellucine::api
