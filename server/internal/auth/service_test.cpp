/*
 * Exercises the authentication Service end to end against a freshly migrated database, with a fake
 * clock so that expiries, lockouts and session renewal can be stepped through exactly. The fixture
 * gives each test its own temporary database, Queries and Service. A FakeChallenge can be
 * installed to count and steer the extra sign-in check. The tests cover first-run setup, login and
 * its limiter, session lifetimes and renewal, signed media, Cast and offline tokens, password
 * confirmation, cookies and the request middleware. They also check that error texts contain no
 * secret.
 */
#include "auth/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "auth/password.h"
#include "db/testdb.h"
#include "support/temp_dir.h"

namespace pellucine::auth {
namespace {

using namespace std::chrono_literals;

// Hash settings handed to every Service built in these tests.
constexpr HashParams kFastHash{1, 64, 1, 32};

// The database stamps new sessions with its own clock, so the fake clock
// starts at the real time (on a whole second).
core::TimePoint T0() {
  // The function-local static fixes the value at the first call, so every test in the process
  // compares against the same instant, for example a browser grant expiring at T0() + 30 days.
  static const core::TimePoint t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return t0;
}

// Builds network info for a client at the given address; home=true marks it both trusted and at
// home. The parse result is dereferenced without a check, so callers pass only valid literal
// addresses.
netguard::Info At(std::string_view ip, bool home = false) {
  netguard::Info i;
  i.IP = *netguard::ParseAddr(ip);
  i.Trusted = home;
  i.Home = home;
  return i;
}

// A scriptable Challenge: required, scarce and pass choose what the Service sees, and verified
// counts how many times Verify ran.
class FakeChallenge : public Challenge {
 public:
  bool required = true;
  bool scarce = false;
  bool pass = true;
  // Atomic, so the test thread can read it while Verify increments it, with no extra locking.
  std::atomic<int> verified{0};
  bool Required() override { return required; }
  bool Scarce() override { return scarce; }
  // Fails with kErrCheckFailed wrapped under a "turnstile" label, so tests match the code with
  // Is() through the wrapper.
  core::Status Verify(const core::Context&, std::string_view, std::string_view) override {
    ++verified;
    if (pass) return {};
    return core::Fail(core::Error::Wrap("turnstile", core::Error(kErrCheckFailed)));
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  // Each test opens a new migrated database file inside its own temp directory, so no users or
  // sessions carry over between tests. With 0ns and false the Service issues 30-day cookies and
  // adds Secure only over HTTPS, as CookiesCarryTheSessionLifetime shows.
  void SetUp() override {
    auto got = db::testing::OpenMigrated((dir_ / "pellucine.db").string());
    ASSERT_TRUE(got) << got.error().message();
    db_ = std::move(*got);
    q_ = std::make_unique<Queries>(*db_);
    svc_ = std::make_unique<Service>(*q_, 0ns, false, &clock_, kFastHash);
  }

  // Creates a user and returns it; a failure is reported through EXPECT rather than ASSERT.
  User Make(const std::string& name, const std::string& password = "password1", bool admin = false) {
    auto u = svc_->CreateUser(ctx_, name, password, admin);
    EXPECT_TRUE(u) << u.error().message();
    return *u;
  }
  // Signs in with an empty challenge token. On failure it returns an empty SignIn, so later
  // comparisons fail visibly instead of the helper stopping the test.
  SignIn LoginOK(const std::string& name, const std::string& password, const netguard::Info& net,
                 Client client = {}) {
    auto s = svc_->Login(ctx_, &net, name, password, "", client);
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : SignIn{};
  }

  testsupport::TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Queries> q_;
  core::FakeClock clock_{T0()};
  std::unique_ptr<Service> svc_;
  core::Context ctx_;
  netguard::Info home_ = At("192.168.1.20", true);
};

// Setup succeeds only while no user exists. The first call trims the name, makes an administrator
// and hands back a browser grant.
TEST_F(ServiceTest, SetupOnlyWhileNoUserExists) {
  EXPECT_TRUE(*svc_->SetupRequired(ctx_));
  auto first = svc_->Setup(ctx_, &home_, " admin ", "password1", "", {});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->user.Name, "admin");
  EXPECT_TRUE(first->user.IsAdmin);
  // The User returned by Setup has an empty SignInID even though a grant was issued.
  EXPECT_EQ(first->user.SignInID, "");
  EXPECT_EQ(first->grant.Token.size(), 64u);
  EXPECT_EQ(first->grant.PublicID.size(), 16u);
  EXPECT_EQ(first->grant.Kind, "browser");
  // Browser grants last 30 days from the fake clock's start, which equals T0().
  EXPECT_EQ(first->grant.Expiry, T0() + 30 * 24h);
  EXPECT_FALSE(*svc_->SetupRequired(ctx_));

