// regex(subject, pattern) through a real in-memory SQLite with the built
// regex.so loaded. Each input is a pattern and a subject (see fuzz_case.h),
// or, when it starts with 0x02, the choices from which the JIT campaign's
// grammar (tests/differential/pattern_grammar.h) makes both: patterns over
// all of PCRE's syntax and subjects with every line end, which raw bytes
// seldom reach;
// the subject and its variations become rows, matched once with the pattern
// as a bound parameter, cached by the host and moved to the JIT after its
// first match tests (engine_settings), and once with the pattern taken from a column, made afresh
// on every row. Every answer must be 0, 1 or an error that begins "regex error!! ", and must equal
// what a compiled pattern on the plain interpreter answers for the same row, except where one of
// PCRE's run-time limits could have stopped one side: those cases are counted and printed, not
// failed. Both sides run the literal prefilter, so each row it rules out is also put to PCRE alone,
// which must not match it, and each row it finds certain to match, which must match it. An input
// that may reach PCRE's match limit, which costs a few tenths of a second a start position, runs on
// a short plan instead (see short_plan), so that no unit takes long.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/differential/pattern_grammar.h"
#include "engine/engine_settings.h"
#include "fuzz_case.h"
#include "limit_probe.h"
#include "outcome.h"
#include "pattern/compiled_pattern.h"
#include "prefilter/literal_prefilter.h"
#include "text/utf8_text.h"
#include "unfiltered_pcre.h"

namespace regex_fuzz {
namespace {

// Marks an input whose bytes are the grammar's choices.
constexpr std::uint8_t grammar_marker = 0x02;

// The grammar's choices, one byte each; 0 once the bytes run out, which
// ends the pattern soon.
class byte_choices {
 public:
  byte_choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned below(unsigned n) { return at_ < size_ ? data_[at_++] % n : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

fuzz_case grammar_case(const std::uint8_t* data, std::size_t size) {
  byte_choices choices(data, size);
  regex_grammar::pattern_maker<byte_choices> maker(choices);
  fuzz_case input;
  input.pattern = maker.pattern();
  input.subject = maker.subject();
  return input;
}

// Longer subjects add little coverage and, for backtracking patterns, cost
// up to PCRE's match limit (about 0.2 s) at every start position.
constexpr std::size_t max_subject_bytes = 64;

// Inputs that need more match steps than this at some start position take
// the short plan (see needs_more_steps_than).
constexpr unsigned long max_match_steps = 20'000;
// Enough for a backtracking pattern to reach the match limit at its first
// start position, which ends the match test there.
constexpr std::size_t short_plan_subject_bytes = 32;

[[noreturn]] void die(const char* what, sqlite3* db) {
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
  std::abort();
}

// One connection for the whole run, so that regex.so, and libFuzzer's view
// of its coverage, stays loaded.
class host {
 public:
  host() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) die("open", db_);
    sqlite3_enable_load_extension(db_, 1);
    char* error = nullptr;
    if (sqlite3_load_extension(db_, REGEX_EXTENSION, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "load %s: %s\n", REGEX_EXTENSION, error ? error : "?");
      std::abort();
    }
    execute("CREATE TABLE rows(id INTEGER PRIMARY KEY, subject TEXT, pattern BLOB)");
    clear_ = prepare("DELETE FROM rows");
    insert_ = prepare("INSERT INTO rows(subject, pattern) VALUES (?1, ?2)");
    constant_pattern_ = prepare("SELECT regex(subject, ?1) FROM rows ORDER BY id");
    per_row_pattern_ = prepare("SELECT regex(subject, pattern) FROM rows ORDER BY id");
  }

