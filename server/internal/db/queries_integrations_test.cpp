/*
 * Drives the integrations table through create, list, update and delete inside a Household
 * fixture. It checks that secrets come back whole, the listing order, and that an update changes
 * only the named row and the editable columns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/testing_household.h"

namespace pellucine::db {
namespace {

TEST(IntegrationQueries, CreateListUpdateDelete) {
  Household h;
  auto q = h.f.q();
  auto& ctx = h.f.ctx();
  auto add = [&](std::string_view kind, std::string_view name) {
    return q.CreateIntegration(ctx, kind, name, "http://" + std::string(name), "key-" + std::string(name),
                               "token-" + std::string(name), "[]", "[]");
  };
  // Added out of order so the listing has to sort by kind, then name.
  auto sonarr = add("sonarr", "Sonarr").value();
  auto seerr = add("seerr", "Seerr").value();
  auto beta = add("radarr", "Radarr Beta").value();
  auto alpha = add("radarr", "Radarr Alpha").value();
  // plex is not a kind the table accepts, so the create fails.
  EXPECT_FALSE(add("plex", "Plex"));
  EXPECT_EQ(alpha.ApiKey, "key-Radarr Alpha");  // returned whole: it must reach the app
  EXPECT_EQ(alpha.WebhookToken, "token-Radarr Alpha");

  std::vector<std::string> names;
  for (const auto& i : CatalogueFixture::Must(q.ListIntegrations(ctx))) names.push_back(i.Name);
  EXPECT_THAT(names, ::testing::ElementsAre("Radarr Alpha", "Radarr Beta", "Seerr", "Sonarr"));

  // Every timestamp is pushed into the past, so the update's new updated_at must compare greater
  // and untouched rows are easy to spot.
  CatalogueFixture::Must(Exec(h.f.db(), ctx,
                              "UPDATE integrations SET created_at = '2020-01-01T00:00:00.000Z', "
                              "updated_at = '2020-01-01T00:00:00.000Z'"));
  auto before = q.GetIntegration(ctx, beta.ID).value();
  auto after = q.UpdateIntegration(ctx, "Radarr 4K", "http://4k", "new-key", R"([{"from":"/a"}])", R"({"1":2})",
                                   beta.ID)
                   .value();
  EXPECT_EQ(after.Kind, before.Kind);
  EXPECT_EQ(after.WebhookToken, before.WebhookToken);
  EXPECT_EQ(after.CreatedAt, before.CreatedAt);
  EXPECT_GT(after.UpdatedAt, before.UpdatedAt);
  EXPECT_EQ(after.Name, "Radarr 4K");
  EXPECT_EQ(after.Url, "http://4k");
  EXPECT_EQ(after.ApiKey, "new-key");
  EXPECT_EQ(after.PathMap, R"([{"from":"/a"}])");
  EXPECT_EQ(after.Targets, R"({"1":2})");
  // Nothing else moved.
  EXPECT_EQ(q.GetIntegration(ctx, sonarr.ID).value().UpdatedAt, "2020-01-01T00:00:00.000Z");
  // An unknown id is an error, not an empty result.
  EXPECT_TRUE(q.UpdateIntegration(ctx, "x", "x", "x", "[]", "[]", 9999).error().Is(kErrNoRows));

  ASSERT_TRUE(q.DeleteIntegration(ctx, seerr.ID));
  EXPECT_TRUE(q.GetIntegration(ctx, seerr.ID).error().Is(kErrNoRows));
  // Four created and one deleted leaves three.
  EXPECT_EQ(CatalogueFixture::Must(q.ListIntegrations(ctx)).size(), 3u);
}

}  // namespace
}  // namespace pellucine::db
