/*
 * Tests the web client handler end to end: SetUp packs a small "dist" tree into an in-memory tar,
 * reads it back with TreeFromArchive and mounts NewHandler behind a router that keeps one real API
 * route. The fixture's files are chosen to reach each branch: a page, a large repetitive module, a
 * small stylesheet, a font, an icon, a text file with no extension, a binary blob, and a file
 * outside "dist". The remaining tests cover an unbuilt tree, refused archives, the linked-in
 * archive, and tables for the helpers.
 */
#include "webui/webui.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "api/router.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::webui {
namespace {

using httpd::Header;

// A tar archive of the given files (names with their folder) in memory.
std::string Tar(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  // Writes a pax tar into out through a callback that appends each block and reports it all
  // written.
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* s, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(s)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& [name, data] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // A name ending in "/" becomes an empty folder entry; the rest are regular files with their
    // bytes.
    bool dir = name.ends_with("/");
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir ? 0755 : 0644);
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string Icon() {
  // 2004 bytes, above the 1024-byte gzip threshold, so only its image/x-icon type keeps it
  // uncompressed.
  std::string ico(2004, 'i');
  ico[0] = ico[1] = ico[3] = '\0';
  ico[2] = '\1';
  return ico;
}

std::string Module() {
  std::string js;
  while (js.size() < 4096) js += "export const answer = () => console.log('the quick brown fox');\n";
  return js;
}

// Under 1024 bytes, so the page never gets a gzip form.
const std::string kPage = "<!doctype html><html><head><title>Pellucine</title></head><body><div id=root></div></body></html>";

class WebUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // outside.txt lies outside "dist" and must never be served; "dist/" gives the folder its own
    // entry.
    auto tree = TreeFromArchive(Tar({{"dist/", ""},
                                     {"dist/index.html", kPage},
                                     {"dist/assets/index-DxnYiaM6.js", Module()},
                                     {"dist/assets/small.css", "body{color:red}"},
                                     {"dist/assets/font.woff2", std::string(2048, 'w')},
                                     {"dist/favicon.ico", Icon()},
                                     {"dist/notes", "plain words"},
                                     {"dist/blob", std::string("\x01\x02\x03", 3)},
                                     {"outside.txt", "not served"}}),
                                "dist");
    ASSERT_TRUE(tree) << tree.error().message();
    // Only /api/health is a real route; every method on any other path reaches the web handler,
    // which must refuse the remaining /api/ paths itself.
    router_.Handle("GET", "/api/health", [](httpd::ResponseWriter& w, httpd::Request&) { httpd::WriteText(w, 200, "ok"); });
    auto h = NewHandler(*tree);
    for (auto m : {"GET", "HEAD", "POST", "PUT", "DELETE"}) router_.Handle(m, "/*", h);
    server_ = std::make_unique<httpd::testing::RunningServer>(router_.AsHandler());
  }

  httptest::Response Get(const std::string& target, Header h = {}, const std::string& method = "GET") {
    auto r = httptest::Do(server_->addr(), method, target, h);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    // A failed request is already flagged; an empty Response keeps the test running.
    return r ? *r : httptest::Response{};
  }

  api::Router router_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

