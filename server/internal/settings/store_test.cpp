/*
 * Tests the settings store, each test on a fresh test database. It covers defaults and empty-value
 * deletes, all-or-nothing SetMany, the offline access rule read and written through the store, and
 * the hardware preference's precedence and fallbacks. It also covers concurrent server ids
 * agreeing, server names derived from host names, and the upload policy's validation, JSON form
 * and fallbacks.
 */
#include "settings/store.h"

#include <thread>

#include <gtest/gtest.h>

#include "db/stmt.h"
#include "db/testdb.h"
#include "offline/offline.h"

namespace pellucine::settings {
namespace {

using db::TestDB;

TEST(StoreTest, GetDefaultsAndEmptySetDeletes) {
  TestDB t;
  Store s(t.q());
  EXPECT_EQ(s.Get(t.ctx(), "libraries.seeded", "0").value(), "0");
  ASSERT_TRUE(s.Set(t.ctx(), "libraries.seeded", "1"));
  EXPECT_EQ(s.Get(t.ctx(), "libraries.seeded", "0").value(), "1");
  ASSERT_TRUE(s.Set(t.ctx(), "libraries.seeded", ""));
  // The empty Set deleted the row, so the default comes back and the table is left empty.
  EXPECT_EQ(s.Get(t.ctx(), "libraries.seeded", "0").value(), "0");
  EXPECT_TRUE(t.q().ListSettings(t.ctx()).value().empty());
  ASSERT_TRUE(s.Set(t.ctx(), "never.stored", ""));  // deleting an absent key succeeds
}

TEST(StoreTest, SetManyIsAllOrNothing) {
  TestDB t;
  Store s(t.q());
  ASSERT_TRUE(s.Set(t.ctx(), "keep", "old"));
  ASSERT_TRUE(s.SetMany(t.ctx(), {{"a", "1"}, {"keep", ""}, {"b", "2"}}));
  EXPECT_EQ(s.Get(t.ctx(), "a", "").value(), "1");
  EXPECT_EQ(s.Get(t.ctx(), "keep", "gone").value(), "gone");
  ASSERT_TRUE(s.SetMany(t.ctx(), {}));
  // A trigger refuses only the key 'bad', which forces a failure in the middle of SetMany.
  ASSERT_TRUE(db::Exec(t.db(), t.ctx(), R"(CREATE TRIGGER refuse_bad BEFORE INSERT ON settings
WHEN NEW.key = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END)"));
  // The map orders the keys a, bad, c, so "a" is written before the refusal and "c" never is. The
  // rollback restores a = "1".
  auto st = s.SetMany(t.ctx(), {{"a", "changed"}, {"bad", "x"}, {"c", "3"}});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("refused"), std::string::npos);
  EXPECT_EQ(s.Get(t.ctx(), "a", "").value(), "1");
  EXPECT_EQ(s.Get(t.ctx(), "c", "none").value(), "none");
}

// The offline download rule reads and writes through this store.
static_assert(offline::SettingsStore<Store>);

TEST(StoreTest, OfflineAccessThroughTheStore) {
  TestDB t;
  Store s(t.q());
  // With nothing stored, the offline rule reads "admins".
  EXPECT_EQ(offline::Access(t.ctx(), &s), "admins");
  ASSERT_TRUE(offline::SetAccess(t.ctx(), s, "everyone"));
  EXPECT_EQ(offline::Access(t.ctx(), &s), "everyone");
}

TEST(StoreTest, ChallengeKeys) {
  EXPECT_EQ(ChallengeKeys("turnstile"),
            std::make_pair(std::string("auth.turnstile.site_key"), std::string("auth.turnstile.secret_key")));
}

TEST(StoreTest, HardwarePreference) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> stored;
    HardwareChoice want;
    const char* err_prefix;  // nullptr: no error
  } cases[] = {
      {"nothing stored", {}, {"nvenc", 1}, nullptr},
      {"stored backend drops the configured device", {{"transcode.hwaccel", "software"}}, {"software", std::nullopt}, nullptr},
      {"stored default device", {{"transcode.device", "-1"}}, {"nvenc", std::nullopt}, nullptr},
      {"stored device wins", {{"transcode.hwaccel", "vaapi"}, {"transcode.device", "2"}}, {"vaapi", 2}, nullptr},
      {"unreadable device", {{"transcode.device", "abc"}}, {"nvenc", std::nullopt}, "stored hardware device: "},
  };
  // Each case gets its own database, and every call configures nvenc with device 1.
  for (const auto& c : cases) {
    TestDB t;
    Store s(t.q());
    // Values are written with the raw queries, bypassing the store's checks, so an unreadable
    // device such as "abc" can be stored.
    for (const auto& [k, v] : c.stored) ASSERT_TRUE(t.q().SetSetting(t.ctx(), k, v));
    auto got = s.HardwarePreference(t.ctx(), "nvenc", 1);
    EXPECT_EQ(got.Value, c.want) << c.name;
    if (c.err_prefix) {
      ASSERT_TRUE(got.Err) << c.name;
      EXPECT_TRUE(got.Err->message().starts_with(c.err_prefix)) << got.Err->message();
    } else {
      EXPECT_FALSE(got.Err) << c.name;
    }
  }
}