  auto challenge = std::make_shared<FakeChallenge>();
  svc_->SetChallenge(challenge);
  // A second Setup with challenge token "tok" is refused with kErrSetupCompleted and that code's
  // fixed message.
  auto again = svc_->Setup(ctx_, &home_, "other", "password1", "tok", {});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrSetupCompleted));
  EXPECT_EQ(again.error().message(), "setup already completed");
  EXPECT_EQ(challenge->verified, 1);  // the check still ran first
}

// Four threads race to run Setup on an empty database. Exactly one may succeed, and the other
// three must fail with kErrSetupCompleted, leaving a single user row.
TEST_F(ServiceTest, ConcurrentSetupMakesOneAdmin) {
  std::atomic<int> ok{0}, completed{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread uses a different name, so a duplicate-name error cannot be the reason for a
    // refusal.
    threads.emplace_back([&, i] {
      auto r = svc_->Setup(ctx_, &home_, "admin" + std::to_string(i), "password1", "", {});
      if (r) ++ok;
      else if (r.error().Is(kErrSetupCompleted)) ++completed;
    });
  }
  // Clearing the vector destroys each jthread, which joins it, so all four calls have finished
  // before the counters are read.
  threads.clear();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(completed, 3);
  EXPECT_EQ(*q_->CountUsers(ctx_), 1);
}

// Names match case-insensitively at login, and two logins give distinct tokens. ChangePassword
// keeps only the session that made the change, and ResetPassword ends every session.
TEST_F(ServiceTest, LoginSessionAndPasswordChange) {
  User alice = Make("alice", "password1");
  SignIn a = LoginOK("ALICE", "password1", home_);
  SignIn b = LoginOK("alice", "password1", At("192.168.1.21", true));
  EXPECT_EQ(a.user.ID, alice.ID);
  EXPECT_EQ(a.user.Name, "alice");
  EXPECT_NE(a.grant.Token, b.grant.Token);

  auto va = svc_->ValidateSession(ctx_, a.grant.Token);
  ASSERT_TRUE(va);
  // ValidateSession reports the session's public id as the user's SignInID.
  EXPECT_EQ(va->SignInID, a.grant.PublicID);
  EXPECT_EQ(va->Kind, "browser");

  // The token passed here is the caller's own session, so it survives the change, while b, another
  // session of the same user, is ended.
  ASSERT_TRUE(svc_->ChangePassword(ctx_, alice.ID, "password2", a.grant.Token));
  EXPECT_TRUE(svc_->ValidateSession(ctx_, a.grant.Token));
  auto vb = svc_->ValidateSession(ctx_, b.grant.Token);
  ASSERT_FALSE(vb);
  EXPECT_EQ(vb.error().message(), "not signed in");

  auto old = svc_->Login(ctx_, &home_, "alice", "password1", "", {});
  ASSERT_FALSE(old);
  EXPECT_TRUE(old.error().Is(kErrInvalidLogin));
  SignIn c = LoginOK("alice", "password2", home_);

  // ResetPassword returns how many passkeys it removed; with false that is 0, yet it still ends
  // both remaining sessions a and c.
  auto removed = svc_->ResetPassword(ctx_, alice.ID, "password3", false);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0);
  EXPECT_FALSE(svc_->ValidateSession(ctx_, a.grant.Token));
  EXPECT_FALSE(svc_->ValidateSession(ctx_, c.grant.Token));
}

