// Black-box tests of starting playback in `pellucine serve` with Debian's
// FFmpeg and a Chromium-like profile: direct play of an MP4, event sessions
// for the same streams in MKV, for HEVC and for AC-3 audio, FFmpeg reading a
// session through its tokenized playlist, stopping, owners, a foreign play
// id, and the local status.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/context.h"
#include "ffexec/cmd.h"
#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ts = pellucine::testsupport;
using namespace std::chrono_literals;
using nlohmann::json;
using ts::CookieOf;
using ts::Do;

const json kChromium = {{"name", "chromium"},
                        {"containers", {"mp4"}},
                        {"videoCodecs", {"h264"}},
                        {"audioCodecs", {"aac"}},
                        {"maxWidth", 1920},
                        {"maxHeight", 1080}};

// The duration in seconds ffprobe reads from a file; -1 when it cannot.
double Seconds(const fs::path& file) {
  auto [ctx, cancel] = pellucine::core::Context::WithTimeout(pellucine::core::Context::Background(), 30s);
  auto cmd = pellucine::ffexec::Command(
      ctx, "ffprobe",
      {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()});
  auto [out, st] = cmd->Output();
  cancel();
  if (!st) return -1;
  try {
    return std::stod(out);
  } catch (const std::exception&) {
    return -1;
  }
}

