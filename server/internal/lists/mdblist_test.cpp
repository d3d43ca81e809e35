/*
 * Tests for the MDBList client and list source, run against the fake MDBList and TMDB services
 * that MDBListEnv sets up. They cover reference parsing and the small readers, item replies,
 * turning items into entries, the item count asked for per media type, how statuses and bodies
 * become errors, a blank key, pacing and stalls. Calls that reach the fakes are wrapped in
 * env.Drive. The calls in ABlankKeySendsNothing that must send nothing are made directly.
 */
#include "lists/mdblist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lists/testing_env.h"

namespace pellucine::lists {
namespace {

using testing::MDBListEnv;
using testsupport::FakeMDBList;

// Builds a fetch request for a reference. Media type and limit default to "all" and 100, the
// values most cases here use.
Request Req(std::string ref, std::string media_type = "all", int limit = 100) {
  Request r;
  r.Params.Ref = std::move(ref);
  r.MediaType = std::move(media_type);
  r.Limit = limit;
  return r;
}

// A success must compare equal as a whole MDBListRef. A refusal must be an InvalidError whose
// described text matches exactly.
TEST(MDBListRefs, ParseTable) {
  // Most malformed texts share this refusal; the link-specific refusals below have their own
  // wording.
  const std::string not_a_ref = "That isn't an MDBList list's ID, user/name, or link";
  struct Case {
    std::string text;
    MDBListRef want;  // empty: refused with error
    std::string error;
  };
  // Outer spaces and slashes around user/slug are dropped. A link needs the host mdblist.com, with
  // an optional www and port, and a /lists/user/slug path. The scheme and www may be any case, but
  // a host such as MDBList.com is not read as a link and then fails as plain text. A numeric link
  // is refused. A 100-character user name passes and a 101-character one does not.
  const std::vector<Case> cases{
      {" 12345 ", {.ID = 12345}, ""},
      {"cinephile/quiet-evenings", {.User = "cinephile", .Slug = "quiet-evenings"}, ""},
      {"/a_b.c~d-e/X9/", {.User = "a_b.c~d-e", .Slug = "X9"}, ""},
      {"https://mdblist.com/lists/cinephile/quiet-evenings/", {.User = "cinephile", .Slug = "quiet-evenings"}, ""},
      {"www.mdblist.com:443/lists/cinephile/x?sort=rank", {.User = "cinephile", .Slug = "x"}, ""},
      {"HTTPS://WWW.mdblist.com/lists/cinephile/x", {.User = "cinephile", .Slug = "x"}, ""},
      {"https://MDBList.com/lists/cinephile/x", {}, not_a_ref},
      {"https://mdblist.com/lists/12345", {}, not_a_ref},
      {"https://mdblist.com/user/slug", {}, "That link isn't to an MDBList list"},
      {"https://api.mdblist.com/lists/cinephile/x", {}, "That isn't a link to a list on mdblist.com"},
      {"https://MDBLIST.COM/lists/cinephile/x", {}, not_a_ref},  // upper case only: not read as a link
      {std::string(101, 'a') + "/slug", {}, not_a_ref},
      {std::string(100, 'a') + "/slug", {.User = std::string(100, 'a'), .Slug = "slug"}, ""},
      {"user%41/slug", {}, not_a_ref},
      {"us er/slug", {}, not_a_ref},
      {"a/b/c", {}, not_a_ref},
      {"0", {}, not_a_ref},
      {"-4", {}, not_a_ref},
      {"  ", {}, "Enter the MDBList list's ID, user/name, or its link"},
  };
  for (const auto& c : cases) {
    auto got = ParseMDBListRef(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      // Every refusal, link or text, is an InvalidError.
      ASSERT_NE(got.error().As<InvalidError>(), nullptr);
      EXPECT_EQ(Describe(got.error()), c.error) << c.text;
    }
  }
}

TEST(MDBListRefs, FlexIntsAndPosters) {
  struct Flex {
    const char* json;
    int64_t want;
  };
  // 99999999999999999999 is beyond int64's maximum of about 9.22e18 and reads 0 rather than being
  // clamped; 7.5 reads 0 rather than 7.
  for (auto [json, want] : std::vector<Flex>{{"7", 7},
                                             {"\"7\"", 7},
                                             {"null", 0},
                                             {"\"abc\"", 0},
                                             {"\"\"", 0},
                                             {"-3", -3},
                                             {"7.5", 0},
                                             {"[1]", 0},
                                             {"99999999999999999999", 0}}) {
    EXPECT_EQ(flexInt(nlohmann::json::parse(json)), want) << json;
  }
  // In these cases, only an https address on image.tmdb.org ending in .jpg or .webp keeps its file
  // part, whatever the size segment (w500 or original).
  EXPECT_EQ(tmdbPoster("https://image.tmdb.org/t/p/w500/abc.jpg"), "/abc.jpg");
  EXPECT_EQ(tmdbPoster("https://image.tmdb.org/t/p/original/a-b_C.webp"), "/a-b_C.webp");
  EXPECT_EQ(tmdbPoster("https://image.tmdb.org/t/p/w500/abc.gif"), "");
  // The dot in the host is matched literally, so imageXtmdb.org is refused.
  EXPECT_EQ(tmdbPoster("https://imageXtmdb.org/t/p/w500/abc.jpg"), "");
  EXPECT_EQ(tmdbPoster("https://posters.example/t/p/w500/abc.jpg"), "");
  // The same address over plain http is refused.
  EXPECT_EQ(tmdbPoster("http://image.tmdb.org/t/p/w500/abc.jpg"), "");
}

// Ranks are sorted whether they are sent as numbers or strings, and every request asks for JSON.
TEST(MDBListClient, ItemReplyShapesSortedByRank) {
  MDBListEnv env;
  core::Context ctx;
  // An object reply: movies ranked 1 and 3, a show ranked 2 without a media type.
  auto mixed = env.Drive([&] { return env.client->Items(ctx, {.User = "cinephile", .Slug = "mixed-bag"}, 10); });
  ASSERT_TRUE(mixed) << mixed.error().message();
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& it : *mixed) got.emplace_back(it.MediaType, it.Rank);
  // The rank-2 show lands between the two movies, so items are ordered by rank and not grouped by
  // type.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"movie", 1}, {"show", 2}, {"movie", 3}}));