// Adds one passkey row directly through Queries; ResetPassword with true then deletes it and
// reports a count of 1.
TEST_F(ServiceTest, ResetCanRemovePasskeys) {
  User alice = Make("alice");
  db::CreatePasskeyParams p;
  p.PublicID = "pk";
  p.UserID = alice.ID;
  p.CredentialID = {1, 2};
  p.PublicKey = {3};
  p.RpID = "media.lan";
  p.Origin = "https://media.lan";
  p.Name = "Phone";
  ASSERT_TRUE(q_->CreatePasskey(ctx_, p));
  EXPECT_EQ(*svc_->ResetPassword(ctx_, alice.ID, "password9", true), 1);
  EXPECT_EQ(*q_->CountUserPasskeys(ctx_, alice.ID), 0);
  EXPECT_TRUE(svc_->ResetPassword(ctx_, 999, "password9", false));  // unknown id: nothing, no error
}

// A wrong password and an unknown name must fail with the same code and the same text, so a
// response never reveals whether the name exists.
TEST_F(ServiceTest, EveryBadCredentialReadsTheSame) {
  Make("alice", "password1");
  auto wrong_password = svc_->Login(ctx_, &home_, "alice", "password2", "", {});
  auto wrong_name = svc_->Login(ctx_, &home_, "mallory", "password1", "", {});
  ASSERT_FALSE(wrong_password);
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_password.error().message(), "invalid name or password");
  EXPECT_EQ(wrong_name.error().message(), wrong_password.error().message());
  EXPECT_TRUE(wrong_name.error().Is(kErrInvalidLogin));
}

TEST_F(ServiceTest, UnknownNamesCostADerivation) {
  // An unknown name must cost a derivation too, not just a database lookup.
  Make("alice", "password1");
  // Counts password derivations around one CheckPassword call, with each call coming from its own
  // address in 10.9.0.x.
  auto derivations = [&](const std::string& name, int n) {
    auto net = At("10.9.0." + std::to_string(n));
    const uint64_t before = DerivationCount();
    EXPECT_FALSE(svc_->CheckPassword(ctx_, &net, name, "wrong-password"));
    return DerivationCount() - before;
  };
  // A known name with a wrong password costs one derivation for the stored hash, and an unknown
  // name still costs exactly one, not zero.
  EXPECT_EQ(derivations("alice", 1), 1u);
  EXPECT_EQ(derivations("nobody", 2), 1u);
}

TEST_F(ServiceTest, LimiterLocksPairThenAddress) {
  Make("alice", "password1");
  auto challenge = std::make_shared<FakeChallenge>();
  svc_->SetChallenge(challenge);
  auto client = At("203.0.113.5");
  // All six failing attempts report kErrInvalidLogin, not a throttle; the refusal first appears on
  // the seventh attempt.
  for (int i = 0; i < 6; ++i) {
    auto r = svc_->Login(ctx_, &client, "alice", "bad-password", "tok", {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrInvalidLogin)) << i;
  }
  const int checks = challenge->verified;
  // "Alice " with a capital and a trailing space still maps to the locked pair, and the right
  // password does not lift the lock.
  auto locked = svc_->Login(ctx_, &client, "Alice ", "password1", "tok", {});  // right password, same pair
  ASSERT_FALSE(locked);
  // The refusal carries a ThrottledError whose RetryAfter of 30s also appears in the message.
  ASSERT_NE(locked.error().As<ThrottledError>(), nullptr);
  EXPECT_EQ(locked.error().As<ThrottledError>()->RetryAfter, 30s);
  EXPECT_EQ(locked.error().message(), "too many failed sign-ins; try again in 30s");
  EXPECT_EQ(challenge->verified, checks);  // a locked-out sign-in spends no check

  auto elsewhere = At("198.51.100.7");
  LoginOK("alice", "password1", elsewhere);  // the same name from another address

  // Exactly 30s later on the fake clock, the pair is accepted again.
  clock_.Advance(30s);
  LoginOK("alice", "password1", client);
}

