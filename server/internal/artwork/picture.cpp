#include "artwork/picture.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "artwork/store.h"
#include "artwork/vips_image.h"

namespace pellucine::artwork {

namespace {

constexpr int kBoxW = 2000;
constexpr int kBoxH = 3000;
constexpr int kQuality = 90;

enum class Format { kNone, kJPEG, kPNG, kWebP };

// Only these three loaders ever see outside bytes: libvips' generic loader
// would also open SVG, PDF, TIFF and many more, so the format is told from
// the magic bytes here and the matching loader called by name.
Format Sniff(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return Format::kJPEG;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return Format::kPNG;
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return Format::kWebP;
  return Format::kNone;
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("pellucine") != 0) return;
    // No loader or saver libvips marks as unsafe for untrusted input, even by
    // accident; operations are not cached, as each picture is new.
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);
    // A broken upload is answered as such; libvips' own warnings about it
    // would only reach standard error beside the structured log.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

std::string VipsError() {
  char* text = vips_error_buffer_copy();
  std::string out = text ? text : "";
  g_free(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  return out.empty() ? "libvips failed" : out;
}

using Image = VipsRef;

Dims DimsOf(const Image& img) { return {vips_image_get_width(img.get()), vips_image_get_height(img.get())}; }

// Runs one libvips operation that makes a new image from in; op returns
// libvips' status. A failure becomes an error that says what was done.
template <class Op>
core::Result<Image> Apply(std::string_view what, Op op) {
  Image out;
  if (op(out.out()) != 0) return core::Fail(std::string(what) + ": " + VipsError());
  return out;
}

// Opens the picture, reading its header only: pixels are decoded on demand.
// The bytes must outlive the image.
core::Result<Image> Open(std::string_view b, Format f) {
  Init();
  Image img;
  void* data = const_cast<char*>(b.data());
  int rc = -1;
  switch (f) {
    case Format::kJPEG:
      rc = vips_jpegload_buffer(data, b.size(), img.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kPNG:
      rc = vips_pngload_buffer(data, b.size(), img.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kWebP:
      rc = vips_webpload_buffer(data, b.size(), img.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kNone:
      break;
  }
  if (rc != 0) {
    vips_error_clear();
    return core::Fail(ErrNotPicture);
  }
  return img;
}

// Decodes every pixel into memory; a body that breaks off or does not decode
// is no picture.
core::Result<Image> Decode(const Image& in) {
  Image out(vips_image_copy_memory(in.get()));
  if (!out.get()) {
    vips_error_clear();
    return core::Fail(ErrNotPicture);
  }
  return out;
}

// 8-bit sRGB, any transparency flattened onto black.
core::Result<Image> Opaque(Image img) {
  if (vips_image_get_interpretation(img.get()) != VIPS_INTERPRETATION_sRGB) {
    img = TRY(Apply("convert to sRGB", [&](VipsImage** o) {
      return vips_colourspace(img.get(), o, VIPS_INTERPRETATION_sRGB, nullptr);
    }));
  }
  if (vips_image_hasalpha(img.get())) {
    // Black is flatten's default background: ordinary alpha blending over it.
    img = TRY(Apply("flatten", [&](VipsImage** o) { return vips_flatten(img.get(), o, nullptr); }));
  }
  if (vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR) {
    img = TRY(Apply("cast", [&](VipsImage** o) { return vips_cast_uchar(img.get(), o, nullptr); }));
  }
  return img;
}

// The picture drawn at size with a Catmull-Rom kernel, exactly that size
// (libvips rounds its own output size, which may be a pixel off).
core::Result<Image> Resize(const Image& img, Dims size) {
  Dims from = DimsOf(img);
  if (from == size) return Image(static_cast<VipsImage*>(g_object_ref(img.get())));
  double h = static_cast<double>(size.W) / from.W;
  double v = static_cast<double>(size.H) / from.H;
  Image out = TRY(Apply("resize", [&](VipsImage** o) {
    return vips_resize(img.get(), o, h, "vscale", v, "kernel", VIPS_KERNEL_CUBIC, "gap", 0.0, nullptr);
  }));
  Dims got = DimsOf(out);
  if (got == size) return out;
  int w = std::min(got.W, size.W), hh = std::min(got.H, size.H);
  if (got.W != w || got.H != hh) {
    out = TRY(Apply("crop", [&](VipsImage** o) { return vips_crop(out.get(), o, 0, 0, w, hh, nullptr); }));
  }
  if (w != size.W || hh != size.H) {
    out = TRY(Apply("extend", [&](VipsImage** o) {
      return vips_embed(out.get(), o, 0, 0, size.W, size.H, "extend", VIPS_EXTEND_COPY, nullptr);
    }));
  }
  return out;
}

// Each source pixel (x, y) of a W × H picture lands at:
//   2 (W-1-x, y)      mirrored left to right
//   3 (W-1-x, H-1-y)  rotated 180 degrees
//   4 (x, H-1-y)      mirrored top to bottom
//   5 (y, x)          mirrored along the main diagonal
//   6 (H-1-y, x)      turned a quarter clockwise
//   7 (H-1-y, W-1-x)  mirrored along the other diagonal
//   8 (y, W-1-x)      turned a quarter anticlockwise
// Other orientations leave the picture as it is.
core::Result<Image> upright(Image img, int orientation) {
  auto rot = [&](VipsAngle a) {
    return Apply("rotate", [&](VipsImage** o) { return vips_rot(img.get(), o, a, nullptr); });
  };
  auto flip = [](const Image& in, VipsDirection d) {
    return Apply("flip", [&](VipsImage** o) { return vips_flip(in.get(), o, d, nullptr); });
  };
  switch (orientation) {
    case 2: return flip(img, VIPS_DIRECTION_HORIZONTAL);
    case 3: return rot(VIPS_ANGLE_D180);
    case 4: return flip(img, VIPS_DIRECTION_VERTICAL);
    case 5: return flip(TRY(rot(VIPS_ANGLE_D90)), VIPS_DIRECTION_HORIZONTAL);
    case 6: return rot(VIPS_ANGLE_D90);
    case 7: return flip(TRY(rot(VIPS_ANGLE_D90)), VIPS_DIRECTION_VERTICAL);
    case 8: return rot(VIPS_ANGLE_D270);
    default: return img;
  }
}

core::Result<std::string> EncodeJPEG(const Image& img) {
  void* buf = nullptr;
  size_t len = 0;
  // Metadata goes: the picture is upright now, and equal pixels must give
  // equal bytes.
  if (vips_jpegsave_buffer(img.get(), &buf, &len, "Q", kQuality, "strip", TRUE, nullptr) != 0) {
    return core::Fail("encode the picture: " + VipsError());
  }
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

uint16_t U16(std::string_view b, size_t at, bool little) {
  auto x = [&](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(b[at + i])); };
  return little ? static_cast<uint16_t>(x(0) | x(1) << 8) : static_cast<uint16_t>(x(0) << 8 | x(1));
}

uint32_t U32(std::string_view b, size_t at, bool little) {
  uint32_t hi = U16(b, at + (little ? 2 : 0), little), lo = U16(b, at + (little ? 0 : 2), little);
  return hi << 16 | lo;
}

}  // namespace

Dims fit(Dims in, int max_w, int max_h) {
  Dims out = in;
  if (max_w > 0 && out.W > max_w) {
    out.H = std::max<int>(1, static_cast<int>(static_cast<int64_t>(out.H) * max_w / out.W));
    out.W = max_w;
  }
  if (max_h > 0 && out.H > max_h) {
    out.W = std::max<int>(1, static_cast<int>(static_cast<int64_t>(out.W) * max_h / out.H));
    out.H = max_h;
  }
  return out;
}

int jpegOrientation(std::string_view b) {
  size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[pos]) != 0xFF) break;
    unsigned char marker = static_cast<unsigned char>(b[pos + 1]);
    size_t length = U16(b, pos + 2, false);
    if (marker == 0xDA || length < 2 || pos + 2 + length > b.size()) break;
    if (marker == 0xE1 && length > 8 && b.substr(pos + 4, 6) == std::string_view("Exif\0\0", 6)) {
      return tiffOrientation(b.substr(pos + 10, length - 8));
    }
    pos += 2 + length;
  }
  return 1;
}

int tiffOrientation(std::string_view t) {
  if (t.size() < 8) return 1;
  bool little;
  if (t.substr(0, 2) == "II") little = true;
  else if (t.substr(0, 2) == "MM") little = false;
  else return 1;
  uint64_t ifd = U32(t, 4, little);
  if (ifd < 8 || ifd + 2 > t.size()) return 1;
  size_t count = U16(t, ifd, little);
  for (size_t i = 0; i < count; ++i) {
    size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > t.size()) break;
    if (U16(t, entry, little) == 0x0112) {
      int v = U16(t, entry + 8, little);
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 1;
}

core::Result<std::string> normalise(std::string_view bytes) {
  Format format = Sniff(bytes);
  if (format == Format::kNone) return core::Fail(ErrNotPicture);
  Image img = TRY(Open(bytes, format));
  Dims d = DimsOf(img);
  if (d.W <= 0 || d.H <= 0 || static_cast<int64_t>(d.W) * d.H > kMaxPixels) return core::Fail(ErrPictureTooLarge);
  img = TRY(Decode(img));

  int orientation = format == Format::kJPEG ? jpegOrientation(bytes) : 1;
  // A quarter turn swaps the sides, so such a picture is fitted the other way
  // round and lies within the box once it is upright.
  bool quarter = orientation >= 5 && orientation <= 8;
  img = TRY(Opaque(std::move(img)));
  img = TRY(Resize(img, fit(d, quarter ? kBoxH : kBoxW, quarter ? kBoxW : kBoxH)));
  img = TRY(upright(std::move(img), orientation));
  return EncodeJPEG(img);
}

core::Result<std::string> scaledJPEG(const std::string& jpeg, int width) {
  if (width <= 0) return jpeg;
  if (Sniff(jpeg) != Format::kJPEG) return core::Fail(ErrNotPicture);
  Image img = TRY(Open(jpeg, Format::kJPEG));
  Dims d = DimsOf(img);
  if (width >= d.W) return jpeg;
  if (static_cast<int64_t>(d.W) * d.H > kMaxPixels) return core::Fail(ErrPictureTooLarge);
  img = TRY(Decode(img));
  img = TRY(Opaque(std::move(img)));
  img = TRY(Resize(img, fit(d, width, 0)));
  return EncodeJPEG(img);
}

}  // namespace pellucine::artwork
