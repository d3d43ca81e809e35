/*
 * Exercises Store and writeFile on real files in a temporary folder, and the JPEG orientation
 * reader on hand-built segments. Pictures are made with the testpictures helpers, saved through
 * SaveBytes, then read back from the store folder to check format, size, orientation and pixel
 * colours. Each StoreTest gets a fresh TempDir; the store sits in an "artwork" child that exists
 * only once a save creates it.
 */
#include "artwork/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artwork/picture.h"
#include "artwork/testing_png.h"
#include "core/byte_io.h"
#include "core/os_error.h"
#include "support/temp_dir.h"
#include "test_pictures.h"

namespace pellucine::artwork {
namespace {

namespace fs = std::filesystem;
using testpictures::Encode;
using testpictures::Fill;
using testpictures::Image;
using testpictures::Info;
using testpictures::PixelAt;

// Save takes a Reader, so the bytes are wrapped in a StringReader.
core::Result<std::string> SaveBytes(const Store& s, std::string bytes) {
  core::StringReader r(std::move(bytes));
  return s.Save(r);
}

// A missing file reads as an empty string rather than failing.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG chunk with its length and checksum.

class StoreTest : public ::testing::Test {
 protected:
  // Declared first so it is built before dir and store, which are initialised from it.
  testsupport::TempDir tmp;
  fs::path dir = tmp / "artwork";
  Store store{dir.string(), publicAddr};
};

// kMaxBytes is 20 << 20 = 20971520; zero padding after the JPEG's end reaches exactly that size
// without breaking decoding.
TEST_F(StoreTest, SizeLimitIsExactlyTwentyMebibytes) {
  // A real JPEG padded after its end: decoders stop at the end marker.
  std::string jpeg = Encode(Fill(40, 60, {200, 10, 10}), "jpeg");
  std::string exact = jpeg + std::string(kMaxBytes - jpeg.size(), '\0');
  ASSERT_EQ(exact.size(), 20971520u);
  auto ok = SaveBytes(store, exact);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE(Store::IsName(*ok));
  auto over = SaveBytes(store, exact + "x");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(ErrPictureTooLarge)) << over.error().message();
}

// Each case is a body normalise must refuse as ErrNotPicture: other formats, a cut-off JPEG, a
// bare PNG signature and an empty body.
TEST_F(StoreTest, ForeignAndBrokenBodiesAreNoPictures) {
  std::string jpeg = Encode(Fill(400, 600, {10, 200, 10}), "jpeg");
  // The smallest GIF: one transparent pixel.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                        43);
  // A 1×1 24-bit BMP.
  const std::string bmp("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00"
                        "\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x04\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00"
                        "\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00",
                        58);
  // Text that is a valid SVG but none of the accepted formats.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"gif", gif},
      {"bmp", bmp},
      {"svg named .png", svg},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2)},
      {"png signature alone", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto r = SaveBytes(store, c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(ErrNotPicture)) << c.name << ": " << r.error().message();
  }
  // Refused bodies never reach MakeFolder, so the store folder does not exist.
  EXPECT_FALSE(fs::exists(dir)) << "nothing is stored";
}

TEST_F(StoreTest, TooManyPixelsRefusedFromTheHeaderAlone) {
  // Expected to fail as too large rather than as no picture.
  auto r = SaveBytes(store, testpng::HugeHeader());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrPictureTooLarge)) << r.error().message();
}

