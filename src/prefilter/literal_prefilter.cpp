#include "prefilter/literal_prefilter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/heap_blocks.h"
#include "prefilter/ascii_fold.h"
#include "reading/compile_verdict.h"
#include "reading/pattern_reader.h"

namespace regex_ext {
namespace {

// Literals, which in a set of exact strings may be empty. Sets are kept to
// a handful, and literals to a length, past which they filter no better:
// more literals cost a search each, and a long pattern of literal text is
// read in time linear in its length.
constexpr std::size_t most_literals = 8;
constexpr std::size_t longest_literal = 64;

// The bits a literal's byte ignores follow from the byte itself (see
// ascii_fold.h): 0x20 for a letter, which is folded to lower case, and 0
// for anything else. A reading keeps the folded bytes only.
char ignored_bits_of(char folded) noexcept {
  return folded >= 'a' && folded <= 'z' ? '\x20' : '\0';
}

// A literal as a reading holds it: a place in the reading's bytes.
struct literal {
  std::uint16_t begin = 0;
  std::uint16_t length = 0;
};

// A set of literals: plain values, copied as such, all of whose bytes are
// in the reading's literal_bytes.
class literal_set {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  literal operator[](std::size_t k) const noexcept { return literals_[k]; }
  literal& front() noexcept { return literals_[0]; }
  const literal* begin() const noexcept { return literals_.data(); }
  const literal* end() const noexcept { return literals_.data() + size_; }

  // False, holding what it held, when the set is full.
  bool push_back(literal added) noexcept {
    if (size_ == most_literals) return false;
    literals_[size_++] = added;
    return true;
  }

 private:
  std::array<literal, most_literals> literals_{};
  std::uint8_t size_ = 0;
};

// The bytes of every literal one reading makes, only ever appended to: a
// literal that grows by the bytes right after it (a run of characters, and
// the whole alternative the run is part of) grows in place, and sets share
// the bytes of their literals. Places are 16 bits: a reading that would
// hold more bytes (which only a pattern of tens of KiB of literals, or of
// many small alternations one after another, needs) stops making literals
// and derives no condition.
class literal_bytes {
 public:
  explicit literal_bytes(std::size_t pattern_size) {
    reserve(std::min(pattern_size, most_bytes) + 16);
  }
  literal_bytes(const literal_bytes&) = delete;
  literal_bytes& operator=(const literal_bytes&) = delete;

  std::string_view view(literal held) const noexcept { return {data_ + held.begin, held.length}; }
  bool overflowed() const noexcept { return overflowed_; }

  // A literal of one byte, placed after all the others; out of room, any
  // literal (the reading is discarded at its end).
  literal one(char byte) {
    if (!room_for(1)) return {};
    reserve(size_ + 1);
    data_[size_++] = byte;
    return {static_cast<std::uint16_t>(size_ - 1), 1};
  }

  // The literal of a run of plain ASCII characters, folded, placed after all
  // the others as one() would place them one by one.
  literal folded_run(std::string_view plain) {
    if (!room_for(plain.size())) return {};
    reserve(size_ + plain.size());
    const literal placed{static_cast<std::uint16_t>(size_),
                         static_cast<std::uint16_t>(plain.size())};
    for (const char byte : plain) {
      data_[size_++] =
          static_cast<char>(caseless_ascii_fold(static_cast<unsigned char>(byte))->folded);
    }
    return placed;
  }

  // Makes `head` itself followed by `tail`: false, changing nothing, when
  // that is longer than longest_literal (or past the room the bytes have).
  bool join(literal& head, literal tail) {
    if (tail.length == 0) return true;
    if (head.length == 0) {
      head = tail;
      return true;
    }
    const std::size_t length = std::size_t{head.length} + tail.length;
    if (length > longest_literal) return false;
    const std::size_t head_end = std::size_t{head.begin} + head.length;
    if (head_end != tail.begin) {
      const bool head_last = head_end == size_;
      if (!room_for(head_last ? tail.length : length)) return false;
      if (!head_last) {
        const std::size_t begin = size_;
        copy_to_end(head);
        head.begin = static_cast<std::uint16_t>(begin);
      }
      copy_to_end(tail);
    }
    head.length = static_cast<std::uint16_t>(length);
    return true;
  }

 private:
  static constexpr std::size_t most_bytes = UINT16_MAX;
  // The bytes of most patterns' readings, which then need no heap.
  static constexpr std::size_t inline_bytes = 256;

