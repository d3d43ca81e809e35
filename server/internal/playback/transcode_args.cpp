/*
 * Builds the FFmpeg argument list for one playback run and parses FFmpeg's progress output.
 * Manager::args first derives flags from the plan and capabilities: copy or encode, GPU filter
 * chain, kind of burn-in, frame pacing and 10-bit. It then appends global options, inputs, video,
 * audio and HLS output in that order, because FFmpeg applies options to the next input or output
 * named. progressWriter splits piped output into lines and updates the session's speed and output
 * time. escapeFilterPath quotes paths for the subtitles filter.
 */
#include "playback/transcode_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/text.h"
#include "ffexec/cmd.h"
#include "playback/audio.h"
#include "playback/encoders.h"
#include "playback/manager.h"
#include "playback/pipelines.h"

namespace pellucine::playback {

namespace {

using Args = std::vector<std::string>;

// A progress line that never ends is dropped rather than kept growing.
constexpr size_t kMaxProgressLine = 64 * 1024;

void Append(Args& to, const Args& more) { to.insert(to.end(), more.begin(), more.end()); }

std::string Joined(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

// Microseconds as seconds with six decimals, without going through floating
// point: 12500000 -> "12.500000".
std::string SecondsUs(int64_t us) {
  const char* sign = us < 0 ? "-" : "";
  // Negating us + 1 before adding 1 avoids overflow at the most negative value; -1500000 gives
  // "-1.500000".
  uint64_t abs = us < 0 ? static_cast<uint64_t>(-(us + 1)) + 1 : static_cast<uint64_t>(us);
  return fmt::format("{}{}.{:06d}", sign, abs / 1000000, abs % 1000000);
}

// The frame rate in its shortest decimal form: 25 -> "25", 23.976 -> "23.976".
// {fmt} without the "L" flag never consults the process locale.
std::string ShortestNumber(double v) { return fmt::format("{}", v); }

}  // namespace

std::string escapeFilterPath(std::string_view path) {
  std::string escaped;
  for (char c : path) {
    // The path is escaped twice: backslashes for the filter's own option parsing, then single
    // quotes for the graph. A quote becomes \' and then each ' is closed and reopened as '\'' . So
    // "a:b" ends up as "'a\:b'".
    if (c == '\\' || c == ':' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') escaped += '\\';
    escaped += c;
  }
  std::string quoted = "'";
  for (char c : escaped) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

core::Status progressWriter::Write(std::string_view piece) {
  partial.append(piece);
  size_t start = 0;
  // Each complete line is handled, and the bytes after the last newline stay in partial for the
  // next Write.
  for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n', start)) {
    line(core::Trim(std::string_view(partial).substr(start, nl - start)));
    start = nl + 1;
  }
  partial.erase(0, start);
  // An unterminated remainder longer than 64 KiB is discarded, so its following bytes start a
  // fresh line.
  if (partial.size() > kMaxProgressLine) partial.clear();
  return {};
}

void progressWriter::line(std::string_view text) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = text.substr(0, eq);
  std::string_view value = text.substr(eq + 1);
  if (key == "speed") {
    value = core::Trim(value);
    // "1.5x" parses as 1.5; a value such as "N/A" fails from_chars and the speed is left
    // unchanged.
    if (!value.empty() && value.back() == 'x') value.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) s.setSpeed(v);
  } else if (key == "out_time_us") {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // Microseconds are stored as milliseconds: 12500000 becomes 12500. Negative or partly numeric
    // values are ignored.
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty() && v >= 0) {
      s.outMs.store(v / 1000);
      s.progressSeen.store(true);
    }
  }
}

