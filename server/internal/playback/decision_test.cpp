/*
 * Tests Decide through a table of cases. Each case pairs a probed file, extension, request and
 * server capabilities with the expected mode and the exact, ordered reason list, plus an optional
 * check of other fields. The builders fix defaults the expectations rely on: video at 5000000 b/s,
 * audio at 192000 b/s and 48 kHz, and files of 90 minutes at 6000000 b/s. Further tests cover
 * transcodeSize and transcodeBitrate directly, subtitle ids and formats, and absent versus empty
 * hdrTypes through ParseRequest. Others cover which fields JSON output leaves out, and one full
 * decision against a golden JSON file.
 */
#include "playback/decision.h"

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "playback/quality.h"
#include "playback/segments.h"

namespace pellucine::playback {
namespace {

using V = std::vector<std::string>;

// Defaults to 1920x1080 8-bit SDR at 5000000 b/s.
probe::VideoStream Video(std::string codec, int w = 1920, int h = 1080, int depth = 8, std::string hdr = "") {
  probe::VideoStream v;
  v.Codec = std::move(codec);
  v.Width = w;
  v.Height = h;
  v.BitDepth = depth;
  v.HDR = std::move(hdr);
  v.BitRate = 5000000;
  return v;
}

// Every Dolby Vision stream here is 3840x2160 10-bit HEVC with Detailed set, so baseLayer reads
// the given compatibility instead of assuming one.
probe::VideoStream DolbyVision(int profile, int compat, std::string tag) {
  probe::VideoStream v = Video("hevc", 3840, 2160, 10, "dolbyvision");
  v.DVProfile = profile;
  v.DVCompat = compat;
  v.CodecTag = std::move(tag);
  v.Detailed = true;
  return v;
}

// Every stream gets 192000 b/s, the figure copied audio adds to the transcode bitrates below.
probe::AudioStream Audio(int index, std::string codec, int channels = 2, bool def = false, std::string lang = "") {
  probe::AudioStream a;
  a.Index = index;
  a.Codec = std::move(codec);
  a.Channels = channels;
  a.Default = def;
  a.Language = std::move(lang);
  a.BitRate = 192000;
  a.SampleRate = 48000;
  return a;
}

// The 6000000 file bitrate is what direct play reports and what exceeds the 3000000 cap in the
// bitrate case.
probe::MediaInfo Info(std::vector<probe::VideoStream> video, std::vector<probe::AudioStream> audio,
                      std::vector<probe::SubtitleStream> subs = {}) {
  probe::MediaInfo m;
  m.DurationMs = 5400000;
  m.BitRate = 6000000;
  m.Video = std::move(video);
  m.Audio = std::move(audio);
  m.Subtitles = std::move(subs);
  return m;
}

// image marks a bitmap subtitle, which Decide makes burn-in only.
probe::SubtitleStream Sub(int index, std::string codec, std::string lang = "en", bool image = false) {
  probe::SubtitleStream s;
  s.Index = index;
  s.Codec = std::move(codec);
  s.Language = std::move(lang);
  s.Image = image;
  return s;
}

// What Chromium plays: MP4 and WebM, H.264/VP9/AV1, AAC/MP3/Opus/FLAC, no HDR.
Profile Chromium() {
  Profile p;
  p.name = "web";
  p.containers = {"mp4", "webm"};
  p.videoCodecs = {"h264", "vp9", "av1"};
  p.audioCodecs = {"aac", "mp3", "opus", "flac"};
  return p;
}

Capabilities Software() {
  Capabilities c = defaultCaps();
  // Only libx264 is listed as an encoder, with libass and overlay available.
  c.Encoders = {"libx264"};
  c.LibASS = true;
  c.Overlay = true;
  return c;
}

// check, when set, runs after mode and reasons are compared, for fields that differ by case.
struct Case {
  std::string name;
  probe::MediaInfo info;
  std::string ext;
  Request req;
  Capabilities caps = Software();
  std::vector<Sidecar> sidecars = {};
  // Expectations.
  std::string mode;
  V reasons;
  std::function<void(const Decision&)> check = nullptr;
};

Request With(Profile p) {
  Request r;
  r.profile = std::move(p);
  return r;
}

TEST(DecisionTest, Table) {
  // Lists hevc but not hevc10, so a 10-bit HEVC source fails to copy while the server can still
  // encode HEVC with the encoder pair set in hevc.
  Profile hdr10 = Chromium();
  hdr10.videoCodecs = {"h264", "hevc"};
  hdr10.hdrTypes = V{"hdr10"};
  Capabilities hevc = Software();
  hevc.HEVCEncoder = "hevc_vaapi";
  hevc.Encoder = "h264_vaapi";

  // dv plays HEVC up to 10 bits and shows HDR10 but lists no dovi key, so Dolby Vision falls to
  // its base layer; dv7 adds dovi7 so profile 7 is kept until direct play fails.
  Profile dv = Chromium();
  dv.containers = {"mp4"};
  dv.videoCodecs = {"h264", "hevc", "hevc10"};
  dv.audioCodecs = {"aac", "ac3"};
  dv.hdrTypes = V{"hdr10"};
  Profile dv7 = dv;
  dv7.videoCodecs.push_back("dovi7");

  // pcm lists mkv so PCM can stay in direct play; pcm_no_mkv drops it, so the same file loses
  // direct play and PCM must convert.
  Profile pcm = Chromium();
  pcm.containers = {"mkv", "mp4"};
  pcm.audioCodecs = {"aac", "pcm"};
  Profile pcm_no_mkv = pcm;
  pcm_no_mkv.containers = {"mp4"};

  // second asks for stream 2, a non-default track; second_selects lets the player switch tracks
  // itself; no_stream names an index no stream has.
  Request second = With(Chromium());
  second.audioIndex = 2;
  Request second_selects = second;
  second_selects.profile.selectsAudioTrack = true;
  Request no_stream = With(Chromium());
  no_stream.audioIndex = 9;

  // Ids follow Decide's scheme: "s3" is embedded stream 3, the PGS image track, and "s2" is stream
  // 2, SubRip text.
  Request burn_pgs = With(Chromium());
  burn_pgs.subtitleId = "s3";
  Request text_sub = With(Chromium());
  text_sub.subtitleId = "s2";
  Request text_burn = text_sub;
  text_burn.burnIn = true;

  // small limits the client to 1920x1080 while k4 lets the server output up to 2160 lines, so the
  // client limit is what shrinks 3840x2160.
  Profile small = Chromium();
  small.maxWidth = 1920;
  small.maxHeight = 1080;
  Capabilities k4 = Software();
  k4.MaxHeight = 2160;

  // effects asks for a medium dialogue boost; no_limiter removes alimiter so Within drops the
  // settings; download is the same request as a download, where settings are ignored.
  Request effects = With(Chromium());
  effects.Effects = {"medium", ""};
  Capabilities no_limiter = Software();
  no_limiter.audio.NoLimiter = true;
  Request download = effects;
  download.Download = true;

  // flac plays only mp4, so a TrueHD mkv needs conversion, and the 7.1 layout feeds the FLAC
  // reason.
  Profile flac = Chromium();
  flac.containers = {"mp4"};
  probe::AudioStream truehd = Audio(1, "truehd", 8, true);
  truehd.ChannelLayout = "7.1";

  probe::VideoStream interlaced = Video("mpeg2video", 720, 576);
  // Field order "tt" makes Interlaced true, so the transcode deinterlaces.
  interlaced.FieldOrder = "tt";

  std::vector<Case> cases = {
      {"h264 aac mp4 plays directly in chromium", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4",
       With(Chromium()), Software(), {}, "direct", {},
       [](const Decision& d) {
         EXPECT_EQ(d.protocol, "file");
         EXPECT_EQ(d.mimeType, "video/mp4");
         EXPECT_TRUE(d.video.copy);
         EXPECT_TRUE(d.audio.copy);
         // Both are copied, so the file's own 6000000 is reported.
         EXPECT_EQ(d.bitrate, 6000000);
       }},
      {"hevc transcodes", Info({Video("hevc")}, {Audio(1, "aac", 2, true)}), ".mp4", With(Chromium()), Software(),
       {}, "transcode", {"client cannot decode hevc video"},
       [](const Decision& d) {
         EXPECT_EQ(d.video.codec, "h264");
         EXPECT_EQ(d.video.encoder, "libx264");
         EXPECT_TRUE(d.audio.copy);
         // transcodeBitrate(1920, 1080) is 8000000, plus the copied 192000 audio.
         EXPECT_EQ(d.bitrate, 8000000 + 192000);
       }},
      {"ac3 converts the audio", Info({Video("h264")}, {Audio(1, "ac3", 6, true)}), ".mp4", With(Chromium()),
       Software(), {}, "audio", {"client cannot decode ac3 audio"},
       [](const Decision& d) {
         EXPECT_TRUE(d.video.copy);
         EXPECT_EQ(d.audio.codec, "aac");
         EXPECT_EQ(d.audio.channels, 6);
         EXPECT_EQ(d.audio.Bitrate, 384000);
         EXPECT_EQ(d.protocol, "hls");
       }},
      {"dts in mkv converts the audio", Info({Video("h264")}, {Audio(1, "dts", 6, true)}), ".mkv", With(Chromium()),
       Software(), {}, "audio", {"client cannot decode dts audio"}},
      {"unknown container remuxes", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mkv", With(Chromium()),
       Software(), {}, "remux", {"client cannot play the mkv container"},
       [](const Decision& d) {
         // Remux streams over HLS, so no MIME type is set.
         EXPECT_EQ(d.protocol, "hls");
         EXPECT_TRUE(d.mimeType.empty());
       }},
      {"second audio track remuxes",
       Info({Video("h264")}, {Audio(1, "aac", 2, true, "en"), Audio(2, "aac", 2, false, "de")}), ".mp4", second,
       Software(), {}, "remux", {"selected audio track requires a remux"},
       [](const Decision& d) { EXPECT_EQ(d.audio.index, 2); }},
      {"player that selects tracks stays direct",
       Info({Video("h264")}, {Audio(1, "aac", 2, true), Audio(2, "aac", 2, false)}), ".mp4", second_selects,
       Software(), {}, "direct", {}},
      {"audio index naming no stream", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4", no_stream,
       Software(), {}, "direct", {},
       [](const Decision& d) {
         // Index 9 matches no stream and there is no fallback, so the audio is a bare AAC plan
         // with 0 channels.
         EXPECT_EQ(d.audio.codec, "aac");
         EXPECT_FALSE(d.audio.copy);
         EXPECT_EQ(d.audio.channels, 0);
       }},
      {"image subtitle is burned in",
       Info({Video("h264")}, {Audio(1, "aac", 2, true)},
            {Sub(2, "subrip"), Sub(3, "hdmv_pgs_subtitle", "en", true)}),
       ".mp4", burn_pgs, Software(), {}, "transcode", {"subtitle burn-in requested"},
       [](const Decision& d) {
         // Burning in transcodes the video but leaves the usable AAC copied.
         ASSERT_TRUE(d.burnIn);
         EXPECT_EQ(d.burnIn->id, "s3");
         EXPECT_EQ(d.burnIn->format, "image");
         EXPECT_TRUE(d.audio.copy);
       }},
      {"text subtitle without burn-in changes nothing",
       Info({Video("h264")}, {Audio(1, "aac", 2, true)}, {Sub(2, "subrip")}), ".mp4", text_sub, Software(), {},
       "direct", {}, [](const Decision& d) { EXPECT_FALSE(d.burnIn); }},
      {"text subtitle with burn-in", Info({Video("h264")}, {Audio(1, "aac", 2, true)}, {Sub(2, "subrip")}), ".mp4",
       text_burn, Software(), {}, "transcode", {"subtitle burn-in requested"}},
      {"no video", Info({}, {Audio(1, "aac", 2, true)}), ".mp4", With(Chromium()), Software(), {}, "transcode",
       {"no video stream"}},
      {"4k to a 1080 client", Info({Video("h264", 3840, 2160)}, {Audio(1, "aac", 2, true)}), ".mp4", With(small), k4,
       {}, "transcode", {"3840x2160 exceeds the client's 1920x1080"},
       [](const Decision& d) {
         // k4 allows 2160 lines, but small narrows the box to 1920x1080, which 3840x2160 fills
         // exactly.
         EXPECT_EQ(d.video.width, 1920);
         EXPECT_EQ(d.video.height, 1080);
       }},
      {"bitrate cap", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4",
       [] {
         Request r = With(Chromium());
         // A 3000000 cap below the file's 6000000 forces a transcode sent at the cap plus 192000
         // copied audio.
         r.profile.maxBitrate = 3000000;
         return r;
       }(),
       Software(), {}, "transcode", {"bitrate 6000 kb/s exceeds the client's 3000 kb/s"},
       [](const Decision& d) { EXPECT_EQ(d.bitrate, 3000000 + 192000); }},
      {"1088 lines scale to 1080", Info({Video("h264", 1920, 1088)}, {Audio(1, "aac", 2, true)}), ".mp4",
       [] {
         Request r = With(Chromium());
         // Listing only vp9 makes h264 undecodable, so the 1088-line source is resized.
         r.profile.videoCodecs = {"vp9"};
         return r;
       }(),
       Software(), {}, "transcode", {"client cannot decode h264 video"},
       [](const Decision& d) {
         // 1920*1080/1088 is 1905, rounded down to the even 1904.
         EXPECT_EQ(d.video.width, 1904);
         EXPECT_EQ(d.video.height, 1080);
       }},
      {"interlaced source deinterlaces", Info({interlaced}, {Audio(1, "aac", 2, true)}), ".ts", With(Chromium()),
       Software(), {}, "transcode", {"client cannot decode mpeg2video video"},
       [](const Decision& d) {
         EXPECT_TRUE(d.video.Deinterlace);
         // 720x576 counts as 576 lines, the lowest band of 2000000, plus 192000 audio.
         EXPECT_EQ(d.bitrate, 2000000 + 192000);
       }},
      {"hevc10 hdr10 to a client without hevc10", Info({Video("hevc", 3840, 2160, 10, "hdr10")}, {Audio(1, "aac", 2, true)}),
       ".mp4", With(hdr10), hevc, {}, "transcode", {"client cannot decode hevc10 video"},
       [](const Decision& d) {
         // HEVC encoding is chosen since hevc is listed and an HEVC encoder exists, but without
         // hevc10 the HDR10 must be tone mapped.
         EXPECT_EQ(d.video.codec, "hevc");
         EXPECT_EQ(d.video.encoder, "hevc_vaapi");
         EXPECT_TRUE(d.video.toneMap);
         EXPECT_EQ(d.video.hdr, "hdr10");
       }},
      {"hdr10 to an sdr screen", Info({Video("h264", 1920, 1080, 10, "hdr10")}, {Audio(1, "aac", 2, true)}), ".mp4",
       With(Chromium()), Software(), {}, "transcode", {"the screen cannot show HDR10"},
       [](const Decision& d) { EXPECT_TRUE(d.video.toneMap); }},
      {"dolby vision 8.1 plays its hdr10 base layer", Info({DolbyVision(8, 1, "hvc1")}, {Audio(1, "aac", 2, true)}),
       ".mp4", With(dv), Software(), {}, "direct", {},
       [](const Decision& d) {
         // The hvc1 tag needs no remux, direct play never strips Dolby Vision, and dvProfile stays
         // 0 because the sent HDR is HDR10.
         EXPECT_EQ(d.video.hdr, "hdr10");
         EXPECT_FALSE(d.video.StripDV);
         EXPECT_EQ(d.video.dvProfile, 0);
       }},
      {"dolby vision 8.1 tagged dvh1 remuxes", Info({DolbyVision(8, 1, "dvh1")}, {Audio(1, "aac", 2, true)}), ".mp4",
       With(dv), Software(), {}, "remux", {"Dolby Vision 8 is sent as its HDR10 base layer, which needs a remux"},
       [](const Decision& d) { EXPECT_TRUE(d.video.StripDV); }},
      {"dolby vision 7 in mkv", Info({DolbyVision(7, 6, "")}, {Audio(1, "aac", 2, true)}), ".mkv", With(dv7),
       Software(), {}, "remux",
       {"client cannot play the mkv container", "Dolby Vision 7 is sent as its HDR10 base layer, which needs a remux"},
       [](const Decision& d) {
         // dovi7 is kept at first, but mkv bars direct play, so the HDR10 base layer is sent with
         // the Dolby Vision data stripped.
         EXPECT_EQ(d.video.hdr, "hdr10");
         EXPECT_TRUE(d.video.StripDV);
         EXPECT_FALSE(d.video.KeepDV);
         EXPECT_EQ(d.video.dvProfile, 0);
       }},
      {"dolby vision 5 without the dovi tone map", Info({DolbyVision(5, 0, "dvh1")}, {Audio(1, "aac", 2, true)}),
       ".mp4", With(dv), Software(), {}, "transcode",
       {"client cannot play Dolby Vision 5", "the server cannot convert Dolby Vision 5's colours, so they will be off"},
       [](const Decision& d) { EXPECT_TRUE(d.video.toneMap); }},
      {"pcm in mkv plays directly", Info({Video("h264")}, {Audio(1, "pcm_s16le", 2, true)}), ".mkv", With(pcm),
       Software(), {}, "direct", {}},
      {"pcm without mkv converts", Info({Video("h264")}, {Audio(1, "pcm_s16le", 2, true)}), ".mkv", With(pcm_no_mkv),
       Software(), {}, "audio",
       {"client cannot play the mkv container", "PCM audio is copied only in direct play of Matroska"}},
      {"sound settings without alimiter", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4", effects,
       no_limiter, {}, "direct", {"sound settings not applied: the server's ffmpeg has no alimiter filter"}},
      {"sound settings convert the audio", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4", effects,
       Software(), {}, "audio", {"dialogue boosted (medium)"},
       [](const Decision& d) {
         EXPECT_EQ(d.audio.effects.dialogue, "medium");
         EXPECT_EQ(d.audio.codec, "aac");
         EXPECT_EQ(d.audio.effectsFilter(),
                   "dialoguenhance=original=1:enhance=2:voice=8,pan=stereo|c0=0.4*c0+0.6*c2|c1=0.4*c1+0.6*c2,"
                   "alimiter=limit=-1dB:level=false");
       }},
      {"sound settings ignored on downloads", Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4", download,
       Software(), {}, "direct", {}},
      {"truehd 7.1 becomes flac", Info({Video("h264")}, {truehd}), ".mkv", With(flac), Software(), {}, "audio",
       // No container sentence: it arises only while video and audio are playable.
       {"client cannot decode truehd audio", "audio converted to FLAC 7.1, which keeps it lossless"},
       [](const Decision& d) {
         // FLAC keeps all 8 channels of the 7.1 source.
         EXPECT_EQ(d.audio.codec, "flac");
         EXPECT_EQ(d.audio.channels, 8);
       }},
  };

  // SCOPED_TRACE names the case in failures raised inside check.
  for (const auto& c : cases) {
    Decision d = Decide(c.info, c.ext, c.sidecars, c.req, c.caps);
    EXPECT_EQ(d.mode, c.mode) << c.name;
    EXPECT_EQ(d.reasons, c.reasons) << c.name;
    if (c.check) {
      SCOPED_TRACE(c.name);
      c.check(d);
    }
  }
}

TEST(DecisionTest, TranscodeSizeAndBitrate) {
  Profile none;
  // 1440x1080 already fits the 1920x1080 box and comes back unchanged.
  EXPECT_EQ(transcodeSize(1440, 1080, 1080, none), std::make_pair(1440, 1080));
  EXPECT_EQ(transcodeSize(1920, 1088, 1080, none), std::make_pair(1904, 1080));
  // A max_height of 0 means 1080, so 4K scales to 1920x1080.
  EXPECT_EQ(transcodeSize(3840, 2160, 0, none), std::make_pair(1920, 1080));
  // A zero width returns the input unchanged.
  EXPECT_EQ(transcodeSize(0, 1080, 1080, none), std::make_pair(0, 1080));
  EXPECT_EQ(transcodeBitrate(1280, 720), 4000000);
  // 1920x800 ranks by its width, as 1080 lines.
  EXPECT_EQ(transcodeBitrate(1920, 800), 8000000);
  EXPECT_EQ(DefaultAudioIndex({}), -1);
}

TEST(DecisionTest, SubtitleFormats) {
  Profile p = Chromium();
  // Upper-case "ASS" still matches, since profile lookups ignore ASCII case.
  p.subtitleFormats = {"ASS"};
  auto info = Info({Video("h264")}, {Audio(1, "aac", 2, true)},
                   {Sub(2, "ass"), Sub(3, "subrip"), Sub(4, "dvd_subtitle"), Sub(5, "mystery")});
  // Sidecars follow all embedded tracks as x0 and x1; the second is a forced SubRip.
  std::vector<Sidecar> sidecars = {{"/m/Movie.en.ass", "en", "ass", false}, {"/m/Movie.fr.srt", "fr", "subrip", true}};
  Decision d = Decide(info, ".mp4", sidecars, With(p), Software());
  ASSERT_EQ(d.subtitles.size(), 6u);
  V ids, formats;
  for (const auto& s : d.subtitles) {
    ids.push_back(s.id);
    formats.push_back(s.format);
  }
  EXPECT_EQ(ids, (V{"s2", "s3", "s4", "s5", "x0", "x1"}));
  // dvd_subtitle and the unknown codec are not text, so both become image.
  EXPECT_EQ(formats, (V{"ass", "webvtt", "image", "image", "ass", "webvtt"}));
  EXPECT_TRUE(d.subtitles[3].burnInOnly);
  EXPECT_TRUE(d.subtitles[5].forced);
  EXPECT_TRUE(d.subtitles[5].external);
  EXPECT_EQ(d.subtitles[5].source, "sidecar");
}

TEST(DecisionTest, HDRTypesSentEmptyDiffersFromAbsent) {
  auto info = Info({Video("hevc", 3840, 2160, 10, "hdr10")}, {Audio(1, "aac", 2, true)});
  Profile p = Chromium();
  p.videoCodecs = {"hevc10"};
  p.hdr = true;
  // The same request with no hdrTypes plays this HDR10 HEVC file directly, while an empty hdrTypes
  // list makes it transcode.
  auto absent = nlohmann::ordered_json::parse(R"({"profile":{"videoCodecs":["hevc10"],"containers":["mp4"],
      "audioCodecs":["aac"],"hdr":true}})");
  auto empty = absent;
  empty["profile"]["hdrTypes"] = nlohmann::ordered_json::array();
  Request a = ParseRequest(absent.dump()).value();
  Request e = ParseRequest(empty.dump()).value();
  EXPECT_FALSE(a.profile.hdrTypes);
  ASSERT_TRUE(e.profile.hdrTypes);
  EXPECT_EQ(Decide(info, ".mp4", {}, a, Software()).mode, "direct");
  EXPECT_EQ(Decide(info, ".mp4", {}, e, Software()).mode, "transcode");
  // A profile that is not an object fails to parse.
  EXPECT_FALSE(ParseRequest("{\"profile\": 5}"));
}

