#include "prefilter/literal_prefilter.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "platform/heap_blocks.h"
#include "prefilter/ascii_fold.h"
#include "reading/pattern_reader.h"

namespace regex_ext {
namespace {

// Literals, which in a set of exact strings may be empty. Sets are kept to
// a handful, and literals to a length, past which they filter no better:
// more literals cost a search each, and a long pattern of literal text is
// read in time linear in its length.
using literal_set = std::vector<caseless_literal>;
constexpr std::size_t most_literals = 8;
constexpr std::size_t longest_literal = 64;

bool holds_empty(const literal_set& set) noexcept {
  return std::any_of(set.begin(), set.end(),
                     [](const caseless_literal& literal) { return literal.folded.empty(); });
}

literal_set only_empty() { return literal_set(1); }

// Every string of `left` followed by every string of `right`; none when
// that is too many.
std::optional<literal_set> concatenation(const literal_set& left, const literal_set& right) {
  if (left.size() * right.size() > most_literals) return std::nullopt;
  literal_set joined;
  for (const caseless_literal& head : left) {
    for (const caseless_literal& tail : right) {
      if (head.folded.size() + tail.folded.size() > longest_literal) return std::nullopt;
      joined.push_back({head.folded + tail.folded, head.ignored_bits + tail.ignored_bits});
    }
  }
  return joined;
}

std::optional<literal_set> combined(std::optional<literal_set> left,
                                    const std::optional<literal_set>& right) {
  if (!left || !right) return std::nullopt;
  for (const caseless_literal& literal : *right) {
    if (std::find(left->begin(), left->end(), literal) == left->end()) left->push_back(literal);
  }
  if (left->size() > most_literals) return std::nullopt;
  return left;
}

// How well a set of required literals filters: no literal at all (nothing
// ASCII can match) best, then the longest shortest literal, then the fewest.
bool filters_better(const literal_set& candidate, const std::optional<literal_set>& held) {
  if (!held) return true;
  if (held->empty()) return false;
  if (candidate.empty()) return true;
  const auto shortest = [](const literal_set& set) {
    std::size_t length = set.front().folded.size();
    for (const caseless_literal& literal : set) length = std::min(length, literal.folded.size());
    return length;
  };
  const std::size_t candidate_shortest = shortest(candidate);
  const std::size_t held_shortest = shortest(*held);
  if (candidate_shortest != held_shortest) return candidate_shortest > held_shortest;
  return candidate.size() < held->size();
}

// What is known of one item of a pattern, or of a group: the strings it
// matches, when they are few and all known, and literals of which every
// match of it holds one.
struct piece {
  std::optional<literal_set> exact;
  std::optional<literal_set> required;
  bool zero_width = false;
  bool start_anchor = false;
};

piece nothing_known() { return {}; }
piece assertion() { return {only_empty(), std::nullopt, true, false}; }

// The subjects a derivation is for.
enum class subject_kind { ascii, other };

piece character_piece(char32_t code_point, subject_kind kind) {
  const std::optional<ascii_fold> fold = caseless_ascii_fold(code_point);
  if (!fold) {
    // Beyond ASCII, the character matches its case partners, which this
    // reading does not spell; in ASCII it matches nothing.
    if (kind == subject_kind::other) return nothing_known();
    return {literal_set{}, literal_set{}};
  }
  const caseless_literal literal{std::string(1, static_cast<char>(fold->folded)),
                                 std::string(1, static_cast<char>(fold->ignored_bit))};
  return {literal_set{literal}, literal_set{literal}};
}

bool holds_k_or_s(const literal_set& set) noexcept {
  for (const caseless_literal& literal : set) {
    for (std::size_t k = 0; k < literal.folded.size(); ++k) {
      const ascii_fold fold{static_cast<unsigned char>(literal.folded[k]),
                            static_cast<unsigned char>(literal.ignored_bits[k])};
      if (matches_beyond_ascii(fold)) return true;
    }
  }
  return false;
}

// One alternative of a group, item after item.
struct sequence {
  literal_set run = only_empty();                   // exact strings since the last break
  std::optional<literal_set> whole = only_empty();  // exact strings of all of it
  std::optional<literal_set> best;                  // the best required literals so far
  std::optional<literal_set> first_run;             // the run up to the first break
  std::optional<piece> pending;                     // the latest item, which a quantifier
                                                    // may follow
  bool starts_anchored = false;
  bool empty_so_far = true;
  bool after_quantifier = false;
  bool after_modifier = false;