// With a scarce challenge, failed checks are also counted for the whole server: ten failures from
// ten different addresses block an eleventh address for 1h.
TEST_F(ServiceTest, ScarceChecksCountUnderTheServer) {
  auto challenge = std::make_shared<FakeChallenge>();
  challenge->scarce = true;
  challenge->pass = false;
  svc_->SetChallenge(challenge);
  // Each failure comes from a new address, so no per-address limit can be what trips.
  for (int i = 0; i < 10; ++i) {
    auto net = At("198.51.100." + std::to_string(i + 1));
    auto r = svc_->passChallenge(ctx_, &net, "tok");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrCheckFailed));
  }
  auto away = At("203.0.113.99");
  auto r = svc_->passChallenge(ctx_, &away, "tok");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "too many failed sign-in checks on this server; try again in 1h0m0s");
  // While that block is in place, a home client is still sent to Verify and passes, so the
  // server-wide block does not refuse home clients.
  const int before = challenge->verified;
  challenge->pass = true;
  EXPECT_TRUE(svc_->passChallenge(ctx_, &home_, "tok"));  // clients at home are still checked
  EXPECT_EQ(challenge->verified, before + 1);
}

// authenticate returns the user and whether the session row was updated. The expiry slides forward
// at most once an hour, or sooner when the client's address changes.
TEST_F(ServiceTest, SessionsSlideAtMostHourly) {
  User alice = Make("alice");
  auto net = At("192.168.1.20", true);
  SignIn s = LoginOK("alice", "password1", net);
  // At 30 minutes no update is made, so second is false.
  clock_.Advance(30min);
  auto r = svc_->authenticate(ctx_, &net, s.grant.Token);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->second);
  // At 61 minutes, more than an hour after sign-in, the row is updated and the expiry becomes now
  // + 30 days, that is T0 + 61min + 30 days.
  clock_.Advance(31min);
  r = svc_->authenticate(ctx_, &net, s.grant.Token);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->second);
  auto row = q_->GetSession(ctx_, hashToken(s.grant.Token), db::FormatTime(clock_.Now()));
  EXPECT_EQ(db::ParseTime(row->ExpiresAt), clock_.Now() + 30 * 24h);

  // Only 2 minutes after the last update, a new address still forces a write, so LastIp stays
  // current.
  clock_.Advance(2min);
  auto moved = At("192.168.1.99", true);
  r = svc_->authenticate(ctx_, &moved, s.grant.Token);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->second);
  EXPECT_EQ(q_->GetSession(ctx_, hashToken(s.grant.Token), db::FormatTime(clock_.Now()))->LastIp, "192.168.1.99");
  EXPECT_EQ(r->first.ID, alice.ID);
}

// Only the exact kind "device" gets the lifetime set by SetDeviceTTL, 90 days here. "Device" falls
// back to a 30-day browser session.
TEST_F(ServiceTest, KindsAndLifetimes) {
  User alice = Make("alice");
  svc_->SetDeviceTTL(24h * 90);
  Client app, odd;
  app.Kind = "device";
  odd.Kind = "Device";
  auto device = svc_->CreateSession(ctx_, &home_, alice.ID, app);
  auto shouty = svc_->CreateSession(ctx_, &home_, alice.ID, odd);
  ASSERT_TRUE(device && shouty);
  EXPECT_EQ(device->Kind, "device");
  EXPECT_EQ(device->Expiry, T0() + 24h * 90);
  EXPECT_EQ(shouty->Kind, "browser");
  EXPECT_EQ(shouty->Expiry, T0() + 24h * 30);
  // At exactly 30 days the browser session already fails validation and Logout treats it as not
  // signed in, even though its row is removed only by Reap.
  clock_.Advance(24h * 30);
  EXPECT_FALSE(svc_->ValidateSession(ctx_, shouty->Token));  // expired before any reaping
  auto out = svc_->Logout(ctx_, shouty->Token);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "not signed in");
  // After Reap the expired row is gone, so SessionOwner fails, while the 90-day device session is
  // untouched.
  ASSERT_TRUE(svc_->Reap(ctx_));
  EXPECT_FALSE(svc_->SessionOwner(ctx_, shouty->PublicID));
  EXPECT_TRUE(svc_->ValidateSession(ctx_, device->Token));
}

