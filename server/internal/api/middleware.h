// The links of the API's middleware chain and the path predicates they share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/router.h"
#include "core/log.h"

namespace pellucine::api {

// Cast receiver settings (the "cast" section of the configuration).
struct CastOptions {
  bool Enabled = false;
  std::string AppID;
  std::string URL;
  std::vector<std::string> ReceiverOrigins;
  std::string Host;
  int Port = 0;
};

// Where the Cast sender library and privacy-enhanced YouTube embeds come from.
inline constexpr std::string_view kCastSenderHost = "https://www.gstatic.com";
inline constexpr std::string_view kYouTubeEmbedOrigin = "https://www.youtube-nocookie.com";

// A sign-in check provider's outside sources for the web client's policy.
struct ChallengeSources {
  std::string name;
  std::vector<std::string> script, frame, connect;
};

struct SecurityOptions {
  bool hsts = false;
  // Every provider the sign-in check knows.
  std::vector<ChallengeSources> providers;
  // The provider in force right now ("" when no check is on); read per request.
  std::function<std::string()> active_provider;
  bool cast = false;
  // Whether trailer embeds from YouTube are on; read per request.
  std::function<bool()> youtube;
};

// ---- path predicates
bool exemptPath(std::string_view path);
bool mediaPath(std::string_view path);
bool mediaRoute(std::string_view path);
// The offline download id of one of its file paths.
std::optional<std::string> offlineRoute(std::string_view path);
bool liveMediaPath(std::string_view path);
bool isTrickplaySheet(std::string_view path);
bool etagged(std::string_view path);
bool etagMatches(std::string_view if_none_match, std::string_view etag);
bool uploadMediaRoute(std::string_view path);
std::string mediaFlowPath(std::string_view path);
// "Bearer <token>" of the Authorization header, trimmed; "" when none.
std::string BearerToken(const httpd::Request& r);

std::string contentSecurityPolicy(const std::vector<std::string>& script, const std::vector<std::string>& frame,
                                  const std::vector<std::string>& connect, bool cast, bool youtube);

// ---- links, in chain order
Middleware requestIDLink();
// An exception in a later link or handler ends the request with an empty 500.
Middleware recoverLink(std::function<void(std::string_view)> report = {});
Middleware apiCORS(const CastOptions& cast);
Middleware sameOrigin(const std::vector<std::string>& trusted, const core::Logger& log);
Middleware securityHeaders(SecurityOptions opts);
Middleware requestLog(core::Logger log);
// Compression with the ETag link inside.
Middleware compress();

// ---- upload pacing
// The remote upload limiter as the pacing link sees it.
class UploadPacer {
 public:
  virtual ~UploadPacer() = default;
  struct Paced {
    std::unique_ptr<httpd::ResponseWriter> writer;
    std::function<void()> finish;
  };
  virtual Paced Wrap(httpd::ResponseWriter& w, const core::Context& ctx, const std::string& key, bool download) = 0;
};
struct UploadHooks {
  // Whether the answer leaves the home network (no network record, a proxy
  // hiding the client, or a client not classed "local").
  std::function<bool(const httpd::Request&)> remote;
  // The signed-in user's sign-in id, "" when none.
  std::function<std::string(const httpd::Request&)> sign_in_id;
};
// The flow key of a paced request: owner, ":", flow path.
std::string uploadFlowKey(const httpd::Request& r, const UploadHooks& hooks);
bool uploadDownloadFlow(std::string_view path);
Middleware uploadMiddleware(std::shared_ptr<UploadPacer> pacer, UploadHooks hooks);

}  // namespace pellucine::api