TEST(DecisionTest, EmptyListsAndServerOnlyFields) {
  Decision d = Decide(Info({Video("h264")}, {Audio(1, "aac", 2, true)}), ".mp4", {}, With(Chromium()), Software());
  // Sets server-side fields that must not appear in JSON output, checked by key below.
  d.video.KeepDV = d.video.StripDV = d.video.Deinterlace = true;
  d.audio.Bitrate = 1;
  d.audio.sourceLayout = "stereo";
  nlohmann::ordered_json j = d;
  // Empty lists serialize as [] rather than being left out.
  EXPECT_EQ(j["reasons"], nlohmann::ordered_json::array());
  EXPECT_EQ(j["subtitles"], nlohmann::ordered_json::array());
  EXPECT_EQ(j["segments"], nlohmann::ordered_json::array());
  std::string text = j.dump();
  for (const char* key : {"KeepDV", "StripDV", "Deinterlace", "Bitrate", "sourceLayout", "sourceChannels", "filters",
                          "Download", "Effects", "effects", "Caps"}) {
    EXPECT_EQ(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
  }
  AudioPlan loud;
  loud.effects.loudness = "high";
  // The empty dialogue field is omitted, leaving only loudness.
  EXPECT_EQ(nlohmann::ordered_json(loud)["effects"].dump(), R"({"loudness":"high"})");
}

// One full decision, with the fields the endpoints fill, against its golden JSON.
TEST(DecisionTest, GoldenJSON) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // With TZ fixed to UTC just above, time values in the output do not depend on the host.
  probe::VideoStream v = Video("hevc", 3840, 2160, 10, "hdr10");
  probe::AudioStream eng = Audio(1, "truehd", 8, true, "eng");
  eng.ChannelLayout = "7.1";
  eng.Title = "TrueHD 7.1";
  probe::AudioStream ger = Audio(2, "ac3", 6, false, "ger");
  auto info = Info({v}, {eng, ger}, {Sub(3, "subrip", "eng"), Sub(4, "hdmv_pgs_subtitle", "eng", true)});
  info.BitRate = 42000000;
  info.DurationMs = 7200000;
  Request req = With(Chromium());
  // s4 is the PGS track, so the decision burns it in and transcodes.
  req.subtitleId = "s4";
  req.startMs = 60000;
  req.Effects = {"", "high"};
  Capabilities caps = Software();
  // MaxHeight 1080 fits the 3840x2160 source to 1920x1080.
  caps.MaxHeight = 1080;
  std::vector<Sidecar> sidecars = {{"/films/Film.de.forced.srt", "de", "subrip", true}};

  Decision d = Decide(info, ".mkv", sidecars, req, caps);
  // Fields set after Decide are the ones the endpoints fill.
  d.playlist = "event";
  d.url = "/api/playback/0123456789abcdef/index.m3u8";
  d.playId = "fedcba9876543210";
  d.sessionId = "0123456789abcdef";
  d.resumeMs = 55000;
  d.autoQuality = AutoQuality{"1080", "measured 12.0 Mbps", 0};
  d.subtitleId = "s4";
  d.segments = {Segment{7, "intro", 30000, 95000, false, "fingerprint", 0.8},
                Segment{0, "credits", 6900000, 0, true, "chapter", 1}};
  // Credits, watched and up-next times derive from the segments and duration.
  auto [credits, story] = CreditsAndStoryEnd(d.segments, d.durationMs);
  d.creditsMs = credits;
  d.watchedAtMs = WatchedAt(d.segments, d.durationMs);
  d.upNextMs = UpNextAt(credits, story, d.durationMs);
  d.trickplay = Trickplay{10000, 320, 180, 10, 10, 720, 8, "/api/files/5/trickplay/3/{sheet}.jpg"};
  d.mediaToken = MediaToken{"m1.abc", core::TimePoint(std::chrono::seconds(1800000000)), "access_token"};

  std::string got = nlohmann::ordered_json(d).dump(2) + "\n";
  // PELLUCINE_SOURCE_DIR, when set, locates the golden file; otherwise it is looked up beside this
  // source file.
  const char* root = std::getenv("PELLUCINE_SOURCE_DIR");
  std::string path = root ? std::string(root) + "/server/internal/playback/testdata/decision_golden.json"
                          : (std::filesystem::path(__FILE__).parent_path() / "testdata/decision_golden.json").string();
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  // The whole output is printed on mismatch so it can be compared with the golden file by hand.
  EXPECT_EQ(got, want.str()) << "golden file " << path << " differs; got:\n" << got;
}

}  // namespace
}  // namespace pellucine::playback
