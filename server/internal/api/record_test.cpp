/*
 * Exercises the reflective record layer, in which each Describe overload gives a Record<T> the
 * JSON name, member pointer and constraints of every field. The tests then check that ToJSON,
 * Codec<T>::Decode, the Errors list and the SchemaRegistry all follow those descriptions. Inner
 * sits inside Thing through a vector, which covers nested locations, nested schemas and checks on
 * each element. Thing mixes required fields, omit_empty optionals, a secret, a time point and an
 * empty list that is always written.
 */
#include "api/record.h"

#include <gtest/gtest.h>

namespace pellucine::api {
namespace {

struct Inner {
  std::string tag;
};
void Describe(Record<Inner>& r) {
  r.Name("Inner");
  // A one-character tag breaks this limit, which the decode cases use to show that failures inside
  // array elements carry an indexed location.
  r.Field("tag", &Inner::tag, {.min_length = 2});
}

struct Thing {
  std::string name;
  int64_t count = 0;
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::string password;
  core::TimePoint when;
  std::vector<int> empty_list;
};
// The order of Field calls is the order ToJSON writes members and the order of the schema's
// required list; only members without omit_empty become required.
void Describe(Record<Thing>& r) {
  r.Name("Thing");
  r.Field("name", &Thing::name, {.max_length = 5});
  r.Field("count", &Thing::count, {.minimum = 0, .maximum = 10});
  r.Field("note", &Thing::note, {.omit_empty = true});
  r.Field("items", &Thing::items, {.omit_empty = true});
  // secret keeps a rejected value out of the error, and the length minimum gives the secrecy test
  // a short value that fails.
  r.Field("password", &Thing::password, {.omit_empty = true, .secret = true, .min_length = 8});
  r.Field("when", &Thing::when, {.omit_empty = true});
  r.Field("emptyList", &Thing::empty_list);
}

TEST(RecordTest, EncodesInDescribedOrderLeavingOutEmptyOptionals) {
  Thing t;
  t.name = "b";
  t.count = 3;
  // With note, items and when still empty, only the three members lacking omit_empty appear, and
  // emptyList is written as [] rather than dropped.
  EXPECT_EQ(ToJSON(t), R"({"name":"b","count":3,"emptyList":[]})");
  t.note = "n";
  t.items = {{"xy"}};
  // The 120 ms fraction comes out as .12, so trailing zeros of the fraction are trimmed.
  t.when = core::TimePoint(std::chrono::seconds(1700000000) + std::chrono::milliseconds(120));
  EXPECT_EQ(ToJSON(t),
            R"({"name":"b","count":3,"note":"n","items":[{"tag":"xy"}],"when":"2023-11-14T22:13:20.12Z","emptyList":[]})");
}

TEST(RecordTest, DecodingLocatesEveryFailure) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::string, std::string>> want;  // location, message
  };
  // Inputs with several bad fields show that decoding keeps going after a failure and reports
  // errors in described order, each rooted at the prefix passed to Decode.
  std::vector<Case> cases = {
      {R"({"name":"ok","count":1,"emptyList":[]})", {}},
      {R"({"count":1,"emptyList":[]})", {{"body.name", "expected required property name to be present"}}},
      {R"({"name":7,"count":"x","emptyList":[]})",
       {{"body.name", "expected string"}, {"body.count", "expected integer"}}},
      {R"({"name":"toolong","count":11,"emptyList":[]})",
       {{"body.name", "expected length <= 5"}, {"body.count", "expected number <= 10"}}},
      {R"({"name":"a","count":0,"emptyList":[],"items":[{"tag":"x"}]})", {{"body.items[0].tag", "expected length >= 2"}}},
      {R"({"name":"a","count":0,"emptyList":[],"extra":1})", {{"body.extra", "unexpected property"}}},
      {R"({"name":"a","count":0,"emptyList":[],"when":"yesterday"})",
       {{"body.when", "expected string to be RFC 3339 date-time"}}},
      {R"([1])", {{"body", "expected object"}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    Thing t;
    Errors errs;
    Codec<Thing>::Decode(Json::parse(tc.input), t, errs, "body", {});
    // Asserting the count first stops a case before it indexes past the shorter list.
    ASSERT_EQ(errs.list.size(), tc.want.size());
    for (size_t i = 0; i < tc.want.size(); ++i) {
      EXPECT_EQ(errs.list[i].location, tc.want[i].first);
      EXPECT_EQ(errs.list[i].message, tc.want[i].second);
    }
  }
}

TEST(RecordTest, SecretsAreNotEchoed) {
  Thing t;
  Errors errs;
  Codec<Thing>::Decode(Json::parse(R"({"name":"a","count":0,"emptyList":[],"password":"hunter2"})"), t, errs, "body",
                       {});
  // The short password fails its length minimum, giving one error whose value_json stays empty
  // because the field is secret.
  ASSERT_EQ(errs.list.size(), 1u);
  EXPECT_EQ(errs.list[0].location, "body.password");
  EXPECT_EQ(errs.list[0].value_json, "");
}

TEST(RecordTest, EchoesOnlySmallScalars) {
  struct Case {
    std::string name;
    Json value;
    std::string echoed;
  };
  // Only the number and the short string are echoed; a string one byte over kMaxEchoBytes, an
  // array or an object leaves value_json empty.
  const std::vector<Case> cases = {
      {"number", Json(7), "7"},
      {"short string", Json("old"), R"("old")"},
      {"long string", Json(std::string(Errors::kMaxEchoBytes + 1, 'x')), ""},
      {"array", Json::parse("[[1],[2]]"), ""},
      {"object", Json::parse(R"({"a":{"b":1}})"), ""},
  };
  for (const auto& c : cases) {
    Errors errs;
    errs.Add("body.x", "expected something else", &c.value);
    EXPECT_EQ(errs.list.at(0).value_json, c.echoed) << c.name;
  }
}

TEST(RecordTest, SchemaListsRequiredMembersAndConstraints) {
  SchemaRegistry reg;
  // Ref returns only a $ref pointer but registers Thing and, through its items field, Inner as
  // well.
  auto ref = reg.Ref<Thing>();
  EXPECT_EQ(ref.dump(), R"({"$ref":"#/components/schemas/Thing"})");
  const auto* s = reg.Find("Thing");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ((*s)["required"].dump(), R"(["name","count","emptyList"])");
  // int64_t maps to format int64, and the integer bounds come out as doubles.
  EXPECT_EQ((*s)["properties"]["count"].dump(), R"({"type":"integer","format":"int64","minimum":0.0,"maximum":10.0})");
  EXPECT_EQ((*s)["properties"]["items"]["items"].dump(), R"({"$ref":"#/components/schemas/Inner"})");
  EXPECT_EQ((*s)["properties"]["when"]["format"], "date-time");
  EXPECT_FALSE((*s)["additionalProperties"].get<bool>());
  EXPECT_NE(reg.Find("Inner"), nullptr);
}

TEST(TimeTest, FormatsAndParsesRFC3339) {
  // The +01:00 offset is normalised to UTC, so the hour drops by one and the output ends in Z,
  // while the half second stays .5.
  auto t = ParseTime("2024-02-29T23:59:59.5+01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatTime(*t), "2024-02-29T22:59:59.5Z");
  EXPECT_EQ(FormatTime(*ParseTime("1970-01-01T00:00:00Z")), "1970-01-01T00:00:00Z");
  // Rejected: a date with no time, month 13, no zone designator, and a dot with no fraction
  // digits.
  for (const char* bad : {"2024-02-29", "2024-13-01T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace pellucine::api
