// Patterns that push PCRE's recursion, backtracking and compilation, each
// with the subjects it is run on, what it answers where no run-time limit
// stops it, and how deep PCRE's matcher recurses for it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "jit_rows.h"

namespace regex_stress {

struct adversarial_case {
  const char* name;
  std::string pattern;
  // The subject of about the given size in bytes.
  std::function<std::string(std::size_t)> subject;
  // The answer where no limit stops the match.
  int answer;
  // Recursion levels the interpreter needs for a subject of that size
  // (measured with PCRE's own limit, rounded up).
  std::function<std::size_t(std::size_t)> levels;
  // The subject sizes worth running: each costs well under a second.
  std::vector<std::size_t> sizes;
};

const std::vector<adversarial_case>& adversarial_cases();

// What a call may answer, on any thread. Where the interpreter's levels
// surely fit the library's recursion limit, only the answer; elsewhere the
// limit may stop the match, which then answers 0. Never 1 for a subject that
// does not match.
bool acceptable(const adversarial_case& c, std::size_t size, const std::string& outcome);

// The rows a stress statement steps over, in the table subjects(id, subject,
// pattern), every one with the case's pattern: the case's subject of the
// given size, short_rows subjects of short_size bytes, then the subject
// again, which a constant pattern meets as the test at which it moves to the
// JIT.
inline constexpr std::size_t short_size = 10;
inline constexpr int short_rows = regex_test::tests_on_the_interpreter - 1;
inline constexpr std::size_t stress_rows = short_rows + 2;
// Makes the table where there is none and replaces its rows.
void fill_subjects(sqlite3* db, const adversarial_case& c, std::size_t size);
// The size of the subject on a row (from 0) of the table so filled.
std::size_t subject_size(std::size_t row, std::size_t size);

}  // namespace regex_stress
