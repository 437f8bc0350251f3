#include "pattern/pattern_cache.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "engine/engine_probe.h"
#include "engine/engine_settings.h"
#include "engine/pcre_regex.h"
#include "pattern/row_path.h"
#include "platform/heap_blocks.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

// The room an entry's move to the JIT takes from the cache: most machine
// code is far smaller, and larger code is counted when it comes.
constexpr std::size_t jit_room = pattern_cache::most_bytes / 16;

// While the cache is short of room, an entry keeps JIT code only where it is
// used this many times as often as the patterns refused room: the code
// takes the room of some ten entries of a rule table, each then compiled
// again on every pass, and saves a part of each of the entry's match tests.
constexpr unsigned jit_worth = 8;
// The cache is short of room while it refuses patterns used more than once
// at least this many times within a window of so many uses: a table larger
// than the cache meets refusals on every pass (one in three of its uses),
// where the few refusals of a table that fits (a pattern evicted by others'
// JIT code, compiled anew and refused) must not take the JIT from it.
constexpr unsigned refusals_short_of_room = 16;
constexpr unsigned long refusal_window_uses = 16'384;

// Holds a code's move to the JIT over one match test.
class jit_hold {
 public:
  jit_hold(pcre_regex& code, bool held) noexcept : held_(held ? &code : nullptr) {
    if (held_ != nullptr) held_->hold_jit(true);
  }
  ~jit_hold() {
    if (held_ != nullptr) held_->hold_jit(false);
  }
  jit_hold(const jit_hold&) = delete;
  jit_hold& operator=(const jit_hold&) = delete;

 private:
  pcre_regex* held_;
};

// A pattern the host did not keep is offered again after this many uses of
// such patterns: two allocations and two frees in so many rows for patterns
// that come from a column, and auxiliary data again within so many rows for
// one that has become constant (which until then costs it a look-up here a
// row: docs/internals.md, "Measured figures").
constexpr unsigned long uses_between_offers = 1024;

// A pattern over this many bytes never shares the cache with others.
constexpr std::size_t oversized_bytes = pattern_cache::most_bytes / 4;

constexpr std::uint32_t none = text_index::none;

// The fewest slots the cache has once it has any.
constexpr std::size_t min_slots = 64;

// The hash's low 32 bits: all the index keeps, and enough for the sketch.
std::uint32_t hash_of(std::string_view text) noexcept {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
}

// The heap an array of count elements takes: none for none.
std::size_t array_bytes(std::size_t count, std::size_t element_size) noexcept {
  return count == 0 ? 0 : heap_block_bytes(count * element_size);
}

bool holds(const auto& slot, std::string_view engine_pattern, std::uint32_t hash) noexcept {
  return slot.code && slot.hash == hash && slot.code->pattern() == engine_pattern;
}

}  // namespace

pattern_cache::pattern_cache(pattern_option options) noexcept : options_(options) {}

pattern_cache::~pattern_cache() = default;

