/*
 * Builds the FFmpeg arguments and filter chains for hardware video work. A fixed table maps each
 * backend name to its decode flags, its device-open flags, an upload filter, whether it takes a
 * size expression, and a function that emits its scale and tone-map filters. pipelineOnOS copies a
 * table entry and rewrites its device definition for an adapter and operating system. gpuChain
 * then joins the upload, the device filters and an optional download into one chain. The encoder
 * helpers call pipelineOnOS, so an encoder gets the same device definition.
 */
#include "playback/pipelines.h"

#include <sys/stat.h>

#include <map>

#include "core/text.h"
#include "playback/encoders.h"

namespace pellucine::playback {

namespace {

using Strings = std::vector<std::string>;
using Result = std::pair<Strings, std::string>;

const std::map<std::string, pipeline, std::less<>>& gpuPipelines() {
  // Built once on first call and only read after that. The std::less<> comparator lets find take a
  // string_view without building a std::string.
  static const std::map<std::string, pipeline, std::less<>> table = {
      {"videotoolbox",
       {{"-hwaccel", "videotoolbox", "-hwaccel_output_format", "videotoolbox_vld"},
        {"-init_hw_device", "videotoolbox=vt", "-filter_hw_device", "vt"},
        "format=nv12|p010le|videotoolbox_vld,hwupload",
        true,
        [](const VideoPlan& v, bool t, const std::string&) -> Result {
          Strings opts = sizeOptions(true, v);
          // Tone mapping here only asks scale_vt for BT.709 matrix, primaries and transfer. No
          // separate tone-map filter is added.
          if (t) {
            opts.push_back("color_matrix=bt709");
            opts.push_back("color_primaries=bt709");
            opts.push_back("color_transfer=bt709");
          }
          // The requested format f is ignored: frames leave as nv12 up to 8 bits of depth and as
          // p010le from 9 bits.
          std::string out = v.bitDepth < 9 ? "nv12" : "p010le";
          if (opts.empty()) return {{}, out};
          return {{"scale_vt=" + core::Join(opts, ":")}, out};
        }}},
      {"nvenc",
       {{"-hwaccel", "cuda", "-hwaccel_device", "cu", "-hwaccel_output_format", "cuda"},
        {"-init_hw_device", "cuda=cu", "-filter_hw_device", "cu"},
        "format=nv12|p010le|cuda,hwupload",
        true,
        [](const VideoPlan& v, bool t, const std::string& f) -> Result {
          Strings s = sizeOptions(true, v);
          // When tone mapping, scale_cuda appears only if a size is wanted, and tonemap_cuda
          // writes format f. Otherwise scale_cuda always runs, even without a size, to convert to
          // f.
          if (t) {
            Strings out;
            if (!s.empty()) out.push_back("scale_cuda=" + core::Join(s, ":"));
            out.push_back("tonemap_cuda=" + toneMapOptions(f));
            return {out, f};
          }
          s.push_back("format=" + f);
          return {{"scale_cuda=" + core::Join(s, ":")}, f};
        }}},
      {"qsv",
       {{"-hwaccel", "qsv", "-hwaccel_device", "qs", "-hwaccel_output_format", "qsv"},
        {"-init_hw_device", "qsv=qs", "-filter_hw_device", "qs"},
        "format=nv12|p010le|qsv,hwupload=extra_hw_frames=64",
        false,
        [](const VideoPlan& v, bool t, const std::string& f) -> Result {
          // There is no size expression, so a plan with only a height is not scaled. The format
          // and the tone-map switches share one vpp_qsv filter.
          Strings s = sizeOptions(false, v);
          s.push_back("format=" + f);
          if (t) {
            for (const char* o : {"tonemap=1", "out_color_matrix=bt709", "out_color_primaries=bt709",
                                  "out_color_transfer=bt709"}) {
              s.push_back(o);
            }
          }
          return {{"vpp_qsv=" + core::Join(s, ":")}, f};
        }}},
      {"vaapi",
       {{"-hwaccel", "vaapi", "-hwaccel_device", "va", "-hwaccel_output_format", "vaapi"},
        {"-init_hw_device", "vaapi=va", "-filter_hw_device", "va"},
        "format=nv12|p010le|vaapi,hwupload",
        true,
        [](const VideoPlan& v, bool t, const std::string& f) -> Result {
          Strings s = sizeOptions(true, v);
          // With a size, the scaler first outputs p010 and tonemap_vaapi then writes f. Without a
          // size, only tonemap_vaapi runs.
          if (t) {
            Strings out;
            if (!s.empty()) {
              s.push_back("format=p010");
              out.push_back("scale_vaapi=" + core::Join(s, ":"));
            }
            out.push_back("tonemap_vaapi=format=" + f + ":t=bt709:m=bt709:p=bt709");
            return {out, f};
          }
          s.push_back("format=" + f);
          return {{"scale_vaapi=" + core::Join(s, ":")}, f};
        }}},
      {"amf",
       {{"-hwaccel", "d3d11va", "-hwaccel_device", "dx", "-hwaccel_output_format", "d3d11"},
        {"-init_hw_device", "d3d11va=dx", "-filter_hw_device", "dx"},
        "format=nv12|p010le|d3d11,hwupload",
        false,
        [](const VideoPlan& v, bool t, const std::string& f) -> Result {
          // Frames are mapped from D3D11 into OpenCL for reading, scaled or tone-mapped there, and
          // mapped back to D3D11 by the final hwmap.
          Strings out = {"hwmap=derive_device=opencl:mode=read"};
          Strings s = sizeOptions(false, v);
          if (t) {
            if (!s.empty()) out.push_back("scale_opencl=" + core::Join(s, ":"));
            out.push_back("tonemap_opencl=" + toneMapOptions(f));
          } else {
            s.push_back("format=" + f);
            out.push_back("scale_opencl=" + core::Join(s, ":"));
          }
          out.push_back("hwmap=derive_device=d3d11va:mode=write:reverse=1");
          return {out, f};
        }}},
  };
  return table;
}

}  // namespace

std::string renderNode(std::optional<int64_t> index) {
  // An explicit index maps straight to renderD(128+index) without checking that the node exists.
  // For example, index 2 gives /dev/dri/renderD130.
  if (index && *index >= 0) return "/dev/dri/renderD" + std::to_string(128 + *index);
  // Without an index, stat probes renderD128 through renderD135 and the first node that exists
  // wins.
  for (int n = 128; n <= 135; ++n) {
    std::string p = "/dev/dri/renderD" + std::to_string(n);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return p;
  }
  return "";
}

// Always linux here, so pipelineOn and EncoderDeviceArgs apply Linux rules, such as a qsv child
// device that is a render node path.
std::string_view runningOS() { return "linux"; }

std::vector<std::string> sizeOptions(bool size_expr, const VideoPlan& v) {
  if (v.width > 0 && v.height > 0) return {"w=" + std::to_string(v.width), "h=" + std::to_string(v.height)};
  // For a height alone, h is the smaller of the input height and the plan height. A 720 cap gives
  // 720 on 1080 input and keeps 480 input at 480.
  if (size_expr && v.height > 0) return {"w=-2", "h='min(ih," + std::to_string(v.height) + ")'"};
  return {};
}

std::string toneMapOptions(const std::string& pix_fmt) {
  return "tonemap=bt2390:desat=0:peak=100:t=bt709:m=bt709:p=bt709:format=" + pix_fmt;
}

bool keepsHDR(const VideoPlan& v) { return v.codec == "hevc" && !v.hdr.empty() && !v.toneMap; }

std::vector<std::string> gpuChain(bool download, const pipeline& p, const VideoPlan& v) {
  // p010le is requested only when HDR is kept. The backend may return a different format in
  // leaves, and that format is the one hwdownload must declare.
  std::string fmt = keepsHDR(v) ? "p010le" : "nv12";
  auto [filters, leaves] = p.filters(v, v.toneMap, fmt);
  Strings chain = {p.upload};
  chain.insert(chain.end(), filters.begin(), filters.end());
  if (download) {
    chain.push_back("hwdownload");
    // format=leaves names the device format for hwdownload. The last filter then picks the
    // software format: yuv420p10le when HDR is kept, yuv420p otherwise.
    chain.push_back("format=" + leaves);
    chain.push_back(keepsHDR(v) ? "format=yuv420p10le" : "format=yuv420p");
  }
  return chain;
}

std::string strictDecodeFilter(const pipeline& p) {
  // The i + 1 bound keeps decode[i + 1] in range. With no output-format flag, the pass-through
  // filter null is returned.
  for (size_t i = 0; i + 1 < p.decode.size(); ++i) {
    if (p.decode[i] == "-hwaccel_output_format") return "format=" + p.decode[i + 1];
  }
  return "null";
}

std::vector<std::string> ToneMapFilters() {
  return {"zscale=t=linear:npl=100", "format=gbrpf32le", "zscale=p=bt709", "tonemap=tonemap=hable:desat=0",
          "zscale=t=bt709:m=bt709:r=tv"};
}

std::optional<pipeline> pipelineOnOS(std::string_view backend, std::optional<int64_t> index, std::string_view os,
                                     const renderNodeFunc& render_node) {
  const auto& table = gpuPipelines();
  auto it = table.find(backend);
  if (it == table.end()) return std::nullopt;
  pipeline p = it->second;  // a copy: the table never changes
  // A negative index counts as no index, both for device numbers and for the render node lookup.
  if (index && *index < 0) index.reset();
  std::string def;
  // vaapi gets a definition even without an index, with the render node appended when one is
  // found. For the other backends, no index keeps the table definition.
  if (backend == "vaapi") {
    def = "vaapi=va";
    std::string node = render_node ? render_node(index) : "";
    if (!node.empty()) def += ":" + node;
  } else if (!index) {
    return p;
  } else if (backend == "nvenc") {
    def = "cuda=cu:" + std::to_string(*index);
  } else if (backend == "qsv" && os == "linux") {
    def = "qsv=qs:hw,child_device=" + (render_node ? render_node(index) : std::string());
  } else if (backend == "qsv") {
    def = "qsv=qs:hw,child_device=" + std::to_string(*index) + ",child_device_type=d3d11va";
  } else if (backend == "amf") {
    def = "d3d11va=dx:" + std::to_string(*index);
  } else {
    return p;
  }
  // devices[1] is the definition that follows -init_hw_device. The name given to -filter_hw_device
  // is left as in the table.
  p.devices[1] = def;
  return p;
}

std::optional<pipeline> pipelineOn(std::string_view backend, std::optional<int64_t> index) {
  return pipelineOnOS(backend, index, runningOS(), renderNode);
}

std::pair<std::vector<std::string>, std::vector<std::string>> encoderDeviceArgsOn(
    std::string_view encoder, std::optional<int64_t> index, std::string_view os, const renderNodeFunc& render_node) {
  if (index && *index < 0) index.reset();
  std::string backend = hwaccelOf(encoder);
  // A device is set up only with an index or for vaapi. Because nvenc is not vaapi, index is
  // always set when the nvenc branch reads *index.
  if (index || backend == "vaapi") {
    auto p = pipelineOnOS(backend, index, os, render_node);
    if (p && backend != "software") {
      // nvenc opens no device and picks its GPU with the encoder option -gpu. Index 1 gives -gpu
      // 1.
      if (backend == "nvenc") return {{}, {"-gpu", std::to_string(*index)}};
      return {p->devices, {}};
    }
  }
  return {{}, {}};
}

std::pair<std::vector<std::string>, std::vector<std::string>> EncoderDeviceArgs(std::string_view encoder,
                                                                                std::optional<int64_t> index) {
  return encoderDeviceArgsOn(encoder, index, runningOS(), renderNode);
}

std::string EncoderUploadFilter(std::string_view encoder, std::optional<int64_t> index, bool ten_bit) {
  if (index && *index < 0) index.reset();
  std::string backend = hwaccelOf(encoder);
  // Without an index, only vaapi uploads. amf and vaapi use a plain upload, qsv asks for 64 extra
  // frames, and other backends such as nvenc get an empty filter.
  if (!index && backend != "vaapi") return "";
  std::string fmt = ten_bit ? "p010le" : "nv12";
  if (backend == "amf" || backend == "vaapi") return "format=" + fmt + ",hwupload";
  if (backend == "qsv") return "format=" + fmt + ",hwupload=extra_hw_frames=64";
  return "";
}

}  // namespace pellucine::playback
