// regex() with its connection cache against a pattern compiled afresh for
// every row, as the library did before it kept patterns: the same answers
// and messages for random patterns taken from a column, each used many
// times over, so that rows meet patterns that are new, found in the cache,
// evicted and compiled again, handed to the host, and moved to the JIT.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/compiled_pattern.h"
#include "pattern_grammar.h"
#include "sqlite_session.h"
#include "text/utf8_text.h"

namespace {

using regex_test::database;
using regex_test::statement;

// The answer of a pattern made and compiled for this row alone.
std::string compiled_afresh(const std::string& subject, const std::string& pattern) {
  std::string repaired;
  const std::string_view engine_pattern =
      regex_ext::engine_utf8(pattern.c_str(), pattern.size(), repaired);
  try {
    auto made = regex_ext::compiled_pattern::create_from_utf8(
        engine_pattern, regex_ext::pattern_option::ignore_case);
    return made->is_match_host_text(subject.c_str(), subject.size()) ? "1" : "0";
  } catch (const std::exception& failure) {
    return std::string("regex error!! ") + failure.what();
  }
}

struct row {
  std::string subject;
  std::string pattern;
};

// Fewer patterns than rows, drawn unevenly, so that some come back often
// enough to reach the JIT and others only once or twice; more patterns than
// the cache holds, so that some are evicted in between. A pattern drawn
// comes on one to four rows in a row, as the rules of a join with the rules
// outside do, which the cache weighs otherwise.
std::vector<row> make_rows(std::uint64_t seed, std::size_t count, std::size_t pattern_count) {
  regex_grammar::random_choices choices(seed);
  regex_grammar::pattern_maker maker(choices);
  std::vector<std::string> patterns;
  for (std::size_t n = 0; n < pattern_count; ++n) patterns.push_back(maker.pattern());
  std::mt19937_64 draw(seed);
  std::vector<row> rows;
  while (rows.size() < count) {
    const std::size_t common = draw() % 64;
    const std::size_t any = draw() % pattern_count;
    const std::string& pattern = patterns[draw() % 3 == 0 ? any : common];
    for (std::size_t run = 1 + draw() % 4; run > 0 && rows.size() < count; --run) {
      rows.push_back({maker.subject(), pattern});
    }
  }
  return rows;
}

TEST(pattern_cache_differential, cached_patterns_answer_as_patterns_compiled_for_each_row) {
  const std::vector<row> rows = make_rows(2026, 20'000, 9'000);
  const database db = regex_test::open_database_with_library();
  regex_test::execute(db.get(), "CREATE TABLE cases(id INTEGER PRIMARY KEY, x, p, expected)");
  {
    const statement insert =
        regex_test::prepare(db.get(), "INSERT INTO cases(x, p, expected) VALUES (?1, ?2, ?3)");
    regex_test::execute(db.get(), "BEGIN");
    for (const row& r : rows) {
      const std::string expected = compiled_afresh(r.subject, r.pattern);
      sqlite3_bind_text(insert.get(), 1, r.subject.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.get(), 2, r.pattern.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.get(), 3, expected.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
      sqlite3_reset(insert.get());
    }
    regex_test::execute(db.get(), "COMMIT");
  }

  // One row per statement, the way every row's message can be seen.
  int differences = 0;
  const statement one =
      regex_test::prepare(db.get(), "SELECT regex(x, p), expected FROM cases WHERE id = ?1");
  for (std::size_t id = 1; id <= rows.size(); ++id) {
    sqlite3_bind_int64(one.get(), 1, static_cast<sqlite3_int64>(id));
    std::string answer, expected;
    if (sqlite3_step(one.get()) == SQLITE_ROW) {
      answer = regex_test::cell(one.get(), 0);
      expected = reinterpret_cast<const char*>(sqlite3_column_text(one.get(), 1));
    } else {
      answer = sqlite3_errmsg(db.get());
      sqlite3_reset(one.get());
      const statement again = regex_test::prepare(
          db.get(), "SELECT expected FROM cases WHERE id = " + std::to_string(id));
      sqlite3_step(again.get());
      expected = reinterpret_cast<const char*>(sqlite3_column_text(again.get(), 0));
    }
    sqlite3_reset(one.get());
    if (answer != expected && ++differences <= 10) {
      ADD_FAILURE() << "row " << id << ": pattern " << testing::PrintToString(rows[id - 1].pattern)
                    << " subject " << testing::PrintToString(rows[id - 1].subject) << ": " << answer
                    << " where compiled afresh: " << expected;
    }
  }
  EXPECT_EQ(differences, 0);

  // The rows whose patterns compile, in one statement: the same count.
  EXPECT_EQ(
      regex_test::outcomes(db.get(),
                           "SELECT count(*) FROM cases WHERE expected IN ('0', '1')"
                           " AND regex(x, p) = CAST(expected AS INTEGER)"),
      regex_test::outcomes(db.get(), "SELECT count(*) FROM cases WHERE expected IN ('0', '1')"));
}

}  // namespace
