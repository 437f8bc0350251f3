// Deep matches: each repetition of a group is a level of PCRE's interpreter,
// kept on the heap within the library's budget of frames a call, so a match
// answers alike on the main thread and on a thread with a small stack, and
// on every row of a statement: the first ones on the interpreter, the later
// ones on the JIT, which hands a match too deep for its stack back to the
// interpreter. Each statement runs in a child process, so that its peak
// memory is its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/engine_settings.h"
#include "engine/match_frames.h"
#include "jit_rows.h"
#include "sqlite_session.h"
#include "thread_with_stack.h"

namespace regex_test {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr int rows = rows_past_the_jit_step;

std::string over_rows(const std::string& subject, const std::string& pattern) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows) + ") SELECT regex(" + subject + ", '" + pattern + "') FROM n";
}

std::string repeated(const char* piece, std::size_t times) {
  return "replace(hex(zeroblob(" + std::to_string(times) + ")), '00', '" + piece + "')";
}

// A line of /proc/self/status, in bytes.
std::size_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size())) * KiB;
  }
  return 0;
}

// What the statement did in a child: its answers, one character a row, and
// its memory: the most resident at once beyond what was resident before it,
// and the most that stayed resident after a row.
struct statement_report {
  std::string answers;
  std::size_t peak_growth = 0;
  std::size_t most_kept_after_a_row = 0;
};

statement_report step_in_child(const std::string& sql, std::size_t thread_stack) {
  const child_result child = run_child_process([&](int output) {
    statement_report report;
    const auto body = [&] {
      try {
        const database db = open_database_with_library();
        const statement stmt = prepare(db.get(), sql);
        const std::size_t before = status_bytes("VmRSS:");
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
          report.answers += cell(stmt.get(), 0);
          const std::size_t after = status_bytes("VmRSS:");
          report.most_kept_after_a_row =
              std::max(report.most_kept_after_a_row, after > before ? after - before : 0);
        }
        if (sqlite3_errcode(db.get()) != SQLITE_DONE) report.answers += sqlite3_errmsg(db.get());
        report.peak_growth = status_bytes("VmHWM:") - before;
      } catch (const std::exception& failure) {
        report.answers = failure.what();
      }
    };
    if (thread_stack == 0) {
      body();
    } else {
      run_on_thread_with_stack(thread_stack, body);
    }
    const std::string text = report.answers + " " + std::to_string(report.peak_growth) + " " +
                             std::to_string(report.most_kept_after_a_row);
    _exit(write(output, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  });
  EXPECT_EQ(child.status, 0) << "signal " << child.signal << ": " << child.output;
  statement_report report;
  char answers[256] = {};
  if (std::sscanf(child.output.c_str(), "%255s %zu %zu", answers, &report.peak_growth,
                  &report.most_kept_after_a_row) != 3) {
    ADD_FAILURE() << child.output;
  }
  report.answers = answers;
  return report;
}

struct deep_case {
  const char* name;
  std::string subject;
  const char* pattern;
};

void PrintTo(const deep_case& c, std::ostream* out) { *out << c.name; }

// 200 KB and 2 MB of hexadecimal digits, a repetition a pair of them (the 2
// MB one a million levels deep); 100,000 characters in a group that
// alternates, and in pairs of a back reference, which stays on the
// interpreter on every row.
const deep_case deep_cases[] = {
    {"hex_200KB_captured", "hex(randomblob(100000))", "^([0-9A-F]{2})*$"},
    {"hex_2MB", "hex(randomblob(1000000))", "^(?:[0-9A-F]{2})*$"},
    {"alternation_100000", repeated("a", 50'000), "^(a|b)*$"},
    {"back_reference_100000", repeated("a", 50'000), "^(?:(a)\\1)*$"},
};

struct thread_kind {
  const char* name;
  std::size_t stack;  // 0: the main thread
};

void PrintTo(const thread_kind& t, std::ostream* out) { *out << t.name; }

const thread_kind threads[] = {{"main_thread", 0}, {"thread_256KiB", 256 * KiB}};

class deep_match_test : public testing::TestWithParam<std::tuple<thread_kind, deep_case>> {};

TEST_P(deep_match_test, answers_1_on_every_row) {
  const auto& [thread, c] = GetParam();
  const statement_report report = step_in_child(over_rows(c.subject, c.pattern), thread.stack);
  EXPECT_EQ(report.answers, std::string(rows, '1'));
}

INSTANTIATE_TEST_SUITE_P(deep, deep_match_test,
                         testing::Combine(testing::ValuesIn(threads),
                                          testing::ValuesIn(deep_cases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ^(?:ab)*$ takes one level a repetition and two more: a subject of
// limit - 2 repetitions is the deepest match the budget allows, and one
// repetition more is stopped by it, on every row and on either thread.
// Matching at the budget, a row takes its frames and gives them back: the
// peak is the budget and little more, and no row keeps more than the
// allocator's own cache of them.
constexpr std::size_t allocator_keeps_at_most = 64 * MiB;
constexpr std::size_t beyond_the_frames_at_most = 16 * MiB;
// AddressSanitizer's allocator pads each block and keeps freed ones in
// quarantine: its figures are not the C library's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_as_released = false;
#else
constexpr bool memory_as_released = true;
#endif

class frame_budget_test : public testing::TestWithParam<thread_kind> {};

TEST_P(frame_budget_test, holds_on_every_row_and_gives_its_memory_back) {
  const std::size_t deepest = regex_ext::match_recursion_limit() - 2;
  const statement_report under =
      step_in_child(over_rows(repeated("ab", deepest), "^(?:ab)*$"), GetParam().stack);
  EXPECT_EQ(under.answers, std::string(rows, '1'));
  if (memory_as_released) {
    EXPECT_LE(under.peak_growth,
              regex_ext::engine_settings::match_frame_budget + beyond_the_frames_at_most)
        << under.peak_growth / MiB << " MiB";
    EXPECT_LE(under.most_kept_after_a_row, allocator_keeps_at_most)
        << under.most_kept_after_a_row / MiB << " MiB";
  }
  std::printf("at the budget: peak %zu MiB, kept after a row %zu MiB\n", under.peak_growth / MiB,
              under.most_kept_after_a_row / MiB);

  const statement_report over =
      step_in_child(over_rows(repeated("ab", deepest + 1), "^(?:ab)*$"), GetParam().stack);
  EXPECT_EQ(over.answers, std::string(rows, '0'));
}

INSTANTIATE_TEST_SUITE_P(budget, frame_budget_test, testing::ValuesIn(threads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regex_test
