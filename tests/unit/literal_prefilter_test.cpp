// The condition read from a pattern's text: the literals it finds for
// subjects all of ASCII and for others, where it gives up, and its verdict
// on subjects.
#include "prefilter/literal_prefilter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/heap_blocks.h"

namespace regex_ext {
namespace {

// A set of literals as their folded text; "-" for no condition.
std::string shown(const std::optional<packed_literals>& set) {
  if (!set) return "-";
  std::string out = "{";
  for (const caseless_literal literal : *set) {
    if (out.size() > 1) out += ",";
    out += literal.folded();
  }
  return out + "}";
}

struct derivation_case {
  std::string pattern;
  std::string contains_any;
  std::string starts_with_any;
  // Literals every match holds besides one of contains_any's.
  std::string also_contains_any = "-";
};

TEST(literal_prefilter, derives_the_literals) {
  // Runs of plain characters against the 64-byte bound of a literal, alone
  // and after a set they extend.
  const std::string x64(64, 'x');
  const std::string y62(62, 'y');
  const derivation_case cases[] = {
      {"error", "{error}", "-"},
      {"ERROR", "{error}", "-"},
      {"(timeout|refused|reset)", "{timeout,refused,reset}", "-"},
      {"straße|café", "{}", "-"},  // no ASCII subject matches
      {"straße|cafe", "{cafe}", "-"},
      {"[a-z]+ing\\b", "{ing}", "-"},
      {"\\d{3}-\\d{4}", "{-}", "-"},
      {"^the\\b", "{the}", "{the}"},
      {"\\Athe", "{the}", "{the}"},
      {"^(the|a)\\s", "{the,a}", "{the,a}"},
      {"^a|b", "{a,b}", "-"},  // the anchor holds for one branch
      {"^\\d+ab", "{ab}", "-"},
      {"^ab?c", "{a}", "{a}", "{c}"},
      {"colou?r", "{colo}", "-", "{r}"},
      {"ab*c", "{a}", "-", "{c}"},
      {"a{0,3}bc", "{bc}", "-"},
      {"(?:abc){2,}x", "{abc}", "-", "{x}"},
      {"x(ab)+", "{ab}", "-", "{x}"},
      {"(a|)b", "{ab,b}", "-"},
      {"(a|b)(c|d)", "{ac,ad,bc,bd}", "-"},
      {"(?<name>key)=\\w+", "{key=}", "-"},
      {"(?>abc)d", "{abcd}", "-"},
      {"a.b", "{a}", "-", "{b}"},
      {"[.]com", "{.com}", "-"},
      {"[^.]com", "{com}", "-"},
      {"\\.txt$", "{.txt}", "-"},
      {"\\x41\\x{62}\\t\\n\\e\\cA\\012\\o{101}",
       "{ab\t\n\x1b\x01\n"
       "a}",
       "-"},
      {"\\x{212a}elvin", "{kelvin}", "-"},  // KELVIN SIGN matches k
      {"\\x{17f}trict", "{strict}", "-"},   // LONG S matches s
      {"\\x{e9}t\\x{e9}", "{}", "-"},
      {"é?t", "{t}", "-"},
      {"é+t", "{}", "-", "{t}"},
      {"(ab|cd)efg", "{abefg,cdefg}", "-"},
      // Two places of literals: the best and the best of the others, from
      // one alternative of the whole pattern; a group's count as one.
      {"\\bfailed\\b.*\\btimeout\\b", "{timeout}", "-", "{failed}"},
      {"\\[db-\\d+\\]\\s+token", "{token}", "-", "{[db-}"},
      {"^2024-03-\\d\\dT12:", "{2024-03-}", "{2024-03-}", "{t12:}"},
      {"a.b|c.d", "{a,c}", "-"},
      {"x(a.b)y", "{x}", "-", "{a}"},
      {"ab.*ab", "{ab}", "-"},
      {x64 + "xxxxxx", "{" + x64 + "}", "-", "{xxxxxx}"},
      {"^" + x64 + "xxxxxx", "{" + x64 + "}", "{" + x64 + "}", "{xxxxxx}"},
      {"(ab|cd)" + y62, "{ab" + y62 + ",cd" + y62 + "}", "-"},
      {"(ab|cd)" + y62 + "y", "{ab" + y62 + ",cd" + y62 + "}", "-", "{y}"},
      {"a+?b", "{a}", "-", "{b}"},
      {"a++b", "{a}", "-", "{b}"},
      {"\\d+", "-", "-"},
      {"a|\\d", "-", "-"},
      {"", "-", "-"},
  };
  for (const auto& c : cases) {
    const literal_condition condition = derive_literal_condition(c.pattern);
    const literal_tests tests = condition.ascii_subject();
    EXPECT_EQ(shown(tests.contains_any), c.contains_any) << c.pattern;
    EXPECT_EQ(shown(tests.starts_with_any), c.starts_with_any) << c.pattern;
    EXPECT_EQ(shown(tests.also_contains_any), c.also_contains_any) << c.pattern;
  }
}

// Beyond ASCII a character beyond ASCII is not read, and a prefix holding k
// or s is none: the subject's U+212A and U+017F match them.
TEST(literal_prefilter, derives_the_literals_for_subjects_beyond_ascii) {
  const derivation_case cases[] = {
      {"error", "{error}", "-"},
      {"straße|café", "{stra,caf}", "-"},
      {"\\x{e9}t\\x{e9}", "{t}", "-"},
      {"é+t", "{t}", "-"},
      {"\\x{212a}elvin", "{kelvin}", "-"},
      {"^the\\b", "{the}", "{the}"},
      {"^ask", "{ask}", "-"},
      {"^\\x{17f}", "{s}", "-"},
      {"^(the|a)\\s", "{the,a}", "{the,a}"},
  };
  for (const auto& c : cases) {
    const literal_condition condition = derive_literal_condition(c.pattern);
    const literal_tests tests = condition.other_subject();
    EXPECT_EQ(shown(tests.contains_any), c.contains_any) << c.pattern;
    EXPECT_EQ(shown(tests.starts_with_any), c.starts_with_any) << c.pattern;
  }
}

// What the reading does not fully follow leaves no condition at all.
TEST(literal_prefilter, gives_up_on_what_it_does_not_follow) {
  const char* const patterns[] = {
      "(?i)abc",    "(?x) a b c", "(?m)^abc", "(?s:a)bc",   "\\Qabc\\E",    "(a)\\1",
      "(?=abc)abc", "abc(?!d)",   "(?<=a)bc", "(?<!a)bc",   "(?(1)a|b)abc", "(?|(a)|(b))c",
      "(a(?1)?)bc", "(?R)?abc",   "(*CR)abc", "abc(*SKIP)", "(?C1)abc",     "abc\\C",
      "abc\\X",     "abc\\R",     "ab\\Kc",   "\\Gabc",     "\\yabc",       "\\x{zz}abc",
      "\\08abc",    "\\pLabc",    "\\PLabc",  "abc\\b*",    "^*abc",        "a{2}{3}bc",
      "(?P=n)abc",  "\\g{1}abc",
  };
  for (const char* pattern : patterns) {
    const literal_condition condition = derive_literal_condition(pattern);
    for (const literal_tests& tests : {condition.ascii_subject(), condition.other_subject()}) {
      EXPECT_EQ(shown(tests.contains_any), "-") << pattern;
      EXPECT_EQ(shown(tests.starts_with_any), "-") << pattern;
    }
  }
}

constexpr literal_answer no = literal_answer::no_match;
constexpr literal_answer yes = literal_answer::match;
constexpr literal_answer unknown = literal_answer::unknown;

TEST(literal_prefilter, rules_out_subjects_and_finds_some_certain) {
  const struct {
    std::string pattern;
    std::string subject;
    literal_answer answer;
  } cases[] = {
      {"error", "an ERROR here", yes},
      {"error", "all is well", no},
      {"error", "all is w\xC3\xA9ll", no},
      {"error", "an \xC3\xA9rror", no},
      {"error", "an error \xC3\xA9", yes},
      {"straße|café", "strasse and cafe", no},
      {"straße|café", "un caf\xC3\xA9", unknown},
      {"straße|café", "un cafe \xC3\xA9", unknown},  // "caf": PCRE decides
      {"straße|café", "no match \xC3\xA9", no},
      {"kelvin",
       "\xE2\x84\xAA"
       "elvin",
       unknown},  // KELVIN SIGN in the subject
      {"kelvin", "k\xC3\xA9lvin \xE2\x84\xAA", unknown},
      {"kelvin", "k\xC3\xA9lvin", no},
      {"kelvin", "KELVIN \xE2\x84\xAA", yes},
      {"strict",
       "\xC5\xBF"
       "trict",
       unknown},                          // LONG S in the subject
      {"\\x{212a}elvin", "KELVIN", yes},  // KELVIN SIGN matches K caseless
      {"^ask", "\xC3\xA9 ask", unknown},  // "ask": PCRE decides
      {"^ask", "\xC3\xA9 as", no},
      {"^ask", "a\xC5\xBFk", unknown},
      {"^ask", "ask", unknown},
      {"^the", "th\xC3\xA9", no},
      {"^the\\b", "The end", unknown},
      {"^the\\b", "at the end", no},
      {"^the\\b", "a th\xC3\xA9", no},
      {"^the\\b", "\xC3\xA9the", no},
      {"^the", "th", no},
      // The ASCII subjects' prefixes lack café; a subject beyond ASCII may
      // still match it, past the prefix that was read.
      {"\\A(café|r)", "CAF\xC3\x89", unknown},
      {"^(café|r)", "caf\xC3\xA9 au lait", unknown},
      {"\\A(café|r)", "x caf", no},
      {"(timeout|refused|reset)", "connection RESET by peer", yes},
      {"(timeout|refused|reset)", "connection closed", no},
      {"time(out|d)", "TIMED", yes},
      {"time(out|d)", "time", no},
      {"timeouts?", "timeout", unknown},  // a repeat: PCRE decides
      {"\\btimeout\\b", "timeouts", unknown},
      {"timeout$", "timeout here", unknown},
      {"(?>time|timeout)s", "timeouts", unknown},  // the atomic group keeps "time"
      // Both places' literals, for each kind of subject.
      {"\\bfailed\\b.*\\btimeout\\b", "job failed: timeout", unknown},
      {"\\bfailed\\b.*\\btimeout\\b", "job failed: refused", no},
      {"\\bfailed\\b.*\\btimeout\\b", "timeout", no},
      {"\\bfailed\\b.*\\btimeout\\b",
       "timeout, r\xC3\xA9"
       "fused",
       no},
      {"\\bfailed\\b.*\\btimeout\\b", "job failed: timeout \xC3\xA9", unknown},
      {"é.*x.*kelvin",
       "\xC3\xA9 x \xE2\x84\xAA"
       "elvin",
       unknown},
      {"é.*x.*kelvin",
       "\xC3\xA9 \xE2\x84\xAA"
       "elvin",
       no},
      {"é.*x.*kelvin", "\xC3\xA9 x", no},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_from_literals(derive_literal_condition(c.pattern), c.subject), c.answer)
        << c.pattern << " against " << c.subject;
  }
}

// Only a pattern of ASCII strings, alternations and groups that capture or
// only group has its literals for its matches; a repeat, a class, an
// assertion, an atomic group, an empty alternative or a literal cut at the
// 64 bytes kept makes them literals some match holds, no more.
TEST(literal_prefilter, takes_literals_for_the_matches_of_a_pattern_of_strings_alone) {
  const std::vector<std::string> of_strings = {
      "error",      "(timeout|refused|reset)", "(?:a|b)c",  "[e]rror", "err\\.or",
      "a|bc",       "(?<n>ab|cd)(ef|gh)",      "x{,3}",     "a\\tb",   "\\x41b",
      "((a)|(b))c", std::string(64, 'a'),      "\\x{212a}",  // KELVIN SIGN: k caseless
  };
  for (const std::string& pattern : of_strings) {
    EXPECT_TRUE(derive_literal_condition(pattern).literals_are_the_matches()) << pattern;
  }
  const std::vector<std::string> not_of_strings = {
      "\\berror\\b",
      "err?or",
      "error$",
      "^error",
      "(?>ab|a)c",
      "a|",
      "e.ror",
      "[ab]",
      "café",
      "\\x{e9}",
      "(a|b)*",
      "a\\d",
      "a{2}",
      "(?=a)a",
      "\\Qab\\E",
      "(?i)ab",
      "a\\Kb",
      "(a|b)(c|d)(e|f)(g|h)",
      std::string(65, 'a'),
  };
  for (const std::string& pattern : not_of_strings) {
    EXPECT_FALSE(derive_literal_condition(pattern).literals_are_the_matches()) << pattern;
  }
}

// Host bytes before their repair: ill-formed bytes and what follows a zero
// byte decide nothing the repaired text would not.
TEST(literal_prefilter, answers_for_host_bytes_as_their_repair_would) {
  const struct {
    std::string pattern;
    std::string host_text;
    literal_answer answer;
  } cases[] = {
      {"error", std::string("no \xFF match"), no},
      {"error", std::string("an \xC3rror"), no},  // a lone lead byte, then rror
      {"error",
       std::string("an \xC3"
                   "error"),
       yes},
      {"error", std::string("an \xFF\xFE error \xC3"), yes},
      {"kelvin",
       std::string("\xE2\x84"
                   "elvin"),
       no},  // a cut KELVIN SIGN
      {"kelvin",
       std::string("\xE2\x84\xAA"
                   "elvin"),
       unknown},
      {"kelvin",
       std::string("\xE2\xE2\x84\xAA"
                   "elvin"),
       unknown},
      {"^the", std::string("\xFFthe"), no},
      {"^the", std::string("th\0e", 4), no},
      // Past the zero byte the engine reads nothing: PCRE decides.
      {"error", std::string("ok\0error", 8), unknown},
      {"error", std::string("error\0ok", 8), unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_from_literals(derive_literal_condition(c.pattern), c.host_text), c.answer)
        << c.pattern << " against " << testing::PrintToString(c.host_text);
  }
}

// A reading holds its literals' bytes in at most 64 KiB: past that it
// derives nothing rather than lose track of where a literal lies.
TEST(literal_prefilter, gives_up_past_the_room_for_its_literals) {
  const std::string within(65'000, 'a');
  EXPECT_EQ(shown(derive_literal_condition(within).ascii_subject().contains_any),
            "{" + within.substr(0, 64) + "}");
  std::string beyond;
  while (beyond.size() < 40'000) beyond += "(ab|cd)(ef|gh)x";
  const literal_condition condition = derive_literal_condition(beyond);
  for (const literal_tests& tests : {condition.ascii_subject(), condition.other_subject()}) {
    EXPECT_EQ(shown(tests.contains_any), "-");
    EXPECT_EQ(shown(tests.starts_with_any), "-");
  }
  EXPECT_TRUE(may_match(condition, "nothing of it"));
}

// The condition is derived at the third match test, so that a pattern made
// for one row, or met on two rows and no more, never reads its text.
TEST(literal_prefilter, derives_at_the_third_match_test) {
  literal_prefilter prefilter;
  EXPECT_EQ(prefilter.answer("all is well"), unknown);
  for (int test = 1; test <= 2; ++test) {
    EXPECT_EQ(prefilter.count_match_test("error"), 0u);
    EXPECT_EQ(prefilter.answer("all is well"), unknown);
  }
  prefilter.count_match_test("error");
  EXPECT_EQ(prefilter.answer("all is well"), no);
  EXPECT_EQ(prefilter.answer("one error"), yes);
  prefilter.count_match_test("error");
  EXPECT_EQ(prefilter.answer("all is well"), no);
}

// What the third test gives the cache to count: the one block the literals
// are packed in (a length byte, the folded bytes and the ignored bits of
// each), where the sets for both kinds of subject, when alike, share their
// bytes; nothing for a pattern with no literal to keep.
TEST(literal_prefilter, counts_the_one_block_of_its_literals) {
  const struct {
    std::string pattern;
    std::size_t heap_bytes;
  } cases[] = {
      {"error", heap_block_bytes(11)},
      {"(token|timeout|socket)", heap_block_bytes(39)},  // not 78: one set for both kinds
      {"^(the|a)\\s", heap_block_bytes(10)},             // the prefixes are the literals
      {"caf\\x{e9}|tea", heap_block_bytes(7 + 14)},      // {tea} for ASCII, {caf,tea} beyond
      {"\\x{e9}", 0},                                    // {} for ASCII, none beyond
      {"\\d+", 0},
  };
  for (const auto& c : cases) {
    literal_prefilter prefilter;
    std::size_t counted = 0;
    for (int test = 1; test <= 4; ++test) counted += prefilter.count_match_test(c.pattern);
    EXPECT_EQ(counted, c.heap_bytes) << c.pattern;
  }
}

}  // namespace
}  // namespace regex_ext
