// For black-box tests that write rows before the server starts: a step's
// value, or a recorded failure and an empty value.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "core/error.h"

namespace pellucine::testsupport {

template <class T>
T Must(core::Result<T> r) {
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : T{};
}
inline void Must(const core::Status& st) { EXPECT_TRUE(st) << st.error().message(); }

}  // namespace pellucine::testsupport
