// The connection's pattern cache, seen through SQL: patterns from a column
// compiled once and found again, evicted when there are too many, faulty ones
// reported alike on every use, and patterns a statement holds living on
// after the cache has let them go. Under LeakSanitizer, closing the
// connection also proves the cache frees everything.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "engine_answers.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

using rows = std::vector<std::string>;

// More distinct patterns than the cache holds (4096), each matching only
// its own row's subject: "row N" against ^row N$.
void fill_numbered_rows(sqlite3* db, int count) {
  execute(db,
          "CREATE TABLE numbered(id INTEGER PRIMARY KEY, x, p);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
              std::to_string(count) +
              ") INSERT INTO numbered(x, p) SELECT 'row ' || i, '^ROW ' || i || '$' FROM n;");
}

// ^(?:word<first>x|...|word<first + 999>x)$: a pattern that every row of
// words() matches, so that no row is left to the prefilter.
std::string thousand_words_from(int first) {
  std::string pattern = "^(?:";
  for (int i = first; i < first + 1000; ++i) {
    if (i != first) pattern += '|';
    pattern += "word" + std::to_string(i) + "x";
  }
  return pattern + ")$";
}

constexpr int word_rows = 40;

// A connection with the probed library, which counts which engine answered,
// and a table words(id, x, p) of word_rows subjects WORD0X, WORD7X, ...
database open_words() {
  database db = open_database_with_library(probed_library_path);
  execute(db.get(),
          "CREATE TABLE words(id INTEGER PRIMARY KEY, x, p);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
              std::to_string(word_rows) +
              ") INSERT INTO words(x) SELECT 'WORD' || (i * 7) || 'X' FROM n;");
  return db;
}

// What answers a pattern's first uses matched, reused over uses: the
// interpreter, then the JIT.
regex_ext::engine_answers interpreter_then_jit(int uses) {
  return {0, static_cast<unsigned long>(tests_on_the_interpreter),
          static_cast<unsigned long>(uses - tests_on_the_interpreter), 0};
}

TEST(pattern_cache, patterns_from_a_column_answer_alike_after_eviction) {
  const database db = open_database_with_library();
  fill_numbered_rows(db.get(), 10'000);
  // Each row's own pattern, then every row against its neighbour's pattern,
  // twice over: the cache has evicted the early patterns by the time they
  // come again.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM numbered WHERE regex(x, p)"), rows{"10000"});
    EXPECT_EQ(outcomes(db.get(),
                       "SELECT count(*) FROM numbered a JOIN numbered b ON b.id = a.id + 1"
                       " WHERE regex(a.x, b.p)"),
              rows{"0"});
  }
}

TEST(pattern_cache, rules_joined_with_lines_reach_the_same_counts_in_both_orders) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE rules(p);"
          "INSERT INTO rules VALUES ('error'), ('^2024'), ('caf[eé]'), ('(timeout|reset)$'),"
          " ('\\d{3}-\\d{4}'), ('STRASSE|straße');"
          "CREATE TABLE lines(x);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 300)"
          " INSERT INTO lines SELECT CASE i % 6 WHEN 0 THEN '2024 error at 555-1234'"
          " WHEN 1 THEN 'Café open' WHEN 2 THEN 'connection reset' WHEN 3 THEN 'die Straße'"
          " WHEN 4 THEN 'nothing here' ELSE NULL END FROM n;");
  // 50 lines of each kind: 3 + 1 + 1 + 1 + 0 rules matching.
  const rows expected{"300"};
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM lines CROSS JOIN rules WHERE regex(x, p)"),
            expected);
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM rules CROSS JOIN lines WHERE regex(x, p)"),
            expected);
}

TEST(pattern_cache, a_faulty_pattern_from_a_column_fails_alike_every_time) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE t(id INTEGER PRIMARY KEY, x, p);"
          "INSERT INTO t(x, p) VALUES (NULL, 'a('), ('', 'a('), ('abc', 'b'), ('abc', 'a('),"
          " ('abc', NULL);");
  const std::string faulty = compile_error(2, "missing )");
  // NULL and empty subjects answer 0 without compiling; the first real use
  // fails, and so does every later one, the cached failure's message alike.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(outcomes(db.get(), "SELECT regex(x, p) FROM t ORDER BY id"),
              (rows{"0", "0", "1", faulty}));
    EXPECT_EQ(outcomes(db.get(), "SELECT regex(x, p) FROM t WHERE id = 4"), rows{faulty});
    EXPECT_EQ(outcomes(db.get(), "SELECT regex(x, p) FROM t WHERE id = 5"),
              rows{missing_pattern_error});
  }
  // The same text as a constant is the same pattern.
  EXPECT_EQ(outcomes(db.get(), "SELECT regex('abc', 'a(')"), rows{faulty});
}

