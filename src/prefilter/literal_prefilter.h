// A condition every subject that a pattern matches meets, read from the
// pattern's text, which decides most match tests of literal patterns
// without running PCRE: "the subject holds one of these literals", for a
// pattern whose every match holds literals in two places (a rule such as
// \bfailed\b.*\btimeout\b) "and one of those", and, for a pattern anchored
// at the subject's start, "it starts with one of these".
//
// PCRE's caseless UTF-8 matching folds an ASCII subject's letters only
// within ASCII (a pattern's KELVIN SIGN and LONG S fold into k and s), so a
// pattern's literals go as they are, and a literal character that matches
// nothing in ASCII rules out its alternative. A subject beyond ASCII gets a
// condition of its own: literals of ASCII characters other than k and s
// only (which match nothing beyond ASCII), or with k and s where the subject
// holds neither U+212A nor U+017F.
//
// The reading is conservative: on anything it does not fully follow (inline
// options, \Q, look-around, back references, recursion, conditionals,
// verbs, callouts, \C \X \R \K \G, unknown escapes) it derives no condition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "prefilter/literal_search.h"

namespace regex_ext {

// For one kind of subject. Absent: no condition of this kind. Present but
// empty: no subject of the kind meets it. Views of the condition's block.
struct literal_tests {
  std::optional<packed_literals> starts_with_any;
  std::optional<packed_literals> contains_any;
  // Literals that every match holds besides one of contains_any's, read
  // from another part of the pattern; only beside contains_any.
  std::optional<packed_literals> also_contains_any;
};

// Six sets of literals (for each kind of subject, the prefixes and two sets
// of literals) kept in one heap block, packed one after another, with their
// places inline: a row that reads a set loads its place and then the block,
// whatever the number of literals. A set equal to one before it shares its
// bytes; a condition with no literal holds no block.
class literal_condition {
 public:
  literal_condition() noexcept = default;

  literal_tests ascii_subject() const noexcept {
    return {set(ascii_prefixes), set(ascii_literals), set(ascii_more_literals)};
  }
  // For any other; its literals may hold k and s (but no prefix does).
  literal_tests other_subject() const noexcept {
    return {set(other_prefixes), set(other_literals), set(other_more_literals)};
  }
  // Whether both kinds have the same literals (contains_any, or with more,
  // also_contains_any), which a search that found none of them need not
  // repeat.
  bool same_literals(bool more = false) const noexcept {
    return (flags_ & (more ? same_more_literals_flag : same_literals_flag)) != 0;
  }
  // Whether either kind has also_contains_any.
  bool has_more_literals() const noexcept { return (flags_ & more_places_flag) != 0; }
  // Whether both kinds have the same prefixes: none was dropped for a
  // character beyond ASCII, so the ASCII subjects' prefixes decide for any
  // subject whose first bytes are ASCII.
  bool same_prefixes() const noexcept { return (flags_ & same_prefixes_flag) != 0; }
  // Whether other_subject's literals (contains_any, or with more,
  // also_contains_any) hold k or s, which the subject's U+212A and U+017F
  // also match.
  bool literals_hold_k_or_s(bool more = false) const noexcept {
    return (flags_ & (more ? more_k_or_s_flag : k_or_s_flag)) != 0;
  }
  // Whether contains_any's literals, the same for both kinds, are the very
  // strings the pattern compiled caseless matches: a pattern of ASCII
  // characters, alternations and groups that capture or only group (error,
  // (timeout|refused|reset)), which matches every text that spells one.
  bool literals_are_the_matches() const noexcept {
    return (flags_ & literals_are_the_matches_flag) != 0;
  }

  // What the block takes on the heap.
  std::size_t heap_bytes() const noexcept;

 private:
  friend struct literal_condition_writer;

  enum set_index : unsigned char {
    ascii_prefixes,
    ascii_literals,
    other_prefixes,
    other_literals,
    ascii_more_literals,
    other_more_literals
  };
  static constexpr int sets = 6;
  // The places of the first four inline; those of the last two, which most
  // conditions lack, at the block's start where a condition has either.
  static constexpr int inline_sets = 4;
  static constexpr std::size_t place_bytes = 3;  // where it begins (16 bits), its count
  static constexpr std::size_t more_places_bytes = (sets - inline_sets) * place_bytes;
  static constexpr std::uint8_t absent = UINT8_MAX;
  static constexpr std::uint8_t same_literals_flag = 1;
  static constexpr std::uint8_t same_prefixes_flag = 2;
  static constexpr std::uint8_t k_or_s_flag = 4;
  static constexpr std::uint8_t same_more_literals_flag = 8;
  static constexpr std::uint8_t more_k_or_s_flag = 16;
  static constexpr std::uint8_t more_places_flag = 32;
  static constexpr std::uint8_t literals_are_the_matches_flag = 64;

