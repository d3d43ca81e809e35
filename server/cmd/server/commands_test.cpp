/*
 * Drives the subcommands through Run with a Captured pair of string buffers, and checks both the
 * exact text they write and the error messages they return. The tests cover version and unknown
 * names, the OpenAPI document and its version argument, and the events the stream names. They also
 * cover the gpu-adapters arguments and scanner, probe-transcoder's flags, checks, report and
 * usage, and which listen hosts count as loopback. Most tests are tables of cases run in a loop,
 * with each failure labelled by its arguments.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace pellucine::cmd {
namespace {

// Collects everything a subcommand writes: io() hands out writers that append to out and err
// through this, so a Captured must outlive every call made with its IO.
struct Captured {
  std::string out, err;
  IO io() {
    return IO{[this](std::string_view s) { out += s; }, [this](std::string_view s) { err += s; }};
  }
};

// Names are matched exactly, so "Serve" and "help" are unknown, and an empty name is refused too,
// which is not the same as giving no argument. One Captured serves every call here, and only the
// version output is compared.
TEST(RunTest, VersionAndUnknownCommands) {
  Captured c;
  ASSERT_TRUE(cmd::Run({"version"}, c.io()));
  EXPECT_EQ(c.out, "v2.5.1\n");
  for (std::string name : {"help", "Serve", ""}) {
    auto r = cmd::Run({name}, c.io());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "unknown command \"" + name +
                                       "\" (expected serve, backup, openapi, probe-transcoder, gpu-adapters or version)");
  }
}

// Only "-3.0" as the first argument picks the 3.0 document; any other
// argument, a later "-3.0" included, is ignored and gives 3.1.
TEST(OpenAPITest, Arguments) {
  // args are the arguments after the command name; version is the expected "openapi" field of the
  // printed document.
  struct Case {
    std::vector<std::string> args;
    std::string version;
  } cases[] = {
      {{}, "3.1.0"},
      {{"-3.0"}, "3.0.3"},
      {{"-3.0", "extra"}, "3.0.3"},
      {{"-3.1"}, "3.1.0"},
      {{"--3.0"}, "3.1.0"},
      {{"3.0"}, "3.1.0"},
      {{"-3.0 "}, "3.1.0"},
      {{"yaml"}, "3.1.0"},
      {{""}, "3.1.0"},
      {{"-3.1", "-3.0"}, "3.1.0"},
  };
  // A fresh Captured for each case, so one case's output cannot run into the next one's checks.
  for (const auto& c : cases) {
    Captured cap;
    std::vector<std::string> args = {"openapi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Brackets around each argument make an empty argument or a trailing space visible in a
    // failure, for instance "[-3.0 ]".
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    auto r = cmd::Run(args, cap.io());
    ASSERT_TRUE(r) << label << ": " << r.error().message();
    EXPECT_EQ(cap.err, "") << label;
    // The output must be one JSON document ending in a single newline, which the parse below then
    // reads as a whole.
    ASSERT_TRUE(cap.out.ends_with("}\n")) << label;
    auto doc = nlohmann::json::parse(cap.out);
    EXPECT_EQ(doc["openapi"], c.version) << label;
    EXPECT_EQ(doc["info"]["version"], "v2.5.1") << label;
    EXPECT_TRUE(doc["paths"].contains("/api/health")) << label;
    // Indented by two spaces.
    EXPECT_TRUE(cap.out.starts_with("{\n  \"")) << label;
  }
}

// The event stream's operation lists every event it sends with its payload's
// record, so generated clients name them.
TEST(OpenAPITest, EventStreamNamesItsEvents) {
  // Maps each event name to the component its data refers to. The comparison at the end needs
  // exact equality, so an event added to or dropped from the stream without a change here fails
  // the test.
  const std::map<std::string, std::string> table = {
      {"scan.started", "ScanStarted"},
      {"scan.progress", "ScanProgress"},
      {"scan.finished", "ScanFinished"},
      {"scan.failed", "ScanFailed"},
      {"library.changed", "LibraryChanged"},
      {"match.started", "MatchStarted"},
      {"match.progress", "MatchProgress"},
      {"match.finished", "MatchFinished"},
      {"ping", "Ping"},
      {"activity.started", "ActivityStarted"},
      {"activity.updated", "ActivityUpdated"},
      {"activity.stopped", "ActivityStopped"},
      {"watch.changed", "WatchChanged"},
      {"plex.changed", "PlexChanged"},
      {"plex.history.changed", "PlexHistoryChanged"},
      {"requests.changed", "RequestsChanged"},
      {"problems.changed", "ProblemsChanged"},
      {"trickplay.ready", "TrickplayReady"},
      {"live.favourites.changed", "LiveTVGuideFavouritesChanged"},
      {"live.reminders.changed", "LiveTVGuideRemindersChanged"},
      {"live.recordings.changed", "LiveTVChanged"},
      {"rows.changed", "RowsChanged"},
      {"lists.changed", "ListsChanged"},
      {"follows.changed", "FollowsChanged"},
  };
  // Both document versions, with the empty string standing for no version argument.
  for (std::string version : {"", "-3.0"}) {
    SCOPED_TRACE(version);
    Captured cap;
    std::vector<std::string> args = {"openapi"};
    if (!version.empty()) args.push_back(version);
    ASSERT_TRUE(cmd::Run(args, cap.io()));
    auto doc = nlohmann::json::parse(cap.out);
    const auto& schema = doc["paths"]["/api/events"]["get"]["responses"]["200"]["content"]["text/event-stream"]["schema"];
    ASSERT_EQ(schema["type"], "array") << schema;
    std::map<std::string, std::string> got;
    for (const auto& m : schema["items"]["oneOf"]) {
      const auto& event = m["properties"]["event"];
      // The name is read from "const" or, when that is missing, from the first "enum" entry, so
      // the same loop reads both versions.
      std::string name = event.contains("const") ? event["const"].get<std::string>() : event["enum"][0].get<std::string>();
      std::string ref = m["properties"]["data"].value("$ref", "");
      // The component is the text after the last '/' of the $ref. With no $ref, rfind gives npos,
      // npos + 1 wraps to 0, and the empty string is then looked up in the schemas.
      std::string component = ref.substr(ref.rfind('/') + 1);
      got[name] = component;
      EXPECT_TRUE(doc["components"]["schemas"].contains(component)) << name << " -> " << ref;
      EXPECT_EQ(m["required"], nlohmann::json({"event", "data"})) << name;
    }
    EXPECT_EQ(got, table);
    // Beyond the event-to-record mapping, spot-checks the fields of two payload records.
    const auto& finished = doc["components"]["schemas"]["ScanFinished"]["properties"];
    for (const char* key : {"libraryId", "added", "updated", "unchanged", "reparsed", "missing", "skipped", "failed",
                            "restored", "partial", "durationMs"})
      EXPECT_TRUE(finished.contains(key)) << key;
    EXPECT_TRUE(doc["components"]["schemas"]["Ping"]["properties"].contains("time"));
  }
}

// The expected texts are this platform's: an unsupported, empty inventory as indented JSON, and a
// compact error object for each native namespace. Anything other than exactly "--native" plus one
// known namespace is refused with the same message.
TEST(GpuAdaptersTest, Arguments) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // empty: success
  } cases[] = {
      {{"gpu-adapters"}, "{\n  \"supported\": false,\n  \"adapters\": [],\n  \"diagnostics\": []\n}\n", ""},
      {{"gpu-adapters", "--native", "cuda"},
       "{\"adapters\":[],\"error\":\"native adapter inventory is supported on Windows only\"}\n", ""},
      {{"gpu-adapters", "--native", "directx"},
       "{\"adapters\":[],\"error\":\"native adapter inventory is supported on Windows only\"}\n", ""},
      {{"gpu-adapters", "--native", "vulkan"}, "", "unknown adapter namespace"},
      {{"gpu-adapters", "--native"}, "", "gpu-adapters takes no flags"},
      {{"gpu-adapters", "--native", "cuda", "extra"}, "", "gpu-adapters takes no flags"},
      {{"gpu-adapters", "-native", "cuda"}, "", "gpu-adapters takes no flags"},
      {{"gpu-adapters", "--json"}, "", "gpu-adapters takes no flags"},
  };
  // cap.out is compared in every case, so a failing case must also write nothing.
  for (const auto& c : cases) {
    Captured cap;
    auto r = cmd::Run(c.args, cap.io());
    std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    if (c.err.empty()) {
      ASSERT_TRUE(r) << label << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error().message(), c.err) << label;
    }
    EXPECT_EQ(cap.out, c.out) << label;
  }
}

// Calls GpuAdaptersCommand directly with a scanner reporting one supported cuda adapter, so the
// output does not depend on this machine's hardware.
TEST(GpuAdaptersTest, UsesAScannerWhenOneExists) {
  std::string out;
  hwdevice::Scanner scanner = [](const core::Context&) {
    hwdevice::Inventory inv;
    inv.Supported = true;
    inv.Adapters.push_back({"cuda", 0, "GPU", 0});
    return inv;
  };
  // A cancelable context, so the second call below can run after cancel has ended it.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  ASSERT_TRUE(GpuAdaptersCommand(ctx, {}, [&](std::string_view s) { out += s; }, scanner));
  EXPECT_NE(out.find("\"supported\": true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"name\": \"GPU\""), std::string::npos) << out;

  // A signal that arrived meanwhile ends the command with the context's error,
  // after the inventory has been written.
  cancel();
  out.clear();
  auto r = GpuAdaptersCommand(ctx, {}, [&](std::string_view s) { out += s; }, scanner);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "context canceled");
  EXPECT_FALSE(out.empty());
}

// Every case fails before any probing, and out stays empty. "--" ends the flags, so what follows
// it is left over and refused. "-device x" is a parse error, while a twenty-digit number is out of
// range for int64. "---hwaccel=auto" leaves a name starting with '-'.
TEST(ProbeTranscoderTest, FlagsAndChecks) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: success
  } cases[] = {
      {{"-ffmpeg", ""}, "FFmpeg path must not be empty"},
      {{"-ffmpeg="}, "FFmpeg path must not be empty"},
      {{"-hwaccel", "auto", "now"}, "probe-transcoder takes flags only"},
      {{"--", "-hwaccel", "vaapi"}, "probe-transcoder takes flags only"},
      {{"-hwaccel", "cuda"}, "unknown hardware backend \"cuda\""},
      {{"-hwaccel=Auto"}, "unknown hardware backend \"Auto\""},
      {{"-hwaccel", ""}, "unknown hardware backend \"\""},
      {{"-hwaccel", "videotoolbox", "-device", "0"},
       "an explicit adapter requires nvenc, qsv, vaapi or amf; choose a hardware backend before its device"},
      {{"-hwaccel", "amf", "-device", "1"}, "explicit amf adapter indices are supported on Windows only"},
      {{"-hwaccel", "nvenc", "-device", "-2"},
       "hardware device must be -1 (default) or a nonnegative adapter index"},
      {{"-device", "x"}, "invalid value \"x\" for flag -device: parse error"},
      {{"-device", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -device: value out of range"},
      {{"-hwaccel"}, "flag needs an argument: -hwaccel"},
      {{"-verbose"}, "flag provided but not defined: -verbose"},
      {{"---hwaccel=auto"}, "bad flag syntax: ---hwaccel=auto"},
  };
  for (const auto& c : cases) {
    Captured cap;
    std::vector<std::string> args = {"probe-transcoder"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cmd::Run(args, cap.io());
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error().message(), c.err) << label;
    EXPECT_EQ(cap.out, "") << label;  // nothing pretends to be a report
  }
}

// The real FFmpeg of this machine (no GPU): a report, and success because
// libx264 works in software.
TEST(ProbeTranscoderTest, ReportsTheDetection) {
  // keys are the report's top-level keys in order. requestedDevice appears only when -device is
  // given, and both lists leave out hardwareAdapters.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  } cases[] = {
      {{"-hwaccel", "software"}, {"version", "platform", "preference", "capabilities", "diagnostics"}},
      {{"-hwaccel", "vaapi", "-device", "0"},
       {"version", "platform", "preference", "requestedDevice", "capabilities", "diagnostics"}},
  };
  for (const auto& c : cases) {
    Captured cap;
    std::vector<std::string> args = {"probe-transcoder"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cmd::Run(args, cap.io());
    ASSERT_TRUE(r) << r.error().message();
    // ordered_json keeps the keys in the order the report wrote them, so the exact key sequence
    // can be compared.
    auto report = nlohmann::ordered_json::parse(cap.out);
    std::vector<std::string> keys;
    for (auto& [k, v] : report.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(report["platform"], "linux/amd64");
    // args[1] is the value given to -hwaccel, which the report echoes as its preference.
    EXPECT_EQ(report["preference"], c.args[1]);
    EXPECT_EQ(report["capabilities"]["encoder"], "libx264");
    EXPECT_EQ(report["capabilities"]["hwaccel"], "software");
    EXPECT_TRUE(report["diagnostics"].is_array());
  }
}

// -h, -help and --help each print the usage to err and succeed. An undefined flag instead prints
// its error line, then the same usage, and fails.
TEST(ProbeTranscoderTest, HelpPrintsUsage) {
  for (std::string flag : {"-h", "-help", "--help"}) {
    Captured cap;
    auto r = cmd::Run({"probe-transcoder", flag}, cap.io());
    ASSERT_TRUE(r) << flag;
    EXPECT_TRUE(cap.err.starts_with("Usage of probe-transcoder:\n")) << cap.err;
    EXPECT_NE(cap.err.find("  -hwaccel string\n    \tauto, software, videotoolbox, nvenc, qsv, vaapi or amf "
                           "(default \"auto\")\n"),
              std::string::npos)
        << cap.err;
    EXPECT_NE(cap.err.find("-1 uses its default (default -1)"), std::string::npos) << cap.err;
  }
  Captured cap;
  ASSERT_FALSE(cmd::Run({"probe-transcoder", "-nope"}, cap.io()));
  EXPECT_TRUE(cap.err.starts_with("flag provided but not defined: -nope\nUsage of probe-transcoder:\n")) << cap.err;
}

TEST(LoopbackOnlyTest, Hosts) {
  for (std::string h : {"localhost", "127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(LoopbackOnly(h)) << h;
  for (std::string h : {"", "0.0.0.0", "::", "192.168.1.10", "LOCALHOST", "example.com"}) {
    EXPECT_FALSE(LoopbackOnly(h)) << h;
  }
}

}  // namespace
}  // namespace pellucine::cmd
