/*
 * Checks the hardware pipeline helpers against exact FFmpeg argument lists. The operating system
 * and a render-node function are passed in explicitly, so the results do not depend on the machine
 * that runs the tests. NoNode acts like a host with no render nodes. Node acts like a host where
 * every index maps to renderD(128+index), with no index taken as 0. Plan builds video plans whose
 * bit depth is 10 whenever an HDR tag is given.
 */
#include "playback/pipelines.h"

#include <gtest/gtest.h>

namespace pellucine::playback {
namespace {

using V = std::vector<std::string>;

std::string NoNode(std::optional<int64_t>) { return ""; }
std::string Node(std::optional<int64_t> i) { return "/dev/dri/renderD" + std::to_string(128 + i.value_or(0)); }

VideoPlan Plan(int w, int h, std::string codec = "h264", std::string hdr = "", bool tone = false) {
  VideoPlan v;
  v.codec = std::move(codec);
  v.width = w;
  // bitDepth reads hdr before the move below, so it still sees the value that was passed in.
  v.height = h;
  v.bitDepth = hdr.empty() ? 8 : 10;
  v.hdr = std::move(hdr);
  v.toneMap = tone;
  return v;
}

TEST(PipelinesTest, SizeOptions) {
  // Width 0 with height 720 yields an expression only when size_expr is true. With false it yields
  // nothing.
  EXPECT_EQ(sizeOptions(true, Plan(0, 720)), (V{"w=-2", "h='min(ih,720)'"}));
  EXPECT_TRUE(sizeOptions(false, Plan(0, 720)).empty());
  EXPECT_EQ(sizeOptions(true, Plan(1280, 720)), (V{"w=1280", "h=720"}));
  EXPECT_EQ(sizeOptions(false, Plan(1280, 720)), (V{"w=1280", "h=720"}));
}

TEST(PipelinesTest, Chains) {
  auto vt = pipelineOnOS("videotoolbox", std::nullopt, "darwin", NoNode);
  ASSERT_TRUE(vt);
  // With no size and no tone map, videotoolbox adds no filter, so the chain is just the upload.
  EXPECT_EQ(gpuChain(false, *vt, Plan(0, 0)), (V{"format=nv12|p010le|videotoolbox_vld,hwupload"}));
  EXPECT_EQ(strictDecodeFilter(*vt), "format=videotoolbox_vld");

  // HDR10 HEVC that stays HDR uses p010le and downloads to 10-bit frames.
  auto nv = pipelineOnOS("nvenc", std::nullopt, "linux", NoNode);
  VideoPlan hdr = Plan(1920, 1080, "hevc", "hdr10", false);
  EXPECT_EQ(gpuChain(true, *nv, hdr), (V{"format=nv12|p010le|cuda,hwupload", "scale_cuda=w=1920:h=1080:format=p010le",
                                         "hwdownload", "format=p010le", "format=yuv420p10le"}));
  // h264 with tone map on does not keep HDR, so the device format is nv12, and that is what
  // tonemap_cuda emits.
  VideoPlan tone = Plan(0, 1080, "h264", "hdr10", true);
  EXPECT_EQ(gpuChain(false, *nv, tone),
            (V{"format=nv12|p010le|cuda,hwupload", "scale_cuda=w=-2:h='min(ih,1080)'",
               "tonemap_cuda=tonemap=bt2390:desat=0:peak=100:t=bt709:m=bt709:p=bt709:format=nv12"}));

  auto va = pipelineOnOS("vaapi", std::nullopt, "linux", Node);
  EXPECT_EQ(va->devices, (V{"-init_hw_device", "vaapi=va:/dev/dri/renderD128", "-filter_hw_device", "va"}));
  // The size makes scale_vaapi output p010 before tonemap_vaapi writes nv12, which hwdownload then
  // declares.
  EXPECT_EQ(gpuChain(true, *va, tone),
            (V{"format=nv12|p010le|vaapi,hwupload", "scale_vaapi=w=-2:h='min(ih,1080)':format=p010",
               "tonemap_vaapi=format=nv12:t=bt709:m=bt709:p=bt709", "hwdownload", "format=nv12", "format=yuv420p"}));
  EXPECT_EQ(gpuChain(false, *va, Plan(1280, 720)),
            (V{"format=nv12|p010le|vaapi,hwupload", "scale_vaapi=w=1280:h=720:format=nv12"}));

  auto qs = pipelineOnOS("qsv", std::nullopt, "linux", Node);
  // qsv has no size expression, so width 0 drops the size and only the format and tone-map options
  // remain.
  EXPECT_EQ(gpuChain(false, *qs, Plan(0, 720, "h264", "hdr10", true)),
            (V{"format=nv12|p010le|qsv,hwupload=extra_hw_frames=64",
               "vpp_qsv=format=nv12:tonemap=1:out_color_matrix=bt709:out_color_primaries=bt709:out_color_transfer=bt709"}));

  auto amf = pipelineOnOS("amf", std::nullopt, "windows", NoNode);
  EXPECT_EQ(gpuChain(false, *amf, Plan(1280, 720)),
            (V{"format=nv12|p010le|d3d11,hwupload", "hwmap=derive_device=opencl:mode=read",
               "scale_opencl=w=1280:h=720:format=nv12", "hwmap=derive_device=d3d11va:mode=write:reverse=1"}));
  EXPECT_FALSE(pipelineOnOS("software", std::nullopt, "linux", NoNode));
}

TEST(PipelinesTest, DeviceDefinitions) {
  auto nv = pipelineOnOS("nvenc", 1, "darwin", NoNode);
  EXPECT_EQ(nv->devices[1], "cuda=cu:1");
  // Checks that the index 1 definition above went into a copy and the shared nvenc entry still
  // reads cuda=cu.
  EXPECT_EQ(pipelineOnOS("nvenc", std::nullopt, "darwin", NoNode)->devices[1], "cuda=cu");  // table unchanged
  EXPECT_EQ(pipelineOnOS("vaapi", std::nullopt, "linux", NoNode)->devices[1], "vaapi=va");
  // Node(2) yields renderD130, which is appended after vaapi=va.
  EXPECT_EQ(pipelineOnOS("vaapi", 2, "linux", Node)->devices[1], "vaapi=va:/dev/dri/renderD130");
  EXPECT_EQ(pipelineOnOS("qsv", 1, "linux", Node)->devices[1], "qsv=qs:hw,child_device=/dev/dri/renderD129");
  EXPECT_EQ(pipelineOnOS("qsv", 1, "windows", Node)->devices[1], "qsv=qs:hw,child_device=1,child_device_type=d3d11va");
  EXPECT_EQ(pipelineOnOS("amf", 3, "windows", NoNode)->devices[1], "d3d11va=dx:3");
  // An explicit index is mapped without checking that the node exists on this machine.
  EXPECT_EQ(renderNode(2), "/dev/dri/renderD130");
}

TEST(PipelinesTest, EncoderDeviceArgsAndUpload) {
  // nvenc with index 1 opens no device and passes -gpu 1 to the encoder instead.
  auto [dev, opts] = encoderDeviceArgsOn("h264_nvenc", 1, "linux", NoNode);
  EXPECT_TRUE(dev.empty());
  EXPECT_EQ(opts, (V{"-gpu", "1"}));
  auto none = encoderDeviceArgsOn("h264_nvenc", std::nullopt, "linux", NoNode);
  EXPECT_TRUE(none.first.empty() && none.second.empty());
  auto va = encoderDeviceArgsOn("h264_vaapi", std::nullopt, "linux", Node);
  EXPECT_EQ(va.first, (V{"-init_hw_device", "vaapi=va:/dev/dri/renderD128", "-filter_hw_device", "va"}));
  // libx264 with index 0 gets no device arguments.
  EXPECT_TRUE(encoderDeviceArgsOn("libx264", 0, "linux", Node).first.empty());

  EXPECT_EQ(EncoderUploadFilter("h264_qsv", std::nullopt, false), "");
  EXPECT_EQ(EncoderUploadFilter("h264_qsv", 0, false), "format=nv12,hwupload=extra_hw_frames=64");
  EXPECT_EQ(EncoderUploadFilter("hevc_vaapi", std::nullopt, true), "format=p010le,hwupload");
  EXPECT_EQ(EncoderUploadFilter("h264_nvenc", 0, false), "");
  // Index -1 counts as no index, so amf gets no upload filter.
  EXPECT_EQ(EncoderUploadFilter("h264_amf", -1, false), "");
}

}  // namespace
}  // namespace pellucine::playback
