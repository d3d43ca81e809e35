#include "commands.h"

#include <gtest/gtest.h>

namespace pellucine::cmd {
namespace {

struct Captured {
  std::string out, err;
  IO io() {
    return IO{[this](std::string_view s) { out += s; }, [this](std::string_view s) { err += s; }};
  }
};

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

TEST(LoopbackOnlyTest, Hosts) {
  for (std::string h : {"localhost", "127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(LoopbackOnly(h)) << h;
  for (std::string h : {"", "0.0.0.0", "::", "192.168.1.10", "LOCALHOST", "example.com"}) {
    EXPECT_FALSE(LoopbackOnly(h)) << h;
  }
}

}  // namespace
}  // namespace pellucine::cmd
