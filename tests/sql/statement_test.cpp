// regex() across the rows of a statement, across executions of one statement,
// and across connections: where the cached compiled pattern must follow the
// pattern argument and the host's lifetime rules.
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

class statement_test : public testing::Test {
 protected:
  void SetUp() override {
    execute(db_.get(),
            "CREATE TABLE subjects(id INTEGER PRIMARY KEY, subject);"
            "INSERT INTO subjects(subject) VALUES (NULL), (''), ('abc'), ('xyz'), ('ABBA');");
  }
  std::vector<std::string> run(const std::string& sql) { return outcomes(db_.get(), sql); }

  database db_ = open_database_with_library();
};

// A bad constant pattern is cached in its failed state: rows without a subject
// still answer 0 until the first row that needs the pattern.
TEST_F(statement_test, constant_bad_pattern_fails_at_the_first_subject) {
  EXPECT_EQ(run("SELECT regex(subject, '(') FROM subjects ORDER BY id"),
            (rows{"0", "0", compile_error(1, "missing )")}));
  EXPECT_EQ(run("SELECT regex(subject, NULL) FROM subjects ORDER BY id"),
            (rows{"0", "0", missing_pattern_error}));
  EXPECT_EQ(run("SELECT regex(subject, '(') FROM subjects WHERE id <= 2 ORDER BY id"),
            (rows{"0", "0"}));
}

TEST_F(statement_test, constant_pattern_answers_every_row_afresh) {
  EXPECT_EQ(run("SELECT regex(subject, '^a') FROM subjects ORDER BY id"),
            (rows{"0", "0", "1", "0", "1"}));
  // Two call sites in one statement keep a pattern each.
  EXPECT_EQ(run("SELECT 10 * regex(subject, 'b') + regex(subject, 'y') FROM subjects ORDER BY id"),
            (rows{"0", "0", "10", "1", "10"}));
}

TEST_F(statement_test, pattern_per_row_gives_each_row_its_own_answer) {
  execute(db_.get(),
          "CREATE TABLE pairs(id INTEGER PRIMARY KEY, subject, pattern);"
          "INSERT INTO pairs(subject, pattern) VALUES"
          " ('abc', 'a'), ('abc', 'x'), ('abc', 'A'), ('abc', '^b'), ('ABBA', 'b'),"
          " (NULL, '('), ('abc', '('), ('abc', 'a');");
  EXPECT_EQ(run("SELECT regex(subject, pattern) FROM pairs ORDER BY id"),
            (rows{"1", "0", "1", "0", "1", "0", compile_error(1, "missing )")}));
}

TEST_F(statement_test, bound_pattern_follows_every_rebinding) {
  const statement select =
      prepare(db_.get(), "SELECT regex(subject, ?1) FROM subjects ORDER BY id");
  auto bind_text = [&](const char* pattern) {
    sqlite3_bind_text(select.get(), 1, pattern, -1, SQLITE_TRANSIENT);
  };

  bind_text("b");
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", "1", "0", "1"}));
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", "1", "0", "1"}));  // after a reset
  bind_text("^x");
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", "0", "1", "0"}));
  bind_text("(");
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", compile_error(1, "missing )")}));
  sqlite3_bind_null(select.get(), 1);
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", missing_pattern_error}));
  bind_text("A");
  EXPECT_EQ(outcomes(select.get()), (rows{"0", "0", "1", "0", "1"}));

  // A bound subject changes while the bound pattern stays.
  const statement call = prepare(db_.get(), "SELECT regex(?1, ?2)");
  sqlite3_bind_text(call.get(), 2, "^é$", -1, SQLITE_STATIC);
  for (const auto& [subject, expected] :
       std::vector<std::pair<const char*, const char*>>{{"É", "1"}, {"e", "0"}, {"é", "1"}}) {
    sqlite3_bind_text(call.get(), 1, subject, -1, SQLITE_STATIC);
    EXPECT_EQ(outcomes(call.get()), rows{expected}) << subject;
  }
}