// Worked cases: 4000×6000 halves to 2000×3000; 6000×1000 is bound by width at a third, giving
// 2000×333; 1000×1500 fits already and is unchanged; 6000×4000 with orientation 6 turns upright to
// 4000×6000 and then fits to 2000×3000.
TEST_F(StoreTest, PicturesAreFittedWithinThePosterBox) {
  struct Case {
    int w, h, orientation;
    const char* format;
    int want_w, want_h;
  } cases[] = {
      {4000, 6000, 1, "jpeg", 2000, 3000},
      {6000, 1000, 1, "png", 2000, 333},
      {1000, 1500, 1, "webp", 1000, 1500},
      {6000, 4000, 6, "jpeg", 2000, 3000},
  };
  for (const auto& c : cases) {
    Image img = Fill(c.w, c.h, {90, 120, 200});
    auto bytes = Encode(img, c.format, c.orientation);
    // Confirms the encoder really wrote the orientation, so the case does not pass by accident.
    if (c.orientation != 1) {
      ASSERT_EQ(jpegOrientation(bytes), c.orientation);
    }
    auto name = SaveBytes(store, bytes);
    ASSERT_TRUE(name) << c.w << "x" << c.h << ": " << name.error().message();
    auto info = Info(ReadAll(dir / *name));
    EXPECT_EQ(info.format, "jpeg");
    EXPECT_EQ(info.w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(info.h, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(info.orientation, 1) << "no orientation is left for a client to apply";
  }
}

// Source pixel (5, 5) lies in the red 12×12 square; each case gives where it must land after
// turning upright. For orientation 6 the result is 40×60 and the pixel is at (34, 5).
TEST_F(StoreTest, EachOrientationLandsTheMarkedCornerWhereItBelongs) {
  const int W = 60, H = 40;
  // Red in the top-left 12 × 12, blue elsewhere.
  Image img = Fill(W, H, {0, 0, 255});
  testpictures::Rect(img, 0, 0, 12, 12, {255, 0, 0});
  struct Case {
    int o;
    int x, y;  // where source pixel (5, 5) lands
  } cases[] = {
      {2, W - 1 - 5, 5},         {3, W - 1 - 5, H - 1 - 5}, {4, 5, H - 1 - 5}, {5, 5, 5},
      {6, H - 1 - 5, 5},         {7, H - 1 - 5, W - 1 - 5}, {8, 5, W - 1 - 5},
  };
  for (const auto& c : cases) {
    auto bytes = Encode(img, "jpeg", c.o);
    ASSERT_EQ(jpegOrientation(bytes), c.o);
    auto name = SaveBytes(store, bytes);
    ASSERT_TRUE(name) << c.o << ": " << name.error().message();
    std::string stored = ReadAll(dir / *name);
    auto info = Info(stored);
    // Orientations 5 to 8 turn by a quarter, so width and height swap.
    bool quarter = c.o >= 5;
    EXPECT_EQ(info.w, quarter ? H : W) << c.o;
    EXPECT_EQ(info.h, quarter ? W : H) << c.o;
    // JPEG is lossy, so colours are checked against thresholds rather than exact values.
    auto marked = PixelAt(stored, c.x, c.y);
    EXPECT_GT(marked[0], 180) << "orientation " << c.o;
    EXPECT_LT(marked[2], 80) << "orientation " << c.o;
    // The diagonally opposite corner stays blue.
    auto other = PixelAt(stored, info.w - 1 - c.x, info.h - 1 - c.y);
    EXPECT_LT(other[0], 80) << "orientation " << c.o;
    EXPECT_GT(other[2], 180) << "orientation " << c.o;
  }
}

// The left half spans x 0 to 19 and the right half 20 to 39, so x 34 samples the transparent part.
TEST_F(StoreTest, TransparentPartsBecomeBlack) {
  // Left half opaque white, right half fully transparent white.
  Image img = Fill(40, 20, {255, 255, 255, 255});
  testpictures::Rect(img, 20, 0, 20, 20, {255, 255, 255, 0});
  auto name = SaveBytes(store, Encode(img, "png"));
  ASSERT_TRUE(name) << name.error().message();
  std::string stored = ReadAll(dir / *name);
  auto opaque = PixelAt(stored, 5, 10);
  auto clear = PixelAt(stored, 34, 10);
  for (int b = 0; b < 3; ++b) {
    EXPECT_GT(opaque[b], 230);
    EXPECT_LT(clear[b], 25);
  }
}

TEST_F(StoreTest, SamePictureTwiceIsOneNameAndOneWrite) {
  std::string png = Encode(Fill(300, 200, {1, 2, 3}), "png");
  auto first = SaveBytes(store, png);
  ASSERT_TRUE(first) << first.error().message();
  struct stat before;
  ASSERT_EQ(::stat((dir / *first).c_str(), &before), 0);
  // The stored file keeps the 0600 mode of writeFile's temporary file through the rename.
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  auto second = SaveBytes(store, png);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*first, *second);
  struct stat after;
  ASSERT_EQ(::stat((dir / *second).c_str(), &after), 0);
  // An unchanged inode shows the second save skipped writing; a rename would have replaced it.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the stored file was written again";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, ScaledCopies) {
  // Scaling to 342 wide keeps the proportion: 3000 × 342 / 2000 = 513.
  auto name = SaveBytes(store, Encode(Fill(2000, 3000, {50, 60, 70}), "jpeg"));
  ASSERT_TRUE(name) << name.error().message();
  const std::string stored = ReadAll(dir / *name);
  fs::path images = tmp / "images";

  auto st = store.Scaled(*name, 342, (images / "w342" / *name).string());
  ASSERT_TRUE(st) << st.error().message();
  auto info = Info(ReadAll(images / "w342" / *name));
  EXPECT_EQ(info.w, 342);
  EXPECT_EQ(info.h, 513);
  // 3000 is not smaller than 2000 and 0 means no scaling, so both copies must equal the stored
  // bytes.
  for (int width : {3000, 0}) {
    fs::path target = images / ("s" + std::to_string(width)) / *name;
    ASSERT_TRUE(store.Scaled(*name, width, target.string())) << width;
    EXPECT_EQ(ReadAll(target), stored) << width;
  }
  // A path with "..", a too-short name, and a well-formed name with no stored file all fail as
  // ENOENT.
  for (const std::string& bad : std::vector<std::string>{"../artwork/" + *name, "c-0123.jpg", "c-0123456789abcdef01234567.jpg"}) {
    auto r = store.Scaled(bad, 342, (images / "w342" / "x.jpg").string());
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(core::HasErrno(r.error(), ENOENT)) << bad << ": " << r.error().message();
  }
  // No temporary file is left in any folder.
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".write-")) << e.path();
  }
}

