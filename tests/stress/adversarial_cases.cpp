#include "adversarial_cases.h"

#include "engine/match_frames.h"
#include "sqlite_session.h"

namespace regex_stress {
namespace {

std::string repeated(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// 1,000 alternatives of two letters and two digits, none of them sharing a
// first character with all the others, so that every start position tries
// them all.
std::vector<std::string> alternatives() {
  std::vector<std::string> words;
  for (int i = 0; i < 1000; ++i) {
    words.push_back({static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26),
                     static_cast<char>('0' + i / 100 % 10), static_cast<char>('0' + i % 10)});
  }
  return words;
}

std::string alternation_of(const std::vector<std::string>& words) {
  std::string pattern = "(?:";
  for (const std::string& word : words) pattern += word + "|";
  pattern.back() = ')';
  return pattern;
}

}  // namespace

const std::vector<adversarial_case>& adversarial_cases() {
  static const std::vector<std::string> words = alternatives();
  static const std::vector<adversarial_case> cases = {
      // Two levels a character, and quadratic work where no match exists.
      {"repeated_group_then_c",
       "(a|b)*c",
       [](std::size_t n) { return repeated("ab", n - 1) + "c"; },
       1,
       [](std::size_t n) { return 2 * n + 2; },
       {10, 1000, 100'000, 1'000'000}},
      {"alternatives_to_the_end",
       "(?:a|ab)*$",
       [](std::size_t n) { return repeated("ab", n); },
       1,
       [](std::size_t n) { return n / 2 + 10; },
       {10, 1000, 100'000, 1'000'000}},
      // Exponential backtracking: every call ends at PCRE's match limit.
      {"nested_quantifier",
       "^(a+)+$",
       [](std::size_t n) { return std::string(n - 1, 'a') + "b"; },
       0,
       [](std::size_t) { return std::size_t{50}; },
       {10, 1000, 100'000, 1'000'000}},
      // PCRE's deepest nesting, which compiling needs about 200 KB of stack for.
      {"nested_groups_250",
       std::string(250, '(') + "a" + std::string(250, ')'),
       [](std::size_t n) { return std::string(n - 1, 'b') + "a"; },
       1,
       [](std::size_t) { return std::size_t{110}; },
       {10, 1000, 100'000, 1'000'000}},
      // Three levels a nesting level of the subject; each recursion allocates,
      // and checks every recursion it is inside for a loop, so the time grows
      // with the square of the nesting: 10^5 bytes already take seconds.
      {"recursion_over_nested_parentheses",
       R"(\((?:[^()]|(?R))*\))",
       [](std::size_t n) { return std::string(n / 2, '(') + std::string(n - n / 2, ')'); },
       1,
       [](std::size_t n) { return 3 * n / 2 + 10; },
       {10, 1000, 10'000}},
      // About 10 microseconds a kilobyte on the interpreter, with nothing to
      // skip ahead by: 10^5 bytes already take seconds a cell.
      {"long_alternation",
       alternation_of(words),
       [](std::size_t n) { return repeated("abc ", n - 4) + words.back(); },
       1,
       [](std::size_t) { return std::size_t{4}; },
       {10, 1000, 10'000}},
  };
  return cases;
}

bool acceptable(const adversarial_case& c, std::size_t size, const std::string& outcome) {
  if (outcome != "0" && outcome != "1") return false;
  if (c.answer == 0) return outcome == "0";
  const bool surely_fits = c.levels(size) <= regex_ext::match_recursion_limit();
  return !surely_fits || outcome == std::to_string(c.answer);
}

namespace {

bool long_row(std::size_t row) { return row == 0 || row == stress_rows - 1; }

}  // namespace

void fill_subjects(sqlite3* db, const adversarial_case& c, std::size_t size) {
  regex_test::execute(
      db,
      "CREATE TABLE IF NOT EXISTS subjects(id INTEGER PRIMARY KEY, subject, pattern);"
      "DELETE FROM subjects");
  const regex_test::statement insert =
      regex_test::prepare(db, "INSERT INTO subjects(subject, pattern) VALUES (?1, ?2)");
  sqlite3_bind_text(insert.get(), 2, c.pattern.c_str(), -1, SQLITE_STATIC);
  const std::string subject = c.subject(size);
  const std::string short_subject = c.subject(short_size);
  for (std::size_t row = 0; row < stress_rows; ++row) {
    const std::string& text = long_row(row) ? subject : short_subject;
    sqlite3_bind_text(insert.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    regex_test::outcomes(insert.get());
  }
}

std::size_t subject_size(std::size_t row, std::size_t size) {
  return long_row(row) ? size : short_size;
}

}  // namespace regex_stress
