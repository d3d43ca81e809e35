// Cached images over loopback through the server's router and full middleware
// chain, against GET /api/health on the same server in the same run, with
// the load loop of the HTTP benchmark (wrk on processors of its own): a hit
// costs a stat and one file read more than the health check.
//   images_bench [seconds=5]
// Needs wrk on PATH (`make bench` installs it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api_server.h"
#include "core/log_output.h"
#include "httptest/client.h"
#include "images/cache.h"
#include "support/fake_image_host.h"
#include "support/temp_dir.h"
#include "wrk_load.h"

using namespace pellucine::bench;
namespace httptest = pellucine::httptest;

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const LoadSplit split = PrepareLoad();

  // A poster-sized image, fetched once from the fake image host.
  constexpr int64_t kPosterBytes = 48 * 1024;
  pellucine::testsupport::TempDir dir;
  pellucine::testsupport::FakeImageHost host;
  host.Set("/w500/poster.jpg", {.status = 200, .body_bytes = kPosterBytes});
  auto cache = pellucine::images::Cache::New((dir / "images").string(), host.BaseURL());

  auto deps = APIServer::BaseDeps();
  deps.Images = cache->Handler();
  deps.ImagesDir = cache->Dir();
  APIServer server(std::move(deps));
  if (!server.Start()) return 1;

  const std::string image = "/api/images/w500/poster.jpg";
  auto warm = httptest::Do(server.Addr(), "GET", image);
  if (!warm || warm->status != 200) {
    std::fprintf(report, "the image did not load\n");
    return 1;
  }
  std::fprintf(report, "server on processors %s, wrk on %s; image %lld bytes; %d s per run\n",
               split.server_cpus.c_str(), split.wrk_cpus.c_str(), static_cast<long long>(kPosterBytes), seconds);
  auto cpu = [] { return SelfCPU(); };
  for (int conns : {64, 512}) {
    std::fprintf(report, "keep-alive, %d connections\n", conns);
    auto hit = Wrk("http://" + server.Addr() + image, conns, seconds, false, split.wrk_cpus, split.wrk_threads, cpu);
    Print("cached image", hit);
    auto health =
        Wrk("http://" + server.Addr() + "/api/health", conns, seconds, false, split.wrk_cpus, split.wrk_threads, cpu);
    Print("/api/health", health);
    Ratio("image / health", hit, health);
  }
  std::fprintf(report, "requests to the image host: %d\n", host.Total());
  server.Stop();
  pellucine::core::FlushLogs();
  return 0;
}
