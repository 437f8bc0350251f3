// Many host threads at once, each with its own connection that loads the
// library while the others already call regex(): every answer is checked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <exception>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "sqlite_session.h"

namespace regex_test {
namespace {

constexpr int thread_count = 16;
constexpr int rounds = 40;
// Each case is stored this many times, so that a constant pattern serves
// more rows of one statement than the library's compiled pattern takes to
// change its way of matching.
constexpr int copies = 5;

struct pair_case {
  const char* subject;  // nullptr for SQL NULL
  const char* pattern;
  int expected;
};

// Four subjects for each of four patterns.
constexpr pair_case cases[] = {
    {"abc", "B", 1},
    {"xyz", "B", 0},
    {"ABBA", "B", 1},
    {nullptr, "B", 0},
    {"été", "^É", 1},
    {"Été", "^É", 1},
    {"ete", "^É", 0},
    {"", "^É", 0},
    {"abc\n", "c$", 1},
    {"abc\r\n", "c$", 1},
    {"abc\n\n", "c$", 0},
    {"cab", "c$", 0},
    {"call 555-1234", R"(\d{3}-\d{4})", 1},
    {"555-123", R"(\d{3}-\d{4})", 0},
    {"x555-12345", R"(\d{3}-\d{4})", 1},
    {"phone", R"(\d{3}-\d{4})", 0},
};
constexpr const char* patterns[] = {"B", "^É", "c$", R"(\d{3}-\d{4})"};

// Per round: each row with its own pattern and with its pattern bound, one
// pattern's rows in a literal statement, and the faulty statement.
constexpr int answers_per_round =
    copies * (2 * std::size(cases) + std::size(cases) / std::size(patterns)) + 1;

// One thread's share: per-row patterns, bound constant patterns, literal
// constant patterns in freshly prepared statements, and a faulty pattern.
// Returns the count of answers checked; mismatches go to failures.
int exercise_connection(std::latch& start, std::vector<std::string>& failures) {
  start.arrive_and_wait();
  const database db = open_database_with_library();
  execute(db.get(), "CREATE TABLE cases(id INTEGER PRIMARY KEY, subject, pattern, expected)");
  {
    const statement insert =
        prepare(db.get(), "INSERT INTO cases(subject, pattern, expected) VALUES (?, ?, ?)");
    for (int copy = 0; copy < copies; ++copy) {
      for (const pair_case& c : cases) {
        if (c.subject) {
          sqlite3_bind_text(insert.get(), 1, c.subject, -1, SQLITE_STATIC);
        } else {
          sqlite3_bind_null(insert.get(), 1);
        }
        sqlite3_bind_text(insert.get(), 2, c.pattern, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 3, c.expected);
        outcomes(insert.get());
        sqlite3_clear_bindings(insert.get());
      }
    }
  }

  int checked = 0;
  auto check_rows = [&](sqlite3_stmt* stmt, const std::string& what) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      ++checked;
      if (cell(stmt, 0) != cell(stmt, 1)) {
        failures.push_back(what + ": row " + cell(stmt, 2) + " answered " + cell(stmt, 0));
      }
    }
    if (rc != SQLITE_DONE) failures.push_back(what + ": " + sqlite3_errmsg(db.get()));
    sqlite3_reset(stmt);
  };

  const statement per_row =
      prepare(db.get(), "SELECT regex(subject, pattern), expected, id FROM cases ORDER BY id");
  const statement bound =
      prepare(db.get(),
              "SELECT regex(subject, ?1), expected, id FROM cases WHERE pattern = ?1 ORDER BY id");
  const statement faulty =
      prepare(db.get(), "SELECT regex(column1, '(') FROM (VALUES (NULL), (''), ('abc'))");
  const std::vector<std::string> faulty_expected{"0", "0", compile_error(1, "missing )")};

  for (int round = 0; round < rounds; ++round) {
    check_rows(per_row.get(), "per-row patterns");
    for (const char* pattern : patterns) {
      sqlite3_bind_text(bound.get(), 1, pattern, -1, SQLITE_STATIC);
      check_rows(bound.get(), std::string("bound pattern ") + pattern);
    }
    const char* pattern = patterns[round % std::size(patterns)];
    char* sql = sqlite3_mprintf(
        "SELECT regex(subject, %Q), expected, id FROM cases WHERE pattern = %Q ORDER BY id",
        pattern, pattern);
    check_rows(prepare(db.get(), sql).get(), std::string("literal pattern ") + pattern);
    sqlite3_free(sql);

    ++checked;
    const std::vector<std::string> faulty_answers = outcomes(faulty.get());
    if (faulty_answers != faulty_expected) {
      std::string seen;
      for (const std::string& answer : faulty_answers) seen += " [" + answer + "]";
      failures.push_back("faulty pattern:" + seen);
    }
  }
  return checked;
}

TEST(threads, connections_on_many_threads_answer_right) {
  std::latch start(thread_count);
  std::vector<std::vector<std::string>> failures(thread_count);
  std::vector<int> checked(thread_count, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      try {
        checked[t] = exercise_connection(start, failures[t]);
      } catch (const std::exception& failure) {
        failures[t].push_back(failure.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < thread_count; ++t) {
    EXPECT_EQ(failures[t], std::vector<std::string>{}) << "thread " << t;
    EXPECT_EQ(checked[t], rounds * answers_per_round) << "thread " << t;
  }
}

}  // namespace
}  // namespace regex_test
