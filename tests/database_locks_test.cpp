// Black-box test: a backup taken beside the running server never costs it a
// write. The server must keep its locks on the database file however many
// connections its pool opens, or the backup's last close would believe it is
// alone, checkpoint and delete the live write-ahead log.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "db/stmt.h"
#include "support/file_locks.h"
#include "support/server_process.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::PosixLocksOn;
using pellucine::testsupport::ServerProcess;
using pellucine::testsupport::Shell;
namespace fs = std::filesystem;

// Runs the backup command on the data directory and reads whether the
// archive's database holds a user of that name.
bool BackupHoldsUser(const pellucine::testsupport::TempDir& dir, const std::string& data, const std::string& name) {
  auto [printed, rc] = Shell("PELLUCINE_DATA_DIR=" + data + " " + std::getenv("PELLUCINE_BIN") + " backup 2>&1");
  EXPECT_EQ(rc, 0) << printed;
  if (rc != 0) return false;
  std::string archive = printed.substr(0, printed.find('\n'));
  fs::path out = dir / ("restored-" + fs::path(archive).stem().string());
  fs::create_directories(out);
  EXPECT_EQ(Shell("tar xzmf " + archive + " -C " + out.string() + " pellucine.db").second, 0);
  auto snapshot = pellucine::db::Open((out / "pellucine.db").string());
  EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().message());
  if (!snapshot) return false;
  auto n = pellucine::db::One<int64_t>(**snapshot, pellucine::core::Context(),
                                       "SELECT count(*) FROM users WHERE name = ?", {name});
  EXPECT_TRUE(n);
  return n && *n == 1;
}

TEST(DatabaseLocksTest, BackupBesideTheServerLosesNoWrite) {
  pellucine::testsupport::TempDir dir;
  std::string data = (dir / "data").string();
  fs::path db_file = fs::path(data) / "pellucine.db";
  int port = FreePort();
  auto s = std::make_unique<ServerProcess>(data, port);
  ASSERT_TRUE(s->WaitFor("server listening")) << s->output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string cookie = CookieOf(setup);
  ASSERT_GE(PosixLocksOn(s->pid(), db_file), 1);

  // Parallel requests make the pool open more connections.
  {
    std::vector<std::thread> clients;
    for (int t = 0; t < 12; ++t)
      clients.emplace_back([&] {
        for (int i = 0; i < 10; ++i) Do(port, "GET", "/api/users", "", {cookie});
      });
    for (auto& c : clients) c.join();
  }
  EXPECT_GE(PosixLocksOn(s->pid(), db_file), 1) << "the server dropped its locks while its pool grew";

  EXPECT_FALSE(BackupHoldsUser(dir, data, "bob"));
  EXPECT_GE(PosixLocksOn(s->pid(), db_file), 1);
  auto created = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {cookie});
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_TRUE(BackupHoldsUser(dir, data, "bob")) << "an acknowledged write is missing from the next backup";
  EXPECT_GE(PosixLocksOn(s->pid(), db_file), 1);

  // Killed without a chance to checkpoint, the server comes back with bob.
  s->Signal(SIGKILL);
  s->Wait();
  s.reset();
  ServerProcess again(data, port);
  ASSERT_TRUE(again.WaitFor("server listening")) << again.output();
  EXPECT_EQ(Do(port, "POST", "/api/auth/login", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump()).status,
            200);
  EXPECT_EQ(again.Stop(), 0) << again.output();
}

}  // namespace
