/*
 * Exercises ServeFile and the HTTP date helpers through a running server and a real client. A
 * table checks range and conditional cases on one 20-byte file. Other tests check the exact
 * multipart/byteranges body, a wrapping writer that alters bytes, the three date forms, and a
 * client that disconnects before its answer. In the table test the handler sets ETag "v1", so the
 * tag cases have a validator.
 */
#include "httpd/content.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "httpd/test_server.h"
#include "httptest/client.h"
#include "support/temp_dir.h"

namespace pellucine::httpd {
namespace {

TEST(ServeFileTest, RangesAndConditions) {
  testsupport::TempDir dir;
  auto file = dir.WriteFile("clip.mp4", "0123456789abcdefghij");  // 20 bytes
  testing::RunningServer srv([&](ResponseWriter& w, Request& r) {
    w.header().Set("ETag", "\"v1\"");
    ServeFile(w, r, r.path == "/missing" ? (dir / "nope").string() : file.string());
  });
  // The first GET captures Last-Modified as the server formats it, so the date revalidation case
  // sends back an exact match.
  auto stamp = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(stamp);
  std::string last_modified = stamp->header.Get("Last-Modified");
  ASSERT_FALSE(last_modified.empty());

  struct Case {
    const char* name;
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string content_range;
  };
  // On the 20-byte file, "bytes=-3" is bytes 17-19 ("hij"), "18-99" is clamped to 18-19, and
  // "50-60" starts past the end and gives 416. A weak W/"v1" still matches "v1" for If-None-Match,
  // while If-Match "v0" fails with an empty 412.
  std::vector<Case> cases = {
      {"whole", "GET", "/", {}, 200, "0123456789abcdefghij", ""},
      {"one range", "GET", "/", {{"Range", "bytes=2-5"}}, 206, "2345", "bytes 2-5/20"},
      {"open range", "GET", "/", {{"Range", "bytes=15-"}}, 206, "fghij", "bytes 15-19/20"},
      {"suffix", "GET", "/", {{"Range", "bytes=-3"}}, 206, "hij", "bytes 17-19/20"},
      {"end past size", "GET", "/", {{"Range", "bytes=18-99"}}, 206, "ij", "bytes 18-19/20"},
      {"unsatisfiable", "GET", "/", {{"Range", "bytes=50-60"}}, 416, "invalid range: failed to overlap\n", "bytes */20"},
      {"malformed range is ignored", "GET", "/", {{"Range", "pages=1-2"}}, 200, "0123456789abcdefghij", ""},
      {"etag revalidation", "GET", "/", {{"If-None-Match", "W/\"v1\""}}, 304, "", ""},
      {"other etag", "GET", "/", {{"If-None-Match", "\"v0\""}}, 200, "0123456789abcdefghij", ""},
      {"date revalidation", "GET", "/", {{"If-Modified-Since", last_modified}}, 304, "", ""},
      {"if-match fails", "GET", "/", {{"If-Match", "\"v0\""}}, 412, "", ""},
      {"if-range matches", "GET", "/", {{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}, 206, "01", "bytes 0-1/20"},
      {"if-range stale", "GET", "/", {{"Range", "bytes=0-1"}, {"If-Range", "\"v0\""}}, 200, "0123456789abcdefghij", ""},
      {"head", "HEAD", "/", {{"Range", "bytes=0-1"}}, 206, "", "bytes 0-1/20"},
      {"missing", "GET", "/missing", {}, 404, "404 page not found\n", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Header h;
    for (const auto& [k, v] : tc.headers) h.Set(k, v);
    auto r = httptest::Do(srv.addr(), tc.method, tc.path, h);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->body, tc.body);
    EXPECT_EQ(r->header.Get("Content-Range"), tc.content_range);
    // A 304 carries no Content-Type, since WriteNotModified deletes it.
    if (tc.status == 304) {
      EXPECT_FALSE(r->header.Has("Content-Type"));
    }
    // 200 and 206 keep Accept-Ranges and the type from the .mp4 extension. A 416 drops
    // Content-Type, so it is left out of this check.
    if (tc.status == 200 || tc.status == 206) {
      EXPECT_EQ(r->header.Get("Accept-Ranges"), "bytes");
      EXPECT_EQ(r->header.Get("Content-Type"), "video/mp4");
    }
  }
}

TEST(ServeFileTest, SeveralRangesAreSentAsMultipart) {
  testsupport::TempDir dir;
  auto file = dir.WriteFile("a.txt", "0123456789");
  testing::RunningServer srv([&](ResponseWriter& w, Request& r) { ServeFile(w, r, file.string()); });
  Header h;
  // Two ranges make a multipart answer, with the extension's type repeated in each part.
  h.Set("Range", "bytes=0-1,8-9");
  auto r = httptest::Do(srv.addr(), "GET", "/", h);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  auto ct = r->header.Get("Content-Type");
  ASSERT_TRUE(ct.starts_with("multipart/byteranges; boundary="));
  // The boundary is random, so it is read back from the Content-Type.
  std::string boundary = ct.substr(ct.find('=') + 1);
  // The first delimiter has no leading CRLF; every later delimiter and the closing one with its
  // trailing "--" do.
  EXPECT_EQ(r->body, "--" + boundary + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01" +
                         "\r\n--" + boundary + "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n89" +
                         "\r\n--" + boundary + "--\r\n");
  // The Content-Length computed before writing has to equal the body actually sent.
  EXPECT_EQ(r->header.Get("Content-Length"), std::to_string(r->body.size()));
}

// A writer that changes the bytes it passes on, as compression does: a file
// must reach it through Write, never around it.
class Upper : public WrappedWriter {
 public:
  using WrappedWriter::WrappedWriter;
  // Uppercases each chunk before passing it on. An uppercase body arrives only if the file's bytes
  // went through this Write.
  core::Result<size_t> Write(std::string_view d) override {
    std::string up(d);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return inner_.Write(up);
  }
};

TEST(ServeFileTest, AFileGoesThroughAWriterThatTransformsIt) {
  testsupport::TempDir dir;
  // The 100003 bytes exceed one 64 KiB read chunk, so the read loop runs twice (65536, then 34467
  // bytes) and both chunks must come out uppercased.
  std::string text(100000, 'x');
  text += "end";
  std::string shouted(100000, 'X');
  shouted += "END";
  auto file = dir.WriteFile("a.txt", text);
  testing::RunningServer srv([&](ResponseWriter& w, Request& r) {
    StatusRecorder rec(w);
    if (r.path == "/upper") {
      Upper up(rec);
      ServeFile(up, r, file.string());
    } else {
      ServeFile(rec, r, file.string());
    }
  });
  // The unwrapped request checks that the same file still arrives unchanged.
  auto plain = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, text);
  auto upper = httptest::Do(srv.addr(), "GET", "/upper");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->body, shouted);
}

TEST(HTTPDateTest, ReadsAllThreeForms) {
  auto a = ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
  auto b = ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT");
  auto c = ParseHTTPDate("Sun Nov  6 08:49:37 1994");
  ASSERT_TRUE(a && b && c);
  // All three forms must name the same instant.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // Formatting gives the IMF-fixdate form whichever form was parsed.
  EXPECT_EQ(FormatHTTPDate(*a), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Text matching none of the formats yields no date.
  EXPECT_FALSE(ParseHTTPDate("yesterday"));
}

TEST(ServeFileTest, AClientThatLeavesMidFileLeavesTheServerRunning) {
  testsupport::TempDir dir;
  // At 32 MiB, the server is still writing when the client's reset arrives.
  auto file = dir.WriteFile("big.bin", std::string(32 << 20, 'b'));
  std::promise<void> served;
  testing::RunningServer srv([&](ResponseWriter& w, Request& r) {
    // The 300 ms pause on GET lets the client close before any answer byte is written.
    if (r.method == "GET") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ServeFile(w, r, file.string());
    // Only GET sets the promise; the later HEAD must not set it a second time, which would throw.
    if (r.method == "GET") served.set_value();
  });
  // The client asks and goes before the answer starts: the peer answers the
  // first bytes with a reset, and the write after that fails (without
  // SIGPIPE ending this process).
  auto conn = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Send("GET", "/"));
  conn->Close();
  // The handler must return after the failed write, within ten seconds, rather than hang.
  EXPECT_EQ(served.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A fresh HEAD afterwards shows the server still answers.
  EXPECT_EQ(httptest::Do(srv.addr(), "HEAD", "/")->status, 200);
}

}  // namespace
}  // namespace pellucine::httpd