  // Ranks as strings, null and nonsense: null and "abc" read 0 and sort first, in reply order.
  auto odd = env.Drive([&] { return env.client->Items(ctx, {.ID = 23456}, 0); });
  ASSERT_TRUE(odd) << odd.error().message();
  std::vector<std::string> titles;
  for (const auto& it : *odd) titles.push_back(it.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"No Rank", "Letters", "Second", "Seventh"}));
  // The highest rank, 7, sorts last.
  EXPECT_EQ(odd->back().Rank, 7);
  // A count below 1 asks for 1; the query is form-encoded with sorted keys.
  auto log = env.fake.Requests();
  // A numeric reference asks /lists/<number>/items.
  EXPECT_EQ(log.back().path, "/lists/23456/items");
  // The exact string pins the key's parameter name, the poster request, and limit=1 derived from
  // the count of 0.
  EXPECT_EQ(log.back().query, std::string("apikey=") + testing::kMDBListKey + "&append_to_response=poster&limit=1");
  // Every logged request must carry the header, not only the last one.
  for (const auto& l : log) {
    auto accept = std::find_if(l.headers.begin(), l.headers.end(), [](const auto& h) { return h.first == "Accept"; });
    ASSERT_NE(accept, l.headers.end());
    EXPECT_EQ(accept->second, "application/json");
  }
}

