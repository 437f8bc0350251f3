// A statement that runs one constant pattern over enough rows for the
// pattern to move to PCRE's JIT, and the answers it must give: for tests
// that need the JIT in use, as in a host's long-running query.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_settings.h"

namespace regex_test {

// The match tests a reused pattern takes on the interpreter before the JIT
// answers the next: the library's own setting, never restated.
inline constexpr int tests_on_the_interpreter =
    static_cast<int>(regex_ext::engine_settings::interpreted_tests_before_jit) - 1;
// Rows enough for a constant pattern to move to the JIT and answer a few
// rows there.
inline constexpr int rows_past_the_jit_step = tests_on_the_interpreter + 5;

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