pattern_cache::entry* pattern_cache::code_for(const char* host_text, std::size_t host_length,
                                              std::string_view subject, bool& answer) {
  // Every key is text the engine reads: well-formed UTF-8 without a zero
  // byte. Host bytes equal to a key are therefore that text already, and
  // the pattern needs no scan; only a pattern not found so is read as the
  // engine reads it, and looked up again where that changed it.
  const std::string_view host_bytes(host_text == nullptr ? "" : host_text, host_length);
  // Rows often bring the pattern of the row before (a join with the rules
  // outside): the most recent entry is tried before the text is hashed.
  if (newest_ != none && slots_[newest_].code->pattern() == host_bytes) {
    return &seen_again(slots_[newest_]);
  }
  std::uint32_t hash = hash_of(host_bytes);
  if (entry* found = known(host_bytes, hash)) return found;
  // The code made here keeps a copy of its text.
  const large_scratch_release release(repaired_pattern_);
  const std::string_view engine_pattern = engine_utf8(host_text, host_length, repaired_pattern_);
  if (engine_pattern != host_bytes) {
    hash = hash_of(engine_pattern);
    if (entry* found = known(engine_pattern, hash)) return found;
  }
  entry made;
  made.hash = hash;
  record_use(made);
  count_in_run(hash);
  const uncompiled_answer before_code = answer_uncompiled(engine_pattern, hash, subject);
  if (before_code == uncompiled_answer::ruled_out ||
      before_code == uncompiled_answer::certain_match) {
    answer = before_code == uncompiled_answer::certain_match;
    return nullptr;
  }
  made.code = pcre_regex::compile(engine_pattern, options_);
  // The condition read for an earlier use serves the code rather than being
  // read again: from the first test, or from the second where it let this
  // subject through already.
  if (uncompiled_.holds(engine_pattern, hash)) {
    made.code->take_literal_condition(std::exchange(uncompiled_.condition, {}),
                                      before_code == uncompiled_answer::let_through);
    uncompiled_.text.clear();
  }
  if (made.code->size_in_bytes() > oversized_bytes) {
    oversized_ = std::move(made);
    return &oversized_;
  }
  passing_ = std::move(made);
  return &passing_or_admitted();
}

pattern_cache::uncompiled_answer pattern_cache::answer_uncompiled(std::string_view engine_pattern,
                                                                  std::uint32_t hash,
                                                                  std::string_view subject) {
  if (subject.size() > engine_settings::longest_prefiltered_text)
    return uncompiled_answer::not_asked;
  // A pattern used lately more than once, that a cache with room for it
  // would admit, is worth its code.
  const unsigned uses = uses_.estimate(hash);
  if (uses > 1) {
    const bool refused_room = has_evicted_ && oldest_ != none && taken_off_jit_ != hash &&
                              !outweighs_least_recent(uses, uses);
    if (!refused_room) return uncompiled_answer::not_asked;
  }
  if (!uncompiled_.holds(engine_pattern, hash)) {
    std::optional<literal_condition> condition = derive_condition_if_certain(engine_pattern);
    if (!condition) return uncompiled_answer::not_asked;
    uncompiled_.text.assign(engine_pattern);
    uncompiled_.hash = hash;
    uncompiled_.condition = std::move(*condition);
  }
  switch (answer_from_literals(uncompiled_.condition, subject)) {
    case literal_answer::no_match:
      count_answer(answerer::uncompiled_prefilter);
      return uncompiled_answer::ruled_out;
    case literal_answer::match:
      if (!has(options_, pattern_option::ignore_case)) break;
      count_answer(answerer::uncompiled_prefilter);
      return uncompiled_answer::certain_match;
    case literal_answer::unknown:
      break;
  }
  return uncompiled_answer::let_through;
}

bool pattern_cache::outweighs_least_recent(unsigned weighed_uses, unsigned uses) noexcept {
  // "More" is by two: the sketch's estimates run high by one where keys
  // collide, and a cycle of patterns used alike must not swap its entries
  // on that noise. An entry unseen for the sketch's sample gives way to any
  // pattern used more than once, however it is weighed.
  const unsigned least_recent = least_recent_uses();
  const bool outweighs = weighed_uses > least_recent + 1 || (least_recent == 0 && uses > 1);
  if (!outweighs && uses > 1) {
    if (uses_.recorded() - refusals_.since > refusal_window_uses)
      refusals_ = {uses_.recorded(), 0, 0};
    ++refusals_.count;
    refusals_.most_uses = std::max(refusals_.most_uses, uses);
  }
  return outweighs;
}

bool pattern_cache::jit_code_crowds_out_others(const entry& candidate) const noexcept {
  // A window ends at the first refusal after it: the count stands for up to
  // two windows' uses.
  if (refusals_.count < refusals_short_of_room ||
      uses_.recorded() - refusals_.since > 2 * refusal_window_uses) {
    return false;
  }
  // Weighed against the patterns refused, whose room the code takes, rather
  // than against the least recent entry, which may be one no longer used:
  // the rules of a finished statement left at the end of the order would
  // let any JIT code stay. The most used of them, not the latest, which is
  // whichever came last.
  return uses_.estimate(candidate.hash) < jit_worth * std::max(1U, refusals_.most_uses);
}

