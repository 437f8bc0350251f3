// One call of regex(subject, pattern) per case, through SQL, as users write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_file.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

// The table is data; the Windows test program runs these same tests on it.
const std::vector<sql_case>& call_cases() {
  static const std::vector<sql_case> cases = read_cases(REGEX_CASES_PATH);
  return cases;
}

bool is_error(const std::string& outcome) { return outcome != "0" && outcome != "1"; }

TEST(regex_call, answers_each_case) {
  const database db = open_database_with_library();
  for (const sql_case& c : call_cases()) {
    const std::string sql = std::string("SELECT regex(") + c.subject + ", " + c.pattern + ")";
    EXPECT_EQ(outcomes(db.get(), sql), std::vector<std::string>{c.expected})
        << "cases.tsv:" << c.line << ": " << sql;
  }
}

// The same constant call on every row of a statement: the compiled pattern
// cached for the call site, and whatever it turns into after many rows, must
// answer each row as the single call does. An error ends the statement at once.
TEST(regex_call, answers_each_case_on_every_row_of_a_statement) {
  constexpr int row_count = 40;
  const database db = open_database_with_library();
  for (const sql_case& c : call_cases()) {
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(row_count) + ") SELECT regex(" + c.subject + ", " + c.pattern + ") FROM n";
    const std::vector<std::string> expected = is_error(c.expected)
                                                  ? std::vector<std::string>{c.expected}
                                                  : std::vector<std::string>(row_count, c.expected);
    EXPECT_EQ(outcomes(db.get(), sql), expected) << "cases.tsv:" << c.line << ": " << sql;
  }
}

// The host receives the message as UTF-8 in full: compared here as bytes, so
// that neither this file's encoding nor the compiler's can hide a fault.
TEST(regex_call, error_message_reaches_the_host_as_utf8_bytes) {
  const database db = open_database_with_library();
  EXPECT_EQ(outcomes(db.get(), "SELECT regex('abc', 'é(')"),
            std::vector<std::string>{
                "regex error!! "
                "\xE3\x82\xAA\xE3\x83\x95\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88 3 "
                "\xE3\x81\xA7\xE6\xAD\xA3\xE8\xA6\x8F\xE8\xA1\xA8\xE7\x8F\xBE\xE3\x81\xAB"
                "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A"
                "\xE3\x81\xBE\xE3\x81\x99: missing )"});
  EXPECT_EQ(outcomes(db.get(), "SELECT regex('abc', NULL)"),
            std::vector<std::string>{
                "regex error!! RegEx "
                "\xE3\x81\xAB\xE6\xAD\xA3\xE8\xA6\x8F\xE8\xA1\xA8\xE7\x8F\xBE\xE3\x82\x92"
                "\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\x99\xE3\x82\x8B\xE5\xBF\x85\xE8\xA6\x81"
                "\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x99"});
}

// The first alternative exhausts the interpreter's match limit before the
// second one is tried. Whether the answer is then 0, as the limit rule has
// it, or 1, from an engine that gets through, one pair gets one answer: in a
// single call, on every row of a constant pattern, and from a column (where
// every row makes its pattern anew, so a few rows show it).
TEST(regex_call, match_stopped_by_a_limit_answers_alike_everywhere) {
  constexpr int row_count = 20;
  constexpr int column_rows = 3;
  const std::string subject = "replace(hex(zeroblob(11)), '00', 'aa') || 'y'";
  const std::string pattern = "'(a+)+x|y'";
  const std::string rows_sql = "WITH RECURSIVE n(i, pattern) AS (SELECT 1, " + pattern +
                               " UNION ALL SELECT i + 1, pattern FROM n WHERE i < " +
                               std::to_string(row_count) + ") ";
  const database db = open_database_with_library();

  const std::vector<std::string> single =
      outcomes(db.get(), "SELECT regex(" + subject + ", " + pattern + ")");
  ASSERT_EQ(single.size(), 1u);
  ASSERT_FALSE(is_error(single[0])) << single[0];
  const std::vector<std::string> every_row(row_count, single[0]);
  EXPECT_EQ(outcomes(db.get(), rows_sql + "SELECT regex(" + subject + ", " + pattern + ") FROM n"),
            every_row);
  EXPECT_EQ(outcomes(db.get(), rows_sql + "SELECT regex(" + subject +
                                   ", pattern) FROM n WHERE i <= " + std::to_string(column_rows)),
            std::vector<std::string>(column_rows, single[0]));
}

}  // namespace
}  // namespace regex_test