std::vector<std::string> Manager::args(const std::string& dir, const SessionPlan& job) const {
  const Capabilities caps = capsFor(job);
  const VideoPlan& v = job.Video;
  const std::string encoder = encoderFor(job);
  const std::string backend = hwaccelOf(encoder);
  std::optional<int64_t> device;
  // A device index is passed only when the encoder's backend is the host's configured hardware
  // acceleration.
  if (backend == caps.HWAccel) device = caps.Device;
  const std::optional<pipeline> pipe = pipelineOn(backend, device);

  const bool vod = job.VOD != nullptr;
  const bool encoded = !v.copy;
  const bool growing = static_cast<bool>(job.Growing);
  const bool dovi_to_sdr = encoded && v.toneMap && v.hdr == "dolbyvision";
  // The GPU filter chain requires the following: no deinterlacing, no Dolby Vision to SDR, and
  // tone mapping the GPU can do if tone mapping is needed. A height-only limit further needs a
  // pipeline that accepts a size expression.
  const bool gpu = encoded && !v.Deinterlace && backend == caps.HWAccel && pipe && caps.GPUFilters &&
                   !dovi_to_sdr && (!v.toneMap || caps.gpuToneMap) &&
                   (pipe->sizeExpr || v.width > 0 || v.height <= 0);
  const bool picture = encoded && job.BurnIn >= 0 && job.BurnInImage && caps.Overlay;
  const bool text_in_file = encoded && job.BurnIn >= 0 && !job.BurnInImage && job.BurnInFile.empty() && caps.LibASS;
  const bool text_file = encoded && !job.BurnInFile.empty() && caps.LibASS;
  const bool burn_in = picture || text_in_file || text_file;
  // Frame pacing needs a VOD run with a shared key, a reserved slot and a known frame rate.
  const bool pacing = vod && !job.sharedKey.empty() && job.ReserveSlot && job.VOD->FrameRate > 0;
  const bool ten_bit = keepsHDR(v);
  // Segments are 6 s for VOD and 4 s otherwise; this sets the keyframe spacing below.
  const int segment = vod ? 6 : 4;
  // Picture burn-in reads the file a second time only when a start offset or timing shift must
  // apply to the subtitle stream alone.
  const bool second_input = picture && (job.StartMs > 0 || job.BurnInTimingMs != 0);

  // Progress goes to stdout every 2 seconds as key=value lines, which progressWriter parses.
  Args a = {"-y", "-progress", "pipe:1", "-stats_period", "2"};
  if (encoded && !gpu) Append(a, EncoderDeviceArgs(encoder, device).first);
  if (gpu) {
    Append(a, pipe->decode);
    Append(a, pipe->devices);
  }
  // Decoding through VideoToolbox exists only where the host has it.
  if (encoded && !gpu && backend == "videotoolbox" && runningOS() == "darwin") Append(a, {"-hwaccel", "videotoolbox"});
  if (job.StartMs > 0 && (vod || !growing)) Append(a, {"-ss", ffexec::Seconds(job.StartMs)});
  if (vod) Append(a, {"-copyts", "-start_at_zero"});
  if (growing) {
    Append(a, {"-fflags", "+genpts+discardcorrupt", "-f", "mpegts", "-i", "pipe:0"});
    // A growing input skips relative to where the piped data begins: StartMs 90000 with
    // growingInputStartMs 60000 gives a 30-second skip.
    if (int64_t skip = job.StartMs - job.growingInputStartMs; skip > 0) Append(a, {"-ss", ffexec::Seconds(skip)});
  } else {
    Append(a, {"-i", ffexec::PathArg(job.Path)});
  }
  if (second_input) {
    const int64_t t = job.BurnInTimingMs;
    // The second input seeks to 30 s before the shifted start, but not below 0. With StartMs
    // 100000 and t 2000, s is 68000 and -itsoffset is 2000+68000-100000, that is -30 s.
    const int64_t s = std::max<int64_t>(job.StartMs - t - 30000, 0);
    if (!vod) {
      Append(a, {"-noaccurate_seek", "-ss", ffexec::Seconds(s), "-itsoffset", ffexec::Seconds(t + s - job.StartMs)});
    } else if (t != 0) {
      if (s > 0) Append(a, {"-ss", ffexec::Seconds(s)});
      Append(a, {"-itsoffset", ffexec::Seconds(t)});
    } else {
      Append(a, {"-ss", ffexec::Seconds(s)});
    }
    Append(a, {"-i", ffexec::PathArg(job.Path)});
  }

  // Video.
  if (v.copy) {
    Append(a, {"-map", "0:v:0", "-c:v", "copy"});
    if (v.KeepDV) {
      // Kept Dolby Vision profile 5 is tagged dvh1 and other profiles hvc1; "-strict unofficial"
      // lets the muxer write it.
      Append(a, {"-tag:v", v.dvProfile == 5 ? "dvh1" : "hvc1", "-strict", "unofficial"});
    } else if (v.StripDV) {
      if (v.codec == "hevc") Append(a, {"-tag:v", "hvc1"});
      // The stripping bitstream filter is added only when this FFmpeg has it.
      if (caps.doviStrip) Append(a, {"-bsf:v", "dovi_rpu=strip=1"});
    } else if (v.codec == "hevc") {
      Append(a, {"-tag:v", "hvc1"});
    }
  } else {
    Args filters;
    if (gpu) {
      filters = gpuChain(burn_in, *pipe, v);
    } else {
      if (v.Deinterlace) filters.push_back("bwdif=mode=send_field:parity=auto:deint=interlaced");
      const bool dovi_map = dovi_to_sdr && caps.DoviToneMap;
      if (dovi_map) {
        // When tonemapx handles Dolby Vision, the zscale tone mapping below is skipped.
        filters.push_back("tonemapx=tonemap=bt2390:desat=0:peak=100:t=bt709:m=bt709:p=bt709:format=yuv420p");
      }
      if (v.width >= 1 && v.height >= 1) {
        filters.push_back(fmt::format("scale={}:{}", v.width, v.height));
      } else if (v.height > 0) {
        // "-2" keeps the aspect with an even width, and min(ih, h) never scales up: a 720-line
        // source with height 1080 stays at 720.
        filters.push_back(fmt::format("scale=-2:'min(ih,{})'", v.height));
      }
      if (v.toneMap && caps.zscale && !dovi_map) {
        // Without tonemapx, Dolby Vision is first labelled BT.2020 PQ so that the generic tone-map
        // filters read its colours.
        if (dovi_to_sdr) filters.push_back("setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc");
        Append(filters, ToneMapFilters());
      }
      filters.push_back(ten_bit ? "format=p010le" : "format=yuv420p");
    }
    if (pacing) {
      // The fps filter resamples to the source rate from StartMs, which is why the output later
      // uses passthrough timing.
      filters.push_back("fps=" + ShortestNumber(job.VOD->FrameRate) + ":start_time=" + ffexec::Seconds(job.StartMs));
    }
    if (text_in_file) filters.push_back(fmt::format("subtitles={}:si={}", escapeFilterPath(job.Path), job.BurnInSub));
    if (text_file) filters.push_back("subtitles=" + escapeFilterPath(job.BurnInFile));
    // An upload filter is added after CPU filtering, and also after a GPU chain when burn-in is
    // involved; an encoder that needs none gives an empty string.
    const std::string upload = (!gpu || burn_in) ? EncoderUploadFilter(encoder, device, ten_bit) : "";
    if (picture) {
      // The overlay takes subtitle stream BurnIn from input 1 when the file was opened twice, else
      // from input 0: for example "[0:v:0]scale=1280:720,format=yuv420p[v];[v][1:3]overlay[out]".
      std::string graph =
          fmt::format("[0:v:0]{}[v];[v][{}:{}]overlay", core::Join(filters, ","), second_input ? 1 : 0, job.BurnIn);
      if (!upload.empty()) graph += "," + upload;
      graph += "[out]";
      Append(a, {"-filter_complex", graph, "-map", "[out]"});
    } else {
      if (!upload.empty()) filters.push_back(upload);
      Append(a, {"-map", "0:v:0", "-vf", core::Join(filters, ",")});
    }
    Append(a, {"-c:v", encoder});
    Append(a, EncoderDeviceArgs(encoder, device).second);
    // The encoder gets the larger of the plan's height and width*9/16, so a 1920-wide plan with no
    // height counts as 1080.
    const int height = std::max<int>(v.height, static_cast<int>(static_cast<int64_t>(v.width) * 9 / 16));
    Append(a, encoderArgs(encoder, job.MaxBitrate, height, ten_bit));
    // The GOP is 30 frames per second of segment, so 180 for VOD and 120 otherwise. Keyframes are
    // also forced at every multiple of the segment length, so that cuts land on segment
    // boundaries.
    const std::string gop = std::to_string(30 * segment);
    Append(a, {"-g", gop, "-keyint_min", gop, "-sc_threshold", "0", "-force_key_frames",
               fmt::format("expr:gte(t,n_forced*{})", segment)});
    if (pacing) {
      Append(a, {"-fps_mode", "passthrough"});
    } else if (vod && job.StartMs == 0) {
      Append(a, {"-vsync", "cfr"});
    }
  }

  // Audio. A plan without a codec means the file has no audio stream to map:
  // "0:<index>" would then name the video a second time.
  if (!job.Audio.codec.empty()) {
    // The audio index is a stream index across the whole file, not an index among audio streams.
    Append(a, {"-map", "0:" + std::to_string(job.Audio.index)});
    if (job.Audio.copy) {
      Append(a, {"-c:a", "copy"});
      // FFmpeg 5.1 refuses FLAC in MP4 without "-strict -2", and AAC in ADTS
      // framing (MPEG-TS sources, recordings) without the bitstream filter,
      // which passes other AAC through unchanged.
      Append(a, mp4AudioStrictArgs(job.Audio.codec));
      if (job.Audio.codec == "aac") Append(a, {"-bsf:a", "aac_adtstoasc"});
    } else {
      Append(a, audioEncodeArgs(job.Audio));
    }
  }
  // Subtitle streams are left out of the output.
  a.push_back("-sn");

  // HLS output.
  if (vod) {
    // Run 3, for example, writes r3-init.mp4, r3-00000.m4s onward and r3.m3u8. With an hls_time of
    // 0.001, each forced keyframe starts a new segment.
    const std::string p = "r" + std::to_string(job.run);
    Append(a, {"-avoid_negative_ts", "disabled", "-f", "hls", "-hls_time", "0.001", "-hls_playlist_type", "event",
               "-hls_list_size", "0", "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", p + "-init.mp4",
               "-hls_segment_filename", Joined(dir, p + "-%05d.m4s"), "-hls_flags", "independent_segments+temp_file",
               "-start_number", "0", Joined(dir, p + ".m3u8")});
  } else {
    // An exact run length in microseconds takes precedence over the chunk length; with neither
    // set, no -t is added.
    if (job.eventRunUs > 0) {
      Append(a, {"-t", SecondsUs(job.eventRunUs)});
    } else if (job.eventChunk > core::Duration::zero()) {
      Append(a, {"-t", ffexec::Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(job.eventChunk).count())});
    }
    // A run of a windowed session appends to the playlist the previous runs
    // left and leaves it open for the next.
    const char* flags = job.eventChunk > core::Duration::zero()
                            ? "independent_segments+temp_file+append_list+omit_endlist"
                            : "independent_segments+temp_file";
    Append(a, {"-f", "hls", "-hls_time", "4", "-hls_playlist_type", "event", "-hls_list_size", "0",
               "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename",
               Joined(dir, "seg%05d.m4s"), "-hls_flags", flags, "-start_number", "0", Joined(dir, "index.m3u8")});
  }
  // The list is handed to ffexec::FFmpegArgs for the final command line.
  return ffexec::FFmpegArgs(std::move(a));
}

}  // namespace pellucine::playback
