/*
 * Checks the diacritic-folding trigram tokenizer through FTS5. SetUp creates titles with
 * remove_diacritics 1 and inserts six titles, one written in decomposed form. Find runs a quoted
 * phrase query and returns matching titles in rowid order. The tests cover accent-blind matching,
 * highlight offsets in the original bytes, unchanged built-in behaviour without the option,
 * rejection of a bad option value, and the tokenizer being present on every pooled connection.
 */
#include <gtest/gtest.h>

#include "db/db.h"
#include "db/stmt.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

class TrigramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::move(*Open((dir_ / "pellucine.db").string()));
    ASSERT_TRUE(Exec(*db_, ctx_,
                     "CREATE VIRTUAL TABLE titles USING fts5(title, tokenize = 'trigram remove_diacritics 1')"));
    for (const char* t : {"Amélie", "Spider-Man: No Way Home", "Ame\xCC\x81lie (decomposed)", "Ça tourne à Manhattan",
                          "Crème brûlée", "Plain"}) {
      ASSERT_TRUE(Exec(*db_, ctx_, "INSERT INTO titles (title) VALUES (?)", {t}));
    }
  }
  std::vector<std::string> Find(const std::string& q) {
    // Quoting makes q a single phrase, so spaces and punctuation in it are not read as query
    // syntax.
    auto r = Many<std::string>(*db_, ctx_, "SELECT title FROM titles WHERE titles MATCH ? ORDER BY rowid",
                               {"\"" + q + "\""});
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<std::string>{};
  }
  testsupport::TempDir dir_;
  std::unique_ptr<DB> db_;
  core::Context ctx_;
};

TEST_F(TrigramTest, FindsTitlesWithoutTheirAccents) {
  // The precomposed and decomposed spellings fold to the same text, so both rows match.
  EXPECT_EQ(Find("amelie"), (std::vector<std::string>{"Amélie", "Ame\xCC\x81lie (decomposed)"}));
  // The query is tokenized by the same tokenizer, so an accented query folds to the unaccented
  // one.
  EXPECT_EQ(Find("Amélie"), Find("amelie"));
  EXPECT_EQ(Find("spider"), (std::vector<std::string>{"Spider-Man: No Way Home"}));
  EXPECT_EQ(Find("ca tourne"), (std::vector<std::string>{"Ça tourne à Manhattan"}));
  EXPECT_EQ(Find("brulee"), (std::vector<std::string>{"Crème brûlée"}));
  EXPECT_TRUE(Find("zzz").empty());
}

TEST_F(TrigramTest, OffsetsPointIntoTheOriginalText) {
  auto marked = One<std::string>(
      *db_, ctx_, "SELECT highlight(titles, 0, '[', ']') FROM titles WHERE titles MATCH ? ORDER BY rowid LIMIT 1",
      {"\"meli\""});
  ASSERT_TRUE(marked) << marked.error().message();
  // "meli" matches folded text, yet the brackets enclose the original two-byte accented letter.
  EXPECT_EQ(*marked, "A[méli]e");
  auto decomposed = One<std::string>(
      *db_, ctx_, "SELECT highlight(titles, 0, '[', ']') FROM titles WHERE titles MATCH ? AND rowid = 3",
      {"\"ameli\""});
  ASSERT_TRUE(decomposed) << decomposed.error().message();
  // Row 3 is the decomposed title; the closing bracket falls after the mark's bytes because the
  // mark belongs to its base letter's segment.
  EXPECT_EQ(*decomposed, "[Ame\xCC\x81li]e (decomposed)");
}

TEST_F(TrigramTest, BuiltInBehaviourWithoutTheOption) {
  ASSERT_TRUE(Exec(*db_, ctx_, "CREATE VIRTUAL TABLE strict USING fts5(title, tokenize = 'trigram')"));
  ASSERT_TRUE(Exec(*db_, ctx_, "INSERT INTO strict (title) VALUES ('Amélie')"));
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM strict WHERE strict MATCH '\"amelie\"'"), 0);
  EXPECT_EQ(*One<int64_t>(*db_, ctx_, "SELECT count(*) FROM strict WHERE strict MATCH '\"amélie\"'"), 1);
  // Create accepts only "0" or "1", so the value 2 makes CREATE VIRTUAL TABLE fail.
  auto bad = Exec(*db_, ctx_, "CREATE VIRTUAL TABLE bad USING fts5(title, tokenize = 'trigram remove_diacritics 2')");
  EXPECT_FALSE(bad);
}

TEST_F(TrigramTest, EveryConnectionHasTheTokenizer) {
  // Each held Rows keeps its connection checked out, so the next Find must run on another
  // connection, which must also have the tokenizer registered.
  std::vector<Rows> held;  // keeps connections busy so that new ones are opened
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Find("amelie").size(), 2u);
    auto rows = db_->Query(ctx_, "SELECT 1");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(*rows->Next());
    held.push_back(std::move(*rows));
  }
}

}  // namespace
}  // namespace pellucine::db
