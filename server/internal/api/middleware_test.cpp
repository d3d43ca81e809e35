/*
 * Checks the middleware's pure helpers without a server: which paths count as exempt, media,
 * routes or paced, the shapes of flow paths and flow keys, ETag matching against an If-None-Match
 * list, and the order of the pieces in the Content-Security-Policy text.
 */
#include "api/middleware.h"

#include <gtest/gtest.h>

namespace pellucine::api {
namespace {

TEST(PathTest, Predicates) {
  struct Case {
    std::string path;
    // Expected results of exemptPath, mediaPath, mediaRoute and uploadMediaRoute, in that order.
    bool exempt, media, media_route, upload;
  };
  // The rows pin edges: a .vtt subtitle is media but not a route while .srt is neither, a playback
  // session root is a route but not paced, and HLS files one level below the hls folder match
  // nothing.
  std::vector<Case> cases = {
      {"/", true, false, false, false},
      {"/api/health", true, false, false, false},
      {"/api/openapi-3.0.json", false, false, false, false},
      {"/api/schemas/Health", true, false, false, false},
      {"/api/integrations/3/webhook", true, false, false, false},
      {"/api/offline/7/stream", false, false, true, true},
      {"/api/offline/downloads", false, false, false, false},
      {"/api/files/9/stream", false, true, true, true},
      {"/api/files/9/subtitles/s1.vtt", false, true, false, true},
      {"/api/files/9/subtitles/s1.srt", false, false, false, false},
      {"/api/playback/abc/seg00001.m4s", false, true, true, true},
      {"/api/playback/abc", false, true, true, false},
      {"/api/live-tv/sessions/x/hls/index.m3u8", false, true, true, true},
      {"/api/live-tv/sessions/x/hls/a/b", false, false, false, false},
      {"/api/images/w500/p.jpg", false, true, true, true},
      {"/api/files/9/trickplay/sheet-1.jpg", false, true, true, true},
  };
  for (const auto& tc : cases) {
    // Labels each failure with its path, since one loop covers every row.
    SCOPED_TRACE(tc.path);
    EXPECT_EQ(exemptPath(tc.path), tc.exempt);
    EXPECT_EQ(mediaPath(tc.path), tc.media);
    EXPECT_EQ(mediaRoute(tc.path), tc.media_route);
    EXPECT_EQ(uploadMediaRoute(tc.path), tc.upload);
  }
  // Only a file directly in a download's hls folder yields its id; a deeper path yields none.
  EXPECT_EQ(offlineRoute("/api/offline/7/hls/v00001.m4s").value_or(""), "7");
  EXPECT_FALSE(offlineRoute("/api/offline/7/hls/a/b"));
}

TEST(PathTest, FlowPathsAndDownloadFlag) {
  // Segments and streams collapse to their session or file root, so one playback is one flow;
  // image paths stay whole.
  EXPECT_EQ(mediaFlowPath("/api/playback/s1/seg00001.m4s"), "/api/playback/s1");
  EXPECT_EQ(mediaFlowPath("/api/files/9/stream"), "/api/files/9");
  EXPECT_EQ(mediaFlowPath("/api/images/w500/x.jpg"), "/api/images/w500/x.jpg");
  EXPECT_TRUE(uploadDownloadFlow("/api/images/w500/x.jpg"));
  EXPECT_FALSE(uploadDownloadFlow("/api/live-tv/sessions/x/hls/index.m3u8"));
  httpd::Request r;
  r.path = "/api/playback/s1/seg00002.m4s";
  // With no sign-in hook the owner is the remote address, port included.
  r.remote_addr = "203.0.113.5:4000";
  UploadHooks hooks;
  EXPECT_EQ(uploadFlowKey(r, hooks), "address:203.0.113.5:4000:/api/playback/s1");
  hooks.sign_in_id = [](const httpd::Request&) { return std::string("sid9"); };
  EXPECT_EQ(uploadFlowKey(r, hooks), "sign-in:sid9:/api/playback/s1");
}

// The weak tag W/"abc" is matched by its strong form, by *, and with spaces around commas; a
// longer tag or an empty header is not.
TEST(ETagTest, Matches) {
  std::string etag = "W/\"abc\"";
  EXPECT_TRUE(etagMatches("W/\"abc\"", etag));
  EXPECT_TRUE(etagMatches("\"abc\"", etag));
  EXPECT_TRUE(etagMatches("\"x\", *", etag));
  EXPECT_TRUE(etagMatches("\"x\" ,  W/\"abc\"", etag));
  EXPECT_FALSE(etagMatches("\"abcd\"", etag));
  EXPECT_FALSE(etagMatches("", etag));
}

// Beyond the full base policy, the checks show frame-src goes right after script-src and the Cast
// sender host follows the provider's script sources.
TEST(CSPTest, PiecesInOrder) {
  EXPECT_EQ(contentSecurityPolicy({}, {}, {}, false, false),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; media-src 'self' blob:; font-src 'self' data: blob:; "
            "worker-src 'self' blob:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
            "form-action 'self'; frame-ancestors 'none'");
  std::string yt = contentSecurityPolicy({}, {}, {}, false, true);
  EXPECT_NE(yt.find("script-src 'self' 'wasm-unsafe-eval'; frame-src " + std::string(kYouTubeEmbedOrigin) +
                    "; style-src"),
            std::string::npos);
  std::string full = contentSecurityPolicy({"https://c.example"}, {"https://f.example"}, {"https://k.example"}, true,
                                           false);
  EXPECT_NE(full.find("'wasm-unsafe-eval' https://c.example " + std::string(kCastSenderHost) + "; frame-src https://f.example; "),
            std::string::npos);
  EXPECT_NE(full.find("connect-src 'self' https://k.example; "), std::string::npos);
}

}  // namespace
}  // namespace pellucine::api
