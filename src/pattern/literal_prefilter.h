// A condition every subject that a pattern matches meets, read from the
// pattern's text, which decides most match tests of literal patterns
// without running PCRE: "the subject holds one of these literals" and, for
// a pattern anchored at the subject's start, "it starts with one of these".
//
// It is judged on all-ASCII subjects only, where PCRE's caseless matching
// folds nothing but ASCII letters (and a pattern's KELVIN SIGN and LONG S
// into k and s): a subject beyond ASCII always may match. The reading is
// conservative: on anything it does not fully follow (inline options, \Q,
// look-around, back references, recursion, conditionals, verbs, callouts,
// \C \X \R \K \G, unknown escapes) it derives no condition.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pattern/literal_search.h"

namespace regex_ext {

struct literal_condition {
  // Absent: no condition of this kind. Present but empty: no all-ASCII
  // subject meets it (the pattern's literals hold a character that matches
  // nothing in ASCII in every alternative).
  std::optional<std::vector<caseless_literal>> starts_with_any;
  std::optional<std::vector<caseless_literal>> contains_any;
};

// The condition for a pattern PCRE compiled with UTF8|NEWLINE_ANY, and
// CASELESS or not: a case-sensitive match is a caseless one too.
// Throws only std::bad_alloc.
literal_condition derive_literal_condition(std::string_view pattern);

// False only when the pattern, whose condition this is, cannot match the
// subject: a well-formed UTF-8 subject all of ASCII that fails it.
bool may_match(const literal_condition& condition, std::string_view subject) noexcept;

// One pattern's condition, derived when the pattern is matched a second
// time: a pattern made for a single row (from a column) never pays for the
// reading, and one that is reused pays once.
class literal_prefilter {
 public:
  // may_match(condition of pattern, subject), the first time true; pattern
  // is the same text on every call. Throws only std::bad_alloc.
  bool may_match(std::string_view pattern, std::string_view subject);

 private:
  enum class state : unsigned char { unused, used_once, derived };
  state state_ = state::unused;
  literal_condition condition_;
};

}  // namespace regex_ext
