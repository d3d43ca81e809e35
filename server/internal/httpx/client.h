// The outgoing HTTP client every service uses (on libcurl): TLS, a time limit
// for the whole exchange, cancellation through the Context, bodies read up to
// a limit, and a redirect rule per client. Transport errors are URLErrors
// whose address is already redacted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "httpx/helpers.h"

namespace pellucine::httpx {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, names compared without case.
std::optional<std::string> HeaderValue(const Headers& h, std::string_view name);

struct Request {
  std::string Method = "GET";
  std::string URL{};
  Headers Header{};
  std::string Body{};
};

struct Response {
  int StatusCode = 0;
  std::string URL{};  // the address that answered, after redirects
  Headers Header{};
  std::string Body{};  // empty when the body went to a sink
  std::optional<std::string> Get(std::string_view name) const { return HeaderValue(Header, name); }
};

// A redirect rule: the next address and the addresses requested so far (the
// first is the original request). An error refuses the redirect and fails the
// request with it, unless it is kErrUseLastResponse, which makes the redirect
// reply itself the answer.
using RedirectPolicy = std::function<core::Status(const std::string& next, const std::vector<std::string>& via)>;

inline constexpr core::Code kErrUseLastResponse{"use last response"};
inline constexpr core::Code kErrAddressNotAllowed{"address not allowed"};

// The default rule: at most 10 redirects ("stopped after 10 redirects").
core::Status DefaultRedirects(const std::string& next, const std::vector<std::string>& via);
// Never follow: a redirect reply is the answer.
core::Status NoRedirects(const std::string& next, const std::vector<std::string>& via);
// The rule for the clients of the owner's own services: at most 10
// redirects, only to the first request's host and port (letter case aside),
// and never from https down to http (http up to https is followed).
core::Status SameHost(const std::string& next, const std::vector<std::string>& via);

struct ClientOptions {
  // The limit for the whole exchange, redirects and body included; zero: none
  // (the caller's context still bounds it).
  core::Duration Timeout{};
  // The limit for each connection, TCP and TLS; zero: libcurl's default.
  core::Duration ConnectTimeout{};
  RedirectPolicy CheckRedirect{};  // empty: DefaultRedirects
  // Asked before every connection (redirects included) with the numeric
  // address and port; false refuses it with kErrAddressNotAllowed.
  std::function<bool(const std::string& ip, int port)> AllowAddress{};
  std::string UserAgent{};  // empty: "Pellucine/<version>"
  bool KeepAlive = true;
  // false: never through a proxy, whatever the environment names, so that
  // the address AllowAddress judges is the peer itself.
  bool Proxy = true;
};

// Receives body bytes as they arrive; an error stops the transfer.
using BodySink = std::function<core::Status(std::string_view)>;

inline constexpr int64_t kNoLimit = -1;

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the reply's body into Response::Body. A body
  // over max_body bytes fails with the too-large error (kNoLimit: no limit).
  core::Result<Response> Do(const core::Context& ctx, const Request& req, int64_t max_body) const;
  // As Do, but the body goes to sink; the limit still applies (the sink has
  // then seen max_body+1 bytes and the caller discards them).
  core::Result<Response> Do(const core::Context& ctx, const Request& req, const BodySink& sink,
                            int64_t max_body) const;

  core::Result<Response> Get(const core::Context& ctx, const std::string& url, int64_t max_body) const {
    Request req;
    req.URL = url;
    return Do(ctx, req, max_body);
  }

  const ClientOptions& options() const { return options_; }

 private:
  struct Session;
  struct Pool;
  ClientOptions options_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace pellucine::httpx