unsigned pattern_cache::least_recent_uses() const noexcept {
  const entry& least_recent = slots_[oldest_];
  return uses_.estimate_since(least_recent.hash, least_recent.last_seen);
}

pattern_cache::entry* pattern_cache::known(std::string_view engine_pattern, std::uint32_t hash) {
  const std::uint32_t slot =
      index_.find(hash, [&](std::uint32_t at) { return holds(slots_[at], engine_pattern, hash); });
  if (slot != none) {
    // JIT code made while there was room goes once others are refused it:
    // the entry with it, the pattern compiled anew on the interpreter.
    if (slots_[slot].code->on_jit_for_its_uses() && jit_code_crowds_out_others(slots_[slot])) {
      evict(slot);
      taken_off_jit_ = hash;
      return nullptr;
    }
    if (slot != newest_) {
      unlink(slot);
      make_newest(slot);
    }
    return &seen_again(slots_[slot]);
  }
  if (holds(passing_, engine_pattern, hash)) {
    seen_again(passing_);
    count_in_run(hash);
    return &passing_or_admitted();
  }
  if (holds(oversized_, engine_pattern, hash)) return &seen_again(oversized_);
  return nullptr;
}

pattern_cache::entry& pattern_cache::seen_again(entry& known) noexcept {
  record_use(known);
  // The cache counts none of its own tests: uses since the last sighting
  // were a host's, of a pattern offered over the code that it kept.
  const auto uses = static_cast<std::uint32_t>(known.code->uses());
  known.host_keeps_it = uses != known.uses_seen;
  known.uses_seen = uses;
  return known;
}

void pattern_cache::record_use(entry& used) noexcept {
  uses_.record(used.hash);
  used.last_seen = uses_.now();
}

void pattern_cache::count_in_run(std::uint32_t hash) noexcept {
  const unsigned long long now = uses_.recorded();
  run_.length = run_.hash == hash && run_.latest_use + 1 == now ? run_.length + 1 : 1;
  run_.hash = hash;
  run_.latest_use = now;
}

unsigned pattern_cache::uses_before_run(unsigned uses) const noexcept {
  // Each use of the run raised the estimate by one (by less only at the
  // counters' top, or where they halved).
  const auto rest_of_run = static_cast<unsigned>(std::min<unsigned long>(run_.length - 1, uses));
  return uses - rest_of_run;
}

pattern_cache::entry& pattern_cache::passing_or_admitted() {
  const std::size_t size = passing_.code->size_in_bytes();
  // Grown past what an entry may hold (by its JIT code): passing it stays.
  if (size > oversized_bytes) return passing_;
  if (2 * std::size_t{entries_} < slots_.capacity() && slots_.capacity() > min_slots) {
    compact_slots();
  }
  // Once full, only a pattern used lately more than the least recent entry
  // gets room, even where entries that grew made some: one admitted for the
  // room alone would grow in turn and evict an entry in use. A sixteenth of
  // the cache free, as JIT code taken back leaves, is another matter: no
  // entry's growth fills it soon, and a pattern fits there. The slots and
  // the index the entry makes grow count as well: grown at the brim, they
  // would evict the least recent entries, in use or not, by the hundred.
  const bool has_room = !has_evicted_ || held_bytes() + jit_room <= most_bytes;
  const bool fits = has_room && fits_with_its_slot(size);
  // A pattern taken off the JIT comes back to the room it had, unweighed.
  const bool back_off_jit = std::exchange(taken_off_jit_, std::nullopt) == passing_.hash;
  if (!fits && oldest_ != none) {
    if (!back_off_jit) {
      const unsigned uses = uses_.estimate(passing_.hash);
      if (!outweighs_least_recent(uses_before_run(uses), uses)) return passing_;
    }
    // Room first, so that the new entry is never the one evicted: the slots
    // grow where the bytes allow, and where they do not, the least recent
    // entry's slot takes it.
    while (oldest_ != none && !fits_with_its_slot(size)) evict(oldest_);
  }
  const std::uint32_t slot = free_slot();
  entry& added = slots_[slot];
  added = std::move(passing_);
  passing_ = entry{};
  added.counted_bytes = static_cast<std::uint32_t>(size);
  ++entries_;
  bytes_ += size;
  index_.insert(added.hash, slot);
  make_newest(slot);
  // Slots and an index that grew for the first entry may take the cache
  // past its bytes.
  evict_while_over(most_bytes);
  return added;
}