TEST(StoreTest, SetHardwarePreference) {
  TestDB t;
  Store s(t.q());
  // hwdevice::Validate refuses this pair, and because it runs before the transaction, nothing is
  // written.
  auto refused = s.SetHardwarePreference(t.ctx(), t.db(), "videotoolbox", 0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(t.q().ListSettings(t.ctx()).value().empty());
  ASSERT_TRUE(s.SetHardwarePreference(t.ctx(), t.db(), "nvenc", std::nullopt));
  // An absent device is stored as "-1", the text for the default device.
  EXPECT_EQ(s.Get(t.ctx(), "transcode.device", "").value(), "-1");
  ASSERT_TRUE(s.SetHardwarePreference(t.ctx(), t.db(), "", std::nullopt));
  // An empty backend is stored as such, so it overrides the configuration.
  EXPECT_EQ(t.q().GetSetting(t.ctx(), "transcode.hwaccel").value(), "");
  EXPECT_EQ(s.HardwarePreference(t.ctx(), "nvenc", 1).Value, (HardwareChoice{"", std::nullopt}));
}

TEST(StoreTest, ConcurrentFirstServerIDsAgree) {
  TestDB t;
  Store s(t.q());
  std::string a, b;
  {
    // The jthreads join when the block ends, so a and b are set before they are compared. A failed
    // call shows up as "error".
    std::jthread ta([&] { a = s.ServerID(t.ctx()).value_or("error"); });
    std::jthread tb([&] { b = s.ServerID(t.ctx()).value_or("error"); });
  }
  EXPECT_EQ(a, b);
  // RandomHex(16) yields 32 lowercase hex characters.
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Later calls return the stored id instead of making a new one.
  EXPECT_EQ(s.ServerID(t.ctx()).value(), a);
}

TEST(StoreTest, ServerName) {
  TestDB t;
  Store s(t.q());
  // With no name stored, the result depends on the host running the test, so it is compared with
  // DefaultServerName itself.
  EXPECT_EQ(s.ServerName(t.ctx()), DefaultServerName());
  ASSERT_TRUE(s.Set(t.ctx(), "server.name", "Living room"));
  EXPECT_EQ(s.ServerName(t.ctx()), "Living room");
}

TEST(StoreTest, ServerNameFromHost) {
  struct Case {
    std::optional<std::string> host;
    std::string want;
  } cases[] = {
      {"mini.local.", "mini"},
      {"mini.local", "mini"},
      {"mini.", "mini"},
      {"localhost", "Pellucine"},
      {"", "Pellucine"},
      {std::nullopt, "Pellucine"},
      {"0123456789ab", "Pellucine"},
      {std::string(64, 'f'), "Pellucine"},
      {std::string(65, 'f'), std::string(65, 'f')},
      {"0123456789a", "0123456789a"},
      {"MEDIA", "MEDIA"},
      {"mini.LOCAL", "mini.LOCAL"},
  };
  // Boundaries: 12 and 64 hex digits count as container ids, 11 and 65 do not. Uppercase names and
  // ".LOCAL" are kept as written.
  for (const auto& c : cases) EXPECT_EQ(ServerNameFromHost(c.host), c.want) << c.host.value_or("(none)");
}

TEST(StoreTest, UploadPolicy) {
  TestDB t;
  Store s(t.q());
  // Each fallback below is compared against this configured policy.
  const UploadPreference configured{5000000, false};
  auto absent = s.Upload(t.ctx(), configured);
  EXPECT_EQ(absent.Value, configured);
  EXPECT_FALSE(absent.Err);

  // One above kMaxUploadBps and -1 are both refused by Validate before anything is stored.
  for (int64_t bad : {int64_t{1000000000001}, int64_t{-1}}) {
    auto st = s.SetUpload(t.ctx(), {bad, true});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "remote upload bps must be between 0 and 1000000000000");
  }
  ASSERT_TRUE(s.SetUpload(t.ctx(), {1000000000000, true}));
  // The stored text puts bps first and contains no spaces.
  EXPECT_EQ(s.Get(t.ctx(), "network.upload", "").value(), R"({"bps":1000000000000,"enforce":true})");
  auto stored = s.Upload(t.ctx(), configured);
  EXPECT_EQ(stored.Value, (UploadPreference{1000000000000, true}));
  EXPECT_FALSE(stored.Err);

  struct Case {
    const char* raw;
    UploadPreference want;
    const char* err_prefix;
  } cases[] = {
      {R"({"bps":-5})", configured, "remote upload bps must be between"},
      {R"({"enforce":true})", {0, true}, nullptr},
      {R"(not json)", configured, "stored upload setting: "},
      {R"({"bps":"fast"})", configured, "stored upload setting: "},
  };
  for (const auto& c : cases) {
    // Raw texts are stored with Set, bypassing SetUpload's validation, so that Upload's fallbacks
    // get exercised.
    ASSERT_TRUE(s.Set(t.ctx(), "network.upload", c.raw));
    auto got = s.Upload(t.ctx(), configured);
    EXPECT_EQ(got.Value, c.want) << c.raw;
    if (c.err_prefix) {
      ASSERT_TRUE(got.Err) << c.raw;
      EXPECT_TRUE(got.Err->message().starts_with(c.err_prefix)) << got.Err->message();
    } else {
      EXPECT_FALSE(got.Err) << c.raw;
    }
  }
  // An invalid configured policy is still returned as the value, with the error set.
  auto bad_config = s.Upload(t.ctx(), {-3, false});
  EXPECT_EQ(bad_config.Value, (UploadPreference{-3, false}));
  EXPECT_TRUE(bad_config.Err);
}

}  // namespace
}  // namespace pellucine::settings