// Fetching list 12345 first reads its description for the page link. Then items become entries in
// rank order, with TMDB numbers kept as sent or found through the resolver, and posters taken from
// TMDB addresses or from the found title.
TEST(MDBListSource, FetchTurnsItemsIntoEntries) {
  MDBListEnv env;
  auto r = env.Drive([&] { return env.source.Fetch(core::Context(), Req("12345", "all", 100)); });
  ASSERT_TRUE(r) << r.error().message();
  // The page is built from the description's user name and slug, although the reference was a
  // number.
  EXPECT_EQ(r->URL, "https://mdblist.com/lists/cinephile/quiet-evenings");
  // Shows become entries of media type "tv". Rank 5 ends with neither a TMDB nor an IMDb number,
  // and rank 6 has a TMDB number but no IMDb number.
  const std::vector<Entry> want{
      {.Rank = 1, .MediaType = "movie", .TMDBID = 1002, .IMDbID = "tt9000010", .Title = "The Lantern Keeper Returns",
       .Year = 2022, .PosterPath = "/lantern-returns.jpg"},
      {.Rank = 2, .MediaType = "movie", .TMDBID = 550, .IMDbID = "tt9000550", .Title = "Fight Night Redux",
       .Year = 1999},
      // Unknown by its IMDb number, found by its TheTVDB number.
      {.Rank = 3, .MediaType = "tv", .TMDBID = 2001, .IMDbID = "tt9000002", .Title = "Saltmarsh Detectives",
       .Year = 2018, .PosterPath = "/saltmarsh.jpg"},
      // A poster elsewhere is dropped; the found title's is used.
      {.Rank = 4, .MediaType = "movie", .TMDBID = 1001, .IMDbID = "tt9000001", .Title = "The Lantern Keeper",
       .Year = 2019, .PosterPath = "/lantern-keeper.jpg"},
      {.Rank = 5, .MediaType = "movie", .Title = "Unlisted Film", .Year = 2020},
      {.Rank = 6, .MediaType = "tv", .TMDBID = 2002, .Title = "Orbit Kitchen", .Year = 2023},
  };
  EXPECT_EQ(r->Entries, want);
  // An item that carries its TMDB number asks the resolver nothing.
  EXPECT_EQ(env.tmdb.fake.Count("/find/tt9000550"), 0);
  // Each needed number is looked up once. 90001 is rank 3's TheTVDB number, asked only after its
  // IMDb number tt9000002 found nothing.
  EXPECT_EQ(env.tmdb.fake.Count("/find/tt9000002"), 1);
  EXPECT_EQ(env.tmdb.fake.Count("/find/90001"), 1);
  EXPECT_EQ(env.tmdb.fake.Count("/find/tt9000001"), 1);
  // A numeric reference costs exactly one description request.
  EXPECT_EQ(env.fake.Count("/lists/12345"), 1);

  // A list by user and slug: its page without a description request.
  env.fake.Reset();
  auto named = env.Drive([&] { return env.source.Fetch(core::Context(), Req("cinephile/mixed-bag", "tv", 10)); });
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->URL, "https://mdblist.com/lists/cinephile/mixed-bag");
  // Media type "tv" keeps only the mixed list's show, found as TMDB title 2001.
  ASSERT_EQ(named->Entries.size(), 1u);
  EXPECT_EQ(named->Entries[0].TMDBID, 2001);
  EXPECT_EQ(env.fake.Count("/lists/cinephile/mixed-bag"), 0);

  // A list without user name or slug has no page.
  auto odd = env.Drive([&] { return env.source.Fetch(core::Context(), Req("23456", "movie", 2)); });
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(odd->URL, "");
  // The limit of 2 keeps two entries.
  EXPECT_EQ(odd->Entries.size(), 2u);
}

// A single media type asks for twice the limit, and "all" asks for the limit itself. A limit of 0
// counts as 1 and doubles to 2. For "all", a limit of 900 is held to 250.
TEST(MDBListSource, CountAskedForFollowsTheMediaType) {
  MDBListEnv env;
  struct Case {
    std::string type;
    int limit;
    std::string count;
  };
  for (const auto& c : std::vector<Case>{{"movie", 100, "200"}, {"all", 100, "100"}, {"tv", 250, "500"},
                                         {"movie", 0, "2"}, {"all", 900, "250"}}) {
    env.fake.Reset();
    auto r = env.Drive([&] { return env.source.Fetch(core::Context(), Req("cinephile/mixed-bag", c.type, c.limit)); });
    ASSERT_TRUE(r) << r.error().message();
    auto q = testsupport::ParseQuery(env.fake.Requests().back().query);
    EXPECT_EQ(q["limit"], c.count) << c.type << " " << c.limit;
  }
}

