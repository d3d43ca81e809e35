/*
 * Tests CapsManager with a detection that is stubbed out and blocks until the test releases it,
 * together with a fixed key, so each test decides when results appear. A Fixture supplies the
 * gate, a logger that records every line, and Options that tie the two to the manager. The tests
 * cover serving the cache and then the fresh result, a newer preference superseding a running
 * detection, waiters getting defaults after the wait limit, and the adapter inventory.
 */
#include "playback/caps_manager.h"

#include <condition_variable>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;

// A detection that waits until the test releases it (or its context ends).
struct Gate {
  std::mutex mu;
  std::condition_variable_any cv;
  int released = 0;
  int started = 0;

  Capabilities Detect(const core::Context& ctx, const std::string& encoder) {
    std::unique_lock lock(mu);
    // Each call takes a ticket in start order and returns once the release count exceeds it, or
    // when its context's stop token fires.
    int me = started++;
    cv.notify_all();
    cv.wait(lock, ctx.StopToken(), [&] { return released > me; });
    Capabilities c = defaultCaps();
    c.Encoder = encoder;
    // The encoder is "h264_" plus the preference, so each result shows which detection produced
    // it.
    c.Encoders = {encoder};
    c.HWAccel = "vaapi";
    return c;
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
  void Release() {
    std::lock_guard lock(mu);
    ++released;
    cv.notify_all();
  }
};

// Size and ModTime stay zero, so the key depends only on the preference.
capsKey FixedKey(const std::string& pref) {
  capsKey k;
  k.Revision = kCapsRevision;
  k.Device = -1;
  k.Path = "/usr/bin/ffmpeg";
  k.Version = "v";
  k.Pref = pref;
  return k;
}

struct Fixture {
  Gate gate;
  std::string log;
  std::mutex log_mu;
  std::condition_variable log_cv;
  core::Logger logger{core::level::kDebug, core::Logger::Format::kText, [this](std::string_view l) {
                        std::lock_guard lock(log_mu);
                        log += std::string(l) + "\n";
                        log_cv.notify_all();
                      }};
  std::string Log() {
    std::lock_guard lock(log_mu);
    return log;
  }
  // Waits until the log holds text n times.
  void WaitLog(const std::string& text, int n = 1) {
    std::unique_lock lock(log_mu);
    log_cv.wait(lock, [&] {
      int count = 0;
      // Counts every occurrence of text, including overlapping ones, by searching again one
      // character further.
      for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++count;
      return count >= n;
    });
  }
  CapsManager::Options Options(std::chrono::nanoseconds wait = 30s) {
    CapsManager::Options o;
    o.detect = [this](const core::Context& ctx, const std::string&, const std::string& pref, std::optional<int64_t>,
                      const core::Logger&) { return gate.Detect(ctx, "h264_" + pref); };
    o.key = [](const core::Context&, const std::string&, const std::string& pref, std::optional<int64_t>) {
      return FixedKey(pref);
    };
    o.wait_limit = wait;
    return o;
  }
};

TEST(CapsManagerTest, RestartServesTheCacheThenTheFreshResult) {
  testsupport::TempDir dir;
  std::string path = (dir / "transcoder.json").string();
  Capabilities cached = defaultCaps();
  cached.Encoder = "h264_cached";
  cached.Encoders = {"h264_cached"};
  storeCaps(path, FixedKey("vaapi"), cached);

  Fixture f;
  core::Context root;
  CapsManager m(root, "/usr/bin/ffmpeg", f.logger, f.Options());
  m.detectInBackground("vaapi", std::nullopt, path, true);
  // The cached record arrives without waiting for the detection.
  EXPECT_EQ(m.CapabilitiesContext(root).Encoder, "h264_cached");
  f.gate.WaitStarted(1);
  EXPECT_NE(f.Log().find("transcoder (from last detection; detecting again)"), std::string::npos);

  f.gate.Release();
  // The fresh result's line is logged after setCaps has succeeded, so the stored record is final
  // once it appears.
  f.WaitLog("msg=transcoder ");
  m.Stop();
  EXPECT_EQ(m.currentCaps().Encoder, "h264_vaapi");
  // The fresh result replaced the cached record in the file under the same key.
  EXPECT_EQ(loadCaps(path, FixedKey("vaapi"))->Encoder, "h264_vaapi");
}

TEST(CapsManagerTest, NewPreferenceSupersedesTheRunningDetection) {
  testsupport::TempDir dir;
  std::string path = (dir / "transcoder.json").string();
  Fixture f;
  core::Context root;
  CapsManager m(root, "/usr/bin/ffmpeg", f.logger, f.Options());
  m.detectInBackground("vaapi", std::nullopt, path, true);
  f.gate.WaitStarted(1);

  Capabilities got;
  // Until the waiter is known to be blocked, the second detection could happen before the wait
  // starts.
  std::jthread waiter([&] { got = m.CapabilitiesContext(root); });
  while (m.Waiting() == 0) std::this_thread::yield();
  // The second detection releases the first one's waiters with the defaults.
  m.detectInBackground("nvenc", std::nullopt, "", false);
  waiter.join();
  EXPECT_EQ(got.Encoder, "libx264");
  EXPECT_EQ(got.HWAccel, "software");
  EXPECT_TRUE(got.Encoders.empty());

  f.gate.WaitStarted(2);
  f.gate.Release();  // the first (cancelled) detection would have produced h264_vaapi
  // The second detection holds ticket 1 and needs the release count to exceed 1, hence two
  // releases.
  f.gate.Release();
  f.WaitLog("msg=transcoder ");
  m.Stop();
  EXPECT_EQ(m.currentCaps().Encoder, "h264_nvenc");
  // The fresh result is written under the new key; the old one never was.
  EXPECT_FALSE(loadCaps(path, FixedKey("vaapi")));
  EXPECT_EQ(loadCaps(path, FixedKey("nvenc"))->Encoder, "h264_nvenc");
}

TEST(CapsManagerTest, WaitersGetDefaultsWhenDetectionIsSlow) {
  Fixture f;
  core::Context root;
  CapsManager m(root, "/usr/bin/ffmpeg", f.logger, f.Options(20ms));
  // Before the first detection: an empty record at once.
  EXPECT_EQ(m.CapabilitiesContext(root).Encoder, "");
  m.detectInBackground("vaapi", std::nullopt, "", false);
  // The gate is never released, so this returns after the 20 ms limit with the defaults and the
  // warning.
  Capabilities c = m.CapabilitiesContext(root);
  EXPECT_EQ(c.Encoder, "libx264");
  EXPECT_EQ(c.MaxHeight, 1080);
  EXPECT_EQ(c.FFmpeg, "/usr/bin/ffmpeg");
  EXPECT_NE(f.Log().find("encoder detection is taking long; using software defaults meanwhile"), std::string::npos);

  // A caller whose own context has ended returns at once, without the warning.
  auto [ctx, cancel] = core::Context::WithCancel(root);
  cancel();
  CapsManager quiet(root, "/usr/bin/ffmpeg", f.logger, f.Options(1h));
  quiet.detectInBackground("vaapi", std::nullopt, "", false);
  // The one-hour limit never applies: the caller's cancelled context ends the wait at once.
  EXPECT_EQ(quiet.CapabilitiesContext(ctx).Encoder, "libx264");
  // Stop cancels the blocked detection through its stop token, so the unreleased gate does not
  // hang the join.
  quiet.Stop();
  m.Stop();
}

TEST(CapsManagerTest, AdapterInventory) {
  Fixture f;
  core::Context root;
  CapsManager m(root, "/usr/bin/ffmpeg", f.logger, f.Options());
  EXPECT_FALSE(m.HardwareAdapters());
  m.detectInBackground("vaapi", std::nullopt, "", false);
  // Without a scanner the inventory stays absent even while a detection runs.
  EXPECT_FALSE(m.HardwareAdapters());  // no scanner installed
  f.gate.Release();
  m.Stop();

  Fixture g;
  CapsManager s(root, "/usr/bin/ffmpeg", g.logger, g.Options());
  s.SetAdapterScanner([](const core::Context&) {
    hwdevice::Inventory inv;
    inv.Supported = true;
    inv.Adapters.push_back({"cuda", 0, "GPU", 0});
    return inv;
  });
  // Released beforehand, so the detection returns at once and the scanner's inventory is stored
  // with Checking cleared.
  g.gate.Release();
  s.detectInBackground("vaapi", std::nullopt, "", false);
  g.WaitLog("msg=transcoder ");
  s.Stop();
  auto inv = s.HardwareAdapters();
  ASSERT_TRUE(inv);
  EXPECT_FALSE(inv->Checking);
  ASSERT_EQ(inv->Adapters.size(), 1u);
  EXPECT_EQ(inv->Adapters[0].Name, "GPU");
}

}  // namespace
}  // namespace pellucine::playback
