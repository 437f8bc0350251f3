// The literal prefilter as a statement meets it: a bound pattern over many
// rows, which reads its literals at the third row and moves to the JIT
// after its first match tests. Each row's answer must be PCRE's: subjects with and without the
// literals, in other cases, beyond ASCII, with a zero byte, and with U+212A
// KELVIN SIGN and U+017F LONG S, which PCRE matches for k and s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_answers.h"
#include "jit_rows.h"
#include "sqlite_session.h"

namespace regex_test {
namespace {

struct row {
  std::string subject;
  const char* expected;
};

struct prefilter_case {
  std::string pattern;
  std::vector<row> rows;
};

const prefilter_case cases[] = {
    {"error",
     {{"all is well", "0"},
      {"an ERROR here", "1"},
      {"w\xC3\xA9ll", "0"},
      {"\xC3\xA9rror", "0"},
      {"err or", "0"},
      {"caf\xC3\xA9 Error", "1"},
      // The engine reads a text up to its first zero byte: the literal
      // found past it, or before it, leaves the answer to the engine.
      {std::string("ok\0error", 8), "0"},
      {std::string("an error\0", 9), "1"}}},
    {"kelvin",
     {{"KELVIN", "1"},
      {"\xE2\x84\xAA"
       "elvin",
       "1"},
      {"k\xC3\xA9lvin", "0"},
      {"\xE2\x84\xAA alone", "0"},
      {"kelvi", "0"}}},
    {"stra\xC3\x9F"
     "e|caf\xC3\xA9",
     {{"strasse cafe", "0"},
      {"STRASSE", "0"},
      {"CAF\xC3\x89", "1"},
      {"STRA\xE1\xBA\x9E"
       "E",
       "1"},
      {"stra\xC3\x9F"
       "e",
       "1"},
      {"caf", "0"}}},
    {"^the\\b",
     {{"The end", "1"},
      {"at the end", "0"},
      {"the", "1"},
      {"th\xC3\xA9ory", "0"},
      {"\xC3\xBFthe", "0"},
      {"theory", "0"}}},
    {"(timeout|refused|reset)",
     {{"conn re\xC5\xBF"
       "et",
       "1"},
      {"RESET", "1"},
      {"closed", "0"},
      {"closed \xC3\xA9", "0"},
      {"TIME OUT", "0"},
      {"refu\xC5\xBF"
       "ed",
       "1"}}},
    {"[a-z]+ing\\b",
     {{"sending", "1"},
      {"ing", "0"},
      {"SING", "1"},
      {"send", "0"},
      {"s\xC3\xA9nding", "1"},
      {"\xC3\xA9ing", "0"}}},
    {"\\x{212a}", {{"k", "1"}, {"K", "1"}, {"x", "0"}, {"\xE2\x84\xAA", "1"}, {"\xC3\xA9", "0"}}},
    {"\\x{17f}tra\\x{df}e",
     {{"STRASSE", "0"},
      {"\xC5\xBFtra\xC3\x9F"
       "e",
       "1"},
      {"Stra\xC3\x9F"
       "e",
       "1"},
      {"Strasse", "0"}}},
};

class prefilter_test : public testing::TestWithParam<prefilter_case> {};

// Each row comes again and again, so that its answer is given before the
// literals are read and after, by the prefilter, the interpreter and the
// JIT; the probed library tells that each of them answered some.
TEST_P(prefilter_test, every_row_answers_as_pcre) {
  const prefilter_case& c = GetParam();
  database db = open_database_with_library(probed_library_path);
  execute(db.get(), "CREATE TABLE rows(id INTEGER PRIMARY KEY, x TEXT)");
  statement insert = prepare(db.get(), "INSERT INTO rows(x) VALUES (?1)");
  std::vector<std::string> expected;
  for (int copy = 0; copy < rows_past_the_jit_step; ++copy) {
    for (const row& r : c.rows) {
      sqlite3_bind_text(insert.get(), 1, r.subject.data(), static_cast<int>(r.subject.size()),
                        SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
      sqlite3_reset(insert.get());
      expected.push_back(r.expected);
    }
  }
  statement select = prepare(db.get(), "SELECT regex(x, ?1) FROM rows ORDER BY id");
  sqlite3_bind_text(select.get(), 1, c.pattern.data(), static_cast<int>(c.pattern.size()),
                    SQLITE_TRANSIENT);
  const regex_ext::engine_answers answered =
      answers_during([&] { EXPECT_EQ(outcomes(select.get()), expected); });
  EXPECT_GT(answered.prefilter, 0u);
  EXPECT_GT(answered.interpreter, 0u);
  EXPECT_GT(answered.jit, 0u);
}

INSTANTIATE_TEST_SUITE_P(literals, prefilter_test, testing::ValuesIn(cases));

}  // namespace
}  // namespace regex_test
