/*
 * Tests TokenSigner against a fake clock: the token layout and round trip, the second-floored
 * expiry, rejection of altered or malformed tokens, offline bodies with a record id, media key
 * generation and decoding, and the prefix checks. Forge signs arbitrary bodies with the real key,
 * so length limits can be tested apart from signature checks.
 */
#include "auth/signed.h"

#include <gtest/gtest.h>

#include "auth/encoding.h"

namespace pellucine::auth {
namespace {

using namespace std::chrono_literals;

const std::string kKey(32, 'k');
// A 32-byte hash, the size of the session hash inside a token body.
const std::string kSessionHash = Sha256("session-token");

core::TimePoint At(int64_t secs, int64_t ms = 0) {
  return core::TimePoint(std::chrono::seconds(secs) + std::chrono::milliseconds(ms));
}

// A token signed with the right key around an arbitrary body.
std::string Forge(const TokenSigner& s, std::string_view prefix, std::string_view body) {
  return std::string(prefix) + Base64Encode(body, Base64Alphabet::kURL) + "." +
         Base64Encode(s.signAs(prefix, body), Base64Alphabet::kURL);
}

TEST(SignedTest, RoundTripAndShape) {
  core::FakeClock clock(At(1'700'000'000));
  TokenSigner s(kKey, &clock);
  auto [token, expiry] = s.issueSigned(kMediaTokenPrefix, kMediaTokenTTL, kSessionHash);
  // 80 = 3 prefix characters + 54 for the 40-byte body + the dot + 22 for the 16-byte tag, with no
  // padding.
  EXPECT_EQ(token.size(), 80u);
  EXPECT_TRUE(token.starts_with("m1."));
  EXPECT_EQ(expiry, At(1'700'000'000 + 6 * 3600));
  auto payload = s.verifySigned(kMediaTokenPrefix, token);
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, kSessionHash);
}

TEST(SignedTest, ExpiryDropsTheFraction) {
  // 2023-11-14 10:00:00.900 UTC + 6 h = 16:00:00.
  core::FakeClock clock(At(1'699'956'000, 900));
  TokenSigner s(kKey, &clock);
  auto [token, expiry] = s.issueSigned(kMediaTokenPrefix, kMediaTokenTTL, kSessionHash);
  EXPECT_EQ(expiry, At(1'699'956'000 + 6 * 3600));
  // The token still verifies 1ns before expiry and fails at expiry.
  clock.Set(expiry - 1ns);
  EXPECT_TRUE(s.verifySigned(kMediaTokenPrefix, token));
  clock.Set(expiry);
  EXPECT_FALSE(s.verifySigned(kMediaTokenPrefix, token));
}

TEST(SignedTest, TamperedOrMalformedTokensFail) {
  core::FakeClock clock(At(1'700'000'000));
  TokenSigner s(kKey, &clock);
  const std::string token = s.issueSigned(kMediaTokenPrefix, kMediaTokenTTL, kSessionHash).first;
  const std::string expiry("\0\0\0\0\xf4\x86\x57\0", 8);  // 2100-01-01

  auto flip = [](std::string t, size_t i) {
    // Swapping between two letters guarantees the character changes, whatever it held.
    t[i] = t[i] == 'A' ? 'B' : 'A';
    return t;
  };
  struct Case {
    std::string name;
    std::string token;
  };
  // Index 10 falls in the body and size-3 in the tag; "no dot" removes index 57, the dot after 3
  // prefix and 54 body characters. The 39- and 41-byte bodies carry valid tags, so only the length
  // check can reject them.
  const std::vector<Case> cases = {
      {"body changed", flip(token, 10)},
      {"tag changed", flip(token, token.size() - 3)},
      {"prefix swapped", "c1." + token.substr(3)},
      {"no dot", token.substr(0, 57) + token.substr(58)},
      {"padding", token + "=="},
      {"empty", ""},
      {"prefix only", "m1."},
      {"other key", TokenSigner(std::string(32, 'x'), &clock).issueSigned(kMediaTokenPrefix, 1h, kSessionHash).first},
      {"body 39 bytes", Forge(s, kMediaTokenPrefix, expiry + kSessionHash.substr(1))},
      {"body 41 bytes", Forge(s, kMediaTokenPrefix, expiry + kSessionHash + "x")},
      {"short tag", token.substr(0, token.size() - 2)},
  };
  for (const auto& c : cases) EXPECT_FALSE(s.verifySigned(kMediaTokenPrefix, c.token)) << c.name;
  // The well-formed forgery with a good length passes, proving the cases above
  // fail for their own reason.
  EXPECT_TRUE(s.verifySigned(kMediaTokenPrefix, Forge(s, kMediaTokenPrefix, expiry + kSessionHash)));
}

TEST(SignedTest, OfflineBodiesCarryARecordID) {
  core::FakeClock clock(At(1'700'000'000));
  TokenSigner s(kKey, &clock);
  const std::string id64(64, 'r');
  auto [token, _] = s.issueSigned(kOfflineTokenPrefix, kOfflineTokenTTL, kSessionHash + id64);
  // 41 to 104 bytes covers 8 expiry + 32 hash + 1 to 64 record id bytes, so a bare 40-byte body is
  // refused below.
  auto payload = s.verifySigned(kOfflineTokenPrefix, token, 41, 104);
  ASSERT_TRUE(payload);
  // substr(32) skips the session hash in the payload to reach the record id.
  EXPECT_EQ(payload->substr(32), id64);
  // The wrong prefix and the default 40-byte length both refuse it as a media token.
  EXPECT_FALSE(s.verifySigned(kMediaTokenPrefix, token));
  const std::string bare = s.issueSigned(kOfflineTokenPrefix, kOfflineTokenTTL, kSessionHash).first;
  EXPECT_FALSE(s.verifySigned(kOfflineTokenPrefix, bare, 41, 104));
}

TEST(SignedTest, MediaKeys) {
  const std::string fresh = NewMediaKey();
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(fresh, NewMediaKey());
  auto ok = DecodeMediaKey(fresh);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 32u);
  // 32 upper-case hex characters decode to exactly 16 bytes, the minimum.
  EXPECT_TRUE(DecodeMediaKey("00112233445566778899AABBCCDDEEFF"));
  // 15 bytes, empty, non-hex and odd-length inputs all fail with the same message.
  for (std::string bad : {std::string(30, 'a'), std::string(""), std::string(32, 'g'), std::string(33, 'a')}) {
    auto got = DecodeMediaKey(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "media token key must be at least 16 hex-encoded bytes");
  }
}

TEST(SignedTest, TokenKinds) {
  EXPECT_TRUE(IsCastToken("c1.abc"));
  EXPECT_FALSE(IsCastToken("m1.abc"));
  EXPECT_TRUE(IsOfflineToken("o1."));
  // The prefix check is case-sensitive.
  EXPECT_FALSE(IsOfflineToken("O1.abc"));
}

}  // namespace
}  // namespace pellucine::auth
