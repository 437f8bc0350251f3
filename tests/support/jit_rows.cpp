/*
 * Builds one SQL statement whose recursive CTE numbers the rows from 0 and whose CASE picks each
 * row's subject by modulo, with the expected answers worked out by the same modulo.
 */
#include "jit_rows.h"

namespace regex_test {

jit_statement constant_pattern_over_rows(int row_count, const std::vector<subject_row>& subjects,
                                         const std::string& pattern) {
  const std::size_t count = subjects.size();
  // Two subjects a and b give CASE i % 2 WHEN 0 THEN a ELSE b END. There must be at least one, for
  // the modulo and for back().
  std::string subject = "CASE i % " + std::to_string(count);
  for (std::size_t s = 0; s + 1 < count; ++s) {
    subject += " WHEN " + std::to_string(s) + " THEN " + subjects[s].subject;
  }
  subject += " ELSE " + subjects.back().subject + " END";

  jit_statement made;
  made.sql = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
             std::to_string(row_count) + ") SELECT regex(" + subject + ", " + pattern + ") FROM n";
  for (int row = 0; row < row_count; ++row) {
    made.answers.push_back(subjects[static_cast<std::size_t>(row) % count].matches ? "1" : "0");
  }
  return made;
}

}  // namespace regex_test
