// The records of the account service that callers see: the signed-in person
// as a request carries it, what a sign-in says about its client, and a
// session as the API lists it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/error.h"

namespace pellucine::auth {

// Every failed lookup of a session token reads the same, whatever the cause.
inline constexpr core::Code kErrNotSignedIn{"not signed in"};
inline constexpr core::Code kErrSessionNotFound{"session not found"};

inline constexpr std::string_view kKindBrowser = "browser";
inline constexpr std::string_view kKindDevice = "device";

// RFC 3339 in UTC, with as many fraction digits as needed ("2026-01-02T03:04:05.5Z").
std::string JSONTime(core::TimePoint t);

// The signed-in person. SignInID (the session's public id) and Kind are empty
// when the record was made from an account row rather than a session.
struct User {
  std::string SignInID;
  std::string Kind;
  int64_t ID = 0;
  std::string Name;
  bool IsAdmin = false;

  friend bool operator==(const User&, const User&) = default;
};
// {"id","name","isAdmin"}.
void to_json(nlohmann::json& j, const User& u);

// What a sign-in says about its client; Kind "device" marks a paired app.
struct Client {
  std::string Kind;
  std::string DeviceKey;
  std::string Name;
  std::string Product;
  std::string Platform;
  std::string Version;
  std::string Model;
  std::string UserAgent;
};

struct Session {
  std::string ID;
  int64_t UserID = 0;
  std::string UserName;
  std::string Kind;
  std::string Name;
  std::string Product;
  std::string Platform;
  std::string Version;
  std::string Model;
  std::string DeviceID;
  std::string UserAgent;
  std::string LastIP;
  core::TimePoint CreatedAt{};
  core::TimePoint LastSeenAt{};
  core::TimePoint ExpiresAt{};
  bool Current = false;
};
// Keys in declaration order; name to lastIp are left out when empty.
void to_json(nlohmann::json& j, const Session& s);

// A granted session: the token goes to the client and is never stored.
struct Grant {
  std::string Token;
  std::string PublicID;
  std::string Kind;
  core::TimePoint Expiry{};
};

}  // namespace pellucine::auth