// Shows how each failing reply becomes an error: the daily limit, other statuses and bad bodies,
// then a missing list and a refused key.
TEST(MDBListClient, StatusesBecomeTheListErrors) {
  MDBListEnv env;
  core::Context ctx;
  const MDBListRef ref{.ID = 12345};
  auto info = [&] { return env.Drive([&] { return env.client->Info(ctx, ref); }); };

  // The daily limit: Retry-After read with a 24 h cap, 0 when absent.
  struct Limit {
    std::string header;
    core::Duration want;
  };
  // 200000 s (about 55.6 h) is cut to 24 h. "soon" is not a number of seconds, so it reads 0 like
  // an empty header.
  for (const auto& c : std::vector<Limit>{{"3600", std::chrono::hours(1)},
                                          {"200000", std::chrono::hours(24)},
                                          {"", core::Duration::zero()},
                                          {"soon", core::Duration::zero()}}) {
    env.fake.Script("/lists/12345", {{.status = 429, .retry_after = c.header}});
    auto r = info();
    ASSERT_FALSE(r);
    const auto* limit = r.error().As<MDBListLimitError>();
    ASSERT_NE(limit, nullptr) << r.error().message();
    EXPECT_EQ(limit->RetryAfter, c.want) << c.header;
    // The message is the fixed limit text whatever the wait.
    EXPECT_EQ(r.error().message(), kMDBListLimitText);
  }

  struct Other {
    FakeMDBList::Fault fault;
    std::string want;
  };
  // Each message names the path and status, followed by the body's error and detail joined by a
  // space, or nothing after the colon when the body is not JSON. A body of 8 << 20 = 8388608 bytes
  // plus one is refused while reading. None of these is a RefusedError.
  for (const auto& c : std::vector<Other>{
           {{.status = 500, .body = R"({"error":"Server error","detail":"try again"})"},
            "mdblist: /lists/12345 returned 500: Server error try again"},
           {{.status = 500, .body = "<html>oops</html>"}, "mdblist: /lists/12345 returned 500: "},
           {{.status = 502, .body = R"({"detail":"gateway"})"}, "mdblist: /lists/12345 returned 502: gateway"},
           {{.status = 200, .body = "{not json"}, "mdblist: decode /lists/12345: invalid JSON"},
           {{.body_bytes = kMDBListMaxReply + 1},
            "mdblist: read /lists/12345: the reply is larger than allowed (over 8388608 bytes)"},
       }) {
    env.fake.Script("/lists/12345", {c.fault});
    auto r = info();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_EQ(r.error().As<RefusedError>(), nullptr);
  }
  // A reply of exactly the limit is read (and then fails to decode as a description).
  env.fake.Script("/lists/12345", {{.body_bytes = kMDBListMaxReply}});
  auto whole = info();
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message(), "mdblist: decode /lists/12345: not a list's description");

  // Refusals are the very values callers compare against.
  auto missing = env.Drive([&] { return env.client->Info(ctx, {.ID = 99999}); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrMDBListNoSuchList));
  EXPECT_EQ(Describe(missing.error()), "MDBList has no such list; it may be private or deleted");
  // From here the fake refuses every key.
  env.fake.SetBadKey(true);
  auto refused = info();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrMDBListKeyRefused));
  EXPECT_EQ(Describe(refused.error()), "MDBList refused the key");
  // Verify meets the same refusal for a candidate key.
  auto verify = env.Drive([&] { return env.client->Verify(ctx, "other-key"); });
  ASSERT_FALSE(verify);
  EXPECT_TRUE(verify.error().Is(kErrMDBListKeyRefused));
  env.fake.SetBadKey(false);
  // Verify trims its candidate, so the request's apikey is "other-key" without the spaces.
  EXPECT_TRUE(env.Drive([&] { return env.client->Verify(ctx, "  other-key "); }));
  EXPECT_EQ(testsupport::ParseQuery(env.fake.Requests().back().query)["apikey"], "other-key");
  EXPECT_EQ(env.client->Key(), testing::kMDBListKey);  // Verify stores nothing
}