  std::optional<packed_literals> set(set_index index) const noexcept {
    if (index < inline_sets) {
      if (counts_[index] == absent) return std::nullopt;
      return packed_literals(block_.get() + begins_[index], counts_[index]);
    }
    if ((flags_ & more_places_flag) == 0) return std::nullopt;
    const char* const place = block_.get() + (index - inline_sets) * place_bytes;
    const auto count = static_cast<std::uint8_t>(place[2]);
    if (count == absent) return std::nullopt;
    std::uint16_t begin = 0;
    std::memcpy(&begin, place, sizeof begin);
    return packed_literals(block_.get() + begin, count);
  }

  std::unique_ptr<char[]> block_;
  std::array<std::uint16_t, inline_sets> begins_{};
  std::array<std::uint8_t, inline_sets> counts_{absent, absent, absent, absent};
  std::uint8_t flags_ = 0;
};

// The condition for a pattern PCRE compiled with UTF8|NEWLINE_ANY, and
// CASELESS or not: a case-sensitive match is a caseless one too.
// Throws only std::bad_alloc.
literal_condition derive_literal_condition(std::string_view pattern);

// The same condition for a pattern certain to compile (compile_verdict.h),
// derived in the one reading that gives the verdict; none for any other
// pattern, whose reading stops at the first item that is not certain.
// Throws only std::bad_alloc.
std::optional<literal_condition> derive_condition_if_certain(std::string_view pattern);

// What the condition tells of a text before the engine: no_match where the
// pattern, whose condition this is, cannot match it; match where the
// pattern, compiled caseless, certainly matches it (its literals are its
// matches, and the text spells one before any zero byte), which a pattern
// compiled otherwise takes for unknown; unknown else. The text is
// well-formed UTF-8, or host bytes as engine_utf8 takes them (any bytes, the
// text ending at the first zero byte), which the repair changes only in
// ways no literal test here can tell: ASCII bytes stay, ill-formed bytes
// become U+FFFD, and U+212A or U+017F is in the repaired text only where it
// was in the host's.
enum class literal_answer : unsigned char { no_match, match, unknown };
literal_answer answer_from_literals(const literal_condition& condition,
                                    std::string_view text) noexcept;

// False only where the pattern cannot match the text.
inline bool may_match(const literal_condition& condition, std::string_view text) noexcept {
  return answer_from_literals(condition, text) != literal_answer::no_match;
}

// One pattern's condition, derived at the pattern's third match test: a
// pattern made for a single row (from a column), or met on two rows in a
// row and then no more, never pays for the reading, and one that is reused
// pays once.
class literal_prefilter {
 public:
  // Counts a match test of the compiled pattern, whose text this is on
  // every call, and gives the heap bytes the test made the condition hold
  // (those of its literals, once derived; 0 on every other test). Throws
  // only std::bad_alloc.
  std::size_t count_match_test(std::string_view pattern);

  // Takes the pattern's condition, read already before the pattern was
  // compiled, in place of the reading at the third test: it serves from the
  // first test, or from the second where it let the first test's subject
  // through already. Gives the heap bytes it holds. Only before any test.
  std::size_t take_read_condition(literal_condition condition,
                                  bool first_subject_let_through) noexcept;

  // answer_from_literals(condition, text) once the condition is derived;
  // unknown before.
  literal_answer answer(std::string_view text) const noexcept;

 private:
  static constexpr unsigned char deriving_test = 3;
  // A condition given before the first test, serving from the second.
  static constexpr unsigned char given_for_next_test = deriving_test + 1;

  // The count goes in the condition's tail padding where the compiler
  // allows it: 24 bytes in all rather than 32.
  [[no_unique_address]] literal_condition condition_;
  // Counted up to deriving_test, from which the condition serves; or
  // given_for_next_test.
  unsigned char tests_ = 0;
};

}  // namespace regex_ext
