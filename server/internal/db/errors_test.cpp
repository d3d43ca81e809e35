/*
 * Checks the classifiers against raw result codes, and through layers of wrapping.
 */
#include "db/errors.h"

#include <gtest/gtest.h>

namespace pellucine::db {
namespace {

TEST(Errors, Classifiers) {
  struct Case {
    int code;
    bool busy, full, unique;
  };
  // The primary code is the low byte: 261, 517 and 773 all give 5, so they count as busy. 787 and
  // 1299 share primary 19 with 1555 and 2067, but only those two exact codes count as unique
  // violations.
  for (auto c : std::initializer_list<Case>{
           {5, true, false, false},
           {261, true, false, false},
           {517, true, false, false},
           {773, true, false, false},
           {6, false, false, false},  // locked is not busy
           {13, false, true, false},
           {1555, false, false, true},
           {2067, false, false, true},
           {787, false, false, false},   // foreign key
           {1299, false, false, false},  // not null
           {19, false, false, false},
       }) {
    auto err = MakeSqliteError(c.code, "x");
    EXPECT_EQ(IsBusy(err), c.busy) << c.code;
    EXPECT_EQ(IsDiskFull(err), c.full) << c.code;
    EXPECT_EQ(IsUniqueViolation(err), c.unique) << c.code;
  }
}

TEST(Errors, ClassifiersSeeThroughWrapping) {
  auto err = core::Error::Wrap("create user", core::Error::Wrap("insert", MakeSqliteError(2067, "UNIQUE")));
  EXPECT_TRUE(IsUniqueViolation(err));
  EXPECT_EQ(err.message(), "create user: insert: UNIQUE");
  // Only the typed payload counts: an untyped error whose text looks like SQLite's is not
  // classified.
  EXPECT_FALSE(IsUniqueViolation(core::Error("UNIQUE constraint failed")));
  EXPECT_FALSE(IsBusy(core::Error(kErrNoRows)));
}

}  // namespace
}  // namespace pellucine::db
