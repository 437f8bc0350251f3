// Exhausted memory inside regex(): the Nth allocation made while a statement
// steps fails. For every N the statement either answers as usual or stops
// with the out-of-memory error; it never crashes, never answers wrongly and
// (under LeakSanitizer) never leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_allocation.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

// The outcomes of sql when the C++ allocation numbered failing_allocation
// (from 1) of its steps fails; only the steps count, not this function's
// bookkeeping.
// Sets injected when that allocation was reached.
rows outcomes_failing_at(sqlite3* db, const std::string& sql, long failing_allocation,
                         bool& injected) {
  const statement stmt = prepare(db, sql);
  rows seen;
  fail_allocation(failing_allocation);
  int rc;
  for (;;) {
    count_allocations(true);
    rc = sqlite3_step(stmt.get());
    count_allocations(false);
    if (rc != SQLITE_ROW) break;
    seen.push_back(cell(stmt.get(), 0));
  }
  if (rc != SQLITE_DONE) seen.emplace_back(sqlite3_errmsg(db));
  injected = allocation_failed();
  fail_allocation(0);
  return seen;
}

// Texts long enough to live on the heap, and a constant pattern used on
// more rows than the compiled pattern takes to change its way of matching.
TEST(allocation_failure, every_failing_allocation_ends_in_the_out_of_memory_error) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE pairs(id INTEGER PRIMARY KEY, subject, pattern);"
          "INSERT INTO pairs(subject, pattern) VALUES"
          " ('a subject of some length', 'SUBJECT OF|nothing'),"
          " (CAST(X'61FF62' AS TEXT) || ' and more text after it', 'a.b and more|nothing'),"
          " (NULL, 'a pattern never compiled'),"
          " ('une été très longue', 'ÉTÉ TRÈS'),"
          " ('a subject of some length', 'not in the subject');");
  const std::string twenty_rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) ";
  const struct {
    std::string sql;
    rows expected;
  } statements[] = {
      {twenty_rows + "SELECT regex(CAST(X'61FF62' AS TEXT) || ' and more text after it',"
                     " 'a.b and more|nothing') FROM n",
       rows(20, "1")},
      {"SELECT regex(subject, pattern) FROM pairs ORDER BY id", {"1", "1", "0", "1", "0"}},
      {"SELECT regex(subject, 'é(') FROM pairs ORDER BY id", {compile_error(3, "missing )")}},
      {"SELECT regex(subject, NULL) FROM pairs ORDER BY id", {missing_pattern_error}},
  };

  long failures_reached = 0;
  for (const auto& [sql, expected] : statements) {
    bool injected = true;
    long failing = 1;
    for (; injected && failing < 10'000; ++failing) {
      const rows seen = outcomes_failing_at(db.get(), sql, failing, injected);
      if (!injected) {
        EXPECT_EQ(seen, expected) << sql;
        break;
      }
      // Rows before the failure answer as usual; the failure ends the statement.
      ASSERT_FALSE(seen.empty()) << sql << " failing allocation " << failing;
      ASSERT_LE(seen.size(), expected.size()) << sql << " failing allocation " << failing;
      const rows answered(seen.begin(), seen.end() - 1);
      EXPECT_EQ(answered, rows(expected.begin(), expected.begin() + answered.size()))
          << sql << " failing allocation " << failing;
      EXPECT_EQ(seen.back(), out_of_memory_error) << sql << " failing allocation " << failing;
      ++failures_reached;
    }
    EXPECT_FALSE(injected) << sql << " still allocating after " << failing - 1 << " allocations";
  }
  // The library's allocations must have been reached at all.
  EXPECT_GT(failures_reached, 0);
}

}  // namespace
}  // namespace regex_test
