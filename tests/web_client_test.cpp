// Black-box test of the web client's files through the whole request chain:
// the file server alone decides which of them go out compressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

std::string Slurp(const fs::path& p) {
  // Read in binary mode so the bytes can be compared exactly with the response body.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WebClientTest, SmallFilesGoOutPlainEndToEnd) {
  // PELLUCINE_SOURCE_DIR must point at the source tree, where the built client sits in web/dist.
  const char* src = std::getenv("PELLUCINE_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const fs::path dist = fs::path(src) / "web" / "dist";
  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  ServerProcess s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();

  int small = 0, large_zipped = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    // index.html is skipped; every other regular file is fetched by its path relative to dist,
    // with forward slashes.
    if (!e.is_regular_file() || e.path().filename() == "index.html") continue;
    const std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    SCOPED_TRACE(path);
    const std::string raw = Slurp(e.path());
    auto r = Do(port, "GET", path, "", {"Accept-Encoding: gzip, deflate"});
    ASSERT_EQ(r.status, 200);
    // Files under 1024 bytes must come back byte for byte, with no Content-Encoding and no Vary.
    // Larger ones are checked only when gzipped: Vary must name Accept-Encoding and the ETag must
    // end in -gzip".
    if (raw.size() < 1024) {
      ++small;
      EXPECT_EQ(r.Header("Content-Encoding"), "");
      EXPECT_EQ(r.Header("Vary"), "");
      EXPECT_EQ(r.body, raw);
    } else if (r.Header("Content-Encoding") == "gzip") {
      ++large_zipped;
      EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");
      EXPECT_TRUE(r.Header("ETag").ends_with("-gzip\"")) << r.Header("ETag");
    }
  }
  // The minimum counts guard against a pass in which neither branch ran.
  EXPECT_GE(small, 3) << "the built client has small files to try";
  EXPECT_GE(large_zipped, 1) << "the file server still sends its gzip copies";
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