  void consider(const literal_set& candidate) {
    if (!holds_empty(candidate) && filters_better(candidate, best)) best = candidate;
  }
  void break_run() {
    consider(run);
    if (!first_run) first_run = run;
    run = only_empty();
  }
  void append(const piece& item) {
    if (empty_so_far) starts_anchored = item.start_anchor;
    empty_so_far = false;
    if (item.exact) {
      if (auto longer = concatenation(run, *item.exact)) {
        run = std::move(*longer);
      } else {
        break_run();
        run = *item.exact;
      }
      whole = whole ? concatenation(*whole, *item.exact) : std::nullopt;
    } else {
      break_run();
      whole.reset();
      if (item.required) consider(*item.required);
    }
  }
  void flush() {
    if (pending) append(*pending);
    pending.reset();
  }
  piece finish() {
    flush();
    break_run();
    return {whole, best};
  }
};

// A group being read: its alternatives so far and the one being read.
struct group {
  sequence current;
  std::optional<literal_set> exact = literal_set{};
  std::optional<literal_set> required = literal_set{};
  std::size_t alternatives = 0;

  void end_alternative() {
    const piece alternative = current.finish();
    exact = combined(std::move(exact), alternative.exact);
    required = combined(std::move(required), alternative.required);
    ++alternatives;
  }
};

piece repeated(const piece& item, std::size_t least) {
  if (least == 0) return nothing_known();
  piece result;
  if (item.required) result.required = item.required;
  if (item.exact && !holds_empty(*item.exact) && filters_better(*item.exact, result.required)) {
    result.required = item.exact;
  }
  return result;
}

// What a backslash item that is not one character stands for; none for
// those this reading leaves alone (\X, \R, \C, \K, \G, and a one-letter
// property name, which the reader gives as a character of its own).
std::optional<piece> escape_piece(escape_class escape) {
  if (matches_one_of_a_set(escape)) return nothing_known();
  if (!asserts_position(escape)) return std::nullopt;
  piece position = assertion();
  position.start_anchor = escape == escape_class::subject_start;
  return position;
}

// A class of one character, as written ([.] [k] [é]), is that character.
piece class_piece(const pattern_item& item, subject_kind kind) {
  const class_member& member = item.sole_member;
  if (!item.negated_class && member.of == class_member::kind::character && member.code_point) {
    return character_piece(*member.code_point, kind);
  }
  return nothing_known();
}

// The groups that match what their contents match: capturing, named,
// non-capturing and atomic ones.
bool plain_group(group_kind group) noexcept {
  switch (group) {
    case group_kind::capturing:
    case group_kind::named:
    case group_kind::non_capturing:
    case group_kind::atomic:
      return true;
    case group_kind::option_group:
    case group_kind::branch_reset:
    case group_kind::lookahead:
    case group_kind::negative_lookahead:
    case group_kind::lookbehind:
    case group_kind::negative_lookbehind:
    case group_kind::condition:
      return false;
  }
  return false;
}

// The tests for one kind of subject, read item by item; none when the
// reading gives up.
class derivation {
 public:
  explicit derivation(subject_kind kind) : kind_(kind) {}

  // Takes the next item; false once the tests are known: at the end, or
  // where the reading gives up.
  bool take(const pattern_item& item);

  literal_tests& tests() noexcept { return tests_; }

