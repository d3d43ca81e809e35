/*
 * Implements the database handle as a pool of SQLite connections, kept in a Pool that outlives the
 * handle while connections are out. Exec, ExecScript and Query each acquire a connection (a pooled
 * one, or a transaction's own), check the context, prepare and bind the arguments with list
 * parameters expanded, and watch the context so that its end interrupts the statement. Rows keeps
 * its connection until the result is read to the end, fails or is dropped. Tx holds one connection
 * from BEGIN to COMMIT or ROLLBACK, and the pool takes a connection back only when no transaction
 * is left open on it. Opening makes a new file owner-only and opens one connection to prove the
 * file can be used.
 */
#include "db/db.h"

#include "core/text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "db/conn.h"
#include "db/errors.h"

namespace pellucine::db {

// ---- the pool ----

struct Pool : std::enable_shared_from_this<Pool> {
  // The file path as given to OpenBusy; uri is its percent-encoded file: form, which is used to
  // open connections.
  std::string path;
  std::string uri;
  // The busy timeout in whole milliseconds, handed to each new connection.
  int busy_ms = 0;
  // Guards idle and closed; connections are opened and closed outside it.
  mutable std::mutex mu;
  // Connections ready for reuse, at most DB::kMaxIdle; the one returned last is reused first.
  std::vector<std::unique_ptr<Conn>> idle;
  // Once set, Get refuses and Put closes every connection handed back.
  bool closed = false;

