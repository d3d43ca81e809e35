// The database handle: a pool of SQLite connections to one file, all opened
// with the same settings, and the transactions begun on it. DBTX is what a
// handle or a transaction offers to the query domains.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "db/values.h"

struct sqlite3_stmt;

namespace pellucine::db {

class Conn;
class DB;
class Tx;
struct Pool;
struct StatementWatch;

// The arguments of one statement, in placeholder order.
class Args {
 public:
  Args() = default;
  Args(std::initializer_list<Arg> args) : args_(args.begin(), args.size()) {}
  Args(const std::vector<Arg>& args) : args_(args) {}
  std::span<const Arg> span() const { return args_; }

 private:
  std::span<const Arg> args_;
};

// The outcome of a statement that returns no rows.
struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The types a result column reads into: integers (and bool, for an EXISTS
// test), double, text, blob, Value, and std::optional of those (NULL is
// absent; NULL into anything else but a blob is an error).
template <class T>
concept ColumnType =
    std::integral<T> || std::same_as<T, double> || std::same_as<T, std::string> ||
    std::same_as<T, Blob> || std::same_as<T, Value> ||
    (IsOptional<T>::value && (std::integral<typename T::value_type> ||
                              std::same_as<typename T::value_type, double> ||
                              std::same_as<typename T::value_type, std::string> ||
                              std::same_as<typename T::value_type, Blob>));

// The current result row of a cursor. Scan reads the next columns, left to
// right, into its arguments.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  template <ColumnType... T>
  core::Status Scan(T&... out) {
    core::Status st;
    ((st = st ? Read(out) : st), ...);
    return st;
  }
  int ColumnCount() const;
  // Starts reading at the first column again.
  void Rewind() { col_ = 0; }

 private:
  bool IsNull() const;
  core::Status NullError(const char* type);
  template <std::integral T>
  core::Status Read(T& out) {
    if (IsNull()) return NullError("int64");
    out = static_cast<T>(Int64(col_++));
    return {};
  }
  core::Status Read(double& out);
  core::Status Read(std::string& out);
  core::Status Read(Blob& out);
  core::Status Read(Value& out);
  template <class T>
  core::Status Read(std::optional<T>& out) {
    if (IsNull()) {
      out.reset();
      ++col_;
      return {};
    }
    T v{};
    auto st = Read(v);
    if (st) out = std::move(v);
    return st;
  }
  int64_t Int64(int col) const;

  sqlite3_stmt* stmt_;
  int col_ = 0;
};

// A cursor over the rows of one query. It holds its connection until it is
// destroyed; the statement is abandoned when the caller's context ends.
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Advances to the next row: true when there is one, false at the end.
  core::Result<bool> Next();
  // The current row, valid until the next call of Next.
  Row& row() { return row_; }

 private:
  friend class DBTX;
  struct State;
  explicit Rows(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
  Row row_{nullptr};
};

// What the query domains run on: the database handle (each statement on its own, in
// autocommit) or a transaction (every statement inside it). Both are safe to
// share between threads as long as a transaction is used by one at a time.
class DBTX {
 public:
  virtual ~DBTX() = default;

  // Runs a statement that returns no rows.
  core::Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql, Args args = {});
  // Runs a query and returns a cursor over its rows.
  core::Result<Rows> Query(const core::Context& ctx, std::string_view sql, Args args = {});
  // Runs every statement of a script in turn, without arguments.
  core::Status ExecScript(const core::Context& ctx, std::string_view sql);
  // The handle that can begin transactions; nullptr inside a transaction.
  virtual DB* Handle() { return nullptr; }

 protected:
  // A connection for one statement; it goes back when the last holder lets go.
  virtual core::Result<std::shared_ptr<Conn>> Acquire(const core::Context& ctx) = 0;
};

// A transaction on one pooled connection. Commit or Rollback ends it; one
// destroyed while still open rolls back (so an exception leaves no change).
class Tx final : public DBTX {
 public:
  ~Tx() override;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // Commits; when the transaction's context has ended it rolls back instead
  // and returns the context's error.
  core::Status Commit();
  // Rolls back; a second call, or one after Commit, does nothing.
  core::Status Rollback();
  bool read_only() const { return read_only_; }

 protected:
  core::Result<std::shared_ptr<Conn>> Acquire(const core::Context& ctx) override;

 private:
  friend class DB;
  Tx(std::shared_ptr<Conn> conn, const core::Context& ctx, bool read_only);
  core::Status Finish(bool commit);

  std::shared_ptr<Conn> conn_;
  core::Context ctx_;
  std::shared_ptr<StatementWatch> watch_;
  bool read_only_;
  bool done_ = false;
};

// The database handle.
class DB final : public DBTX {
 public:
  ~DB() override;
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // A write transaction: "BEGIN IMMEDIATE", so it holds the write lock from
  // its start (or waits for it up to the busy timeout).
  core::Result<std::unique_ptr<Tx>> Begin(const core::Context& ctx);
  // A read-only transaction: a deferred "BEGIN" that sees one snapshot for
  // all its statements and refuses writes.
  core::Result<std::unique_ptr<Tx>> BeginReadOnly(const core::Context& ctx);

  // Closes the idle connections and refuses new work; connections still in
  // use close when they come back. Safe to call more than once.
  void Close();

  DB* Handle() override { return this; }
  const std::string& path() const;
  // Connections waiting in the pool (at most 8).
  size_t IdleConnections() const;

  static constexpr size_t kMaxIdle = 8;

 protected:
  core::Result<std::shared_ptr<Conn>> Acquire(const core::Context& ctx) override;

 private:
  friend core::Result<std::unique_ptr<DB>> OpenBusy(const std::string& path, core::Duration busy_timeout);
  explicit DB(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  core::Result<std::unique_ptr<Tx>> BeginTx(const core::Context& ctx, bool read_only);
  std::shared_ptr<Pool> pool_;
};

// Opens the database file with a busy timeout of 5 s.
core::Result<std::unique_ptr<DB>> Open(const std::string& path);
// Opens the pool (idle limit 8), with the busy timeout in whole milliseconds,
// and opens one connection to check the file. Failures: "open sqlite: ..."
// and "ping sqlite: ...".
core::Result<std::unique_ptr<DB>> OpenBusy(const std::string& path, core::Duration busy_timeout);

// The URI file name for a path: "file:" and the path percent-encoded as one
// segment, so that no character of the path can act as URI syntax.
std::string FileURI(std::string_view path);

}  // namespace pellucine::db
