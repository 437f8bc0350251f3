// Sixteen host threads at once, each with its own connection and one of four
// stack sizes, run every adversarial pattern, so that patterns are compiled
// (on a thread of the library's own where the host's stack is short), moved
// to the JIT and freed on all of them together. At the end each thread
// finalises a statement that another thread left half-way, with its pattern
// on the JIT: SQLite may free a cached pattern on any thread.
#include <gtest/gtest.h>

#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "adversarial_cases.h"
#include "jit_rows.h"
#include "sqlite_session.h"
#include "thread_with_stack.h"

namespace regex_stress {
namespace {

constexpr int thread_count = 16;
constexpr std::size_t stacks[] = {64 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024};
constexpr std::size_t sizes[] = {10, 1000};
constexpr int rows_before_parking = regex_test::tests_on_the_interpreter + 2;  // past the JIT step

struct shared_state {
  std::latch parked{thread_count};
  std::vector<sqlite3_stmt*> left_half_way = std::vector<sqlite3_stmt*>(thread_count, nullptr);
};

// One thread's share; returns what went wrong.
std::vector<std::string> exercise(int index, shared_state& shared) {
  std::vector<std::string> failures;
  sqlite3* db = regex_test::open_database_with_library().release();
  regex_test::execute(db, "CREATE TABLE subjects(id INTEGER PRIMARY KEY, subject, pattern)");
  const regex_test::statement bound =
      regex_test::prepare(db, "SELECT regex(subject, ?1) FROM subjects ORDER BY id");
  const regex_test::statement per_row =
      regex_test::prepare(db, "SELECT regex(subject, pattern) FROM subjects ORDER BY id");

  for (const adversarial_case& c : adversarial_cases()) {
    for (std::size_t size : sizes) {
      fill_subjects(db, c, size);
      sqlite3_bind_text(bound.get(), 1, c.pattern.c_str(), -1, SQLITE_STATIC);
      for (sqlite3_stmt* stmt : {bound.get(), per_row.get()}) {
        const std::vector<std::string> answers = regex_test::outcomes(stmt);
        for (std::size_t row = 0; row < answers.size(); ++row) {
          if (!acceptable(c, subject_size(row, size), answers[row])) {
            failures.push_back(std::string(c.name) + " over " + std::to_string(size) +
                               " bytes, row " + std::to_string(row + 1) + ": " + answers[row]);
          }
        }
        if (answers.size() != stress_rows) failures.push_back(std::string(c.name) + ": rows");
      }
    }
  }

  sqlite3_stmt* half_way = regex_test::prepare(db,
                                               "SELECT regex(subject, ?1) FROM subjects, "
                                               "(VALUES (1), (2)) ORDER BY id")
                               .release();
  sqlite3_bind_text(half_way, 1, "b", -1, SQLITE_STATIC);
  for (int row = 0; row < rows_before_parking; ++row) {
    if (sqlite3_step(half_way) != SQLITE_ROW) failures.push_back("half-way statement ended");
  }
  shared.left_half_way[index] = half_way;
  shared.parked.arrive_and_wait();
  sqlite3_finalize(shared.left_half_way[(index + 1) % thread_count]);
  // Closes for good once the neighbour has finalised this thread's statement.
  sqlite3_close_v2(db);
  return failures;
}

TEST(threads_stress, mixed_stacks_and_patterns_freed_on_other_threads) {
  shared_state shared;
  std::vector<std::vector<std::string>> failures(thread_count);
  std::vector<std::thread> hosts;
  for (int t = 0; t < thread_count; ++t) {
    hosts.emplace_back([&, t] {
      const std::size_t stack = stacks[t % std::size(stacks)];
      regex_test::run_on_thread_with_stack(stack, [&] {
        try {
          failures[t] = exercise(t, shared);
        } catch (const std::exception& e) {
          failures[t].push_back(e.what());
          shared.parked.count_down();  // so the others are not left waiting
        }
      });
    });
  }
  for (std::thread& host : hosts) host.join();
  for (int t = 0; t < thread_count; ++t) {
    EXPECT_EQ(failures[t], std::vector<std::string>{}) << "thread " << t;
  }
}

}  // namespace
}  // namespace regex_stress