  core::Result<std::shared_ptr<Conn>> Get();
  void Put(Conn* c);
};

namespace {

// The file holds keys and password hashes: a new file is made owner-only
// before SQLite first opens it, and SQLite gives its -wal and -shm files the
// mode of the database file. This runs once per handle, before its first
// connection, and only creates: closing any descriptor of a file drops every
// POSIX lock this process holds on it, so an existing database (one that
// another handle of this process may hold open and locked) is never opened
// outside SQLite.
core::Status CreateOwnerOnly(const std::string& path) {
  struct stat st{};
  // Any existing path is left as it is, whatever it is.
  if (::stat(path.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return core::Fail(fmt::format("stat {}: {}", path, std::strerror(errno)));
  // O_EXCL makes the create fail if the path appeared meanwhile; 0600 gives read and write to the
  // owner only.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};  // made meanwhile by someone else, who chose its mode
    return core::Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  }
  ::close(fd);
  return {};
}

}  // namespace

core::Result<std::shared_ptr<Conn>> Pool::Get() {
  std::unique_ptr<Conn> c;
  {
    std::lock_guard lock(mu);
    if (closed) return core::Fail("sql: database is closed");
    if (!idle.empty()) {
      c = std::move(idle.back());
      idle.pop_back();
    }
  }
  // The open happens outside the lock, so a slow open does not hold up other callers.
  if (!c) c = TRY(Conn::Open(uri, busy_ms));
  auto self = shared_from_this();
  // The deleter holds a shared pointer to the pool, so Put still works after the DB is gone; when
  // the last holder drops the pointer, the connection goes back through Put.
  return std::shared_ptr<Conn>(c.release(), [self](Conn* conn) { self->Put(conn); });
}

void Pool::Put(Conn* raw) {
  std::unique_ptr<Conn> c(raw);
  // A connection left inside a transaction would hand its locks to the next
  // user; it is closed instead.
  if (!sqlite3_get_autocommit(c->handle())) c->broken = true;
  // c was declared before the lock, so on each return below it is destroyed, closing its handle,
  // after the lock is released.
  std::lock_guard lock(mu);
  if (c->broken || closed || idle.size() >= DB::kMaxIdle) return;
  idle.push_back(std::move(c));
}

// ---- statements ----

namespace {

core::Result<Stmt> PrepareAndBind(Conn& conn, std::string_view sql, Args args) {
  std::string expanded;
  bool has_list = false;
  std::vector<const Arg*> flat;
  flat.reserve(args.span().size());
  for (const Arg& a : args.span()) {
    if (a.kind() != Arg::Kind::kList) {
      flat.push_back(&a);
      continue;
    }
    if (!has_list) expanded.assign(sql);
    has_list = true;
    std::string marker = "/*SLICE:" + a.list_name() + "*/?";
    auto at = expanded.find(marker);
    if (at == std::string::npos) {
      return core::Fail(fmt::format("sql: no marker for list parameter {}", a.list_name()));
    }
    std::string repl;
    if (a.elements().empty()) {
      // An empty list becomes NULL and adds no argument, so the text stays valid SQL.
      repl = "NULL";
    } else {
      for (size_t i = 0; i < a.elements().size(); ++i) repl += i ? ",?" : "?";
    }
    // Only the first occurrence of a marker is replaced; any later one keeps its ?, and the count
    // check below then finds a placeholder without an argument.
    expanded.replace(at, marker.size(), repl);
    for (const Arg& e : a.elements()) {
      if (e.kind() == Arg::Kind::kList) return core::Fail("sql: a list parameter cannot hold lists");
      flat.push_back(&e);
    }
  }
  // Texts with expanded lists vary with the list's length and are not cached.
  Stmt st = TRY(conn.Prepare(has_list ? std::string_view(expanded) : sql, !has_list));
  sqlite3_stmt* s = st.get();
  // The ? left in the text must match the flattened arguments one for one, so a missing or extra
  // argument fails before anything runs.
  int want = sqlite3_bind_parameter_count(s);
  if (static_cast<size_t>(want) != flat.size()) {
    return core::Fail(fmt::format("sql: expected {} arguments, got {}", want, flat.size()));
  }
  for (int i = 0; i < want; ++i) {
    const Arg& a = *flat[i];
    int rc = SQLITE_OK;
    switch (a.kind()) {
      case Arg::Kind::kNull:
        rc = sqlite3_bind_null(s, i + 1);
        break;
      case Arg::Kind::kInt:
        rc = sqlite3_bind_int64(s, i + 1, a.int_value());
        break;
      case Arg::Kind::kReal:
        rc = sqlite3_bind_double(s, i + 1, a.real_value());
        break;
      case Arg::Kind::kText:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the arguments need not outlive the
        // binding.
        rc = sqlite3_bind_text64(s, i + 1, a.text().data(), a.text().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case Arg::Kind::kBlob:
        // An empty blob's data pointer may be null, which SQLite would bind as NULL; zeroblob(0)
        // stores an empty blob instead.
        rc = a.blob().empty() ? sqlite3_bind_zeroblob(s, i + 1, 0)
                              : sqlite3_bind_blob64(s, i + 1, a.blob().data(), a.blob().size(), SQLITE_TRANSIENT);
        break;
      // Lists never reach here: top-level lists were expanded and nested ones rejected.
      case Arg::Kind::kList:
        break;
    }
    if (rc != SQLITE_OK) return std::unexpected(conn.Err(rc));
  }
  return st;
}

core::Error StepError(const core::Context& ctx, Conn& conn, int rc) {
  auto err = conn.Err(rc);
  // An interrupt is reported as the context's error when the context has ended, since the watch is
  // what caused it.
  if ((rc & 0xff) == SQLITE_INTERRUPT) return ContextOr(ctx, std::move(err));
  return err;
}

}  // namespace

core::Result<ExecResult> DBTX::Exec(const core::Context& ctx, std::string_view sql, Args args) {
  auto conn = TRY(Acquire(ctx));
  // Acquiring may open a connection and take time, so the context is checked again before any work
  // starts.
  if (auto e = ctx.Err()) return std::unexpected(*e);
  Stmt st = TRY(PrepareAndBind(*conn, sql, args));
  // Started only after binding and stopped right after the last step, while this call still holds
  // the connection.
  auto watch = StatementWatch::Start(ctx, conn->handle());
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  watch->Stop();
  if (rc != SQLITE_DONE) return std::unexpected(StepError(ctx, *conn, rc));
  // Read from the same connection right after the statement, before the connection is released.
  return ExecResult{sqlite3_changes64(conn->handle()), sqlite3_last_insert_rowid(conn->handle())};
}

core::Status DBTX::ExecScript(const core::Context& ctx, std::string_view sql) {
  auto conn = TRY(Acquire(ctx));
  if (auto e = ctx.Err()) return std::unexpected(*e);
  auto watch = StatementWatch::Start(ctx, conn->handle());
  auto st = conn->Run(sql);
  watch->Stop();
  if (!st) {
    const auto* e = st.error().As<SqliteError>();
    // An interrupt from an ended context comes back as the context's error, as in Exec.
    if (e && e->Primary() == SQLITE_INTERRUPT) return std::unexpected(ContextOr(ctx, st.error()));
  }
  return st;
}

// What an unfinished Rows holds: its connection stays out of the pool and its statement stays
// prepared until Finish.
struct Rows::State {
  std::shared_ptr<Conn> conn;
  Stmt stmt;
  std::shared_ptr<StatementWatch> watch;
  core::Context ctx;
  bool done = false;

