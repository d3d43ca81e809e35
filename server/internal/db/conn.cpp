#include "db/conn.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/errors.h"
#include "db/trigram.h"

namespace pellucine::db {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The old statement is released first, so assigning over a borrowed one hands it back to the
    // cache.
    Release();
    s_ = std::exchange(o.s_, nullptr);
    owned_ = o.owned_;
  }
  return *this;
}

void Stmt::Release() {
  if (!s_) return;
  if (owned_) {
    sqlite3_finalize(s_);
  } else {
    // A borrowed statement stays in the cache: resetting it and clearing its bindings makes it
    // ready for the next user and drops the previous arguments.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  s_ = nullptr;
}

core::Result<std::unique_ptr<Conn>> Conn::Open(const std::string& uri, int busy_ms) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(uri.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may allocate a handle even when opening fails; its extended code and message then
    // describe the failure, and it still has to be closed.
    core::Error err = raw ? MakeSqliteError(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw))
                          : MakeSqliteError(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(raw);
    return std::unexpected(err);
  }
  // From here conn owns the handle, so each early return below closes it.
  std::unique_ptr<Conn> conn(new Conn(raw));
  sqlite3_extended_result_codes(raw, 1);
  // The tokenizer goes in before any statement, so that no statement of this
  // connection can meet a search table without it.
  rc = RegisterTrigram(raw);
  if (rc != SQLITE_OK) return std::unexpected(conn->Err(rc));
  // busy_timeout lets SQLite itself wait up to busy_ms for locks; these settings are applied on
  // every new connection.
  auto pragmas = fmt::format(
      "PRAGMA busy_timeout = {};"
      "PRAGMA journal_mode = WAL;"
      "PRAGMA foreign_keys = 1;"
      "PRAGMA synchronous = NORMAL;",
      busy_ms);
  if (auto st = conn->Run(pragmas); !st) return std::unexpected(st.error());
  return conn;
}

Conn::~Conn() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

core::Result<Stmt> Conn::Prepare(std::string_view sql, bool cacheable) {
  std::string key;
  if (cacheable) {
    key.assign(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      // A statement still stepping (an open cursor in the same transaction)
      // can't be shared; the second user gets a statement of its own.
      if (!sqlite3_stmt_busy(it->second)) return Stmt(it->second, false);
      cacheable = false;
    }
  }
  sqlite3_stmt* s = nullptr;
  // Only statements meant for the cache are marked persistent, which tells SQLite they will be
  // kept and reused.
  unsigned flags = cacheable ? SQLITE_PREPARE_PERSISTENT : 0;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &s, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(Err(rc));
  // A text of only blanks or comments prepares to no statement, and that is reported as an error.
  if (!s) return core::Fail("sql: empty statement");
  // Once kMaxCached texts are cached, new texts are prepared and finalized on each use instead.
  if (cacheable && cache_.size() < kMaxCached) {
    cache_.emplace(std::move(key), s);
    return Stmt(s, false);
  }
  return Stmt(s, true);
}

core::Status Conn::Run(std::string_view sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &s, &tail);
    if (rc != SQLITE_OK) return std::unexpected(Err(rc));
    // tail points past the statement just prepared, so each pass takes the next one; any rows a
    // statement returns are stepped through and discarded.
    p = tail;
    if (!s) continue;  // only blanks or comments were left
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      auto err = Err(rc);
      sqlite3_finalize(s);
      return std::unexpected(err);
    }
    sqlite3_finalize(s);
  }
  return {};
}

core::Error Conn::Err(int rc) const {
  int code = sqlite3_extended_errcode(db_);
  // The extended code is the connection's most recent error, which may not belong to rc; it is
  // used only when its low byte (the primary code) matches rc, and otherwise rc's generic text is
  // used.
  if ((code & 0xff) == (rc & 0xff)) return MakeSqliteError(code, sqlite3_errmsg(db_));
  return MakeSqliteError(rc, sqlite3_errstr(rc));
}

std::shared_ptr<StatementWatch> StatementWatch::Start(const core::Context& ctx, sqlite3* db) {
  auto w = std::make_shared<StatementWatch>();
  w->db = db;
  // The callback holds only a weak pointer, so the registration does not keep the watch alive.
  std::weak_ptr<StatementWatch> weak = w;
  w->reg = ctx.OnDone([weak] {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mu);
      // Stop clears db under the same mutex, so once Stop has returned no interrupt can reach this
      // connection, even from a callback already running.
      if (s->db) sqlite3_interrupt(s->db);
    }
  });
  return w;
}

void StatementWatch::Stop() {
  {
    std::lock_guard lock(mu);
    db = nullptr;
  }
  reg = core::Context::Registration{};
}

core::Error ContextOr(const core::Context& ctx, core::Error err) {
  // Only a context that has ended has an error, and then the interrupt is taken as its doing.
  if (auto e = ctx.Err()) return *e;
  return err;
}

}  // namespace pellucine::db
