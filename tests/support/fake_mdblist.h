// A fake MDBList on 127.0.0.1 for the list tests. Replies come from invented
// JSON fixtures under tests/support/mdblist: GET /lists/12345 is answered
// with lists/12345.json, a path without a file with MDBList's 404. Any
// non-empty "apikey" is accepted; none, or any key in bad-key mode, gets 401.
// Every request is logged with its raw query and counted per path; faults
// are scripted per path and attempt.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_http.h"

namespace pellucine::testsupport {

class FakeMDBList {
 public:
  struct Logged {
    std::string path{};   // without the query
    std::string query{};  // the raw query text after "?", as sent
    FakeHeaders headers{};
  };

  // An error reply carries message as its "error".
  using Fault = FakeFault;

  // fixtures: the fixture folder; empty: the one in the source tree.
  explicit FakeMDBList(std::string fixtures = "");
  ~FakeMDBList();
  FakeMDBList(const FakeMDBList&) = delete;
  FakeMDBList& operator=(const FakeMDBList&) = delete;

  // "http://127.0.0.1:<port>": the base address for the client.
  std::string BaseURL() const;

  // Refuses every key with 401 while on.
  void SetBadKey(bool on);
  // The n-th request to path (counting from 0, from now on) gets faults[n].
  void Script(const std::string& path, std::vector<Fault> faults);

  std::vector<Logged> Requests() const;
  int Count(const std::string& path) const;
  void Reset();

 private:
  FakeResponse Answer(const FakeRequest& req);

  std::string dir_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool bad_key_ = false;
  std::vector<Logged> log_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::pair<int, std::vector<Fault>>> scripts_;
  std::unique_ptr<FakeHttpServer> server_;
};

// The fixture folder in the source tree.
std::string MDBListFixtures();

}  // namespace pellucine::testsupport
