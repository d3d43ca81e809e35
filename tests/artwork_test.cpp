// Black-box tests of custom pictures on the image route: a picture kept in
// the data directory's artwork folder, a film's poster, is served in sizes by
// the built binary, and never asked of the TMDB image host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/context.h"
#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_title.h"
#include "support/fake_image_host.h"
#include "support/media.h"
#include "support/must.h"
#include "support/seeded.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FakeImageHost;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;
namespace fs = std::filesystem;

// Width and height from a JPEG's start-of-frame segment; 0 × 0 when none.
std::pair<int, int> JPEGSize(const std::string& b) {
  // Starts past the two-byte start-of-image marker. Each later segment begins with 0xFF, then a
  // marker byte, then a big-endian length that counts the two length bytes but not the marker.
  size_t pos = 2;
  // Stops at the first byte that is not 0xFF, or when fewer than ten bytes remain, so the reads up
  // to pos + 8 stay inside the buffer. A truncated file, or one with no frame header before other
  // data, gives 0 × 0.
  while (pos + 9 < b.size() && static_cast<unsigned char>(b[pos]) == 0xFF) {
    unsigned char marker = static_cast<unsigned char>(b[pos + 1]);
    size_t len = static_cast<unsigned char>(b[pos + 2]) << 8 | static_cast<unsigned char>(b[pos + 3]);
    // Markers 0xC0 to 0xC3 are JPEG start-of-frame segments. After the length comes one precision
    // byte at pos + 4, then height and width, each two bytes big-endian.
    if (marker >= 0xC0 && marker <= 0xC3) {
      int h = static_cast<unsigned char>(b[pos + 5]) << 8 | static_cast<unsigned char>(b[pos + 6]);
      int w = static_cast<unsigned char>(b[pos + 7]) << 8 | static_cast<unsigned char>(b[pos + 8]);
      return {w, h};
    }
    // Skips the marker's two bytes plus the segment length, which already includes its own length
    // bytes; a length of 16 read at pos 2 moves pos to 20.
    pos += 2 + len;
  }
  return {0, 0};
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the file in binary mode to its end; a file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ArtworkTest, CustomPicturesAreServedInSizesFromTheArtworkFolder) {
  pellucine::testsupport::TempDir dir;
  FakeImageHost host;
  const fs::path data = dir / "data";
  // The same name is stored as the poster path (with a leading slash), written into the artwork
  // folder and asked for on the image route.
  const std::string name = "c-0123456789abcdef01234567.jpg";
  int port = FreePort();
  // The picture is a film's poster: the start-up sweep keeps pictures in use.
  ASSERT_TRUE(pellucine::testsupport::WithFirstAdmin(data.string(), port));
  {
    namespace db = pellucine::db;
    using pellucine::testsupport::Must;
    // Opened directly while no server runs, so the film row and its poster exist before the
    // server's start-up sweep looks at the artwork.
    auto handle = db::Open((data / "pellucine.db").string());
    ASSERT_TRUE(handle) << handle.error().message();
    db::Domains<db::LibraryQueries, db::TitleQueries> q(**handle);
    pellucine::core::Context ctx;
    db::UpsertMovieParams m;
    // The library's folder is never created; only the row is needed for the film to belong to a
    // library.
    m.LibraryID = Must(q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string())).ID;
    m.TmdbID = 1;
    m.Title = "Orange";
    m.Genres = m.Credits = m.Trailers = "[]";
    const int64_t film = Must(q.UpsertMovie(ctx, m)).ID;
    // Records the poster with the source "upload" and the picture's name behind a slash, the form
    // the image route is later asked for without the slash.
    Must(q.SetMoviePoster(ctx, "upload", "/" + name, film));
    (*handle)->Close();
  }
  fs::create_directories(data / "artwork");
  // Renders one orange 1000 × 1500 frame; ffmpeg picks the JPEG format from the file's .jpg
  // extension.
  pellucine::testsupport::RunFFmpeg(
      {"-f", "lavfi", "-i", "color=c=orange:size=1000x1500", "-frames:v", "1", (data / "artwork" / name).string()});
  const std::string stored = ReadFile(data / "artwork" / name);
  // Guards the fixture: the resized size checked below is worked out from these dimensions.
  ASSERT_EQ(JPEGSize(stored), std::make_pair(1000, 1500));

  // The TMDB image base points at the fake host, so any fetch the server made there would show in
  // host.Total() at the end.
  ServerProcess s(data.string(), port, {"PELLUCINE_TMDB_IMAGE_BASE_URL=" + host.BaseURL()});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string cookie = CookieOf(login);

  // A w342 picture is 342 wide with the 2:3 shape kept: 1500 × 342 / 1000 = 513 high.
  auto small = Do(port, "GET", "/api/images/w342/" + name, "", {cookie});
  ASSERT_EQ(small.status, 200) << small.body;
  EXPECT_EQ(small.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(JPEGSize(small.body), std::make_pair(342, 513));
  // The resized copy is kept on disk under images/w342 with the same name.
  EXPECT_TRUE(fs::exists(data / "images" / "w342" / name));

  auto original = Do(port, "GET", "/api/images/original/" + name, "", {cookie});
  ASSERT_EQ(original.status, 200) << original.body;
  // The "original" size returns the stored file's bytes unchanged.
  EXPECT_EQ(original.body, stored);

  // A picture name the store does not hold.
  EXPECT_EQ(Do(port, "GET", "/api/images/w342/c-ffffffffffffffffffffffff.jpg", "", {cookie}).status, 404);
  // None of the three requests, not even the one for the unknown name, reached the TMDB image
  // host.
  EXPECT_EQ(host.Total(), 0);
}

}  // namespace
