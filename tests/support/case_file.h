// The table of regex() calls and their answers kept in a plain text file
// (tests/sql/cases.tsv), so that every host the library is tested in reads the
// same cases.
#pragma once

#include <string>
#include <vector>

namespace regex_test {

struct sql_case {
  int line;              // in the file, for messages
  std::string subject;   // an SQL expression
  std::string pattern;   // an SQL expression
  std::string expected;  // "0", "1" or the statement's exact error message
};

// Three fields separated by tabs on each line; blank lines and lines that
// start with '#' are skipped. Throws std::runtime_error, naming the line, for
// a line of any other shape or a file that cannot be read.
std::vector<sql_case> read_cases(const std::string& path);

}  // namespace regex_test
