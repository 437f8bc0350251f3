// Every adversarial pattern, on threads with 64 KiB, 256 KiB, 1 MiB and
// 8 MiB of stack, over subjects from 10 bytes to 10^6, through SQL with the
// built regex.so. Each cell is a test of its own, run by CTest in a process
// of its own, so that a crash fails that cell and not the suite.
//
// A cell steps two statements on its thread over stress_rows rows (the
// subject, short subjects, the subject again): one with the pattern bound as a
// constant, which meets the subject again once it has moved to the JIT, and
// one with the pattern taken from a column, made afresh on every row. Every
// answer must be one the library's recursion limit allows, the same on
// every stack (see acceptable()).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adversarial_cases.h"
#include "sqlite_session.h"
#include "thread_with_stack.h"

namespace regex_stress {
namespace {

using rows = std::vector<std::string>;

constexpr std::size_t stacks[] = {64 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024};

struct cell {
  const adversarial_case* pattern;
  std::size_t size;
  std::size_t stack;
};

void PrintTo(const cell& c, std::ostream* out) {
  *out << c.pattern->name << " over " << c.size << " bytes on " << c.stack / 1024 << " KiB";
}

std::vector<cell> matrix() {
  std::vector<cell> cells;
  for (const adversarial_case& c : adversarial_cases()) {
    for (std::size_t size : c.sizes) {
      for (std::size_t stack : stacks) cells.push_back({&c, size, stack});
    }
  }
  return cells;
}

class stack_matrix : public testing::TestWithParam<cell> {};

TEST_P(stack_matrix, answers_alike_on_every_stack) {
  const cell& c = GetParam();
  rows constant, per_row;
  std::string failure;
  regex_test::run_on_thread_with_stack(c.stack, [&] {
    try {
      const regex_test::database db = regex_test::open_database_with_library();
      fill_subjects(db.get(), *c.pattern, c.size);

      const regex_test::statement bound =
          regex_test::prepare(db.get(), "SELECT regex(subject, ?1) FROM subjects ORDER BY id");
      sqlite3_bind_text(bound.get(), 1, c.pattern->pattern.c_str(), -1, SQLITE_STATIC);
      constant = regex_test::outcomes(bound.get());

      per_row = regex_test::outcomes(db.get(),
                                     "SELECT regex(subject, pattern) FROM subjects ORDER BY id");
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  ASSERT_EQ(failure, "");

  for (const auto& [statement, answers] : {std::pair{"constant", constant}, {"per row", per_row}}) {
    ASSERT_EQ(answers.size(), stress_rows) << statement << testing::PrintToString(answers);
    for (std::size_t row = 0; row < answers.size(); ++row) {
      const std::size_t size = subject_size(row, c.size);
      EXPECT_TRUE(acceptable(*c.pattern, size, answers[row]))
          << "pattern " << statement << ", row " << row + 1 << " of " << size << " bytes answered "
          << answers[row];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(stress, stack_matrix, testing::ValuesIn(matrix()),
                         [](const testing::TestParamInfo<cell>& info) {
                           return std::string(info.param.pattern->name) + "_" +
                                  std::to_string(info.param.size) + "_bytes_on_" +
                                  std::to_string(info.param.stack / 1024) + "_KiB";
                         });

}  // namespace
}  // namespace regex_stress
