/*
 * Checks DeviceFrom against a table of agents and client blocks. The cases cover which fields the
 * client overrides, how trimmed blanks fall back to the agent, the table order for agents that
 * name several browsers or platforms, and how the key is derived. A further test checks which
 * empty fields the JSON form leaves out.
 */
#include "activity/device.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace pellucine::activity {
namespace {

// A desktop Chrome agent that also carries "Safari/" and "Mac OS X", so it exercises the rule
// order in both tables.
const char* kChromeMac =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
const char* kFirefoxWindows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0";

// Matches "ua:" followed by exactly 16 lowercase hex digits, which is 8 hash bytes as DeviceFrom
// encodes them.
bool isUAKey(const std::string& key) { return std::regex_match(key, std::regex("ua:[0-9a-f]{16}")); }

TEST(DeviceFrom, Cases) {
  struct Case {
    const char* name;
    std::string id, given_name, product, platform, version, ua;
    std::string key;  // "ua" for a User-Agent key
    std::string want_name, want_product, want_platform, want_version;
  };
  // Each row gives id, name, product, platform, version and agent, then the expected key and
  // fields. The key "ua" means only the shape of a hashed key is checked, since its exact value
  // depends on the agent.
  const Case cases[] = {
      {"chrome on mac without a client block", "", "", "", "", "", kChromeMac, "ua", "Chrome on macOS", "Chrome",
       "macOS", ""},
      {"nothing at all", "", "", "", "", "", "", "ua", "Unknown device", "", "", ""},
      {"device id and curl", "tv-1", "", "", "", "", "curl/8.5.0", "tv-1", "curl", "curl", "", ""},
      {"blank device id counts as none", "   ", "", "", "", "", kChromeMac, "ua", "Chrome on macOS", "Chrome",
       "macOS", ""},
      {"given product, name from the agent", "", "", "MyApp", "", "", kFirefoxWindows, "ua", "Firefox on Windows",
       "MyApp", "Windows", ""},
      {"client block wins, trimmed", " d1 ", " Living room ", " Player ", " tvOS ", " 2.1 ", kChromeMac, "d1",
       "Living room", "Player", "tvOS", "2.1"},
      {"android names linux too",
       "", "", "", "", "",
       "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
       "ua", "Chrome on Android", "Chrome", "Android", ""},
      {"ipad names mac os x too", "", "", "", "", "",
       "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
       "Mobile/15E148 Safari/604.1",
       "ua", "Safari on iPad", "Safari", "iPad", ""},
      {"edge names chrome and safari", "", "", "", "", "",
       "Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0",
       "ua", "Edge on Windows", "Edge", "Windows", ""},
      {"opera", "", "", "", "", "", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36 OPR/106.0", "ua",
       "Opera on Linux", "Opera", "Linux", ""},
      {"chromebook", "", "", "", "", "", "Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) Chrome/120.0 Safari/537.36",
       "ua", "Chrome on ChromeOS", "Chrome", "ChromeOS", ""},
      {"firefox on iphone", "", "", "", "", "", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) FxiOS/121.0",
       "ua", "Firefox on iPhone", "Firefox", "iPhone", ""},
      {"platform alone", "", "", "", "", "", "SomeBot (Windows)", "ua", "Windows", "", "Windows", ""},
      {"curl must lead the text", "", "", "", "", "", "x curl/8.5.0", "ua", "Unknown device", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d = DeviceFrom(c.id, c.given_name, c.product, c.platform, c.version, c.ua);
    // Hashed keys are checked by shape, and client ids by exact value.
    if (c.key == "ua") {
      EXPECT_TRUE(isUAKey(d.Key)) << d.Key;
    } else {
      EXPECT_EQ(d.Key, c.key);
    }
    EXPECT_EQ(d.Name, c.want_name);
    EXPECT_EQ(d.Product, c.want_product);
    EXPECT_EQ(d.Platform, c.want_platform);
    EXPECT_EQ(d.Version, c.want_version);
    // DeviceFrom never assigns a row id. That happens only once a play is stored.
    EXPECT_EQ(d.ID, 0);
  }
}

TEST(DeviceFrom, KeyIsTheHashOfTheAgentAsReceived) {
  // SHA-256("") begins e3b0c44298fc1c14.
  EXPECT_EQ(DeviceFrom("", "", "", "", "", "").Key, "ua:e3b0c44298fc1c14");
  // The key depends only on the agent, so giving a name does not change it.
  EXPECT_EQ(DeviceFrom("", "", "", "", "", kChromeMac).Key, DeviceFrom("", "x", "", "", "", kChromeMac).Key);
  // Any difference in the text, white space included, is another device.
  EXPECT_NE(DeviceFrom("", "", "", "", "", kChromeMac).Key,
            DeviceFrom("", "", "", "", "", std::string(kChromeMac) + " ").Key);
}

TEST(DeviceFrom, JSONLeavesOutEmptyFields) {
  // A curl agent yields a name and a product but no platform. So the JSON holds only those two
  // fields.
  Device d = DeviceFrom("", "", "", "", "", "curl/8");
  nlohmann::ordered_json j = d;
  EXPECT_EQ(j.dump(), R"({"name":"curl","product":"curl"})");
  d.ID = 4;
  j = d;
  // ordered_json keeps insertion order, so "id", once non-zero, comes before "name".
  EXPECT_EQ(j.dump(), R"({"id":4,"name":"curl","product":"curl"})");
}

}  // namespace
}  // namespace pellucine::activity