// A key of only spaces trims to empty. The client then counts as unconfigured, Verify and Fetch
// give the no-key refusal, and no request is sent.
TEST(MDBListClient, ABlankKeySendsNothing) {
  MDBListEnv env("  ");
  core::Context ctx;
  EXPECT_FALSE(Configured(env.client.get()));
  EXPECT_FALSE(Configured(nullptr));
  // The candidate " \t" trims to empty and is refused in the same way.
  auto verify = env.client->Verify(ctx, " \t");
  ASSERT_FALSE(verify);
  EXPECT_TRUE(verify.error().Is(kErrMDBListNoKey));
  EXPECT_EQ(Describe(verify.error()), "An admin can add an MDBList key in Settings › Lists");
  auto fetch = env.source.Fetch(ctx, Req("12345"));
  ASSERT_FALSE(fetch);
  EXPECT_TRUE(fetch.error().Is(kErrMDBListNoKey));
  // A source with no client at all gives the same refusal.
  MDBListSource without(nullptr, env.find);
  EXPECT_TRUE(without.Fetch(ctx, Req("12345")).error().Is(kErrMDBListNoKey));
  // Every call above was answered without a request.
  EXPECT_EQ(env.fake.Requests().size(), 0u);
  // A bad reference is refused before the key is looked at.
  EXPECT_NE(env.source.Fetch(ctx, Req("a/b/c")).error().As<InvalidError>(), nullptr);
  // Validate succeeds without a key.
  EXPECT_TRUE(env.source.Validate(Req("cinephile/x")));

  // SetKey trims as NewMDBList does. The stored key then verifies with one account request to
  // /user.
  env.client->SetKey(" fresh ");
  EXPECT_EQ(env.client->Key(), "fresh");
  EXPECT_TRUE(env.Drive([&] { return env.client->Verify(ctx, env.client->Key()); }));
  EXPECT_EQ(env.fake.Count("/user"), 1);
}

// Six Verify calls in a row wait 4 × 0 s + 2 × 0.5 s = 1 s in all.
TEST(MDBListClient, RequestsAreHeldToTwoASecond) {
  MDBListEnv env;
  core::Context ctx;
  // The bucket starts full with 4; the next two wait half a second each.
  auto elapsed = env.Drive([&] {
    for (int i = 0; i < 6; ++i) {
      auto st = env.client->Verify(ctx, "k");
      if (!st) ADD_FAILURE() << st.error().message();
    }
    return env.tmdb.Elapsed();
  });
  EXPECT_EQ(elapsed, std::chrono::seconds(1));
  // Pacing delays requests but drops none.
  EXPECT_EQ(env.fake.Count("/user"), 6);
}

TEST(MDBListClient, StallsTimeOut) {
  // With the env built from a 300 ms duration, a reply stalled for 5 s must end in a deadline
  // error prefixed "mdblist: ".
  MDBListEnv env(testing::kMDBListKey, std::chrono::milliseconds(300));
  env.fake.Script("/lists/12345", {{.stall = std::chrono::seconds(5)}});
  auto r = env.Drive([&] { return env.client->Info(core::Context(), {.ID = 12345}); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("mdblist: ")) << r.error().message();
  EXPECT_TRUE(r.error().Is(core::kDeadlineExceeded)) << r.error().message();
  // The key travels in the request's query, and the error text must not carry it.
  EXPECT_EQ(r.error().message().find(testing::kMDBListKey), std::string::npos);
}

}  // namespace
}  // namespace pellucine::lists
