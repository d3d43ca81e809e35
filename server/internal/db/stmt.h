// The one helper every query method uses: send a fixed SQL text with its
// arguments and map the result. A method is then a few lines:
//
//   core::Result<Library> LibraryQueries::GetLibrary(const core::Context& ctx, int64_t id) {
//     return One<Library>(db(), ctx, R"(-- name: GetLibrary :one
//   SELECT id, name, kind, path, created_at FROM libraries WHERE id = ?)", {id});
//   }
//
// A record type is read by a ScanRow(Row&, T&) found next to the record (by
// argument-dependent lookup); a single column (integer, bool, double, text,
// blob, Value, optional of those) is read directly. Pass a mapper lambda
// instead where a query reads a row its own way.
#pragma once

#include <string_view>
#include <type_traits>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/errors.h"

namespace pellucine::db {

namespace detail {
template <class T>
core::Status ScanDefault(Row& row, T& out) {
  if constexpr (ColumnType<T>) {
    return row.Scan(out);
  } else {
    return ScanRow(row, out);
  }
}
}  // namespace detail

// Kind one: the first row, or kErrNoRows when there is none.
template <class T, class Map>
core::Result<T> One(DBTX& db, const core::Context& ctx, std::string_view sql, Args args, Map map) {
  auto rows = TRY(db.Query(ctx, sql, args));
  bool any = TRY(rows.Next());
  if (!any) return core::Fail(kErrNoRows);
  T out{};
  TRY(map(rows.row(), out));
  return out;
}
template <class T>
core::Result<T> One(DBTX& db, const core::Context& ctx, std::string_view sql, Args args = {}) {
  return One<T>(db, ctx, sql, args, [](Row& r, T& out) { return detail::ScanDefault(r, out); });
}

// Kind many: every row in the statement's order; no rows give an empty list.
template <class T, class Map>
core::Result<std::vector<T>> Many(DBTX& db, const core::Context& ctx, std::string_view sql, Args args, Map map) {
  auto rows = TRY(db.Query(ctx, sql, args));
  std::vector<T> out;
  for (;;) {
    bool any = TRY(rows.Next());
    if (!any) break;
    T item{};
    TRY(map(rows.row(), item));
    out.push_back(std::move(item));
  }
  return out;
}
template <class T>
core::Result<std::vector<T>> Many(DBTX& db, const core::Context& ctx, std::string_view sql, Args args = {}) {
  return Many<T>(db, ctx, sql, args, [](Row& r, T& out) { return detail::ScanDefault(r, out); });
}

// Kind exec: only the outcome.
inline core::Status Exec(DBTX& db, const core::Context& ctx, std::string_view sql, Args args = {}) {
  TRY(db.Exec(ctx, sql, args));
  return {};
}

// Kind execrows: the number of rows the statement changed.
inline core::Result<int64_t> ExecRows(DBTX& db, const core::Context& ctx, std::string_view sql, Args args = {}) {
  auto r = TRY(db.Exec(ctx, sql, args));
  return r.rows_affected;
}

}  // namespace pellucine::db
