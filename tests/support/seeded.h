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

// The titles of the items of a list answer, in order.
inline std::vector<std::string> ItemTitles(const nlohmann::json& body) {
  std::vector<std::string> out;
  for (const auto& item : body["items"]) out.push_back(item["title"].get<std::string>());
  return out;
}

}  // namespace pellucine::testsupport
