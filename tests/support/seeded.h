// For black-box tests that write rows into the database before the server
// they test starts: a data directory whose server has run once, made its
// first admin and stopped again; and the titles of a list answer.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace pellucine::testsupport {

// The first admin, "ann" with the password "first-Pa55word", made by a run
// of the server on the data directory and port, which then stops.
inline ::testing::AssertionResult WithFirstAdmin(const std::string& data_dir, int port) {
  ServerProcess s(data_dir, port);
  if (!s.WaitFor("server listening")) return ::testing::AssertionFailure() << s.output();
  auto setup = Do(port, "POST", "/api/setup", nlohmann::json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  if (setup.status != 201) return ::testing::AssertionFailure() << "setup answered " << setup.status << ": " << setup.body;
  if (int rc = s.Stop(); rc != 0) return ::testing::AssertionFailure() << "exit " << rc << ": " << s.output();
  return ::testing::AssertionSuccess();
}

// The first admin "ann" signed up on a running server, and a member "bob"
// added by her and signed in: their session cookies.
struct AnnAndBob {
  std::string admin;
  std::string member;
};
inline ::testing::AssertionResult SignUpAnnAndBob(int port, AnnAndBob& out) {
  using nlohmann::json;
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  if (setup.status != 201) return ::testing::AssertionFailure() << "setup answered " << setup.status << ": " << setup.body;
  out.admin = CookieOf(setup);
  auto added = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {out.admin});
  if (added.status != 201) return ::testing::AssertionFailure() << "adding bob answered " << added.status << ": " << added.body;
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump());
  if (login.status != 200) return ::testing::AssertionFailure() << "bob's sign-in answered " << login.status << ": " << login.body;
  out.member = CookieOf(login);
  return ::testing::AssertionSuccess();
}

// The titles of the items of a list answer, in order.
inline std::vector<std::string> ItemTitles(const nlohmann::json& body) {
  std::vector<std::string> out;
  for (const auto& item : body["items"]) out.push_back(item["title"].get<std::string>());
  return out;
}

}  // namespace pellucine::testsupport