// The library does not cache across statements, and the right statement gets
// the right pattern however prepare, step, reset and finalise interleave. Run
// many times so that a leak of any of these paths is large enough for
// LeakSanitizer to point at.
TEST_F(statement_test, repeated_statement_lifecycles_keep_answers) {
  const statement bound = prepare(db_.get(), "SELECT regex(subject, ?1) FROM subjects ORDER BY id");
  for (int round = 0; round < 200; ++round) {
    EXPECT_EQ(run("SELECT regex(subject, 'b') FROM subjects ORDER BY id"),
              (rows{"0", "0", "1", "0", "1"}));
    EXPECT_EQ(run("SELECT regex(subject, subject || '$') FROM subjects ORDER BY id"),
              (rows{"0", "0", "1", "1", "1"}));
    EXPECT_EQ(run("SELECT regex(subject, 'a(') FROM subjects ORDER BY id"),
              (rows{"0", "0", compile_error(2, "missing )")}));

    sqlite3_bind_text(bound.get(), 1, round % 2 ? "y" : "(", -1, SQLITE_STATIC);
    EXPECT_EQ(outcomes(bound.get()), round % 2 ? (rows{"0", "0", "0", "1", "0"})
                                               : (rows{"0", "0", compile_error(1, "missing )")}));

    // Left in the middle, with a compiled pattern cached: reset, then finalised.
    const statement partial = prepare(db_.get(), "SELECT regex(subject, 'z') FROM subjects");
    for (int step = 0; step < 4; ++step) ASSERT_EQ(sqlite3_step(partial.get()), SQLITE_ROW);
    sqlite3_reset(partial.get());
    ASSERT_EQ(sqlite3_step(partial.get()), SQLITE_ROW);
  }
}

// PCRE 8.39's compile keeps the names of a pattern's groups in a list of its
// own once there are more than 20, and forgets to free it when the pattern
// then turns out faulty: some 80 KiB a statement for 5,000 names, without
// bound for a stream of such patterns.
TEST_F(statement_test, faulty_patterns_with_many_named_groups_leave_no_memory_behind) {
  std::string pattern;
  for (int group = 0; group < 5000; ++group) pattern += "(?<n" + std::to_string(group) + ">a)";
  pattern += "(";
  const std::string error = compile_error(static_cast<int>(pattern.size()), "missing )");
  const statement call = prepare(db_.get(), "SELECT regex('a', ?1)");
  auto run_once = [&] {
    sqlite3_bind_text(call.get(), 1, pattern.c_str(), -1, SQLITE_STATIC);
    EXPECT_EQ(outcomes(call.get()), rows{error});
  };
  run_once();
  const std::size_t held_before = mallinfo2().uordblks;
  for (int round = 0; round < 40; ++round) run_once();
  // 40 leaks would hold 3.2 MB; the allocator's own bookkeeping, far less.
  EXPECT_LT(mallinfo2().uordblks, held_before + 512 * 1024);
}

// The process's resident memory in KiB, from Linux's own account.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// JIT code grows with the pattern by far more than its compiled code for some
// items: 10.6 MB for \X written 65,000 times (65 KB of compiled code), held
// by every call site that uses it. Over the bound such a pattern stays on
// the interpreter, and the statement holds only the compiled code.
TEST_F(statement_test, patterns_with_huge_jit_code_stay_on_the_interpreter) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  std::string sites;
  for (int site = 0; site < 8; ++site) {
    std::string pattern;
    for (int item = 0; item < 65000; ++item) pattern += "\\X";
    sites += (site ? " + " : "") + std::string("regex('abc', '") + pattern +
             std::string(site, 'q') + "')";
  }
  const statement select = prepare(
      db_.get(), "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " +
                     std::to_string(rows_past_the_jit_step) + ") SELECT " + sites + " FROM r");
  const long before = resident_kib();
  for (int row = 0; row < rows_past_the_jit_step; ++row) {
    ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW);
    EXPECT_EQ(cell(select.get(), 0), "0");
  }
  // With their JIT code, the eight call sites would hold 85 MB.
  EXPECT_LT(resident_kib() - before, 32 * 1024);
}

