// Every call of the shared case table, through SQL in the host's own SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_file.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

TEST(case_table, every_case_answers_as_listed) {
  const std::vector<sql_case> cases = read_cases(REGEX_CASES_PATH);
  ASSERT_FALSE(cases.empty());
  const database db = open_database_with_library();
  for (const sql_case& c : cases) {
    const std::string sql = "SELECT regex(" + c.subject + ", " + c.pattern + ")";
    EXPECT_EQ(outcomes(db.get(), sql), std::vector<std::string>{c.expected})
        << "cases.tsv line " << c.line << ": " << sql;
  }
}

}  // namespace
}  // namespace regex_test
