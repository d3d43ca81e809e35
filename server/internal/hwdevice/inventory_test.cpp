/*
 * Tests the inventory's JSON forms, its Clone, WriteNative's namespaces and CleanText's cleaning.
 * The JSON tests compare whole dumps, so they pin both member order and the omission of false,
 * zero and empty members.
 */
#include "hwdevice/inventory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellucine::hwdevice {
namespace {

TEST(InventoryTest, EmptyInventoryJSON) {
  nlohmann::ordered_json j = Inventory{};
  // Even an empty inventory keeps both lists as [], while "checking" is absent because it is
  // false.
  EXPECT_EQ(j.dump(2), "{\n  \"supported\": false,\n  \"adapters\": [],\n  \"diagnostics\": []\n}");
}

TEST(InventoryTest, FullInventoryJSON) {
  Inventory inv;
  inv.Supported = true;
  inv.Checking = true;
  inv.Adapters = {{"cuda", 0, "GPU A", 0x10de}, {"directx", 1, "GPU B", 0}};
  inv.Diagnostics = {{"cuda", true, ""}, {"directx", false, "no driver"}};
  nlohmann::ordered_json j = inv;
  // 0x10de is dumped as 4318; the second adapter's vendor of 0 and the first diagnostic's empty
  // detail are left out.
  EXPECT_EQ(j.dump(),
            R"({"supported":true,"checking":true,"adapters":[{"namespace":"cuda","index":0,"name":"GPU A",)"
            R"("vendorId":4318},{"namespace":"directx","index":1,"name":"GPU B"}],"diagnostics":[)"
            R"({"namespace":"cuda","ok":true},{"namespace":"directx","ok":false,"detail":"no driver"}]})");
}

TEST(InventoryTest, CloneCopiesLists) {
  Inventory inv;
  inv.Adapters = {{"cuda", 0, "GPU", 0}};
  Inventory copy = inv.Clone();
  // Changing the copy's name and lists must leave the original untouched, so the copy shares
  // neither vector.
  copy.Adapters[0].Name = "changed";
  copy.Diagnostics.push_back({"cuda", true, ""});
  EXPECT_EQ(inv.Adapters[0].Name, "GPU");
  EXPECT_TRUE(inv.Diagnostics.empty());
}

TEST(WriteNativeTest, Namespaces) {
  for (std::string ns : {"cuda", "directx"}) {
    auto got = WriteNative(ns);
    ASSERT_TRUE(got) << ns;
    EXPECT_EQ(*got, R"({"adapters":[],"error":"native adapter inventory is supported on Windows only"})");
  }
  // The namespace match is exact: upper case, empty and other names are all refused.
  for (std::string ns : {"CUDA", "", "vulkan"}) {
    auto got = WriteNative(ns);
    ASSERT_FALSE(got) << ns;
    EXPECT_EQ(got.error().message(), "unknown adapter namespace");
  }
}

TEST(CleanTextTest, Cases) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"GPU\tName\n", 128, "GPU Name"},
      {"  \x01" "Card\x7f  ", 128, "Card"},
      {"A\xc2\x85" "B", 128, "A B"},    // U+0085 is a C1 control
      {"bad\xff", 128, "bad\xef\xbf\xbd"},  // invalid UTF-8 becomes U+FFFD
      {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},  // cut by characters, not bytes
      {"abcdef", 3, "abc"},
      {"\xe3\x80\x80x\xc2\xa0", 10, "x"},  // Unicode spaces are trimmed too
      {"", 5, ""},
  };
  // Each case is labelled with its input, so a failing case can be found in the output.
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.in, c.max), c.want) << c.in;
}

}  // namespace
}  // namespace pellucine::hwdevice