void pattern_cache::recount(entry& counted) noexcept {
  const std::size_t now = counted.code->size_in_bytes();
  bytes_ += now - counted.counted_bytes;
  counted.counted_bytes = static_cast<std::uint32_t>(now);
  // No entry holds a quarter of the bytes but for the JIT code it gained,
  // itself under a half: the entry just counted is not the least recent
  // while the cache is over them.
  if (held_bytes() > most_bytes) evict_while_over(most_bytes);
}

bool pattern_cache::make_room_for_jit(const entry& moving) noexcept {
  // Room from entries used lately less than half as often as the one that
  // moves: a cycle of rules used alike keeps its entries, whatever the
  // sketch's noise between them.
  const unsigned moving_uses = uses_.estimate(moving.hash);
  while (held_bytes() + jit_room > most_bytes) {
    if (oldest_ == none || &slots_[oldest_] == &moving ||
        2 * uses_.estimate(slots_[oldest_].hash) >= moving_uses) {
      return false;
    }
    evict(oldest_);
  }
  return true;
}

std::size_t pattern_cache::held_bytes() const noexcept {
  return bytes_ + array_bytes(slots_.capacity(), sizeof(entry)) + index_.held_bytes() +
         sizeof(use_sketch);
}

void pattern_cache::evict_while_over(std::size_t bytes) noexcept {
  while (oldest_ != none && held_bytes() > bytes) evict(oldest_);
}

void pattern_cache::evict(std::uint32_t slot) noexcept {
  entry& leaving = slots_[slot];
  bytes_ -= leaving.counted_bytes;
  has_evicted_ = true;
  --entries_;
  index_.erase(leaving.hash, slot);
  unlink(slot);
  // Patterns handed to hosts over this code keep it alive.
  leaving = entry{};
  leaving.older = free_;
  free_ = slot;
}

std::uint32_t pattern_cache::free_slot() {
  if (free_ != none) {
    const std::uint32_t slot = free_;
    free_ = slots_[slot].older;
    slots_[slot].older = none;
    return slot;
  }
  if (slots_.size() == slots_.capacity()) {
    const std::size_t grown = grown_slot_count();
    // The index first: should the slots then fail to grow, it is only larger.
    if (!index_.has_room_for(grown)) {
      index_.rebuild_for(grown);
      for (std::uint32_t at = newest_; at != none; at = slots_[at].older) {
        index_.insert(slots_[at].hash, at);
      }
    }
    slots_.reserve(grown);
  }
  slots_.emplace_back();
  return static_cast<std::uint32_t>(slots_.size() - 1);
}

std::size_t pattern_cache::grown_slot_count() const noexcept {
  // By half again, not twice: the room counts against the bytes.
  const std::size_t capacity = slots_.capacity();
  const std::size_t by_half = std::max(min_slots, capacity + capacity / 2);
  if (entries_ == 0) return by_half;
  // Near the brim, half again would take the room its entries need, and a
  // cache of small rules stopped there with some 150 to 280 KiB of its
  // bytes unused: the slots then grow by as many as the room left holds
  // entries of the average size with their slots, where that is worth
  // moving the array (a sixty-fourth of it) and the index has room.
  const std::size_t average = bytes_ / entries_ + sizeof(entry);
  const std::size_t room = most_bytes - std::min(most_bytes, held_bytes());
  const std::size_t fitting = capacity + room / average;
  const bool near_the_brim =
      fitting < by_half && fitting >= capacity + capacity / 64 && index_.has_room_for(fitting);
  return near_the_brim ? fitting : by_half;
}

