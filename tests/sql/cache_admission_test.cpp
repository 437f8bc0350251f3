// Which patterns from a column the connection's cache keeps, seen through
// what the library allocates while a statement steps: a row whose pattern
// is compiled allocates its code, a row whose pattern the cache found
// allocates nothing. A cycle of more patterns than the cache holds keeps
// hitting on a fair share of them, each pattern on one row or on a few in
// a row, entries that grew leave no room unused,
// a working set no longer used gives way to a new one,
// a stream of patterns used once does not flush those in use, and patterns
// moving to the JIT do not evict others used as much.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

// Row i holds "row i" and its own pattern ^ROW i$: some 400 bytes each with
// its code, of which the cache holds about 20,000 in its 8 MiB.
void fill_numbered_rows(sqlite3* db, int count) {
  execute(
      db,
      "CREATE TABLE numbered(id INTEGER PRIMARY KEY, x, p);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
          std::to_string(count) +
          ") INSERT INTO numbered(id, x, p) SELECT i, 'row ' || i, '^ROW ' || i || '$' FROM n;");
}

// Rows first to first + count - 1, each in a statement of its own, and
// each rows_a_run times in a row; how many of them the library answered
// without allocating at the first of their run.
int rows_answered_without_allocating(sqlite3* db, int first, int count, int rows_a_run = 1) {
  const statement one_row = prepare(db, "SELECT regex(x, p) FROM numbered WHERE id = ?1");
  int without = 0;
  for (int id = first; id < first + count; ++id) {
    sqlite3_bind_int(one_row.get(), 1, id);
    for (int row = 0; row < rows_a_run; ++row) {
      const long before = counted_allocations();
      count_allocations(true);
      const int rc = sqlite3_step(one_row.get());
      count_allocations(false);
      if (row == 0 && counted_allocations() == before) ++without;
      EXPECT_EQ(rc, SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(one_row.get(), 0), 1) << id;
      sqlite3_reset(one_row.get());
    }
  }
  return without;
}

// Fills the table with count numbered rows and passes over them four times;
// the hits of the fourth pass.
int hits_in_fourth_pass(sqlite3* db, int count) {
  fill_numbered_rows(db, count);
  int hits = 0;
  for (int pass = 0; pass < 4; ++pass) hits = rows_answered_without_allocating(db, 0, count);
  return hits;
}

TEST(cache_admission, a_cycle_longer_than_the_cache_keeps_hitting_on_a_fair_share) {
  constexpr int cycle = 50'000;
  const database db = open_database_with_library();
  const int hits = hits_in_fourth_pass(db.get(), cycle);
  std::printf("a cycle of %d patterns: %d hits in the fourth pass\n", cycle, hits);
  // Evicting on every miss would find none of them.
  EXPECT_GE(hits, cycle / 8);
}

TEST(cache_admission, a_cycle_of_patterns_each_on_rows_in_a_row_keeps_a_fair_share) {
  // A rule table joined with lines, the rules outside: each pattern on a
  // few rows in a row, and more of them than the cache holds. Weighed by
  // all its uses, a pattern not held came to outweigh the least recent
  // entry within its run; that entry's pattern came next and did the same,
  // so that most runs began with a compile (3,803 of 24,000 runs found in
  // the fourth pass, and none with runs of 10 rows). Weighed by its uses up
  // to its run's first row, 19,414.
  constexpr int cycle = 24'000;
  constexpr int rows_a_run = 5;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), cycle);
  int found = 0;
  for (int pass = 0; pass < 4; ++pass) {
    found = rows_answered_without_allocating(db.get(), 0, cycle, rows_a_run);
  }
  std::printf(
      "a cycle of %d patterns, each on %d rows in a row: %d runs found in the fourth pass\n", cycle,
      rows_a_run, found);
  EXPECT_GE(found, cycle / 2);
}

