/*
 * Tests SettingsQueries against a fresh TestDB: missing keys, first-write-wins adds, restamping
 * sets, key order, quiet deletes, and preferences that vanish with their user.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "db/stmt.h"
#include "db/testdb.h"

namespace pellucine::db {
namespace {

// Rewinds a row's stamp so that a rewrite within the same millisecond shows.
void Backdate(TestDB& t, const char* key) {
  ASSERT_TRUE(Exec(t.db(), t.ctx(), "UPDATE settings SET updated_at = '2000-01-01T00:00:00.000Z' WHERE key = ?", {std::string(key)}));
}

TEST(SettingQueries, GetAbsentIsNoRows) {
  TestDB t;
  auto q = t.q();
  auto got = q.GetSetting(t.ctx(), "missing");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrNoRows));
  auto all = q.ListSettings(t.ctx());
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST(SettingQueries, AddKeepsTheFirstValue) {
  TestDB t;
  auto q = t.q();
  ASSERT_TRUE(q.AddSetting(t.ctx(), "server.id", "first"));
  // The ignored second add still reports success.
  ASSERT_TRUE(q.AddSetting(t.ctx(), "server.id", "second"));
  EXPECT_EQ(q.GetSetting(t.ctx(), "server.id").value(), "first");
}

TEST(SettingQueries, SetReplacesAndRestampsEvenTheSameValue) {
  TestDB t;
  auto q = t.q();
  ASSERT_TRUE(q.SetSetting(t.ctx(), "a", "1"));
  Backdate(t, "a");
  // The value is the same, so only the stamp can show that the write happened.
  ASSERT_TRUE(q.SetSetting(t.ctx(), "a", "1"));
  auto rows = q.ListSettings(t.ctx()).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Value, "1");
  EXPECT_NE(rows[0].UpdatedAt, "2000-01-01T00:00:00.000Z");
  // The new stamp is the real current time, not just a value different from the backdated one.
  EXPECT_GT(ParseTime(rows[0].UpdatedAt), ParseTime("2020-01-01T00:00:00.000Z"));
  ASSERT_TRUE(q.SetSetting(t.ctx(), "a", "2"));
  EXPECT_EQ(q.GetSetting(t.ctx(), "a").value(), "2");
  // An empty value is stored if asked; keeping it out is the store's rule.
  ASSERT_TRUE(q.SetSetting(t.ctx(), "a", ""));
  EXPECT_EQ(q.GetSetting(t.ctx(), "a").value(), "");
}

TEST(SettingQueries, ListIsInByteOrderAndDeleteIsQuiet) {
  TestDB t;
  auto q = t.q();
  for (const char* k : {"b", "B", "a.z", "a"}) ASSERT_TRUE(q.SetSetting(t.ctx(), k, "v"));
  auto rows = q.ListSettings(t.ctx()).value();
  std::vector<std::string> keys;
  for (const auto& r : rows) keys.push_back(r.Key);
  // Byte order: "B" precedes lowercase letters, and "a" precedes "a.z" because it is a prefix of
  // it.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a.z", "b"}));
  ASSERT_TRUE(q.DeleteSetting(t.ctx(), "a"));
  // Removing a key that never existed is not an error.
  ASSERT_TRUE(q.DeleteSetting(t.ctx(), "never"));
  EXPECT_TRUE(q.GetSetting(t.ctx(), "a").error().Is(kErrNoRows));
}

TEST(PreferenceQueries, UpsertListAndCascade) {
  TestDB t;
  auto q = t.q();
  // Preferences need existing users, so two users are inserted directly.
  ASSERT_TRUE(Exec(t.db(), t.ctx(), "INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'x'), (2, 'bob', 'x')"));
  EXPECT_TRUE(q.ListUserPreferences(t.ctx(), 1).value().empty());
  ASSERT_TRUE(q.UpsertUserPreference(t.ctx(), 1, "autoplayNext", "true"));
  ASSERT_TRUE(q.UpsertUserPreference(t.ctx(), 1, "skip.intro", "ask"));
  ASSERT_TRUE(q.UpsertUserPreference(t.ctx(), 2, "skip.intro", "auto"));
  ASSERT_TRUE(q.UpsertUserPreference(t.ctx(), 1, "autoplayNext", "false"));
  auto prefs = q.ListUserPreferences(t.ctx(), 1).value();
  // ListUserPreferences returns rows in no set order, so the test sorts them by key first.
  std::sort(prefs.begin(), prefs.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
  ASSERT_EQ(prefs.size(), 2u);
  // The repeat upsert for autoplayNext replaced "true" rather than adding a second row.
  EXPECT_EQ(prefs[0].Key, "autoplayNext");
  EXPECT_EQ(prefs[0].Value, "false");
  EXPECT_EQ(prefs[1].Value, "ask");
  EXPECT_FALSE(q.UpsertUserPreference(t.ctx(), 99, "k", "v"));  // no such user
  ASSERT_TRUE(Exec(t.db(), t.ctx(), "DELETE FROM users WHERE id = 1"));
  // Deleting user 1 took its preferences with it, while user 2's preference remains.
  EXPECT_TRUE(q.ListUserPreferences(t.ctx(), 1).value().empty());
  EXPECT_EQ(q.ListUserPreferences(t.ctx(), 2).value().size(), 1u);
}

}  // namespace
}  // namespace pellucine::db