// The user agent and name are trimmed and clipped to a byte limit without splitting a multi-byte
// character.
TEST_F(ServiceTest, ClientFieldsAreClipped) {
  User alice = Make("alice");
  std::string agent;
  while (agent.size() < 300) agent += "\xe2\x82\xac";  // 3-byte characters
  Client c;
  c.UserAgent = "  " + agent;
  c.Name = "  Living room  ";
  auto g = svc_->CreateSession(ctx_, &home_, alice.ID, c);
  ASSERT_TRUE(g);
  auto list = svc_->Sessions(ctx_, alice.ID, g->Token);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The agent is 300 bytes of three-byte characters after its leading spaces. It comes back as 198
  // bytes, 66 whole characters, so the clip stops on a character boundary.
  EXPECT_EQ((*list)[0].UserAgent.size(), 198u);
  EXPECT_EQ((*list)[0].Name, "Living room");
  // LastIP comes from the Info passed to CreateSession, and Current is true because the listing
  // was asked for with this session's token.
  EXPECT_EQ((*list)[0].LastIP, "192.168.1.20");
  EXPECT_TRUE((*list)[0].Current);
  // With a 4-byte limit, clip keeps "ab" and drops the 3-byte character that would not fit whole,
  // giving 2 bytes rather than 4.
  EXPECT_EQ(clip("ab\xe2\x82\xac", 4), "ab");
}

TEST_F(ServiceTest, ListingRevokingAndOwners) {
  User alice = Make("alice");
  User bob = Make("bob");
  SignIn a = LoginOK("alice", "password1", home_);
  clock_.Advance(1s);
  SignIn b = LoginOK("bob", "password1", home_);
  // User id 0 with an empty token lists every user's sessions, and with no token none of them is
  // marked Current.
  auto all = svc_->Sessions(ctx_, 0, "");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_FALSE((*all)[0].Current || (*all)[1].Current);
  EXPECT_EQ(*svc_->SessionOwner(ctx_, a.grant.PublicID), alice.ID);
  auto unknown = svc_->SessionOwner(ctx_, "0000000000000000");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "session not found");
  // Revoking an unknown public id succeeds without error, unlike the SessionOwner lookup above.
  EXPECT_TRUE(svc_->Revoke(ctx_, "0000000000000000"));
  ASSERT_TRUE(svc_->Revoke(ctx_, b.grant.PublicID));
  EXPECT_FALSE(svc_->ValidateSession(ctx_, b.grant.Token));
  // ValidateSignIn looks a session up by public id and returns its user with an empty Kind,
  // whereas ValidateSession fills Kind in.
  auto active = svc_->ValidateSignIn(ctx_, a.grant.PublicID);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->Kind, "");
  EXPECT_EQ(active->ID, alice.ID);
  (void)bob;
}

// Names are trimmed, unique regardless of case, and 1 to 64 characters long after trimming;
// passwords need at least 8 characters.
TEST_F(ServiceTest, CreateUserValidatesNames) {
  User u = Make("  carol  ");
  EXPECT_EQ(u.Name, "carol");
  // " Carol" trims to "Carol", which clashes with "carol"; the InvalidError reason quotes the
  // trimmed name.
  auto dup = svc_->CreateUser(ctx_, " Carol", "password1", false);
  ASSERT_FALSE(dup);
  ASSERT_NE(dup.error().As<InvalidError>(), nullptr);
  EXPECT_EQ(dup.error().As<InvalidError>()->Reason, "a user named \"Carol\" already exists");
  // 65 characters is one too many, and all spaces trims to empty; both give the same length
  // message.
  for (const std::string& bad : {std::string(65, 'x'), std::string("   ")}) {
    auto r = svc_->CreateUser(ctx_, bad, "password1", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "name must be 1-64 characters");
  }
  EXPECT_TRUE(svc_->CreateUser(ctx_, std::string(64, 'y'), "password1", false));
  // Seven characters is one short of the minimum.
  auto short_pw = svc_->CreateUser(ctx_, "dave", "1234567", false);
  ASSERT_FALSE(short_pw);
  EXPECT_EQ(short_pw.error().message(), "password must be at least 8 characters");
}