TEST(cache_admission, entries_that_grow_leave_no_room_unused) {
  // All fit at their first use; from their third each holds its literal
  // condition too. When a condition took as many bytes as the rest of the
  // entry, about half of them stayed (9,597 hits), and slots made for all
  // that kept the room the other half left held a thousand entries' worth
  // less (8,619). In one block the condition adds a tenth: 18,645 stayed,
  // and the case no longer reaches the slots' compaction. The slots, grown
  // by half again, then stopped at 18,663 with some 200 KiB unused that
  // half again would have overfilled; grown near the brim by what the room
  // left holds, 19,415 stay.
  constexpr int rules = 20'000;
  const database db = open_database_with_library();
  const int hits = hits_in_fourth_pass(db.get(), rules);
  std::printf("%d rules that grew, in their fourth pass: %d hits\n", rules, hits);
  EXPECT_GE(hits, 19'200);
}

TEST(cache_admission, slots_grow_again_after_they_were_compacted) {
  // Rules of six alternatives, which all fit at their first use; from their
  // third each holds its literal condition too, most are evicted, and the
  // slots are compacted.
  constexpr int first_rules = 12'000;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), first_rules);
  execute(db.get(), "UPDATE numbered SET p = '^(?:row|line|item|node|task|page) ' || id || '$'");
  for (int pass = 0; pass < 4; ++pass) rows_answered_without_allocating(db.get(), 0, first_rules);
  // Then as many rules that keep no literal condition (the reading gives up
  // on a lookahead), each on four rows in a row, which outweighs the first
  // rules in the use sketch: nearly all fit, but not in the slots compacted
  // for the first rules.
  constexpr int later_rules = first_rules;
  constexpr int runs = 4;
  execute(db.get(), "INSERT INTO numbered(id, x, p) SELECT " + std::to_string(first_rules) + " + " +
                        std::to_string(runs) + " * id + k, x, '(?=r)' || p FROM numbered, " +
                        "(SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)");
  int hits = 0;
  // They win their room over some passes, against the use sketch's noise.
  for (int pass = 0; pass < 8; ++pass) {
    hits = rows_answered_without_allocating(db.get(), first_rules, runs * later_rules);
  }
  std::printf("%d rules on %d rows each, after those that grew: %d hits\n", later_rules, runs,
              hits);
  // 47,953 of 48,000 measured. With conditions of the entry's own size,
  // 43,354, and slots that never grew again after the compaction gave
  // 23,977; with the condition in one block the first rules no longer grow
  // past half their room, and the case hits alike with that fault.
  EXPECT_GE(hits, 38'000);
}

// Passes over rows first to first + count - 1 in one statement, as a join
// that changes the rule on every row does.
void pass_in_one_statement(sqlite3* db, int first, int count, int passes) {
  const statement all =
      prepare(db, "SELECT count(*) FROM numbered WHERE id BETWEEN ?1 AND ?2 AND regex(x, p)");
  for (int pass = 0; pass < passes; ++pass) {
    sqlite3_bind_int(all.get(), 1, first);
    sqlite3_bind_int(all.get(), 2, first + count - 1);
    ASSERT_EQ(sqlite3_step(all.get()), SQLITE_ROW);
    ASSERT_EQ(sqlite3_column_int(all.get(), 0), count);
    sqlite3_reset(all.get());
  }
}

TEST(cache_admission, a_new_working_set_displaces_one_no_longer_used) {
  // A thousand rules used a hundred times each, with their JIT code, then
  // a new set of rules used once a pass, which would all fit the cache
  // alone: the first set's counts outweigh the new rules' for many passes
  // after their last use, and kept the room they hold from the new set
  // (10,024 hits of 16,000 a pass). Unused for the use sketch's whole
  // sample (262,144 uses), they give way within a few passes (15,985). The new rules neither
  // grow nor move to the JIT (a leading lookahead: no literal condition,
  // and the JIT tries other start positions), which would evict the least
  // recent entries by their bytes alone.
  constexpr int stale = 1'000;
  constexpr int fresh = 16'000;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), stale + fresh);
  execute(db.get(), "UPDATE numbered SET p = '(?=.*w)' || p WHERE id >= " + std::to_string(stale));
  pass_in_one_statement(db.get(), 0, stale, 100);
  constexpr int sample = 262'144;
  pass_in_one_statement(db.get(), stale, fresh, sample / fresh + 4);
  const int hits = rows_answered_without_allocating(db.get(), stale, fresh);
  std::printf("%d new rules after %d no longer used: %d hits\n", fresh, stale, hits);
  EXPECT_GE(hits, fresh * 9 / 10);
}

TEST(cache_admission, jit_code_made_while_rules_fit_gives_way_to_a_table_larger_than_the_cache) {
  // A thousand rules used a hundred times each, moved to the JIT while the
  // cache had room (some 4 KiB each, half the cache), then a table of more
  // rules than the cache holds that includes them, the rule changing on
  // every row. Kept with their JIT code, they took the room of some 5,000
  // others of the table (13,443 hits of 24,000 a pass). Taken off the JIT
  // but their room left unused, as room that entries' growth made is, they
  // hit alike; taken off it and their room given to the table, 18,106
  // (17,827 with slots grown near the brim by what the room then held).
  constexpr int moved = 1'000;
  constexpr int table = 24'000;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), table);
  pass_in_one_statement(db.get(), 0, moved, 100);
  pass_in_one_statement(db.get(), 0, table, 20);
  const int hits = rows_answered_without_allocating(db.get(), 0, table);
  std::printf("%d rules after %d of them moved to the JIT: %d hits\n", table, moved, hits);
  EXPECT_GE(hits, 15'000);
}

TEST(cache_admission, patterns_used_once_do_not_flush_the_reused_ones) {
  constexpr int reused = 2'000;
  constexpr int once = 100'000;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), reused + once);
  for (int pass = 0; pass < 4; ++pass) rows_answered_without_allocating(db.get(), 0, reused);
  // Found again: nothing compiled (but for a pattern offered to the host
  // now and then).
  EXPECT_GE(rows_answered_without_allocating(db.get(), 0, reused), reused * 99 / 100);
  // Several cachefuls of patterns used once each.
  rows_answered_without_allocating(db.get(), reused, once);
  const int hits = rows_answered_without_allocating(db.get(), 0, reused);
  std::printf("%d reused patterns after %d used once: %d hits\n", reused, once, hits);
  EXPECT_GE(hits, reused * 19 / 20);
}

TEST(cache_admission, rules_that_reach_the_jit_keep_their_room) {
  // Some 400 bytes each on the interpreter, and some 4 KiB more with JIT
  // code: 6,000 fit the cache, but not all with the JIT.
  constexpr int rules = 6'000;
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), rules);
  // Every rule past the test that moves it to the JIT, and on.
  const int passes = tests_on_the_interpreter + 5;
  int hits = 0;
  for (int pass = 0; pass < passes; ++pass) {
    hits = rows_answered_without_allocating(db.get(), 0, rules);
  }
  std::printf("%d rules over %d passes: %d hits in the last\n", rules, passes, hits);
  // Each rule's JIT code evicting others would compile those again on
  // every pass.
  EXPECT_GE(hits, rules * 99 / 100);
}

}  // namespace
}  // namespace regex_test