TEST_F(WebUITest, PageForRootIndexAndClientRoutes) {
  auto root = Get("/");
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.body, kPage);
  EXPECT_EQ(root.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(root.header.Get("Cache-Control"), "no-cache");
  // 32 hex characters of the hash plus two quotes.
  EXPECT_EQ(root.header.Get("ETag").size(), 34u);
  EXPECT_FALSE(root.header.Has("Last-Modified"));
  // Each path reaches the page: a missing asset, "/api" without its slash, and names that clean to
  // index.html or to a client route.
  for (std::string path : {"/index.html", "/movies/12", "/settings/users", "/assets/none.js", "/assets", "/api", "/a/../../index.html", "//movies//12/"}) {
    SCOPED_TRACE(path);
    auto r = Get(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kPage);
    EXPECT_EQ(r.header.Get("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header.Get("ETag"), root.header.Get("ETag"));
  }
  EXPECT_EQ(Get("/outside.txt").body, kPage);
  // ".." cannot climb out of "dist", so the outside file stays hidden.
  EXPECT_EQ(Get("/../outside.txt").body, kPage);
}

TEST_F(WebUITest, UnmatchedAPIPathsAreNotFound) {
  // "/api/" alone already counts as an API path; "/api/health/extra" is not the real route.
  for (std::string path : {"/api/", "/api/nothing", "/api/health/extra"}) {
    SCOPED_TRACE(path);
    auto r = Get(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(r.header.Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(Get("/api/health").body, "ok");
  EXPECT_EQ(Get("/api/nothing", {}, "POST").status, 404);
}

TEST_F(WebUITest, ModulesAreCachedLongAndGzipped) {
  const std::string js = Module();
  auto plain = Get("/assets/index-DxnYiaM6.js");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, js);
  EXPECT_EQ(plain.header.Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(plain.header.Get("Cache-Control"), "public, max-age=31536000, immutable");
  // Vary appears even on the plain answer, since a gzip form exists.
  EXPECT_EQ(plain.header.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(plain.header.Has("Content-Encoding"));
  std::string tag = plain.header.Get("ETag");

  Header gz;
  gz.Set("Accept-Encoding", "gzip, deflate");
  auto zipped = Get("/assets/index-DxnYiaM6.js", gz);
  EXPECT_EQ(zipped.header.Get("Content-Encoding"), "gzip");
  // The gzip tag is the plain one with "-gzip" before the closing quote.
  EXPECT_EQ(zipped.header.Get("ETag"), tag.substr(0, tag.size() - 1) + "-gzip\"");
  EXPECT_LT(zipped.body.size(), js.size());
  auto unzipped = httptest::Gunzip(zipped.body);
  ASSERT_TRUE(unzipped);
  EXPECT_EQ(*unzipped, js);

  // A range always refers to the file's own bytes.
  Header ranged = gz;
  // The Range wins over Accept-Encoding, which this header still allows.
  ranged.Set("Range", "bytes=10-19");
  auto part = Get("/assets/index-DxnYiaM6.js", ranged);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, js.substr(10, 10));
  // The part keeps the plain tag, and Vary too.
  EXPECT_EQ(part.header.Get("ETag"), tag);
  EXPECT_EQ(part.header.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(part.header.Has("Content-Encoding"));

  Header bad;
  bad.Set("Range", "bytes=999999-");
  // Starts far past the module's size.
  EXPECT_EQ(Get("/assets/index-DxnYiaM6.js", bad).status, 416);
}

TEST_F(WebUITest, ConditionalRequestsMatchTheRepresentation) {
  auto plain = Get("/assets/index-DxnYiaM6.js");
  Header gz;
  gz.Set("Accept-Encoding", "gzip");
  auto zipped = Get("/assets/index-DxnYiaM6.js", gz);
  struct Case {
    std::string inm;
    bool gzip;
    int want;
  } cases[] = {
      {plain.header.Get("ETag"), false, 304},
      {zipped.header.Get("ETag"), true, 304},
      {plain.header.Get("ETag"), true, 200},  // the plain tag does not name the gzip body
      {"\"other\"", false, 200},
  };
  // Each If-None-Match matches only the tag of the body the request would get.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inm);
    Header h;
    h.Set("If-None-Match", c.inm);
    if (c.gzip) h.Set("Accept-Encoding", "gzip");
    EXPECT_EQ(Get("/assets/index-DxnYiaM6.js", h).status, c.want);
  }
}

TEST_F(WebUITest, SmallTextFontsAndIconsAreNeverCompressed) {
  Header gz;
  gz.Set("Accept-Encoding", "gzip");
  struct Case {
    std::string path, type, cache;
  } cases[] = {
      {"/favicon.ico", "image/x-icon", ""},
      {"/assets/small.css", "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
      {"/assets/font.woff2", "font/woff2", "public, max-age=31536000, immutable"},
      {"/notes", "text/plain; charset=utf-8", ""},
      {"/blob", "application/octet-stream", ""},
  };
  // Each case stays plain for its own reason: icon and font types are not compressible, small.css
  // is under 1024 bytes, notes is short sniffed text, blob is binary; only "assets/" files get a
  // Cache-Control.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Get(c.path, gz);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header.Get("Content-Type"), c.type);
    EXPECT_EQ(r.header.Get("Cache-Control"), c.cache);
    EXPECT_FALSE(r.header.Has("Content-Encoding"));
    // With no gzip form there is no Vary either.
    EXPECT_FALSE(r.header.Has("Vary"));
  }
}

TEST_F(WebUITest, HeadGivesTheHeadersWithoutABody) {
  Header gz;
  gz.Set("Accept-Encoding", "gzip");
  auto get = Get("/assets/index-DxnYiaM6.js", gz);
  // A raw connection sends HEAD so its headers can be compared with those of the GET.
  auto c = httptest::Conn::Dial(server_->addr());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send("HEAD", "/assets/index-DxnYiaM6.js", gz));
  auto head = c->Read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  for (auto name : {"Content-Type", "Content-Encoding", "ETag", "Cache-Control", "Vary", "Content-Length"}) {
    // Content-Length included: HEAD reports the gzip body's length while sending no body.
    EXPECT_EQ(head->header.Get(name), get.header.Get(name)) << name;
  }
}

TEST(WebUI, NotBuiltSaysHowToBuildButStillRefusesAPIPaths) {
  // Only the root folder: readable, but without index.html.
  auto tree = TreeFromArchive(Tar({{"dist/", ""}}), "dist");
  ASSERT_TRUE(tree) << tree.error().message();
  httpd::testing::RunningServer server(NewHandler(*tree));
  auto page = httptest::Do(server.addr(), "GET", "/movies/12");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503);
  EXPECT_EQ(page->body, "web UI not built: run `make web` (or use the Docker image)\n");
  auto api = httptest::Do(server.addr(), "GET", "/api/nothing");
  ASSERT_TRUE(api);
  // The API check runs before the built check.
  EXPECT_EQ(api->status, 404);
}

TEST(WebUI, ArchivesWithoutTheRootFolderOrUnreadableAreRefused) {
  // Files under another top folder leave no "dist"; arbitrary text is not a readable archive.
  EXPECT_FALSE(TreeFromArchive(Tar({{"other/index.html", "x"}}), "dist"));
  EXPECT_FALSE(TreeFromArchive("not an archive at all", "dist"));
}

TEST(WebUI, TheLinkedInArchiveReads) {
  // Whether or not the client was built, the program's own archive opens
  // (an unreadable one stops the program) and the page is either served or
  // said to be missing.
  httpd::testing::RunningServer server(Handler());
  auto page = httptest::Do(server.addr(), "GET", "/");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->status == 200 || page->status == 503) << page->status;
  if (page->status == 200) {
    EXPECT_EQ(page->header.Get("Cache-Control"), "no-cache");
  }
}

TEST(AcceptsGzip, Table) {
  struct Case {
    std::string v;
    bool want;
  } cases[] = {
      {"gzip", true},         {"GZIP", true},          {"*;q=0.5", true},       {"gzip;q=0", false},
      {"br", false},          {"identity", false},     {"", false},             {"gzip;q=0, *", true},
      {"gzip;q=abc", true},   {"deflate, gzip ;q=0.1", true}, {"gzip; level=1; q=0", true}, {" , gzip", true},
  };
  // Notable rows: "gzip;q=0, *" is accepted through "*", "gzip; level=1; q=0" keeps q at 1 because
  // only a leading q= is read, "gzip;q=abc" ignores the bad number, and " , gzip" skips the empty
  // piece.
  for (const auto& c : cases) EXPECT_EQ(acceptsGzip(c.v), c.want) << c.v;
}

TEST(CleanName, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {{"/", ""},          {"/a/b/", "a/b"},       {"//a//b", "a/b"},    {"/a/./b", "a/b"},
               {"/a/../b", "b"},    {"/../../etc/passwd", "etc/passwd"},        {"/assets/x.js", "assets/x.js"}};
  // ".." above the top is dropped, and doubled or trailing slashes vanish.
  for (const auto& c : cases) EXPECT_EQ(CleanName(c.in), c.want) << c.in;
}

TEST(Sniff, Table) {
  struct Case {
    std::string data, want;
  } cases[] = {{"", "text/plain; charset=utf-8"},
               {"  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
               {"<?xml version='1.0'?>", "text/xml; charset=utf-8"},
               {"\x89PNG\r\n\x1a\n....", "image/png"},
               {std::string("\0asm\1\0\0\0", 8), "application/wasm"},
               {std::string("\x00\x01", 2), "application/octet-stream"}};
  // Empty data is text; the DOCTYPE row shows leading space and case ignored; two low bytes read
  // as binary.
  for (const auto& c : cases) EXPECT_EQ(SniffContentType(c.data), c.want) << c.data;
}

}  // namespace
}  // namespace pellucine::webui
