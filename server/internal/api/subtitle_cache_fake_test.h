// A subtitle conversion cache for tests: every call is recorded, and every
// answer names the call (or fails with the error set in fail).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/subtitle_cache.h"

namespace pellucine::api {

// Embedded, Sidecar and Downloaded all go through Answer. Shifted records its own call and answers
// a cache path, /cache/<name>.shifted, instead of a document.
class FakeCache : public playback::Subtitles {
 public:
  core::Result<std::string> Embedded(const core::Context&, int64_t file_id, const std::string&, int index,
                                     const std::string& format) override {
    return Answer("embedded " + std::to_string(file_id) + " " + std::to_string(index) + " " + format);
  }
  core::Result<std::string> Sidecar(const core::Context&, int64_t, int64_t n, const std::string& format,
                                    const playback::Sidecar& s) override {
    // Only the sidecar's file name is recorded, so the call reads the same wherever the test's
    // files lie.
    return Answer("sidecar " + std::to_string(n) + " " + format + " " + std::filesystem::path(s.Path).filename().string());
  }
  core::Result<std::string> Downloaded(const core::Context&, int64_t id, const std::string& path,
                                       const std::string& format) override {
    return Answer("downloaded " + std::to_string(id) + " " + path + " " + format);
  }
  core::Result<std::string> Shifted(const std::string& name, const std::string& text, const std::string& format,
                                    int64_t offset_ms) override {
    std::lock_guard l(mu);
    // The text comes last in the record, after the offset.
    calls.push_back("shifted " + name + " " + format + " " + std::to_string(offset_ms) + " " + text);
    if (fail) return core::Fail(*fail);
    return "/cache/" + name + ".shifted";
  }
  // Keeps only the latest file and jobs. This call is never recorded in calls, and fail does not
  // affect it.
  void Prepare(int64_t file_id, const std::string&, const std::vector<playback::SubtitleJob>& jobs) override {
    std::lock_guard l(mu);
    prepared_for = file_id;
    prepared = jobs;
  }
  // A call is recorded even when it fails. For example, "embedded 7 2 webvtt" answers
  // "WEBVTT\n\nembedded 7 2 webvtt\n".
  core::Result<std::string> Answer(std::string call) {
    std::lock_guard l(mu);
    calls.push_back(call);
    if (fail) return core::Fail(*fail);
    return "WEBVTT\n\n" + call + "\n";
  }
  std::mutex mu;
  std::vector<std::string> calls;
  std::optional<core::Error> fail;
  int64_t prepared_for = 0;
  std::vector<playback::SubtitleJob> prepared;
};

}  // namespace pellucine::api
