// The fake-tmdb executable on its own, as a manual run or a black-box test
// would start it.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_process.h"
#include "support/server_process.h"

namespace pellucine::testsupport {
namespace {

TEST(FakeTMDBBinary, ServesFixturesAndRefusesMissingKeys) {
  const char* bin = std::getenv("PELLUCINE_FAKE_TMDB");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_TMDB is not set";
  FakeProcess fake(bin);
  // The first line is the base address.
  ASSERT_TRUE(fake.base().starts_with("http://127.0.0.1:")) << fake.base();
  const int port = fake.port();

  Reply ok = Do(port, "GET", "/configuration?api_key=k");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.JSON().contains("images")) << ok.body;

  Reply token = Do(port, "GET", "/movie/1001", "", {"Authorization: Bearer eyJ.k"});
  EXPECT_EQ(token.status, 200);
  EXPECT_EQ(token.JSON().value("title", ""), "The Lantern Keeper");

  Reply none = Do(port, "GET", "/configuration");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.JSON().value("status_code", 0), 7);

  Reply missing = Do(port, "GET", "/movie/424242?api_key=k");
  EXPECT_EQ(missing.status, 404);
}

}  // namespace
}  // namespace pellucine::testsupport
