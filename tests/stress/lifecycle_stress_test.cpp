// Statements prepared, stepped part of the way or to the end, reset,
// rebound and finalised in every order, over enough rows for a bound pattern
// to move to the JIT, with patterns that compile, fail, are missing or are
// ill-formed, and with subjects that need repair. Every answer is checked;
// in the sanitizer build LeakSanitizer checks that every one of these paths
// releases what it made.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "sqlite_session.h"

namespace regex_stress {
namespace {

using rows = std::vector<std::string>;

constexpr int iterations = 400;
constexpr int subject_rows = 24;

// The subjects repeat in this order: "abc", "xyz", 'a' U+FFFD 'b' (from an
// ill-formed byte), "ABBA".
constexpr char subjects_table[] =
    "CREATE TABLE subjects(id INTEGER PRIMARY KEY, subject);"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 23)"
    " INSERT INTO subjects(subject) SELECT CASE i % 4 WHEN 0 THEN 'abc' WHEN 1 THEN 'xyz'"
    " WHEN 2 THEN CAST(X'61FF62' AS TEXT) ELSE 'ABBA' END FROM n;";

struct pattern_case {
  const char* pattern;  // nullptr for SQL NULL
  // The answers for the four kinds of subject, or the error of the first row.
  rows answers;
};

const pattern_case patterns[] = {
    {"B", {"1", "0", "1", "1"}},
    {"^x", {"0", "1", "0", "0"}},
    {"a.b", {"0", "0", "1", "1"}},
    {"\\x{FFFD}", {"0", "0", "1", "0"}},
    {"\xFF", {"0", "0", "1", "0"}},  // ill-formed: U+FFFD in the pattern as well
    {"(a|b)*c", {"1", "0", "0", "0"}},
    {"(*COMMIT)x", {"0", "1", "0", "0"}},  // never moved to the JIT
    {"(", {regex_test::compile_error(1, "missing )")}},
    {nullptr, {regex_test::missing_pattern_error}},
};

std::string expected_at(const pattern_case& p, int row) {
  return p.answers.size() == 1 ? p.answers[0] : p.answers[row % p.answers.size()];
}

TEST(lifecycle_stress, every_order_of_prepare_step_reset_and_finalise) {
  const regex_test::database db = regex_test::open_database_with_library();
  regex_test::execute(db.get(), subjects_table);
  constexpr char sql[] = "SELECT regex(subject, ?1) FROM subjects ORDER BY id";
  regex_test::statement owned = regex_test::prepare(db.get(), sql);

  for (int i = 0; i < iterations; ++i) {
    sqlite3_stmt* stmt = owned.get();
    const pattern_case& p = patterns[i % std::size(patterns)];
    if (p.pattern) {
      sqlite3_bind_text(stmt, 1, p.pattern, -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_null(stmt, 1);
    }
    // From no row at all to every row, through the JIT step at the 16th.
    const int steps = i % (subject_rows + 2);
    for (int row = 0; row < steps; ++row) {
      const int rc = sqlite3_step(stmt);
      const std::string seen = rc == SQLITE_ROW    ? regex_test::cell(stmt, 0)
                               : rc == SQLITE_DONE ? "done"
                                                   : sqlite3_errmsg(db.get());
      const std::string expected = row < subject_rows ? expected_at(p, row) : "done";
      ASSERT_EQ(seen, expected) << "iteration " << i << ", row " << row + 1;
      if (rc != SQLITE_ROW) break;
    }
    // Left where it is: reset for the next binding, or finalised for a new
    // statement, with or without its pattern cached.
    if (i % 3 == 0) {
      owned = regex_test::prepare(db.get(), sql);
    } else {
      sqlite3_reset(stmt);
      if (i % 3 == 2) sqlite3_clear_bindings(stmt);
    }
  }
}

}  // namespace
}  // namespace regex_stress
