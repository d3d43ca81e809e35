// Pictures made and read with libvips for the artwork tests.
#pragma once

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>
#include <string_view>
#include <vector>

#include "artwork/vips_image.h"

namespace pellucine::artwork::testpictures {

// vips_init runs once per process; ASSERT_TRUE can only return from Init, so a failure shows up in
// each caller's test without stopping it.
inline void Init() {
  static bool ok = vips_init("artwork_test") == 0;
  ASSERT_TRUE(ok);
}

using Image = VipsRef;

// A w × h picture of one colour (3 values: RGB, 4: RGBA), held in memory.
inline Image Fill(int w, int h, std::vector<double> colour) {
  Init();
  int bands = static_cast<int>(colour.size());
  Image black, lit, cast;
  // A black picture with colour added through a linear map (multiply by 1, add the colour) gives
  // one flat colour, then cast to 8 bits.
  EXPECT_EQ(vips_black(black.out(), w, h, "bands", bands, nullptr), 0);
  std::vector<double> ones(colour.size(), 1.0);
  EXPECT_EQ(vips_linear(black.get(), lit.out(), ones.data(), colour.data(), bands, nullptr), 0);
  EXPECT_EQ(vips_cast_uchar(lit.get(), cast.out(), nullptr), 0);
  VipsImage* srgb = nullptr;
  // Tagged sRGB so savers treat the bands as colour.
  EXPECT_EQ(vips_copy(cast.get(), &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
  Image copy(srgb);
  // Copied into memory because Rect draws in place, which needs the pixels in memory.
  return Image(vips_image_copy_memory(copy.get()));
}

// Paints a rectangle of img (held in memory) in colour.
inline void Rect(Image& img, int left, int top, int w, int h, std::vector<double> colour) {
  EXPECT_EQ(vips_draw_rect(img.get(), colour.data(), static_cast<int>(colour.size()), left, top, w, h, "fill", TRUE,
                           nullptr),
            0);
}

// img encoded as "jpeg" (with an EXIF orientation other than 1 when asked),
// "png" or "webp".
inline std::string Encode(const Image& img, std::string_view format, int orientation = 1) {
  Image copy;
  EXPECT_EQ(vips_copy(img.get(), copy.out(), nullptr), 0);
  // Set on a copy so img stays without orientation; the JPEG saver writes it out, as the
  // orientation tests check with jpegOrientation.
  if (orientation != 1) vips_image_set_int(copy.get(), "orientation", orientation);
  void* buf = nullptr;
  size_t len = 0;
  int rc = -1;
  if (format == "jpeg") rc = vips_jpegsave_buffer(copy.get(), &buf, &len, "Q", 95, nullptr);
  else if (format == "png") rc = vips_pngsave_buffer(copy.get(), &buf, &len, nullptr);
  else if (format == "webp") rc = vips_webpsave_buffer(copy.get(), &buf, &len, "lossless", TRUE, nullptr);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  std::string out(static_cast<const char*>(buf), len);
  // The encoded buffer comes from vips and is freed with g_free after copying.
  g_free(buf);
  return out;
}

struct Facts {
  std::string format;
  int w = 0, h = 0;
  int orientation = 1;
};

inline Image Load(const std::string& bytes) {
  Init();
  Image img(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  EXPECT_NE(img.get(), nullptr) << vips_error_buffer();
  return img;
}

inline Facts Info(const std::string& bytes) {
  Image img = Load(bytes);
  Facts f;
  if (!img.get()) return f;
  // Only the JPEG start marker is checked; any other decodable format reports "other".
  f.format = bytes.starts_with("\xFF\xD8\xFF") ? "jpeg" : "other";
  f.w = vips_image_get_width(img.get());
  f.h = vips_image_get_height(img.get());
  int o = 1;
  if (vips_image_get_typeof(img.get(), "orientation") && vips_image_get_int(img.get(), "orientation", &o) == 0) {
    f.orientation = o;
  }
  return f;
}

// The band values of one pixel.
inline std::vector<double> PixelAt(const std::string& bytes, int x, int y) {
  Image img = Load(bytes);
  double* v = nullptr;
  int n = 0;
  // A failed load or read returns zeros, so colour expectations fail instead of the test crashing.
  if (!img.get() || vips_getpoint(img.get(), &v, &n, x, y, nullptr) != 0) return {0, 0, 0, 0};
  std::vector<double> out(v, v + n);
  g_free(v);
  while (out.size() < 3) out.push_back(out.front());
  return out;
}

}  // namespace pellucine::artwork::testpictures
