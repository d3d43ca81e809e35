// The cost of checking a password at sign-in and of checking a signed media
// token on every segment request, each beside the bare library call it wraps.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include <cstdlib>

#include "auth/password.h"
#include "auth/service.h"
#include "auth/signed.h"
#include "db/testdb.h"
#include "support/temp_dir.h"

namespace pellucine::auth {
namespace {

const std::string kPassword = "correct horse battery";

const std::string& StoredHash() {
  static const std::string stored = *hashWith(kDefaultHashParams, kPassword);
  return stored;
}

void BM_VerifyPassword(benchmark::State& state) {
  const std::string& stored = StoredHash();
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword(stored, kPassword));
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: libargon2's own check of the same encoded hash.
void BM_RawArgon2idVerify(benchmark::State& state) {
  const std::string& stored = StoredHash();
  for (auto _ : state) {
    benchmark::DoNotOptimize(argon2id_verify(stored.c_str(), kPassword.data(), kPassword.size()));
  }
}
BENCHMARK(BM_RawArgon2idVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyMediaToken(benchmark::State& state) {
  const std::string key(32, 'k');
  TokenSigner signer(key, &core::SystemClock::Instance());
  const std::string token = signer.issueSigned(kMediaTokenPrefix, kMediaTokenTTL, Sha256("session")).first;
  for (auto _ : state) benchmark::DoNotOptimize(signer.verifySigned(kMediaTokenPrefix, token));
}
BENCHMARK(BM_VerifyMediaToken)->Unit(benchmark::kMicrosecond);

// Baseline: one raw one-shot HMAC-SHA256 over a token's signed bytes.
void BM_RawHmacSha256(benchmark::State& state) {
  const std::string key(32, 'k');
  const std::string data = "m1." + std::string(40, 'b');
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len));
  }
}
BENCHMARK(BM_RawHmacSha256)->Unit(benchmark::kMicrosecond);

// The whole check a segment request pays: signature, expiry and the lookup of
// the bound session in a real database.
void BM_AuthenticateMedia(benchmark::State& state) {
  setenv("PELLUCINE_SOURCE_DIR", PELLUCINE_SOURCE_DIR_DEFAULT, 0);
  testsupport::TempDir dir;
  auto db = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  Queries q(**db);
  Service svc(q, std::chrono::hours(1), false, nullptr, HashParams{1, 64, 1, 32});
  core::Context ctx;
  auto user = svc.CreateUser(ctx, "alice", "password1", false);
  auto grant = svc.CreateSession(ctx, nullptr, user->ID, Client{});
  auto token = svc.IssueMediaToken(ctx, nullptr, grant->Token);
  for (auto _ : state) benchmark::DoNotOptimize(svc.AuthenticateMedia(ctx, token->first));
}
BENCHMARK(BM_AuthenticateMedia)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellucine::auth

BENCHMARK_MAIN();