bool pattern_cache::fits_with_its_slot(std::size_t size) const noexcept {
  return held_bytes() + size + growth_for_next_slot() <= most_bytes;
}

std::size_t pattern_cache::growth_for_next_slot() const noexcept {
  if (free_ != none || slots_.size() < slots_.capacity()) return 0;
  const std::size_t grown = grown_slot_count();
  std::size_t growth =
      array_bytes(grown, sizeof(entry)) - array_bytes(slots_.capacity(), sizeof(entry));
  if (!index_.has_room_for(grown))
    growth += text_index::held_bytes_for(grown) - index_.held_bytes();
  return growth;
}

void pattern_cache::compact_slots() noexcept {
  const std::size_t count = std::max(min_slots, std::size_t{entries_} + entries_ / 2);
  std::vector<entry> compacted;
  try {
    compacted.reserve(count);
    // Emptied once rebuilt: filled again below, without allocating.
    index_.rebuild_for(count);
  } catch (const std::bad_alloc&) {
    return;  // the entries stay where they are, with the room they have
  }
  // Newest first, each linked to the one before.
  for (std::uint32_t at = newest_; at != none;) {
    const std::uint32_t next_older = slots_[at].older;
    const auto slot = static_cast<std::uint32_t>(compacted.size());
    entry& moved = compacted.emplace_back(std::move(slots_[at]));
    moved.newer = slot == 0 ? none : slot - 1;
    moved.older = none;
    if (slot != 0) compacted[slot - 1].older = slot;
    index_.insert(moved.hash, slot);
    at = next_older;
  }
  slots_ = std::move(compacted);
  newest_ = slots_.empty() ? none : 0;
  oldest_ = slots_.empty() ? none : static_cast<std::uint32_t>(slots_.size() - 1);
  free_ = none;
}

void pattern_cache::unlink(std::uint32_t slot) noexcept {
  entry& leaving = slots_[slot];
  (leaving.newer == none ? newest_ : slots_[leaving.newer].older) = leaving.older;
  (leaving.older == none ? oldest_ : slots_[leaving.older].newer) = leaving.newer;
  leaving.newer = none;
  leaving.older = none;
}

void pattern_cache::make_newest(std::uint32_t slot) noexcept {
  entry& made = slots_[slot];
  made.older = newest_;
  (newest_ == none ? oldest_ : slots_[newest_].newer) = slot;
  newest_ = slot;
}

bool pattern_cache::is_match_host_text(const char* pattern, std::size_t pattern_length,
                                       const char* subject, std::size_t subject_length,
                                       std::unique_ptr<compiled_pattern>& reusable) {
  if (is_empty_host_text(subject, subject_length)) return false;
  bool answered_without_code = false;
  entry* const known =
      code_for(pattern, pattern_length, {subject, subject_length}, answered_without_code);
  if (known == nullptr) return answered_without_code;
  entry& found = *known;
  pcre_regex& code = *found.code;
  code.check_compiled();
  // The offered pattern has its own scratch, which it makes at its second
  // match test, should the host keep it; this test runs on the cache's.
  if (found.host_keeps_it || ++uses_since_offer_ % uses_between_offers == 0) {
    reusable = compiled_pattern::sharing(found.code);
  }
  // An entry moves to the JIT only into room the cache has or makes from
  // entries used less, and not while its code would keep out patterns the
  // cache refuses. Evicting others used alike, a table of rules near the
  // cache's size would compile them again on every pass, slower with the
  // JIT than without it. The code's other holders (a pattern the host
  // kept) are not held back.
  const bool counted = found.counted_bytes != 0;
  const jit_hold hold(code, counted && code.moves_to_jit_at_next_test() &&
                                (jit_code_crowds_out_others(found) || !make_room_for_jit(found)));
  const bool answer = match_host_text(code, scratch_, subject, subject_length);
  // The literal condition and the JIT code a match makes count from now on.
  if (counted) recount(found);
  return answer;
}

}  // namespace regex_ext