// A pattern is kept by the text the engine reads: ill-formed bytes repaired,
// everything from a zero byte on dropped. Bytes that differ but read alike
// find one entry, and answer alike.
TEST(pattern_cache, patterns_that_read_alike_answer_alike) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE t(id INTEGER PRIMARY KEY, x, p);"
          "INSERT INTO t(x, p) VALUES"
          // 61 FF 62 reads as a U+FFFD b, as does 61 EF BF BD 62.
          " ('a' || char(65533) || 'b', CAST(X'61FF62' AS TEXT)),"
          " ('a' || char(65533) || 'b', 'a' || char(65533) || 'b'),"
          " ('axb', CAST(X'61FF62' AS TEXT)),"
          // ab 00 cd reads as ab.
          " ('xaby', CAST(X'6162006364' AS TEXT)),"
          " ('xaby', 'ab'),"
          " ('xcdy', CAST(X'6162006364' AS TEXT));");
  // Each pattern used past its JIT step.
  for (int run = 0; run < rows_past_the_jit_step; ++run) {
    EXPECT_EQ(outcomes(db.get(), "SELECT regex(x, p) FROM t ORDER BY id"),
              (rows{"1", "1", "0", "1", "1", "0"}));
  }
}

TEST(pattern_cache, a_statement_keeps_its_pattern_after_the_cache_evicts_it) {
  const database db = open_database_with_library(probed_library_path);
  fill_numbered_rows(db.get(), 5'000);
  // A constant pattern that no row leaves to the prefilter (every row holds
  // its one literal), first seen by the cache and then kept by the
  // statement, stepped past its JIT step...
  const statement held =
      prepare(db.get(), "SELECT regex(x, '^ROW \\d*[^02-9]$') FROM numbered ORDER BY id");
  int matches = 0;
  const regex_ext::engine_answers before_eviction = answers_during([&] {
    for (int i = 0; i < rows_past_the_jit_step; ++i) {
      ASSERT_EQ(sqlite3_step(held.get()), SQLITE_ROW);
      matches += cell(held.get(), 0) == "1";
    }
  });
  EXPECT_EQ(before_eviction, interpreter_then_jit(rows_past_the_jit_step));
  // ...while 100,000 new patterns go through the cache, more than it holds...
  EXPECT_EQ(outcomes(db.get(),
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "99999) SELECT count(*) FROM n WHERE regex('row ' || i, '^ROW ' || i || '$')"),
            rows{"100000"});
  // ...and then goes on with it, on the JIT code it had: the rows whose
  // number ends in 1 match.
  const regex_ext::engine_answers after_eviction = answers_during([&] {
    while (sqlite3_step(held.get()) == SQLITE_ROW) matches += cell(held.get(), 0) == "1";
  });
  EXPECT_EQ(after_eviction, (regex_ext::engine_answers{0, 0, 5'000 - rows_past_the_jit_step, 0}));
  EXPECT_EQ(matches, 500);
}

// Patterns from an expression, each new: the cache evicts as it adds, and
// the memory held stays what a full cache holds.
TEST(pattern_cache, memory_stays_flat_over_a_million_distinct_patterns) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  const database db = open_database_with_library();
  const auto distinct_patterns = [&](int first, int count) {
    return outcomes(db.get(),
                    "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                        " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(first + count - 1) +
                        ") SELECT count(*) FROM n WHERE regex('row ' || i, '^ROW ' || i || '$')");
  };
  EXPECT_EQ(distinct_patterns(0, 100'000), rows{"100000"});  // the cache full
  const std::size_t held_full = mallinfo2().uordblks;
  EXPECT_EQ(distinct_patterns(100'000, 900'000), rows{"900000"});
  // 900,000 more patterns held would take some 300 MB.
  EXPECT_LT(mallinfo2().uordblks, held_full + 1024 * 1024);
}

// SQLite keeps auxiliary data per call site, also in triggers, and frees it
// when a statement fails however deep.
TEST(pattern_cache, triggers_with_constant_and_row_patterns) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE log(line, rule);"
          "CREATE TABLE errors(line); CREATE TABLE warnings(line); CREATE TABLE tagged(line);"
          "CREATE TRIGGER on_error AFTER INSERT ON log WHEN regex(new.line, 'error')"
          " BEGIN INSERT INTO errors VALUES (new.line); END;"
          "CREATE TRIGGER on_warning AFTER INSERT ON log WHEN regex(new.line, '^warn')"
          " BEGIN INSERT INTO warnings VALUES (new.line); END;"
          // The row's own rule: new.rule is no constant.
          "CREATE TRIGGER on_rule AFTER INSERT ON log WHEN regex(new.line, new.rule)"
          " BEGIN INSERT INTO tagged VALUES (new.line); END;");
  execute(db.get(),
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 60)"
          " INSERT INTO log SELECT CASE i % 3 WHEN 0 THEN 'ERROR disk' WHEN 1 THEN 'Warning: cpu'"
          " ELSE 'fine' END, CASE i % 2 WHEN 0 THEN 'disk|cpu' ELSE 'fine' END FROM n;");
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM errors"), rows{"20"});
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM warnings"), rows{"20"});
  // Even rows: i % 3 in {0, 1} with 'disk|cpu' matching both; odd rows:
  // 'fine' on the ten with i % 3 == 2.
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM tagged"), rows{"30"});

  // old.x as the pattern, on update.
  execute(db.get(),
          "CREATE TABLE renamed(old, new);"
          "CREATE TRIGGER on_rename AFTER UPDATE ON log WHEN regex(new.line, old.line)"
          " BEGIN INSERT INTO renamed VALUES (old.line, new.line); END;");
  execute(db.get(), "UPDATE log SET line = line || ' again'");
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM renamed"), rows{"60"});
}

TEST(pattern_cache, an_error_three_triggers_deep_fails_the_statement_alike) {
  const database db = open_database_with_library();
  execute(db.get(),
          "CREATE TABLE a(x, p); CREATE TABLE b(x, p); CREATE TABLE c(x, p); CREATE TABLE d(x);"
          "CREATE TRIGGER ab AFTER INSERT ON a WHEN regex(new.x, 'a')"
          " BEGIN INSERT INTO b VALUES (new.x, new.p); END;"
          "CREATE TRIGGER bc AFTER INSERT ON b WHEN regex(new.x, 'b')"
          " BEGIN INSERT INTO c VALUES (new.x, new.p); END;"
          "CREATE TRIGGER cd AFTER INSERT ON c WHEN regex(new.x, new.p)"
          " BEGIN INSERT INTO d VALUES (new.x); END;");
  const std::string faulty = compile_error(1, "missing )");
  for (int run = 0; run < 3; ++run) {
    // RETURNING's rows come only after every insert has run.
    EXPECT_EQ(outcomes(db.get(), "INSERT INTO a VALUES ('abc', 'c'), ('abc', '(') RETURNING 1"),
              rows{faulty});
    EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM d"), rows{"0"});
  }
  execute(db.get(), "INSERT INTO a VALUES ('abc', 'c')");
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM d"), rows{"1"});
}

// Guards the tier itself: every other test would pass with the JIT never
// reached.
TEST(pattern_cache, reused_patterns_reach_the_jit_from_a_constant_and_from_a_column) {
  const database db = open_words();

  // A constant pattern over every row.
  const statement constant = prepare(db.get(), "SELECT count(*) FROM words WHERE regex(x, ?1)");
  const std::string first_thousand = thousand_words_from(0);
  sqlite3_bind_text(constant.get(), 1, first_thousand.c_str(), -1, SQLITE_STATIC);
  const regex_ext::engine_answers from_a_constant =
      answers_during([&] { EXPECT_EQ(outcomes(constant.get()), rows{std::to_string(word_rows)}); });
  EXPECT_EQ(from_a_constant, interpreter_then_jit(word_rows));

  // Another from a column, in one-row statements: its uses count across
  // statements.
  const std::string next_thousand = thousand_words_from(1);
  const statement set = prepare(db.get(), "UPDATE words SET p = ?1");
  sqlite3_bind_text(set.get(), 1, next_thousand.c_str(), -1, SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(set.get()), SQLITE_DONE);
  const statement one_row = prepare(db.get(), "SELECT regex(x, p) FROM words WHERE id = ?1");
  const regex_ext::engine_answers from_a_column = answers_during([&] {
    for (int id = 2; id <= word_rows; ++id) {
      sqlite3_bind_int(one_row.get(), 1, id);
      EXPECT_EQ(outcomes(one_row.get()), rows{"1"}) << id;
    }
  });
  EXPECT_EQ(from_a_column, interpreter_then_jit(word_rows - 1));
}

// A pattern too big for the cache (here 9 MiB of it a comment) is
// kept apart: found again from row to row, so it reaches the JIT, rather
// than compiled again on every row, and it evicts nothing.
TEST(pattern_cache, a_pattern_too_big_for_the_cache_is_kept_apart) {
  const database db = open_words();
  const std::string big = "(?#" + std::string(9 * 1024 * 1024, 'c') + ")" + thousand_words_from(0);
  const statement set = prepare(db.get(), "UPDATE words SET p = ?1");
  sqlite3_bind_text(set.get(), 1, big.c_str(), static_cast<int>(big.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(set.get()), SQLITE_DONE);
  const statement one_row = prepare(db.get(), "SELECT regex(x, p) FROM words WHERE id = ?1");
  const regex_ext::engine_answers kept_apart = answers_during([&] {
    for (int id = 1; id <= word_rows; ++id) {
      sqlite3_bind_int(one_row.get(), 1, id);
      EXPECT_EQ(outcomes(one_row.get()), rows{"1"}) << id;
    }
  });
  EXPECT_EQ(kept_apart, interpreter_then_jit(word_rows));
}

// A pattern's first use answers 0 without its code where the pattern
// certainly compiles and its literals rule the subject out; the pattern met
// again compiles as before, its code ruling rows out from its first test
// with the condition read at the first use. Each row is a statement of its own, in order, on
// one connection.
TEST(pattern_cache, a_first_use_ruled_out_answers_without_compiling) {
  const database db = open_database_with_library(probed_library_path);
  execute(db.get(), "CREATE TABLE t(id INTEGER PRIMARY KEY, x, p)");
  const regex_ext::engine_answers uncompiled{0, 0, 0, 1};
  const regex_ext::engine_answers compiled{0, 1, 0, 0};
  const regex_ext::engine_answers ruled_out_by_the_code{1, 0, 0, 0};
  struct use {
    std::string subject;
    std::string pattern;
    std::string answer;
    regex_ext::engine_answers answered;
  };
  const use uses[] = {
      {"all is well", "error\\s+\\d+", "0", uncompiled},
      {"still well", "error\\s+\\d+", "0", ruled_out_by_the_code},  // met again
      {"error 42", "error\\s+\\d+", "1", compiled},
      {"all is well", "(warn|fail)ing\\b", "0", uncompiled},
      {"a WARNING", "(warn|fail)ing\\b", "1", compiled},
      {"error 42", "fail|error\\s\\d", "1", compiled},              // not ruled out
      {"nothing", "fail|error\\s\\d", "0", ruled_out_by_the_code},  // its condition, read once
      {"nothing", "\\d+x?", "0", compiled},                         // no literal to rule out with
      {"nothing", "(?i)error", "0", compiled},                      // not certain to compile
      {"nothing", "error[[:digit:]]", "0", compiled},
      {"nothing", "error\\Q\\E", "0", compiled},
  };
  const statement insert = prepare(db.get(), "INSERT INTO t(x, p) VALUES (?1, ?2)");
  for (const use& u : uses) {
    sqlite3_bind_text(insert.get(), 1, u.subject.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.get(), 2, u.pattern.c_str(), -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    sqlite3_reset(insert.get());
  }
  const statement one_row = prepare(db.get(), "SELECT regex(x, p) FROM t WHERE id = ?1");
  int id = 0;
  for (const use& u : uses) {
    sqlite3_bind_int(one_row.get(), 1, ++id);
    const regex_ext::engine_answers answered =
        answers_during([&] { EXPECT_EQ(outcomes(one_row.get()), rows{u.answer}) << id; });
    EXPECT_EQ(answered, u.answered) << u.subject << " ~ " << u.pattern;
  }
}

// A faulty pattern fails on every row, those its literals would rule out
// too: none of these is found certain to compile.
TEST(pattern_cache, a_faulty_pattern_fails_on_rows_its_literals_would_rule_out) {
  const database db = open_database_with_library();
  execute(db.get(), "CREATE TABLE t(id INTEGER PRIMARY KEY, x, p)");
  const std::vector<std::string> faulty = {
      "error(",
      "(error",
      "error)",
      "error{3,2}",
      "error**",
      "error\\",
      "error\\L",
      "[z-a]error",
      "error{65536}",
      "error\\c",
      "[error",
      "error\\p{Foo}",
      std::string(251, '(') + "error" + std::string(251, ')'),
  };
  const statement insert = prepare(db.get(), "INSERT INTO t(x, p) VALUES ('all is well', ?1)");
  for (const std::string& pattern : faulty) {
    sqlite3_bind_text(insert.get(), 1, pattern.c_str(), -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    sqlite3_reset(insert.get());
  }
  const statement one_row = prepare(db.get(), "SELECT regex(x, p) FROM t WHERE id = ?1");
  for (int run = 0; run < 3; ++run) {
    for (std::size_t k = 0; k < faulty.size(); ++k) {
      sqlite3_bind_int(one_row.get(), 1, static_cast<int>(k + 1));
      const rows outcome = outcomes(one_row.get());
      ASSERT_EQ(outcome.size(), 1u) << faulty[k];
      EXPECT_EQ(outcome[0].rfind("regex error!! ", 0), 0u) << faulty[k] << ": " << outcome[0];
    }
  }
}

// A pattern whose first use needed no code still compiles at its next, is
// found again from row to row, and moves to the JIT.
TEST(pattern_cache, a_pattern_first_ruled_out_reaches_the_jit) {
  const database db = open_words();
  execute(db.get(), "UPDATE words SET p = 'word\\d+x'");
  const regex_ext::engine_answers first = answers_during([&] {
    EXPECT_EQ(outcomes(db.get(), "SELECT regex('no such thing', p) FROM words WHERE id = 1"),
              rows{"0"});
  });
  EXPECT_EQ(first, (regex_ext::engine_answers{0, 0, 0, 1}));
  const statement one_row = prepare(db.get(), "SELECT regex(x, p) FROM words WHERE id = ?1");
  const regex_ext::engine_answers reused = answers_during([&] {
    for (int id = 1; id <= word_rows; ++id) {
      sqlite3_bind_int(one_row.get(), 1, id);
      EXPECT_EQ(outcomes(one_row.get()), rows{"1"}) << id;
    }
  });
  EXPECT_EQ(reused, interpreter_then_jit(word_rows));
}

// A full cache refuses a new pattern room until it is used lately more
// than its least recent entry: until then, the rows its literals rule out
// answer without its code. Here the entries are ten patterns of a MiB each
// (most of it a comment), each used once, and the last two of them used in
// turn until they evict the first (a pattern on rows in a row is weighed by
// its uses up to the run's first row); a new pattern then comes on six rows
// that hold none of its literals.
TEST(pattern_cache, a_full_cache_answers_without_code_until_a_new_pattern_earns_room) {
  const database db = open_database_with_library(probed_library_path);
  execute(db.get(),
          "CREATE TABLE big(id INTEGER PRIMARY KEY, p);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
          " INSERT INTO big(p) SELECT '(?#' || replace(hex(zeroblob(1048576)), '00', 'c') ||"
          " ')word' || i FROM n;");
  EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM big WHERE regex('word' || id, p)"),
            rows{"10"});
  const statement last_two =
      prepare(db.get(), "SELECT regex('word' || id, p) FROM big WHERE id >= 9");
  for (int use = 0; use < 4; ++use) EXPECT_EQ(outcomes(last_two.get()), (rows{"1", "1"}));
  execute(db.get(),
          "CREATE TABLE lines(id INTEGER PRIMARY KEY, x);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)"
          " INSERT INTO lines(x) SELECT 'all is well ' || i FROM n;");
  // Its first use is new; at its second it weighs no more than the least
  // recent entry; at its third it outweighs it, and is compiled, taking the
  // condition read for the rows before: the last four rows ruled out by
  // it, and the pattern read only once.
  const regex_ext::engine_answers answered = answers_during([&] {
    EXPECT_EQ(outcomes(db.get(), "SELECT count(*) FROM lines WHERE regex(x, 'error\\s+\\d+')"),
              rows{"0"});
  });
  EXPECT_EQ(answered, (regex_ext::engine_answers{4, 0, 0, 2}));
}

}  // namespace
}  // namespace regex_test