// Media, Cast and offline tokens are tied to the session that issued them. Each kind passes only
// its own check, and ending the session ends them all.
TEST_F(ServiceTest, SignedTokensFollowTheirSession) {
  Make("alice");
  SignIn s = LoginOK("alice", "password1", home_);
  // MediaTokenFor returns the token, the query parameter name to send it under, and an expiry 6
  // hours from now.
  auto media = svc_->MediaTokenFor(ctx_, &home_, s.grant.Token);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->Param, "access_token");
  EXPECT_EQ(media->ExpiresAt, T0() + 6h);
  EXPECT_EQ(svc_->AuthenticateMedia(ctx_, media->Token)->Name, "alice");
  EXPECT_FALSE(svc_->AuthenticateCast(ctx_, media->Token));  // one kind never passes as another

  auto cast = svc_->IssueCastToken(ctx_, &home_, s.grant.Token);
  ASSERT_TRUE(cast);
  EXPECT_TRUE(svc_->AuthenticateCast(ctx_, cast->first));
  // Swapping the prefix to m1. leaves the body and tag intact, but the tag also covers the prefix,
  // so the media check rejects the token.
  std::string swapped = "m1." + cast->first.substr(3);
  EXPECT_FALSE(svc_->AuthenticateMedia(ctx_, swapped));

  // A 64-byte record id is the longest that offline tokens accept, and AuthenticateOffline returns
  // it as the second element.
  auto off = svc_->IssueOfflineToken(ctx_, &home_, s.grant.Token, std::string(64, 'r'));
  ASSERT_TRUE(off);
  auto got = svc_->AuthenticateOffline(ctx_, off->first);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, std::string(64, 'r'));
  // A 65-byte or empty record id gets this message even though the session token is also bad, so
  // the record id is checked first.
  for (const std::string& bad : {std::string(65, 'r'), std::string()}) {
    auto r = svc_->IssueOfflineToken(ctx_, &home_, "not-a-session", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "offline token: bad record ID");
  }

  // Another session's token does not make a valid token for this one.
  EXPECT_FALSE(svc_->IssueMediaToken(ctx_, &home_, std::string(64, 'f')));

  // After Logout the media and offline tokens fail even though their signatures and expiries are
  // still good, because the session they carry the hash of is gone.
  ASSERT_TRUE(svc_->Logout(ctx_, s.grant.Token));
  auto after = svc_->AuthenticateMedia(ctx_, media->Token);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "invalid or expired media token");
  EXPECT_FALSE(svc_->AuthenticateOffline(ctx_, off->first));
}

// Cast tokens last 12h.
TEST_F(ServiceTest, CastRenewalNeedsAnUnexpiredToken) {
  Make("alice");
  SignIn s = LoginOK("alice", "password1", home_);
  auto cast = svc_->IssueCastToken(ctx_, &home_, s.grant.Token);
  ASSERT_TRUE(cast);
  clock_.Advance(11h);
  // Renewed at T0 + 11h, the new token expires at T0 + 23h.
  auto renewed = svc_->RenewCastToken(ctx_, cast->first);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->second, T0() + 23h);
  // At T0 + 12h1m the original has expired and can no longer be renewed, while the renewed token
  // still can.
  clock_.Advance(1h + 1min);
  auto late = svc_->RenewCastToken(ctx_, cast->first);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "invalid or expired cast token");
  EXPECT_TRUE(svc_->RenewCastToken(ctx_, renewed->first));
}

