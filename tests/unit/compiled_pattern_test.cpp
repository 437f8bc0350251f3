// The compiled pattern: what its fixed PCRE settings make of the cases that
// matter, and its errors, which must come back the same on every match test.
#include "pattern/compiled_pattern.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace regex_ext {
namespace {

// One owner for the compiled code and the tables, or they are freed twice.
static_assert(!std::is_copy_constructible_v<compiled_pattern>);
static_assert(!std::is_copy_assignable_v<compiled_pattern>);
static_assert(std::is_base_of_v<std::exception, regex_error>);

std::u16string repeat(std::u16string_view piece, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

bool matches(std::u16string_view pattern, std::u16string_view subject) {
  return compiled_pattern::create(pattern, pattern_option::ignore_case)->is_match(subject);
}

struct match_case {
  std::u16string pattern;
  std::u16string subject;
  bool matches;
};

void PrintTo(const match_case& c, std::ostream* out) {
  *out << testing::PrintToString(c.pattern) << " against " << testing::PrintToString(c.subject);
}

class match_test : public testing::TestWithParam<match_case> {};

TEST_P(match_test, answers_as_documented) {
  EXPECT_EQ(matches(GetParam().pattern, GetParam().subject), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(case_folding, match_test,
                         testing::Values(match_case{u"abc", u"xxABCxx", true},
                                         match_case{u"É", u"é", true}, match_case{u"é", u"É", true},
                                         // Folding is one character to one: ß never becomes SS.
                                         match_case{u"STRASSE", u"straße", false}));

// A pattern of strings alone answers from its literals once they are read
// (its third test), but only where it was compiled caseless: compiled
// otherwise, "error" does not match "ERROR", and PCRE says so.
TEST(literal_answers, a_certain_match_holds_only_for_a_caseless_compile) {
  const auto sensitive = compiled_pattern::create(u"error", pattern_option::none);
  const auto caseless = compiled_pattern::create(u"error", pattern_option::ignore_case);
  for (int test = 0; test < 4; ++test) {
    EXPECT_FALSE(sensitive->is_match(u"an ERROR here")) << test;
    EXPECT_TRUE(sensitive->is_match(u"an error here")) << test;
    EXPECT_TRUE(caseless->is_match(u"an ERROR here")) << test;
  }
}

INSTANTIATE_TEST_SUITE_P(
    non_empty_matches_only, match_test,
    testing::Values(match_case{u"b", u"abc", true},  // anywhere, not only at the start
                    match_case{u"^", u"abc", false}, match_case{u"$", u"abc", false},
                    match_case{u"\\b", u"abc", false}, match_case{u"(?=a)", u"abc", false},
                    match_case{u"a{0}", u"abc", false}, match_case{u"a?", u"bab", true},
                    match_case{u"a?", u"bbb", false}, match_case{u"x*", u"aXb", true},
                    match_case{u"x*", u"abc", false}));

INSTANTIATE_TEST_SUITE_P(
    lines_and_classes, match_test,
    testing::Values(match_case{u"b$", u"ab\n\n", false},  // $ allows one final line end only
                    match_case{u"a.c", u"a\tc", true},
                    match_case{u"^b", u"a\nb", false},  // no multi-line mode
                    match_case{u"\\w", u"é", false},    // \w is ASCII in the C locale
                    match_case{u"\\p{L}", u"é", true}));

// After a start at the CR of a CR LF fails, PCRE steps over its LF too,
// unless the pattern names CR or LF; the start-up optimisation leaves that
// as it is.
INSTANTIATE_TEST_SUITE_P(starts_inside_crlf, match_test,
                         testing::Values(match_case{u"[\\x00-\\x0b]", u"\r\n", false},
                                         match_case{u"[^\\13-[]", u"\r\n", false},
                                         match_case{u"[\\x00-\\x0b]", u"\n", true},
                                         match_case{u"[\\x00-\\x0b]", u"\r\n\n", true},
                                         // These name LF, and PCRE starts at it.
                                         match_case{u"[\\x00-\\x0a]", u"\r\n", true},
                                         match_case{u"[\\x00-\\x0b]|\\n", u"\r\n", true}));

INSTANTIATE_TEST_SUITE_P(subject_text, match_test,
                         testing::Values(match_case{u"^.$", u"\xD83D\xDE00",
                                                    true},  // a surrogate pair is one character
                                                            // An unpaired surrogate reaches PCRE as
                                                            // U+FFFD, never as ill-formed UTF-8.
                                         match_case{u"^a\\x{FFFD}b$",
                                                    u"a\xD800"
                                                    u"b",
                                                    true}));

INSTANTIATE_TEST_SUITE_P(
    many_groups, match_test,
    // Group 100 does not fit the 300-int vector: PCRE answers 0, still a match.
    testing::Values(match_case{repeat(u"(a)", 100), repeat(u"a", 100), true}));

TEST(line_ends, each_of_the_eight_ends_a_line_for_dollar_and_stops_the_dot) {
  const std::u16string line_ends[] = {u"\n", u"\r",     u"\r\n",   u"\v",
                                      u"\f", u"\u0085", u"\u2028", u"\u2029"};
  for (const std::u16string& end : line_ends) {
    SCOPED_TRACE(testing::PrintToString(end));
    EXPECT_TRUE(matches(u"c$", u"abc" + end));
    EXPECT_FALSE(matches(u"a.c", u"a" + end + u"c"));
  }
}

TEST(match_limit, catastrophic_backtracking_answers_false_and_the_object_stays_usable) {
  const auto pattern = compiled_pattern::create(u"^(a+)+$", pattern_option::ignore_case);
  EXPECT_FALSE(pattern->is_match(repeat(u"a", 30) + u"b"));
  EXPECT_TRUE(pattern->is_match(u"aaa"));
  EXPECT_FALSE(pattern->is_match(u"aab"));
}

struct error_case {
  std::u16string pattern;
  std::string message;
};

void PrintTo(const error_case& c, std::ostream* out) { *out << testing::PrintToString(c.pattern); }

class pattern_error_test : public testing::TestWithParam<error_case> {};

TEST_P(pattern_error_test, creation_raises_nothing_and_every_match_test_raises_the_same_message) {
  std::unique_ptr<compiled_pattern> pattern;
  ASSERT_NO_THROW(pattern =
                      compiled_pattern::create(GetParam().pattern, pattern_option::ignore_case));
  for (int test = 1; test <= 2; ++test) {
    try {
      pattern->is_match(u"abc");
      ADD_FAILURE() << "match test " << test << " raised nothing";
    } catch (const regex_error& error) {
      EXPECT_EQ(std::string(error.what()), GetParam().message) << "match test " << test;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    messages, pattern_error_test,
    testing::Values(
        error_case{u"(", "オフセット 1 で正規表現にエラーがあります: missing )"},
        error_case{u")", "オフセット 0 で正規表現にエラーがあります: unmatched parentheses"},
        error_case{u"*", "オフセット 0 で正規表現にエラーがあります: nothing to repeat"},
        // The offset counts bytes: é takes two.
        error_case{u"é(", "オフセット 3 で正規表現にエラーがあります: missing )"},
        error_case{u"", "RegEx に正規表現を指定する必要があります"}));

}  // namespace
}  // namespace regex_ext
