// For handler tests of an API area: the API over the area's dependencies on
// a test server, requests made as the person "X-Who" names, and the
// "library.changed" events published on the area's bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/testing_links.h"
#include "events/bus.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::api {

class AreaTest : public ::testing::Test {
 protected:
  // Serves the API over deps behind the test stand-ins for the network and sign-in links.
  void Serve(Deps deps) {
    deps.Net = FakeNet();
    deps.Auth = FakeAuth();
    assembly_ = New(std::move(deps));
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }
  // The server goes before the fixture's database does.
  void TearDown() override {
    server_.reset();
    assembly_.reset();
  }

  httptest::Response Do(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& who = "admin") {
    httpd::Header h;
    if (!who.empty()) h.Set("X-Who", who);
    if (!body.empty()) h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  static std::string Detail(const httptest::Response& r) {
    return Json::parse(r.body, nullptr, false).value("detail", std::string());
  }
  // The "library.changed" events published since the last call.
  std::vector<int64_t> Changed() {
    std::vector<int64_t> out;
    while (auto e = events_.queue->TryReceive()) {
      if (e->Type == "library.changed") out.push_back(e->Data->at("libraryId").get<int64_t>());
    }
    return out;
  }

  std::shared_ptr<events::Bus> bus_ = std::make_shared<events::Bus>();
  events::Subscription events_ = bus_->Subscribe();
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

}  // namespace pellucine::api
