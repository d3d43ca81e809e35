/*
 * Tests OfflineQueries against a Household fixture's database: each test builds downloads with
 * Params, moves them through transfer, device and revocation states, and reads them back through
 * the same query object. Replace runs the device-file delete and the create in one Transaction, so
 * a test can check that a failed create undoes the delete. Direct Exec updates backdate
 * timestamps, which makes a later query's choice to keep or overwrite them visible. One test runs
 * AddOfflineBytes from several connections at once, and one records query plans to check how
 * episode files are found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "db/testing_household.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only the public id, user, device key and media file vary between tests. Every other field is
// fixed, with SizeBytes equal to FileSize.
CreateOfflineDownloadParams Params(std::string public_id, int64_t user, std::string device, int64_t file) {
  CreateOfflineDownloadParams p;
  p.PublicID = std::move(public_id);
  p.UserID = user;
  p.DeviceKey = std::move(device);
  p.DeviceName = "Phone";
  p.MediaFileID = file;
  p.ItemType = "movie";
  p.ItemID = 1;
  p.FileSize = 1000;
  p.FileMtime = "2024-01-01T00:00:00.000Z";
  p.Mode = "direct";
  p.Request = "{}";
  p.SizeBytes = 1000;
  return p;
}

// Replaces the person's record of the file on the device, as making a
// download does.
core::Status Replace(Household& h, const CreateOfflineDownloadParams& p) {
  // The delete and the create share one transaction, so when the create fails, for instance on a
  // reused public id, the delete is rolled back as well.
  return Transaction(h.f.ctx(), h.f.db(), [&](OfflineQueries& q) -> core::Status {
    // This dereference relies on Params always filling MediaFileID.
    TRY(q.DeleteDeviceFileDownloads(h.f.ctx(), p.UserID, p.DeviceKey, *p.MediaFileID));
    TRY(q.CreateOfflineDownload(h.f.ctx(), p));
    return {};
  });
}

// Keeps the order the query returned, so ElementsAre checks ordering as well as content.
std::vector<std::string> PublicIDs(const std::vector<OfflineDownload>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.PublicID);
  return out;
}

TEST(OfflineDownloadQueries, OneRecordPerDeviceAndFile) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto first = q.CreateOfflineDownload(ctx, Params("aaaa", h.ann, "phone", h.film_a_file.ID)).value();
  EXPECT_EQ(first.State, "ready");
  EXPECT_EQ(first.DeviceState, "queued");
  EXPECT_FALSE(first.CompletedAt.has_value());
  // The same user and file on a second device is a separate record, and the later Replace on
  // "phone" leaves it in place.
  ASSERT_TRUE(q.CreateOfflineDownload(ctx, Params("bbbb", h.ann, "tablet", h.film_a_file.ID)));

  ASSERT_TRUE(Replace(h, Params("cccc", h.ann, "phone", h.film_a_file.ID)));
  EXPECT_THAT(PublicIDs(CatalogueFixture::Must(q.ListDeviceOfflineDownloads(ctx, h.ann, "phone"))),
              ElementsAre("cccc"));
  // The user listing is newest first: cccc was made after bbbb.
  EXPECT_THAT(PublicIDs(CatalogueFixture::Must(q.ListUserOfflineDownloads(ctx, h.ann))), ElementsAre("cccc", "bbbb"));
  // Replace deleted aaaa rather than updating it, so its public id no longer resolves.
  EXPECT_TRUE(q.GetOfflineDownload(ctx, "aaaa").error().Is(kErrNoRows));

  // A public id in use fails, and the failure undoes the deletion too.
  auto dup = Replace(h, Params("bbbb", h.ann, "phone", h.film_a_file.ID));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
  // Still cccc, because the rolled-back transaction restored the deleted row.
  EXPECT_THAT(PublicIDs(CatalogueFixture::Must(q.ListDeviceOfflineDownloads(ctx, h.ann, "phone"))),
              ElementsAre("cccc"));
}

TEST(OfflineDownloadQueries, TransferAndDeviceStateMoves) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto d = q.CreateOfflineDownload(ctx, Params("aaaa", h.ann, "phone", h.film_a_file.ID)).value();
  auto get = [&] { return q.GetOfflineDownload(ctx, "aaaa").value(); };
  // Backdates every completion time to 2020, so if a later step overwrote CompletedAt, the new
  // value would show.
  auto age_completion = [&] {
    CatalogueFixture::Must(Exec(h.f.db(), ctx, "UPDATE offline_downloads SET completed_at = '2020-01-01T00:00:00.000Z'"));
  };

  ASSERT_TRUE(q.MarkOfflineDownloading(ctx, d.ID));
  EXPECT_EQ(get().DeviceState, "downloading");

  // The init hash and the restart cycle.
  ASSERT_TRUE(q.SetOfflineInitHash(ctx, "h1", "ready", d.ID));
  // The state is "ready" here, so the restart does nothing and the hash stays h1.
  ASSERT_TRUE(q.RestartOfflineDownload(ctx, d.ID));  // not in "restart": nothing
  EXPECT_EQ(get().InitHash, "h1");
  ASSERT_TRUE(q.SetOfflineInitHash(ctx, "h2", "restart", d.ID));
  EXPECT_EQ(get().State, "restart");
  // Moves from "restart" back to "ready" and keeps the hash h2 that was set with the restart.
  ASSERT_TRUE(q.RestartOfflineDownload(ctx, d.ID));
  EXPECT_EQ(get().State, "ready");
  EXPECT_EQ(get().InitHash, "h2");

  // Each step is one SetOfflineDeviceState call plus the record it should leave behind. age_after
  // backdates the completion after that step so later steps can prove it is not rewritten.
  struct Step {
    std::string state;
    int64_t size;
    std::string want_state;
    int64_t want_size;
    bool completed;
    bool age_after = false;
  };
  // Trace: 5000 is stored. Size 0 keeps 5000, and the first completion sets CompletedAt, which is
  // then backdated. 7000 replaces the size while CompletedAt stays at 2020. Size -1 keeps 7000,
  // and going back to downloading still keeps CompletedAt.
  for (const auto& s : std::vector<Step>{
           {"downloading", 5000, "downloading", 5000, false},
           {"downloaded", 0, "downloaded", 5000, true, true},  // size 0 keeps the size
           {"downloaded", 7000, "downloaded", 7000, true},     // the first completion stays
           {"downloading", -1, "downloading", 7000, true},     // and stays after "downloading"
       }) {
    SCOPED_TRACE(s.state + " " + std::to_string(s.size));
    ASSERT_TRUE(q.SetOfflineDeviceState(ctx, s.state, s.size, d.ID));
    auto got = get();
    EXPECT_EQ(got.DeviceState, s.want_state);
    EXPECT_EQ(got.SizeBytes, s.want_size);
    EXPECT_EQ(got.CompletedAt.has_value(), s.completed);
    // On the aging step the query has just set CompletedAt, so the test backdates it instead of
    // comparing it.
    if (s.age_after) {
      age_completion();
    } else if (s.completed) {
      EXPECT_EQ(got.CompletedAt, "2020-01-01T00:00:00.000Z");
    }
  }
  // "queued" only moves forward; a word outside the four fails and changes nothing.
  ASSERT_TRUE(q.SetOfflineDeviceState(ctx, "downloaded", 0, d.ID));
  // The record is no longer queued, so it stays downloaded.
  ASSERT_TRUE(q.MarkOfflineDownloading(ctx, d.ID));
  EXPECT_EQ(get().DeviceState, "downloaded");
  // An unknown device state is refused as an error. Neither this call nor the unknown state below
  // changes the size or the hash.
  EXPECT_FALSE(q.SetOfflineDeviceState(ctx, "lost", 9, d.ID));
  EXPECT_FALSE(q.SetOfflineInitHash(ctx, "h3", "gone", d.ID));
  EXPECT_EQ(get().SizeBytes, 7000);
  EXPECT_EQ(get().InitHash, "h2");

  ASSERT_TRUE(q.AddOfflineBytes(ctx, 300, d.ID));
  ASSERT_TRUE(q.AddOfflineBytes(ctx, 200, d.ID));
  // AddOfflineBytes adds to BytesSent rather than setting it: 300 + 200 = 500.
  EXPECT_EQ(get().BytesSent, 500);
  CatalogueFixture::Must(Exec(h.f.db(), ctx, "UPDATE offline_downloads SET synced_at = '2020-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(q.TouchDeviceOfflineDownloads(ctx, h.ann, "phone"));
  // The touch sets SyncedAt to a value that compares, as a string, later than the backdated one.
  EXPECT_GT(get().SyncedAt, "2020-01-01T00:00:00.000Z");
  ASSERT_TRUE(q.DeleteOfflineDownload(ctx, d.ID));
  EXPECT_TRUE(q.GetOfflineDownload(ctx, "aaaa").error().Is(kErrNoRows));
}

TEST(OfflineDownloadQueries, RevocationsKeepTheFirstReasonAndTime) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto a1 = q.CreateOfflineDownload(ctx, Params("a1", h.ann, "phone", h.film_a_file.ID)).value();
  ASSERT_TRUE(q.CreateOfflineDownload(ctx, Params("a2", h.ann, "phone", h.film_b_file.ID)));
  auto b1 = q.CreateOfflineDownload(ctx, Params("b1", h.bob, "tv", h.film_a_file.ID)).value();
  ASSERT_TRUE(q.SetOfflineInitHash(ctx, "h1", "ready", a1.ID));

  // a1 and a2 belong to ann; bob's b1 is untouched.
  EXPECT_EQ(q.RevokeUserOfflineDownloads(ctx, h.ann).value(), 2);
  // Records that are already revoked are not counted again.
  EXPECT_EQ(q.RevokeUserOfflineDownloads(ctx, h.ann).value(), 0);
  // Backdates the revocation time, so the admin revoke below would show if it overwrote the time.
  CatalogueFixture::Must(Exec(h.f.db(), ctx, "UPDATE offline_downloads SET revoked_at = '2020-01-01T00:00:00.000Z' "
                                             "WHERE state = 'revoked'"));
  // The first revocation stands: the reason stays "access", the time stays 2020, and no revoking
  // user is recorded.
  ASSERT_TRUE(q.RevokeOfflineDownload(ctx, "admin", h.admin, a1.ID));
  // Succeeds but changes nothing: the hash stays h1 and the state stays revoked.
  ASSERT_TRUE(q.SetOfflineInitHash(ctx, "h2", "ready", a1.ID));  // no way back from revoked
  ASSERT_TRUE(q.RestartOfflineDownload(ctx, a1.ID));
  auto got = q.GetOfflineDownload(ctx, "a1").value();
  EXPECT_EQ(got.State, "revoked");
  EXPECT_EQ(got.RevokedBy, "access");
  EXPECT_EQ(got.RevokedAt, "2020-01-01T00:00:00.000Z");
  EXPECT_FALSE(got.RevokedByUser.has_value());
  EXPECT_EQ(got.InitHash, "h1");

  ASSERT_TRUE(q.RevokeOfflineDownload(ctx, "admin", h.admin, b1.ID));
  ASSERT_TRUE(q.CreateOfflineDownload(ctx, Params("c1", h.admin, "mac", h.film_a_file.ID)));
  struct Want {
    std::string user, revoked_by_name;
    int64_t admin;
  };
  // Keyed by public id, because the order of the rows is checked separately.
  auto all = [&] {
    std::map<std::string, Want> out;
    for (const auto& r : CatalogueFixture::Must(q.ListAllOfflineDownloads(ctx)))
      out[r.OfflineDownload.PublicID] = {r.UserName, r.RevokedByName, r.UserIsAdmin};
    return out;
  };
  auto rows = all();
  ASSERT_EQ(rows.size(), 4u);
  // UserIsAdmin compares as 1 or 0, and the household's admin account owns c1.
  EXPECT_EQ(rows["c1"].admin, 1);
  EXPECT_EQ(rows["b1"].admin, 0);
  EXPECT_EQ(rows["b1"].revoked_by_name, "root");
  EXPECT_EQ(rows["b1"].user, "bob");
  // A revocation of all of a user's downloads records no revoking user, so the joined name comes
  // back empty.
  EXPECT_EQ(rows["a1"].revoked_by_name, "");
  EXPECT_EQ(rows["a1"].user, "ann");
  // Newest first.
  EXPECT_EQ(CatalogueFixture::Must(q.ListAllOfflineDownloads(ctx)).front().OfflineDownload.PublicID, "c1");

  // Deleting the admin clears the revoking-user link on b1 instead of deleting b1, but it removes
  // the admin's own downloads.
  ASSERT_TRUE(q.DeleteUser(ctx, h.admin));
  EXPECT_EQ(all()["b1"].revoked_by_name, "");
  EXPECT_FALSE(q.GetOfflineDownload(ctx, "b1").value().RevokedByUser.has_value());
  EXPECT_EQ(all().count("c1"), 0u);  // the admin's own downloads went with the account
}

TEST(OfflineDownloadQueries, GoneFilesAndPresentFileLookups) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto d = q.CreateOfflineDownload(ctx, Params("aaaa", h.ann, "phone", h.film_a_file.ID)).value();
  auto newer = h.File(h.films_a.ID, "/films/Film.2160p.mkv", h.film_a.ID);
  auto newest = h.File(h.films_a.ID, "/films/Film.remux.mkv", h.film_a.ID);
  // Removing the file row behind the download keeps the download but clears its MediaFileID.
  ASSERT_TRUE(Exec(h.f.db(), ctx, "DELETE FROM media_files WHERE id = ?", {h.film_a_file.ID}));

  auto got = q.GetOfflineDownload(ctx, "aaaa").value();
  EXPECT_FALSE(got.MediaFileID.has_value());
  EXPECT_EQ(got.ID, d.ID);
  // The film's other present files, newest first; the missing one never.
  EXPECT_THAT(CatalogueFixture::Must(q.ListPresentMovieFileIDs(ctx, h.film_a.ID)), ElementsAre(newest.ID, newer.ID));
  EXPECT_TRUE(CatalogueFixture::Must(q.ListPresentMovieFileIDs(ctx, h.gone_film.ID)).empty());
  // A missing movie id gives an empty list rather than an error.
  EXPECT_TRUE(CatalogueFixture::Must(q.ListPresentMovieFileIDs(ctx, std::nullopt)).empty());

  auto again = h.File(h.series.ID, "/series/Show/S01E01.proper.mkv");
  h.f.LinkEpisode(h.e1.ID, again.ID);
  // The newly linked file comes before two_episodes, which e1 already had.
  EXPECT_THAT(CatalogueFixture::Must(q.ListPresentEpisodeFileIDs(ctx, h.e1.ID)),
              ElementsAre(again.ID, h.two_episodes.ID));
  EXPECT_TRUE(CatalogueFixture::Must(q.ListPresentEpisodeFileIDs(ctx, h.s2e1.ID)).empty());
}

TEST(OfflineDownloadQueries, ConcurrentBytesAreNeverLost) {
  Household h;
  auto d = h.f.q().CreateOfflineDownload(h.f.ctx(), Params("aaaa", h.ann, "phone", h.film_a_file.ID)).value();
  constexpr int kThreads = 8, kAdds = 1000;
  // One slot per thread, so each thread writes only its own string.
  std::vector<std::string> errors(kThreads);
  {
    // The jthreads join when this block ends, so errors is read only after every thread has
    // finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread on a connection of its own.
        auto handle = Open(h.f.db().path());
        if (!handle) {
          errors[t] = handle.error().message();
          return;
        }
        OfflineQueries q(**handle);
        core::Context ctx;
        for (int i = 0; i < kAdds; ++i) {
          if (auto st = q.AddOfflineBytes(ctx, 3, d.ID); !st) {
            errors[t] = st.error().message();
            return;
          }
        }
      });
    }
  }
  for (const auto& e : errors) EXPECT_EQ(e, "");
  // 8 threads × 1000 adds × 3 bytes = 24000, so any lost update would leave a smaller total.
  EXPECT_EQ(h.f.q().GetOfflineDownload(h.f.ctx(), "aaaa").value().BytesSent, 3 * kThreads * kAdds);
}

TEST(OfflineDownloadQueries, EpisodeFilesAreReadFromTheLinks) {
  Household h;
  // Records the query plan of each statement run through it, against the same database file.
  PlanRecorder rec(h.f.db().path());
  ASSERT_TRUE(OfflineQueries(rec).ListPresentEpisodeFileIDs(h.f.ctx(), h.e1.ID));
  auto plans = rec.Plans();
  // Exactly one statement is planned.
  ASSERT_EQ(plans.size(), 1u);
  // The plan starts from ef and reaches f by its integer primary key rather than by a scan.
  EXPECT_THAT(plans[0], ::testing::StartsWith("SEARCH ef "));
  EXPECT_THAT(plans[0], HasSubstr("SEARCH f USING INTEGER PRIMARY KEY"));
}

}  // namespace
}  // namespace pellucine::db