  void Finish() {
    if (done) return;
    done = true;
    // The watch stops first, so no interrupt lands after the connection is released; the statement
    // is released before the connection, so a borrowed one is reset while its connection is still
    // held.
    if (watch) watch->Stop();
    stmt.Release();
    conn.reset();
  }
  ~State() { Finish(); }
};

Rows::Rows(std::unique_ptr<State> s) : s_(std::move(s)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

core::Result<bool> Rows::Next() {
  // After the end or an error, Next keeps returning false.
  if (!s_ || s_->done) return false;
  // The context is checked before every step, so an ended context stops the reading between rows
  // too.
  if (auto e = s_->ctx.Err()) {
    s_->Finish();
    return std::unexpected(*e);
  }
  int rc = sqlite3_step(s_->stmt.get());
  if (rc == SQLITE_ROW) {
    // The Row points at the statement's current row, which the next step replaces.
    row_ = Row(s_->stmt.get());
    return true;
  }
  if (rc == SQLITE_DONE) {
    s_->Finish();
    return false;
  }
  auto err = StepError(s_->ctx, *s_->conn, rc);
  s_->Finish();
  return std::unexpected(err);
}

core::Result<Rows> DBTX::Query(const core::Context& ctx, std::string_view sql, Args args) {
  auto state = std::make_unique<Rows::State>();
  state->conn = TRY(Acquire(ctx));
  if (auto e = ctx.Err()) return std::unexpected(*e);
  state->stmt = TRY(PrepareAndBind(*state->conn, sql, args));
  // Kept for Next, which checks it before each step and maps interrupts through it.
  state->ctx = ctx;
  state->watch = StatementWatch::Start(ctx, state->conn->handle());
  return Rows(std::move(state));
}

// ---- rows ----

int Row::ColumnCount() const { return sqlite3_column_count(stmt_); }
bool Row::IsNull() const { return sqlite3_column_type(stmt_, col_) == SQLITE_NULL; }
int64_t Row::Int64(int col) const { return sqlite3_column_int64(stmt_, col); }

core::Status Row::NullError(const char* type) {
  return core::Fail(fmt::format("sql: scan column {} ({}): converting NULL to {} is unsupported", col_,
                                sqlite3_column_name(stmt_, col_), type));
}

core::Status Row::Read(double& out) {
  if (IsNull()) return NullError("float64");
  // Each Read takes the current column and moves on to the next; a NULL fails and leaves the
  // position unchanged.
  out = sqlite3_column_double(stmt_, col_++);
  return {};
}

core::Status Row::Read(std::string& out) {
  if (IsNull()) return NullError("string");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col_));
  int n = sqlite3_column_bytes(stmt_, col_);
  // A null pointer here gives an empty string.
  out.assign(p ? p : "", p ? static_cast<size_t>(n) : 0);
  ++col_;
  return {};
}

// Unlike the other reads, a NULL column is read as an empty blob instead of failing.
core::Status Row::Read(Blob& out) {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col_));
  int n = sqlite3_column_bytes(stmt_, col_);
  out.assign(p, p ? p + n : p);
  ++col_;
  return {};
}

core::Status Row::Read(Value& out) {
  switch (sqlite3_column_type(stmt_, col_)) {
    case SQLITE_INTEGER:
      out.v = static_cast<int64_t>(sqlite3_column_int64(stmt_, col_));
      break;
    case SQLITE_FLOAT:
      out.v = sqlite3_column_double(stmt_, col_);
      break;
    // Text and blob reads advance the column themselves, so these cases return before the shared
    // increment below.
    case SQLITE_TEXT: {
      std::string s;
      Read(s);
      out.v = std::move(s);
      return {};
    }
    case SQLITE_BLOB: {
      Blob b;
      Read(b);
      out.v = std::move(b);
      return {};
    }
    default:
      // NULL, or any other type, becomes the empty alternative.
      out.v = std::monostate{};
  }
  ++col_;
  return {};
}

// ---- transactions ----

Tx::Tx(std::shared_ptr<Conn> conn, const core::Context& ctx, bool read_only)
    : conn_(std::move(conn)), ctx_(ctx), read_only_(read_only) {
  // The transaction belongs to the caller's context: when it ends, running
  // statements stop, and Commit rolls back instead.
  watch_ = StatementWatch::Start(ctx_, conn_->handle());
}

// A transaction that was neither committed nor rolled back is rolled back when dropped.
Tx::~Tx() {
  if (!done_) (void)Finish(false);
}

core::Status Tx::Commit() { return Finish(true); }
core::Status Tx::Rollback() { return Finish(false); }

