// Statements stepped on Windows threads with small stacks, made as Windows
// hosts make them: CreateThread with a stack reservation. PCRE recurses on the
// stack both in compiling and in matching; the library must answer, and never
// overflow the stack (which ends the process on Windows, and under wine ends
// the thread and hangs the process, until the test's timeout).
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "sqlite_session.h"
#include "thread_with_stack.h"

namespace regex_test {
namespace {

// The outcomes of the statements, one list per statement, stepped on a
// thread with stack_bytes of stack.
std::vector<std::vector<std::string>> answers_on_stack(std::size_t stack_bytes,
                                                       const std::vector<std::string>& statements) {
  const database db = open_database_with_library();
  std::vector<std::vector<std::string>> answers;
  run_on_thread_with_stack(stack_bytes, [&] {
    try {
      for (const std::string& sql : statements) answers.push_back(outcomes(db.get(), sql));
    } catch (const std::exception& failure) {
      answers.push_back({failure.what()});
    }
  });
  return answers;
}

// SQL for n letters "abab...", made by SQLite itself.
std::string alternating_subject(int length) {
  return "replace(hex(zeroblob(" + std::to_string(length / 2) + ")), '00', 'ab')";
}

std::string case_name(const testing::TestParamInfo<std::size_t>& info) {
  return std::to_string(info.param / 1024) + "KiB";
}

class small_stack : public testing::TestWithParam<std::size_t> {};

// Each character takes two levels of PCRE's recursion: far more than these
// stacks could hold, were the recursion on them. The megabyte needs more
// frames than a match's budget allows and stops at its limit; all answer 0,
// and the thread goes on answering. (Between those two lengths the match runs
// its full depth from every start position, in time that grows with the
// square of the length: 100,000 bytes take minutes.)
TEST_P(small_stack, adversarial_subjects_answer_0_without_overflow) {
  std::vector<std::string> statements;
  for (int length : {1'000, 10'000, 1'000'000}) {
    statements.push_back("SELECT regex(" + alternating_subject(length) + ", '(a|b)*c')");
  }
  statements.push_back("SELECT regex('abc', 'B')");

  const auto answers = answers_on_stack(GetParam(), statements);
  const std::vector<std::vector<std::string>> expected{{"0"}, {"0"}, {"0"}, {"1"}};
  EXPECT_EQ(answers, expected);
}

// 250 nested groups, PCRE's own limit: compiling them takes about 180 KB of
// stack, which the library finds elsewhere when the thread lacks it, and
// matching them some 250 levels of recursion, which the JIT's own stack
// holds where the thread's does not.
TEST_P(small_stack, deepest_nesting_matches) {
  const std::string parens = "replace(hex(zeroblob(250)), '00', ";
  const std::string sql = "SELECT regex('a', " + parens + "'(') || 'a' || " + parens + "')'))";
  const std::vector<std::vector<std::string>> expected{{"1"}};
  EXPECT_EQ(answers_on_stack(GetParam(), {sql}), expected);
}

INSTANTIATE_TEST_SUITE_P(reserved, small_stack,
                         testing::Values(std::size_t{64 * 1024}, std::size_t{256 * 1024},
                                         std::size_t{1024 * 1024}),
                         case_name);

}  // namespace
}  // namespace regex_test
