/*
 * Describes a client device from what it reports about itself, falling back to its User-Agent
 * where it reports nothing. Two ordered tables of substrings pick a browser and a platform, and
 * the first matching row wins. DeviceFrom trims each given field and fills the blank ones from
 * that parse. A blank device id is replaced by a key hashed from the agent. to_json writes the
 * result with empty optional fields left out.
 */
#include "activity/device.h"

#include <openssl/sha.h>

#include <array>
#include <nlohmann/json.hpp>

#include "core/random.h"
#include "core/text.h"

namespace pellucine::activity {

namespace {

// A row matches when its agent text holds any of its non-empty texts.
struct Rule {
  std::array<std::string_view, 3> texts;  // empty entries are unused
  std::string_view name;
};

// The first matching row wins: an Android agent also names Linux, an iPad
// one Mac OS X, Edge and Opera name Chrome and Safari, Chrome names Safari.
constexpr std::array<Rule, 7> kPlatforms{{
    {{"iPhone"}, "iPhone"},
    {{"iPad"}, "iPad"},
    {{"Android"}, "Android"},
    {{"CrOS"}, "ChromeOS"},
    {{"Mac OS X", "Macintosh"}, "macOS"},
    {{"Windows"}, "Windows"},
    {{"Linux"}, "Linux"},
}};

// Edge and Opera precede Chrome because their agents also carry "Chrome/". Chrome precedes Safari
// because its agent also carries "Safari/".
constexpr std::array<Rule, 5> kBrowsers{{
    {{"Edg/", "EdgiOS/", "EdgA/"}, "Edge"},
    {{"OPR/"}, "Opera"},
    {{"Firefox/", "FxiOS/"}, "Firefox"},
    {{"CriOS/", "Chrome/"}, "Chrome"},
    {{"Safari/"}, "Safari"},
}};

template <size_t N>
std::string firstMatch(std::string_view ua, const std::array<Rule, N>& rules) {
  // Rows are tried in table order, and a row's texts only within it. So priority comes from the
  // row, never from which text appears first in the agent.
  for (const auto& rule : rules) {
    for (auto text : rule.texts) {
      if (!text.empty() && ua.find(text) != std::string_view::npos) return std::string(rule.name);
    }
  }
  // No row matched, so the caller sees an empty name.
  return "";
}

}  // namespace

std::pair<std::string, std::string> parseUserAgent(std::string_view ua) {
  std::string browser = firstMatch(ua, kBrowsers);
  // curl is recognised only when no browser matched and the agent starts with "curl/". "x
  // curl/8.5.0" yields nothing.
  if (browser.empty() && ua.starts_with("curl/")) browser = "curl";
  return {browser, firstMatch(ua, kPlatforms)};
}

Device DeviceFrom(std::string_view device_id, std::string_view name, std::string_view product,
                  std::string_view platform, std::string_view version, std::string_view user_agent) {
  auto [browser, parsed_platform] = parseUserAgent(user_agent);
  Device d;
  // Any client-given id is trimmed first, so one that is only spaces counts as none.
  d.Key = std::string(core::TrimSpace(device_id));
  if (d.Key.empty()) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(user_agent.data()), user_agent.size(), digest);
    // The hash covers the agent as received, untrimmed. The first 8 of its 32 bytes give 16 hex
    // characters after "ua:".
    d.Key = "ua:" + core::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), 8));
  }
  d.Platform = std::string(core::TrimSpace(platform));
  // The parsed platform fills in only when the client sent none. A client platform such as "tvOS"
  // is kept even when the agent says otherwise.
  if (d.Platform.empty()) d.Platform = parsed_platform;
  d.Product = std::string(core::TrimSpace(product));
  if (d.Product.empty()) d.Product = browser;
  // Version has no fallback: it is empty unless the client gave one.
  d.Version = std::string(core::TrimSpace(version));
  d.Name = std::string(core::TrimSpace(name));
  if (d.Name.empty()) {
    // From the User-Agent alone, not from a product or platform the client gave.
    if (!browser.empty() && !parsed_platform.empty()) {
      // For example, a Chrome agent from a Mac yields "Chrome on macOS".
      d.Name = browser + " on " + parsed_platform;
    } else if (!browser.empty()) {
      d.Name = browser;
    } else if (!parsed_platform.empty()) {
      d.Name = parsed_platform;
    } else {
      d.Name = "Unknown device";
    }
  }
  return d;
}

void to_json(nlohmann::ordered_json& j, const Device& d) {
  j = nlohmann::ordered_json::object();
  // ID is written only once a stored row has given it a non-zero value.
  if (d.ID != 0) j["id"] = d.ID;
  j["name"] = d.Name;
  if (!d.Product.empty()) j["product"] = d.Product;
  if (!d.Platform.empty()) j["platform"] = d.Platform;
  if (!d.Version.empty()) j["version"] = d.Version;
}

}  // namespace pellucine::activity
