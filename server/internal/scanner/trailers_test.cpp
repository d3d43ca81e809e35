#include "scanner/trailers.h"

#include <gtest/gtest.h>

#include "db/testdb.h"

namespace pellucine::scanner {
namespace {

using db::TestDB;

class TrailersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q_ = std::make_unique<db::AllQueries>(t_.q());
    auto lib = q_->CreateLibrary(ctx(), "movie", "Movies", "/m");
    ASSERT_TRUE(lib);
    lib_ = *lib;
    heat_ = Movie("Heat");
    alien_ = Movie("Alien");
  }
  const core::Context& ctx() { return t_.ctx(); }

  int64_t Movie(const std::string& title) {
    auto r = t_.db().Exec(ctx(), "INSERT INTO movies (library_id, tmdb_id, title) VALUES (?, ?, ?)",
                          {lib_.ID, ++tmdb_, title});
    EXPECT_TRUE(r);
    return r->last_insert_id;
  }

  // A present file; extra "trailer" or library content.
  int64_t File(const std::string& path, std::optional<int64_t> movie = std::nullopt, bool trailer = false,
               bool ignored = false) {
    db::UpsertMediaFileParams p;
    p.LibraryID = lib_.ID;
    p.Path = path;
    p.Mtime = "2024-01-01T00:00:00.000Z";
    p.LastSeenAt = p.AddedAt = p.Mtime;
    if (trailer) p.ExtraKind = "trailer";
    auto f = q_->UpsertMediaFile(ctx(), p);
    EXPECT_TRUE(f) << f.error().message();
    if (movie) {
      EXPECT_TRUE(t_.db().Exec(ctx(), "UPDATE media_files SET movie_id = ? WHERE id = ?", {*movie, f->ID}));
    }
    if (ignored) {
      EXPECT_TRUE(t_.db().Exec(ctx(), "UPDATE media_files SET match_ignored = 1 WHERE id = ?", {f->ID}));
    }
    return f->ID;
  }

  std::optional<int64_t> LinkOf(int64_t id) {
    auto f = q_->GetMediaFile(ctx(), id);
    EXPECT_TRUE(f);
    return f->ExtraOf;
  }

  LinkTrailersResult Link() { return LinkTrailers(ctx(), *q_, lib_); }

  TestDB t_;
  std::unique_ptr<db::AllQueries> q_;
  db::Library lib_;
  int64_t heat_ = 0, alien_ = 0, tmdb_ = 0;
};

TEST_F(TrailersTest, FolderTrailerBelongsToTheFolderMovie) {
  File("/m/Movie (2001)/movie.mkv", heat_);
  int64_t teaser = File("/m/Movie (2001)/Trailers/teaser.mkv", std::nullopt, true);
  auto r = Link();
  ASSERT_FALSE(r.Err) << r.Err->message();
  EXPECT_EQ(r.Linked, 1);
  EXPECT_EQ(LinkOf(teaser), heat_);
  EXPECT_EQ(Link().Linked, 0) << "nothing changed, nothing written";

  // A file ignored for matching does not count.
  File("/m/Movie (2001)/movie.cd3.mkv", std::nullopt, false, /*ignored=*/true);
  EXPECT_EQ(Link().Linked, 0);
  EXPECT_EQ(LinkOf(teaser), heat_);

  // An unmatched file beside it: no link, and the old one is cleared.
  File("/m/Movie (2001)/movie.cd2.mkv");
  r = Link();
  EXPECT_EQ(r.Linked, 1);
  EXPECT_EQ(LinkOf(teaser), std::nullopt);
}

TEST_F(TrailersTest, NamedTrailerBelongsToTheFileOfThatName) {
  File("/m/Heat.mkv", heat_);
  File("/m/Other.mkv", alien_);
  File("/m/heat.mp4", alien_);  // case differs: not the named file
  int64_t trailer = File("/m/Heat-trailer.mkv", std::nullopt, true);
  auto r = Link();
  ASSERT_FALSE(r.Err);
  EXPECT_EQ(LinkOf(trailer), heat_);
}

TEST_F(TrailersTest, NoSingleMovieMeansNoLink) {
  // Two movies in one folder for a bare trailer.
  File("/m/Pair/a.mkv", heat_);
  File("/m/Pair/b.mkv", alien_);
  int64_t bare = File("/m/Pair/trailer.mkv", std::nullopt, true);
  // A named trailer whose file is unmatched, linked before.
  File("/m/Solo/Solo.mkv");
  int64_t named = File("/m/Solo/Solo-trailer.mkv", std::nullopt, true);
  ASSERT_TRUE(q_->SetMediaFileExtraOf(ctx(), heat_, named));
  // A trailer in a folder with no library content.
  int64_t lonely = File("/m/Empty/Trailers/x.mkv", std::nullopt, true);

  auto r = Link();
  ASSERT_FALSE(r.Err);
  EXPECT_EQ(r.Linked, 1);  // only the cleared one is written
  EXPECT_EQ(LinkOf(bare), std::nullopt);
  EXPECT_EQ(LinkOf(named), std::nullopt);
  EXPECT_EQ(LinkOf(lonely), std::nullopt);
}

TEST_F(TrailersTest, OtherLibrariesAndNoTrailers) {
  db::Library tv = lib_;
  tv.Type = "tv";
  EXPECT_EQ(LinkTrailers(ctx(), *q_, tv).Linked, 0);
  File("/m/Heat.mkv", heat_);
  auto r = Link();
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Linked, 0);
}

}  // namespace
}  // namespace pellucine::scanner
