#include "pattern/pattern_cache.h"

#include <algorithm>

#include "engine/pcre_regex.h"
#include "pattern/row_path.h"
#include "platform/heap_blocks.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

// A pattern the host did not keep is offered again after this many uses of
// such patterns: two allocations and two frees in so many rows for patterns
// that come from a column, and auxiliary data again within so many rows for
// one that has become constant (which until then costs it a look-up here a
// row: docs/internals.md, "Measured figures").
constexpr unsigned long uses_between_offers = 1024;

// Each entry's list node (two links and the entry) and index node (a link,
// the key, the list position and the key's hash), as the heap holds them.
std::size_t node_bytes_for(std::size_t entry_bytes) noexcept {
  return heap_block_bytes(2 * sizeof(void*) + entry_bytes) +
         heap_block_bytes(sizeof(void*) + sizeof(std::string_view) + sizeof(void*) +
                          sizeof(std::size_t));
}

// A pattern over this many bytes never shares the cache with others.
constexpr std::size_t oversized_bytes = pattern_cache::most_bytes / 4;

bool holds(const auto& slot, std::string_view engine_pattern) noexcept {
  return slot.code && slot.code->pattern() == engine_pattern;
}

}  // namespace

pattern_cache::pattern_cache(pattern_option options) noexcept : options_(options) {}

pattern_cache::~pattern_cache() = default;

pattern_cache::entry* pattern_cache::find(std::string_view engine_pattern) noexcept {
  // Rows often bring the pattern of the row before (a join with the rules
  // outside): the most recent entry is tried before the index.
  if (!order_.empty() && order_.front().code->pattern() == engine_pattern) return &order_.front();
  const auto found = index_.find(engine_pattern);
  if (found == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return &order_.front();
}

pattern_cache::entry& pattern_cache::code_for(const char* host_text, std::size_t host_length) {
  // Every key is text the engine reads: well-formed UTF-8 without a zero
  // byte. Host bytes equal to a key are therefore that text already, and
  // the pattern needs no scan; only a pattern not found so is read as the
  // engine reads it, and looked up again where that changed it.
  const std::string_view host_bytes(host_text == nullptr ? "" : host_text, host_length);
  if (entry* found = known(host_bytes)) return *found;
  // The code made here keeps a copy of its text.
  const large_scratch_release release(repaired_pattern_);
  const std::string_view engine_pattern = engine_utf8(host_text, host_length, repaired_pattern_);
  if (engine_pattern != host_bytes) {
    if (entry* found = known(engine_pattern)) return *found;
  }
  entry made{pcre_regex::compile(std::string(engine_pattern), options_),
             std::hash<std::string_view>{}(engine_pattern)};
  uses_.record(made.hash);
  if (made.code->size_in_bytes() > oversized_bytes) {
    oversized_ = std::move(made);
    return oversized_;
  }
  passing_ = std::move(made);
  return passing_or_admitted();
}

pattern_cache::entry* pattern_cache::known(std::string_view engine_pattern) {
  if (entry* found = find(engine_pattern)) return &seen_again(*found);
  if (holds(passing_, engine_pattern)) {
    seen_again(passing_);
    return &passing_or_admitted();
  }
  if (holds(oversized_, engine_pattern)) return &seen_again(oversized_);
  return nullptr;
}

pattern_cache::entry& pattern_cache::seen_again(entry& known) noexcept {
  uses_.record(known.hash);
  known.host_keeps_it = known.code->uses() != known.uses_seen;
  return known;
}

pattern_cache::entry& pattern_cache::passing_or_admitted() {
  const std::size_t needed = passing_.code->size_in_bytes() + node_bytes_for(sizeof(entry));
  // Grown past what an entry may hold (by its JIT code): passing it stays.
  if (passing_.code->size_in_bytes() > oversized_bytes) return passing_;
  // Once full, only a pattern used lately more than the least recent entry
  // gets room, even where entries that grew made some: one admitted for the
  // room alone would grow in turn and evict an entry in use. "More" is by
  // two: the sketch's estimates run high by one where keys collide, and a
  // cycle of patterns used alike must not swap its entries on that noise.
  const bool fits = !has_evicted_ && held_bytes() + needed <= most_bytes;
  if (!fits && !order_.empty() &&
      uses_.estimate(passing_.hash) <= uses_.estimate(order_.back().hash) + 1) {
    return passing_;
  }
  // Room first, so that the new entry is never the one evicted; a growing
  // index may take the cache a bucket array past its bytes until the next
  // pattern's room is made.
  evict_while_over(most_bytes - std::min(most_bytes, needed));
  order_.push_front(std::move(passing_));
  passing_ = entry{};
  entry& added = order_.front();
  try {
    index_.emplace(added.code->pattern(), order_.begin());
  } catch (...) {
    passing_ = std::move(added);
    order_.pop_front();
    throw;
  }
  added.counted_bytes = needed;
  bytes_ += needed;
  return added;
}

void pattern_cache::recount(entry& counted) noexcept {
  const std::size_t now = counted.code->size_in_bytes() + node_bytes_for(sizeof(entry));
  bytes_ += now - counted.counted_bytes;
  counted.counted_bytes = now;
  // No entry holds a quarter of the bytes but for the JIT code it gained,
  // itself under a half: the entry just counted is not the least recent
  // while the cache is over them.
  if (held_bytes() > most_bytes) evict_while_over(most_bytes);
}

std::size_t pattern_cache::held_bytes() const noexcept {
  return bytes_ + heap_block_bytes(index_.bucket_count() * sizeof(void*)) + sizeof(use_sketch);
}

void pattern_cache::evict_while_over(std::size_t bytes) noexcept {
  while (!order_.empty() && held_bytes() > bytes) evict(std::prev(order_.end()));
}

void pattern_cache::evict(entry_list::iterator at) noexcept {
  bytes_ -= at->counted_bytes;
  has_evicted_ = true;
  index_.erase(at->code->pattern());
  // Patterns handed to hosts over this code keep it alive.
  order_.erase(at);
}

bool pattern_cache::is_match_host_text(const char* pattern, std::size_t pattern_length,
                                       const char* subject, std::size_t subject_length,
                                       std::unique_ptr<compiled_pattern>& reusable) {
  if (is_empty_host_text(subject, subject_length)) return false;
  entry& found = code_for(pattern, pattern_length);
  pcre_regex& code = *found.code;
  code.check_compiled();
  // The offered pattern has its own scratch, which it makes at its second
  // match test, should the host keep it; this test runs on the cache's.
  if (found.host_keeps_it || ++uses_since_offer_ % uses_between_offers == 0) {
    reusable = compiled_pattern::sharing(found.code);
  }
  const bool answer = match_host_text(code, scratch_, subject, subject_length);
  found.uses_seen = code.uses();
  // The literal condition and the JIT code a match makes count from now on.
  if (found.counted_bytes != 0) recount(found);
  return answer;
}

}  // namespace regex_ext
