#include "prefilter/literal_prefilter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/heap_blocks.h"
#include "prefilter/ascii_fold.h"
#include "reading/pattern_reader.h"

namespace regex_ext {
namespace {

// Literals, which in a set of exact strings may be empty. Sets are kept to
// a handful, and literals to a length, past which they filter no better:
// more literals cost a search each, and a long pattern of literal text is
// read in time linear in its length. Both bounds let a reading hold its
// literals in place: a pattern reused for as few as two rows pays for its
// reading, which must then cost about what a match does, and an allocation
// a literal would be most of that.
constexpr std::size_t most_literals = 8;
constexpr std::size_t longest_literal = 64;

// The bits a literal's byte ignores follow from the byte itself (see
// ascii_fold.h): 0x20 for a letter, which is folded to lower case, and 0
// for anything else. A reading keeps the folded bytes only.
char ignored_bits_of(char folded) noexcept {
  return folded >= 'a' && folded <= 'z' ? '\x20' : '\0';
}

// A set of literals as a reading holds them: their folded bytes one after
// another in one string (in place for a short set), and where each ends.
class literal_set {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view at(std::size_t k) const noexcept {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }

  // Adds head followed by tail: false, holding what it held, when the set
  // is full or the literal longer than longest_literal.
  bool push_back(std::string_view head, std::string_view tail = {}) {
    if (size_ == most_literals || head.size() + tail.size() > longest_literal) return false;
    bytes_.append(head).append(tail);
    ends_[size_++] = static_cast<std::uint16_t>(bytes_.size());
    return true;
  }

  // Appends tail to the set's one literal: false, changing nothing, when it
  // would be longer than longest_literal.
  bool extend_single(std::string_view tail) {
    if (ends_[0] + tail.size() > longest_literal) return false;
    bytes_.append(tail);
    ends_[0] = static_cast<std::uint16_t>(bytes_.size());
    return true;
  }

  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  friend bool operator==(const literal_set& left, const literal_set& right) noexcept {
    return left.size_ == right.size_ && left.bytes_ == right.bytes_ &&
           std::equal(left.ends_.begin(), left.ends_.begin() + left.size_, right.ends_.begin());
  }