// A row with a huge ill-formed subject or pattern: the repaired copy, three
// bytes a byte, goes with the call, and the memory is back once the next row
// is answered, with the statement still running and the connection open.
// Subjects and patterns are bound, so that SQLite makes no copy of them.
TEST_F(statement_test, a_huge_repaired_row_leaves_no_copy_behind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  constexpr std::size_t MiB = 1024 * 1024;
  // The b lets the subject through the prefilter, to the repair.
  const std::string huge_subject = std::string(50 * MiB, '\xFF') + "b";
  const std::string huge_pattern = "(?#" + std::string(10 * MiB, '\xFF') + ")b";
  // Over a quarter of the cache's bytes, as the huge pattern is: it takes
  // that pattern's place as the one large pattern the cache keeps aside.
  const std::string large_pattern = "(?#" + std::string(3 * MiB, 'x') + ")b";
  const std::string rows_with_patterns = "WITH r(n, p) AS (VALUES (1, 'b'), (2, 'B'), (3, 'b')) ";
  struct huge_row {
    const char* what;
    std::string sql;
  };
  const huge_row cases[] = {
      {"a subject, constant pattern",
       rows_with_patterns + "SELECT regex(iif(n = 2, ?1, 'abc'), 'b') FROM r"},
      {"a subject, pattern from a column",
       rows_with_patterns + "SELECT regex(iif(n = 2, ?1, 'abc'), p) FROM r"},
      {"a pattern from a column",
       rows_with_patterns + "SELECT regex('abc', iif(n = 2, ?2, iif(n = 3, ?3, p))) FROM r"},
  };
  for (const huge_row& c : cases) {
    const statement select = prepare(db_.get(), c.sql);
    sqlite3_bind_text(select.get(), 1, huge_subject.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(select.get(), 2, huge_pattern.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(select.get(), 3, large_pattern.c_str(), -1, SQLITE_STATIC);
    const long before = resident_kib();
    for (int row = 0; row < 3; ++row) {
      ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW) << c.what << ", row " << row + 1;
      EXPECT_EQ(cell(select.get(), 0), "1") << c.what << ", row " << row + 1;
    }
    // A kept copy would hold 150 MiB of the subject, 30 MiB of the pattern;
    // the cache keeps the large pattern's 3 MiB.
    EXPECT_LT(resident_kib() - before, 8 * 1024) << c.what;
  }
}

// A connection closed while one of its statements still holds a cached
// pattern: the library must still be there when finalising releases it.
TEST(connection, closed_with_a_statement_still_holding_a_pattern) {
  sqlite3* db = open_database_with_library().release();
  sqlite3_stmt* stmt = prepare(db, "SELECT regex('abc', 'b') FROM (VALUES (1), (2))").release();
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(cell(stmt, 0), "1");
  EXPECT_EQ(sqlite3_close_v2(db), SQLITE_OK);
  EXPECT_EQ(sqlite3_finalize(stmt), SQLITE_OK);
}

TEST(connection, registration_fixes_two_arguments) {
  const database db = open_database_with_library();
  for (const char* sql : {"SELECT regex('a')", "SELECT regex('a', 'a', 'a')"}) {
    const prepare_result prepared = prepare_error(db.get(), sql);
    EXPECT_EQ(prepared.code, SQLITE_ERROR) << sql;
    EXPECT_FALSE(prepared.left_a_statement);
    EXPECT_EQ(prepared.message, "wrong number of arguments to function regex()");
  }
  // The REGEXP operator calls regexp(), which the library does not provide.
  const prepare_result regexp = prepare_error(db.get(), "SELECT 'a' REGEXP 'a'");
  EXPECT_EQ(regexp.code, SQLITE_ERROR);
  EXPECT_EQ(regexp.message, "no such function: REGEXP");
}

TEST(connection, loading_twice_keeps_the_function) {
  const database db = open_database();
  for (int load = 0; load < 2; ++load) {
    const load_result loaded = load_library(db.get());
    EXPECT_EQ(loaded.code, SQLITE_OK) << loaded.message;
    EXPECT_EQ(outcomes(db.get(), "SELECT regex('ABC', 'b')"), rows{"1"});
  }
}

TEST(connection, each_connection_that_loads_has_the_function) {
  const database first = open_database_with_library();
  const statement prepared_before = prepare(first.get(), "SELECT regex('xyz', 'Y')");
  database second = open_database_with_library();
  EXPECT_EQ(outcomes(second.get(), "SELECT regex('abc', 'C$')"), rows{"1"});
  EXPECT_EQ(outcomes(first.get(), "SELECT regex('abc', '^a')"), rows{"1"});
  second.reset();
  EXPECT_EQ(outcomes(prepared_before.get()), rows{"1"});
  EXPECT_EQ(outcomes(first.get(), "SELECT regex('abc', 'x')"), rows{"0"});

  const database without = open_database();
  const prepare_result prepared = prepare_error(without.get(), "SELECT regex('a', 'a')");
  EXPECT_EQ(prepared.code, SQLITE_ERROR);
  EXPECT_EQ(prepared.message, "no such function: regex");
}

}  // namespace
}  // namespace regex_test