TEST_F(ServiceTest, MediaKeyReplacementEndsTokens) {
  Make("alice");
  SignIn s = LoginOK("alice", "password1", home_);
  auto media = svc_->IssueMediaToken(ctx_, &home_, s.grant.Token);
  ASSERT_TRUE(media);
  const std::string short_key(30, 'a');
  // 30 hex characters decode to only 15 bytes, so the key is refused and the old key stays in
  // place.
  auto bad = svc_->SetMediaKey(short_key);
  ASSERT_FALSE(bad);
  // The error text must not echo the refused key.
  EXPECT_EQ(bad.error().message().find(short_key), std::string::npos);
  EXPECT_TRUE(svc_->AuthenticateMedia(ctx_, media->first));  // unchanged by a refused key
  // A fresh key makes every token signed under the previous key fail.
  ASSERT_TRUE(svc_->SetMediaKey(NewMediaKey()));
  EXPECT_FALSE(svc_->AuthenticateMedia(ctx_, media->first));
}

// A confirmation belongs to one sign-in (its public id) and lasts exactly 10 minutes. Logging out
// that session or changing the password drops it.
TEST_F(ServiceTest, ConfirmPassword) {
  User alice = Make("alice");
  SignIn a = LoginOK("alice", "password1", home_);
  SignIn other = LoginOK("alice", "password1", home_);
  // A User built by hand for sign-in a; elsewhere below is the same user through the other
  // session.
  User signed_in{a.grant.PublicID, "browser", alice.ID, "alice", false};
  auto wrong = svc_->ConfirmPassword(ctx_, &home_, "nope-nope", signed_in);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "invalid name or password");
  EXPECT_FALSE(svc_->Confirmed(signed_in));

  ASSERT_TRUE(svc_->ConfirmPassword(ctx_, &home_, "password1", signed_in));
  EXPECT_TRUE(svc_->Confirmed(signed_in));
  EXPECT_FALSE(svc_->ConfirmedByPasskey(signed_in));
  User elsewhere{other.grant.PublicID, "browser", alice.ID, "alice", false};
  EXPECT_FALSE(svc_->Confirmed(elsewhere));
  // 9m59s after confirming, the confirmation still holds; one more second reaches 10 minutes and
  // it lapses.
  clock_.Advance(9min + 59s);
  EXPECT_TRUE(svc_->Confirmed(signed_in));
  clock_.Advance(1s);
  EXPECT_FALSE(svc_->Confirmed(signed_in));

  ASSERT_TRUE(svc_->ConfirmPassword(ctx_, &home_, "password1", signed_in));
  // Logging out of a ends its confirmation, and confirming again on that ended session fails with
  // "not signed in".
  ASSERT_TRUE(svc_->Logout(ctx_, a.grant.Token));
  EXPECT_FALSE(svc_->Confirmed(signed_in));
  auto ended = svc_->ConfirmPassword(ctx_, &home_, "password1", signed_in);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "not signed in");

  ASSERT_TRUE(svc_->ConfirmPassword(ctx_, &home_, "password1", elsewhere));
  ASSERT_TRUE(svc_->ChangePassword(ctx_, alice.ID, "password2", other.grant.Token));
  EXPECT_FALSE(svc_->Confirmed(elsewhere));  // a password change drops every confirmation
}

