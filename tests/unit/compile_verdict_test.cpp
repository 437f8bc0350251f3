// The verdict that a pattern certainly compiles, judged by the library's own
// compile: every pattern found certain must compile, and the patterns just
// outside the surface, many of which PCRE refuses, must not be found so.
#include "reading/compile_verdict.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pcre_regex.h"
#include "prefilter/literal_prefilter.h"

namespace regex_ext {
namespace {

// Sets two answers about a pattern side by side: what the library's compile does with it, and what
// the verdict says after reading it item by item. The first two tests use fixed lists on either
// side of the verdict's limits. The third draws random patterns and also compares the two ways of
// deriving a literal condition. The claim runs one way only: a pattern not found certain may still
// compile.
bool compiles(const std::string& pattern) {
  try {
    pcre_regex::compile(pattern, pattern_option::ignore_case)->check_compiled();
    return true;
  } catch (const regex_error&) {
    // Only regex_error counts as a refusal; any other exception escapes and fails the test instead
    // of passing for a bad pattern.
    return false;
  }
}

// The verdict of a whole reading of the pattern, item by item.
bool certainly_compiles(std::string_view pattern) {
  compile_verdict verdict(pattern);
  pattern_reader reader(pattern);
  // The condition does all the work: reading ends at the first item take turns down, or as soon as
  // the verdict is certain. The call to certain() after the loop tells the two endings apart.
  while (verdict.take(reader.next()) && !verdict.certain()) {
  }
  return verdict.certain();
}

// The depth is also the number of capturing groups: nested(2) is "((a))".
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') + "a" +
         std::string(static_cast<std::size_t>(depth), ')');
}

// Callers divide a length limit by the size of the piece, which rounds down, so the result holds
// whole pieces and never passes the limit.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

TEST(compile_verdict, finds_certain_only_patterns_that_compile) {
  // Several entries sit exactly on a limit: a repeat count of 65535, the deepest nesting, the
  // longest pattern. The next test holds their neighbours one step beyond.
  const std::vector<std::string> certain = {
      "error",
      "\\[gc-\\d+\\]\\s+ms",
      "(buffer|port|backup)",
      "\\bnot\\W+start$",
      "forest\\s+\\d{1}\\b",
      "^2024-03-17T12:",
      "\\d{1}-\\d{4}\\s+word",
      "a.b|^c$|\\B\\D\\S\\w",
      "[a-z0-9_-]+@[^ ]+\\.com",
      "[-a]|[\\]\\[\\-\\\\]|[\\d\\W.]|[Z-a]|[a-a]",
      "(?:a|b(c|(d)))*?x++y??",
      "a{0}b{2,}c{3,5}?d{65535}+e{0,65535}",
      "(a)*(b)+(c)?()|(|)",
      "\\.\\*\\+\\?\\(\\)\\{\\}\\|\\^\\$\\/\\ \\#\\~",
      "y}z]",
      nested(compile_verdict::deepest_nesting),
      std::string(compile_verdict::longest_pattern, 'a'),
      repeated("[a]", compile_verdict::longest_pattern / 3),
      repeated("[\\D\\S\\W]", compile_verdict::longest_pattern / 8),
      repeated("(a)+", compile_verdict::longest_pattern / 4),
  };
  for (const std::string& pattern : certain) {
    EXPECT_TRUE(certainly_compiles(pattern)) << pattern;
    EXPECT_TRUE(compiles(pattern)) << pattern;
  }
}

TEST(compile_verdict, finds_no_pattern_outside_its_surface_certain) {
  // Some of these do compile, such as "\\n" and "(?i)a", so only the verdict is checked here, not
  // the library's answer.
  const std::vector<std::string> outside = {
      "",
      "a{3,2}",
      "a**",
      "a*??",
      "a{2}{3}",
      "*a",
      "a|*",
      "(*a)",
      "^*",
      "$+",
      "\\b?",
      "[z-a]",
      "[a-\\d]",
      "[\\d-z]",
      "[a-c-e]",
      "[]a]",
      "[^]a]",
      "[a",
      "[[:alpha:]]",
      "[:alpha:]",
      "[:>:]]a",
      "[.a.]",
      "[=a=]",
      "[a[b]",
      "[\\b]",
      "(a",
      "a)",
      "(a))",
      "\\",
      "a\\",
      "\\L",
      "\\u",
      "\\N{U+41}",
      "\\c",
      "\\n",
      "\\x41",
      "\\1",
      "(a)\\1",
      "\\Qa\\E",
      "a(?#note)b",
      "(?i)a",
      "(?=a)",
      "(?<n>a)",
      "(*CR)a",
      "a{65536}",
      "a{1,65536}",
      "a{99999999999}",
      "(a){9999}",
      "(a){2}",
      "a{",
      "x{,3}",  // compiles: '{' is left alone
      "\xC3\xA9",
      "a\tb",
      "\\p{L}",
      nested(compile_verdict::deepest_nesting + 1),
      nested(251),
      std::string(compile_verdict::longest_pattern + 1, 'a'),
      repeated("(a)", 7000),
  };
  for (const std::string& pattern : outside) {
    EXPECT_FALSE(certainly_compiles(pattern)) << testing::PrintToString(pattern);
  }
}

// Random patterns from pieces of the surface and from just outside it: each
// one found certain compiles, and the derivation that gives the verdict
// gives the same condition as the one that does not.
TEST(compile_verdict, finds_certain_only_random_patterns_that_compile) {
  const std::vector<std::string> pieces = {
      "a",   "K",   "-",    "]",     "}",     ",",       "1",     "\\.",     "\\\\",  "\\d",  "\\W",
      "\\b", "\\B", ".",    "^",     "$",     "|",       "(",     "(?:",     ")",     "*",    "+",
      "?",   "{2}", "{1,}", "{0,3}", "{3,1}", "{65536}", "[a-c]", "[^-\\s]", "[z-a]", "[a-]", "[",
      "\\",  "\\Q", "\\E",  "(?#",   "(?i)",  "\\1",     "\\n",   "{",
  };
  // The fixed seed repeats the same draws on each run with a given standard library; adding or
  // moving a piece changes the patterns drawn.
  std::mt19937 random(2034);
  std::uniform_int_distribution<std::size_t> count(1, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  int certain = 0;
  int refused = 0;
  for (int p = 0; p < 50000; ++p) {
    std::string pattern;
    // The count is drawn once, before the first piece. Neighbouring pieces can merge into new
    // syntax: "\\" followed by "(" becomes an escaped parenthesis, and "[", "a", "]" a class.
    for (std::size_t n = count(random); n > 0; --n) pattern += pieces[pick(random)];
    const bool compiled = compiles(pattern);
    refused += compiled ? 0 : 1;
    const std::optional<literal_condition> condition = derive_condition_if_certain(pattern);
    ASSERT_EQ(condition.has_value(), certainly_compiles(pattern)) << pattern;
    // An uncertain pattern owes nothing more, whether it compiled or not.
    if (!condition) continue;
    ++certain;
    ASSERT_TRUE(compiled) << pattern;
    const literal_condition plain = derive_literal_condition(pattern);
    ASSERT_EQ(condition->heap_bytes(), plain.heap_bytes()) << pattern;
    // The subjects include one beyond ASCII, the KELVIN SIGN, which matches k caselessly, so the
    // literals for both kinds of subject are compared.
    for (const std::string subject : {"a", "k", "ak-", "\xE2\x84\xAA", "1]},", "a.K\\b"}) {
      ASSERT_EQ(may_match(*condition, subject), may_match(plain, subject)) << pattern;
    }
  }
  // Both sides are well represented.
  EXPECT_GT(certain, 5000);
  // Without these floors the loop could pass while proving little: were no pattern found certain,
  // each turn would end at the continue.
  EXPECT_GT(refused, 5000);
}

}  // namespace
}  // namespace regex_ext
