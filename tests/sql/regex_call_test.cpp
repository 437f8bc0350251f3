// One call of regex(subject, pattern) per case, through SQL, as users write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlite_session.h"

namespace regex_test {
namespace {

struct call_case {
  const char* subject;  // SQL expressions
  const char* pattern;
  std::string expected;  // "0", "1" or the statement's exact error
};

const std::vector<call_case>& call_cases() {
  static const std::vector<call_case> cases = {
      // Letter case is ignored, beyond ASCII too, with one-to-one folding only.
      {"'abc'", "'B'", "1"},
      {"'abc'", "'x'", "0"},
      {"'xxABCxx'", "'abc'", "1"},
      {"'é'", "'É'", "1"},
      {"'É'", "'é'", "1"},
      {"'straße'", "'STRASSE'", "0"},
      {"'é'", R"('\w')", "0"},

      // No subject: 0, never NULL, and the pattern is not even compiled.
      {"NULL", "'a'", "0"},
      {"''", "'a'", "0"},
      {"X''", "'a'", "0"},
      {"NULL", "'('", "0"},
      {"''", "'('", "0"},
      {"NULL", "NULL", "0"},
      {"''", "''", "0"},

      // No pattern, with a subject to match.
      {"'abc'", "NULL", missing_pattern_error},
      {"'abc'", "''", missing_pattern_error},
      {"'abc'", "char(0) || 'a'", missing_pattern_error},

      // Faulty patterns: PCRE's byte offset and English text.
      {"'abc'", "'('", compile_error(1, "missing )")},
      {"'abc'", "')'", compile_error(0, "unmatched parentheses")},
      {"'abc'", "'*'", compile_error(0, "nothing to repeat")},
      {"'abc'", "'é('", compile_error(3, "missing )")},
      {"'abc'", "'[a'", compile_error(2, "missing terminating ] for character class")},

      // Numbers are matched in SQLite's text form, as subject and as pattern.
      {"12345", "'3'", "1"},
      {"12345", "45", "1"},
      {"1.5", R"('^1\.5$')", "1"},

      // A zero byte ends the text, in the subject and in the pattern.
      {"'ab' || char(0) || 'cd'", "'ab'", "1"},
      {"'ab' || char(0) || 'cd'", "'cd'", "0"},
      {"X'6162006364'", "'cd'", "0"},
      {"char(0) || 'abc'", "'a'", "0"},
      {"'abc'", "'x' || char(0) || 'abc'", "0"},
      {"'xyz'", "X'7800616263'", "1"},

      // Ill-formed bytes become U+FFFD: never dropped, never another character,
      // and never an error from the engine.
      {"CAST(X'61FF62' AS TEXT)", "'a.b'", "1"},
      {"CAST(X'61FF62' AS TEXT)", "'ab'", "0"},
      {"CAST(X'FF' AS TEXT)", "'.'", "1"},
      {"CAST(X'80' AS TEXT)", R"('\x{FFFD}')", "1"},
      {"CAST(X'C0AF' AS TEXT)", "'/'", "0"},
      {"CAST(X'C0AF' AS TEXT)", R"('\x{FFFD}')", "1"},
      {"CAST(X'EDA080' AS TEXT)", R"('^\x{FFFD}+$')", "1"},
      {"CAST(X'F4908080' AS TEXT)", R"('^\x{FFFD}+$')", "1"},
      {"CAST(X'F888808080' AS TEXT)", R"('^\x{FFFD}+$')", "1"},
      {"CAST(X'61E282' AS TEXT)", "'^a'", "1"},
      {"CAST(X'61E282' AS TEXT)", "'a$'", "0"},
      {"CAST(X'F09F9880' AS TEXT)", "'^.$'", "1"},
      {"CAST(X'EFBBBF61' AS TEXT)", "'a'", "1"},
      {"CAST(X'EFBBBF61' AS TEXT)", "'^a'", "0"},
      {"CAST(X'EFBBBF61' AS TEXT)", R"('^\x{FEFF}a$')", "1"},
      {"CAST(X'61FF62' AS TEXT)", "CAST(X'FF' AS TEXT)", "1"},
      {"'a' || char(65533)", "CAST(X'FF' AS TEXT)", "1"},
      {"'abc'", "CAST(X'FF' AS TEXT)", "0"},

      // Only non-empty matches count.
      {"'abc'", "'^'", "0"},
      {"'abc'", "'$'", "0"},
      {"'abc'", R"('\b')", "0"},
      {"'abc'", "'(?=a)'", "0"},
      {"'abc'", "'a{0}'", "0"},
      {"'bab'", "'a?'", "1"},
      {"'bbb'", "'a?'", "0"},
      {"'aXb'", "'x*'", "1"},

      // Any Unicode line end ends a line; '.' crosses none; no multi-line mode.
      {"'abc' || char(10)", "'c$'", "1"},
      {"'abc' || char(13)", "'c$'", "1"},
      {"'abc' || char(13, 10)", "'c$'", "1"},
      {"'abc' || char(11)", "'c$'", "1"},
      {"'abc' || char(12)", "'c$'", "1"},
      {"'abc' || char(133)", "'c$'", "1"},
      {"'abc' || char(8232)", "'c$'", "1"},
      {"'abc' || char(8233)", "'c$'", "1"},
      {"'ab' || char(10, 10)", "'b$'", "0"},
      {"'a' || char(10) || 'c'", "'a.c'", "0"},
      {"'a' || char(133) || 'c'", "'a.c'", "0"},
      {"'a' || char(8233) || 'c'", "'a.c'", "0"},
      {"'a' || char(9) || 'c'", "'a.c'", "1"},
      {"'a' || char(10) || 'b'", "'^b'", "0"},

      // A match stopped by the engine's match limit is no match, not an error.
      {"replace(hex(zeroblob(11)), '00', 'aa') || 'b'", "'^(a+)+$'", "0"},
  };
  return cases;
}

bool is_error(const std::string& outcome) { return outcome != "0" && outcome != "1"; }

TEST(regex_call, answers_each_case) {
  const database db = open_database_with_library();
  for (const call_case& c : call_cases()) {
    const std::string sql = std::string("SELECT regex(") + c.subject + ", " + c.pattern + ")";
    EXPECT_EQ(outcomes(db.get(), sql), std::vector<std::string>{c.expected}) << sql;
  }
}

// The same constant call on every row of a statement: the compiled pattern
// cached for the call site, and whatever it turns into after many rows, must
// answer each row as the single call does. An error ends the statement at once.
TEST(regex_call, answers_each_case_on_every_row_of_a_statement) {
  constexpr int row_count = 40;
  const database db = open_database_with_library();
  for (const call_case& c : call_cases()) {
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(row_count) + ") SELECT regex(" + c.subject + ", " + c.pattern + ") FROM n";
    const std::vector<std::string> expected = is_error(c.expected)
                                                  ? std::vector<std::string>{c.expected}
                                                  : std::vector<std::string>(row_count, c.expected);
    EXPECT_EQ(outcomes(db.get(), sql), expected) << sql;
  }
}

// The host receives the message as UTF-8 in full: compared here as bytes, so
// that neither this file's encoding nor the compiler's can hide a fault.
TEST(regex_call, error_message_reaches_the_host_as_utf8_bytes) {
  const database db = open_database_with_library();
  EXPECT_EQ(outcomes(db.get(), "SELECT regex('abc', 'é(')"),
            std::vector<std::string>{
                "regex error!! "
                "\xE3\x82\xAA\xE3\x83\x95\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88 3 "
                "\xE3\x81\xA7\xE6\xAD\xA3\xE8\xA6\x8F\xE8\xA1\xA8\xE7\x8F\xBE\xE3\x81\xAB"
                "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A"
                "\xE3\x81\xBE\xE3\x81\x99: missing )"});
  EXPECT_EQ(outcomes(db.get(), "SELECT regex('abc', NULL)"),
            std::vector<std::string>{
                "regex error!! RegEx "
                "\xE3\x81\xAB\xE6\xAD\xA3\xE8\xA6\x8F\xE8\xA1\xA8\xE7\x8F\xBE\xE3\x82\x92"
                "\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\x99\xE3\x82\x8B\xE5\xBF\x85\xE8\xA6\x81"
                "\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x99"});
}

// The first alternative exhausts the interpreter's match limit before the
// second one is tried. Whether the answer is then 0, as the limit rule has
// it, or 1, from an engine that gets through, one pair gets one answer: in a
// single call, on every row of a constant pattern, and from a column (where
// every row makes its pattern anew, so a few rows show it).
TEST(regex_call, match_stopped_by_a_limit_answers_alike_everywhere) {
  constexpr int row_count = 20;
  constexpr int column_rows = 3;
  const std::string subject = "replace(hex(zeroblob(11)), '00', 'aa') || 'y'";
  const std::string pattern = "'(a+)+x|y'";
  const std::string rows_sql = "WITH RECURSIVE n(i, pattern) AS (SELECT 1, " + pattern +
                               " UNION ALL SELECT i + 1, pattern FROM n WHERE i < " +
                               std::to_string(row_count) + ") ";
  const database db = open_database_with_library();

  const std::vector<std::string> single =
      outcomes(db.get(), "SELECT regex(" + subject + ", " + pattern + ")");
  ASSERT_EQ(single.size(), 1u);
  ASSERT_FALSE(is_error(single[0])) << single[0];
  const std::vector<std::string> every_row(row_count, single[0]);
  EXPECT_EQ(outcomes(db.get(), rows_sql + "SELECT regex(" + subject + ", " + pattern + ") FROM n"),
            every_row);
  EXPECT_EQ(outcomes(db.get(), rows_sql + "SELECT regex(" + subject +
                                   ", pattern) FROM n WHERE i <= " + std::to_string(column_rows)),
            std::vector<std::string>(column_rows, single[0]));
}

}  // namespace
}  // namespace regex_test
