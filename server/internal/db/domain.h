// The query layer's common ground. A query domain is a class with one method
// per SQL statement of a group of tables (LibraryQueries, UserQueries, ...),
// over a DBTX: the database handle or a transaction. Domains<A, B> joins a
// few domains over one DBTX, for code that uses several of them together;
// Transaction runs a function with the domains it asks for, all bound to
// one write transaction.
#pragma once

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "db/values.h"

namespace pellucine::db {

// The base of every query domain: wraps the handle or transaction, no other work.
class Domain {
 public:
  explicit Domain(DBTX& db) : db_(&db) {}
  DBTX& db() const { return *db_; }

 private:
  DBTX* db_;
};

// Several domains over one DBTX; each domain's methods are reached directly
// (method names are unique across domains). A set converts to any of its
// domains, and to any smaller set, over the same DBTX.
template <class... D>
class Domains : public D... {
 public:
  explicit Domains(DBTX& db) : D(db)..., db_(&db) {}
  template <class... O>
    requires(sizeof...(O) != sizeof...(D) && (std::is_base_of_v<D, Domains<O...>> && ...))
  Domains(const Domains<O...>& wider) : Domains(wider.db()) {}
  DBTX& db() const { return *db_; }

 private:
  DBTX* db_;
};

namespace detail {

// A write transaction of its own on `on`; refused when `on` is itself a
// transaction: transactions don't nest.
core::Result<std::unique_ptr<Tx>> BeginOwn(const core::Context& ctx, DBTX& on);
// Commits when result is a success; otherwise rolls back and returns result.
core::Status Finish(Tx& tx, core::Status result);

template <class F>
struct TxParams : TxParams<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct TxParams<R (C::*)(A...) const> {
  using Tuple = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct TxParams<R (C::*)(A...)> {
  using Tuple = std::tuple<std::remove_cvref_t<A>...>;
};

// What a parameter receives: a domain (or Domains) bound to the transaction,
// or the transaction itself as a DBTX.
template <class T>
struct Bound {
  T value;
  explicit Bound(Tx& tx) : value(tx) {}
  T& get() { return value; }
};
template <>
struct Bound<DBTX> {
  DBTX* tx;
  explicit Bound(Tx& t) : tx(&t) {}
  DBTX& get() { return *tx; }
};

template <class Fn, class... D>
core::Status RunBound(Tx& tx, Fn& fn, std::type_identity<std::tuple<D...>>) {
  std::tuple<Bound<D>...> bound{Bound<D>(tx)...};
  return std::apply([&](auto&... b) -> core::Status { return fn(b.get()...); }, bound);
}

}  // namespace detail

// Runs fn inside one write transaction (BEGIN IMMEDIATE) begun on `on` (the
// database handle), with each parameter fn declares bound to it:
//
//   db::Transaction(ctx, handle, [&](LibraryQueries& lib, MediaFileQueries& files) -> core::Status {...});
//
// Commits when fn succeeds, rolls back when it fails (and returns its error
// unchanged) or throws. Refused when `on` is a transaction: transactions
// don't nest.
template <class Fn>
core::Status Transaction(const core::Context& ctx, DBTX& on, Fn&& fn) {
  using Params = typename detail::TxParams<std::remove_cvref_t<Fn>>::Tuple;
  auto tx = TRY(detail::BeginOwn(ctx, on));
  // An exception from fn unwinds through tx, whose destructor rolls back.
  auto result = detail::RunBound(*tx, fn, std::type_identity<Params>{});
  return detail::Finish(*tx, std::move(result));
}

}  // namespace pellucine::db