  void fill(const std::vector<std::string>& subjects, const std::string& pattern) {
    step_to_end(clear_);
    for (const std::string& subject : subjects) {
      sqlite3_bind_text(insert_, 1, subject.data(), static_cast<int>(subject.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert_, 2, pattern.data(), static_cast<int>(pattern.size()),
                        SQLITE_TRANSIENT);
      step_to_end(insert_);
    }
  }

  std::vector<std::string> with_constant_pattern(const std::string& pattern) {
    sqlite3_bind_text(constant_pattern_, 1, pattern.data(), static_cast<int>(pattern.size()),
                      SQLITE_TRANSIENT);
    return answers(constant_pattern_, pattern);
  }

  std::vector<std::string> with_per_row_pattern(const std::string& pattern) {
    return answers(per_row_pattern_, pattern);
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) die(sql, db_);
    return statement;
  }

  void execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql, db_);
  }

  void step_to_end(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) die("step", db_);
    sqlite3_reset(statement);
  }

  // One outcome per row up to the first error, which ends the statement.
  std::vector<std::string> answers(sqlite3_stmt* statement, const std::string& pattern) {
    std::vector<std::string> outcomes;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const int value = sqlite3_column_int(statement, 0);
      if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER || (value != 0 && value != 1)) {
        fail("an answer other than the integer 0 or 1 (type " +
                 std::to_string(sqlite3_column_type(statement, 0)) + ")",
             pattern, "");
      }
      outcomes.push_back(value ? "1" : "0");
    }
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(db_);
      if (!is_error(message)) fail("an error without the prefix: " + message, pattern, "");
      outcomes.push_back(message);
    }
    sqlite3_reset(statement);
    return outcomes;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* clear_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* constant_pattern_ = nullptr;
  sqlite3_stmt* per_row_pattern_ = nullptr;
};

// What the interpreter says for each row, up to the first error, as SQL
// would report it.
std::vector<std::string> interpreter_answers(const std::string& pattern,
                                             const std::vector<std::string>& subjects) {
  auto interpreted = regex_ext::compiled_pattern::create(regex_ext::utf8_to_text(pattern.c_str()),
                                                         regex_ext::pattern_option::ignore_case);
  std::vector<std::string> outcomes;
  for (const std::string& subject : subjects) {
    outcomes.push_back(outcome_of(
        [&] { return interpreted->is_match_host_text(subject.c_str(), subject.size()); }));
    if (is_error(outcomes.back())) break;
  }
  return outcomes;
}

host& the_host() {
  static host sql;
  return sql;
}

unsigned long on_the_short_plan = 0;
unsigned long limit_bound_differences = 0;
unsigned long decided_at_a_limit = 0;

// Whether the condition answers so for the subject, as the host's bytes or
// as the engine's.
bool answers(const regex_ext::literal_condition& condition, const std::string& host_bytes,
             const std::string& engine_text, regex_ext::literal_answer answer) {
  return regex_ext::answer_from_literals(condition, host_bytes) == answer ||
         regex_ext::answer_from_literals(condition, engine_text) == answer;
}

// Every row the prefilter rules out or finds certain to match, as the
// host's bytes or as the engine's, against PCRE without it.
void check_prefilter(const std::string& pattern, const std::vector<std::string>& subjects) {
  const std::string pattern_bytes = engine_bytes(pattern);
  if (pattern_bytes.empty()) return;
  const regex_ext::literal_condition condition = regex_ext::derive_literal_condition(pattern_bytes);
  for (const std::string& subject : subjects) {
    const std::string subject_bytes = engine_bytes(subject);
    if (subject_bytes.empty()) continue;
    const bool ruled_out =
        answers(condition, subject, subject_bytes, regex_ext::literal_answer::no_match);
    const bool certain =
        answers(condition, subject, subject_bytes, regex_ext::literal_answer::match);
    if (!ruled_out && !certain) continue;
    switch (unfiltered_pcre(pattern_bytes, subject_bytes)) {
      case unfiltered_answer::match:
        if (ruled_out) fail("the prefilter ruled out a subject PCRE matches", pattern, subject);
        break;
      case unfiltered_answer::no_match:
        if (certain) {
          fail("the prefilter found certain a subject PCRE does not match", pattern, subject);
        }
        break;
      case unfiltered_answer::stopped_at_limit:
        ++decided_at_a_limit;
        break;
      case unfiltered_answer::not_compiled:
        break;
    }
  }
}

