// A fake TMDB image service on 127.0.0.1 for every test that needs posters,
// backdrops or stills: a request for /<size>/<name> is answered 200 with
// made-up bytes of that path (ImageBytes), or with what is set for that path.
// Requests are counted per path, and answers may be held for a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/fake_http.h"

namespace pellucine::testsupport {

class FakeImageHost {
 public:
  // What a path gets instead of its made-up image.
  struct Answer {
    int status = 200;
    int64_t body_bytes = -1;  // a body of exactly this many bytes
    std::string body{};       // else this body
    std::string location{};   // a Location header (a redirect), when set
  };

  FakeImageHost();
  ~FakeImageHost();
  FakeImageHost(const FakeImageHost&) = delete;
  FakeImageHost& operator=(const FakeImageHost&) = delete;

  // "http://127.0.0.1:<port>": the value for PELLUCINE_TMDB_IMAGE_BASE_URL.
  std::string BaseURL() const;

  // Every request to path gets answer from now on.
  void Set(const std::string& path, Answer answer);
  // Every answer waits this long first.
  void SetDelay(std::chrono::milliseconds delay);

  // Requests to path so far; all requests so far.
  int Count(const std::string& path) const;
  int Total() const;

  // The made-up image of a path.
  static std::string ImageBytes(const std::string& path);

 private:
  FakeResponse Reply(const FakeRequest& req);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::chrono::milliseconds delay_{0};
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
  int total_ = 0;
  std::unique_ptr<FakeHttpServer> server_;
};

}  // namespace pellucine::testsupport