 private:
  subject_kind kind_;
  std::vector<group> groups_ = std::vector<group>(1);
  literal_tests tests_;
};

bool derivation::take(const pattern_item& item) {
  sequence& current = groups_.back().current;
  if (item.kind == pattern_item_kind::quantifier) {
    if (current.after_quantifier) {
      // A lazy or possessive mark, once; anything else is left alone.
      if (current.after_modifier || item.quantifier == quantifier_kind::repeat) return false;
      current.after_modifier = true;
      return true;
    }
    if (!current.pending || current.pending->zero_width) return false;
    current.pending = repeated(*current.pending, item.least_repetitions);
    current.after_quantifier = true;
    return true;
  }
  current.after_quantifier = false;
  current.after_modifier = false;
  current.flush();
  switch (item.kind) {
    case pattern_item_kind::character:
      if (!item.code_point || item.quoted) return false;
      current.pending = character_piece(*item.code_point, kind_);
      break;
    case pattern_item_kind::any_character:
      current.pending = nothing_known();
      break;
    case pattern_item_kind::character_class:
      current.pending = class_piece(item, kind_);
      break;
    case pattern_item_kind::escape: {
      auto escape = escape_piece(item.escape);
      if (!escape) return false;
      current.pending = std::move(escape);
      break;
    }
    case pattern_item_kind::start_of_line: {
      piece anchor = assertion();
      anchor.start_anchor = true;
      current.pending = anchor;
      break;
    }
    case pattern_item_kind::end_of_line:
      current.pending = assertion();
      break;
    case pattern_item_kind::alternation:
      groups_.back().end_alternative();
      groups_.back().current = sequence{};
      break;
    case pattern_item_kind::group_open:
      if (!plain_group(item.group)) return false;
      groups_.emplace_back();
      break;
    case pattern_item_kind::group_close: {
      if (groups_.size() < 2) return false;
      groups_.back().end_alternative();
      piece whole{std::move(groups_.back().exact), std::move(groups_.back().required)};
      groups_.pop_back();
      groups_.back().current.pending = std::move(whole);
      break;
    }
    case pattern_item_kind::end: {
      if (groups_.size() != 1) return false;
      group& top = groups_.front();
      const bool anchored = top.alternatives == 0 && top.current.starts_anchored;
      top.end_alternative();
      // Beyond ASCII, a prefix decides only where no character of it
      // matches anything there.
      if (anchored && top.current.first_run && !holds_empty(*top.current.first_run) &&
          (kind_ == subject_kind::ascii || !holds_k_or_s(*top.current.first_run))) {
        tests_.starts_with_any = std::move(top.current.first_run);
      }
      tests_.contains_any = std::move(top.required);
      return false;
    }
    case pattern_item_kind::quantifier:  // taken above
    case pattern_item_kind::reference:
    case pattern_item_kind::condition_open:
    case pattern_item_kind::option_setting:
    case pattern_item_kind::callout:
    case pattern_item_kind::verb:
    case pattern_item_kind::unreadable:
      return false;
  }
  return true;
}

// The two characters beyond ASCII that match ASCII letters: KELVIN SIGN
// and LONG S, for k and s. Made at load, like every constant of the library
// that needs code to make: a function's static would need a guard at first
// use, which a fork() while another thread is inside it leaves taken in the
// child for good.
const caseless_literal ascii_letter_partners[] = {{"\xE2\x84\xAA", std::string(3, '\0')},
                                                  {"\xC5\xBF", std::string(2, '\0')}};

// Whether no prefix of the pattern's can stand at the subject's start.
bool prefix_rules_out(const literal_condition& condition, std::string_view subject) noexcept {
  const auto& ascii = condition.ascii_subject.starts_with_any;
  if (ascii && !ascii->empty()) {
    bool beyond_ascii = false;
    for (const caseless_literal& prefix : *ascii) {
      const search_result found = starts_with(subject, prefix);
      if (found == search_result::found) return false;
      beyond_ascii = beyond_ascii || found == search_result::not_ascii;
    }
    // The prefixes for ASCII subjects lack the alternatives dropped for a
    // character beyond ASCII, which a subject beyond ASCII may match later
    // on: they decide only for a subject all of ASCII.
    if (!beyond_ascii &&
        (condition.same_prefixes || find_any(subject, {}) == search_result::absent)) {
      return true;
    }
  }
  // A byte beyond ASCII came where a prefix was read, and no prefix for
  // such subjects holds a character that matches one.
  const auto& other = condition.other_subject.starts_with_any;
  if (!other) return false;
  for (const caseless_literal& prefix : *other) {
    if (starts_with(subject, prefix) == search_result::found) return false;
  }
  return true;
}

// Whether the subject holds none of the literals one of which every match
// holds.
bool literals_rule_out(const literal_condition& condition, std::string_view subject) noexcept {
  const auto& ascii = condition.ascii_subject.contains_any;
  if (ascii) {
    const search_result found = find_any(subject, *ascii);
    if (found == search_result::found) return false;
    if (found == search_result::absent) return true;
  }
  const auto& other = condition.other_subject.contains_any;
  if (!other) return false;
  if ((!ascii || !condition.same_literals) && find_any(subject, *other) == search_result::found) {
    return false;
  }
  if (condition.literals_hold_k_or_s) {
    if (find_any(subject, ascii_letter_partners) == search_result::found) return false;
  }
  return true;
}

}  // namespace

literal_condition derive_literal_condition(std::string_view pattern) {
  // Both kinds from one reading of the items.
  derivation for_ascii(subject_kind::ascii);
  derivation for_other(subject_kind::other);
  pattern_reader reader(pattern);
  for (bool ascii_reads = true, other_reads = true; ascii_reads || other_reads;) {
    const pattern_item item = reader.next();
    ascii_reads = ascii_reads && for_ascii.take(item);
    other_reads = other_reads && for_other.take(item);
  }
  literal_condition condition{std::move(for_ascii.tests()), std::move(for_other.tests())};
  const auto& other = condition.other_subject.contains_any;
  condition.same_literals = other && other == condition.ascii_subject.contains_any;
  const auto& other_prefixes = condition.other_subject.starts_with_any;
  condition.same_prefixes =
      other_prefixes && other_prefixes == condition.ascii_subject.starts_with_any;
  condition.literals_hold_k_or_s = other && holds_k_or_s(*other);
  return condition;
}

bool may_match(const literal_condition& condition, std::string_view text) noexcept {
  return !prefix_rules_out(condition, text) && !literals_rule_out(condition, text);
}

namespace {

using regex_ext::heap_bytes_of;

std::size_t heap_bytes_of(const std::optional<std::vector<caseless_literal>>& literals) noexcept {
  if (!literals || literals->capacity() == 0) return 0;
  std::size_t bytes = heap_block_bytes(literals->capacity() * sizeof(caseless_literal));
  for (const caseless_literal& literal : *literals) {
    bytes += heap_bytes_of(literal.folded) + heap_bytes_of(literal.ignored_bits);
  }
  return bytes;
}

std::size_t heap_bytes_of(const literal_tests& tests) noexcept {
  return heap_bytes_of(tests.starts_with_any) + heap_bytes_of(tests.contains_any);
}

}  // namespace

std::size_t literal_prefilter::count_match_test(std::string_view pattern) {
  switch (state_) {
    case state::unused:
      state_ = state::used_once;
      return 0;
    case state::used_once:
      condition_ = derive_literal_condition(pattern);
      state_ = state::derived;
      return heap_bytes_of(condition_.ascii_subject) + heap_bytes_of(condition_.other_subject);
    case state::derived:
      return 0;
  }
  return 0;
}

bool literal_prefilter::may_match(std::string_view text) const noexcept {
  return state_ != state::derived || regex_ext::may_match(condition_, text);
}

}  // namespace regex_ext