// The end of the subject, which decides how far a backtracking pattern gets,
// as the first and the last of as many rows as a pattern's tests before the
// JIT: the last meets the pattern on the JIT. The rows between hold its first byte only.
std::vector<std::string> short_plan(const std::string& subject) {
  const std::string cut =
      subject.substr(subject.size() - std::min(subject.size(), short_plan_subject_bytes));
  std::vector<std::string> subjects(regex_ext::engine_settings::interpreted_tests_before_jit,
                                    cut.substr(0, 1));
  subjects.front() = subjects.back() = cut;
  return subjects;
}

void report_limit_bound(const char* path, const std::string& pattern, const std::string& subject,
                        const limits_reached& reached) {
  if (++limit_bound_differences > 10) return;
  std::fprintf(stderr,
               "limit-bound difference (%s; match limit: interpreter %d, JIT %d; recursion %d; "
               "JIT stack %d): pattern %zu bytes, subject %zu bytes\n",
               path, reached.interpreter_match_limit, reached.jit_match_limit,
               reached.recursion_limit, reached.jit_stack_limit, pattern.size(), subject.size());
}

void compare(const char* path, const std::vector<std::string>& actual,
             const std::vector<std::string>& expected, const std::string& pattern,
             const std::vector<std::string>& subjects) {
  for (std::size_t row = 0; row < expected.size(); ++row) {
    if (row >= actual.size()) fail(std::string(path) + ": fewer rows than expected", pattern, "");
    if (actual[row] == expected[row]) continue;
    const bool both_answers = !is_error(actual[row]) && !is_error(expected[row]);
    const limits_reached reached = probe_limits(engine_bytes(pattern), engine_bytes(subjects[row]));
    if (both_answers && reached.any()) {
      report_limit_bound(path, pattern, subjects[row], reached);
      continue;
    }
    fail(std::string(path) + ": row " + std::to_string(row) + " answered " + actual[row] +
             ", the interpreter " + expected[row],
         pattern, subjects[row]);
  }
  if (actual.size() != expected.size()) {
    fail(std::string(path) + ": more rows than expected", pattern, "");
  }
}

void print_summary() {
  std::fprintf(stderr,
               "sql_function_fuzzer: %lu on the short plan, %lu limit-bound differences (not "
               "failures), %lu rows ruled out or found certain by the prefilter where PCRE alone "
               "stopped at a "
               "limit\n",
               on_the_short_plan, limit_bound_differences, decided_at_a_limit);
}

}  // namespace
}  // namespace regex_fuzz

// The extension is loaded before fuzzing starts, so that libFuzzer counts
// its coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  regex_fuzz::the_host();
  std::atexit(regex_fuzz::print_summary);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace regex_fuzz;
  host& sql = the_host();

  fuzz_case input = size > 0 && data[0] == grammar_marker ? grammar_case(data + 1, size - 1)
                                                          : split_input(data, size);
  if (input.subject.size() > max_subject_bytes) input.subject.resize(max_subject_bytes);
  std::vector<std::string> subjects = derived_subjects(input.subject);
  if (costly(input.pattern, subjects, max_match_steps)) {
    subjects = short_plan(input.subject);
    ++on_the_short_plan;
  }
  sql.fill(subjects, input.pattern);

  const std::vector<std::string> expected = interpreter_answers(input.pattern, subjects);
  compare("constant pattern", sql.with_constant_pattern(input.pattern), expected, input.pattern,
          subjects);
  compare("per-row pattern", sql.with_per_row_pattern(input.pattern), expected, input.pattern,
          subjects);
  check_prefilter(input.pattern, subjects);
  return 0;
}
