// The client device of a play: what an app says about itself, or what its
// User-Agent tells about a browser that says nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace pellucine::activity {

struct Device {
  int64_t ID = 0;        // the devices row id; 0 until a recorded play stores it
  std::string Key;       // never serialised
  std::string Name;      // never empty
  std::string Product;
  std::string Platform;
  std::string Version;
};

// {"id" (omitted when 0), "name", "product", "platform", "version"}; empty
// texts other than the name are left out.
void to_json(nlohmann::ordered_json& j, const Device& d);

// Any of the texts may be empty. The key is the device id, or "ua:" and the
// hex of the first 8 bytes of SHA-256 of the User-Agent as received.
Device DeviceFrom(std::string_view device_id, std::string_view name, std::string_view product,
                  std::string_view platform, std::string_view version, std::string_view user_agent);

// (browser, platform) read from a User-Agent; each may be empty.
std::pair<std::string, std::string> parseUserAgent(std::string_view ua);

}  // namespace pellucine::activity
