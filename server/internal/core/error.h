// Failures as values: Error carries a code callers can test, a message and the
// wrapped causes; Result<T> is std::expected<T, Error>.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellucine::core {

// An error code is identified by its address: define one per sentinel, e.g.
//   inline constexpr core::Code kErrNoRows{"sql: no rows in result set"};
// and test with err.Is(kErrNoRows). The text is the sentinel's own message.
struct Code {
  std::string_view text;
};

// Codes every package may test.
inline constexpr Code kCanceled{"context canceled"};
inline constexpr Code kDeadlineExceeded{"context deadline exceeded"};
inline constexpr Code kNotFound{"not found"};
inline constexpr Code kInvalid{"invalid input"};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message);
  // An error of a sentinel code with the code's own text.
  explicit Error(const Code& code);
  Error(const Code& code, std::string message);

  // A typed error: the payload is recoverable with As<T>() anywhere in the chain.
  template <class T>
  static Error Typed(T payload, std::string message, const Code* code = nullptr) {
    Error e(std::move(message));
    e.node_->payload = std::move(payload);
    e.node_->code = code;
    return e;
  }

  // "context: cause" keeping the cause testable.
  static Error Wrap(std::string_view context, Error cause);
  // Several errors as one; the message joins theirs with newlines.
  static Error Join(std::vector<Error> errors);

  const std::string& message() const;
  const char* what() const { return message().c_str(); }
  // The code of this error itself (not of its causes); nullptr when none.
  const Code* code() const;
  // True when this error or any error it wraps or joins carries code.
  bool Is(const Code& code) const;

  template <class T>
  const T* As() const {
    return static_cast<const T*>(FindPayload([](const std::any& a) -> const void* {
      return std::any_cast<T>(&a);
    }));
  }

  // The errors directly wrapped or joined by this one.
  std::vector<Error> Causes() const;

 private:
  struct Node {
    std::string message;
    const Code* code = nullptr;
    std::any payload;
    std::vector<std::shared_ptr<const Node>> causes;
  };
  explicit Error(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  const void* FindPayload(const void* (*probe)(const std::any&)) const;

  std::shared_ptr<Node> node_ = std::make_shared<Node>();
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(const Code& code) { return std::unexpected(Error(code)); }
inline std::unexpected<Error> Fail(const Code& code, std::string message) {
  return std::unexpected(Error(code, std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }
inline std::unexpected<Error> WrapFail(std::string_view context, Error cause) {
  return std::unexpected(Error::Wrap(context, std::move(cause)));
}

// r with an error of code `from` (anywhere in its chain) replaced by a plain
// error of code `to`: "no such row" becomes "not signed in". A value or any
// other error passes unchanged.
template <class T>
Result<T> Recode(Result<T> r, const Code& from, const Code& to) {
  if (!r && r.error().Is(from)) return Fail(to);
  return r;
}

}  // namespace pellucine::core

// TRY(expr): evaluates a Result/Status; returns its error from the enclosing
// function, else yields its value. TRY_WRAP adds "context: " in front.
#define TRY(expr)                                              \
  ({                                                           \
    auto&& try_result_ = (expr);                               \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                            \
  })

#define TRY_WRAP(expr, context)                                              \
  ({                                                                         \
    auto&& try_result_ = (expr);                                             \
    if (!try_result_)                                                        \
      return std::unexpected(::pellucine::core::Error::Wrap((context),       \
                                                            std::move(try_result_).error())); \
    std::move(try_result_).value();                                          \
  })