core::Status Tx::Finish(bool commit) {
  // A second Rollback, or the destructor's after a Commit, is harmless; a second Commit is an
  // error.
  if (done_) {
    if (commit) return core::Fail("sql: transaction has already been committed or rolled back");
    return {};
  }
  done_ = true;
  // Stopping the watch first keeps an ending context from interrupting COMMIT or ROLLBACK.
  watch_->Stop();
  sqlite3* h = conn_->handle();
  core::Status result;
  bool in_tx = !sqlite3_get_autocommit(h);
  if (commit && !in_tx) {
    // SQLite ended it already (an interrupted or failed statement).
    result = core::Fail("sql: transaction has already been rolled back");
  } else if (commit && !ctx_.Done()) {
    result = conn_->Run("COMMIT");
  } else if (commit) {
    // An ended context turns Commit into a rollback that reports the context's error.
    result = std::unexpected(*ctx_.Err());
  }
  // Still in a transaction here after Rollback, after an ended context, or after a COMMIT that
  // failed, for example while busy.
  if (!sqlite3_get_autocommit(h)) {
    auto rb = conn_->Run("ROLLBACK");
    // Commit keeps its earlier error; Rollback returns the ROLLBACK's own result.
    if (!commit) result = rb;
    // A connection that cannot roll back is closed by the pool instead of being reused.
    if (!rb) conn_->broken = true;
  }
  // A read-only transaction set query_only on the connection; clearing it lets the next user
  // write.
  if (read_only_ && !conn_->Run("PRAGMA query_only = 0")) conn_->broken = true;
  // Releasing the connection hands it to Pool::Put, which checks once more that no transaction is
  // open.
  conn_.reset();
  return result;
}

core::Result<std::shared_ptr<Conn>> Tx::Acquire(const core::Context& ctx) {
  (void)ctx;
  // Every statement of the transaction runs on its one connection, and the transaction's own
  // context is checked, not the one passed in.
  if (done_) return core::Fail("sql: transaction has already been committed or rolled back");
  if (auto e = ctx_.Err()) return std::unexpected(*e);
  return conn_;
}

// ---- the handle ----

DB::~DB() { Close(); }

void DB::Close() {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard lock(pool_->mu);
    pool_->closed = true;
    // Idle connections are moved out under the lock and closed when drop goes out of scope, after
    // the lock is released; connections in use close when handed back, since Put then sees closed.
    drop.swap(pool_->idle);
  }
}

const std::string& DB::path() const { return pool_->path; }

size_t DB::IdleConnections() const {
  std::lock_guard lock(pool_->mu);
  return pool_->idle.size();
}

core::Result<std::shared_ptr<Conn>> DB::Acquire(const core::Context& ctx) {
  // The context is checked before an open that may be slow.
  if (auto e = ctx.Err()) return std::unexpected(*e);
  return pool_->Get();
}

core::Result<std::unique_ptr<Tx>> DB::Begin(const core::Context& ctx) { return BeginTx(ctx, false); }
core::Result<std::unique_ptr<Tx>> DB::BeginReadOnly(const core::Context& ctx) { return BeginTx(ctx, true); }

core::Result<std::unique_ptr<Tx>> DB::BeginTx(const core::Context& ctx, bool read_only) {
  auto conn = TRY(Acquire(ctx));
  {
    auto watch = StatementWatch::Start(ctx, conn->handle());
    // A read-only transaction uses a deferred BEGIN and forbids writes with query_only; a writing
    // one takes the write lock at once with BEGIN IMMEDIATE, so lock waits and busy errors come
    // here and not at a later statement.
    auto st = conn->Run(read_only ? "BEGIN; PRAGMA query_only = 1;" : "BEGIN IMMEDIATE");
    watch->Stop();
    if (!st) {
      if (!sqlite3_get_autocommit(conn->handle())) (void)conn->Run("ROLLBACK");
      if (read_only) (void)conn->Run("PRAGMA query_only = 0");
      return std::unexpected(ContextOr(ctx, st.error()));
    }
  }
  return std::unique_ptr<Tx>(new Tx(std::move(conn), ctx, read_only));
}

// ---- opening ----

std::string FileURI(std::string_view path) { return "file:" + core::PercentEncode(path); }

core::Result<std::unique_ptr<DB>> Open(const std::string& path) { return OpenBusy(path, std::chrono::seconds(5)); }

core::Result<std::unique_ptr<DB>> OpenBusy(const std::string& path, core::Duration busy_timeout) {
  // An embedded NUL would cut the path short in the C calls that take it.
  if (path.find('\0') != std::string::npos) return core::Fail("open sqlite: invalid file path");
  auto pool = std::make_shared<Pool>();
  pool->path = path;
  pool->uri = FileURI(path);
  // Any part of the timeout below a millisecond is truncated.
  pool->busy_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(busy_timeout).count());
  if (auto st = CreateOwnerOnly(path); !st) return core::WrapFail("ping sqlite", st.error());
  std::unique_ptr<DB> db(new DB(pool));
  // One connection now, so that a file that cannot be opened fails here.
  auto conn = pool->Get();
  // Close marks the pool closed, so the handle is left with nothing to hand out.
  if (!conn) {
    db->Close();
    return core::WrapFail("ping sqlite", conn.error());
  }
  // When conn goes out of scope, the probe connection returns to the pool as its first idle
  // connection.
  return db;
}

}  // namespace pellucine::db
