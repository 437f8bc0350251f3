#include "pattern/pattern_cache.h"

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

// An entry's list node (two links, the owner, the hash) and index node (a link,
// the key, the list position and the key's hash), as the heap holds them.
constexpr std::size_t node_bytes =
    heap_block_bytes(2 * sizeof(void*) + 2 * sizeof(void*) + sizeof(std::size_t)) +
    heap_block_bytes(sizeof(void*) + sizeof(std::string_view) + sizeof(void*) +
                     sizeof(std::size_t));

}  // namespace

pattern_cache::pattern_cache(pattern_option options) noexcept : options_(options) {}

pattern_cache::~pattern_cache() { evict_while_over(0); }

pattern_cache::entry_list::iterator pattern_cache::find(std::string_view engine_pattern) noexcept {
  // Rows often bring the pattern of the row before (a join with the rules
  // outside): the most recent entry is tried before the index.
  if (!order_.empty() && order_.front().code->pattern() == engine_pattern) return order_.begin();
  const auto found = index_.find(engine_pattern);
  if (found == index_.end()) return order_.end();
  order_.splice(order_.begin(), order_, found->second);
  return order_.begin();
}

const std::shared_ptr<pcre_regex>& pattern_cache::code_for(const char* host_text,
                                                           std::size_t host_length) {
  // Every key is text the engine reads: well-formed UTF-8 without a zero
  // byte. Host bytes equal to a key are therefore that text already, and
  // the pattern needs no scan; only a pattern not found so is read as the
  // engine reads it, and looked up again where that changed it.
  const std::string_view host_bytes(host_text == nullptr ? "" : host_text, host_length);
  if (const std::shared_ptr<pcre_regex>* known = known_code(host_bytes)) return *known;
  // The code made here keeps a copy of its text.
  const large_scratch_release release(repaired_pattern_);
  const std::string_view engine_pattern = engine_utf8(host_text, host_length, repaired_pattern_);
  if (engine_pattern != host_bytes) {
    if (const std::shared_ptr<pcre_regex>* known = known_code(engine_pattern)) return *known;
  }
  const std::size_t hash = std::hash<std::string_view>{}(engine_pattern);
  uses_.record(hash);
  passing_ = pcre_regex::compile(std::string(engine_pattern), options_);
  passing_hash_ = hash;
  return passing_or_admitted();
}

const std::shared_ptr<pcre_regex>* pattern_cache::known_code(std::string_view engine_pattern) {
  if (const auto found = find(engine_pattern); found != order_.end()) {
    uses_.record(found->hash);
    return &found->code;
  }
  if (passing_ && passing_->pattern() == engine_pattern) {
    uses_.record(passing_hash_);
    return &passing_or_admitted();
  }
  return nullptr;
}

const std::shared_ptr<pcre_regex>& pattern_cache::passing_or_admitted() {
  const std::size_t needed = passing_->size_in_bytes() + node_bytes;
  // A pattern too big to share the cache with others (a long text, say,
  // most of it comments) stays apart, so that it neither empties the cache
  // nor is compiled again on every row.
  if (passing_->size_in_bytes() > most_bytes / 4) return passing_;
  // Once full, only a pattern used lately more than the least recent entry
  // gets room, even where entries that grew made some: one admitted for the
  // room alone would grow in turn and evict an entry in use. "More" is by
  // two: the sketch's estimates run high by one where keys collide, and a
  // cycle of patterns used alike must not swap its entries on that noise.
  const bool fits = !has_evicted_ && held_bytes() + needed <= most_bytes;
  if (!fits && !order_.empty() &&
      uses_.estimate(passing_hash_) <= uses_.estimate(order_.back().hash) + 1) {
    return passing_;
  }
  // Room first, so that the new entry is never the one evicted; a growing
  // index may take the cache a bucket array past its bytes until the next
  // pattern's room is made.
  evict_while_over(most_bytes - std::min(most_bytes, needed));
  order_.push_front(entry{std::move(passing_), passing_hash_});
  try {
    index_.emplace(order_.front().code->pattern(), order_.begin());
  } catch (...) {
    passing_ = std::move(order_.front().code);
    order_.pop_front();
    throw;
  }
  pcre_regex& added = *order_.front().code;
  bytes_ += added.size_in_bytes() + node_bytes;
  added.report_growth_to(&bytes_);
  return order_.front().code;
}

std::size_t pattern_cache::held_bytes() const noexcept {
  return bytes_ + heap_block_bytes(index_.bucket_count() * sizeof(void*)) + sizeof(use_sketch);
}

void pattern_cache::evict_while_over(std::size_t bytes) noexcept {
  while (!order_.empty() && held_bytes() > bytes) evict(std::prev(order_.end()));
}

void pattern_cache::evict(entry_list::iterator at) noexcept {
  pcre_regex& leaving = *at->code;
  leaving.report_growth_to(nullptr);
  bytes_ -= leaving.size_in_bytes() + node_bytes;
  has_evicted_ = true;
  index_.erase(leaving.pattern());
  // Patterns handed to hosts over this code keep it alive.
  order_.erase(at);
}

bool pattern_cache::is_match_host_text(const char* pattern, std::size_t pattern_length,
                                       const char* subject, std::size_t subject_length,
                                       std::unique_ptr<compiled_pattern>& reusable) {
  if (is_empty_host_text(subject, subject_length)) return false;
  const std::shared_ptr<pcre_regex>& code = code_for(pattern, pattern_length);
  code->check_compiled();
  // The offered pattern has its own scratch, which it makes at its second
  // match test, should the host keep it; this test runs on the cache's.
  if (code->host_kept_it() || ++uses_since_offer_ % uses_between_offers == 0) {
    reusable = compiled_pattern::sharing(code);
  }
  const bool answer = match_host_text(*code, scratch_, subject, subject_length);
  // A JIT code the match made may take the cache past its bytes; no entry
  // holds a quarter of them, so the one just used stays.
  if (held_bytes() > most_bytes) evict_while_over(most_bytes);
  return answer;
}

}  // namespace regex_ext