// The session cookie's Max-Age is the session lifetime. It is 2592000 seconds (30 × 86400) for the
// Service built with 0ns and 3600 for 1h.
TEST_F(ServiceTest, CookiesCarryTheSessionLifetime) {
  EXPECT_EQ(svc_->SetCookie(&home_, "tok"),
            "pellucine_session=tok; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  // Secure is added for HTTPS requests, or always when the Service was built with true, even with
  // null network info.
  netguard::Info tls = home_;
  tls.HTTPS = true;
  EXPECT_EQ(svc_->SetCookie(&tls, "tok"),
            "pellucine_session=tok; Path=/; Max-Age=2592000; HttpOnly; Secure; SameSite=Lax");
  Service secure(*q_, 1h, true, &clock_, kFastHash);
  EXPECT_EQ(secure.SetCookie(nullptr, "tok"), "pellucine_session=tok; Path=/; Max-Age=3600; HttpOnly; Secure; SameSite=Lax");
  // ClearCookie sends an empty value with Max-Age=0 and the same attributes.
  EXPECT_EQ(secure.ClearCookie(nullptr), "pellucine_session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
}

// The middleware decides each request from route predicates. A GET to a media path may sign in
// with a media token, other methods may not, and a session cookie that is present is decisive.
TEST_F(ServiceTest, MiddlewareWithTheService) {
  Make("alice");
  SignIn s = LoginOK("alice", "password1", home_);
  auto media = svc_->IssueMediaToken(ctx_, &home_, s.grant.Token);
  ASSERT_TRUE(media);
  Routes routes;
  routes.mediaPath = [](std::string_view p) { return p.starts_with("/api/playback/"); };
  routes.exemptPath = [](std::string_view) { return false; };
  // With no offline routes, offline tokens play no part here.
  routes.offlineRoute = [](std::string_view) { return std::nullopt; };
  auto mw = svc_->Middleware(routes);

  RequestView r;
  r.Method = "GET";
  r.Path = "/api/playback/abc/index.m3u8";
  r.AccessToken = media->first;
  r.Net = &home_;
  auto d = mw.Decide(r);
  ASSERT_EQ(d.outcome, Decision::Outcome::kSignedIn);
  // The accepted media token is kept in the decision's auth context.
  EXPECT_EQ(MediaTokenFromContext(d.auth), media->first);

  r.Method = "POST";
  // The same media token is refused for POST.
  EXPECT_EQ(mw.Decide(r).outcome, Decision::Outcome::kRefused);

  // An expired cookie is final even beside a valid media token.
  r.Method = "GET";
  // The 64-character value matches no session, so the request is refused despite the valid media
  // token.
  const std::string cookie = "pellucine_session=" + std::string(64, 'a');
  r.Cookies = {cookie};
  EXPECT_EQ(mw.Decide(r).outcome, Decision::Outcome::kRefused);
}

// Failure messages from ten different calls must not contain the password tried, the session
// token, or the too-short password "short".
TEST_F(ServiceTest, NoSecretInErrorTexts) {
  Make("alice", "password1");
  SignIn s = LoginOK("alice", "password1", home_);
  const std::string secret_password = "hunter2-secret";
  std::vector<core::Error> errors;
  auto collect = [&](auto r) {
    if (!r) errors.push_back(r.error());
  };
  collect(svc_->Login(ctx_, &home_, "alice", secret_password, "", {}));
  collect(svc_->Login(ctx_, &home_, "ghost", secret_password, "", {}));
  collect(svc_->CheckPassword(ctx_, &home_, "alice", secret_password));
  collect(svc_->ValidateSession(ctx_, s.grant.Token + "x"));
  collect(svc_->AuthenticateMedia(ctx_, "m1." + s.grant.Token));
  collect(svc_->AuthenticateCast(ctx_, "c1." + s.grant.Token));
  collect(svc_->AuthenticateOffline(ctx_, "o1." + s.grant.Token));
  collect(svc_->RenewCastToken(ctx_, "c1." + s.grant.Token));
  collect(svc_->Logout(ctx_, s.grant.Token + "x"));
  collect(svc_->CreateUser(ctx_, "bob", "short", false));
  // All ten calls must have failed, so that every message is checked.
  ASSERT_EQ(errors.size(), 10u);
  for (const auto& e : errors) {
    EXPECT_EQ(e.message().find(secret_password), std::string::npos) << e.message();
    EXPECT_EQ(e.message().find(s.grant.Token), std::string::npos) << e.message();
    EXPECT_EQ(e.message().find("short"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace pellucine::auth
