// A statement that runs one constant pattern over enough rows for the
// pattern to move to PCRE's JIT, and the answers it must give: for tests
// that need the JIT in use, as in a host's long-running query.
#pragma once

#include <string>
#include <vector>

namespace regex_test {

struct subject_row {
  std::string subject;  // an SQL expression
  bool matches;
};

struct jit_statement {
  std::string sql;
  std::vector<std::string> answers;
};

// regex(subject, pattern) (pattern an SQL expression) over row_count rows,
// whose subjects go through the given ones in turn.
jit_statement constant_pattern_over_rows(int row_count, const std::vector<subject_row>& subjects,
                                         const std::string& pattern);

}  // namespace regex_test
