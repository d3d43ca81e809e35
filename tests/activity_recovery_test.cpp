// Black-box test of plays that a killed server left open: the next start
// closes them, keeping the long one in history and its day's totals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "db/db.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

// Runs statements on the server's database (it may be running: SQLite
// serialises writers).
void Exec(const fs::path& data, const std::string& sql) {
  // Opens the database file directly while the server may still hold it, and closes it before
  // returning.
  auto handle = pellucine::db::Open((data / "pellucine.db").string());
  ASSERT_TRUE(handle) << handle.error().message();
  auto st = (*handle)->ExecScript(pellucine::core::Context::Background(), sql);
  ASSERT_TRUE(st) << st.error().message();
  (*handle)->Close();
}

// Joins the first column of each row with semicolons, so rows "a" and "b" give "a;b". Errors come
// back as text tagged with their stage, so a failed check prints the cause.
std::string Text(const fs::path& data, const std::string& sql) {
  auto handle = pellucine::db::Open((data / "pellucine.db").string());
  if (!handle) return "open: " + handle.error().message();
  std::string out;
  {
    auto rows = (*handle)->Query(pellucine::core::Context::Background(), sql);
    if (!rows) return "query: " + rows.error().message();
    for (;;) {
      auto next = rows->Next();
      // Stops on an error or after the last row.
      if (!next || !*next) break;
      std::string v;
      if (auto st = rows->row().Scan(v); !st) return "scan: " + st.error().message();
      out += (out.empty() ? "" : ";") + v;
    }
  }
  (*handle)->Close();
  return out;
}

// A killed server leaves plays open. The next start must close them, keep only a play long enough
// to count, and add it to the day's and month's totals.
TEST(ActivityRecovery, PlaysLeftOpenByAKilledServerAreClosedAtTheNextStart) {
  pellucine::testsupport::TempDir dir;
  fs::path data = dir.path() / "data";
  int port = FreePort();
  {
    ServerProcess first(data.string(), port);
    ASSERT_TRUE(first.WaitFor("server listening")) << first.output();
    // Two plays in progress as the server dies: one long enough to keep,
    // one too short.
    Exec(data, R"(
INSERT INTO users (id, name, password_hash) VALUES (5, 'ann', 'x');
INSERT INTO history_items (id, item_type, item_id, title) VALUES (1, 'file', 1, 'Holiday film');
INSERT INTO plays (public_id, user_id, user_name, history_item_id, item_type, state, started_at, last_seen_at,
  played_ms, mode, network, local_day, local_hour, local_weekday)
VALUES ('00000000000000aa', 5, 'ann', 1, 'file', 'playing', '2026-01-10T20:00:00.000Z', '2026-01-10T20:40:00.000Z',
  2400000, 'direct', 'local', '2026-01-10', 20, 6),
       ('00000000000000bb', 5, 'ann', 1, 'file', 'playing', '2026-01-10T21:00:00.000Z', '2026-01-10T21:00:30.000Z',
  30000, 'direct', 'local', '2026-01-10', 21, 6);
)");
    // SIGKILL gives the server no chance to clean up, so both plays stay open in the database.
    first.Signal(SIGKILL);
    // The exit status is 128 plus the signal number.
    EXPECT_EQ(first.Wait(), 128 + SIGKILL);
  }
  // Both plays are still open before the restart.
  EXPECT_EQ(Text(data, "SELECT COUNT(*) FROM plays WHERE stopped_at IS NULL"), "2");

  ServerProcess second(data.string(), port);
  // Waits for a single log line that holds both pieces: the recovery message and the count of 2.
  size_t line = second.WaitForLine({"closed plays left open by the last run", "plays=2"});
  ASSERT_NE(line, std::string::npos) << second.output();
  ASSERT_TRUE(second.WaitFor("server listening")) << second.output();
  EXPECT_EQ(second.Stop(), 0) << second.output();

  // Only one row is left in plays. Its stop time equals its last_seen_at and its end reason is
  // timeout, and the 30-second play is gone.
  EXPECT_EQ(Text(data, "SELECT public_id || ' ' || stopped_at || ' ' || end_reason FROM plays"),
            "00000000000000aa 2026-01-10T20:40:00.000Z timeout");
  // The daily totals count only the kept play: 1 play and 2,400,000 ms, which is 20:00 to 20:40 in
  // milliseconds.
  EXPECT_EQ(Text(data, "SELECT user_id || ' ' || plays || ' ' || played_ms FROM activity_daily "
                       "WHERE local_day = '2026-01-10'"),
            "5 1 2400000");
  // The month's totals match the day's, since this is the only play.
  EXPECT_EQ(Text(data, "SELECT plays || ' ' || played_ms FROM activity_monthly WHERE local_month = '2026-01'"),
            "1 2400000");
}

}  // namespace
