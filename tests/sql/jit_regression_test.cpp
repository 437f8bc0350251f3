// Every input on which PCRE's JIT was seen to answer otherwise than its
// interpreter (tests/sql/jit_regressions.tsv), through SQL: the pattern is a
// constant over a few rows more than the library's threshold for the JIT, so
// that the statement's cached pattern answers its first rows on the
// interpreter and the rest on the JIT, and every row must give the
// interpreter's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_file.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

constexpr int rows = rows_past_the_jit_step;

TEST(jit_regressions, every_row_gives_the_interpreters_answer) {
  const std::vector<sql_case> cases = read_cases(REGEX_JIT_REGRESSIONS_PATH);
  ASSERT_FALSE(cases.empty());
  database db = open_database_with_library();
  for (const sql_case& c : cases) {
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(rows) + ") SELECT regex(" + c.subject + ", " + c.pattern + ") FROM n";
    EXPECT_EQ(outcomes(db.get(), sql), std::vector<std::string>(rows, c.expected))
        << "jit_regressions.tsv:" << c.line << ": " << sql;
  }
}

}  // namespace
}  // namespace regex_test