  bool room_for(std::size_t added) noexcept {
    overflowed_ = overflowed_ || size_ + added > most_bytes;
    return !overflowed_;
  }
  void reserve(std::size_t size) {
    if (size <= capacity_) return;
    const std::size_t capacity = std::max(size, 2 * capacity_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(grown.get(), data_, size_);
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = capacity;
  }
  void copy_to_end(literal held) {
    reserve(size_ + held.length);
    std::memcpy(data_ + size_, data_ + held.begin, held.length);
    size_ += held.length;
  }

  std::array<char, inline_bytes> inline_;  // written only up to size_
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_.data();
  std::size_t size_ = 0;
  std::size_t capacity_ = inline_bytes;
  bool overflowed_ = false;
};

bool holds_empty(const literal_set& set) noexcept {
  return std::any_of(set.begin(), set.end(), [](literal held) { return held.length == 0; });
}

literal_set only_empty() noexcept {
  literal_set set;
  set.push_back({});
  return set;
}

bool same_literals(const literal_bytes& bytes, const literal_set& left,
                   const literal_set& right) noexcept {
  if (left.size() != right.size()) return false;
  for (std::size_t k = 0; k < left.size(); ++k) {
    if (bytes.view(left[k]) != bytes.view(right[k])) return false;
  }
  return true;
}

// Makes `left` every string of its own followed by every string of
// `right`: false, changing nothing, when that is too many. A single
// literal grows in place, most often by the bytes right after it.
bool extend(literal_bytes& bytes, literal_set& left, const literal_set& right) {
  if (left.size() == 1 && right.size() == 1) return bytes.join(left.front(), right[0]);
  if (left.size() * right.size() > most_literals) return false;
  literal_set joined;
  for (const literal head : left) {
    for (const literal tail : right) {
      literal both = head;
      if (!bytes.join(both, tail)) return false;
      joined.push_back(both);
    }
  }
  left = joined;
  return true;
}

literal_set only(literal member) noexcept {
  literal_set set;
  set.push_back(member);
  return set;
}

// Whether every string of the set, so many bytes longer, stays within
// longest_literal.
bool grows_within_bounds(const literal_set& set, std::size_t added) noexcept {
  return std::all_of(set.begin(), set.end(), [&](literal member) {
    return std::size_t{member.length} + added <= longest_literal;
  });
}

// extend(bytes, left, only(character)), without making the set of one.
bool extend_by(literal_bytes& bytes, literal_set& left, literal character) {
  if (left.size() == 1) return bytes.join(left.front(), character);
  return extend(bytes, left, only(character));
}

// Adds right's literals to left's, once each: none when that is too many.
void combine(const literal_bytes& bytes, std::optional<literal_set>& left,
             const std::optional<literal_set>& right) noexcept {
  if (!left) return;
  if (!right) {
    left.reset();
    return;
  }
  for (const literal added : *right) {
    const std::string_view text = bytes.view(added);
    const bool held = std::any_of(left->begin(), left->end(),
                                  [&](literal kept) { return bytes.view(kept) == text; });
    if (!held && !left->push_back(added)) {
      left.reset();
      return;
    }
  }
}

// How well a set of required literals filters: no literal at all (nothing
// ASCII can match) best, then the longest shortest literal, then the fewest.
bool filters_better(const literal_set& candidate, const std::optional<literal_set>& held) noexcept {
  if (!held) return true;
  if (held->empty()) return false;
  if (candidate.empty()) return true;
  const auto shortest = [](const literal_set& set) {
    std::size_t length = longest_literal;
    for (const literal member : set) length = std::min<std::size_t>(length, member.length);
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

// Pieces are made where they stay, field by field: one made aside and
// copied in is loaded in wide words right after its narrow fields were
// stored, which stalls the copy.
void make_nothing_known(std::optional<piece>& into) noexcept { into.emplace(); }
void make_assertion(std::optional<piece>& into, bool start_anchor) noexcept {
  piece& made = into.emplace();
  made.exact.emplace().push_back({});
  made.zero_width = true;
  made.start_anchor = start_anchor;
}

// The subjects a derivation is for.
enum class subject_kind { ascii, other };

// A character item as the reading meets it, read once for both kinds of
// subject: whether the item is one, and whether it matches ASCII, with its
// folded byte placed in the reading's bytes.
struct character_reading {
  // First, and written whole: read just after, it is loaded whole too.
  literal folded;
  bool is_character = false;
  bool matches_ascii = false;
};

// The character an item stands for: a character as written or escaped, or
// a class of one character as written ([.] [k] [é]); past the last code
// point for any other item. Read field by field, as the reader wrote them.
constexpr char32_t no_character = 0x110000;

char32_t character_of(const pattern_item& item) noexcept {
  if (item.kind == pattern_item_kind::character) {
    if (!item.quoted && item.code_point.has_value()) return *item.code_point;
  } else if (item.kind == pattern_item_kind::character_class && !item.negated_class &&
             item.sole_member.of == class_member::kind::character &&
             item.sole_member.code_point.has_value()) {
    return *item.sole_member.code_point;
  }
  return no_character;
}

character_reading read_character(const pattern_item& item, literal_bytes& bytes) {
  const char32_t code_point = character_of(item);
  if (code_point == no_character) return {};
  const std::optional<ascii_fold> fold = caseless_ascii_fold(code_point);
  if (!fold) return {{}, true, false};
  return {bytes.one(static_cast<char>(fold->folded)), true, true};
}

// A character that matches nothing in ASCII. Beyond ASCII, it matches its
// case partners, which this reading does not spell.
void make_character_beyond_ascii(std::optional<piece>& into, subject_kind kind) noexcept {
  piece& made = into.emplace();
  if (kind == subject_kind::other) return;
  made.exact.emplace();
  made.required.emplace();
}

bool holds_k_or_s(const literal_bytes& bytes, const literal_set& set) noexcept {
  for (const literal member : set) {
    for (const char byte : bytes.view(member)) {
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
  // The best of the others, unlike best: every match holds one of these too.
  std::optional<literal_set> second;
  std::optional<literal_set> first_run;  // the run up to the first break
  // The latest item, which a quantifier may follow: a character that
  // matches ASCII, which needs no piece, or any other item.
  std::optional<piece> pending;
  literal pending_character;
  bool character_pending = false;
  bool starts_anchored = false;
  bool empty_so_far = true;
  bool after_quantifier = false;
  bool after_modifier = false;

  void consider(const literal_bytes& bytes, const literal_set& candidate) noexcept {
    if (holds_empty(candidate)) return;
    if (filters_better(candidate, best)) {
      if (best && !same_literals(bytes, *best, candidate)) consider_second(*best);
      best = candidate;
    } else if (!same_literals(bytes, *best, candidate)) {
      consider_second(candidate);
    }
  }
  void consider_second(const literal_set& candidate) noexcept {
    if (filters_better(candidate, second)) second = candidate;
  }
  void break_run(const literal_bytes& bytes) noexcept {
    consider(bytes, run);
    if (!first_run) first_run = run;
    run = only_empty();
  }
  void append(literal_bytes& bytes, const piece& item) {
    if (empty_so_far) starts_anchored = item.start_anchor;
    empty_so_far = false;
    if (item.exact) {
      if (!extend(bytes, run, *item.exact)) {
        break_run(bytes);
        run = *item.exact;
      }
      if (whole && !extend(bytes, *whole, *item.exact)) whole.reset();
    } else {
      break_run(bytes);
      whole.reset();
      if (item.required) consider(bytes, *item.required);
    }
  }
  void append(literal_bytes& bytes, literal character) {
    if (empty_so_far) starts_anchored = false;
    empty_so_far = false;
    if (!extend_by(bytes, run, character)) {
      break_run(bytes);
      run = only(character);
    }
    if (whole && !extend_by(bytes, *whole, character)) whole.reset();
  }
  // append(bytes, c) for each character c of a run, their literal: at once
  // where every string they extend stays within longest_literal, as each
  // append then would; one by one where some does not.
  void append_run(literal_bytes& bytes, literal characters) {
    if (!grows_within_bounds(run, characters.length) ||
        (whole && !grows_within_bounds(*whole, characters.length))) {
      for (std::uint16_t k = 0; k < characters.length; ++k) {
        append(bytes, {static_cast<std::uint16_t>(characters.begin + k), 1});
      }
      return;
    }
    if (empty_so_far) starts_anchored = false;
    empty_so_far = false;
    if (!extend_by(bytes, run, characters)) {
      break_run(bytes);  // out of room: the reading is discarded at its end
      run = only(characters);
    }
    if (whole && !extend_by(bytes, *whole, characters)) whole.reset();
  }
  // The pending item as a piece, for a quantifier.
  void make_piece_of_character() noexcept {
    if (!character_pending) return;
    piece& made = pending.emplace();
    made.exact.emplace().push_back(pending_character);
    made.required.emplace().push_back(pending_character);
    character_pending = false;
  }
  void flush(literal_bytes& bytes) {
    if (character_pending) {
      append(bytes, pending_character);
      character_pending = false;
    } else if (pending) {
      append(bytes, *pending);
      pending.reset();
    }
  }
  // Ends it: whole and best then say what it matches.
  void finish(literal_bytes& bytes) {
    flush(bytes);
    break_run(bytes);
  }
};

// A group being read: its alternatives so far and the one being read.
struct group {
  sequence current;
  std::optional<literal_set> exact = literal_set{};
  std::optional<literal_set> required = literal_set{};
  std::size_t alternatives = 0;

  void end_alternative(literal_bytes& bytes) {
    current.finish(bytes);
    combine(bytes, exact, current.whole);
    combine(bytes, required, current.best);
    ++alternatives;
  }
};

// The piece repeated at least least times, in place.
void repeat(piece& item, std::size_t least) noexcept {
  if (least == 0) {
    item.required.reset();
  } else if (item.exact && !holds_empty(*item.exact) &&
             filters_better(*item.exact, item.required)) {
    item.required = item.exact;
  }
  item.exact.reset();
  item.zero_width = false;
  item.start_anchor = false;
}

// What a backslash item that is not one character stands for; none for
// those this reading leaves alone (\X, \R, \C, \K, \G, and a one-letter
// property name, which the reader gives as a character of its own).
// False, making none, for those.
bool make_escape_piece(std::optional<piece>& into, escape_class escape) noexcept {
  if (matches_one_of_a_set(escape)) {
    make_nothing_known(into);
    return true;
  }
  if (!asserts_position(escape)) return false;
  make_assertion(into, escape == escape_class::subject_start);
  return true;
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

// The groups open at a place of the reading, the whole pattern first: the
// first few inline, which most patterns never outgrow, so that a reading
// takes nothing from the heap for them; deeper ones on it.
class open_groups {
 public:
  open_groups() noexcept { emplace_back(); }

  std::size_t size() const noexcept { return size_; }
  group& operator[](std::size_t k) noexcept {
    return k < inline_count ? inline_[k].value : more_[k - inline_count];
  }
  group& back() noexcept { return (*this)[size_ - 1]; }
  group& front() noexcept { return inline_[0].value; }
  void emplace_back() {
    if (size_ < inline_count) {
      std::construct_at(&inline_[size_].value);
    } else {
      more_.emplace_back();
    }
    ++size_;
  }
  void pop_back() noexcept {
    if (size_ > inline_count) more_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t inline_count = 4;
  static_assert(std::is_trivially_copyable_v<group> && std::is_trivially_destructible_v<group>);
  // A group's room, made into one only when it opens.
  union slot {
    slot() noexcept {}  // NOLINT(modernize-use-equals-default): leaves the room as it is
    group value;
  };

  std::array<slot, inline_count> inline_;
  std::vector<group> more_;
  std::size_t size_ = 0;
};

// literal_tests as they are read.
struct literal_sets {
  std::optional<literal_set> starts_with_any;
  std::optional<literal_set> contains_any;
  std::optional<literal_set> also_contains_any;
  // Whether contains_any's literals are the very strings the pattern
  // matches, and every one of them.
  bool contains_any_are_the_matches = false;
};

// The tests for one kind of subject, read item by item; none when the
// reading gives up.
class derivation {
 public:
  derivation(subject_kind kind, literal_bytes& bytes) noexcept : kind_(kind), bytes_(&bytes) {}

  // The same reading so far, for the other kind of subject.
  derivation for_kind(subject_kind kind) const {
    derivation copy = *this;
    copy.kind_ = kind;
    return copy;
  }

  // Takes the next item, whose character (if it is one) the caller read;
  // false once the tests are known: at the end, or where the reading gives
  // up.
  bool take(const pattern_item& item, const character_reading& character);
  // Takes a character that matches ASCII, folded to the literal given: what
  // take does with such a character item.
  void take_ascii_character(literal folded);
  // Takes a run of plain characters, folded to the literal given, as
  // take_ascii_character would take each of its bytes in turn: the last
  // one kept pending, for a quantifier that may follow.
  void take_ascii_run(literal folded);

  const literal_sets& tests() const noexcept { return tests_; }

 private:
  subject_kind kind_;
  literal_bytes* bytes_;
  open_groups groups_;
  literal_sets tests_;
  // Whether every item so far is a character that matches ASCII, an
  // alternation, or a group that only groups or captures: a pattern whose
  // matches are the strings it spells, with no assertion, class, repeat or
  // atomic group between them.
  bool spells_only_strings_ = true;
};

bool derivation::take(const pattern_item& item, const character_reading& character) {
  sequence& current = groups_.back().current;
  if (item.kind == pattern_item_kind::quantifier) {
    if (current.after_quantifier) {
      // A lazy or possessive mark, once; anything else is left alone.
      if (current.after_modifier || item.quantifier == quantifier_kind::repeat) return false;
      current.after_modifier = true;
      return true;
    }
    spells_only_strings_ = false;
    current.make_piece_of_character();
    if (!current.pending || current.pending->zero_width) return false;
    repeat(*current.pending, item.least_repetitions);
    current.after_quantifier = true;
    return true;
  }
  if (character.matches_ascii) {
    take_ascii_character(character.folded);
    return true;
  }
  current.after_quantifier = false;
  current.after_modifier = false;
  current.flush(*bytes_);
  if (character.is_character) {
    spells_only_strings_ = false;
    make_character_beyond_ascii(current.pending, kind_);
    return true;
  }
  switch (item.kind) {
    case pattern_item_kind::character:  // quoted, or an escape the reading does not know
      return false;
    case pattern_item_kind::any_character:
    case pattern_item_kind::character_class:
      spells_only_strings_ = false;
      make_nothing_known(current.pending);
      break;
    case pattern_item_kind::escape:
      spells_only_strings_ = false;
      if (!make_escape_piece(current.pending, item.escape)) return false;
      break;
    case pattern_item_kind::start_of_line:
      spells_only_strings_ = false;
      make_assertion(current.pending, true);
      break;
    case pattern_item_kind::end_of_line:
      spells_only_strings_ = false;
      make_assertion(current.pending, false);
      break;
    case pattern_item_kind::alternation:
      groups_.back().end_alternative(*bytes_);
      // Made afresh in place: a new one copied in would stall as a piece does.
      std::construct_at(&groups_.back().current);
      break;
    case pattern_item_kind::group_open:
      if (!plain_group(item.group)) return false;
      // An atomic group keeps its first string that matches, whatever
      // follows it.
      if (item.group == group_kind::atomic) spells_only_strings_ = false;
      groups_.emplace_back();
      break;
    case pattern_item_kind::group_close: {
      if (groups_.size() < 2) return false;
      groups_.back().end_alternative(*bytes_);
      const group& closed = groups_.back();
      piece& whole = groups_[groups_.size() - 2].current.pending.emplace();
      whole.exact = closed.exact;
      whole.required = closed.required;
      groups_.pop_back();
      break;
    }
    case pattern_item_kind::end: {
      if (groups_.size() != 1) return false;
      group& top = groups_.front();
      const bool anchored = top.alternatives == 0 && top.current.starts_anchored;
      top.end_alternative(*bytes_);
      // Beyond ASCII, a prefix decides only where no character of it
      // matches anything there.
      if (anchored && top.current.first_run && !holds_empty(*top.current.first_run) &&
          (kind_ == subject_kind::ascii || !holds_k_or_s(*bytes_, *top.current.first_run))) {
        tests_.starts_with_any = top.current.first_run;
      }
      tests_.contains_any = top.required;
      // Read from a pattern of strings alone, the literals are its matches
      // where the required ones are all the exact ones, none of them empty.
      tests_.contains_any_are_the_matches = spells_only_strings_ && top.exact && top.required &&
                                            !top.required->empty() && !holds_empty(*top.required) &&
                                            same_literals(*bytes_, *top.exact, *top.required);
      // Two sets of one alternative both hold in every match; of several,
      // each alternative's own second set would have to join as the
      // literals do.
      if (top.alternatives == 1 && top.required) tests_.also_contains_any = top.current.second;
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

void derivation::take_ascii_character(literal folded) {
  sequence& current = groups_.back().current;
  current.after_quantifier = false;
  current.after_modifier = false;
  current.flush(*bytes_);
  current.pending_character = folded;
  current.character_pending = true;
}

void derivation::take_ascii_run(literal folded) {
  if (folded.length == 0) return;  // out of room: the reading is discarded at its end
  const auto last = static_cast<std::uint16_t>(folded.length - 1);
  if (last != 0) {
    sequence& current = groups_.back().current;
    current.after_quantifier = false;
    current.after_modifier = false;
    current.flush(*bytes_);
    current.append_run(*bytes_, {folded.begin, last});
  }
  take_ascii_character({static_cast<std::uint16_t>(folded.begin + last), 1});
}

// The two characters beyond ASCII that match ASCII letters, KELVIN SIGN
// and LONG S for k and s, packed as literals: a constant of bytes, which
// needs no code to make at load or at first use.
constexpr char ascii_letter_partner_bytes[] = "\x03\xE2\x84\xAA\0\0\0\x02\xC5\xBF\0\0";
const packed_literals ascii_letter_partners(ascii_letter_partner_bytes, 2);

// Whether no prefix of the pattern's can stand at the subject's start.
bool prefix_rules_out(const literal_condition& condition, std::string_view subject) noexcept {
  const std::optional<packed_literals> ascii = condition.ascii_subject().starts_with_any;
  if (ascii && !ascii->empty()) {
    bool beyond_ascii = false;
    for (const caseless_literal prefix : *ascii) {
      const search_result found = starts_with(subject, prefix);
      if (found == search_result::found) return false;
      beyond_ascii = beyond_ascii || found == search_result::not_ascii;
    }
    // The prefixes for ASCII subjects lack the alternatives dropped for a
    // character beyond ASCII, which a subject beyond ASCII may match later
    // on: they decide only for a subject all of ASCII.
    if (!beyond_ascii &&
        (condition.same_prefixes() || find_any(subject, {}) == search_result::absent)) {
      return true;
    }
  }
  // A byte beyond ASCII came where a prefix was read, and no prefix for
  // such subjects holds a character that matches one.
  const std::optional<packed_literals> other = condition.other_subject().starts_with_any;
  if (!other) return false;
  for (const caseless_literal prefix : *other) {
    if (starts_with(subject, prefix) == search_result::found) return false;
  }
  return true;
}

// What a search for the literals of a set tells of a subject.
enum class literals_seen {
  found,  // it spells one of them
  none,   // it spells none, nor anything else that matches one
  maybe,  // no set for its kind, or it holds a character beyond ASCII that matches k or s
};

// What the subject holds of a set of literals one of which every match
// holds, given for ASCII subjects and for others: whether the sets are the
// same, and whether the others' hold k or s.
literals_seen find_literals(std::optional<packed_literals> ascii,
                            std::optional<packed_literals> other, bool same,
                            bool other_holds_k_or_s, std::string_view subject) noexcept {
  if (ascii) {
    const search_result found = find_any(subject, *ascii);
    if (found == search_result::found) return literals_seen::found;
    if (found == search_result::absent) return literals_seen::none;
  }
  if (!other) return literals_seen::maybe;
  if ((!ascii || !same) && find_any(subject, *other) == search_result::found) {
    return literals_seen::found;
  }
  if (other_holds_k_or_s) {
    if (find_any(subject, ascii_letter_partners) == search_result::found) {
      return literals_seen::maybe;
    }
  }
  return literals_seen::none;
}

literals_seen find_contained_literals(const literal_condition& condition,
                                      std::string_view subject) noexcept {
  return find_literals(condition.ascii_subject().contains_any,
                       condition.other_subject().contains_any, condition.same_literals(),
                       condition.literals_hold_k_or_s(), subject);
}

// Whether the literals from another part of the pattern, which most
// conditions lack, rule the subject out: kept off the path of the rows
// that the first decide.
[[gnu::noinline]] bool more_literals_rule_out(const literal_condition& condition,
                                              std::string_view subject) noexcept {
  constexpr bool more = true;
  return find_literals(condition.ascii_subject().also_contains_any,
                       condition.other_subject().also_contains_any, condition.same_literals(more),
                       condition.literals_hold_k_or_s(more), subject) == literals_seen::none;
}

std::size_t packed_size(const literal_set& set) noexcept {
  std::size_t size = 0;
  for (const literal member : set) size += packed_bytes(member.length);
  return size;
}

char* pack(const literal_bytes& bytes, const literal_set& set, char* at) noexcept {
  for (const literal member : set) {
    const std::string_view folded = bytes.view(member);
    std::array<char, longest_literal> ignored_bits;
    std::transform(folded.begin(), folded.end(), ignored_bits.begin(), ignored_bits_of);
    at = pack_literal(at, folded, {ignored_bits.data(), folded.size()});
  }
  return at;
}

bool same_sets(const literal_bytes& bytes, const std::optional<literal_set>& left,
               const std::optional<literal_set>& right) noexcept {
  return left && right && same_literals(bytes, *left, *right);
}

}  // namespace

// Writes a derivation's sets into the condition they make.
struct literal_condition_writer {
  static literal_condition written(const literal_bytes& bytes, const derivation& for_ascii,
                                   const derivation* for_other);
};

literal_condition literal_condition_writer::written(const literal_bytes& bytes,
                                                    const derivation& for_ascii,
                                                    const derivation* for_other) {
  if (bytes.overflowed()) return {};
  const literal_sets& ascii = for_ascii.tests();
  literal_sets other = for_other ? for_other->tests() : ascii;
  // Beyond ASCII, a prefix decides only where no character of it matches
  // anything there.
  if (!for_other && other.starts_with_any && holds_k_or_s(bytes, *other.starts_with_any)) {
    other.starts_with_any.reset();
  }
  // The six sets in one block, each set equal to one before it sharing
  // that one's bytes: the literals for both kinds of subject are most often
  // the same.
  const std::array<const std::optional<literal_set>*, literal_condition::sets> sets{
      &ascii.starts_with_any, &ascii.contains_any,      &other.starts_with_any,
      &other.contains_any,    &ascii.also_contains_any, &other.also_contains_any};
  literal_condition condition;
  const bool has_more = ascii.also_contains_any || other.also_contains_any;
  std::array<std::uint16_t, literal_condition::sets> begins{};
  std::array<std::uint8_t, literal_condition::sets> counts{};
  std::array<bool, literal_condition::sets> packed_here{};
  std::size_t block_size = has_more ? literal_condition::more_places_bytes : 0;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    counts[k] =
        *sets[k] ? static_cast<std::uint8_t>((*sets[k])->size()) : literal_condition::absent;
    if (!*sets[k]) continue;
    std::size_t earlier = 0;
    while (earlier < k && !same_sets(bytes, *sets[earlier], *sets[k])) ++earlier;
    if (earlier < k) {
      begins[k] = begins[earlier];
      continue;
    }
    begins[k] = static_cast<std::uint16_t>(block_size);
    block_size += packed_size(**sets[k]);
    packed_here[k] = true;
  }
  for (std::size_t k = 0; k < literal_condition::inline_sets; ++k) {
    condition.begins_[k] = begins[k];
    condition.counts_[k] = counts[k];
  }
  if (block_size != 0) {
    condition.block_ = std::make_unique_for_overwrite<char[]>(block_size);
    char* const block = condition.block_.get();
    for (std::size_t k = 0; k < sets.size(); ++k) {
      if (packed_here[k]) pack(bytes, **sets[k], block + begins[k]);
    }
    if (has_more) {
      condition.flags_ |= literal_condition::more_places_flag;
      for (std::size_t k = literal_condition::inline_sets; k < sets.size(); ++k) {
        char* const place =
            block + (k - literal_condition::inline_sets) * literal_condition::place_bytes;
        std::memcpy(place, &begins[k], sizeof begins[k]);
        place[2] = static_cast<char>(counts[k]);
      }
    }
  }
  if (same_sets(bytes, other.contains_any, ascii.contains_any)) {
    condition.flags_ |= literal_condition::same_literals_flag;
  }
  if (same_sets(bytes, other.starts_with_any, ascii.starts_with_any)) {
    condition.flags_ |= literal_condition::same_prefixes_flag;
  }
  if (other.contains_any && holds_k_or_s(bytes, *other.contains_any)) {
    condition.flags_ |= literal_condition::k_or_s_flag;
  }
  if (same_sets(bytes, other.also_contains_any, ascii.also_contains_any)) {
    condition.flags_ |= literal_condition::same_more_literals_flag;
  }
  if (other.also_contains_any && holds_k_or_s(bytes, *other.also_contains_any)) {
    condition.flags_ |= literal_condition::more_k_or_s_flag;
  }
  // A pattern of strings beyond ASCII is not read so (its characters there
  // match case partners the reading does not spell).
  if (ascii.contains_any_are_the_matches && !for_other) {
    condition.flags_ |= literal_condition::literals_are_the_matches_flag;
  }
  return condition;
}

namespace {

// One reading of the items for both kinds of subject and, where one is
// given, for the verdict too: the derivations differ only from the first
// character that matches nothing in ASCII, where the reading for other
// subjects starts as a copy of the one so far. False where the verdict
// found the pattern not certain to compile, read up to that item.
bool derive_with_verdict(std::string_view pattern, compile_verdict* verdict,
                         literal_condition& derived) {
  literal_bytes bytes(pattern.size());
  derivation for_ascii(subject_kind::ascii, bytes);
  // Made only at a character beyond ASCII: held inline, its room would be
  // cleared on every reading.
  std::unique_ptr<derivation> for_other;
  pattern_reader reader(pattern);
  for (bool ascii_reads = true, other_reads = true;
       ascii_reads || other_reads || (verdict != nullptr && !verdict->certain());) {
    // Most items of most patterns are plain characters: a run of them is
    // taken at once, each as the item next() would give.
    if (const std::string_view run = reader.skip_plain_characters(); !run.empty()) {
      if (verdict != nullptr && !verdict->take_plain_characters(
                                    static_cast<std::size_t>(run.data() - pattern.data()), run)) {
        return false;
      }
      if (!ascii_reads && !other_reads) continue;
      const literal folded = bytes.folded_run(run);
      if (ascii_reads) for_ascii.take_ascii_run(folded);
      if (other_reads && for_other) for_other->take_ascii_run(folded);
      continue;
    }
    const pattern_item item = reader.next();
    if (verdict != nullptr && !verdict->take(item)) return false;
    if (!ascii_reads && !other_reads) continue;
    const character_reading character = read_character(item, bytes);
    if (!for_other && character.is_character && !character.matches_ascii) {
      for_other = std::make_unique<derivation>(for_ascii.for_kind(subject_kind::other));
    }
    ascii_reads = ascii_reads && for_ascii.take(item, character);
    other_reads = other_reads && (for_other ? for_other->take(item, character) : ascii_reads);
  }
  derived = literal_condition_writer::written(bytes, for_ascii, for_other.get());
  return true;
}

}  // namespace

literal_condition derive_literal_condition(std::string_view pattern) {
  literal_condition derived;
  derive_with_verdict(pattern, nullptr, derived);
  return derived;
}

std::optional<literal_condition> derive_condition_if_certain(std::string_view pattern) {
  compile_verdict verdict(pattern);
  literal_condition derived;
  if (!derive_with_verdict(pattern, &verdict, derived)) return std::nullopt;
  return derived;
}

literal_answer answer_from_literals(const literal_condition& condition,
                                    std::string_view text) noexcept {
  if (prefix_rules_out(condition, text)) return literal_answer::no_match;
  switch (find_contained_literals(condition, text)) {
    case literals_seen::none:
      return literal_answer::no_match;
    case literals_seen::found:
      // The engine reads the text up to its first zero byte; any other byte
      // it repairs leaves the ASCII bytes of a literal found where they are.
      if (condition.literals_are_the_matches() &&
          std::memchr(text.data(), '\0', text.size()) == nullptr) {
        return literal_answer::match;
      }
      break;
    case literals_seen::maybe:
      break;
  }
  if (condition.has_more_literals() && more_literals_rule_out(condition, text)) {
    return literal_answer::no_match;
  }
  return literal_answer::unknown;
}

std::size_t literal_condition::heap_bytes() const noexcept {
  if (!block_) return 0;
  // The block ends where the last literal of some set does, or with the
  // places it holds.
  std::size_t size = (flags_ & more_places_flag) != 0 ? more_places_bytes : 0;
  for (std::size_t k = 0; k < sets; ++k) {
    const std::optional<packed_literals> members = set(static_cast<set_index>(k));
    if (!members) continue;
    for (const caseless_literal member : *members) {
      const char* const end = member.bytes + 2 * member.length;
      size = std::max(size, static_cast<std::size_t>(end - block_.get()));
    }
  }
  return heap_block_bytes(size);
}

std::size_t literal_prefilter::take_read_condition(literal_condition condition,
                                                   bool first_subject_let_through) noexcept {
  condition_ = std::move(condition);
  tests_ = first_subject_let_through ? given_for_next_test : deriving_test;
  return condition_.heap_bytes();
}

std::size_t literal_prefilter::count_match_test(std::string_view pattern) {
  if (tests_ == deriving_test) return 0;
  if (tests_ == given_for_next_test) {
    tests_ = deriving_test;
    return 0;
  }
  if (++tests_ < deriving_test) return 0;
  condition_ = derive_literal_condition(pattern);
  return condition_.heap_bytes();
}

literal_answer literal_prefilter::answer(std::string_view text) const noexcept {
  return tests_ == deriving_test ? answer_from_literals(condition_, text) : literal_answer::unknown;
}

}  // namespace regex_ext
