// A condition every subject that a pattern matches meets, read from the
// pattern's text, which decides most match tests of literal patterns
// without running PCRE: "the subject holds one of these literals" and, for
// a pattern anchored at the subject's start, "it starts with one of these".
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

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "prefilter/literal_search.h"

namespace regex_ext {

// For one kind of subject. Absent: no condition of this kind. Present but
// empty: no subject of the kind meets it.
struct literal_tests {
  std::optional<std::vector<caseless_literal>> starts_with_any;
  std::optional<std::vector<caseless_literal>> contains_any;
};

struct literal_condition {
  literal_tests ascii_subject;  // for a subject all of ASCII
  // For any other; its literals may hold k and s (but no prefix does).
  literal_tests other_subject;
  // Whether both kinds have the same literals, which a search that found
  // none of them need not repeat.
  bool same_literals = false;
  // Whether both kinds have the same prefixes: none was dropped for a
  // character beyond ASCII, so the ASCII subjects' prefixes decide for any
  // subject whose first bytes are ASCII.
  bool same_prefixes = false;
  // Whether other_subject's literals hold k or s, which the subject's
  // U+212A and U+017F also match.
  bool literals_hold_k_or_s = false;
};

// The condition for a pattern PCRE compiled with UTF8|NEWLINE_ANY, and
// CASELESS or not: a case-sensitive match is a caseless one too.
// Throws only std::bad_alloc.
literal_condition derive_literal_condition(std::string_view pattern);

// False only when the pattern, whose condition this is, cannot match the
// text: well-formed UTF-8, or host bytes as engine_utf8 takes them (any
// bytes, the text ending at the first zero byte), which the repair changes
// only in ways no literal test here can tell: ASCII bytes stay, ill-formed
// bytes become U+FFFD, and U+212A or U+017F is in the repaired text only
// where it was in the host's.
bool may_match(const literal_condition& condition, std::string_view text) noexcept;

// One pattern's condition, derived at the pattern's second match test: a
// pattern made for a single row (from a column) never pays for the reading,
// and one that is reused pays once.
class literal_prefilter {
 public:
  // Counts a match test of the compiled pattern, whose text this is on
  // every call, and gives the heap bytes the test made the condition hold
  // (those of its literals, once derived; 0 on every other test). Throws
  // only std::bad_alloc.
  std::size_t count_match_test(std::string_view pattern);

  // may_match(condition, text) once the condition is derived; true before,
  // and for a condition that tests nothing.
  bool may_match(std::string_view text) const noexcept;

 private:
  enum class state : unsigned char { unused, used_once, derived };
  state state_ = state::unused;
  // On the heap from the derivation on, where it tests anything: most
  // patterns are used once and never derive one, and a cache entry keeps
  // only the pointer for them.
  std::unique_ptr<const literal_condition> condition_;
};

}  // namespace regex_ext