// Expected: a is kept through "/a", b as named, "/other.jpg" matches nothing; c and d go, giving
// 2. The ".write-" and "notes.jpg" files do not match the name pattern and stay.
TEST_F(StoreTest, SweepKeepsWhatIsUsedAndClearsTheRest) {
  const std::string a = "c-aaaaaaaaaaaaaaaaaaaaaaaa.jpg", b = "c-bbbbbbbbbbbbbbbbbbbbbbbb.jpg",
                    c = "c-cccccccccccccccccccccccc.jpg", d = "c-dddddddddddddddddddddddd.jpg";
  fs::path images = tmp / "images";
  auto put = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  for (const auto& n : {a, b, c, d, std::string(".write-0011223344556677"), std::string("notes.jpg")}) put(dir / n);
  for (const auto& size : {"w342", "w500", "original"}) {
    for (const auto& n : {a, c, d}) put(images / size / n);
  }

  auto [removed, st] = store.Sweep({"/" + a, b, "/other.jpg"}, images.string());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(removed, 2);
  EXPECT_TRUE(fs::exists(dir / a));
  EXPECT_TRUE(fs::exists(dir / b));
  EXPECT_FALSE(fs::exists(dir / c));
  EXPECT_FALSE(fs::exists(dir / d));
  EXPECT_TRUE(fs::exists(dir / ".write-0011223344556677"));
  EXPECT_TRUE(fs::exists(dir / "notes.jpg"));
  for (const auto& size : {"w342", "w500", "original"}) {
    EXPECT_TRUE(fs::exists(images / size / a)) << size;
    EXPECT_FALSE(fs::exists(images / size / c)) << size;
    EXPECT_FALSE(fs::exists(images / size / d)) << size;
  }

  // A store whose folder does not exist sweeps nothing and succeeds.
  Store missing((tmp / "nowhere").string(), publicAddr);
  auto [none, ok] = missing.Sweep({}, images.string());
  EXPECT_TRUE(ok);
  EXPECT_EQ(none, 0);
}

TEST_F(StoreTest, WriteFileLeavesNothingBehindOnFailure) {
  // The target is a non-empty folder, so the final rename fails.
  fs::create_directories(tmp / "target" / "inside");
  auto st = writeFile((tmp / "target").string(), "bytes");
  ASSERT_FALSE(st);
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".write-")) << e.path();
  }
  ASSERT_TRUE(writeFile((tmp / "file").string(), "bytes"));
  EXPECT_EQ(ReadAll(tmp / "file"), "bytes");
}

// app1 wraps a TIFF block in an APP1 segment whose two-byte big-endian length counts itself. The
// cases check reading in both byte orders, skipping another segment, ignoring values outside 1 to
// 8 and other tags, stopping at start of scan, and a segment length running past the end.
TEST(OrientationTest, ReaderFollowsTheSegmentsAndTheTiffDirectory) {
  auto app1 = [](std::string tiff) {
    std::string data = std::string("Exif\0\0", 6) + tiff;
    size_t len = data.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + data;
  };
  // A little-endian TIFF block with one entry: tag, type 3, count 1, value.
  auto tiff_le = [](uint16_t tag, uint16_t value) {
    std::string t("II\x2a\x00\x08\x00\x00\x00\x01\x00", 10);
    t += static_cast<char>(tag & 0xFF);
    t += static_cast<char>(tag >> 8);
    t += std::string("\x03\x00\x01\x00\x00\x00", 6);
    t += static_cast<char>(value & 0xFF);
    t += static_cast<char>(value >> 8);
    t += std::string("\x00\x00", 2);
    return t;
  };
  const std::string soi("\xFF\xD8", 2);
  const std::string app0("\xFF\xE0\x00\x04\x00\x00", 6);
  const std::string tiff_be("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 22);
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"little-endian", soi + app1(tiff_le(0x0112, 3)), 3},
      {"big-endian after another segment", soi + app0 + app1(tiff_be), 6},
      {"value out of range", soi + app1(tiff_le(0x0112, 9)), 1},
      {"other tag", soi + app1(tiff_le(0x0110, 3)), 1},
      {"after start of scan", soi + std::string("\xFF\xDA\x00\x02", 4) + app1(tiff_le(0x0112, 3)), 1},
      {"no EXIF", soi + app0, 1},
      {"segment past the end", soi + std::string("\xFF\xE1\x7F\x00Exif\0\0", 10), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(jpegOrientation(c.bytes), c.want) << c.name;
  // A block too short to hold a header, and an unknown byte-order mark, both give 1.
  EXPECT_EQ(tiffOrientation("II*"), 1);
  EXPECT_EQ(tiffOrientation(std::string("XX\x2a\x00\x08\x00\x00\x00\x00\x00", 10)), 1);
}

}  // namespace
}  // namespace pellucine::artwork
