// The reading of pattern text: which \C PCRE takes for the single-byte
// escape, and which patterns the JIT may run. PCRE itself is the judge of
// both: its JIT refuses a pattern that holds the escape (in UTF-8 mode), and
// where the policy lets a pattern onto the JIT, the JIT must answer as the
// interpreter.
#include "reading/pattern_reader.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "engine/jit_policy.h"
#include "raw_pcre.h"
#include "reading/pattern_facts.h"

namespace regex_ext {
namespace {

// The tests compile and run patterns with the option sets the engine itself uses, so what PCRE
// says here is what it would say to the engine. One test below departs from this on purpose and
// passes PCRE_UTF8 alone.
constexpr int compile_options = engine_settings::regex_compile_options;
constexpr int exec_options = engine_settings::exec_options;

using raw_code = pcre_code_owner;
using raw_study = pcre_study_owner;
using regex_test::study_for_jit;

// The owner is empty when PCRE rejects the pattern, and callers must test it before they use
// get(). The pattern goes over as a C string, so a NUL byte in it would cut it short.
raw_code compile(const std::string& pattern) {
  return regex_test::compile_raw(pattern.c_str(), compile_options);
}

// PCRE 8.39's JIT supports every item but the single-byte escape in UTF-8
// mode, so whether it made code tells whether PCRE read one.
bool pcre_reads_single_byte_escape(const pcre* code) {
  // The study made here is a temporary that lives to the end of the full expression, long enough
  // for has_jit_code to look at it. The answer is true whenever there is no JIT code, so it means
  // something only for a pattern that compiled, on a PCRE whose JIT works.
  return !regex_test::has_jit_code(code, study_for_jit(code).get());
}

// escape_at is the byte offset of the backslash of the first \C that PCRE reads as the escape, or
// empty when it reads none. Bytes are counted, not characters: in "\xC3\xA9\\C" the two-byte
// letter puts the escape at 2.
struct escape_case {
  std::string pattern;
  std::optional<std::size_t> escape_at;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of escape_case. PrintToString escapes unprintable bytes, which keeps patterns with line ends or
// UTF-8 readable in a failure.
void PrintTo(const escape_case& c, std::ostream* out) { *out << testing::PrintToString(c.pattern); }

class single_byte_escape_test : public testing::TestWithParam<escape_case> {};

// The table entry is first held against PCRE and only then is the reader held against the entry. A
// failure of the first check points at a wrong case, a failure of the second at the reader.
TEST_P(single_byte_escape_test, is_found_wherever_pcre_reads_it_and_nowhere_else) {
  const escape_case& c = GetParam();
  const raw_code code = compile(c.pattern);
  ASSERT_TRUE(code) << "every case is a pattern that compiles";
  // PCRE can tell whether it read an escape but not where, so only the presence is judged here.
  // The exact offset rests on the table.
  EXPECT_EQ(pcre_reads_single_byte_escape(code.get()), c.escape_at.has_value())
      << "the case's own expectation disagrees with PCRE";
  EXPECT_EQ(read_pattern_facts(c.pattern).single_byte_escape_at, c.escape_at);
}

using at = std::optional<std::size_t>;
// In the tables below, at{0} is an optional that holds 0, an escape at the very first byte, and
// not an empty value. literal means that PCRE reads no single-byte escape, however much the text
// looks like one.
constexpr std::nullopt_t literal = std::nullopt;

// Backslashes pair up from the left: in \\C the second one is escaped and C is a plain letter,
// while in \\\C the pair ends at 2 and the escape begins there. In \c\\C the control escape uses
// up the backslash at 2, so the escape is at 3. With \C\C the first offset is the one reported.
INSTANTIATE_TEST_SUITE_P(
    escapes, single_byte_escape_test,
    testing::Values(escape_case{"\\C", at{0}}, escape_case{"a\\C", at{1}},
                    escape_case{"\\\\C", literal}, escape_case{"\\\\\\C", at{2}},
                    // \c takes the next character, a backslash too.
                    escape_case{"\\c\\C", literal}, escape_case{"\\c\\\\C", at{3}},
                    escape_case{"\\x{43}\\C", at{6}}, escape_case{"\\x43", literal},
                    escape_case{"\\p{L}\\C", at{5}}, escape_case{"\\g{1}(a)\\C", at{8}},
                    escape_case{"\xC3\xA9\\C", at{2}}, escape_case{"a{2}\\C", at{4}},
                    escape_case{"\\C\\C", at{0}}));

// Inside \Q a backslash escapes nothing, and only \E ends the quoting. In \Q\\E\C the backslash at
// 2 is therefore literal, \E stands at 3 and the escape at 5. A \Q without \E quotes to the end of
// the pattern, and a stray \E is skipped.
INSTANTIATE_TEST_SUITE_P(
    quoting, single_byte_escape_test,
    testing::Values(escape_case{"\\Q\\C\\E", literal}, escape_case{"\\Q\\C", literal},
                    escape_case{"\\Qab\\E\\C", at{6}}, escape_case{"\\Q\\E\\C", at{4}},
                    escape_case{"\\E\\C", at{2}}, escape_case{"\\Q\\\\E\\C", at{5}}));

// No \C inside a class counts, so these cases turn on where the class ends. A ']' that is quoted,
// escaped, taken by \c or part of a POSIX name does not close it: in [\Q]\E]\C the ']' at 3 is a
// member, the one at 6 closes, and the escape is at 7. A "[:" that no ":]" completes is just two
// members.
INSTANTIATE_TEST_SUITE_P(
    classes, single_byte_escape_test,
    testing::Values(escape_case{"[\\C]", literal}, escape_case{"[\\C]\\C", at{4}},
                    // A ']' first is a member, after '^', \E or \Q\E as well.
                    escape_case{"[]\\C]", literal}, escape_case{"[^]\\C]", literal},
                    escape_case{"[\\E]\\C]", literal}, escape_case{"[\\Q\\E]\\C]", literal},
                    escape_case{"[\\E^]\\C]", literal}, escape_case{"[\\]\\C]", literal},
                    escape_case{"[\\Q]\\E\\C]", literal}, escape_case{"[\\Q]\\E]\\C", at{7}},
                    escape_case{"[[:alpha:]\\C]", literal}, escape_case{"[[:alpha:]]\\C", at{11}},
                    escape_case{"[[:\\C]", literal}, escape_case{"[!-\\Q]\\E\\C]", literal},
                    escape_case{"[\\c]\\C]", literal}));

// A backslash does not protect the ')' of a (?# comment, so in (?#\)\C the comment ends at 4 and
// the escape is at 5. In extended mode, and with no leading newline setting, a # comment ends at
// CR, VT, FF, U+0085, U+2028 and U+2029 as well as at LF. An escaped, quoted or class-member #
// starts no comment. Other leading settings may come before the newline setting without hiding it.
INSTANTIATE_TEST_SUITE_P(
    comments, single_byte_escape_test,
    testing::Values(
        escape_case{"(?#\\C)a", literal}, escape_case{"(?#\\)\\C", at{5}},
        escape_case{"(*:\\C)a", literal}, escape_case{"(*MARK:\\C)\\C", at{10}},
        escape_case{"(?x)a#\\C", literal}, escape_case{"(?x)a#\n\\C", at{7}},
        escape_case{"(?x)#\r\\C", at{6}}, escape_case{"(?x)#\r\n\\C", at{7}},
        escape_case{"(?x)#\v\\C", at{6}}, escape_case{"(?x)#\f\\C", at{6}},
        escape_case{"(?x)#\xC2\x85\\C", at{7}}, escape_case{"(?x)#\xE2\x80\xA8\\C", at{8}},
        escape_case{"(?x)#\xE2\x80\xA9\\C", at{8}}, escape_case{"(?x)#\xC3\xA9\\C", literal},
        escape_case{"(?x)\\#\\C", at{6}}, escape_case{"(?x)[#]\\C", at{7}},
        escape_case{"(?x)\\Q#\\E\\C", at{9}}, escape_case{"(?x) \\C", at{5}},
        escape_case{"a#\\C", at{2}}, escape_case{"(?x)a* #\n+\\C", at{10}},
        escape_case{"(?x)(?#)#\\C", literal},
        // Only the newline of a leading setting ends a comment.
        escape_case{"(*CR)(?x)#\n\\C", literal}, escape_case{"(*CR)(?x)#\r\\C", at{11}},
        escape_case{"(*LF)(?x)#\r\\C", literal}, escape_case{"(*CRLF)(?x)#\n\\C", literal},
        escape_case{"(*CRLF)(?x)#\r\n\\C", at{14}}, escape_case{"(*ANYCRLF)(?x)#\v\\C", literal},
        escape_case{"(*UTF8)(*CR)(?x)#\n\\C", literal},
        escape_case{"(*LIMIT_MATCH=9)(*CR)(?x)#\n\\C", literal}));

// Where x is on, # hides the \C after it, so each case shows whether x holds at that point. In
// (?x)(a|(?-x)b|#\C) the (?-x) of the second alternative still holds in the third, so # is plain
// and the escape is at 15. In ((?x))#\C the setting ends with its group. A call such as (?1) or a
// callout such as (?C1) opens no scope and leaves x as it was.
INSTANTIATE_TEST_SUITE_P(
    option_scope, single_byte_escape_test,
    testing::Values(
        // To the end of the group, later alternatives too, or of the pattern.
        escape_case{"((?x))#\\C", at{7}}, escape_case{"(?x:a)#\\C", at{7}},
        escape_case{"(?x:a#\\C\n)", literal}, escape_case{"(?x)((?-x))#\\C", literal},
        escape_case{"(?x)(a|(?-x)b|#\\C)", at{15}}, escape_case{"(a(?x)|#\\C\n)", literal},
        escape_case{"(?x)a(?-x)#\\C", at{11}}, escape_case{"(?ix-s)#\\C", literal},
        escape_case{"(?i-x)#\\C", at{7}}, escape_case{"(?x)(?-x:#)#\\C", literal},
        escape_case{"(?x)(?<n>#\\C\n)", literal}, escape_case{"(?x)(?=#\\C\n)", literal},
        escape_case{"(?x)(?|#\\C\n)", literal}, escape_case{"(?x)(?(?=a)#\\C\n)", literal},
        escape_case{"(?x)(a)(?(1)#\\C\n)", literal}, escape_case{"(?(?=a)(?x)b)#\\C", at{14}},
        escape_case{"(?x)(a)(?1)#\\C", literal}, escape_case{"(?x)(?C1)#\\C", literal}));

// Random patterns from pieces that are hard to read, judged by PCRE.
TEST(single_byte_escape, is_found_exactly_when_pcre_reads_one_in_random_patterns) {
  // \C is listed twice, which makes it twice as likely as a piece listed once. Pieces such as a
  // lone backslash, \c or \x{ are left incomplete so that they join with whatever follows into an
  // item no single piece spells.
  const std::vector<std::string> pieces = {
      "\\C",       "\\C",          "\\",   "\\\\",  "\\c",
      "\\Q",       "\\E",          "[",    "]",     "^",
      "[:alpha:]", "[:",           "(",    ")",     "(?x)",
      "(?-x)",     "(?x:",         "(?#",  "#",     "\n",
      "\r",        "\xE2\x80\xA8", " ",    "a",     "|",
      "*",         "(*CR)",        "(?i)", "\\x{",  "}",
      "{2}",       "(?<n>",        "(?=",  "(?(1)", "-",
      "\xC3\xA9",
  };
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // turn the same generator output into different picks, since the algorithm of
  // uniform_int_distribution is not laid down by the standard.
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> count(1, 9);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  int compiled = 0;
  for (int p = 0; p < 200000; ++p) {
    std::string pattern;
    for (std::size_t n = count(random); n > 0; --n) pattern += pieces[pick(random)];
    const raw_code code = compile(pattern);
    // Many random strings are not valid patterns, and without compiled code PCRE cannot act as the
    // judge, so they are passed over.
    if (!code) continue;
    ++compiled;
    const std::optional<std::size_t> found = read_pattern_facts(pattern).single_byte_escape_at;
    ASSERT_EQ(found.has_value(), pcre_reads_single_byte_escape(code.get()))
        << testing::PrintToString(pattern);
    if (found) {
      // PCRE gives no offset to compare with, so the test at least requires that the reported
      // place spells \C. An offset beyond the end of the pattern would make substr throw.
      ASSERT_EQ(pattern.substr(*found, 2), "\\C") << testing::PrintToString(pattern);
    }
  }
  // Keeps the test from passing on nothing: if a change to the pieces or options made most
  // patterns fail to compile, the loop would skip them without a word.
  EXPECT_GT(compiled, 10000);
}

TEST(pattern_reader, gives_each_item_its_kind_and_text) {
  // The pattern packs the awkward boundaries together: a ']' that comes first in a class is a
  // member, so the class is the whole of []x]; the lazy mark after {2,} is a quantifier item of
  // its own; and \Q)\E yields a character item whose text is the bare ')' and not a group close.
  pattern_reader reader("a(?=b\\d)|[]x]{2,}?\\Q)\\E\\1");
  const std::vector<std::pair<pattern_item_kind, std::string_view>> expected = {
      {pattern_item_kind::character, "a"},          {pattern_item_kind::group_open, "(?="},
      {pattern_item_kind::character, "b"},          {pattern_item_kind::escape, "\\d"},
      {pattern_item_kind::group_close, ")"},        {pattern_item_kind::alternation, "|"},
      {pattern_item_kind::character_class, "[]x]"}, {pattern_item_kind::quantifier, "{2,}"},
      {pattern_item_kind::quantifier, "?"},         {pattern_item_kind::character, ")"},
      {pattern_item_kind::reference, "\\1"},        {pattern_item_kind::end, ""},
  };
  // EXPECT rather than ASSERT lets the walk go on after a mismatch, so one run shows how far the
  // sequence has slipped. The last entry requires the end item to have empty text.
  for (const auto& [kind, text] : expected) {
    const pattern_item item = reader.next();
    EXPECT_EQ(item.kind, kind) << text;
    EXPECT_EQ(item.text, text);
  }
}

// Skipping plain characters steps over exactly the ASCII character items
// next() gives one by one, and the items after them read as before: a
// quantifier after a skipped run is no lazy or possessive mark.
TEST(pattern_reader, skips_exactly_the_character_items_next_gives_for_plain_ascii) {
  // Each pattern puts plain runs next to something that must stop them or change their meaning:
  // quantifiers, a '{' that starts none, quoting, extended-mode spaces and comments, classes,
  // settings and non-ASCII characters. The string with UTF-8 bytes is split into pieces because a,
  // b and c are hex digits and would otherwise be read as part of the \x escape before them.
  const std::string_view patterns[] = {
      "abc",
      "a{2}bc{x",
      "a*?b+?c++d?+",
      "\\Qa b(\\E c#d",
      "(?x) a b # c\n d",
      "(?x:a b)c d#e",
      "[ab]cd]}",
      "(*CR)ab\\x41cd",
      "(?#c)ab(?i)cd",
      "\xC3\xA9"
      "ab\xE6\x9D\xB1"
      "c",
      "a\\Eb\\Q\\Ec",
      "(a|bc)*de$|^f",
      "(?x)a(?-x) b c",
  };
  // Two readers walk the same text: one uses next() alone and serves as the reference, the other
  // skips first and then calls next(). After each round both must stand at the same place.
  for (const std::string_view pattern : patterns) {
    pattern_reader whole(pattern);
    pattern_reader skipping(pattern);
    for (;;) {
      // The loop variable has to be a reference, since its address is compared below to show that
      // the run views the very bytes next() reports and not equal ones elsewhere. An empty run is
      // fine: the body does not run and the next() after it takes the item.
      for (const char& skipped : skipping.skip_plain_characters()) {
        const pattern_item character = whole.next();
        ASSERT_EQ(character.kind, pattern_item_kind::character) << pattern;
        ASSERT_EQ(character.text.size(), 1u) << pattern;
        ASSERT_EQ(character.text.data(), &skipped) << pattern;
        ASSERT_LT(static_cast<unsigned char>(character.text[0]), 0x80) << pattern;
        ASSERT_FALSE(character.quoted) << pattern;
      }
      const pattern_item expected = whole.next();
      const pattern_item item = skipping.next();
      ASSERT_EQ(item.kind, expected.kind) << pattern << " at " << expected.offset;
      ASSERT_EQ(item.offset, expected.offset) << pattern;
      ASSERT_EQ(item.text, expected.text) << pattern;
      // This catches state left over from before the skip. In a*?b+?, the b may be skipped between
      // two quantifiers, and the + after it must still be a plain repeat and not a possessive mark
      // on the earlier *?.
      ASSERT_EQ(item.quantifier, expected.quantifier) << pattern << " at " << expected.offset;
      // The kinds were just found equal, so both readers reach the end together and neither is
      // asked for an item past it.
      if (item.kind == pattern_item_kind::end) break;
    }
  }
}

// The first item of the kind in the pattern.
pattern_item first_item(std::string_view pattern, pattern_item_kind kind) {
  // The search also stops at the end item, so a kind that never occurs gives a recorded failure
  // and the end item instead of an endless loop. The item's text points into the pattern, whose
  // characters must therefore outlive the result.
  pattern_reader reader(pattern);
  pattern_item item = reader.next();
  while (item.kind != kind && item.kind != pattern_item_kind::end) item = reader.next();
  EXPECT_EQ(item.kind, kind) << pattern;
  return item;
}

// The three spellings of a named group give the same kind, and the name comes without its
// delimiters. A group with options before the colon is a kind of its own, apart from (?:.
TEST(pattern_reader, gives_each_group_its_kind) {
  const struct {
    std::string_view pattern;
    group_kind group;
    std::string_view name;
  } cases[] = {
      {"(a)", group_kind::capturing, ""},       {"(?<year>a)", group_kind::named, "year"},
      {"(?'n'a)", group_kind::named, "n"},      {"(?P<n>a)", group_kind::named, "n"},
      {"(?:a)", group_kind::non_capturing, ""}, {"(?i-s:a)", group_kind::option_group, ""},
      {"(?>a)", group_kind::atomic, ""},        {"(?|a)", group_kind::branch_reset, ""},
      {"(?=a)", group_kind::lookahead, ""},     {"(?!a)", group_kind::negative_lookahead, ""},
      {"(?<=a)", group_kind::lookbehind, ""},   {"(?<!a)", group_kind::negative_lookbehind, ""},
  };
  for (const auto& c : cases) {
    const pattern_item open = first_item(c.pattern, pattern_item_kind::group_open);
    EXPECT_EQ(open.group, c.group) << c.pattern;
    EXPECT_EQ(open.name, c.name) << c.pattern;
  }
  // The mask holds the letters that the item mentions, whether it sets or unsets them: (?i-s:
  // turns i on and s off, yet both bits are expected. It must not be read as the options in force.
  EXPECT_EQ(first_item("(?i-s:a)", pattern_item_kind::group_open).options, option_i | option_s);
  EXPECT_EQ(first_item("a(?mx)", pattern_item_kind::option_setting).options, option_m | option_x);
}

// The class follows the letter of the escape and not what it finally matches: \P{^L} is
// not_property although the caret negates once more, and \pL is kept apart from the braced form. A
// leading plain character, as in a\Kb, is no escape item and is passed over by first_item.
TEST(pattern_reader, gives_each_escape_its_class) {
  const struct {
    std::string_view pattern;
    escape_class escape;
  } cases[] = {
      {"\\d", escape_class::digit},
      {"\\D", escape_class::not_digit},
      {"\\w", escape_class::word},
      {"\\W", escape_class::not_word},
      {"\\s", escape_class::space},
      {"\\S", escape_class::not_space},
      {"\\h", escape_class::horizontal_space},
      {"\\H", escape_class::not_horizontal_space},
      {"\\v", escape_class::vertical_space},
      {"\\V", escape_class::not_vertical_space},
      {"\\N", escape_class::not_newline},
      {"\\p{Lu}", escape_class::property},
      {"\\P{^L}", escape_class::not_property},
      {"\\pL", escape_class::unbraced_property},
      {"\\X", escape_class::grapheme},
      {"\\R", escape_class::any_newline},
      {"\\C", escape_class::single_byte},
      {"a\\Kb", escape_class::match_start_reset},
      {"\\Ga", escape_class::previous_match_end},
      {"\\b", escape_class::word_boundary},
      {"\\B", escape_class::not_word_boundary},
      {"\\A", escape_class::subject_start},
      {"\\z", escape_class::subject_end},
      {"\\Z", escape_class::subject_end_or_newline},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_item(c.pattern, pattern_item_kind::escape).escape, c.escape) << c.pattern;
  }
}

// The sign of a relative call goes into the target and the number stays positive: (?-1) is before
// with 1, (?+1) is after with 1. Both (?R) and (?0) call the whole pattern. Calls spelled with \g
// have a kind of their own.
TEST(pattern_reader, tells_back_references_from_calls_and_what_a_call_calls) {
  const struct {
    std::string_view pattern;
    reference_kind reference;
    call_target target;
    unsigned number;
    std::string_view name;
  } cases[] = {
      {"(a)\\1", reference_kind::back_reference, call_target::whole_pattern, 0, ""},
      {"(a)\\g{-1}", reference_kind::back_reference, call_target::whole_pattern, 0, ""},
      {"(?<n>a)\\k<n>", reference_kind::back_reference, call_target::whole_pattern, 0, ""},
      {"(?<n>a)(?P=n)", reference_kind::back_reference, call_target::whole_pattern, 0, "n"},
      {"a(?R)?", reference_kind::call, call_target::whole_pattern, 0, ""},
      {"a(?0)?", reference_kind::call, call_target::whole_pattern, 0, ""},
      {"(a)(b)(?2)", reference_kind::call, call_target::number, 2, ""},
      {"(a)(?-1)", reference_kind::call, call_target::before, 1, ""},
      {"(?+1)(a)", reference_kind::call, call_target::after, 1, ""},
      {"(?<n>a)(?&n)", reference_kind::call, call_target::name, 0, "n"},
      {"(?<n>a)(?P>n)", reference_kind::call, call_target::name, 0, "n"},
      {"(?<n>a)\\g<n>", reference_kind::escape_call, call_target::name, 0, "n"},
      {"(a)\\g'-1'", reference_kind::escape_call, call_target::before, 1, ""},
  };
  for (const auto& c : cases) {
    const pattern_item reference = first_item(c.pattern, pattern_item_kind::reference);
    EXPECT_EQ(reference.reference, c.reference) << c.pattern;
    EXPECT_EQ(reference.name, c.name) << c.pattern;
    // For back references the target and number columns are only placeholders, so they are not
    // compared. The name is checked before this point, and it is filled for (?P=n) but expected
    // empty for \k<n>.
    if (c.reference == reference_kind::back_reference) continue;
    EXPECT_EQ(reference.target, c.target) << c.pattern;
    EXPECT_EQ(reference.group_number, c.number) << c.pattern;
  }
}

// A lazy or possessive mark is a separate item after the quantifier it changes. The helper returns
// the last quantifier item, so for a*? it gives the ? and not the *.
TEST(pattern_reader, gives_quantifiers_verbs_and_class_members_their_kind) {
  const auto last_quantifier = [](std::string_view pattern) {
    pattern_reader reader(pattern);
    // Value-initialised, so that a pattern without a quantifier returns an item with defined
    // fields rather than stray memory.
    pattern_item last{};
    for (pattern_item item = reader.next(); item.kind != pattern_item_kind::end;
         item = reader.next()) {
      if (item.kind == pattern_item_kind::quantifier) last = item;
    }
    return last;
  };
  // The least count belongs to the repeat itself and a mark carries 0: a{2}+ ends in the
  // possessive +, hence 0 and not 2, while a{3,5} gives its lower bound 3.
  const struct {
    std::string_view pattern;
    quantifier_kind quantifier;
    unsigned least;
  } quantifiers[] = {
      {"a*", quantifier_kind::repeat, 0},      {"a+", quantifier_kind::repeat, 1},
      {"a?", quantifier_kind::repeat, 0},      {"a{3,5}", quantifier_kind::repeat, 3},
      {"a{12}", quantifier_kind::repeat, 12},  {"a*?", quantifier_kind::lazy, 0},
      {"a++", quantifier_kind::possessive, 0}, {"a{2}+", quantifier_kind::possessive, 0},
      {"(a)+", quantifier_kind::repeat, 1},
  };
  for (const auto& c : quantifiers) {
    const pattern_item quantifier = last_quantifier(c.pattern);
    EXPECT_EQ(quantifier.quantifier, c.quantifier) << c.pattern;
    EXPECT_EQ(quantifier.least_repetitions, c.least) << c.pattern;
  }

  // Being first in the pattern does not make a verb a setting: (*MARK:x) leads and is still none,
  // while (*CR) and (*LIMIT_MATCH=9) are. Where two stand in a row, first_item returns the first,
  // so the second is not checked here.
  for (const auto& [pattern, setting] : {std::pair{"(*CR)a", true},
                                         {"(*UCP)(*UTF8)a", true},
                                         {"(*LIMIT_MATCH=9)a", true},
                                         {"a(*COMMIT)", false},
                                         {"(*MARK:x)a", false},
                                         {"a(*ACCEPT)", false}}) {
    EXPECT_EQ(first_item(pattern, pattern_item_kind::verb).setting, setting) << pattern;
  }

  using member_kind = class_member::kind;
  // A sole member is given only when the class has exactly one; two characters or a range give
  // none. Negation does not show in the member, so [^s] reports s. A quoted character counts as
  // character and not as escaped. Octal 163 is 64 + 48 + 3 = 115, the letter s, and \b inside a
  // class is the backspace, 8. Sets and POSIX names have no code point.
  const struct {
    std::string_view pattern;
    member_kind of;
    std::optional<char32_t> code_point;
  } classes[] = {
      {"[^s]", member_kind::character, U's'},
      {"[\xC3\xA9]", member_kind::character, 0xE9},
      {"[\\Qs\\E]", member_kind::character, U's'},
      {"[\\.]", member_kind::escaped, U'.'},
      {"[\\163]", member_kind::escaped, U's'},
      {"[\\x{17f}]", member_kind::escaped, 0x17F},
      {"[\\b]", member_kind::escaped, 8},
      {"[\\d]", member_kind::set, std::nullopt},
      {"[^\\p{L}]", member_kind::set, std::nullopt},
      {"[[:alpha:]]", member_kind::other, std::nullopt},
      {"[ab]", member_kind::none, std::nullopt},
      {"[a-z]", member_kind::none, std::nullopt},
  };
  for (const auto& c : classes) {
    const class_member member =
        first_item(c.pattern, pattern_item_kind::character_class).sole_member;
    EXPECT_EQ(member.of, c.of) << c.pattern;
    EXPECT_EQ(member.code_point, c.code_point) << c.pattern;
  }
}

// Encodes one code point for use as a subject. It expects a valid character: surrogates and values
// above 0x10FFFF are not checked for and would give bytes that are not valid UTF-8.
std::string utf8_of(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // For 0xE9 the top bits are 3 and the low six are 0x29, which gives C3 A9.
    bytes += static_cast<char>(0xC0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // For 0x1F600 the four groups of bits are 0, 0x1F, 0x18 and 0, which gives F0 9F 98 80.
    bytes += static_cast<char>(0xF0 | (code_point >> 18));
    bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return bytes;
}

// A character item's code point is the one character PCRE matches it with,
// case-sensitively; an escape the reading does not decode has none.
TEST(pattern_reader, decodes_each_character_as_pcre_matches_it) {
  // The expected values are worked out by hand and then confirmed by PCRE below. \cz upper-cases z
  // to 0x5A and flips bit 0x40, which gives 0x1A; \o{101} is 64 + 1 = 65, the letter A. A lone '{'
  // opens no quantifier and is a plain character.
  const struct {
    std::string_view pattern;
    std::optional<char32_t> code_point;
  } cases[] = {
      {"a", U'a'},
      {"\xC3\xA9", 0xE9},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\\n", U'\n'},
      {"\\t", U'\t'},
      {"\\e", 0x1B},
      {"\\a", 7},
      {"\\x41", U'A'},
      {"\\x{e9}", 0xE9},
      {"\\x{1F600}", 0x1F600},
      {"\\cA", 1},
      {"\\cz", 0x1A},
      {"\\012", U'\n'},
      {"\\o{101}", U'A'},
      {"\\.", U'.'},
      {"\\\\", U'\\'},
      {"\\\xC3\xA9", 0xE9},
      {"\\Q\xC3\xA9\\E", 0xE9},
      {"{", U'{'},
      {"\\y", std::nullopt},
      {"\\08", std::nullopt},
  };
  for (const auto& c : cases) {
    const pattern_item character = first_item(c.pattern, pattern_item_kind::character);
    EXPECT_EQ(character.code_point, c.code_point) << c.pattern;
    // With no code point there is no subject to build, so an undecoded escape is checked only for
    // having none.
    if (!c.code_point) continue;
    std::string whole = "^";
    whole.append(c.pattern).append("$");
    // PCRE_UTF8 alone, without the engine's options, keeps caseless or other matching from
    // accepting a character other than the decoded one. The anchors around the pattern tie the
    // match to the whole subject.
    const raw_code code = regex_test::compile_raw(whole.c_str(), PCRE_UTF8);
    ASSERT_TRUE(code) << whole;
    const std::string subject = utf8_of(*c.code_point);
    // PCRE wants the vector in multiples of three and returns offsets in the first two thirds.
    // Thirty leaves room for ten pairs, more than these patterns without groups can fill.
    int vector[30];
    EXPECT_GE(pcre_exec(code.get(), nullptr, subject.data(), static_cast<int>(subject.size()), 0, 0,
                        vector, 30),
              0)
        << c.pattern;
  }
  EXPECT_TRUE(first_item("\\Qab\\E", pattern_item_kind::character).quoted);
  EXPECT_FALSE(first_item("ab", pattern_item_kind::character).quoted);
}

// The facts the engine reads before it compiles: calls, study, the stack.
TEST(pattern_facts, tell_calls_and_start_up_optimisation_from_the_items) {
  // Calls imply that study is not safe, but not the other way round: back references, callouts,
  // (*MARK) and the backtracking verbs clear study_safe without being calls. Leading settings such
  // as (*UCP)(*CR) leave it set.
  const struct {
    std::string_view pattern;
    bool calls;
    bool study_safe;
  } cases[] = {
      {"abc", false, true},
      {"(*UCP)(*CR)a\\d+", false, true},
      {"(a)(?1)", true, false},
      {"(a|b(?R))", true, false},
      {"(?<n>a)(?&n)", true, false},
      {"(a)\\g<1>", true, false},
      {"(a)\\1", false, false},
      {"(?<n>a)\\k<n>", false, false},
      {"a(*COMMIT)b", false, false},
      {"a(*PRUNE)b", false, false},
      {"a(*SKIP)b", false, false},
      {"(a(*ACCEPT))?b", false, false},
      {"(*MARK:m)a", false, false},
      {"(?C1)a", false, false},
      // Not calls: an option unset, quoting, a class, comments.
      {"(?-i)abc", false, true},
      {"\\Q(?1)\\E", false, true},
      {"[(?R)]", false, true},
      {"(?#(?1))a", false, true},
      {"(?x)a # (?1)\n", false, true},
  };
  for (const auto& c : cases) {
    const pattern_facts facts = read_pattern_facts(c.pattern);
    EXPECT_EQ(facts.calls_subroutines, c.calls) << c.pattern;
    EXPECT_EQ(facts.study_safe, c.study_safe) << c.pattern;
    // A pattern with calls gets a bound of 2 MiB for compiling, any other 512 KiB. The bound for
    // the JIT's compile is 2 MiB in both cases.
    EXPECT_EQ(facts.compile_stack.bound, c.calls ? 2048u * 1024 : 512u * 1024) << c.pattern;
    EXPECT_EQ(facts.jit_compile_stack.bound, 2048u * 1024) << c.pattern;
  }
  // A base and a KiB a byte, up to the bound.
  EXPECT_EQ(read_pattern_facts("abc").compile_stack.estimate, (16u + 3) * 1024);
  // The sum for 600 bytes is 16 + 600 = 616 KiB, so here the 512 KiB bound cuts it off.
  EXPECT_EQ(read_pattern_facts(std::string(600, 'a')).compile_stack.estimate, 512u * 1024);
  // The same 616 KiB stays whole here, since the JIT's bound of 2048 KiB lies above it.
  EXPECT_EQ(read_pattern_facts(std::string(600, 'a')).jit_compile_stack.estimate,
            (16u + 600) * 1024);
}

// Nesting deeper than PCRE compiles is not followed; a \C after it counts.
TEST(pattern_reader, stops_at_nesting_deeper_than_pcre_allows) {
  // PCRE's default nesting limit is 250, so 251 is the first depth beyond it. With x on, the #
  // would normally hide the \C, but past the limit the escape is reported anyway, at 4 for (?x)
  // plus 251 parentheses plus the #, which is 256. PCRE cannot judge this case because it would
  // not compile the pattern.
  const std::string deep = std::string(251, '(') + "#\\C";
  EXPECT_EQ(read_pattern_facts("(?x)" + deep).single_byte_escape_at, at{4 + 252});
}

// A pattern that fails to compile returns false, which is what the kept_off cases expect, so the
// EXPECT is needed to make a mistyped case fail. The test of code before the && also keeps a null
// pointer from reaching for_pattern.
bool policy_allows(const std::string& pattern) {
  const raw_code code = compile(pattern);
  EXPECT_TRUE(code) << pattern;
  return code && jit_policy::for_pattern(read_pattern_facts(pattern), code.get()).allows_jit();
}

struct policy_case {
  std::string pattern;
  bool allowed;
};

void PrintTo(const policy_case& c, std::ostream* out) { *out << testing::PrintToString(c.pattern); }

class jit_policy_test : public testing::TestWithParam<policy_case> {};

TEST_P(jit_policy_test, lets_onto_the_jit_only_what_is_shown_safe) {
  EXPECT_EQ(policy_allows(GetParam().pattern), GetParam().allowed);
}

// Several cases are near neighbours of refused ones and mark where a rule stops. [^sa] has two
// members and [^\d] a set, so neither is a negated single character; (a|)b has an empty branch but
// nothing atomic or possessive; a(?=.*b) has its lookahead after a character; ab++c?+ repeats
// single characters and not groups. A (* that is quoted or in a comment is no verb.
INSTANTIATE_TEST_SUITE_P(
    common, jit_policy_test,
    testing::Values(policy_case{"needle", true}, policy_case{"\\d{3}-\\d{4}", true},
                    policy_case{"^the\\b", true}, policy_case{"(foo|bar|baz)qux", true},
                    policy_case{"[a-z]+ing\\b", true}, policy_case{"^\\s*$", true},
                    policy_case{"\\Aa.*?z\\z", true}, policy_case{"ab++c?+", true},
                    policy_case{"(?>a+)b", true}, policy_case{"(?<year>\\d{4})-", true},
                    policy_case{"[[:alpha:]]\\p{Lu}\\x{e9}", true}, policy_case{"a(?=b)", true},
                    policy_case{"(?<!x)y(?!z)", true}, policy_case{"(?i)a(?-i:B)", true},
                    policy_case{"(?s).(?x) a # b", true}, policy_case{"\\Q(*\\E", true},
                    policy_case{"(?#(*COMMIT)a", true}, policy_case{".*foo", true},
                    policy_case{"a(?=.*b)", true}, policy_case{"[^,]+,[^\\]]", true},
                    policy_case{"[^sa]\\z", true}, policy_case{"[^\\d]\\z", true},
                    policy_case{"(a|)b", true}, policy_case{"(?>a|b)c++", true}));

// For the negated classes, s has the other cases S and U+017F, and U+03C3 has its capital and its
// final form; the reader must see through \x{17f}, \163 and quoting to notice them. A leading
// (*CR) is refused along with the verbs, though it is only a setting. A refusal costs speed and
// not correctness, since the interpreter then answers.
INSTANTIATE_TEST_SUITE_P(
    kept_off, jit_policy_test,
    testing::Values(
        // Anchors in assertions: the JIT reads $ there differently.
        policy_case{"a(?!$)b", false}, policy_case{"(?!$)\\d+", false},
        policy_case{"^(?!$)", false}, policy_case{"a(?=\\z)", false},
        policy_case{"a(?=(?:b|\\Z))", false}, policy_case{"(?<=^)a", false},
        policy_case{"(?=\\b)a", false},
        // Back references, to a group around them above all.
        policy_case{"(ax|\\1?c)", false}, policy_case{"(a|\\1*)b", false},
        policy_case{"(a)\\g{1}", false}, policy_case{"(?<n>a)\\k<n>", false},
        policy_case{"(?<n>a)(?P=n)", false},
        // Conditions, verbs, callouts, match start.
        policy_case{"((?(1)b))*+", false}, policy_case{"(?(?=a)a|b)", false},
        policy_case{"a(*COMMIT)b", false}, policy_case{"(*CR)a", false},
        policy_case{"(?C1)a", false}, policy_case{"a\\Kb", false}, policy_case{"\\Ga", false},
        // A leading lookahead that begins with .*, which the interpreter
        // tries only at the start of each line.
        policy_case{"(?=.*a)[\\s\\d]a", false}, policy_case{"((?=.*?\\d)\\w)", false},
        // A negated class of one character with more than one other case.
        policy_case{"[^s]\\z", false}, policy_case{"[^\xCF\x83]", false},
        policy_case{"[^\\x{17f}]", false}, policy_case{"[^\\Qs\\E]", false},
        policy_case{"[^\\163]", false},
        // An empty branch with an atomic group or a possessive repeat.
        policy_case{"(?>(?:|)()|\\p{L})", false},
        policy_case{"(?|\\x{2029}|){0,2}+\\p{Xsp}\\s", false}, policy_case{"(a|)b++", false},
        // A possessive repeat of a group.
        policy_case{"((.)\\b|[\\w\\s]\\p{L}){2,}+", false}, policy_case{"(?:ab)++c", false},
        policy_case{"(a)*+", false},
        // Calls of groups, ahead or back, and of the whole pattern.
        policy_case{"(?1)x|(y*)A", false}, policy_case{"(?+1)(a)", false},
        policy_case{"(?&n)x|(?<n>y*)A", false}, policy_case{"(?|(a)|(b))(?1)", false},
        policy_case{"(x*a)b|(?1)", false}, policy_case{"(a|b(?1))", false},
        policy_case{"(a)(?-1)", false}, policy_case{"a(?R)?b", false},
        policy_case{"(?<n>a)(?&n)(?P>n)", false},
        // Multi-line mode: ^ after the CR of a CR LF.
        policy_case{"(?m)^\\n", false}, policy_case{"(?m:^a)", false},
        policy_case{"(?J)(?<n>a)", false}));

// The JIT keeps the position between CR and LF as a start of match where the
// interpreter skips it, unless the pattern names CR or LF.
TEST(jit_policy, leaves_subjects_with_cr_lf_to_the_interpreter_unless_the_pattern_names_cr_or_lf) {
  const raw_code plain = compile("\\sjohn");
  const jit_policy plain_policy =
      jit_policy::for_pattern(read_pattern_facts("\\sjohn"), plain.get());
  // What counts is a CR directly followed by an LF. The two apart, or in the order LF CR, do not
  // keep a subject from the JIT, as the cases after these show.
  EXPECT_FALSE(plain_policy.allows_subject("Name:\r\nJohn"));
  EXPECT_FALSE(plain_policy.allows_subject("\r\n"));
  EXPECT_TRUE(plain_policy.allows_subject("Name:\rJohn\n"));
  EXPECT_TRUE(plain_policy.allows_subject("Name:\n\rJohn\r"));
  EXPECT_TRUE(plain_policy.allows_subject(""));

  const raw_code named = compile("\\r\\njohn");
  EXPECT_TRUE(jit_policy::for_pattern(read_pattern_facts("\\r\\njohn"), named.get())
                  .allows_subject("Name:\r\nJohn"));
}

// What one engine says, as the library takes it: 1, 0, or no answer from the
// JIT (a limit, or an empty match, which sends the library to the
// interpreter).
enum class answer { no, yes, none };

// No study data is passed, so pcre_exec runs the interpreter. A result of 0 is still a match, one
// with more groups than the vector holds. An error gives none, which makes the comparison fail
// when the JIT did answer.
answer interpreter_answer(const pcre* code, const std::string& subject) {
  int vector[300];
  const int rc = pcre_exec(code, nullptr, subject.data(), static_cast<int>(subject.size()), 0,
                           exec_options, vector, 300);
  return rc >= 0 ? answer::yes : rc == PCRE_ERROR_NOMATCH ? answer::no : answer::none;
}

// pcre_jit_exec is the fast path that leaves out the checks pcre_exec makes, valid UTF-8 among
// them, so the caller must supply a valid subject and a study that holds JIT code.
answer jit_answer(const pcre* code, const pcre_extra* study, pcre_jit_stack* stack,
                  const std::string& subject) {
  int vector[300];
  const int rc = pcre_jit_exec(code, study, subject.data(), static_cast<int>(subject.size()), 0,
                               exec_options, vector, 300, stack);
  // Equal start and end offsets mean an empty match, which is reported as none and not as yes.
  if (rc >= 0) return vector[0] != vector[1] ? answer::yes : answer::none;
  return rc == PCRE_ERROR_NOMATCH ? answer::no : answer::none;
}

// Random patterns over the constructs the policy weighs, allowed or not,
// against subjects full of line ends: wherever the policy lets the JIT
// answer, it answers as the interpreter.
TEST(jit_policy, allowed_patterns_answer_on_the_jit_as_on_the_interpreter) {
  // Both parentheses are listed twice to raise the chance of balanced groups. Constructs the
  // policy refuses, such as \K, (?m) and (?1), stay in the list so that the policy itself has to
  // filter them out among the others.
  const std::vector<std::string> pieces = {
      "a",        "b",        "x",    "ab",     ".",      "\\w",         "\\W",   "\\d",
      "\\s",      "\\S",      "\\h",  "\\v",    "\\R",    "\\X",         "\\N",   "\\b",
      "\\B",      "\\A",      "\\z",  "\\Z",    "^",      "$",           "[a-c]", "[^a]",
      "[\\s\\d]", "\\p{L}",   "(",    "(",      ")",      ")",           "(?:",   "(?>",
      "(?|",      "(?=",      "(?!",  "(?<=a)", "(?<!b)", "|",           "*",     "+",
      "?",        "*?",       "++",   "{2}",    "{0,2}",  "{0}",         "\\r",   "\\n",
      "\\x{e9}",  "\xC3\xA9", "(?i)", "(?-i)",  "(?s)",   "(?x)",        "(?U)",  "(?m)",
      "\\1",      "\\K",      " ",    "#\n",    ".*",     "(?=.*a)",     "(?1)",  "(?-1)",
      "(?R)?",    "(?!.*b)",  "[^s]", "[^k]",   "[^,]",   "[^\xCF\x83]",
  };
  // Each piece is a complete character or a string of them, so however they are joined the subject
  // is valid UTF-8, as the fast path needs. \xC5\xBF is U+017F and \xCF\x82 is U+03C2, other cases
  // of the letters in [^s] and [^\xCF\x83].
  const std::vector<std::string> subject_pieces = {
      "a",  "b",        "x",        "ab",           "A",
      " ",  "\n",       "\r",       "\r\n",         "\t",
      "1",  "\xC3\xA9", "\xC3\x89", "\xE2\x80\xA8", "\xC2\x85",
      "\v", "\f",       "\xC5\xBF", "\xCF\x82",     "\xE6\x9D\xB1",
  };
  std::mt19937 random(8390);
  std::uniform_int_distribution<std::size_t> pattern_length(1, 7);
  std::uniform_int_distribution<std::size_t> subject_length(1, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_subject(0, subject_pieces.size() - 1);
  // One stack serves all the matches, which is allowed because they run one after another. It must
  // live as long as the loop that uses it.
  const pcre_jit_stack_owner stack = regex_test::library_jit_stack();
  int compared = 0;
  for (int p = 0; p < 60000; ++p) {
    std::string pattern;
    for (std::size_t n = pattern_length(random); n > 0; --n) pattern += pieces[pick(random)];
    const raw_code code = compile(pattern);
    if (!code) continue;
    const jit_policy policy = jit_policy::for_pattern(read_pattern_facts(pattern), code.get());
    if (!policy.allows_jit()) continue;
    const raw_study study = study_for_jit(code.get());
    // An allowed pattern that cannot be studied is a failure and not a skip.
    ASSERT_TRUE(study) << pattern;
    for (int s = 0; s < 20; ++s) {
      std::string subject;
      for (std::size_t n = subject_length(random); n > 0; --n) {
        subject += subject_pieces[pick_subject(random)];
      }
      if (!policy.allows_subject(subject)) continue;
      const answer jit = jit_answer(code.get(), study.get(), stack.get(), subject);
      // The library would go to the interpreter here, so there is no JIT answer to compare, and
      // the pair does not count towards the total.
      if (jit == answer::none) continue;
      ASSERT_EQ(jit, interpreter_answer(code.get(), subject))
          << "pattern " << testing::PrintToString(pattern) << " subject "
          << testing::PrintToString(subject);
      ++compared;
    }
  }
  // As in the test of random escapes, this guards against passing on nothing. A policy that
  // refused nearly everything would never disagree with the interpreter, but it would fall short
  // of this count, out of at most 60000 * 20 = 1200000 pairs.
  EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace regex_ext
