// A small blocking HTTP/1.1 server on 127.0.0.1 for tests that need an outside
// peer: each request goes to one handler function, on a thread per connection.
// Threads are owned and joined when the server is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pellucine::testsupport {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string method{};
  std::string target{};  // as sent: path and query
  FakeHeaders headers{};
  std::string body{};
  // The first value of a header, names compared without case.
  std::optional<std::string> Header(std::string_view name) const;
};

struct FakeResponse {
  int status = 200;
  FakeHeaders headers{};
  std::string body{};
  bool close = false;  // drop the connection without answering
};

// What one scripted attempt of a fake peer gets instead of its fixture.
struct FakeFault {
  int status = 0;                          // 0: the fixture's own reply
  std::string retry_after{};               // a Retry-After header when not empty
  std::string message{};                   // the error text of an error reply
  std::chrono::milliseconds stall{0};      // wait this long before answering
  int64_t body_bytes = -1;                 // a 200 reply of exactly this many bytes of JSON
  std::string body{};                      // this body instead of the fixture (status 200 unless set)
  bool close = false;                      // drop the connection without an answer
};

// The keys and values of a query text ("a=1&b=x+y"), decoded; the first
// value of a repeated key wins.
std::map<std::string, std::string> ParseQuery(std::string_view query);

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string URL(std::string_view path = "") const;
  // Requests answered or being answered so far.
  int RequestCount() const { return requests_.load(); }

 private:
  void AcceptLoop(std::stop_token st);
  void Serve(int fd, std::stop_token st);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::vector<int> conns_;
  std::list<std::jthread> workers_;
  std::jthread acceptor_;
};

}  // namespace pellucine::testsupport
