/*
 * Checks hashing and verification against known Argon2id answers, with fresh salts and with stored
 * parameters other than the defaults. It also covers the byte-counted minimum length and its typed
 * error, and refusing malformed or out-of-bounds stored text without a costly derivation. Most
 * cases use kCheap so that each derivation stays fast.
 */
#include "auth/password.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pellucine::auth {
namespace {

// Published Argon2id vectors (version 19, password "password", salt "somesalt").
constexpr std::string_view kKnown =
    "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
constexpr std::string_view kKnownSmall =
    "$argon2id$v=19$m=256,t=2,p=2$c29tZXNhbHQ$bQk8UB/VmZZF4Oo79iDXuL5/0ttZwg2f/5U52iv1cDc";

// One pass over 64 KiB on one lane yields a 32-byte key: legal, but far cheaper than the defaults.
constexpr HashParams kCheap{1, 64, 1, 32};

TEST(PasswordTest, KnownAnswer) {
  EXPECT_TRUE(VerifyPassword(kKnownSmall, "password"));
  // One changed character must fail against the same stored text.
  EXPECT_FALSE(VerifyPassword(kKnownSmall, "passwore"));
}

TEST(PasswordTest, EncodeHashWritesTheStoredForm) {
  EXPECT_EQ(encodeHash(2, 65536, 1, 32, "somesalt",
                       std::string("\x09\x31\x61\x15\xd5\xcf\x24\xed\x5a\x15\xa3\x1a\x3b\xa3\x26\xe5"
                                   "\xcf\x32\xed\xc2\x47\x02\x98\x7c\x02\xb6\x56\x6f\x61\x91\x3c\xf7",
                                   32)),
            kKnown);
}

TEST(PasswordTest, DefaultParametersRoundTrip) {
  auto stored = hashWith(kDefaultHashParams, "correct horse");
  ASSERT_TRUE(stored) << stored.error().message();
  // 31 characters of prefix, 22 for the 16-byte salt, one '$' and 43 for the 32-byte key make 97;
  // the count holds only for unpadded Base64.
  EXPECT_EQ(stored->size(), 97u);
  EXPECT_TRUE(stored->starts_with("$argon2id$v=19$m=65536,t=3,p=2$"));
  EXPECT_TRUE(VerifyPassword(*stored, "correct horse"));
}

TEST(PasswordTest, NewSaltEveryTime) {
  auto a = hashWith(kCheap, "password1");
  auto b = hashWith(kCheap, "password1");
  ASSERT_TRUE(a && b);
  // Each call draws its own salt, so two hashes of one password differ yet both verify.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(VerifyPassword(*a, "password1"));
  EXPECT_TRUE(VerifyPassword(*b, "password1"));
}

TEST(PasswordTest, MinimumLengthCountsBytes) {
  struct Case {
    std::string password;
    bool ok;
  };
  // The euro-sign string has three characters but nine bytes, so it passes the 8-byte minimum.
  for (const auto& c : {Case{"1234567", false}, Case{"12345678", true}, Case{"\u20ac\u20ac\u20ac", true}}) {
    auto got = hashWith(kCheap, c.password);
    EXPECT_EQ(got.has_value(), c.ok) << c.password;
    if (!got) {
      // The error must carry the InvalidError payload, the same text as its message and the
      // kInvalid code.
      ASSERT_NE(got.error().As<InvalidError>(), nullptr);
      EXPECT_EQ(got.error().As<InvalidError>()->Reason, "password must be at least 8 characters");
      EXPECT_EQ(got.error().message(), "password must be at least 8 characters");
      EXPECT_TRUE(got.error().Is(core::kInvalid));
    }
  }
}

TEST(PasswordTest, OtherStoredParametersVerify) {
  // Verification must use the parameters written in the text, not kDefaultHashParams.
  auto stored = hashWith(HashParams{2, 19456, 1, 32}, "password1");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_TRUE(VerifyPassword(*stored, "password1"));
}

TEST(PasswordTest, VersionPieceIsNotRead) {
  auto stored = hashWith(kCheap, "password1");
  ASSERT_TRUE(stored);
  std::string v16 = *stored;
  v16.replace(v16.find("v=19"), 4, "v=16");
  // Changing the version piece does not change the outcome, since VerifyPassword never reads it.
  EXPECT_TRUE(VerifyPassword(v16, "password1"));
}

TEST(PasswordTest, MalformedOrAbsurdStoredTextIsRefusedQuickly) {
  const std::string salt = "c29tZXNhbHQ";
  const std::string key = "CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // The cases are refused, in order, for: no pieces, a seventh piece, the wrong algorithm, a bad
  // or padded salt, an empty key, a ';' separator, lanes over 255, memory over 32 bits, zero
  // passes, zero lanes, under 8 KiB per lane, memory over 1 GiB, too many passes (twice), and a
  // salt argon2 rejects.
  const std::vector<std::string> cases = {
      "",
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + key + "$extra",
      "$argon2i$v=19$m=65536,t=2,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1$c29t*XNhbHQ$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ=$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$",
      "$argon2id$v=19$m=65536;t=2,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=256$" + salt + "$" + key,
      "$argon2id$v=19$m=4294967296,t=2,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=0,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=0$" + salt + "$" + key,
      "$argon2id$v=19$m=15,t=2,p=2$" + salt + "$" + key,
      "$argon2id$v=19$m=1048577,t=1,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=4294967295,t=4294967295,p=255$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=65,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=64,t=1,p=1$c2FsdA$" + key,  // 4-byte salt
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(VerifyPassword(c, "password")) << c;
    // A 50 ms bound shows that no case ran a derivation at the stored memory and pass counts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << c;
  }
}

TEST(PasswordTest, TooManyPassesRefusedEvenWhenTheKeyMatches) {
  // 65 passes is one above kMaxPasses; 8 KiB on one lane is the smallest legal memory, which keeps
  // both derivations cheap.
  auto stored = hashWith(HashParams{65, 8, 1, 32}, "password1");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(VerifyPassword(*stored, "password1"));
  auto ok = hashWith(HashParams{64, 8, 1, 32}, "password1");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(VerifyPassword(*ok, "password1"));
}

TEST(PasswordTest, TrailingTextAfterLanesIsIgnored) {
  auto stored = hashWith(kCheap, "password1");
  ASSERT_TRUE(stored);
  std::string s = *stored;
  // Text after the lane count is skipped by the parser, so the stored key still matches.
  s.replace(s.find("p=1$"), 4, "p=1,x=9$");
  EXPECT_TRUE(VerifyPassword(s, "password1"));
}

}  // namespace
}  // namespace pellucine::auth
