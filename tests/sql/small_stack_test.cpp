// Hosts step statements on threads with small stacks, and PCRE's compiler
// recurses on the stack. Each statement runs in a child process, so that a crash fails
// this test instead of ending the suite.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "jit_rows.h"
#include "sqlite_session.h"
#include "thread_with_stack.h"

namespace regex_test {
namespace {

// Steps sql on a fresh thread with the given stack, prints its answer on
// stderr and exits normally, unless the stack overflows.
[[noreturn]] void print_answer_on_thread(std::size_t stack_size, const std::string& sql) {
  std::string answer;
  run_on_thread_with_stack(stack_size, [&] {
    try {
      const database db = open_database_with_library();
      for (const std::string& outcome : outcomes(db.get(), sql)) answer += outcome;
    } catch (const std::exception& failure) {
      answer = failure.what();
    }
  });
  std::fprintf(stderr, "answer: %s\n", answer.c_str());
  std::exit(0);
}

// regex(subject, pattern), both SQL expressions, over rows enough for the
// pattern to move to the JIT.
std::string over_rows_past_the_jit_step(const std::string& subject, const std::string& pattern) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows_past_the_jit_step) + ") SELECT regex(" + subject + ", " + pattern +
         ") FROM n";
}

// What print_answer_on_thread prints when every row answered answer.
std::string every_row_answers(const std::string& answer) {
  return "answer: " + answer + "{" + std::to_string(rows_past_the_jit_step) + "}\n";
}

// Each character takes two levels of PCRE's recursion, so a megabyte of
// subject needs more frames than a match's budget allows: the match must
// stop at its limit and answer 0, on the first rows and on the later ones,
// where the pattern has been in use for a while.
TEST(small_stack, repeated_group_over_a_megabyte_answers_0) {
  EXPECT_EXIT(print_answer_on_thread(
                  256 * 1024, over_rows_past_the_jit_step(
                                  "replace(hex(zeroblob(500000)), '00', 'ab')", "'(a|b)*c'")),
              testing::ExitedWithCode(0), every_row_answers("0"));
}

// Far deeper than this stack could hold, were the recursion on it: the
// answer is 1 on every row.
TEST(small_stack, match_deeper_than_the_stack_answers_on_every_row) {
  EXPECT_EXIT(print_answer_on_thread(
                  256 * 1024, over_rows_past_the_jit_step(
                                  "replace(hex(zeroblob(300)), '00', 'ab') || 'c'", "'(a|b)*c'")),
              testing::ExitedWithCode(0), every_row_answers("1"));
}

// Compiling 250 nested groups, PCRE's deepest, takes about 200 KB of stack,
// more than this thread has: the pattern must compile elsewhere or be refused
// with an error, never overflow the stack.
TEST(small_stack, deeply_nested_pattern_does_not_overflow) {
  EXPECT_EXIT(
      print_answer_on_thread(128 * 1024,
                             "SELECT regex('a', replace(hex(zeroblob(250)), '00', '(') || 'a' ||"
                             " replace(hex(zeroblob(250)), '00', ')'))"),
      testing::ExitedWithCode(0), "answer: (1|regex error!! .+)\n");
}

}  // namespace
}  // namespace regex_test
