// Black-box tests of the online subtitle provider's start-up in
// `pellucine serve`: whether a key makes it available, and that a stored
// account is loaded without asking the provider or showing its password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/migrate.h"
#include "settings/store.h"
#include "support/fake_opensubtitles.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using pellucine::testsupport::FakeOpenSubtitles;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

// Both cases store the same OpenSubtitles username and password; only the API key differs. The
// start-up log line must report availability, and neither case may contact the provider or print
// the password.
TEST(OnlineSubtitlesServe, AvailableOnlyWithAKey) {
  FakeOpenSubtitles fake;
  struct Case {
    std::vector<std::string> env;
    const char* want;
  };
  const Case cases[] = {
      {{"PELLUCINE_OPENSUBTITLES_API_KEY=test-key", "PELLUCINE_OPENSUBTITLES_BASE_URL=" + fake.BaseURL()},
       "available=true"},
      {{"PELLUCINE_OPENSUBTITLES_BASE_URL=" + fake.BaseURL()}, "available=false"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.want);
    pellucine::testsupport::TempDir dir;
    // The database is created and migrated before the server starts, so the settings table exists
    // for the stored account.
    std::filesystem::create_directories(dir / "data");
    {
      auto handle = pellucine::db::Open((dir / "data" / "pellucine.db").string());
      ASSERT_TRUE(handle) << handle.error().message();
      auto ctx = pellucine::core::Context::Background();
      ASSERT_TRUE(pellucine::db::Migrate(ctx, **handle));
      pellucine::settings::Store store{pellucine::db::SettingsQueries(**handle)};
      ASSERT_TRUE(store.Set(ctx, "subtitles.opensubtitles.username", "ann"));
      ASSERT_TRUE(store.Set(ctx, "subtitles.opensubtitles.password", "hunter2-secret"));
      (*handle)->Close();
    }
    ServerProcess s((dir / "data").string(), FreePort(), tc.env);
    // Both words must be on one log line: the subtitle line with the expected availability.
    ASSERT_NE(s.WaitForLine({"online subtitles", tc.want}), std::string::npos) << s.output();
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    EXPECT_EQ(s.Stop(), 0) << s.output();
    EXPECT_EQ(s.output().find("hunter2-secret"), std::string::npos) << s.output();
  }
  // The fake's API count stays 0 across both runs, so loading the stored account never signed in
  // with the provider.
  EXPECT_EQ(fake.APICount(), 0);
}

}  // namespace