TEST(PlaybackStart, DirectPlayEventSessionsStopOwnersAndLocalStatus) {
  ts::TempDir dir;
  const fs::path movies = dir / "movies";
  ts::ClipOptions opts;
  opts.seconds = 4;
  opts.gop = 25;
  opts.audio = {ts::AudioTrack{}};
  std::map<std::string, fs::path> clips;
  auto clip = [&](const std::string& name, const std::string& file, const ts::ClipOptions& o) {
    fs::create_directories(movies / name);
    clips[name] = ts::MakeClip(movies / name, file, o);
  };
  clip("Heat (1995)", "Heat (1995).mp4", opts);
  clip("Alien (1979)", "Alien (1979).mkv", opts);
  ts::ClipOptions hevc = opts;
  hevc.video_codec = "libx265";
  clip("Brazil (1985)", "Brazil (1985).mkv", hevc);
  ts::ClipOptions ac3 = opts;
  ac3.audio = {ts::AudioTrack{.codec = "ac3", .channels = 2}};
  ac3.seconds = 5;
  clip("Clue (1985)", "Clue (1985).mkv", ac3);

  const int port = ts::FreePort();
  ts::ServerProcess s((dir / "data").string(), port,
                      {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=1s"});
  ASSERT_NE(s.WaitForLine({"scan finished", "added=4"}), std::string::npos) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string ann = CookieOf(setup);
  auto made = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "first-Pa55word"}}.dump(), {ann});
  ASSERT_EQ(made.status, 201) << made.body;
  auto login = Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string bob = CookieOf(login);

  // The files' ids, told apart by their sizes.
  std::map<std::string, int64_t> ids;
  for (int64_t id = 1; id <= 4; ++id) {
    auto head = Do(port, "HEAD", "/api/files/" + std::to_string(id) + "/stream", "", {ann});
    ASSERT_EQ(head.status, 200) << head.body;
    for (const auto& [name, path] : clips) {
      if (head.Header("content-length") == std::to_string(fs::file_size(path))) ids[name] = id;
    }
  }
  ASSERT_EQ(ids.size(), 4u);
  auto play = [&](const std::string& name, const std::string& who, json extra = json::object()) {
    extra["profile"] = kChromium;
    return Do(port, "POST", "/api/files/" + std::to_string(ids[name]) + "/playback", extra.dump(), {who});
  };

  // The MP4 plays as it is, counted into its play, with a media token.
  auto direct = play("Heat (1995)", ann);
  ASSERT_EQ(direct.status, 200) << direct.body;
  json d = direct.JSON();
  EXPECT_EQ(d["protocol"], "file");
  const std::string heat_play = d["playId"];
  EXPECT_EQ(d["url"], "/api/files/" + std::to_string(ids["Heat (1995)"]) + "/stream?play=" + heat_play);
  EXPECT_FALSE(d.contains("sessionId")) << d;
  ASSERT_TRUE(d.contains("mediaToken")) << d;
  EXPECT_EQ(d["mediaToken"]["param"], "access_token");

  // The same streams in MKV, HEVC, and AC-3 audio each play from an event session.
  const std::map<std::string, std::string> modes = {
      {"Alien (1979)", "remux"}, {"Brazil (1985)", "transcode"}, {"Clue (1985)", "audio"}};
  std::map<std::string, json> sessions;
  for (const auto& [name, mode] : modes) {
    auto started = play(name, ann);
    ASSERT_EQ(started.status, 200) << name << ": " << started.body;
    json j = started.JSON();
    EXPECT_EQ(j["protocol"], "hls") << name;
    EXPECT_EQ(j["mode"], mode) << name;
    EXPECT_EQ(j["playlist"], "event") << name;
    EXPECT_EQ(j["mimeType"], "application/vnd.apple.mpegurl");
    ASSERT_TRUE(j["sessionId"].is_string()) << j;
    EXPECT_EQ(j["url"], "/api/playback/" + j["sessionId"].get<std::string>() + "/index.m3u8");
    sessions[name] = j;
  }

  // FFmpeg reads the whole clip through the tokenized playlist.
  for (const std::string name : {"Alien (1979)", "Clue (1985)"}) {
    const json& j = sessions[name];
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + j["url"].get<std::string>() +
                            "?access_token=" + j["mediaToken"]["token"].get<std::string>();
    const fs::path out = dir / (name + ".mp4");
    ASSERT_NO_THROW(ts::RunFFmpeg({"-live_start_index", "0", "-i", url, "-c", "copy", out.string()})) << name;
    const double whole = Seconds(clips[name]);
    EXPECT_GE(whole, 4) << name;
    EXPECT_NEAR(Seconds(out), whole, 0.6) << name;
  }
  // Without a token or a cookie the playlist is refused.
  const std::string alien = sessions["Alien (1979)"]["url"];
  EXPECT_EQ(Do(port, "GET", alien).status, 401);
  // Someone else neither fetches nor stops it.
  auto foreign = Do(port, "GET", alien, "", {bob});
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body, "playback session not found\n");
  const std::string alien_session = "/api/playback/" + sessions["Alien (1979)"]["sessionId"].get<std::string>();
  auto refused = Do(port, "DELETE", alien_session, "", {bob});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.JSON()["detail"], "this playback session belongs to someone else");

  // A play id of someone else's running play is no play of bob's: he gets
  // a play of his own and ann's session goes on.
  auto taken = play("Alien (1979)", bob, {{"playId", sessions["Alien (1979)"]["playId"]}});
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_NE(taken.JSON()["playId"], sessions["Alien (1979)"]["playId"]);
  EXPECT_EQ(Do(port, "GET", alien, "", {ann}).status, 200);

  // The local status answers this computer's programs, not a proxied request.
  auto local = Do(port, "GET", "/api/playback/local");
  ASSERT_EQ(local.status, 200) << local.body;
  EXPECT_EQ(local.Header("content-type"), "application/json");
  json status = local.JSON();
  EXPECT_EQ(status["setupRequired"], false);
  EXPECT_GE(status["sessions"].size(), 3u) << status;
  EXPECT_GE(status["plays"].size(), 4u) << status;
  auto proxied = Do(port, "GET", "/api/playback/local", "", {"X-Forwarded-For: 203.0.113.5"});
  EXPECT_EQ(proxied.status, 403);
  EXPECT_EQ(proxied.body, "local clients only\n");

  // Stopped, the session answers no more.
  EXPECT_EQ(Do(port, "DELETE", alien_session, "", {ann}).status, 204);
  auto gone = Do(port, "GET", alien, "", {ann});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "playback session not found\n");
  EXPECT_EQ(Do(port, "DELETE", alien_session, "", {ann}).status, 204);

  auto caps = Do(port, "GET", "/api/playback/capabilities", "", {ann});
  ASSERT_EQ(caps.status, 200) << caps.body;
  EXPECT_TRUE(caps.JSON().contains("encoders")) << caps.body;
}

}  // namespace