 private:
  std::string bytes_;
  std::array<std::uint16_t, most_literals> ends_{};
  std::uint8_t size_ = 0;
};

bool holds_empty(const literal_set& set) noexcept {
  for (std::size_t k = 0; k < set.size(); ++k) {
    if (set.at(k).empty()) return true;
  }
  return false;
}

literal_set only_empty() {
  literal_set set;
  set.push_back({});
  return set;
}

// Every string of `left` followed by every string of `right`; none when
// that is too many.
std::optional<literal_set> concatenation(const literal_set& left, const literal_set& right) {
  if (left.size() * right.size() > most_literals) return std::nullopt;
  literal_set joined;
  std::size_t bytes = 0;
  for (std::size_t h = 0; h < left.size(); ++h) {
    for (std::size_t t = 0; t < right.size(); ++t) bytes += left.at(h).size() + right.at(t).size();
  }
  joined.reserve(bytes);
  for (std::size_t h = 0; h < left.size(); ++h) {
    for (std::size_t t = 0; t < right.size(); ++t) {
      if (!joined.push_back(left.at(h), right.at(t))) return std::nullopt;
    }
  }
  return joined;
}

// Makes `left` its concatenation with `right`: false, changing nothing,
// when that is too many.
bool extend(literal_set& left, const literal_set& right) {
  if (left.size() == 1 && right.size() == 1) return left.extend_single(right.at(0));
  std::optional<literal_set> joined = concatenation(left, right);
  if (!joined) return false;
  left = std::move(*joined);
  return true;
}

std::optional<literal_set> combined(std::optional<literal_set> left,
                                    const std::optional<literal_set>& right) {
  if (!left || !right) return std::nullopt;
  for (std::size_t k = 0; k < right->size(); ++k) {
    const std::string_view literal = right->at(k);
    bool held = false;
    for (std::size_t h = 0; h < left->size() && !held; ++h) held = left->at(h) == literal;
    if (!held && !left->push_back(literal)) return std::nullopt;
  }
  return left;
}

// How well a set of required literals filters: no literal at all (nothing
// ASCII can match) best, then the longest shortest literal, then the fewest.
bool filters_better(const literal_set& candidate, const std::optional<literal_set>& held) {
  if (!held) return true;
  if (held->empty()) return false;
  if (candidate.empty()) return true;
  const auto shortest = [](const literal_set& set) {
    std::size_t length = set.at(0).size();
    for (std::size_t k = 1; k < set.size(); ++k) length = std::min(length, set.at(k).size());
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
  const char folded = static_cast<char>(fold->folded);
  literal_set set;
  set.push_back(std::string_view(&folded, 1));
  return {set, set};
}

bool holds_k_or_s(const literal_set& set) noexcept {
  for (std::size_t k = 0; k < set.size(); ++k) {
    for (const char byte : set.at(k)) {
      const ascii_fold fold{static_cast<unsigned char>(byte),
                            static_cast<unsigned char>(ignored_bits_of(byte))};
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
      if (!extend(run, *item.exact)) {
        break_run();
        run = *item.exact;
      }
      if (whole && !extend(*whole, *item.exact)) whole.reset();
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

// literal_tests as they are read.
struct literal_sets {
  std::optional<literal_set> starts_with_any;
  std::optional<literal_set> contains_any;
};

// The tests for one kind of subject, read item by item; none when the
// reading gives up.
class derivation {
 public:
  explicit derivation(subject_kind kind) : kind_(kind) {
    // Room for a few nested groups from the start, which most patterns
    // never outgrow.
    groups_.reserve(4);
    groups_.emplace_back();
  }

  // Takes the next item; false once the tests are known: at the end, or
  // where the reading gives up.
  bool take(const pattern_item& item);

  const literal_sets& tests() const noexcept { return tests_; }

 private:
  subject_kind kind_;
  std::vector<group> groups_;
  literal_sets tests_;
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

// The literals as a condition keeps them, each allocation made once.
std::optional<std::vector<caseless_literal>> kept(const std::optional<literal_set>& set) {
  if (!set) return std::nullopt;
  std::vector<caseless_literal> literals;
  literals.reserve(set->size());
  for (std::size_t k = 0; k < set->size(); ++k) {
    const std::string_view folded = set->at(k);
    std::string ignored_bits(folded.size(), '\0');
    std::transform(folded.begin(), folded.end(), ignored_bits.begin(), ignored_bits_of);
    literals.push_back({std::string(folded), std::move(ignored_bits)});
  }
  return literals;
}

literal_tests kept(const literal_sets& sets) {
  return {kept(sets.starts_with_any), kept(sets.contains_any)};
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
  const literal_sets& ascii = for_ascii.tests();
  const literal_sets& other = for_other.tests();
  literal_condition condition{kept(ascii), kept(other)};
  condition.same_literals = other.contains_any && other.contains_any == ascii.contains_any;
  condition.same_prefixes = other.starts_with_any && other.starts_with_any == ascii.starts_with_any;
  condition.literals_hold_k_or_s = other.contains_any && holds_k_or_s(*other.contains_any);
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

bool tests_anything(const literal_condition& condition) noexcept {
  const auto tests = [](const literal_tests& kind) {
    return kind.starts_with_any.has_value() || kind.contains_any.has_value();
  };
  return tests(condition.ascii_subject) || tests(condition.other_subject);
}

}  // namespace

std::size_t literal_prefilter::count_match_test(std::string_view pattern) {
  switch (state_) {
    case state::unused:
      state_ = state::used_once;
      return 0;
    case state::used_once: {
      state_ = state::derived;
      literal_condition derived = derive_literal_condition(pattern);
      if (!tests_anything(derived)) return 0;
      condition_ = std::make_unique<const literal_condition>(std::move(derived));
      return heap_block_bytes(sizeof(literal_condition)) +
             heap_bytes_of(condition_->ascii_subject) + heap_bytes_of(condition_->other_subject);
    }
    case state::derived:
      return 0;
  }
  return 0;
}

bool literal_prefilter::may_match(std::string_view text) const noexcept {
  return !condition_ || regex_ext::may_match(*condition_, text);
}

}  // namespace regex_ext
