// What the list source tests share: the MDBList client wired to the fake
// MDBList with a manual clock, beside the TMDB client of the tmdb tests, and
// the resolver over that TMDB client.
#pragma once

#include <future>
#include <ostream>
#include <memory>
#include <string>

#include "lists/mdblist.h"
#include "lists/resolve.h"
#include "support/fake_mdblist.h"
#include "tmdb/test_env.h"

namespace pellucine::lists {

// Readable test failures.
inline void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.Rank << " " << e.MediaType << " " << e.TMDBID << " " << e.IMDbID << " \"" << e.Title << "\" "
      << e.Year << " " << e.PosterPath << "}";
}

}  // namespace pellucine::lists

namespace pellucine::lists::testing {

inline constexpr const char* kMDBListKey = "mdb-SECRET-77c0ffee";

struct MDBListEnv {
  explicit MDBListEnv(std::string key = kMDBListKey, std::chrono::milliseconds timeout = std::chrono::seconds(20))
      : tmdb(tmdb::testing::kKey, timeout),
        limiter(std::make_shared<httpx::Limiter>(2, 4, &tmdb.clock)),
        http(std::make_shared<const httpx::Client>(
            httpx::ClientOptions{.Timeout = timeout, .CheckRedirect = httpx::SameHost})),
        client(NewMDBList(key, fake.BaseURL(), http, limiter, &tmdb.clock)),
        find(std::make_shared<resolver>(tmdb.client, &tmdb.clock)),
        source(client, find) {}

  // Runs f while the manual clock jumps over every wait.
  template <class F>
  auto Drive(F&& f) {
    return tmdb.Drive(std::forward<F>(f));
  }

  tmdb::testing::Env tmdb;
  testsupport::FakeMDBList fake;
  std::shared_ptr<httpx::Limiter> limiter;
  std::shared_ptr<const httpx::Client> http;
  std::shared_ptr<MDBList> client;
  std::shared_ptr<resolver> find;
  MDBListSource source;
};

}  // namespace pellucine::lists::testing
