// The picture work of the artwork store, kept apart so that libvips stays
// inside this package's sources: the header check, the normalisation of an
// incoming picture, scaled copies, and the EXIF orientation reader.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::artwork {

// A width and height in pixels.
struct Dims {
  int W = 0;
  int H = 0;
  friend bool operator==(const Dims&, const Dims&) = default;
};

// The size a w × h picture is drawn at to fit within max_w × max_h (0 or
// less: no bound on that side); never larger than it was.
Dims fit(Dims in, int max_w, int max_h);

// The EXIF orientation (1 to 8) of a JPEG's bytes; 1 without one.
int jpegOrientation(std::string_view jpeg);
// The orientation in a TIFF block as EXIF holds it; 1 without one.
int tiffOrientation(std::string_view tiff);

// Decodes a JPEG, PNG or WebP picture of at most kMaxBytes, turns it
// upright, fits it within 2000 × 3000, flattens it onto black and encodes it
// as a JPEG of quality 90. Foreign formats and broken bodies give
// ErrNotPicture; headers declaring too many pixels give ErrPictureTooLarge,
// before anything is decoded.
core::Result<std::string> normalise(std::string_view bytes);

// The stored JPEG scaled down to width (its height in proportion), or the
// bytes unchanged when width is 0 or less or not smaller than the picture.
core::Result<std::string> scaledJPEG(const std::string& jpeg, int width);

}  // namespace pellucine::artwork
